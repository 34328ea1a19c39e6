#pragma once
// Internal to src/platform/gpu: GlState, the fixed-function state of the Renderer's
// passes, set only when it changes.
//
// Every pass of the Renderer (scene and lighting, shadows, UI and text, blits) sets face
// culling, winding, blending, depth test and writes, the scissor test, sRGB encoding and
// polygon offset through the renderer's one GlState, never with GL calls of its own; so
// do the image-based light's maps the scene pass makes. Other GL code runs between passes
// (the display's present, uploads, read-backs) and may change that state, so each pass
// begins with forget(): the first set of each state after it always reaches GL.
// Blending, when on, is the renderer's one function (source alpha over, alpha
// accumulated); the depth test, when on, passes less-or-equal depths.
//
// Thread: the context's thread.

namespace halocast {

enum class FaceCull { Off, Back, Front };

class GlState {
public:
    // Unknown again: the next set of every state issues its GL call.
    void forget() { *this = GlState(); }

    void setCull(FaceCull cull);
    // Clockwise triangles face front (the renderer's convention) or counter-clockwise ones.
    void setFrontClockwise(bool clockwise);
    void setBlend(bool on);
    void setDepth(bool test, bool write);
    void setDepthWrite(bool write);
    void setScissorTest(bool on);
    // Encoding of linear colour into sRGB targets on write.
    void setFramebufferSrgb(bool on);
    // Polygon offset of filled triangles (factor, units as glPolygonOffset takes them).
    void setPolygonOffset(bool on, float factor = 0.f, float units = 0.f);

    // The renderer's resting state, where every pass leaves GL: no scissor test, blending,
    // culling, depth test or polygon offset; depth writes on; clockwise front faces.
    void rest();

private:
    // -1: unknown; else the value last set.
    int cull_ = -1;
    int frontClockwise_ = -1;
    int blend_ = -1;
    int depthTest_ = -1;
    int depthWrite_ = -1;
    int scissor_ = -1;
    int srgb_ = -1;
    int polygonOffset_ = -1;
    bool offsetKnown_ = false;
    float offsetFactor_ = 0.f, offsetUnits_ = 0.f;
};

}  // namespace halocast
