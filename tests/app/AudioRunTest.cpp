// Whole audio passes of the built `halocast` (headless: the null sink), and the WAV file
// going into the video of a later frame pass, with the real ffmpeg and ffprobe. The
// WAV files are read back through libsndfile.

#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/video/Mp4Boxes.h"
#include "support/BinaryRuns.h"

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace halocast;

namespace {

const std::string kCapture = "Main Camera/VRCapture.";

struct Wav {
    SF_INFO info{};
    std::vector<float> samples;
    std::uintmax_t size = 0;
    std::uint32_t riff = 0, data = 0;
    std::string error;
};

Wav readWav(const std::filesystem::path& p) {
    Wav w;
    std::error_code ec;
    w.size = std::filesystem::file_size(p, ec);
    std::ifstream in(p, std::ios::binary);
    unsigned char h[44] = {};
    in.read(reinterpret_cast<char*>(h), 44);
    auto le32 = [&](int at) {
        return std::uint32_t(h[at]) | std::uint32_t(h[at + 1]) << 8 | std::uint32_t(h[at + 2]) << 16 |
               std::uint32_t(h[at + 3]) << 24;
    };
    w.riff = le32(4);
    w.data = le32(40);
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &w.info);
    if (!f) {
        w.error = p.string() + ": " + sf_strerror(nullptr);
        return w;
    }
    w.samples.resize(std::size_t(w.info.frames) * std::size_t(w.info.channels));
    sf_readf_float(f, w.samples.data(), w.info.frames);
    sf_close(f);
    return w;
}

double rms(const std::vector<float>& s) {
    double sum = 0;
    for (float x : s) sum += double(x) * x;
    return s.empty() ? 0.0 : std::sqrt(sum / double(s.size()));
}

