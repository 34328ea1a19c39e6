// FramePipeRecorder on the fake backend: the frames that go down the pipe (counted by a
// stand-in encoder that keeps the raw bytes), game-time pacing, the encoder's arguments,
// a real ffmpeg making a playable video of the asked length, and encoders that are
// missing, exit early or stop reading.

#include "platform/video/FramePipeRecorder.h"

#include "Mp4Boxes.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace halocast;
using namespace std::chrono_literals;

namespace {

struct Recording {
    test::TestEngine e;
    SceneObject* object = nullptr;
    FramePipeRecorder* rec = nullptr;
    std::filesystem::path video;

    Recording() {
        registerVideoTypes(e->types());
        object = &e->createObject("Recorded Camera");
        object->addComponent<Camera>();
        rec = &object->addComponent<FramePipeRecorder>();
        rec->setResolution = true;
        rec->width = 32;
        rec->height = 16;
        rec->frameRate = 25;
        rec->recordingLength = 1.0f;
        // A blank in the folder: the path reaches the encoder as one argument.
        video = e.dir / "a folder/clip.mp4";
        rec->outputFile = video.string();
    }
    // A stand-in encoder: keeps its arguments, one a line, and its stdin's bytes.
    void fakeEncoder(const std::string& body =
                         "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\ncat > \"$(dirname \"$0\")/raw\"\n") {
        const auto file = e.dir / "fake-ffmpeg";
        std::ofstream(file) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        rec->encoder = file.string();
    }
    std::uintmax_t rawFrames() const {
        std::error_code ec;
        return std::filesystem::file_size(e.dir / "raw", ec) / (32 * 16 * 4);
    }
};

TEST(FramePipeRecorder, WritesTheAskedGameTimeAtItsFrameRateThenClosesThePipe) {
    Recording r;
    r.fakeEncoder();
    // The game runs at 10 frames per second of game time; the video at 25: most game
    // frames cover two or three video frames.
    r.e->time().setCaptureFramerate(10);
    int framesToFinish = 0;
    while (!r.rec->finished() && framesToFinish < 30) {
        EXPECT_EQ(r.rec->runState(), RunState::Working);
        r.e.frames(1);
        ++framesToFinish;
    }
    ASSERT_TRUE(r.rec->finished());
    // Video frame i shows the first game frame at or after i / 25 s: the game frames at
    // 0, 0.1, ... 1.0 s, the last one for video frame 24 (0.96 s).
    EXPECT_EQ(framesToFinish, 11);
    EXPECT_EQ(r.rec->framesWritten(), 25);
    EXPECT_EQ(r.rec->runState(), RunState::Idle);
    r.e.frames(3);  // nothing more is written
    r.e->processes().waitTracked();
    EXPECT_EQ(r.rawFrames(), 25u);
    EXPECT_TRUE(r.e.errors().empty());

    const std::string args = readTextFile(r.e.dir / "args");
    for (const char* piece : {"\n-f\nrawvideo\n-pix_fmt\nrgba\n-video_size\n32x16\n-framerate\n25\n-i\npipe:0\n",
                              "\n-c:v\nlibx264\n-pix_fmt\nyuv420p\n"})
        EXPECT_NE(args.find(piece), std::string::npos) << args;
    EXPECT_TRUE(args.ends_with("\n" + r.video.string() + "\n")) << args;
}

TEST(FramePipeRecorder, ADisabledRecorderRecordsNothingUntilEnabled) {
    Recording r;
    r.fakeEncoder();
    r.rec->enabled = false;
    r.e.frames(5);
    EXPECT_EQ(r.rec->encoderRun(), -1);
    EXPECT_EQ(r.rec->runState(), RunState::Idle);
    r.rec->enabled = true;
    r.e->time().setCaptureFramerate(25);
    r.e.frames(25);
    EXPECT_TRUE(r.rec->finished());
    r.e->processes().waitTracked();
    EXPECT_EQ(r.rawFrames(), 25u);
}

TEST(FramePipeRecorder, ARunThatEndsEarlyClosesTheRecordingAsItIs) {
    Recording r;
    r.fakeEncoder();
    r.e->time().setCaptureFramerate(25);
    r.e.frames(7);
    EXPECT_FALSE(r.rec->finished());
    // The command line's wait after the last frame closes the pipe, or cat would wait on.
    r.e->processes().waitTracked();
    EXPECT_EQ(r.rawFrames(), 7u);
}

TEST(FramePipeRecorder, TheRealEncoderMakesAPlayableVideoOfTheAskedLength) {
    Recording r;
    r.rec->recordingLength = 2.0f;
    r.rec->frameRate = 10;
    r.e->time().setCaptureFramerate(30);
    r.e.frames(70);
    ASSERT_TRUE(r.rec->finished()) << (r.e.errors().empty() ? "" : r.e.errors().front());
    r.e->processes().waitTracked();
    ASSERT_TRUE(r.e->processes().ended(r.rec->encoderRun())->succeeded())
        << readTextFile(r.e.dir / "a folder/clip.log");
    ProcessLauncher probe;
    const RunResult info = probe.run("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                                                 "stream=codec_name,width,height,nb_read_frames:format=duration", "-of",
                                                 "default=nw=1", r.video.string()});
    ASSERT_TRUE(info.succeeded()) << info.errorOutput;
    for (const char* line : {"codec_name=h264\n", "width=32\n", "height=16\n", "nb_read_frames=20\n", "duration=2.0"})
        EXPECT_NE(info.output.find(line), std::string::npos) << info.output;
    // BT.709 in limited range, said in the stream, and the moov before the media data.
    const RunResult colour = probe.run("ffprobe", {"-v", "error", "-show_entries",
                                                   "stream=color_range,color_space,color_transfer,color_primaries",
                                                   "-of", "default=nw=1", r.video.string()});
    EXPECT_EQ(colour.output, "color_range=tv\ncolor_space=bt709\ncolor_transfer=bt709\ncolor_primaries=bt709\n");
    const test::Mp4File boxes(readFile(r.video));
    ASSERT_TRUE(boxes.ok);
    EXPECT_EQ(boxes.layout().substr(0, 10), "ftyp moov ") << boxes.layout();
}

