// The standard surface's lighting against values computed here from glTF 2.0's equations
// (its appendix B: the metallic-roughness BRDF as a mix of a metal and a dielectric BRDF):
// a grid of metallic x roughness spheres under a directional light, in linear light and
// in 8-bit sRGB, the image-based light of a uniform sky, reflections of a two-coloured
// sky, normal maps, and sun shadows.

#include "platform/gpu/Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "GpuTestSupport.h"
#include "platform/gpu/GpuContext.h"
#include "platform/gpu/Texture2D.h"
#include "support/DisplayReference.h"

namespace halocast {
namespace {

using test::srgb8;

constexpr double kPi = 3.14159265358979323846;

double heaviside(double x) { return x > 0 ? 1.0 : 0.0; }

// glTF 2.0, appendix B, written out term by term: the GGX distribution D, the
// height-correlated Smith visibility, the Lambertian diffuse, Schlick's Fresnel weight,
// material = mix(dielectric_brdf, metal_brdf, metallic) with
//   dielectric_brdf = mix(diffuse_brdf(baseColor), specular_brdf, 0.04 + 0.96 * fresnel_w),
//   metal_brdf = specular_brdf * (baseColor + (1 - baseColor) * fresnel_w).
// Returns the BRDF (per sr) for unit vectors n, v, l; alpha = roughness^2.
glm::dvec3 gltfBrdf(glm::dvec3 n, glm::dvec3 v, glm::dvec3 l, glm::dvec3 baseColor, double metallic, double roughness) {
    const glm::dvec3 h = glm::normalize(l + v);
    const double alpha = roughness * roughness, a2 = alpha * alpha;
    const double nh = glm::dot(n, h), nl = std::abs(glm::dot(n, l)), nv = std::abs(glm::dot(n, v));
    const double D = a2 * heaviside(nh) / (kPi * std::pow(nh * nh * (a2 - 1) + 1, 2));
    const double Vis = heaviside(glm::dot(h, l)) * heaviside(glm::dot(h, v)) /
                       (2 * (nv * std::sqrt(a2 + (1 - a2) * nl * nl) + nl * std::sqrt(a2 + (1 - a2) * nv * nv)));
    const double specular = Vis * D;
    const glm::dvec3 diffuse = baseColor / kPi;
    const double fresnelW = std::pow(1 - std::abs(glm::dot(v, h)), 5);
    const double dielectricFresnel = 0.04 + (1 - 0.04) * fresnelW;
    const glm::dvec3 dielectric = glm::mix(diffuse, glm::dvec3(specular), dielectricFresnel);
    const glm::dvec3 metal = specular * (baseColor + (1.0 - baseColor) * fresnelW);
    return glm::mix(dielectric, metal, metallic);
}

// The light a surface sends to v under a directional light towards l whose intensity 1
// lights a white diffuse surface facing it to 1 (an irradiance of pi): pi * f * n.l.
glm::dvec3 directLight(glm::dvec3 n, glm::dvec3 v, glm::dvec3 l, glm::dvec3 base, double metallic, double roughness) {
    const double nl = glm::dot(n, l);
    if (nl <= 0) return glm::dvec3(0);
    return kPi * gltfBrdf(n, v, l, base, metallic, roughness) * nl;
}

// The dielectric's diffuse under uniform light of radiance 1 keeps 1 - (0.04 + 0.96 W)
// of its base colour, W the cosine-weighted hemisphere average of (1 - v.h)^5: the
// integral on a fine grid of light directions.
double fresnelWAverage(double nv) {
    const glm::dvec3 v(std::sqrt(1 - nv * nv), 0, nv);
    const int T = 1024, P = 512;
    double sum = 0;
    for (int i = 0; i < T; ++i) {
        const double theta = (i + 0.5) / T * kPi / 2, st = std::sin(theta), ct = std::cos(theta);
        for (int j = 0; j < P; ++j) {
            const double phi = (j + 0.5) / P * 2 * kPi;
            const glm::dvec3 l(st * std::cos(phi), st * std::sin(phi), ct);
            const double w = std::pow(1 - glm::dot(v, glm::normalize(l + v)), 5.0);
            sum += w * ct / kPi * st * (kPi / 2 / T) * (2 * kPi / P);
        }
    }
    return sum;
}

// Split-sum terms (scale, bias of f0) of the specular lobe under a uniform sky of
// radiance 1: the hemisphere integral of D * Vis * (n.l), split by Schlick's weight,
// on a fine grid of light directions.
glm::dvec2 splitSum(double nv, double roughness) {
    const double p = std::clamp(roughness, 0.045, 1.0), a = p * p, a2 = a * a;
    const glm::dvec3 n(0, 0, 1), v(std::sqrt(1 - nv * nv), 0, nv);
    const int T = 1024, P = 512;
    glm::dvec2 sum(0);
    for (int i = 0; i < T; ++i) {
        const double theta = (i + 0.5) / T * kPi / 2, st = std::sin(theta), ct = std::cos(theta);
        for (int j = 0; j < P; ++j) {
            const double phi = (j + 0.5) / P * 2 * kPi;
            const glm::dvec3 l(st * std::cos(phi), st * std::sin(phi), ct);
            const glm::dvec3 h = glm::normalize(l + v);
            const double nh = h.z, vh = std::max(glm::dot(v, h), 0.0), nl = ct;
            const double dd = nh * nh * (a2 - 1) + 1, d = a2 / (kPi * dd * dd);
            const double vis = 0.5 /
                               (nl * std::sqrt(nv * nv * (1 - a2) + a2) + nv * std::sqrt(nl * nl * (1 - a2) + a2));
            const double w = d * vis * nl * st * (kPi / 2 / T) * (2 * kPi / P);
            const double fc = std::pow(1 - vh, 5.0);
            sum += glm::dvec2((1 - fc) * w, fc * w);
        }
    }
    return sum;
}

class LightingGLTest : public ::testing::Test {
protected:
    LightingGLTest() : context_(test::gpu()), library_(test::shaderLoader()), renderer_(context_, library_) {}

