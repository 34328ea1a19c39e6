#include "platform/gpu/UiTextPass.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/gpu/BitmapFont.h"
#include "platform/gpu/GlCommon.h"
#include "platform/gpu/RenderPass.h"
#include "platform/gpu/ShaderBindings.h"

namespace halocast {

namespace {

std::shared_ptr<Texture2D> makeFontAtlas() {
    Image atlas(BitmapFont::atlasWidth, BitmapFont::atlasHeight, PixelFormat::RGBA8);
    for (int y = 0; y < atlas.height; ++y)
        for (int x = 0; x < atlas.width; ++x) {
            std::uint8_t* p = atlas.row(y) + std::size_t(x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = BitmapFont::atlasTexel(x, y) ? 255 : 0;
        }
    auto font = std::make_shared<Texture2D>(std::move(atlas), ColorSpace::Linear);
    font->setFilterMode(FilterMode::Point);
    return font;
}

// fill: amount (clamped to 0..1), radial (1) or horizontal (0), origin, clockwise.
glm::vec4 fillOf(float amount, FillMethod method, int origin, bool clockwise) {
    return {std::clamp(amount, 0.f, 1.f), method == FillMethod::Radial360 ? 1.f : 0.f, float(origin),
            clockwise ? 1.f : 0.f};
}

}  // namespace

UiTextPass::UiTextPass(PassContext& pass)
    : pass_(pass), font_(makeFontAtlas()), unitQuad_(Mesh::makeQuad()), textMesh_(std::make_shared<Mesh>("Text")) {}

UiTextPass::~UiTextPass() = default;

void UiTextPass::drawScreenMesh(Mesh& mesh, Texture* texture, const glm::vec4& color, const glm::vec4& uvRect,
                                const glm::vec4& fill, const Rect& rect, bool alphaBlend, RenderTexture* targetPtr,
                                const Rect* scissor) {
    pass_.begin();
    RenderTexture& target = pass_.targetOf(targetPtr);
    ShaderState& state = pass_.bindings.stateOf(pass_.shaders.get("ui"));
    if (texture) texture->bindableTexture();
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    const float w = float(target.width()), h = float(target.height());
    glViewport(0, 0, target.width(), target.height());
    GlState& gl = pass_.state;
    gl.setScissorTest(scissor != nullptr);
    if (scissor) {
        const int x0 = std::max(0, int(std::floor(scissor->x))), y0 = std::max(0, int(std::floor(scissor->y)));
        const int x1 = int(std::ceil(scissor->x + scissor->width)), y1 = int(std::ceil(scissor->y + scissor->height));
        glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    }
    gl.setFramebufferSrgb(true);
    gl.setDepth(false, false);
    gl.setCull(FaceCull::Off);
    gl.setBlend(alphaBlend);
    glUseProgram(state.shader->program());
    const glm::mat4 screen = pass_.context.hasClipControl() ? glm::orthoLH_ZO(0.f, w, 0.f, h, -1.f, 1.f)
                                                            : glm::orthoLH_NO(0.f, w, 0.f, h, -1.f, 1.f);
    glm::mat4 model(1.f);
    if (&mesh == unitQuad_.get()) {
        model = glm::translate(model, glm::vec3(rect.x + rect.width * 0.5f, rect.y + rect.height * 0.5f, 0.f));
        model = glm::scale(model, glm::vec3(rect.width, rect.height, 1.f));
    }
    drawUiMesh(state, mesh, texture, color, uvRect, fill, screen * model);
    pass_.end();
    gl::check("Renderer screen-space drawing");
}

void UiTextPass::drawUiMesh(ShaderState& state, Mesh& mesh, Texture* texture, const glm::vec4& color,
                            const glm::vec4& uvRect, const glm::vec4& fill, const glm::mat4& objectToClip) {
    setMatrix(state.objectToClip, objectToClip);
    if (state.uvRect >= 0) glUniform4fv(state.uvRect, 1, glm::value_ptr(uvRect));
    if (state.fill >= 0) glUniform4fv(state.fill, 1, glm::value_ptr(fill));
    Material material(state.shader);
    material.setColor("_Color", color);
    material.setTexture("_MainTex", nullptr);
    const ShaderValue tex = std::shared_ptr<Texture>(std::shared_ptr<Texture>(), texture);
    pass_.bindings.bindMaterial(state, material, texture ? &tex : nullptr);
    state.viewSerial = 0;
    glBindVertexArray(mesh.vertexArray());
    glDrawElements(GL_TRIANGLES, GLsizei(mesh.indices().size()), GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
}

void UiTextPass::drawWorldUi(const RenderView& view, std::span<const WorldUiItem> items) {
    std::vector<const WorldUiItem*> order;
    for (const WorldUiItem& item : items) {
        if (!((view.cullingMask >> (item.layer & 31)) & 1u)) continue;
        if (item.text.empty() && std::clamp(item.fillAmount, 0.f, 1.f) <= 0.f) continue;
        order.push_back(&item);
    }
    if (order.empty()) return;
    pass_.begin();
    RenderTexture& target = pass_.targetOf(view.target);
    const PixelViewport vp = pixelsOf(view.viewport, target.width(), target.height());
    if (vp.w <= 0 || vp.h <= 0) return;
    ShaderState& state = pass_.bindings.stateOf(pass_.shaders.get("ui"));
    font_->bindableTexture();
    for (const WorldUiItem* item : order)
        if (item->texture) item->texture->bindableTexture();
    GlState& gl = pass_.state;
    bindViewTarget(gl, target.framebuffer(), vp, vp);
    const glm::mat4 viewProjection = projectionOf(view, pass_.context) * view.view;
    gl.setDepth(true, false);
    gl.setCull(FaceCull::Off);
    gl.setBlend(true);
    glUseProgram(state.shader->program());
    for (const WorldUiItem* item : order) {
        const Rect& r = item->rect;
        if (!item->text.empty()) {
            if (layoutText(r, item->text, item->lineHeight))
                drawUiMesh(state, *textMesh_, font_.get(), item->color, {0, 0, 1, 1}, {1, 0, 0, 1},
                           viewProjection * item->model);
            continue;
        }
        glm::mat4 model = glm::translate(item->model, glm::vec3(r.x + r.width * 0.5f, r.y + r.height * 0.5f, 0.f));
        model = glm::scale(model, glm::vec3(r.width, r.height, 1.f));
        drawUiMesh(state, *unitQuad_, item->texture, item->color, {0, 0, 1, 1},
                   fillOf(item->fillAmount, item->fillMethod, item->fillOrigin, item->clockwise), viewProjection * model);
    }
    pass_.end();
    gl::check("Renderer::drawWorldUi");
}

void UiTextPass::drawScreenQuad(const ScreenQuad& q, RenderTexture* target) {
    if (std::clamp(q.fillAmount, 0.f, 1.f) <= 0.f) return;
    drawScreenMesh(*unitQuad_, q.texture, q.color, {0, 0, 1, 1}, fillOf(q.fillAmount, q.fillMethod, q.fillOrigin, q.clockwise),
                   q.rect, true, target, nullptr);
}

void UiTextPass::drawTexture(const Rect& rect, Texture& texture, ScaleMode mode, bool alphaBlend,
                             RenderTexture* target) {
    Rect r = rect;
    glm::vec4 uv(0, 0, 1, 1);
    const float texAspect = float(texture.width()) / float(std::max(1, texture.height()));
    const float rectAspect = rect.height > 0 ? rect.width / rect.height : 1.f;
    if (mode == ScaleMode::ScaleToFit) {
        if (texAspect > rectAspect) {
            r.height = rect.width / texAspect;
            r.y = rect.y + (rect.height - r.height) * 0.5f;
        } else {
            r.width = rect.height * texAspect;
            r.x = rect.x + (rect.width - r.width) * 0.5f;
        }
    } else if (mode == ScaleMode::ScaleAndCrop) {
        if (texAspect > rectAspect) {
            uv.z = rectAspect / texAspect;
            uv.x = (1 - uv.z) * 0.5f;
        } else {
            uv.w = texAspect / rectAspect;
            uv.y = (1 - uv.w) * 0.5f;
        }
    }
    drawScreenMesh(*unitQuad_, &texture, glm::vec4(1.f), uv, {1, 0, 0, 1}, r, alphaBlend, target, nullptr);
}

void UiTextPass::drawText(const Rect& rect, std::string_view text, const glm::vec4& color, float size,
                          RenderTexture* target) {
    if (!layoutText(rect, text, size)) return;
    drawScreenMesh(*textMesh_, font_.get(), color, {0, 0, 1, 1}, {1, 0, 0, 1}, rect, true, target, &rect);
}

bool UiTextPass::layoutText(const Rect& rect, std::string_view text, float size) {
    if (text.empty() || size <= 0) return false;
    const float scale = size / float(BitmapFont::lineHeight);
    const float cellW = float(BitmapFont::cellWidth) * scale, cellH = float(BitmapFont::cellHeight) * scale;
    const float advance = float(BitmapFont::advance) * scale, line = float(BitmapFont::lineHeight) * scale;
    // Slack for the wrap and bottom tests, in the rect's own units.
    const float slack = std::min(0.01f, advance * 0.01f);
    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> uvs;
    std::vector<std::uint32_t> indices;
    float x = rect.x, top = rect.y + rect.height;
    for (char ch : text) {
        if (ch == '\n') {
            x = rect.x;
            top -= line;
            continue;
        }
        if (x + advance > rect.x + rect.width + slack && x > rect.x) {
            x = rect.x;
            top -= line;
        }
        if (top <= rect.y) break;
        const BitmapFont::Cell cell = BitmapFont::cell(ch);
        if (ch != ' ') {
            const auto base = std::uint32_t(positions.size());
            // Corners (0,0) (0,1) (1,1) (1,0): clockwise seen from -Z, as the quad mesh.
            positions.insert(positions.end(), {{x, top - cellH, 0}, {x, top, 0}, {x + cellW, top, 0},
                                               {x + cellW, top - cellH, 0}});
            uvs.insert(uvs.end(), {{cell.u0, cell.v0}, {cell.u0, cell.v1}, {cell.u1, cell.v1}, {cell.u1, cell.v0}});
            indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
        x += advance;
    }
    if (indices.empty()) return false;
    textMesh_->setPositions(std::move(positions));
    textMesh_->setUvs(std::move(uvs));
    textMesh_->setNormals({});
    textMesh_->setIndices(std::move(indices));
    return true;
}

}  // namespace halocast
