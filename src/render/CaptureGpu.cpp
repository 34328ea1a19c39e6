// Where a capture's GPU resources come from: the GL backend's texture pool and global
// shader values, or stand-ins when the engine's backend draws nothing.

#include "capture/VRCapture.h"

#include "platform/gpu/GlBackend.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"

namespace halocast {

RenderTexturePool& VRCapture::texturePool() {
    if (GlBackend* gl = glBackend(engine())) return gl->pool();
    return ownPool_;
}

GlobalShaderValues* VRCapture::shaderGlobals() {
    if (GlBackend* gl = glBackend(engine())) return &gl->renderer().globals();
    return nullptr;
}

void VRCapture::readActive(Texture2D& into, const PixelRect& source, int dstX, int dstY) {
    if (engine().renderer().draws()) into.readPixels(source, dstX, dstY);
}

}  // namespace halocast
