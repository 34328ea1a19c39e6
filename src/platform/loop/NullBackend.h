#pragma once
// NullBackend: a RenderBackend that draws nothing, reads nothing and uploads nothing.
// The engine's backend until a GPU is given one, and the backend of logic tests: the
// frame loop, routines, capture bookkeeping, the headset's eyes and the video player's
// pictures run exactly as they do with drawing, down to the backend's calls, which do
// nothing here.

#include "platform/loop/RenderBackend.h"
#include "platform/loop/VideoTexture.h"

namespace halocast {

// The video texture of a backend that draws nothing.
class NullVideoTexture final : public VideoTexture {
public:
    void present(const VideoPicture&, bool) override {}
    void bindPlanes(Material&) const override {}
};

class NullBackend : public RenderBackend {
public:
    void renderCamera(Engine&, Camera&) override {}
    void renderView(Engine&, Camera&, const CameraView&) override {}
    void drawUi(Engine&) override {}
    void endFrame(Engine&) override {}
    // The largest texture side OpenGL 3.3 devices commonly accept.
    int maxTextureSize() const override { return 16384; }
    // The GL backend's display size when nobody asks for another, so that what follows
    // from it (the headset's eye textures) is sized as in a run.
    DisplaySize displaySize() const override { return {1280, 720}; }
    GlobalShaderValues* shaderGlobals() override { return nullptr; }
    void readPixels(RenderTexture*, const PixelRect&, Texture2D&, int, int) override {}
    void upload(Texture2D&) override {}
    void blit(Texture&, RenderTexture&, Material*) override {}
    void clear(RenderTexture*, const Color&) override {}
    std::unique_ptr<VideoTexture> createVideoTexture(const VideoFormat&, std::shared_ptr<RenderTexture>) override {
        return std::make_unique<NullVideoTexture>();
    }
    void guiDrawTexture(const Rect&, Texture&, bool, bool) override {}
};

}  // namespace halocast
