#pragma once
// AudioClip: a sound decoded into memory (interleaved 32-bit floats at the output
// sample rate), shared by the sources that play it. Immutable once made, so the audio
// thread may read it while the main thread keeps it alive.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace halocast {

class AudioClipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A clip that would hold more samples than it may (the `maxSamples` of load()).
class AudioClipTooLong : public AudioClipError {
public:
    using AudioClipError::AudioClipError;
};

// The most samples a clip holds once decoded and resampled (1 GiB of floats: 45 minutes
// of stereo at 48 kHz), and the most channels a clip file may have. A file past either
// is refused.
inline constexpr std::size_t kMaxClipSamples = std::size_t(1) << 28;
// The most samples all the clips of a scene hold together, decoded (AudioSource): the
// preference "audio.maxSceneSamples", by default 2^28 (1 GiB of floats).
inline constexpr const char* kMaxSceneSamplesPreference = "audio.maxSceneSamples";
inline constexpr std::size_t kMaxSceneClipSamples = std::size_t(1) << 28;
inline constexpr int kMaxClipChannels = 64;

class AudioClip {
public:
    AudioClip(std::vector<float> samples, int channels, int sampleRate);

    // Decodes a sound file through libsndfile (WAV, FLAC, OGG Vorbis and the other formats
    // it reads) and resamples it to `sampleRate` by linear interpolation. Throws
    // AudioClipError naming the file and the reason (missing, not a regular file, not a
    // sound, no frames, more than `maxSamples` samples after resampling, more than
    // kMaxClipChannels channels; AudioClipTooLong for the samples). Memory follows the
    // samples the file really holds, not the length its header claims.
    static std::shared_ptr<const AudioClip> load(const std::filesystem::path& file, int sampleRate,
                                                 std::size_t maxSamples = kMaxClipSamples);
    // The same for a sound file's bytes in memory; `name` stands for the file in errors.
    static std::shared_ptr<const AudioClip> decode(std::span<const std::uint8_t> bytes, const std::string& name,
                                                   int sampleRate, std::size_t maxSamples = kMaxClipSamples);

    // Interleaved samples, `channels()` per frame.
    std::span<const float> samples() const { return samples_; }
    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    std::size_t frames() const { return samples_.size() / std::size_t(channels_); }
    double seconds() const { return double(frames()) / double(sampleRate_); }

private:
    std::vector<float> samples_;
    int channels_;
    int sampleRate_;
};

// `samples` (interleaved, `channels` per frame) taken from rate `from` to rate `to` by
// linear interpolation; the result has round(frames * to / from) frames.
std::vector<float> resampleLinear(std::span<const float> samples, int channels, int from, int to);

}  // namespace halocast
