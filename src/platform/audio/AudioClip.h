#pragma once
// AudioClip: a sound decoded into memory (interleaved 32-bit floats at the output
// sample rate), shared by the sources that play it. Immutable once made, so the audio
// thread may read it while the main thread keeps it alive.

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

class AudioClip {
public:
    AudioClip(std::vector<float> samples, int channels, int sampleRate);

    // Decodes a sound file through libsndfile (WAV, FLAC, OGG Vorbis and the other formats
    // it reads) and resamples it to `sampleRate` by linear interpolation. Throws
    // AudioClipError naming the file and the reason (missing, not a sound, no frames).
    static std::shared_ptr<const AudioClip> load(const std::filesystem::path& file, int sampleRate);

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
