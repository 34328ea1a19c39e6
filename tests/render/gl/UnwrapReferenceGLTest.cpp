// Captured panoramas against reference pictures written by an earlier build
// (tests/render/gl/ref/: the scene, the cases and the program that made them). The scene
// is a checkered dome with near objects whose hard edges, fine cells at the poles and
// coverage holes show any change in how the faces are sampled, blended or composited: a
// file may differ from its reference by one 8-bit step (1/255 in a half-float file), no
// more, at any pixel.

#include "capture/CaptureTypes.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/SceneFile.h"
#include "platform/draw/GlBackend.h"
#include "platform/image/Half.h"
#include "platform/image/ImageCodec.h"
#include "platform/os/Files.h"
#include "platform/os/Preferences.h"
#include "render/gl/PanoramaCapture.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace halocast;

namespace {

const std::filesystem::path kRef = std::filesystem::path(HALOCAST_SOURCE_DIR) / "tests" / "render" / "gl" / "ref";

struct ReferenceCase {
    std::string name;
    std::string file;
    std::vector<std::string> settings;  // "OBJECT/COMPONENT.field=value"
    std::vector<std::string> prefs;     // "NAME=VALUE"
};
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

std::vector<ReferenceCase> referenceCases() {
    std::ifstream in(kRef / "cases.json");
    const auto doc = nlohmann::json::parse(in);
    std::vector<ReferenceCase> out;
    for (const auto& c : doc["cases"]) {
        ReferenceCase rc{c["name"], c["file"], {}, {}};
        for (const auto& [name, value] : c["set"].items()) rc.settings.push_back(name + "=" + value.get<std::string>());
        auto prefs = doc["prefs"];
        if (c.contains("prefs")) prefs.update(c["prefs"]);
        for (const auto& [name, value] : prefs.items()) rc.prefs.push_back(name + "=" + value.get<std::string>());
        // Both unwraps of the faces: the CPU's table and the panorama camera's render.
        for (const char* path : {"Table", "Render"}) {
            ReferenceCase each = rc;
            each.name += std::string("_") + path;
            each.prefs.push_back(std::string("unwrap=") + (path == std::string("Table") ? "cpu" : "gpu"));
            out.push_back(std::move(each));
        }
    }
    return out;
}

// The one file a capture of the reference scene writes with the case's settings.
std::filesystem::path capture(test::TestEngine& e, const ReferenceCase& c) {
    registerCaptureTypes(e->types());
    for (const auto& p : c.prefs) e->prefs().addOverride(p);
    SceneLoadOptions o;
    o.importModel = importModel;
    auto scene = loadSceneFile(*e, kRef / "pattern_scene.json", o);
    for (const std::string& s :
         {std::string("customPath=true"), "customPathFolder=" + e.dir.path().string() + "/", std::string("Folder=out")})
        applySetting(*scene, "Main Camera/VRCapture." + s);
    for (const auto& s : c.settings) applySetting(*scene, s);
    return test::writeOneFile(e, std::move(scene));
}

DecodedImage decode(const std::filesystem::path& file) {
    return file.extension() == ".exr" ? decodeExr(file) : decodePng(readFile(file));
}

// Every channel of every pixel, as a value of 0..1 (8-bit) or the half's value.
std::vector<float> values(const Image& img) {
    std::vector<float> out;
    const std::size_t n = img.pixels.size();
    if (img.format == PixelFormat::RGBA16F) {
        const auto* h = reinterpret_cast<const Half*>(img.pixels.data());
        for (std::size_t i = 0; i < n / 2; ++i) out.push_back(halfToFloat(h[i]));
    } else {
        for (std::size_t i = 0; i < n; ++i) out.push_back(float(img.pixels[i]) / 255.0f);
    }
    return out;
}

class UnwrapReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(UnwrapReference, EveryPixelWithinOneStepOfTheReference) {
    const auto& c = GetParam();
    test::TestEngine e{{std::filesystem::path(HALOCAST_FIXTURES) / "resources",
                        std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    const auto file = capture(e, c);
    ASSERT_FALSE(file.empty());
    const auto got = decode(file);
    ASSERT_TRUE(got.ok()) << got.error;
    const auto want = decode(kRef / c.file);
    ASSERT_TRUE(want.ok()) << want.error;
    ASSERT_EQ(got.image.width, want.image.width);
    ASSERT_EQ(got.image.height, want.image.height);
    ASSERT_EQ(got.image.format, want.image.format);

    const auto a = values(got.image), b = values(want.image);
    ASSERT_EQ(a.size(), b.size());
    const int channels = int(a.size() / (std::size_t(got.image.width) * std::size_t(got.image.height)));
    // One 8-bit step, with room for the float rounding of the step itself.
    const float step = 1.0f / 255.0f + 1e-6f;
    float worst = 0.0f;
    std::size_t worstAt = 0, differing = 0, beyond = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float d = std::abs(a[i] - b[i]);
        if (d > 0.0f) ++differing;
        if (d > step) ++beyond;
        if (d > worst) worst = d, worstAt = i;
    }
    const std::size_t pixel = worstAt / std::size_t(channels);
    const int x = int(pixel % std::size_t(got.image.width)), y = int(pixel / std::size_t(got.image.width));
    EXPECT_EQ(beyond, 0u) << beyond << " channel values differ by more than 1/255; the worst, at pixel (" << x << ", "
                          << y << ") channel " << worstAt % std::size_t(channels) << ", by " << worst * 255.0f
                          << "/255 (" << a[worstAt] << " against " << b[worstAt] << ")";
    RecordProperty("worstDifference255", std::to_string(worst * 255.0f));
    RecordProperty("differingValues", std::to_string(differing));
}

INSTANTIATE_TEST_SUITE_P(Panorama, UnwrapReference, ::testing::ValuesIn(referenceCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