struct AudioRuns : test::BinaryRuns {
    // ffprobe's value of `entries` for the stream `select` ("v:0", "a:0") of `file`.
    std::string probe(const std::filesystem::path& file, const std::string& select, const std::string& entries,
                      bool countFrames = false) {
        std::vector<std::string> args{"-v",
                                      "error",
                                      "-select_streams",
                                      select,
                                      "-show_entries",
                                      "stream=" + entries,
                                      "-of",
                                      "default=noprint_wrappers=1:nokey=1"};
        if (countFrames) args.insert(args.begin(), "-count_frames");
        args.push_back(file.string());
        RunResult r = launcher.run("ffprobe", args, {});
        std::string out = r.output;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
};

// The demo scene's audio pass of 55 frames at 25 fps stops by itself after 2 s and
// leaves a WAV file of 2 s of the scene's sound with consistent sizes.
TEST_F(AudioRuns, TheDemoScenesAudioPassRecordsTwoSeconds) {
    const RunResult r = run(
        {"run", "--set", kCapture + "captureAudio=true", "--set", kCapture + "NumberOfFramesToRender=55"});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    EXPECT_NE(r.output.find("channels22\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("rec start\n"), std::string::npos) << r.output;
    const Wav w = readWav(cwd / "VR_Sequence/VR_Sequence.wav");
    ASSERT_TRUE(w.error.empty()) << w.error;
    EXPECT_EQ(w.riff, w.size - 8);
    EXPECT_EQ(w.data, w.size - 44);
    EXPECT_EQ(w.info.channels, 2);
    EXPECT_EQ(w.info.samplerate, 48000);
    EXPECT_NEAR(double(w.info.frames), 2.0 * 48000, 1024);
    // The demo's chimes, not silence.
    EXPECT_GT(rms(w.samples), 0.01);
}

// A run that ends before its audio pass (--frames) leaves the finished recording of an
// earlier pass as it was, keeps what it recorded as a WAV file beside it, and names that
// file and its length in the summary.
TEST_F(AudioRuns, ARunCutShortKeepsTheFinishedRecording) {
    const std::vector<std::string> pass{"run", "--set", kCapture + "captureAudio=true", "--set",
                                        kCapture + "NumberOfFramesToRender=25"};
    const RunResult whole = run(pass);
    ASSERT_EQ(whole.exitCode, 0) << whole.output << whole.errorOutput;
    const auto wav = cwd / "VR_Sequence/VR_Sequence.wav";
    const std::string finished = readTextFile(wav);
    ASSERT_EQ(readWav(wav).info.frames, 48000);

    std::vector<std::string> cut = pass;
    cut.insert(cut.begin() + 1, {"--frames", "10"});
    const RunResult r = run(cut);
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    EXPECT_EQ(readTextFile(wav), finished);
    const auto kept = cwd / "VR_Sequence/VR_Sequence_interrupted.wav";
    const Wav w = readWav(kept);
    ASSERT_TRUE(w.error.empty()) << w.error;
    EXPECT_EQ(w.riff, w.size - 8);
    EXPECT_EQ(w.data, w.size - 44);
    EXPECT_GT(w.info.frames, 0);
    EXPECT_LT(w.info.frames, 48000);
    EXPECT_NE(r.output.find("stopped by --frames 10 in "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(fmt::format(": sound written to {} ({:.2f} s, cut short)\n", kept.string(),
                                        double(w.info.frames) / 48000.0)),
              std::string::npos)
        << r.output;
}

// The gain of channel c relative to channel 0 over interleaved frames of `channels`
// channels: the least-squares factor g in channel c = g * channel 0.
double gainAgainstFirst(const std::vector<float>& s, int channels, int c) {
    double cross = 0, first = 0;
    for (std::size_t i = 0; i + std::size_t(channels) <= s.size(); i += std::size_t(channels)) {
        cross += double(s[i + std::size_t(c)]) * s[i];
        first += double(s[i]) * s[i];
    }
    return first > 0 ? cross / first : 0.0;
}

// Quad from the preferences, with the ambisonic matrix: a four-channel file of first-order
// ambisonics. The demo's chimes are the only sound, at (4.02, 1.6, 5.73) with the camera
// at (0, 1.6, 0) looking along +z: at the listener's height, 35° to the right of the
// front. In W, Y, Z, X with SN3D that is Y = -sin 35° W = -0.574 W (Y points left),
// Z = 0, X = cos 35° W = 0.819 W.
TEST_F(AudioRuns, QuadGivesAFourChannelFile) {
    const RunResult r = run({"run", "--pref", "audio.speakerMode=Quad", "--set", kCapture + "captureAudio=true",
                             "--set", kCapture + "ambisonics=true", "--set", kCapture + "NumberOfFramesToRender=25"});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    EXPECT_NE(r.output.find("channels34\n"), std::string::npos) << r.output;
    const Wav w = readWav(cwd / "VR_Sequence/VR_Sequence.wav");
    ASSERT_TRUE(w.error.empty()) << w.error;
    EXPECT_EQ(w.info.channels, 4);
    EXPECT_NEAR(double(w.info.frames), 48000, 1024);
    EXPECT_GT(rms(w.samples), 0.01);
    const double length = std::hypot(4.02, 5.73);
    EXPECT_NEAR(gainAgainstFirst(w.samples, 4, 1), -4.02 / length, 0.01) << "Y";
    EXPECT_NEAR(gainAgainstFirst(w.samples, 4, 2), 0.0, 0.01) << "Z";
    EXPECT_NEAR(gainAgainstFirst(w.samples, 4, 3), 5.73 / length, 0.01) << "X";
}

// A tone to the listener's left, in front of it and above it, through an ambisonic audio
// pass and the frame pass's encoder and metadata step: the MP4's sound track carries the
// spatial audio box with the fields the spatial audio RFC gives for first-order AmbiX,
// and decoded again (by ffmpeg, to raw floats) the tone comes out in the channel of its
// direction, with the sign: ACN order W, Y, Z, X; +Y left, +Z up, +X front; SN3D, so
// the one channel of the direction is as loud as W and the others silent.
struct ToneCase {
    const char* name;
    float x, y, z;    // where the tone is, the listener at the origin looking along +z
    double gains[3];  // Y, Z, X against W
};
HALOCAST_PRINT_AS_NAME(ToneCase)

class AmbisonicTone : public AudioRuns, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(AmbisonicTone, ComesOutInItsDirectionsChannel) {
    const ToneCase& c = GetParam();
    std::ofstream(cwd / "tone.json") << fmt::format(R"({{"name": "Tone", "objects": [
      {{"name": "Main Camera", "tag": "MainCamera", "components": [
        {{"type": "Camera"}},
        {{"type": "VRCapture", "resolution": 64, "resolutionH": 32, "renderQuality": 1, "FPS": 25,
         "NumberOfFramesToRender": 27, "openDestinationFolder": false, "Folder": "Tone", "ambisonics": true}},
        {{"type": "AudioListener"}}]}},
      {{"name": "Tone", "transform": {{"position": [{}, {}, {}]}},
       "components": [{{"type": "AudioSource", "tone": 440, "volume": 0.5}}]}}]}})",
                                                    c.x, c.y, c.z);
    const RunResult audio = run(
        {"run", "tone.json", "--pref", "audio.speakerMode=Quad", "--set", kCapture + "captureAudio=true"});
    ASSERT_EQ(audio.exitCode, 0) << audio.output << audio.errorOutput;
    const RunResult frames = run({"run", "tone.json"});
    ASSERT_EQ(frames.exitCode, 0) << frames.output << frames.errorOutput;
    const auto mp4 = cwd / "Tone/Tone_360.mp4";

