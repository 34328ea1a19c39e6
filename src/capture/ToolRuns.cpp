/*
 * Turns a capture's settings into argument vectors for exiftool and ffmpeg and starts those two
 * programs. ArgumentLine assembles the vectors, keeping command syntax apart from text that comes
 * from settings. The metadata run blocks until the tool ends and lists its failure in the run
 * state. The encoder run is started detached, writes into a temporary file made just before, and
 * is handed to the run's ToolRunWatcher, which watchToolRuns() then drives. A sequence that cannot
 * be encoded is refused by an exception before ffmpeg starts.
 */
#include "capture/ToolRuns.h"
#include "capture/CaptureRun.h"

#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/os/Preferences.h"
#include "platform/os/Process.h"
#include "platform/os/TextFormat.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace halocast {

// ---- Argument lines ------------------------------------------------------------------

ArgumentLine& ArgumentLine::literal(std::string_view text) {
    // The quote state is kept in members, so a quote opened by one call stays open through later
    // calls. That lets a caller write literal("\""), verbatim(path), literal("\"") and get one
    // argument, blanks in the path included.
    for (char c : text) {
        if (c == '"') {
            quoted_ = !quoted_;
            inArgument_ = true;
        } else if ((c == ' ' || c == '\t') && !quoted_) {
            // A second blank in a row finds inArgument_ false and adds nothing. The clear() that
            // follows is needed because a moved-from string has no guaranteed content.
            if (inArgument_) args_.push_back(std::move(current_));
            current_.clear();
            inArgument_ = false;
        } else {
            current_ += c;
            inArgument_ = true;
        }
    }
    return *this;
}

ArgumentLine& ArgumentLine::verbatim(std::string_view text) {
    // Neither blanks nor quotes in the text are examined and quoted_ keeps its value. Even an
    // empty text opens an argument.
    current_ += text;
    inArgument_ = true;
    return *this;
}

ArgumentLine& ArgumentLine::verbatimThenQuote(std::string_view text) {
    // The final quote closes the one opened before the file name. With -i and a quote, then
    // /out/Shots/img, %05d and .jpg plus its quote, the argument becomes /out/Shots/img%05d.jpg.
    if (!text.empty() && text.back() == '"') {
        verbatim(text.substr(0, text.size() - 1));
        return literal("\"");
    }
    return verbatim(text);
}

std::vector<std::string> ArgumentLine::arguments() const {
    // Works on a copy, so the line can be extended afterwards and the open argument is not stored
    // twice.
    auto out = args_;
    if (inArgument_) out.push_back(current_);
    return out;
}

// ---- Command lines -------------------------------------------------------------------

std::string toolDirectory(const std::filesystem::path& dataDir) {
    // Callers append the program name directly, which is why the final separator matters: /opt/app
    // gives /opt/app/Halocast/tools/.
    std::string dir = dataDir.string() + "\\" + "Halocast" + "\\" + "tools" + "\\";
    std::replace(dir.begin(), dir.end(), '\\', '/');
    return dir;
}

const char* layoutSuffix(VRModeList mode) {
    switch (mode) {
        case VRModeList::EquidistantStereo: return "_360_TB";
        case VRModeList::EquidistantStereoSBS: return "_360_SBS";
        default: return "_360";
    }
}

SphericalLayout sphericalLayout(VRModeList mode, VRCaptureAngle angle) {
    SphericalLayout layout;
    if (mode == VRModeList::EquidistantStereo) layout.stereo = StereoLayout::TopBottom;
    if (mode == VRModeList::EquidistantStereoSBS) layout.stereo = StereoLayout::LeftRight;
    layout.frontHalf = angle == VRCaptureAngle::_180;
    return layout;
}

std::optional<SphericalLayout> recordingLayout(VRCaptureList type, VRModeList mode, VRCaptureAngle angle) {
    const bool stereo = mode == VRModeList::EquidistantStereo || mode == VRModeList::EquidistantStereoSBS;
    // Real time is tested before stereo, otherwise a stereo real-time recording would lose its
    // layout.
    if (type == VRCaptureList::HalocastRT) return sphericalLayout(mode, angle);
    if (stereo) return std::nullopt;
    return sphericalLayout(mode, angle);
}

