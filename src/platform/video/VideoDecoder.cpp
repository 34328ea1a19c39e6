/*
 * Decodes a clip's pictures ahead of time on a worker thread and, separately, its whole sound in
 * one call. The constructor opens the file and decodes the first picture on the caller's thread,
 * then starts the worker, which fills a bounded queue that next() and tryNext() empty. The queue
 * and the end, failure, rewind and stop flags are shared under mutex_, and one condition variable
 * wakes both sides. A rewind request or a decoding error crosses the threads as such a flag, so
 * the worker alone touches the FFmpeg state once it runs. decodeVideoSound() opens the file anew
 * and shares nothing with a decoder.
 */
#include "platform/video/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace halocast {

namespace {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Planar 8-bit YUV layouts the upload takes as they are.
bool isPlanarYuv8(AVPixelFormat f) {
    switch (f) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUVJ444P: return true;
        default: return false;
    }
}

// These formats mean full range by themselves, even where the frame's color_range is left unset.
bool isJpegRange(AVPixelFormat f) {
    return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P;
}

// Deleter for shared frames; av_frame_free() wants the pointer's address and nulls just this local
// copy.
void freeFrame(AVFrame* f) { av_frame_free(&f); }

// Opens the file at `path`, whatever its name looks like ("concat:a.mp4" and
// "http://host/clip" name files here, never FFmpeg's protocols), and lets nothing the file
// holds open anything but files either (a playlist's segments).
int openFile(AVFormatContext** format, const std::string& path) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // Opening takes out the options it used and leaves the rest in the dictionary, so it is freed
    // on success and failure alike.
    const int r = avformat_open_input(format, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    return r;
}

}  // namespace

const std::uint8_t* DecodedFrame::plane(int p) const { return frame->data[p]; }
int DecodedFrame::stride(int p) const { return frame->linesize[p]; }

// Copies no pixels: the rows point into the frame's buffers and hold only while that frame lives.
// A stride may exceed the plane's width, because rows can be padded.
VideoPicture DecodedFrame::picture() const {
    VideoPicture picture;
    for (int p = 0; p < 3; ++p) {
        picture.rows[p] = plane(p);
        picture.strides[p] = stride(p);
    }
    return picture;
}

// The FFmpeg side of the decoder. It has no lock: the constructor's thread uses it until the
// worker starts, and from then on only the worker does.
struct VideoDecoder::Impl {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    int stream = -1;
    bool drained = false;  // the end of the file was sent to the decoder
    long nextIndex = 0;

    // Each of these calls accepts null, so a failure halfway through open() still frees whatever
    // was made by then.
    ~Impl() {
        sws_freeContext(sws);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    [[noreturn]] void fail(const std::string& why) const { throw VideoError(path + ": " + why); }

    void open(int threads) {
        // The player reports failures in one line of its own; FFmpeg's log stays quiet.
        av_log_set_level(AV_LOG_QUIET);
        if (int r = openFile(&format, path); r < 0) fail("cannot open the video (" + errorText(r) + ")");
        if (int r = avformat_find_stream_info(format, nullptr); r < 0)
            fail("cannot read the video's streams (" + errorText(r) + ")");
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0) fail("the file holds no video stream");
        if (!decoder) fail("no decoder for its video codec");
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        if (!codec || !packet) fail("out of memory");
        if (int r = avcodec_parameters_to_context(codec, format->streams[stream]->codecpar); r < 0)
            fail("bad codec parameters (" + errorText(r) + ")");
        // Threading has to be set before avcodec_open2(). Frame threads hold pictures back, which
        // is one reason decode() must drain the decoder at the end.
        codec->thread_count = threads;
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (int r = avcodec_open2(codec, decoder, nullptr); r < 0)
            fail("cannot open the decoder (" + errorText(r) + ")");
    }

