// Tracked runs after their start: reaped as they end, waited for, signalled.

#include "platform/os/ProcessSpawn.h"

#include <cerrno>
#include <csignal>
#include <thread>

#include <sys/wait.h>

namespace halocast {

ProcessLauncher::~ProcessLauncher() {
    int status;
    for (Tracked& t : tracked_) {
        if (!t.end) ::waitpid(t.pid, &status, WNOHANG);
        if (t.output >= 0) ::close(t.output);
        if (t.input >= 0) ::close(t.input);
    }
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

void ProcessLauncher::waitTracked() {
    // A run reading our input would otherwise wait for more of it forever.
    for (Tracked& t : tracked_)
        if (t.input >= 0) closeInput(t.pid);
    while (trackedRunning() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

bool ProcessLauncher::signal(ProcessId pid, int signal) {
    const Tracked* t = find(pid);
    return t && !t->end && ::kill(t->pid, signal) == 0;
}

}  // namespace halocast
