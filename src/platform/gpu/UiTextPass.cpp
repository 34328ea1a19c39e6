/*
 * Draws images, textures and text with OpenGL, either over a whole target in pixels or as items
 * placed in a 3D view. A draw call gets a Draw from imageDraw or textDraw, pointing at a Material
 * on the caller's stack, and ends in drawUiMesh, directly for a view or through drawScreenMesh for
 * a target. Text needs atlas() first, because layoutText and textDraw rely on a loaded atlas_. All
 * texts share textMesh_, so each must be drawn before the next is laid out.
 */
#include "platform/gpu/UiTextPass.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/gpu/Font.h"
#include "platform/gpu/GlCommon.h"
#include "platform/gpu/GlyphAtlas.h"
#include "platform/gpu/RenderPass.h"
#include "platform/gpu/ShaderBindings.h"
#include "platform/gpu/TextLayout.h"

namespace halocast {

namespace {

// fill: amount (clamped to 0..1), radial (1) or horizontal (0), origin, clockwise.
glm::vec4 fillOf(float amount, FillMethod method, int origin, bool clockwise) {
    return {std::clamp(amount, 0.f, 1.f), method == FillMethod::Radial360 ? 1.f : 0.f, float(origin),
            clockwise ? 1.f : 0.f};
}

}  // namespace

UiTextPass::UiTextPass(PassContext& pass)
    : pass_(pass),
      fontFile_(Font::systemUiFontPath()),
      unitQuad_(Mesh::makeQuad()),
      textMesh_(std::make_shared<Mesh>("Text")) {}

UiTextPass::~UiTextPass() = default;

// Dropping the atlas makes the next text load the new file, and clearing fontFailed_ allows that
// load after an earlier failure. Passing the same path again changes nothing, so it does not retry
// a font that failed.
void UiTextPass::setFont(std::filesystem::path file) {
    if (file == fontFile_) return;
    fontFile_ = std::move(file);
    atlas_.reset();
    fontFailed_ = false;
}

GlyphAtlas* UiTextPass::atlas() {
    if (atlas_ || fontFailed_) return atlas_.get();
    try {
        atlas_ = std::make_unique<GlyphAtlas>(Font::load(fontFile_));
    } catch (const FontError& e) {
        // Set before the throw, so the next call returns nullptr instead of reading the file
        // again.
        fontFailed_ = true;
        throw FontError(std::string("cannot draw text: no UI font (") + e.what() +
                        "); install Debian's fonts-dejavu-core, or put " + Font::uiFontName +
                        " in the fonts folder of a resource folder");
    }
    return atlas_.get();
}

// The texture travels in the Draw, not in the material, whose _MainTex is emptied; drawUiMesh
// passes it to bindMaterial separately. uvRect and fill keep their defaults, the whole texture
// fully filled, until the caller changes them.
UiTextPass::Draw UiTextPass::imageDraw(Material& material, Texture* texture, const glm::vec4& color) {
    ShaderState& state = pass_.bindings.stateOf(pass_.shaders.get("ui"));
    material.setShader(state.shader);
    material.setColor("_Color", color);
    material.setTexture("_MainTex", nullptr);
    if (texture) texture->bindableTexture();
    return {&state, &material, texture};
}

// Needs atlas_ loaded. A sampled alpha is the stored byte over 255, so the factor 255 /
// valuePerPixel turns a byte step of valuePerPixel into one field pixel.
UiTextPass::Draw UiTextPass::textDraw(Material& material, const glm::vec4& color) {
    ShaderState& state = pass_.bindings.stateOf(pass_.shaders.get("text"));
    material.setShader(state.shader);
    material.setColor("_Color", color);
    material.setTexture("_MainTex", nullptr);
    // Field pixels per unit of the sampled alpha.
    material.setFloat("_FieldScale", 255.f / GlyphAtlas::valuePerPixel);
    Texture* texture = &atlas_->texture();
    texture->bindableTexture();
    return {&state, &material, texture};
}

// Callers run pass_.begin() first; the matching pass_.end() is in here.
void UiTextPass::drawScreenMesh(Mesh& mesh, const Draw& draw, const Rect& rect, bool alphaBlend,
                                RenderTexture* targetPtr, const Rect* scissor) {
    RenderTexture& target = pass_.targetOf(targetPtr);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    const float w = float(target.width()), h = float(target.height());
    glViewport(0, 0, target.width(), target.height());
    GlState& gl = pass_.state;
    gl.setScissorTest(scissor != nullptr);
    if (scissor) {
        // Rounds outwards to keep partly covered pixels: x 10.4 with width 20.2 runs from 10 to
        // 31, so 21 pixels. The right edge uses the unclamped x, so x -5 with width 20 keeps 15
        // pixels. The max with 0 matters for a rectangle wholly left of or below the target, as
        // glScissor rejects negative sizes.
        const int x0 = std::max(0, int(std::floor(scissor->x))), y0 = std::max(0, int(std::floor(scissor->y)));
        const int x1 = int(std::ceil(scissor->x + scissor->width)), y1 = int(std::ceil(scissor->y + scissor->height));
        glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    }
    gl.setFramebufferSrgb(true);
    gl.setDepth(false, false);
    gl.setCull(FaceCull::Off);
    gl.setBlend(alphaBlend);
    glUseProgram(draw.state->shader->program());
    // Pixel (0,0) maps to the lower-left corner of clip space and (w,h) to the upper-right. Clip
    // depth runs 0..1 with clip control and -1..1 without; z = 0 lands in the middle of either
    // range.
    const glm::mat4 screen = pass_.context.hasClipControl() ? glm::orthoLH_ZO(0.f, w, 0.f, h, -1.f, 1.f)
                                                            : glm::orthoLH_NO(0.f, w, 0.f, h, -1.f, 1.f);
    glm::mat4 model(1.f);
    // The unit quad is centred on the origin, so x 100 with width 50 becomes 125 ± 25, that is 100
    // to 150. Text vertices are already in target pixels and keep the identity.
    if (&mesh == unitQuad_.get()) {
        model = glm::translate(model, glm::vec3(rect.x + rect.width * 0.5f, rect.y + rect.height * 0.5f, 0.f));
        model = glm::scale(model, glm::vec3(rect.width, rect.height, 1.f));
    }
    drawUiMesh(draw, mesh, screen * model);
    pass_.end();
    gl::check("Renderer screen-space drawing");
}

void UiTextPass::drawUiMesh(const Draw& draw, Mesh& mesh, const glm::mat4& objectToClip) {
    ShaderState& state = *draw.state;
    setMatrix(state.objectToClip, objectToClip);
    // A negative location means the program has no such active uniform.
    if (state.uvRect >= 0) glUniform4fv(state.uvRect, 1, glm::value_ptr(draw.uvRect));
    if (state.fill >= 0) glUniform4fv(state.fill, 1, glm::value_ptr(draw.fill));
    // An aliasing shared_ptr with an empty owner points at the texture without owning it: its
    // destruction deletes nothing, and the caller must keep the texture alive through the draw.
    const ShaderValue tex = std::shared_ptr<Texture>(std::shared_ptr<Texture>(), draw.texture);
    pass_.bindings.bindMaterial(state, *draw.material, draw.texture ? &tex : nullptr);
    state.viewSerial = 0;
    glBindVertexArray(mesh.vertexArray());
    glDrawElements(GL_TRIANGLES, GLsizei(mesh.indices().size()), GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
}

void UiTextPass::drawWorldUi(const RenderView& view, std::span<const WorldUiItem> items) {
    std::vector<const WorldUiItem*> order;
    bool anyText = false;
    for (const WorldUiItem& item : items) {
        // Masking with 31 keeps the shift in range; layer 33 tests bit 1, just as layer 1 does.
        if (!((view.cullingMask >> (item.layer & 31)) & 1u)) continue;
        // The fill amount can hide an image but not a text.
        if (item.text.empty() && std::clamp(item.fillAmount, 0.f, 1.f) <= 0.f) continue;
        order.push_back(&item);
        anyText = anyText || !item.text.empty();
    }
    if (order.empty()) return;
    // A missing font leaves the texts out of this view and is reported after the images.
    std::optional<FontError> fontError;
    GlyphAtlas* glyphs = nullptr;
    if (anyText) {
        // The error is held back so that the images are still drawn and pass_.end() is reached
        // before it is thrown on.
        try {
            glyphs = atlas();
        } catch (const FontError& e) {
            fontError = e;
        }
    }
    pass_.begin();
    RenderTexture& target = pass_.targetOf(view.target);
    const PixelViewport vp = pixelsOf(view.viewport, target.width(), target.height());
    if (vp.w > 0 && vp.h > 0) {
        for (const WorldUiItem* item : order)
            if (item->texture) item->texture->bindableTexture();
        GlState& gl = pass_.state;
        bindViewTarget(gl, target.framebuffer(), vp, vp);
        const glm::mat4 viewProjection = projectionOf(view, pass_.context) * view.view;
        // Tested against the scene's depth but not written, so items do not hide one another and a
        // later one blends over an earlier one.
        gl.setDepth(true, false);
        gl.setCull(FaceCull::Off);
        gl.setBlend(true);
        // 0 names no program, so the first draw calls glUseProgram and later ones do so when the
        // program changes.
        std::uint32_t program = 0;
        auto use = [&](const Draw& d) {
            if (d.state->shader->program() != program) glUseProgram(program = d.state->shader->program());
        };
        Material material(nullptr);
        for (const WorldUiItem* item : order) {
            const Rect& r = item->rect;
            if (!item->text.empty()) {
                // Baselines stay unrounded because the layout is in the item's own units, not in
                // pixels.
                if (!glyphs || !layoutText(r, item->text, item->lineHeight, item->align, false)) continue;
                const Draw d = textDraw(material, item->color);
                use(d);
                drawUiMesh(d, *textMesh_, viewProjection * item->model);
                continue;
            }
            // Applied right to left: the quad is scaled to the rect, moved to its centre, then
            // placed in the world by the item's model.
            glm::mat4 model = glm::translate(item->model, glm::vec3(r.x + r.width * 0.5f, r.y + r.height * 0.5f, 0.f));
            model = glm::scale(model, glm::vec3(r.width, r.height, 1.f));
            Draw d = imageDraw(material, item->texture, item->color);
            d.fill = fillOf(item->fillAmount, item->fillMethod, item->fillOrigin, item->clockwise);
            use(d);
            drawUiMesh(d, *unitQuad_, viewProjection * model);
        }
    }
    pass_.end();
    gl::check("Renderer::drawWorldUi");
    if (fontError) throw *fontError;
}

void UiTextPass::drawScreenQuad(const ScreenQuad& q, RenderTexture* target) {
    if (std::clamp(q.fillAmount, 0.f, 1.f) <= 0.f) return;
    pass_.begin();
    Material material(nullptr);
    Draw d = imageDraw(material, q.texture, q.color);
    d.fill = fillOf(q.fillAmount, q.fillMethod, q.fillOrigin, q.clockwise);
    drawScreenMesh(*unitQuad_, d, q.rect, true, target, nullptr);
}

// ScaleToFit shrinks the rectangle and ScaleAndCrop shrinks the sampled part of the texture;
// another mode stretches the whole texture over the rectangle.
void UiTextPass::drawTexture(const Rect& rect, Texture& texture, ScaleMode mode, bool alphaBlend,
                             RenderTexture* target) {
    Rect r = rect;
    glm::vec4 uv(0, 0, 1, 1);
    const float texAspect = float(texture.width()) / float(std::max(1, texture.height()));
    const float rectAspect = rect.height > 0 ? rect.width / rect.height : 1.f;
    if (mode == ScaleMode::ScaleToFit) {
        if (texAspect > rectAspect) {
            // A 200x100 texture in a 100x100 rect gets height 100 / 2 = 50 and moves up by 25,
            // leaving equal bands below and above.
            r.height = rect.width / texAspect;
            r.y = rect.y + (rect.height - r.height) * 0.5f;
        } else {
            r.width = rect.height * texAspect;
            r.x = rect.x + (rect.width - r.width) * 0.5f;
        }
    } else if (mode == ScaleMode::ScaleAndCrop) {
        if (texAspect > rectAspect) {
            // A 200x100 texture in a 100x100 rect samples width 1 / 2 = 0.5 from u = 0.25, the
            // middle half.
            uv.z = rectAspect / texAspect;
            uv.x = (1 - uv.z) * 0.5f;
        } else {
            uv.w = texAspect / rectAspect;
            uv.y = (1 - uv.w) * 0.5f;
        }
    }
    pass_.begin();
    Material material(nullptr);
    Draw d = imageDraw(material, &texture, glm::vec4(1.f));
    d.uvRect = uv;
    drawScreenMesh(*unitQuad_, d, r, alphaBlend, target, nullptr);
}

void UiTextPass::drawText(const Rect& rect, std::string_view text, const glm::vec4& color, float size, TextAlign align,
                          RenderTexture* target) {
    // !(size > 0) also rejects NaN. Loading the font and laying out come before pass_.begin(), so
    // a throw or an early return leaves no pass open.
    if (text.empty() || !(size > 0) || !atlas()) return;
    // Baselines on whole pixels: the rows of a text do not depend on where its rectangle lies.
    if (!layoutText(rect, text, size, align, true)) return;
    pass_.begin();
    Material material(nullptr);
    drawScreenMesh(*textMesh_, textDraw(material, color), rect, true, target, &rect);
}

bool UiTextPass::layoutText(const Rect& rect, std::string_view text, float size, TextAlign align, bool wholeBaselines) {
    if (text.empty() || !(size > 0)) return false;
    const std::vector<GlyphQuad> quads = halocast::layoutText(*atlas_, rect, text, size, align, wholeBaselines);
    // Layout may have added glyphs to the atlas, and they must reach the GPU before the text is
    // drawn.
    if (atlas_->takeChanged()) atlas_->texture().apply();
    if (quads.empty()) return false;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> uvs;
    std::vector<std::uint32_t> indices;
    positions.reserve(quads.size() * 4);
    uvs.reserve(quads.size() * 4);
    indices.reserve(quads.size() * 6);
    for (const GlyphQuad& q : quads) {
        // Each quad adds four vertices, so the third one has base 8 and the triangles 8, 9, 10 and
        // 8, 10, 11.
        const auto base = std::uint32_t(positions.size());
        // Corners (0,0) (0,1) (1,1) (1,0): clockwise seen from -Z, as the quad mesh.
        positions.insert(positions.end(), {{q.x0, q.y0, 0}, {q.x0, q.y1, 0}, {q.x1, q.y1, 0}, {q.x1, q.y0, 0}});
        uvs.insert(uvs.end(), {{q.u0, q.v0}, {q.u0, q.v1}, {q.u1, q.v1}, {q.u1, q.v0}});
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    textMesh_->setPositions(std::move(positions));
    textMesh_->setUvs(std::move(uvs));
    textMesh_->setNormals({});
    textMesh_->setIndices(std::move(indices));
    return true;
}

}  // namespace halocast
