// The capture's stages one at a time, on the demo scene through the frame loop's GL
// backend (headless): what a panorama frame spends where. bench/capture_table runs these
// with the whole-frame runs and ffmpeg's v360 and prints them as one table with ratios.
//
// Each benchmark sets up its own engine and capture (a sequence written as "Direct", so
// nothing is encoded behind its back) and times one stage per iteration; a stage that
// ends in GPU work waits for it (glFinish), so its time is the GPU's too. Thread count:
// LP_NUM_THREADS for llvmpipe, and the caller's CPU affinity.
//
//   Faces/<layout>        every face camera of the rig, rendered once
//   Display/<layout>      the main camera and the panorama camera rendering into the display,
//                         as the frame loop has them do every frame with a window (a
//                         headless run no longer draws them)
//   Unwrap/<layout>       the panorama camera's render of the faces, once per eye
//   Readback/<layout>     the read of those renders into the readback texture
//   Encode/<format>/<layout>  the encoder on the read-back panorama, Write/<format>/<layout>
//                         its file
//   SequenceFrame/<format>/<layout>  a whole sequence frame through the frame loop, its
//                         files written (format -1: nothing written, the reference)
//   UnwrapMono4096        the panorama camera's render of six 2048 faces into 4096 x 2048
//   ReadbackMono4096/<path> the whole standard readback of those faces into the panorama's
//                         CPU pixels (against ffmpeg's v360): 0 the CPU's table, 1 the
//                         panorama camera's render and its read (preference "unwrap")
//   ScanlineStill/<steps> a 2048 x 4096 top/bottom still's readback with its face renders:
//                         the standard one (steps 0), or the scanline mode at `steps`
//   Still4096/<mode>      a 4096 x 4096 top/bottom still's readback with its face renders:
//                         standard, or the scanline mode at steps 10
//   RealTimeFrame/<mode>  one frame of a 2048 x 2048 top/bottom HalocastRT capture, headless
#include "capture/CaptureRun.h"
#include "capture/CaptureTypes.h"
#include "capture/VRCapture.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/ResourceStore.h"
#include "platform/assets/SceneFile.h"
#include "platform/audio/AudioEngine.h"
#include "platform/draw/GlBackend.h"
#include "platform/gpu/RenderTexturePool.h"
#include "platform/gpu/Texture2D.h"
#include "platform/image/ImageCodec.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/os/Preferences.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace halocast;

namespace {

const std::filesystem::path kSource = HALOCAST_SOURCE_DIR;

std::filesystem::path scratch() {
    const auto dir = std::filesystem::temp_directory_path() / "halocast-bench";
    std::filesystem::create_directories(dir);
    return dir;
}

// The demo scene with a capture of the given settings ("field=value" on the main
// camera's VRCapture), run until its rig and faces exist.
struct Demo {
    std::unique_ptr<Engine> engine;
    VRCapture* vr = nullptr;
    GlBackend* gl = nullptr;

    explicit Demo(const std::vector<std::string>& settings, int frames = 2) {
        EngineConfig c;
        c.texturePool = std::make_unique<RenderTexturePool>();
        c.preferencesFile = scratch() / "prefs.json";
        engine = std::make_unique<Engine>(std::move(c));
        ResourceStore& store = ResourceStore::install(*engine, {kSource / "resources"});
        registerCaptureTypes(engine->types());
        registerAudioTypes(engine->types());
        SceneLoadOptions o;
        o.importModel = importModel;
        auto scene = loadSceneFile(*engine, kSource / "scenes" / "demo.json", o);
        const std::string base = "Main Camera/VRCapture.";
        for (const std::string& s :
             {std::string("customPath=true"), "customPathFolder=" + scratch().string() + "/", std::string("Folder=out"),
              std::string("encodeToMp4=false"), std::string("openDestinationFolder=false"),
              std::string("NumberOfFramesToRender=1000000"), std::string("ImageFormatType=Direct")})
            applySetting(*scene, base + s);
        for (const std::string& s : settings) applySetting(*scene, base + s);
        auto backend = GlBackend::create(store, false);
        gl = backend.get();
        engine->setRenderBackend(std::move(backend));
        engine->loadScene(std::move(scene));
        for (int i = 0; i < frames; ++i) engine->runFrame();
        Camera* main = engine->mainCamera();
        vr = main ? main->object().getComponent<VRCapture>() : nullptr;
        glFinish();
    }

