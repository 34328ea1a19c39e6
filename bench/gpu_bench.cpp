// GPU layer benchmarks, headless:
//  - read-back of a 2048x2048 RGBA8 render texture into a Texture2D, straight into the
//    image (Direct) and through a pixel buffer object (PixelBuffer);
//  - six 1024x1024 views (the faces of a cube map) of a test scene of a few hundred draw
//    items with the standard shader, four lights and the sky;
//  - the UI pass: the player's end-of-video menu and start panel as world-space UI in
//    both 640x720 eyes (Arg 1; Arg 0 the same without their texts), and ten lines of
//    screen-space text on a 1280x720 target.
// Each iteration ends with glFinish so that the GPU's work is counted.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/gpu/GpuContext.h"
#include "platform/gpu/Renderer.h"

using namespace halocast;

namespace {

// Built on the first call and shared by every benchmark in the process. Each benchmark calls this
// before it makes its first renderer, texture or target.
GpuContext& context() {
    static std::unique_ptr<GpuContext> c = GpuContext::headless();
    return *c;
}

// One library for the process. As context() has been called before this in each benchmark, the
// static library is constructed after the context and therefore destroyed before it.
ShaderLibrary& shaders() {
    static ShaderLibrary library(
        ShaderLibrary::directoryLoader(std::string(HALOCAST_SOURCE_DIR) + "/resources/shaders"));
    return library;
}

void readback(benchmark::State& state, ReadbackPath path) {
    // The bare call fixes the order: the arguments of the Renderer below may be evaluated in
    // either order, so without it shaders() could run before there is a context.
    context();
    Renderer renderer(context(), shaders());
    RenderTexture target(2048, 2048, 0);
    RenderView view;
    view.target = &target;
    view.clear = ClearMode::SolidColor;
    view.background = {0.2f, 0.4f, 0.6f, 1};
    // No items, lights or sky: the pass only clears the target to the background colour, once,
    // before the timing. The glFinish after it keeps that clear out of the first timed read-back.
    renderer.renderView(view, {}, {}, nullptr);
    glFinish();
    Texture2D texture(2048, 2048, PixelFormat::RGBA8);
    for (auto _ : state) {
        texture.readPixels(target, {0, 0, 2048, 2048}, 0, 0, path);
        benchmark::DoNotOptimize(texture.image().pixels.data());
    }
    // Four bytes a pixel, so 2048 x 2048 x 4 = 16,777,216 bytes for each iteration.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 2048 * 2048 * 4);
}

void BM_Readback2048Direct(benchmark::State& state) { readback(state, ReadbackPath::Direct); }
void BM_Readback2048PixelBuffer(benchmark::State& state) { readback(state, ReadbackPath::PixelBuffer); }

// The items are filled with raw pointers from get(), so the shared pointers in meshes and
// materials must live as long as the items are drawn. Moving the scene is harmless, because the
// meshes and materials themselves stay where they are on the heap.
struct TestScene {
    std::vector<std::shared_ptr<Mesh>> meshes;
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<DrawItem> items;
    std::vector<LightItem> lights;
    SkyItem sky;
};

// A ring of cubes and spheres around the origin on a ground plane, 12 materials shared
// between them.
TestScene makeScene(int count) {
    TestScene s;
    auto cube = Mesh::makeCube(), sphere = Mesh::makeSphere(24, 12), plane = Mesh::makePlane(60.f, 4);
    s.meshes = {cube, sphere, plane};
    for (int i = 0; i < 12; ++i) {
        auto m = Material::create(shaders().get("standard"));
        // h runs from 0 to 11/12, which spreads the colours; glossiness goes from 0.2 to 0.86, and
        // materials 0, 4 and 8 are metallic.
        const float h = float(i) / 12.f;
        m->setColor("_Color", {0.2f + 0.7f * h, 0.8f - 0.5f * h, 0.3f + 0.4f * (i % 3) / 2.f, 1});
        m->setFloat("_Glossiness", 0.2f + 0.06f * float(i));
        m->setFloat("_Metallic", i % 4 == 0 ? 1.f : 0.f);
        s.materials.push_back(m);
    }
    auto ground = Material::create(shaders().get("standard"));
    ground->setColor("_Color", {0.35f, 0.35f, 0.32f, 1});
    // The ground goes in last, at index 12, so the i % 12 below does not pick it for a cube or
    // sphere.
    s.materials.push_back(ground);
    s.items.push_back({plane.get(), ground.get(), glm::translate(glm::mat4(1.f), glm::vec3(0, -1.5f, 0))});
    for (int i = 0; i < count; ++i) {
        const float angle = float(i) * 2.399963f;  // golden angle
        // The radius grows evenly from 3 towards 17: with a count of 300, item 0 is at 3 and item
        // 150 at 3 + 14 x 0.5 = 10. Nothing is placed nearer the axis, where the camera of the six
        // views stands. A count of 0 skips the loop and so its division.
        const float radius = 3.f + 14.f * float(i) / float(count);
        const glm::vec3 p(radius * std::cos(angle), -1.f + float(i % 7) * 0.6f, radius * std::sin(angle));
        glm::mat4 model = glm::translate(glm::mat4(1.f), p);
        model = glm::rotate(model, angle, glm::vec3(0.3f, 1, 0.1f));
        model = glm::scale(model, glm::vec3(0.6f + 0.1f * float(i % 5)));
        // Odd items are spheres and even ones cubes. As 12 is even too, each material stays with
        // one shape, and the metallic ones are all on cubes.
        s.items.push_back({i % 2 ? sphere.get() : cube.get(), s.materials[std::size_t(i % 12)].get(), model});
    }
    s.lights = {{LightType::Directional, {1.f, 0.95f, 0.85f}, 1.2f, {}, glm::normalize(glm::vec3(0.4f, -1, 0.3f))},
                {LightType::Point, {1.f, 0.4f, 0.2f}, 6.f, {4, 1, 4}, {}, 12.f},
                {LightType::Point, {0.2f, 0.5f, 1.f}, 6.f, {-5, 2, -3}, {}, 12.f},
                {LightType::Point, {0.3f, 1.f, 0.4f}, 4.f, {0, 3, -8}, {}, 10.f}};
    s.sky.ambientIntensity = 0.6f;
    return s;
}

void BM_SixViews1024(benchmark::State& state) {
    context();
    Renderer renderer(context(), shaders());
    TestScene scene = makeScene(int(state.range(0)));
    // All six faces are drawn into this one target, each over the last; only the cost of drawing
    // matters here, not the pictures.
    RenderTexture target(1024, 1024, 24);
    // Cube faces: forward, right, back, left, up, down.
    const glm::vec3 dirs[6] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    // The up vector may not be parallel to the direction, or lookAt has no sideways axis to build
    // from. So the up and down faces take -Z and +Z in place of +Y.
    const glm::vec3 ups[6] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    int drawn = 0;
    for (auto _ : state) {
        for (int f = 0; f < 6; ++f) {
            RenderView view;
            view.target = &target;
            view.view = glm::lookAtLH(glm::vec3(0, 0.5f, 0), glm::vec3(0, 0.5f, 0) + dirs[f], ups[f]);
            // 90 degrees at aspect 1 makes each view one face of a cube, so together the six cover
            // every direction without overlap.
            view.projection.fieldOfView = 90.f;
            view.projection.aspect = 1.f;
            view.projection.nearPlane = 0.05f;
            view.projection.farPlane = 200.f;
            view.clear = ClearMode::Skybox;
            renderer.renderView(view, scene.items, scene.lights, &scene.sky);
            // The stats are those of the last renderView, so they are added up after each face.
            drawn += renderer.lastStats().drawCalls;
        }
        glFinish();
    }
    // An average over all faces of all iterations. The item count beside it includes the ground:
    // 301 for an argument of 300.
    state.counters["draws/view"] = double(drawn) / double(state.iterations() * 6);
    state.counters["items"] = double(scene.items.size());
}

// The player's MainScene as it shows after the clip (the panel and the menu; see
// scenes/player/make_scenes.py): panels, buttons and rings as images, and their texts,
// in front of a viewer looking 10 degrees down.
std::vector<WorldUiItem> playerMenu(Texture* ring, bool texts) {
    std::vector<WorldUiItem> items;
    // Turns the panel about its own X axis, then moves it. The menu's pitch of -20 tilts its front
    // up by 20 degrees, and as it hangs atan(0.82 / 2.26) = 19.9 degrees below the origin, it
    // faces the viewer squarely.
    auto place = [](glm::vec3 at, float pitch) {
        return glm::rotate(glm::translate(glm::mat4(1.f), at), glm::radians(-pitch), glm::vec3(1, 0, 0));
    };
    auto image = [&](const glm::mat4& model, Rect r, glm::vec4 colour, Texture* texture = nullptr, float fill = 1.f) {
        WorldUiItem w;
        w.model = model;
        w.rect = r;
        w.color = colour;
        w.texture = texture;
        w.fillAmount = fill;
        w.fillMethod = FillMethod::Radial360;
        w.fillOrigin = 2;
        items.push_back(w);
    };
    // Without texts this adds nothing, so the list has 7 items instead of 14. A size of 10 becomes
    // a line height of 0.1 world units.
    auto text = [&](const glm::mat4& model, Rect r, const char* words, float size) {
        if (!texts) return;
        WorldUiItem w;
        w.model = model;
        w.rect = r;
        w.text = words;
        w.lineHeight = size / 100;
        items.push_back(w);
    };
    const glm::vec4 panel(0.02f, 0.03f, 0.05f, 0.72f), button(0.16f, 0.42f, 0.30f, 0.92f);
    const glm::mat4 start = place({0, 0, 2.5f}, 0), menu = place({0, -0.82f, 2.26f}, -20);
    auto at = [](const glm::mat4& m, glm::vec3 p) { return glm::translate(m, p); };
    // Rects are the lower left corner and the size, in the panel's own plane: this one spans -0.8
    // to 0.8 and -0.5 to 0.5. Negative Z offsets bring the parts on it nearer the viewer.
    image(start, {-0.8f, -0.5f, 1.6f, 1.f}, panel);
    text(at(start, {0, 0, -0.01f}), {-0.75f, 0.3f, 1.5f, 0.12f}, "Halocast 360 player", 10);
    text(at(start, {0, 0, -0.01f}), {-0.75f, -0.45f, 1.5f, 0.08f}, "look at PLAY for 2 seconds", 6);
    image(at(start, {0, -0.02f, -0.02f}), {-0.15f, -0.07f, 0.3f, 0.14f}, button);
    text(at(start, {0, -0.02f, -0.02f}), {-0.15f, -0.05f, 0.3f, 0.1f}, "PLAY", 10);
    image(menu, {-0.95f, -0.25f, 1.9f, 0.62f}, panel);
    text(at(menu, {0, 0, -0.01f}), {-0.85f, 0.2f, 1.f, 0.1f}, "the end", 8);
    const char* labels[3] = {"QUIT", "AGAIN", "NEXT"};
    for (int i = 0; i < 3; ++i) {
        // Centres at -0.6, 0 and 0.6; with a width of 0.44 that leaves gaps of 0.16 between the
        // buttons.
        const glm::mat4 b = at(menu, {-0.6f + 0.6f * float(i), 0, -0.02f});
        image(b, {-0.22f, -0.09f, 0.44f, 0.18f}, button);
        text(b, {-0.22f, -0.05f, 0.44f, 0.1f}, labels[i], 10);
    }
    image(at(menu, {0, 0.26f, -0.03f}), {-0.08f, -0.08f, 0.16f, 0.16f}, {1.f, 0.78f, 0.2f, 1}, ring, 0.6f);
    return items;
}

void BM_WorldUiPlayerMenu(benchmark::State& state) {
    context();
    Renderer renderer(context(), shaders());
    Texture2D ring(64, 64, PixelFormat::RGBA8);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Distance from the middle of the 64 pixels, which lies between pixels 31 and 32, in
            // units of half the width. The opaque band covers radii of about 22.4 to 30.4 pixels,
            // so the texture's border stays transparent.
            const float r = std::hypot(float(x) - 31.5f, float(y) - 31.5f) / 32.f;
            ring.setPixel(x, y, {1, 1, 1, r > 0.7f && r < 0.95f ? 1.f : 0.f});
        }
    // The ring's item keeps a pointer to the texture, which is declared first and so outlives the
    // list.
    const std::vector<WorldUiItem> items = playerMenu(&ring, state.range(0) != 0);
    RenderTexture eyes[2] = {RenderTexture(640, 720, 24), RenderTexture(640, 720, 24)};
    auto frame = [&] {
        for (int eye = 0; eye < 2; ++eye) {
            RenderView view;
            view.target = &eyes[eye];
            // The eyes are 0.064 apart and look at one point, atan(0.35 / 2) = 9.9 degrees down.
            view.view = glm::lookAtLH(glm::vec3(eye ? 0.032f : -0.032f, 0, 0), glm::vec3(0, -0.35f, 2),
                                      glm::vec3(0, 1, 0));
            view.projection.fieldOfView = 70.f;
            view.projection.nearPlane = 0.05f;
            view.projection.farPlane = 500.f;
            view.clear = ClearMode::SolidColor;
            // Clears the eye with an empty scene. It must come before drawWorldUi, which draws
            // into the same view's target.
            renderer.renderView(view, {}, {}, nullptr);
            renderer.drawWorldUi(view, items);
        }
        glFinish();
    };
    frame();  // the font's atlas is made on the first text
    for (auto _ : state) frame();
    state.counters["items"] = double(items.size());
}

void BM_ScreenText(benchmark::State& state) {
    context();
    Renderer renderer(context(), shaders());
    RenderTexture target(1280, 720, 0);
    auto frame = [&] {
        // Ten lines, 30 pixels apart, from y = 680 down to 410. There is no clear in the frame, so
        // the time is that of the text alone.
        for (int line = 0; line < 10; ++line)
            renderer.drawText({20, 680.f - 30.f * float(line), 1240, 30}, " Remaining time: 10 min. 30 sec.",
                              {1, 1, 1, 1}, 22.f, &target);
        glFinish();
    };
    // One untimed frame first, as for the menu, to keep one-time text setup out of the figures.
    frame();
    for (auto _ : state) frame();
}

}  // namespace

BENCHMARK(BM_Readback2048Direct)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Readback2048PixelBuffer)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SixViews1024)->Arg(300)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Argument 0 leaves the texts out and 1 has them, so the difference between the two is the cost of
// the text.
BENCHMARK(BM_WorldUiPlayerMenu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ScreenText)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

BENCHMARK_MAIN();