    std::shared_ptr<Material> surface(glm::vec3 base, float metallic, float roughness) {
        auto m = Material::create(library_.get("standard"));
        m->setColor("_Color", glm::vec4(base, 1));
        m->setFloat("_Metallic", metallic);
        m->setFloat("_Glossiness", 1 - roughness);
        return m;
    }

    // An orthographic view along +Z from z = -10, `size` world units half-height.
    static RenderView orthographic(RenderTexture* target, float size) {
        RenderView v;
        v.target = target;
        v.view = glm::lookAtLH(glm::vec3(0, 0, -10), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
        v.clear = ClearMode::SolidColor;
        v.projection.orthographic = true;
        v.projection.orthographicSize = size;
        v.projection.nearPlane = 0.1f;
        v.projection.farPlane = 100.f;
        return v;
    }

    // From `point` towards the orthographic view's camera position.
    static glm::dvec3 viewVector(glm::dvec3 point) { return glm::normalize(glm::dvec3(0, 0, -10) - point); }

    // The linear values of a half-float target.
    static std::unique_ptr<Texture2D> readHalf(RenderTexture& target) {
        auto t = std::make_unique<Texture2D>(target.width(), target.height(), PixelFormat::RGBA16F, ColorSpace::Linear);
        t->readPixels(target, {0, 0, target.width(), target.height()}, 0, 0);
        return t;
    }

    GpuContext& context_;
    ShaderLibrary library_;
    Renderer renderer_;
    std::shared_ptr<Mesh> sphere_ = Mesh::makeSphere(192, 96);
};

// A 4 x 2 grid of spheres (dielectric and metal, four roughnesses) under one directional
// light and no sky: chosen pixels equal the BRDF at the sphere's analytic normal there,
// within 1 %.
TEST_F(LightingGLTest, SphereGridMatchesTheMetallicRoughnessBrdf) {
    const int W = 512, H = 256;
    RenderTexture target(W, H, 24, RenderTextureFormat::ARGBHalf);
    const float size = 2.f;  // the view spans x -4..4, y -2..2
    const RenderView view = orthographic(&target, size);
    const float roughness[] = {0.25f, 0.45f, 0.7f, 1.0f};
    const glm::vec3 base(0.8f, 0.5f, 0.3f);
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<DrawItem> items;
    const float radius = 0.8f;
    auto centreOf = [&](int col, int row) { return glm::vec3(-3.f + 2.f * float(col), row == 0 ? 1.f : -1.f, 0.f); };
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) {
            materials.push_back(surface(base, row == 0 ? 0.f : 1.f, roughness[col]));
            items.push_back({sphere_.get(), materials.back().get(),
                             glm::scale(glm::translate(glm::mat4(1.f), centreOf(col, row)), glm::vec3(2 * radius))});
        }
    // From the upper left, in front: towards the light is (-0.4, 0.5, -0.77).
    const glm::dvec3 toLight = glm::normalize(glm::dvec3(-0.4, 0.5, -0.77));
    const LightItem lights[] = {{LightType::Directional, {1, 0.9f, 0.8f}, 2.f, {}, -glm::vec3(toLight)}};
    renderer_.renderView(view, items, lights, nullptr);
    const auto readback = readHalf(target);
    const Texture2D& img = *readback;
    test::writePng(img.image(), "halocast_brdf_grid");

