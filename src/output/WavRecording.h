#pragma once
// WavRecording: the file behind the audio pass — a 16-bit PCM WAV file that grows by one
// block of samples at a time on the audio thread and gets its 44-byte header on the main
// thread when recording stops.
//
// Layout: open() writes a placeholder of zero bytes; append() converts a block of
// interleaved floats to signed 16-bit samples (little-endian) and appends it with one
// write; finish() writes wavHeader() over the start of the file and closes it.
//
// Threads: open() and finish() on the main thread, append() on the audio thread. One
// lock covers append() and finish(), so a block in progress when the stop comes is
// written before the header, and nothing is appended after the file is closed (such a
// block is dropped). Failures never throw: they come back as a message for the caller
// to log. The scratch buffer of the conversion is sized at open() for the blocks the
// engine announces and grows only for a longer block.

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace halocast {

// s * 32767 in single precision, truncated toward zero, clipped to -32767 .. 32767 (a
// sample beyond +-1.0 keeps the loudest value of its sign instead of wrapping around);
// NaN gives 0.
std::int16_t pcm16(float s);

// The 44 header bytes for a file of `fileLength` bytes: RIFF size fileLength - 8, the
// PCM format chunk of `channels` at `rate` (byte rate and block size in 32-bit
// arithmetic, as the format stores them), and the data size fileLength - headerSize;
// both sizes keep the low 32 bits.
std::array<std::uint8_t, 44> wavHeader(std::uint64_t fileLength, int headerSize, std::uint16_t channels, int rate);

class WavRecording {
public:
    // The largest file the 32-bit RIFF sizes describe.
    static constexpr std::uint64_t kMaxFileBytes = 0xFFFFFFFFull;

    enum class Append {
        Written,  // the block is in the file
        Dropped,  // no file is open (not started, or already finished): nothing written
        Full,     // the block would take the file past the size limit: recording stops
        Failed,   // the write failed (disk full, ...): that block is lost, the next is tried
    };

    WavRecording() = default;
    ~WavRecording();
    WavRecording(const WavRecording&) = delete;
    WavRecording& operator=(const WavRecording&) = delete;

    // Creates or replaces `path` and writes `placeholderBytes` zero bytes (none when <= 0).
    // `expectedSamples` sizes the conversion buffer. False with `error` set when the
    // file cannot be made; a file that was open is closed first, without a header.
    bool open(const std::string& path, int placeholderBytes, std::size_t expectedSamples, std::string& error);
    // Audio thread. One block, converted by pcm16(), with one write (only its first part
    // when it reaches the sample limit). After a Full the recording takes no more blocks
    // (Dropped) until finish().
    Append append(std::span<const float> block, std::string& error);
    // Writes wavHeader(length, headerSize, channels, rate) at offset 0 and closes the
    // file. False with `error` when no file is open or the write fails (the file is
    // closed all the same and keeps its placeholder).
    bool finish(int headerSize, std::uint16_t channels, int rate, std::string& error);

    bool isOpen() const;
    // Bytes in the file so far.
    std::uint64_t length() const;
    // Tests: a smaller limit than kMaxFileBytes.
    void setLimit(std::uint64_t bytes);
    // The most samples the recording holds (all channels counted): a block that reaches
    // it is cut there, and later blocks are dropped. Default: no limit.
    void setSampleLimit(std::uint64_t samples);

private:
    mutable std::mutex mutex_;
    int fd_ = -1;
    std::uint64_t length_ = 0;
    std::uint64_t limit_ = kMaxFileBytes;
    bool full_ = false;
    std::uint64_t samples_ = 0;
    std::uint64_t sampleLimit_ = UINT64_MAX;
    std::string path_;
    std::vector<std::uint8_t> scratch_;
};

}  // namespace halocast
