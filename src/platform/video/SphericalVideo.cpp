#include "platform/video/SphericalVideo.h"

#include "platform/video/Mp4Moov.h"
#include "platform/video/SpatialBoxes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halocast {

namespace {

// The last error libav reported on this thread, so that a failure can say why.
thread_local std::string lastLibavError;

void keepLibavErrors(void* object, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR) return;
    char line[1024];
    int printPrefix = 0;  // no "[mov,mp4,... @ 0x...]"
    av_log_format_line2(object, level, format, args, line, sizeof line, &printPrefix);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) lastLibavError = std::move(text);
}

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    std::string out = text;
    if (!lastLibavError.empty()) out += " (" + lastLibavError + ")";
    return out;
}

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
    throw SphericalVideoError(file, what);
}

void check(int code, const std::filesystem::path& file, const char* what) {
    if (code < 0) fail(file, std::string(what) + ": " + avError(code));
}

// "file:" keeps libavformat from reading a protocol or option out of the name.
std::string fileUrl(const std::filesystem::path& p) { return "file:" + p.string(); }

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

void addSideData(AVStream* st, AVPacketSideDataType type, void* data, std::size_t size,
                 const std::filesystem::path& file) {
    const int code = av_stream_add_side_data(st, type, static_cast<std::uint8_t*>(data), size);
    if (code < 0) {
        av_free(data);
        check(code, file, "cannot attach side data");
    }
}

// A temporary file beside `beside`, ".spherical-XXXXXX", created empty with mode 0600.
std::filesystem::path makeTemporary(const std::filesystem::path& beside) {
    std::string pattern = (beside.parent_path() / ".spherical-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) fail(beside, std::string("cannot create a file beside it: ") + std::strerror(errno));
    ::close(fd);
    return std::filesystem::path(name.data());
}

// Removes the temporary file unless it was renamed into place.
struct TemporaryFile {
    std::filesystem::path path;
    ~TemporaryFile() {
        if (path.empty()) return;
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

// `file` opened and its streams read; libavformat's messages from here on are kept for
// the error a failure throws.
std::unique_ptr<AVFormatContext, InputCloser> openInput(const std::filesystem::path& file) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_callback(keepLibavErrors); });
    lastLibavError.clear();
    AVFormatContext* raw = nullptr;
    check(avformat_open_input(&raw, fileUrl(file).c_str(), nullptr, nullptr), file, "cannot open the video");
    std::unique_ptr<AVFormatContext, InputCloser> input(raw);
    check(avformat_find_stream_info(input.get(), nullptr), file, "cannot read its streams");
    return input;
}

// The remux with room kept for the moov could not finish the file.
struct RoomTooSmall {};

// Attaches the layout to the output's video stream: its spherical mapping and, for a
// stereo layout, how the eyes are laid out.
void tagSpherical(AVStream* os, const SphericalLayout& layout, const std::filesystem::path& out) {
    std::size_t size = 0;
    AVSphericalMapping* sph = av_spherical_alloc(&size);
    if (!sph) fail(out, "out of memory");
    sph->projection = AV_SPHERICAL_EQUIRECTANGULAR;
    sph->yaw = std::int32_t(std::lround(double(layout.yaw) * 65536.0));
    sph->pitch = std::int32_t(std::lround(double(layout.pitch) * 65536.0));
    sph->roll = std::int32_t(std::lround(double(layout.roll) * 65536.0));
    if (layout.frontHalf) {
        // A quarter of the full width is missing on each side: longitude
        // -180..-90 and 90..180. The muxer writes the bounds for the tiled type.
        sph->projection = AV_SPHERICAL_EQUIRECTANGULAR_TILE;
        sph->bound_left = sph->bound_right = 0x40000000u;
    }
    addSideData(os, AV_PKT_DATA_SPHERICAL, sph, size, out);
    if (layout.stereo != StereoLayout::Mono) {
        AVStereo3D* st = av_stereo3d_alloc();
        if (!st) fail(out, "out of memory");
        st->type = layout.stereo == StereoLayout::TopBottom ? AV_STEREO3D_TOPBOTTOM : AV_STEREO3D_SIDEBYSIDE;
        st->flags = 0;
        addSideData(os, AV_PKT_DATA_STEREO3D, st, sizeof(AVStereo3D), out);
    }
}

