// Whole runs of the built `halocast` on the demo scene at a small size, with the real
// GL backend, ffmpeg and exiftool: the exit-status table of the README, and what the
// terminal shows (a pseudo-terminal through `script`, and a plain file).

#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "support/EximServer.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <fstream>
#include <map>
#include <ostream>
#include <thread>

using namespace halocast;

namespace {

const std::string kBinary = std::string(HALOCAST_BINARY_DIR) + "/halocast";
const std::string kCapture = "Main Camera/VRCapture.";

// A short, small sequence: 8 frames, files 1 to 6, 128 x 64 pixels.
std::vector<std::string> smallRun(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"run"};
    for (const char* s : {"resolution=128", "resolutionH=64", "renderQuality=4", "NumberOfFramesToRender=8",
                          "openDestinationFolder=false"}) {
        args.push_back("--set");
        args.push_back(kCapture + s);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::size_t a = 0;
    while (a < s.size()) {
        auto b = s.find('\n', a);
        if (b == std::string::npos) b = s.size();
        out.push_back(s.substr(a, b - a));
        a = b + 1;
    }
    return out;
}

struct Runs : ::testing::Test {
    test::TempDir cwd;
    ProcessLauncher launcher;
    RunOptions options() const {
        RunOptions o;
        o.workingDirectory = cwd.path();
        o.environment.push_back({"XDG_CONFIG_HOME", (cwd / "config").string()});
        o.environment.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (cwd / "no-bus").string()});
        return o;
    }
    RunResult run(const std::vector<std::string>& args) { return launcher.run(kBinary, args, options()); }
    // A data folder whose tool `name` is a stand-in with this body (the other tool is
    // missing).
    std::string fakeTool(const std::string& name, const std::string& body) {
        const auto tools = cwd / "fake-data/Halocast/tools";
        std::filesystem::create_directories(tools);
        std::ofstream(tools / name) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(tools / name, std::filesystem::perms::owner_all);
        return (cwd / "fake-data").string();
    }
};

struct StatusCase {
    const char* name;
    std::vector<std::string> args;  // after smallRun's, or the whole command line with `whole`
    bool whole;
    int status;
    const char* summaryStart;  // the last stdout line starts so; nullptr: no summary
    const char* stderrHas;     // a part of stderr; nullptr: stderr is empty
    const char* fakeTool;      // "ffmpeg" or "exiftool" stands in with fakeBody, or nullptr
    const char* fakeBody;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class ExitStatus : public Runs, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatus, FollowsTheTable) {
    const auto& c = GetParam();
    std::vector<std::string> args = c.whole ? c.args : smallRun(c.args);
    if (c.fakeTool) {
        args.push_back("--data");
        args.push_back(fakeTool(c.fakeTool, c.fakeBody));
    }
    const RunResult r = run(args);
    EXPECT_EQ(r.exitCode, c.status) << r.output << r.errorOutput;
    const auto out = lines(r.output);
    if (c.summaryStart) {
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back().rfind(c.summaryStart, 0), 0u) << out.back();
    }
    if (c.stderrHas)
        EXPECT_NE(r.errorOutput.find(c.stderrHas), std::string::npos) << r.errorOutput;
    else
        EXPECT_EQ(r.errorOutput, "");
}

const std::string kLongPrefix(300, 'p');

