/*
 * Builds an AudioSettings value in two passes, one over a scene file's JSON object and one over
 * stored preferences. Both passes share kRanges and the two name tables, so a limit or name
 * changed there applies to both. They differ on bad input: readAudioSettings throws at the first
 * bad member, while applyAudioPreferences logs it and goes on to the next setting. The second pass
 * edits the settings in place, so it has to run after the first for preferences to win.
 */
#include "platform/scene/AudioSettings.h"

#include "platform/os/Log.h"
#include "platform/os/Preferences.h"

#include <climits>

namespace halocast {

namespace {

// `key` serves as the JSON member name and, behind the prefix "audio.", as the preference name.
// Both bounds are inclusive.
struct Range {
    const char* key;
    int AudioSettings::*member;
    int lo, hi;
};

// A new int setting needs a row here to be read by both passes; the "unknown member" message lists
// the names by hand and has to be extended too.
constexpr Range kRanges[] = {
    {"sampleRate", &AudioSettings::sampleRate, 8000, 192000},
    {"bufferLength", &AudioSettings::bufferLength, 64, 16384},
    {"bufferCount", &AudioSettings::bufferCount, 1, 16},
};

std::string outOfRange(const Range& r, long long v) {
    return "expected " + std::to_string(r.lo) + " to " + std::to_string(r.hi) + ", got " + std::to_string(v);
}

}  // namespace

const EnumNames& speakerModeNames() {
    static const EnumNames n{"SpeakerMode",
                             {{"Raw", 0},
                              {"Mono", 1},
                              {"Stereo", 2},
                              {"Quad", 3},
                              {"Surround", 4},
                              {"Surround51", 5},
                              {"Surround71", 6},
                              {"MatrixEncoded", 7}}};
    return n;
}

const EnumNames& audioDeviceNames() {
    static const EnumNames n{"AudioDevice", {{"Auto", 0}, {"Device", 1}, {"Null", 2}}};
    return n;
}

int speakerModeChannels(SpeakerMode mode) {
    switch (mode) {
        case SpeakerMode::Mono: return 1;
        case SpeakerMode::Stereo: return 2;
        case SpeakerMode::Quad: return 4;
        case SpeakerMode::Surround: return 5;
        case SpeakerMode::Surround51: return 6;
        case SpeakerMode::Surround71: return 8;
        case SpeakerMode::Raw:
        case SpeakerMode::MatrixEncoded: return 0;
    }
    // Reached only when `mode` holds a number outside the enumerators.
    return 0;
}

// The base is initialised before the members, so the message is built from both strings before
// they are moved from.
AudioSettingsError::AudioSettingsError(std::string key, std::string reason)
    : std::runtime_error(key + ": " + reason), key_(std::move(key)), reason_(std::move(reason)) {}

// `base` is a copy, so a throw halfway through leaves the caller's settings as they were.
AudioSettings readAudioSettings(const Json& object, AudioSettings base) {
    if (!object.is_object()) throw AudioSettingsError("", "expected an object, got " + fieldvalue::describe(object));
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        const Json& v = it.value();
        // Conversion errors do not carry the member's name, so the handler below rethrows them
        // with `key` added.
        try {
            if (key == "speakerMode") {
                base.speakerMode = SpeakerMode(fieldvalue::toEnum(v, speakerModeNames()));
                continue;
            }
            if (key == "device") {
                base.device = AudioDeviceChoice(fieldvalue::toEnum(v, audioDeviceNames()));
                continue;
            }
            const Range* range = nullptr;
            for (const Range& r : kRanges)
                if (key == r.key) range = &r;
            if (!range)
                throw AudioSettingsError(key,
                                         "unknown member (speakerMode, sampleRate, bufferLength, bufferCount, "
                                         "device)");
            const int n = fieldvalue::toInt(v);
            // A sampleRate of 7999 gives "sampleRate: expected 8000 to 192000, got 7999".
            if (n < range->lo || n > range->hi) throw AudioSettingsError(key, outOfRange(*range, n));
            base.*range->member = n;
        } catch (const FieldError& e) {
            throw AudioSettingsError(key, e.what());
        }
    }
    return base;
}

void applyAudioPreferences(const Preferences& prefs, AudioSettings& settings, Log& log) {
    auto enumPref = [&](const char* name, const EnumNames& names, auto& member) {
        if (!prefs.hasKey(name)) return;
        std::string text = prefs.getString(name);
        // Without text, the number is used instead, so the lookup and the error line have
        // something to show.
        if (text.empty()) text = std::to_string(prefs.getInt(name, INT_MIN));
        const int* byName = names.valueOf(text);
        if (byName) {
            member = std::remove_reference_t<decltype(member)>(*byName);
            return;
        }
        // Names are tried first, then numbers: 2 selects Stereo for audio.speakerMode. INT_MIN
        // stands for "no number" and matches no entry.
        const int n = prefs.getInt(name, INT_MIN);
        if (names.nameOf(n)) {
            member = std::remove_reference_t<decltype(member)>(n);
            return;
        }
        log.error(std::string("preference ") + name + ": '" + text + "' is not one of " + names.list() +
                  " (or their numbers); it is ignored");
    };
    enumPref("audio.speakerMode", speakerModeNames(), settings.speakerMode);
    enumPref("audio.device", audioDeviceNames(), settings.device);
    for (const Range& r : kRanges) {
        const std::string name = std::string("audio.") + r.key;
        if (!prefs.hasKey(name)) continue;
        const int n = prefs.getInt(name, INT_MIN);
        // INT_MIN lies below every `lo`, so it has to be tested first to be reported as
        // unreadable, not as out of range.
        if (n == INT_MIN) {
            log.error("preference " + name + ": '" + prefs.getString(name) + "' is not a whole number; it is ignored");
        } else if (n < r.lo || n > r.hi) {
            log.error("preference " + name + ": " + outOfRange(r, n) + "; it is ignored");
        } else {
            settings.*r.member = n;
        }
    }
}

}  // namespace halocast