    // The box, as the box walker reads it.
    const test::Mp4File boxes(readFile(mp4));
    ASSERT_TRUE(boxes.ok);
    const test::Node* mp4a = boxes.sampleEntry("soun");
    ASSERT_NE(mp4a, nullptr);
    ASSERT_NE(mp4a->find("SA3D"), nullptr);
    const test::Bytes sa3d = boxes.payload(*mp4a->find("SA3D"));
    ASSERT_EQ(sa3d.size(), 28u);
    EXPECT_EQ(sa3d[0], 0) << "version";
    EXPECT_EQ(sa3d[1], 0) << "ambisonic_type: periphonic";
    EXPECT_EQ(test::read32(sa3d, 2), 1u) << "ambisonic_order";
    EXPECT_EQ(sa3d[6], 0) << "ambisonic_channel_ordering: ACN";
    EXPECT_EQ(sa3d[7], 0) << "ambisonic_normalization: SN3D";
    EXPECT_EQ(test::read32(sa3d, 8), 4u) << "num_channels";
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(test::read32(sa3d, 12 + 4 * i), i) << "channel_map " << i;
    EXPECT_EQ(probe(mp4, "a:0", "channels"), "4");

    // The sound, decoded.
    RunResult pcm = launcher.run("ffmpeg", {"-v", "error", "-i", mp4.string(), "-map", "a:0", "-f", "f32le", "-"}, {});
    ASSERT_TRUE(pcm.succeeded()) << pcm.errorOutput;
    std::vector<float> s(pcm.output.size() / sizeof(float));
    std::memcpy(s.data(), pcm.output.data(), s.size() * sizeof(float));
    // The tone at volume 0.5 is W's whole signal: sin at amplitude 0.5, RMS 0.354.
    std::vector<float> w;
    for (std::size_t i = 0; i + 4 <= s.size(); i += 4) w.push_back(s[i]);
    EXPECT_NEAR(rms(w), 0.5 / std::sqrt(2.0), 0.05);
    const char* names[3] = {"Y", "Z", "X"};
    for (int ch = 1; ch < 4; ++ch) EXPECT_NEAR(gainAgainstFirst(s, 4, ch), c.gains[ch - 1], 0.05) << names[ch - 1];
}

