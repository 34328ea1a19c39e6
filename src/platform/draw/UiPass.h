#pragma once
// The UI pass: the scene's screen-space UiImages and UiTexts drawn over the display, in
// scene order, images first. A UiImage with a `sprite` loads its texture itself the first
// time it is drawn.

namespace halocast {

class Renderer;
class Scene;

void drawScreenUi(Scene& scene, Renderer& renderer, int displayWidth, int displayHeight);

}  // namespace halocast
