#pragma once
// Internal to src/platform/gpu: the Renderer's UI and text pass — screen-space images,
// textures and text over a target, and world-space UI in a view (contracts in
// Renderer.h: drawScreenQuad, drawTexture, drawText, drawWorldUi).
//
// Text is drawn from the UI font's glyph atlas (GlyphAtlas: distance fields) through the
// "text" program; the font is read the first time text is drawn. When it cannot be read,
// that first call throws FontError (after drawing its images) saying what is wrong and
// what to install; later calls draw their images and skip their text.
//
// Thread: the context's thread.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/gpu/Renderer.h"

namespace halocast {

class GlyphAtlas;
struct PassContext;
struct ShaderState;

class UiTextPass {
public:
    explicit UiTextPass(PassContext& pass);
    ~UiTextPass();
    UiTextPass(const UiTextPass&) = delete;
    UiTextPass& operator=(const UiTextPass&) = delete;

    void setFont(std::filesystem::path file);

    void drawWorldUi(const RenderView& view, std::span<const WorldUiItem> items);
    void drawScreenQuad(const ScreenQuad& quad, RenderTexture* target);
    void drawTexture(const Rect& rect, Texture& texture, ScaleMode mode, bool alphaBlend, RenderTexture* target);
    void drawText(const Rect& rect, std::string_view text, const glm::vec4& color, float size, TextAlign align,
                  RenderTexture* target);

private:
    // What one draw of the pass binds: the program, its material values and texture.
    struct Draw {
        ShaderState* state;
        Material* material;
        Texture* texture;
        glm::vec4 uvRect{0, 0, 1, 1};
        glm::vec4 fill{1, 0, 0, 1};
    };
    // One element over the whole of `target` in pixels (origin lower-left): the unit quad
    // placed on `rect`, or another mesh already in target pixels; clipped to `scissor`.
    void drawScreenMesh(Mesh& mesh, const Draw& draw, const Rect& rect, bool alphaBlend, RenderTexture* target,
                        const Rect* scissor);
    // The draw of `mesh` with the GL state already set and draw.state's program in use.
    void drawUiMesh(const Draw& draw, Mesh& mesh, const glm::mat4& objectToClip);
    // The "ui" program's draw of an image in `color`.
    Draw imageDraw(Material& material, Texture* texture, const glm::vec4& color);
    // The "text" program's draw of the atlas in `color`.
    Draw textDraw(Material& material, const glm::vec4& color);
    // The glyph atlas of the UI font, read on first use; nullptr once reading failed
    // (the first failure throws FontError).
    GlyphAtlas* atlas();
    // Lays `text` out in `rect` (lines `size` high, in the rect's units) into textMesh_
    // and uploads glyphs the atlas made; false when nothing is drawn.
    bool layoutText(const Rect& rect, std::string_view text, float size, TextAlign align, bool wholeBaselines);

    PassContext& pass_;
    std::filesystem::path fontFile_;
    std::unique_ptr<GlyphAtlas> atlas_;
    bool fontFailed_ = false;
    std::shared_ptr<Mesh> unitQuad_;
    std::shared_ptr<Mesh> textMesh_;
};

}  // namespace halocast
