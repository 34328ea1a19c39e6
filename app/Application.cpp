#include "Application.h"

#include "Describe.h"
#include "Summary.h"
#include "Terminal.h"
#include "capture/CaptureTypes.h"
#include "capture/VRCapture.h"
#include "playback/PlaybackTypes.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/ResourceStore.h"
#include "platform/assets/SceneFile.h"
#include "platform/audio/AudioEngine.h"
#include "platform/draw/GlBackend.h"
#include "platform/gpu/RenderTexturePool.h"
#include "platform/input/Key.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/os/Preferences.h"
#include "platform/os/Process.h"
#include "platform/os/Secrets.h"
#include "platform/os/TextFormat.h"
#include "platform/scene/TypeRegistry.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <thread>

#include <termios.h>
#include <unistd.h>

namespace halocast {

namespace {

// The SIGINT or SIGTERM that arrived (0: none); the run loop stops after the current
// frame and cleans up.
std::atomic<int> gSignal{0};
extern "C" void onSignal(int signal) { gSignal = signal; }

// How long a child that was passed a signal has to end before it is killed.
constexpr std::chrono::seconds kChildGrace{5};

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

// The component types beyond the engine core's own: sound, capture, scene utilities.
void registerAllTypes(TypeRegistry& types) {
    registerAudioTypes(types);
    registerCaptureTypes(types);
    registerPlaybackTypes(types);
}

void fail(const std::string& line) { std::fprintf(stderr, "error: %s\n", line.c_str()); }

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
    std::string text;  // as given on the command line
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
        throw std::invalid_argument("--screenshot " + clipForMessage(text) + ": expected FRAME:FILE, for example 2:shot.png");
    return {frame, std::filesystem::absolute(text.substr(colon + 1))};
}

Press parsePress(const std::string& text) {
    const auto at = text.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == text.size())
        throw std::invalid_argument("--press " + clipForMessage(text) + ": expected KEY@FRAME, for example Space@12");
    const std::string name = text.substr(0, at);
    long frame = 0;
    try {
        std::size_t used = 0;
        frame = std::stol(text.substr(at + 1), &used);
        if (used != text.size() - at - 1 || frame < 0) throw std::invalid_argument("");
    } catch (...) {
        throw std::invalid_argument("--press " + clipForMessage(text) + ": the frame must be a whole number from 0 up");
    }
    if (auto k = keyFromName(name)) return {*k, frame, text};
    try {
        return {Input::buttonKeys(name).front(), frame, text};
    } catch (const std::invalid_argument&) {
    }
    throw std::invalid_argument("--press " + clipForMessage(text) + ": '" + clipForMessage(name) + "' is not a key name (for example Space, Escape, A, Alpha1, F5, Mouse0)");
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
    // Before the engine, so that it outlives the engine's last log line.
    Terminal terminal{::isatty(1) == 1};
    std::vector<Press> presses;
    std::vector<Screenshot> screenshots;
    std::unique_ptr<Engine> engine;
    ResourceStore* store = nullptr;
    std::unique_ptr<Scene> scene;
    int terminalSink = -1;
    long framesRun = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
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
    config.audio = std::make_unique<AudioEngine>();
    config.dataDir = r.args.data.empty() ? r.install.data : std::filesystem::absolute(r.args.data);
    r.engine = std::make_unique<Engine>(std::move(config));
    Engine& engine = *r.engine;
    std::vector<std::filesystem::path> resourceDirs;
    if (!r.args.resources.empty()) resourceDirs.push_back(std::filesystem::absolute(r.args.resources));
    resourceDirs.push_back(r.install.resources);
    r.store = &ResourceStore::install(engine, std::move(resourceDirs));
    registerAllTypes(engine.types());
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

std::vector<VRCapture*> captures(Engine& engine) { return engine.scene().componentsOfType<VRCapture>(true); }

// The bar: the first sequence capture's frames while it renders, then its encoder's.
void showProgress(Run& r) {
    for (VRCapture* vr : captures(*r.engine)) {
        const CaptureReport c = vr->report();
        if (c.kind != CaptureReport::Kind::Sequence || c.outcome == CaptureReport::Outcome::NotStarted) continue;
        if (c.outcome == CaptureReport::Outcome::Working || c.encoders.empty()) {
            if (c.outcome == CaptureReport::Outcome::Aborted) return;
            const long done = std::min<long>(c.framesRun, c.sequenceFrames);
            std::string left;
            if (c.outcome == CaptureReport::Outcome::Working && done > 0 && done < c.sequenceFrames)
                left = "remaining " + std::to_string(vr->minutesRemain) + " min. " + std::to_string(vr->secondsRemain) +
                       " sec.";
            r.terminal.progress("rendering", c.outcome == CaptureReport::Outcome::Finished ? c.sequenceFrames : done,
                                c.sequenceFrames, left);
            return;
        }
        // The rendering bar reached 100 % in the frame before the one that started this.
        const EncoderRun& e = c.encoders.back();
        const bool done = e.end && e.end->succeeded();
        // A failed encode leaves its error lines last, without a bar under them.
        if (e.end && !done) {
            r.terminal.dropProgress();
            return;
        }
        r.terminal.progress("encoding", done ? e.frames : e.framesDone, e.frames);
        return;
    }
}

// Runs frames until --frames is reached, the user interrupts, or (without --frames) the
// scene's captures have finished. Returns the exit status so far.
int runFrames(Run& r) {
    Engine& engine = *r.engine;
    engine.loadScene(std::move(r.scene));
    for (long frame = 0;; ++frame) {
        if (r.args.frames && frame >= *r.args.frames) break;
        if (gSignal != 0 || engine.quitRequested()) break;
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

// Waits for the encoder runs of the captures, showing their progress. A signal during
// the wait is passed on to them, and the ones still running after the grace period are
// killed; the wait goes on until they have exited.
void waitForEncoders(Run& r) {
    bool stopped = false;
    std::chrono::steady_clock::time_point killAt{};
    for (;;) {
        // Before the runs are looked at: a Ctrl-C on the terminal reaches the encoder
        // too, and its end must count as stopped, not as a failure.
        const bool stopNow = gSignal != 0 && !stopped;
        if (stopNow)
            for (VRCapture* vr : captures(*r.engine)) vr->stopToolRuns();
        bool running = false;
        for (VRCapture* vr : captures(*r.engine)) {
            vr->watchToolRuns();
            running = running || vr->encodersRunning();
        }
        showProgress(r);
        if (!running) return;
        if (stopNow) {
            r.engine->processes().signalTracked(gSignal);
            stopped = true;
            killAt = std::chrono::steady_clock::now() + kChildGrace;
        }
        if (stopped && std::chrono::steady_clock::now() >= killAt) r.engine->processes().signalTracked(SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// After the last frame: lets save routines started in the last frames write their files,
// waits for the tracked runs, reports what the run did in one summary line, and returns
// the exit status.
int finishRun(Run& r, int status) {
    Engine& engine = *r.engine;
    engine.drainRoutines(16);
    waitForEncoders(r);
    engine.processes().waitTracked();
    r.terminal.endProgress();

    std::vector<CaptureReport> reports;
    for (VRCapture* vr : captures(engine)) reports.push_back(vr->report());
    for (const auto& c : reports)
        for (const auto& note : c.notes) engine.log().info(note);
    const long lastFrame = r.framesRun - 1;
    for (const Press& p : r.presses)
        if (p.frame > lastFrame)
            engine.log().info("--press " + p.text + " was never reached: the run ended after frame " +
                              std::to_string(lastFrame));
    for (std::size_t i = 0; i < r.screenshots.size(); ++i)
        if (r.screenshots[i].frame > lastFrame)
            engine.log().info("--screenshot " + r.args.screenshots[i] +
                              " was never reached: the run ended after frame " + std::to_string(lastFrame));

    RunEnding ending;
    ending.framesRun = r.framesRun;
    ending.frameLimit = r.args.frames;
    ending.signal = gSignal;
    if (status == 0 && engine.runState() == RunState::Failed) status = 1;
    status = runExitStatus(reports, ending, status);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.started).count();
    if (status != 2) engine.log().info(summaryLine(reports, ending, seconds));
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
    // A blocking child run (the metadata tool) gets the signal too, and is killed after
    // the grace period.
    r.engine->processes().setInterruptFlag(&gSignal, kChildGrace);
    return finishRun(r, runFrames(r));
}

// ---- halocast password ---------------------------------------------------------------

termios gSavedTerminal;
std::atomic<bool> gEchoOff{false};
extern "C" void restoreEchoAndExit(int signal) {
    if (gEchoOff) ::tcsetattr(0, TCSANOW, &gSavedTerminal);
    ::_exit(128 + signal);
}

// One line from stdin; on a terminal, after a prompt on stderr and with echo off.
std::optional<std::string> readPassword(const std::string& prompt) {
    const bool tty = ::isatty(0) == 1;
    if (tty) {
        std::fputs(prompt.c_str(), stderr);
        std::fflush(stderr);
        if (::tcgetattr(0, &gSavedTerminal) == 0) {
            termios quiet = gSavedTerminal;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            gEchoOff = true;
            std::signal(SIGINT, restoreEchoAndExit);
            std::signal(SIGTERM, restoreEchoAndExit);
            ::tcsetattr(0, TCSAFLUSH, &quiet);
        }
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (gEchoOff) {
        ::tcsetattr(0, TCSANOW, &gSavedTerminal);
        gEchoOff = false;
        std::fputs("\n", stderr);
    }
    if (!got && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int storePassword(const std::string& account) {
    const std::string who = account.empty() ? "every sender without a password of its own" : account;
    const auto password = readPassword("SMTP password for " + who + ": ");
    if (!password || password->empty()) {
        fail("no password given on standard input; nothing was stored");
        return 2;
    }
    try {
        SecretStore store(Preferences::defaultFile().parent_path() / "secrets.json");
        const std::string where = store.store(account, *password);
        std::printf("SMTP password for %s stored in %s\n", who.c_str(), where.c_str());
    } catch (const std::exception& e) {
        fail(e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int runApplication(int argc, char** argv) {
    CLI::App app{"Halocast: 360-degree panoramas from a real-time 3D scene"};
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", std::string("halocast ") + HALOCAST_VERSION);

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

    std::string account;
    auto* passwordCmd = app.add_subcommand(
        "password", "store the SMTP password of the completion mail in protected storage, read from stdin");
    passwordCmd->add_option("user", account,
                            "the SMTP user name (the scene's _mailfrom); without it, the password of every sender "
                            "that has none of its own");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        fail(e.what());
        return 2;
    }

    if (app.get_subcommands().empty()) {
        std::cout << app.help();
        return 0;
    }
    if (*describeCmd) {
        Engine engine;
        registerAllTypes(engine.types());
        return describe(engine.types(), describeType, std::cout, std::cerr);
    }
    if (*passwordCmd) return storePassword(account);
    if (frames >= 0) runArgs.frames = frames;
    return run(runArgs);
}

}  // namespace halocast
