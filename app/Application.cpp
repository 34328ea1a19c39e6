#include "Application.h"

#include "Describe.h"
#include "capture/CaptureTypes.h"
#include "capture/HalocastInterface.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/ResourceStore.h"
#include "platform/assets/SceneFile.h"
#include "platform/draw/GlBackend.h"
#include "platform/gpu/RenderTexturePool.h"
#include "platform/input/Key.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/os/Preferences.h"
#include "platform/os/Process.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace halocast {

namespace {

// Set by SIGINT/SIGTERM; the run loop stops after the current frame and cleans up.
std::atomic<bool> gInterrupted{false};
extern "C" void onSignal(int) { gInterrupted = true; }

struct InstallPaths {
    std::filesystem::path resources, scenes, data;
};

// The installation's folders relative to the executable: the build tree keeps them
// beside it; an installed prefix has them under share/halocast.
InstallPaths findInstall() {
    const auto exe = executableDir();
    InstallPaths p;
    for (const auto& base : {exe, exe / ".." / "share" / "halocast"}) {
        std::error_code ec;
        if (std::filesystem::is_directory(base / "resources", ec) || std::filesystem::is_directory(base / "scenes", ec)) {
            p.resources = std::filesystem::weakly_canonical(base / "resources", ec);
            p.scenes = std::filesystem::weakly_canonical(base / "scenes", ec);
            p.data = std::filesystem::weakly_canonical(base / "data", ec);
            return p;
        }
    }
    p.resources = exe / "resources";
    p.scenes = exe / "scenes";
    p.data = exe / "data";
    return p;
}

void fail(const std::string& line) { std::fprintf(stderr, "error: %s\n", line.c_str()); }

// The progress bar on a terminal: what the capture's preview shows (its fill and its
// remaining-time text), redrawn in place on stderr. Nothing when stderr is not a terminal.
class ProgressLine {
public:
    ProgressLine() : tty_(::isatty(2) == 1) {}
    ~ProgressLine() { finish(); }
    void update(Scene& scene) {
        if (!tty_) return;
        for (HalocastInterface* hi : scene.componentsOfType<HalocastInterface>()) {
            if (hi->rt || hi->progressInd <= 0.0f) continue;
            const float p = std::clamp(hi->progressInd, 0.0f, 1.0f);
            const int filled = int(p * 30.0f);
            std::fprintf(stderr, "\r[%s%s] %3d%%  %s\x1b[K", std::string(std::size_t(filled), '#').c_str(),
                         std::string(std::size_t(30 - filled), '.').c_str(), int(p * 100.0f + 0.5f),
                         hi->timeCounterText.c_str());
            std::fflush(stderr);
            shown_ = true;
            return;
        }
    }
    void finish() {
        if (shown_) std::fprintf(stderr, "\n");
        shown_ = false;
    }

private:
    bool tty_;
    bool shown_ = false;
};

struct RunArgs {
    std::string scene;
    std::optional<long> frames;
    std::vector<std::string> sets, presses, prefs, screenshots;
    bool window = false;
    std::string resources, data;
};

struct Press {
    Key key;
    long frame;
};

Screenshot parseScreenshot(const std::string& text) {
    const auto colon = text.find(':');
    long frame = -1;
    try {
        std::size_t used = 0;
        if (colon != std::string::npos && colon > 0) frame = std::stol(text.substr(0, colon), &used);
        if (used != colon) frame = -1;
    } catch (...) {
        frame = -1;
    }
    if (frame < 0 || colon + 1 >= text.size())
        throw std::invalid_argument("--screenshot " + text + ": expected FRAME:FILE, for example 2:shot.png");
    return {frame, std::filesystem::absolute(text.substr(colon + 1))};
}

Press parsePress(const std::string& text) {
    const auto at = text.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == text.size())
        throw std::invalid_argument("--press " + text + ": expected KEY@FRAME, for example Space@12");
    const std::string name = text.substr(0, at);
    long frame = 0;
    try {
        std::size_t used = 0;
        frame = std::stol(text.substr(at + 1), &used);
        if (used != text.size() - at - 1 || frame < 0) throw std::invalid_argument("");
    } catch (...) {
        throw std::invalid_argument("--press " + text + ": the frame must be a whole number from 0 up");
    }
    if (auto k = keyFromName(name)) return {*k, frame};
    try {
        return {Input::buttonKeys(name).front(), frame};
    } catch (const std::invalid_argument&) {
    }
    throw std::invalid_argument("--press " + text + ": '" + name + "' is not a key name (for example Space, Escape, A, Alpha1, F5, Mouse0)");
}

