#pragma once
// PlayPuasevideo: the play/pause toggle of a video scene, with two gaze controls —
// `playvideo`, shown while the video plays (a full ring on it pauses), and `pausevideo`,
// shown while it is paused (a full ring resumes) — and the end-of-video `Menu`, shown 2 s
// after the clip ends. It sits on the object that carries the VideoPlayer; the scene
// binds the controls' gaze events to its enter and leave operations.
//
// Frame update: the dwell advance while the dwell runs, then the pause test (ring full
// and PlayButton), then the resume test (ring full and PauseButton). Each resets the
// dwell, so at most one acts per frame and the next toggle needs a new gaze entry. The
// control a toggle hides is not the one that comes back: after a pause `playvideo` goes
// at once and `pausevideo` appears 4 s later ("PaseOn"); after a resume the other way
// round ("playOn"). The component never starts the video itself.
//
// No operation checks its references (`imgcircle`, the controls, `Menu`, the VideoPlayer).
//
// "PlayPuasevideo" and "PaseOn", so spelt, are the stored type and operation names that
// scene files use.

#include "platform/video/VideoPlayer.h"
#include "player/GazeDwell.h"

namespace halocast {

class PlayPuasevideo : public GazeDwell {
public:
    Handle<VideoPlayer> videoPlayer;  // taken from the component's own object at wake
    bool PlayButton = true;           // the video plays (as far as this component knows)
    bool PauseButton = false;         // this component paused it
    Handle<SceneObject> playvideo;
    Handle<SceneObject> pausevideo;
    Handle<SceneObject> Menu;

    void onWake() override;
    void onStart() override;
    void onUpdate() override;

    // Gaze enters either control: the dwell runs.
    void PauseVideoEnter();
    void PlayVideoEnters();
    // Gaze leaves either control: dwell reset.
    void ExitVideoEnter();
    void playvideoExitEnter();
    // End of the clip: logs "1", "Repeat_play" in 2 s.
    void EndVideo(VideoPlayer& player);
    // Logs "2", shows `Menu`, hides both controls.
    void Repeat_play();
    // 4 s after a pause: `pausevideo` shown. 4 s after a resume: `playvideo` shown.
    // (PaseOn: so spelt, the operation name scenes invoke.)
    void PaseOn();
    void playOn();

    static void registerType(TypeBuilder<PlayPuasevideo>& t);
};

}  // namespace halocast
