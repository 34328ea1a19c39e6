#pragma once
// RenderBackend: the narrow seam between the frame loop and drawing.
//
// The engine holds one. The frame loop asks it to render each enabled camera (step 4)
// and to draw the UI (step 5), and ends the frame with it; capture code reads pixels
// back and uploads through it. NullBackend (beside this file) draws nothing and is the
// backend of logic tests; the GL backend (draw/GlBackend) draws for real. Every call
// names the resources it works on. Main thread only.

namespace halocast {

class Camera;
class Engine;
class GlobalShaderValues;
class Material;
class RenderTexture;
class Texture;
class Texture2D;
struct PixelRect;
struct Rect;

class RenderBackend {
public:
    virtual ~RenderBackend() = default;

    // Renders `camera` into its target texture, or into the display when it has none.
    // Also used for a camera's render-once-on-demand call.
    virtual void renderCamera(Engine& engine, Camera& camera) = 0;
    // Draws the scene's screen-space UI (images, texts) onto the display.
    virtual void drawUi(Engine& engine) = 0;
    // After the GUI pass: present the display, take requested screenshots.
    virtual void endFrame(Engine& engine) = 0;
    // Largest texture side the device accepts.
    virtual int maxTextureSize() const = 0;

    // The global shader values every shader sees; nullptr when nothing draws.
    virtual GlobalShaderValues* shaderGlobals() = 0;
    // Copies `rect` of `source` (nullptr: the display) into `into` at (dstX, dstY).
    // Throws std::invalid_argument when either rectangle does not fit. A backend that
    // draws nothing has nothing to read: `into` keeps its pixels.
    virtual void readPixels(RenderTexture* source, const PixelRect& rect, Texture2D& into, int dstX, int dstY) = 0;
    // Uploads `texture`'s CPU pixels to its GPU copy.
    virtual void upload(Texture2D& texture) = 0;
    // Draws `source` over the whole of `destination`: scaled with bilinear filtering, or,
    // with a material, through its shader, which gets `source` as "_MainTex".
    virtual void blit(Texture& source, RenderTexture& destination, Material* material) = 0;
    // Immediate-mode GUI, for onGui hooks: draws `texture` over the display in `rect`
    // (pixels, origin at the display's top-left as GUI rectangles are), fitted keeping
    // its aspect or stretched, blended or not.
    virtual void guiDrawTexture(const Rect& rect, Texture& texture, bool scaleToFit, bool alphaBlend) = 0;
};

}  // namespace halocast
