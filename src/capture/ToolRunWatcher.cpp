#include "capture/ToolRunWatcher.h"
#include "capture/ToolRuns.h"

#include "platform/loop/Engine.h"
#include "platform/os/Preferences.h"
#include "platform/os/Process.h"
#include "platform/video/FramePipeRecorder.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <cstdio>

namespace halocast {

void ToolRunWatcher::watch(Engine& engine, Component* recorder, const std::optional<SphericalLayout>& recordingLayout) {
    engine.processes().trackedRunning();
    watchRecorder(engine, recorder, recordingLayout);
    for (EncoderRun& run : runs_)
        if (!run.end) watchEncoder(engine, run);
}

namespace {

// Reads what the run reported since the last call: blocks of key=value lines, each block
// ending in "progress=continue" or "progress=end".
void readProgress(ProcessLauncher& launcher, EncoderRun& run) {
    const std::string more = launcher.takeOutput(run.pid);
    if (more.empty()) return;
    run.lastProgress = std::chrono::steady_clock::now();
    run.progressPart += more;
    std::size_t lineEnd;
    while ((lineEnd = run.progressPart.find('\n')) != std::string::npos) {
        const std::string line = trimLineEnd(run.progressPart.substr(0, lineEnd));
        run.progressPart.erase(0, lineEnd + 1);
        if (line.rfind("frame=", 0) == 0) {
            try {
                run.framesDone = std::max(run.framesDone, std::stoi(line.substr(6)));
            } catch (const std::exception&) {
            }
        } else if (line == "progress=end") {
            run.progressEnded = true;
        }
    }
}

}  // namespace

void ToolRunWatcher::watchEncoder(Engine& engine, EncoderRun& run) {
    ProcessLauncher& launcher = engine.processes();
    readProgress(launcher, run);
    std::optional<RunEnd> end = launcher.ended(run.pid);
    if (!end) {
        // A run that says nothing for this long is stuck (a frame or the output on a
        // file system that stopped answering): it is ended, and the run reports it.
        const int timeout = std::max(1,
                                     engine.prefs().getInt(kEncoderTimeoutPreference, kDefaultEncoderTimeoutSeconds));
        if (!run.stopped && !run.stalled &&
            std::chrono::steady_clock::now() - run.lastProgress > std::chrono::seconds(timeout)) {
            run.stalled = true;
            launcher.signal(run.pid, SIGKILL);
            engine.log().error(run.program + " made no progress for " + std::to_string(timeout) + " s (preference " +
                               kEncoderTimeoutPreference + ") and was ended; its output is in " + run.log.string() +
                               indentedLines(lastLines(run.log, kFailureTailLines)));
            failures_.push_back("ffmpeg made no progress");
        }
        return;
    }
    // What it wrote just before it exited.
    readProgress(launcher, run);
    run.end = end;
    std::error_code ec;
    const auto removeOutput = [&] {
        if (!run.output.empty()) std::filesystem::remove(run.output, ec);
    };
    if (run.stalled) return removeOutput();
    if (!end->succeeded()) {
        // What it wrote before it failed or was stopped is no video; the video's name
        // keeps what it had.
        removeOutput();
        if (run.stopped) return;
        engine.log().error(run.program + " " + howItEnded(*end) + "; its output is in " + run.log.string() +
                           indentedLines(lastLines(run.log, kFailureTailLines)));
        failures_.push_back("ffmpeg " + howItEnded(*end));
        return;
    }
    // An exit status of 0 is not the whole video: the report says how many frames it
    // made (a frame it could not read may be skipped), and the file must hold something.
    const std::string written = run.output.empty() ? run.video : run.output;
    std::string shortfall;
    if (run.progressEnded && run.framesDone < run.frames)
        shortfall = "made " + std::to_string(run.framesDone) + " of the " + std::to_string(run.frames) + " frames";
    else if (std::filesystem::file_size(written, ec) == 0 || ec)
        shortfall = "wrote no video";
    if (!shortfall.empty()) {
        // Also after an interruption: what it left is no video.
        removeOutput();
        run.rejected = true;
        if (run.stopped) return;
        engine.log().error(run.program + " exited with status 0 but " + shortfall +
                           ", so no video is made; its output is in " + run.log.string() +
                           indentedLines(lastLines(run.log, kFailureTailLines)));
        failures_.push_back("ffmpeg " + shortfall);
        return;
    }
    // An interrupted run does no further work on what it left.
    if (run.stopped) return removeOutput();
    if (run.spherical) addSphericalMetadata(engine, written, *run.spherical, run.video);
    if (!run.output.empty() && ::rename(run.output.c_str(), run.video.c_str()) != 0) {
        const int err = errno;
        removeOutput();
        run.rejected = true;
        engine.log().error("cannot put the video in place as " + run.video + ": " + std::strerror(err));
        failures_.push_back("the video could not be put in place");
    }
}

void ToolRunWatcher::watchRecorder(Engine& engine, Component* component, const std::optional<SphericalLayout>& layout) {
    if (auto* recorder = dynamic_cast<FramePipeRecorder*>(component)) {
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
    recorder_.end = engine.processes().ended(recorder_.pid);
    if (!recorder_.end || recorder_.stopped || recorder_.failureListed) return;
    if (recorder_.end->succeeded()) {
        if (layout) addSphericalMetadata(engine, recorder_.video, *layout, recorder_.video);
        return;
    }
    engine.log().error(recorder_.program + " " + howItEnded(*recorder_.end) + " on the recording " + recorder_.video +
                       "; its output is in " + recorder_.log +
                       indentedLines(lastLines(recorder_.log, kFailureTailLines)));
    failures_.push_back("the recorder's ffmpeg " + howItEnded(*recorder_.end));
}

void ToolRunWatcher::addSphericalMetadata(Engine& engine, const std::string& file, const SphericalLayout& layout,
                                          const std::string& video) {
    try {
        halocast::addSphericalMetadata(file, layout);
    } catch (const SphericalVideoError& err) {
        engine.log().error(SphericalVideoError(video, err.reason()).what());
        failures_.push_back("spherical metadata not written");
        return;
    }
    const char* stereo = layout.stereo == StereoLayout::TopBottom   ? "top/bottom stereo"
                         : layout.stereo == StereoLayout::LeftRight ? "side-by-side stereo"
                                                                    : "mono";
    engine.log().info("spherical metadata: " + video + " (equirectangular " + (layout.frontHalf ? "180°, " : "360°, ") +
                      stereo + ")");
}

void ToolRunWatcher::stop() {
    for (EncoderRun& run : runs_)
        if (!run.end) run.stopped = true;
    if (recorder_.pid >= 0 && !recorder_.end) recorder_.stopped = true;
}

bool ToolRunWatcher::running() const {
    // A recording still under way keeps its input open; it is not waited for here (the
    // command line closes it when it waits for the tracked runs).
    if (recorder_.pid >= 0 && recorder_.inputClosed && !recorder_.end) return true;
    return std::any_of(runs_.begin(), runs_.end(), [](const EncoderRun& r) { return !r.end; });
}

std::optional<ToolRunWatcher::Recording> ToolRunWatcher::recording() const {
    if (!recorder_.end || !recorder_.end->succeeded() || recorder_.failureListed) return std::nullopt;
    return Recording{recorder_.video, recorder_.frames};
}

}  // namespace halocast
