#include "capture/ToolRunWatcher.h"
#include "capture/ToolRuns.h"

#include "platform/loop/Engine.h"
#include "platform/os/Process.h"
#include "platform/video/FramePipeRecorder.h"

#include <algorithm>
#include <filesystem>

namespace halocast {

void ToolRunWatcher::watch(Engine& engine, Component* recorder, const std::optional<SphericalLayout>& recordingLayout) {
    engine.processes().trackedRunning();
    watchRecorder(engine, recorder, recordingLayout);
    for (EncoderRun& run : runs_)
        if (!run.end) watchEncoder(engine, run);
}

void ToolRunWatcher::watchEncoder(Engine& engine, EncoderRun& run) {
    ProcessLauncher& launcher = engine.processes();
    // The progress report: blocks of key=value lines, each block ending in
    // "progress=continue" or "progress=end".
    run.progressPart += launcher.takeOutput(run.pid);
    std::size_t lineEnd;
    while ((lineEnd = run.progressPart.find('\n')) != std::string::npos) {
        const std::string line = trimLineEnd(run.progressPart.substr(0, lineEnd));
        run.progressPart.erase(0, lineEnd + 1);
        if (line.rfind("frame=", 0) == 0) {
            try {
                run.framesDone = std::max(run.framesDone, std::stoi(line.substr(6)));
            } catch (const std::exception&) {
            }
        }
    }
    const std::optional<RunEnd> end = launcher.ended(run.pid);
    if (!end) return;
    run.end = end;
    if (end->succeeded()) {
        // An interrupted run does no further work on what it left.
        if (run.spherical && !run.stopped) addSphericalMetadata(engine, run.video, *run.spherical);
        return;
    }
    if (run.stopped) {
        // What it wrote before it was stopped is no video; nothing else writes there.
        std::error_code ec;
        std::filesystem::remove(run.video, ec);
        return;
    }
    engine.log().error(run.program + " " + howItEnded(*end) + "; its output is in " + run.log.string() +
                       indentedLines(lastLines(run.log, kFailureTailLines)));
    failures_.push_back("ffmpeg " + howItEnded(*end));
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
        if (layout) addSphericalMetadata(engine, recorder_.video, *layout);
        return;
    }
    engine.log().error(recorder_.program + " " + howItEnded(*recorder_.end) + " on the recording " + recorder_.video +
                       "; its output is in " + recorder_.log +
                       indentedLines(lastLines(recorder_.log, kFailureTailLines)));
    failures_.push_back("the recorder's ffmpeg " + howItEnded(*recorder_.end));
}

void ToolRunWatcher::addSphericalMetadata(Engine& engine, const std::string& video, const SphericalLayout& layout) {
    try {
        halocast::addSphericalMetadata(video, layout);
    } catch (const SphericalVideoError& err) {
        engine.log().error(err.what());
        failures_.push_back("spherical metadata not written");
        return;
    }
    const char* stereo = layout.stereo == StereoLayout::TopBottom   ? "top/bottom stereo"
                         : layout.stereo == StereoLayout::LeftRight ? "side-by-side stereo"
                                                                    : "mono";
    engine.log().info("spherical metadata: " + video + " (equirectangular " +
                      (layout.frontHalf ? "180°, " : "360°, ") + stereo + ")");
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
