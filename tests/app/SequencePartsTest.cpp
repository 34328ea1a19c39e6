// A sequence written in parts by the built `halocast`, with the real GL backend, ffmpeg
// and ffprobe: the 24 files of a 26-frame demo sequence, written by one run, by three
// --frame-range runs (one of them with a single rasterizer thread), and by a run killed
// half-way and resumed, are the same bytes; `halocast encode` joins the parts into a
// video of 24 frames (with the sound of an earlier audio pass, tagged as spherical, and
// mailed when mailme is set), and names the files that are missing.

#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "support/EximServer.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace halocast;

namespace {

const std::string kBinary = std::string(HALOCAST_BINARY_DIR) + "/halocast";
const std::string kCapture = "Main Camera/VRCapture.";
constexpr int kFiles = 24;  // NumberOfFramesToRender 26: files 1 to 24

std::vector<std::string> settings() {
    std::vector<std::string> args;
    for (const char* s : {"resolution=256", "resolutionH=128", "renderQuality=8", "NumberOfFramesToRender=26",
                          "openDestinationFolder=false"}) {
        args.push_back("--set");
        args.push_back(kCapture + s);
    }
    return args;
}

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string fileName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "img%05d.jpg", n);
    return name;
}

// The frame files in a folder, by name.
std::vector<std::string> frameFiles(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().extension() == ".jpg") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> allNames() {
    std::vector<std::string> out;
    for (int n = 1; n <= kFiles; ++n) out.push_back(fileName(n));
    return out;
}

struct Parts : ::testing::Test {
    test::TempDir cwd;
    ProcessLauncher launcher;

    // The reference: the whole sequence in one run, made once for the suite.
    static inline std::unique_ptr<test::TempDir> reference;
    static std::filesystem::path referenceFolder() { return reference->path() / "VR_Sequence"; }

    static RunOptions optionsIn(const std::filesystem::path& dir) {
        RunOptions o;
        o.workingDirectory = dir;
        o.environment.push_back({"XDG_CONFIG_HOME", (dir / "config").string()});
        o.environment.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()});
        return o;
    }
    static void SetUpTestSuite() {
        reference = std::make_unique<test::TempDir>();
        ProcessLauncher l;
        const RunResult r = l.run(kBinary, with({"run"}, settings()), optionsIn(reference->path()));
        ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
        ASSERT_EQ(frameFiles(referenceFolder()), allNames());
        // The scene moves: the files differ from frame to frame.
        ASSERT_NE(readFile(referenceFolder() / fileName(1)), readFile(referenceFolder() / fileName(kFiles)));
    }
    static void TearDownTestSuite() { reference.reset(); }

    RunResult run(const std::vector<std::string>& args, EnvironmentAdditions env = {}) {
        RunOptions o = optionsIn(cwd.path());
        o.environment.insert(o.environment.end(), env.begin(), env.end());
        return launcher.run(kBinary, args, o);
    }
    std::filesystem::path folder() const { return cwd / "VR_Sequence"; }

    // Every file as the one run wrote it, byte for byte.
    void expectSameFiles() {
        ASSERT_EQ(frameFiles(folder()), allNames());
        for (const auto& name : allNames())
            EXPECT_TRUE(readFile(folder() / name) == readFile(referenceFolder() / name)) << name << " differs";
    }
    int videoFrames() {
        RunOptions o;
        const RunResult r = launcher.run("ffprobe",
                                         {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                          "stream=nb_read_frames", "-of", "csv=p=0",
                                          (folder() / "VR_Sequence_360.mp4").string()},
                                         o);
        EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
        return std::atoi(r.output.c_str());
    }
    // ffprobe's entries of the joined video, run together without blanks, commas or line ends.
    std::string probe(const std::string& entries, const char* stream = nullptr) {
        std::vector<std::string> args{"-v", "error"};
        if (stream) args.insert(args.end(), {"-select_streams", stream});
        args.insert(args.end(),
                    {"-show_entries", entries, "-of", "csv=p=0:nk=1", (folder() / "VR_Sequence_360.mp4").string()});
        const RunResult r = launcher.run("ffprobe", args, RunOptions{});
        EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
        std::string out;
        for (char c : r.output)
            if (c != '\n' && c != ' ' && c != ',') out += c;
        return out;
    }
};

