#pragma once
// Shared by the process launcher's files (Process*.cpp); not part of the public
// interface, which is Process.h.
//
//   ProcessPlan.cpp     what the child gets: the program's candidate paths, its argv and
//                       environment, checked and prepared before fork
//   ProcessSpawn.cpp    fork and exec, and the report of a start that failed
//   ProcessRun.cpp      blocking runs with their output captured
//   ProcessTracked.cpp  detached and tracked runs, their piped input and output
//   ProcessWait.cpp     reaping tracked runs, waiting for them, signalling them

#include "platform/os/Process.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace halocast::process_detail {

// strerror's text for `error`.
std::string reason(int error);

// The text for a message: a NUL byte would end what() early, so it shows as "\0".
std::string printable(std::string_view text);

// Throws ProcessError: "cannot start '<program>': <why>".
[[noreturn]] void cannotStart(const std::string& program, const std::string& why);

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

// A close-on-exec pipe; throws ProcessError naming `program`.
Pipe makePipe(const std::string& program);

// Opens `path` close-on-exec; throws ProcessError naming `program`. `what` says which
// file it is for the message ("its output file"), or is empty.
Fd openOrFail(const std::string& program, const std::filesystem::path& path, int flags, std::string_view what = {});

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

// The plan for running `program` with `args`; throws ProcessError for a program, an
// argument or an environment variable that cannot be passed.
ChildPlan makePlan(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& workingDirectory, const EnvironmentAdditions& environment);

// Forks and execs the plan. Untracked runs go through an intermediate child that
// starts the run in a session of its own and exits at once. Returns the run's pid once
// its exec succeeded; throws ProcessError (having reaped what it started) otherwise.
ProcessId spawn(ChildPlan& plan, const std::string& program, bool untracked);

// waitpid for `pid`, again after EINTR.
void waitFor(ProcessId pid, int* status);

}  // namespace halocast::process_detail
