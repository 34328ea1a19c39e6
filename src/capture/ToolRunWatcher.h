#pragma once
// ToolRunWatcher: the tracked tool runs of one capture from their start to their end —
// the encoder runs its completion started, and the encoder run of the frame-pipe
// recorder on its panorama camera. It reads their progress, notices the ones that
// ended, reports a failure (one error line naming the program, its status and its log,
// then the log's last lines, and a short phrase in the capture's failures), writes the
// spherical metadata into the videos they made and puts each finished video in place
// (EncoderRun::output), and knows which runs an interrupted run stopped. An encoder run
// that exits 0 with fewer frames than it was given, or with an empty file, has failed
// too; one whose progress report stays silent for the preference EncoderTimeout
// (ToolRuns.h) is ended and has failed. Never waits for a run. Main thread only.

#include "capture/CaptureReport.h"

#include "platform/video/SphericalVideo.h"

#include <optional>
#include <string>
#include <vector>

namespace halocast {

class Component;
class Engine;

class ToolRunWatcher {
public:
    // `failures` is the capture's list of failures, which outlives the watcher.
    explicit ToolRunWatcher(std::vector<std::string>& failures) : failures_(failures) {}
    ToolRunWatcher(const ToolRunWatcher&) = delete;
    ToolRunWatcher& operator=(const ToolRunWatcher&) = delete;

    // An encoder run just started, to be followed from now on.
    void add(EncoderRun run) { runs_.push_back(std::move(run)); }

    // VRCapture::watchToolRuns(). `recorder` is the capture's frame-pipe recorder
    // (camCaptureComponent; nullptr once it is gone, or when there is none), and
    // `recordingLayout` how its video lies on the sphere (none: it gets no metadata).
    void watch(Engine& engine, Component* recorder, const std::optional<SphericalLayout>& recordingLayout);
    // VRCapture::stopToolRuns(): the runs still going are about to be ended.
    void stop();
    // An encoder run, or a recording whose input was closed, has not ended yet.
    bool running() const;
    // There is a run or a recording to follow.
    bool watching() const { return !runs_.empty() || recorder_.pid >= 0; }
    const std::vector<EncoderRun>& runs() const { return runs_; }

    // The frame-pipe recorder's video, once its encoder exited with status 0 and the
    // recording did not fail.
    struct Recording {
        std::string video;
        int frames = 0;  // frames the recorder wrote down the pipe
    };
    std::optional<Recording> recording() const;

private:
    void watchRecorder(Engine& engine, Component* recorder, const std::optional<SphericalLayout>& layout);
    void watchEncoder(Engine& engine, EncoderRun& run);
    // The spherical metadata of a finished panorama video, written into `file` (the
    // encoder's output, which becomes `video`); a failure is one error line and
    // "spherical metadata not written".
    void addSphericalMetadata(Engine& engine, const std::string& file, const SphericalLayout& layout,
                              const std::string& video);

    std::vector<std::string>& failures_;
    std::vector<EncoderRun> runs_;
    // The frame-pipe recorder's encoder run, as watch() last saw it (the recorder goes
    // with the panorama camera; its run may outlive it).
    struct RecorderWatch {
        ProcessId pid = -1;
        std::string program, video, log;
        bool inputClosed = false;  // recording finished or failed: the run is winding up
        bool stopped = false;      // ended because the whole run was interrupted
        int frames = 0;            // frames the recorder wrote down the pipe
        bool failureListed = false;
        std::optional<RunEnd> end;
    } recorder_;
};

}  // namespace halocast