TEST_F(Parts, ThreeRangesWriteTheFilesOfOneRunAndEncodeJoinsThem) {
    // One range alone writes its files and nothing else: no video, no folder run.
    const RunResult first = run(with({"run"}, with(settings(), {"--frame-range", "1:8"})), {{"LP_NUM_THREADS", "1"}});
    ASSERT_EQ(first.exitCode, 0) << first.output << first.errorOutput;
    const auto names = allNames();
    const std::vector<std::string> firstEight(names.begin(), names.begin() + 8);
    EXPECT_EQ(frameFiles(folder()), firstEight);
    EXPECT_FALSE(fileExists(folder() / "VR_Sequence_360.mp4"));
    EXPECT_NE(first.output.find("8 frames written to " + folder().string() +
                                "/ (files 1 to 8 of 1 to 24), no video: halocast encode joins the parts"),
              std::string::npos)
        << first.output;
    EXPECT_EQ(first.errorOutput, "");

    // The later ranges, one of them past the end of the sequence.
    for (const char* range : {"17:30", "9:16"}) {
        const RunResult r = run(with({"run"}, with(settings(), {"--frame-range", range})));
        ASSERT_EQ(r.exitCode, 0) << range << r.output << r.errorOutput;
    }
    expectSameFiles();

    // The folder alone is enough to join them: its record holds the settings.
    const RunResult joined = run({"encode", "VR_Sequence"});
    ASSERT_EQ(joined.exitCode, 0) << joined.output << joined.errorOutput;
    EXPECT_EQ(videoFrames(), kFiles);
    EXPECT_NE(joined.output.find("24 frames in " + folder().string() + "/, video " +
                                 (folder() / "VR_Sequence_360.mp4").string() + " (24 frames, 25 fps)"),
              std::string::npos)
        << joined.output;
    EXPECT_NE(joined.output.find("spherical metadata: "), std::string::npos) << joined.output;
}

