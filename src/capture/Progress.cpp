// Progress and completion of an animation capture, and the on-screen preview.

#include "capture/HalocastInterface.h"
#include "capture/VRCapture.h"

#include "platform/gpu/Rect.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/loop/Engine.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace halocast {

namespace {

// The float's integer part as a 32-bit int; a value beyond int (or not a number, as the
// estimate of the first frame is) gives 0 instead of an undefined conversion.
int toInt(float v) {
    if (!std::isfinite(v) || std::fabs(v) >= float(std::numeric_limits<int>::max())) return 0;
    return int(v);
}

std::string floatText(float v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

void VRCapture::CounterPost() {
    const long i = frameIndex();
    const int n = NumberOfFramesToRender;

    const int total = toInt(float(n) / float(FPS));
    sequenceLength = std::to_string(total / 60) + " min. " + std::to_string(total % 60) + " sec. ";

    if (i < n) {
        // Average time per frame so far, counted from the application's start, times the
        // frames still to come. The first frame has no average yet: its estimate is 0.
        const float t = float(engine().time().realtimeSinceStartup());
        remainingTime = i > 0 ? t / float(i) * float(n - i) : 0.0f;
        const int r = toInt(remainingTime);
        minutesRemain = r / 60;
        secondsRemain = r % 60;

        SceneObject& unwrap = renderPanorama.require("renderPanorama (the unwrap object)");
        auto* hi = unwrap.getComponent<HalocastInterface>();
        if (!hi) throw std::runtime_error("unwrap object '" + unwrap.name() + "' has no HalocastInterface");
        hi->progressInd = float(i) / float(n);
        hi->timeCounterText = " Remaining time: " + std::to_string(minutesRemain) + " min. " +
                              std::to_string(secondsRemain) + " sec.";
        hi->height = resolutionH;
        hi->width = resolution;
        if (panoramaType == VRModeList::EquidistantStereo) hi->height = resolutionH / 2;
        if (panoramaType == VRModeList::EquidistantStereoSBS) hi->width = resolution / 2;
        return;
    }
    if (i != n) return;

    // The last frame went to the writer in the frame before and its file is written in
    // this frame's routine pass: the sequence is complete. These steps run once; a step
    // that fails ends them for good.
    if (openDestinationFolder) openOutputFolder();
    if (encodeToMp4) runEncoder(true);
    if (mailme) SendEmail();
    engine().log().info(floatText(float(engine().time().realtimeSinceStartup())));
}

// Sends the completion notice; returns once the server accepted it. Not built yet: one
// line instead, and no mail.
void VRCapture::SendEmail() {
    engine().log().error("VRCapture on '" + object().path() + "': the completion mail is not built yet; no mail sent");
}

// The GUI pass: the last read-back panorama, fitted into 300 x 300 pixels at the display's
// top-left corner, without blending. Nothing before the first readback.
void VRCapture::onGui() {
    if (preview_)
        engine().renderer().guiDrawTexture({0.0f, 0.0f, float(kPreviewSide), float(kPreviewSide)}, *preview_, true,
                                           false);
}

}  // namespace halocast
