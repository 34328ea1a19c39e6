#pragma once
// A real capture for the pixel tests: a scene of the given objects around a main camera
// that carries VRCapture, rendered headless through GL, writing exactly one frame.

#include "capture/CaptureTypes.h"
#include "capture/VRCapture.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/SceneFile.h"
#include "platform/draw/GlBackend.h"
#include "platform/input/Input.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace halocast::test {

// Runs `scene`, whose capture writes exactly one file into the folder "out" of the test
// engine's directory, through GL, and returns that file (empty, the test failed, when
// there is not one).
inline std::filesystem::path writeOneFile(TestEngine& e, std::unique_ptr<Scene> scene) {
    e->setRenderBackend(GlBackend::create(*e.store, false, 64, 64));
    e->loadScene(std::move(scene));
    e.frames(4);
    e->drainRoutines(4);
    EXPECT_TRUE(e.errors().empty()) << e.errors().front();
    std::vector<std::filesystem::path> files;
    for (auto& f : std::filesystem::directory_iterator(e.dir / "out")) files.push_back(f.path());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::filesystem::path() : files.front();
}

struct PanoramaCapture {
    TestEngine e{{std::filesystem::path(HALOCAST_FIXTURES) / "resources",
                  std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};

    // With `still`, run() takes a still (captureType StillImage, the capture key pressed
    // in frame 1, a metadata tool that does nothing) instead of the sequence frame.
    bool still = false;

    // Runs an animation capture that writes exactly one frame (file number 1) of the
    // scene, with the given VRCapture fields (and main camera fields over its black
    // opaque clear), and returns the written file.
    std::filesystem::path run(const std::string& objectsJson, const nlohmann::json& capture,
                              const nlohmann::json& cameraFields = nlohmann::json::object()) {
        registerCaptureTypes(e->types());
        nlohmann::json vr = capture;
        vr["type"] = "VRCapture";
        vr["captureType"] = still ? "StillImage" : "AnimationCapture";
        if (still) {
            auto input = std::make_shared<ScriptedInput>();
            input->press(Key::Space, 1);
            e->input().addSource(input);
            const auto tools = e.dir / "data/Halocast/tools";
            std::filesystem::create_directories(tools);
            std::ofstream(tools / "exiftool") << "#!/bin/sh\nexit 0\n";
            std::filesystem::permissions(tools / "exiftool", std::filesystem::perms::owner_all);
        }
        vr["NumberOfFramesToRender"] = 3;
        vr["customPath"] = true;
        vr["customPathFolder"] = e.dir.path().string() + "/";
        vr["Folder"] = "out";
        vr["encodeToMp4"] = false;
        vr["openDestinationFolder"] = false;
        nlohmann::json doc = nlohmann::json::parse(R"({"objects": [)" + objectsJson + "]}");
        nlohmann::json camera = nlohmann::json::parse(R"({"name": "Main Camera", "tag": "MainCamera",
            "components": [{"type": "Camera", "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0, 1],
                            "nearClipPlane": 0.05, "farClipPlane": 1000}]})");
        camera["components"][0].update(cameraFields);
        camera["components"].push_back(vr);
        doc["objects"].push_back(camera);
        SceneLoadOptions o;
        o.importModel = importModel;
        return writeOneFile(e, buildScene(*e, doc, "panorama.json", HALOCAST_FIXTURES, o));
    }
};

}  // namespace halocast::test
