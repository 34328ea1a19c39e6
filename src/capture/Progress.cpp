// Progress and completion of an animation capture, what a capture reports, and the
// on-screen preview.

#include "capture/CaptureMode.h"
#include "capture/CaptureRun.h"
#include "capture/HalocastInterface.h"
#include "capture/VRCapture.h"

#include "platform/gpu/Rect.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/loop/Engine.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/TypeRegistry.h"

#include <algorithm>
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
    // A run of some of the files leaves the completion to the run that joins the parts.
    if (run_->selection.first) return;

    // The last frame went to the writer in the frame before and its file is written in
    // this frame's routine pass: the sequence is complete.
    completionSteps(true);
}

void VRCapture::completionSteps(bool afterFrames) {
    // These steps run once, each on its own: one that fails is logged and listed, and the
    // others still run.
    if (afterFrames && openDestinationFolder)
        completionStep("the folder run could not start", [&] { openOutputFolder(); });
    // Direct frames are read back but written nowhere: there is nothing to encode.
    if (!afterFrames || (encodeToMp4 && ImageFormatType != VRFormatList::Direct))
        completionStep("no video was made", [&] { runEncoder(true); });
    run_->mailPending = mailme;
    sendMailWhenDone();
    // The time the frames took; a join of a written sequence ran none.
    if (afterFrames) engine().log().info("elapsed: " + floatText(float(engine().time().realtimeSinceStartup())) + " s");
}

void VRCapture::sendMailWhenDone() {
    if (!run_->mailPending) return;
    for (const EncoderRun& e : run_->tools.runs())
        if (!e.end) return;
    run_->mailPending = false;
    completionStep("the mail was not sent", [&] { SendEmail(); });
}

void VRCapture::completionStep(const char* failure, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        engine().log().error(e.what());
        run_->failures.push_back(failure);
    }
}

CaptureReport VRCapture::report() const {
    const CaptureRun& state = *run_;
    CaptureReport r;
    r.object = object().path();
    r.framesRun = state.framesRun;
    r.joining = state.joining;
    r.outputFolder = fullPath;
    r.filesWritten = state.tally->written;
    r.filesKept = state.tally->kept;
    r.encoders = state.tools.runs();
    r.failures = state.failures;
    if (state.notStarted) r.failures.insert(r.failures.begin(), "the capture did not start");
    if (state.tally->failed > 0)
        r.failures.push_back(std::to_string(state.tally->failed) + (state.tally->failed == 1 ? " frame" : " frames") +
                             " could not be written");
    if (state.notStarted)
        r.outcome = CaptureReport::Outcome::NotStarted;
    else if (state.aborted)
        r.outcome = CaptureReport::Outcome::Aborted;
    else if (state.complete)
        r.outcome = CaptureReport::Outcome::Finished;
    if (auto recording = state.tools.recording()) {
        r.recording = recording->video;
        r.recordingFrames = recording->frames;
    }
    if (mode_) mode_->report(r);
    return r;
}

// The GUI pass: the last read-back panorama, fitted into 300 x 300 pixels at the display's
// top-left corner, without blending. Nothing before the first readback.
void VRCapture::onGui() {
    if (const auto& preview = run_->preview)
        engine().renderBackend().guiDrawTexture({0.0f, 0.0f, float(kPreviewSide), float(kPreviewSide)}, *preview, true,
                                                false);
}

}  // namespace halocast