struct BadEncoder {
    const char* name;
    const char* body;     // the stand-in's script, or nullptr for a program that is not there
    const char* message;  // in the error line
};
HALOCAST_PRINT_AS_NAME(BadEncoder)

class RecorderEncoder : public ::testing::TestWithParam<BadEncoder> {};

TEST_P(RecorderEncoder, FailsOnceWithAClearErrorAndTheSceneGoesOn) {
    Recording r;
    r.rec->width = 256;
    r.rec->height = 256;  // a frame is more than a pipe holds
    if (GetParam().body)
        r.fakeEncoder(GetParam().body);
    else
        r.rec->encoder = (r.e.dir / "no-such-ffmpeg").string();
    r.rec->patience = 300ms;
    r.e->time().setCaptureFramerate(25);
    const auto t0 = std::chrono::steady_clock::now();
    r.e.frames(30);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s);
    EXPECT_EQ(r.e->time().frameCount(), 30);
    const auto errors = r.e.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("FramePipeRecorder on 'Recorded Camera'"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(GetParam().message), std::string::npos) << errors[0];
    ASSERT_TRUE(r.rec->failure());
    EXPECT_FALSE(r.rec->enabled);
    EXPECT_EQ(r.rec->runState(), RunState::Idle);
    r.e->processes().signalTracked(SIGTERM);
    r.e->processes().waitTracked();
}

INSTANTIATE_TEST_SUITE_P(
    FramePipeRecorder, RecorderEncoder,
    ::testing::Values(BadEncoder{"Missing", nullptr, "could not start"},
                      BadEncoder{"ExitsAtOnce", "echo 'no encoder here' >&2\nexit 3\n", "exited with status 3"},
                      BadEncoder{"ExitsAfterAFewFrames", "head -c 600000 > /dev/null\nexit 0\n",
                                 "before the recording was complete"},
                      BadEncoder{"StopsReading", "head -c 300000 > /dev/null\nsleep 30\n", "took no frame data"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FramePipeRecorder, NothingToRecordIsOneErrorAndNoEncoder) {
    Recording r;
    r.fakeEncoder();
    r.rec->recordingLength = 0.0f;
    r.e.frames(3);
    ASSERT_EQ(r.e.errors().size(), 1u);
    EXPECT_NE(r.e.errors()[0].find("nothing to record"), std::string::npos);
    EXPECT_EQ(r.rec->encoderRun(), -1);
}

}  // namespace
