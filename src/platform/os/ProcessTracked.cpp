// Detached runs: started and left to run, tracked ones remembered with their piped input
// and output.

#include "platform/os/ProcessSpawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>

namespace halocast {

using namespace process_detail;

ProcessId ProcessLauncher::startDetached(const std::string& program, const std::vector<std::string>& args,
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
        case DetachedOutput::Terminal: break;
        case DetachedOutput::Null: output = openOrFail(program, "/dev/null", O_WRONLY); break;
        case DetachedOutput::File:
            if (options.outputFile.empty()) cannotStart(program, "no output file given");
            output = openOrFail(program, options.outputFile, O_WRONLY | O_CREAT | O_APPEND, "its output file");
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

std::string ProcessLauncher::takeOutput(ProcessId pid) {
    Tracked* t = find(pid);
    if (!t) return {};
    drain(*t);
    return std::exchange(t->pending, {});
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

}  // namespace halocast
