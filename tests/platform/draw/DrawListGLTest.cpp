// The GL backend's draw lists shared by the views of a frame: the sixteen face cameras
// of a stereo capture collect the scene once, and a change between two renders of one
// frame is drawn by the second.

#include "capture/CaptureTypes.h"
#include "platform/assets/SceneFile.h"
#include "platform/draw/GlBackend.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/gpu/Texture2D.h"
#include "platform/scene/Camera.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/SceneObject.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <functional>

using namespace halocast;

namespace {

// Moves its object a little in every frame update, so that no two frames show the same scene.
struct Mover : Component {
    void onUpdate() override { transform().setPosition(transform().position() + Vec3(0.01f, 0, 0)); }
    static void registerType(TypeBuilder<Mover>&) {}
};

// Reads the backend's collection count in the late update (the last hook before the
// cameras render) or in the GUI hook (the first after them).
struct Probe : Component {
    const GlBackend* gl = nullptr;
    std::vector<int>* counts = nullptr;
    bool late = true;
    void onLateUpdate() override {
        if (late) counts->push_back(gl->drawList().collections());
    }
    void onGui() override {
        if (!late) counts->push_back(gl->drawList().collections());
    }
    static void registerType(TypeBuilder<Probe>&) {}
};

TEST(DrawListGL, AStereoFrameCollectsTheSceneOnceForItsSixteenFaceCameras) {
    test::TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    registerCaptureTypes(e->types());
    e->types().add<Mover>("Mover");
    e->types().add<Probe>("Probe");
    // The probe reading after the cameras comes first in the scene (its GUI hook runs
    // first), the one reading before them last (its late update runs last).
    const std::string scene = R"({"objects": [
      {"name": "After", "components": [{"type": "Probe"}]},
      {"name": "Sun", "transform": {"rotation": [40, 30, 0]}, "components": [{"type": "Light"}]},
      {"name": "Ground", "components": [{"type": "MeshRenderer", "primitive": "plane", "material": "Materials/Default"}]},
      {"name": "Box", "transform": {"position": [0, 0.5, 3]},
       "components": [{"type": "MeshRenderer", "primitive": "cube", "material": "Materials/Default"}, {"type": "Mover"}]},
      {"name": "Main Camera", "tag": "MainCamera", "transform": {"position": [0, 1, 0]},
       "components": [{"type": "Camera"},
                      {"type": "VRCapture", "captureType": "AnimationCapture", "panoramaType": "EquidistantStereo",
                       "NumberOfFramesToRender": 8, "customPath": true, "customPathFolder": ")" +
                              e.dir.path().string() + R"(/", "Folder": "out", "encodeToMp4": false,
                       "openDestinationFolder": false, "resolution": 128, "resolutionH": 128}]},
      {"name": "Before", "components": [{"type": "Probe"}]}]})";
    auto built = buildScene(*e, parseJsonText(scene, "stereo.json"), "stereo.json", HALOCAST_SOURCE_DIR, {});
    auto backend = GlBackend::create(*e.store, false, 64, 64);
    GlBackend* gl = backend.get();
    e->setRenderBackend(std::move(backend));
    std::vector<int> before, after;
    for (auto [name, counts, late] : {std::tuple{"Before", &before, true}, std::tuple{"After", &after, false}}) {
        auto* p = static_cast<Probe*>(built->find(name)->getComponent("Probe"));
        p->gl = gl, p->counts = counts, p->late = late;
    }
    e->loadScene(std::move(built));

    int stereoFrames = 0;
    for (int frame = 0; frame < 6; ++frame) {
        before.clear(), after.clear();
        e.frames(1);
        ASSERT_EQ(before.size(), 1u);
        ASSERT_EQ(after.size(), 1u);
        int faces = 0;
        for (Camera* c : e->scene().componentsOfType<Camera>())
            if (c->isActiveAndEnabled() && c->targetTexture) ++faces;
        if (faces != 16) continue;  // the rig is made in the capture's first frames
        ++stereoFrames;
        EXPECT_EQ(after[0] - before[0], 1) << "frame " << frame << ": the cameras of the frame share one collection";
    }
    EXPECT_GE(stereoFrames, 4);
    EXPECT_TRUE(e.errors().empty()) << e.errors().front();
    e->drainRoutines(4);
}

