// Runs that cannot start: the exec failure reaches us as a ProcessError naming the
// program (never as a run that "exited 127"), and nothing is left behind to reap.

#include "platform/os/Process.h"

#include "platform/os/Files.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

namespace halocast {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// waitpid with WNOHANG does not wait. It fails with ECHILD only if this process has no children,
// neither running nor ended but not yet reaped. A result of 0 (one still running) or a process id
// (one just reaped here) both mean that a child was left behind. errno is read only after a
// failure, when it has a meaning.
bool haveChildren() {
    int status;
    return !(::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD);
}

// The files a row's program may refer to, made fresh for each case.
struct Fixture {
    TempDir dir;
    Fixture() {
        // Two ways to fail although the file exists: plain.txt is not made executable, while
        // noshebang is, but has no "#!" line. The system refuses to execute the second, and
        // running it through a shell instead would hide that.
        writeFile(dir / "plain.txt", "not a program\n");
        writeFile(dir / "noshebang", "echo this would need a shell\n");
        ::chmod((dir / "noshebang").c_str(), 0755);
    }
};

// Run is the blocking call; the other two are startDetached with its last argument true or false.
enum class Call { Run, Tracked, Untracked };

struct StartRow {
    std::string name;
    std::string program;  // "<dir>" stands for the fixture's folder
    std::string reason;
};

void PrintTo(const StartRow& row, std::ostream* os) { *os << row.name; }

class CannotStart : public ::testing::TestWithParam<std::tuple<StartRow, Call>> {};

TEST_P(CannotStart, ThrowsOneMessageNamingTheProgram) {
    const auto& [row, call] = GetParam();
    Fixture files;
    std::string program = row.program;
    // The table is built before any temporary folder exists, so its rows use the 5 characters
    // "<dir>" and the real path goes in here. The row "<dir>" alone becomes the folder itself.
    if (program.starts_with("<dir>")) program.replace(0, 5, files.dir.path().string());

    ProcessLauncher launcher;
    try {
        if (call == Call::Run)
            launcher.run(program, {"arg"});
        else
            launcher.startDetached(program, {"arg"}, {}, call == Call::Tracked);
        ADD_FAILURE() << "started " << program;
    } catch (const ProcessError& e) {
        // The message is compared whole, so extra text or a second report of the same failure
        // would show.
        EXPECT_EQ(std::string(e.what()), "cannot start '" + program + "': " + row.reason);
        EXPECT_EQ(e.program(), program);
    }
    // A start that failed must not be counted as running, not even when tracking was asked for.
    EXPECT_EQ(launcher.trackedRunning(), 0u);
    EXPECT_FALSE(haveChildren());
}

// The value of the Call indexes the array, so the names must stay in the order of the enum. A case
// is then called, for example, NotOnPathRun.
std::string cannotStartName(const ::testing::TestParamInfo<std::tuple<StartRow, Call>>& info) {
    static const char* const calls[] = {"Run", "Tracked", "Untracked"};
    return std::get<0>(info.param).name + calls[int(std::get<1>(info.param))];
}

// Combine pairs each of the 6 programs with each of the 3 calls, giving 18 cases, since every way
// of starting must report a failure alike.
INSTANTIATE_TEST_SUITE_P(
    Process, CannotStart,
    ::testing::Combine(::testing::Values(StartRow{"NotOnPath", "halocast-no-such-program", "No such file or directory"},
                                         StartRow{"MissingPath", "<dir>/missing", "No such file or directory"},
                                         StartRow{"NotExecutable", "<dir>/plain.txt", "Permission denied"},
                                         StartRow{"Folder", "<dir>", "Permission denied"},
                                         StartRow{"NoInterpreterLine", "<dir>/noshebang", "Exec format error"},
                                         StartRow{"Empty", "", "no program name given"}),
                       ::testing::Values(Call::Run, Call::Tracked, Call::Untracked)),
    cannotStartName);

// Expects `call` to throw a ProcessError whose message contains `part`.
void expectProcessError(const std::function<void()>& call, const std::string& part) {
    // Only a ProcessError is caught; an exception of another type leaves this function and fails
    // the test.
    try {
        call();
        ADD_FAILURE() << "no ProcessError";
    } catch (const ProcessError& e) {
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
}

// The system gives the same reason for a missing folder as for a missing program, so without the
// folder in the message the user would look for the fault in /bin/pwd.
TEST(ProcessBadInput, AMissingWorkingDirectoryNamesTheProgramAndTheFolder) {
    TempDir dir;
    ProcessLauncher launcher;
    RunOptions options;
    options.workingDirectory = dir / "missing";
    expectProcessError([&] { launcher.run("/bin/pwd", {}, options); },
                       "cannot start '/bin/pwd' in '" + (dir / "missing").string() + "': No such file or directory");
    EXPECT_FALSE(haveChildren());
}

// Programs receive their arguments as C strings, which end at the first zero byte, so printf would
// see just "safe". The strings here are built with a length to keep that byte. Arguments count
// from 1 after the program name, and the message shows the byte as the two characters \0.
TEST(ProcessBadInput, ANulByteCannotCutAnArgumentShort) {
    ProcessLauncher launcher;
    expectProcessError(
        [&] {
            launcher.run("/usr/bin/printf", {"%s", std::string("safe\0--delete", 14)});
        },
        "cannot start '/usr/bin/printf': argument 2 contains a NUL byte");
    expectProcessError([&] { launcher.run(std::string("/bin/true\0x", 11), {}); },
                       "cannot start '/bin/true\\0x': the program name contains a NUL byte");
}

// A variable is handed over as NAME=value, so the name "A=B" would give "A=B=value", which reads
// as A with the value "B=value". Empty names and zero bytes in a name or a value are refused too.
TEST(ProcessBadInput, BadEnvironmentNamesAreRefused) {
    ProcessLauncher launcher;
    for (const std::string& name : {std::string(), std::string("A=B"), std::string("A\0B", 3)}) {
        RunOptions options;
        options.environment = {{name, "value"}};
        expectProcessError([&] { launcher.run("/bin/true", {}, options); }, "bad environment variable name");
    }
    RunOptions options;
    options.environment = {{"NAME", std::string("a\0b", 3)}};
    expectProcessError([&] { launcher.run("/bin/true", {}, options); }, "contains a NUL byte");
}

TEST(ProcessBadInput, AnOutputFileThatCannotBeOpenedIsNamed) {
    TempDir dir;
    writeFile(dir / "file", "x");
    ProcessLauncher launcher;
    DetachedOptions options;
    options.output = DetachedOutput::File;
    // "file" is a regular file, so no path can lead through it and opening the log fails.
    options.outputFile = dir / "file/log.txt";
    expectProcessError([&] { launcher.startDetached("/bin/true", {}, options, true); },
                       "cannot open its output file '" + options.outputFile.string() + "': Not a directory");
    // File output with no path set is an error of its own, not a silent loss of the output.
    options.outputFile.clear();
    expectProcessError([&] { launcher.startDetached("/bin/true", {}, options, true); }, "no output file given");
    EXPECT_EQ(launcher.trackedRunning(), 0u);
}

TEST(ProcessBadInput, OpenFolderWithoutXdgOpenSaysWhatIsMissing) {
    TempDir empty;
    // With an empty folder as the whole PATH, xdg-open cannot be found even on a machine that has
    // it.
    test::EnvGuard path("PATH", empty.path().string());
    ProcessLauncher launcher;
    try {
        launcher.openFolder(empty.path());
        ADD_FAILURE() << "no ProcessError";
    } catch (const ProcessError& e) {
        // The message begins with the folder the user wanted to open, but program() still names
        // what failed to start.
        EXPECT_EQ(e.program(), "xdg-open");
        EXPECT_EQ(std::string(e.what()), "cannot open '" + empty.path().string() +
                                             "' in the file manager: cannot start "
                                             "'xdg-open': No such file or directory (xdg-open comes with the xdg-utils "
                                             "package)");
    }
    EXPECT_FALSE(haveChildren());
}

// ---- Children that do not end ------------------------------------------------------------

// A blocking run that hangs is killed at its timeout, also when what it started keeps
// its output pipe open, and the result says so.
TEST(ProcessBadInput, AHungRunIsKilledAtItsTimeout) {
    ProcessLauncher launcher;
    RunOptions options;
    options.timeout = std::chrono::milliseconds(300);
    // In the second script a background sleep inherits the output pipe. If only the shell were
    // killed, the pipe would stay open, and reading it to its end would take the full 60 seconds.
    for (const char* script : {"sleep 60", "sleep 60 & sleep 60"}) {
        const RunResult r = launcher.run("/bin/sh", {"-c", script}, options);
        EXPECT_TRUE(r.timedOut) << script;
        EXPECT_EQ(r.signal, SIGKILL) << script;
        EXPECT_FALSE(r.succeeded()) << script;
    }
    // A run that ends in time is not touched.
    const RunResult quick = launcher.run("/bin/sh", {"-c", "echo done"}, options);
    EXPECT_FALSE(quick.timedOut);
    EXPECT_TRUE(quick.succeeded());
    EXPECT_EQ(quick.output, "done\n");
}

// A signal that reaches us while a blocking run waits is passed on to the child; one that
// ignores it is killed after the grace period.
TEST(ProcessBadInput, AnInterruptIsPassedOnToABlockingRun) {
    struct Row {
        const char* script;
        int exitCode, signal;
    };
    // Neither script ends by itself. The first turns the signal into exit code 7; the second
    // ignores it, so it ends by SIGKILL and has no exit code, shown as -1.
    for (const Row& row : {Row{"trap 'exit 7' INT; while :; do sleep 0.05; done", 7, 0},
                           Row{"trap '' INT; while :; do sleep 0.05; done", -1, SIGKILL}}) {
        ProcessLauncher launcher;
        // Atomic because the raiser thread writes it while the launcher reads it in this one.
        std::atomic<int> flag{0};
        launcher.setInterruptFlag(&flag, std::chrono::milliseconds(300));
        std::thread raiser([&] {
            // Gives the shell time to set its trap; a signal that came earlier would simply end
            // it.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            flag = SIGINT;
        });
        const RunResult r = launcher.run("/bin/sh", {"-c", row.script});
        // Joined before the checks, since destroying a thread that is still joinable ends the
        // whole program.
        raiser.join();
        // The signal is reported in both cases, however the child ended, so a caller can tell an
        // interrupted run from one that failed by itself.
        EXPECT_EQ(r.interrupted, SIGINT) << row.script;
        EXPECT_EQ(r.exitCode, row.exitCode) << row.script;
        EXPECT_EQ(r.signal, row.signal) << row.script;
        EXPECT_FALSE(r.succeeded());
        EXPECT_FALSE(haveChildren());
    }
}

}  // namespace
}  // namespace halocast
