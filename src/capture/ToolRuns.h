#pragma once
// The external tool runs of a capture: the metadata tool on each still, the encoder on a
// finished sequence, and the folder run. VRCapture's runMetadataTool(), runEncoder() and
// openOutputFolder() live in ToolRuns.cpp; the runs are followed to their end by
// ToolRunWatcher (capture/ToolRunWatcher.h).
//
// The tools are programs started with an argument vector, never through a shell. Their
// command lines are written as pieces: literal pieces of the command line, read the way
// a program receives its command line (blanks separate arguments, double quotes group
// and are removed), and text from settings (paths, names), which is never split or read
// for quotes: whatever it holds lands in the argument it stands in.

#include "capture/EncoderArguments.h"
#include "capture/VRCapture.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halocast {

// The metadata run blocks the frame loop: it is killed after this many seconds (the
// preference "ToolTimeout", default 120), and the run reports it.
inline constexpr const char* kToolTimeoutPreference = "ToolTimeout";
inline constexpr int kDefaultToolTimeoutSeconds = 120;

// An encoder run whose progress report says nothing for this many seconds (the preference
// "EncoderTimeout", default 600) is ended and fails: an honest encode reports twice a
// second, whatever the size of its frames, so only a stuck one (blocked on a file that
// never delivers, or on storage that stopped answering) is silent that long.
inline constexpr const char* kEncoderTimeoutPreference = "EncoderTimeout";
inline constexpr int kDefaultEncoderTimeoutSeconds = 600;

class ArgumentLine {
public:
    // Command-line text: blanks (space, tab) end an argument outside quotes; a double
    // quote opens or closes a quoted part and is removed; "" makes an empty argument.
    ArgumentLine& literal(std::string_view text);
    // Text taken as it is into the current argument (starting one when none is open).
    ArgumentLine& verbatim(std::string_view text);
    // A status text that ends in a double quote of the command line (formatString:
    // ".jpg" and a quote): the text before that quote is verbatim, the quote literal.
    ArgumentLine& verbatimThenQuote(std::string_view text);

    // The arguments so far; an argument still open (an unclosed quote) counts as ended.
    std::vector<std::string> arguments() const;

private:
    std::vector<std::string> args_;
    std::string current_;
    bool inArgument_ = false;
    bool quoted_ = false;
};

// The tool directory: the data folder, then "Halocast" and the raw asset folder "tools",
// joined with backslashes and a final one, every backslash then made a '/'.
std::string toolDirectory(const std::filesystem::path& dataDir);

// Layout suffix of the animation video: "_360_TB", "_360_SBS" or "_360".
const char* layoutSuffix(VRModeList mode);

// How a panorama of this layout and coverage lies on the sphere: top/bottom or side by
// side stereo (left eye up, or left), and the front half for 180°.
SphericalLayout sphericalLayout(VRModeList mode, VRCaptureAngle angle);

// How the frame-pipe recorder's video lies on the sphere: it holds what the panorama
// camera shows at resolution x resolutionH. A real-time capture's unwrap object shows the
// whole layout there (both eyes of a stereo one); the others show one eye, which fills
// that frame only in a mono layout. A stereo eye is half the frame, so it comes out
// cropped (top/bottom) or with bars at its sides (side by side): no panorama, nothing.
std::optional<SphericalLayout> recordingLayout(VRCaptureList type, VRModeList mode, VRCaptureAngle angle);

// Where a still lies in the full panorama it belongs to, in pixels (the photo-sphere
// tags that viewers need to show it as a sphere, or a part of one).
struct PhotoSphere {
    int fullWidth = 0, fullHeight = 0;        // FullPanoWidthPixels / HeightPixels
    int croppedWidth = 0, croppedHeight = 0;  // CroppedAreaImageWidthPixels / HeightPixels
    int left = 0, top = 0;                    // CroppedAreaLeftPixels / TopPixels
};

// The photo-sphere geometry of a mono still of width x height pixels: a 360° still is
// its own full panorama; a 180° still is the centre half of a full panorama twice as
// wide. nullopt for stereo stills: no photo-sphere tag says where each eye is, and a
// viewer given the geometry would wrap both eyes around one sphere.
std::optional<PhotoSphere> photoSphere(VRModeList mode, VRCaptureAngle angle, int width, int height);

// Arguments of the metadata run on `fileName` in `folder`: tags it as an equirectangular
// panorama and replaces it in place without a backup. With `sphere`, the XMP-GPano set
// follows the projection type: UsePanoramaViewer, the full and cropped sizes, the
// cropped area's position, and PoseHeadingDegrees 0 (the image centre, the capturing
// camera's forward, is the panorama's heading 0: a scene has no compass, and so a
// viewer opens facing the centre).
std::vector<std::string> metadataArguments(const std::string& folder, const std::string& fileName,
                                           const std::optional<PhotoSphere>& sphere = std::nullopt);

// Arguments of the encoder run. `withAudio`: the WAV file fullPath + folder + ".wav" is
// the second input, read from startNumber / fps seconds on (image n shows the scene at
// n / fps) and padded with silence to the video's length. `suffix` is put between Folder and ".mp4" (empty for the direct video
// variant). `startNumber` becomes -start_number before the image input, so that a
// sequence starting above the encoder's own search (numbers 0 to 4) is still found.
// `progress` adds -progress pipe:1 -nostats -nostdin: a machine-readable report on
// stdout instead of the status line on stderr. A '%' of fullPath or prefix is doubled
// in the image-sequence pattern, where '%' starts a number field; elsewhere (the WAV
// and video names) it stays as it is.
struct EncoderInput {
    int fps = 25;
    int bitrate = 20000;  // kbit/s
    std::string fullPath, prefix, formatString, folder, suffix;
    bool withAudio = false;
    std::optional<long> startNumber;
    bool progress = false;
    // The codec and the sound's layout (capture/EncoderArguments.h), and whether ffmpeg
    // itself puts the moov box first (a video that gets no metadata step afterwards).
    VideoCodec codec = VideoCodec::H264;
    bool ambisonic = false;
    bool moovFirst = false;
    // The file the encoder writes instead of fullPath + folder + suffix + ".mp4" (the
    // video's temporary, newEncoderOutput()); empty: that name.
    std::string output;
};
std::vector<std::string> encoderArguments(const EncoderInput& in);

// A new, empty hidden file beside `video` for the encoder to write the video into
// (created exclusively, never through a link): "." + the video's name + ".tmp-PID-N.mp4",
// or ".encode.tmp-PID-N.mp4" when that name would be too long for the file system. Throws
// std::runtime_error naming the folder when it cannot be made.
std::string newEncoderOutput(const std::string& video);

// `text` with each '%' doubled, for ffmpeg's image-sequence pattern.
std::string escapeSequencePattern(std::string_view text);

// The last `count` non-empty lines of the text file at `path` (fewer when it has fewer;
// none when it cannot be read), each without its line end.
std::vector<std::string> lastLines(const std::filesystem::path& path, std::size_t count);

// ---- Failure lines of a run ------------------------------------------------------------
// How many of a failed run's last lines its error line shows.
inline constexpr std::size_t kFailureTailLines = 8;
// "exited with status 3", "was ended by signal 9".
std::string howItEnded(const RunEnd& end);
// The lines shown under a failure line, each on a line of its own, indented.
std::string indentedLines(const std::vector<std::string>& lines);
// `line` without its trailing line ends ('\n', '\r').
std::string trimLineEnd(std::string line);

}  // namespace halocast