// Two cameras that see a red quad ahead of them on a black background, each into its own
// texture, rendered one after the other with a change in between.
struct TwoViews {
    test::TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    GlBackend* gl = nullptr;
    Camera* first = nullptr;
    Camera* second = nullptr;
    SceneObject* quad = nullptr;
    MeshRenderer* renderer = nullptr;
    std::shared_ptr<Material> blue;

    TwoViews() {
        auto b = GlBackend::create(*e.store, false, 64, 64);
        gl = b.get();
        e->setRenderBackend(std::move(b));
        for (Camera** c : {&first, &second}) {
            *c = &e->createObject("Camera").addComponent<Camera>();
            (*c)->clearFlags = CameraClear::SolidColor;
            (*c)->backgroundColor = {0, 0, 0, 1};
            (*c)->cullingMask = ~(1 << 5);
            (*c)->targetTexture = std::make_shared<RenderTexture>(16, 16, 24, RenderTextureFormat::ARGB32);
        }
        quad = &e->createObject("Quad");
        quad->transform().setPosition({0, 0, 3});
        renderer = &quad->addComponent<MeshRenderer>();
        renderer->mesh = e->resources().makePrimitive("quad");
        renderer->materials.push_back(unlit({1, 0, 0, 1}));
        blue = unlit({0, 0, 1, 1});
    }
    std::shared_ptr<Material> unlit(Vec4 colour) {
        auto m = e->resources().makeMaterial("unlit");
        m->setColor("_Color", colour);
        return m;
    }
    // The centre pixel of `camera`'s texture as stored (sRGB bytes).
    static glm::ivec3 centre(Camera& camera) {
        RenderTexture& t = *camera.targetTexture;
        Texture2D into(t.width(), t.height());
        into.readPixels(t, {0, 0, t.width(), t.height()}, 0, 0);
        return glm::ivec3(glm::round(glm::vec3(into.getPixel(8, 8)) * 255.f));
    }
};

struct Between {
    const char* name;
    std::function<void(TwoViews&)> change;
    glm::ivec3 second;  // what the second camera sees
    int collections;    // collections for the second render
};
HALOCAST_PRINT_AS_NAME(Between)

const glm::ivec3 kRed{255, 0, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};

class DrawListBetweenRenders : public ::testing::TestWithParam<Between> {};

TEST_P(DrawListBetweenRenders, TheSecondRenderDrawsTheSceneAsItIsThen) {
    TwoViews v;
    v.first->render();
    const int collected = v.gl->drawList().collections();
    GetParam().change(v);
    v.second->render();
    EXPECT_EQ(TwoViews::centre(*v.first), kRed);
    EXPECT_EQ(TwoViews::centre(*v.second), GetParam().second);
    EXPECT_EQ(v.gl->drawList().collections() - collected, GetParam().collections);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DrawListBetweenRenders,
    ::testing::Values(Between{"NothingChanged", [](TwoViews&) {}, kRed, 0},
                      Between{"QuadMovedAside",
                              [](TwoViews& v) {
                                  v.quad->transform().setPosition({10, 0, 3});
                              },
                              kBlack, 1},
                      Between{"QuadDeactivated", [](TwoViews& v) { v.quad->setActive(false); }, kBlack, 1},
                      Between{"RendererDisabled", [](TwoViews& v) { v.renderer->enabled = false; }, kBlack, 1},
                      Between{"MaterialSwapped", [](TwoViews& v) { v.renderer->materials[0] = v.blue; }, kBlue, 1},
                      Between{"QuadOnALayerTheCamerasSkip", [](TwoViews& v) { v.quad->setLayer(5); }, kBlack, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
