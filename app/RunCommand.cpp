#include "RunCommand.h"

#include "FolderLocks.h"

#include "SequenceRecord.h"
#include "StopSignals.h"
#include "capture/VRCapture.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/SceneFile.h"
#include "platform/os/Process.h"

#include <CLI/CLI.hpp>

namespace halocast {

void RunCommand::add(CLI::App& app) {
    command_ = app.add_subcommand("run", "run a scene (default: the embedded demo scene)");
    CLI::App* c = command_;
    c->add_option("scene", args_.scene, "scene file, or the name of an embedded scene");
    c->add_option("--frames", frames_, "run frames 0 .. N-1, then stop")->check(CLI::NonNegativeNumber);
    c->add_option("--set", args_.sets, "OBJECT/COMPONENT.field=VALUE: override a stored field");
    c->add_option("--press", args_.presses, "KEY@FRAME: the key goes down in that frame");
    c->add_option("--pref", args_.prefs, "NAME=VALUE: override a preference for this run");
    c->add_option("--fps", fps_, "headless: game time per frame is 1/FPS s (default 30; 0: the real time it took)")
        ->check(CLI::Range(0, 1000));
    c->add_flag("--window", args_.window, "show the display in a window");
    c->add_option("--screenshot", args_.screenshots, "FRAME:FILE: write the display as PNG after that frame");
    c->add_option("--head", args_.heads,
                  "YAW,PITCH@FRAME: a key of the scripted head path (degrees; turns the headset stand-in on)");
    c->add_option("--resources", args_.resources, "an extra resource folder, searched first");
    c->add_option("--data", args_.data, "the application data folder");
    c->add_option("--frame-range", args_.frameRange,
                  "A:B: write only the sequence files numbered A to B, and no video");
    c->add_flag("--resume", args_.resume, "write only the sequence files that are missing");
}

namespace {

// --frame-range and --resume go to the scene's sequence captures. A range that holds
// none of a sequence's files is a bad command line.
Failure selectFiles(Run& r) {
    if (!r.fileRange && !r.args.resume) return std::nullopt;
    const char* option = r.fileRange ? "--frame-range" : "--resume";
    const auto sequences = sequenceCaptures(*r.scene);
    if (sequences.empty()) {
        fail(std::string(option) + ": the scene has no capture that writes an image sequence");
        return 2;
    }
    VRCapture::FileSelection selection;
    selection.resume = r.args.resume;
    if (r.fileRange) selection.first = r.fileRange->first, selection.last = r.fileRange->last;
    for (VRCapture* vr : sequences) {
        const auto [first, last] = vr->sequenceNumbers();
        if (r.fileRange && (r.fileRange->last < first || r.fileRange->first > last)) {
            fail("--frame-range " + r.args.frameRange + ": the sequence of '" + vr->object().path() + "' has " +
                 (last < first ? std::string("no files")
                               : "the files " + std::to_string(first) + " to " + std::to_string(last)));
            return 2;
        }
        vr->selectFiles(selection);
    }
    return std::nullopt;
}

// A run of a sequence in parts leaves the record of its settings (as the scene and --set
// gave them, before the capture starts) in the output folder, for `halocast encode
// FOLDER`. A record that cannot be written is a warning: the files are still good, and
// the scene can be encoded instead.
void writeRecords(Run& r) {
    for (VRCapture* vr : captures(*r.engine)) {
        if (!vr->writesSequence()) continue;
        try {
            writeSequenceRecord(*vr, r.engine->types());
        } catch (const std::exception& e) {
            r.engine->log().warning(std::string("the sequence record was not written: ") + e.what() +
                                    "; encode with the scene instead of the folder");
        }
    }
}

// Scenes loaded by name (the player's menu): beside the scene of the run, then among
// the installation's scenes.
void loadScenesByName(Run& r) {
    const auto first = resolveScene(r.args.scene, r.install);
    const InstallPaths install = r.install;
    r.engine->setSceneLoader([first, install](Engine& e, const std::string& name) {
        std::error_code ec;
        for (const auto& dir : {first.parent_path(), install.scenes}) {
            const auto file = dir / (name + ".json");
            if (!name.empty() && name.find('/') == std::string::npos && std::filesystem::is_regular_file(file, ec)) {
                SceneLoadOptions options;
                options.importModel = importModel;
                return loadSceneFile(e, file, options, describeSceneName(file, install));
            }
        }
        throw std::runtime_error("no scene named '" + name + "' beside " + first.filename().string() +
                                 " or among the installation's scenes");
    });
}

// Runs frames until --frames is reached, the user interrupts, or (without --frames) the
// scene's captures have finished. Returns the exit status so far.
int runFrames(Run& r) {
    Engine& engine = *r.engine;
    loadScenesByName(r);
    engine.loadScene(std::move(r.scene));
    if (r.fileRange || r.args.resume) writeRecords(r);
    for (long frame = 0;; ++frame) {
        if (r.args.frames && frame >= *r.args.frames) break;
        if (stopSignal() != 0 || engine.quitRequested()) break;
        engine.runFrame();
        r.framesRun = frame + 1;
        showProgress(r);
        if (r.args.frames) continue;
        const RunState state = engine.runState();
        if (state == RunState::Failed || state == RunState::Finished) break;
        if ((state == RunState::Idle || state == RunState::Endless) && !r.args.window) {
            fail(state == RunState::Idle ? "this scene has no capture that finishes by itself: give --frames N"
                                         : "this scene runs until it is stopped: give --frames N");
            return 2;
        }
    }
    return 0;
}

}  // namespace

int RunCommand::run() {
    if (frames_ >= 0) args_.frames = frames_;
    Run r{args_, findInstall()};
    for (auto step : {parseTimedOptions, makeEngine, loadScene, selectFiles, lockFolders, startGpu})
        if (Failure f = step(r)) return *f;
    // A capture frame rate (a sequence's FPS) takes precedence; the audio pass follows
    // its sound instead.
    if (!args_.window) r.engine->time().setFixedStep(fps_);
    catchStopSignals();
    // A blocking child run (the metadata tool) gets the signal too, and is killed after
    // the grace period.
    r.engine->processes().setInterruptFlag(&stopSignal(), kChildGrace);
    return finishRun(r, runFrames(r));
}

}  // namespace halocast
