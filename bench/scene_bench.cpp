// Whole-scene rendering: six 1024 x 1024 cube-face views of the demo scene, the work a
// mono panorama capture does each frame, through the frame loop's GL backend.

#include "capture/CaptureTypes.h"
#include "platform/audio/AudioEngine.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/ResourceStore.h"
#include "platform/assets/SceneFile.h"
#include "platform/draw/GlBackend.h"
#include "platform/gpu/RenderTexturePool.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/scene/Camera.h"

#include <benchmark/benchmark.h>

using namespace halocast;

namespace {

void BM_DemoSixFaces1024(benchmark::State& state) {
    EngineConfig c;
    c.texturePool = std::make_unique<RenderTexturePool>();
    c.preferencesFile = std::filesystem::temp_directory_path() / "halocast-bench-prefs.json";
    Engine engine(std::move(c));
    ResourceStore& store = ResourceStore::install(engine, {std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"});
    SceneLoadOptions o;
    o.importModel = importModel;
    registerCaptureTypes(engine.types());
    registerAudioTypes(engine.types());
    auto scene = loadSceneFile(engine, std::filesystem::path(HALOCAST_SOURCE_DIR) / "scenes" / "demo.json", o);
    // The demo's main camera carries a capture; the benchmark renders the faces itself.
    for (SceneObject* obj : scene->allObjects())
        for (auto& c : obj->components())
            if (c->typeName() == "VRCapture") c->enabled = false;
    engine.setRenderer(GlBackend::create(store, false));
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
    Texture2D probe(1, 1, PixelFormat::RGBA8);
    for (auto _ : state) {
        for (Camera* f : faces) f->render();
        // Reading a pixel waits for the GPU to finish the six views.
        probe.readPixels(*faces.back()->targetTexture, {0, 0, 1, 1}, 0, 0);
    }
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_DemoSixFaces1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