    Camera& panoramaCamera() { return *vr->panoramaCam->getComponent<Camera>(); }
    std::vector<Camera*> faceCameras() {
        std::vector<Camera*> out;
        for (Handle<Camera> VRCapture::*slot :
             {&VRCapture::camLL, &VRCapture::camRL, &VRCapture::camTL, &VRCapture::camBL, &VRCapture::camFL,
              &VRCapture::camDL, &VRCapture::camLR, &VRCapture::camRR, &VRCapture::camTR, &VRCapture::camBR,
              &VRCapture::camFR, &VRCapture::camDR, &VRCapture::camDRX, &VRCapture::camDLX, &VRCapture::camTRX,
              &VRCapture::camTLX})
            if (Camera* c = (vr->*slot).get()) out.push_back(c);
        return out;
    }
};

// CPU time of the whole process (every thread: llvmpipe's, the encoders'), for the
// "process_cpu_ms" counter: what a stage costs when the machine has no core to spare.
double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
            double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}
struct ProcessCpu {
    benchmark::State& state;
    double start = processCpuMs();
    ~ProcessCpu() {
        if (state.iterations() > 0)
            state.counters["process_cpu_ms"] = (processCpuMs() - start) / double(state.iterations());
    }
};

// 0 mono 2048 x 2048, 1 top/bottom 2048 x 4096, 2 top/bottom 4096 x 4096 (the still's rig).
std::vector<std::string> layout(int which) {
    if (which == 0) return {"panoramaType=EquidistantMono", "resolution=2048", "resolutionH=2048"};
    if (which == 1) return {"panoramaType=EquidistantStereo", "resolution=2048", "resolutionH=4096"};
    return {"panoramaType=EquidistantStereo", "resolution=4096", "resolutionH=4096"};
}
const char* layoutName(int which) {
    return which == 0 ? "mono 2048x2048" : which == 1 ? "top/bottom 2048x4096" : "top/bottom 4096x4096";
}

void BM_Faces(benchmark::State& state) {
    Demo d(layout(int(state.range(0))));
    const auto faces = d.faceCameras();
    ProcessCpu cpu{state};
    for (auto _ : state) {
        for (Camera* f : faces) f->render();
        glFinish();
    }
    state.SetLabel(layoutName(int(state.range(0))));
}
BENCHMARK(BM_Faces)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Display(benchmark::State& state) {
    Demo d(layout(int(state.range(0))));
    Camera* main = d.engine->mainCamera();
    Camera& pan = d.panoramaCamera();
    for (auto _ : state) {
        main->render();
        pan.render();
        glFinish();
    }
    state.SetLabel(layoutName(int(state.range(0))));
}
BENCHMARK(BM_Display)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The panorama camera's render of one eye (or the one image) into a target of the
// readback's size, once per eye, as GetScreenshot does, without the read.
void unwrap(benchmark::State& state, Demo& d, int w, int h, int eyes) {
    Camera& pan = d.panoramaCamera();
    auto target = d.engine->texturePool().getTemporary(w, h, 0, d.vr->renderTexFormat);
    SceneObject* quadL = d.vr->renderPanorama->findDeep("QuadL");
    SceneObject* quadR = d.vr->renderPanorama->findDeep("QuadR");
    ProcessCpu cpu{state};
    for (auto _ : state) {
        for (int eye = 0; eye < eyes; ++eye) {
            // As the readback does: the quad behind is not drawn.
            if (eyes == 2) {
                quadL->transform().setLocalPosition({0, 0, eye == 0 ? 1.5f : 6.5f});
                quadR->transform().setLocalPosition({0, 0, eye == 0 ? 6.5f : 1.5f});
                (eye == 0 ? quadR : quadL)->setActive(false);
            }
            pan.targetTexture = target;
            pan.render();
            if (eyes == 2) quadL->setActive(true), quadR->setActive(true);
        }
        glFinish();
    }
    pan.targetTexture.reset();
}

