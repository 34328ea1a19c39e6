/*
 * Turns head poses, from mouse drags or scripted keys, into one view per eye, and puts both eye
 * images on the display. HeadDragInput::poll filters the window's input and feeds drags to
 * HeadsetStandIn::drag, and poseAt picks the pose for a frame. renderCamera stores the frame
 * number in frame_, which headRotation reads, and sets drew_. present must come after it in the
 * frame: it tests and clears drew_, so it touches nothing when no eye was drawn.
 */
#include "platform/xr/HeadsetStandIn.h"

#include "platform/gpu/Rect.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/loop/Engine.h"
#include "platform/scene/Camera.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace halocast {

namespace {
constexpr float kDragThreshold = 4.0f;  // pixels of motion before a press is a drag

// A positive Euler x angle looks down while HeadPose counts up as positive, hence the sign: pitch
// 10 becomes x = -10.
Quat rotationOf(const HeadPose& p) { return quatFromEuler(Vec3(-p.pitch, p.yaw, 0.0f)); }
}  // namespace

HeadPose HeadsetStandIn::poseAt(long frame) const {
    if (keys_.empty()) return dragged_;
    // The first key at or after the frame. With yaw 0 at frame 10 and 90 at frame 20, frame 15
    // finds key 20, steps back to key 10, gets t = 0.5 and yaw 45. Yaw is not wrapped, so 350 to
    // 10 turns back through 180.
    auto after = keys_.lower_bound(frame);
    if (after == keys_.begin()) return after->second;
    if (after == keys_.end()) return std::prev(after)->second;
    if (after->first == frame) return after->second;
    auto before = std::prev(after);
    const float t = float(frame - before->first) / float(after->first - before->first);
    return {before->second.yaw + (after->second.yaw - before->second.yaw) * t,
            before->second.pitch + (after->second.pitch - before->second.pitch) * t};
}

Quat HeadsetStandIn::headRotation() const { return rotationOf(poseAt(frame_)); }
Quat HeadsetStandIn::headRotationAt(long frame) const { return rotationOf(poseAt(frame)); }

void HeadsetStandIn::drag(float dx, float dy) {
    dragged_.yaw += dx * dragDegreesPerPixel;
    // Pitch stops just short of straight up and down; yaw may grow past 360.
    dragged_.pitch = std::clamp(dragged_.pitch + dy * dragDegreesPerPixel, -89.0f, 89.0f);
}

void HeadsetStandIn::makeEyes(int displayWidth, int displayHeight) {
    // The lower bounds keep a tiny or zero scale from asking for an empty texture. A 1920x1080
    // display at scale 0.5 gives 480x540 per eye.
    const float s = std::max(0.05f, eyeTextureResolutionScale());
    const int w = std::max(1, int(float(displayWidth / 2) * s)), h = std::max(1, int(float(displayHeight) * s));
    if (eyes_[0] && eyes_[0]->width() == w && eyes_[0]->height() == h) return;
    for (auto& e : eyes_) e = std::make_shared<RenderTexture>(w, h, 24, RenderTextureFormat::ARGB32);
}

bool HeadsetStandIn::renderCamera(Engine& engine, Camera& camera) {
    if (!on_ || camera.targetTexture || camera.stereoTargetEye == StereoTargetEye::None) return false;
    frame_ = engine.time().frameCount();
    RenderBackend& backend = engine.renderBackend();
    if (!eyes_[0]) {
        const DisplaySize display = backend.displaySize();
        makeEyes(display.width, display.height);
    }
    const glm::mat4 head = glm::mat4_cast(headRotation());
    for (int eye = 0; eye < 2; ++eye) {
        // Skips an eye only when the camera targets the other one, so Both passes twice.
        if (camera.stereoTargetEye == (eye == 0 ? StereoTargetEye::Right : StereoTargetEye::Left)) continue;
        CameraView view;
        view.target = eyes_[eye].get();
        view.stereoEye = eye;
        // The offset is applied inside the head's rotation, so the eyes swing round with the head.
        // The product leads from eye to camera space, and the view needs its inverse.
        const glm::mat4 offset = glm::translate(glm::mat4(1), Vec3(eye == 0 ? -ipd() / 2 : ipd() / 2, 0, 0));
        view.eyeFromCamera = glm::inverse(head * offset);
        backend.renderView(engine, camera, view);
    }
    drew_ = true;
    return true;
}

