#pragma once
// WavRecording: the file behind the audio pass — a 16-bit PCM WAV file that grows by one
// block of samples at a time on the audio thread and gets its 44-byte header on the main
// thread when recording stops.
//
// Layout: open() writes a placeholder of zero bytes; append() converts a block of
// interleaved floats to signed 16-bit samples (little-endian) and appends it with one
// write; finish() writes wavHeader() over the start of the file and closes it.
//
// The recording grows in a hidden temporary beside its file (".NAME.tmp-..."), and only
// finish() puts it in place, by a rename: until then a file already under that name (a
// finished recording of an earlier run) is untouched, and a recording that is never
// finished (its object destroyed first, a new open()) is removed, not left half-written.
//
// Threads: open() and finish() on the main thread, append() on the audio thread. One
// lock covers append() and finish(), so a block in progress when the stop comes is
// written before the header, and nothing is appended after the file is closed (such a
// block is dropped). Failures never throw: they come back as a message for the caller
// to log. The scratch buffer of the conversion is sized at open() for the blocks the
// engine announces and grows only for a longer block.

#include <array>
#include <chrono>
#include <condition_variable>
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

    // Starts a recording that finish() puts at `path`: the temporary with
    // `placeholderBytes` zero bytes (none when <= 0). `expectedSamples` sizes the
    // conversion buffer. False with `error` set when the temporary cannot be made; a
    // recording that was open is abandoned first (its temporary removed).
    bool open(const std::string& path, int placeholderBytes, std::size_t expectedSamples, std::string& error);
    // Audio thread. One block, converted by pcm16(), with one write (only its first part
    // when it reaches the sample limit). After a Full the recording takes no more blocks
    // (Dropped) until finish().
    Append append(std::span<const float> block, std::string& error);
    // Writes wavHeader(length, headerSize, channels, rate) at offset 0, closes the file
    // and renames it over `target` (default: the path given to open()), replacing what
    // was there. False with `error` when no file is open or a write, the flush or the
    // rename fails; the recording is then lost (its temporary removed) and `target` keeps
    // what it held.
    bool finish(int headerSize, std::uint16_t channels, int rate, std::string& error, const std::string& target = {});

    bool isOpen() const;
    // True once the recording holds its sample limit, or took no more blocks after Full.
    bool complete() const;
    // Bytes in the file so far.
    std::uint64_t length() const;
    // Samples in the file so far (all channels counted).
    std::uint64_t samples() const;
    // Waits until the file holds at least `count` samples, the recording is complete or
    // finished, or `deadline` has passed; true when the samples are there (or the
    // recording can take no more). Any thread but the one that appends.
    bool waitForSamples(std::uint64_t count, std::chrono::steady_clock::time_point deadline) const;
    // Tests: a smaller limit than kMaxFileBytes.
    void setLimit(std::uint64_t bytes);
    // The most samples the recording holds (all channels counted): a block that reaches
    // it is cut there, and later blocks are dropped. Default: no limit.
    void setSampleLimit(std::uint64_t samples);

private:
    // Closes and removes the temporary of a recording that is not finished. mutex_ held.
    void abandon();

    mutable std::mutex mutex_;
    mutable std::condition_variable grown_;  // a block was appended, or the file closed
    int fd_ = -1;
    std::uint64_t length_ = 0;
    std::uint64_t limit_ = kMaxFileBytes;
    bool full_ = false;
    std::uint64_t samples_ = 0;
    std::uint64_t sampleLimit_ = UINT64_MAX;
    std::string path_;  // where finish() puts the file
    std::string temp_;  // the file being written
    std::vector<std::uint8_t> scratch_;
};

}  // namespace halocast
