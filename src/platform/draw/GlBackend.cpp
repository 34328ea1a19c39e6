#include "platform/draw/GlBackend.h"

#include "platform/assets/ResourceStore.h"
#include "platform/draw/SceneExtraction.h"
#include "platform/draw/UiPass.h"
#include "platform/gpu/Display.h"
#include "platform/gpu/Texture2D.h"
#include "platform/input/WindowInput.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"

#include <epoxy/gl.h>

namespace halocast {

std::unique_ptr<GlBackend> GlBackend::create(ResourceStore& store, bool window, int displayWidth, int displayHeight) {
    std::unique_ptr<GlBackend> b(new GlBackend());
    b->context_ = window ? GpuContext::createWindow("Halocast", displayWidth, displayHeight) : GpuContext::headless();
    if (b->context_->display().width() != displayWidth || b->context_->display().height() != displayHeight)
        b->context_->display().resize(displayWidth, displayHeight);
    ResourceStore* files = &store;
    b->shaders_ = std::make_unique<ShaderLibrary>([files](const std::string& name) {
        const std::string file = "shaders/" + (name.ends_with(".glsl") ? name : name + ".glsl");
        return ShaderSource{readTextFile(files->require(file)), "resources/" + file};
    });
    b->renderer_ = std::make_unique<Renderer>(*b->context_, *b->shaders_);
    if (window) b->windowInput_ = std::make_shared<WindowInput>();
    ShaderLibrary* lib = b->shaders_.get();
    store.setShaderProvider([lib](const std::string& name) { return lib->get(name); });
    return b;
}

GlBackend::~GlBackend() {
    if (context_) context_->makeCurrent();
    if (frameFence_) glDeleteSync(frameFence_);
    renderer_.reset();
    shaders_.reset();
}

void GlBackend::renderCamera(Engine& engine, Camera& camera) {
    const std::vector<DrawItem> items = collectDrawItems(engine.scene());
    const std::vector<LightItem> lights = collectLights(engine.scene());
    const SkyItem sky = collectSky(engine.scene());
    renderer_->renderView(viewOf(camera), items, lights, &sky);
}

void GlBackend::drawUi(Engine& engine) {
    const Display& display = context_->display();
    drawScreenUi(engine.scene(), *renderer_, display.width(), display.height());
}

void GlBackend::endFrame(Engine& engine) {
    screenshots_.writeDue(engine.time().frameCount(), context_->display(), engine.log());
    if (context_->hasWindow()) {
        context_->display().present();
        return;
    }
    // Without a window nothing else waits for the GPU: a frame that only draws the display
    // (an audio pass, a scene without captures) costs the CPU next to nothing, and the
    // driver would queue frame after frame and work them off only when the context goes.
    if (frameFence_) {
        glClientWaitSync(frameFence_, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(10'000'000'000));
        glDeleteSync(frameFence_);
    }
    frameFence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void GlBackend::readPixels(RenderTexture* source, const PixelRect& rect, Texture2D& into, int dstX, int dstY) {
    into.readPixels(source ? *source : context_->display().target(), rect, dstX, dstY);
}

void GlBackend::upload(Texture2D& texture) { texture.apply(); }

void GlBackend::blit(Texture& source, RenderTexture& destination) { renderer_->blit(source, &destination); }

void GlBackend::guiDrawTexture(const Rect& rect, Texture& texture, bool scaleToFit, bool alphaBlend) {
    // GUI rectangles count from the top; the display's pixels from the bottom.
    const float height = float(context_->display().height());
    renderer_->drawTexture({rect.x, height - rect.y - rect.height, rect.width, rect.height}, texture,
                           scaleToFit ? ScaleMode::ScaleToFit : ScaleMode::StretchToFill, alphaBlend);
}

}  // namespace halocast