std::filesystem::path resolveScene(const std::string& given, const InstallPaths& install) {
    if (given.empty()) return install.scenes / "demo.json";
    std::filesystem::path p(given);
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) return p;
    // A bare scene name ("demo", "MainScene") names one of the installation's scenes.
    if (!p.has_parent_path()) {
        auto named = install.scenes / (p.has_extension() ? p : std::filesystem::path(given + ".json"));
        if (std::filesystem::exists(named, ec)) return named;
    }
    return p;
}

std::string describeSceneName(const std::filesystem::path& p, const InstallPaths& install) {
    // Errors name embedded scenes as "scenes/<file>", others as given.
    std::error_code ec;
    auto rel = std::filesystem::relative(p, install.scenes, ec);
    if (!ec && !rel.empty() && rel.native().rfind("..", 0) != 0 && p.is_absolute()) return "scenes/" + rel.string();
    return p.string();
}

// One `halocast run`, from the command line to the last frame.
struct Run {
    const RunArgs& args;
    InstallPaths install;
    std::vector<Press> presses;
    std::vector<Screenshot> screenshots;
    std::unique_ptr<Engine> engine;
    ResourceStore* store = nullptr;
    std::unique_ptr<Scene> scene;
    int terminalSink = -1;
};

// The steps before the first frame return an exit status when they fail (2 for bad input,
// 1 when the GPU cannot be had), after one line on stderr.
using Failure = std::optional<int>;

Failure parseTimedOptions(Run& r) {
    try {
        for (auto& p : r.args.presses) r.presses.push_back(parsePress(p));
        for (auto& s : r.args.screenshots) r.screenshots.push_back(parseScreenshot(s));
    } catch (const std::exception& e) {
        fail(e.what());
        return 2;
    }
    return std::nullopt;
}

Failure makeEngine(Run& r) {
    EngineConfig config;
    config.texturePool = std::make_unique<RenderTexturePool>();
    config.dataDir = r.args.data.empty() ? r.install.data : std::filesystem::absolute(r.args.data);
    r.engine = std::make_unique<Engine>(std::move(config));
    Engine& engine = *r.engine;
    std::vector<std::filesystem::path> resourceDirs;
    if (!r.args.resources.empty()) resourceDirs.push_back(std::filesystem::absolute(r.args.resources));
    resourceDirs.push_back(r.install.resources);
    r.store = &ResourceStore::install(engine, std::move(resourceDirs));
    registerCaptureTypes(engine.types());
    r.terminalSink = engine.log().addSink(Log::terminal());
    try {
        for (auto& p : r.args.prefs) engine.prefs().addOverride(p);
    } catch (const std::exception& e) {
        fail(std::string("--pref: ") + e.what());
        return 2;
    }
    return std::nullopt;
}

Failure loadScene(Run& r) {
    const auto scenePath = resolveScene(r.args.scene, r.install);
    try {
        SceneLoadOptions options;
        options.importModel = importModel;
        r.scene = loadSceneFile(*r.engine, scenePath, options, describeSceneName(scenePath, r.install));
        for (auto& s : r.args.sets) applySetting(*r.scene, s);
    } catch (const std::exception& e) {
        fail(e.what());
        return 2;
    }
    return std::nullopt;
}

