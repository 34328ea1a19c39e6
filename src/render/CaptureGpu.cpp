// Where a capture's GPU resources come from: the engine's render backend.

#include "capture/VRCapture.h"

#include "platform/loop/Engine.h"

namespace halocast {

RenderTexturePool& VRCapture::texturePool() { return engine().renderer().texturePool(); }

GlobalShaderValues* VRCapture::shaderGlobals() { return engine().renderer().shaderGlobals(); }

void VRCapture::readActive(Texture2D& into, const PixelRect& source, int dstX, int dstY) {
    engine().renderer().readPixels(into, source, dstX, dstY);
}

}  // namespace halocast