TEST_F(Parts, AKilledRunResumedWritesTheSameFiles) {
    DetachedOptions o;
    o.workingDirectory = cwd.path();
    o.environment = optionsIn(cwd.path()).environment;
    o.output = DetachedOutput::File;
    o.outputFile = cwd / "killed.txt";
    const ProcessId pid = launcher.startDetached(kBinary, with({"run"}, settings()), o);
    for (int i = 0; i < 3000 && !fileExists(folder() / fileName(6)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid, SIGKILL);
    launcher.waitTracked();
    const auto left = frameFiles(folder());
    ASSERT_GE(left.size(), 6u);
    ASSERT_LT(left.size(), std::size_t(kFiles)) << "the run ended before it could be killed";
    ASSERT_FALSE(fileExists(folder() / "VR_Sequence_360.mp4"));

    const RunResult r = run(with({"run"}, with(settings(), {"--resume"})));
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    expectSameFiles();
    EXPECT_NE(r.output.find(std::to_string(kFiles - left.size()) + " frames written to " + folder().string() + "/, " +
                            std::to_string(left.size()) + " already there, video "),
              std::string::npos)
        << r.output;
    EXPECT_EQ(videoFrames(), kFiles);
}

TEST_F(Parts, EncodeNamesTheMissingFilesAndMakesNoVideo) {
    for (const char* range : {"1:8", "17:24"}) {
        const RunResult r = run(with({"run"}, with(settings(), {"--frame-range", range})));
        ASSERT_EQ(r.exitCode, 0) << range << r.output << r.errorOutput;
    }
    std::filesystem::remove(folder() / fileName(3));

    const RunResult listed = run(with({"encode", "demo"}, with(settings(), {"--missing"})));
    EXPECT_EQ(listed.exitCode, 0) << listed.errorOutput;
    EXPECT_EQ(listed.output, "3\n9\n10\n11\n12\n13\n14\n15\n16\n");

    const RunResult r = run(with({"encode", "demo"}, settings()));
    EXPECT_EQ(r.exitCode, 1) << r.output << r.errorOutput;
    EXPECT_NE(r.errorOutput.find(folder().string() +
                                 "/: 9 files are missing: img00003.jpg, img00009.jpg to img00016.jpg; "),
              std::string::npos)
        << r.errorOutput;
    EXPECT_NE(r.output.find("failed in "), std::string::npos);
    EXPECT_NE(r.output.find("no video; failed: 9 of 24 frames are missing"), std::string::npos) << r.output;
    EXPECT_FALSE(fileExists(folder() / "VR_Sequence_360.mp4"));
    // Nothing rendered, so no rendering bar stands over the error.
    for (const std::string& l : lines(r.output))
        for (const char* start : {"tool directory:", "elapsed:", "rendering"}) EXPECT_NE(l.rfind(start, 0), 0u) << l;

    // --resume over the whole sequence fills the gaps, and the run completes with its video.
    const RunResult resumed = run(with({"run"}, with(settings(), {"--resume"})));
    ASSERT_EQ(resumed.exitCode, 0) << resumed.output << resumed.errorOutput;
    expectSameFiles();
    EXPECT_EQ(videoFrames(), kFiles);
}

// The sound of an audio pass run beforehand goes into the joined video, which is tagged as
// an equirectangular panorama; the parts send no mail, the join does (from the folder's
// record, with the password from protected storage, which the record never holds).
TEST_F(Parts, EncodeJoinsTheSoundTagsTheVideoAndSendsTheMail) {
    if (auto why = test::EximServer::unusable(); !why.empty()) GTEST_SKIP() << why;
    test::EximServer exim;
    const std::vector<std::string> mail{"--set",  kCapture + "mailme=true",
                                        "--set",  kCapture + "_mailto=farm@example.org",
                                        "--pref", "SMTPHost=127.0.0.1",
                                        "--pref", "SMTPPort=" + std::to_string(exim.port()),
                                        "--pref", "SMTPCAFile=" + exim.caFile().string()};
    std::ofstream(cwd / "pw.txt") << test::EximServer::kPassword << "\n";
    const RunResult stored = launcher.run("/bin/sh",
                                          {"-c",
                                           "exec \"$0\" password sender@example.com --server 127.0.0.1:" +
                                               std::to_string(exim.port()) + " < pw.txt",
                                           kBinary},
                                          optionsIn(cwd.path()));
    ASSERT_EQ(stored.exitCode, 0) << stored.errorOutput;

    const RunResult sound = run(with({"run"}, with(settings(), {"--set", kCapture + "captureAudio=true"})));
    ASSERT_EQ(sound.exitCode, 0) << sound.output << sound.errorOutput;
    ASSERT_TRUE(fileExists(folder() / "VR_Sequence.wav"));

    for (const char* range : {"1:12", "13:24"}) {
        const RunResult r = run(with({"run"}, with(with(settings(), mail), {"--frame-range", range})));
        ASSERT_EQ(r.exitCode, 0) << range << r.output << r.errorOutput;
        EXPECT_EQ(r.output.find("Mail sent"), std::string::npos) << r.output;
    }
    EXPECT_FALSE(exim.loggedConnection()) << "a part spoke to the mail server";
    expectSameFiles();
    EXPECT_EQ(readTextFile(folder() / "sequence.json").find(test::EximServer::kPassword), std::string::npos);

    const RunResult joined = run(
        with({"encode", "VR_Sequence"}, std::vector<std::string>(mail.begin() + 4, mail.end())));
    ASSERT_EQ(joined.exitCode, 0) << joined.output << joined.errorOutput;
    const auto out = lines(joined.output);
    EXPECT_NE(std::find(out.begin(), out.end(), "Mail sent"), out.end()) << joined.output;
    // Nothing renders in a join: no tool directory, no elapsed rendering time, no
    // rendering bar; the encoder's bar and the summary.
    for (const std::string& l : out)
        for (const char* start : {"tool directory:", "elapsed:", "rendering"}) EXPECT_NE(l.rfind(start, 0), 0u) << l;
    const std::string message = exim.waitForMail(1);
    EXPECT_NE(message.find("\nSubject: Halocast Rendered\n"), std::string::npos) << message;
    EXPECT_NE(message.find("farm@example.org"), std::string::npos) << message;

    EXPECT_EQ(videoFrames(), kFiles);
    EXPECT_EQ(probe("stream=codec_type"), "videoaudio");
    EXPECT_EQ(probe("stream_side_data=side_data_type,projection", "v:0"), "SphericalMappingequirectangular");
}

}  // namespace
