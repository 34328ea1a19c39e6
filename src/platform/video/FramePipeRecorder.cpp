/*
 * Renders a camera into an offscreen texture, reads the pixels back and pipes them raw into a
 * detached ffmpeg process. A routine started in onStart calls step at the end of a frame; the
 * first step runs begin, which fixes the size, starts the encoder and takes the start time. Steps
 * then write the frames that are due by game time, until finish or fail closes the encoder's
 * input. The encoder completes the file on its own after that, so the end of recording is not yet
 * the end of encoding.
 */
#include "platform/video/FramePipeRecorder.h"

#include "platform/gpu/Rect.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/loop/Routine.h"
#include "platform/os/Files.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace halocast {

namespace {

// The log file of a recording: the video's name with ".log" for its extension.
std::string logFileOf(const std::string& video) {
    std::filesystem::path p(video);
    p.replace_extension(".log");
    return p.string();
}

// The last lines of the encoder's log, indented under an error line.
std::string logTail(const std::string& log) {
    std::string text;
    try {
        text = readTextFile(log);
    } catch (const FileError&) {
        // An unreadable log gives an empty tail, so the error being reported still gets out.
        return {};
    }
    // Carriage returns become line breaks so that text rewritten in place counts as separate
    // lines. The empty lines this makes of "\r\n" are dropped below by the b > a test.
    std::replace(text.begin(), text.end(), '\r', '\n');
    std::vector<std::string> lines;
    std::size_t a = 0;
    while (a < text.size()) {
        std::size_t b = text.find('\n', a);
        if (b == std::string::npos) b = text.size();
        if (b > a) lines.push_back(text.substr(a, b - a));
        a = b + 1;
    }
    constexpr std::size_t kLines = 6;
    // Only the end is kept: of 9 lines the first 3 are erased.
    if (lines.size() > kLines) lines.erase(lines.begin(), lines.end() - std::ptrdiff_t(kLines));
    std::string out;
    for (const auto& l : lines) out += "\n    " + l;
    return out;
}

std::string howItEnded(const RunEnd& end) {
    if (end.signal != 0) return "was ended by signal " + std::to_string(end.signal);
    return "exited with status " + std::to_string(end.exitCode);
}

}  // namespace

void FramePipeRecorder::registerType(TypeBuilder<FramePipeRecorder>& t) {
    using R = FramePipeRecorder;
    t.summary("records its camera's view into an H.264 MP4 file through an ffmpeg pipe")
        .field("setResolution", &R::setResolution, "use width and height (else the camera's target size)")
        .field("width", &R::width, "video width, pixels")
        .field("height", &R::height, "video height, pixels")
        .field("frameRate", &R::frameRate, "frames per second of the video")
        .field("recordingLength", &R::recordingLength, "seconds of game time to record")
        .field("outputFile", &R::outputFile, "the MP4 file written (its log beside it, .log)")
        .field("encoder", &R::encoder, "the ffmpeg program: a path, or a name on the PATH");
}

std::vector<std::string> FramePipeRecorder::encoderArguments(int w, int h, int fps, const std::string& file) {
    const std::string rate = std::to_string(fps);
    // Raw video has no header, so the format, size and rate before -i must match exactly what
    // step() writes: width * height * 4 bytes a frame. The pad filter rounds odd sizes up, so 641
    // x 361 is encoded as 642 x 362. An existing output file is overwritten (-y).
    return {"-hide_banner", "-nostats", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-video_size",
            std::to_string(w) + "x" + std::to_string(h), "-framerate", rate, "-i", "pipe:0",
            // Texture rows come bottom row first; H.264 in 4:2:0 needs even sizes. The
            // sRGB-encoded pixels become Y'CbCr with the BT.709 matrix in limited range,
            // tagged so in the stream and the container; the moov goes before the media.
            "-vf", "vflip,pad=ceil(iw/2)*2:ceil(ih/2)*2,scale=out_color_matrix=bt709:out_range=tv", "-c:v", "libx264",
            "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
            "-color_range", "tv", "-movflags", "+faststart", "-r", rate, file};
}

