// The frame loop drawing through the GL backend: scene files with imported models,
// cameras, the UI pass, and reading pixels back from the engine's active render texture.

#include "platform/draw/GlBackend.h"

#include "platform/assets/ModelImport.h"
#include "platform/assets/SceneFile.h"
#include "platform/gpu/Display.h"
#include "platform/gpu/Texture2D.h"
#include "platform/scene/Camera.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/ui/UiImage.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace halocast;

namespace {

struct Centroid {
    double x = 0, y = 0;
    int n = 0;
};

// Display pixels come bottom row first (y up).
template <class Pred>
Centroid centroid(const Image& img, Pred pred) {
    Centroid c;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const std::uint8_t* p = img.row(y) + x * 4;
            if (pred(p[0], p[1], p[2])) {
                c.x += x, c.y += y, ++c.n;
            }
        }
    if (c.n) c.x /= c.n, c.y /= c.n;
    return c;
}

struct SceneGL : ::testing::Test {
    test::TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    GlBackend* gl = nullptr;

    void start(const std::string& sceneJson, int w = 320, int h = 180) {
        SceneLoadOptions o;
        o.importModel = importModel;
        auto scene = buildScene(*e, parseJsonText(sceneJson, "t.json"), "t.json", HALOCAST_FIXTURES, o);
        auto b = GlBackend::create(*e.store, false, w, h);
        gl = b.get();
        e->setRenderBackend(std::move(b));
        e->loadScene(std::move(scene));
    }
    Image frame() {
        e.frames(1);
        return gl->context().display().readImage();
    }
    void only(const std::string& path) {
        for (SceneObject* o : e->scene().allObjects())
            if (o->getComponent<MeshRenderer>()) o->setActive(o->path() == path);
    }
};

const std::string kFixtureScene = R"({"objects": [
  {"name": "Main Camera", "tag": "MainCamera",
   "components": [{"type": "Camera", "fieldOfView": 90, "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0, 1]}]},
  {"name": "Light", "components": [{"type": "Light", "intensity": 1.5}]},
  {"name": "Model", "model": "gltf/asymmetric.gltf"}]})";

TEST_F(SceneGL, ImportedModelKeepsItsHandedness) {
    start(kFixtureScene);
    // The marker stands at glTF -X: the asset's own right, which is our +X, so a camera
    // looking +Z sees it on the right of its picture (and above, at y = 1).
    only("Model/Marker");
    Image marker = frame();
    auto m = centroid(marker, [](int r, int g, int b) { return r + g + b > 30; });
    ASSERT_GT(m.n, 50);
    EXPECT_GT(m.x, marker.width * 0.5);
    EXPECT_GT(m.y, marker.height * 0.5);

    // The lettered sign reads the right way round: red top-left, green top-right, blue
    // bottom-left, yellow bottom-right.
    only("Model/Sign");
    Image sign = frame();
    // Colours by dominance, whatever the light does to their brightness.
    auto red = centroid(sign, [](int r, int g, int b) { return r > g + 60 && r > b + 60; });
    auto green = centroid(sign, [](int r, int g, int b) { return g > r + 60 && g > b + 60; });
    auto blue = centroid(sign, [](int r, int g, int b) { return b > r + 60 && b > g + 60; });
    auto yellow = centroid(sign, [](int r, int g, int b) { return r > b + 60 && g > b + 60 && std::abs(r - g) < 40; });
    ASSERT_GT(red.n, 0);
    ASSERT_GT(green.n, 0);
    ASSERT_GT(blue.n, 0);
    ASSERT_GT(yellow.n, 0);
    EXPECT_LT(red.x, green.x);
    EXPECT_GT(red.y, blue.y);
    EXPECT_LT(blue.x, yellow.x);
    EXPECT_GT(green.y, yellow.y);
}

TEST_F(SceneGL, CamerasRenderIntoTargetsAndTheDisplayWithCullingMasks) {
    start(R"({"objects": [
      {"name": "Main Camera", "tag": "MainCamera",
       "components": [{"type": "Camera", "clearFlags": "SolidColor", "backgroundColor": [0, 0, 1, 1], "cullingMask": 1}]},
      {"name": "Red", "layer": 0, "transform": {"position": [-1, 0, 5]},
       "components": [{"type": "MeshRenderer", "primitive": "cube", "material": "Materials/Default"}]},
      {"name": "Hidden", "layer": 11, "transform": {"position": [1, 0, 5]},
       "components": [{"type": "MeshRenderer", "primitive": "cube", "material": "Materials/Default"}]}]})");
    Image img = frame();
    // Layer 11 is outside the mask: only the left cube is drawn.
    auto lit = centroid(img, [](int r, int, int b) { return r > b; });
    ASSERT_GT(lit.n, 100);
    EXPECT_LT(lit.x, img.width * 0.5);

    // The same camera with a target draws there and leaves the display alone.
    auto* cam = e->mainCamera();
    cam->backgroundColor = {0, 1, 0, 1};
    cam->targetTexture = e->texturePool().getTemporary(64, 64, 24, RenderTextureFormat::ARGB32);
    Image display = frame();
    const std::uint8_t* centre = display.row(display.height / 2) + (display.width / 2) * 4;
    EXPECT_LT(centre[1], 100);  // not the green of the target's clear
    e->texturePool().releaseTemporary(cam->targetTexture);
    cam->targetTexture = nullptr;
}