// The output's streams: a copy of each video, audio and subtitle stream of the input, the
// first video stream tagged with `layout` in place of any spherical or stereo side data
// it had. `map` gets, for each input stream, the index of its copy (-1: not copied); the
// result is the tagged video's frame size. Throws when the input has no video to tag.
FrameSize copyStreams(AVFormatContext* input, AVFormatContext* output, const SphericalLayout& layout,
                      std::vector<int>& map, const std::filesystem::path& in, const std::filesystem::path& out) {
    map.assign(input->nb_streams, -1);
    int videoIn = -1;
    FrameSize frame;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* is = input->streams[i];
        const AVMediaType type = is->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE) continue;
        AVStream* os = avformat_new_stream(output, nullptr);
        if (!os) fail(out, "cannot add a stream");
        check(avcodec_parameters_copy(os->codecpar, is->codecpar), out, "cannot copy the stream parameters");
        // The muxer picks each stream's sample entry, except HEVC's: `hvc1` (parameter
        // sets in the sample entry only) stays, where the muxer's default is `hev1`.
        if (is->codecpar->codec_id != AV_CODEC_ID_HEVC) os->codecpar->codec_tag = 0;
        os->time_base = is->time_base;
        os->avg_frame_rate = is->avg_frame_rate;
        os->r_frame_rate = is->r_frame_rate;
        os->sample_aspect_ratio = is->sample_aspect_ratio;
        os->disposition = is->disposition;
        av_dict_copy(&os->metadata, is->metadata, 0);
        const bool tagged = type == AVMEDIA_TYPE_VIDEO && videoIn < 0;
        for (int s = 0; s < is->nb_side_data; ++s) {
            const AVPacketSideData& sd = is->side_data[s];
            if (tagged && (sd.type == AV_PKT_DATA_SPHERICAL || sd.type == AV_PKT_DATA_STEREO3D)) continue;
            std::uint8_t* copy = av_stream_new_side_data(os, sd.type, sd.size);
            if (!copy) fail(out, "cannot copy side data");
            std::memcpy(copy, sd.data, sd.size);
        }
        if (tagged) {
            videoIn = int(i);
            frame = {is->codecpar->width, is->codecpar->height};
            tagSpherical(os, layout, out);
        }
        map[i] = os->index;
    }
    if (videoIn < 0) fail(in, "it has no video stream");
    if (frame.width <= 0 || frame.height <= 0) fail(in, "its video has no frame size");
    return frame;
}

// Every packet of a copied stream (`map`, from copyStreams), in its copy's time base.
void copyPackets(AVFormatContext* input, AVFormatContext* output, const std::vector<int>& map,
                 const std::filesystem::path& in, const std::filesystem::path& out) {
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet) fail(out, "out of memory");
    for (;;) {
        const int code = av_read_frame(input, packet.get());
        if (code == AVERROR_EOF) break;
        check(code, in, "cannot read a packet");
        const int target = map[packet->stream_index];
        if (target < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        av_packet_rescale_ts(packet.get(), input->streams[packet->stream_index]->time_base,
                             output->streams[target]->time_base);
        packet->stream_index = target;
        packet->pos = -1;
        // Takes the packet's reference and leaves it blank.
        check(av_interleaved_write_frame(output, packet.get()), out, "cannot write a packet");
    }
}

