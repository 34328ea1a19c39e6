#pragma once
// GlBackend: the frame loop's RenderBackend on a real OpenGL context.
//
// renderCamera() and renderView() extract the camera's view, take the scene's draw items,
// lights and sky (collected once for every view while the scene stays as it was:
// SceneDrawList.h), bring the sun's shadow map up to date
// (SunShadows.h) and have the Renderer draw them, then the world-space UI, into the
// camera's target texture or the display (renderView: into the view's target, from the
// view's eye). createVideoTexture() makes YuvVideoTexture (gpu/) with a material of the
// "video_yuv" shader.
//
// Preferences read at each camera render (defaults in brackets):
//   "msaaSamples" [1]: samples of cameras drawing into target textures with depth (the
//     capture rig's faces), resolved before the texture is used; 1 is off (4 costs
//     about twice the face rendering on Mesa's software rasteriser, see bench_scene).
//     A camera's own msaaSamples (run-time, above 0) takes its place: a still capture
//     sets its faces' from "stillMsaaSamples";
//   "shadows" [1]: 0 turns the sun shadows off; "shadowMapSize" [1024] texels;
//   "shadowDistance" [40] metres around the main camera; "shadowFilter" [0]: 1 filters
//     the shadow's edges over 3 x 3 texels rather than 2 x 2 (RenderView::shadowFilter);
//   "toneMapping" [none]: "neutral" (Khronos PBR Neutral) or "filmic" (the ACES curve's
//     common fit) maps the lit surfaces and the sky of every camera's view to the
//     display's range; "exposure" [0] stops multiply their light by 2^exposure first
//     (RenderView::toneMapping, exposure). An unknown curve is none, said once in the log.
// drawUi() runs the UI pass
// (UiPass.h). endFrame() writes the screenshots asked for this frame and presents the
// display in the window, if any. It owns the context, the shader library and the
// Renderer.
//
// With setDrawUnseenDisplay(false) (a headless run), the display is drawn only in the
// frames that write a screenshot: cameras without a target texture (and the views of
// them), the GUI pass, GUI textures and clears of the display draw nothing in the other
// frames, since no one sees them. Render textures are
// drawn as always. By default the display is drawn every frame (tests read it).
//
// Thread: the main thread, on which the context was made. Failure: GpuError (context,
// shaders); a screenshot that cannot be written throws FileError naming the file.

#include "platform/draw/SceneDrawList.h"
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
    void renderView(Engine& engine, Camera& camera, const CameraView& view) override;
    void drawUi(Engine& engine) override;
    void endFrame(Engine& engine) override;
    bool rasterisesOnCpu() const override { return context_->isSoftware(); }
    int maxTextureSize() const override { return context_->maxTextureSize(); }
    DisplaySize displaySize() const override;
    GlobalShaderValues* shaderGlobals() override { return &renderer_->globals(); }
    void readPixels(RenderTexture* source, const PixelRect& rect, Texture2D& into, int dstX, int dstY) override;
    void finishDrawing() override;
    void upload(Texture2D& texture) override;
    void blit(Texture& source, RenderTexture& destination, Material* material) override;
    void clear(RenderTexture* target, const Color& linear) override;
    std::unique_ptr<VideoTexture> createVideoTexture(const VideoFormat& format,
                                                     std::shared_ptr<RenderTexture> output) override;
    void guiDrawTexture(const Rect& rect, Texture& texture, bool scaleToFit, bool alphaBlend) override;

    void addScreenshot(Screenshot s) { screenshots_.add(std::move(s)); }
    void setDrawUnseenDisplay(bool draw) { drawUnseenDisplay_ = draw; }

    GpuContext& context() { return *context_; }
    const SunShadows& shadows() const { return shadows_; }
    const SceneDrawList& drawList() const { return drawList_; }
    Renderer& gpuRenderer() { return *renderer_; }
    ShaderLibrary& shaders() { return *shaders_; }
    // Input from the window (keys, mouse, close); nullptr when headless.
    std::shared_ptr<InputSource> windowInput() const { return windowInput_; }

private:
    GlBackend() = default;
    std::unique_ptr<GpuContext> context_;
    std::unique_ptr<ShaderLibrary> shaders_;
    std::unique_ptr<Renderer> renderer_;
    Screenshots screenshots_;
    SceneDrawList drawList_;
    SunShadows shadows_;
    std::shared_ptr<InputSource> windowInput_;
    bool drawUnseenDisplay_ = true;
    long frame_ = 0;                  // the frame being drawn, for the GUI textures
    std::string unknownToneMapping_;  // the last unknown "toneMapping" value, said once
    bool displaySeen(long frame) const;
    // renderCamera (eye: nullptr) and renderView.
    void draw(Engine& engine, Camera& camera, const CameraView* eye);
    // Headless, the end of the previous frame's GL work (a GLsync): each frame waits for
    // it, so at most one frame is in flight.
    ::__GLsync* frameFence_ = nullptr;
};

}  // namespace halocast
