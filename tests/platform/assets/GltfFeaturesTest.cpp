// What scene exporters write, read and imported (fixtures: tests/fixtures/gltf/features/,
// written by make_feature_fixtures.py): the default material, the second uv set, the
// lights extension's lights, cameras (and a scene file's "placeAt"), mesh instances,
// WebP textures, and the clear coat, specular and index-of-refraction materials. The
// expected values are the fixture's glTF numbers taken through glTF's definitions and
// our mirror of X (GltfModel.h), computed here.

#include "platform/assets/GltfModel.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/SceneFile.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Mesh.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Light.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/SceneObject.h"
#include "support/TestEngine.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace halocast {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::string fixture(const std::string& name) { return std::string(HALOCAST_FIXTURES) + "/gltf/features/" + name; }

// glTF space to ours: X mirrored, for points and directions; M -> S M S for matrices.
glm::vec3 mirrored(glm::vec3 v) { return {-v.x, v.y, v.z}; }
glm::mat4 mirrored(const glm::mat4& m) {
    const glm::mat4 s = glm::scale(glm::mat4(1), glm::vec3(-1, 1, 1));
    return s * m * s;
}

void expectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << "x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << "y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << "z";
}

// The model imported below an object named "Model" of an engine without GL.
struct Imported : ::testing::Test {
    test::TestEngine e;
    SceneObject* model = nullptr;

    void import(const std::string& file) {
        model = &e->createObject("Model");
        importModel(*e, *model, fixture(file));
    }
    SceneObject& at(const std::string& path) {
        SceneObject* o = model->find(path);
        if (!o) throw std::runtime_error("no object " + path);
        return *o;
    }
    Material& materialOf(const std::string& path) {
        MeshRenderer* r = at(path).getComponent<MeshRenderer>();
        if (!r || r->materials.empty()) throw std::runtime_error("no renderer on " + path);
        return *r->materials.front();
    }
};

// glTF 2.0: "If material is undefined, then a default material MUST be used": base colour
// 1, metallic 1, roughness 1, opaque.
TEST_F(Imported, APrimitiveWithoutAMaterialGetsGltfsDefaultOne) {
    import("default_material.gltf");
    Material& m = materialOf("Panel");
    EXPECT_EQ(m.getColor("_Color"), glm::vec4(1));
    EXPECT_FLOAT_EQ(m.getFloat("_Metallic"), 1.f);
    EXPECT_FLOAT_EQ(1.f - m.getFloat("_Glossiness"), 1.f) << "roughness";
    EXPECT_FLOAT_EQ(m.getFloat("_Opaque"), 1.f);
    EXPECT_EQ(m.blendMode(), BlendMode::Opaque);
    EXPECT_EQ(m.cullMode(), CullMode::Back);
}

TEST_F(Imported, ATextureOnTheSecondSetReadsTexcoord1) {
    const GltfModel g = loadGltf(fixture("texcoord1.gltf"));
    ASSERT_EQ(g.meshes.size(), 1u);
    const GltfPrimitive& p = g.meshes[0].primitives.at(0);
    ASSERT_TRUE(p.hasUv1);
    // Stored as (u, 1 - v), vertex for vertex: TL, TR, BL, BR had (0,0) (1,0) (0,1) (1,1).
    const glm::vec2 expected[] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    ASSERT_EQ(p.uv1.size(), 4u);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(p.uv1[std::size_t(v)], expected[v]) << "vertex " << v;
    EXPECT_EQ(g.materials.at(0).emissiveTexCoord, 1);
    EXPECT_TRUE(g.materials.at(0).layered());
    EXPECT_TRUE(g.warnings.empty()) << g.warnings.front();

    import("texcoord1.gltf");
    Material& m = materialOf("Panel");
    EXPECT_FLOAT_EQ(m.getFloat("_EmissionTexUv"), 1.f);
    EXPECT_FALSE(m.hasProperty("_MainTexUv"));
    const Mesh& mesh = *at("Panel").getComponent<MeshRenderer>()->mesh;
    ASSERT_EQ(mesh.uvs1().size(), 4u);
    EXPECT_EQ(mesh.uvs1()[1], glm::vec2(1, 1));
    EXPECT_EQ(mesh.uvs()[1], glm::vec2(0, 1));
}

// One fixture per light kind: the light as the extension defines it (shining along its
// node's -Z; lux or candela), in our terms: intensity / pi, inverse-square falloff.
struct LightCase {
    const char* name;
    const char* file;
    LightKind kind;
    float intensity;          // the file's
    float range;              // 0: none
    float inner, outer;       // degrees, spots only
    glm::vec3 gltfDirection;  // where the node's -Z points, glTF space
    glm::vec3 gltfPosition;
};

class ImportedLight : public Imported, public ::testing::WithParamInterface<LightCase> {};

