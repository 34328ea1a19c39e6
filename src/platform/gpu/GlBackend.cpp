/*
 * Feeds the GL renderer from the engine's scene and window. create() builds the context, the
 * shader library and the Renderer in that order, since each later one uses the earlier. For every
 * camera the scene's components are then copied into flat structs that renderView() consumes;
 * these hold raw pointers into the scene, so they are rebuilt on each call and dropped at its end.
 * The frame methods expect the order cameras, UI, endFrame(): UI goes over what the display
 * already holds, and screenshots are read from that display before it is presented.
 */
#include "platform/gpu/GlBackend.h"

#include "platform/assets/ResourceStore.h"
#include "platform/gpu/Display.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/Texture2D.h"
#include "platform/image/ImageCodec.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/scene/Camera.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/ui/UiImage.h"

#include <SDL2/SDL.h>

#include <glm/gtc/matrix_transform.hpp>

namespace halocast {

namespace {

// Keys and mouse from SDL's event queue.
class WindowInput : public InputSource {
public:
    // Drains SDL's queue completely, so one call gathers what happened since the last one. Presses
    // and releases are appended in event order, and a key tapped between two polls shows up in
    // both lists. The frame number is not needed here.
    void poll(long, InputSample& s) override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_QUIT: s.quit = true; break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE) s.quit = true;
                    break;
                case SDL_KEYDOWN:
                    // SDL repeats key-down events while a key is held; dropping the repeats makes
                    // one physical press count once.
                    if (!e.key.repeat)
                        if (Key k = map(e.key.keysym.scancode); k != Key::None) s.pressed.push_back(k);
                    break;
                case SDL_KEYUP:
                    if (Key k = map(e.key.keysym.scancode); k != Key::None) s.released.push_back(k);
                    break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP: {
                    // SDL numbers the buttons left 1, middle 2, right 3, while the keys from
                    // Mouse0 run left 0, right 1, other 2, so the number cannot simply be shifted.
                    // Mouse0 and the two keys after it must stay consecutive in Key.
                    int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
                    (e.type == SDL_MOUSEBUTTONDOWN ? s.pressed : s.released).push_back(Key(int(Key::Mouse0) + b));
                    break;
                }
                case SDL_MOUSEMOTION:
                    // Several motion events can arrive in one poll, so the deltas are summed.
                    // SDL's y grows downwards; subtracting it makes an upward movement positive.
                    s.mouseDeltaX += float(e.motion.xrel);
                    s.mouseDeltaY -= float(e.motion.yrel);
                    break;
                default: break;
            }
        }
    }

private:
    // Translates by physical key position, not by the letter the keyboard layout prints. The three
    // range tests are plain offsets, for example SDL_SCANCODE_C is A + 2 and becomes Key::A + 2,
    // so Key must keep its letters, Alpha1 to Alpha9 and F1 to F12 consecutive. SDL places 0 after
    // 9, which is why it has its own case. Unmapped keys give Key::None, which poll() drops.
    static Key map(SDL_Scancode c) {
        if (c >= SDL_SCANCODE_A && c <= SDL_SCANCODE_Z) return Key(int(Key::A) + (c - SDL_SCANCODE_A));
        if (c >= SDL_SCANCODE_1 && c <= SDL_SCANCODE_9) return Key(int(Key::Alpha1) + (c - SDL_SCANCODE_1));
        if (c >= SDL_SCANCODE_F1 && c <= SDL_SCANCODE_F12) return Key(int(Key::F1) + (c - SDL_SCANCODE_F1));
        switch (c) {
            case SDL_SCANCODE_0: return Key::Alpha0;
            case SDL_SCANCODE_SPACE: return Key::Space;
            case SDL_SCANCODE_RETURN: return Key::Return;
            case SDL_SCANCODE_ESCAPE: return Key::Escape;
            case SDL_SCANCODE_TAB: return Key::Tab;
            case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
            case SDL_SCANCODE_UP: return Key::UpArrow;
            case SDL_SCANCODE_DOWN: return Key::DownArrow;
            case SDL_SCANCODE_LEFT: return Key::LeftArrow;
            case SDL_SCANCODE_RIGHT: return Key::RightArrow;
            case SDL_SCANCODE_LSHIFT: return Key::LeftShift;
            case SDL_SCANCODE_RSHIFT: return Key::RightShift;
            case SDL_SCANCODE_LCTRL: return Key::LeftControl;
            case SDL_SCANCODE_RCTRL: return Key::RightControl;
            case SDL_SCANCODE_LALT: return Key::LeftAlt;
            case SDL_SCANCODE_RALT: return Key::RightAlt;
            default: return Key::None;
        }
    }
};

