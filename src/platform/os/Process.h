#pragma once
// Starting other programs: a program and an argument vector, never a shell, so no text
// in an argument (blanks, quotes, "$HOME", ";", "*") is ever interpreted; each arrives
// in the child's argv exactly as given.
//
// Finding the program: a name with a '/' is used as a path (a relative one against
// our working folder, not the run's); any other name is searched in the PATH of the
// run's environment (empty PATH entries are skipped, they do not mean the current
// folder; with no PATH, /bin:/usr/bin). Files without a "#!" line are not handed to a
// shell: they fail to start with "Exec format error".
//
// Children get stdin from /dev/null (or a pipe we write), an empty signal mask, SIGPIPE at its default, and
// none of our file descriptors other than 0, 1 and 2.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace halocast {

// A run that could not be started. The message names the program and the reason:
// "cannot start 'ffmpeg': No such file or directory".
class ProcessError : public std::runtime_error {
public:
    ProcessError(std::string program, const std::string& message);
    const std::string& program() const noexcept { return program_; }

private:
    std::string program_;
};

using ProcessId = ::pid_t;

// Variables set in the child on top of (or replacing) the inherited environment.
using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

// Where a blocking run's stderr goes.
enum class ErrorOutput {
    Capture,   // into RunResult::errorOutput
    Merge,     // into RunResult::output, interleaved with stdout as the child wrote them
    Terminal,  // our own stderr
};

struct RunOptions {
    std::filesystem::path workingDirectory;  // empty: our working folder
    EnvironmentAdditions environment;
    ErrorOutput errorOutput = ErrorOutput::Capture;
    // The longest the run may take; past it the program is killed (SIGKILL) and the
    // result says timedOut. Zero: no limit.
    std::chrono::milliseconds timeout{0};
};

struct RunResult {
    int exitCode = -1;        // the exit status when the program exited, else -1
    int signal = 0;           // the signal that ended it, else 0
    std::string output;       // everything it wrote on stdout
    std::string errorOutput;  // everything it wrote on stderr (ErrorOutput::Capture)
    bool timedOut = false;    // killed at RunOptions::timeout
    int interrupted = 0;      // the signal passed on to it (see setInterruptFlag), else 0

    bool succeeded() const noexcept { return signal == 0 && exitCode == 0 && !timedOut && interrupted == 0; }
};

// Where a detached run's stdout and stderr go.
enum class DetachedOutput {
    Terminal,  // our own stdout and stderr
    Null,      // /dev/null
    File,      // both appended to DetachedOptions::outputFile (created when missing)
};

struct DetachedOptions {
    std::filesystem::path workingDirectory;  // empty: our working folder
    EnvironmentAdditions environment;
    DetachedOutput output = DetachedOutput::Terminal;
    std::filesystem::path outputFile;  // for DetachedOutput::File
    // Tracked runs only: stdout goes into a pipe that the launcher reads (takeOutput()),
    // and only stderr follows `output`.
    bool pipeOutput = false;
    // Tracked runs only: stdin is a pipe that we write with writeInput() instead of
    // /dev/null. The run sees end of input on closeInput(), and at the latest when
    // waitTracked() begins.
    bool pipeInput = false;
    // Tracked runs only: the run leads a process group of its own, so that the signals a
    // terminal sends to our group (Ctrl-C) do not reach it; signalTracked() still does.
    // For a run that is ended through its input rather than by a signal.
    bool ownProcessGroup = false;
};

// What writeInput() achieved.
enum class InputWrite {
    Written,  // every byte is in the pipe
    Closed,   // the run stopped reading (it exited, or closed its stdin); the input is closed
    Stalled,  // the run took nothing for the whole patience; the input is closed
    NoInput,  // no open input pipe for that id (never piped, or closed before)
};

// How a tracked run ended.
struct RunEnd {
    int exitCode = -1;  // the exit status when the program exited, else -1
    int signal = 0;     // the signal that ended it, else 0

    bool succeeded() const noexcept { return signal == 0 && exitCode == 0; }
};