TEST_P(ImportedLight, KeepsTheExtensionsKindUnitsAndDirection) {
    const LightCase& c = GetParam();
    import(c.file);
    SceneObject& o = at("LampNode/Lamp");
    Light* l = o.getComponent<Light>();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->type, c.kind);
    EXPECT_NEAR(l->intensity, c.intensity / kPi, 1e-6);
    EXPECT_EQ(l->falloff, LightFade::InverseSquare);
    EXPECT_FLOAT_EQ(l->range, c.range);
    if (c.kind == LightKind::Spot) {
        EXPECT_NEAR(l->innerConeAngle, c.inner, 1e-4);
        EXPECT_NEAR(l->outerConeAngle, c.outer, 1e-4);
    }
    // Our lights shine along their object's +Z.
    expectNear(o.transform().forward(), mirrored(glm::normalize(c.gltfDirection)));
    expectNear(o.transform().position(), mirrored(c.gltfPosition));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ImportedLight,
    ::testing::Values(
        LightCase{"Directional",
                  "light_directional.gltf",
                  LightKind::Directional,
                  2.f,
                  0.f,
                  0,
                  0,
                  {0.3f, -0.2f, 1.f},
                  {0, 0, 0}},
        LightCase{"Point", "light_point.gltf", LightKind::Point, 6.f, 0.f, 0, 0, {0, 0, -1}, {0, 0, 0.5f}},
        LightCase{"Spot", "light_spot.gltf", LightKind::Spot, 6.f, 4.f, 15, 30, {0, 0, 1}, {0, 0, 0.5f}}),
    [](const ::testing::TestParamInfo<LightCase>& info) { return std::string(info.param.name); });

// The side camera looks from glTF (3, 0.5, 0) at the marker at the origin.
const glm::vec3 kSideCameraAt(3, 0.5f, 0);

TEST_F(Imported, CamerasBecomeDisabledCamerasLookingWhereTheFilesDo) {
    import("camera.gltf");
    SceneObject& side = at("SideCamera/Side");
    Camera* c = side.getComponent<Camera>();
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->enabled) << "an imported camera must not draw into the display by itself";
    EXPECT_FALSE(c->orthographic);
    EXPECT_NEAR(c->fieldOfView, 0.7 * 180 / kPi, 1e-4);
    EXPECT_FLOAT_EQ(c->nearClipPlane, 0.05f);
    EXPECT_FLOAT_EQ(c->farClipPlane, 120.f);
    expectNear(side.transform().position(), mirrored(kSideCameraAt));
    expectNear(side.transform().forward(), mirrored(glm::normalize(-kSideCameraAt)));
    // The file turns it about Y and pitches it about its own X, without roll: its right
    // stays level and its up points up.
    EXPECT_NEAR(glm::dot(side.transform().right(), glm::vec3(0, 1, 0)), 0, 1e-5);
    EXPECT_GT(side.transform().up().y, 0.98f);

    Camera* plan = at("PlanCamera/Plan").getComponent<Camera>();
    ASSERT_NE(plan, nullptr);
    EXPECT_TRUE(plan->orthographic);
    EXPECT_FLOAT_EQ(plan->orthographicSize, 2.f);  // ymag: half the view's height
    EXPECT_FLOAT_EQ(plan->nearClipPlane, 0.5f);
    EXPECT_FLOAT_EQ(plan->farClipPlane, 50.f);
    expectNear(at("PlanCamera/Plan").transform().forward(), {0, -1, 0});
}

TEST_F(Imported, ASceneFilePlacesItsMainCameraAtAModelsCamera) {
    SceneLoadOptions o;
    o.importModel = importModel;
    const std::string json = R"({"objects": [
      {"name": "Main Camera", "tag": "MainCamera", "transform": {"position": [9, 9, 9]},
       "components": [{"type": "Camera", "fieldOfView": 90}], "placeAt": "Car/SideCamera/Side"},
      {"name": "Car", "transform": {"position": [0, 1, 0]}, "model": "gltf/features/camera.gltf"}]})";
    auto scene = buildScene(*e, parseJsonText(json, "t.json"), "t.json", HALOCAST_FIXTURES, o);
    SceneObject* main = scene->find("Main Camera");
    SceneObject* side = scene->find("Car/SideCamera/Side");
    ASSERT_TRUE(main && side);
    expectNear(main->transform().position(), mirrored(kSideCameraAt) + glm::vec3(0, 1, 0));
    expectNear(main->transform().forward(), side->transform().forward());
    expectNear(main->transform().up(), side->transform().up());
    Camera* c = main->getComponent<Camera>();
    EXPECT_NEAR(c->fieldOfView, 0.7 * 180 / kPi, 1e-4);
    EXPECT_FLOAT_EQ(c->farClipPlane, 120.f);
    EXPECT_TRUE(c->enabled);

    const std::string broken = R"({"objects": [{"name": "Main Camera", "placeAt": "Nowhere/Cam"}]})";
    try {
        buildScene(*e, parseJsonText(broken, "b.json"), "b.json", HALOCAST_FIXTURES, o);
        FAIL() << "placed at an object that does not exist";
    } catch (const SceneError& err) {
        EXPECT_EQ(err.jsonPath(), "/objects/0/placeAt");
        EXPECT_EQ(err.reason(), "no object 'Nowhere/Cam' in this file");
    }
}

