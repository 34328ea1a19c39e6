// Whole-scene rendering: six 1024 x 1024 cube-face views of the demo scene, the work a
// mono panorama capture does each frame, through the frame loop's GL backend. The
// lighting variants take the multisampling count and whether the sun's shadow map is
// drawn again every frame (as in an animated scene: the sun is turned a little each
// iteration) or not at all; the engine variant renders the 121,000-triangle engine model
// of the test-model package instead of the demo; the instances variant a ground with a
// glTF model of one small cube drawn at N EXT_mesh_gpu_instancing instances.

#include "capture/CaptureTypes.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/ResourceStore.h"
#include "platform/assets/SceneFile.h"
#include "platform/audio/AudioEngine.h"
#include "platform/draw/GlBackend.h"
#include "platform/gpu/RenderTexturePool.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/os/Preferences.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Light.h"
#include "platform/scene/SceneObject.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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

std::string base64(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned n = unsigned(bytes[i]) << 16 | (i + 1 < bytes.size() ? unsigned(bytes[i + 1]) << 8 : 0u) |
                           (i + 2 < bytes.size() ? unsigned(bytes[i + 2]) : 0u);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// Writes a glTF file of one 0.3 m cube (12 triangles) at `count` instances
// (EXT_mesh_gpu_instancing translations) on a square grid 20 m wide around the origin, and
// returns its path.
std::filesystem::path writeInstancesModel(int count) {
    std::vector<unsigned char> buffer;
    auto put = [&buffer](const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        buffer.insert(buffer.end(), p, p + size);
    };
    const float h = 0.15f;
    for (int k = 0; k < 8; ++k) {
        const float corner[3] = {k & 4 ? h : -h, k & 2 ? h : -h, k & 1 ? h : -h};
        put(corner, sizeof corner);
    }
    // Counter-clockwise seen from outside (glTF's front faces).
    const unsigned short faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                        {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : faces) {
        const unsigned short tri[6] = {f[0], f[1], f[2], f[0], f[2], f[3]};
        put(tri, sizeof tri);
    }
    const int side = std::max(1, int(std::ceil(std::sqrt(double(count)))));
    for (int i = 0; i < count; ++i) {
        const float t[3] = {-10.f + 20.f * (float(i % side) + 0.5f) / float(side), h,
                            -10.f + 20.f * (float(i / side) + 0.5f) / float(side)};
        put(t, sizeof t);
    }
    const std::string json = R"({"asset": {"version": "2.0"}, "extensionsUsed": ["EXT_mesh_gpu_instancing"],
      "buffers": [{"byteLength": )" +
                             std::to_string(buffer.size()) + R"(, "uri": "data:application/octet-stream;base64,)" +
                             base64(buffer) + R"("}],
      "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 96},
                      {"buffer": 0, "byteOffset": 96, "byteLength": 72},
                      {"buffer": 0, "byteOffset": 168, "byteLength": )" +
                             std::to_string(12 * count) + R"(}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 8, "type": "VEC3",
                     "min": [-0.15, -0.15, -0.15], "max": [0.15, 0.15, 0.15]},
                    {"bufferView": 1, "componentType": 5123, "count": 36, "type": "SCALAR"},
                    {"bufferView": 2, "componentType": 5126, "count": )" +
                             std::to_string(count) + R"(, "type": "VEC3"}],
      "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.3, 0.2, 1], "metallicFactor": 0}}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}]}],
      "nodes": [{"mesh": 0, "extensions": {"EXT_mesh_gpu_instancing": {"attributes": {"TRANSLATION": 2}}}}],
      "scenes": [{"nodes": [0]}], "scene": 0})";
    const auto path = std::filesystem::temp_directory_path() /
                      ("halocast-bench-instances-" + std::to_string(count) + ".gltf");
    std::ofstream(path) << json;
    return path;
}

// msaa: the "msaaSamples" preference; shadows: 0 off, 1 on (drawn once: nothing moves),
// 2 on and drawn again each iteration; engineModel: the engine scene in place of the demo;
// shadowFilter: the "shadowFilter" preference; instances (0 or more): the instances scene
// with that many, in place of the demo.
void sixFaces(benchmark::State& state, int msaa, int shadows, bool engineModel, int shadowFilter = 0,
              int instances = -1) {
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
    const std::string common = R"({"objects": [
          {"name": "Main Camera", "tag": "MainCamera", "transform": {"position": [0, 0.4, -2.5]},
           "components": [{"type": "Camera"}]},
          {"name": "Sun", "transform": {"rotation": [50, 30, 0]}, "components": [{"type": "Light", "intensity": 1.2}]},
          {"name": "Sky", "components": [{"type": "Sky"}]},
          {"name": "Ground", "transform": {"scale": [3, 1, 3]},
           "components": [{"type": "MeshRenderer", "primitive": "plane", "material": "Materials/Default"}]})";
    if (engineModel) {
        const std::string json = common + R"(,
          {"name": "Engine", "transform": {"position": [0, 0.5, 0], "scale": [0.002, 0.002, 0.002]},
           "model": ")" + std::string(kEngineModel) +
                                 R"("}]})";
        scene = buildScene(engine, parseJsonText(json, "engine.json"), "engine.json", HALOCAST_SOURCE_DIR, o);
    } else if (instances >= 0) {
        const std::string model = instances > 0 ? R"(, {"name": "Cubes", "model": ")" +
                                                      writeInstancesModel(instances).string() + R"("})"
                                                : "";
        const std::string json = common + model + "]}";
        scene = buildScene(engine, parseJsonText(json, "instances.json"), "instances.json", HALOCAST_SOURCE_DIR, o);
    } else {
        scene = loadSceneFile(engine, std::filesystem::path(HALOCAST_SOURCE_DIR) / "scenes" / "demo.json", o);
    }
    if (instances > 0 && scene->allObjects().size() < std::size_t(instances)) {
        state.SkipWithError("the instances were not imported");
        return;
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
    state.counters["cpu_ms"] = 1e3 * (processCpuSeconds() - cpu0) /
                               double(std::max<benchmark::IterationCount>(1, state.iterations()));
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

// Arg: the instances of the cube (0: the ground alone). Each instance is a scene object
// and a draw of its own; the difference per instance is what one costs.
void BM_Instances(benchmark::State& state) { sixFaces(state, 1, 1, false, 0, int(state.range(0))); }
BENCHMARK(BM_Instances)->Arg(0)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EngineModelLighting(benchmark::State& state) {
    if (!std::filesystem::exists(kEngineModel)) {
        state.SkipWithError("the test-model package is not installed");
        return;
    }
    sixFaces(state, int(state.range(0)), int(state.range(1)), true);
}
BENCHMARK(BM_EngineModelLighting)
    ->Args({1, 0})
    ->Args({1, 2})
    ->Args({4, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
