#include "capture/DirectVideoCapture.h"
#include "capture/CaptureRun.h"
#include "capture/VRCapture.h"

namespace halocast {

void DirectVideoCapture::start() { capture_.VideoRenderPrepare(); }

void DirectVideoCapture::lateUpdate() {
    if (!run().notStarted) capture_.RenderVideo();
}

void DirectVideoCapture::report(CaptureReport& r) const { reportSequence(r, capture_.encodeToMp4); }

}  // namespace halocast