int FramePipeRecorder::framesWanted() const {
    // The negated comparison also turns away a NaN length, which "<= 0" would let pass.
    if (frameRate <= 0 || !(recordingLength > 0.0f)) return 0;
    const double frames = std::round(double(recordingLength) * double(frameRate));
    // 2.5 seconds at 30 fps give 75 frames. The cap is applied before the conversion, since a
    // double too large for int has no defined result.
    return frames > 1e7 ? 10000000 : int(frames);
}

void FramePipeRecorder::onStart() { startRoutine(record()); }

Routine FramePipeRecorder::record() {
    for (;;) {
        // Being disabled only skips steps and does not end the routine. Game time that passes
        // meanwhile still counts, so after re-enabling, the missed frames are filled with copies
        // of the next picture.
        co_await endOfFrame();
        if (enabled && !finished_ && !failure_) step();
    }
}

// Idle speaks for the recorder only: after finish() the encoder may still be working on the file.
RunState FramePipeRecorder::runState() const {
    if (!enabled || finished_ || failure_) return RunState::Idle;
    return RunState::Working;
}

void FramePipeRecorder::fail(const std::string& what) {
    // A set failure_ stops record() from stepping for good, even if the component is enabled
    // again. The pid_ test below covers failures that come before an encoder was started.
    failure_ = "FramePipeRecorder on '" + object().path() + "': " + what;
    engine().log().error(*failure_);
    if (pid_ >= 0) engine().processes().closeInput(pid_);
    enabled = false;
    target_.reset();
    readback_.reset();
}

void FramePipeRecorder::finish() {
    // End of input is what tells the encoder to complete the file; nothing here waits for it.
    engine().processes().closeInput(pid_);
    finished_ = true;
    engine().log().info("FramePipeRecorder on '" + object().path() + "': " + std::to_string(written_) +
                        " frames recorded; " + outputFile + " is being encoded");
    target_.reset();
    readback_.reset();
}

// Checks the frame count and size before touching files or processes. On false, fail() has already
// reported the reason and disabled the component.
bool FramePipeRecorder::begin(Camera& camera) {
    Engine& e = engine();
    const int wanted = framesWanted();
    if (wanted <= 0) {
        fail("nothing to record: frameRate " + std::to_string(frameRate) + " and recordingLength " +
             std::to_string(recordingLength) + " give no frame");
        return false;
    }
    if (setResolution) {
        recordWidth_ = width, recordHeight_ = height;
    } else if (camera.targetTexture) {
        recordWidth_ = camera.targetTexture->width(), recordHeight_ = camera.targetTexture->height();
    } else {
        recordWidth_ = 1280, recordHeight_ = 720;
    }
    const int limit = e.renderBackend().maxTextureSize();
    if (recordWidth_ < 1 || recordHeight_ < 1 || recordWidth_ > limit || recordHeight_ > limit) {
        fail("a " + std::to_string(recordWidth_) + " x " + std::to_string(recordHeight_) +
             " recording is outside the GPU's 1 to " + std::to_string(limit) + " pixels; nothing is recorded");
        return false;
    }
    const std::string file = fullPath(outputFile);
    log_ = logFileOf(file);
    try {
        createDirectories(std::filesystem::path(file).parent_path());
        std::error_code ec;
        // The error_code overload does not throw, so a log that can't be removed does not stop the
        // recording.
        std::filesystem::remove(log_, ec);  // the log holds this recording's messages only
        DetachedOptions options;
        options.pipeInput = true;
        // The recording ends through its input: a Ctrl-C on the terminal stops our frame
        // loop, and the encoder then finishes what it got instead of quitting mid-frame.
        options.ownProcessGroup = true;
        options.output = DetachedOutput::File;
        options.outputFile = log_;
        pid_ = e.processes().startDetached(encoder, encoderArguments(recordWidth_, recordHeight_, frameRate, file),
                                           options);
    } catch (const std::exception& ex) {
        fail(std::string("the encoder could not start, nothing is recorded: ") + ex.what());
        return false;
    }
    outputFile = file;
    target_ = std::make_shared<RenderTexture>(recordWidth_, recordHeight_, 24, RenderTextureFormat::ARGB32);
    readback_ = std::make_shared<Texture2D>(recordWidth_, recordHeight_, PixelFormat::RGBA8);
    // Taken after the encoder has started, so its start-up costs no video time and frame 0 is due
    // in this same step.
    startTime_ = e.time().time();
    started_ = true;
    e.log().info("FramePipeRecorder on '" + object().path() + "': recording " + std::to_string(wanted) + " frames of " +
                 std::to_string(recordWidth_) + " x " + std::to_string(recordHeight_) + " at " +
                 std::to_string(frameRate) + " fps into " + file);
    return true;
}

