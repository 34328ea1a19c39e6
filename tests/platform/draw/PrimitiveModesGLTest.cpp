// glTF primitive modes drawn through the GL backend, on the test-model package's
// primitive-mode set, seen from the front (+Z): triangles, strips and fans, with and
// without indices, fill the unit square x, y -0.5..0.5 (strips and fans keep their
// front faces); lines, line loops and strips draw the outline of a four-sided figure
// whose upper right corner is lowered to y 0.3, and points sit densely along it, both
// leaving the middle empty. The figure tells left from right and up from down.

#include "platform/draw/GlBackend.h"

#include "platform/assets/ModelImport.h"
#include "platform/assets/SceneFile.h"
#include "platform/gpu/Display.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace halocast;

namespace {

const std::string kSet = "/usr/share/assimp/models/glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/";

enum class Shape { Filled, Outline };

struct ModeCase {
    const char* name;
    int model;  // Mesh_PrimitiveMode_NN
    Shape shape;
};

class PrimitiveModesGL : public ::testing::TestWithParam<ModeCase> {};

// The model seen from its front (+Z), orthographic, 1.2 units across 120 pixels (a
// quarter pixel off centre, so that no edge runs along a pixel border), on black, lit
// from the camera's side; no errors logged.
Image render(int model) {
    test::TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    char file[64];
    std::snprintf(file, sizeof file, "Mesh_PrimitiveMode_%02d.gltf", model);
    const std::string scene = R"({"objects": [
      {"name": "Main Camera", "tag": "MainCamera", "transform": {"position": [0.0025, 0.0025, 2], "rotation": [0, 180, 0]},
       "components": [{"type": "Camera", "orthographic": true, "orthographicSize": 0.6,
                       "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0, 1]}]},
      {"name": "Sun", "transform": {"rotation": [0, 180, 0]}, "components": [{"type": "Light", "intensity": 2}]},
      {"name": "Model", "model": ")" +
                              kSet + file + R"("}]})";
    SceneLoadOptions o;
    o.importModel = importModel;
    auto built = buildScene(*e, parseJsonText(scene, "t.json"), "t.json", HALOCAST_FIXTURES, o);
    auto backend = GlBackend::create(*e.store, false, 120, 120);
    GlBackend* gl = backend.get();
    e->setRenderBackend(std::move(backend));
    e->loadScene(std::move(built));
    e.frames(1);
    EXPECT_TRUE(e.errors().empty()) << e.errors().front();
    return gl->context().display().readImage();
}

bool lit(const Image& img, int x, int y) { return img.row(y)[4 * x] > 40; }

// Lit pixels in the box [x0, x1) x [y0, y1).
int litIn(const Image& img, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += lit(img, x, y);
    return n;
}

TEST_P(PrimitiveModesGL, DrawsTheSquareAsItsModeSays) {
    if (!std::filesystem::exists(kSet)) GTEST_SKIP() << "the test-model package is not installed";
    const ModeCase& c = GetParam();
    const Image img = render(c.model);
    ASSERT_EQ(img.width, 120);
    // The square spans pixels 10..110 both ways.
    EXPECT_EQ(litIn(img, 0, 0, 120, 6) + litIn(img, 0, 114, 120, 120), 0) << "outside the square";
    const int middle = litIn(img, 30, 30, 90, 90);
    if (c.shape == Shape::Filled) {
        EXPECT_EQ(middle, 60 * 60);
        EXPECT_EQ(litIn(img, 12, 12, 108, 108), 96 * 96);
        return;
    }
    EXPECT_EQ(middle, 0);
    // Pixel (x, y) from the lower left; the figure's sides lie on pixels 9 and 110 of
    // either axis. Left and bottom sides whole, the right one up to y 0.3 (pixel 90).
    EXPECT_GE(litIn(img, 8, 12, 12, 108), 96) << "left";
    EXPECT_GE(litIn(img, 12, 8, 108, 12), 96) << "bottom";
    EXPECT_GE(litIn(img, 108, 12, 112, 88), 76) << "right";
    EXPECT_EQ(litIn(img, 108, 94, 112, 108), 0) << "right, above the lowered corner";
    // The top falls from (-0.5, 0.5) to (0.5, 0.3): 20 pixels over 100.
    for (int x = 12; x < 108; x += 8) {
        const int y = int(110 - 0.2 * (x - 10));
        EXPECT_GT(litIn(img, x, y - 2, x + 1, y + 3), 0) << "top, column " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Set, PrimitiveModesGL,
    ::testing::Values(
        ModeCase{"Points", 0, Shape::Outline}, ModeCase{"Lines", 1, Shape::Outline},
        ModeCase{"LineLoop", 2, Shape::Outline}, ModeCase{"LineStrip", 3, Shape::Outline},
        ModeCase{"TriangleStrip", 4, Shape::Filled}, ModeCase{"TriangleFan", 5, Shape::Filled},
        ModeCase{"Triangles", 6, Shape::Filled}, ModeCase{"IndexedPoints", 7, Shape::Outline},
        ModeCase{"IndexedLines", 8, Shape::Outline}, ModeCase{"IndexedLineLoop", 9, Shape::Outline},
        ModeCase{"IndexedLineStrip", 10, Shape::Outline}, ModeCase{"IndexedTriangleStrip", 11, Shape::Filled},
        ModeCase{"IndexedTriangleFan", 12, Shape::Filled}, ModeCase{"IndexedTriangles", 13, Shape::Filled},
        ModeCase{"ByteIndexedTriangles", 14, Shape::Filled}, ModeCase{"ShortIndexedTriangles", 15, Shape::Filled}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