INSTANTIATE_TEST_SUITE_P(
    App, ExitStatus,
    ::testing::Values(
        StatusCase{"Finished", {}, false, 0, "done in ", nullptr, nullptr, nullptr},
        StatusCase{"FramesEndsTheSequenceEarly",
                   {"--frames", "4"},
                   false,
                   0,
                   "stopped by --frames 4 after 4 of 8 frames",
                   nullptr,
                   nullptr,
                   nullptr},
        StatusCase{"EscapeAborts", {"--press", "Escape@4"}, false, 0, "aborted (Escape)", nullptr, nullptr, nullptr},
        StatusCase{"EncoderExitsNonZero",
                   {},
                   false,
                   1,
                   "failed in ",
                   "/Halocast/tools/ffmpeg exited with status 3; its output is in ",
                   "ffmpeg",
                   "echo 'Conversion failed!' >&2\nexit 3\n"},
        // Exits 0 but leaves no video: the spherical metadata cannot be written.
        StatusCase{"VideoCannotBeTagged",
                   {},
                   false,
                   1,
                   "failed in ",
                   "spherical metadata for '",
                   "ffmpeg",
                   "for a; do last=$a; done\nprintf 'no video' > \"$last\"\n"},
        StatusCase{"EncoderCannotStart",
                   {"--data", "no-such-folder"},
                   false,
                   1,
                   "failed in ",
                   "cannot start",
                   nullptr,
                   nullptr},
        StatusCase{"TaggingAStillFails",
                   {"--set", kCapture + "captureType=StillImage", "--press", "Space@3"},
                   false,
                   1,
                   "failed in ",
                   "/Halocast/tools/exiftool exited with status 1 on '",
                   "exiftool",
                   "echo 'Error: cannot tag' >&2\nexit 1\n"},
        StatusCase{"MailNotSent",
                   {"--set", kCapture + "mailme=true", "--set", kCapture + "encodeToMp4=false", "--pref",
                    "SMTPHost=127.0.0.1", "--pref", "SMTPPort=1"},
                   false,
                   1,
                   "failed in ",
                   "mail not sent",
                   nullptr,
                   nullptr},
        StatusCase{"NamesTooLong",
                   {"--set", kCapture + "_prefix=" + kLongPrefix, "--set", kCapture + "encodeToMp4=false"},
                   false,
                   1,
                   "failed in ",
                   "is 300 bytes long; the file system allows 255",
                   nullptr,
                   nullptr},
        // Direct frames are read back and written nowhere: encodeToMp4 (on by default) has
        // nothing to encode, which is no failure.
        StatusCase{"DirectFramesHaveNothingToEncode",
                   {"--set", kCapture + "ImageFormatType=Direct"},
                   false,
                   0,
                   "done in ",
                   nullptr,
                   nullptr,
                   nullptr},
        StatusCase{"DirectVideoOfDirectFramesHasNothingToEncode",
                   {"--set", kCapture + "ImageFormatType=Direct", "--set", kCapture + "panoramaType=VideoCapture"},
                   false,
                   0,
                   "done in ",
                   nullptr,
                   nullptr,
                   nullptr},
        StatusCase{"BadCommandLine", {"run", "--frames", "many"}, true, 2, nullptr, "--frames", nullptr, nullptr},
        StatusCase{"SceneFailsToLoad", {"run", "missing.json"}, true, 2, nullptr, "missing.json", nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct SignalCase {
    const char* name;
    int signal;
    int status;
    const char* summaryStart;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Signals : public Runs, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Signals, StopTheRunWithTheirStatus) {
    const auto& c = GetParam();
    auto args = smallRun({"--set", kCapture + "NumberOfFramesToRender=100000"});
    DetachedOptions o;
    o.workingDirectory = cwd.path();
    o.environment = options().environment;
    o.output = DetachedOutput::File;
    o.outputFile = cwd / "stderr.txt";
    o.pipeOutput = true;
    const ProcessId pid = launcher.startDetached(kBinary, args, o);
    // Frames are being written once the first file is there.
    std::string out;
    for (int i = 0; i < 3000 && !fileExists(cwd / "VR_Sequence/img00003.jpg"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        out += launcher.takeOutput(pid);
    }
    ASSERT_TRUE(fileExists(cwd / "VR_Sequence/img00003.jpg")) << out << readTextFile(cwd / "stderr.txt");
    ::kill(pid, c.signal);
    launcher.waitTracked();
    out += launcher.takeOutput(pid);
    const auto end = launcher.ended(pid);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, c.status) << out;
    const auto l = lines(out);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back().rfind(c.summaryStart, 0), 0u) << l.back();
    EXPECT_NE(l.back().find("no video made"), std::string::npos) << l.back();
}

INSTANTIATE_TEST_SUITE_P(App, Signals,
                         ::testing::Values(SignalCase{"CtrlC", SIGINT, 130, "interrupted (Ctrl-C) after "},
                                           SignalCase{"Sigterm", SIGTERM, 143, "interrupted (SIGTERM) after "}),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame whose file cannot be written (a folder stands in its place) fails the run, the
// summary says how many, and no video is made from the sequence with a frame missing.
TEST_F(Runs, AFrameThatCannotBeWrittenFailsTheRunAndMakesNoVideo) {
    std::filesystem::create_directories(cwd / "VR_Sequence/img00003.jpg");
    const RunResult r = run(smallRun());
    EXPECT_EQ(r.exitCode, 1) << r.output << r.errorOutput;
    EXPECT_NE(r.errorOutput.find("encoder run: 1 of 6 frames could not be written, so no video is made"),
              std::string::npos)
        << r.errorOutput;
    const auto out = lines(r.output);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().rfind("failed in ", 0), 0u) << out.back();
    EXPECT_NE(out.back().find("1 frame could not be written"), std::string::npos) << out.back();
    EXPECT_FALSE(fileExists(cwd / "VR_Sequence/VR_Sequence_360.mp4"));
}

// A metadata tool that hangs and ignores signals: Ctrl-C is passed on to it, it is killed
// after the grace period, and the run ends with 130 instead of hanging.
TEST_F(Runs, CtrlCEndsARunWaitingOnAHungTool) {
    const std::string data = fakeTool("exiftool",
                                      ": > \"$0.started\"\ntrap '' INT TERM\nwhile :; do sleep 0.1; done\n");
    DetachedOptions o;
    o.workingDirectory = cwd.path();
    o.environment = options().environment;
    o.output = DetachedOutput::File;
    o.outputFile = cwd / "stderr.txt";
    o.pipeOutput = true;
    const ProcessId pid = launcher.startDetached(
        kBinary, smallRun({"--data", data, "--set", kCapture + "captureType=StillImage", "--press", "Space@2"}), o);
    const std::string started = data + "/Halocast/tools/exiftool.started";
    for (int i = 0; i < 3000 && !fileExists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fileExists(started)) << readTextFile(cwd / "stderr.txt");
    ::kill(pid, SIGINT);
    launcher.waitTracked();
    const auto end = launcher.ended(pid);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, 130);
    const auto l = lines(launcher.takeOutput(pid));
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back().rfind("interrupted (Ctrl-C) ", 0), 0u) << l.back();
}

