// The direct video mode drawn for real: the anti-aliasing filter against a plain point
// sample, and EXR frames whose bytes the OpenEXR library reads as the scene's linear light.

#include "capture/CaptureTypes.h"
#include "capture/VRCapture.h"
#include "output/MiniExr.h"
#include "platform/draw/GlBackend.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Texture2D.h"
#include "platform/input/Input.h"
#include "platform/loop/Engine.h"
#include "platform/scene/Camera.h"
#include "platform/scene/MeshRenderer.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <array>
#include <cmath>
#include <filesystem>

using namespace halocast;

namespace {

struct Gl {
    test::TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    Gl() { e->setRenderBackend(GlBackend::create(*e.store, false, 64, 64)); }

    // A main camera that clears to `background` (linear) and records a direct video of
    // `frames` frames of `width` x `height` into <temp>/out, without the completion steps.
    VRCapture& directVideo(const glm::vec3& background, VRFormatList format, int width, int height, int frames) {
        registerCaptureTypes(e->types());
        SceneObject& cam = e->createObject("Main Camera");
        cam.setTag("MainCamera");
        auto& camera = cam.addComponent<Camera>();
        camera.clearFlags = CameraClear::SolidColor;
        camera.backgroundColor = {background.r, background.g, background.b, 1};
        auto& vr = cam.addComponent<VRCapture>();
        vr.captureType = VRCaptureList::AnimationCapture;
        vr.panoramaType = VRModeList::VideoCapture;
        vr.ImageFormatType = format;
        vr.resolution = width;
        vr.resolutionH = height;
        vr.NumberOfFramesToRender = frames;
        vr.customPath = true;
        vr.customPathFolder = e.dir.path().string() + "/";
        vr.Folder = "out";
        vr.openDestinationFolder = false;
        vr.encodeToMp4 = false;
        return vr;
    }
};

// The worst distance from 0.5 of a filtered 1-texel black-and-white checker.
struct FilterCase {
    const char* name;
    int source, target;
    double vraaWorst;  // allowed for the filter
};
HALOCAST_PRINT_AS_NAME(FilterCase)

class Filter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(Filter, RemovesTheAliasingOfAFineCheckerThatAPointSampleKeeps) {
    const auto& c = GetParam();
    Gl gl;
    auto checker = std::make_shared<Texture2D>(c.source, c.source, PixelFormat::RGBA16F, ColorSpace::Linear);
    for (int y = 0; y < c.source; ++y)
        for (int x = 0; x < c.source; ++x) {
            const float v = float((x + y) % 2);
            checker->setPixel(x, y, {v, v, v, 1});
        }
    checker->setFilterMode(FilterMode::Point);
    auto material = gl.e->resources().loadMaterial("Materials/VRAA");
    auto worst = [&](Material* through) {
        auto out = std::make_shared<RenderTexture>(c.target, c.target, 0, RenderTextureFormat::ARGBHalf);
        gl.e->renderBackend().blit(*checker, *out, through);
        Texture2D read(c.target, c.target, PixelFormat::RGBA16F, ColorSpace::Linear);
        gl.e->setActiveRenderTexture(out);
        gl.e->readPixels(read, {0, 0, c.target, c.target}, 0, 0);
        gl.e->setActiveRenderTexture(nullptr);
        double w = 0;
        for (int y = 0; y < c.target; ++y)
            for (int x = 0; x < c.target; ++x) w = std::max(w, std::abs(double(read.getPixel(x, y).g) - 0.5));
        return w;
    };
    EXPECT_LT(worst(material.get()), c.vraaWorst);
    EXPECT_GT(worst(nullptr), 0.45);  // one texel per pixel: black or white, never grey
}

INSTANTIATE_TEST_SUITE_P(VideoFilter, Filter,
                         ::testing::Values(FilterCase{"Twice", 64, 32, 1e-3}, FilterCase{"FourTimes", 128, 32, 1e-3},
                                           FilterCase{"OneAndAHalf", 48, 32, 0.12}),
                         [](const auto& info) { return std::string(info.param.name); });

// A uniform scene (the camera's clear colour, linear light) through the direct video's EXR
// frames: exactly the file size the format gives, read back by OpenEXR as that linear
// colour to half precision.
TEST(VideoFramesGL, ExrFramesHoldTheScenesLinearLight) {
    Gl gl;
    const glm::vec3 linear{0.25f, 0.5f, 0.75f};
    gl.directVideo(linear, VRFormatList::EXR_HDRI, 256, 128, 6);
    gl.e.frames(8);
    ASSERT_TRUE(gl.e.errors().empty()) << gl.e.errors().front();

    for (int n = 0; n < 5; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "img%05d.exr", n);
        const auto file = gl.e.dir / "out" / name;
        ASSERT_TRUE(std::filesystem::exists(file)) << name;
        EXPECT_EQ(std::filesystem::file_size(file), 313u + 128u * (6u * 256u + 16u)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(gl.e.dir / "out" / "img00005.exr"));

    Imf::InputFile in((gl.e.dir / "out" / "img00002.exr").c_str());
    const auto window = in.header().dataWindow();
    const int w = window.max.x + 1, h = window.max.y + 1;
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 128);
    std::vector<float> channel[3];
    Imf::FrameBuffer fb;
    const char* names[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
        channel[c].resize(std::size_t(w) * h);
        fb.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(channel[c].data()), 4, 4 * std::size_t(w)));
    }
    in.setFrameBuffer(fb);
    in.readPixels(0, h - 1);
    for (int c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < channel[c].size(); i += 97)
            ASSERT_NEAR(channel[c][i], linear[c], linear[c] * 4e-3) << names[c] << " sample " << i;
}

