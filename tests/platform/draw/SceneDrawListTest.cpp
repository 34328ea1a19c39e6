// The scene's draw lists collected once and shared while the scene stays as it was: any
// change the lists depend on, through a call or straight in a component's field, makes
// the next use collect again and see it; a set to the value held or a change the lists
// do not read (another camera moving) does not.

#include "platform/draw/SceneDrawList.h"

#include "platform/draw/SceneExtraction.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Mesh.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Light.h"
#include "platform/scene/MeshDeformation.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Sky.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <functional>

using namespace halocast;

namespace {

// The scene the tests start from: one quad under a parent, one light, one sky and one camera, so
// that a first collection yields a single draw item and a single light. The raw pointers refer to
// objects the scene holds. The checks of the cases that destroy an object or load another scene
// therefore read just the lists, not these pointers.
struct World {
    test::TestEngine e;
    SceneObject* parent = nullptr;
    SceneObject* box = nullptr;
    MeshRenderer* renderer = nullptr;
    Light* sun = nullptr;
    Sky* sky = nullptr;
    Camera* camera = nullptr;
    // The world shares ownership of both materials, so the checks can compare them by address even
    // when no renderer uses them. Blue stays unused until a change assigns it.
    std::shared_ptr<Material> red = std::make_shared<Material>(nullptr, "red");
    std::shared_ptr<Material> blue = std::make_shared<Material>(nullptr, "blue");

