#pragma once
// RenderBackend: the narrow seam between the frame loop and drawing.
//
// The frame loop asks the backend to render each enabled camera (step 4) and to draw
// the UI (step 5) and ends the frame with it. The base class draws nothing and is the
// backend of logic tests; the GL backend (gpu/) draws for real. Main thread only.

#include "platform/gpu/RenderTexturePool.h"

#include <cstdint>

namespace halocast {

class Camera;
class Engine;
class GlobalShaderValues;
class Texture;
class Texture2D;
struct PixelRect;
struct Rect;

class RenderBackend {
public:
    virtual ~RenderBackend() = default;

    // Renders `camera` into its target texture, or into the display when it has none.
    // Also used for a camera's render-once-on-demand call.
    virtual void renderCamera(Engine& /*engine*/, Camera& /*camera*/) { ++camerasRendered; }
    // Draws the scene's screen-space UI (images, texts) onto the display.
    virtual void drawUi(Engine& /*engine*/) {}
    // After the GUI pass: present the display, take requested screenshots.
    virtual void endFrame(Engine& /*engine*/) {}
    // Largest texture side the device accepts.
    virtual int maxTextureSize() const { return 16384; }
    // True when this backend really draws (false for the null backend).
    virtual bool draws() const { return false; }

    // Temporary render textures (capture faces, read-back targets). The null backend's
    // pool hands out textures that are never drawn into.
    RenderTexturePool& texturePool() { return pool_; }
    // The global shader values every shader sees; nullptr when nothing draws.
    virtual GlobalShaderValues* shaderGlobals() { return nullptr; }
    // Copies `source` of the active render texture into `into` at (dstX, dstY). The null
    // backend has nothing to read: `into` keeps its pixels.
    virtual void readPixels(Texture2D& /*into*/, const PixelRect& /*source*/, int /*dstX*/, int /*dstY*/) {}
    // Uploads a texture's CPU pixels to the GPU copy (nothing to upload to when nothing draws).
    virtual void upload(Texture2D& /*texture*/) {}
    // Immediate-mode GUI, for onGui hooks: draws `texture` over the display in `rect`
    // (pixels, origin at the display's top-left as GUI rectangles are), fitted keeping
    // its aspect or stretched, blended or not.
    virtual void guiDrawTexture(const Rect& /*rect*/, Texture& /*texture*/, bool /*scaleToFit*/, bool /*alphaBlend*/) {}

    std::uint64_t camerasRendered = 0;

protected:
    RenderTexturePool pool_;
};

}  // namespace halocast
