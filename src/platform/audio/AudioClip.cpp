#include "platform/audio/AudioClip.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace halocast {

AudioClip::AudioClip(std::vector<float> samples, int channels, int sampleRate)
    : samples_(std::move(samples)), channels_(std::max(1, channels)), sampleRate_(std::max(1, sampleRate)) {
    samples_.resize(samples_.size() - samples_.size() % std::size_t(channels_));
}

std::vector<float> resampleLinear(std::span<const float> samples, int channels, int from, int to) {
    const std::size_t ch = std::size_t(std::max(1, channels));
    const std::size_t inFrames = samples.size() / ch;
    if (from == to || inFrames == 0) return {samples.begin(), samples.begin() + std::ptrdiff_t(inFrames * ch)};
    const std::size_t outFrames = std::size_t(std::llround(double(inFrames) * double(to) / double(from)));
    std::vector<float> out(outFrames * ch);
    const double step = double(from) / double(to);
    for (std::size_t i = 0; i < outFrames; ++i) {
        const double x = double(i) * step;
        const std::size_t a = std::min(std::size_t(x), inFrames - 1);
        const std::size_t b = std::min(a + 1, inFrames - 1);
        const float t = float(x - double(a));
        for (std::size_t c = 0; c < ch; ++c)
            out[i * ch + c] = samples[a * ch + c] + (samples[b * ch + c] - samples[a * ch + c]) * t;
    }
    return out;
}

std::shared_ptr<const AudioClip> AudioClip::load(const std::filesystem::path& file, int sampleRate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) throw AudioClipError(file.string() + ": " + sf_strerror(nullptr));
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{f};
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 1)
        throw AudioClipError(file.string() + ": the sound holds no samples");
    // 1 GiB of samples in memory (45 minutes of stereo at 48 kHz): a header that says
    // more is broken or not meant for a scene.
    constexpr sf_count_t kMaxSamples = sf_count_t(1) << 28;
    if (info.channels > 64 || info.frames > kMaxSamples / info.channels)
        throw AudioClipError(file.string() + ": " + std::to_string(info.frames) + " frames of " +
                             std::to_string(info.channels) + " channels is more than a clip can hold");
    std::vector<float> samples(std::size_t(info.frames) * std::size_t(info.channels));
    const sf_count_t read = sf_readf_float(f, samples.data(), info.frames);
    if (read < 1) throw AudioClipError(file.string() + ": " + sf_strerror(f));
    samples.resize(std::size_t(read) * std::size_t(info.channels));
    if (info.samplerate != sampleRate) samples = resampleLinear(samples, info.channels, info.samplerate, sampleRate);
    return std::make_shared<const AudioClip>(std::move(samples), info.channels, sampleRate);
}

}  // namespace halocast
