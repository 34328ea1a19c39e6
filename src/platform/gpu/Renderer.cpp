/*
 * Routes each public drawing call to the pass that carries it out: views to ScenePass, shadow maps
 * to ShadowPass, quads, textures and text to UiTextPass, and copies to BlitPass. The passes are
 * built on one PassContext, so they share the same GlState, shader bindings and pass counter. The
 * context is made current once, at construction; the forwarding methods do not repeat it.
 */
#include "platform/gpu/Renderer.h"

#include "platform/gpu/BlitPass.h"
#include "platform/gpu/GlState.h"
#include "platform/gpu/GpuContext.h"
#include "platform/gpu/RenderPass.h"
#include "platform/gpu/ScenePass.h"
#include "platform/gpu/ShaderBindings.h"
#include "platform/gpu/ShadowPass.h"
#include "platform/gpu/UiTextPass.h"

namespace halocast {

namespace {
// Returns the reference so that the switch happens inside the initialiser list, when context_ is
// set.
GpuContext& madeCurrent(GpuContext& context) {
    if (GpuContext::current() != &context) context.makeCurrent();
    return context;
}
}  // namespace

// Members initialise in the order the class declares them, whatever the order here. pass_
// dereferences bindings_ and state_, and the passes dereference pass_, so each must be declared
// after what it uses; scenePass_ also needs shadowPass_.
Renderer::Renderer(GpuContext& context, ShaderLibrary& shaders)
    : context_(madeCurrent(context)),
      shaders_(shaders),
      state_(std::make_unique<GlState>()),
      bindings_(std::make_unique<ShaderBindings>(globals_)),
      pass_(std::make_unique<PassContext>(PassContext{context_, shaders_, *bindings_, *state_})),
      shadowPass_(std::make_unique<ShadowPass>(*pass_)),
      scenePass_(std::make_unique<ScenePass>(*pass_, *shadowPass_)),
      uiTextPass_(std::make_unique<UiTextPass>(*pass_)),
      blitPass_(std::make_unique<BlitPass>(*pass_)) {}

// Defined here because unique_ptr needs the complete pass types to delete them.
Renderer::~Renderer() = default;

void Renderer::renderView(const RenderView& view, std::span<const DrawItem> items, std::span<const LightItem> lights,
                          const SkyItem* sky) {
    scenePass_->render(view, items, lights, sky);
}

const RenderStats& Renderer::lastStats() const { return scenePass_->lastStats(); }
int Renderer::environmentUpdates() const { return scenePass_->environmentUpdates(); }

void Renderer::blit(Texture& source, RenderTexture* destination, Material* material) {
    blitPass_->blit(source, destination, material);
}

void Renderer::drawWorldUi(const RenderView& view, std::span<const WorldUiItem> items) {
    uiTextPass_->drawWorldUi(view, items);
}

void Renderer::drawScreenQuad(const ScreenQuad& quad, RenderTexture* target) {
    uiTextPass_->drawScreenQuad(quad, target);
}

void Renderer::drawTexture(const Rect& rect, Texture& texture, ScaleMode mode, bool alphaBlend, RenderTexture* target) {
    uiTextPass_->drawTexture(rect, texture, mode, alphaBlend, target);
}

void Renderer::drawText(const Rect& rect, std::string_view text, const glm::vec4& color, float size,
                        RenderTexture* target, TextAlign align) {
    // The pass takes align before target, the reverse of this method's order.
    uiTextPass_->drawText(rect, text, color, size, align, target);
}

void Renderer::setUiFont(std::filesystem::path file) { uiTextPass_->setFont(std::move(file)); }

// Works on the same ShadowPass object that scenePass_ was given at construction.
void Renderer::renderShadowMap(std::span<const DrawItem> items, const LightItem& sun, const Bounds& region, int size) {
    shadowPass_->render(items, sun, region, size);
}

void Renderer::clearShadows() { shadowPass_->clear(); }
const ShadowInfo& Renderer::shadowInfo() const { return shadowPass_->info(); }
bool Renderer::castsShadow(const Material& material) { return ShadowPass::castsShadow(material); }

// Uses this renderer's context, so the matrix has its clip depth range, and a view without a
// target takes its aspect from that context's display.
glm::mat4 Renderer::projectionMatrix(const RenderView& view) const { return projectionOf(view, context_); }

}  // namespace halocast