TEST_F(Imported, EachMeshInstanceIsAnObjectAtNodeTimesInstance) {
    import("instancing.gltf");
    EXPECT_EQ(at("Cubes").getComponent<MeshRenderer>(), nullptr) << "the node itself is not drawn";
    // The fixture's numbers, glTF space: node T(0, 0.2, 3) R_y(20 degrees), instances
    // T R S with the second turned 90 degrees about Z and the third scaled (0.5, 2, 0.5).
    const glm::mat4 node = glm::translate(glm::mat4(1), glm::vec3(0, 0.2f, 3)) *
                           glm::rotate(glm::mat4(1), glm::radians(20.f), glm::vec3(0, 1, 0));
    const glm::mat4 instances[] = {
        glm::translate(glm::mat4(1), glm::vec3(1.2f, 0, 0)),
        glm::rotate(glm::mat4(1), glm::radians(90.f), glm::vec3(0, 0, 1)),
        glm::scale(glm::translate(glm::mat4(1), glm::vec3(-1.2f, 0.3f, 0)), glm::vec3(0.5f, 2, 0.5f)),
    };
    for (int k = 0; k < 3; ++k) {
        SceneObject& i = at("Cubes/instance " + std::to_string(k));
        ASSERT_NE(i.getComponent<MeshRenderer>(), nullptr);
        const glm::mat4 want = mirrored(node * instances[k]);
        const glm::mat4 got = i.transform().localToWorld();
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row)
                EXPECT_NEAR(got[col][row], want[col][row], 1e-5)
                    << "instance " << k << " [" << col << "][" << row << "]";
    }
    EXPECT_EQ(at("Cubes").children().size(), 3u);
}

// The WebP image (lossless, made by ffmpeg from the pattern) is the texture's, not the
// magenta PNG fallback; rows come bottom first.
TEST_F(Imported, AWebpTextureIsDecodedInPlaceOfItsFallback) {
    for (const char* file : {"webp.gltf", "webp_required.gltf"}) {
        const GltfModel g = loadGltf(fixture(file));
        ASSERT_EQ(g.textures.size(), 1u) << file;
        const int image = g.textures[0].image;
        ASSERT_GE(image, 0) << file;
        const Image& px = g.images[std::size_t(image)].pixels;
        ASSERT_EQ(px.width, 2);
        ASSERT_EQ(px.height, 2);
        const std::uint8_t expected[16] = {0,   0, 255, 255, 255, 255, 255, 255,   // bottom: blue, white
                                           255, 0, 0,   255, 0,   255, 0,   255};  // top: red, green
        EXPECT_EQ(std::vector<std::uint8_t>(px.pixels.begin(), px.pixels.end()),
                  std::vector<std::uint8_t>(std::begin(expected), std::end(expected)))
            << file;
    }
}

TEST_F(Imported, ClearcoatSpecularAndIorReachTheExtendedSurface) {
    const GltfModel g = loadGltf(fixture("layered.gltf"));
    ASSERT_EQ(g.materials.size(), 4u);
    EXPECT_FLOAT_EQ(g.materials[0].clearcoat, 1.f);
    EXPECT_FLOAT_EQ(g.materials[0].clearcoatRoughness, 0.3f);
    EXPECT_EQ(g.materials[1].specularColor, glm::vec3(1, 0, 0));
    EXPECT_FLOAT_EQ(g.materials[2].specular, 0.f);
    EXPECT_FLOAT_EQ(g.materials[3].ior, 1.f);
    for (const GltfMaterial& m : g.materials) EXPECT_TRUE(m.layered()) << m.name;
    EXPECT_TRUE(g.warnings.empty()) << g.warnings.front();

    import("layered.gltf");
    EXPECT_FLOAT_EQ(materialOf("Coated").getFloat("_Clearcoat"), 1.f);
    EXPECT_FLOAT_EQ(materialOf("Coated").getFloat("_ClearcoatRoughness"), 0.3f);
    EXPECT_EQ(materialOf("SpecularRed").getColor("_SpecularColor"), glm::vec4(1, 0, 0, 1));
    EXPECT_FLOAT_EQ(materialOf("NoSpecular").getFloat("_Specular"), 0.f);
    EXPECT_FLOAT_EQ(materialOf("Ior1").getFloat("_Ior"), 1.f);
}

}  // namespace
}  // namespace halocast
