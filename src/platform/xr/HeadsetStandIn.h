#pragma once
// HeadsetStandIn: the phone headset's stand-in, drawing through the engine's render
// backend (GL in a run, one that draws nothing in logic tests). While it is on, every
// camera that draws to the display and has a stereo eye target (Left, Right or Both) is
// drawn once per eye it targets into that eye's texture, from the camera's pose turned by
// the head rotation and moved half the interpupillary distance to that eye's side along
// the head's right (the left eye at -X); shaders see the eye as hc_StereoEye (0 left,
// 1 right). Before the UI, the two eye textures are shown side by side on the display
// (left eye on the left, each fitted into its half), so screenshots show them too.
//
// Eye textures: half the display wide and the display high, times the eye-texture
// resolution scale; made at the first frame the headset draws, so the scale is set at the
// start (XRQuality).
//
// Head rotation: yaw and pitch in degrees (yaw to the right, pitch up), from a mouse drag
// in the window (HeadDragInput) or a scripted path of keys (--head YAW,PITCH@F),
// interpolated linearly by frame between keys and held before the first and after the
// last. Main thread only.

#include "platform/input/Input.h"
#include "platform/loop/Headset.h"

#include <map>
#include <memory>

namespace halocast {

class RenderTexture;

struct HeadPose {
    float yaw = 0, pitch = 0;
};

class HeadsetStandIn final : public Headset {
public:
    // Degrees the head turns per pixel of mouse drag.
    float dragDegreesPerPixel = 0.25f;

    bool isOn() const override { return on_; }
    void setOn(bool on) override { on_ = on; }
    Quat headRotation() const override;
    Quat headRotationAt(long frame) const override;

    // A key of the scripted head path; a path replaces the mouse drag.
    void addKey(long frame, HeadPose pose) { keys_[frame] = pose; }
    bool scripted() const { return !keys_.empty(); }
    // The pose in `frame` (the scripted path, else the dragged pose).
    HeadPose poseAt(long frame) const;
    // A mouse drag of (dx, dy) pixels (dy up).
    void drag(float dx, float dy);

    bool renderCamera(Engine& engine, Camera& camera) override;
    void present(Engine& engine) override;

    // The eye textures (nullptr before the first frame the headset drew).
    const std::shared_ptr<RenderTexture>& eyeTexture(int eye) const { return eyes_[eye]; }

private:
    void makeEyes(int displayWidth, int displayHeight);
    bool on_ = false;
    std::map<long, HeadPose> keys_;
    HeadPose dragged_;
    long frame_ = 0;
    bool drew_ = false;  // an eye was drawn this frame
    std::shared_ptr<RenderTexture> eyes_[2];
};

// Parses "YAW,PITCH@F" (degrees, frame from 0). Throws std::invalid_argument with a
// message for the command line.
std::pair<long, HeadPose> parseHeadKey(const std::string& text);

// Wraps the window's input: a press of the primary mouse button that turns into a drag
// (more than a few pixels of motion while held) turns the head and never reaches the
// scene as a press, a click or "Fire1"; a press released without dragging reaches it as a
// one-frame click when it is released. Motion during a drag is the head's, not the
// scene's mouse axes.
class HeadDragInput final : public InputSource {
public:
    HeadDragInput(std::shared_ptr<InputSource> window, HeadsetStandIn& headset)
        : window_(std::move(window)), headset_(headset) {}
    void poll(long frame, InputSample& sample) override;

private:
    std::shared_ptr<InputSource> window_;
    HeadsetStandIn& headset_;
    bool held_ = false, dragging_ = false, releaseNext_ = false;
    float moved_ = 0;
};

}  // namespace halocast
