#pragma once
// The encoder run's codec and colour options: the pieces of its command line that say
// how the frames become the video's pictures and sound (the rest of the command line is
// built in ToolRuns.cpp, encoderArguments()).
//
// Colour. JPG and PNG frames hold sRGB-encoded values; the video carries the same
// values, converted to Y'CbCr with the BT.709 matrix in limited range (16-235 for
// luma, 16-240 for chroma) and 4:2:0, and tagged BT.709 for primaries, transfer and
// matrix, limited range: in the stream (the codec's VUI) and in the container (the MP4
// muxer's `colr` box of type `nclx`). sRGB and BT.709 share their primaries; players
// show such a video as they show an sRGB picture. JPG frames reach the encoder as
// JPEG's own Y'CbCr (BT.601 matrix, full range): the matrix and range are converted
// (ffmpeg's colorspace filter), not just relabelled. EXR frames hold linear light: they are read
// with the sRGB transfer applied (the EXR decoder's apply_trc), so that they reach the
// video as the display values a JPG or PNG frame of the same view holds.
//
// Codecs: H.264 through libx264, or HEVC through libx265 tagged `hvc1` (the parameter
// sets in the sample entry only, the sample entry name every player recognises).

#include "platform/image/ImageCodec.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halocast {

class Preferences;

enum class VideoCodec { H264, Hevc };

// The preference that picks the codec: "h264" (the default) or "hevc".
inline constexpr const char* kVideoCodecPreference = "video.codec";
// The preference that picks the compression of EXR stills and sequence frames: "none"
// (the default), "zip" or "piz" (platform/image/ImageCodec.h, exrCompressionNamed).
inline constexpr const char* kExrCompressionPreference = "exr.compression";

// "h264" or "hevc", as written; nullopt for anything else.
std::optional<VideoCodec> videoCodecNamed(std::string_view name);

// What is wrong with the preference video.codec (or exr.compression) of `prefs`: one
// sentence naming the preference, its value and the values it takes; nullopt when it
// is unset or valid.
std::optional<std::string> videoCodecProblem(const Preferences& prefs);
std::optional<std::string> exrCompressionProblem(const Preferences& prefs);
// The codec (compression) the preference names; H264 (None) when it is unset. Throws
// std::runtime_error with the problem's sentence for a value that names none.
VideoCodec videoCodecPreference(const Preferences& prefs);
ExrCompression exrCompressionPreference(const Preferences& prefs);

// Command-line text that goes before the image-sequence input, for frames whose
// extension starts `formatString` (".exr" followed by a double quote, as the frame
// writer leaves it): the sRGB transfer for EXR frames, nothing for the others.
std::string imageInputOptions(std::string_view formatString);

// Command-line text of the video's options, beginning with a blank: the codec, the
// pixel format, the overwrite flag, the colour conversion and its tags (see above),
// and with `moovFirst` the muxer's own pass that puts the moov box before the media
// data (for a video that gets no metadata step afterwards, which would do it).
std::string videoOutputOptions(VideoCodec codec, std::string_view formatString, bool moovFirst);

// The audio filter: the sound padded with silence to the video's length; with
// `ambisonic`, its four channels labelled as a four-speaker square (FL FR BL BR) rather
// than the encoder's default four-channel layout (FL FR FC BC), so that the AAC
// encoder keeps their order W, Y, Z, X in the stream (two channel pairs described by a
// program config element) instead of putting the third channel first as a centre.
std::string audioFilter(bool ambisonic);

// The channel count in the header of the 16-bit PCM WAV file at `wav` (bytes 22-23),
// or 0 when it cannot be read or is no RIFF WAVE file.
int wavChannelCount(const std::filesystem::path& wav);

}  // namespace halocast
