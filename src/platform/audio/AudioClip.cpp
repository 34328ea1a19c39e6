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

std::shared_ptr<const AudioClip> AudioClip::load(const std::filesystem::path& file, int sampleRate,
                                                 std::size_t maxSamples) {
    // Only a regular file: opening a named pipe would wait for a writer, and a device
    // such as /dev/zero never ends.
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw AudioClipError(file.string() + ": not a regular file");
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) throw AudioClipError(file.string() + ": " + sf_strerror(nullptr));
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{f};
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 1)
        throw AudioClipError(file.string() + ": the sound holds no samples");
    const auto tooLong = [&](double frames) {
        return AudioClipError(file.string() + ": " + std::to_string(std::llround(frames) * info.channels) +
                              " samples at " + std::to_string(sampleRate) + " Hz is more than the limit of " +
                              std::to_string(maxSamples) + " samples for a clip");
    };
    if (info.channels > kMaxClipChannels)
        throw AudioClipError(file.string() + ": " + std::to_string(info.channels) + " channels, more than the limit of " +
                             std::to_string(kMaxClipChannels));
    const std::size_t channels = std::size_t(info.channels);
    // The frame count in the header is not trusted for the allocation (a few bytes of
    // FLAC may claim hours): the samples are read in blocks until the decoder has no more,
    // and the limit holds for what was decoded and for what resampling makes of it.
    const double scale = double(sampleRate) / double(info.samplerate);
    const std::size_t maxFrames = maxSamples / channels;
    const std::size_t maxDecoded = std::size_t(std::min(double(maxFrames), double(maxFrames) / scale));
    constexpr std::size_t kBlockFrames = 1 << 16;
    std::vector<float> samples;
    for (;;) {
        const std::size_t have = samples.size() / channels;
        if (have > maxDecoded) throw tooLong(double(have) * scale);
        samples.resize((have + kBlockFrames) * channels);
        const sf_count_t read = sf_readf_float(f, samples.data() + have * channels, sf_count_t(kBlockFrames));
        samples.resize((have + std::size_t(std::max<sf_count_t>(read, 0))) * channels);
        if (read < sf_count_t(kBlockFrames)) break;
    }
    if (samples.empty()) throw AudioClipError(file.string() + ": " + sf_strerror(f));
    if (samples.size() / channels > maxDecoded) throw tooLong(double(samples.size() / channels) * scale);
    samples.shrink_to_fit();
    if (info.samplerate != sampleRate) samples = resampleLinear(samples, info.channels, info.samplerate, sampleRate);
    return std::make_shared<const AudioClip>(std::move(samples), info.channels, sampleRate);
}

}  // namespace halocast
