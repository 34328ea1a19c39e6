// Blocking runs: the program run to its end with its stdout and stderr read together,
// under a deadline and the interrupt flag.

#include "platform/os/ProcessSpawn.h"

#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

namespace halocast {

using namespace process_detail;

namespace {

using Clock = std::chrono::steady_clock;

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

// A started blocking run, followed to its end: its output pipes read as they fill, the
// child reaped, killed at the deadline, and passed an interrupt (and SIGKILL once the
// grace period has passed). Destroying it before the end kills and reaps the child.
class BlockingRun {
public:
    BlockingRun(const std::string& program, ProcessId pid, const RunOptions& options, const std::atomic<int>* interrupt,
                std::chrono::milliseconds grace, RunResult& result)
        : program_(program), options_(options), interrupt_(interrupt), grace_(grace), result_(result), guard_{pid} {}

    // Reads `fd` into `text` until it closes.
    void read(Fd& fd, std::string& text) { open_.push_back({&fd, &text}); }

    // Returns once the child has exited and its pipes are closed (see run()), with how it
    // ended in the result.
    void wait();

private:
    struct Stream {
        Fd* fd;
        std::string* text;
    };

    bool watch();
    void reap();
    void readReady();

    const std::string& program_;
    const RunOptions& options_;
    const std::atomic<int>* interrupt_;
    std::chrono::milliseconds grace_;
    RunResult& result_;
    std::vector<Stream> open_;
    std::vector<char> buffer_ = std::vector<char>(65536);
    Clock::time_point started_{};
    bool killed_ = false;
    Clock::time_point killAt_{};
    int status_ = 0;
    ChildGuard guard_;
};

void BlockingRun::wait() {
    started_ = Clock::now();
    for (;;) {
        const bool late = watch();
        reap();
        // Done when the child has exited and its pipes are closed; the pipes of a child
        // that was killed or interrupted may be held by what it started, and are not
        // waited for.
        if (guard_.reaped && (open_.empty() || killed_ || late || result_.interrupted != 0)) break;
        if (open_.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        readReady();
    }
    if (WIFEXITED(status_)) result_.exitCode = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) result_.signal = WTERMSIG(status_);
}

// Kills the child at the deadline, or passes an interrupt on and kills it after the
// grace period. True once the run is past its deadline.
bool BlockingRun::watch() {
    const Clock::time_point now = Clock::now();
    const bool late = options_.timeout.count() > 0 && now - started_ >= options_.timeout;
    if (guard_.reaped) return late;
    if (late && !killed_) {
        ::kill(guard_.pid, SIGKILL);
        killed_ = true;
        result_.timedOut = true;
    }
    if (interrupt_ && interrupt_->load() != 0 && result_.interrupted == 0 && !killed_) {
        result_.interrupted = interrupt_->load();
        ::kill(guard_.pid, result_.interrupted);
        killAt_ = now + grace_;
    }
    if (result_.interrupted != 0 && !killed_ && now >= killAt_) {
        ::kill(guard_.pid, SIGKILL);
        killed_ = true;
    }
    return late;
}

// Reaps the child if it has ended; never blocks.
void BlockingRun::reap() {
    if (guard_.reaped) return;
    ProcessId waited;
    while ((waited = ::waitpid(guard_.pid, &status_, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (waited < 0) throw ProcessError(program_, "cannot get the exit status of '" + program_ + "': " + reason(errno));
    if (waited == guard_.pid) guard_.reaped = true;
}

// Waits up to 50 ms for output and reads what came; a pipe that ends is closed.
void BlockingRun::readReady() {
    pollfd fds[2];
    for (std::size_t i = 0; i < open_.size(); ++i) fds[i] = {open_[i].fd->get(), POLLIN, 0};
    if (::poll(fds, nfds_t(open_.size()), 50) < 0) {
        if (errno == EINTR) return;
        throw ProcessError(program_, "cannot read the output of '" + program_ + "': " + reason(errno));
    }
    for (std::size_t i = open_.size(); i-- > 0;) {
        if (fds[i].revents == 0) continue;
        ssize_t n = ::read(fds[i].fd, buffer_.data(), buffer_.size());
        if (n > 0) {
            open_[i].text->append(buffer_.data(), std::size_t(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            open_[i].fd->reset();
            open_.erase(open_.begin() + std::ptrdiff_t(i));
        }
    }
}

}  // namespace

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

    RunResult result;
    BlockingRun blocking(program, spawn(plan, program, false), options, interrupt_, grace_, result);
    input.reset();
    out.write.reset();
    err.write.reset();

    blocking.read(out.read, result.output);
    if (err.read.get() >= 0) blocking.read(err.read, result.errorOutput);
    blocking.wait();
    return result;
}

}  // namespace halocast