    const double unitsPerPixel = 2.0 * size / H;
    int checked = 0;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) {
            const glm::vec3 c = centreOf(col, row);
            // The centre, towards the highlight, and off to the sides.
            const glm::dvec2 offsets[] = {{0, 0}, {-0.3, 0.35}, {-0.15, 0.2}, {0.4, -0.2}, {0.5, 0.3}, {-0.55, -0.1}};
            for (const glm::dvec2& o : offsets) {
                const double wx = c.x + o.x * radius, wy = c.y + o.y * radius;
                const int px = int(std::floor((wx + 2.0 * size) / unitsPerPixel));
                const int py = int(std::floor((wy + size) / unitsPerPixel));
                // The analytic normal at the pixel's centre.
                const double dx = ((px + 0.5) * unitsPerPixel - 2.0 * size - c.x) / radius;
                const double dy = ((py + 0.5) * unitsPerPixel - size - c.y) / radius;
                const glm::dvec3 n(dx, dy, -std::sqrt(1 - dx * dx - dy * dy));
                // The shader's view vector points at the camera's position, even when
                // orthographic.
                const glm::dvec3 v = viewVector(glm::dvec3(c) + n * double(radius));
                const glm::dvec3 want = directLight(n, v, toLight, glm::dvec3(base), row == 0 ? 0.0 : 1.0,
                                                    roughness[col]) *
                                        glm::dvec3(2.0, 1.8, 1.6);
                const glm::vec4 got = img.getPixel(px, py);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], want[k], 0.01 * want[k] + 2e-3)
                        << "sphere " << col << "," << row << " pixel " << px << "," << py << " channel " << k;
                ++checked;
            }
        }
    EXPECT_EQ(checked, 48);
}

// Metallic 0 ... 1 by roughness 0 ... 1 under a sun behind the camera, with no sky and no
// shadow: the display's 8-bit sRGB codes at each sphere's centre and at the points whose
// normals are turned 30 and 60 degrees from the view direction towards the sun are those
// of the glTF BRDF there, within 2 codes. The partly metallic spheres are the test: their
// diffuse is the dielectric's, weighted by its own Fresnel, times 1 - metallic.
TEST_F(LightingGLTest, MetallicRoughnessGridMatchesTheGltfBrdfInEightBitSrgb) {
    const int S = 640;
    RenderTexture target(S, S, 24, RenderTextureFormat::ARGB32);
    const float size = 5.f;  // the view spans -5..5 in x and y
    const RenderView view = orthographic(&target, size);
    const double steps[] = {0.0, 0.25, 0.5, 0.75, 1.0};
    const glm::dvec3 base(0.9, 0.45, 0.2);
    const double radius = 0.8;
    auto centreOf = [](int col, int row) { return glm::dvec3(-4.0 + 2.0 * col, 4.0 - 2.0 * row, 0.0); };
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<DrawItem> items;
    for (int row = 0; row < 5; ++row)        // metallic, top to bottom
        for (int col = 0; col < 5; ++col) {  // roughness, left to right
            materials.push_back(surface(glm::vec3(base), float(steps[row]), float(steps[col])));
            items.push_back({sphere_.get(), materials.back().get(),
                             glm::scale(glm::translate(glm::mat4(1.f), glm::vec3(centreOf(col, row))),
                                        glm::vec3(float(2 * radius)))});
        }
    // The camera looks along +Z; the sun is behind it, 40 degrees from the view direction
    // towards the upper left.
    const glm::dvec3 toCamera(0, 0, -1), side = glm::normalize(glm::dvec3(-0.6, 0.8, 0));
    auto turned = [&](double degrees) {
        const double a = degrees * kPi / 180;
        return std::cos(a) * toCamera + std::sin(a) * side;
    };
    const glm::dvec3 toSun = turned(40);
    const double intensity = 0.35;
    const LightItem lights[] = {{LightType::Directional, {1, 1, 1}, float(intensity), {}, -glm::vec3(toSun)}};
    renderer_.renderView(view, items, lights, nullptr);
    const Image img = test::readBack(target);
    test::writePng(img, "halocast_gltf_brdf_grid_srgb8");

    const double unitsPerPixel = 2.0 * size / S;
    int worst = 0;
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            for (double degrees : {0.0, 30.0, 60.0}) {
                const glm::dvec3 c = centreOf(col, row);
                const glm::dvec3 aim = c + turned(degrees) * radius;
                const int px = int(std::floor((aim.x + size) / unitsPerPixel));
                const int py = int(std::floor((aim.y + size) / unitsPerPixel));
                // The sphere's normal at the pixel's centre, and the view vector there.
                const double dx = ((px + 0.5) * unitsPerPixel - size - c.x) / radius;
                const double dy = ((py + 0.5) * unitsPerPixel - size - c.y) / radius;
                const glm::dvec3 n(dx, dy, -std::sqrt(1 - dx * dx - dy * dy));
                const glm::dvec3 v = viewVector(c + n * radius);
                const glm::dvec3 want = directLight(n, v, toSun, base, steps[row], steps[col]) * intensity;
                for (int k = 0; k < 3; ++k) {
                    const int got = test::channel(img, px, py, k), expected = srgb8(want[k]);
                    worst = std::max(worst, std::abs(got - expected));
                    EXPECT_NEAR(got, expected, 2)
                        << "metallic " << steps[row] << " roughness " << steps[col] << " at " << degrees
                        << " degrees, channel " << k << " (linear " << want[k] << ")";
                }
            }
    RecordProperty("worstCodeDifference", worst);
}

