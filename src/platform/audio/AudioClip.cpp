#include "platform/audio/AudioClip.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// An open sound file; closed when it goes.
struct SoundFile {
    SNDFILE* f = nullptr;
    SF_INFO info{};
    ~SoundFile() {
        if (f) sf_close(f);
    }
};

// Decodes the sound `in` holds (`name` names it in errors) and resamples it; see
// AudioClip::load().
std::shared_ptr<const AudioClip> decodeSound(SoundFile& in, const std::string& name, int sampleRate,
                                             std::size_t maxSamples) {
    SNDFILE* f = in.f;
    const SF_INFO& info = in.info;
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 1)
        throw AudioClipError(name + ": the sound holds no samples");
    const auto tooLong = [&](double frames) {
        return AudioClipTooLong(name + ": " + std::to_string(std::llround(frames) * info.channels) + " samples at " +
                                std::to_string(sampleRate) + " Hz is more than the limit of " +
                                std::to_string(maxSamples) + " samples for a clip");
    };
    if (info.channels > kMaxClipChannels)
        throw AudioClipError(name + ": " + std::to_string(info.channels) + " channels, more than the limit of " +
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
    if (samples.empty()) throw AudioClipError(name + ": " + sf_strerror(f));
    if (samples.size() / channels > maxDecoded) throw tooLong(double(samples.size() / channels) * scale);
    samples.shrink_to_fit();
    if (info.samplerate != sampleRate) samples = resampleLinear(samples, info.channels, info.samplerate, sampleRate);
    return std::make_shared<const AudioClip>(std::move(samples), info.channels, sampleRate);
}

// Reads up to `size` bytes at `offset` into `into`; returns how many it read.
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* into, std::size_t size)>;

// The RIFF WAVE layout (the Multimedia Programming Interface and Data Specifications:
// chunks of a four-character id, a 32-bit size, the data and a pad byte to an even
// size) is walked before libsndfile reads the file: its LIST parser never returns on a
// LIST chunk whose parts claim more bytes than the LIST holds (libsndfile 1.2.0 spins on
// such a 215-byte file). The top-level chunks are walked as far as they lie in the file
// (a data chunk that runs past the end, as an interrupted writer leaves it, is for the
// decoder to judge); a part of a LIST that runs past the LIST, or past the end of the
// file where the LIST itself does, is refused. Returns the
// reason, or "" for a file that is no RIFF WAVE or whose lists are whole.
std::string riffListProblem(const ReadAt& read, std::uint64_t fileSize) {
    unsigned char head[12];
    if (fileSize < 12 || read(0, head, 12) != 12) return "";
    const bool little = std::memcmp(head, "RIFF", 4) == 0;
    const bool big = std::memcmp(head, "RIFX", 4) == 0;
    if ((!little && !big) || std::memcmp(head + 8, "WAVE", 4) != 0) return "";
    auto size32 = [big](const unsigned char* b) {
        return big ? std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3]
                   : std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[1]) << 8 | b[0];
    };
    constexpr int kMaxChunks = 1 << 16;  // each a few bytes at least; more is no sound file
    std::uint64_t at = 12;
    for (int chunks = 0; at + 8 <= fileSize && chunks < kMaxChunks; ++chunks) {
        unsigned char chunk[8];
        if (read(at, chunk, 8) != 8) return "";
        const std::uint64_t size = size32(chunk + 4);
        const bool cutShort = at + 8 + size > fileSize;  // the last chunk, as far as the file goes
        if (std::memcmp(chunk, "LIST", 4) == 0 && size >= 4) {
            // The parts follow the list's type. A type the decoder does not know it reads
            // as the id of a first part whose size follows it (it skips four zero bytes and
            // a list of 8 bytes or less), and it gives up on that list at a part that runs
            // past it, unless the part's size wraps its 32-bit count: a size of 2^31 or
            // more, which no four-character id read as a size has.
            unsigned char type[4];
            if (read(at + 8, type, 4) != 4) return "";
            const bool known = std::memcmp(type, "INFO", 4) == 0 || std::memcmp(type, "adtl", 4) == 0 ||
                               std::memcmp(type, "exif", 4) == 0;
            const bool skipped = !known && (size <= 8 || std::memcmp(type, "\0\0\0\0", 4) == 0);
            // A list of a type it does not know that runs past the end of the file can keep the
            // decoder reading forever, whatever its parts say.
            if (!known && !skipped && cutShort)
                return "a LIST chunk of an unknown type at byte " + std::to_string(at) + " claims " +
                       std::to_string(size) + " bytes, past the end of the file";
            std::uint64_t part = at + (known ? 12 : 8);
            const std::uint64_t end = skipped ? part : std::min(at + 8 + size, fileSize);
            for (int parts = 0; part < end && parts < kMaxChunks; ++parts) {
                unsigned char sub[8];
                if (end - part < 8 || read(part, sub, 8) != 8)
                    return "a LIST chunk at byte " + std::to_string(at) + " ends inside the header of one of its parts";
                const std::uint64_t subSize = size32(sub + 4);
                if (subSize > end - part - 8) {
                    if (!known && subSize < (std::uint64_t(1) << 31)) break;
                    return "a part of the LIST chunk at byte " + std::to_string(at) + " claims " +
                           std::to_string(subSize) + " bytes, more than the LIST holds";
                }
                part += 8 + subSize + (subSize & 1);
            }
        }
        if (cutShort) return "";
        at += 8 + size + (size & 1);
    }
    return "";
}

