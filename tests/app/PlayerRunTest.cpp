// The whole player, headless: `halocast play` on the bundled clip with a scripted head.
// The gaze rests on PLAY for 2 s, the clip plays to its end, the menu appears 2 s later,
// the gaze rests on QUIT, and the run exits 0. The screenshots (filling ring, playing
// video, menu) show both eyes side by side.

#include "platform/image/ImageCodec.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace halocast;

namespace {

const std::string kBinary = std::string(HALOCAST_BINARY_DIR) + "/halocast";

Image loadPng(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    DecodedImage d = decodePng(bytes);
    EXPECT_TRUE(d.ok()) << file << ": " << d.error;
    return std::move(d.image);
}

// Pixels of the eye (0 left half, 1 right half) close to `rgb`.
int countNear(const Image& img, int eye, glm::ivec3 rgb, int tolerance = 40) {
    const int bpp = img.format == PixelFormat::RGB8 ? 3 : 4, half = img.width / 2;
    int n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = eye * half; x < (eye + 1) * half; ++x) {
            const std::uint8_t* p = img.row(y) + x * bpp;
            if (std::abs(p[0] - rgb.r) <= tolerance && std::abs(p[1] - rgb.g) <= tolerance &&
                std::abs(p[2] - rgb.b) <= tolerance)
                ++n;
        }
    return n;
}

TEST(PlayerRun, PlaysTheBundledClipToItsEndAndQuitsThroughTheMenu) {
    test::TempDir cwd;
    ProcessLauncher launcher;
    RunOptions o;
    o.workingDirectory = cwd.path();
    o.environment.push_back({"XDG_CONFIG_HOME", (cwd / "config").string()});
    // Up at nothing, PLAY from frame 20 (the panel straight ahead), up again while the clip
    // plays, then QUIT on the menu (14° left, 20° down) from frame 250.
    const auto r = launcher.run(
        kBinary,
        {"play",         "--frames",    "600",         "--head",       "0,40@0",      "--head",       "0,40@19",
         "--head",       "0,0@20",      "--head",      "0,0@99",       "--head",      "0,40@100",     "--head",
         "0,40@249",     "--head",      "-14,-20@250", "--screenshot", "50:ring.png", "--screenshot", "130:playing.png",
         "--screenshot", "280:menu.png"},
        o);
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    EXPECT_EQ(r.errorOutput, "");
    // The program's lines in this order: the start, the end of the clip ("1"), the menu
    // ("2"), the quit.
    std::size_t at = 0;
    for (const char* line : {"video plAY\n", "\n1\n", "\n2\n", "quit by the scene"}) {
        const auto next = r.output.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << " after offset " << at << " in\n" << r.output;
        at = next;
    }
    EXPECT_EQ(r.output.find("video Pause"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("was never reached"), std::string::npos) << r.output;

    const glm::ivec3 ring{255, 228, 124}, button{111, 170, 146}, black{0, 0, 0};
    const Image filling = loadPng(cwd / "ring.png"), playing = loadPng(cwd / "playing.png"),
                menu = loadPng(cwd / "menu.png");
    for (int eye : {0, 1}) {
        // The ring about half full after 1 s of the 2, over a black sphere (nothing plays yet).
        const int ringPixels = countNear(filling, eye, ring);
        EXPECT_GT(ringPixels, 500) << "eye " << eye;
        EXPECT_GT(countNear(filling, eye, black, 8), filling.width * filling.height / 4) << "eye " << eye;
        // The clip plays: its sky and scene fill the eye where the sphere was black.
        EXPECT_LT(countNear(playing, eye, black, 8), 100) << "eye " << eye;
        // The menu's buttons.
        EXPECT_GT(countNear(menu, eye, button, 12), 2000) << "eye " << eye;
    }
}

}  // namespace
