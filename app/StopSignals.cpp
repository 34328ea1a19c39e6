/*
 * One handler stores the number of the latest signal in a process-wide atomic, which callers read
 * by reference.
 */
#include "StopSignals.h"

#include <csignal>

namespace halocast {

namespace {
std::atomic<int> gSignal{0};
extern "C" void onSignal(int signal) { gSignal = signal; }
}  // namespace

const std::atomic<int>& stopSignal() { return gSignal; }

void catchStopSignals() {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

}  // namespace halocast