// Without xdg-open the folder run cannot start: the run fails (status 1) and says so, and
// the encoder still runs.
TEST_F(Runs, NoFolderProgramFailsTheRunButTheEncoderStillRuns) {
    const std::string data = fakeTool("ffmpeg", ": > \"$0.ran\"\n");
    std::filesystem::create_directories(cwd / "empty-bin");
    RunOptions o = options();
    o.environment.push_back({"PATH", (cwd / "empty-bin").string()});
    auto args = smallRun({"--data", data, "--set", kCapture + "openDestinationFolder=true"});
    const RunResult r = launcher.run(kBinary, args, o);
    EXPECT_EQ(r.exitCode, 1) << r.output << r.errorOutput;
    EXPECT_NE(r.errorOutput.find("cannot start 'xdg-open'"), std::string::npos) << r.errorOutput;
    EXPECT_TRUE(fileExists(data + "/Halocast/tools/ffmpeg.ran"));
    const auto out = lines(r.output);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().rfind("failed in ", 0), 0u) << out.back();
    EXPECT_NE(out.back().find("the folder run could not start"), std::string::npos) << out.back();
}

// A signal while the video is being encoded ends the encoder too: the run says it was
// interrupted while encoding, reports no failure of the encoder, and leaves no partial
// video behind. An encoder that hangs and ignores the signal is killed after the grace
// period, so the run still ends.
struct EncoderCase {
    const char* name;
    const char* afterBegun;  // the fake encoder's script once it has begun its video
};
HALOCAST_PRINT_AS_NAME(EncoderCase)

class SignalWhileEncoding : public Runs, public ::testing::WithParamInterface<EncoderCase> {};

