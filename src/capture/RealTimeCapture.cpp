/*
 * Reads back and levels a live panorama late in each frame, and derives its run state from the
 * shared run flags.
 */
#include "capture/RealTimeCapture.h"
#include "capture/CaptureRun.h"
#include "capture/VRCapture.h"

namespace halocast {

void RealTimeCapture::lateUpdate() {
    VRCapture& c = capture_;
    // Runs ahead of the notStarted check, so only the rig test guards it.
    if (c.hQ && c.rig) c.screenShot = c.GetScreenshotHQ(true);
    if (run().notStarted) return;
    if (c.alignPanoramaWithHorizont) c.levelWithHorizon();
}

RunState RealTimeCapture::runState() const {
    // Tested first: a failed start outranks an abort.
    if (run().notStarted) return RunState::Failed;
    return run().aborted ? RunState::Finished : RunState::Endless;
}

}  // namespace halocast
