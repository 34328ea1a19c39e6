/*
 * Draws camera views, UI and textures through one Renderer and leaves out display drawing that
 * nobody would see. create() builds context, shader library and renderer in that order, each
 * needing the one before or used with it, and the destructor takes them down in reverse. Within a
 * frame, both camera calls go through draw(), drawUi() adds the screen UI, and endFrame() closes
 * the frame. Calls that get no Engine, such as clear() and guiDrawTexture(), judge visibility by
 * frame_, which the calls that do get one keep up to date.
 */
#include "platform/draw/GlBackend.h"

#include "platform/assets/ResourceStore.h"
#include "platform/draw/SceneExtraction.h"
#include "platform/draw/UiPass.h"
#include "platform/gpu/Display.h"
#include "platform/gpu/Font.h"
#include "platform/gpu/Texture2D.h"
#include "platform/gpu/YuvVideoTexture.h"
#include "platform/input/WindowInput.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/os/Preferences.h"
#include "platform/scene/Camera.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <epoxy/gl.h>

namespace halocast {

namespace {
// A missing UI font is said once (the renderer leaves text out after that) and spoils
// nothing else of the frame: the other eye, the display and its screenshot are drawn.
template <typename Draw>
void drawUiLoggingFontErrors(Engine& engine, Draw&& draw) {
    // Only FontError stops here; other exceptions go on to the caller.
    try {
        draw();
    } catch (const FontError& e) {
        engine.log().error(e.what());
    }
}
}  // namespace

std::unique_ptr<GlBackend> GlBackend::create(ResourceStore& store, bool window, int displayWidth, int displayHeight) {
    std::unique_ptr<GlBackend> b(new GlBackend());
    b->context_ = window ? GpuContext::createWindow("Halocast", displayWidth, displayHeight) : GpuContext::headless();
    // headless() is given no size, so the display is brought to the wanted one here.
    if (b->context_->display().width() != displayWidth || b->context_->display().height() != displayHeight)
        b->context_->display().resize(displayWidth, displayHeight);
    ResourceStore* files = &store;
    b->shaders_ = std::make_unique<ShaderLibrary>([files](const std::string& name) {
        // The names "video_yuv" and "video_yuv.glsl" both lead to shaders/video_yuv.glsl.
        const std::string file = "shaders/" + (name.ends_with(".glsl") ? name : name + ".glsl");
        return ShaderSource{readTextFile(files->require(file)), "resources/" + file};
    });
    b->renderer_ = std::make_unique<Renderer>(*b->context_, *b->shaders_);
    // The resource folders' copy of the UI font, else the system's (Renderer::setUiFont).
    if (auto font = store.locate(std::string("fonts/") + Font::uiFontName)) b->renderer_->setUiFont(*font);
    if (window) b->windowInput_ = std::make_shared<WindowInput>();
    ShaderLibrary* lib = b->shaders_.get();
    // The provider holds a bare pointer to the library, so it may be called only while this
    // backend lives.
    store.setShaderProvider([lib](const std::string& name) { return lib->get(name); });
    return b;
}

GlBackend::~GlBackend() {
    // GL deletes objects in whichever context is current, so this backend's own must be current
    // first. The pointer is null when create() threw while making the context.
    if (context_) context_->makeCurrent();
    if (frameFence_) glDeleteSync(frameFence_);
    renderer_.reset();
    shaders_.reset();
}

bool GlBackend::displaySeen(long frame) const {
    return drawUnseenDisplay_ || context_->hasWindow() || screenshots_.due(frame);
}

void GlBackend::renderCamera(Engine& engine, Camera& camera) { draw(engine, camera, nullptr); }

void GlBackend::renderView(Engine& engine, Camera& camera, const CameraView& view) { draw(engine, camera, &view); }

void GlBackend::draw(Engine& engine, Camera& camera, const CameraView* eye) {
    // Set before the early return, so that a clear or GUI texture later in the frame tests the
    // right number even if this camera draws nothing.
    frame_ = engine.time().frameCount();
    if (!camera.targetTexture && !displaySeen(frame_)) return;
    const SceneLists& lists = drawList_.current(engine);
    const Preferences& prefs = engine.prefs();
    ShadowSettings shadow;
    shadow.enabled = prefs.getInt("shadows", 1) != 0;
    shadow.size = std::clamp(prefs.getInt("shadowMapSize", 1024), 16, context_->maxTextureSize());
    shadow.distance = prefs.getFloat("shadowDistance", 40.0f);
    // The shadow map has to be ready before renderView() below. It is given the camera and not the
    // eye, so an eye's offset plays no part in it.
    shadows_.update(*renderer_, engine.scene(), camera, lists.items, lists.lights, shadow);
    RenderView view = viewOf(camera);
    const std::string curve = prefs.getString("toneMapping", "none");
    if (curve == "neutral")
        view.toneMapping = ToneMapping::Neutral;
    else if (curve == "filmic")
        view.toneMapping = ToneMapping::Filmic;
    else if (curve != "none" && curve != unknownToneMapping_) {
        // Only the last unknown value is remembered, so one that stays is reported once, while
        // "a", then "b", then "a" again gives three warnings.
        unknownToneMapping_ = curve;
        engine.log().warning("the toneMapping preference '" + curve +
                             "' is none of none, neutral, filmic; none is used");
    }
    view.shadowFilter = prefs.getInt("shadowFilter", 0) != 0;
    view.exposure = prefs.getFloat("exposure", 0.0f);
    // The exposure is an exponent of 2, so an infinite or NaN value would spoil the lit colours; 0
    // multiplies them by 1.
    if (!std::isfinite(view.exposure)) view.exposure = 0.f;
    if (eye) {
        view.target = eye->target;
        view.stereoEye = eye->stereoEye;
        // The camera's matrix applies first and the eye's offset second, taking a point from world
        // to camera to eye.
        view.view = eye->eyeFromCamera * view.view;
    } else {
        // The camera's own count wins when above 0. The result is held to 1 to 16: a preference of
        // 0 gives 1, and 64 gives 16. Eye views skip this and keep the count from viewOf().
        view.samples = std::clamp(camera.msaaSamples > 0 ? camera.msaaSamples : prefs.getInt("msaaSamples", 1), 1, 16);
    }
    renderer_->renderView(view, lists.items, lists.lights, &lists.sky);
    // Takes the view as changed above, so world-space UI gets the same eye offset and target as
    // the scene under it.
    drawUiLoggingFontErrors(engine, [&] { drawWorldUi(engine.scene(), *renderer_, view); });
}

DisplaySize GlBackend::displaySize() const {
    const Display& display = context_->display();
    return {display.width(), display.height()};
}

void GlBackend::clear(RenderTexture* target, const Color& linear) {
    if (!target && !displaySeen(frame_)) return;
    RenderView view;
    view.target = target;
    view.clear = ClearMode::SolidColor;
    view.background = {linear.r, linear.g, linear.b, linear.a};
    // With no items, lights or sky, the clear is all that this view draws.
    renderer_->renderView(view, {}, {}, nullptr);
}

std::unique_ptr<VideoTexture> GlBackend::createVideoTexture(const VideoFormat& format,
                                                            std::shared_ptr<RenderTexture> output) {
    return std::make_unique<YuvVideoTexture>(format, std::move(output), Material::create(shaders_->get("video_yuv")),
                                             *renderer_);
}

void GlBackend::drawUi(Engine& engine) {
    frame_ = engine.time().frameCount();
    if (!displaySeen(frame_)) return;
    const Display& display = context_->display();
    drawUiLoggingFontErrors(engine,
                            [&] { drawScreenUi(engine.scene(), *renderer_, display.width(), display.height()); });
}

void GlBackend::endFrame(Engine& engine) {
    screenshots_.writeDue(engine.time().frameCount(), context_->display(), engine.log());
    // From here on, calls without an Engine count towards the next frame, so a clear made before
    // its first camera is tested against the right number.
    frame_ = engine.time().frameCount() + 1;
    if (context_->hasWindow()) {
        context_->display().present();
        return;
    }
    // Without a window nothing else waits for the GPU: a frame that only draws the display
    // (an audio pass, a scene without captures) costs the CPU next to nothing, and the
    // driver would queue frame after frame and work them off only when the context goes.
    if (frameFence_) {
        // This is the previous frame's fence, so the CPU can still prepare one frame while the GPU
        // works on another. The limit is in nanoseconds, 10 seconds in all, and the flush bit
        // keeps the wait from hanging on commands that were never submitted.
        glClientWaitSync(frameFence_, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(10'000'000'000));
        glDeleteSync(frameFence_);
    }
    frameFence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void GlBackend::readPixels(RenderTexture* source, const PixelRect& rect, Texture2D& into, int dstX, int dstY) {
    // A null source stands for the display.
    into.readPixels(source ? *source : context_->display().target(), rect, dstX, dstY);
}

void GlBackend::finishDrawing() { glFinish(); }

void GlBackend::upload(Texture2D& texture) { texture.apply(); }

void GlBackend::blit(Texture& source, RenderTexture& destination, Material* material) {
    renderer_->blit(source, &destination, material);
}

void GlBackend::guiDrawTexture(const Rect& rect, Texture& texture, bool scaleToFit, bool alphaBlend) {
    if (!displaySeen(frame_)) return;
    // GUI rectangles count from the top; the display's pixels from the bottom.
    const float height = float(context_->display().height());
    // On a display 720 pixels high, a rectangle at y 10 with height 100 starts at 720 - 10 - 100 =
    // 610 from the bottom.
    renderer_->drawTexture({rect.x, height - rect.y - rect.height, rect.width, rect.height}, texture,
                           scaleToFit ? ScaleMode::ScaleToFit : ScaleMode::StretchToFill, alphaBlend);
}

}  // namespace halocast
