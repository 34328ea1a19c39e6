#pragma once
// Sky: the background of cameras that clear to the sky, and the ambient light: a
// gradient from `zenith` over `horizon` to `ground` (linear colours), or an
// equirectangular image (`texture`, a resource path; +Z at its centre) drawn instead of
// the gradient, which still gives the ambient light. The first enabled Sky counts.

#include "platform/scene/Color.h"
#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <memory>
#include <string>

namespace halocast {

class Texture2D;

class Sky : public Component {
public:
    Color zenith{0.18f, 0.36f, 0.75f, 1};
    Color horizon{0.70f, 0.78f, 0.86f, 1};
    Color ground{0.20f, 0.18f, 0.16f, 1};
    float ambientIntensity = 1.0f;
    std::string texture;
    std::shared_ptr<Texture2D> image;  // run-time: loaded from `texture`

    void onWake() override;
    void copyRuntimeFrom(const Component& original) override;

    static void registerType(TypeBuilder<Sky>& t);
};

}  // namespace halocast
