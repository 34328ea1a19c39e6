#include "player/VideoSphereLayout.h"

#include "platform/gpu/Material.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/SceneObject.h"

#include <stdexcept>

namespace halocast {

const EnumNames& VideoSphereLayout::stereoNames() {
    static const EnumNames n{"StereoLayout", {{"Mono", 0}, {"TopBottom", 1}, {"LeftRight", 2}}};
    return n;
}

void VideoSphereLayout::registerType(TypeBuilder<VideoSphereLayout>& t) {
    t.summary("how the video on this object's sphere covers it: mono, top/bottom or side by side")
        .field("stereo", &VideoSphereLayout::stereo, stereoNames())
        .field("frontHalf", &VideoSphereLayout::frontHalf, "each eye's picture covers the front 180 degrees only");
}

void VideoSphereLayout::onStart() {
    MeshRenderer* r = object().getComponent<MeshRenderer>();
    if (!r || r->materials.empty())
        throw std::runtime_error("VideoSphereLayout needs a MeshRenderer with a material on its object");
    r->materials[0]->setInt("_StereoLayout", int(stereo));
    r->materials[0]->setInt("_FrontHalf", frontHalf ? 1 : 0);
}

}  // namespace halocast
