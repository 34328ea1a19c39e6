#pragma once
// An AudioDevice for tests that has no thread of its own: the test asks for blocks with
// pump(), on its own thread, so what the mixer and the filter hooks do is deterministic.
// AudioEngine opens it through manualDeviceOpener(); `channels` overrides the channel
// count of the requested format (a Raw device's own layout).

#include "platform/audio/AudioDevice.h"

#include <memory>
#include <vector>

namespace halocast::test {

class ManualAudioDevice final : public AudioDevice {
public:
    ManualAudioDevice(const AudioFormat& format, AudioCallback& callback) : format_(format), callback_(callback) {}
    const AudioFormat& format() const override { return format_; }
    std::string name() const override { return "manual test device"; }

    // Renders `frames` sample frames in blocks of format().blockFrames (the last one
    // shorter) and keeps what the callback left in them.
    void pump(std::size_t frames) {
        const std::size_t ch = std::size_t(format_.channels);
        while (frames > 0) {
            const std::size_t n = std::min(frames, std::size_t(format_.blockFrames));
            block_.assign(n * ch, 0.0f);
            callback_.render(block_, format_.channels);
            played.insert(played.end(), block_.begin(), block_.end());
            frames -= n;
        }
    }
    std::vector<float> played;  // everything rendered so far, interleaved

private:
    AudioFormat format_;
    AudioCallback& callback_;
    std::vector<float> block_;
};

// An opener that makes ManualAudioDevices and reports the last one in *device.
inline AudioDeviceOpener manualDeviceOpener(ManualAudioDevice** device, int channels = 0) {
    return [device, channels](const AudioSettings& s, AudioCallback& cb, Log&) {
        AudioFormat f = requestedFormat(s);
        if (channels > 0) f.channels = channels;
        auto d = std::make_unique<ManualAudioDevice>(f, cb);
        *device = d.get();
        return std::unique_ptr<AudioDevice>(std::move(d));
    };
}

}  // namespace halocast::test
