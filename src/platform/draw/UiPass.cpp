#include "platform/draw/UiPass.h"

#include "platform/gpu/Renderer.h"
#include "platform/scene/Scene.h"
#include "platform/ui/UiImage.h"
#include "platform/ui/UiText.h"

namespace halocast {

void drawScreenUi(Scene& scene, Renderer& renderer, int displayWidth, int displayHeight) {
    const float w = float(displayWidth), h = float(displayHeight);
    auto toPixels = [&](const Vec4& r) { return Rect{r.x * w, r.y * h, r.z * w, r.w * h}; };
    for (UiImage* img : scene.componentsOfType<UiImage>()) {
        if (!img->isActiveAndEnabled()) continue;
        ScreenQuad q;
        q.rect = toPixels(img->rect);
        q.texture = img->drawnTexture();
        q.color = {img->color.r, img->color.g, img->color.b, img->color.a};
        q.fillAmount = img->fillAmount();
        q.fillMethod = img->fillMethod == UiImage::FillMethod::Radial360 ? FillMethod::Radial360 : FillMethod::Horizontal;
        q.fillOrigin = img->fillOrigin;
        renderer.drawScreenQuad(q);
    }
    for (UiText* text : scene.componentsOfType<UiText>()) {
        if (!text->isActiveAndEnabled() || text->text.empty()) continue;
        renderer.drawText(toPixels(text->rect), text->text, {text->color.r, text->color.g, text->color.b, text->color.a},
                          float(text->fontSize));
    }
}

}  // namespace halocast
