/*
 * Casts a ray from the pointer's transform along the head's view and finds the nearest active
 * target whose rectangle it crosses. Each event pass compares that target with the one remembered
 * from the pass before, and fires leave and enter listeners only when it has changed. The reticle
 * is then placed on the same ray, so origin_ and direction_ must be set before placeReticle()
 * runs.
 */
#include "platform/xr/GazePointer.h"

#include "platform/loop/Engine.h"
#include "platform/scene/SceneObject.h"

#include <cmath>

namespace halocast {

std::optional<float> GazeTarget::hit(const Vec3& origin, const Vec3& direction) const {
    const Mat4 toLocal = transform().worldToLocal();
    const Vec3 o = Vec3(toLocal * Vec4(origin, 1));
    // `direction` must have unit length for the result to be a distance; w = 0 keeps the object's
    // translation out of it.
    const Vec3 d = Vec3(toLocal * Vec4(direction, 0));
    if (std::abs(d.z) < 1e-9f) return std::nullopt;
    // The world point origin + t * direction maps to o + t * d: t is the world distance.
    const float t = -o.z / d.z;
    // Written as a negation so that a NaN fails too, along with planes at or behind the origin.
    if (!(t > 0)) return std::nullopt;
    const Vec3 p = o + t * d;
    // Edges count as hits: rect (-1, -0.5, 2, 1) takes x from -1 to 1 and y from -0.5 to 0.5.
    if (p.x < rect.x || p.x > rect.x + rect.z || p.y < rect.y || p.y > rect.y + rect.w) return std::nullopt;
    return t;
}

void GazeTarget::registerType(TypeBuilder<GazeTarget>& t) {
    t.summary("a control the gaze pointer can rest on; its enter and leave events call operations by name")
        .field("rect", &GazeTarget::rect, "x, y, width, height in the object's local XY plane")
        .field("onEnter", &GazeTarget::onEnter, "listeners called when the gaze enters the control")
        .field("onLeave", &GazeTarget::onLeave, "listeners called when the gaze leaves it");
}

void GazePointer::registerType(TypeBuilder<GazePointer>& t) {
    t.summary("the head's gaze ray: enter and leave events for GazeTargets, and a reticle where it rests")
        .field("maxDistance", &GazePointer::maxDistance, "metres")
        .field("reticle", &GazePointer::reticle, "object placed where the gaze rests (a world-space UiImage)")
        .field("reticleDistance", &GazePointer::reticleDistance, "metres ahead when the gaze meets nothing")
        .field("reticleScale", &GazePointer::reticleScale, "the reticle's scale per metre of distance");
}

void GazePointer::onProcessEvents() {
    Engine& e = engine();
    const Quat head = e.headset().isOn() ? e.headset().headRotationAt(e.time().frameCount()) : Quat(1, 0, 0, 0);
    const Quat view = transform().rotation() * head;
    origin_ = transform().position();
    direction_ = glm::normalize(view * Vec3(0, 0, 1));

    GazeTarget* best = nullptr;
    float bestDistance = maxDistance;
    for (GazeTarget* t : e.scene().componentsOfType<GazeTarget>()) {
        if (!t->isActiveAndEnabled()) continue;
        // The limit starts at maxDistance and shrinks with each hit; on a tie the later target
        // wins.
        if (auto d = t->hit(origin_, direction_); d && *d <= bestDistance) {
            best = t;
            bestDistance = *d;
        }
    }
    GazeTarget* before = current_.get();
    if (best != before) {
        current_ = best ? best->object().componentHandle<GazeTarget>() : Handle<GazeTarget>();
        // Leave first: the control the gaze left hears it before the next one hears the entry.
        if (before) before->onLeave.fire();
        if (best) best->onEnter.fire();
    }
    placeReticle(view, best ? bestDistance : reticleDistance);
}

void GazePointer::placeReticle(const Quat& view, float distance) {
    SceneObject* r = reticle.get();
    if (!r) return;
    // A little short of the surface, so that it lies in front of the control it marks.
    const float d = std::max(0.05f, distance - 0.01f);
    r->transform().setPosition(origin_ + direction_ * d);
    r->transform().setRotation(view);
    // Scale grows with distance, so the reticle keeps its apparent size; at distance 2, d is 1.99.
    r->transform().setLocalScale(Vec3(d * reticleScale));
}

void GazePointer::onDestroy() { current_.reset(); }

}  // namespace halocast