    // The next picture, or nullptr at the end. Throws VideoError on a decoding failure.
    std::shared_ptr<AVFrame> decode() {
        std::shared_ptr<AVFrame> frame(av_frame_alloc(), freeFrame);
        // Asks the decoder first and reads a packet only when it wants more input, since one
        // packet may give no picture or several.
        for (;;) {
            int r = avcodec_receive_frame(codec, frame.get());
            if (r == 0) return toPlanar(std::move(frame));
            if (r == AVERROR_EOF) return nullptr;
            if (r != AVERROR(EAGAIN)) fail("decoding failed (" + errorText(r) + ")");
            if (drained) return nullptr;
            r = av_read_frame(format, packet);
            if (r < 0) {
                // The end of the file (or a read error, which ends the clip as well): the
                // decoder gives out the pictures it still holds.
                avcodec_send_packet(codec, nullptr);
                // Keeps later passes from reading on past the end; only rewind() clears it.
                drained = true;
                continue;
            }
            if (packet->stream_index == stream) {
                r = avcodec_send_packet(codec, packet);
                av_packet_unref(packet);
                // A damaged packet (AVERROR_INVALIDDATA) is skipped and decoding goes on with the
                // next; other errors end it.
                if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA)
                    fail("decoding failed (" + errorText(r) + ")");
            } else {
                av_packet_unref(packet);
            }
        }
    }

    // Passes the planar 8-bit layouts through without a copy and converts the rest, such as 10-bit
    // or RGB, to 4:2:0 at the same size.
    std::shared_ptr<AVFrame> toPlanar(std::shared_ptr<AVFrame> in) {
        const auto f = AVPixelFormat(in->format);
        if (isPlanarYuv8(f)) return in;
        std::shared_ptr<AVFrame> out(av_frame_alloc(), freeFrame);
        out->format = AV_PIX_FMT_YUV420P;
        out->width = in->width;
        out->height = in->height;
        out->colorspace = in->colorspace;
        out->color_range = AVCOL_RANGE_MPEG;
        // Needs the format, width and height set above to size the planes.
        if (av_frame_get_buffer(out.get(), 0) < 0) fail("out of memory");
        // Returns the same context while size and format stay the same, else frees it and makes
        // another, so the result must replace the old pointer.
        sws = sws_getCachedContext(sws, in->width, in->height, f, in->width, in->height, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws) fail(std::string("cannot convert its pixel format ") + av_get_pix_fmt_name(f));
        sws_scale(sws, in->data, in->linesize, 0, in->height, out->data, out->linesize);
        return out;
    }

    void rewind() {
        AVStream* s = format->streams[stream];
        // A stream need not start at 0: seeking to its own start time reaches the first picture of
        // a clip whose timestamps begin later.
        const std::int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        if (av_seek_frame(format, stream, start, AVSEEK_FLAG_BACKWARD) < 0)
            avformat_seek_file(format, -1, INT64_MIN, 0, INT64_MAX, 0);
        // Drops the pictures from before the seek and ends the draining state, in which the
        // decoder would take no more packets.
        avcodec_flush_buffers(codec);
        drained = false;
    }
};

