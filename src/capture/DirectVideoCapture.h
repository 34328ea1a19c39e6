#pragma once
// DirectVideoCapture: the main camera's own view as a numbered frame sequence, encoded
// at the end (panoramaType VideoCapture); no rig is built.
//
// The start prepares the supersampled target, the filter and the capture frame rate
// (VRCapture::VideoRenderPrepare()). Each frame update watches for Escape; each late
// frame update renders, filters, reads back and writes the frame of the window, and once
// the window is past, opens the folder and runs the encoder (VRCapture::RenderVideo()).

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
