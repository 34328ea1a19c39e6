#pragma once
// GVRSC: the playback controller of the player's video scene. It sits on the object
// that carries the VideoPlayer. The gaze entering its play/pause control (PlayPuase) and
// leaving it (GVROff) drive a dwell ring (GazeDwell); a full ring starts the video or
// pauses it, whichever is armed, and hides the control panel `Controllers_Image`. Two
// seconds after the end of the clip the panel comes back and the Space key restarts the
// video; "Fire1" restarts it whenever no dwell action fires.
//
// Flags (note the inverted sense: true blocks): `PlayButton` false = a full ring starts
// the video (start armed); `PauseButton` false = a full ring pauses it (pause armed).
// `playpusestatus` alternates on every gaze entry and decides which one the entry arms.
//
// Frame update, in this order: one check step (it sees the ring the previous frame left),
// the dwell advance while the dwell runs, then `gvrclick` fired when gvrTimer >
// totaltime (strictly; every frame until the gaze leaves). The check step runs the start
// test, the pause test and the input test, and the first one that acts ends it. A start
// arms the start follow-up and a pause the pause follow-up: routines that wait 2.5 s of
// game time and run after the frame updates of their frame, acting on the fields as they
// are then.
//
// No operation checks its references (`imgcircle`, `Controllers_Image`, the VideoPlayer
// on the object): a missing one ends the hook or routine with one logged error.

#include "platform/loop/Routine.h"
#include "platform/scene/SceneEvent.h"
#include "platform/video/VideoPlayer.h"
#include "player/GazeDwell.h"

namespace halocast {

class GVRSC : public GazeDwell {
public:
    Handle<VideoPlayer> videoPlayer;  // taken from the component's own object at wake
    SceneEvent gvrclick;
    Handle<SceneObject> Controllers_Image;
    bool replay = true;           // false from 2 s after the end until the next restart
    bool PlayButton = false;      // true blocks starting by dwell
    bool PauseButton = true;      // true blocks pausing by dwell
    bool playpusestatus = false;  // so spelt: the stored field name scene files use

    void onWake() override;
    void onStart() override;
    void onUpdate() override;

    // Bound to the gaze entering the play/pause control: the dwell runs, and the entry
    // arms the start (playpusestatus true) or the pause (false), flipping playpusestatus.
    // So spelt: the operation name that scene files bind.
    void PlayPuase();
    // Bound to the gaze leaving it: a ring that was not full arms the start and blocks
    // the pause; then the dwell resets.
    void GVROff();
    // The end of the clip: both dwell actions blocked, "Repeat_play" in 2 s.
    void EndVideo(VideoPlayer& player);
    // The panel shown again; Space restarts from now on.
    void Repeat_play();

    static void registerType(TypeBuilder<GVRSC>& t);

private:
    void checkStep();
    bool startTest();
    bool pauseTest();
    bool inputTest();
    Routine startFollowUp();
    Routine pauseFollowUp();
};

}  // namespace halocast