// The remux; with `reserve` > 0 the muxer keeps that many bytes after the ftyp for the
// moov (its option moov_size) and writes it there, with a `free` box for the rest.
FrameSize remux(const std::filesystem::path& in, const std::filesystem::path& out, const SphericalLayout& layout,
                std::uint64_t reserve) {
    const auto input = openInput(in);

    AVFormatContext* rawOut = nullptr;
    check(avformat_alloc_output_context2(&rawOut, nullptr, "mp4", fileUrl(out).c_str()), out,
          "cannot set up the MP4 muxer");
    std::unique_ptr<AVFormatContext, OutputCloser> output(rawOut);
    // The MP4 muxer writes sv3d and st3d only at this compliance level.
    output->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    av_dict_copy(&output->metadata, input->metadata, 0);
    std::vector<int> map;
    const FrameSize frame = copyStreams(input.get(), output.get(), layout, map, in, out);

    check(avio_open(&output->pb, fileUrl(out).c_str(), AVIO_FLAG_WRITE), out, "cannot write");
    AVDictionary* options = nullptr;
    if (reserve > 0) av_dict_set_int(&options, "moov_size", std::int64_t(reserve), 0);
    const int header = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    check(header, out, "cannot write the MP4 header");

    copyPackets(input.get(), output.get(), map, in, out);
    const int trailer = av_write_trailer(output.get());
    // The muxer fails the trailer when the moov does not fit the room ("reserved_moov_size
    // is too small"); any failure there is tried once more without the room.
    if (trailer < 0 && reserve > 0) throw RoomTooSmall{};
    check(trailer, out, "cannot finish the MP4");
    check(avio_closep(&output->pb), out, "cannot close");
    return frame;
}

}  // namespace

FrameSize remuxWithSphericalSideData(const std::filesystem::path& in, const std::filesystem::path& out,
                                     const SphericalLayout& layout) {
    // The remuxed moov is the input's with the spherical boxes added (and the chunk
    // tables of a stream copy, which may be cut into chunks a little differently), and
    // the boxes added afterwards need under 1 kB: this room keeps the moov before the
    // media data without a second pass over the file. A moov that outgrows it after all
    // is written at the end, and Mp4Moov::save() moves it.
    std::uint64_t reserve = 0;
    try {
        reserve = moovBoxSize(in);
        reserve += reserve / 4 + 4096;
    } catch (const SphericalVideoError&) {
        // Not an MP4: libavformat reads it (or says why not) and the moov goes last.
    }
    try {
        return remux(in, out, layout, reserve);
    } catch (const RoomTooSmall&) {
        return remux(in, out, layout, 0);
    }
}

std::string sphericalV1Xml(const SphericalLayout& layout, FrameSize frame) {
    const char* mode = layout.stereo == StereoLayout::TopBottom   ? "top-bottom"
                       : layout.stereo == StereoLayout::LeftRight ? "left-right"
                                                                  : "mono";
    std::string xml =
        "<?xml version=\"1.0\"?>"
        "<rdf:SphericalVideo\n"
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
        "xmlns:GSpherical=\"http://ns.google.com/videos/1.0/spherical/\">"
        "<GSpherical:Spherical>true</GSpherical:Spherical>"
        "<GSpherical:Stitched>true</GSpherical:Stitched>"
        "<GSpherical:StitchingSoftware>Halocast</GSpherical:StitchingSoftware>"
        "<GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>"
        "<GSpherical:StereoMode>";
    xml += mode;
    xml += "</GSpherical:StereoMode>";
    if (layout.frontHalf) {
        // The cropped-area values apply to each eye's picture as if it were the frame.
        const int w = layout.stereo == StereoLayout::LeftRight ? frame.width / 2 : frame.width;
        const int h = layout.stereo == StereoLayout::TopBottom ? frame.height / 2 : frame.height;
        auto tag = [&xml](const char* name, int value) {
            xml += std::string("<GSpherical:") + name + ">" + std::to_string(value) + "</GSpherical:" + name + ">";
        };
        tag("CroppedAreaImageWidthPixels", w);
        tag("CroppedAreaImageHeightPixels", h);
        tag("FullPanoWidthPixels", 2 * w);
        tag("FullPanoHeightPixels", h);
        tag("CroppedAreaLeftPixels", w / 2);
        tag("CroppedAreaTopPixels", 0);
    }
    xml += "</rdf:SphericalVideo>";
    return xml;
}

