// Tone mapping in a captured panorama: a panel glowing (4, 2, 0.5) across the border of
// the front and right cube faces (longitude 45 degrees) under the "toneMapping" and
// "exposure" preferences. Every face maps it alike: its pixels on both sides of the
// border are Khronos PBR Neutral's value for that light (computed here from the curve as
// Khronos publishes it), and the sky above steps across the border no more than inside a face.
// Without the preferences the panel clips, as it always did.

#include "capture/CaptureTypes.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/SceneFile.h"
#include "platform/draw/GlBackend.h"
#include "platform/image/ImageCodec.h"
#include "platform/os/Preferences.h"
#include "support/DisplayReference.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include <glm/glm.hpp>

using namespace halocast;

namespace {

using test::pbrNeutral;
using test::srgb8;

// One 1024 x 512 PNG still of the glowing panel, turned 45 degrees to the right of the
// main camera, under a sky.
Image still(const std::vector<std::string>& prefs, const std::string& name) {
    test::TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    registerCaptureTypes(e->types());
    for (const std::string& p : prefs) e->prefs().addOverride(p);
    const std::string scene = R"({"objects": [
      {"name": "Sky", "components": [{"type": "Sky", "ambientIntensity": 0}]},
      {"name": "Glow", "transform": {"rotation": [0, 45, 0]}, "model": "gltf/features/glow.gltf"},
      {"name": "Main Camera", "tag": "MainCamera",
       "components": [{"type": "Camera", "nearClipPlane": 0.05},
                      {"type": "VRCapture", "captureType": "AnimationCapture", "NumberOfFramesToRender": 3,
                       "customPath": true, "customPathFolder": ")" +
                              e.dir.path().string() + R"(/", "Folder": "out", "encodeToMp4": false,
                       "openDestinationFolder": false, "ImageFormatType": "PNG",
                       "resolution": 1024, "resolutionH": 512}]}]})";
    SceneLoadOptions o;
    o.importModel = importModel;
    auto built = buildScene(*e, parseJsonText(scene, "t.json"), "t.json", HALOCAST_FIXTURES, o);
    e->setRenderBackend(GlBackend::create(*e.store, false, 64, 64));
    e->loadScene(std::move(built));
    e.frames(4);
    e->drainRoutines(4);
    EXPECT_TRUE(e.errors().empty()) << e.errors().front();
    std::vector<std::filesystem::path> files;
    for (auto& f : std::filesystem::directory_iterator(e.dir / "out")) files.push_back(f.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        ADD_FAILURE() << "no still written";
        return Image();
    }
    std::ifstream in(files.front(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // For looking at: in $HALOCAST_TEST_PNG_DIR, else the system's temporary folder.
    const char* dir = std::getenv("HALOCAST_TEST_PNG_DIR");
    const std::filesystem::path folder = dir && *dir ? std::filesystem::path(dir)
                                                     : std::filesystem::temp_directory_path();
    std::ofstream(folder / ("halocast_tone_seam_" + name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    DecodedImage png = decodePng(bytes);
    EXPECT_TRUE(png.ok()) << png.error;
    return png.image;
}

int code(const Image& img, int x, int y, int c) {
    return img.row(y)[x * (img.format == PixelFormat::RGBA8 ? 4 : 3) + c];
}

constexpr int kBorder = 640;  // longitude 45 degrees at 1024 wide: columns 639 | 640

TEST(ToneMappingSeamGL, TheGlowIsMappedAlikeOnBothSidesOfAFaceBorder) {
    const Image img = still({"toneMapping=neutral", "exposure=0"}, "neutral");
    ASSERT_EQ(img.width, 1024);
    const glm::dvec3 want = pbrNeutral({4, 2, 0.5});
    // The panel spans latitudes -26..26 degrees: rows 180..332 of 512 (bottom first).
    for (int y = 220; y <= 290; y += 10)
        for (int x : {kBorder - 30, kBorder - 2, kBorder - 1, kBorder, kBorder + 1, kBorder + 30})
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(code(img, x, y, c), srgb8(want[c]), 2) << x << "," << y << " channel " << c;
    // The sky above the panel: the step across the border against those inside the faces.
    int across = 0, inside = 0;
    for (int y = 380; y < 480; ++y)
        for (int c = 0; c < 3; ++c) {
            across = std::max(across, std::abs(code(img, kBorder, y, c) - code(img, kBorder - 1, y, c)));
            inside = std::max({inside, std::abs(code(img, kBorder - 1, y, c) - code(img, kBorder - 2, y, c)),
                               std::abs(code(img, kBorder + 1, y, c) - code(img, kBorder, y, c))});
        }
    EXPECT_LE(across, inside + 1);
}

TEST(ToneMappingSeamGL, WithoutThePreferenceTheGlowClips) {
    const Image img = still({}, "none");
    ASSERT_EQ(img.width, 1024);
    for (int x : {kBorder - 1, kBorder}) {
        EXPECT_EQ(code(img, x, 256, 0), 255);
        EXPECT_EQ(code(img, x, 256, 1), 255);
        EXPECT_NEAR(code(img, x, 256, 2), srgb8(0.5), 1);
    }
}

}  // namespace