// Camera clear settings without a case of their own fall back to the skybox.
ClearMode clearOf(CameraClear c) {
    switch (c) {
        case CameraClear::SolidColor: return ClearMode::SolidColor;
        case CameraClear::Depth: return ClearMode::DepthOnly;
        case CameraClear::Nothing: return ClearMode::Nothing;
        default: return ClearMode::Skybox;
    }
}

glm::vec3 rgb(const Color& c) { return {c.r, c.g, c.b}; }

}  // namespace

std::unique_ptr<GlBackend> GlBackend::create(Engine& engine, bool window, int displayWidth, int displayHeight) {
    std::unique_ptr<GlBackend> b(new GlBackend());
    b->context_ = window ? GpuContext::createWindow("Halocast", displayWidth, displayHeight) : GpuContext::headless();
    // The display starts at its default size whatever the window measures. Resizing remakes the
    // render target, so it is skipped when the size already fits.
    if (b->context_->display().width() != displayWidth || b->context_->display().height() != displayHeight)
        b->context_->display().resize(displayWidth, displayHeight);
    ResourceStore* store = &engine.resources();
    // Both "sky" and "sky.glsl" lead to "shaders/sky.glsl". The second field of the result is the
    // label "resources/shaders/sky.glsl", not the path the text was read from. The lambda keeps a
    // pointer to the engine's store, so the engine must outlive the library's use of it.
    b->shaders_ = std::make_unique<ShaderLibrary>([store](const std::string& name) {
        const std::string file = "shaders/" + (name.ends_with(".glsl") ? name : name + ".glsl");
        return ShaderSource{readTextFile(store->require(file)), "resources/" + file};
    });
    b->renderer_ = std::make_unique<Renderer>(*b->context_, *b->shaders_);
    if (window) b->windowInput_ = std::make_shared<WindowInput>();
    ShaderLibrary* lib = b->shaders_.get();
    engine.resources().setShaderProvider([lib](const std::string& name) { return lib->get(name); });
    return b;
}

// GL names can only be deleted while their context is current, so that comes first, and the
// objects holding such names go before the context member does. context_ is null when create()
// threw while making the context.
GlBackend::~GlBackend() {
    if (context_) context_->makeCurrent();
    pool_.clear();
    renderer_.reset();
    shaders_.reset();
}

// Collects the scene afresh for each camera. Objects are not filtered by layer here: each item
// carries its layer and the view carries the culling mask, and both go to renderView().
void GlBackend::renderCamera(Engine& engine, Camera& camera) {
    ++camerasRendered;
    RenderView view;
    // Null when the camera has no target texture, which stands for the display.
    view.target = camera.targetTexture.get();
    view.viewport = Rect{camera.rect.x, camera.rect.y, camera.rect.z, camera.rect.w};
    const Transform& t = camera.transform();
    // World to camera: the inverse of the camera's rigid pose (scale plays no part).
    const glm::mat4 pose = glm::translate(glm::mat4(1), t.position()) * glm::mat4_cast(t.rotation());
    // For an unrotated camera at (0, 0, 5) this moves the world's origin to (0, 0, -5) in camera
    // space.
    view.view = glm::inverse(pose);
    view.projection.orthographic = camera.orthographic;
    view.projection.fieldOfView = camera.fieldOfView;
    view.projection.orthographicSize = camera.orthographicSize;
    view.projection.nearPlane = camera.nearClipPlane;
    view.projection.farPlane = camera.farClipPlane;
    view.clear = clearOf(camera.clearFlags);
    view.background = {camera.backgroundColor.r, camera.backgroundColor.g, camera.backgroundColor.b,
                       camera.backgroundColor.a};
    view.cullingMask = std::uint32_t(camera.cullingMask);
    view.stereoEye = camera.stereoTargetEye == StereoTargetEye::Right ? 1 : 0;

    std::vector<DrawItem> items;
    for (MeshRenderer* r : engine.scene().componentsOfType<MeshRenderer>()) {
        if (!r->isActiveAndEnabled() || !r->mesh || r->materials.empty()) continue;
        const glm::mat4 model = r->transform().localToWorld();
        const int layer = r->object().layer();
        const int subs = int(r->mesh->subMeshCount());
        for (int i = 0; i < subs; ++i) {
            // A mesh with more submeshes than materials reuses the last material: three submeshes
            // with two materials take 0, 1, 1. The empty-list test above keeps this index from
            // becoming -1.
            Material* m = r->materials[std::size_t(std::min<int>(i, int(r->materials.size()) - 1))].get();
            // A mesh with a single submesh passes -1 instead of index 0; a mesh with none adds no
            // item.
            items.push_back({r->mesh.get(), m, model, layer, subs > 1 ? i : -1});
        }
    }
    std::vector<LightItem> lights;
    for (Light* l : engine.scene().componentsOfType<Light>()) {
        if (!l->isActiveAndEnabled()) continue;
        LightItem li;
        li.type = l->type == LightKind::Point ? LightType::Point : LightType::Directional;
        li.color = rgb(l->color);
        li.intensity = l->intensity;
        li.position = l->transform().position();
        li.direction = l->transform().forward();
        li.range = l->range;
        lights.push_back(li);
    }
    // The first enabled Sky wins and the loop stops there. Without one, renderView() still
    // receives a SkyItem, holding its default values.
    SkyItem sky;
    for (Sky* s : engine.scene().componentsOfType<Sky>()) {
        if (!s->isActiveAndEnabled()) continue;
        sky.zenith = rgb(s->zenith);
        sky.horizon = rgb(s->horizon);
        sky.ground = rgb(s->ground);
        sky.ambientIntensity = s->ambientIntensity;
        sky.texture = s->image.get();
        break;
    }
    renderer_->renderView(view, items, lights, &sky);
}