// The GPU comes up only once the scene has loaded, so that a broken scene or model is
// reported before any driver speaks.
Failure startGpu(Run& r) {
    try {
        auto backend = GlBackend::create(*r.store, r.args.window);
        for (auto& s : r.screenshots) backend->addScreenshot(s);
        // Headless, only a screenshot's frames need the display.
        backend->setDrawUnseenDisplay(r.args.window);
        if (auto w = backend->windowInput()) r.engine->input().addSource(w);
        r.engine->setRenderer(std::move(backend));
    } catch (const std::exception& e) {
        fail(e.what());
        return 1;
    }
    auto script = std::make_shared<ScriptedInput>();
    for (auto& p : r.presses) script->press(p.key, p.frame);
    r.engine->input().addSource(script);
    return std::nullopt;
}

// Runs frames until --frames is reached, the user interrupts, or (without --frames) the
// scene's captures have finished and their encoder runs exited. Returns the exit status
// so far.
int runFrames(Run& r) {
    Engine& engine = *r.engine;
    engine.loadScene(std::move(r.scene));
    ProgressLine progress;
    for (long frame = 0;; ++frame) {
        if (r.args.frames && frame >= *r.args.frames) break;
        if (gInterrupted || engine.quitRequested()) break;
        engine.runFrame();
        progress.update(engine.scene());
        if (r.args.frames) continue;
        const RunState state = engine.runState();
        if (state == RunState::Failed) break;
        // Once every capture has finished, a headless run has nothing left to show: it
        // waits for the encoder runs below without drawing more frames.
        if (state == RunState::Finished && (!r.args.window || engine.processes().trackedRunning() == 0)) break;
        if ((state == RunState::Idle || state == RunState::Endless) && !r.args.window) {
            fail(state == RunState::Idle ? "this scene has no capture that finishes by itself: give --frames N"
                                         : "this scene runs until it is stopped: give --frames N");
            return 2;
        }
    }
    return 0;
}

// After the last frame: lets save routines started in the last frames write their files,
// waits for the tracked runs, and reports a capture that could not do its job (it has
// logged why) in the status.
int finishRun(Run& r, int status) {
    Engine& engine = *r.engine;
    engine.drainRoutines(16);
    engine.processes().waitTracked();
    if (status == 0 && engine.runState() == RunState::Failed) status = 1;
    engine.unloadScene();
    engine.log().removeSink(r.terminalSink);
    return status;
}

int run(const RunArgs& args) {
    Run r{args, findInstall()};
    for (auto step : {parseTimedOptions, makeEngine, loadScene, startGpu})
        if (Failure f = step(r)) return *f;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const int status = finishRun(r, runFrames(r));
    return gInterrupted ? 130 : status;
}

}  // namespace

int runApplication(int argc, char** argv) {
    CLI::App app{"Halocast: 360-degree panoramas from a real-time 3D scene"};
    app.require_subcommand(1);

    RunArgs runArgs;
    long frames = -1;
    auto* runCmd = app.add_subcommand("run", "run a scene (default: the embedded demo scene)");
    runCmd->add_option("scene", runArgs.scene, "scene file, or the name of an embedded scene");
    runCmd->add_option("--frames", frames, "run frames 0 .. N-1, then stop")->check(CLI::NonNegativeNumber);
    runCmd->add_option("--set", runArgs.sets, "OBJECT/COMPONENT.field=VALUE: override a stored field");
    runCmd->add_option("--press", runArgs.presses, "KEY@FRAME: the key goes down in that frame");
    runCmd->add_option("--pref", runArgs.prefs, "NAME=VALUE: override a preference for this run");
    runCmd->add_flag("--window", runArgs.window, "show the display in a window");
    runCmd->add_option("--screenshot", runArgs.screenshots, "FRAME:FILE: write the display as PNG after that frame");
    runCmd->add_option("--resources", runArgs.resources, "an extra resource folder, searched first");
    runCmd->add_option("--data", runArgs.data, "the application data folder");

    std::string describeType;
    auto* describeCmd = app.add_subcommand("describe", "list component types and their fields with defaults");
    describeCmd->add_option("type", describeType, "one component type");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        fail(e.what());
        return 2;
    }

    if (*describeCmd) {
        Engine engine;
        registerCaptureTypes(engine.types());
        return describe(engine.types(), describeType, std::cout, std::cerr);
    }
    if (frames >= 0) runArgs.frames = frames;
    return run(runArgs);
}

}  // namespace halocast