void HeadsetStandIn::present(Engine& engine) {
    if (!on_ || !drew_) return;
    drew_ = false;
    RenderBackend& backend = engine.renderBackend();
    const DisplaySize display = backend.displaySize();
    backend.clear(nullptr, Color{0, 0, 0, 1});
    // Integer halving keeps both halves equal; at an odd width the last column stays black from
    // the clear.
    const float half = float(display.width / 2);
    for (int eye = 0; eye < 2; ++eye)
        backend.guiDrawTexture({eye * half, 0, half, float(display.height)}, *eyes_[eye], true, false);
}

std::pair<long, HeadPose> parseHeadKey(const std::string& text) {
    const std::string usage = "--head " + text + ": expected YAW,PITCH@FRAME in degrees, for example 90,-10@25";
    const auto at = text.rfind('@');
    const auto comma = text.find(',');
    if (at == std::string::npos || comma == std::string::npos || comma > at) throw std::invalid_argument(usage);
    try {
        std::size_t used = 0;
        HeadPose p;
        p.yaw = std::stof(text.substr(0, comma), &used);
        // stof stops at the first character it can't read, so without this check "90x" would pass
        // as 90.
        if (used != comma) throw std::invalid_argument("");
        p.pitch = std::stof(text.substr(comma + 1, at - comma - 1), &used);
        if (used != at - comma - 1) throw std::invalid_argument("");
        const long frame = std::stol(text.substr(at + 1), &used);
        // stof also accepts "nan" and "inf", which would spoil the interpolation.
        if (used != text.size() - at - 1 || frame < 0 || !std::isfinite(p.yaw) || !std::isfinite(p.pitch))
            throw std::invalid_argument("");
        return {frame, p};
    } catch (const std::exception&) {
        // Also catches the conversions' own errors for empty or overflowing numbers, so the
        // command line gets one message for all.
        throw std::invalid_argument(usage);
    }
}

void HeadDragInput::poll(long frame, InputSample& sample) {
    InputSample s;
    window_->poll(frame, s);
    // Both events are taken out of s, so the scene gets only those put back below.
    const bool pressed = std::erase(s.pressed, Key::Mouse0) > 0;
    const bool released = std::erase(s.released, Key::Mouse0) > 0 && held_;
    // Runs before the click code sets the flag again, so a click's press and release land in
    // different polls.
    if (releaseNext_) {
        s.released.push_back(Key::Mouse0);  // the end of the click of the frame before
        releaseNext_ = false;
    }
    if (pressed) {
        held_ = true;
        dragging_ = false;
        moved_ = 0;
    }
    if (held_) {
        // Adds up path length, not net distance: 3 pixels right and 2 back make 5 and start a
        // drag. The first 3 have already gone to the scene; only the 2 turn the head.
        moved_ += std::abs(s.mouseDeltaX) + std::abs(s.mouseDeltaY);
        if (!dragging_ && moved_ > kDragThreshold) dragging_ = true;
        if (dragging_ && !headset_.scripted()) headset_.drag(s.mouseDeltaX, s.mouseDeltaY);
        // Motion is withheld from the scene even when a scripted path keeps the drag from turning
        // the head.
        if (dragging_) s.mouseDeltaX = s.mouseDeltaY = 0;
    }
    if (released) {
        if (!dragging_) {
            // A click: down now, up in the next frame.
            s.pressed.push_back(Key::Mouse0);
            releaseNext_ = true;
        }
        held_ = dragging_ = false;
    }
    // Adds to what sample already holds; only the mouse position is overwritten.
    sample.pressed.insert(sample.pressed.end(), s.pressed.begin(), s.pressed.end());
    sample.released.insert(sample.released.end(), s.released.begin(), s.released.end());
    sample.mouseDeltaX += s.mouseDeltaX;
    sample.mouseDeltaY += s.mouseDeltaY;
    sample.mouseX = s.mouseX;
    sample.mouseY = s.mouseY;
    sample.quit = sample.quit || s.quit;
}

}  // namespace halocast
