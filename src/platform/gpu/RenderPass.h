#pragma once
// Internal to src/platform/gpu: what the Renderer's passes (ScenePass, ShadowPass,
// UiTextPass, BlitPass) share, and the small steps more than one of them takes.
//
// A pass is one public call of the Renderer (a view, a shadow map, a blit, a UI
// element). It begins with PassContext::begin() and leaves GL in the resting state
// (PassContext::end()); in between it sets fixed-function state through `state` only.
//
// Thread: the context's thread.

#include <cstdint>

#include <glm/mat4x4.hpp>

#include "platform/gpu/GlState.h"
#include "platform/gpu/Rect.h"

namespace halocast {

class GpuContext;
class RenderTexture;
class ShaderBindings;
class ShaderLibrary;
struct DrawItem;
struct RenderView;

struct PassContext {
    GpuContext& context;
    ShaderLibrary& shaders;
    ShaderBindings& bindings;
    GlState& state;
    // Counts the passes. A program's per-view uniforms are current while its
    // ShaderState::viewSerial equals this.
    std::uint64_t viewSerial = 0;

    // `target`, or the display when nullptr.
    RenderTexture& targetOf(RenderTexture* target);
    // A pass begins: the GL state is unknown, and per-view uniforms set before are stale.
    void begin() {
        state.forget();
        ++viewSerial;
    }
    // A pass ends: no vertex array bound, fixed-function state at rest.
    void end();
};

// A rectangle in whole pixels.
struct PixelViewport {
    int x, y, w, h;
};

// `r` (fractions of a width x height target) in pixels, rounded to the nearest pixel
// edge and clamped to the target.
PixelViewport pixelsOf(const Rect& r, int width, int height);

// Sets the mat4 uniform at `location` of the program in use (-1: not declared).
void setMatrix(int location, const glm::mat4& m);

// Binds `framebuffer` with the viewport on `vp` and the scissor test on `sc`, sRGB
// encoding on and blending off.
void bindViewTarget(GlState& state, std::uint32_t framebuffer, const PixelViewport& vp, const PixelViewport& sc);

// Issues the draw call of `item`'s sub-mesh (indexed or not) with the program in use.
void drawSubMesh(const DrawItem& item);

// The projection of `view` in `context` (depth 0..1 in clip space where the context has
// clip control, else -1..1), with the aspect resolved against the view's target.
glm::mat4 projectionOf(const RenderView& view, GpuContext& context);

}  // namespace halocast
