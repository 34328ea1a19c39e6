#pragma once
// The UI pass: the scene's screen-space UiImages and UiTexts drawn over the display, in
// scene order, images first. A UiImage with a `sprite` loads its texture itself the first
// time it is drawn.
//
// World-space UI: the UiImages and UiTexts with `worldSpace`, as the Renderer's
// WorldUiItems (collectWorldUi), drawn into a camera's view after the scene
// (drawWorldUi; the GL backend for every camera, the headset for each eye).

#include "platform/gpu/Renderer.h"

#include <vector>

namespace halocast {

class Scene;
struct RenderView;

void drawScreenUi(Scene& scene, Renderer& renderer, int displayWidth, int displayHeight);

// In scene order (depth first, each object's components in order), so that a child draws
// over its parent; only those enabled on active objects.
std::vector<WorldUiItem> collectWorldUi(Scene& scene);
// Collects and draws the scene's world-space UI into `view` (after renderView of it).
void drawWorldUi(Scene& scene, Renderer& renderer, const RenderView& view);

}  // namespace halocast