TEST_P(SignalWhileEncoding, LeavesNoPartialVideo) {
    const std::string data = fakeTool("ffmpeg", std::string("for a; do last=$a; done\necho partial > \"$last\"\n") +
                                                    GetParam().afterBegun);
    auto args = smallRun({"--data", data});
    DetachedOptions o;
    o.workingDirectory = cwd.path();
    o.environment = options().environment;
    o.output = DetachedOutput::File;
    o.outputFile = cwd / "stderr.txt";
    o.pipeOutput = true;
    const ProcessId pid = launcher.startDetached(kBinary, args, o);
    const auto video = cwd / "VR_Sequence/VR_Sequence_360.mp4";
    // The encoder writes a hidden temporary beside the video, which becomes the video
    // only once the encoder has finished.
    const auto begun = [&] {
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(cwd / "VR_Sequence", ec))
            if (f.path().filename().string().rfind(".VR_Sequence_360.mp4.tmp-", 0) == 0 && fileExists(f.path()) &&
                std::filesystem::file_size(f.path(), ec) > 0)
                return true;
        return false;
    };
    std::string out;
    for (int i = 0; i < 3000 && !begun(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        out += launcher.takeOutput(pid);
    }
    ASSERT_TRUE(begun()) << out << readTextFile(cwd / "stderr.txt");
    EXPECT_FALSE(fileExists(video));
    ::kill(pid, SIGINT);
    launcher.waitTracked();
    out += launcher.takeOutput(pid);
    const auto end = launcher.ended(pid);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, 130) << out;
    const auto l = lines(out);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back().rfind("interrupted (Ctrl-C) while encoding in ", 0), 0u) << l.back();
    EXPECT_NE(l.back().find(": 6 frames written to " + (cwd / "VR_Sequence/").string() + ", no video made"),
              std::string::npos)
        << l.back();
    EXPECT_EQ(l.back().find("failed"), std::string::npos) << l.back();
    EXPECT_EQ(readTextFile(cwd / "stderr.txt"), "");
    EXPECT_FALSE(fileExists(video));
    EXPECT_FALSE(begun()) << "the partial video was left";
}

INSTANTIATE_TEST_SUITE_P(App, SignalWhileEncoding,
                         ::testing::Values(EncoderCase{"EncoderEnds", "exec sleep 60\n"},
                                           EncoderCase{"EncoderHangsAndIgnoresIt",
                                                       "trap '' INT TERM\nwhile :; do sleep 0.1; done\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a terminal: plain lines, a progress line every 10 % for each phase, no cursor
// control, ffmpeg's own output in its log file only, and the summary last.
TEST_F(Runs, WithoutATerminalProgressIsPlainLines) {
    const RunResult r = run(smallRun());
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    EXPECT_EQ(r.errorOutput, "");
    EXPECT_EQ(r.output.find('\r'), std::string::npos);
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
    const auto out = lines(r.output);
    std::vector<std::string> progress;
    for (const auto& l : out)
        if (l.rfind("rendering ", 0) == 0 || l.rfind("encoding ", 0) == 0) progress.push_back(l);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), "rendering 12% (1 of 8 frames)");
    EXPECT_EQ(progress.back(), "encoding 100% (6 of 6 frames)");
    EXPECT_NE(std::find(progress.begin(), progress.end(), "rendering 100% (8 of 8 frames)"), progress.end());
    const std::string video = (cwd / "VR_Sequence/VR_Sequence_360.mp4").string();
    EXPECT_EQ(out.back().rfind("done in ", 0), 0u) << out.back();
    EXPECT_NE(out.back().find("6 frames written to " + (cwd / "VR_Sequence/").string() + ", video " + video +
                              " (6 frames, 25 fps)"),
              std::string::npos)
        << out.back();
    EXPECT_EQ(r.output.find("ffmpeg version"), std::string::npos);
    EXPECT_NE(readTextFile(cwd / "VR_Sequence/VR_Sequence_360.log").find("ffmpeg version"), std::string::npos);
    EXPECT_TRUE(fileExists(video));
}

// On a terminal: one bar redrawn in place that reaches 100 % for rendering and for
// encoding, with none of ffmpeg's output in between, and the summary last.
TEST_F(Runs, OnATerminalTheBarReachesOneHundredPercent) {
    std::string command = "exec '" + kBinary + "'";
    for (const auto& a : smallRun()) command += " '" + a + "'";
    const RunResult r = launcher.run("script", {"-qefc", command, "/dev/null"}, options());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find('\r'), std::string::npos);
    // Each redraw of the bar starts with a carriage return; the last one of each phase
    // shows 100 %.
    std::vector<std::string> draws;
    std::string current;
    for (char ch : r.output) {
        if (ch == '\r' || ch == '\n') {
            if (!current.empty()) draws.push_back(current);
            current.clear();
        } else {
            current += ch;
        }
    }
    if (!current.empty()) draws.push_back(current);
    auto lastOf = [&](const std::string& phase) {
        std::string last;
        for (const auto& d : draws)
            if (d.rfind(phase, 0) == 0) last = d;
        return last;
    };
    EXPECT_NE(lastOf("rendering").find("] 100%  8 of 8 frames"), std::string::npos) << lastOf("rendering");
    EXPECT_NE(lastOf("encoding").find("] 100%  6 of 6 frames"), std::string::npos) << lastOf("encoding");
    for (const auto& d : draws) {
        EXPECT_EQ(d.find("ffmpeg"), std::string::npos) << d;
        EXPECT_EQ(d.find("deprecated pixel format"), std::string::npos) << d;
    }
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back().rfind("done in ", 0), 0u) << draws.back();
    EXPECT_NE(draws.back().find("VR_Sequence/VR_Sequence_360.mp4 (6 frames, 25 fps)"), std::string::npos)
        << draws.back();
}