// The queue holds at least one picture: with a size of 0 the worker's wait would never see room,
// and next() would block for good.
VideoDecoder::VideoDecoder(const std::string& path, int threads, int queueSize)
    : impl_(std::make_unique<Impl>()), queueSize_(std::size_t(std::max(1, queueSize))) {
    impl_->path = path;
    impl_->open(threads);
    // The first picture on this thread: a file that opens but decodes to nothing is
    // reported here, not somewhere in the frame loop.
    std::shared_ptr<AVFrame> first = impl_->decode();
    if (!first) impl_->fail("no picture could be decoded from it");
    AVStream* s = impl_->format->streams[impl_->stream];
    AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
    info_.width = first->width;
    info_.height = first->height;
    // The average rate wins, then the stream's base rate, then 25. For example, 30000/1001 gives
    // about 29.97.
    info_.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25.0;
    info_.frameCount = long(s->nb_frames);
    switch (first->colorspace) {
        case AVCOL_SPC_BT709: info_.matrix = YuvMatrix::Bt709; break;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: info_.matrix = YuvMatrix::Bt2020; break;
        // Untagged clips are read as swscale writes them (ffmpeg's own RGB to YUV): BT.601.
        default: info_.matrix = YuvMatrix::Bt601; break;
    }
    info_.fullRange = first->color_range == AVCOL_RANGE_JPEG || isJpegRange(AVPixelFormat(first->format));
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(first->format));
    // Shifts that turn the picture's size into the chroma planes': 1 and 1 for 4:2:0, 1 and 0 for
    // 4:2:2, 0 and 0 for 4:4:4.
    info_.chromaShiftX = d->log2_chroma_w;
    info_.chromaShiftY = d->log2_chroma_h;
    queue_.push_back({0, std::move(first)});
    impl_->nextIndex = 1;
    // Started last: the lines above write info_ and queue_ without the lock, and a constructor
    // that throws earlier leaves no thread to join.
    worker_ = std::thread([this] { work(); });
}

VideoDecoder::~VideoDecoder() {
    {
        // Set under the lock, so that the worker cannot check the flag, miss the wake-up and then
        // sleep. A decode under way finishes before the join returns.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void VideoDecoder::work() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Stop and rewind get through even when the queue is full. After the end or a failure
            // the worker sleeps here until one of them comes.
            changed_.wait(lock, [&] {
                return stop_ || rewind_ || (queue_.size() < queueSize_ && !eof_ && failure_.empty());
            });
            if (stop_) return;
            if (rewind_) {
                rewind_ = false;
                // Seeking can be slow, so it runs without the lock. A rewind asked for meanwhile
                // sets the flag again and is served on the next pass.
                lock.unlock();
                impl_->rewind();
                impl_->nextIndex = 0;
                continue;
            }
        }
        std::shared_ptr<AVFrame> frame;
        std::string error;
        try {
            frame = impl_->decode();
        } catch (const std::exception& e) {
            // An exception leaving the thread's function would end the process, so its text is
            // kept for next() to throw on the caller's thread.
            error = e.what();
        }
        std::lock_guard lock(mutex_);
        // The flag stays set, so the next pass does the seek; the dropped picture uses up no
        // index.
        if (rewind_) continue;  // decoded before the rewind: not wanted any more
        if (!error.empty())
            failure_ = error;
        else if (!frame)
            eof_ = true;
        else
            queue_.push_back({impl_->nextIndex++, std::move(frame)});
        changed_.notify_all();
    }
}

std::optional<DecodedFrame> VideoDecoder::next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || eof_ || !failure_.empty(); });
    // Queued pictures go out before an error is reported, so those decoded ahead of the failure
    // are not lost.
    if (queue_.empty()) {
        if (!failure_.empty()) {
            std::string why = std::move(failure_);
            failure_.clear();
            // The failure is thrown once; later calls return nullopt as at the end, until a
            // rewind.
            eof_ = true;
            throw VideoError(why);
        }
        return std::nullopt;
    }
    DecodedFrame f = std::move(queue_.front());
    queue_.pop_front();
    ++handedOut_;
    changed_.notify_all();
    return f;
}

// Returns a picture, or nullopt with atEnd false when none is ready yet and true at the end. A
// stored failure is thrown through next(), which takes mutex_ itself, hence the inner scope that
// releases it first.
std::optional<DecodedFrame> VideoDecoder::tryNext(bool& atEnd) {
    {
        std::lock_guard lock(mutex_);
        atEnd = false;
        if (queue_.empty() && !eof_ && failure_.empty()) return std::nullopt;
    }
    auto f = next();
    atEnd = !f;
    return f;
}

