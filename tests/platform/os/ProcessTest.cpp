/*
 * Exercises ProcessLauncher against real system programs and small shell scripts, judging it by
 * what those programs print, how they end and which child processes remain. Foreground runs go
 * through run(), which hands back output, exit code and signal in one RunResult. Detached runs
 * start with startDetached(); tracked ones are then polled with trackedRunning(), signalled with
 * signalTracked() and reaped by waitTracked(), after which ended() still tells how they finished.
 * The tests share process-wide state such as descriptors, signal dispositions, environment and the
 * current folder, so whatever they change there has to be put back. A child left unreaped would
 * also disturb the tests that look for leftover children.
 */
#include "platform/os/Process.h"

#include "platform/os/Files.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halocast {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Waits (up to a generous deadline, so a broken run fails instead of hanging) for a
// file that a detached run writes.
bool waitForFile(const fs::path& path) {
    // 2000 rounds of 5 ms give the file at least 10 seconds to appear.
    for (int i = 0; i < 2000; ++i) {
        if (fileExists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// What reached our own descriptor `fd` while `body` ran.
std::string capturedFrom(int fd, const std::function<void()>& body) {
    TempDir dir;
    const fs::path file = dir / "captured";
    // Text still buffered in stdio has to leave before the descriptor is swapped, or it would end
    // up in the captured file.
    std::fflush(nullptr);
    int saved = ::dup(fd);
    // O_CLOEXEC applies to `into` only: dup2() clears the flag on its copy, so `fd` itself stays
    // open in the programs that `body` starts.
    int into = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(into, fd);
    ::close(into);
    body();
    // What `body` printed through stdio must be flushed while `fd` still points at the file; after
    // the second dup2() it would go to the real target instead.
    std::fflush(nullptr);
    ::dup2(saved, fd);
    ::close(saved);
    return readTextFile(file);
}

// Returns void because ASSERT_EQ leaves the function with a plain return when it fails.
void makeExecutable(const fs::path& path, const std::string& content) {
    writeFile(path, content);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// With WNOHANG, waitpid() gives 0 while children are running, a pid when it has just reaped one,
// and -1 with ECHILD when there are none; only the last counts as "no children". An ended child is
// reaped by the question itself, so asking twice can give two answers.
bool haveChildren() {
    int status;
    return !(::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD);
}

// Each argument reaches the program exactly as given: nothing is split, quoted,
// expanded or run.
struct ArgumentRow {
    std::string name;
    std::string argument;
};

// googletest finds this overload through the row's namespace and shows the name instead of the raw
// bytes of the row.
void PrintTo(const ArgumentRow& row, std::ostream* os) { *os << row.name; }

class VerbatimArgument : public ::testing::TestWithParam<ArgumentRow> {};

TEST_P(VerbatimArgument, ArrivesUnchanged) {
    ProcessLauncher launcher;
    // The brackets make blanks at either end and an empty argument visible. The argument comes
    // after the format, so printf treats "%s %d %%" and "--help" as plain data.
    const RunResult result = launcher.run("/usr/bin/printf", {"[%s]\n", GetParam().argument});
    EXPECT_TRUE(result.succeeded()) << result.errorOutput;
    EXPECT_EQ(result.output, "[" + GetParam().argument + "]\n");
}

// Each row holds something a shell or a format string would act on. Substitution, for instance,
// must come back as "[$(id) `id`]", and Empty as "[]".
INSTANTIATE_TEST_SUITE_P(
    Process, VerbatimArgument,
    ::testing::Values(ArgumentRow{"Blanks", "a b  c\td"}, ArgumentRow{"Quotes", "\"double\" 'single'"},
                      ArgumentRow{"Variable", "$HOME ${PATH}"},
                      ArgumentRow{"CommandSeparators", "x; touch halocast-x && echo y | cat"},
                      ArgumentRow{"Substitution", "$(id) `id`"}, ArgumentRow{"Glob", "* ?.jpg [a-z]"},
                      ArgumentRow{"Backslashes", "C:\\Data\\Halocast\\tools\\"},
                      ArgumentRow{"Newline", "line one\nline two"}, ArgumentRow{"FormatDirectives", "%s %d %%"},
                      ArgumentRow{"LeadingDash", "--help"}, ArgumentRow{"Empty", ""},
                      ArgumentRow{"Utf8", "\xc3\xa9t\xc3\xa9 \xe2\x86\x92 360\xc2\xb0"}),
    test::RowName{});

TEST(Process, ArgumentsKeepTheirOrderAndCountIncludingEmptyOnes) {
    ProcessLauncher launcher;
    // printf repeats its format until the arguments run out, so each argument yields one <...>
    // pair; a dropped empty argument would lose a "<>".
    const RunResult result = launcher.run("printf", {"<%s>", "one", "", "two words", ""});
    EXPECT_EQ(result.output, "<one><><two words><>");
}

struct ExitRow {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    // Is -1 when a signal ended the program; `signal` is 0 when it exited by itself.
    int exitCode;
    int signal;
};

void PrintTo(const ExitRow& row, std::ostream* os) { *os << row.name; }

class ExitStatus : public ::testing::TestWithParam<ExitRow> {};

TEST_P(ExitStatus, IsReported) {
    ProcessLauncher launcher;
    const RunResult result = launcher.run(GetParam().program, GetParam().args);
    EXPECT_EQ(result.exitCode, GetParam().exitCode);
    EXPECT_EQ(result.signal, GetParam().signal);
    EXPECT_EQ(result.succeeded(), GetParam().exitCode == 0 && GetParam().signal == 0);
}

// In KilledBySignal, $$ is the shell's own pid, so the shell ends itself and no exit code exists:
// -1 with SIGTERM.
INSTANTIATE_TEST_SUITE_P(Process, ExitStatus,
                         ::testing::Values(ExitRow{"Success", "/bin/true", {}, 0, 0},
                                           ExitRow{"FailureFoundOnPath", "false", {}, 1, 0},
                                           ExitRow{"ExitCode", "/bin/sh", {"-c", "exit 3"}, 3, 0},
                                           ExitRow{"HighExitCode", "/bin/sh", {"-c", "exit 255"}, 255, 0},
                                           ExitRow{"KilledBySignal", "/bin/sh", {"-c", "kill -TERM $$"}, -1, SIGTERM}),
                         test::RowName{});

// Builds the same text as `seq 1 n`, one number per line.
std::string numbersUpTo(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += std::to_string(i) + "\n";
    return text;
}

// Far more than a pipe holds (64 KiB), on stderr first: a reader that waited for
// stdout to end before reading stderr would never return.
const std::vector<std::string> floodBothStreams = {"-c", "seq 1 100000 >&2; seq 1 100000"};

TEST(Process, LargeOutputOnBothStreamsIsReadWithoutStalling) {
    ProcessLauncher launcher;
    const RunResult result = launcher.run("/bin/sh", floodBothStreams);
    const std::string expected = numbersUpTo(100000);
    // The numbers up to 100000 take 588895 bytes with their newlines, above the 524288 demanded
    // here, so neither stream fits in a pipe.
    ASSERT_GT(expected.size(), 8u * 65536u);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both half-megabyte strings.
    EXPECT_TRUE(result.output == expected);
    EXPECT_TRUE(result.errorOutput == expected);
}

TEST(Process, MergedErrorOutputArrivesInTheOrderWritten) {
    ProcessLauncher launcher;
    RunOptions options;
    options.errorOutput = ErrorOutput::Merge;
    const RunResult result = launcher.run("/bin/sh", floodBothStreams, options);
    const std::string expected = numbersUpTo(100000);
    // The script writes all of stderr before stdout, so the merged text is the full list twice;
    // the small run below alternates the streams to show that the order holds line by line.
    EXPECT_TRUE(result.output == expected + expected);
    EXPECT_TRUE(result.errorOutput.empty());

    const RunResult small = launcher.run("/bin/sh", {"-c", "echo 1; echo 2 >&2; echo 3"}, options);
    EXPECT_EQ(small.output, "1\n2\n3\n");
}

TEST(Process, ErrorOutputCanGoToOurTerminal) {
    ProcessLauncher launcher;
    RunOptions options;
    options.errorOutput = ErrorOutput::Terminal;
    RunResult result;
    // For the launcher, "our terminal" is whatever descriptor 2 points at, so a file put in its
    // place receives the child's stderr.
    const std::string terminal = capturedFrom(STDERR_FILENO, [&] {
        result = launcher.run("/bin/sh", {"-c", "echo out; echo err >&2"}, options);
    });
    EXPECT_EQ(result.output, "out\n");
    EXPECT_EQ(result.errorOutput, "");
    EXPECT_EQ(terminal, "err\n");
}

TEST(Process, WorkingDirectoryOption) {
    TempDir dir;
    ProcessLauncher launcher;
    RunOptions options;
    options.workingDirectory = dir.path();
    EXPECT_EQ(launcher.run("/bin/pwd", {}, options).output, dir.path().string() + "\n");
    // A run without options starts in our own folder, even after the same launcher has used
    // another one.
    EXPECT_EQ(launcher.run("/bin/pwd", {}).output, fs::current_path().string() + "\n");
}

TEST(Process, EnvironmentAdditionsAreAddedOrReplaceAndTheRestIsInherited) {
    test::EnvGuard inherited("HALOCAST_INHERITED", "kept");
    ProcessLauncher launcher;
    RunOptions options;
    options.environment = {{"HALOCAST_ADDED", "with blanks; $HOME"},
                           {"HOME", "/elsewhere"},
                           {"HALOCAST_TWICE", "first"},
                           {"HALOCAST_TWICE", "second"}};
    const std::string env = launcher.run("/usr/bin/env", {}, options).output;
    // Counts the lines that start with `prefix`. The search looks for a newline before it, which
    // the very first line lacks, hence the separate starts_with() check.
    auto lines = [&](const std::string& prefix) {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = env.find("\n" + prefix, at)) != std::string::npos; ++at) ++n;
        if (env.starts_with(prefix)) ++n;
        return n;
    };
    EXPECT_EQ(lines("HALOCAST_ADDED=with blanks; $HOME\n"), 1u) << env;
    EXPECT_EQ(lines("HOME=/elsewhere\n"), 1u) << env;
    // Matching on the bare name as well proves that the old HOME was replaced: a second entry
    // beside the new one would make this 2.
    EXPECT_EQ(lines("HOME="), 1u) << env;
    // When a name is given twice, the later value wins and a single entry remains.
    EXPECT_EQ(lines("HALOCAST_TWICE=second\n"), 1u) << env;
    EXPECT_EQ(lines("HALOCAST_TWICE="), 1u) << env;
    EXPECT_EQ(lines("HALOCAST_INHERITED=kept\n"), 1u) << env;
}

TEST(Process, ProgramIsSearchedInThePathOfTheRunsEnvironment) {
    TempDir dir;
    makeExecutable(dir / "halocast-probe", "#!/bin/sh\necho probe \"$1\"\n");
    ProcessLauncher launcher;
    RunOptions options;
    // Two empty entries come before the folder, so the search has to pass over them and go on. The
    // folder is only in the PATH given to the run, not in ours.
    options.environment = {{"PATH", "::" + dir.path().string()}};
    EXPECT_EQ(launcher.run("halocast-probe", {"a b"}, options).output, "probe a b\n");
}

TEST(Process, AnEmptyPathEntryDoesNotMeanTheCurrentFolder) {
    TempDir dir;
    makeExecutable(dir / "halocast-probe", "#!/bin/sh\necho probe\n");
    test::WorkingDirGuard cwd(dir.path());
    ProcessLauncher launcher;
    RunOptions options;
    // The probe lies in the current folder, and PATH has an empty entry at each end. A search that
    // took either one for "." would find it and not throw.
    options.environment = {{"PATH", ":/usr/bin:"}};
    EXPECT_THROW(launcher.run("halocast-probe", {}, options), ProcessError);
}

TEST(Process, ARelativeProgramPathIsFoundFromOurFolderNotTheRuns) {
    TempDir ours, theirs;
    makeExecutable(ours / "probe", "#!/bin/sh\npwd\n");
    test::WorkingDirGuard cwd(ours.path());
    ProcessLauncher launcher;
    RunOptions options;
    options.workingDirectory = theirs.path();
    // The script prints the folder it runs in, so one line proves both halves: the program was
    // found in `ours` and started in `theirs`.
    EXPECT_EQ(launcher.run("./probe", {}, options).output, theirs.path().string() + "\n");
}

TEST(Process, ChildrenReadNothingAndGetNoneOfOurDescriptors) {
    // A descriptor left open across exec by careless code elsewhere in the process.
    int leaked = ::open("/dev/null", O_RDONLY);
    // A descriptor made by dup2() has no close-on-exec flag, so 100 would show up in the child's
    // list unless the launcher keeps it out.
    ASSERT_GE(::dup2(leaked, 100), 0);
    ::close(leaked);
    ProcessLauncher launcher;
    const RunResult fds = launcher.run("/bin/ls", {"/proc/self/fd"});
    const RunResult input = launcher.run("/usr/bin/readlink", {"/proc/self/fd/0"});
    ::close(100);
    // ls itself holds one descriptor open on the folder it lists.
    EXPECT_EQ(fds.output, "0\n1\n2\n3\n");
    EXPECT_EQ(input.output, "/dev/null\n");
}

TEST(Process, ChildrenStartWithSigpipeAtItsDefault) {
    // An ignored signal stays ignored across exec, so without a reset by the launcher the child
    // would inherit this SIG_IGN.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    ProcessLauncher launcher;
    const RunResult status = launcher.run("/bin/grep", {"^SigIgn:", "/proc/self/status"});
    std::signal(SIGPIPE, previous);
    ASSERT_TRUE(status.output.starts_with("SigIgn:")) << status.output;
    // The mask is hexadecimal and follows the 7 characters of "SigIgn:"; stoul skips the blank
    // between. Signal n is bit n - 1, so SIGPIPE, 13 on Linux, is bit 12 or 0x1000.
    const unsigned long ignored = std::stoul(status.output.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1UL << (SIGPIPE - 1)), 0UL) << status.output;
}

TEST(Process, TrackedRunIsWaitedFor) {
    ProcessLauncher launcher;
    const ProcessId pid = launcher.startDetached("sleep", {"0.2"}, {}, true);
    EXPECT_GT(pid, 0);
    launcher.waitTracked();
    EXPECT_EQ(launcher.trackedRunning(), 0u);
    // waitTracked() reaped it: it is no longer a child of ours at all.
    int status;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(Process, TrackedRunningPollsWithoutBlocking) {
    ProcessLauncher launcher;
    const ProcessId first = launcher.startDetached("sleep", {"30"}, {}, true);
    const ProcessId second = launcher.startDetached("sleep", {"30"}, {}, true);
    EXPECT_EQ(launcher.trackedRunning(), 2u);
    ::kill(first, SIGKILL);
    // The count drops once the killed run has ended; the loop waits for the kill only.
    for (int i = 0; i < 2000 && launcher.trackedRunning() != 1u; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(launcher.trackedRunning(), 1u);
    ::kill(second, SIGKILL);
    launcher.waitTracked();
    EXPECT_EQ(launcher.trackedRunning(), 0u);
    // Polling reaped the first run and waitTracked() the second, so no zombie is left.
    EXPECT_FALSE(haveChildren());
}

// A piped run: its stdout arrives through takeOutput() in order, its stderr goes where
// `output` says, and its end is kept for ended().
TEST(Process, PipedRunHandsOverItsOutputAndItsEnd) {
    TempDir dir;
    ProcessLauncher launcher;
    DetachedOptions o;
    o.output = DetachedOutput::File;
    o.outputFile = dir / "stderr";
    o.pipeOutput = true;
    const ProcessId pid = launcher.startDetached("/bin/sh",
                                                 {"-c", "echo one; sleep 0.1; echo two; echo oops >&2; exit 4"}, o);
    // The script sleeps 0.1 s between its lines, so it is still running here and has no end to
    // report yet.
    EXPECT_EQ(launcher.ended(pid), std::nullopt);
    std::string out;
    for (int i = 0; i < 2000 && launcher.trackedRunning() > 0; ++i) {
        out += launcher.takeOutput(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Output can arrive between the last call in the loop and the end of the run, so one more call
    // is needed to collect it. Text already taken is not handed out again.
    out += launcher.takeOutput(pid);
    EXPECT_EQ(out, "one\ntwo\n");
    EXPECT_EQ(launcher.takeOutput(pid), "");
    EXPECT_EQ(readTextFile(dir / "stderr"), "oops\n");
    const auto end = launcher.ended(pid);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, 4);
    EXPECT_EQ(end->signal, 0);
    EXPECT_FALSE(end->succeeded());
    EXPECT_EQ(launcher.ended(pid + 100000), std::nullopt);
}

// Waiting reads the pipe meanwhile: a run that writes far more than a pipe holds still
// ends, and nothing it wrote is lost.
TEST(Process, WaitingDrainsAPipedRunSoItNeverStalls) {
    ProcessLauncher launcher;
    DetachedOptions o;
    o.pipeOutput = true;
    // 1000000 bytes are about 15 times what a 64 KiB pipe holds, so head would block forever if
    // waiting did not read.
    const ProcessId pid = launcher.startDetached("/usr/bin/head", {"-c", "1000000", "/dev/zero"}, o);
    launcher.waitTracked();
    EXPECT_EQ(launcher.takeOutput(pid).size(), 1000000u);
    ASSERT_TRUE(launcher.ended(pid));
    EXPECT_TRUE(launcher.ended(pid)->succeeded());
}

TEST(Process, SignalTrackedEndsTheRunsStillRunning) {
    ProcessLauncher launcher;
    const ProcessId done = launcher.startDetached("/bin/true", {});
    launcher.waitTracked();
    const ProcessId pid = launcher.startDetached("sleep", {"30"});
    launcher.signalTracked(SIGTERM);
    launcher.waitTracked();
    ASSERT_TRUE(launcher.ended(pid));
    EXPECT_EQ(launcher.ended(pid)->signal, SIGTERM);
    EXPECT_EQ(launcher.ended(done)->exitCode, 0);  // the one reaped earlier keeps its end
}

TEST(Process, OnlyATrackedRunCanPipeItsOutput) {
    ProcessLauncher launcher;
    DetachedOptions o;
    o.pipeOutput = true;
    EXPECT_THROW(launcher.startDetached("/bin/true", {}, o, false), ProcessError);
}

TEST(Process, UntrackedRunIsNeverOurZombie) {
    TempDir dir;
    ProcessLauncher launcher;
    const ProcessId pid = launcher.startDetached("/usr/bin/touch", {dir / "ran"}, {}, false);
    EXPECT_GT(pid, 0);
    // Once the file exists the program has really run, so the check for children does not merely
    // pass because it came too early.
    ASSERT_TRUE(waitForFile(dir / "ran"));
    EXPECT_FALSE(haveChildren()) << "the intermediate or the run is left for us to reap";
    EXPECT_EQ(launcher.trackedRunning(), 0u);
}

TEST(Process, UntrackedRunIsNotOurChildAndHasASessionOfItsOwn) {
    ProcessLauncher launcher;
    const ProcessId pid = launcher.startDetached("sleep", {"30"}, {}, false);
    // A session leader's session id equals its pid. The check follows startDetached() directly, so
    // the new session must exist by the time that call returns.
    EXPECT_EQ(::getsid(pid), pid);
    EXPECT_FALSE(haveChildren());
    launcher.waitTracked();  // returns at once: nothing is tracked
    ::kill(pid, SIGKILL);
}

struct DetachedOutputRow {
    std::string name;
    DetachedOutput output;
    bool reachesTerminal;
};

void PrintTo(const DetachedOutputRow& row, std::ostream* os) { *os << row.name; }

class DetachedOutputTarget : public ::testing::TestWithParam<DetachedOutputRow> {};

TEST_P(DetachedOutputTarget, SendsBothStreamsWhereAsked) {
    ProcessLauncher launcher;
    DetachedOptions options;
    options.output = GetParam().output;
    // The captures are nested, stdout outside and stderr inside. waitTracked() runs within both,
    // so the child has finished writing before either file is read back.
    const std::string terminal = capturedFrom(STDOUT_FILENO, [&] {
        std::string err = capturedFrom(STDERR_FILENO, [&] {
            launcher.startDetached("/bin/sh", {"-c", "echo out; echo err >&2"}, options, true);
            launcher.waitTracked();
        });
        EXPECT_EQ(err, GetParam().reachesTerminal ? "err\n" : "");
    });
    EXPECT_EQ(terminal, GetParam().reachesTerminal ? "out\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Process, DetachedOutputTarget,
                         ::testing::Values(DetachedOutputRow{"Terminal", DetachedOutput::Terminal, true},
                                           DetachedOutputRow{"Null", DetachedOutput::Null, false}),
                         test::RowName{});

TEST(Process, DetachedOutputFileIsAppendedTo) {
    TempDir dir;
    ProcessLauncher launcher;
    DetachedOptions options;
    options.output = DetachedOutput::File;
    options.outputFile = dir / "encoder.log";
    options.workingDirectory = dir.path();
    options.environment = {{"HALOCAST_RUN", "first"}};
    launcher.startDetached("/bin/sh", {"-c", "echo $HALOCAST_RUN; pwd >&2"}, options, true);
    launcher.waitTracked();
    options.environment = {{"HALOCAST_RUN", "second"}};
    launcher.startDetached("/bin/sh", {"-c", "echo $HALOCAST_RUN"}, options, true);
    launcher.waitTracked();
    // The first run sends "first" to stdout and its folder to stderr, and both land in the one
    // file; the second run adds its line after them instead of truncating.
    EXPECT_EQ(readTextFile(dir / "encoder.log"), "first\n" + dir.path().string() + "\nsecond\n");
}

TEST(Process, OpenFolderRunsXdgOpenWithTheAbsolutePath) {
    TempDir tools;
    const fs::path out = tools / "opened";
    makeExecutable(tools / "xdg-open",
                   "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$HALOCAST_OPENED.tmp\"\n"
                   "exec /bin/mv \"$HALOCAST_OPENED.tmp\" \"$HALOCAST_OPENED\"\n");
    test::EnvGuard path("PATH", tools.path().string());
    test::EnvGuard opened("HALOCAST_OPENED", out.string());
    ProcessLauncher launcher;
    // A relative name that looks like an option reaches xdg-open as an absolute path.
    launcher.openFolder("--manual");
    ASSERT_TRUE(waitForFile(out));
    // The leading 1 is the argument count: the path arrives as a single argument with nothing
    // beside it.
    EXPECT_EQ(readTextFile(out), "1\n" + (fs::current_path() / "--manual").string() + "\n");
    EXPECT_EQ(launcher.trackedRunning(), 0u);
}

}  // namespace
}  // namespace halocast