// Point and spot lights as the glTF lights extension has them: the inverse square of the
// distance, windowed by max(min(1 - (d / range)^4, 1), 0) where a range is given, and a
// spot's cone as the square of clamp(cos(angle) x scale + offset) with
// scale = 1 / (cos(inner) - cos(outer)), offset = -cos(outer) x scale. A rough white plane
// facing the camera, a light 2 m in front of it; pixels at chosen angles from the light's
// axis (inside the inner cone, between the cones, outside both) and distances (inside and
// past the range).
struct PunctualCase {
    const char* name;
    LightType type;
    LightFalloff falloff;
    float range;         // 0: none
    float inner, outer;  // degrees
};

class PunctualLightGLTest : public LightingGLTest, public ::testing::WithParamInterface<PunctualCase> {};

TEST_P(PunctualLightGLTest, LightsThePlaneAsTheLightsExtensionSays) {
    const PunctualCase& c = GetParam();
    RenderTexture target(256, 256, 24, RenderTextureFormat::ARGBHalf);
    const float size = 4.f;  // x and y -4..4
    const RenderView view = orthographic(&target, size);
    auto quad = Mesh::makeQuad();  // faces -Z, towards the camera
    const glm::dvec3 base(0.8, 0.8, 0.8);
    auto white = surface(glm::vec3(base), 0.f, 1.f);
    const DrawItem items[] = {{quad.get(), white.get(), glm::scale(glm::mat4(1.f), glm::vec3(2 * size))}};
    const glm::dvec3 light(0, 0, -2);
    const double intensity = 3.0;
    LightItem l;
    l.type = c.type;
    l.color = {1, 1, 1};
    l.intensity = float(intensity);
    l.position = glm::vec3(light);
    l.direction = {0, 0, 1};
    l.range = c.range;
    l.falloff = c.falloff;
    l.innerConeAngle = c.inner;
    l.outerConeAngle = c.outer;
    renderer_.renderView(view, items, std::span<const LightItem>(&l, 1), nullptr);
    const auto readback = readHalf(target);
    test::writePng(readback->image(), std::string("halocast_punctual_") + c.name);

    const double units = 2.0 * size / 256;
    for (double degrees : {0.0, 12.0, 27.0, 40.0, 52.0}) {
        const double x = 2.0 * std::tan(degrees * kPi / 180);
        const int px = int(std::floor((x + size) / units)), py = 128;
        const glm::dvec3 p((px + 0.5) * units - size, (py + 0.5) * units - size, 0);
        const glm::dvec3 toLight = light - p;
        const double d = glm::length(toLight);
        double attenuation = 1 / (d * d);
        if (c.range > 0) attenuation *= std::max(std::min(1 - std::pow(d / c.range, 4), 1.0), 0.0);
        if (c.type == LightType::Spot) {
            const double cosInner = std::cos(c.inner * kPi / 180), cosOuter = std::cos(c.outer * kPi / 180);
            const double scale = 1 / std::max(0.001, cosInner - cosOuter), offset = -cosOuter * scale;
            const double cd = glm::dot(glm::dvec3(0, 0, 1), -toLight / d);
            const double a = std::clamp(cd * scale + offset, 0.0, 1.0);
            attenuation *= a * a;
        }
        const glm::dvec3 want = directLight({0, 0, -1}, viewVector(p), toLight / d, base, 0.0, 1.0) * intensity *
                                attenuation;
        const glm::vec4 got = readback->getPixel(px, py);
        EXPECT_NEAR(got.r, want.r, 0.01 * want.r + 2e-3) << degrees << " degrees off the axis, " << d << " m away";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lights, PunctualLightGLTest,
    ::testing::Values(PunctualCase{"PointInverseSquare", LightType::Point, LightFalloff::InverseSquare, 0, 0, 45},
                      PunctualCase{"PointWithRange", LightType::Point, LightFalloff::InverseSquare, 3.f, 0, 45},
                      PunctualCase{"Spot", LightType::Spot, LightFalloff::InverseSquare, 0, 20, 35},
                      PunctualCase{"SpotWithRange", LightType::Spot, LightFalloff::InverseSquare, 3.f, 0, 45}),
    [](const ::testing::TestParamInfo<PunctualCase>& info) { return std::string(info.param.name); });

// Under a uniform sky of radiance L the image-based light is exact: a surface shows
// L x (diffuse colour x (1 - the dielectric's average Fresnel) + f0 x A + B), with A and B
// the split-sum terms at its n.v.
TEST_F(LightingGLTest, UniformSkyLightsAsTheSplitSumSays) {
    const int W = 256, H = 128;
    RenderTexture target(W, H, 24, RenderTextureFormat::ARGBHalf);
    const RenderView view = orthographic(&target, 1.f);
    const glm::vec3 L(0.6f, 0.7f, 0.9f);
    SkyItem sky;
    sky.zenith = sky.horizon = sky.ground = L;
    const glm::vec3 base(0.9f, 0.6f, 0.2f);
    auto dielectric = surface(base, 0.f, 0.5f), metal = surface(base, 1.f, 0.35f);
    const float radius = 0.9f;
    const DrawItem items[] = {{sphere_.get(), dielectric.get(),
                               glm::scale(glm::translate(glm::mat4(1.f), {-1, 0, 0}), glm::vec3(1.8f))},
                              {sphere_.get(), metal.get(),
                               glm::scale(glm::translate(glm::mat4(1.f), {1, 0, 0}), glm::vec3(1.8f))}};
    renderer_.renderView(view, items, {}, &sky);
    const auto readback = readHalf(target);
    const Texture2D& img = *readback;
    test::writePng(img.image(), "halocast_uniform_sky");

    struct Probe {
        double x, metallic, roughness;
    };
    for (const Probe& p : {Probe{-1.0, 0.0, 0.5}, Probe{1.0, 1.0, 0.35}}) {
        for (double offset : {0.0, 0.5, 0.75}) {
            const double units = 2.0 / H;
            const int px = int(std::floor((p.x + offset * radius + 2.0) / units)), py = H / 2;
            const double dx = ((px + 0.5) * units - 2.0 - p.x) / radius, dy = ((py + 0.5) * units - 1.0) / radius;
            const glm::dvec3 n(dx, dy, -std::sqrt(1 - dx * dx - dy * dy));
            const double nv = glm::dot(n, viewVector(glm::dvec3(p.x, 0, 0) + n * double(radius)));
            const glm::dvec2 ab = splitSum(nv, p.roughness);
            const glm::dvec3 b(base);
            const glm::dvec3 f0 = glm::mix(glm::dvec3(0.04), b, p.metallic);
            const double dielectricDiffuse = 1 - (0.04 + 0.96 * fresnelWAverage(nv));
            const glm::dvec3 want = glm::dvec3(L) * (b * (1 - p.metallic) * dielectricDiffuse + f0 * ab.x + ab.y);
            const glm::vec4 got = img.getPixel(px, py);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], want[k], 0.01 * want[k] + 2e-3)
                    << "metallic " << p.metallic << " at n.v " << nv << " channel " << k;
        }
    }
    // The maps are made once for a sky and again only when it changes.
    const int made = renderer_.environmentUpdates();
    renderer_.renderView(view, items, {}, &sky);
    EXPECT_EQ(renderer_.environmentUpdates(), made);
    sky.zenith = {1, 0, 0};
    renderer_.renderView(view, items, {}, &sky);
    EXPECT_EQ(renderer_.environmentUpdates(), made + 1);
}

