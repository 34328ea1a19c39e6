#pragma once
// CaptureRun: what one VRCapture's run has done so far, shared by its capture mode
// (capture/CaptureMode.h), the record's operations and report(). The record makes it in
// its constructor and owns it for its whole life. Main thread only, apart from
// `audioLog`, which the audio thread reads while recOutput is set (it is set before).

#include "capture/CaptureReport.h"
#include "capture/ToolRunWatcher.h"
#include "capture/VRCapture.h"

#include <memory>
#include <string>
#include <vector>

namespace halocast {

class Log;
class RenderTexture;
class Texture;

struct CaptureRun {
    CaptureRun() = default;
    CaptureRun(const CaptureRun&) = delete;
    CaptureRun& operator=(const CaptureRun&) = delete;

    // ---- Outcome -------------------------------------------------------------------------
    bool notStarted = false;  // the settings or the set-up kept the capture from starting
    bool aborted = false;     // Escape
    bool complete = false;    // a sequence, a direct video or an audio pass is done
    long framesRun = 0;       // frames whose late frame update ran
    // Short phrases for the summary ("ffmpeg exited with status 3"), in the order they
    // happened; each was logged as an error line when it was listed.
    std::vector<std::string> failures;

    // ---- Files and tool runs -----------------------------------------------------------
    // Which files of a sequence this run writes (selectFiles(), before the start hook).
    VRCapture::FileSelection selection;
    // The files of the save routines, which may outlive a frame of the capture.
    std::shared_ptr<WriteTally> tally = std::make_shared<WriteTally>();
    // The still whose save routine saveFrame() started last, for its metadata run.
    struct Still {
        std::string path;
        int width = 0, height = 0;  // pixels
    } still;
    ToolRunWatcher tools{failures};

    // ---- Readback ----------------------------------------------------------------------
    // What the high-quality readback last bound to HQMat's _Main (it may since have been
    // replaced in screenShot), so that the clean-up of a still unbinds it too.
    std::weak_ptr<Texture> hqMainBound;
    // The GUI preview: the last read-back panorama, fitted into the preview's square;
    // owned by the capture, never pooled.
    std::shared_ptr<RenderTexture> preview;

    // ---- Audio pass --------------------------------------------------------------------
    // The log the audio thread reports to, set before recOutput is first set.
    Log* audioLog = nullptr;
};

}  // namespace halocast
