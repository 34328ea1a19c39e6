#pragma once
// The headset's gaze pointer: a ray from the head's centre along its view, and the
// controls it meets.
//
// GazeTarget marks a control: a rectangle `rect` (x, y, width, height) in its object's
// local XY plane (the plane the object's +Z looks through), and two scene events,
// `onEnter` and `onLeave`, whose listeners the scene binds to components' operations by
// name ({"object": "Video", "component": "GVRSC", "operation": "PlayPuase"}).
//
// GazePointer sits on the head camera's object. In every frame's event processing (after
// the start hooks, before the frame updates) it casts its ray: from its object's position
// along its object's forward turned by the headset's head rotation of this frame (none
// while the headset is off), and takes the nearest GazeTarget that is enabled on an active
// object and whose rectangle the ray meets within `maxDistance`. When that differs from
// the target of the frame before, the old one gets onLeave, then the new one onEnter —
// also when the old one was hidden or disabled meanwhile (the gaze is no longer on it);
// one that was destroyed gets nothing. Then it places its `reticle` object (if any): on
// the hit point, a little towards the head, or `reticleDistance` ahead when nothing is
// hit, facing the head and scaled by its distance so that it keeps its size in view.
//
// Main thread only; the listeners run inside the event processing of the frame.

#include "platform/scene/Component.h"
#include "platform/scene/SceneEvent.h"
#include "platform/scene/TypeRegistry.h"
#include "platform/xr/XrTypes.h"  // registerXrTypes, which every user of the types calls

#include <optional>

namespace halocast {

class GazeTarget : public Component {
public:
    Vec4 rect{-0.5f, -0.5f, 1.0f, 1.0f};
    SceneEvent onEnter;
    SceneEvent onLeave;

    // The distance along the world ray (unit `direction`) at which it meets the rectangle,
    // or nullopt when it misses it (or meets it behind the origin).
    std::optional<float> hit(const Vec3& origin, const Vec3& direction) const;

    static void registerType(TypeBuilder<GazeTarget>& t);
};

class GazePointer : public Component {
public:
    float maxDistance = 1000.0f;
    Handle<SceneObject> reticle;
    float reticleDistance = 2.0f;  // metres ahead when the gaze meets nothing
    float reticleScale = 0.02f;    // the reticle's scale per metre of distance

    void onProcessEvents() override;
    void onDestroy() override;

    // The ray of this frame's event processing (world; the direction is a unit vector).
    Vec3 origin() const { return origin_; }
    Vec3 direction() const { return direction_; }
    // The control the gaze is on (nullptr: none).
    GazeTarget* current() const { return current_.get(); }

    static void registerType(TypeBuilder<GazePointer>& t);

private:
    void placeReticle(const Quat& head, float distance);
    Handle<GazeTarget> current_;
    Vec3 origin_{0, 0, 0}, direction_{0, 0, 1};
};

}  // namespace halocast