// A mirror-like metal sphere shows the sky it faces: red above the horizon, blue below,
// as the sky image has them, and the sky's own pixels agree with the reflection's hue.
TEST_F(LightingGLTest, MetalSphereReflectsTheSkyImage) {
    Image pixels(64, 32, PixelFormat::RGBA8);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = pixels.row(y) + 4 * x;
            const bool upper = y >= 16;  // rows are bottom first: latitude > 0
            p[0] = upper ? 230 : 10, p[1] = 20, p[2] = upper ? 10 : 230, p[3] = 255;
        }
    auto image = std::make_shared<Texture2D>(std::move(pixels), ColorSpace::Srgb);
    SkyItem sky;
    sky.texture = image.get();
    RenderTexture target(128, 128, 24, RenderTextureFormat::ARGBHalf);
    const RenderView view = orthographic(&target, 1.f);
    auto mirror = surface({1, 1, 1}, 1.f, 0.05f);
    const DrawItem items[] = {{sphere_.get(), mirror.get(), glm::scale(glm::mat4(1.f), glm::vec3(1.8f))}};
    renderer_.renderView(view, items, {}, &sky);
    const auto readback = readHalf(target);
    const Texture2D& img = *readback;
    test::writePng(img.image(), "halocast_mirror_sphere");
    // Normals well above and below the equator reflect the sky above and below.
    const glm::vec4 top = img.getPixel(64, 64 + 30), bottom = img.getPixel(64, 64 - 30);
    EXPECT_GT(top.r, 5 * top.b) << top.r << " " << top.b;
    EXPECT_GT(bottom.b, 5 * bottom.r) << bottom.b << " " << bottom.r;
    // Nearly all of the sky's radiance comes back off a white metal.
    const double skyRed = std::pow((230 / 255.0 + 0.055) / 1.055, 2.4);
    EXPECT_NEAR(top.r, skyRed, 0.1 * skyRed);
}

