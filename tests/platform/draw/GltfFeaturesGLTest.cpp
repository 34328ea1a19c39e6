// Exported scenes drawn through the frame loop (fixtures: tests/fixtures/gltf/features/,
// written by make_feature_fixtures.py), each against what glTF and its extensions define,
// computed here from their equations: the default material, TEXCOORD_1, the lights of
// KHR_lights_punctual (each kind), an exported camera as the main camera, mesh instances,
// WebP, the clear coat, specular and index-of-refraction materials, and the shadow of a
// blended surface. Each test writes its picture as a PNG (GpuTestSupport's folder rules:
// $HALOCAST_TEST_PNG_DIR, else the system's temporary folder).

#include "platform/draw/GlBackend.h"

#include "platform/assets/ModelImport.h"
#include "platform/assets/SceneFile.h"
#include "platform/gpu/Display.h"
#include "platform/gpu/Material.h"
#include "platform/image/ImageCodec.h"
#include "platform/os/Files.h"
#include "platform/scene/MeshRenderer.h"
#include "support/DisplayReference.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <glm/glm.hpp>

using namespace halocast;

namespace {

using test::srgb8;

constexpr double kPi = 3.14159265358979323846;
constexpr int kSize = 256;

double heaviside(double x) { return x > 0 ? 1.0 : 0.0; }

// glTF 2.0 appendix B's specular_brdf: the GGX distribution times the height-correlated
// Smith visibility, alpha = roughness^2.
double specularBrdf(glm::dvec3 n, glm::dvec3 v, glm::dvec3 l, double roughness) {
    const glm::dvec3 h = glm::normalize(l + v);
    const double a2 = std::pow(roughness, 4), nh = glm::dot(n, h);
    const double nl = std::abs(glm::dot(n, l)), nv = std::abs(glm::dot(n, v));
    const double D = a2 * heaviside(nh) / (kPi * std::pow(nh * nh * (a2 - 1) + 1, 2));
    const double Vis = heaviside(glm::dot(h, l)) * heaviside(glm::dot(h, v)) /
                       (2 * (nv * std::sqrt(a2 + (1 - a2) * nl * nl) + nl * std::sqrt(a2 + (1 - a2) * nv * nv)));
    return Vis * D;
}

// A dielectric's BRDF as KHR_materials_specular and KHR_materials_ior write fresnel_mix:
// f0 = min(((ior - 1) / (ior + 1))^2 x specularColor, 1) x specular, f90 = specular,
// F = f0 + (f90 - f0) (1 - |v.h|)^5, BRDF = F x specular_brdf + (1 - max(F)) x base / pi.
// With the defaults (ior 1.5, specular 1, colour 1) it is appendix B's dielectric_brdf.
struct Dielectric {
    double ior = 1.5, specular = 1;
    glm::dvec3 specularColor{1};
};
glm::dvec3 dielectricBrdf(glm::dvec3 n, glm::dvec3 v, glm::dvec3 l, glm::dvec3 base, double roughness,
                          const Dielectric& d = {}) {
    const double r = (d.ior - 1) / (d.ior + 1);
    const glm::dvec3 f0 = glm::min(r * r * d.specularColor, glm::dvec3(1)) * d.specular;
    const double fw = std::pow(1 - std::abs(glm::dot(v, glm::normalize(l + v))), 5);
    const glm::dvec3 F = f0 + (d.specular - f0) * fw;
    const double maxF = std::max({F.r, F.g, F.b});
    return F * specularBrdf(n, v, l, roughness) + (1 - maxF) * base / kPi;
}

// Appendix B's metal_brdf.
glm::dvec3 metalBrdf(glm::dvec3 n, glm::dvec3 v, glm::dvec3 l, glm::dvec3 base, double roughness) {
    const double fw = std::pow(1 - std::abs(glm::dot(v, glm::normalize(l + v))), 5);
    return specularBrdf(n, v, l, roughness) * (base + (1.0 - base) * fw);
}

// KHR_materials_clearcoat: mix(material, clearcoat_brdf, clearcoat x (0.04 + 0.96 (1 - |v.nc|)^5)),
// the coat's lobe specular_brdf at its own roughness, here on the same normal.
glm::dvec3 coated(glm::dvec3 material, glm::dvec3 n, glm::dvec3 v, glm::dvec3 l, double clearcoat,
                  double coatRoughness) {
    const double fc = 0.04 + 0.96 * std::pow(1 - std::abs(glm::dot(v, n)), 5);
    return glm::mix(material, glm::dvec3(specularBrdf(n, v, l, coatRoughness)), clearcoat * fc);
}

glm::dvec3 mirrored(glm::dvec3 v) { return {-v.x, v.y, v.z}; }

struct FeatureGL : ::testing::Test {
    test::TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    GlBackend* gl = nullptr;

