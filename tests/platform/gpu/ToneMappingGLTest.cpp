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
#include "support/DisplayReference.h"

namespace halocast {
namespace {

using test::acesFit;
using test::pbrNeutral;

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
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2e-3 + 2e-3 * want[k]) << what << " channel " << k;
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
