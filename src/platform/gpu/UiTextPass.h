#pragma once
// Internal to src/platform/gpu: the Renderer's UI and text pass — screen-space images,
// textures and text over a target, and world-space UI in a view (contracts in
// Renderer.h: drawScreenQuad, drawTexture, drawText, drawWorldUi).
//
// Thread: the context's thread.

#include <memory>
#include <span>
#include <string_view>

#include "platform/gpu/Renderer.h"

namespace halocast {

struct PassContext;
struct ShaderState;

class UiTextPass {
public:
    explicit UiTextPass(PassContext& pass);
    ~UiTextPass();
    UiTextPass(const UiTextPass&) = delete;
    UiTextPass& operator=(const UiTextPass&) = delete;

    void drawWorldUi(const RenderView& view, std::span<const WorldUiItem> items);
    void drawScreenQuad(const ScreenQuad& quad, RenderTexture* target);
    void drawTexture(const Rect& rect, Texture& texture, ScaleMode mode, bool alphaBlend, RenderTexture* target);
    void drawText(const Rect& rect, std::string_view text, const glm::vec4& color, float size, RenderTexture* target);

private:
    // One element over the whole of `target` in pixels (origin lower-left): the unit quad
    // placed on `rect`, or another mesh already in target pixels; clipped to `scissor`.
    void drawScreenMesh(Mesh& mesh, Texture* texture, const glm::vec4& color, const glm::vec4& uvRect,
                        const glm::vec4& fill, const Rect& rect, bool alphaBlend, RenderTexture* target,
                        const Rect* scissor);
    // The "ui" program's draw of `mesh` with the GL state already set.
    void drawUiMesh(ShaderState& state, Mesh& mesh, Texture* texture, const glm::vec4& color, const glm::vec4& uvRect,
                    const glm::vec4& fill, const glm::mat4& objectToClip);
    // Lays `text` out in `rect` (lines `size` high, in the rect's units) into textMesh_;
    // false when nothing is drawn.
    bool layoutText(const Rect& rect, std::string_view text, float size);

    PassContext& pass_;
    std::shared_ptr<Texture2D> font_;
    std::shared_ptr<Mesh> unitQuad_;
    std::shared_ptr<Mesh> textMesh_;
};

}  // namespace halocast
