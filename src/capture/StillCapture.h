#pragma once
// StillCapture: one panorama file per press of the capture key (captureType StillImage).
//
// Nothing is prepared at the start. Each press runs the four-step cycle of `step` in the
// late frame updates of three frames in a row: 1 levels the camera, builds the rig and
// binds the faces (the frame of the press), 2 writes the still once the engine has
// rendered the faces (levelling again, which then changes nothing), 3 takes down what
// step 1 built, restores the field of view and runs the metadata tool on the file, then 0
// waits for the next press. Presses while waitRenderFinish is set are ignored. A still
// has no Escape abort.
//
// The faces render once per still, in the frame of the press: step 2 switches the face
// cameras off once the panorama is read back, so that they do not draw again in the two
// frames before step 3 takes them down.
//
// A still's faces are anti-aliased: step 1 gives every face camera the samples of the
// preference "stillMsaaSamples" (default kStillMsaaSamples, 1 turns it off), whatever
// "msaaSamples" says for sequences. One frame's faces cost little beside the wait for
// the file, and without it a mono panorama places a small object up to 0.08 px off at
// 4096 wide (0.04 with 4 samples; README, performance).

#include "capture/CaptureMode.h"

namespace halocast {

class StillCapture final : public CaptureMode {
public:
    static constexpr int kStillMsaaSamples = 4;

    using CaptureMode::CaptureMode;

    void lateUpdate() override;
    // Working while a still is under way or a scripted key press is still to come;
    // Finished when idle, Failed when a still of the run could not be taken.
    RunState runState() const override;
    void report(CaptureReport& r) const override;

private:
    void prepare();
    void antiAliasFaces();
    void idleFaces();
    void capture();
    void cleanUp();

    bool failed_ = false;  // a still of this run could not be taken
    int taken_ = 0;        // presses of the capture key that started a still
};

}  // namespace halocast