void GlBackend::drawUi(Engine& engine) {
    Display& display = context_->display();
    const float w = float(display.width()), h = float(display.height());
    // UI rectangles are fractions of the display, so they follow its size. At 1280x720, (0.25,
    // 0.5, 0.5, 0.25) becomes x 320, y 360, width 640, height 180.
    auto toPixels = [&](const Vec4& r) { return Rect{r.x * w, r.y * h, r.z * w, r.w * h}; };
    for (UiImage* img : engine.scene().componentsOfType<UiImage>()) {
        if (!img->isActiveAndEnabled()) continue;
        // A sprite name is resolved on first draw and the texture kept in the component, so later
        // frames skip the lookup. A texture that was set directly takes precedence over the name.
        if (!img->texture && !img->sprite.empty()) img->texture = engine.resources().loadTexture(img->sprite);
        ScreenQuad q;
        q.rect = toPixels(img->rect);
        q.texture = img->texture.get();
        q.color = {img->color.r, img->color.g, img->color.b, img->color.a};
        q.fillAmount = img->fillAmount();
        q.fillMethod = img->fillMethod == UiImage::FillMethod::Radial360 ? FillMethod::Radial360 : FillMethod::Horizontal;
        q.fillOrigin = img->fillOrigin;
        renderer_->drawScreenQuad(q);
    }
    for (UiText* text : engine.scene().componentsOfType<UiText>()) {
        if (!text->isActiveAndEnabled() || text->text.empty()) continue;
        renderer_->drawText(toPixels(text->rect), text->text, {text->color.r, text->color.g, text->color.b, text->color.a},
                            float(text->fontSize));
    }
}

// Only requests whose number equals the current frame are written. The pixels are read before
// present(), and an encoding or writing failure throws, so that frame is then not presented.
void GlBackend::endFrame(Engine& engine) {
    const long frame = engine.time().frameCount();
    for (auto& s : screenshots_) {
        if (s.frame != frame) continue;
        Image img = context_->display().readImage();
        auto png = encodePng(img);
        if (!png.ok()) throw GpuError("screenshot " + s.file.string() + ": " + png.error);
        writeFileAtomic(s.file, png.bytes);
        engine.log().info("Screenshot written: " + s.file.string());
    }
    if (context_->hasWindow()) context_->display().present();
}

void GlBackend::readPixels(Texture2D& into, const PixelRect& source, int dstX, int dstY) {
    into.readPixels(source, dstX, dstY);
}

void GlBackend::upload(Texture2D& texture) { texture.apply(); }

void GlBackend::guiDrawTexture(const Rect& rect, Texture& texture, bool scaleToFit, bool alphaBlend) {
    // GUI rectangles count from the top; the display's pixels from the bottom.
    const float height = float(context_->display().height());
    // On a 720 pixel high display, a rectangle at y 10 with height 100 gets the bottom edge 720 -
    // 10 - 100 = 610.
    renderer_->drawTexture({rect.x, height - rect.y - rect.height, rect.width, rect.height}, texture,
                           scaleToFit ? ScaleMode::ScaleToFit : ScaleMode::StretchToFill, alphaBlend);
}


}  // namespace halocast