void FramePipeRecorder::step() {
    Engine& e = engine();
    Camera* camera = object().getComponent<Camera>();
    if (!camera) {
        fail("there is no Camera on this object to record; nothing is recorded");
        return;
    }
    if (!started_ && !begin(*camera)) return;

    // Frames of the video that are due by now: frame i at start + i / frameRate.
    const int wanted = framesWanted();
    const double elapsed = e.time().time() - startTime_;
    // At 30 fps, 0.1 s elapsed gives floor(3) + 1 = 4, so frames 0 to 3 are due. The small term
    // keeps a product such as 2.9999999 from losing a frame to rounding.
    const int due = std::min(wanted, int(std::floor(elapsed * double(frameRate) + 1e-6)) + 1);
    // When the game runs faster than the video, steps with nothing new due end here, before the
    // cost of an extra render and readback.
    if (due <= written_) return;

    // The camera's own target is put back on both paths, also when render() throws; otherwise the
    // camera would go on drawing into the recording.
    std::shared_ptr<RenderTexture> own = camera->targetTexture;
    camera->targetTexture = target_;
    try {
        camera->render();
    } catch (...) {
        camera->targetTexture = own;
        throw;
    }
    camera->targetTexture = own;
    // readPixels is given no source: it reads the active render texture, so target_ is made active
    // for the call and the previous one restored.
    const std::shared_ptr<RenderTexture> active = e.activeRenderTexture();
    e.setActiveRenderTexture(target_);
    e.readPixels(*readback_, {0, 0, recordWidth_, recordHeight_}, 0, 0);
    e.setActiveRenderTexture(active);

    const auto& pixels = readback_->image().pixels;
    // One picture is written for each frame due. A game at 10 fps recorded at 30 writes it three
    // times a step, which keeps the video at game speed. written_ grows only after a complete
    // write, so the error below counts whole frames.
    for (; written_ < due; ++written_) {
        const InputWrite w = e.processes().writeInput(pid_, pixels.data(), pixels.size(), patience);
        if (w == InputWrite::Written) continue;
        e.processes().trackedRunning();
        std::optional<RunEnd> end = e.processes().ended(pid_);
        // A pipe that broke is mostly an encoder on its way out: give it the patience to
        // end, so the error names how it ended rather than only that it stopped reading.
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        // Only a closed pipe is waited on, in 2 ms polls; a stalled write is reported at once. The
        // wait holds up the frame loop, for about patience at most.
        while (w == InputWrite::Closed && !end && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            e.processes().trackedRunning();
            end = e.processes().ended(pid_);
        }
        std::string why;
        if (w == InputWrite::Stalled)
            why = "took no frame data for " + std::to_string(patience.count()) + " ms";
        else if (end)
            why = howItEnded(*end) + " before the recording was complete";
        else
            why = "stopped reading before the recording was complete";
        fail(encoder + " " + why + " (" + std::to_string(written_) + " of " + std::to_string(wanted) +
             " frames written); its output is in " + log_ + logTail(log_));
        return;
    }
    if (written_ >= wanted) finish();
}

void FramePipeRecorder::onDestroy() {
    // The recording so far is closed as it is; the encoder finishes it on its own.
    if (pid_ >= 0 && !finished_ && !failure_) engine().processes().closeInput(pid_);
}

}  // namespace halocast
