/*
 * Opens an output device through SDL and hands SDL's own buffer to the callback as floats. The
 * factory starts the audio subsystem, and from then on the device object answers for stopping it,
 * also when open() fails. SDL's thread reaches the callback and format_ through fill(), so the
 * callback must outlive the device.
 */
#include "platform/audio/SdlAudioDevice.h"

#include <SDL.h>

#include <algorithm>

namespace halocast {

namespace {

class SdlAudioDevice final : public AudioDevice {
public:
    SdlAudioDevice(AudioCallback& callback, bool namedDriver) : callback_(callback), namedDriver_(namedDriver) {}
    ~SdlAudioDevice() override {
        // SDL_CloseAudioDevice waits for a callback that is running.
        if (id_) SDL_CloseAudioDevice(id_);
        // The stop has to match the start: SDL counts SDL_InitSubSystem calls, but SDL_AudioInit
        // stands outside that count.
        if (namedDriver_)
            SDL_AudioQuit();
        else
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool open(const AudioFormat& wanted, bool anyChannels, std::string& error) {
        SDL_AudioSpec want{};
        want.freq = wanted.sampleRate;
        want.format = AUDIO_F32SYS;
        // The spec holds channels in 8 bits and samples in 16, so the clamps come before the
        // casts: 100000 frames become 16384 instead of wrapping.
        want.channels = Uint8(std::clamp(wanted.channels, 1, 8));
        want.samples = Uint16(std::clamp(wanted.blockFrames, 64, 16384));
        want.callback = &SdlAudioDevice::fill;
        want.userdata = this;
        SDL_AudioSpec have{};
        id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, anyChannels ? SDL_AUDIO_ALLOW_CHANNELS_CHANGE : 0);
        if (!id_) {
            error = SDL_GetError();
            return false;
        }
        // Stored before the unpause below: the device opens paused, and fill() reads the channel
        // count from here once it runs.
        format_ = {have.freq, have.channels, have.samples};
        const char* driver = SDL_GetCurrentAudioDriver();
        name_ = std::string("SDL ") + (driver ? driver : "audio");
        SDL_PauseAudioDevice(id_, 0);
        return true;
    }

    const AudioFormat& format() const override { return format_; }
    std::string name() const override { return name_; }

private:
    static void SDLCALL fill(void* self, Uint8* stream, int bytes) {
        auto* d = static_cast<SdlAudioDevice*>(self);
        const int channels = std::max(1, d->format_.channels);
        const std::size_t floats = std::size_t(bytes) / sizeof(float);
        // Passes whole frames only: 1027 floats on 2 channels go out as 1026.
        d->callback_.render({reinterpret_cast<float*>(stream), floats - floats % std::size_t(channels)}, channels);
    }

    AudioCallback& callback_;
    bool namedDriver_;
    SDL_AudioDeviceID id_ = 0;
    AudioFormat format_;
    std::string name_;
};

}  // namespace

std::unique_ptr<AudioDevice> openSdlAudioDevice(const AudioFormat& wanted, bool anyChannels, AudioCallback& callback,
                                                const std::string& driver, std::string& error) {
    const int rc = driver.empty() ? SDL_InitSubSystem(SDL_INIT_AUDIO) : SDL_AudioInit(driver.c_str());
    if (rc != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    auto device = std::make_unique<SdlAudioDevice>(callback, !driver.empty());
    if (!device->open(wanted, anyChannels, error)) return nullptr;
    return device;
}

}  // namespace halocast
