#pragma once
// SIGINT and SIGTERM: the run loops stop after the current frame and clean up, and the
// children still running are passed the signal and, after a grace period, killed.

#include <atomic>
#include <chrono>

namespace halocast {

// How long a child that was passed a signal has to end before it is killed.
inline constexpr std::chrono::seconds kChildGrace{5};

// The SIGINT or SIGTERM that arrived (0: none). Set from the signal handler.
const std::atomic<int>& stopSignal();

// Makes SIGINT and SIGTERM set stopSignal() instead of ending the process.
void catchStopSignals();

}  // namespace halocast