// A plane facing the camera with a normal map tilted towards +u (+X): lit from the right
// it is as bright as a surface turned that way, lit from the left it is dark; without the
// map both sides give the same.
TEST_F(LightingGLTest, NormalMappedPlaneFollowsTheLightSide) {
    Image bump(4, 4, PixelFormat::RGBA8);
    const glm::dvec3 tilt = glm::normalize(glm::dvec3(0.6, 0.0, 0.8));  // tangent space
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = bump.row(y) + 4 * x;
            for (int k = 0; k < 3; ++k) p[k] = std::uint8_t(std::lround((tilt[k] * 0.5 + 0.5) * 255));
            p[3] = 255;
        }
    auto map = std::make_shared<Texture2D>(std::move(bump), ColorSpace::Linear);
    auto quad = Mesh::makeQuad();  // faces -Z, u along +X
    RenderTexture target(64, 64, 24, RenderTextureFormat::ARGBHalf);
    const RenderView view = orthographic(&target, 1.f);
    const glm::vec3 base(0.7f, 0.7f, 0.7f);
    auto mapped = surface(base, 0.f, 1.f);
    mapped->setTexture("_BumpMap", map);
    mapped->setFloat("_BumpScale", 1.f);
    auto plain = surface(base, 0.f, 1.f);
    const glm::mat4 model = glm::scale(glm::mat4(1.f), glm::vec3(1.8f));

    auto litFrom = [&](Material& m, double side) {
        const glm::dvec3 toLight = glm::normalize(glm::dvec3(side, 0, -1));
        const LightItem lights[] = {{LightType::Directional, {1, 1, 1}, 1.f, {}, -glm::vec3(toLight)}};
        const DrawItem items[] = {{quad.get(), &m, model}};
        renderer_.renderView(view, items, lights, nullptr);
        return readHalf(target)->getPixel(32, 32);
    };
    // The encoded normal as the shader decodes it, in world space (u -> +X, n -> -Z).
    glm::dvec3 texel;
    for (int k = 0; k < 3; ++k) texel[k] = std::lround((tilt[k] * 0.5 + 0.5) * 255) / 255.0 * 2 - 1;
    const glm::dvec3 n = glm::normalize(glm::dvec3(texel.x, texel.y, -texel.z));
    for (double side : {1.0, -1.0}) {
        const glm::dvec3 want = directLight(n, viewVector({32.5 / 32 - 1, 32.5 / 32 - 1, 0}),
                                            glm::normalize(glm::dvec3(side, 0, -1)), glm::dvec3(base), 0.0, 1.0);
        const glm::vec4 got = litFrom(*mapped, side);
        EXPECT_NEAR(got.r, want.r, 0.01 * want.r + 2e-3) << "light from " << (side > 0 ? "+X" : "-X");
    }
    EXPECT_GT(litFrom(*mapped, 1.0).r, 4 * litFrom(*mapped, -1.0).r);
    EXPECT_NEAR(litFrom(*plain, 1.0).r, litFrom(*plain, -1.0).r, 1e-3);
}

