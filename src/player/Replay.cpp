/*
 * Lets the gaze choose between quitting, replaying and moving on to another scene. Each control
 * has an enter operation that sets its own flag and runs the shared dwell, and a leave operation
 * that undoes both. The frame update advances the one ring and, once it is full, sends the request
 * of whichever flag is set.
 */
#include "player/Replay.h"

#include "platform/loop/Engine.h"
#include "platform/scene/SceneObject.h"

namespace halocast {

void Replay::registerType(TypeBuilder<Replay>& t) {
    t.summary("end-of-video menu: gaze controls that quit, load \"MainScene\" or load the scene Next");
    t.field("Next", &Replay::Next, "the scene the next-scene control loads");
    dwellFields(t);
    t.field("videoPlayer", &Replay::videoPlayer, "VideoPlayer", "taken from the same object at wake")
        .field("chekcquit", &Replay::chekcquit, "the gaze is on the quit control")
        .field("Replays", &Replay::Replays, "the gaze is on the replay control")
        .field("NextScenes", &Replay::NextScenes, "the gaze is on the next-scene control")
        .operation("newQuits", &Replay::newQuits)
        .operation("newOnexitQuits", &Replay::newOnexitQuits)
        .operation("newReplayVideo", &Replay::newReplayVideo)
        .operation("newReplayExit", &Replay::newReplayExit)
        .operation("NextPage", &Replay::NextPage)
        .operation("none", &Replay::none);
}

void Replay::onWake() { videoPlayer = object().componentHandle<VideoPlayer>(); }

void Replay::onUpdate() {
    if (gvrStatus) dwellAdvance();
    // The three tests are independent, not a chain, and none resets the dwell: a full ring repeats
    // its request each update until a leave operation empties it.
    if (ringFull() && chekcquit) engine().requestQuit();
    if (ringFull() && Replays) engine().requestSceneLoad("MainScene");
    if (ringFull() && NextScenes) engine().requestSceneLoad(Next);
}

void Replay::newQuits() {
    gvrStatus = true;
    chekcquit = true;
}

// Leaving clears the flag as well as the ring, so time spent on the next control cannot trigger a
// quit.
void Replay::newOnexitQuits() {
    chekcquit = false;
    dwellReset();
}

void Replay::newReplayVideo() {
    gvrStatus = true;
    Replays = true;
}

void Replay::newReplayExit() {
    Replays = false;
    dwellReset();
}

void Replay::NextPage() {
    NextScenes = true;
    gvrStatus = true;
}

// This is the leave operation that pairs with NextPage.
void Replay::none() {
    NextScenes = false;
    dwellReset();
}

}  // namespace halocast
