// WriteEXR in a whole run of the built `halocast`, with a data folder of its own (--data):
// a uniform scene's Test.exr read back by the OpenEXR library as the scene's light.

#include "platform/os/Process.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <filesystem>
#include <fstream>

using namespace halocast;

namespace {

TEST(WriteEXRRun, WritesTestExrIntoTheGivenDataFolder) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "mydata/Halocast/tools");
    std::ofstream(dir / "scene.json") << R"({"objects": [{"name": "Main Camera", "tag": "MainCamera",
        "components": [{"type": "Camera", "clearFlags": "SolidColor", "backgroundColor": [0.25, 0.5, 0.75, 1]},
                       {"type": "WriteEXR", "render": true, "HRes": 512, "WRes": 512}]}]})";
    ProcessLauncher launcher;
    RunOptions o;
    o.workingDirectory = dir.path();
    o.environment.push_back({"XDG_CONFIG_HOME", (dir / "config").string()});
    const RunResult r = launcher.run(std::string(HALOCAST_BINARY_DIR) + "/halocast",
                                     {"run", "scene.json", "--data", "mydata", "--frames", "3"}, o);
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    const auto file = dir / "mydata/Halocast/tools/Test.exr";
    ASSERT_TRUE(std::filesystem::exists(file)) << r.output << r.errorOutput;
    EXPECT_EQ(std::filesystem::file_size(file), 313u + 512u * (6u * 512u + 16u));

    Imf::InputFile in(file.c_str());
    const auto window = in.header().dataWindow();
    ASSERT_EQ(window.max.x, 511);
    ASSERT_EQ(window.max.y, 511);
    std::vector<float> channel[3];
    Imf::FrameBuffer fb;
    const char* names[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
        channel[c].resize(512 * 512);
        fb.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(channel[c].data()), 4, 4 * 512));
    }
    in.setFrameBuffer(fb);
    in.readPixels(0, 511);
    // The 8-bit target holds sRGB-encoded values, which the writer's power 2.2 brings back
    // to linear light up to the difference of the two curves (a few per cent).
    const float linear[3] = {0.25f, 0.5f, 0.75f};
    for (int c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < channel[c].size(); i += 101)
            ASSERT_NEAR(channel[c][i], linear[c], linear[c] * 0.06) << names[c] << " sample " << i;
}

}  // namespace
