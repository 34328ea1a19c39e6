// Whole-scene rendering: six 1024 x 1024 cube-face views of the demo scene, the work a
// mono panorama capture does each frame, through the frame loop's GL backend. The
// lighting variants take the multisampling count and whether the sun's shadow map is
// drawn again every frame (as in an animated scene: the sun is turned a little each
// iteration) or not at all; the engine variant renders the 121,000-triangle engine model
// of the test-model package instead of the demo.

#include "capture/CaptureTypes.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/ResourceStore.h"
#include "platform/audio/AudioEngine.h"
#include "platform/assets/SceneFile.h"
#include "platform/draw/GlBackend.h"
#include "platform/gpu/RenderTexturePool.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/os/Preferences.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Light.h"
#include "platform/scene/SceneObject.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace halocast;

namespace {

// CPU seconds of the whole process (every thread: the software rasteriser's too).
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

const char* const kEngineModel = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

// msaa: the "msaaSamples" preference; shadows: 0 off, 1 on (drawn once: nothing moves),
// 2 on and drawn again each iteration; engineModel: the engine scene in place of the demo;
// shadowFilter: the "shadowFilter" preference.
void sixFaces(benchmark::State& state, int msaa, int shadows, bool engineModel, int shadowFilter = 0) {
    EngineConfig c;
    c.texturePool = std::make_unique<RenderTexturePool>();
    c.preferencesFile = std::filesystem::temp_directory_path() / "halocast-bench-prefs.json";
    Engine engine(std::move(c));
    ResourceStore& store = ResourceStore::install(engine, {std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"});
    SceneLoadOptions o;
    o.importModel = importModel;
    registerAudioTypes(engine.types());  // the demo has a listener and a sound
    registerCaptureTypes(engine.types());
    engine.prefs().addOverride("msaaSamples=" + std::to_string(msaa));
    engine.prefs().addOverride(std::string("shadows=") + (shadows ? "1" : "0"));
    engine.prefs().addOverride("shadowFilter=" + std::to_string(shadowFilter));
    std::unique_ptr<Scene> scene;
    if (engineModel) {
        const std::string json = R"({"objects": [
          {"name": "Main Camera", "tag": "MainCamera", "transform": {"position": [0, 0.4, -2.5]},
           "components": [{"type": "Camera"}]},
          {"name": "Sun", "transform": {"rotation": [50, 30, 0]}, "components": [{"type": "Light", "intensity": 1.2}]},
          {"name": "Sky", "components": [{"type": "Sky"}]},
          {"name": "Ground", "transform": {"scale": [3, 1, 3]},
           "components": [{"type": "MeshRenderer", "primitive": "plane", "material": "Materials/Default"}]},
          {"name": "Engine", "transform": {"position": [0, 0.5, 0], "scale": [0.002, 0.002, 0.002]},
           "model": ")" + std::string(kEngineModel) + R"("}]})";
        scene = buildScene(engine, parseJsonText(json, "engine.json"), "engine.json", HALOCAST_SOURCE_DIR, o);
    } else {
        scene = loadSceneFile(engine, std::filesystem::path(HALOCAST_SOURCE_DIR) / "scenes" / "demo.json", o);
    }
    // The demo's main camera carries a capture; the benchmark renders the faces itself.
    for (SceneObject* obj : scene->allObjects())
        for (auto& c : obj->components())
            if (c->typeName() == "VRCapture") c->enabled = false;
    engine.setRenderBackend(GlBackend::create(store, false));
    engine.loadScene(std::move(scene));
    engine.runFrame();

    Camera* main = engine.mainCamera();
    const Vec3 headings[6] = {{0, 0, 0}, {0, 90, 0}, {0, 180, 0}, {0, 270, 0}, {270, 0, 0}, {90, 0, 0}};
    std::vector<Camera*> faces;
    for (const Vec3& e : headings) {
        SceneObject& o = engine.instantiate(main->object(), &main->object());
        o.transform().setLocalPosition({0, 0, 0});
        o.transform().setLocalEulerAngles(e);
        auto* cam = o.getComponent<Camera>();
        cam->fieldOfView = 100;
        cam->targetTexture = engine.texturePool().getTemporary(1024, 1024, 24, RenderTextureFormat::ARGB32);
        faces.push_back(cam);
    }
    Light* sun = nullptr;
    for (SceneObject* obj : engine.scene().allObjects())
        if (auto* l = obj->getComponent<Light>(); l && l->type == LightKind::Directional && !sun) sun = l;
    Texture2D probe(1, 1, PixelFormat::RGBA8);
    float turn = 0.01f;
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) {
        if (sun && shadows == 2) {
            sun->transform().rotate({0, 1, 0}, turn, Space::World);
            turn = -turn;
        }
        for (Camera* f : faces) f->render();
        // Reading a pixel waits for the GPU to finish the six views.
        probe.readPixels(*faces.back()->targetTexture, {0, 0, 1, 1}, 0, 0);
    }
    state.SetItemsProcessed(state.iterations() * 6);
    // On a shared machine the wall time follows the load; the CPU time spent per frame
    // (all threads) much less so.
    state.counters["cpu_ms"] = 1e3 * (processCpuSeconds() - cpu0) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// As a capture renders by default: not multisampled, the shadow map drawn once (a still
// scene).
void BM_DemoSixFaces1024(benchmark::State& state) { sixFaces(state, 1, 1, false); }
BENCHMARK(BM_DemoSixFaces1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// Args: msaa samples, shadows (0 off, 1 drawn once, 2 drawn every iteration).
void BM_DemoLighting(benchmark::State& state) { sixFaces(state, int(state.range(0)), int(state.range(1)), false); }
BENCHMARK(BM_DemoLighting)->Args({1, 0})->Args({1, 2})->Args({4, 2})->Unit(benchmark::kMillisecond)->UseRealTime();

// The shadow's lookup: Arg 0 one filtered lookup (2 x 2 texels), 1 four (3 x 3 texels, the
// "shadowFilter" preference); the shadow map drawn once, as in BM_DemoSixFaces1024.
void BM_DemoShadowFilter(benchmark::State& state) { sixFaces(state, 1, 1, false, int(state.range(0))); }
BENCHMARK(BM_DemoShadowFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EngineModelLighting(benchmark::State& state) {
    if (!std::filesystem::exists(kEngineModel)) {
        state.SkipWithError("the test-model package is not installed");
        return;
    }
    sixFaces(state, int(state.range(0)), int(state.range(1)), true);
}
BENCHMARK(BM_EngineModelLighting)->Args({1, 0})->Args({1, 2})->Args({4, 2})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