    // The scene: a camera at the origin looking +Z (90 degrees, square display, black
    // background), a black sky that lights nothing, `extra` objects, and the model below
    // "Model".
    void start(const std::string& model, const std::string& extra = "", const std::string& camera = "") {
        const std::string json = R"({"objects": [
          {"name": "Main Camera", "tag": "MainCamera", )" +
                                 camera + R"(
           "components": [{"type": "Camera", "fieldOfView": 90, "nearClipPlane": 0.05, "clearFlags": "SolidColor",
                           "backgroundColor": [0, 0, 0, 1]}]},
          {"name": "Sky", "components": [{"type": "Sky", "zenith": [0, 0, 0], "horizon": [0, 0, 0],
                                          "ground": [0, 0, 0], "ambientIntensity": 0}]},)" +
                                 extra + R"(
          {"name": "Model", "model": "gltf/features/)" +
                                 model + R"("}]})";
        load(json);
    }
    // The scene file `json` (paths relative to the fixtures), on a kSize x kSize display.
    void load(const std::string& json) {
        SceneLoadOptions o;
        o.importModel = importModel;
        auto scene = buildScene(*e, parseJsonText(json, "t.json"), "t.json", HALOCAST_FIXTURES, o);
        auto b = GlBackend::create(*e.store, false, kSize, kSize);
        gl = b.get();
        e->setRenderBackend(std::move(b));
        e->loadScene(std::move(scene));
    }
    Image frame(const std::string& name) {
        e.frames(1);
        Image img = gl->context().display().readImage();
        const char* dir = std::getenv("HALOCAST_TEST_PNG_DIR");
        const std::filesystem::path folder = dir && *dir ? std::filesystem::path(dir)
                                                         : std::filesystem::temp_directory_path();
        writeFileAtomic(folder / ("halocast_feature_" + name + ".png"), encodePng(img).bytes);
        return img;
    }
    // Only the model's objects below `path` are drawn.
    void only(const std::string& path) {
        for (SceneObject* o : e->scene().allObjects())
            if (o->getComponent<MeshRenderer>()) o->setActive(o->path().rfind("Model/" + path, 0) == 0);
    }
};

// The point of the plane z = `depth` under display pixel (px, py) (bottom row first) for
// the camera at the origin looking +Z with a 90-degree square view.
glm::dvec3 onPlane(int px, int py, double depth) {
    const double x = (px + 0.5) / kSize * 2 - 1, y = (py + 0.5) / kSize * 2 - 1;
    return {x * depth, y * depth, depth};
}

int code(const Image& img, int px, int py, int c) { return img.row(py)[px * 4 + c]; }

// Every 16th pixel of the panel at z = 2 within `extent` (NDC) against `want` (linear RGB
// at a point): 8-bit codes within 2.
void expectPanel(const Image& img, double extent, const std::function<glm::dvec3(glm::dvec3)>& want) {
    int checked = 0;
    for (int py = 8; py < kSize; py += 16)
        for (int px = 8; px < kSize; px += 16) {
            const glm::dvec3 p = onPlane(px, py, 2);
            if (std::abs(p.x / 2) > extent || std::abs(p.y / 2) > extent) continue;
            const glm::dvec3 w = want(p);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(code(img, px, py, c), srgb8(w[c]), 2)
                    << "pixel " << px << "," << py << " channel " << c << " (linear " << w[c] << ")";
            ++checked;
        }
    EXPECT_GT(checked, 20);
}

// The camera's light: a directional light of intensity 1 travelling +Z, along the view.
const char* kHeadlight = R"({"name": "Headlight", "components": [{"type": "Light", "intensity": 1}]},)";

TEST_F(FeatureGL, TheDefaultMaterialIsWhiteRoughMetal) {
    start("default_material.gltf", kHeadlight);
    const Image img = frame("default_material");
    expectPanel(img, 0.45, [](glm::dvec3 p) {
        const glm::dvec3 n(0, 0, -1), v = glm::normalize(-p), l(0, 0, -1);
        return kPi * metalBrdf(n, v, l, glm::dvec3(1), 1.0) * glm::dot(n, l);
    });
}

