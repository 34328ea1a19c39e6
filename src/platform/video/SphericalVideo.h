#pragma once
// Spherical video metadata in MP4 files: what makes a 360° player show an
// equirectangular video as a sphere (and a stereo one as two eyes) instead of a flat
// picture.
//
// Two generations of boxes are written, since players read one or the other:
//   version 2  `sv3d` (spherical video: header, projection header, `equi` projection
//              with its bounds) and `st3d` (stereo mode) inside the video sample entry
//              (stsd/avc1). Written by libavformat's MP4 muxer from the video stream's
//              spherical and stereo side data, in a stream-copy remux.
//              The spherical header `svhd` names Halocast as the metadata's source
//              (our own box code rewrites the muxer's name there).
//   version 1  a `uuid` box (ffcc8263-f855-4a93-8814-587a02521fdd) at the end of the
//              video `trak`, holding the GSpherical XML. Written by our own box code.
// Where both are present they say the same; version 2 wins where a reader knows both.
// Ambisonic sound is announced by the spatial audio box `SA3D` in the sound sample
// entry (SpatialBoxes.h). The moov box comes before the media data, so that players
// that stream the file can start before they have all of it.
//
// What each box holds per layout (W x H the frame size):
//   360 mono       equi bounds 0 0 0 0;            no st3d; XML StereoMode mono
//   360 top/bottom equi bounds 0 0 0 0;            st3d 1;  XML StereoMode top-bottom
//   360 left/right equi bounds 0 0 0 0;            st3d 2;  XML StereoMode left-right
//   180 (any)      equi bounds left = right = 0.25 (0x40000000, 0.32 fixed point),
//                  top = bottom = 0 (libavformat calls it tiled equirectangular); XML
//                  adds the cropped area of one eye's picture E (W x H for mono, W x H/2
//                  top/bottom, W/2 x H left/right): cropped E.w x E.h, full panorama
//                  2 E.w x E.h, left E.w / 2, top 0.
// The projection header's pose is the layout's (0/0/0 for captures: the frame centre is
// the forward view).
//
// Thread: any thread, one call per file at a time. Failure: SphericalVideoError naming
// the file and the reason; the file is then as it was.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halocast {

enum class StereoLayout {
    Mono,       // one picture
    TopBottom,  // left eye in the upper half
    LeftRight,  // left eye in the left half
};

// How the frames of an equirectangular video cover the sphere.
struct SphericalLayout {
    StereoLayout stereo = StereoLayout::Mono;
    // false: each eye's picture spans the whole sphere (longitude -180..180). true: the
    // front half only (longitude -90..90, latitude -90..90).
    bool frontHalf = false;
    // The projection's pose (`prhd`), in degrees: rotations a player applies to the
    // sphere after mapping the frame onto it, yaw, then pitch, then roll, as libavutil
    // defines them (AVSphericalMapping): a positive yaw turns the part of the sphere in
    // front of the viewer to their right, a positive pitch turns it up, a positive roll
    // tilts it to their right. Captures write 0/0/0.
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    // The first audio stream holds first-order ambisonics, its four channels W, Y, Z, X
    // (ACN order) with SN3D normalisation (AmbiX): an `SA3D` box in its sample entry
    // says so. Written only; nothing reads it back.
    bool ambisonicAudio = false;
};

// what(): "spherical metadata for 'FILE': REASON".
class SphericalVideoError : public std::runtime_error {
public:
    SphericalVideoError(const std::filesystem::path& file, const std::string& reason)
        : std::runtime_error("spherical metadata for '" + file.string() + "': " + reason), reason_(reason) {}
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

// Adds both versions of the spherical metadata to the MP4 at `video`, in place: the
// remux goes to a new hidden file beside it (".spherical-XXXXXX", short whatever the
// video's name), with room kept for the moov before the media data; the boxes of our
// own (version 1, the header's name, SA3D with `layout.ambisonicAudio`) go into that
// moov (Mp4Moov), and the file is flushed, takes the video's permission bits and is
// renamed over `video`. Readers see the old file or the new one, never a part. Every stream is
// copied packet for packet (no re-encode); duration, audio and stream metadata stay.
// Any metadata of either version already present is replaced. A failure names `video`
// (never the temporary file) and leaves no temporary file behind.
void addSphericalMetadata(const std::filesystem::path& video, const SphericalLayout& layout);

// A video whose metadata declares a projection the player cannot show: a cube map, or an
// equirectangular picture cropped otherwise than to the whole sphere or its front half.
class UnsupportedProjectionError : public SphericalVideoError {
public:
    using SphericalVideoError::SphericalVideoError;
};

// What the first video stream of `video` declares about how it covers the sphere: its
// spherical metadata (the version 2 boxes, or whatever else libavformat reads as
// spherical side data, such as Matroska's projection), with its stereo mode and the
// projection's pose; else its stereo metadata alone (`st3d`, Matroska's StereoMode),
// which makes it a 360° equirectangular video in that layout. nullopt when it declares
// neither. A stereo mode other than top/bottom and side by side reads as mono; a tiled
// equirectangular projection cut a quarter off each side (the bounds
// addSphericalMetadata writes) reads as frontHalf. Throws UnsupportedProjectionError
// for a projection the player cannot show (reason(): one sentence saying which), and
// SphericalVideoError when the file cannot be opened as a video.
struct DeclaredLayout {
    SphericalLayout layout;
    bool spherical = false;  // from spherical metadata; false: from the stereo mode alone
};
std::optional<DeclaredLayout> readDeclaredLayout(const std::filesystem::path& video);

// The layout of readDeclaredLayout() when it comes from spherical metadata, else nullopt.
std::optional<SphericalLayout> readSphericalLayout(const std::filesystem::path& video);

// ---- The pieces (used by addSphericalMetadata(), and on their own by tests) ---------

// libavformat's own messages never reach the terminal: the first call installs a log
// callback for the whole process (av_log_set_callback) that keeps the last error of the
// calling thread for the failure's reason and drops everything else.
//
// Stream-copies the MP4 (or any file libavformat reads) `in` into a new MP4 `out`,
// with the spherical side data (and for stereo the stereo side data) on the first
// video stream, so that the MP4 muxer writes sv3d and st3d. Returns the video's frame
// width and height. Throws SphericalVideoError; `out` may then hold a partial file,
// which the caller removes.
struct FrameSize {
    int width = 0, height = 0;
};
FrameSize remuxWithSphericalSideData(const std::filesystem::path& in, const std::filesystem::path& out,
                                     const SphericalLayout& layout);

// The version 1 XML for the layout and the video's frame size.
std::string sphericalV1Xml(const SphericalLayout& layout, FrameSize frame);

// Puts `xml` into a version 1 uuid box at the end of the first video trak of the MP4 at
// `file` (replacing an earlier one there) and writes the file back with its moov before
// the media data (Mp4Moov::save(): in place where the moov already lies there with room
// enough, else through a new file beside it and a rename, every chunk offset moved with
// its box). Throws SphericalVideoError for a file that is not such an MP4 (no moov, no
// video trak, a box that runs past its parent, a fragmented file) or that cannot be
// read or written.
void insertSphericalV1Box(const std::filesystem::path& file, std::string_view xml);

}  // namespace halocast