// The main camera renders into the supersampled target once per frame for the video and
// goes on drawing the display: a blue scene shows blue on the display in every frame of
// the recording.
TEST(VideoFramesGL, TheDisplayShowsTheSceneWhileTheVideoRecords) {
    Gl gl;
    gl.directVideo({0, 0, 1}, VRFormatList::PNG, 32, 16, 6);
    Texture2D display(64, 64, PixelFormat::RGBA8, ColorSpace::Srgb);
    for (int frame = 0; frame < 4; ++frame) {
        gl.e.frames(1);
        gl.e->setActiveRenderTexture(nullptr);
        gl.e->readPixels(display, {0, 0, 64, 64}, 0, 0);
        for (int y = 0; y < 64; y += 21)
            for (int x = 0; x < 64; x += 21) {
                const std::uint8_t* p = display.image().row(y) + 4 * x;
                ASSERT_EQ(int(p[0]) + int(p[1]), 0) << "frame " << frame << " at " << x << ", " << y;
                ASSERT_EQ(int(p[2]), 255) << "frame " << frame << " at " << x << ", " << y;
            }
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(gl.e.dir / "out"), {}), 4);
    ASSERT_TRUE(gl.e.errors().empty()) << gl.e.errors().front();
}

// The R, G and B samples of an EXR file, read by the OpenEXR library.
std::array<std::vector<float>, 3> readExr(const std::filesystem::path& file) {
    Imf::InputFile in(file.c_str());
    const auto window = in.header().dataWindow();
    const int w = window.max.x + 1, h = window.max.y + 1;
    std::array<std::vector<float>, 3> channel;
    Imf::FrameBuffer fb;
    const char* names[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
        channel[c].resize(std::size_t(w) * h);
        fb.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(channel[c].data()), 4, 4 * std::size_t(w)));
    }
    in.setFrameBuffer(fb);
    in.readPixels(0, h - 1);
    return channel;
}