std::optional<PhotoSphere> photoSphere(VRModeList mode, VRCaptureAngle angle, int width, int height) {
    if (mode == VRModeList::EquidistantStereo || mode == VRModeList::EquidistantStereoSBS) return std::nullopt;
    PhotoSphere p;
    p.croppedWidth = width;
    p.croppedHeight = height;
    // A 180° still 4096 pixels wide gets a full width of 8192 and a left offset of (8192 - 4096) /
    // 2 = 2048. At 360° both widths are equal and the offset is 0.
    p.fullWidth = angle == VRCaptureAngle::_180 ? 2 * width : width;
    p.fullHeight = height;
    p.left = (p.fullWidth - width) / 2;
    p.top = 0;
    return p;
}

std::vector<std::string> metadataArguments(const std::string& folder, const std::string& fileName,
                                           const std::optional<PhotoSphere>& sphere) {
    ArgumentLine line;
    // The trailing blank ends the argument, so whatever is appended next starts a new one. The
    // quotes are dropped, leaving -ProjectionType=equirectangular.
    line.literal("-overwrite_original -ProjectionType=\"equirectangular\" ");
    if (sphere) {
        // Name and number join into one argument, such as -XMP-GPano:CroppedAreaLeftPixels=2048,
        // and the blank ends it.
        auto tag = [&line](const char* name, int value) {
            line.literal(std::string("-XMP-GPano:") + name + "=").verbatim(std::to_string(value)).literal(" ");
        };
        line.literal("-XMP-GPano:UsePanoramaViewer=True ");
        tag("FullPanoWidthPixels", sphere->fullWidth);
        tag("FullPanoHeightPixels", sphere->fullHeight);
        tag("CroppedAreaImageWidthPixels", sphere->croppedWidth);
        tag("CroppedAreaImageHeightPixels", sphere->croppedHeight);
        tag("CroppedAreaLeftPixels", sphere->left);
        tag("CroppedAreaTopPixels", sphere->top);
        tag("PoseHeadingDegrees", 0);
    }
    // Folder and name are joined with nothing between them, so a non-empty folder must end in a
    // separator.
    return line.literal("\"").verbatim(folder).verbatim(fileName).literal("\"").arguments();
}

