// The display transform of a view: exposure, then Khronos PBR Neutral or the ACES
// curve's rational fit, on the lit surfaces and the sky, against the curves computed here
// from their published definitions; none and 0 leave the radiance as it is.

#include "platform/gpu/Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "GpuTestSupport.h"
#include "platform/gpu/Texture2D.h"

namespace halocast {
namespace {

// Khronos PBR Neutral, from its specification: F90 = 0.04, Ks = 0.8 - F90, Kd = 0.15;
// x = min(R, G, B), f = x - x^2 / (4 F90) for x <= 2 F90 else F90, p = max(c - f),
// pn = 1 - (1 - Ks)^2 / (p + 1 - 2 Ks), g = 1 / (Kd (p - pn) + 1); c - f for p <= Ks,
// else (c - f) pn / p g + pn (1 - g).
glm::dvec3 pbrNeutral(glm::dvec3 c) {
    const double F90 = 0.04, Ks = 0.8 - F90, Kd = 0.15;
    const double x = std::min({c.r, c.g, c.b});
    const double f = x <= 2 * F90 ? x - x * x / (4 * F90) : F90;
    const glm::dvec3 shifted = c - f;
    const double p = std::max({shifted.r, shifted.g, shifted.b});
    if (p <= Ks) return shifted;
    const double pn = 1 - (1 - Ks) * (1 - Ks) / (p + 1 - 2 * Ks);
    const double g = 1 / (Kd * (p - pn) + 1);
    return shifted * (pn / p) * g + glm::dvec3(pn) * (1 - g);
}

// The ACES filmic curve's rational fit, x (2.51 x + 0.03) / (x (2.43 x + 0.59) + 0.14),
// clamped to 0..1.
glm::dvec3 acesFit(glm::dvec3 x) {
    return glm::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

struct ToneCase {
    const char* name;
    ToneMapping curve;
    float exposure;  // stops
    glm::dvec3 radiance;
};

class ToneMappingGLTest : public ::testing::TestWithParam<ToneCase> {
protected:
    ToneMappingGLTest() : context_(test::gpu()), library_(test::shaderLoader()), renderer_(context_, library_) {}
    GpuContext& context_;
    ShaderLibrary library_;
    Renderer renderer_;
};

// An emissive panel (black, so nothing but its emission) over a sky of the same radiance:
// both come out as the curve says.
TEST_P(ToneMappingGLTest, LitSurfacesAndTheSkyGoThroughTheCurve) {
    const ToneCase& c = GetParam();
    RenderTexture target(64, 64, 24, RenderTextureFormat::ARGBHalf);
    RenderView view;
    view.target = &target;
    view.view = glm::lookAtLH(glm::vec3(0, 0, -3), glm::vec3(0), glm::vec3(0, 1, 0));
    view.clear = ClearMode::Skybox;
    view.toneMapping = c.curve;
    view.exposure = c.exposure;
    auto panel = Material::create(library_.get("standard"));
    panel->setColor("_Color", glm::vec4(0, 0, 0, 1));
    panel->setColor("_EmissionColor", glm::vec4(glm::vec3(c.radiance), 1));
    auto quad = Mesh::makeQuad();
    const DrawItem items[] = {{quad.get(), panel.get(), glm::scale(glm::mat4(1), glm::vec3(1.5f))}};
    SkyItem sky;
    sky.zenith = sky.horizon = sky.ground = glm::vec3(c.radiance);
    sky.ambientIntensity = 0;
    renderer_.renderView(view, items, {}, &sky);
    Texture2D read(64, 64, PixelFormat::RGBA16F, ColorSpace::Linear);
    read.readPixels(target, {0, 0, 64, 64}, 0, 0);
    test::writePng(read.image(), std::string("halocast_tone_") + c.name);

    const glm::dvec3 exposed = c.radiance * std::exp2(double(c.exposure));
    const glm::dvec3 want = c.curve == ToneMapping::Neutral  ? pbrNeutral(exposed)
                            : c.curve == ToneMapping::Filmic ? acesFit(exposed)
                                                             : exposed;
    for (const auto& [x, y, what] : {std::tuple{32, 32, "panel"}, std::tuple{2, 2, "sky"}}) {
        const glm::vec4 got = read.getPixel(x, y);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], want[k], 2e-3 + 2e-3 * want[k]) << what << " channel " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Curves, ToneMappingGLTest,
    ::testing::Values(ToneCase{"NoneKeepsTheRadiance", ToneMapping::None, 0, {4, 2, 0.5}},
                      ToneCase{"ExposureAlone", ToneMapping::None, -2, {4, 2, 0.5}},
                      ToneCase{"NeutralBelowItsKnee", ToneMapping::Neutral, 0, {0.5, 0.3, 0.1}},
                      ToneCase{"NeutralDarkShiftsTheToe", ToneMapping::Neutral, 0, {0.05, 0.2, 0.03}},
                      ToneCase{"NeutralCompressesHighlights", ToneMapping::Neutral, 0, {4, 2, 0.5}},
                      ToneCase{"NeutralWithExposure", ToneMapping::Neutral, 1.5, {0.6, 0.6, 0.4}},
                      ToneCase{"Filmic", ToneMapping::Filmic, 0, {4, 2, 0.5}},
                      ToneCase{"FilmicDark", ToneMapping::Filmic, 0, {0.05, 0.2, 0.03}},
                      ToneCase{"FilmicWithExposure", ToneMapping::Filmic, -1, {1.2, 0.8, 0.3}}),
    [](const ::testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halocast
