#pragma once
// The steps of a `halocast run` (and of `encode` and `play`, which share them): the
// options, the engine, the scene, the GPU before the first frame; the progress bar while
// it runs; the wait for the tracked runs, the summary and the exit status after the last.

#include "CommandFailure.h"
#include "FolderLocks.h"
#include "InstallPaths.h"
#include "Terminal.h"
#include "TimedOptions.h"
#include "platform/loop/Engine.h"
#include "platform/xr/HeadsetStandIn.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace halocast {

class ResourceStore;
class VRCapture;

// The command line of a run, as given.
struct RunArgs {
    std::string scene;
    std::optional<long> frames;
    std::vector<std::string> sets, presses, prefs, screenshots, heads;
    bool window = false;
    std::string resources, data;
    std::string frameRange;  // --frame-range A:B as given
    bool resume = false;
    bool encode = false;   // `halocast encode`: the completion steps of a written sequence
    bool missing = false;  // `halocast encode --missing`: list the missing file numbers
};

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
    // The locks of the output folders (FolderLocks.h), held until the run goes.
    HeldFolders held;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// Before the first frame, in this order; each returns the exit status when it fails.
// --press, --screenshot, --head and --frame-range parsed.
Failure parseTimedOptions(Run& r);
// The engine with its resources, component types, log on the terminal and --pref.
Failure makeEngine(Run& r);
// The scene (or, for `encode FOLDER`, the sequence record in it), with --set applied.
Failure loadScene(Run& r);
// The GPU comes up only once the scene has loaded, so that a broken scene or model is
// reported before any driver speaks. Also the scripted input.
Failure startGpu(Run& r);

// The scene's captures that write an image sequence.
std::vector<VRCapture*> sequenceCaptures(const Scene& scene);
// Every capture of the engine's scene, disabled ones too.
std::vector<VRCapture*> captures(Engine& engine);

// The bar: the first sequence capture's frames while it renders, then its encoder's.
void showProgress(Run& r);
// The --press and --screenshot frames that the run ended before.
void logUnreachedOptions(Run& r);
// After the last frame: lets save routines started in the last frames write their files,
// waits for the tracked runs, reports what the run did in one summary line, and returns
// the exit status.
int finishRun(Run& r, int status);

}  // namespace halocast
