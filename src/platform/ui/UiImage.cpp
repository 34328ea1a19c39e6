/*
 * Keeps a UI image's fill amount in range, loads its texture on demand and describes its fields
 * for registration. The registered fillAmount goes through the setter, so values set that way are
 * clamped too.
 */
#include "platform/ui/UiImage.h"

#include "platform/loop/Engine.h"

#include <algorithm>
#include <cmath>

namespace halocast {

const EnumNames& UiImage::fillNames() {
    static const EnumNames n{"FillMethod", {{"Horizontal", 0}, {"Radial360", 4}}};
    return n;
}

// NaN is tested first because std::clamp would let it through: its comparisons with both bounds
// are false.
void UiImage::setFillAmount(float v) { fillAmount_ = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Once texture is set, a later change of sprite has no effect until texture is reset.
Texture2D* UiImage::drawnTexture() {
    if (!texture && !sprite.empty()) texture = engine().resources().loadTexture(sprite);
    return texture.get();
}

// The cast is unchecked, so original must be a UiImage.
void UiImage::copyRuntimeFrom(const Component& original) { texture = static_cast<const UiImage&>(original).texture; }

void UiImage::registerType(TypeBuilder<UiImage>& t) {
    t.summary("screen-space image with a fill amount")
        .field("color", &UiImage::color)
        .field("rect", &UiImage::rect,
               "x, y, width, height on the display, normalised, origin lower-left (world space: in the object's "
               "local XY plane)")
        .field("worldSpace", &UiImage::worldSpace, "drawn in the world at its object instead of on the display")
        .field("fillMethod", &UiImage::fillMethod, fillNames())
        .field("fillOrigin", &UiImage::fillOrigin)
        .property("fillAmount", &UiImage::fillAmount, &UiImage::setFillAmount, "0 to 1")
        .field("sprite", &UiImage::sprite, "resource path of the texture; empty for a plain colour");
}

}  // namespace halocast