// Starts programs and keeps track of the detached runs the command line must wait for.
// Owned by the engine, one per application; not a global.
//
// Thread: main thread only. Calls block the calling thread as documented per call; the
// child side between fork and exec uses only async-signal-safe calls, so other threads
// may run meanwhile.
//
// Failure: a program that cannot be started (not found, not executable, a bad working
// folder or output file, an argument containing a NUL byte) throws ProcessError. A
// program that starts and then fails is not an error here; see RunResult.
//
// Lifetime: destroying the launcher neither waits for nor stops tracked runs; call
// waitTracked() first when they must finish.
class ProcessLauncher {
public:
    ProcessLauncher() = default;
    ProcessLauncher(const ProcessLauncher&) = delete;
    ProcessLauncher& operator=(const ProcessLauncher&) = delete;
    ~ProcessLauncher();

    // Runs the program to its end and returns how it ended and what it wrote. stdout and
    // stderr are read together (poll), so a child that fills either pipe never stalls.
    // Returns once the child has exited and every copy of its output pipes is closed
    // (a background grandchild that keeps them open delays the return, up to the
    // timeout). Past options.timeout the child is killed; when the interrupt flag is set
    // while it runs, the child gets that signal, and SIGKILL after the grace period.
    RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

    // Starts the program and returns its process id at once, after the exec succeeded.
    // Tracked runs are remembered for trackedRunning() and waitTracked(). Untracked runs
    // are started through an intermediate child that exits at once (double fork), so the
    // run is adopted by init and never lingers as our zombie; it also gets a session of
    // its own, so a Ctrl-C that stops us does not stop it. An untracked id is for
    // information only: it is not our child and may be reused once the run ends.
    ProcessId startDetached(const std::string& program, const std::vector<std::string>& args,
                            const DetachedOptions& options = {}, bool tracked = true);

    // How many tracked runs are still running. Reaps the ones that ended (their end is
    // then kept for ended()) and reads what piped runs wrote; never blocks.
    std::size_t trackedRunning();

    // Blocks until every tracked run has exited, reading piped output meanwhile so that
    // no run stalls on a full pipe.
    void waitTracked();

    // What a tracked run with pipeOutput wrote on its stdout since the last call, in
    // order; "" when nothing new came (or for any other id). Never blocks.
    std::string takeOutput(ProcessId pid);

    // Writes `size` bytes to the stdin of a tracked run with pipeInput, blocking until
    // they are all in the pipe. Never blocks longer than `patience` without the run taking
    // a byte, and never raises SIGPIPE: a run that exits or stops reading ends the write
    // (Closed, Stalled) instead of stalling or killing us.
    InputWrite writeInput(ProcessId pid, const void* data, std::size_t size, std::chrono::milliseconds patience);
    // Closes the run's input (end of file for the run); nothing when it has none.
    void closeInput(ProcessId pid);

    // How a tracked run ended, once trackedRunning() or waitTracked() has reaped it;
    // nullopt while it runs, and for an id that was never tracked.
    std::optional<RunEnd> ended(ProcessId pid) const;

    // Sends `signal` to every tracked run that has not been reaped yet.
    void signalTracked(int signal);
    // Sends `signal` to the tracked run `pid` when it has not been reaped yet; false for
    // any other id.
    bool signal(ProcessId pid, int signal);

    // A flag that a signal handler sets to the signal's number (SIGINT, SIGTERM): while a
    // blocking run waits, a non-zero value is passed on to the child as that signal, and
    // the child is killed once `grace` has passed. nullptr (the default): no flag.
    void setInterruptFlag(const std::atomic<int>* flag, std::chrono::milliseconds grace);

    // Opens a folder (or file) in the desktop's file manager: runs `xdg-open` with the
    // absolute form of `path`, detached, untracked and with its output discarded. Throws
    // ProcessError when xdg-open cannot be started (not installed: the message says to
    // install xdg-utils), and FileError when a relative `path` cannot be made absolute.
    void openFolder(const std::filesystem::path& path);

private:
    struct Tracked {
        ProcessId pid = -1;
        int output = -1;      // read end of the stdout pipe (pipeOutput), else -1
        int input = -1;       // write end of the stdin pipe (pipeInput), else -1
        std::string pending;  // read from `output`, not yet taken
        std::optional<RunEnd> end;
    };
    static void drain(Tracked& run);
    Tracked* find(ProcessId pid);

    std::vector<Tracked> tracked_;
    const std::atomic<int>* interrupt_ = nullptr;
    std::chrono::milliseconds grace_{0};
};

}  // namespace halocast