void BM_Unwrap(benchmark::State& state) {
    const int which = int(state.range(0));
    Demo d(layout(which));
    unwrap(state, d, 2048, which == 0 ? 2048 : 2048, which == 0 ? 1 : 2);
    state.SetLabel(layoutName(which));
}
BENCHMARK(BM_Unwrap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Readback(benchmark::State& state) {
    const int which = int(state.range(0));
    Demo d(layout(which));
    auto target = d.engine->texturePool().getTemporary(2048, 2048, 0, d.vr->renderTexFormat);
    Camera& pan = d.panoramaCamera();
    pan.targetTexture = target;
    pan.render();
    pan.targetTexture.reset();
    glFinish();
    const int eyes = which == 0 ? 1 : 2;
    ProcessCpu cpu{state};
    for (auto _ : state)
        for (int eye = 0; eye < eyes; ++eye) d.vr->screenShot->readPixels(*target, {0, 0, 2048, 2048}, 0, eye * 2048);
    state.SetLabel(layoutName(which));
}
BENCHMARK(BM_Readback)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Encoders and the file write on a read-back panorama: format 0 JPG (q100), 1 PNG, 2 EXR
// (half float); layout 0 mono 2048 x 2048, 1 top/bottom 2048 x 4096 (both eyes in one file,
// as a sequence writes it).
std::vector<std::string> formatSettings(int format, int which) {
    auto s = layout(which);
    if (format == 2) s.push_back("ImageFormatType=EXR_HDRI");
    return s;
}
const char* formatName(int format) { return format == 0 ? "JPG q100" : format == 1 ? "PNG" : "EXR"; }

EncodedImage encodeAs(const Image& image, int format) {
    if (format == 0) return encodeJpg(image, 100);
    if (format == 1) return encodePng(image);
    return encodeExr(image);
}

void BM_Encode(benchmark::State& state) {
    const int format = int(state.range(0)), which = int(state.range(1));
    Demo d(formatSettings(format, which));
    d.vr->GetScreenshot(true);
    const Image image = d.vr->screenShot->image();
    ProcessCpu cpu{state};
    for (auto _ : state) {
        EncodedImage e = encodeAs(image, format);
        benchmark::DoNotOptimize(e.bytes.data());
    }
    state.SetLabel(std::string(formatName(format)) + ", " + layoutName(which));
}
BENCHMARK(BM_Encode)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Write(benchmark::State& state) {
    const int format = int(state.range(0)), which = int(state.range(1));
    Demo d(formatSettings(format, which));
    d.vr->GetScreenshot(true);
    const EncodedImage e = encodeAs(d.vr->screenShot->image(), format);
    const auto file = scratch() / "write.bin";
    ProcessCpu cpu{state};
    for (auto _ : state) writeFileAtomic(file, e.bytes);
    state.SetLabel(std::string(formatName(format)) + ", " + layoutName(which));
}
BENCHMARK(BM_Write)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// One whole frame of a sequence through the frame loop, headless as `halocast run` is:
// face renders, unwrap, readback and the save routines of a sequence that goes on (files
// written for real into a scratch folder), for format -1 Direct (read back, nothing
// written: the reference), 0 JPG (q100), 1 PNG, 2 EXR; layout as above. The files are
// removed after the run.
// The third argument is the "msaaSamples" preference.
void BM_SequenceFrame(benchmark::State& state) {
    const int format = int(state.range(0)), which = int(state.range(1));
    const int samples = int(state.range(2));
    static const char* kFormats[] = {"ImageFormatType=Direct", "ImageFormatType=JPG", "ImageFormatType=PNG",
                                     "ImageFormatType=EXR_HDRI"};
    auto settings = layout(which);
    settings.push_back(kFormats[format + 1]);
    settings.push_back("Folder=frames");
    {
        Demo d(settings);
        d.gl->setDrawUnseenDisplay(false);
        d.engine->prefs().addOverride("msaaSamples=" + std::to_string(samples));
        const WriteTally& tally = *d.vr->run().tally;
        const double heldUp = tally.heldUpSeconds;
        {
            ProcessCpu cpu{state};
            for (auto _ : state) d.engine->runFrame();
        }
        // What the save routines kept the main thread from the next frame's work.
        state.counters["held_up_ms"] = (tally.heldUpSeconds - heldUp) * 1e3 / double(state.iterations());
        d.engine->drainRoutines(4);
        state.SetLabel(std::string(format < 0 ? "nothing written" : formatName(format)) + ", " + layoutName(which) +
                       (samples > 1 ? ", msaa " + std::to_string(samples) : ""));
    }
    std::filesystem::remove_all(scratch() / "frames");
}
BENCHMARK(BM_SequenceFrame)
    ->ArgsProduct({{-1, 0, 1, 2}, {0, 1}, {1}})
    ->Args({-1, 0, 4})
    ->Args({0, 0, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(12);

void BM_UnwrapMono4096(benchmark::State& state) {
    Demo d({"panoramaType=EquidistantMono", "resolution=4096", "resolutionH=2048"});
    unwrap(state, d, 4096, 2048, 1);
    state.SetLabel("six 2048 faces -> 4096x2048");
}
BENCHMARK(BM_UnwrapMono4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadbackMono4096(benchmark::State& state) {
    const bool gpu = state.range(0) != 0;
    Demo d({"panoramaType=EquidistantMono", "resolution=4096", "resolutionH=2048"});
    d.engine->prefs().addOverride(gpu ? "unwrap=gpu" : "unwrap=cpu");
    d.vr->GetScreenshot(true);  // the table, made once for the capture
    glFinish();
    ProcessCpu cpu{state};
    for (auto _ : state) {
        d.vr->GetScreenshot(true);
        glFinish();
    }
    state.SetLabel(gpu ? "six 2048 faces -> 4096x2048, render + read" : "six 2048 faces -> 4096x2048, table");
}
BENCHMARK(BM_ReadbackMono4096)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanlineStill(benchmark::State& state) {
    const int steps = int(state.range(0));
    Demo d({"panoramaType=EquidistantStereo", "resolution=2048", "resolutionH=4096", steps > 0 ? "hQ=true" : "hQ=false",
            "steps=" + std::to_string(std::max(steps, 1))});
    const auto faces = d.faceCameras();
    ProcessCpu cpu{state};
    for (auto _ : state) {
        if (steps > 0) {
            d.vr->GetScreenshotHQ(true);
        } else {
            for (Camera* f : faces) f->render();
            d.vr->GetScreenshot(true);
        }
        glFinish();
    }
    state.SetLabel(steps > 0 ? "scanline, steps " + std::to_string(steps) : std::string("standard"));
}
BENCHMARK(BM_ScanlineStill)->Arg(0)->Arg(10)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Still4096(benchmark::State& state) {
    const bool hq = state.range(0) != 0;
    Demo d({"panoramaType=EquidistantStereo", "resolution=4096", "resolutionH=4096", hq ? "hQ=true" : "hQ=false",
            "steps=10"});
    const auto faces = d.faceCameras();
    for (auto _ : state) {
        if (hq) {
            d.vr->GetScreenshotHQ(true);
        } else {
            for (Camera* f : faces) f->render();
            d.vr->GetScreenshot(true);
        }
    }
    state.SetLabel(hq ? "scanline, steps 10" : "standard");
}
BENCHMARK(BM_Still4096)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RealTimeFrame(benchmark::State& state) {
    const bool hq = state.range(0) != 0;
    Demo d({"captureType=HalocastRT", "panoramaType=EquidistantStereo", "resolution=2048", "resolutionH=2048",
            hq ? "hQ=true" : "hQ=false", "steps=10"});
    d.gl->setDrawUnseenDisplay(false);  // as a headless run: the display is not drawn
    for (auto _ : state) {
        d.engine->runFrame();
        glFinish();
    }
    state.SetLabel(hq ? "hQ, steps 10" : "standard");
}
BENCHMARK(BM_RealTimeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