TEST_F(FeatureGL, TheEmissiveTextureFollowsTexcoord1) {
    start("texcoord1.gltf");
    const Image img = frame("texcoord1");
    // The quadrants as the viewer sees them; read from TEXCOORD_0 the panel would be red.
    struct Quadrant {
        int px, py, r, g, b;
    } quadrants[] = {{100, 156, 255, 0, 0}, {156, 156, 0, 255, 0}, {100, 100, 0, 0, 255}, {156, 100, 255, 255, 255}};
    for (const Quadrant& q : quadrants) {
        EXPECT_EQ(code(img, q.px, q.py, 0), q.r) << q.px << "," << q.py;
        EXPECT_EQ(code(img, q.px, q.py, 1), q.g) << q.px << "," << q.py;
        EXPECT_EQ(code(img, q.px, q.py, 2), q.b) << q.px << "," << q.py;
    }
}

// The assimp test model whose metallic-roughness texture names TEXCOORD_1 is drawn with
// that set, without the warning it used to bring. (Its texture's green channel, the
// roughness, is 1 nearly everywhere, so the picture barely shows which set is read.)
TEST_F(FeatureGL, BoxTexcoordsReadsItsMetalRoughTextureOnTheSecondSet) {
    const std::string box = "/usr/share/assimp/models/glTF2/BoxTexcoords-glTF/boxTexcoords.gltf";
    if (!std::filesystem::exists(box)) GTEST_SKIP() << "assimp-testmodels is not installed";
    const std::string json = R"({"objects": [
      {"name": "Main Camera", "tag": "MainCamera", "transform": {"position": [3.5, 3, -4.5], "rotation": [27.8, -37.9, 0]},
       "components": [{"type": "Camera", "fieldOfView": 40, "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0, 1]}]},
      {"name": "Sun", "transform": {"rotation": [35, 20, 0]}, "components": [{"type": "Light", "intensity": 0.9}]},
      {"name": "Sky", "components": [{"type": "Sky", "ambientIntensity": 0.4}]},
      {"name": "Box", "model": ")" +
                             box + R"("}]})";
    load(json);
    const Image img = frame("box_texcoords");
    Material& m = *e->scene().find("Box/Cube")->getComponent<MeshRenderer>()->materials.at(0);
    ASSERT_EQ(m.shader()->name(), "standard_extended");
    EXPECT_FLOAT_EQ(m.getFloat("_MetallicRoughnessTexUv"), 1.f);
    EXPECT_FALSE(m.hasProperty("_MainTexUv")) << "the base colour stays on TEXCOORD_0";
    for (const auto& line : e->log().lines()) EXPECT_EQ(line.text.find("TEXCOORD"), std::string::npos) << line.text;
    EXPECT_GT(code(img, kSize / 2, kSize / 2, 1), 100) << "the box is in view";
}

// Each light kind of the extension on a white rough panel: its intensity in lux or candela,
// the inverse square of the distance, the window of its range and a spot's cone, all as
// the extension's text gives them; 1 lux on a white Lambertian surface sends 1 / pi.
struct PunctualCase {
    const char* name;
    const char* file;
    int kind;  // 0 directional, 1 point, 2 spot
    double intensity;
    glm::dvec3 colour;
    glm::dvec3 gltfPosition, gltfDirection;
    double range, inner, outer;  // degrees
};

class PunctualGL : public FeatureGL, public ::testing::WithParamInterface<PunctualCase> {};

