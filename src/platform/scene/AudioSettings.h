#pragma once
// AudioSettings: how the engine's sound is produced — speaker mode, output sample rate,
// block length and count, and which output device.
//
// A run takes them, later sources winning, from the defaults below, the scene file's
// "audio" object and the preferences "audio.speakerMode", "audio.sampleRate",
// "audio.bufferLength", "audio.bufferCount" and "audio.device" (so `--pref` selects them
// per run). Plain values; main thread.

#include "platform/scene/TypeRegistry.h"

#include <stdexcept>
#include <string>

namespace halocast {

class Log;
class Preferences;

// Numbered as scenes and logs number them ("channels22" is stereo with 2 channels).
enum class SpeakerMode : int {
    Raw = 0,  // the device's own channel layout
    Mono = 1,
    Stereo = 2,
    Quad = 3,           // front left, front right, back left, back right
    Surround = 4,       // five channels: FL, FR, C, BL, BR
    Surround51 = 5,     // FL, FR, C, LFE, BL, BR
    Surround71 = 6,     // FL, FR, C, LFE, BL, BR, SL, SR
    MatrixEncoded = 7,  // surround folded into two channels
};

// Where the mixed blocks go.
enum class AudioDeviceChoice : int {
    Auto = 0,    // the machine's output device when one opens, otherwise the null sink
    Device = 1,  // the output device through SDL; its dummy driver when none opens
    Null = 2,    // the null sink: blocks are mixed at the real-time rate and discarded
};

struct AudioSettings {
    SpeakerMode speakerMode = SpeakerMode::Stereo;
    int sampleRate = 48000;   // Hz, 8000 to 192000
    int bufferLength = 1024;  // sample frames per block, 64 to 16384
    int bufferCount = 4;      // blocks a device may queue, 1 to 16
    AudioDeviceChoice device = AudioDeviceChoice::Auto;

    bool operator==(const AudioSettings&) const = default;
};

const EnumNames& speakerModeNames();
const EnumNames& audioDeviceNames();

// The channel count a speaker mode stands for: 1, 2, 4, 5, 6 or 8; 0 for Raw and
// MatrixEncoded, which name no count of their own.
int speakerModeChannels(SpeakerMode mode);

// A bad value in the scene file's "audio" object: `key` is the member ("speakerMode",
// empty for the object itself); what() is "<key>: <reason>".
class AudioSettingsError : public std::runtime_error {
public:
    AudioSettingsError(std::string key, std::string reason);
    const std::string& key() const { return key_; }
    const std::string& reason() const { return reason_; }

private:
    std::string key_, reason_;
};

// Reads the scene file's "audio" object over `base`: every member is optional; an
// unknown member, a wrong type or a value out of range throws AudioSettingsError.
AudioSettings readAudioSettings(const Json& object, AudioSettings base = {});

// Applies the "audio.*" preferences (stored or overridden) to `settings`. A value that
// does not read logs one error line naming the preference and keeps what was there.
void applyAudioPreferences(const Preferences& prefs, AudioSettings& settings, Log& log);

}  // namespace halocast
