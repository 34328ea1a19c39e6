/*
 * Records float samples as a 16-bit PCM WAV file that gets its final name only once it is
 * finished. open() creates a temporary file and reserves space for the header, append() converts
 * blocks and adds them at the end, and finish() fills in the header, flushes, closes and renames.
 * One mutex guards the descriptor, the counters and the limits; a negative fd_ means that no
 * recording is open. Threads in waitForSamples() are woken when samples arrive, when the size
 * limit is hit and when the file closes.
 */
#include "output/WavRecording.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace halocast {

namespace {

// Low byte first on any host, as WAV needs: 0x1234 is stored as 34 12. Bits above the low 16 are
// dropped.
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Reads errno, so it has to run before any clean-up call that could overwrite it.
std::string why(const std::string& path) { return path + ": " + std::strerror(errno); }

// Writes all of `size` bytes at `offset` (or at the end when offset < 0).
bool writeAll(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno; without this the message would name a stale error.
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= std::size_t(n);
        if (offset >= 0) offset += n;
    }
    return true;
}

}  // namespace

// Truncates toward zero: 0.5 gives 16383.5 and so 16383. Full scale is symmetric, so -32768 is
// never produced.
std::int16_t pcm16(float s) {
    const float x = s * 32767.0f;
    // Only NaN differs from itself. It and the out-of-range values must be caught before the
    // integer cast, which is undefined for them.
    if (!(x == x)) return 0;
    if (x >= 32767.0f) return 32767;
    if (x <= -32767.0f) return -32767;
    return std::int16_t(std::int32_t(x));
}

// fileLength includes the header and must not be less than headerSize, or the data size wraps. For
// 4044 bytes with a 44-byte header, the RIFF size is 4036 and the data size 4000.
std::array<std::uint8_t, 44> wavHeader(std::uint64_t fileLength, int headerSize, std::uint16_t channels, int rate) {
    std::array<std::uint8_t, 44> h{};
    std::uint8_t* p = h.data();
    std::memcpy(p, "RIFF", 4);
    put32(p + 4, std::uint32_t(fileLength - 8));
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    put32(p + 16, 16);
    put16(p + 20, 1);
    put16(p + 22, channels);
    put32(p + 24, std::uint32_t(rate));
    put32(p + 28, std::uint32_t(rate) * channels * 2u);
    put16(p + 32, std::uint32_t(channels) * 2u);
    put16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    put32(p + 40, std::uint32_t(fileLength - std::uint64_t(std::int64_t(headerSize))));
    return h;
}

WavRecording::~WavRecording() {
    std::lock_guard lock(mutex_);
    abandon();
}

// The caller holds mutex_. Waiters are woken because the samples they wait for can no longer come.
void WavRecording::abandon() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temp_.c_str());
    fd_ = -1;
    grown_.notify_all();
}

// Drops an unfinished recording first. Both limits keep their values from before.
bool WavRecording::open(const std::string& path, int placeholderBytes, std::size_t expectedSamples,
                        std::string& error) {
    std::lock_guard lock(mutex_);
    abandon();
    length_ = 0;
    samples_ = 0;
    full_ = false;
    path_ = path;
    // A name beside the file that no other writer uses: our pid and a counter, retried on
    // the clash with a leftover of a process that had our pid before.
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp_ = folder + "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // Only a name clash is worth another attempt.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = why(path);
        return false;
    }
    if (placeholderBytes > 0) {
        const std::vector<std::uint8_t> zeros(std::size_t(placeholderBytes), 0);
        if (!writeAll(fd, zeros.data(), zeros.size(), -1)) {
            error = why(path);
            ::close(fd);
            ::unlink(temp_.c_str());
            return false;
        }
        length_ = zeros.size();
    }
    scratch_.assign(expectedSamples * 2, 0);
    // Set last, so that a failed open() leaves the object closed.
    fd_ = fd;
    return true;
}

WavRecording::Append WavRecording::append(std::span<const float> block, std::string& error) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || full_ || samples_ >= sampleLimit_) return Append::Dropped;
    // With a limit of 1000 and 900 samples written, a block of 256 is cut to its first 100.
    if (block.size() > sampleLimit_ - samples_) block = block.first(std::size_t(sampleLimit_ - samples_));
    const std::size_t bytes = block.size() * 2;
    // A block goes in whole or not at all, and full_ then holds until the next open(), so a
    // smaller later block cannot follow a gap.
    if (length_ + bytes > limit_) {
        full_ = true;
        grown_.notify_all();
        error = path_ + ": the recording stops at " + std::to_string(length_) +
                " bytes: one more block would pass the 4 GiB that a WAV file's sizes can describe";
        return Append::Full;
    }
    if (scratch_.size() < bytes) scratch_.resize(bytes);  // a longer block than announced
    for (std::size_t i = 0; i < block.size(); ++i) put16(&scratch_[2 * i], std::uint16_t(pcm16(block[i])));
    if (!writeAll(fd_, scratch_.data(), bytes, -1)) {
        error = why(path_) + "; a block of " + std::to_string(block.size()) + " samples is lost";
        // Whatever part of the block got through is cut off again, so that the samples
        // after it stay aligned to their channels.
        if (::ftruncate(fd_, off_t(length_)) == 0) ::lseek(fd_, off_t(length_), SEEK_SET);
        return Append::Failed;
    }
    // Counted only after a complete write: after a failure, length_ still marks the end of the
    // last good block, where the file is cut.
    length_ += bytes;
    samples_ += block.size();
    grown_.notify_all();
    return Append::Written;
}

bool WavRecording::finish(int headerSize, std::uint16_t channels, int rate, std::string& error,
                          const std::string& target) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) {
        error = "no WAV file is open";
        return false;
    }
    const std::string& to = target.empty() ? path_ : target;
    const auto header = wavHeader(length_, headerSize, channels, rate);
    // Flushed before the rename, so that the final name does not appear ahead of the data.
    bool ok = writeAll(fd_, header.data(), header.size(), 0) && ::fsync(fd_) == 0;
    if (!ok) error = why(to) + "; the recording is lost";
    // Closes even after a failure, but keeps the first error.
    if (::close(fd_) != 0 && ok) {
        error = why(to) + "; the recording is lost";
        ok = false;
    }
    fd_ = -1;
    if (ok && ::rename(temp_.c_str(), to.c_str()) != 0) {
        error = why(to) + "; the recording is lost";
        ok = false;
    }
    if (!ok) ::unlink(temp_.c_str());
    grown_.notify_all();
    return ok;
}

std::uint64_t WavRecording::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

// True can also mean that the recording closed or reached a limit, so check samples() afterwards.
// False means the deadline passed first.
bool WavRecording::waitForSamples(std::uint64_t count, std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return grown_.wait_until(lock, deadline,
                             [&] { return samples_ >= count || fd_ < 0 || full_ || samples_ >= sampleLimit_; });
}

bool WavRecording::complete() const {
    std::lock_guard lock(mutex_);
    return full_ || samples_ >= sampleLimit_;
}

bool WavRecording::isOpen() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

// Includes the reserved header bytes: 44 of them and 1000 samples make 2044.
std::uint64_t WavRecording::length() const {
    std::lock_guard lock(mutex_);
    return length_;
}

void WavRecording::setLimit(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    limit_ = bytes;
}

void WavRecording::setSampleLimit(std::uint64_t samples) {
    std::lock_guard lock(mutex_);
    sampleLimit_ = samples;
}

}  // namespace halocast
