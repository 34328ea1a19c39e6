/*
 * Copies UI components into the renderer's quad, text and world item structs. The screen path
 * scales each rect to pixels and draws at once, in two sweeps, so texts lie over the images. The
 * world path first gathers images and texts into one list by walking the objects, which keeps them
 * interleaved in scene order, and then hands the list over in one call. The worldSpace flag
 * decides which path an element takes, so none is drawn by both.
 */
#include "platform/draw/UiPass.h"

#include "platform/gpu/Renderer.h"
#include "platform/scene/Scene.h"
#include "platform/ui/UiImage.h"
#include "platform/ui/UiText.h"

namespace halocast {

namespace {
TextAlign alignOf(UiText::Alignment a) {
    return a == UiText::Alignment::Center  ? TextAlign::Center
           : a == UiText::Alignment::Right ? TextAlign::Right
                                           : TextAlign::Left;
}
}  // namespace

void drawScreenUi(Scene& scene, Renderer& renderer, int displayWidth, int displayHeight) {
    const float w = float(displayWidth), h = float(displayHeight);
    // Screen rects are fractions of the display: at 1280x720, (0.25, 0.5, 0.5, 0.1) becomes 320,
    // 360, 640, 72.
    auto toPixels = [&](const Vec4& r) { return Rect{r.x * w, r.y * h, r.z * w, r.w * h}; };
    for (UiImage* img : scene.componentsOfType<UiImage>()) {
        if (!img->isActiveAndEnabled() || img->worldSpace) continue;
        ScreenQuad q;
        q.rect = toPixels(img->rect);
        q.texture = img->drawnTexture();
        q.color = {img->color.r, img->color.g, img->color.b, img->color.a};
        q.fillAmount = img->fillAmount();
        // Every fill method other than Radial360 is drawn as Horizontal.
        q.fillMethod = img->fillMethod == UiImage::FillMethod::Radial360 ? FillMethod::Radial360
                                                                         : FillMethod::Horizontal;
        q.fillOrigin = img->fillOrigin;
        renderer.drawScreenQuad(q);
    }
    for (UiText* text : scene.componentsOfType<UiText>()) {
        if (!text->isActiveAndEnabled() || text->worldSpace || text->text.empty()) continue;
        renderer.drawText(toPixels(text->rect), text->text,
                          {text->color.r, text->color.g, text->color.b, text->color.a}, float(text->fontSize), nullptr,
                          alignOf(text->alignment));
    }
}

std::vector<WorldUiItem> collectWorldUi(Scene& scene) {
    std::vector<WorldUiItem> items;
    // Walks objects instead of asking for one component type after the other: two typed sweeps
    // would put all texts after all images and lose the order between parent and child.
    for (SceneObject* o : scene.allObjects()) {
        if (!o->activeInHierarchy()) continue;
        for (auto& c : o->components()) {
            // The cast gives null for other component types; those match neither branch and are
            // passed over.
            if (auto* img = dynamic_cast<UiImage*>(c.get())) {
                if (!img->isActiveAndEnabled() || !img->worldSpace) continue;
                WorldUiItem w;
                w.model = img->transform().localToWorld();
                // Unlike on the screen, the rect is taken unscaled: it is in the object's own
                // units, and `model` places it in the world.
                w.rect = Rect{img->rect.x, img->rect.y, img->rect.z, img->rect.w};
                w.layer = o->layer();
                w.texture = img->drawnTexture();
                w.color = {img->color.r, img->color.g, img->color.b, img->color.a};
                w.fillAmount = img->fillAmount();
                w.fillMethod = img->fillMethod == UiImage::FillMethod::Radial360 ? FillMethod::Radial360
                                                                                 : FillMethod::Horizontal;
                w.fillOrigin = img->fillOrigin;
                items.push_back(std::move(w));
            } else if (auto* text = dynamic_cast<UiText*>(c.get())) {
                if (!text->isActiveAndEnabled() || !text->worldSpace || text->text.empty()) continue;
                WorldUiItem w;
                w.model = text->transform().localToWorld();
                w.rect = Rect{text->rect.x, text->rect.y, text->rect.z, text->rect.w};
                w.layer = o->layer();
                w.color = {text->color.r, text->color.g, text->color.b, text->color.a};
                w.text = text->text;
                w.lineHeight = float(text->fontSize) / 100.0f;
                w.align = alignOf(text->alignment);
                items.push_back(std::move(w));
            }
        }
    }
    return items;
}

void drawWorldUi(Scene& scene, Renderer& renderer, const RenderView& view) {
    const std::vector<WorldUiItem> items = collectWorldUi(scene);
    // With nothing to draw, the renderer is not called at all.
    if (!items.empty()) renderer.drawWorldUi(view, items);
}

}  // namespace halocast
