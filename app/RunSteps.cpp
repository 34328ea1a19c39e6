/*
 * Sets up a run in steps that hand their results on through the shared Run: parsed options go into
 * the engine, the engine builds the scene, and the render backend and scripted input are attached
 * last. A step returns an empty Failure to let the run go on, or prints the reason and returns an
 * exit status. The order matters, since makeEngine reads the head keys, loadScene needs the
 * registered types and startGpu uses the resource store and the headset. Two helpers find
 * captures, one before the engine takes the scene over and one after.
 */
#include "RunSteps.h"

#include "ComponentTypes.h"
#include "SequenceRecord.h"
#include "capture/VRCapture.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/ResourceStore.h"
#include "platform/assets/SceneFile.h"
#include "platform/audio/AudioEngine.h"
#include "platform/draw/GlBackend.h"
#include "platform/gpu/RenderTexturePool.h"
#include "platform/os/Preferences.h"

namespace halocast {

// Adds one entry per argument in the order given; logUnreachedOptions relies on this when it pairs
// screenshots[i] with args.screenshots[i]. The first argument that does not parse ends the run
// with status 2.
Failure parseTimedOptions(Run& r) {
    try {
        for (auto& p : r.args.presses) r.presses.push_back(parsePress(p));
        for (auto& s : r.args.screenshots) r.screenshots.push_back(parseScreenshot(s));
        for (auto& h : r.args.heads) r.headKeys.push_back(parseHeadKey(h));
        if (!r.args.frameRange.empty()) r.fileRange = parseFrameRange(r.args.frameRange);
    } catch (const std::exception& e) {
        fail(e.what());
        return 2;
    }
    return std::nullopt;
}

Failure makeEngine(Run& r) {
    EngineConfig config;
    config.texturePool = std::make_unique<RenderTexturePool>();
    config.audio = std::make_unique<AudioEngine>();
    // The headset stand-in is on with a scripted head path; the player mode turns it on too.
    auto headset = std::make_unique<HeadsetStandIn>();
    // The engine takes ownership through config below, so this borrowed pointer must be taken
    // before the move; startGpu hands it to the window's drag input.
    r.headset = headset.get();
    for (auto& [frame, pose] : r.headKeys) headset->addKey(frame, pose);
    headset->setOn(!r.headKeys.empty());
    config.headset = std::move(headset);
    config.dataDir = r.args.data.empty() ? r.install.data : std::filesystem::absolute(r.args.data);
    r.engine = std::make_unique<Engine>(std::move(config));
    Engine& engine = *r.engine;
    std::vector<std::filesystem::path> resourceDirs;
    if (!r.args.resources.empty()) resourceDirs.push_back(std::filesystem::absolute(r.args.resources));
    resourceDirs.push_back(r.install.resources);
    // The user's folder was pushed first because the order of the list is the order of the search.
    r.store = &ResourceStore::install(engine, std::move(resourceDirs));
    registerAllTypes(engine.types());
    // finishRun needs this id to take the sink off again.
    r.terminalSink = engine.log().addSink(r.terminal.sink());
    try {
        for (auto& p : r.args.prefs) engine.prefs().addOverride(p);
    } catch (const std::exception& e) {
        fail(std::string("--pref: ") + e.what());
        return 2;
    }
    return std::nullopt;
}

Failure loadScene(Run& r) {
    auto scenePath = resolveScene(r.args.scene, r.install);
    std::error_code ec;
    if (r.args.encode && std::filesystem::is_directory(scenePath, ec)) {
        // An output folder: the record its parts left there.
        r.encodeFolder = std::filesystem::absolute(scenePath).lexically_normal().string();
        // With /work as the current directory, `frames` becomes /work/frames and gets its slash
        // here; `frames/` keeps the one it has.
        if (r.encodeFolder.back() != '/') r.encodeFolder += '/';
        scenePath /= kSequenceRecord;
        if (!std::filesystem::exists(scenePath, ec)) {
            fail(r.args.scene + ": the folder holds no " + kSequenceRecord +
                 " (runs with --frame-range or --resume leave one); give the scene the sequence was rendered from");
            return 2;
        }
    }
    try {
        // A non-empty encodeFolder is what marks a record from here on; an `encode` given a scene
        // file takes the other branch.
        if (!r.encodeFolder.empty()) {
            const std::string record = r.encodeFolder + kSequenceRecord;
            r.scene = readSequenceRecord(*r.engine, readSceneText(record, record), record);
        } else {
            SceneLoadOptions options;
            options.importModel = importModel;
            r.scene = loadSceneFile(*r.engine, scenePath, options, describeSceneName(scenePath, r.install));
        }
        for (auto& s : r.args.sets) applySetting(*r.scene, s);
    } catch (const std::exception& e) {
        fail(e.what());
        return 2;
    }
    return std::nullopt;
}

// Takes the Scene itself because selectFiles asks before the engine owns it; once runFrames has
// moved r.scene away, use captures().
std::vector<VRCapture*> sequenceCaptures(const Scene& scene) {
    std::vector<VRCapture*> out;
    for (VRCapture* vr : scene.componentsOfType<VRCapture>(true))
        if (vr->writesSequence()) out.push_back(vr);
    return out;
}

// Failing here gives status 1, not 2: the command line was accepted, but the display or driver did
// not come up.
Failure startGpu(Run& r) {
    try {
        auto backend = GlBackend::create(*r.store, r.args.window);
        for (auto& s : r.screenshots) backend->addScreenshot(s);
        // Headless, only a screenshot's frames need the display.
        backend->setDrawUnseenDisplay(r.args.window);
        if (auto w = backend->windowInput())
            r.engine->input().addSource(std::make_shared<HeadDragInput>(w, *r.headset));
        // The backend is moved away here, so its screenshots and its window input have to be dealt
        // with above.
        r.engine->setRenderBackend(std::move(backend));
    } catch (const std::exception& e) {
        fail(e.what());
        return 1;
    }
    auto script = std::make_shared<ScriptedInput>();
    for (auto& p : r.presses) script->press(p.key, p.frame);
    r.engine->input().addSource(script);
    return std::nullopt;
}

std::vector<VRCapture*> captures(Engine& engine) { return engine.scene().componentsOfType<VRCapture>(true); }

}  // namespace halocast
