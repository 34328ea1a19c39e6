/*
 * Stores only local position, rotation and scale, and works out world values on demand by walking
 * the parent chain through the owning SceneObject, with nothing cached. A change to an ancestor
 * therefore shows in the next read of a descendant. World setters convert their argument into the
 * parent's space and end in the local setters, which skip a value already held and otherwise
 * report through changed().
 */
#include "platform/scene/Transform.h"

#include "platform/scene/SceneObject.h"

#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>
#include <glm/gtx/quaternion.hpp>

namespace halocast {

namespace {
// Bit for bit: a set to the value held changes nothing (and -0 is not 0 here).
template <class T>
bool same(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

float wrap360(float deg) {
    // fmod keeps the sign of its input: -90 stays -90 and is lifted to 270 below, while 720 gives
    // 0.
    float d = std::fmod(deg, 360.0f);
    if (d < 0) d += 360.0f;
    // Values within float noise of 360 read back as 0.
    if (d >= 360.0f - 1e-4f) d = 0.0f;
    return d;
}
}  // namespace

Quat quatFromEuler(const Vec3& degrees) {
    const Vec3 r = glm::radians(degrees);
    const Quat qx = glm::angleAxis(r.x, Vec3(1, 0, 0));
    const Quat qy = glm::angleAxis(r.y, Vec3(0, 1, 0));
    const Quat qz = glm::angleAxis(r.z, Vec3(0, 0, 1));
    // Quaternion products act on a vector from right to left, so qz turns first, then qx, then qy.
    return glm::normalize(qy * qx * qz);
}

Vec3 eulerFromQuat(const Quat& q) {
    // R = Ry(yaw) * Rx(pitch) * Rz(roll); glm's extractEulerAngleYXZ decomposes exactly that.
    const glm::mat4 m = glm::mat4_cast(glm::normalize(q));
    float yaw = 0, pitch = 0, roll = 0;
    glm::extractEulerAngleYXZ(m, yaw, pitch, roll);
    return {wrap360(glm::degrees(pitch)), wrap360(glm::degrees(yaw)), wrap360(glm::degrees(roll))};
}

void Transform::changed() { owner_.changed(); }

void Transform::setLocalPosition(const Vec3& p) {
    if (same(p, localPosition_)) return;
    localPosition_ = p;
    changed();
}

void Transform::setLocalRotation(const Quat& q) {
    // Normalised before the comparison, so a scaled copy of the held rotation, such as (2, 0, 0,
    // 0) for identity, counts as no change.
    const Quat n = glm::normalize(q);
    if (same(n, localRotation_)) return;
    localRotation_ = n;
    changed();
}

void Transform::setLocalScale(const Vec3& s) {
    if (same(s, localScale_)) return;
    localScale_ = s;
    changed();
}

Mat4 Transform::localMatrix() const {
    // Scale acts first, then rotation, then translation: unrotated, with scale 2 and position (1,
    // 0, 0), the point (1, 0, 0) lands at (3, 0, 0).
    Mat4 m = glm::translate(Mat4(1.0f), localPosition_);
    m *= glm::mat4_cast(localRotation_);
    m = glm::scale(m, localScale_);
    return m;
}

Mat4 Transform::localToWorld() const {
    const SceneObject* parent = owner_.parent();
    return parent ? parent->transform().localToWorld() * localMatrix() : localMatrix();
}

Mat4 Transform::worldToLocal() const { return glm::inverse(localToWorld()); }

Vec3 Transform::position() const {
    const SceneObject* parent = owner_.parent();
    return parent ? Vec3(parent->transform().localToWorld() * Vec4(localPosition_, 1)) : localPosition_;
}

Quat Transform::rotation() const {
    const SceneObject* parent = owner_.parent();
    return parent ? glm::normalize(parent->transform().rotation() * localRotation_) : localRotation_;
}

Vec3 Transform::lossyScale() const {
    const SceneObject* parent = owner_.parent();
    // Multiplies component by component and ignores rotation between levels, so below a rotated,
    // unevenly scaled parent it can differ from the scaling in localToWorld().
    return parent ? parent->transform().lossyScale() * localScale_ : localScale_;
}

void Transform::setPosition(const Vec3& p) {
    const SceneObject* parent = owner_.parent();
    setLocalPosition(parent ? Vec3(parent->transform().worldToLocal() * Vec4(p, 1)) : p);
}

void Transform::setRotation(const Quat& q) {
    const SceneObject* parent = owner_.parent();
    // World rotation is parent * local, so the parent's inverse goes on the left.
    setLocalRotation(parent ? glm::inverse(parent->transform().rotation()) * q : q);
}

void Transform::lookAt(const Vec3& target, const Vec3& upHint) {
    Vec3 dir = target - position();
    if (glm::length(dir) < 1e-12f) return;
    dir = glm::normalize(dir);
    Vec3 up = upHint;
    // An up hint parallel to the view direction gives no roll information: pick another.
    if (glm::length(glm::cross(up, dir)) < 1e-6f) up = std::abs(dir.y) < 0.99f ? Vec3(0, 1, 0) : Vec3(0, 0, -1);
    // up and dir need not be perpendicular, so their cross product is normalised; trueUp needs no
    // such step. With up +Y and dir +Z, right is +X.
    const Vec3 right = glm::normalize(glm::cross(up, dir));
    const Vec3 trueUp = glm::cross(dir, right);
    glm::mat3 basis(right, trueUp, dir);
    setRotation(glm::quat_cast(basis));
}

void Transform::rotate(const Vec3& axis, float degrees, Space space) {
    const Quat r = glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
    if (space == Space::Self)
        setRotation(rotation() * r);
    else
        setRotation(r * rotation());
}

void Transform::rotateEuler(const Vec3& degrees, Space space) {
    const Quat r = quatFromEuler(degrees);
    if (space == Space::Self) {
        // r multiplies on the right, so the parent's rotation cancels out and the local value can
        // be changed directly.
        setLocalRotation(localRotation_ * r);
    } else {
        setRotation(r * rotation());
    }
}

}  // namespace halocast
