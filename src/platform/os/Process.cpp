#include "platform/os/Process.h"

#include "platform/os/Files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace halocast {

namespace fs = std::filesystem;

ProcessError::ProcessError(std::string program, const std::string& message)
    : std::runtime_error(message), program_(std::move(program)) {}

namespace {

std::string reason(int error) { return std::generic_category().message(error); }

// The text for a message: a NUL byte would end what() early, so it shows as "\0".
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out;
}

[[noreturn]] void cannotStart(const std::string& program, const std::string& why) {
    throw ProcessError(program, "cannot start '" + printable(program) + "': " + why);
}

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    // Gives up ownership: the caller closes the descriptor.
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

Pipe makePipe(const std::string& program) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) cannotStart(program, "cannot make a pipe: " + reason(errno));
    return {Fd(fds[0]), Fd(fds[1])};
}

// `what` says which file it is for the message ("its output file"), or is empty.
Fd openOrFail(const std::string& program, const fs::path& path, int flags,
              std::string_view what = {}) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0)
        cannotStart(program, "cannot open " + std::string(what) + (what.empty() ? "" : " ") +
                                 "'" + path.string() + "': " + reason(errno));
    return Fd(fd);
}

// What the child reports through the close-on-exec pipe. The pipe reaches end of file
// without a report when exec succeeded.
enum Stage : int { ChdirFailed = 1, ExecFailed, ForkFailed, Started };
struct Report {
    int stage;
    int value;  // errno, or for Started the pid of the run
};

// Everything the child needs, prepared before fork: between fork and exec the child of
// a multi-threaded process may only make async-signal-safe calls, so nothing there
// allocates.
struct ChildPlan {
    std::vector<std::string> candidates;  // paths to try with execve, in order
    std::vector<std::string> argStore;
    std::vector<std::string> envStore;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string workingDirectory;  // empty: stay
    int source[3] = {-1, -1, -1};  // what becomes fd 0, 1, 2; -1 keeps ours
    int report = -1;
    int maxFd = 1024;
    bool ownProcessGroup = false;  // the run leads a process group of its own
};

bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

fs::path againstOurFolder(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute;
}

ChildPlan makePlan(const std::string& program, const std::vector<std::string>& args,
                   const fs::path& workingDirectory, const EnvironmentAdditions& environment) {
    if (program.empty()) cannotStart(program, "no program name given");
    if (hasNul(program)) cannotStart(program, "the program name contains a NUL byte");
    for (std::size_t i = 0; i < args.size(); ++i)
        if (hasNul(args[i]))
            cannotStart(program, "argument " + std::to_string(i + 1) + " contains a NUL byte");

    ChildPlan plan;
    for (const auto& [name, value] : environment) {
        if (name.empty() || name.find('=') != std::string::npos || hasNul(name))
            cannotStart(program, "bad environment variable name '" + printable(name) + "'");
        if (hasNul(value))
            cannotStart(program, "the value of environment variable '" + name +
                                     "' contains a NUL byte");
    }
    auto added = [&](std::string_view name) -> const std::string* {
        // The last addition of a name wins, as if they were set in order.
        for (auto it = environment.rbegin(); it != environment.rend(); ++it)
            if (it->first == name) return &it->second;
        return nullptr;
    };
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        if (added(entry.substr(0, entry.find('=')))) continue;
        plan.envStore.emplace_back(entry);
    }
    for (std::size_t i = 0; i < environment.size(); ++i) {
        const auto& name = environment[i].first;
        bool later = std::any_of(environment.begin() + std::ptrdiff_t(i) + 1, environment.end(),
                                 [&](const auto& e) { return e.first == name; });
        if (!later) plan.envStore.push_back(name + "=" + environment[i].second);
    }

    if (program.find('/') != std::string::npos) {
        plan.candidates.push_back(againstOurFolder(program).string());
    } else {
        std::string path;
        if (const std::string* p = added("PATH"))
            path = *p;
        else if (const char* p = std::getenv("PATH"))
            path = p;
        else
            path = "/bin:/usr/bin";
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t end = path.find(':', start);
            if (end == std::string::npos) end = path.size();
            std::string_view dir(path.data() + start, end - start);
            if (!dir.empty())
                plan.candidates.push_back((againstOurFolder(fs::path(dir)) / program).string());
            start = end + 1;
        }
        if (plan.candidates.empty()) cannotStart(program, reason(ENOENT));
    }

    plan.argStore.push_back(program);
    plan.argStore.insert(plan.argStore.end(), args.begin(), args.end());
    for (auto& a : plan.argStore) plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    for (auto& e : plan.envStore) plan.envp.push_back(e.data());
    plan.envp.push_back(nullptr);

    if (!workingDirectory.empty()) plan.workingDirectory = workingDirectory.string();
    long max = ::sysconf(_SC_OPEN_MAX);
    plan.maxFd = max > 0 ? int(std::min(max, 1L << 20)) : 1024;
    return plan;
}

