/*
 * Chooses where the mix goes and builds the object that pulls it. openAudioDevice turns the
 * settings into a wanted format, then works down a ladder: the null sink if it was asked for or if
 * Auto finds no sign of sound output, then SDL's normal driver, then SDL's dummy driver for an
 * explicit device request, and the null sink again at the end. The error text gathered on the way
 * goes into the one log line.
 */
#include "platform/audio/AudioDevice.h"

#include "platform/audio/NullSink.h"
#include "platform/audio/SdlAudioDevice.h"
#include "platform/os/Log.h"

#include <cstdlib>
#include <filesystem>

namespace halocast {

AudioFormat requestedFormat(const AudioSettings& settings) {
    // A channel count of zero or less means the mode fixes none, so stereo is requested.
    const int n = speakerModeChannels(settings.speakerMode);
    return {settings.sampleRate, n > 0 ? n : 2, settings.bufferLength};
}

bool outputDeviceLikely() {
    // A variable that is set but empty counts as unset, here and in the checks below.
    if (const char* d = std::getenv("SDL_AUDIODRIVER"); d && *d) return true;
    if (const char* p = std::getenv("PULSE_SERVER"); p && *p) return true;
    // With an error code, a missing directory yields false or an empty iteration instead of an
    // exception.
    std::error_code ec;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        const std::filesystem::path dir(run);
        if (std::filesystem::exists(dir / "pulse" / "native", ec) || std::filesystem::exists(dir / "pipewire-0", ec))
            return true;
    }
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ec))
        if (entry.path().filename().string().rfind("pcm", 0) == 0) return true;
    return false;
}

std::unique_ptr<AudioDevice> openAudioDevice(const AudioSettings& settings, AudioCallback& callback, Log& log) {
    const AudioFormat wanted = requestedFormat(settings);
    const bool anyChannels = settings.speakerMode == SpeakerMode::Raw;
    if (settings.device == AudioDeviceChoice::Null)
        return std::make_unique<NullSink>(wanted, callback, settings.bufferCount);
    // Only Auto consults the probe; an explicit device request goes on to SDL whatever it says.
    if (settings.device == AudioDeviceChoice::Auto && !outputDeviceLikely())
        return std::make_unique<NullSink>(wanted, callback, settings.bufferCount);
    std::string error;
    if (auto device = openSdlAudioDevice(wanted, anyChannels, callback, "", error)) return device;
    if (settings.device == AudioDeviceChoice::Device) {
        // Kept apart from `error` so that the reason the real device failed still reaches the log.
        std::string dummyError;
        if (auto device = openSdlAudioDevice(wanted, anyChannels, callback, "dummy", dummyError)) {
            log.info("audio: no output device opened (" + error + "); SDL's dummy driver plays the sound to nowhere");
            return device;
        }
        error += "; the dummy driver: " + dummyError;
    }
    log.info("audio: no output device opened (" + error + "); the sound is mixed in real time and not played");
    return std::make_unique<NullSink>(wanted, callback, settings.bufferCount);
}

}  // namespace halocast