    World() {
        parent = &e->createObject("Parent");
        box = &e->createObject("Box", parent);
        renderer = &box->addComponent<MeshRenderer>();
        renderer->mesh = Mesh::makeQuad();
        renderer->materials.push_back(red);
        sun = &e->createObject("Sun").addComponent<Light>();
        sky = &e->createObject("Sky").addComponent<Sky>();
        camera = &e->createObject("Camera").addComponent<Camera>();
    }
};

// One parameterised case: the change is applied after the lists were collected once, then the
// check gets the lists of the next use together with the same world. The name ends up in the
// test's name, so it must be unique and made of letters, digits or underscores.
struct Change {
    const char* name;
    std::function<void(World&)> change;
    std::function<void(World&, const SceneLists&)> check;  // the change as the lists must show it
};
HALOCAST_PRINT_AS_NAME(Change)

glm::vec3 translationOf(const glm::mat4& m) { return glm::vec3(m[3]); }

// Cases named InItsField write a public member directly, with no setter call that could announce
// the change, so the list has to notice the new value by itself. The lambdas capture nothing; what
// a case alters lives in its own World, which keeps the cases independent of their order.
const Change kChanges[] = {
    {"BoxMoved",
     [](World& w) {
         w.box->transform().setPosition({1, 2, 3});
     },
     [](World&, const SceneLists& l) { EXPECT_EQ(translationOf(l.items.at(0).model), glm::vec3(1, 2, 3)); }},
    {"ParentMoved",
     [](World& w) {
         // The box itself is left alone: it sits at its parent's origin, so its model matrix can
         // reach (0, 5, 0) only through the parent.
         w.parent->transform().setLocalPosition({0, 5, 0});
     },
     [](World&, const SceneLists& l) { EXPECT_EQ(translationOf(l.items.at(0).model), glm::vec3(0, 5, 0)); }},
    {"BoxDeactivated", [](World& w) { w.box->setActive(false); },
     [](World&, const SceneLists& l) { EXPECT_TRUE(l.items.empty()); }},
    {"RendererDisabledInItsField", [](World& w) { w.renderer->enabled = false; },
     [](World&, const SceneLists& l) { EXPECT_TRUE(l.items.empty()); }},
    {"MaterialSwappedInItsField", [](World& w) { w.renderer->materials[0] = w.blue; },
     [](World& w, const SceneLists& l) { EXPECT_EQ(l.items.at(0).material, w.blue.get()); }},
    {"MeshSwappedInItsField", [](World& w) { w.renderer->mesh = Mesh::makeCube(); },
     [](World& w, const SceneLists& l) { EXPECT_EQ(l.items.at(0).mesh, w.renderer->mesh.get()); }},
    {"SubMeshesOfTheMeshChanged",
     [](World& w) {
         // The renderer keeps the same mesh pointer while the mesh's contents change, so comparing
         // pointers alone would miss this. Two ranges of three make one triangle each, and the
         // second sub-mesh takes the second material, blue.
         w.renderer->mesh->setSubMeshes({{0, 3, Topology::Triangles}, {3, 3, Topology::Triangles}});
         w.renderer->materials.push_back(w.blue);
     },
     [](World& w, const SceneLists& l) {
         ASSERT_EQ(l.items.size(), 2u);
         EXPECT_EQ(l.items[1].subMesh, 1);
         EXPECT_EQ(l.items[1].material, w.blue.get());
     }},
    {"LayerChanged", [](World& w) { w.box->setLayer(7); },
     [](World&, const SceneLists& l) { EXPECT_EQ(l.items.at(0).layer, 7); }},
    {"RendererAdded",
     [](World& w) {
         // Created after the box, so its item is expected behind the box's, at index 1.
         auto& r = w.e->createObject("Second").addComponent<MeshRenderer>();
         r.mesh = Mesh::makeQuad();
         r.materials.push_back(w.blue);
     },
     [](World& w, const SceneLists& l) {
         ASSERT_EQ(l.items.size(), 2u);
         EXPECT_EQ(l.items[1].material, w.blue.get());
     }},
    {"BoxDestroyed", [](World& w) { w.e->destroy(w.box), w.e.frames(1); },
     [](World&, const SceneLists& l) { EXPECT_TRUE(l.items.empty()); }},
    {"RendererRemoved", [](World& w) { w.e->destroy(w.renderer), w.e.frames(1); },
     [](World&, const SceneLists& l) { EXPECT_TRUE(l.items.empty()); }},
    {"SunDimmedInItsField", [](World& w) { w.sun->intensity = 0.25f; },
     [](World&, const SceneLists& l) { EXPECT_EQ(l.lights.at(0).intensity, 0.25f); }},
    {"SunRecolouredInItsField",
     [](World& w) {
         // The component's colour has four parts and the collected light's three, so the check
         // compares red, green and blue alone.
         w.sun->color = {1, 0.5f, 0, 1};
     },
     [](World&, const SceneLists& l) { EXPECT_EQ(l.lights.at(0).color, glm::vec3(1, 0.5f, 0)); }},
    {"SunMadeAPointLightInItsField", [](World& w) { w.sun->type = LightKind::Point; },
     [](World&, const SceneLists& l) { EXPECT_EQ(l.lights.at(0).type, LightType::Point); }},
    {"SunTurned",
     [](World& w) {
         w.sun->transform().setRotation(quatFromEuler({90, 0, 0}));
     },
     // Pitched down 90 degrees, the light travels straight down.
     [](World&, const SceneLists& l) {
         // A tolerance is needed because the rotation is computed in floating point, where the
         // cosine of 90 degrees does not come out as exactly zero.
         EXPECT_NEAR(l.lights.at(0).direction.y, -1, 1e-6);
         EXPECT_NEAR(l.lights.at(0).direction.z, 0, 1e-6);
     }},
    {"SunDisabledInItsField", [](World& w) { w.sun->enabled = false; },
     [](World&, const SceneLists& l) { EXPECT_TRUE(l.lights.empty()); }},
    {"SkyRecolouredInItsField",
     [](World& w) {
         w.sky->zenith = {1, 0, 0, 1};
     },
     [](World&, const SceneLists& l) { EXPECT_EQ(l.sky.zenith, glm::vec3(1, 0, 0)); }},
    {"SkyDimmedInItsField", [](World& w) { w.sky->ambientIntensity = 0.5f; },
     [](World&, const SceneLists& l) { EXPECT_EQ(l.sky.ambientIntensity, 0.5f); }},
    {"SkyDisabledInItsField",
     [](World& w) {
         // Red goes in first so that a collection still reading the disabled sky would show it and
         // fail the check.
         w.sky->zenith = {1, 0, 0, 1};
         w.sky->enabled = false;
     },
     // Without a sky: SkyItem's own zenith.
     [](World&, const SceneLists& l) { EXPECT_EQ(l.sky.zenith, glm::vec3(0.18f, 0.36f, 0.75f)); }},
    {"SceneLoaded", [](World& w) { w.e->loadScene(std::make_unique<Scene>("Empty")); },
     [](World&, const SceneLists& l) {
         EXPECT_TRUE(l.items.empty());
         EXPECT_TRUE(l.lights.empty());
     }},
};

class SceneDrawListChange : public ::testing::TestWithParam<Change> {};

// Runs one case in three steps: collect and reuse, change and collect again, then compare with a
// collection made directly from the scene. The last step catches side effects that the case's own
// check does not look at.
TEST_P(SceneDrawListChange, IsSeenByTheNextUse) {
    World w;
    SceneDrawList list;
    ASSERT_EQ(list.current(*w.e).items.size(), 1u);
    ASSERT_EQ(list.current(*w.e).lights.size(), 1u);
    EXPECT_EQ(list.collections(), 1) << "a second use of the unchanged scene collects nothing";
    GetParam().change(w);
    const SceneLists& lists = list.current(*w.e);
    // The count is cumulative: 1 here would mean that the change went unseen and the old lists
    // were handed out.
    EXPECT_EQ(list.collections(), 2);
    GetParam().check(w, lists);
    // And the lists are exactly those a fresh collection gives.
    const std::vector<DrawItem> fresh = collectDrawItems(w.e->scene());
    // Must stop the test on a mismatch, since the loop indexes both vectors up to the fresh one's
    // size.
    ASSERT_EQ(lists.items.size(), fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        // Meshes and materials are compared by address, the matrices by exact value: both
        // collections read the same unchanged scene, so no tolerance is needed.
        EXPECT_EQ(lists.items[i].mesh, fresh[i].mesh);
        EXPECT_EQ(lists.items[i].material, fresh[i].material);
        EXPECT_EQ(lists.items[i].model, fresh[i].model);
        EXPECT_EQ(lists.items[i].layer, fresh[i].layer);
        EXPECT_EQ(lists.items[i].subMesh, fresh[i].subMesh);
    }
    // For lights just the number is compared, and for the sky just the zenith; their other values
    // are left to the checks of the single cases.
    EXPECT_EQ(lists.lights.size(), collectLights(w.e->scene()).size());
    EXPECT_EQ(lists.sky.zenith, collectSky(w.e->scene()).zenith);
}

// The generator names each test after its case, as in
// Changes/SceneDrawListChange.IsSeenByTheNextUse/BoxMoved.
INSTANTIATE_TEST_SUITE_P(Changes, SceneDrawListChange, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SceneDrawList, WhatTheListsDoNotReadOrASetToTheValueHeldCollectsNothing) {
    World w;
    SceneDrawList list;
    list.current(*w.e);
    // From here to the intensity, each line writes back what is already there, through setters and
    // straight into fields. Counting writes instead of comparing values would collect again.
    w.box->transform().setPosition(w.box->transform().position());
    w.box->setLayer(w.box->layer());
    w.box->setActive(true);
    w.renderer->materials[0] = w.red;
    w.sun->intensity = w.sun->intensity;
    w.camera->fieldOfView = 30;  // cameras are no part of the lists
    w.camera->scissor = {0, 0, 0.5f, 1};
    // Frames passing must not count as a change either, as nothing in this scene moves by itself.
    w.e.frames(3);
    list.current(*w.e);
    EXPECT_EQ(list.collections(), 1);
    // A camera's object moving is a transform set like any other: collected again.
    w.camera->transform().setPosition({0, 0, -1});
    list.current(*w.e);
    EXPECT_EQ(list.collections(), 2);
}

TEST(SceneDrawList, MorphWeightsChangedInTheirFieldMoveTheDrawnMesh) {
    World w;
    auto deformation = std::make_shared<MeshDeformation>();
    MorphTarget up;
    // One offset per vertex, all of them one unit along z, so that the weight can be read directly
    // from the shift of a vertex.
    up.positions.assign(w.renderer->mesh->vertexCount(), glm::vec3(0, 0, 1));
    deformation->targets.push_back(up);
    w.renderer->deformation = deformation;
    // One weight for the one target. Starting at zero makes the first collection give the
    // undeformed positions.
    w.renderer->morphWeights = {0};
    SceneDrawList list;
    // Copied by value, because the next collection may replace the mesh this position is read
    // from.
    const glm::vec3 before = list.current(*w.e).items.at(0).mesh->positions().at(0);
    w.renderer->morphWeights = {0.5f};
    const SceneLists& lists = list.current(*w.e);
    EXPECT_EQ(list.collections(), 2);
    // Weight 0.5 times the offset (0, 0, 1) moves the vertex by (0, 0, 0.5). The position is read
    // from the draw item's mesh, which is what gets drawn, not from the renderer's own.
    EXPECT_EQ(lists.items.at(0).mesh->positions().at(0), before + glm::vec3(0, 0, 0.5f));
}

}  // namespace
