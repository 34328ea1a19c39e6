#pragma once
// RenderBackend: the narrow seam between the frame loop and drawing.
//
// The engine holds one. The frame loop asks it to render each enabled camera (step 4)
// and to draw the UI (step 5), and ends the frame with it; capture code reads pixels
// back and uploads through it; the headset draws its eyes and the video player its
// pictures through it. NullBackend (beside this file) draws nothing and is the backend
// of logic tests; the GL backend (draw/GlBackend) draws for real. Every call names the
// resources it works on. Main thread only.

#include "platform/scene/Color.h"

#include <glm/mat4x4.hpp>

#include <memory>

namespace halocast {

class Camera;
class Engine;
class GlobalShaderValues;
class Material;
class RenderTexture;
class Texture;
class Texture2D;
class VideoTexture;
struct PixelRect;
struct Rect;
struct VideoFormat;

// A camera drawn from another eye (a headset's): the camera's own view, then
// `eyeFromCamera` (camera space -> eye space), into `target` (nullptr: the display), with
// hc_StereoEye = `stereoEye`. Viewport, projection, clear and culling stay the camera's.
struct CameraView {
    RenderTexture* target = nullptr;
    glm::mat4 eyeFromCamera{1.f};
    int stereoEye = 0;
};

struct DisplaySize {
    int width = 0, height = 0;
};

class RenderBackend {
public:
    virtual ~RenderBackend() = default;

    // Renders `camera` into its target texture, or into the display when it has none.
    // The engine calls it for the cameras the headset does not take (Engine::renderCamera).
    virtual void renderCamera(Engine& engine, Camera& camera) = 0;
    // Renders `camera` as `view` says, like renderCamera but never multisampled; a camera
    // without a target texture counts as one drawing to the display, whatever view.target.
    virtual void renderView(Engine& engine, Camera& camera, const CameraView& view) = 0;
    // Draws the scene's screen-space UI (images, texts) onto the display.
    virtual void drawUi(Engine& engine) = 0;
    // After the GUI pass: present the display, take requested screenshots.
    virtual void endFrame(Engine& engine) = 0;
    // Whether drawing runs on the CPU (a software rasteriser such as Mesa's llvmpipe): pixel
    // work that a caller can do itself on read-back pixels then costs less than a draw.
    virtual bool rasterisesOnCpu() const { return false; }
    // Largest texture side the device accepts.
    virtual int maxTextureSize() const = 0;
    virtual DisplaySize displaySize() const = 0;

    // The global shader values every shader sees; nullptr when nothing draws.
    virtual GlobalShaderValues* shaderGlobals() = 0;
    // Copies `rect` of `source` (nullptr: the display) into `into` at (dstX, dstY).
    // Throws std::invalid_argument when either rectangle does not fit. A backend that
    // draws nothing has nothing to read: `into` keeps its pixels.
    virtual void readPixels(RenderTexture* source, const PixelRect& rect, Texture2D& into, int dstX, int dstY) = 0;
    // Returns when every drawing issued so far is in its target, for reads of textures
    // that were drawn before other targets (readPixels waits for its own source only
    // as the driver sees it).
    virtual void finishDrawing() {}
    // Uploads `texture`'s CPU pixels to its GPU copy.
    virtual void upload(Texture2D& texture) = 0;
    // Draws `source` over the whole of `destination`: scaled with bilinear filtering, or,
    // with a material, through its shader, which gets `source` as "_MainTex".
    virtual void blit(Texture& source, RenderTexture& destination, Material* material) = 0;
    // Clears `target` (nullptr: the display) to `linear` colour and its depth to the far plane.
    virtual void clear(RenderTexture* target, const Color& linear) = 0;
    // The texture for the pictures of a clip in `format`, converting into `output` (an
    // 8-bit render texture of the clip's size, which it keeps); output and planes are
    // black when this returns. Throws GpuError when the device cannot make it.
    virtual std::unique_ptr<VideoTexture> createVideoTexture(const VideoFormat& format,
                                                             std::shared_ptr<RenderTexture> output) = 0;
    // Immediate-mode GUI, for onGui hooks: draws `texture` over the display in `rect`
    // (pixels, origin at the display's top-left as GUI rectangles are), fitted keeping
    // its aspect or stretched, blended or not.
    virtual void guiDrawTexture(const Rect& rect, Texture& texture, bool scaleToFit, bool alphaBlend) = 0;
};

}  // namespace halocast
