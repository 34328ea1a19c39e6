#pragma once
// AudioPassCapture: the scene's sound recorded into the WAV file fullPath + "/" + Folder +
// ".wav" while the scene runs in real time (captureAudio); nothing is rendered.
//
// The start opens the file and sets recOutput (VRCapture::beginAudioPass()); from then on
// the audio thread appends every block (VRCapture::onAudioFilter()). Game time is not
// capped while the pass records, so that it keeps up with the sound. The pass ends once
// the whole seconds of the sequence (NumberOfFramesToRender / FPS) have passed and their
// sound is in the file: recOutput is cleared, the header written (WriteHeader()) and the
// cap put back. The Escape abort and the component's destruction end it the same way, so
// what was recorded stays a valid WAV file.

#include "capture/CaptureMode.h"

namespace halocast {

class AudioPassCapture final : public CaptureMode {
public:
    using CaptureMode::CaptureMode;

    void start() override;
    void update() override { abortOnEscape(); }
    void lateUpdate() override;
    // Clears recOutput and completes the file, if the pass still records.
    void stop() override;
    RunState runState() const override { return endingRunState(); }
    void report(CaptureReport& r) const override;

private:
    // The engine's cap on a frame's delta before the pass lifted it.
    double savedMaximumDelta_ = 1.0 / 3.0;
};

}  // namespace halocast
