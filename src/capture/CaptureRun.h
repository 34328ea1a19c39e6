#pragma once
// CaptureRun: what one VRCapture's run has done so far, shared by its capture mode
// (capture/CaptureMode.h), the record's operations and report(). The record makes it in
// its constructor and owns it for its whole life. Main thread only, apart from
// `audioLog`, which the audio thread reads while recOutput is set (it is set before).

#include "capture/CaptureReport.h"
#include "capture/ToolRunWatcher.h"
#include "capture/VRCapture.h"
#include "output/SaveResources.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halocast {

class CpuUnwrap;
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
    // The completion of a sequence earlier runs wrote (VRCapture::encodeSequence()): no
    // frame runs, so nothing is said of rendering.
    bool joining = false;
    // Short phrases for the summary ("ffmpeg exited with status 3"), in the order they
    // happened; each was logged as an error line when it was listed.
    std::vector<std::string> failures;

    // ---- Files and tool runs -----------------------------------------------------------
    // Which files of a sequence this run writes (selectFiles(), before the start hook).
    VRCapture::FileSelection selection;
    // The files of the save routines, which may outlive a frame of the capture.
    std::shared_ptr<WriteTally> tally = std::make_shared<WriteTally>();
    // Recycled pixel copies and background folder syncs of those routines.
    std::shared_ptr<SaveResources> saves = std::make_shared<SaveResources>();
    // The still whose save routine saveFrame() started last, for its metadata run.
    struct Still {
        std::string path;
        int width = 0, height = 0;  // pixels
    } still;
    ToolRunWatcher tools{failures};
    // The completion notice waits for the outcome: it goes once the encoder runs of the
    // completion have ended (VRCapture::sendMailWhenDone()).
    bool mailPending = false;

    // ---- Readback ----------------------------------------------------------------------
    // What the high-quality readback last bound to HQMat's _Main (it may since have been
    // replaced in screenShot), so that the clean-up of a still unbinds it too.
    std::weak_ptr<Texture> hqMainBound;
    // The number of the file whose high-quality panorama is in screenShotHQ, read at the
    // end of the frame before the one that writes it (VRCapture::readHighQualityAhead()).
    std::optional<long> hqNumber;
    // The GUI preview: the last read-back panorama, fitted into the preview's square;
    // owned by the capture, never pooled.
    std::shared_ptr<RenderTexture> preview;
    // The unwrap on the CPU: its tables and face copies, made at the first readback that
    // uses it (render/CpuUnwrap.h).
    std::shared_ptr<CpuUnwrap> cpuUnwrap;

    // ---- Direct video --------------------------------------------------------------
    // The number of the next frame file, and the game time of the start hook's frame:
    // file n shows the scene at videoStart + n / FPS.
    long videoNext = 0;
    double videoStart = 0;

    // ---- Audio pass --------------------------------------------------------------------
    // The log the audio thread reports to, set before recOutput is first set.
    Log* audioLog = nullptr;
};

}  // namespace halocast