void addSphericalMetadata(const std::filesystem::path& video, const SphericalLayout& layout) {
    // A symbolic link keeps pointing at the tagged file.
    std::error_code ec;
    std::filesystem::path target = std::filesystem::is_symlink(video, ec) ? std::filesystem::canonical(video, ec)
                                                                          : video;
    if (ec) fail(video, ec.message());
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) fail(video, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) fail(video, "not a regular file");

    TemporaryFile temporary{makeTemporary(target)};
    try {
        const FrameSize frame = remuxWithSphericalSideData(target, temporary.path, layout);
        Mp4Moov boxes(temporary.path);
        putSphericalV1Box(boxes, sphericalV1Xml(layout, frame));
        nameMetadataSource(boxes, "Halocast");
        if (layout.ambisonicAudio) putSpatialAudioBox(boxes, 1);
        boxes.save();
    } catch (const SphericalVideoError& e) {
        fail(video, e.reason());
    }

    const int fd = ::open(temporary.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(video, std::strerror(errno));
    const bool flushed = ::fchmod(fd, st.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!flushed) fail(video, std::string("cannot flush the new file: ") + std::strerror(err));
    if (::rename(temporary.path.c_str(), target.c_str()) != 0)
        fail(video, std::string("cannot replace it: ") + std::strerror(errno));
    temporary.path.clear();
}

std::optional<DeclaredLayout> readDeclaredLayout(const std::filesystem::path& video) {
    const auto input = openInput(video);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        const AVSphericalMapping* sph = nullptr;
        const AVStereo3D* stereo = nullptr;
        for (int s = 0; s < st->nb_side_data; ++s) {
            const AVPacketSideData& sd = st->side_data[s];
            if (sd.type == AV_PKT_DATA_SPHERICAL && sd.size >= sizeof(AVSphericalMapping))
                sph = reinterpret_cast<const AVSphericalMapping*>(sd.data);
            if (sd.type == AV_PKT_DATA_STEREO3D && sd.size >= sizeof(AVStereo3D))
                stereo = reinterpret_cast<const AVStereo3D*>(sd.data);
        }
        if (!sph && !stereo) return std::nullopt;
        DeclaredLayout declared;
        SphericalLayout& layout = declared.layout;
        if (stereo && stereo->type == AV_STEREO3D_TOPBOTTOM) layout.stereo = StereoLayout::TopBottom;
        if (stereo && stereo->type == AV_STEREO3D_SIDEBYSIDE) layout.stereo = StereoLayout::LeftRight;
        if (!sph) return declared;
        declared.spherical = true;
        if (sph->projection == AV_SPHERICAL_CUBEMAP)
            throw UnsupportedProjectionError(video,
                                             "its spherical metadata declares a cube map projection, which the "
                                             "player cannot show (it shows equirectangular videos only)");
        if (sph->projection != AV_SPHERICAL_EQUIRECTANGULAR && sph->projection != AV_SPHERICAL_EQUIRECTANGULAR_TILE)
            throw UnsupportedProjectionError(video,
                                             "its spherical metadata declares a projection the player does not "
                                             "know (it shows equirectangular videos only)");
        if (sph->projection == AV_SPHERICAL_EQUIRECTANGULAR_TILE) {
            // Bounds in 0.32 fixed point: nothing cut, or a quarter of the width off each
            // side (the front half), within 1/256.
            auto near = [](std::uint32_t bound, std::uint32_t want) {
                return (bound > want ? bound - want : want - bound) <= 0x01000000u;
            };
            const bool uncut = near(sph->bound_left, 0) && near(sph->bound_right, 0);
            const bool front = near(sph->bound_left, 0x40000000u) && near(sph->bound_right, 0x40000000u);
            if (!near(sph->bound_top, 0) || !near(sph->bound_bottom, 0) || !(uncut || front))
                throw UnsupportedProjectionError(video,
                                                 "its spherical metadata crops the equirectangular picture to "
                                                 "other bounds than the whole sphere or its front half, which "
                                                 "the player cannot show");
            layout.frontHalf = front;
        }
        layout.yaw = float(sph->yaw) / 65536.0f;
        layout.pitch = float(sph->pitch) / 65536.0f;
        layout.roll = float(sph->roll) / 65536.0f;
        return declared;
    }
    fail(video, "it has no video stream");
}

std::optional<SphericalLayout> readSphericalLayout(const std::filesystem::path& video) {
    const auto declared = readDeclaredLayout(video);
    if (!declared || !declared->spherical) return std::nullopt;
    return declared->layout;
}

}  // namespace halocast
