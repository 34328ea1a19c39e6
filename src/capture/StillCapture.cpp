#include "capture/StillCapture.h"
#include "capture/CaptureRun.h"
#include "capture/VRCapture.h"
#include "render/Rig.h"

#include "platform/input/Input.h"
#include "platform/loop/Engine.h"
#include "platform/os/Preferences.h"
#include "platform/scene/Camera.h"

#include <algorithm>

namespace halocast {

namespace {
// Frames of a still: the window of written frames stays open for them.
constexpr int kStillWindow = 1000000000;
}  // namespace

void StillCapture::lateUpdate() {
    if (run().notStarted) return;
    VRCapture& c = capture_;
    if (c.engine().input().keyDown(c.captureKey) && !c.waitRenderFinish) {
        c.step = 1;
        ++taken_;
    }
    c.NumberOfFramesToRender = kStillWindow;
    switch (c.step) {
        case 1: prepare(); break;
        case 2: capture(); break;
        case 3: cleanUp(); break;
        default: break;
    }
}

void StillCapture::prepare() {
    VRCapture& c = capture_;
    if (auto fault = c.checkPanoramaSettings()) {
        c.engine().log().error(*fault);
        c.step = 0;
        failed_ = true;
        return;
    }
    c.waitRenderFinish = true;
    c.cam.reset();  // set again by PreparePano together with restoreFOV
    try {
        // Level before the faces render in this frame: step 2 reads them back.
        if (c.alignPanoramaWithHorizont) c.levelWithHorizon();
        c.PreparePano();
        antiAliasFaces();
        c.RenderPano();
        c.readHighQualityAhead();
    } catch (...) {
        // Take down what was built and go back to idle, so that the next press starts
        // afresh instead of the cycle rebuilding in every frame. The engine logs why.
        c.releaseStillResources();
        c.engine().time().setCaptureFramerate(0);
        c.step = 0;
        c.waitRenderFinish = false;
        failed_ = true;
        throw;
    }
    c.step = 2;
}

void StillCapture::capture() {
    VRCapture& c = capture_;
    bool captured = false;
    try {
        if (c.alignPanoramaWithHorizont) c.levelWithHorizon();
        captured = c.renderFrame();
    } catch (...) {
        // The still failed; the cycle still stops the capture frame rate and cleans up.
        idleFaces();
        c.engine().time().setCaptureFramerate(0);
        c.step = 3;
        failed_ = true;
        throw;
    }
    idleFaces();
    if (captured) c.engine().log().info("Panorama Captured");
    c.engine().time().setCaptureFramerate(0);
    c.step = 3;
}

void StillCapture::cleanUp() {
    VRCapture& c = capture_;
    c.releaseStillResources();
    try {
        c.runMetadataTool();
    } catch (...) {
        c.step = 0;
        c.waitRenderFinish = false;
        throw;
    }
    c.step = 0;
    c.waitRenderFinish = false;
}

void StillCapture::antiAliasFaces() {
    VRCapture& c = capture_;
    const int samples = std::clamp(c.engine().prefs().getInt("stillMsaaSamples", kStillMsaaSamples), 1, 16);
    for (const FaceSlot& s : faceSlots())
        if (Camera* face = (c.*s.camera).get()) face->msaaSamples = samples;
}

void StillCapture::idleFaces() {
    VRCapture& c = capture_;
    for (const FaceSlot& s : faceSlots())
        if (Camera* face = (c.*s.camera).get()) face->enabled = false;
}

RunState StillCapture::runState() const {
    const VRCapture& c = capture_;
    if (run().notStarted) return RunState::Failed;
    if (c.step != 0 || c.waitRenderFinish) return RunState::Working;
    if (c.engine().input().scriptPending(c.engine().time().frameCount())) return RunState::Working;
    return failed_ ? RunState::Failed : RunState::Finished;
}

void StillCapture::report(CaptureReport& r) const {
    const VRCapture& c = capture_;
    r.kind = CaptureReport::Kind::Still;
    r.lastStill = run().tally->lastWritten;
    if (r.outcome == CaptureReport::Outcome::Working && c.step == 0 && !c.waitRenderFinish)
        r.outcome = CaptureReport::Outcome::Finished;
    if (failed_) r.failures.push_back("a still could not be taken");
    if (taken_ == 0) {
        const std::string key = fieldvalue::keyName(c.captureKey);
        r.notes.push_back("no still taken: press " + key + ", or pass --press " + key + "@F");
    }
}

}  // namespace halocast
