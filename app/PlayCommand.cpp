#include "PlayCommand.h"

#include "StopSignals.h"
#include "Summary.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/SceneFile.h"
#include "platform/video/SphericalVideo.h"
#include "platform/video/VideoDecoder.h"
#include "platform/video/VideoPlayer.h"
#include "player/VideoSphereLayout.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <csignal>

namespace halocast {

void PlayCommand::add(CLI::App& app) {
    command_ = app.add_subcommand("play", "the gaze-driven 360-degree video player (default: the bundled clip)");
    CLI::App* c = command_;
    c->add_option("file", file_, "a 360-degree video: mono, top/bottom or side by side");
    c->add_option("--frames", frames_, "run frames 0 .. N-1 at most")->check(CLI::NonNegativeNumber);
    c->add_option("--press", args_.presses, "KEY@FRAME: the key goes down in that frame");
    c->add_option("--head", args_.heads, "YAW,PITCH@FRAME: a key of the scripted head path (degrees)");
    c->add_option("--screenshot", args_.screenshots, "FRAME:FILE: write the display as PNG after that frame");
    c->add_option("--fps", fps_, "headless: game time per frame is 1/FPS s (default 30)")->check(CLI::Range(1, 1000));
    c->add_flag("--window", args_.window, "show the display in a window (mouse drag turns the head)");
    c->add_option("--pref", args_.prefs, "NAME=VALUE: override a preference for this run");
    c->add_option("--resources", args_.resources, "an extra resource folder, searched first");
    c->add_option("--data", args_.data, "the application data folder");
}

namespace {

// The clip `play` gives every player scene it loads, and how it covers the sphere.
struct PlayClip {
    std::filesystem::path file;
    std::string given;          // the file as the command line named it
    int width = 0, height = 0;  // of its frames
    SphericalLayout layout;
    std::string source;  // where the layout came from, for the log line
};

std::string layoutName(const SphericalLayout& l) {
    std::string s = l.stereo == StereoLayout::TopBottom   ? "top/bottom stereo"
                    : l.stereo == StereoLayout::LeftRight ? "side by side stereo"
                                                          : "mono";
    return s + (l.frontHalf ? ", 180°" : ", 360°");
}

// The clip's layout: its spherical or stereo metadata when it has some, else the name's
// suffix (_TB, _SBS, in any case), else mono 360°. A file that cannot be played, or whose
// projection the player cannot show, is refused with one line (and exit status 2).
Failure choosePlayClip(const std::string& given, const InstallPaths& install, PlayClip& clip) {
    clip.file = given.empty() ? install.scenes / "player" / "PlayerClip_360_TB.mp4" : std::filesystem::absolute(given);
    clip.given = given.empty() ? clip.file.string() : given;
    try {
        // Only a regular file: a named pipe would wait for a writer for ever, and a
        // device never end.
        std::error_code ec;
        const auto status = std::filesystem::status(clip.file, ec);
        if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
            throw VideoError(std::filesystem::is_directory(status) ? "it is a folder"
                             : std::filesystem::is_fifo(status)    ? "it is a named pipe, not a regular file"
                                                                   : "it is not a regular file");
        // Its first frame must decode (containers need not say how many frames they hold).
        VideoDecoder probe(clip.file.string(), 1, 1);
        if (!probe.next()) throw VideoError("it has no video frames");
        clip.width = probe.info().width;
        clip.height = probe.info().height;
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

// Plays frames until --frames, a signal or the scene's quit; logs how it ended and
// returns the exit status.
int playFrames(Run& r) {
    Engine& engine = *r.engine;
    engine.loadScene(std::move(r.scene));
    long frame = 0;
    for (;; ++frame) {
        if (r.args.frames && frame >= *r.args.frames) break;
        if (stopSignal() != 0 || engine.quitRequested()) break;
        engine.runFrame();
        r.framesRun = frame + 1;
    }
    engine.drainRoutines(16);
    logUnreachedOptions(r);
    const int signal = stopSignal();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.started).count();
    const std::string how = signal == SIGINT         ? "interrupted (Ctrl-C)"
                            : signal == SIGTERM      ? "stopped (SIGTERM)"
                            : engine.quitRequested() ? "quit by the scene"
                                                     : "stopped by --frames " + std::to_string(r.framesRun);
    const std::size_t errors = engine.log().errorCount();
    engine.log().info(fmt::format("{} in {:.1f} s: {} frames played, last scene {}", how, seconds, r.framesRun,
                                  engine.scene().name()) +
                      errorsPhrase(errors, engine.log().firstError()));
    engine.unloadScene();
    engine.log().removeSink(r.terminalSink);
    return signal == SIGINT ? 130 : signal == SIGTERM ? 143 : errors > 0 ? 1 : 0;
}

}  // namespace

int PlayCommand::run() {
    if (frames_ >= 0) args_.frames = frames_;
    Run r{args_, findInstall()};
    PlayClip clip;
    if (Failure f = parseTimedOptions(r)) return *f;
    if (Failure f = choosePlayClip(file_, r.install, clip)) return *f;
    if (!args_.frames && !args_.window) {
        fail("headless, the player runs until a scene quits: give --frames N (or --window)");
        return 2;
    }
    if (Failure f = makeEngine(r)) return *f;
    Engine& engine = *r.engine;
    const InstallPaths install = r.install;
    engine.setSceneLoader(
        [install, clip](Engine& e, const std::string& name) { return loadPlayerScene(e, name, install, clip); });
    try {
        r.scene = loadPlayerScene(engine, "MainScene", install, clip);
    } catch (const std::exception& e) {
        fail(e.what());
        return 2;
    }
    if (Failure f = startGpu(r)) return *f;
    // Its frames must fit the GPU's textures, or nothing would show.
    if (const int limit = engine.renderBackend().maxTextureSize(); clip.width > limit || clip.height > limit) {
        fail("cannot play '" + clip.given + "': its frames are " + std::to_string(clip.width) + " x " +
             std::to_string(clip.height) + " pixels, more than the GPU's texture limit of " + std::to_string(limit));
        return 2;
    }
    r.headset->setOn(true);
    // Headless, game time steps exactly 1/fps per frame, so that a scripted run is the
    // same run every time; in a window it follows the clock.
    if (!args_.window) engine.time().setCaptureFramerate(fps_);
    engine.log().info("playing " + clip.file.string() + " (" + layoutName(clip.layout) + ", from " + clip.source + ")");
    catchStopSignals();
    return playFrames(r);
}

}  // namespace halocast
