// Starting a run: fork, the child's set-up (descriptors, signals, folder) with
// async-signal-safe calls only, exec, and the report of a start that failed, read back
// through a close-on-exec pipe.

#include "platform/os/ProcessSpawn.h"

#include <cerrno>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <sys/wait.h>

namespace halocast::process_detail {

namespace fs = std::filesystem;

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

Pipe makePipe(const std::string& program) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) cannotStart(program, "cannot make a pipe: " + reason(errno));
    return {Fd(fds[0]), Fd(fds[1])};
}

// `what` says which file it is for the message ("its output file"), or is empty.
Fd openOrFail(const std::string& program, const fs::path& path, int flags, std::string_view what) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0)
        cannotStart(program, "cannot open " + std::string(what) + (what.empty() ? "" : " ") + "'" + path.string() +
                                 "': " + reason(errno));
    return Fd(fd);
}

namespace {

// What the child reports through the close-on-exec pipe. The pipe reaches end of file
// without a report when exec succeeded.
enum Stage : int { ChdirFailed = 1, ExecFailed, ForkFailed, Started };
struct Report {
    int stage;
    int value;  // errno, or for Started the pid of the run
};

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

[[noreturn]] void execChild(const ChildPlan& plan, const char* const* candidates, std::size_t candidateCount) {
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
        if (error == ENOENT || error == ENOTDIR || error == ESTALE || error == ELOOP || error == ENAMETOOLONG) continue;
        break;
    }
    if (denied && (error == ENOENT || error == ENOTDIR || error == ESTALE || error == ELOOP || error == ENAMETOOLONG))
        error = EACCES;
    reportAndExit(report, ExecFailed, error);
}

}  // namespace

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
        throw ProcessError(program,
                           "cannot start '" + program + "' in '" + plan.workingDirectory + "': " + reason(failedError));
    if (failedStage != 0) cannotStart(program, reason(failedError));
    if (runPid <= 0) cannotStart(program, "the starting process ended without a report");
    return runPid;
}

}  // namespace halocast::process_detail
