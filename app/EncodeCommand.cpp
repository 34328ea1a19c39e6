/*
 * Completes an already written image sequence without rendering a frame. The run steps build the
 * engine and the scene, whose sequence captures then either list their missing numbers or, under
 * folder locks, each run encodeSequence before finishRun gives the exit status.
 */
#include "EncodeCommand.h"

#include "FolderLocks.h"

#include "StopSignals.h"
#include "capture/VRCapture.h"
#include "platform/os/TextFormat.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace halocast {

void EncodeCommand::add(CLI::App& app) {
    // Makes runClaims take the whole folder's lock for each sequence capture.
    args_.encode = true;
    command_ = app.add_subcommand(
        "encode", "join a sequence written in parts: check its files, encode the video, tag it, send the mail");
    CLI::App* c = command_;
    c->add_option("scene", args_.scene, "the scene the sequence was rendered from, or its output folder")->required();
    c->add_option("--set", args_.sets, "OBJECT/COMPONENT.field=VALUE: override a stored field");
    c->add_option("--pref", args_.prefs, "NAME=VALUE: override a preference for this run");
    c->add_option("--resources", args_.resources, "an extra resource folder, searched first");
    c->add_option("--data", args_.data, "the application data folder");
    c->add_flag("--missing", args_.missing,
                "print the numbers of the sequence's missing files, one a line, and encode nothing");
}

int EncodeCommand::run() {
    Run r{args_, findInstall()};
    catchStopSignals();
    for (auto step : {makeEngine, loadScene})
        if (Failure f = step(r)) return *f;
    const auto sequences = sequenceCaptures(*r.scene);
    if (sequences.empty()) {
        fail(quotePath(args_.scene) + ": the scene has no capture that writes an image sequence");
        return 2;
    }
    if (args_.missing) {
        for (VRCapture* vr : sequences) {
            VRCapture::SequenceFolder listing;
            try {
                listing = vr->listSequence(r.encodeFolder);
            } catch (const std::exception& e) {
                fail(e.what());
                return 1;
            }
            for (const auto& run : listing.missing)
                for (long n = run.first; n <= run.last; ++n) {
                    // Checked for each number so that a long listing can be stopped: SIGINT (2)
                    // gives 130, SIGTERM (15) gives 143.
                    if (stopSignal() != 0) return 128 + stopSignal();
                    std::printf("%ld\n", n);
                }
        }
        return 0;
    }
    // lockFolders finds the captures through r.scene, so it must come before the scene is moved
    // into the engine. The listing above returns without taking a lock.
    if (Failure f = lockFolders(r)) return *f;
    r.engine->loadScene(std::move(r.scene));
    for (VRCapture* vr : sequences) vr->encodeSequence(r.encodeFolder);
    return finishRun(r, 0);
}

}  // namespace halocast