// The completion mail of a whole run, with the password stored by `halocast password`
// and the server given by preferences on the command line: the right password sends it,
// a wrong one fails the run with the login refused and no "Mail sent".
struct MailRunCase {
    const char* name;
    const char* storedPassword;
    int status;
    const char* summaryStart;
};
void PrintTo(const MailRunCase& c, std::ostream* os) { *os << c.name; }

class MailRuns : public Runs, public ::testing::WithParamInterface<MailRunCase> {};

TEST_P(MailRuns, SendTheNoticeWithTheStoredPassword) {
    if (auto why = test::EximServer::unusable(); !why.empty()) GTEST_SKIP() << why;
    const auto& c = GetParam();
    test::EximServer exim;
    std::ofstream(cwd / "pw.txt") << c.storedPassword << "\n";
    const RunResult stored = launcher.run("/bin/sh",
                                          {"-c",
                                           "exec \"$0\" password sender@example.com --server 127.0.0.1:" +
                                               std::to_string(exim.port()) + " < pw.txt",
                                           kBinary},
                                          options());
    ASSERT_EQ(stored.exitCode, 0) << stored.errorOutput;
    const RunResult r = run(
        smallRun({"--set", kCapture + "mailme=true", "--set", kCapture + "encodeToMp4=false", "--set",
                  kCapture + "_mailto=first@example.org, second@example.net", "--pref", "SMTPHost=127.0.0.1", "--pref",
                  "SMTPPort=" + std::to_string(exim.port()), "--pref", "SMTPCAFile=" + exim.caFile().string()}));
    EXPECT_EQ(r.exitCode, c.status) << r.output << r.errorOutput;
    const auto out = lines(r.output);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().rfind(c.summaryStart, 0), 0u) << out.back();
    EXPECT_NE(out.back().find(", no video asked for"), std::string::npos) << out.back();
    EXPECT_EQ((r.output + r.errorOutput).find(c.storedPassword), std::string::npos);
    EXPECT_TRUE(exim.loggedAuth()) << exim.mainLog();
    if (c.status == 0) {
        EXPECT_NE(std::find(out.begin(), out.end(), "Mail sent"), out.end()) << r.output;
        EXPECT_EQ(r.errorOutput, "");
        const std::string mail = exim.waitForMail(2);
        EXPECT_NE(mail.find("\nSubject: Halocast Rendered\n"), std::string::npos) << mail;
        EXPECT_NE(mail.find("\n\nCongratulations, Halocast has finished rendering panorama namedVR_Sequence\n"),
                  std::string::npos)
            << mail;
    } else {
        EXPECT_EQ(r.output.find("Mail sent"), std::string::npos) << r.output;
        EXPECT_NE(r.errorOutput.find("Login denied"), std::string::npos) << r.errorOutput;
        EXPECT_NE(out.back().find("the mail was not sent"), std::string::npos) << out.back();
        EXPECT_FALSE(std::filesystem::exists(exim.mailbox()));
    }
}