// A cube above a ground plane under a shadow map: the ground under the cube is dark, the
// ground beside it lit, and a second view from elsewhere sees the same shadow at the same
// world point (the map belongs to the world, not to the view).
TEST_F(LightingGLTest, ShadowMapDarkensTheGroundUnderACasterInEveryView) {
    auto cube = Mesh::makeCube();
    auto plane = Mesh::makePlane(10.f, 1);
    auto ground = surface({0.8f, 0.8f, 0.8f}, 0.f, 1.f), box = surface({0.5f, 0.2f, 0.2f}, 0.f, 0.6f);
    const DrawItem items[] = {{plane.get(), ground.get(), glm::mat4(1.f)},
                              {cube.get(), box.get(), glm::translate(glm::mat4(1.f), {0, 1.5f, 0})}};
    const LightItem lights[] = {{LightType::Directional, {1, 1, 1}, 1.f, {}, {0, -1, 0}}};  // straight down
    renderer_.renderShadowMap(items, lights[0], {{-5, -0.1f, -5}, {5, 2.1f, 5}}, 1024);
    ASSERT_TRUE(renderer_.shadowInfo().active);
    EXPECT_EQ(renderer_.shadowInfo().casters, 2);

    // Two cameras looking down at the origin from different sides; the ground point
    // (0, 0, 0) is under the cube, (2.5, 0, 0) is not.
    RenderTexture target(128, 128, 24, RenderTextureFormat::ARGBHalf);
    auto groundAt = [&](glm::vec3 eye, glm::vec3 point) {
        RenderView v;
        v.target = &target;
        v.view = glm::lookAtLH(eye, point, glm::vec3(0, 1, 0));
        v.clear = ClearMode::SolidColor;
        v.projection.fieldOfView = 10.f;
        v.projection.nearPlane = 0.1f;
        v.projection.farPlane = 100.f;
        renderer_.renderView(v, items, lights, nullptr);
        return readHalf(target)->getPixel(64, 64).r;
    };
    // Low views that see under the cube.
    const glm::vec3 eyes[] = {{6, 0.6f, 0.5f}, {-0.5f, 0.6f, -6}};
    const float lit = float(
        directLight({0, 1, 0}, glm::normalize(glm::dvec3(1, 0.1, 0)), {0, 1, 0}, glm::dvec3(0.8), 0.0, 1.0).r);
    for (const glm::vec3& eye : eyes) {
        const float shadowed = groundAt(eye, {0, 0, 0});
        const float open = groundAt(eye, {2.5f, 0, 0});
        EXPECT_LT(shadowed, 0.05f * open) << "eye " << eye.x << "," << eye.z;
        EXPECT_NEAR(open, lit, 0.05f * lit);
    }
    renderer_.clearShadows();
    EXPECT_GT(groundAt(eyes[0], {0, 0, 0}), 0.5f * lit) << "no shadow once cleared";
}

// Percentage-closer filtering of the shadow's edge. A flat slab over the ground, turned 17
// degrees about the vertical so its edge runs slantwise across the map's texels, under a
// sun straight down, on a 64-texel map: a texel of the map is shadowed where its centre
// falls inside the slab's footprint (the rasteriser's rule), and the lit fraction at a
// ground point is the sum over texels of the filter's weight times lit (0 or 1). The
// weights: one lookup filtered bilinearly, b(dx) b(dy) with b(d) = max(0, 1 - |d|) in
// texels; with the filter, the mean of four such lookups half a texel off diagonally, the
// tent t(dx) t(dy) with t(d) = (b(d - 1/2) + b(d + 1/2)) / 2 over 3 x 3 texels.
struct ShadowFilterCase {
    const char* name;
    bool filter;
};

class ShadowFilterGLTest : public LightingGLTest, public ::testing::WithParamInterface<ShadowFilterCase> {};

