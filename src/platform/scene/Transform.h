#pragma once
// Transform: position, rotation and scale of a scene object, local to its parent.
//
// Space is left-handed: +X right, +Y up, +Z forward. Rotations are unit quaternions;
// Euler angles are degrees applied roll (about Z) first, then pitch (X), then yaw (Y),
// i.e. R = Ry * Rx * Rz, and are read back in [0, 360). A positive yaw turns +Z toward
// +X. The transform belongs to its SceneObject and knows its parent through it.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace halocast {

class SceneObject;

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

enum class Space { Self, World };

// Quaternion from Euler degrees (roll Z, then pitch X, then yaw Y).
Quat quatFromEuler(const Vec3& degrees);
// Euler degrees of a rotation, each in [0, 360).
Vec3 eulerFromQuat(const Quat& q);

class Transform {
public:
    explicit Transform(SceneObject& owner) : owner_(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    // Local values (relative to the parent).
    const Vec3& localPosition() const { return localPosition_; }
    const Quat& localRotation() const { return localRotation_; }
    const Vec3& localScale() const { return localScale_; }
    void setLocalPosition(const Vec3& p);
    void setLocalRotation(const Quat& q);
    void setLocalScale(const Vec3& s);
    Vec3 localEulerAngles() const { return eulerFromQuat(localRotation_); }
    void setLocalEulerAngles(const Vec3& degrees) { setLocalRotation(quatFromEuler(degrees)); }

    // World values.
    Vec3 position() const;
    Quat rotation() const;
    Vec3 lossyScale() const;
    void setPosition(const Vec3& p);
    void setRotation(const Quat& q);
    Vec3 eulerAngles() const { return eulerFromQuat(rotation()); }
    void setEulerAngles(const Vec3& degrees) { setRotation(quatFromEuler(degrees)); }

    // Local-to-world and world-to-local matrices.
    Mat4 localMatrix() const;
    Mat4 localToWorld() const;
    Mat4 worldToLocal() const;

    // Unit axes of the object in world space.
    Vec3 forward() const { return rotation() * Vec3(0, 0, 1); }
    Vec3 right() const { return rotation() * Vec3(1, 0, 0); }
    Vec3 up() const { return rotation() * Vec3(0, 1, 0); }

    // Turns the object so that +Z points at `target` (world) and +Y is as close to
    // `upHint` as possible. Does nothing when target is the object's own position.
    void lookAt(const Vec3& target, const Vec3& upHint = Vec3(0, 1, 0));
    // Rotates by `degrees` about `axis`, given in the object's own axes (Self) or the world's.
    void rotate(const Vec3& axis, float degrees, Space space = Space::Self);
    // Rotates by Euler degrees, applied Z, X, Y, in local or world space.
    void rotateEuler(const Vec3& degrees, Space space = Space::Self);

    void transformPoint(Vec3& p) const { p = Vec3(localToWorld() * Vec4(p, 1)); }

private:
    // Every change of the local values goes through here: it tells the engine the scene
    // changed (Engine::sceneRevision).
    void changed();

    SceneObject& owner_;
    Vec3 localPosition_{0, 0, 0};
    Quat localRotation_{1, 0, 0, 0};
    Vec3 localScale_{1, 1, 1};
};

}  // namespace halocast
