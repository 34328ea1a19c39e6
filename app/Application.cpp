#include "Application.h"

#include "Describe.h"
#include "SequenceRecord.h"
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
#include "platform/video/SphericalVideo.h"
#include "platform/video/VideoDecoder.h"
#include "platform/video/VideoPlayer.h"
#include "platform/xr/GazePointer.h"
#include "platform/xr/HeadsetStandIn.h"
#include "player/PlayerTypes.h"
#include "player/VideoSphereLayout.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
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

// The component types beyond the engine core's own: sound, video, the headset's gaze
// pointer, capture, scene utilities and the 360° player.
void registerAllTypes(TypeRegistry& types) {
    registerAudioTypes(types);
    registerVideoTypes(types);
    registerXrTypes(types);
    registerCaptureTypes(types);
    registerPlaybackTypes(types);
    registerPlayerTypes(types);
}

void fail(const std::string& line) { std::fprintf(stderr, "error: %s\n", line.c_str()); }

struct RunArgs {
    std::string scene;
    std::optional<long> frames;
    std::vector<std::string> sets, presses, prefs, screenshots, heads;
    bool window = false;
    std::string resources, data;
    std::string frameRange;  // --frame-range A:B as given
    bool resume = false;
    bool encode = false;     // `halocast encode`: the completion steps of a written sequence
    bool missing = false;    // `halocast encode --missing`: list the missing file numbers
};

struct FileRange {
    long first, last;
};

// "A:B" with 0 <= A <= B.
FileRange parseFrameRange(const std::string& text) {
    const auto colon = text.find(':');
    auto number = [&](const std::string& part) {
        std::size_t used = 0;
        long n = -1;
        try {
            if (!part.empty() && std::isdigit(static_cast<unsigned char>(part[0]))) n = std::stol(part, &used);
        } catch (...) {
            n = -1;
        }
        return used == part.size() ? n : -1;
    };
    const long a = colon == std::string::npos ? -1 : number(text.substr(0, colon));
    const long b = colon == std::string::npos ? -1 : number(text.substr(colon + 1));
    if (a < 0 || b < 0)
        throw std::invalid_argument("--frame-range " + text +
                                    ": expected FIRST:LAST, the numbers of the files to write, for example 1:24");
    if (a > b)
        throw std::invalid_argument("--frame-range " + text + ": the first file number is above the last");
    return {a, b};
}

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
    std::vector<std::pair<long, HeadPose>> headKeys;
    HeadsetStandIn* headset = nullptr;
    std::optional<FileRange> fileRange;
    std::unique_ptr<Engine> engine;
    ResourceStore* store = nullptr;
    std::unique_ptr<Scene> scene;
    int terminalSink = -1;
    long framesRun = 0;
    std::string encodeFolder;  // `halocast encode FOLDER`: the folder, ending in '/'
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// The steps before the first frame return an exit status when they fail (2 for bad input,
// 1 when the GPU cannot be had), after one line on stderr.
using Failure = std::optional<int>;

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
    auto scenePath = resolveScene(r.args.scene, r.install);
    std::error_code ec;
    if (r.args.encode && std::filesystem::is_directory(scenePath, ec)) {
        // An output folder: the record its parts left there.
        r.encodeFolder = std::filesystem::absolute(scenePath).lexically_normal().string();
        if (r.encodeFolder.back() != '/') r.encodeFolder += '/';
        scenePath /= kSequenceRecord;
        if (!std::filesystem::exists(scenePath, ec)) {
            fail(r.args.scene + ": the folder holds no " + kSequenceRecord +
                 " (runs with --frame-range or --resume leave one); give the scene the sequence was rendered from");
            return 2;
        }
    }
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

std::vector<VRCapture*> sequenceCaptures(const Scene& scene) {
    std::vector<VRCapture*> out;
    for (VRCapture* vr : scene.componentsOfType<VRCapture>(true))
        if (vr->writesSequence()) out.push_back(vr);
    return out;
}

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

