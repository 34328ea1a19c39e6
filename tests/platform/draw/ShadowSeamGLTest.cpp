// A sun shadow crossing the border of two cube faces of a captured panorama: the faces
// share one shadow map, so the shadow's edge continues across the border as it runs
// inside a face, and the frame's faces drew the map once.

#include "capture/CaptureTypes.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/SceneFile.h"
#include "platform/draw/GlBackend.h"
#include "platform/image/Half.h"
#include "platform/image/ImageCodec.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace halocast;

namespace {

// One still of the scene's main camera as a 1024 x 512 linear EXR.
struct Still {
    test::TestEngine e{{std::filesystem::path(HALOCAST_FIXTURES) / "resources",
                        std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    GlBackend* gl = nullptr;

    Image run(const std::string& objects) {
        registerCaptureTypes(e->types());
        const std::string scene = R"({"objects": [)" + objects + R"(,
          {"name": "Main Camera", "tag": "MainCamera", "transform": {"position": [0, 1, 0]},
           "components": [{"type": "Camera", "nearClipPlane": 0.05, "farClipPlane": 1000},
                          {"type": "VRCapture", "captureType": "AnimationCapture", "NumberOfFramesToRender": 3,
                           "customPath": true, "customPathFolder": ")" +
                                  e.dir.path().string() + R"(/", "Folder": "out", "encodeToMp4": false,
                           "openDestinationFolder": false, "ImageFormatType": "EXR_HDRI",
                           "resolution": 1024, "resolutionH": 512}]}]})";
        SceneLoadOptions o;
        o.importModel = importModel;
        auto built = buildScene(*e, parseJsonText(scene, "t.json"), "t.json", HALOCAST_FIXTURES, o);
        auto backend = GlBackend::create(*e.store, false, 64, 64);
        gl = backend.get();
        e->setRenderBackend(std::move(backend));
        e->loadScene(std::move(built));
        e.frames(4);
        e->drainRoutines(4);
        EXPECT_TRUE(e.errors().empty()) << e.errors().front();
        std::vector<std::filesystem::path> files;
        for (auto& f : std::filesystem::directory_iterator(e.dir / "out")) files.push_back(f.path());
        EXPECT_EQ(files.size(), 1u);
        if (files.empty()) return Image();
        auto exr = decodeExr(files.front());
        EXPECT_TRUE(exr.ok()) << exr.error;
        return exr.image;
    }
};

double red(const Image& img, int x, int y) { return halfToFloat(reinterpret_cast<const Half*>(img.row(y))[4 * x]); }

TEST(ShadowSeamGL, ShadowEdgeRunsOnAcrossAFaceBorder) {
    Still still;
    // A wall to the front right whose shadow falls across longitude 45 degrees (the
    // border of the front and right faces), on a plain ground.
    const Image img = still.run(R"(
      {"name": "Sky", "components": [{"type": "Sky", "ambientIntensity": 0.3}]},
      {"name": "Sun", "transform": {"rotation": [22, 80, 0]}, "components": [{"type": "Light", "intensity": 1.5}]},
      {"name": "Ground", "transform": {"scale": [4, 1, 4]},
       "components": [{"type": "MeshRenderer", "primitive": "plane", "material": "Materials/Default"}]},
      {"name": "Wall", "transform": {"position": [1.5, 1, 3.5], "scale": [0.3, 2, 2.5]},
       "components": [{"type": "MeshRenderer", "primitive": "cube", "material": "Materials/Default"}]})");
    ASSERT_EQ(img.width, 1024);
    // For looking at: the panorama as a PNG in the temporary folder.
    if (auto png = encodePng(img); png.ok())
        std::ofstream(std::filesystem::temp_directory_path() / "halocast_shadow_seam.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.bytes.data()), std::streamsize(png.bytes.size()));
    // Nothing moves: every face camera of every frame used the one map drawn first.
    EXPECT_EQ(still.gl->shadows().renders(), 1);

    // Ground rows below the horizon; the border column pair is (639, 640) at 1024 wide.
    const int border = 640;
    int shadowedLeft = 0, shadowedRight = 0;
    double worstAcross = 0, worstInside = 0;
    for (int y = 60; y < 250; ++y) {
        const double a = red(img, border - 2, y), b = red(img, border - 1, y), c = red(img, border, y),
                     d = red(img, border + 1, y);
        // A step between columns is compared with the steps next to it, on each side.
        worstAcross = std::max(worstAcross, std::abs(c - b));
        worstInside = std::max({worstInside, std::abs(b - a), std::abs(d - c)});
        const double lit = std::max(red(img, border - 40, y), red(img, border + 40, y));
        if (b < 0.6 * lit) ++shadowedLeft;
        if (c < 0.6 * lit) ++shadowedRight;
    }
    ASSERT_GT(shadowedLeft, 5) << "the shadow does not reach the border";
    EXPECT_NEAR(shadowedLeft, shadowedRight, 1) << "the shadow is cut at the border";
    EXPECT_LT(worstAcross, 1.5 * worstInside + 0.01) << "across " << worstAcross << ", inside " << worstInside;
}

}  // namespace