// --- child side: async-signal-safe calls only ---

[[noreturn]] void reportAndExit(int fd, int stage, int error) {
    Report r{stage, error};
    [[maybe_unused]] ssize_t n = ::write(fd, &r, sizeof r);
    ::_exit(127);
}

// Moves fd above the standard descriptors, so that setting up 0, 1 and 2 cannot
// overwrite it (it is there when our own stdin, stdout or stderr was closed).
int aboveStandard(int fd) {
    if (fd < 0 || fd > 2) return fd;
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

void closeOthers(int keep, int maxFd) {
    if (keep > 3 && ::close_range(3, unsigned(keep - 1), 0) != 0)
        for (int fd = 3; fd < keep; ++fd) ::close(fd);
    if (::close_range(unsigned(keep + 1), ~0U, 0) != 0)
        for (int fd = keep + 1; fd < maxFd; ++fd) ::close(fd);
}

[[noreturn]] void execChild(const ChildPlan& plan, const char* const* candidates,
                            std::size_t candidateCount) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    ::sigaction(SIGPIPE, &deflt, nullptr);

    int report = aboveStandard(plan.report);
    if (report < 0) ::_exit(127);
    if (plan.ownProcessGroup && ::setpgid(0, 0) != 0) reportAndExit(report, ExecFailed, errno);
    int source[3];
    for (int i = 0; i < 3; ++i) {
        source[i] = aboveStandard(plan.source[i]);
        if (plan.source[i] >= 0 && source[i] < 0) reportAndExit(report, ExecFailed, errno);
    }
    for (int i = 0; i < 3; ++i)
        if (source[i] >= 0 && ::dup2(source[i], i) < 0) reportAndExit(report, ExecFailed, errno);
    closeOthers(report, plan.maxFd);

    if (!plan.workingDirectory.empty() && ::chdir(plan.workingDirectory.c_str()) != 0)
        reportAndExit(report, ChdirFailed, errno);

    // Like execvp's search: a candidate that is missing or not searchable lets the next
    // one try; permission problems are remembered in case nothing else is found.
    int error = ENOENT;
    bool denied = false;
    for (std::size_t i = 0; i < candidateCount; ++i) {
        ::execve(candidates[i], plan.argv.data(), plan.envp.data());
        error = errno;
        if (error == EACCES) {
            denied = true;
            continue;
        }
        if (error == ENOENT || error == ENOTDIR || error == ESTALE || error == ELOOP ||
            error == ENAMETOOLONG)
            continue;
        break;
    }
    if (denied && (error == ENOENT || error == ENOTDIR || error == ESTALE || error == ELOOP ||
                   error == ENAMETOOLONG))
        error = EACCES;
    reportAndExit(report, ExecFailed, error);
}

// --- parent side ---

