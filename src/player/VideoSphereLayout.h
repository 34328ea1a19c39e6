#pragma once
// VideoSphereLayout: how the video on its object's sphere covers the sphere — mono, top/
// bottom or side by side stereo, whole sphere or front half. At the start it sets the
// "video_sphere" properties _StereoLayout and _FrontHalf on the first material of the
// MeshRenderer on its object (the video player's own copy of it, made at wake).
// `halocast play` sets it from the clip's spherical metadata or its name.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"
#include "platform/video/SphericalVideo.h"

namespace halocast {

class VideoSphereLayout : public Component {
public:
    StereoLayout stereo = StereoLayout::TopBottom;
    bool frontHalf = false;

    void onStart() override;
    static void registerType(TypeBuilder<VideoSphereLayout>& t);
    static const EnumNames& stereoNames();
};

}  // namespace halocast
