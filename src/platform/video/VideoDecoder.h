#pragma once
// VideoDecoder: one video file decoded ahead on a worker thread into a small bounded
// queue of frames, in presentation order as the decoder gives them.
//
// open() reads the container and opens the decoder on the calling thread, so that a
// missing or undecodable file fails there with a message naming it (VideoError). Then the
// worker decodes frame after frame and waits while the queue is full; next() hands the
// frames out one by one, numbered 0, 1, 2, … from the start of the clip (after
// rewind(), from 0 again). Frames are planar 8-bit YUV (4:2:0, 4:2:2 or 4:4:4); other
// pixel formats are converted to 4:2:0 on the worker.
//
// Threads: every public call from one thread (the main thread); the worker touches only
// the queue and its own FFmpeg objects. Destroying the decoder stops and joins the worker.

#include "platform/loop/VideoTexture.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

struct AVFrame;

namespace halocast {

class VideoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The clip's picture layout (size, chroma planes, colour matrix and range) and timing.
struct VideoInfo : VideoFormat {
    double frameRate = 0;  // frames per second (the stream's average rate)
    long frameCount = 0;   // as the container says; 0 when it does not
};

// One decoded picture; owns its FFmpeg frame.
struct DecodedFrame {
    long index = 0;
    std::shared_ptr<AVFrame> frame;
    // Plane p (0 = Y, 1 = U, 2 = V): first byte of the top row, and bytes per row.
    const std::uint8_t* plane(int p) const;
    int stride(int p) const;
    // The three planes, valid while this frame lives.
    VideoPicture picture() const;
};

// A clip's sound, decoded whole and converted by libswresample to interleaved 32-bit
// floats at `sampleRate`, keeping its channel count (at most 8).
struct VideoSound {
    std::vector<float> samples;
    int channels = 0;
    int sampleRate = 0;
};
// The first audio stream of the file at `path`; nullopt when it has none. Throws
// VideoError naming the file when the stream cannot be decoded. Any thread.
std::optional<VideoSound> decodeVideoSound(const std::string& path, int sampleRate);

// Both read the file at `path` through FFmpeg's file protocol and nothing else: the path
// is always a file's ("http://host/x" is a file of that name), and a file that names
// others (a playlist) may name only files.
class VideoDecoder {
public:
    // `threads`: the decoder's own threads (0 lets FFmpeg choose); `queueSize`: frames
    // decoded ahead at most (at least 1).
    VideoDecoder(const std::string& path, int threads = 0, int queueSize = 4);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    const VideoInfo& info() const { return info_; }

    // The next frame, waiting for the worker if it is not decoded yet; nullopt at the end
    // of the clip (every frame handed out). A decoding failure in the middle of the clip
    // throws VideoError once; the clip then ends there.
    std::optional<DecodedFrame> next();
    // Like next(), but never waits: nullopt also when the next frame is not ready yet
    // (then `atEnd` is false).
    std::optional<DecodedFrame> tryNext(bool& atEnd);
    // Starts again from the first frame (frames decoded ahead are dropped).
    void rewind();

private:
    struct Impl;
    void work();
    std::unique_ptr<Impl> impl_;
    VideoInfo info_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<DecodedFrame> queue_;
    std::size_t queueSize_;
    bool eof_ = false;  // the worker has handed over the clip's last frame
    bool stop_ = false;
    bool rewind_ = false;  // asked of the worker
    std::string failure_;  // a decoding error for next() to throw
    long handedOut_ = 0;
    std::thread worker_;
};

}  // namespace halocast
