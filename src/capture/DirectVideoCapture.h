#pragma once
// DirectVideoCapture: the main camera's own view as a numbered frame sequence, encoded
// at the end (panoramaType VideoCapture); no rig is built.
//
// The start prepares the supersampled target, the filter and the capture frame rate
// (VRCapture::VideoRenderPrepare()). Each frame update watches for Escape; each late
// frame update has the end of its frame render, filter, read back and write the files
// that are due, and once they all are, opens the folder and runs the encoder
// (VRCapture::RenderVideo()). With HalocastRT the loop runs in real time and the files
// follow game time, so its progress counts the video's frames.

#include "capture/CaptureMode.h"

namespace halocast {

class DirectVideoCapture final : public CaptureMode {
public:
    using CaptureMode::CaptureMode;

    void start() override;
    void update() override { abortOnEscape(); }
    void lateUpdate() override;
    RunState runState() const override { return endingRunState(); }
    void report(CaptureReport& r) const override;
};

}  // namespace halocast
