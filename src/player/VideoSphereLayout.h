#pragma once
// VideoSphereLayout: how the video on its object's sphere covers the sphere — mono, top/
// bottom or side by side stereo, whole sphere or front half, and the projection's pose.
// At the start it sets the "video_sphere" properties _StereoLayout, _FrontHalf and
// _VideoPose on the first material of the MeshRenderer on its object (the video
// player's own copy of it, made at wake). `halocast play` sets it from the clip's
// spherical or stereo metadata, or its name.

#include "platform/scene/Component.h"
#include "platform/scene/Transform.h"
#include "platform/scene/TypeRegistry.h"
#include "platform/video/SphericalVideo.h"

namespace halocast {

class VideoSphereLayout : public Component {
public:
    StereoLayout stereo = StereoLayout::TopBottom;
    bool frontHalf = false;
    // The pose of the projection, degrees, as SphericalLayout's yaw, pitch and roll: the
    // sphere turned after the video is mapped onto it (a positive yaw shows the picture's
    // centre to the viewer's right, a positive pitch above the horizon, a positive roll
    // tilts the picture's top to the viewer's right).
    float poseYaw = 0.0f, posePitch = 0.0f, poseRoll = 0.0f;

    // The rotation from the sphere's axes to the picture's (+z its centre, +x longitude
    // 90°, +y its top): the inverse of the pose's yaw, then pitch, then roll.
    Mat4 pictureFromSphere() const;

    void onStart() override;
    static void registerType(TypeBuilder<VideoSphereLayout>& t);
    static const EnumNames& stereoNames();
};

}  // namespace halocast
