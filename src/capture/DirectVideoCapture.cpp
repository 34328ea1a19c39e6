#include "capture/DirectVideoCapture.h"
#include "capture/CaptureRun.h"
#include "capture/VRCapture.h"

namespace halocast {

void DirectVideoCapture::start() { capture_.VideoRenderPrepare(); }

void DirectVideoCapture::lateUpdate() {
    if (!run().notStarted) capture_.RenderVideo();
}

void DirectVideoCapture::report(CaptureReport& r) const {
    reportSequence(r, capture_.encodeToMp4);
    // A real-time capture's progress is the video's frames whose time has come, not the
    // loop's frames.
    if (capture_.captureType == VRCaptureList::HalocastRT) r.framesRun = run().videoNext + 1;
}

}  // namespace halocast
