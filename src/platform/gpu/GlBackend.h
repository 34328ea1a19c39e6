#pragma once
// GlBackend: the frame loop's RenderBackend on a real OpenGL context.
//
// renderCamera() turns the scene into the Renderer's plain structs — the camera's view
// and projection, every enabled MeshRenderer on an active object, the lights, the
// first Sky — and draws into the camera's target texture or the display. drawUi() draws
// the screen-space UiImages and UiTexts over the display. endFrame() writes the
// screenshots asked for this frame and presents the display in the window, if any.
// It also owns the shader library, which it hands to the resource store so materials get
// their shaders.
//
// Thread: the main thread, on which the context was made. Failure: GpuError (context,
// shaders); a screenshot that cannot be written throws FileError naming the file.

#include "platform/gpu/GpuContext.h"
#include "platform/gpu/RenderTexturePool.h"
#include "platform/gpu/Renderer.h"
#include "platform/gpu/Shader.h"
#include "platform/input/Input.h"
#include "platform/loop/RenderBackend.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace halocast {

class Engine;

struct Screenshot {
    long frame;
    std::filesystem::path file;
};

class GlBackend : public RenderBackend {
public:
    // Makes the context (headless, or a window of the display's size) and a shader
    // library that reads "shaders/<name>.glsl" from the engine's resource store (so a
    // user resource folder can add or replace shaders), and hands it to the store.
    static std::unique_ptr<GlBackend> create(Engine& engine, bool window, int displayWidth = 1280,
                                             int displayHeight = 720);
    ~GlBackend() override;

    void renderCamera(Engine& engine, Camera& camera) override;
    void drawUi(Engine& engine) override;
    void endFrame(Engine& engine) override;
    int maxTextureSize() const override { return context_->maxTextureSize(); }
    bool draws() const override { return true; }
    GlobalShaderValues* shaderGlobals() override { return &renderer_->globals(); }
    void readPixels(Texture2D& into, const PixelRect& source, int dstX, int dstY) override;
    void upload(Texture2D& texture) override;
    void guiDrawTexture(const Rect& rect, Texture& texture, bool scaleToFit, bool alphaBlend) override;

    void addScreenshot(Screenshot s) { screenshots_.push_back(std::move(s)); }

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
    std::vector<Screenshot> screenshots_;
    std::shared_ptr<InputSource> windowInput_;
};

}  // namespace halocast