// libsndfile's virtual I/O over bytes in memory.
struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    sf_count_t at = 0;

    static sf_count_t length(void* self) { return sf_count_t(static_cast<MemoryReader*>(self)->bytes.size()); }
    static sf_count_t seek(sf_count_t offset, int whence, void* self) {
        auto& m = *static_cast<MemoryReader*>(self);
        const sf_count_t size = sf_count_t(m.bytes.size());
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.at : size;
        // Out of range (or an overflow of the sum) is refused, the position kept.
        if ((offset > 0 && base > size - offset) || base + offset < 0) return -1;
        m.at = base + offset;
        return m.at;
    }
    static sf_count_t read(void* into, sf_count_t count, void* self) {
        auto& m = *static_cast<MemoryReader*>(self);
        const sf_count_t left = sf_count_t(m.bytes.size()) - m.at;
        const sf_count_t n = std::max<sf_count_t>(0, std::min(count, left));
        if (n > 0) std::memcpy(into, m.bytes.data() + m.at, std::size_t(n));
        m.at += n;
        return n;
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* self) { return static_cast<MemoryReader*>(self)->at; }
};

}  // namespace

std::shared_ptr<const AudioClip> AudioClip::load(const std::filesystem::path& file, int sampleRate,
                                                 std::size_t maxSamples) {
    // Only a regular file: opening a named pipe would wait for a writer, and a device
    // such as /dev/zero never ends.
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw AudioClipError(file.string() + ": not a regular file");
    // Non-blocking, so that a named pipe put in its place since cannot hold the open.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw AudioClipError(file.string() + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw AudioClipError(file.string() + ": not a regular file");
    const ReadAt read = [fd](std::uint64_t offset, void* into, std::size_t size) {
        const ssize_t n = ::pread(fd, into, size, off_t(offset));
        return n < 0 ? std::size_t(0) : std::size_t(n);
    };
    if (std::string problem = riffListProblem(read, std::uint64_t(st.st_size)); !problem.empty())
        throw AudioClipError(file.string() + ": " + problem);
    SoundFile in;
    // The descriptor stays ours (closed by `closer`): sf_close() must not close it too.
    in.f = sf_open_fd(fd, SFM_READ, &in.info, SF_FALSE);
    if (!in.f) throw AudioClipError(file.string() + ": " + sf_strerror(nullptr));
    return decodeSound(in, file.string(), sampleRate, maxSamples);
}

std::shared_ptr<const AudioClip> AudioClip::decode(std::span<const std::uint8_t> bytes, const std::string& name,
                                                   int sampleRate, std::size_t maxSamples) {
    const ReadAt read = [bytes](std::uint64_t offset, void* into, std::size_t size) {
        if (offset >= bytes.size()) return std::size_t(0);
        const std::size_t n = std::min<std::uint64_t>(size, bytes.size() - offset);
        std::memcpy(into, bytes.data() + offset, n);
        return n;
    };
    if (std::string problem = riffListProblem(read, bytes.size()); !problem.empty())
        throw AudioClipError(name + ": " + problem);
    MemoryReader reader{bytes};
    SF_VIRTUAL_IO io{&MemoryReader::length, &MemoryReader::seek, &MemoryReader::read, &MemoryReader::write,
                     &MemoryReader::tell};
    SoundFile in;
    in.f = sf_open_virtual(&io, SFM_READ, &in.info, &reader);
    if (!in.f) throw AudioClipError(name + ": " + sf_strerror(nullptr));
    return decodeSound(in, name, sampleRate, maxSamples);
}

}  // namespace halocast
