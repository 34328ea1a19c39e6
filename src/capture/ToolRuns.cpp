#include "capture/ToolRuns.h"

#include "platform/os/TextFormat.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/os/Preferences.h"
#include "platform/os/Process.h"
#include "platform/video/FramePipeRecorder.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

namespace halocast {

// ---- Argument lines ------------------------------------------------------------------

ArgumentLine& ArgumentLine::literal(std::string_view text) {
    for (char c : text) {
        if (c == '"') {
            quoted_ = !quoted_;
            inArgument_ = true;
        } else if ((c == ' ' || c == '\t') && !quoted_) {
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
    current_ += text;
    inArgument_ = true;
    return *this;
}

ArgumentLine& ArgumentLine::verbatimThenQuote(std::string_view text) {
    if (!text.empty() && text.back() == '"') {
        verbatim(text.substr(0, text.size() - 1));
        return literal("\"");
    }
    return verbatim(text);
}

std::vector<std::string> ArgumentLine::arguments() const {
    auto out = args_;
    if (inArgument_) out.push_back(current_);
    return out;
}

// ---- Command lines -------------------------------------------------------------------

std::string toolDirectory(const std::filesystem::path& dataDir) {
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
    if (type == VRCaptureList::HalocastRT) return sphericalLayout(mode, angle);
    if (stereo) return std::nullopt;
    return sphericalLayout(mode, angle);
}

std::optional<PhotoSphere> photoSphere(VRModeList mode, VRCaptureAngle angle, int width, int height) {
    if (mode == VRModeList::EquidistantStereo || mode == VRModeList::EquidistantStereoSBS) return std::nullopt;
    PhotoSphere p;
    p.croppedWidth = width;
    p.croppedHeight = height;
    p.fullWidth = angle == VRCaptureAngle::_180 ? 2 * width : width;
    p.fullHeight = height;
    p.left = (p.fullWidth - width) / 2;
    p.top = 0;
    return p;
}

std::vector<std::string> metadataArguments(const std::string& folder, const std::string& fileName,
                                           const std::optional<PhotoSphere>& sphere) {
    ArgumentLine line;
    line.literal("-overwrite_original -ProjectionType=\"equirectangular\" ");
    if (sphere) {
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
    if (in.progress) line.literal("-nostdin -nostats -progress pipe:1");
    line.literal(" -f image2 -framerate ").verbatim(std::to_string(in.fps));
    if (in.startNumber) line.literal(" -start_number ").verbatim(std::to_string(*in.startNumber));
    line.literal(imageInputOptions(in.formatString)).literal(" -i \"")
        .verbatim(escapeSequencePattern(in.fullPath))
        .verbatim(escapeSequencePattern(in.prefix))
        .literal("%05d")
        .verbatimThenQuote(in.formatString);
    if (in.withAudio) {
        // Image number n shows the scene at n / fps seconds, and the WAV file's sound
        // starts at 0: the sound is taken from the first image's time on, so that
        // picture and sound stay in step when the sequence starts later.
        if (in.startNumber && *in.startNumber > 0 && in.fps > 0)
            line.literal(" -ss ").verbatim(fmt::format("{}", double(*in.startNumber) / double(in.fps)));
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
    line.verbatim(in.fullPath).verbatim(in.folder).verbatim(in.suffix).literal(".mp4\"");
    return line.arguments();
}

// ---- Runs ----------------------------------------------------------------------------

namespace {

std::string trimEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t a = 0;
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

// "exited with status 3", "was ended by signal 9".
std::string howItEnded(const RunEnd& end) {
    if (end.signal != 0) return "was ended by signal " + std::to_string(end.signal);
    return "exited with status " + std::to_string(end.exitCode);
}

// The lines shown under a failure line, indented.
std::string tail(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += "\n    " + l;
    return out;
}

constexpr std::size_t kTailLines = 8;

}  // namespace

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
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - std::ptrdiff_t(count));
    return lines;
}

void VRCapture::runMetadataTool() {
    Engine& e = engine();
    // Only JPG and PNG stills carry the panorama tags; an EXR or Direct still has no file
    // the tool could tag, and gets no run.
    if (ImageFormatType != VRFormatList::JPG && ImageFormatType != VRFormatList::PNG) return;
    // A still whose file was not written (its error is logged) has nothing to tag either.
    if (stillPath_.empty() || tally_->lastWritten != stillPath_) return;
    const std::string file = stillPath_;
    stillPath_.clear();

    const bool inFolder = file.compare(0, fullPath.size(), fullPath) == 0;
    const auto sphere = photoSphere(panoramaType, captureAngle, stillWidth_, stillHeight_);
    const std::vector<std::string> args = inFolder ? metadataArguments(fullPath, file.substr(fullPath.size()), sphere)
                                                   : metadataArguments("", file, sphere);
    const std::string program = toolDirectory(e.dataDir()) + "exiftool";
    RunOptions options;
    options.errorOutput = ErrorOutput::Capture;
    const int timeout = std::max(1, e.prefs().getInt(kToolTimeoutPreference, kDefaultToolTimeoutSeconds));
    options.timeout = std::chrono::seconds(timeout);
    RunResult result;
    try {
        result = e.processes().run(program, args, options);
    } catch (const ProcessError& err) {
        e.log().error(std::string("metadata run: ") + err.what());
        failures_.push_back("exiftool could not start");
        return;
    }
    if (std::string out = trimEnd(result.output); !out.empty()) e.log().info(out);
    std::string where;
    if (!result.errorOutput.empty()) {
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
    if (result.timedOut) {
        e.log().error(program + " did not finish on '" + file + "' within " + std::to_string(timeout) +
                      " s (preference " + kToolTimeoutPreference + ") and was killed" + where);
        failures_.push_back("exiftool timed out");
        return;
    }
    RunEnd end{result.exitCode, result.signal};
    std::vector<std::string> lines = splitLines(trimEnd(result.errorOutput));
    if (lines.size() > kTailLines) lines.erase(lines.begin(), lines.end() - std::ptrdiff_t(kTailLines));
    e.log().error(program + " " + howItEnded(end) + " on '" + file + "'" + where + tail(lines));
    failures_.push_back("exiftool " + howItEnded(end));
}

void VRCapture::runEncoder(bool withLayout) {
    Engine& e = engine();
    const std::string dir = toolDirectory(e.dataDir());
    if (withLayout) e.log().info("tool directory: " + dir);
    // The files of the sequence: written by this run, or kept from earlier ones.
    const int files = tally_->written + tally_->kept;
    if (files == 0 || !tally_->firstNumber)
        throw std::runtime_error("encoder run: no frame file was written, so there is no video to make");
    // A video with frames missing would pass for the whole sequence.
    if (tally_->failed > 0)
        throw std::runtime_error("encoder run: " + std::to_string(tally_->failed) + " of " +
                                 std::to_string(tally_->failed + tally_->written) +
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
    in.startNumber = *tally_->firstNumber;
    in.progress = true;
    in.codec = videoCodecPreference(e.prefs());
    // The audio pass recorded first-order ambisonics when it ran with the matrix in quad.
    in.ambisonic = in.withAudio && ambisonics && wavChannelCount(fullPath + Folder + ".wav") == 4;
    in.moovFirst = !withLayout;

    EncoderRun run;
    run.program = dir + "ffmpeg";
    run.video = fullPath + Folder + in.suffix + ".mp4";
    run.log = fullPath + Folder + in.suffix + ".log";
    run.frames = files;
    run.fps = FPS;
    if (withLayout) {
        run.spherical = sphericalLayout(panoramaType, captureAngle);
        run.spherical->ambisonicAudio = in.ambisonic;
    }
    // Each run's log starts empty, so that its last lines are this run's.
    std::error_code ec;
    std::filesystem::remove(run.log, ec);
    DetachedOptions options;
    options.output = DetachedOutput::File;
    options.outputFile = run.log;
    options.pipeOutput = true;
    run.pid = e.processes().startDetached(run.program, encoderArguments(in), options);
    encoderRuns_.push_back(std::move(run));
}

void VRCapture::watchToolRuns() {
    ProcessLauncher& launcher = engine().processes();
    launcher.trackedRunning();
    watchRecorder();
    for (EncoderRun& run : encoderRuns_) {
        if (run.end) continue;
        // The progress report: blocks of key=value lines, each block ending in
        // "progress=continue" or "progress=end".
        run.progressPart += launcher.takeOutput(run.pid);
        std::size_t lineEnd;
        while ((lineEnd = run.progressPart.find('\n')) != std::string::npos) {
            const std::string line = trimEnd(run.progressPart.substr(0, lineEnd));
            run.progressPart.erase(0, lineEnd + 1);
            if (line.rfind("frame=", 0) == 0) {
                try {
                    run.framesDone = std::max(run.framesDone, std::stoi(line.substr(6)));
                } catch (const std::exception&) {
                }
            }
        }
        const std::optional<RunEnd> end = launcher.ended(run.pid);
        if (!end) continue;
        run.end = end;
        if (end->succeeded()) {
            // An interrupted run does no further work on what it left.
            if (run.spherical && !run.stopped) addSphericalMetadata(run.video, *run.spherical);
            continue;
        }
        if (run.stopped) {
            // What it wrote before it was stopped is no video; nothing else writes there.
            std::error_code ec;
            std::filesystem::remove(run.video, ec);
            continue;
        }
        engine().log().error(run.program + " " + howItEnded(*end) + "; its output is in " + run.log.string() +
                             tail(lastLines(run.log, kTailLines)));
        failures_.push_back("ffmpeg " + howItEnded(*end));
    }
}

void VRCapture::watchRecorder() {
    ProcessLauncher& launcher = engine().processes();
    if (auto* recorder = dynamic_cast<FramePipeRecorder*>(camCaptureComponent.get())) {
        if (recorder->encoderRun() >= 0 && recorder_.pid != recorder->encoderRun()) {
            recorder_ = RecorderWatch{};
            recorder_.pid = recorder->encoderRun();
            recorder_.program = recorder->encoder;
            recorder_.video = recorder->outputFile;
            recorder_.log = std::filesystem::path(recorder->outputFile).replace_extension(".log").string();
        }
        if (recorder->failure() && !recorder_.failureListed) {
            // The recorder logged its own error line.
            recorder_.failureListed = true;
            failures_.push_back("the recording failed");
        }
        if (recorder_.pid == recorder->encoderRun()) recorder_.frames = recorder->framesWritten();
        if (recorder->finished() || recorder->failure()) recorder_.inputClosed = true;
    } else if (recorder_.pid >= 0) {
        recorder_.inputClosed = true;  // the recorder is gone: its input was closed
    }
    if (recorder_.pid < 0 || recorder_.end) return;
    recorder_.end = launcher.ended(recorder_.pid);
    if (!recorder_.end || recorder_.stopped || recorder_.failureListed) return;
    if (recorder_.end->succeeded()) {
        if (auto layout = recordingLayout(captureType, panoramaType, captureAngle))
            addSphericalMetadata(recorder_.video, *layout);
        return;
    }
    engine().log().error(recorder_.program + " " + howItEnded(*recorder_.end) + " on the recording " +
                         recorder_.video + "; its output is in " + recorder_.log +
                         tail(lastLines(recorder_.log, kTailLines)));
    failures_.push_back("the recorder's ffmpeg " + howItEnded(*recorder_.end));
}

void VRCapture::addSphericalMetadata(const std::string& video, const SphericalLayout& layout) {
    try {
        halocast::addSphericalMetadata(video, layout);
    } catch (const SphericalVideoError& err) {
        engine().log().error(err.what());
        failures_.push_back("spherical metadata not written");
        return;
    }
    const char* stereo = layout.stereo == StereoLayout::TopBottom   ? "top/bottom stereo"
                         : layout.stereo == StereoLayout::LeftRight ? "side-by-side stereo"
                                                                    : "mono";
    engine().log().info("spherical metadata: " + video + " (equirectangular " +
                        (layout.frontHalf ? "180°, " : "360°, ") + stereo + ")");
}

void VRCapture::stopToolRuns() {
    for (EncoderRun& run : encoderRuns_)
        if (!run.end) run.stopped = true;
    if (recorder_.pid >= 0 && !recorder_.end) recorder_.stopped = true;
}

bool VRCapture::encodersRunning() const {
    // A recording still under way keeps its input open; it is not waited for here (the
    // command line closes it when it waits for the tracked runs).
    if (recorder_.pid >= 0 && recorder_.inputClosed && !recorder_.end) return true;
    return std::any_of(encoderRuns_.begin(), encoderRuns_.end(), [](const EncoderRun& r) { return !r.end; });
}

void VRCapture::openOutputFolder() { engine().processes().openFolder(fullPath); }

}  // namespace halocast