std::string escapeSequencePattern(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::vector<std::string> encoderArguments(const EncoderInput& in) {
    ArgumentLine line;
    // No blank follows pipe:1 here; the one that begins the next piece ends the argument.
    if (in.progress) line.literal("-nostdin -nostats -progress pipe:1");
    // ffmpeg applies options to the file named after them, so the frame rate and start number have
    // to precede the image input.
    line.literal(" -f image2 -framerate ").verbatim(std::to_string(in.fps));
    if (in.startNumber) line.literal(" -start_number ").verbatim(std::to_string(*in.startNumber));
    // The %05d is added unescaped because it is the number field itself: prefix img and frame 7
    // match img00007. A percent sign in the folder or prefix is doubled and stands for itself.
    line.literal(imageInputOptions(in.formatString))
        .literal(" -i \"")
        .verbatim(escapeSequencePattern(in.fullPath))
        .verbatim(escapeSequencePattern(in.prefix))
        .literal("%05d")
        .verbatimThenQuote(in.formatString);
    // Starting at image 50 with 25 fps, the sound is read from 50 / 25 = 2 seconds on. The -ss
    // comes after the image input and before the WAV file, so it applies to the sound alone.
    if (in.withAudio) {
        // Image number n shows the scene at n / fps seconds, and the WAV file's sound
        // starts at 0: the sound is taken from the first image's time on, so that
        // picture and sound stay in step when the sequence starts later.
        if (in.startNumber && *in.startNumber > 0 && in.fps > 0)
            line.literal(" -ss ").verbatim(fmt::format("{}", double(*in.startNumber) / double(in.fps)));
        // fullPath already ends in the output folder's name, and Folder is also the base name:
        // /out/Shots/ and Shots give /out/Shots/Shots.wav.
        line.literal(" -i \"")
            .verbatim(in.fullPath)
            .verbatim(in.folder)
            .literal(".wav\" -r ")
            .verbatim(std::to_string(in.fps))
            .literal(videoOutputOptions(in.codec, in.formatString, in.moovFirst))
            .literal(" -b:v ")
            .verbatim(std::to_string(in.bitrate))
            // The sound is padded with silence to the video's length (apad), so that
            // -shortest ends the file with the last frame instead of cutting frames off
            // when the sound is shorter.
            .literal("k -c:a aac -strict experimental -b:a 192k -af ")
            .literal(audioFilter(in.ambisonic))
            .literal(" -shortest  \"");
    } else {
        line.literal(" -r ")
            .verbatim(std::to_string(in.fps))
            .literal(videoOutputOptions(in.codec, in.formatString, in.moovFirst))
            .literal(" -b:v ")
            .verbatim(std::to_string(in.bitrate))
            .literal("k \"");
    }
    // Both branches above end with an opening quote. With an output name, the first quote here
    // closes it while the argument stays open, the name is added, and the last quote opens a part
    // that is never closed; arguments() still returns the name as the final argument. Without one,
    // the quote after .mp4 closes the name.
    if (!in.output.empty())
        line.literal("\"").verbatim(in.output).literal("\"");
    else
        line.verbatim(in.fullPath).verbatim(in.folder).verbatim(in.suffix).literal(".mp4\"");
    return line.arguments();
}

// ---- Runs ----------------------------------------------------------------------------

std::string newEncoderOutput(const std::string& video) {
    const std::filesystem::path v(video);
    const std::string folder = v.parent_path().string() + "/";
    const std::size_t maxName = maxFileNameLength(v.parent_path());
    // The process id separates programs and the counter separates calls within one program; being
    // atomic, it gives concurrent calls different numbers.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string unique = ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        std::string name = "." + v.filename().string() + unique + ".mp4";
        // Both forms end in .mp4, because ffmpeg picks the container format from the extension.
        if (name.size() > maxName) name = ".encode" + unique + ".mp4";
        const std::string path = folder + name;
        // O_EXCL makes creation fail when the name is taken, which reserves it for this run. The
        // descriptor is not needed after that, since ffmpeg opens the file by name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // A taken name is worth another try with the next number. Other errors, such as a missing
        // folder or no permission, would come back on each attempt.
        if (errno != EEXIST)
            throw std::runtime_error("encoder run: cannot make the video's temporary file in " + folder + ": " +
                                     std::strerror(errno));
    }
    throw std::runtime_error("encoder run: cannot make the video's temporary file in " + folder);
}

namespace {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t a = 0;
    // A final newline adds no empty line, but empty lines in between are kept: "a\r\n\nb\n" gives
    // "a", "" and "b".
    while (a < text.size()) {
        std::size_t b = text.find('\n', a);
        if (b == std::string::npos) b = text.size();
        std::string line = text.substr(a, b - a);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        a = b + 1;
    }
    return out;
}

}  // namespace

std::string trimLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string howItEnded(const RunEnd& end) {
    // The signal goes first because an exit code says nothing about a process that a signal ended.
    if (end.signal != 0) return "was ended by signal " + std::to_string(end.signal);
    return "exited with status " + std::to_string(end.exitCode);
}

std::string indentedLines(const std::vector<std::string>& lines) {
    std::string out;
    // Each line brings its own leading newline, so the result can be appended straight to an error
    // line, and an empty list adds nothing.
    for (const auto& l : lines) out += "\n    " + l;
    return out;
}

