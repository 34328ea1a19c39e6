// Progress and completion of an animation capture, and the on-screen preview.

#include "capture/HalocastInterface.h"
#include "capture/VRCapture.h"

#include "platform/gpu/Rect.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/loop/Engine.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/TypeRegistry.h"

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
    // this frame's routine pass: the sequence is complete. These steps run once, each on
    // its own: one that fails is logged and listed, and the others still run.
    if (openDestinationFolder) completionStep("the folder run could not start", [&] { openOutputFolder(); });
    if (encodeToMp4) completionStep("no video was made", [&] { runEncoder(true); });
    if (mailme) completionStep("the mail was not sent", [&] { SendEmail(); });
    engine().log().info("elapsed: " + floatText(float(engine().time().realtimeSinceStartup())) + " s");
}

template <class Step>
void VRCapture::completionStep(const char* failure, Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        engine().log().error(e.what());
        failures_.push_back(failure);
    }
}

CaptureReport VRCapture::report() const {
    CaptureReport r;
    r.object = object().path();
    r.framesRun = framesRun_;
    r.outputFolder = fullPath;
    r.filesWritten = tally_->written;
    r.encoders = encoderRuns_;
    r.failures = failures_;
    switch (kind_) {
        case Kind::Animation: r.kind = CaptureReport::Kind::Sequence; break;
        case Kind::Still: r.kind = CaptureReport::Kind::Still; break;
        default: r.kind = CaptureReport::Kind::Other; break;
    }
    r.sequenceFrames = r.kind == CaptureReport::Kind::Sequence ? NumberOfFramesToRender : 0;
    r.videoAsked = r.kind == CaptureReport::Kind::Sequence && encodeToMp4;
    if (r.kind == CaptureReport::Kind::Still) r.lastStill = tally_->lastWritten;
    if (notStarted_)
        r.outcome = CaptureReport::Outcome::NotStarted;
    else if (aborted_)
        r.outcome = CaptureReport::Outcome::Aborted;
    else if (sequenceDone_ || (kind_ == Kind::Still && step == 0 && !waitRenderFinish))
        r.outcome = CaptureReport::Outcome::Finished;
    else
        r.outcome = CaptureReport::Outcome::Working;
    if (notStarted_) r.failures.insert(r.failures.begin(), "the capture did not start");
    if (tally_->failed > 0)
        r.failures.push_back(std::to_string(tally_->failed) + (tally_->failed == 1 ? " frame" : " frames") +
                             " could not be written");
    if (kind_ == Kind::Still && stillFailed_) r.failures.push_back("a still could not be taken");
    if (kind_ == Kind::Audio && sequenceDone_) {
        r.soundFile = fullPath + Folder + ".wav";
        r.soundSeconds = FPS != 0 ? NumberOfFramesToRender / FPS : 0;
    }
    if (kind_ == Kind::Still && stillsTaken_ == 0) {
        const std::string key = fieldvalue::keyName(captureKey);
        r.notes.push_back("no still taken: press " + key + ", or pass --press " + key + "@F");
    }
    return r;
}

// The GUI pass: the last read-back panorama, fitted into 300 x 300 pixels at the display's
// top-left corner, without blending. Nothing before the first readback.
void VRCapture::onGui() {
    if (preview_)
        engine().renderer().guiDrawTexture({0.0f, 0.0f, float(kPreviewSide), float(kPreviewSide)}, *preview_, true,
                                           false);
}

}  // namespace halocast