TEST_F(SceneGL, UiImagesDrawWithTheirFill) {
    start(R"({"objects": [
      {"name": "Main Camera", "tag": "MainCamera",
       "components": [{"type": "Camera", "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0, 1]}]},
      {"name": "Bar", "components": [{"type": "UiImage", "rect": [0, 0, 1, 1], "color": [1, 1, 1, 1], "fillAmount": 0.25}]}]})");
    Image img = frame();
    auto white = centroid(img, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
    EXPECT_NEAR(double(white.n) / (img.width * img.height), 0.25, 0.02);
    EXPECT_LT(white.x, img.width * 0.25);
}

TEST_F(SceneGL, ReadPixelsReadsTheActiveRenderTextureOrElseTheDisplay) {
    start(R"({"objects": [
      {"name": "Main Camera", "tag": "MainCamera",
       "components": [{"type": "Camera", "clearFlags": "SolidColor", "backgroundColor": [1, 0, 0, 1]}]}]})",
          64, 32);
    e.frames(1);
    auto target = e->texturePool().getTemporary(8, 8, 0, RenderTextureFormat::ARGB32);
    Camera* cam = e->mainCamera();
    cam->backgroundColor = {0, 0, 1, 1};
    cam->targetTexture = target;
    cam->render();
    cam->targetTexture = nullptr;

    Texture2D fromTarget(4, 4), fromDisplay(4, 4);
    e->setActiveRenderTexture(target);
    e->readPixels(fromTarget, {2, 2, 4, 4}, 0, 0);
    e->setActiveRenderTexture(nullptr);
    e->readPixels(fromDisplay, {30, 10, 4, 4}, 0, 0);
    EXPECT_EQ(fromTarget.getPixel(1, 1).b, 1.0f);
    EXPECT_EQ(fromTarget.getPixel(1, 1).r, 0.0f);
    EXPECT_EQ(fromDisplay.getPixel(1, 1).r, 1.0f);
    EXPECT_EQ(fromDisplay.getPixel(1, 1).b, 0.0f);
    // A rectangle outside the source is refused, whichever the source is.
    e->setActiveRenderTexture(target);
    EXPECT_THROW(e->readPixels(fromTarget, {6, 6, 4, 4}, 0, 0), std::invalid_argument);
    e->setActiveRenderTexture(nullptr);
    e->texturePool().releaseTemporary(target);
}

// A headless run draws the display only for its screenshots: a camera without a target
// and the UI pass leave it untouched in the other frames, while render textures are drawn
// in every frame.
TEST_F(SceneGL, UnseenDisplayIsDrawnOnlyForScreenshots) {
    start(R"({"objects": [
      {"name": "Main Camera", "tag": "MainCamera",
       "components": [{"type": "Camera", "clearFlags": "SolidColor", "backgroundColor": [1, 0, 0, 1]}]},
      {"name": "Target", "components": [{"type": "Camera", "clearFlags": "SolidColor", "backgroundColor": [0, 0, 1, 1]}]},
      {"name": "Bar", "components": [{"type": "UiImage", "rect": [0, 0, 0.5, 1], "color": [1, 1, 1, 1]}]}]})",
          64, 32);
    const auto shot = std::filesystem::temp_directory_path() / "halocast-unseen-display.png";
    gl->addScreenshot({2, shot});
    gl->setDrawUnseenDisplay(false);
    Camera* target = e->scene().find("Target")->getComponent<Camera>();
    target->targetTexture = e->texturePool().getTemporary(8, 8, 0, RenderTextureFormat::ARGB32);

    auto at = [](const Image& img, int x) { return img.row(img.height / 2) + x * 4; };
    auto targetBlue = [&] {
        Texture2D read(8, 8);
        e->setActiveRenderTexture(target->targetTexture);
        e->readPixels(read, {0, 0, 8, 8}, 0, 0);
        e->setActiveRenderTexture(nullptr);
        return read.getPixel(4, 4).b;
    };
    const Image before = gl->context().display().readImage();
    for (long frame = 0; frame < 3; ++frame) {
        target->backgroundColor = {0, 0, float(frame % 2), 1};
        e.frames(1);
        const Image display = gl->context().display().readImage();
        EXPECT_EQ(targetBlue(), float(frame % 2)) << "frame " << frame;
        if (frame < 2) {
            // Never drawn: the display keeps what it had, neither the camera's red nor the bar.
            EXPECT_EQ(display.pixels, before.pixels) << "frame " << frame;
            EXPECT_FALSE(std::filesystem::exists(shot));
        } else {
            EXPECT_GT(at(display, 48)[0], 200);  // the camera's red
            EXPECT_GT(at(display, 8)[1], 200);   // the white bar
            EXPECT_TRUE(std::filesystem::exists(shot));
        }
    }
    std::filesystem::remove(shot);
    e->texturePool().releaseTemporary(target->targetTexture);
    target->targetTexture = nullptr;
}

}  // namespace
