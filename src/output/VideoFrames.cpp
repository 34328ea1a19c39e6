// The direct video mode of VRCapture (panoramaType VideoCapture): the main camera's own
// view, supersampled and filtered, written as numbered frames and encoded at the end.

#include "capture/VRCapture.h"

#include "platform/loop/Engine.h"

namespace halocast {

// Start hook of a direct video capture: render textures, the smoothing material and the
// capture frame rate. Not built yet: one line, and the capture does not start.
void VRCapture::VideoRenderPrepare() {
    modeNotBuilt("the direct video mode (VideoCapture)", "nothing is captured");
}

// Late frame update of a direct video capture: render, filter, read back and write one
// frame; folder and encoder runs after the last. Not built yet (never called while
// VideoRenderPrepare() keeps the capture from starting).
void VRCapture::RenderVideo() {}

}  // namespace halocast
