// WriteEXR on the fake backend: one file per request in the tool directory of the test's
// own data folder, the requested sizes converted to 16 bits, and the requests that write
// nothing. Pixels are checked by the GL test (tests/output/gl).

#include "capture/CaptureTypes.h"
#include "output/WriteExr.h"

#include "platform/gpu/RenderTexture.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace halocast;

namespace {

// A tagged main camera carrying WriteEXR, with the tool directory already made in the data folder.
// `camera` and `w` point at objects the engine made, and `file` is where an accepted request ends
// up; a test asks for it by setting `w->render` and running a frame.
struct ExrScene {
    test::TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    SceneObject* camera = nullptr;
    WriteEXR* w = nullptr;
    std::filesystem::path file;

    ExrScene() {
        registerCaptureTypes(e->types());
        camera = &e->createObject("Main Camera");
        camera->setTag("MainCamera");
        camera->addComponent<Camera>();
        w = &camera->addComponent<WriteEXR>();
        // The data folder is the test's own: <temp>/data.
        std::filesystem::create_directories(e.dir / "data/Halocast/tools");
        file = e.dir / "data/Halocast/tools/Test.exr";
    }
};

TEST(WriteEXR, EachRequestWritesOneFileAndIsCleared) {
    ExrScene s;
    s.e.frames(2);
    EXPECT_FALSE(std::filesystem::exists(s.file));  // no request, no file
    ASSERT_TRUE(s.w->rt && s.w->screenShot);
    EXPECT_EQ(s.w->rt->format(), RenderTextureFormat::ARGBHalf);  // until the first request

    s.w->render = true;
    s.e.frames(1);
    EXPECT_FALSE(s.w->render);
    ASSERT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    ASSERT_TRUE(std::filesystem::exists(s.file));
    // The size is 313 bytes plus WRes rows of 6 bytes per pixel and 16 more: 313 + 512 * 3088 =
    // 1581369. The smaller request below gives 313 + 32 * 400 = 13113, so HRes sets the row length
    // and WRes the number of rows.
    EXPECT_EQ(std::filesystem::file_size(s.file), 313u + 512u * (6u * 512u + 16u));
    // Compared as strings, since comparing paths would ignore the doubled slash before the file
    // name.
    EXPECT_EQ(s.w->outputPath().string(), (s.e.dir / "data").string() + "/Halocast/tools//Test.exr");
    // The request replaced the targets: 8-bit filter target and read-back.
    EXPECT_EQ(s.w->rt->format(), RenderTextureFormat::ARGB32);
    EXPECT_EQ(s.w->screenShot->format(), PixelFormat::RGBA8);
    EXPECT_EQ(s.w->unfilteredRt->format(), RenderTextureFormat::ARGBHalf);
    EXPECT_EQ(s.w->unfilteredRt->width(), 512);

    // A smaller request replaces the file.
    s.w->HRes = 64;
    s.w->WRes = 32;
    s.w->render = true;
    s.e.frames(1);
    EXPECT_EQ(std::filesystem::file_size(s.file), 313u + 32u * (6u * 64u + 16u));
}

struct RefusedCase {
    const char* name;
    int hres, wres;
    // A part of the error line, not the whole of it.
    const char* message;
};
HALOCAST_PRINT_AS_NAME(RefusedCase)

class WriteEXRRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(WriteEXRRefused, WritesNothingLogsOnceAndTakesTheNextRequest) {
    const auto& c = GetParam();
    ExrScene s;
    s.w->HRes = c.hres;
    s.w->WRes = c.wres;
    s.w->render = true;
    // Three frames with one error: the refusal clears the request, so it is not tried again on the
    // next frame.
    s.e.frames(3);
    ASSERT_EQ(s.e.errors().size(), 1u);
    EXPECT_NE(s.e.errors()[0].find(c.message), std::string::npos) << s.e.errors()[0];
    EXPECT_FALSE(std::filesystem::exists(s.file));
    EXPECT_FALSE(s.w->render);
    s.w->HRes = s.w->WRes = 512;
    s.w->render = true;
    s.e.frames(1);
    EXPECT_TRUE(std::filesystem::exists(s.file));
}

// 65536 is one more than 16 bits can hold. 1024x512 is within that range on both sides but asks
// for 524288 pixels, more than were read back, so it is refused with a different message.
INSTANTIATE_TEST_SUITE_P(WriteEXR, WriteEXRRefused,
                         ::testing::Values(RefusedCase{"NegativeWidth", -1, 512, "WriteEXR.HRes is -1"},
                                           RefusedCase{"HeightBeyond16Bits", 512, 65536, "WriteEXR.WRes is 65536"},
                                           RefusedCase{"MorePixelsThanReadBack", 1024, 512,
                                                       "samples for a 1024x512 image"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteEXR, WithoutAMainCameraSaysSoAndWritesNothing) {
    ExrScene s;
    // WriteEXR stays on the camera and still sees the request; just the lookup of a main camera by
    // its tag fails.
    s.camera->setTag("Untagged");
    s.w->render = true;
    s.e.frames(1);
    ASSERT_EQ(s.e.errors().size(), 1u);
    EXPECT_EQ(s.e.errors()[0],
              "There are no cameras with MAIN CAMERA tag in scene. Please assign MAIN CAMERA tag to your camera");
    EXPECT_FALSE(std::filesystem::exists(s.file));
}

}  // namespace
