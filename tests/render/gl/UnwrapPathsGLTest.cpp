// The two unwraps of the standard readback, the panorama camera's render and the CPU's
// table (preference "unwrap"), draw the same panorama to one 8-bit step, also after a face
// material's property changes between readbacks, which then shows in the next one.

#include "capture/CaptureRun.h"
#include "capture/CaptureTypes.h"
#include "capture/VRCapture.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/SceneFile.h"
#include "platform/draw/GlBackend.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Texture2D.h"
#include "platform/os/Preferences.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"
#include "render/CpuUnwrap.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace halocast;

namespace {

// Built from a macro set at build time, so the scene is found whatever folder the test is started
// in.
const std::filesystem::path kRef = std::filesystem::path(HALOCAST_SOURCE_DIR) / "tests" / "render" / "gl" / "ref";

// The reference scene (tests/render/gl/ref/pattern_scene.json) captured with `settings`,
// run until its rig has drawn its faces.
struct Capture {
    // Owns the engine, the store and the temporary folder the capture is pointed at. `vr` points
    // into the scene loaded here, so it must not be used once this is gone.
    test::TestEngine e{{std::filesystem::path(HALOCAST_FIXTURES) / "resources",
                        std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    // Not owned. Stays null if the main camera's object has no VRCapture, which the test checks
    // before its first `shot`.
    VRCapture* vr = nullptr;

    explicit Capture(const std::vector<std::string>& settings) {
        registerCaptureTypes(e->types());
        e->prefs().addOverride("msaaSamples=1");
        SceneLoadOptions o;
        o.importModel = importModel;
        auto scene = loadSceneFile(*e, kRef / "pattern_scene.json", o);
        // The output folder lies inside the engine's own temporary folder. 100 frames are asked
        // for while the constructor runs only two, so the run has frames left when `shot` reads it
        // back.
        for (const std::string& s : {std::string("customPath=true"), "customPathFolder=" + e.dir.path().string() + "/",
                                     std::string("Folder=out"), std::string("NumberOfFramesToRender=100"),
                                     std::string("ImageFormatType=Direct")})
            applySetting(*scene, "Main Camera/VRCapture." + s);
        // Applied after the fixed settings so that a case can replace one of them: kCoverage's
        // "ImageFormatType=PNG" takes the place of "Direct" above.
        for (const auto& s : settings) applySetting(*scene, "Main Camera/VRCapture." + s);
        e->setRenderBackend(GlBackend::create(*e.store, false, 64, 64));
        e->loadScene(std::move(scene));
        e.frames(2);
        vr = e->mainCamera()->object().getComponent<VRCapture>();
    }

    // The standard readback's panorama by one path.
    Image shot(const char* path) {
        // Set anew on each call, which lets one capture switch between "cpu" and "gpu" without
        // rebuilding the scene. The test's counts of unwrapped eyes confirm that the switch took
        // effect.
        e->prefs().addOverride(std::string("unwrap=") + path);
        return vr->GetScreenshot(true)->image();
    }
};

// The largest difference of two images' bytes, and how many bytes differ by more than `by`.
std::pair<int, std::size_t> compare(const Image& a, const Image& b, int by = 0) {
    int worst = 0;
    std::size_t beyond = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        worst = std::max(worst, d);
        if (d > by) ++beyond;
    }
    return {worst, beyond};
}

// The panorama type must stay the first entry: the test compares a case's first setting with this
// one to tell one eye from two.
const std::vector<std::string> kMono{"panoramaType=EquidistantMono", "resolution=256", "resolutionH=128"};
const std::vector<std::string> kStereo{"panoramaType=EquidistantStereo", "resolution=256", "resolutionH=256"};
const std::vector<std::string> kCoverage{"panoramaType=EquidistantStereoSBS",
                                         "captureAngle=_180",
                                         "resolution=512",
                                         "resolutionH=256",
                                         "useAlpha=true",
                                         "ImageFormatType=PNG"};

struct ChangeCase {
    const char* name;
    std::vector<std::string> settings;
    std::function<void(VRCapture&, test::TestEngine&)> change;  // nullptr: none
    // After the change the CPU can still unwrap the eyes (or leaves them to the render).
    bool cpuAfter = true;
};
// googletest finds this by its name and prints the case's name in messages instead of the struct's
// raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class UnwrapPaths : public ::testing::TestWithParam<ChangeCase> {};

// Each case builds its own Capture, so a changed material can't leak into the next one. Agreement
// of the two paths alone would also hold if both ignored the change, so the last check demands
// that more than one byte in fifty moves by more than 8 steps from the picture taken before it.
TEST_P(UnwrapPaths, BothPathsDrawTheSamePanoramaAndAChangedPropertyShows) {
    const ChangeCase& c = GetParam();
    Capture cap(c.settings);
    ASSERT_NE(cap.vr, nullptr);
    const Image before = cap.shot("cpu");
    const auto& cpuUnwrap = cap.vr->run().cpuUnwrap;
    ASSERT_TRUE(cpuUnwrap);
    const int eyes = c.settings[0] == kMono[0] ? 1 : 2;
    // The count adds up over the readbacks. A stereo case reads 2 here, still 2 after the "gpu"
    // shot, and 4 after the second "cpu" shot.
    EXPECT_EQ(cpuUnwrap->eyesUnwrapped(), eyes) << "the CPU did not unwrap the eyes";
    // Fatal, because a difference found after the change would say nothing about the change if the
    // paths already disagreed.
    ASSERT_EQ(compare(before, cap.shot("gpu"), 1).second, 0u) << "the paths differ before any change";
    EXPECT_EQ(cpuUnwrap->eyesUnwrapped(), eyes) << "the render's path unwrapped on the CPU";
    // The cases without a change end here, having compared the paths once.
    if (!c.change) return;
    c.change(*cap.vr, cap.e);
    // The CPU path first: a table made before the change must not be used after it.
    const Image cpu = cap.shot("cpu");
    // Where the CPU can't unwrap the changed face, the count stays put: the mono case with a
    // foreign shader reads 1, not 2.
    EXPECT_EQ(cpuUnwrap->eyesUnwrapped(), c.cpuAfter ? 2 * eyes : eyes);
    const Image gpu = cap.shot("gpu");
    const auto [worst, beyond] = compare(cpu, gpu, 1);
    EXPECT_EQ(beyond, 0u) << "after the change the paths differ by up to " << worst << " steps";
    // The change shows: a good part of the panorama is another picture than before.
    EXPECT_GT(compare(before, cpu, 8).second, before.pixels.size() / 50);
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Panorama, UnwrapPaths,
                         ::testing::Values(ChangeCase{"MonoAsItIs", kMono, nullptr},
                                           ChangeCase{"StereoAsItIs", kStereo, nullptr},
                                           ChangeCase{"SideBySideFrontHalfWithCoverage", kCoverage, nullptr},
                                           ChangeCase{"FrontFaceMirrored", kMono,
                                                      [](VRCapture& vr, test::TestEngine&) {
                                                          // Mono has one eye to unwrap, so one material is
                                                          // enough; the stereo cases below change a material
                                                          // for each eye.
                                                          vr.FL->setVector("_FaceRight", {-1, 0, 0, 0});
                                                      }},
                                           ChangeCase{"FrontShowsTheLeftView", kStereo,
                                                      [](VRCapture& vr, test::TestEngine&) {
                                                          // Swaps a texture rather than a number, so a path
                                                          // that kept hold of the old texture would show the
                                                          // old front.
                                                          vr.FL->setTexture("_Main", vr.llTex);
                                                          vr.FR->setTexture("_Main", vr.lrTex);
                                                      }},
                                           ChangeCase{"TopViewsMixTheOtherWay", kStereo,
                                                      [](VRCapture& vr, test::TestEngine&) {
                                                          vr.TL->setFloat("_XSign", -1.0f);
                                                          vr.TR->setFloat("_XSign", -1.0f);
                                                      }},
                                           ChangeCase{"TopAndDownOneViewEach", kStereo,
                                                      [](VRCapture& vr, test::TestEngine&) {
                                                          // The list holds pointers to the members, which
                                                          // avoids copying the material handles; hence the
                                                          // double dereference.
                                                          for (auto* m : {&vr.TL, &vr.TR, &vr.DL, &vr.DR})
                                                              (*m)->setFloat("_Blend", 0.0f);
                                                      }},
                                           ChangeCase{"AFaceWithAShaderOfItsOwn", kMono,
                                                      [](VRCapture& vr, test::TestEngine& e) {
                                                          // Only the shader is taken from the loaded material;
                                                          // FL remains the same material object. The `false`
                                                          // below is `cpuAfter`: the CPU is expected to leave
                                                          // this face's eye to the render.
                                                          vr.FL->setShader(
                                                              e.store->loadMaterial("Materials/TestRed")->shader());
                                                      },
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
