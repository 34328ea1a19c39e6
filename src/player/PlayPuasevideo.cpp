/*
 * Switches the video on the same object between playing and paused each time the gaze ring fills.
 * PlayButton and PauseButton hold the state and are flipped together, so from the defaults exactly
 * one is true. The gaze operations only run or reset the dwell; the frame update decides what a
 * full ring does, and operations invoked by name after a delay bring back the controls and show
 * the menu.
 */
#include "player/PlayPuasevideo.h"

#include "platform/loop/Engine.h"
#include "platform/scene/SceneObject.h"

namespace halocast {

namespace {
constexpr double kControlBackSeconds = 4.0;
constexpr double kMenuSeconds = 2.0;
}  // namespace

void PlayPuasevideo::registerType(TypeBuilder<PlayPuasevideo>& t) {
    t.summary("gaze play/pause toggle with its two controls, and the end-of-video menu");
    // dwellFields returns nothing, so the shared fields need a statement of their own before the
    // chain of this type's fields.
    dwellFields(t);
    t.field("videoPlayer", &PlayPuasevideo::videoPlayer, "VideoPlayer", "taken from the same object at wake")
        .field("PlayButton", &PlayPuasevideo::PlayButton, "the video plays: a full ring pauses it")
        .field("PauseButton", &PlayPuasevideo::PauseButton, "the video was paused here: a full ring resumes it")
        .field("playvideo", &PlayPuasevideo::playvideo, "the control shown while the video plays")
        .field("pausevideo", &PlayPuasevideo::pausevideo, "the control shown while the video is paused")
        .field("Menu", &PlayPuasevideo::Menu, "the end-of-video menu")
        .operation("PauseVideoEnter", &PlayPuasevideo::PauseVideoEnter)
        .operation("PlayVideoEnters", &PlayPuasevideo::PlayVideoEnters)
        .operation("ExitVideoEnter", &PlayPuasevideo::ExitVideoEnter)
        .operation("playvideoExitEnter", &PlayPuasevideo::playvideoExitEnter)
        .operation("Repeat_play", &PlayPuasevideo::Repeat_play)
        .operation("PaseOn", &PlayPuasevideo::PaseOn)
        .operation("playOn", &PlayPuasevideo::playOn);
}

void PlayPuasevideo::onWake() { videoPlayer = object().componentHandle<VideoPlayer>(); }

void PlayPuasevideo::onStart() {
    // A weak pointer keeps the player's listener from using this component after it is gone or
    // from keeping it alive.
    std::weak_ptr<Component> self = weak_from_this();
    videoPlayer->addEndListener([self](VideoPlayer& player) {
        if (auto c = self.lock()) static_cast<PlayPuasevideo&>(*c).EndVideo(player);
    });
}

void PlayPuasevideo::onUpdate() {
    // Advancing before the tests lets a ring act in the frame that fills it. With totaltime 2 and
    // frames of 0.5 s, the fourth advance gives 2.0 / 2.0 = 1 and the toggle happens in that
    // update.
    if (gvrStatus) dwellAdvance();
    if (ringFull() && PlayButton) {
        videoPlayer->pause();
        playvideo->setActive(false);
        PlayButton = false;
        PauseButton = true;
        dwellReset();
        // The delayed call finds its target by this string, so it must match the operation name
        // registered above.
        invoke("PaseOn", kControlBackSeconds);
    }
    // Read again: after a pause the ring is empty, so only one of the two acts.
    if (ringFull() && PauseButton) {
        videoPlayer->play();
        pausevideo->setActive(false);
        PlayButton = true;
        PauseButton = false;
        dwellReset();
        invoke("playOn", kControlBackSeconds);
    }
}

// Both enter operations do the same: the action a full ring triggers depends on PlayButton and
// PauseButton, not on which control was entered.
void PlayPuasevideo::PauseVideoEnter() { gvrStatus = true; }
void PlayPuasevideo::PlayVideoEnters() { gvrStatus = true; }
// Leaving early discards the time gathered: after 1.5 s of a 2 s dwell, the next entry starts
// again from 0.
void PlayPuasevideo::ExitVideoEnter() { dwellReset(); }
void PlayPuasevideo::playvideoExitEnter() { dwellReset(); }

void PlayPuasevideo::EndVideo(VideoPlayer&) {
    engine().log().info("1");
    invoke("Repeat_play", kMenuSeconds);
}

void PlayPuasevideo::Repeat_play() {
    engine().log().info("2");
    Menu->setActive(true);
    // Either control may be showing when the clip ends, so both are hidden.
    playvideo->setActive(false);
    pausevideo->setActive(false);
}

void PlayPuasevideo::PaseOn() { pausevideo->setActive(true); }
void PlayPuasevideo::playOn() { playvideo->setActive(true); }

}  // namespace halocast