// One uniform emissive scene (an unlit dome of one linear colour round the camera, the
// "Materials/TestGlow" fixture) seen three ways: the main camera rendered straight into a
// half-float target, an EXR still panorama (the engine's encoder, round to nearest) and a
// direct video EXR frame (MiniEXR: display-encoded, raised, truncated). All three hold the
// same linear value to half precision.
struct GlowScene {
    test::TestEngine e{{std::filesystem::path(HALOCAST_FIXTURES) / "resources",
                        std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    Camera* camera = nullptr;
    GlowScene() {
        e->setRenderBackend(GlBackend::create(*e.store, false, 64, 64));
        registerCaptureTypes(e->types());
        SceneObject& dome = e->createObject("Dome");
        dome.transform().setLocalScale({50, 50, 50});
        auto& mesh = dome.addComponent<MeshRenderer>();
        mesh.primitive = "sphere";
        mesh.material = "Materials/TestGlow";
        mesh.onWake();
        SceneObject& cam = e->createObject("Main Camera");
        cam.setTag("MainCamera");
        camera = &cam.addComponent<Camera>();
        camera->clearFlags = CameraClear::SolidColor;
        camera->backgroundColor = {0, 0, 0, 1};
    }
};
const glm::vec3 kGlow{0.3f, 0.6f, 0.9f};

TEST(VideoFramesGL, AnExrFrameAnExrStillAndAHalfFloatRenderOfOneSceneHoldTheSameLight) {
    std::array<float, 3> render{};
    {
        GlowScene g;
        auto target = std::make_shared<RenderTexture>(64, 32, 24, RenderTextureFormat::ARGBHalf);
        g.camera->targetTexture = target;
        g.camera->render();
        Texture2D read(64, 32, PixelFormat::RGBA16F, ColorSpace::Linear);
        g.e->setActiveRenderTexture(target);
        g.e->readPixels(read, {0, 0, 64, 32}, 0, 0);
        g.e->setActiveRenderTexture(nullptr);
        const glm::vec4 centre = read.getPixel(32, 16);
        render = {centre.r, centre.g, centre.b};
        for (int y = 0; y < 32; y += 5)
            for (int x = 0; x < 64; x += 7)
                ASSERT_EQ(glm::vec3(read.getPixel(x, y)), glm::vec3(centre))
                    << "the render is not uniform at " << x << ", " << y;
    }
    auto capture = [&](bool still) {
        GlowScene g;
        auto script = std::make_shared<ScriptedInput>();
        script->press(Key::Space, 2);
        g.e->input().addSource(script);
        auto& vr = g.camera->object().addComponent<VRCapture>();
        vr.captureType = still ? VRCaptureList::StillImage : VRCaptureList::AnimationCapture;
        vr.panoramaType = still ? VRModeList::EquidistantMono : VRModeList::VideoCapture;
        vr.ImageFormatType = VRFormatList::EXR_HDRI;
        vr.resolution = 128;
        vr.resolutionH = 64;
        vr.NumberOfFramesToRender = 4;
        vr.customPath = true;
        vr.customPathFolder = g.e.dir.path().string() + "/";
        vr.Folder = "out";
        vr.openDestinationFolder = false;
        vr.encodeToMp4 = false;
        g.e.frames(8);
        g.e->drainRoutines(16);
        EXPECT_TRUE(g.e.errors().empty()) << g.e.errors().front();
        std::filesystem::path file;
        for (auto& f : std::filesystem::directory_iterator(g.e.dir / "out"))
            if (f.path().extension() == ".exr") file = f.path();
        EXPECT_FALSE(file.empty());
        return file.empty() ? std::array<std::vector<float>, 3>{} : readExr(file);
    };
    const auto still = capture(true), frame = capture(false);
    for (int c = 0; c < 3; ++c) {
        ASSERT_FALSE(still[c].empty() || frame[c].empty());
        // One step of a half at this value for each rounding on the way.
        const float step = std::ldexp(1.0f, std::ilogb(kGlow[c]) - 10);
        EXPECT_NEAR(render[c], kGlow[c], step) << "channel " << c;
        for (std::size_t i = 0; i < frame[c].size(); i += 37)
            ASSERT_NEAR(frame[c][i], render[c], 2 * step) << "channel " << c << " frame sample " << i;
        for (std::size_t i = 0; i < still[c].size(); i += 37)
            ASSERT_NEAR(still[c][i], render[c], 2 * step) << "channel " << c << " still sample " << i;
    }
}

}  // namespace