TEST_P(PunctualGL, LightsThePanelInTheExtensionsUnits) {
    const PunctualCase& c = GetParam();
    start(c.file);
    const Image img = frame(std::string("light_") + c.name);
    const glm::dvec3 lightAt = mirrored(c.gltfPosition), axis = mirrored(glm::normalize(c.gltfDirection));
    expectPanel(img, 0.9, [&](glm::dvec3 p) {
        const glm::dvec3 n(0, 0, -1), v = glm::normalize(-p);
        glm::dvec3 l = -axis;
        double illuminance = c.intensity;  // lux
        if (c.kind != 0) {
            const double d = glm::length(lightAt - p);
            l = (lightAt - p) / d;
            illuminance = c.intensity / (d * d);
            if (c.range > 0) illuminance *= std::max(std::min(1 - std::pow(d / c.range, 4), 1.0), 0.0);
            if (c.kind == 2) {
                const double cosOuter = std::cos(c.outer * kPi / 180), cosInner = std::cos(c.inner * kPi / 180);
                const double scale = 1 / std::max(0.001, cosInner - cosOuter);
                const double a = std::clamp(glm::dot(axis, -l) * scale - cosOuter * scale, 0.0, 1.0);
                illuminance *= a * a;
            }
        }
        const glm::dvec3 f = dielectricBrdf(n, v, l, glm::dvec3(0.8), 1.0);
        return f * c.colour * (illuminance * std::max(glm::dot(n, l), 0.0));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PunctualGL,
    ::testing::Values(
        PunctualCase{
            "Directional", "light_directional.gltf", 0, 2.0, {1, 0.9, 0.8}, {0, 0, 0}, {0.3, -0.2, 1}, 0, 0, 0},
        PunctualCase{"Point", "light_point.gltf", 1, 6.0, {1, 1, 1}, {0, 0, 0.5}, {0, 0, -1}, 0, 0, 0},
        PunctualCase{"Spot", "light_spot.gltf", 2, 6.0, {1, 1, 1}, {0, 0, 0.5}, {0, 0, 1}, 4.0, 15, 30}),
    [](const ::testing::TestParamInfo<PunctualCase>& info) { return std::string(info.param.name); });

// The main camera placed at the model's side camera sees, in the middle of its picture,
// the marker that camera was aimed at.
TEST_F(FeatureGL, AnExportedCameraBecomesTheMainCamerasView) {
    start("camera.gltf", "", R"("placeAt": "Model/SideCamera/Side",)");
    const Image img = frame("exported_camera");
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (code(img, x, y, 0) > 200 && code(img, x, y, 2) < 40) sx += x, sy += y, ++n;
    ASSERT_GT(n, 400) << "the orange marker is in view";
    EXPECT_NEAR(sx / n, kSize / 2.0, 2.0);
    EXPECT_NEAR(sy / n, kSize / 2.0, 2.0);
}

TEST_F(FeatureGL, EveryMeshInstanceIsDrawnWhereNodeTimesInstancePutsIt) {
    start("instancing.gltf");
    const Image img = frame("instancing");
    // The instances' origins, glTF space: node T(0, 0.2, 3) R_y(20 degrees) times each
    // instance's translation; the emissive (0.2, 0.6, 1) shows as codes (124, 203, 255).
    const double a = 20 * kPi / 180;
    auto world = [&](glm::dvec3 t) {
        return mirrored(glm::dvec3(0, 0.2, 3) +
                        glm::dvec3(std::cos(a) * t.x + std::sin(a) * t.z, t.y, -std::sin(a) * t.x + std::cos(a) * t.z));
    };
    for (glm::dvec3 t : {glm::dvec3(1.2, 0, 0), glm::dvec3(0, 0, 0), glm::dvec3(-1.2, 0.3, 0)}) {
        const glm::dvec3 p = world(t);
        const int px = int(std::floor((p.x / p.z + 1) / 2 * kSize)), py = int(std::floor((p.y / p.z + 1) / 2 * kSize));
        EXPECT_EQ(code(img, px, py, 0), srgb8(0.2)) << "instance at " << px << "," << py;
        EXPECT_EQ(code(img, px, py, 1), srgb8(0.6));
        EXPECT_EQ(code(img, px, py, 2), 255);
    }
    // Between the instances: nothing.
    EXPECT_EQ(code(img, kSize / 2 + 30, kSize / 2 - 30, 2), 0);
}

TEST_F(FeatureGL, AWebpTextureShowsInPlaceOfItsFallback) {
    start("webp.gltf");
    const Image img = frame("webp");
    struct Quadrant {
        int px, py, r, g, b;
    } quadrants[] = {{100, 156, 255, 0, 0}, {156, 156, 0, 255, 0}, {100, 100, 0, 0, 255}, {156, 100, 255, 255, 255}};
    for (const Quadrant& q : quadrants)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(code(img, q.px, q.py, c), (&q.r)[c]) << q.px << "," << q.py << " " << c;
}

// The layered materials under a sun from over the viewer's shoulder, each against its
// extension's definition.
struct LayeredCase {
    const char* name;  // the material's and its panel's node
    std::function<glm::dvec3(glm::dvec3 n, glm::dvec3 v, glm::dvec3 l)> brdf;
};

const glm::dvec3 kBase(0.6, 0.3, 0.1);
constexpr double kRoughness = 0.6;

class LayeredGL : public FeatureGL, public ::testing::WithParamInterface<LayeredCase> {};

TEST_P(LayeredGL, FollowsItsExtensionsDefinition) {
    const LayeredCase& c = GetParam();
    // Travelling along (0.35, -0.4, 1): from above, behind and left of the viewer.
    start("layered.gltf", R"({"name": "Sun", "transform": {"rotation": [21.8, 19.3, 0]},
                              "components": [{"type": "Light", "intensity": 1.5}]},)");
    only(c.name);
    const Image img = frame(std::string("layered_") + c.name);
    const glm::dvec3 travel = glm::normalize(glm::dvec3(std::sin(19.3 * kPi / 180) * std::cos(21.8 * kPi / 180),
                                                        -std::sin(21.8 * kPi / 180),
                                                        std::cos(19.3 * kPi / 180) * std::cos(21.8 * kPi / 180)));
    expectPanel(img, 0.9, [&](glm::dvec3 p) {
        const glm::dvec3 n(0, 0, -1), v = glm::normalize(-p), l = -travel;
        return kPi * c.brdf(n, v, l) * 1.5 * std::max(glm::dot(n, l), 0.0);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Materials, LayeredGL,
    ::testing::Values(LayeredCase{"Coated",
                                  [](glm::dvec3 n, glm::dvec3 v, glm::dvec3 l) {
                                      return coated(dielectricBrdf(n, v, l, kBase, kRoughness), n, v, l, 1.0, 0.3);
                                  }},
                      LayeredCase{"SpecularRed",
                                  [](glm::dvec3 n, glm::dvec3 v, glm::dvec3 l) {
                                      return dielectricBrdf(n, v, l, kBase, kRoughness, {1.5, 1.0, {1, 0, 0}});
                                  }},
                      LayeredCase{"NoSpecular",
                                  [](glm::dvec3 n, glm::dvec3 v, glm::dvec3 l) {
                                      return dielectricBrdf(n, v, l, kBase, kRoughness, {1.5, 0.0, {1, 1, 1}});
                                  }},
                      LayeredCase{"Ior1",
                                  [](glm::dvec3 n, glm::dvec3 v, glm::dvec3 l) {
                                      return dielectricBrdf(n, v, l, kBase, kRoughness, {1.0, 1.0, {1, 1, 1}});
                                  }}),
    [](const ::testing::TestParamInfo<LayeredCase>& info) { return std::string(info.param.name); });

// A blended panel 1.5 m over the ground, its -X half (ours) at alpha 0.8 and its +X half
// at 0.3, under a sun straight down: the ground is dark under the first half only. Seen
// from a camera at (3.5, 1.2, 0) looking -X and 18.9 degrees down, under the panel, the
// ground along x is the middle column of the picture.
TEST_F(FeatureGL, ABlendedSurfaceShadowsWhereItIsAtLeastHalfOpaque) {
    const double pitch = 18.9 * kPi / 180;
    start("blended_shadow.gltf", R"({"name": "Sun", "transform": {"rotation": [90, 0, 0]},
                                     "components": [{"type": "Light", "intensity": 1}]},)",
          R"("transform": {"position": [3.5, 1.2, 0], "rotation": [18.9, 270, 0]},)");
    const Image img = frame("blended_shadow");
    const glm::dvec3 eye(3.5, 1.2, 0), forward(-std::cos(pitch), -std::sin(pitch), 0),
        up(-std::sin(pitch), std::cos(pitch), 0);
    auto groundAt = [&](double x) {
        const glm::dvec3 d = glm::dvec3(x, 0, 0) - eye;
        const double y = glm::dot(d, up) / glm::dot(d, forward);  // NDC of the 90-degree view
        return code(img, kSize / 2, int(std::floor((y + 1) / 2 * kSize)), 1);
    };
    const int under08 = groundAt(-0.5), under03 = groundAt(0.5), open = groundAt(2.0);
    EXPECT_GT(open, 150);
    EXPECT_LT(under08, open / 4) << "alpha 0.8 casts a shadow";
    EXPECT_NEAR(under03, open, 6) << "alpha 0.3 does not";
}

}  // namespace
