#pragma once
// A capture drawn for real, headless through GL: a main camera that clears to black and
// carries VRCapture, the installation's resources and the test fixtures' materials, a
// scripted key and an output folder of its own. Objects are added in C++ before the
// first frame, so that everything starts in frame 0 with the capture.

#include "capture/CaptureTypes.h"
#include "capture/VRCapture.h"
#include "platform/draw/GlBackend.h"
#include "platform/image/ImageCodec.h"
#include "platform/input/Input.h"
#include "platform/os/Files.h"
#include "platform/scene/Camera.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/SceneObject.h"
#include "support/TestEngine.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace halocast::test {

struct GlCaptureScene {
    TestEngine e{{std::filesystem::path(HALOCAST_FIXTURES) / "resources",
                  std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    std::shared_ptr<ScriptedInput> script = std::make_shared<ScriptedInput>();
    SceneObject* camera = nullptr;
    VRCapture* vr = nullptr;

    GlCaptureScene() {
        e->setRenderBackend(GlBackend::create(*e.store, false, 64, 64));
        registerCaptureTypes(e->types());
        e->input().addSource(script);
        camera = &e->createObject("Main Camera");
        camera->setTag("MainCamera");
        auto& cam = camera->addComponent<Camera>();
        cam.clearFlags = CameraClear::SolidColor;
        cam.backgroundColor = {0, 0, 0, 1};
        cam.fieldOfView = 60;
        cam.nearClipPlane = 0.05f;
        cam.farClipPlane = 1000;
        vr = &camera->addComponent<VRCapture>();
        vr->customPath = true;
        vr->customPathFolder = e.dir.path().string() + "/";
        vr->Folder = "out";
        vr->openDestinationFolder = false;
        vr->encodeToMp4 = false;
    }

    // A built-in mesh with a material of the resource store.
    SceneObject& addMesh(const std::string& name, const char* primitive, const char* material) {
        SceneObject& o = e->createObject(name);
        auto& mesh = o.addComponent<MeshRenderer>();
        mesh.primitive = primitive;
        mesh.material = material;
        mesh.onWake();
        return o;
    }

    // Runs n frames of dt real seconds each, then lets the save routines finish.
    void run(int n, double dt = 1.0 / 60.0) {
        e.frames(n, dt);
        e->drainRoutines(8);
    }

    std::filesystem::path outDir() const { return e.dir / "out"; }
    // The visible files of the output folder, sorted by name.
    std::vector<std::filesystem::path> files() const {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        if (!std::filesystem::is_directory(outDir(), ec)) return out;
        for (auto& f : std::filesystem::directory_iterator(outDir()))
            if (!f.path().filename().string().starts_with('.')) out.push_back(f.path());
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace halocast::test