std::vector<std::string> lastLines(const std::filesystem::path& path, std::size_t count) {
    std::string text;
    try {
        text = readTextFile(path);
    } catch (const FileError&) {
        return {};
    }
    // ffmpeg redraws some lines with a carriage return; each redraw counts as a line.
    std::replace(text.begin(), text.end(), '\r', '\n');
    std::vector<std::string> lines;
    for (auto& l : splitLines(text))
        if (!l.empty()) lines.push_back(std::move(l));
    // The size test keeps end() - count inside the vector. Ten lines with a count of 8 lose their
    // first two.
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - std::ptrdiff_t(count));
    return lines;
}

void VRCapture::runMetadataTool() {
    Engine& e = engine();
    // Only JPG and PNG stills carry the panorama tags; an EXR or Direct still has no file
    // the tool could tag, and gets no run.
    if (ImageFormatType != VRFormatList::JPG && ImageFormatType != VRFormatList::PNG) return;
    // A still whose file was not written (its error is logged) has nothing to tag either.
    CaptureRun::Still& still = run().still;
    if (still.path.empty() || run().tally->lastWritten != still.path) return;
    const std::string file = still.path;
    // Cleared before the run, so a still is handed to the tool once, even if that run fails.
    still.path.clear();

    // The split does not change what the tool receives: both calls join to the same full path.
    const bool inFolder = file.compare(0, fullPath.size(), fullPath) == 0;
    const auto sphere = photoSphere(panoramaType, captureAngle, still.width, still.height);
    const std::vector<std::string> args = inFolder ? metadataArguments(fullPath, file.substr(fullPath.size()), sphere)
                                                   : metadataArguments("", file, sphere);
    const std::string program = toolDirectory(e.dataDir()) + "exiftool";
    RunOptions options;
    options.errorOutput = ErrorOutput::Capture;
    // A preference of 0 or less becomes 1 second.
    const int timeout = std::max(1, e.prefs().getInt(kToolTimeoutPreference, kDefaultToolTimeoutSeconds));
    options.timeout = std::chrono::seconds(timeout);
    RunResult result;
    try {
        result = e.processes().run(program, args, options);
    } catch (const ProcessError& err) {
        e.log().error(std::string("metadata run: ") + err.what());
        run().failures.push_back("exiftool could not start");
        return;
    }
    if (std::string out = trimLineEnd(result.output); !out.empty()) e.log().info(out);
    std::string where;
    if (!result.errorOutput.empty()) {
        // The log gathers the error output of successive runs: the old text is read and written
        // back with the new text behind it. A file error here changes the wording of the report
        // and not the outcome of the run. Successful runs also come through here, so their
        // warnings are kept.
        const std::string log = fullPath + "exiftool.log";
        try {
            std::string text = fileExists(log) ? readTextFile(log) : std::string();
            writeFileAtomic(log, text + result.errorOutput);
            where = "; its error output is in " + log;
        } catch (const FileError& err) {
            where = "; its error output could not be kept: " + std::string(err.what());
        }
    }
    if (result.succeeded()) return;
    // Tested before the exit status, so that a run killed for taking too long is reported as a
    // timeout and not as a signal.
    if (result.timedOut) {
        e.log().error(program + " did not finish on '" + file + "' within " + std::to_string(timeout) +
                      " s (preference " + kToolTimeoutPreference + ") and was killed" + where);
        run().failures.push_back("exiftool timed out");
        return;
    }
    RunEnd end{result.exitCode, result.signal};
    // The tail comes from this run's captured output, because the log may also hold earlier runs
    // or may not have been written.
    std::vector<std::string> lines = splitLines(trimLineEnd(result.errorOutput));
    if (lines.size() > kFailureTailLines) lines.erase(lines.begin(), lines.end() - std::ptrdiff_t(kFailureTailLines));
    e.log().error(program + " " + howItEnded(end) + " on '" + file + "'" + where + indentedLines(lines));
    run().failures.push_back("exiftool " + howItEnded(end));
}