// Returns at once and leaves the seek to the worker. With the queue and the end flag cleared,
// next() waits for the new first picture, numbered 0 again.
void VideoDecoder::rewind() {
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        eof_ = false;
        failure_.clear();
        rewind_ = true;
        handedOut_ = 0;
    }
    changed_.notify_all();
}

// Decodes the first pass of the best audio stream into memory as interleaved floats, or returns
// nullopt when there is none. A minute of stereo at 48000 Hz takes 60 x 48000 x 2 = 5,760,000
// floats.
std::optional<VideoSound> decodeVideoSound(const std::string& path, int sampleRate) {
    auto fail = [&](const std::string& why, int code) -> VideoError {
        return VideoError(path + ": its sound " + why + " (" + errorText(code) + ")");
    };
    AVFormatContext* format = nullptr;
    if (int r = openFile(&format, path); r < 0) throw fail("cannot be read", r);
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> formatOwner(format, [](AVFormatContext* f) {
        avformat_close_input(&f);
    });
    if (int r = avformat_find_stream_info(format, nullptr); r < 0) throw fail("cannot be read", r);
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0) return std::nullopt;
    if (!decoder) throw fail("has no decoder", AVERROR_DECODER_NOT_FOUND);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> codec(avcodec_alloc_context3(decoder),
                                                                     [](AVCodecContext* c) {
                                                                         avcodec_free_context(&c);
                                                                     });
    avcodec_parameters_to_context(codec.get(), format->streams[stream]->codecpar);
    if (int r = avcodec_open2(codec.get(), decoder, nullptr); r < 0) throw fail("cannot be decoded", r);

    AVChannelLayout layout;
    av_channel_layout_copy(&layout, &codec->ch_layout);
    // Some streams give a channel count without positions; the resampler gets the usual layout for
    // that count, such as stereo for 2.
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&layout, layout.nb_channels);
    const int channels = std::clamp(layout.nb_channels, 1, 8);
    AVChannelLayout out;
    av_channel_layout_default(&out, channels);
    SwrContext* swr = nullptr;
    int r = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, sampleRate, &layout, codec->sample_fmt,
                                codec->sample_rate, 0, nullptr);
    std::unique_ptr<SwrContext, void (*)(SwrContext*)> swrOwner(swr, [](SwrContext* s) { swr_free(&s); });
    av_channel_layout_uninit(&layout);
    if (r < 0 || (r = swr_init(swr)) < 0) throw fail("cannot be resampled", r);

    VideoSound sound;
    sound.channels = channels;
    sound.sampleRate = sampleRate;
    std::shared_ptr<AVFrame> frame(av_frame_alloc(), freeFrame);
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    // Grows the buffer by the most the resampler may return, then cuts it to what came. With room
    // for 1120 stereo samples and 1114 returned, 2240 floats are added and 2228 stay. An error
    // counts as 0.
    auto convert = [&](const AVFrame* in) {
        const int room = swr_get_out_samples(swr, in ? in->nb_samples : 0);
        if (room <= 0) return;
        const std::size_t at = sound.samples.size();
        sound.samples.resize(at + std::size_t(room) * std::size_t(channels));
        // Taken after the resize, which may move the storage.
        std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(sound.samples.data() + at);
        const int got = swr_convert(swr, &dst, room, in ? const_cast<const std::uint8_t**>(in->extended_data) : nullptr,
                                    in ? in->nb_samples : 0);
        sound.samples.resize(at + std::size_t(std::max(0, got)) * std::size_t(channels));
    };
    auto drain = [&] {
        while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            convert(frame.get());
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(codec.get(), packet.get()) >= 0) drain();
        av_packet_unref(packet.get());
    }
    // The order matters: the null packet makes the decoder release its delayed frames, and the
    // resampler is flushed only once they have gone through it.
    avcodec_send_packet(codec.get(), nullptr);
    drain();
    convert(nullptr);  // what the resampler still holds
    return sound;
}

}  // namespace halocast