INSTANTIATE_TEST_SUITE_P(App, MailRuns,
                         ::testing::Values(MailRunCase{"RightPassword", test::EximServer::kPassword, 0, "done in "},
                                           MailRunCase{"WrongPassword", "not the password", 1, "failed in "}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a terminal shows once `typescript` has been drawn: carriage returns go back to
// the line's start, ESC [ K clears to the line's end, other text overwrites.
std::vector<std::string> screen(const std::string& typescript) {
    std::vector<std::string> rows{""};
    std::size_t column = 0;
    for (std::size_t i = 0; i < typescript.size(); ++i) {
        const char ch = typescript[i];
        std::string& row = rows.back();
        if (ch == '\r') {
            column = 0;
        } else if (ch == '\n') {
            rows.emplace_back();
            column = 0;
        } else if (typescript.compare(i, 3, "\x1b[K") == 0) {
            row.erase(std::min(column, row.size()));
            i += 2;
        } else {
            if (column < row.size())
                row[column] = ch;
            else
                row += ch;
            ++column;
        }
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

// On a terminal, a failed encode ends with its error line and ffmpeg's last lines, then
// the summary: no bar is drawn again under them.
TEST_F(Runs, OnATerminalAFailedEncodeLeavesItsErrorLast) {
    const std::string data = fakeTool("ffmpeg", "echo 'Conversion failed!' >&2\nexit 3\n");
    std::string command = "exec '" + kBinary + "'";
    for (const auto& a : smallRun({"--data", data})) command += " '" + a + "'";
    const RunResult r = launcher.run("script", {"-qefc", command, "/dev/null"}, options());
    EXPECT_EQ(r.exitCode, 1) << r.output;
    const auto rows = screen(r.output);
    ASSERT_GE(rows.size(), 4u) << r.output;
    EXPECT_EQ(rows[rows.size() - 3].rfind("error: " + data + "/Halocast/tools/ffmpeg exited with status 3", 0), 0u)
        << rows[rows.size() - 3];
    EXPECT_EQ(rows[rows.size() - 2], "    Conversion failed!");
    EXPECT_EQ(rows.back().rfind("failed in ", 0), 0u) << rows.back();
    EXPECT_EQ(rows[rows.size() - 4], "rendering [##############################] 100%  8 of 8 frames");
}

// A real-time capture whose recording the end of the run cuts short: the encoder finishes
// what it got, the video is tagged as a panorama, and the summary names it.
TEST_F(Runs, ARecordingCutShortIsFinishedTaggedAndNamed) {
    const RunResult r = run(smallRun({"--frames", "6", "--set", kCapture + "captureType=HalocastRT", "--set",
                                      kCapture + "recordRT=true", "--set", kCapture + "videoLenght=1000"}));
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    const std::string video = (cwd / "VR_Sequence/VR_Sequence_recorder.mp4").string();
    EXPECT_NE(r.output.find("spherical metadata: " + video + " (equirectangular 360°, mono)"), std::string::npos)
        << r.output;
    const auto out = lines(r.output);
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.back().find(": recording " + video + " ("), std::string::npos) << out.back();
    const RunResult probe = launcher.run("ffprobe", {"-hide_banner", video});
    EXPECT_EQ(probe.exitCode, 0) << probe.errorOutput;
    EXPECT_NE(probe.errorOutput.find("spherical: equirectangular"), std::string::npos) << probe.errorOutput;
}

// A Ctrl-C on the terminal (SIGINT to the whole process group) during a recording ends the
// run, not the recorder's encoder: it finishes the frames it got, and the run reports the
// interrupt and the recording, with no failure.
TEST_F(Runs, ACtrlCDuringARecordingKeepsTheRecording) {
    auto args = smallRun({"--frames", "100000", "--set", kCapture + "captureType=HalocastRT", "--set",
                          kCapture + "recordRT=true", "--set", kCapture + "videoLenght=1000"});
    DetachedOptions o;
    o.workingDirectory = cwd.path();
    o.environment = options().environment;
    o.output = DetachedOutput::File;
    o.outputFile = cwd / "stderr.txt";
    o.pipeOutput = true;
    o.ownProcessGroup = true;  // the group a terminal would signal, without this test in it
    const ProcessId pid = launcher.startDetached(kBinary, args, o);
    const auto video = cwd / "VR_Sequence/VR_Sequence_recorder.mp4";
    std::string out;
    for (int i = 0; i < 3000 && out.find("frames of 128 x 64") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        out += launcher.takeOutput(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // some frames down the pipe
    ::kill(-pid, SIGINT);
    launcher.waitTracked();
    out += launcher.takeOutput(pid);
    const auto end = launcher.ended(pid);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, 130) << out;
    EXPECT_EQ(readTextFile(cwd / "stderr.txt"), "");
    const auto l = lines(out);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back().rfind("interrupted (Ctrl-C) in ", 0), 0u) << l.back();
    EXPECT_NE(l.back().find(": recording " + video.string() + " ("), std::string::npos) << l.back();
    EXPECT_EQ(l.back().find("failed"), std::string::npos) << l.back();
    const RunResult probe = launcher.run("ffprobe",
                                         {"-v", "error", "-show_entries", "format=duration", video.string()});
    EXPECT_EQ(probe.exitCode, 0) << probe.errorOutput;
}

// A still capture that never saw its key says so, and so does a --press the run never
// reached; neither makes the run fail.
// An error logged inside the frame loop lets the run go on, but fails it: exit status 1,
// and the summary says how many errors there were and quotes the first as stderr shows
// it. The shipped scenes log none (ExitStatus.Finished, and the player's scenes below).
struct LoggedErrorCase {
    const char* name;
    std::string scene;               // a scene file to write and run, or "": the demo
    std::vector<std::string> extra;  // after `run SCENE --frames 3`
    const char* firstError;          // a part of the first error line
};
void PrintTo(const LoggedErrorCase& c, std::ostream* os) { *os << c.name; }

class LoggedErrors : public Runs, public ::testing::WithParamInterface<LoggedErrorCase> {};

TEST_P(LoggedErrors, FailTheRunAndTheSummaryNamesTheFirst) {
    const LoggedErrorCase& c = GetParam();
    std::vector<std::string> args{"run"};
    if (!c.scene.empty()) {
        std::ofstream(cwd / "scene.json") << c.scene;
        args.push_back("scene.json");
    }
    args.insert(args.end(), {"--frames", "3"});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 1) << r.output << r.errorOutput;
    std::vector<std::string> errors;
    for (const std::string& l : lines(r.errorOutput))
        if (l.rfind("error: ", 0) == 0) errors.push_back(l.substr(7));
    ASSERT_FALSE(errors.empty()) << r.errorOutput;
    EXPECT_NE(errors[0].find(c.firstError), std::string::npos) << errors[0];
    const auto out = lines(r.output);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().rfind("failed ", 0), 0u) << out.back();
    const std::string count = errors.size() == 1 ? "; 1 error: "
                                                 : "; " + std::to_string(errors.size()) + " errors, the first: ";
    EXPECT_EQ(out.back().substr(out.back().size() - std::min(out.back().size(), count.size() + errors[0].size())),
              count + errors[0])
        << out.back();
}

const char* const kCameraAnd = R"({"objects": [
    {"name": "Main Camera", "tag": "MainCamera", "components": [{"type": "Camera"}]},
    {"name": "Thing", "components": [)";

INSTANTIATE_TEST_SUITE_P(
    App, LoggedErrors,
    ::testing::Values(
        LoggedErrorCase{"MissingMaterial",
                        std::string(kCameraAnd) +
                            R"({"type": "MeshRenderer", "primitive": "cube", "material": "Materials/NoSuch"}]}]})",
                        {},
                        "Materials/NoSuch"},
        LoggedErrorCase{"UnknownPrimitive",
                        std::string(kCameraAnd) + R"({"type": "MeshRenderer", "primitive": "dodecahedron"}]}]})",
                        {},
                        "dodecahedron"},
        LoggedErrorCase{"MissingSkyTexture", "", {"--set", "Sky/Sky.texture=Sky/none.png"}, "Sky/none.png"},
        // A text file where the chimes' sound should be.
        LoggedErrorCase{
            "ClipThatIsNoSound", "", {"--set", "Chimes/AudioSource.clip=Sounds/make_sounds.py"}, "make_sounds.py"},
        // The player mode without the video it plays: the player shows black, the run fails.
        LoggedErrorCase{"PlayerModeWithoutItsVideo",
                        "",
                        {"--pref", "VRPlayer=1", "--set", kCapture + "playPanorama=true"},
                        "cannot open the video"}),
    [](const auto& info) { return std::string(info.param.name); });

// What an error line echoes of a scene: a resource's name is a path, shown whole up to the
// longest path the system takes (PATH_MAX) and cut there; any other value (a primitive's
// name) is cut after 80 characters; a cut is marked "...".
TEST_F(Runs, ErrorLinesShowNamesWholeAndCutOtherValues) {
    const std::string longName = "Materials/" + std::string(300, 'm');
    const std::string hugeName = std::string(PATH_MAX + 1000, 'h');
    const std::string primitive = std::string(80, 'p') + std::string(100000, 'q');
    std::ofstream(cwd / "scene.json") << std::string(kCameraAnd) +
                                             R"({"type": "MeshRenderer", "primitive": "cube", "material": ")" +
                                             longName + R"("}]},
        {"name": "Huge", "components": [{"type": "MeshRenderer", "primitive": "cube", "material": ")" +
                                             hugeName + R"("}]},
        {"name": "Odd", "components": [{"type": "MeshRenderer", "primitive": ")" +
                                             primitive + R"("}]}]})";
    const RunResult r = run({"run", "scene.json", "--frames", "2"});
    EXPECT_EQ(r.exitCode, 1) << r.errorOutput.substr(0, 2000);
    std::map<std::string, std::string> errors;  // by the object that logged it
    for (const std::string& l : lines(r.errorOutput))
        if (l.rfind("error: ", 0) == 0) errors[l.substr(7, l.find(' ', 7) - 7)] = l;
    ASSERT_EQ(errors.size(), 3u) << r.errorOutput.substr(0, 2000);
    EXPECT_NE(errors["Thing"].find("resource '" + longName + ".json' not found"), std::string::npos) << errors["Thing"];
    EXPECT_NE(errors["Huge"].find("resource '" + std::string(PATH_MAX, 'h') + "...' not found"), std::string::npos)
        << errors["Huge"].size();
    EXPECT_NE(errors["Odd"].find("unknown primitive '" + std::string(80, 'p') + "...' (quad"), std::string::npos)
        << errors["Odd"].substr(0, 300);
    EXPECT_EQ(errors["Odd"].find("pq"), std::string::npos) << errors["Odd"].substr(0, 300);
}