TEST_P(ShadowFilterGLTest, EdgeIsThePercentageCloserFilterOfTheMapsTexels) {
    const ShadowFilterCase& c = GetParam();
    auto cube = Mesh::makeCube();
    auto plane = Mesh::makePlane(10.f, 1);
    auto ground = surface({0.8f, 0.8f, 0.8f}, 0.f, 1.f), slab = surface({0.5f, 0.2f, 0.2f}, 0.f, 0.6f);
    // The slab's +X side passes through the origin.
    const glm::mat4 turn = glm::rotate(glm::mat4(1.f), glm::radians(17.f), glm::vec3(0, 1, 0));
    const glm::vec3 side = glm::vec3(turn[0]);
    const glm::mat4 slabModel = glm::scale(glm::translate(glm::mat4(1.f), glm::vec3(0, 1, 0) - 3.f * side) * turn,
                                           glm::vec3(6, 0.1f, 6));
    const DrawItem items[] = {{plane.get(), ground.get(), glm::mat4(1.f)}, {cube.get(), slab.get(), slabModel}};
    const LightItem lights[] = {{LightType::Directional, {1, 1, 1}, 1.f, {}, {0, -1, 0}}};
    const int mapSize = 64;
    renderer_.renderShadowMap(items, lights[0], {{-4, -0.1f, -4}, {4, 1.1f, 4}}, mapSize);
    ASSERT_TRUE(renderer_.shadowInfo().active);

    // The map spans the region and 1 % of its width more on each side; its texel centres
    // form the same grid along x and z whichever way the map is turned.
    const double mapHalf = 4.0 * 1.02, texel = 2 * mapHalf / mapSize;
    const glm::dmat4 toSlab = glm::inverse(glm::dmat4(slabModel));
    auto shadowed = [&](int i, int j) {
        const glm::dvec4 p = toSlab * glm::dvec4(-mapHalf + (i + 0.5) * texel, 1.0, -mapHalf + (j + 0.5) * texel, 1.0);
        return std::abs(p.x) <= 0.5 && std::abs(p.z) <= 0.5;
    };
    auto bilinear = [](double d) { return std::max(0.0, 1.0 - std::abs(d)); };
    auto weight = [&](double d) { return c.filter ? 0.5 * (bilinear(d - 0.5) + bilinear(d + 0.5)) : bilinear(d); };
    auto litFraction = [&](double x, double z) {
        const double u = (x + mapHalf) / texel - 0.5, v = (z + mapHalf) / texel - 0.5;  // in texel centres
        double lit = 0;
        for (int i = int(std::floor(u)) - 1; i <= int(std::floor(u)) + 2; ++i)
            for (int j = int(std::floor(v)) - 1; j <= int(std::floor(v)) + 2; ++j)
                if (!shadowed(i, j)) lit += weight(u - i) * weight(v - j);
        return lit;
    };

    // Looking straight down, from under the slab, at a 2 m square around the origin: x to
    // the right, z up.
    const int S = 256;
    const double half = 1.0;
    RenderTexture target(S, S, 24, RenderTextureFormat::ARGBHalf);
    RenderView v;
    v.target = &target;
    v.view = glm::lookAtLH(glm::vec3(0, 0.5f, 0), glm::vec3(0, 0, 0), glm::vec3(0, 0, 1));
    v.clear = ClearMode::SolidColor;
    v.projection.orthographic = true;
    v.projection.orthographicSize = float(half);
    v.projection.nearPlane = 0.1f;
    v.projection.farPlane = 10.f;
    v.shadowFilter = c.filter;
    renderer_.renderView(v, items, lights, nullptr);
    const std::unique_ptr<Texture2D> img = readHalf(target);
    test::writePng(test::readBack(target), std::string("halocast_shadow_edge_") + c.name);
    const double lit = directLight({0, 1, 0}, {0, 1, 0}, {0, 1, 0}, glm::dvec3(0.8), 0.0, 1.0).r;

    int ramp = 0;  // pixels part lit, part shadowed
    double worst = 0;
    for (int py = 0; py < S; py += 3)
        for (int px = 0; px < S; px += 3) {
            const double x = -half + (px + 0.5) * 2 * half / S, z = -half + (py + 0.5) * 2 * half / S;
            const double want = litFraction(x, z), got = img->getPixel(px, py).r / lit;
            if (want > 0.05 && want < 0.95) ++ramp;
            worst = std::max(worst, std::abs(got - want));
            ASSERT_NEAR(got, want, 0.02) << "ground point " << x << ", " << z;
        }
    EXPECT_GT(ramp, 100) << "the edge crosses the view";
    RecordProperty("worstDifference", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(Lookups, ShadowFilterGLTest,
                         ::testing::Values(ShadowFilterCase{"OneLookup", false}, ShadowFilterCase{"Filtered", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halocast
