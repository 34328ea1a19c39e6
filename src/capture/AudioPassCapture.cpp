#include "capture/AudioPassCapture.h"
#include "capture/CaptureRun.h"
#include "capture/VRCapture.h"

#include "platform/loop/Engine.h"

#include <limits>

namespace halocast {

void AudioPassCapture::start() {
    capture_.beginAudioPass();
    if (!capture_.recOutputValue()) return;
    // The pass runs in real time, and its sound plays in real time from the first frame:
    // game time must not fall behind it when a frame runs long, or the scene's sounds
    // would land later in the file than their game time.
    Time& time = capture_.engine().time();
    savedMaximumDelta_ = time.maximumDeltaTime;
    time.maximumDeltaTime = std::numeric_limits<double>::infinity();
}

void AudioPassCapture::lateUpdate() {
    VRCapture& c = capture_;
    // The WAV file covers the whole seconds of the sequence: N / FPS, truncated (0 when
    // FPS is 0). The audio thread may be some blocks behind the frame when those seconds
    // have passed (a loaded machine): the pass waits for them, up to a second more, so the
    // file is not cut short.
    if (!c.recOutputValue()) return;
    const double seconds = double(float(c.FPS != 0 ? c.NumberOfFramesToRender / c.FPS : 0));
    const double now = c.engine().time().timeSinceLevelLoad();
    if (now > seconds && (c.fileStream.complete() || now > seconds + 1.0)) {
        stop();
        run().complete = true;
    }
}

void AudioPassCapture::stop() {
    VRCapture& c = capture_;
    if (!c.recOutputValue()) return;
    c.setRecOutput(false);
    c.WriteHeader();
    c.engine().audio().setAmbisonicMicrophone(false);
    c.engine().time().maximumDeltaTime = savedMaximumDelta_;
}

void AudioPassCapture::report(CaptureReport& r) const {
    if (!run().complete) return;
    const VRCapture& c = capture_;
    r.soundFile = c.fullPath + c.Folder + ".wav";
    r.soundSeconds = c.FPS != 0 ? c.NumberOfFramesToRender / c.FPS : 0;
}

}  // namespace halocast
