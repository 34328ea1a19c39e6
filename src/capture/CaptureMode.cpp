/*
 * Holds what the capture modes share: building and steering the camera rig, aborting on Escape,
 * and turning the run's flags into a state and a report. The flags live in the CaptureRun reached
 * through the capture, so a failure noted at the start decides the state reported later.
 */
#include "capture/CaptureMode.h"
#include "capture/CaptureRun.h"
#include "capture/VRCapture.h"

#include "platform/input/Input.h"
#include "platform/loop/Engine.h"

#include <algorithm>

namespace halocast {

CaptureRun& CaptureMode::run() const { return capture_.run(); }

void CaptureMode::startRig() {
    if (auto fault = capture_.checkPanoramaSettings()) {
        capture_.engine().log().error(*fault);
        run().notStarted = true;
        return;
    }
    try {
        capture_.PreparePano();
        capture_.RenderPano();
    } catch (...) {
        // A rig that was not built cannot capture: later frames write nothing instead
        // of failing once per frame. The engine logs the error.
        run().notStarted = true;
        throw;
    }
}

// The rig check matters after a failed start or an abort, when there may be no rig to aim.
void CaptureMode::steerRig() {
    if (capture_.isStereo() && capture_.rig) capture_.reAimStereoCameras();
    abortOnEscape();
}

void CaptureMode::abortOnEscape() {
    Engine& e = capture_.engine();
    if (!e.input().keyDown(Key::Escape)) return;
    e.log().info("Render Aborted");
    capture_.enabled = false;
    run().aborted = true;
    // What the audio pass recorded so far stays a valid WAV file.
    stop();
    // The mode's virtual stop() has already run, so it could still use these objects.
    e.destroy(capture_.renderPanorama);
    e.destroy(capture_.panoramaCam);
    e.destroy(capture_.rig);
    e.time().setCaptureFramerate(0);
}

RunState CaptureMode::endingRunState() const {
    // A failed start outranks the other flags: aborting afterwards still reports Failed.
    if (run().notStarted) return RunState::Failed;
    return run().aborted || run().complete ? RunState::Finished : RunState::Working;
}

void CaptureMode::reportSequence(CaptureReport& r, bool videoAsked) const {
    r.kind = CaptureReport::Kind::Sequence;
    r.sequenceFrames = capture_.NumberOfFramesToRender;
    r.direct = capture_.ImageFormatType == VRFormatList::Direct;
    r.videoAsked = videoAsked && !r.direct;
    const auto [first, last] = capture_.sequenceNumbers();
    r.sequence = {first, last};
    if (const auto& selection = run().selection; selection.first) {
        r.range = CaptureReport::FileRange{std::max(first, *selection.first), lastSelected()};
        // With 100 frames to render and 9 as the last selected number, this gives min(100, 11) =
        // 11 frames.
        r.sequenceFrames = int(std::min<long>(capture_.NumberOfFramesToRender, r.range->last + 2));
    }
}

// Dereferences the selection's last number, so call it only when a selection is set.
long CaptureMode::lastSelected() const { return std::min(*run().selection.last, capture_.sequenceNumbers().second); }

}  // namespace halocast
