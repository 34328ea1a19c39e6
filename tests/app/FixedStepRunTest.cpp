// Headless runs of the built `halocast` on the demo scene (its models move with game
// time), without a capture: game time steps 1 / --fps per frame, so the same command
// shows the same frames every time, and frame n shows the scene at n / fps seconds.

#include "platform/os/Files.h"
#include "support/BinaryRuns.h"

#include <gtest/gtest.h>

using namespace halocast;

namespace {

struct FixedStep : test::BinaryRuns {
    // The display after each of `frames` as PNG bytes: a run of the demo scene with its
    // capture off, and `extra` options.
    std::vector<std::string> shots(const std::vector<long>& frames, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"run", "--set", "Main Camera/VRCapture.enabled=false", "--frames",
                                      std::to_string(frames.back() + 1)};
        for (long f : frames) {
            args.push_back("--screenshot");
            args.push_back(std::to_string(f) + ":shot" + std::to_string(f) + ".png");
        }
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
        std::vector<std::string> out;
        for (long f : frames) out.push_back(readTextFile(cwd / ("shot" + std::to_string(f) + ".png")));
        return out;
    }
};

TEST_F(FixedStep, TheSameRunShowsTheSameFrames) {
    const auto first = shots({13, 14});
    const auto second = shots({13, 14});
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(first[0], first[1]) << "the scene does not move between frames 13 and 14";
    EXPECT_EQ(first[1], second[1]) << "frame 14 differs between two runs";
}

// 14 frames at 30 per second and 7 at 15 are the same 7/15 s of game time.
TEST_F(FixedStep, FrameNShowsTheSceneAtNOverFps) {
    const auto thirty = shots({14}, {"--fps", "30"});
    const auto fifteen = shots({7}, {"--fps", "15"});
    EXPECT_EQ(thirty.at(0), fifteen.at(0));
    EXPECT_EQ(shots({14}).at(0), thirty.at(0)) << "30 per second is the default";
}

}  // namespace