void waitFor(ProcessId pid, int* status) {
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

// Forks and execs the plan. Untracked runs go through an intermediate child that
// starts the run in a session of its own and exits at once. Returns the run's pid once
// its exec succeeded; throws ProcessError (having reaped what it started) otherwise.
ProcessId spawn(ChildPlan& plan, const std::string& program, bool untracked) {
    Pipe reports = makePipe(program);
    plan.report = reports.write.get();
    std::vector<const char*> candidates;
    for (auto& c : plan.candidates) candidates.push_back(c.c_str());

    const ProcessId child = ::fork();
    if (child < 0) cannotStart(program, reason(errno));
    if (child == 0) {
        if (!untracked) execChild(plan, candidates.data(), candidates.size());
        const ProcessId run = ::fork();
        if (run < 0) reportAndExit(plan.report, ForkFailed, errno);
        if (run == 0) {
            ::setsid();
            execChild(plan, candidates.data(), candidates.size());
        }
        Report started{Started, int(run)};
        [[maybe_unused]] ssize_t n = ::write(plan.report, &started, sizeof started);
        ::_exit(0);
    }
    reports.write.reset();

    ProcessId runPid = untracked ? -1 : child;
    int failedStage = 0, failedError = 0;
    Report r;
    std::size_t got = 0;
    for (;;) {
        ssize_t n = ::read(reports.read.get(), reinterpret_cast<char*>(&r) + got, sizeof r - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
        if (got < sizeof r) continue;
        got = 0;
        if (r.stage == Started)
            runPid = r.value;
        else {
            failedStage = r.stage;
            failedError = r.value;
        }
    }
    if (untracked || failedStage != 0) {
        int status;
        waitFor(child, &status);
    }
    if (failedStage == ChdirFailed)
        throw ProcessError(program, "cannot start '" + program + "' in '" +
                                        plan.workingDirectory + "': " + reason(failedError));
    if (failedStage != 0) cannotStart(program, reason(failedError));
    if (runPid <= 0) cannotStart(program, "the starting process ended without a report");
    return runPid;
}

// Reaps the child of run() when reading its output ended in an exception.
struct ChildGuard {
    ProcessId pid;
    bool reaped = false;
    ~ChildGuard() {
        if (reaped) return;
        ::kill(pid, SIGKILL);
        int status;
        waitFor(pid, &status);
    }
};

}  // namespace

ProcessLauncher::~ProcessLauncher() {
    int status;
    for (Tracked& t : tracked_) {
        if (!t.end) ::waitpid(t.pid, &status, WNOHANG);
        if (t.output >= 0) ::close(t.output);
        if (t.input >= 0) ::close(t.input);
    }
}

RunResult ProcessLauncher::run(const std::string& program, const std::vector<std::string>& args,
                               const RunOptions& options) {
    ChildPlan plan = makePlan(program, args, options.workingDirectory, options.environment);
    Fd input = openOrFail(program, "/dev/null", O_RDONLY);
    Pipe out = makePipe(program);
    Pipe err;
    if (options.errorOutput == ErrorOutput::Capture) err = makePipe(program);
    plan.source[0] = input.get();
    plan.source[1] = out.write.get();
    plan.source[2] = options.errorOutput == ErrorOutput::Merge     ? out.write.get()
                     : options.errorOutput == ErrorOutput::Capture ? err.write.get()
                                                                   : -1;

    ChildGuard guard{spawn(plan, program, false)};
    input.reset();
    out.write.reset();
    err.write.reset();

    RunResult result;
    struct Stream {
        Fd* fd;
        std::string* text;
    };
    std::vector<Stream> open{{&out.read, &result.output}};
    if (err.read.get() >= 0) open.push_back({&err.read, &result.errorOutput});
    std::vector<char> buffer(65536);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    const bool limited = options.timeout.count() > 0;
    bool killed = false;
    Clock::time_point killAt{};
    int status = 0;
    // Kills the child at the deadline, or passes an interrupt on and kills it after the
    // grace period. True once the run is past its deadline.
    auto watch = [&] {
        const Clock::time_point now = Clock::now();
        const bool late = limited && now - started >= options.timeout;
        if (guard.reaped) return late;
        if (late && !killed) {
            ::kill(guard.pid, SIGKILL);
            killed = true;
            result.timedOut = true;
        }
        if (interrupt_ && interrupt_->load() != 0 && result.interrupted == 0 && !killed) {
            result.interrupted = interrupt_->load();
            ::kill(guard.pid, result.interrupted);
            killAt = now + grace_;
        }
        if (result.interrupted != 0 && !killed && now >= killAt) {
            ::kill(guard.pid, SIGKILL);
            killed = true;
        }
        return late;
    };
    // Reaps the child if it has ended; never blocks.
    auto reap = [&] {
        if (guard.reaped) return;
        ProcessId waited;
        while ((waited = ::waitpid(guard.pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (waited < 0)
            throw ProcessError(program, "cannot get the exit status of '" + program + "': " + reason(errno));
        if (waited == guard.pid) guard.reaped = true;
    };
    for (;;) {
        const bool late = watch();
        reap();
        // Done when the child has exited and its pipes are closed; the pipes of a child
        // that was killed or interrupted may be held by what it started, and are not
        // waited for.
        if (guard.reaped && (open.empty() || killed || late || result.interrupted != 0)) break;
        if (open.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        pollfd fds[2];
        for (std::size_t i = 0; i < open.size(); ++i) fds[i] = {open[i].fd->get(), POLLIN, 0};
        if (::poll(fds, nfds_t(open.size()), 50) < 0) {
            if (errno == EINTR) continue;
            throw ProcessError(program, "cannot read the output of '" + program + "': " +
                                            reason(errno));
        }
        for (std::size_t i = open.size(); i-- > 0;) {
            if (fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                open[i].text->append(buffer.data(), std::size_t(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                open[i].fd->reset();
                open.erase(open.begin() + std::ptrdiff_t(i));
            }
        }
    }

    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

ProcessId ProcessLauncher::startDetached(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const DetachedOptions& options, bool tracked) {
    ChildPlan plan = makePlan(program, args, options.workingDirectory, options.environment);
    if (options.pipeOutput && !tracked) cannotStart(program, "only a tracked run can pipe its output");
    if (options.pipeInput && !tracked) cannotStart(program, "only a tracked run can pipe its input");
    Pipe inputPipe;
    Fd input;
    if (options.pipeInput) {
        inputPipe = makePipe(program);
        input = std::move(inputPipe.read);
    } else {
        input = openOrFail(program, "/dev/null", O_RDONLY);
    }
    Fd output;
    switch (options.output) {
    case DetachedOutput::Terminal:
        break;
    case DetachedOutput::Null:
        output = openOrFail(program, "/dev/null", O_WRONLY);
        break;
    case DetachedOutput::File:
        if (options.outputFile.empty()) cannotStart(program, "no output file given");
        output = openOrFail(program, options.outputFile, O_WRONLY | O_CREAT | O_APPEND,
                            "its output file");
        break;
    }
    Pipe piped;
    if (options.pipeOutput) piped = makePipe(program);
    plan.source[0] = input.get();
    plan.source[1] = options.pipeOutput ? piped.write.get() : output.get();
    plan.source[2] = output.get();
    plan.ownProcessGroup = tracked && options.ownProcessGroup;

    const ProcessId pid = spawn(plan, program, !tracked);
    if (tracked) {
        // An id that comes back after its earlier run was reaped names the new run.
        std::erase_if(tracked_, [&](const Tracked& t) {
            if (t.pid != pid) return false;
            if (t.output >= 0) ::close(t.output);
            if (t.input >= 0) ::close(t.input);
            return true;
        });
        Tracked t;
        t.pid = pid;
        if (options.pipeInput) {
            input.reset();
            ::fcntl(inputPipe.write.get(), F_SETFL, ::fcntl(inputPipe.write.get(), F_GETFL) | O_NONBLOCK);
            t.input = inputPipe.write.release();
        }
        if (options.pipeOutput) {
            piped.write.reset();
            ::fcntl(piped.read.get(), F_SETFL, ::fcntl(piped.read.get(), F_GETFL) | O_NONBLOCK);
            t.output = piped.read.release();
        }
        tracked_.push_back(std::move(t));
    }
    return pid;
}

void ProcessLauncher::drain(Tracked& run) {
    if (run.output < 0) return;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(run.output, buffer, sizeof buffer);
        if (n > 0) {
            run.pending.append(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) {
            ::close(run.output);
            run.output = -1;
        }
        return;
    }
}

ProcessLauncher::Tracked* ProcessLauncher::find(ProcessId pid) {
    for (Tracked& t : tracked_)
        if (t.pid == pid) return &t;
    return nullptr;
}

std::size_t ProcessLauncher::trackedRunning() {
    std::size_t running = 0;
    for (Tracked& t : tracked_) {
        if (t.end) continue;
        drain(t);
        int status = 0;
        ProcessId r;
        while ((r = ::waitpid(t.pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r == 0) {
            ++running;
            continue;
        }
        RunEnd end;
        if (r > 0 && WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
        if (r > 0 && WIFSIGNALED(status)) end.signal = WTERMSIG(status);
        t.end = end;
        // What it wrote before it ended is all in the pipe now (a grandchild that kept
        // the pipe open may still add to it; later calls read that too).
        drain(t);
    }
    return running;
}

InputWrite ProcessLauncher::writeInput(ProcessId pid, const void* data, std::size_t size,
                                      std::chrono::milliseconds patience) {
    Tracked* t = find(pid);
    if (!t || t->input < 0) return InputWrite::NoInput;
    // SIGPIPE is held back on this thread while writing: a reader that is gone shows as
    // EPIPE, and the signal that the write raised is taken off the pending set again.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    InputWrite result = InputWrite::Written;
    const auto* at = static_cast<const std::uint8_t*>(data);
    std::size_t left = size;
    auto lastProgress = std::chrono::steady_clock::now();
    bool brokenPipe = false;
    while (left > 0) {
        const ssize_t n = ::write(t->input, at, left);
        if (n > 0) {
            at += n;
            left -= std::size_t(n);
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) {
            brokenPipe = true;
            result = InputWrite::Closed;
            break;
        }
        if (n < 0 && errno != EAGAIN) {
            result = InputWrite::Closed;
            break;
        }
        // The pipe is full: wait for room, a bounded while at a time, so that a run that
        // ended (its end shows as POLLERR) or stopped reading cannot hold us.
        const auto waited = std::chrono::steady_clock::now() - lastProgress;
        if (waited >= patience) {
            result = InputWrite::Stalled;
            break;
        }
        pollfd p{t->input, POLLOUT, 0};
        const auto slice = std::min<std::chrono::milliseconds>(
            std::chrono::milliseconds(100),
            std::chrono::duration_cast<std::chrono::milliseconds>(patience - waited) + std::chrono::milliseconds(1));
        const int ready = ::poll(&p, 1, int(slice.count()));
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT)) {
            result = InputWrite::Closed;
            break;
        }
    }
    if (brokenPipe) {
        const timespec none{0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (result != InputWrite::Written) closeInput(pid);
    return result;
}

void ProcessLauncher::closeInput(ProcessId pid) {
    Tracked* t = find(pid);
    if (!t || t->input < 0) return;
    ::close(t->input);
    t->input = -1;
}

void ProcessLauncher::waitTracked() {
    // A run reading our input would otherwise wait for more of it forever.
    for (Tracked& t : tracked_)
        if (t.input >= 0) closeInput(t.pid);
    while (trackedRunning() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string ProcessLauncher::takeOutput(ProcessId pid) {
    Tracked* t = find(pid);
    if (!t) return {};
    drain(*t);
    return std::exchange(t->pending, {});
}

std::optional<RunEnd> ProcessLauncher::ended(ProcessId pid) const {
    for (const Tracked& t : tracked_)
        if (t.pid == pid) return t.end;
    return std::nullopt;
}

void ProcessLauncher::setInterruptFlag(const std::atomic<int>* flag, std::chrono::milliseconds grace) {
    interrupt_ = flag;
    grace_ = grace;
}

void ProcessLauncher::signalTracked(int signal) {
    for (const Tracked& t : tracked_)
        if (!t.end) ::kill(t.pid, signal);
}

void ProcessLauncher::openFolder(const fs::path& path) {
    const std::string target = fullPath(path.string());
    try {
        // The desktop's handlers talk on their own output (and, on a machine without a
        // file manager, list every browser they tried); none of that is ours to show.
        DetachedOptions quiet;
        quiet.output = DetachedOutput::Null;
        startDetached("xdg-open", {target}, quiet, false);
    } catch (const ProcessError& e) {
        throw ProcessError(e.program(), "cannot open '" + target + "' in the file manager: " +
                                            e.what() +
                                            " (xdg-open comes with the xdg-utils package)");
    }
}

}  // namespace halocast
