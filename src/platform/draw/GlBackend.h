#pragma once
// GlBackend: the frame loop's RenderBackend on a real OpenGL context.
//
// renderCamera() extracts the camera's view and the scene's draw items, lights and sky
// (SceneExtraction.h) and has the Renderer draw them into the camera's target texture
// or the display. drawUi() runs the UI pass (UiPass.h). endFrame() writes the
// screenshots asked for this frame and presents the display in the window, if any. It
// owns the context, the shader library and the Renderer.
//
// Thread: the main thread, on which the context was made. Failure: GpuError (context,
// shaders); a screenshot that cannot be written throws FileError naming the file.

#include "platform/draw/Screenshots.h"
#include "platform/gpu/GpuContext.h"
#include "platform/gpu/Renderer.h"
#include "platform/gpu/Shader.h"
#include "platform/loop/RenderBackend.h"

#include <memory>

struct __GLsync;  // GLsync

namespace halocast {

class Engine;
class InputSource;
class ResourceStore;

class GlBackend final : public RenderBackend {
public:
    // Makes the context (headless, or a window of the display's size) and a shader
    // library that reads "shaders/<name>.glsl" from `store` (so a user resource folder
    // can add or replace shaders), and hands it to the store so materials get their
    // shaders. The store must outlive the backend's use of shaders.
    static std::unique_ptr<GlBackend> create(ResourceStore& store, bool window, int displayWidth = 1280,
                                             int displayHeight = 720);
    ~GlBackend() override;

    void renderCamera(Engine& engine, Camera& camera) override;
    void drawUi(Engine& engine) override;
    void endFrame(Engine& engine) override;
    int maxTextureSize() const override { return context_->maxTextureSize(); }
    GlobalShaderValues* shaderGlobals() override { return &renderer_->globals(); }
    void readPixels(RenderTexture* source, const PixelRect& rect, Texture2D& into, int dstX, int dstY) override;
    void upload(Texture2D& texture) override;
    void blit(Texture& source, RenderTexture& destination) override;
    void guiDrawTexture(const Rect& rect, Texture& texture, bool scaleToFit, bool alphaBlend) override;

    void addScreenshot(Screenshot s) { screenshots_.add(std::move(s)); }

    GpuContext& context() { return *context_; }
    Renderer& renderer() { return *renderer_; }
    ShaderLibrary& shaders() { return *shaders_; }
    // Input from the window (keys, mouse, close); nullptr when headless.
    std::shared_ptr<InputSource> windowInput() const { return windowInput_; }

private:
    GlBackend() = default;
    std::unique_ptr<GpuContext> context_;
    std::unique_ptr<ShaderLibrary> shaders_;
    std::unique_ptr<Renderer> renderer_;
    Screenshots screenshots_;
    std::shared_ptr<InputSource> windowInput_;
    // Headless, the end of the previous frame's GL work (a GLsync): each frame waits for
    // it, so at most one frame is in flight.
    ::__GLsync* frameFence_ = nullptr;
};

}  // namespace halocast
