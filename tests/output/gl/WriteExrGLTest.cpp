// WriteEXR in a whole run of the built `halocast`, with a data folder of its own (--data):
// Test.exr read back by the OpenEXR library as the scene's light, the right way up, while
// the display goes on showing the scene.

#include "platform/image/ImageCodec.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <array>
#include <filesystem>
#include <fstream>

using namespace halocast;

namespace {

// The R, G and B samples of Test.exr, line by line as the file stores them (line 0 is
// the top of the picture in every reader: increasing y goes down).
std::array<std::vector<float>, 3> readTestExr(const std::filesystem::path& file) {
    Imf::InputFile in(file.c_str());
    const auto window = in.header().dataWindow();
    EXPECT_EQ(window.max.x, 511);
    EXPECT_EQ(window.max.y, 511);
    std::array<std::vector<float>, 3> channel;
    Imf::FrameBuffer fb;
    const char* names[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
        channel[c].resize(512 * 512);
        fb.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(channel[c].data()), 4, 4 * 512));
    }
    in.setFrameBuffer(fb);
    in.readPixels(0, 511);
    return channel;
}

RunResult runHalocast(const test::TempDir& dir, const std::vector<std::string>& args) {
    ProcessLauncher launcher;
    RunOptions o;
    o.workingDirectory = dir.path();
    o.environment.push_back({"XDG_CONFIG_HOME", (dir / "config").string()});
    return launcher.run(std::string(HALOCAST_BINARY_DIR) + "/halocast", args, o);
}

TEST(WriteEXRRun, WritesTestExrIntoTheGivenDataFolder) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "mydata/Halocast/tools");
    std::ofstream(dir / "scene.json") << R"({"objects": [{"name": "Main Camera", "tag": "MainCamera",
        "components": [{"type": "Camera", "clearFlags": "SolidColor", "backgroundColor": [0.25, 0.5, 0.75, 1]},
                       {"type": "WriteEXR", "render": true, "HRes": 512, "WRes": 512}]}]})";
    const RunResult r = runHalocast(dir, {"run", "scene.json", "--data", "mydata", "--frames", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    const auto file = dir / "mydata/Halocast/tools/Test.exr";
    ASSERT_TRUE(std::filesystem::exists(file)) << r.output << r.errorOutput;
    EXPECT_EQ(std::filesystem::file_size(file), 313u + 512u * (6u * 512u + 16u));

    const auto channel = readTestExr(file);
    // The 8-bit target holds sRGB-encoded values, which the writer's power 2.2 brings back
    // to linear light up to the difference of the two curves (a few per cent).
    const float linear[3] = {0.25f, 0.5f, 0.75f};
    const char* names[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < channel[c].size(); i += 101)
            ASSERT_NEAR(channel[c][i], linear[c], linear[c] * 0.06) << names[c] << " sample " << i;
}

// A level camera over a red floor under a blue sky: the sky is the upper half of the
// picture, so the file's first lines are blue and its last ones red. The screenshot of a
// frame after the request shows the same view on the display.
TEST(WriteEXRRun, TheSkyIsOnTopInTheFileAndOnTheDisplay) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "mydata/Halocast/tools");
    std::ofstream(dir / "scene.json") << R"({"objects": [
        {"name": "Main Camera", "tag": "MainCamera",
         "components": [{"type": "Camera", "clearFlags": "SolidColor", "backgroundColor": [0, 0, 1, 1]},
                        {"type": "WriteEXR", "render": true}]},
        {"name": "Floor", "transform": {"position": [0, -1.5, 0], "scale": [400, 1, 400]},
         "components": [{"type": "MeshRenderer", "primitive": "cube", "material": "Materials/TestRed"}]}]})";
    const std::string fixtures = std::string(HALOCAST_FIXTURES) + "/resources";
    const RunResult r = runHalocast(dir, {"run", "scene.json", "--data", "mydata", "--resources", fixtures, "--frames",
                                          "4", "--screenshot", "2:shot.png"});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;

    const auto channel = readTestExr(dir / "mydata/Halocast/tools/Test.exr");
    auto at = [&](int c, int x, int line) { return channel[c][std::size_t(line) * 512 + std::size_t(x)]; };
    // The horizon is the middle line; a band either side of it is left out.
    for (int line : {0, 100, 200, 311, 411, 511})
        for (int x : {0, 255, 511}) {
            const bool sky = line < 256;
            EXPECT_NEAR(at(0, x, line), sky ? 0.0f : 1.0f, 0.02f) << "R at line " << line << ", x " << x;
            EXPECT_NEAR(at(2, x, line), sky ? 1.0f : 0.0f, 0.02f) << "B at line " << line << ", x " << x;
        }

    // The display: blue above the horizon, red below (PNG rows decode bottom first).
    auto png = decodePng(readFile(dir / "shot.png"));
    ASSERT_TRUE(png.ok()) << png.error;
    const Image& img = png.image;
    const int ch = bytesPerPixel(img.format);
    for (int y : {img.height / 8, img.height - 1 - img.height / 8}) {
        const bool sky = y > img.height / 2;
        const std::uint8_t* p = img.row(y) + std::size_t(img.width / 2) * std::size_t(ch);
        EXPECT_EQ(int(p[0]), sky ? 0 : 255) << "display row " << y;
        EXPECT_EQ(int(p[2]), sky ? 255 : 0) << "display row " << y;
    }
}

}  // namespace
