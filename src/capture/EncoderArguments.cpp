#include "capture/EncoderArguments.h"

#include "platform/os/Preferences.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace halocast {

namespace {

// formatString is the frame extension followed by a double quote.
bool framesAre(std::string_view formatString, std::string_view extension) {
    if (!formatString.empty() && formatString.back() == '"') formatString.remove_suffix(1);
    return formatString == extension;
}

std::string quoted(const std::string& value) { return "\"" + value + "\""; }

}  // namespace

std::optional<VideoCodec> videoCodecNamed(std::string_view name) {
    if (name == "h264") return VideoCodec::H264;
    if (name == "hevc") return VideoCodec::Hevc;
    return std::nullopt;
}

std::optional<std::string> videoCodecProblem(const Preferences& prefs) {
    if (!prefs.hasKey(kVideoCodecPreference)) return std::nullopt;
    const std::string codec = prefs.getString(kVideoCodecPreference);
    if (videoCodecNamed(codec)) return std::nullopt;
    return std::string("the preference ") + kVideoCodecPreference + " is " + quoted(codec) +
           ": it must be h264 or hevc";
}

std::optional<std::string> exrCompressionProblem(const Preferences& prefs) {
    if (!prefs.hasKey(kExrCompressionPreference)) return std::nullopt;
    const std::string compression = prefs.getString(kExrCompressionPreference);
    if (exrCompressionNamed(compression)) return std::nullopt;
    return std::string("the preference ") + kExrCompressionPreference + " is " + quoted(compression) +
           ": it must be none, zip or piz";
}

VideoCodec videoCodecPreference(const Preferences& prefs) {
    if (auto problem = videoCodecProblem(prefs)) throw std::runtime_error(*problem);
    return videoCodecNamed(prefs.getString(kVideoCodecPreference, "h264")).value_or(VideoCodec::H264);
}

ExrCompression exrCompressionPreference(const Preferences& prefs) {
    if (auto problem = exrCompressionProblem(prefs)) throw std::runtime_error(*problem);
    return exrCompressionNamed(prefs.getString(kExrCompressionPreference, "none")).value_or(ExrCompression::None);
}

std::string imageInputOptions(std::string_view formatString) {
    // IEC 61966-2-1 is sRGB's transfer: the curve the engine's JPG and PNG frames are
    // encoded with.
    return framesAre(formatString, ".exr") ? " -apply_trc iec61966_2_1" : "";
}

std::string videoOutputOptions(VideoCodec codec, std::string_view formatString, bool moovFirst) {
    std::string out = codec == VideoCodec::Hevc ? " -vcodec libx265 -tag:v hvc1" : " -vcodec libx264";
    out += " -y -pix_fmt yuv420p -vf ";
    // JPEG's Y'CbCr (BT.601 matrix, full range) is converted to the BT.709 matrix and
    // limited range by the colorspace filter (the scaler would only relabel it); its
    // primaries and transfer are sRGB's, BT.709's, and stay. RGB frames go through the
    // scaler's BT.709 matrix.
    if (framesAre(formatString, ".jpg"))
        out +=
            "colorspace=space=bt709:trc=bt709:primaries=bt709:range=tv:ispace=bt470bg:itrc=bt709:iprimaries=bt709:"
            "irange=pc:format=yuv420p";
    else
        out += "scale=out_color_matrix=bt709:out_range=tv";
    out += " -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv";
    if (moovFirst) out += " -movflags +faststart";
    return out;
}

std::string audioFilter(bool ambisonic) {
    return ambisonic ? "apad,channelmap=map=0|1|2|3:channel_layout=quad" : "apad";
}

int wavChannelCount(const std::filesystem::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    unsigned char header[24] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return 0;
    return header[22] | header[23] << 8;
}

}  // namespace halocast
