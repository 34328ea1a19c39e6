#pragma once
// RealTimeCapture: the rig and the unwrap object rendered every frame, the panorama kept
// in textures and shown, no files (captureType HalocastRT).
//
// The start builds the rig and binds the faces (startRig()), without a capture frame rate.
// Each frame update re-aims a stereo rig and watches for Escape; each late frame update
// reads the panorama back with the scanline mode when hQ is set, then levels the camera.
// It never ends by itself.

#include "capture/CaptureMode.h"

namespace halocast {

class RealTimeCapture final : public CaptureMode {
public:
    using CaptureMode::CaptureMode;

    void start() override { startRig(); }
    void update() override { steerRig(); }
    void lateUpdate() override;
    // Endless, until the Escape abort finishes it.
    RunState runState() const override;
    void report(CaptureReport&) const override {}
};

}  // namespace halocast
