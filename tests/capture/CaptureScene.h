#pragma once
// A scene for capture tests: a main camera carrying VRCapture, the installation's
// resources (rig, unwrap templates, face materials), scripted key presses, a fake
// metadata tool and encoder in the data folder, and an output folder of its own.

#include "capture/CaptureTypes.h"
#include "capture/VRCapture.h"
#include "platform/input/Input.h"
#include "platform/os/Files.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"
#include "support/TestEngine.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace halocast::test {

struct CaptureScene {
    TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    std::shared_ptr<ScriptedInput> script = std::make_shared<ScriptedInput>();
    SceneObject* camera = nullptr;
    Camera* cam = nullptr;
    VRCapture* vr = nullptr;

    // Small panoramas keep the encoders quick; the output goes to <temp>/out/. The
    // completion steps stay off.
    explicit CaptureScene(VRCaptureList type = VRCaptureList::StillImage,
                          VRModeList mode = VRModeList::EquidistantMono) {
        registerCaptureTypes(e->types());
        e->input().addSource(script);
        camera = &e->createObject("Main Camera");
        camera->setTag("MainCamera");
        cam = &camera->addComponent<Camera>();
        cam->fieldOfView = 60;
        vr = &camera->addComponent<VRCapture>();
        vr->captureType = type;
        vr->panoramaType = mode;
        vr->resolution = 64;
        vr->resolutionH = 32;
        vr->customPath = true;
        vr->customPathFolder = e.dir.path().string() + "/";
        vr->Folder = "out";
        // No desktop folder window and no encoder unless a test asks for them.
        vr->openDestinationFolder = false;
        vr->encodeToMp4 = false;
    }

    // The output folder: the temp folder + Folder.
    std::filesystem::path outDir() const { return e.dir / vr->Folder; }

    // A stand-in for the metadata tool that prints each argument as "[arg]" on a line.
    void fakeMetadataTool(const std::string& body = "printf '[%s]\\n' \"$@\"\n") {
        const auto dir = e.dir / "data/Halocast/tools";
        std::filesystem::create_directories(dir);
        const auto file = dir / "exiftool";
        std::ofstream(file) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

    // A stand-in encoder that appends its arguments, one "[arg]" per line, to a file, and
    // leaves a tiny real MP4 as its output (the last argument), then runs `extra`.
    std::filesystem::path fakeEncoder(const std::string& extra = "") {
        const auto dir = e.dir / "data/Halocast/tools";
        std::filesystem::create_directories(dir);
        const auto calls = e.dir / "encoder-calls";
        const std::string tiny = std::string(HALOCAST_FIXTURES) + "/video/tiny.mp4";
        std::ofstream(dir / "ffmpeg") << "#!/bin/sh\nprintf '[%s]\\n' \"$@\" >> '" << calls.string() << "'\n"
                                      << "for a; do last=$a; done\n/bin/cp '" << tiny << "' \"$last\"\n"
                                      << extra;
        std::filesystem::permissions(dir / "ffmpeg", std::filesystem::perms::owner_all);
        return calls;
    }

    void press(Key k, long frame) { script->press(k, frame); }
    void frames(int n) { e.frames(n); }

    // File names in the output folder, sorted: the visible ones, or the hidden ones (the
    // temporaries of writes in flight, which must not outlive them).
    std::vector<std::string> files(bool hidden = false) const {
        std::vector<std::string> out;
        std::error_code ec;
        if (!std::filesystem::is_directory(outDir(), ec)) return out;
        for (auto& f : std::filesystem::directory_iterator(outDir())) {
            std::string name = f.path().filename().string();
            if (name.starts_with('.') == hidden) out.push_back(std::move(name));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Every object in the scene, by name (depth first).
    std::multiset<std::string> objectNames() const {
        std::multiset<std::string> out;
        for (SceneObject* o : e.engine->scene().allObjects()) out.insert(o->name());
        return out;
    }

    std::size_t count(const std::string& line) const { return e.engine->log().count(line); }
};

}  // namespace halocast::test
