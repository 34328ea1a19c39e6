// The standard surface's lighting against values computed here: the metallic-roughness
// BRDF under a directional light, the image-based light of a uniform sky, reflections of
// a two-coloured sky, normal maps, and sun shadows.

#include "platform/gpu/Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "GpuTestSupport.h"
#include "platform/gpu/GpuContext.h"
#include "platform/gpu/Texture2D.h"

namespace halocast {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The BRDF as glTF 2.0 defines it (GGX, height-correlated Smith,
// Schlick), times pi: a light of intensity 1 lights a white diffuse surface facing it
// to 1.
glm::dvec3 directLight(glm::dvec3 n, glm::dvec3 v, glm::dvec3 l, glm::dvec3 base, double metallic, double roughness) {
    const double nl = glm::dot(n, l), nv = std::max(glm::dot(n, v), 1e-4);
    if (nl <= 0) return glm::dvec3(0);
    const double p = std::clamp(roughness, 0.045, 1.0), a = p * p, a2 = a * a;
    const glm::dvec3 f0 = glm::mix(glm::dvec3(0.04), base, metallic);
    const glm::dvec3 h = glm::normalize(l + v);
    const double nh = std::max(glm::dot(n, h), 0.0), lh = std::max(glm::dot(l, h), 0.0);
    const glm::dvec3 f = f0 + (1.0 - f0) * std::pow(1.0 - lh, 5.0);
    const double dd = nh * nh * (a2 - 1) + 1, d = a2 / (kPi * dd * dd);
    const double vis = 0.5 / (nl * std::sqrt(nv * nv * (1 - a2) + a2) + nv * std::sqrt(nl * nl * (1 - a2) + a2));
    const glm::dvec3 diffuse = base * (1.0 - metallic) * (1.0 - f);
    return (diffuse + f * (d * vis * kPi)) * nl;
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
            const double vis =
                0.5 / (nl * std::sqrt(nv * nv * (1 - a2) + a2) + nv * std::sqrt(nl * nl * (1 - a2) + a2));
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

// Under a uniform sky of radiance L the image-based light is exact: a surface shows
// L x (diffuse colour + f0 x A + B), with A and B the split-sum terms at its n.v.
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
    const DrawItem items[] = {
        {sphere_.get(), dielectric.get(), glm::scale(glm::translate(glm::mat4(1.f), {-1, 0, 0}), glm::vec3(1.8f))},
        {sphere_.get(), metal.get(), glm::scale(glm::translate(glm::mat4(1.f), {1, 0, 0}), glm::vec3(1.8f))}};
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
            const glm::dvec3 want = glm::dvec3(L) * (b * (1 - p.metallic) + f0 * ab.x + ab.y);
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
        const glm::dvec3 want =
            directLight(n, viewVector({32.5 / 32 - 1, 32.5 / 32 - 1, 0}), glm::normalize(glm::dvec3(side, 0, -1)), glm::dvec3(base), 0.0, 1.0);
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
    const float lit = float(directLight({0, 1, 0}, glm::normalize(glm::dvec3(1, 0.1, 0)), {0, 1, 0},
                                        glm::dvec3(0.8), 0.0, 1.0)
                                .r);
    for (const glm::vec3& eye : eyes) {
        const float shadowed = groundAt(eye, {0, 0, 0});
        const float open = groundAt(eye, {2.5f, 0, 0});
        EXPECT_LT(shadowed, 0.05f * open) << "eye " << eye.x << "," << eye.z;
        EXPECT_NEAR(open, lit, 0.05f * lit);
    }
    renderer_.clearShadows();
    EXPECT_GT(groundAt(eyes[0], {0, 0, 0}), 0.5f * lit) << "no shadow once cleared";
}

}  // namespace
}  // namespace halocast
