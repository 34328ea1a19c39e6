// `halocast run --window` in a real X server (Xvfb), drawing and presenting frames.

#include "platform/image/ImageCodec.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

using namespace halocast;

// Runs the built program on a virtual X screen for four frames, then decodes the picture it saved
// at frame 3 and checks the window's 1280 x 720 pixels.
TEST(Window, RunsInAnXServerAndTakesScreenshots) {
    test::TempDir cwd;
    ProcessLauncher launcher;
    RunOptions o;
    o.workingDirectory = cwd.path();
    o.environment.push_back({"XDG_CONFIG_HOME", (cwd / "config").string()});
    // Makes SDL use X11, so that the window opens on the server xvfb-run starts.
    o.environment.push_back({"SDL_VIDEODRIVER", "x11"});
    const std::string binary = std::string(HALOCAST_BINARY_DIR) + "/halocast";
    // `-a` picks a free display number, so runs side by side do not collide; the screen is larger
    // than the window.
    auto r = launcher.run("xvfb-run",
                          {"-a", "-s", "-screen 0 1400x800x24", binary, "run", "--window", "--frames", "4",
                           "--screenshot", "3:window.png"},
                          o);
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    auto png = decodePng(readFile(cwd / "window.png"));
    ASSERT_TRUE(png.ok()) << png.error;
    EXPECT_EQ(png.image.width, 1280);
    EXPECT_EQ(png.image.height, 720);
}