// With withLayout the video gets a layout suffix and is marked for spherical metadata; without it
// the name has no suffix and no metadata step follows. Returns as soon as ffmpeg has started.
void VRCapture::runEncoder(bool withLayout) {
    Engine& e = engine();
    const std::string dir = toolDirectory(e.dataDir());
    if (withLayout && !run().joining) e.log().info("tool directory: " + dir);
    // The files of the sequence: written by this run, or kept from earlier ones.
    const WriteTally& tally = *run().tally;
    // Kept frames count too: 80 written and 20 kept make 100, the number the finished video is
    // measured against.
    const int files = tally.written + tally.kept;
    if (files == 0 || !tally.firstNumber)
        throw std::runtime_error("encoder run: no frame file was written, so there is no video to make");
    // A video with frames missing would pass for the whole sequence.
    if (tally.failed > 0)
        throw std::runtime_error("encoder run: " + std::to_string(tally.failed) + " of " +
                                 std::to_string(tally.failed + tally.written) +
                                 " frames could not be written, so no video is made");
    EncoderInput in;
    in.fps = FPS;
    in.bitrate = Mp4Bitrate;
    in.fullPath = fullPath;
    in.prefix = _prefix;
    in.formatString = formatString;
    in.folder = Folder;
    in.suffix = withLayout ? layoutSuffix(panoramaType) : "";
    in.withAudio = fileExists(fullPath + Folder + ".wav");
    // The check for an empty sequence above has already ruled out a missing first number.
    in.startNumber = *tally.firstNumber;
    in.progress = true;
    in.codec = videoCodecPreference(e.prefs());
    // The audio pass recorded first-order ambisonics when it ran with the matrix in quad.
    in.ambisonic = in.withAudio && ambisonics && wavChannelCount(fullPath + Folder + ".wav") == 4;
    in.moovFirst = !withLayout;

    EncoderRun encoder;
    encoder.program = dir + "ffmpeg";
    encoder.video = fullPath + Folder + in.suffix + ".mp4";
    encoder.log = fullPath + Folder + in.suffix + ".log";
    encoder.frames = files;
    encoder.fps = FPS;
    // Leaving spherical empty is what tells the watcher to write no metadata into a direct video.
    if (withLayout) {
        encoder.spherical = sphericalLayout(panoramaType, captureAngle);
        encoder.spherical->ambisonicAudio = in.ambisonic;
    }
    // Each run's log starts empty, so that its last lines are this run's; whatever stood
    // at its name (a symbolic link, a named pipe) goes, and is never written through.
    std::error_code ec;
    std::filesystem::remove(encoder.log, ec);
    // The command line and the watcher must name the same temporary file, so both fields are set
    // from one call.
    encoder.output = in.output = newEncoderOutput(encoder.video);
    DetachedOptions options;
    options.output = DetachedOutput::File;
    options.outputFile = encoder.log;
    // Goes with in.progress above: ffmpeg writes its report to standard output, and the pipe is
    // where it can be read.
    options.pipeOutput = true;
    try {
        encoder.pid = e.processes().startDetached(encoder.program, encoderArguments(in), options);
    } catch (...) {
        // The watcher has not been given this run yet, so nothing else would remove the temporary
        // file. Passing ec keeps a failed removal from replacing the exception being rethrown.
        std::filesystem::remove(encoder.output, ec);
        throw;
    }
    // From here on the watcher owns the record of the run, and encoder is left moved-from.
    run().tools.add(std::move(encoder));
}

void VRCapture::openOutputFolder() { engine().processes().openFolder(fullPath); }

// ---- Tracked runs (capture/ToolRunWatcher.h) -------------------------------------------

void VRCapture::watchToolRuns() {
    // The recorder is looked up anew on each call because it can disappear with its camera while
    // its encoder is still going. The mail step follows once the watcher has noted which runs
    // ended.
    run().tools.watch(engine(), camCaptureComponent.get(), recordingLayout(captureType, panoramaType, captureAngle));
    sendMailWhenDone();
}

void VRCapture::stopToolRuns() { run().tools.stop(); }

bool VRCapture::encodersRunning() const { return run().tools.running(); }

const std::vector<EncoderRun>& VRCapture::encoderRuns() const { return run().tools.runs(); }

}  // namespace halocast
