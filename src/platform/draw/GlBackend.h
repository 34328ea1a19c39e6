#pragma once
// GlBackend: the frame loop's RenderBackend on a real OpenGL context.
//
// renderCamera() extracts the camera's view and the scene's draw items, lights and sky
// (SceneExtraction.h) and brings the sun's shadow map up to date (SunShadows.h); it then
// leaves the camera to the engine's headset when that takes it (drawn per eye), or has
// the Renderer draw them into the camera's target texture or the display.
//
// Preferences read at each camera render (defaults in brackets):
//   "msaaSamples" [1]: samples of cameras drawing into target textures with depth (the
//     capture rig's faces), resolved before the texture is used; 1 is off (4 costs
//     about twice the face rendering on Mesa's software rasteriser, see bench_scene);
//   "shadows" [1]: 0 turns the sun shadows off; "shadowMapSize" [1024] texels;
//   "shadowDistance" [40] metres around the main camera. drawUi() has the headset show
//   its eyes, then runs the UI pass (UiPass.h). endFrame() writes the
// screenshots asked for this frame and presents the display in the window, if any. It
// owns the context, the shader library and the Renderer.
//
// With setDrawUnseenDisplay(false) (a headless run), the display is drawn only in the
// frames that write a screenshot: cameras without a target texture, the GUI pass and GUI
// textures draw nothing in the other frames, since no one sees them. Render textures are
// drawn as always. By default the display is drawn every frame (tests read it).
//
// Thread: the main thread, on which the context was made. Failure: GpuError (context,
// shaders); a screenshot that cannot be written throws FileError naming the file.

#include "platform/draw/Screenshots.h"
#include "platform/draw/SunShadows.h"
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
    void blit(Texture& source, RenderTexture& destination, Material* material) override;
    void guiDrawTexture(const Rect& rect, Texture& texture, bool scaleToFit, bool alphaBlend) override;

    void addScreenshot(Screenshot s) { screenshots_.add(std::move(s)); }
    void setDrawUnseenDisplay(bool draw) { drawUnseenDisplay_ = draw; }

    GpuContext& context() { return *context_; }
    const SunShadows& shadows() const { return shadows_; }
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
    SunShadows shadows_;
    std::shared_ptr<InputSource> windowInput_;
    bool drawUnseenDisplay_ = true;
    long frame_ = 0;  // the frame being drawn, for the GUI textures
    bool displaySeen(long frame) const;
    // Headless, the end of the previous frame's GL work (a GLsync): each frame waits for
    // it, so at most one frame is in flight.
    ::__GLsync* frameFence_ = nullptr;
};

}  // namespace halocast