// The player's scenes, run as scenes, log no error and end as asked.
TEST_F(Runs, ThePlayersScenesLogNoError) {
    for (const char* scene : {"MainScene", "SecondScene"}) {
        const RunResult r = run(
            {"run", std::string(HALOCAST_SOURCE_DIR) + "/scenes/player/" + scene + ".json", "--frames", "30"});
        EXPECT_EQ(r.exitCode, 0) << scene << r.output << r.errorOutput;
        EXPECT_EQ(r.errorOutput, "") << scene;
    }
}

TEST_F(Runs, AStillThatWasNeverTakenIsReported) {
    const RunResult r = run({"run", "--frames", "3", "--set", kCapture + "captureType=StillImage", "--press",
                             "Space@50", "--screenshot", "60:late.png"});
    EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
    const auto out = lines(r.output);
    ASSERT_GE(out.size(), 4u) << r.output;
    EXPECT_EQ(out[out.size() - 4], "no still taken: press Space, or pass --press Space@F");
    EXPECT_EQ(out[out.size() - 3], "--press Space@50 was never reached: the run ended after frame 2");
    EXPECT_EQ(out[out.size() - 2], "--screenshot 60:late.png was never reached: the run ended after frame 2");
    EXPECT_EQ(out.back().rfind("done in ", 0), 0u) << out.back();
}

}  // namespace
