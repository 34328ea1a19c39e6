#include "platform/audio/NullSink.h"

#include <algorithm>
#include <chrono>

namespace halocast {

NullSink::NullSink(const AudioFormat& format, AudioCallback& callback, int queueBlocks)
    : format_(format),
      callback_(callback),
      // No device can run dry here, so a stall of the audio thread is caught up for at
      // least a second, whatever the queue asked for: a loaded machine must not cut
      // blocks out of a recording that a real device's deeper buffers would have kept.
      queueBlocks_(std::max(
          {1, queueBlocks,
           (std::max(1, format.sampleRate) + std::max(1, format.blockFrames) - 1) / std::max(1, format.blockFrames)})),
      block_(std::size_t(std::max(1, format.blockFrames)) * std::size_t(std::max(1, format.channels))) {
    thread_ = std::thread([this] { run(); });
}

NullSink::~NullSink() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void NullSink::run() {
    using Clock = std::chrono::steady_clock;
    const std::chrono::duration<double> period(double(std::max(1, format_.blockFrames)) /
                                               double(std::max(1, format_.sampleRate)));
    auto origin = Clock::now();
    long long delivered = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Block n covers [n, n + 1) periods after the start and is asked for when that
        // time has passed, so the sound delivered so far never runs ahead of real time.
        const auto due = origin + std::chrono::duration_cast<Clock::duration>(period * double(delivered + 1));
        if (wake_.wait_until(lock, due, [this] { return stop_; })) return;
        lock.unlock();
        callback_.render(block_, format_.channels);
        lock.lock();
        ++delivered;
        const auto now = Clock::now();
        if (now - due > period * double(queueBlocks_)) {
            // Far behind: the lost time is gone; keep the schedule from now on.
            origin = now;
            delivered = 0;
        }
    }
}

}  // namespace halocast
