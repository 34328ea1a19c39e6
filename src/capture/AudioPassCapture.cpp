#include "capture/AudioPassCapture.h"
#include "capture/CaptureRun.h"
#include "capture/VRCapture.h"

#include "platform/loop/Engine.h"
#include "platform/os/Files.h"

#include <algorithm>
#include <limits>

namespace halocast {

namespace {

// How far the pace lets a frame wait beyond its time for sound that does not come (no
// listener on the capture's object, a device that stalls).
constexpr std::chrono::seconds kSoundLate{1};

}  // namespace

void AudioPassCapture::start() {
    capture_.beginAudioPass();
    if (!capture_.recOutputValue()) return;
    // The pass runs in real time, and its sound plays in real time from the first frame:
    // game time must not fall behind it when a frame runs long, or the scene's sounds
    // would land later in the file than their game time.
    Time& time = capture_.engine().time();
    savedMaximumDelta_ = time.maximumDeltaTime;
    time.maximumDeltaTime = std::numeric_limits<double>::infinity();
    savedFixedStep_ = time.fixedStep();
    time.setFixedStep(0);
    started_ = std::chrono::steady_clock::now();
}

void AudioPassCapture::update() {
    pace();
    abortOnEscape();
}

void AudioPassCapture::pace() {
    const VRCapture& c = capture_;
    if (!c.recOutputValue() || c.FPS <= 0 || c.outputRate <= 0) return;
    const long k = c.frameIndex();
    if (k <= 0) return;
    // Frame k begins once the recording holds the first k / FPS seconds: whole sample
    // frames of every channel, in integers (no drift).
    const std::uint64_t frames = std::uint64_t(k) * std::uint64_t(c.outputRate) / std::uint64_t(c.FPS);
    const std::uint64_t samples = frames * std::max<std::uint64_t>(1, c.achannels);
    const auto due = started_ +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(double(k) / double(c.FPS))) +
                     kSoundLate;
    c.fileStream.waitForSamples(samples, due);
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
        finish(true);
        run().complete = true;
    }
}

void AudioPassCapture::stop() { finish(false); }

void AudioPassCapture::finish(bool complete) {
    VRCapture& c = capture_;
    if (!c.recOutputValue()) return;
    c.setRecOutput(false);
    // A pass cut short replaces no recording: the one already there may be a whole pass.
    std::string target = c.fullPath + c.Folder + ".wav";
    if (!complete && fileExists(target)) target = c.fullPath + c.Folder + "_interrupted.wav";
    if (c.WriteHeader(target)) {
        written_ = target;
        const std::uint64_t samples = c.fileStream.samples();
        const double perSecond = double(std::max(1, c.outputRate)) * double(std::max<std::uint16_t>(1, c.achannels));
        writtenSeconds_ = double(samples) / perSecond;
    }
    c.engine().audio().setAmbisonicMicrophone(false);
    Time& time = c.engine().time();
    time.maximumDeltaTime = savedMaximumDelta_;
    time.setFixedStep(savedFixedStep_);
}

void AudioPassCapture::report(CaptureReport& r) const {
    if (written_.empty()) return;
    r.soundFile = written_;
    r.soundSeconds = writtenSeconds_;
}

}  // namespace halocast
