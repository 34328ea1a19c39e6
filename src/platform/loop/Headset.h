#pragma once
// Headset: the seam between the frame loop and head-mounted rendering (xr/ implements
// it). When it is on, a camera that draws to the display and has a stereo eye target is
// drawn once per eye it targets into that eye's texture, and the two eye textures are
// shown side by side on the display before the UI. When it is off (the default
// NoHeadset), cameras draw to the display as they always do. It draws through the
// engine's render backend (RenderBackend::renderView, clear, guiDrawTexture), whichever
// backend that is.
//
// The eye-texture resolution scale multiplies the eye textures' base size; it takes
// effect when they are next made (at the first frame with the headset on), so it is set
// at the start. Main thread only.

#include "platform/scene/Transform.h"

namespace halocast {

class Camera;
class Engine;

class Headset {
public:
    virtual ~Headset() = default;

    virtual bool isOn() const = 0;
    virtual void setOn(bool on) = 0;
    float eyeTextureResolutionScale() const { return eyeScale_; }
    virtual void setEyeTextureResolutionScale(float scale) { eyeScale_ = scale; }
    // Distance between the eyes, metres (the scene's, set when it loads).
    float ipd() const { return ipd_; }
    void setIpd(float metres) { ipd_ = metres; }
    // The head's rotation relative to the head camera's own transform.
    virtual Quat headRotation() const { return Quat(1, 0, 0, 0); }
    // The same in frame `frame` (the gaze pointer asks before the frame is drawn).
    virtual Quat headRotationAt(long /*frame*/) const { return headRotation(); }

    // Frame step 4 (and a camera's render()): the engine offers every camera here first
    // (Engine::renderCamera). Draws `camera` per eye when the headset takes it; false
    // when the camera should draw as usual.
    virtual bool renderCamera(Engine& engine, Camera& camera) = 0;
    // Frame step 5, after the GUI hooks and before the screen-space UI: the eyes onto
    // the display.
    virtual void present(Engine& engine) = 0;

private:
    float eyeScale_ = 1.0f;
    float ipd_ = 0.064f;
};

// Never on; keeps the scale it is given.
class NoHeadset final : public Headset {
public:
    bool isOn() const override { return false; }
    void setOn(bool) override {}
    bool renderCamera(Engine&, Camera&) override { return false; }
    void present(Engine&) override {}
};

}  // namespace halocast
