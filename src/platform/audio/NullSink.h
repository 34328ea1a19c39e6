#pragma once
// NullSink: an AudioDevice without a device. From the moment it starts, its thread asks
// for one block every blockFrames / sampleRate seconds of real time, each once the time
// it covers has passed, on a fixed schedule from its start (no drift), and discards what
// it gets. A headless run so mixes and records its sound in real time, as it would play:
// after t seconds it has delivered floor(t * sampleRate / blockFrames) blocks.
//
// When a callback runs late the sink catches up, block after block, as a device drains
// its queue; once it is more than `queueBlocks` blocks behind it gives up the lost time
// and keeps the schedule from now on, as a device that ran dry would.

#include "platform/audio/AudioDevice.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace halocast {

class NullSink final : public AudioDevice {
public:
    NullSink(const AudioFormat& format, AudioCallback& callback, int queueBlocks = 4);
    ~NullSink() override;

    const AudioFormat& format() const override { return format_; }
    std::string name() const override { return "null sink"; }

private:
    void run();

    AudioFormat format_;
    AudioCallback& callback_;
    int queueBlocks_;
    std::vector<float> block_;  // the audio thread's
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace halocast
