#include "player/VideoSphereLayout.h"

#include "platform/gpu/Material.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/SceneObject.h"

#include <cmath>
#include <stdexcept>

namespace halocast {

const EnumNames& VideoSphereLayout::stereoNames() {
    static const EnumNames n{"StereoLayout", {{"Mono", 0}, {"TopBottom", 1}, {"LeftRight", 2}}};
    return n;
}

void VideoSphereLayout::registerType(TypeBuilder<VideoSphereLayout>& t) {
    t.summary("how the video on this object's sphere covers it: mono, top/bottom or side by side")
        .field("stereo", &VideoSphereLayout::stereo, stereoNames())
        .field("frontHalf", &VideoSphereLayout::frontHalf, "each eye's picture covers the front 180 degrees only")
        .field("poseYaw", &VideoSphereLayout::poseYaw, "degrees the sphere is turned to the right after mapping")
        .field("posePitch", &VideoSphereLayout::posePitch, "degrees the sphere is then turned up")
        .field("poseRoll", &VideoSphereLayout::poseRoll, "degrees the sphere is then tilted to the right");
}

void VideoSphereLayout::onStart() {
    MeshRenderer* r = object().getComponent<MeshRenderer>();
    if (!r || r->materials.empty())
        throw std::runtime_error("VideoSphereLayout needs a MeshRenderer with a material on its object");
    r->materials[0]->setInt("_StereoLayout", int(stereo));
    r->materials[0]->setInt("_FrontHalf", frontHalf ? 1 : 0);
    r->materials[0]->setMatrix("_VideoPose", pictureFromSphere());
}

Mat4 VideoSphereLayout::pictureFromSphere() const {
    // Each turn in the sphere's axes (x right, y up, z forward): yaw takes the front
    // (0, 0, 1) to (sin a, 0, cos a), pitch to (0, sin a, cos a), roll takes the top
    // (0, 1, 0) to (sin a, cos a, 0). The pose is R = yaw * pitch * roll (column
    // vectors); a view direction d shows the picture at R⁻¹ d = Rᵀ d.
    const float y = glm::radians(poseYaw), p = glm::radians(posePitch), r = glm::radians(poseRoll);
    // glm matrices are given column by column.
    const glm::mat3 yaw(std::cos(y), 0, -std::sin(y), 0, 1, 0, std::sin(y), 0, std::cos(y));
    const glm::mat3 pitch(1, 0, 0, 0, std::cos(p), -std::sin(p), 0, std::sin(p), std::cos(p));
    const glm::mat3 roll(std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1);
    return Mat4(glm::transpose(yaw * pitch * roll));
}

}  // namespace halocast
