// Fuzz target: a sound file's bytes (WAV, FLAC, OGG or anything libsndfile reads)
// through the clip decoder and its resampling, at the output rate of a real run. The
// clip limit is scaled down so that an input that asks for the most a clip may hold is
// still quick; the check itself runs as it does at full size. Anything but an
// AudioClipError escaping, a crash, a sanitizer report, a hang or unbounded memory is a
// finding.

#include "platform/audio/AudioClip.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace halocast;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kFuzzMaxSamples = std::size_t(1) << 22;
    try {
        const auto clip = AudioClip::decode(std::span(data, size), "fuzz.wav", 48000, kFuzzMaxSamples);
        if (clip->samples().size() > kFuzzMaxSamples) __builtin_trap();
    } catch (const AudioClipError&) {
    }
    return 0;
}
