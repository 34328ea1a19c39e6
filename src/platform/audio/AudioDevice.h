#pragma once
// AudioDevice: the thread that asks for mixed sound, one block at a time, and plays it
// (an output device through SDL) or discards it at the real-time rate (NullSink).
//
// A device calls its AudioCallback from its own thread — the audio thread — from the
// moment it is made until it is destroyed; the destructor returns only once the last
// call has ended. The callback fills the whole block it is given (interleaved 32-bit
// floats, format().channels per sample frame) and must not block for long or allocate.

#include "platform/scene/AudioSettings.h"

#include <functional>
#include <memory>
#include <span>
#include <string>

namespace halocast {

class Log;

// What a device delivers.
struct AudioFormat {
    int sampleRate = 48000;
    int channels = 2;
    int blockFrames = 1024;  // sample frames per callback (a device may deliver fewer)
};

class AudioCallback {
public:
    virtual ~AudioCallback() = default;
    // Audio thread: fills `block` (interleaved, `channels` per sample frame).
    virtual void render(std::span<float> block, int channels) = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual const AudioFormat& format() const = 0;
    // "null sink", "SDL pulseaudio", ... for the log.
    virtual std::string name() const = 0;
};

// Opens a device for `settings` (their `device` choice) and starts calling `callback`.
// Raw asks for the device's own channel layout; every other mode gets the mode's
// channels (2 for MatrixEncoded), converted by the device when it has others. Never
// fails: when no output device opens, the null sink stands in (a Device request tries
// SDL's dummy driver first) and `log` gets one line saying so.
using AudioDeviceOpener =
    std::function<std::unique_ptr<AudioDevice>(const AudioSettings& settings, AudioCallback& callback, Log& log)>;
std::unique_ptr<AudioDevice> openAudioDevice(const AudioSettings& settings, AudioCallback& callback, Log& log);

// The format a mode asks for: the mode's channel count (2 for Raw and MatrixEncoded, Raw
// being the device's to change), the settings' rate and block length.
AudioFormat requestedFormat(const AudioSettings& settings);

// True when the machine shows an output device or a sound server that SDL could open
// (a PulseAudio or PipeWire socket, a PCM device under /dev/snd, or SDL_AUDIODRIVER
// set). Without one, Auto uses the null sink at once, so a headless run neither waits
// for the sound libraries nor prints what they say about missing cards.
bool outputDeviceLikely();

}  // namespace halocast
