#pragma once
// Replay: the end-of-video menu's three gaze controls, sharing one dwell ring: quit the
// application, load the scene "MainScene", or load the scene named by `Next`. It sits on
// the object that carries the VideoPlayer.
//
// Frame update: the dwell advance while the dwell runs, then, with the ring full, the
// quit request if the gaze is on the quit control, the "MainScene" load if on the replay
// control, the `Next` load if on the next-scene control — all three tests every frame, in
// this order, and the dwell is not reset: the requests repeat in every frame the ring
// stays full. The engine carries them out at the end of the frame (Engine: a quit wins,
// else the last load requested).
//
// No operation checks its references (`imgcircle`).

#include "platform/video/VideoPlayer.h"
#include "player/GazeDwell.h"

#include <string>

namespace halocast {

class Replay : public GazeDwell {
public:
    std::string Next;                 // the scene the next-scene control loads
    Handle<VideoPlayer> videoPlayer;  // taken from the component's own object at wake; not used
    bool chekcquit = false;           // the gaze is on the quit control (so spelt: the stored field name)
    bool Replays = false;             // ... on the replay control
    bool NextScenes = false;          // ... on the next-scene control

    void onWake() override;
    void onUpdate() override;

    void newQuits();        // gaze enters the quit control
    void newOnexitQuits();  // ... leaves it
    void newReplayVideo();  // gaze enters the replay control
    void newReplayExit();   // ... leaves it
    void NextPage();        // gaze enters the next-scene control
    void none();            // ... leaves it

    static void registerType(TypeBuilder<Replay>& t);
};

}  // namespace halocast
