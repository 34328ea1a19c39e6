#pragma once
// UiImage: a screen-space image (a coloured or textured rectangle) with a fill amount.
//
// `rect` places it on the display in normalised coordinates (x, y, width, height; origin
// lower-left). The fill amount is kept within 0..1 (NaN reads as 0) and, with the
// Horizontal method, shows the left part of the rectangle; with Radial360 a pie slice
// growing clockwise from `fillOrigin` (0 bottom, 1 right, 2 top, 3 left). Drawn by the render backend's UI pass.
//
// With `worldSpace` the image is part of the world instead: `rect` is then in its
// object's local XY plane (local units, origin at the object), and every camera draws
// it after the scene, per eye in the headset (see Renderer::drawWorldUi).

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <memory>
#include <string>

namespace halocast {

class Texture2D;

class UiImage : public Component {
public:
    enum class FillMethod { Horizontal = 0, Radial360 = 4 };

    Color color{1, 1, 1, 1};
    Vec4 rect{0.4f, 0.45f, 0.2f, 0.1f};
    bool worldSpace = false;
    FillMethod fillMethod = FillMethod::Horizontal;
    int fillOrigin = 0;
    std::string sprite;                  // resource path of the image's texture ("" = plain colour)
    std::shared_ptr<Texture2D> texture;  // run-time; loaded from `sprite` when first drawn

    // The texture to draw: `texture`, loaded from `sprite` through the engine's resources
    // the first time it is asked for while empty; nullptr for a plain colour. Throws what
    // the resource store throws for a missing or broken image.
    Texture2D* drawnTexture();

    float fillAmount() const { return fillAmount_; }
    void setFillAmount(float v);

    void copyRuntimeFrom(const Component& original) override;
    static void registerType(TypeBuilder<UiImage>& t);
    static const EnumNames& fillNames();

private:
    float fillAmount_ = 1.0f;
};

}  // namespace halocast
