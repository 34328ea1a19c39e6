/*
 * Checks how GL contexts are made, become current and go away, partly in this process and partly
 * in a child. The in-process tests read the shared headless context, present through a window
 * context and build two contexts in turn. The others go through runProbe, which starts a small
 * program with a changed environment and collects its exit code and both output streams. A fresh
 * process is needed there because driver settings taken from the environment must be in place
 * before GL is loaded.
 */
#include "platform/gpu/GpuContext.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "GpuTestSupport.h"
#include "platform/gpu/Display.h"
#include "platform/gpu/GpuError.h"

extern char** environ;

namespace halocast {
namespace {

TEST(GpuContextGLTest, HeadlessContextIsCoreProfileAndCurrent) {
    GpuContext& ctx = test::gpu();
    EXPECT_EQ(GpuContext::current(), &ctx);
    EXPECT_GE(ctx.glVersion(), 33);
    EXPECT_NE(ctx.versionString().find("Core Profile"), std::string::npos) << ctx.versionString();
    EXPECT_GE(ctx.maxTextureSize(), 2048);
    EXPECT_FALSE(ctx.hasWindow());
    EXPECT_EQ(ctx.display().width(), 1280);
    EXPECT_EQ(ctx.display().height(), 720);
}

struct ProbeResult {
    // Stays -1 when the spawn itself fails, which matches neither the 0 nor the 1 the tests
    // expect.
    int exitCode = -1;
    std::string out, err;
};

// A file that cannot be opened yields an empty string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the probe with `extraEnv` added to this process's environment.
ProbeResult runProbe(const std::vector<std::string>& extraEnv) {
    // The process id keeps parallel test processes apart. Calls within one process reuse the same
    // two names, which works because each call waits for its child and removes the files before it
    // returns.
    const std::string base = ::testing::TempDir() + "gpu_probe_" + std::to_string(getpid());
    const std::string outPath = base + ".out", errPath = base + ".err";
    // The extra entries go in front of the inherited ones, so a lookup that scans from the start
    // finds them before an inherited variable of the same name.
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // Holds raw pointers into the strings of env, so it is filled only once env has stopped
    // growing; a reallocation would leave them dangling.
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = HALOCAST_GPU_PROBE;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to files and not pipes, so the parent can simply wait: no full pipe can block
    // the child.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ProbeResult r;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal reports 128 plus the signal number, as shells do: signal 11
        // gives 139, so a crash is not mistaken for the clean exit code 1.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return r;
}

TEST(GpuContextGLTest, ProbeSucceedsInThisEnvironment) {
    const ProbeResult r = runProbe({});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("ok ", 0), 0u) << r.out;
}

struct BrokenEnvironment {
    const char* name;
    std::vector<std::string> env;
};

class GpuContextFailureGLTest : public ::testing::TestWithParam<BrokenEnvironment> {};

// A machine without usable GL: one clear line, a clean exit code, nothing on stderr.
TEST_P(GpuContextFailureGLTest, ThrowsOneClearLineAndKeepsStderrQuiet) {
    const ProbeResult r = runProbe(GetParam().env);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("no usable OpenGL: ", 0), 0u) << r.out;
    // Must come before the newline check: on an empty string find() gives npos and size() - 1
    // wraps to the same value, so that check would pass.
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "more than one line: " << r.out;
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Environments, GpuContextFailureGLTest,
    ::testing::Values(BrokenEnvironment{"NoDriverFiles", {"LIBGL_DRIVERS_PATH=/nonexistent-drivers"}},
                      BrokenEnvironment{"NoEglVendor", {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The window mode with SDL's off-screen video driver (no X server needed): the frame
// draws into the Display, present() blits it to the window's buffer, scaled to fit.
TEST(GpuContextGLTest, WindowContextPresentsTheDisplay) {
    // Has to happen before the window is made, since SDL picks its video driver when it
    // initialises video.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto window = GpuContext::createWindow("Halocast test", 320, 180);
    ASSERT_TRUE(window->hasWindow());
    EXPECT_EQ(GpuContext::current(), window.get());
    EXPECT_GE(window->glVersion(), 33);
    ASSERT_EQ(window->windowWidth(), 320);
    ASSERT_EQ(window->windowHeight(), 180);

    Display& display = window->display();
    // Twice the window's size in both directions, so present() really has to scale, while the
    // equal aspect ratio leaves no bars.
    display.resize(640, 360);
    glBindFramebuffer(GL_FRAMEBUFFER, display.target().framebuffer());
    glViewport(0, 0, 640, 360);
    // The expected byte follows from the sRGB curve: 1.055 * 0.5^(1/2.4) - 0.055 is about 0.7354,
    // and times 255 that is 187.5, rounded to 188.
    glClearColor(0.5f, 0.f, 0.f, 1.f);  // linear; the display stores sRGB 188
    glClear(GL_COLOR_BUFFER_BIT);
    display.present();

    // The off-screen driver's window is a single-buffered surface: what was presented
    // is still there to read.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::uint8_t pixel[4] = {};
    glReadPixels(160, 90, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(int(pixel[0]), 188) << "the stored sRGB bytes reach the window unchanged";
    EXPECT_EQ(int(pixel[1]), 0);
    // Presenting scales only the copy in the window; the display keeps its own resolution.
    EXPECT_EQ(display.readImage().width, 640);
}

TEST(GpuContextGLTest, ContextsCanBeMadeOneAfterAnother) {
    // Only the number is kept, because the first context is destroyed at the end of the inner
    // scope.
    std::uint64_t first = 0;
    {
        auto a = GpuContext::headless();
        first = a->id();
        EXPECT_EQ(GpuContext::current(), a.get());
    }
    // Destroying the current context must also clear current(), or it would point at a dead object
    // until the next one is made.
    EXPECT_EQ(GpuContext::current(), nullptr);
    auto b = GpuContext::headless();
    EXPECT_NE(b->id(), first);
    EXPECT_GE(b->maxTextureSize(), 2048);
}

}  // namespace
}  // namespace halocast