INSTANTIATE_TEST_SUITE_P(AudioRuns, AmbisonicTone,
                         ::testing::Values(ToneCase{"Left", -3, 0, 0, {1, 0, 0}}, ToneCase{"Front", 0, 0, 3, {0, 0, 1}},
                                           ToneCase{"Above", 0, 3, 0, {0, 1, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// An audio pass, then a frame pass with the same Folder that starts later in scene time:
// the MP4 has both streams, keeps every frame, its sound lasts as long as its picture,
// and a click at 1.0 s of scene time lands at the video time of the image that shows
// 1.0 s.
TEST_F(AudioRuns, TheSoundGoesIntoTheVideoInStep) {
    // A scene of its own: a camera that captures and listens, and a source whose clip is
    // silence with one click at 1.0 s.
    const auto res = cwd / "res";
    std::filesystem::create_directories(res / "Sounds");
    {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open((res / "Sounds/click.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        std::vector<float> s(3 * 48000, 0.0f);
        for (int i = 0; i < 240; ++i) s[std::size_t(48000 + i)] = 0.9f * std::sin(float(i) * 0.5f);
        sf_writef_float(f, s.data(), sf_count_t(s.size()));
        sf_close(f);
    }
    std::ofstream(cwd / "click.json") << R"({"name": "Click", "objects": [
      {"name": "Main Camera", "tag": "MainCamera", "components": [
        {"type": "Camera"},
        {"type": "VRCapture", "resolution": 128, "resolutionH": 64, "renderQuality": 4, "FPS": 25,
         "NumberOfFramesToRender": 60, "renderFromFrame": 12, "openDestinationFolder": false, "Folder": "Take"},
        {"type": "AudioListener"}]},
      {"name": "Click", "components": [{"type": "AudioSource", "clip": "Sounds/click.wav", "spatial": false}]}]})";
    const RunResult audio = run(
        {"run", "click.json", "--resources", res.string(), "--set", kCapture + "captureAudio=true"});
    ASSERT_EQ(audio.exitCode, 0) << audio.output << audio.errorOutput;
    const RunResult frames = run({"run", "click.json", "--resources", res.string()});
    ASSERT_EQ(frames.exitCode, 0) << frames.output << frames.errorOutput;

    const auto mp4 = cwd / "Take/Take_360.mp4";
    ASSERT_TRUE(fileExists(mp4)) << frames.output;
    // Images 12 to 58: 47 frames, 1.88 s, from 0.48 s of scene time on, where the WAV
    // file's 2 s of sound end 0.36 s before the last image.
    EXPECT_EQ(probe(mp4, "v:0", "nb_read_frames", true), "47");
    ASSERT_EQ(probe(mp4, "a:0", "codec_name"), "aac");
    const double video = std::stod(probe(mp4, "v:0", "duration"));
    const double sound = std::stod(probe(mp4, "a:0", "duration"));
    EXPECT_NEAR(video, 1.88, 0.041);
    EXPECT_NEAR(sound, video, 0.041);

    // The click in the video's sound: decoded to mono samples at 48 kHz.
    RunResult pcm = launcher.run("ffmpeg",
                                 {"-v", "error", "-i", mp4.string(), "-map", "a:0", "-ac", "1", "-ar", "48000", "-f",
                                  "f32le", "-"},
                                 {});
    ASSERT_TRUE(pcm.succeeded()) << pcm.errorOutput;
    const std::size_t n = pcm.output.size() / sizeof(float);
    ASSERT_GT(n, 0u);
    std::vector<float> s(n);
    std::memcpy(s.data(), pcm.output.data(), n * sizeof(float));
    std::size_t loudest = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(s[i]) > std::fabs(s[loudest])) loudest = i;
    EXPECT_GT(std::fabs(s[loudest]), 0.3f);
    // Image 25 shows 1.0 s of scene time; it is the video's frame 25 - 12, at 0.52 s.
    EXPECT_NEAR(double(loudest) / 48000.0, 0.52, 0.04);
}

}  // namespace
