#pragma once
// AudioPassCapture: the scene's sound recorded into the WAV file fullPath + "/" + Folder +
// ".wav" while the scene runs in real time (captureAudio); nothing is rendered.
//
// The start opens the recording and sets recOutput (VRCapture::beginAudioPass()); from
// then on the audio thread appends every block (VRCapture::onAudioFilter()). The frames
// are paced to the audio clock: frame k of the pass begins once the recording holds k /
// FPS seconds of sound, so the loop runs at FPS frames per second of sound instead of
// spinning (a second late at most: without sound reaching the recording, the loop runs
// FPS frames per second of real time). Game time follows real time while the pass
// records, uncapped and without the run's fixed step, so that it keeps up with the sound.
//
// The pass ends once the whole seconds of the sequence (NumberOfFramesToRender / FPS) have
// passed and their sound is in the file: recOutput is cleared, the header written
// (WriteHeader()) and the file put in place under its name, replacing an older one. The
// Escape abort, the component's destruction and the end of the run before the pass's
// (VRCapture::interrupt()) end it the same way, except that what they cut short never
// replaces a recording already there: it goes to Folder + "_interrupted.wav" then. Until
// its end the recording is a hidden temporary, so an earlier finished file stays intact.

#include "capture/CaptureMode.h"

#include <chrono>
#include <string>

namespace halocast {

class AudioPassCapture final : public CaptureMode {
public:
    using CaptureMode::CaptureMode;

    void start() override;
    void update() override;
    void lateUpdate() override;
    // Clears recOutput and completes the file as cut short, if the pass still records.
    void stop() override;
    RunState runState() const override { return endingRunState(); }
    void report(CaptureReport& r) const override;

private:
    // Clears recOutput, writes the header and puts the file in place (`complete`: under
    // its name; otherwise where it replaces nothing).
    void finish(bool complete);
    // Waits until the recording holds the sound of the frames before this one.
    void pace();

    // The engine's cap on a frame's delta, and the run's fixed step, before the pass lifted
    // them.
    double savedMaximumDelta_ = 1.0 / 3.0;
    int savedFixedStep_ = 0;
    // Real time at the start, for the pace when no sound reaches the recording.
    std::chrono::steady_clock::time_point started_{};
    // The file the pass left, and the seconds of sound in it.
    std::string written_;
    double writtenSeconds_ = 0;
};

}  // namespace halocast
