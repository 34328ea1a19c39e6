/*
 * Loads the sky's image on waking and lists the fields that are stored under names.
 */
#include "platform/scene/Sky.h"

#include "platform/loop/Engine.h"

namespace halocast {

void Sky::onWake() {
    // An image already present, such as one from copyRuntimeFrom, is kept.
    if (!image && !texture.empty()) image = engine().resources().loadTexture(texture);
}

// Shares the image pointer; the cast is unchecked, so original must be a Sky.
void Sky::copyRuntimeFrom(const Component& original) { image = static_cast<const Sky&>(original).image; }

void Sky::registerType(TypeBuilder<Sky>& t) {
    t.summary("sky gradient or image, and ambient light")
        .field("zenith", &Sky::zenith)
        .field("horizon", &Sky::horizon)
        .field("ground", &Sky::ground)
        .field("ambientIntensity", &Sky::ambientIntensity)
        .field("texture", &Sky::texture, "equirectangular image (resource path) drawn instead of the gradient");
}

}  // namespace halocast