// The GPU comes up only once the scene has loaded, so that a broken scene or model is
// reported before any driver speaks.
Failure startGpu(Run& r) {
    try {
        auto backend = GlBackend::create(*r.store, r.args.window);
        for (auto& s : r.screenshots) backend->addScreenshot(s);
        // Headless, only a screenshot's frames need the display.
        backend->setDrawUnseenDisplay(r.args.window);
        if (auto w = backend->windowInput()) r.engine->input().addSource(std::make_shared<HeadDragInput>(w, *r.headset));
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

// The --press and --screenshot frames that the run ended before.
void logUnreachedOptions(Run& r) {
    Engine& engine = *r.engine;
    const long lastFrame = r.framesRun - 1;
    for (const Press& p : r.presses)
        if (p.frame > lastFrame)
            engine.log().info("--press " + p.text + " was never reached: the run ended after frame " +
                              std::to_string(lastFrame));
    for (std::size_t i = 0; i < r.screenshots.size(); ++i)
        if (r.screenshots[i].frame > lastFrame)
            engine.log().info("--screenshot " + r.args.screenshots[i] +
                              " was never reached: the run ended after frame " + std::to_string(lastFrame));
}

// Runs frames until --frames is reached, the user interrupts, or (without --frames) the
// scene's captures have finished. Returns the exit status so far.
int runFrames(Run& r) {
    Engine& engine = *r.engine;
    // Scenes loaded by name (the player's menu): beside the scene of the run, then among
    // the installation's scenes.
    const auto first = resolveScene(r.args.scene, r.install);
    const InstallPaths install = r.install;
    engine.setSceneLoader([first, install](Engine& e, const std::string& name) {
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
    engine.loadScene(std::move(r.scene));
    if (r.fileRange || r.args.resume) writeRecords(r);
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
    // A recording cut short by the end of the run had its input closed just now; how its
    // encoder ended (and the metadata step of a finished one) is looked at here.
    for (VRCapture* vr : captures(engine)) vr->watchToolRuns();
    r.terminal.endProgress();

    std::vector<CaptureReport> reports;
    for (VRCapture* vr : captures(engine)) reports.push_back(vr->report());
    for (const auto& c : reports)
        for (const auto& note : c.notes) engine.log().info(note);
    logUnreachedOptions(r);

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
    for (auto step : {parseTimedOptions, makeEngine, loadScene, selectFiles, startGpu})
        if (Failure f = step(r)) return *f;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // A blocking child run (the metadata tool) gets the signal too, and is killed after
    // the grace period.
    r.engine->processes().setInterruptFlag(&gSignal, kChildGrace);
    return finishRun(r, runFrames(r));
}

// `halocast encode`: no frame and no GPU; the scene's sequence captures check their files
// and run their completion steps, and the run ends as a whole run does (the wait for
// the encoders, the summary, the exit status).
int encode(const RunArgs& args) {
    Run r{args, findInstall()};
    for (auto step : {makeEngine, loadScene})
        if (Failure f = step(r)) return *f;
    const auto sequences = sequenceCaptures(*r.scene);
    if (sequences.empty()) {
        fail(args.scene + ": the scene has no capture that writes an image sequence");
        return 2;
    }
    if (args.missing) {
        for (VRCapture* vr : sequences)
            for (long n : vr->missingFiles(r.encodeFolder)) std::printf("%ld\n", n);
        return 0;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    r.engine->loadScene(std::move(r.scene));
    for (VRCapture* vr : sequences) vr->encodeSequence(r.encodeFolder);
    return finishRun(r, 0);
}

// ---- halocast play ------------------------------------------------------------------

// The clip `play` gives every player scene it loads, and how it covers the sphere.
struct PlayClip {
    std::filesystem::path file;
    SphericalLayout layout;
    std::string source;  // where the layout came from, for the log line
};

std::string layoutName(const SphericalLayout& l) {
    std::string s = l.stereo == StereoLayout::TopBottom   ? "top/bottom stereo"
                    : l.stereo == StereoLayout::LeftRight ? "side by side stereo"
                                                          : "mono";
    return s + (l.frontHalf ? ", 180°" : ", 360°");
}

// The clip's layout: its spherical metadata when it has some, else the name's suffix
// (_TB, _SBS, in any case), else mono 360°. A file that cannot be played is refused
// with one line (and exit status 2).
Failure choosePlayClip(const std::string& given, const InstallPaths& install, PlayClip& clip) {
    clip.file = given.empty() ? install.scenes / "player" / "PlayerClip_360_TB.mp4" : std::filesystem::absolute(given);
    try {
        // Its first frame must decode (containers need not say how many frames they hold).
        VideoDecoder probe(clip.file.string(), 1, 1);
        if (!probe.next()) throw VideoError("it has no video frames");
    } catch (const std::exception& e) {
        fail("cannot play '" + (given.empty() ? clip.file.string() : given) + "': " + e.what());
        return 2;
    }
    std::optional<DeclaredLayout> declared;
    try {
        declared = readDeclaredLayout(clip.file);
    } catch (const UnsupportedProjectionError& e) {
        fail("cannot play '" + (given.empty() ? clip.file.string() : given) + "': " + e.reason());
        return 2;
    } catch (const SphericalVideoError&) {
        // Unreadable metadata is no metadata: the name decides.
    }
    if (declared) {
        clip.layout = declared->layout;
        clip.source = declared->spherical ? "its spherical metadata" : "its stereo metadata";
        return std::nullopt;
    }
    std::string stem = clip.file.stem().string();
    std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (stem.ends_with("_TB")) {
        clip.layout.stereo = StereoLayout::TopBottom;
        clip.source = "its name (_TB)";
    } else if (stem.ends_with("_SBS")) {
        clip.layout.stereo = StereoLayout::LeftRight;
        clip.source = "its name (_SBS)";
    } else {
        clip.source = "no metadata and no _TB or _SBS in its name";
    }
    return std::nullopt;
}

// Gives every VideoPlayer of a player scene the clip, and every VideoSphereLayout its layout.
void givePlayClip(Scene& scene, const PlayClip& clip) {
    for (VideoPlayer* v : scene.componentsOfType<VideoPlayer>(true)) v->url = clip.file.string();
    for (VideoSphereLayout* l : scene.componentsOfType<VideoSphereLayout>(true)) {
        l->stereo = clip.layout.stereo;
        l->frontHalf = clip.layout.frontHalf;
        l->poseYaw = clip.layout.yaw, l->posePitch = clip.layout.pitch, l->poseRoll = clip.layout.roll;
    }
}

// A player scene by name: scenes/player/NAME.json, else scenes/NAME.json.
std::unique_ptr<Scene> loadPlayerScene(Engine& engine, const std::string& name, const InstallPaths& install,
                                       const PlayClip& clip) {
    std::error_code ec;
    std::filesystem::path file;
    for (const auto& dir : {install.scenes / "player", install.scenes}) {
        const auto candidate = dir / (name + ".json");
        if (!name.empty() && name.find('/') == std::string::npos && std::filesystem::is_regular_file(candidate, ec)) {
            file = candidate;
            break;
        }
    }
    if (file.empty()) throw std::runtime_error("the player has no scene named '" + name + "'");
    SceneLoadOptions options;
    options.importModel = importModel;
    auto scene = loadSceneFile(engine, file, options, describeSceneName(file, install));
    givePlayClip(*scene, clip);
    return scene;
}

int play(const std::string& given, const RunArgs& args, int fps) {
    Run r{args, findInstall()};
    PlayClip clip;
    if (Failure f = parseTimedOptions(r)) return *f;
    if (Failure f = choosePlayClip(given, r.install, clip)) return *f;
    if (!args.frames && !args.window) {
        fail("headless, the player runs until a scene quits: give --frames N (or --window)");
        return 2;
    }
    if (Failure f = makeEngine(r)) return *f;
    Engine& engine = *r.engine;
    const InstallPaths install = r.install;
    engine.setSceneLoader([install, clip](Engine& e, const std::string& name) {
        return loadPlayerScene(e, name, install, clip);
    });
    try {
        r.scene = loadPlayerScene(engine, "MainScene", install, clip);
    } catch (const std::exception& e) {
        fail(e.what());
        return 2;
    }
    if (Failure f = startGpu(r)) return *f;
    r.headset->setOn(true);
    // Headless, game time steps exactly 1/fps per frame, so that a scripted run is the
    // same run every time; in a window it follows the clock.
    if (!args.window) engine.time().setCaptureFramerate(fps);
    engine.log().info("playing " + clip.file.string() + " (" + layoutName(clip.layout) + ", from " + clip.source + ")");
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    engine.loadScene(std::move(r.scene));
    long frame = 0;
    for (;; ++frame) {
        if (args.frames && frame >= *args.frames) break;
        if (gSignal != 0 || engine.quitRequested()) break;
        engine.runFrame();
        r.framesRun = frame + 1;
    }
    engine.drainRoutines(16);
    logUnreachedOptions(r);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.started).count();
    const std::string how = gSignal == SIGINT    ? "interrupted (Ctrl-C)"
                            : gSignal == SIGTERM ? "stopped (SIGTERM)"
                            : engine.quitRequested() ? "quit by the scene"
                                                     : "stopped by --frames " + std::to_string(r.framesRun);
    engine.log().info(fmt::format("{} in {:.1f} s: {} frames played, last scene {}", how, seconds, r.framesRun,
                                  engine.scene().name()));
    engine.unloadScene();
    engine.log().removeSink(r.terminalSink);
    return gSignal == SIGINT ? 130 : gSignal == SIGTERM ? 143 : 0;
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
    runCmd->add_option("--head", runArgs.heads,
                       "YAW,PITCH@FRAME: a key of the scripted head path (degrees; turns the headset stand-in on)");
    runCmd->add_option("--resources", runArgs.resources, "an extra resource folder, searched first");
    runCmd->add_option("--data", runArgs.data, "the application data folder");
    runCmd->add_option("--frame-range", runArgs.frameRange,
                       "A:B: write only the sequence files numbered A to B, and no video");
    runCmd->add_flag("--resume", runArgs.resume, "write only the sequence files that are missing");

    RunArgs encodeArgs;
    encodeArgs.encode = true;
    auto* encodeCmd = app.add_subcommand(
        "encode", "join a sequence written in parts: check its files, encode the video, tag it, send the mail");
    encodeCmd->add_option("scene", encodeArgs.scene, "the scene the sequence was rendered from, or its output folder")
        ->required();
    encodeCmd->add_option("--set", encodeArgs.sets, "OBJECT/COMPONENT.field=VALUE: override a stored field");
    encodeCmd->add_option("--pref", encodeArgs.prefs, "NAME=VALUE: override a preference for this run");
    encodeCmd->add_option("--resources", encodeArgs.resources, "an extra resource folder, searched first");
    encodeCmd->add_option("--data", encodeArgs.data, "the application data folder");
    encodeCmd->add_flag("--missing", encodeArgs.missing,
                        "print the numbers of the sequence's missing files, one a line, and encode nothing");

    RunArgs playArgs;
    std::string playFile;
    long playFrames = -1;
    int playFps = 30;
    auto* playCmd = app.add_subcommand("play", "the gaze-driven 360-degree video player (default: the bundled clip)");
    playCmd->add_option("file", playFile, "a 360-degree video: mono, top/bottom or side by side");
    playCmd->add_option("--frames", playFrames, "run frames 0 .. N-1 at most")->check(CLI::NonNegativeNumber);
    playCmd->add_option("--press", playArgs.presses, "KEY@FRAME: the key goes down in that frame");
    playCmd->add_option("--head", playArgs.heads, "YAW,PITCH@FRAME: a key of the scripted head path (degrees)");
    playCmd->add_option("--screenshot", playArgs.screenshots, "FRAME:FILE: write the display as PNG after that frame");
    playCmd->add_option("--fps", playFps, "headless: game time per frame is 1/FPS s (default 30)")
        ->check(CLI::Range(1, 1000));
    playCmd->add_flag("--window", playArgs.window, "show the display in a window (mouse drag turns the head)");
    playCmd->add_option("--pref", playArgs.prefs, "NAME=VALUE: override a preference for this run");
    playCmd->add_option("--resources", playArgs.resources, "an extra resource folder, searched first");
    playCmd->add_option("--data", playArgs.data, "the application data folder");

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
    if (*encodeCmd) return encode(encodeArgs);
    if (*playCmd) {
        if (playFrames >= 0) playArgs.frames = playFrames;
        return play(playFile, playArgs, playFps);
    }
    if (frames >= 0) runArgs.frames = frames;
    return run(runArgs);
}

}  // namespace halocast
