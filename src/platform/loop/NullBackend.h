#pragma once
// NullBackend: a RenderBackend that draws nothing, reads nothing and uploads nothing.
// The engine's backend until a GPU is given one, and the backend of logic tests: the
// frame loop, routines and capture bookkeeping run exactly as they do with drawing.

#include "platform/loop/RenderBackend.h"

namespace halocast {

class NullBackend : public RenderBackend {
public:
    void renderCamera(Engine&, Camera&) override {}
    void drawUi(Engine&) override {}
    void endFrame(Engine&) override {}
    // The largest texture side OpenGL 3.3 devices commonly accept.
    int maxTextureSize() const override { return 16384; }
    GlobalShaderValues* shaderGlobals() override { return nullptr; }
    void readPixels(RenderTexture*, const PixelRect&, Texture2D&, int, int) override {}
    void upload(Texture2D&) override {}
    void blit(Texture&, RenderTexture&, Material*) override {}
    void guiDrawTexture(const Rect&, Texture&, bool, bool) override {}
};

}  // namespace halocast
