// The locks of shared output folders, between real `halocast` processes: a range run
// held in the middle of its work (stopped with SIGSTOP while it holds its lock) lets a
// range beside it and an audio pass run, and every run that would write what it writes
// or read what it has not finished is refused at once, naming it; a lock whose holder
// has ended is taken over, one of another host is respected.

#include "FolderLocks.h"

#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "support/BinaryRuns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace halocast;

namespace {

const std::string kCapture = "Main Camera/VRCapture.";

// A small sequence of `frames` frames (files 1 to frames - 2).
std::vector<std::string> sequence(long frames, std::vector<std::string> extra) {
    std::vector<std::string> args{"run"};
    for (std::string s : {"resolution=64", "resolutionH=32", "renderQuality=2", "openDestinationFolder=false"}) {
        args.push_back("--set");
        args.push_back(kCapture + s);
    }
    args.push_back("--set");
    args.push_back(kCapture + "NumberOfFramesToRender=" + std::to_string(frames));
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::string hostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

struct Locks : test::BinaryRuns {
    std::filesystem::path folder() const { return cwd / "VR_Sequence"; }
    bool exists(const std::string& name) const { return fileExists(folder() / name); }
    void writeLock(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(folder());
        std::ofstream(folder() / name) << text;
    }
    RunResult runWith(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env) {
        RunOptions o;
        o.workingDirectory = cwd.path();
        o.environment.push_back({"XDG_CONFIG_HOME", (cwd / "config").string()});
        for (auto& e : env) o.environment.push_back(e);
        return launcher.run(test::kHalocastBinary, args, o);
    }
    // Starts `halocast` with `args` in the working folder, its output into `log` there.
    ProcessId start(const std::vector<std::string>& args, const char* log) {
        DetachedOptions o;
        o.workingDirectory = cwd.path();
        o.environment.push_back({"XDG_CONFIG_HOME", (cwd / "config").string()});
        o.output = DetachedOutput::File;
        o.outputFile = cwd / log;
        return launcher.startDetached(test::kHalocastBinary, args, o);
    }
    // The pid of a process that has ended.
    static long endedPid() {
        const pid_t p = ::fork();
        if (p == 0) ::_exit(0);
        ::waitpid(p, nullptr, 0);
        return long(p);
    }
};

struct Contender {
    const char* name;
    std::vector<std::string> args;  // of `halocast`
    int status;
    const char* needs;   // refused: what it needs, as the line says; nullptr: it runs
    const char* writes;  // a file it leaves when it runs
};
void PrintTo(const Contender& c, std::ostream* os) { *os << c.name; }

class BesideARange : public Locks, public ::testing::WithParamInterface<Contender> {};

// The holder: files 199990 and 199991 of a 200000-frame sequence, a few seconds of scene
// logic before its first file, stopped as soon as its lock and its record are there.
TEST_P(BesideARange, RunsOrIsRefusedAtOnce) {
    const Contender& c = GetParam();
    const ProcessId holder = start(sequence(200000, {"--frame-range", "199990:199991"}), "holder.txt");
    const std::string lock = ".halocast-lock-files-199990-199991";
    for (int i = 0; i < 3000 && !(exists(lock) && exists("sequence.json")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(exists(lock) && exists("sequence.json")) << readTextFile(cwd / "holder.txt");
    ASSERT_EQ(::kill(pid_t(holder), SIGSTOP), 0);
    EXPECT_EQ(readTextFile(folder() / lock).rfind("host " + hostName() + "\npid " + std::to_string(holder) + "\n", 0),
              0u);

    const RunResult r = run(c.args);
    ::kill(pid_t(holder), SIGCONT);
    launcher.waitTracked();
    EXPECT_EQ(r.exitCode, c.status) << r.output << r.errorOutput;
    if (c.needs) {
        EXPECT_EQ(r.errorOutput, "error: " + folder().string() + "/ is in use: process " + std::to_string(holder) +
                                     " on host " + hostName() + " holds it for files 199990 to 199991 (the lock file " +
                                     (folder() / lock).string() + "), and this run needs " + c.needs +
                                     ". One whole run or encode writes a folder at a time, or runs of file ranges "
                                     "that do not overlap; wait for it to end, or remove the lock file if that process "
                                     "is gone\n");
        EXPECT_FALSE(exists("img00001.jpg")) << "the refused run wrote a file";
    } else {
        EXPECT_TRUE(exists(c.writes)) << r.output;
    }
    // The holder goes on as if nothing happened, and no lock is left behind.
    const auto end = launcher.ended(holder);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, 0) << readTextFile(cwd / "holder.txt");
    EXPECT_TRUE(exists("img199991.jpg"));
    for (const auto& f : std::filesystem::directory_iterator(folder()))
        EXPECT_NE(f.path().filename().string().rfind(".halocast-", 0), 0u) << f.path();
}

INSTANTIATE_TEST_SUITE_P(
    App, BesideARange,
    ::testing::Values(
        Contender{"DisjointRange", sequence(200000, {"--frame-range", "1:2"}), 0, nullptr, "img00002.jpg"},
        Contender{"OverlappingRange", sequence(200000, {"--frame-range", "199991:199995"}), 1, "files 199991 to 199995",
                  nullptr},
        Contender{"WholeRun", sequence(4, {}), 1, "a whole run or an encode", nullptr},
        Contender{"Encode", {"encode", "VR_Sequence"}, 1, "a whole run or an encode", nullptr},
        // The sound is its own: an audio pass of the same folder (1 s) runs beside the range.
        Contender{"AudioPass", sequence(25, {"--set", kCapture + "captureAudio=true"}), 0, nullptr, "VR_Sequence.wav"}),
    [](const auto& info) { return std::string(info.param.name); });

// An encode holds the whole folder while its encoder runs (a stand-in that waits to be
// told to go): a second encode and a range run are refused, naming it.
TEST_F(Locks, AnEncodeHoldsTheFolder) {
    ASSERT_EQ(run(sequence(4, {"--frame-range", "1:2"})).exitCode, 0);
    const auto tools = cwd / "data/Halocast/tools";
    std::filesystem::create_directories(tools);
    const std::string tiny = std::string(HALOCAST_FIXTURES) + "/video/tiny.mp4";
    std::ofstream(tools / "ffmpeg") << "#!/bin/sh\n: > '" << (cwd / "began").string() << "'\n"
                                    << "while [ ! -e '" << (cwd / "go").string() << "' ]; do sleep 0.05; done\n"
                                    << "for a; do last=$a; done\ncp '" << tiny << "' \"$last\"\n";
    std::filesystem::permissions(tools / "ffmpeg", std::filesystem::perms::owner_all);
    const ProcessId encode = start({"encode", "VR_Sequence", "--data", (cwd / "data").string()}, "encode.txt");
    for (int i = 0; i < 2000 && !fileExists(cwd / "began"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fileExists(cwd / "began")) << readTextFile(cwd / "encode.txt");

    const std::string holder = "process " + std::to_string(encode) + " on host " + hostName() +
                               " holds it for a whole run or an encode";
    for (const auto& args :
         {std::vector<std::string>{"encode", "VR_Sequence"}, sequence(4, {"--frame-range", "2:2"})}) {
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 1) << r.output << r.errorOutput;
        EXPECT_NE(r.errorOutput.find(holder), std::string::npos) << r.errorOutput;
    }
    std::ofstream(cwd / "go") << "";
    launcher.waitTracked();
    ASSERT_TRUE(launcher.ended(encode));
    EXPECT_EQ(launcher.ended(encode)->exitCode, 0) << readTextFile(cwd / "encode.txt");
    EXPECT_TRUE(exists("VR_Sequence_360.mp4"));
    EXPECT_FALSE(exists(".halocast-lock"));
}

// A lock whose process has ended on this host (its number unused, or used by a process
// that started later) is taken over, with a warning; so is one of an earlier run of the
// same Slurm task (requeued, on any node). Any other lock is respected, one of another
// host too, and so is a lock file that names no holder.
struct StaleCase {
    const char* name;
    std::string lock;  // the lock file's text
    std::vector<std::pair<std::string, std::string>> env;
    bool takenOver;
};
void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }

class LockLeftBehind : public Locks, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(LockLeftBehind, IsTakenOverOnlyWhenItsHolderHasEnded) {
    const StaleCase& c = GetParam();
    writeLock(".halocast-lock", c.lock);
    const RunResult r = runWith(sequence(4, {"--frame-range", "1:1"}), c.env);
    if (c.takenOver) {
        EXPECT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
        EXPECT_EQ(
            r.errorOutput.rfind("warning: took over the lock '" + (folder() / ".halocast-lock").string() + "' of ", 0),
            0u)
            << r.errorOutput;
        EXPECT_NE(r.errorOutput.find(", which has ended\n"), std::string::npos) << r.errorOutput;
        EXPECT_FALSE(exists(".halocast-lock"));
        EXPECT_TRUE(exists("img00001.jpg"));
    } else {
        EXPECT_EQ(r.exitCode, 1) << r.output << r.errorOutput;
        EXPECT_NE(r.errorOutput.find(" is in use: "), std::string::npos) << r.errorOutput;
        EXPECT_EQ(readTextFile(folder() / ".halocast-lock"), c.lock);
        EXPECT_FALSE(exists("img00001.jpg"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    App, LockLeftBehind,
    ::testing::Values(StaleCase{"EndedProcessOfThisHost",
                                "host " + hostName() + "\npid " + std::to_string(Locks::endedPid()) + "\n",
                                {},
                                true},
                      // This test's own number, with a start long before this process's.
                      StaleCase{"NumberReusedByALaterProcess",
                                "host " + hostName() + "\npid " + std::to_string(::getpid()) + "\nstarted 1\n",
                                {},
                                true},
                      StaleCase{"EarlierRunOfThisSlurmTask",
                                "host node-that-died\npid 4242\nslurm 77_3\n",
                                {{"SLURM_ARRAY_JOB_ID", "77"}, {"SLURM_ARRAY_TASK_ID", "3"}},
                                true},
                      StaleCase{"LiveProcessOfThisHost",
                                "host " + hostName() + "\npid " + std::to_string(::getpid()) + "\n",
                                {},
                                false},
                      StaleCase{"AnotherHost", "host elsewhere\npid 1\n", {}, false},
                      StaleCase{"AnotherSlurmTask",
                                "host node-that-died\npid 4242\nslurm 77_4\n",
                                {{"SLURM_ARRAY_JOB_ID", "77"}, {"SLURM_ARRAY_TASK_ID", "3"}},
                                false},
                      StaleCase{"NoHolderNamed", "", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Which locks clash: the folder's with every other, ranges that share a number, two
// audio passes; a range and an audio pass do not.
TEST(LockNames, ClashAsTheirClaimsDo) {
    EXPECT_TRUE(locksClash(".halocast-lock", ".halocast-lock-files-1-8"));
    EXPECT_TRUE(locksClash(".halocast-lock-sound", ".halocast-lock"));
    EXPECT_TRUE(locksClash(".halocast-lock-files-1-8", ".halocast-lock-files-8-16"));
    EXPECT_TRUE(locksClash(".halocast-lock-files-5-6", ".halocast-lock-files-1-100"));
    EXPECT_FALSE(locksClash(".halocast-lock-files-1-8", ".halocast-lock-files-9-16"));
    EXPECT_TRUE(locksClash(".halocast-lock-sound", ".halocast-lock-sound"));
    EXPECT_FALSE(locksClash(".halocast-lock-sound", ".halocast-lock-files-1-8"));
    EXPECT_EQ(claimMeaning(".halocast-lock-files-9-16"), "files 9 to 16");
}

}  // namespace
