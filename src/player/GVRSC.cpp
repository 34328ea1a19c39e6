/*
 * Turns one gaze ring into a start and pause switch for the video player on the same object. Each
 * frame update tests the ring before advancing it, so a ring that fills in one frame is acted on
 * in the next. The blocking flags carry the state between the gaze operations, the tests, the
 * delayed follow-ups and the end of the clip. The wake hook must have taken the player before the
 * start hook adds its listener.
 */
#include "player/GVRSC.h"

#include "platform/input/Key.h"
#include "platform/loop/Engine.h"
#include "platform/scene/SceneObject.h"

namespace halocast {

namespace {
constexpr double kFollowUpSeconds = 2.5;
constexpr double kRepeatSeconds = 2.0;
}  // namespace

void GVRSC::registerType(TypeBuilder<GVRSC>& t) {
    t.summary("gaze-dwell playback controller: start, pause and restart the video by gaze and button");
    dwellFields(t);
    t.field("videoPlayer", &GVRSC::videoPlayer, "VideoPlayer", "taken from the same object at wake")
        .field("gvrclick", &GVRSC::gvrclick, "fired every frame while the dwell time exceeds totaltime")
        .field("Controllers_Image", &GVRSC::Controllers_Image, "the control panel")
        .field("replay", &GVRSC::replay, "false after the end of the clip: Space restarts")
        .field("PlayButton", &GVRSC::PlayButton, "true blocks starting by dwell")
        .field("PauseButton", &GVRSC::PauseButton, "true blocks pausing by dwell")
        .field("playpusestatus", &GVRSC::playpusestatus, "which action the next gaze entry arms")
        .operation("PlayPuase", &GVRSC::PlayPuase)
        .operation("GVROff", &GVRSC::GVROff)
        .operation("Repeat_play", &GVRSC::Repeat_play);
}

void GVRSC::onWake() { videoPlayer = object().componentHandle<VideoPlayer>(); }

void GVRSC::onStart() {
    // The listener can outlive this component, so it holds a weak pointer: once the component is
    // gone, lock() gives null and the call does nothing.
    std::weak_ptr<Component> self = weak_from_this();
    videoPlayer->addEndListener([self](VideoPlayer& player) {
        if (auto c = self.lock()) static_cast<GVRSC&>(*c).EndVideo(player);
    });
    checkStep();
}

void GVRSC::onUpdate() {
    checkStep();
    if (gvrStatus) dwellAdvance();
    // The fill test and this one differ at the limit: with totaltime 2, a timer of exactly 2.0
    // fills the ring but does not fire the event yet.
    if (gvrTimer > totaltime) gvrclick.fire();
}

// The order matters: when both dwell actions are armed the start wins, and input is read only if
// neither acted.
void GVRSC::checkStep() {
    if (startTest()) return;
    if (pauseTest()) return;
    inputTest();
}

bool GVRSC::startTest() {
    if (!(ringFull() && !PlayButton)) return false;
    Controllers_Image->setActive(false);
    // The ring is not reset here; setting PlayButton below is what stops the still full ring from
    // starting the video again on the next check.
    videoPlayer->play();
    engine().log().info("video plAY");
    PlayButton = true;
    startRoutine(startFollowUp());
    return true;
}

bool GVRSC::pauseTest() {
    if (!(ringFull() && !PauseButton)) return false;
    Controllers_Image->setActive(false);
    videoPlayer->pause();
    engine().log().info("video Pause");
    PlayButton = false;
    startRoutine(pauseFollowUp());
    return true;
}

// Space counts only while replay is false, and acting sets it true again, so Space works once per
// Repeat_play.
bool GVRSC::inputTest() {
    const Input& in = engine().input();
    if (!(in.buttonDown("Fire1") || (in.keyDown(Key::Space) && !replay))) return false;
    Controllers_Image->setActive(false);
    videoPlayer->play();
    engine().log().info("Video replayplay");
    PauseButton = true;
    replay = true;
    PlayButton = false;
    return true;
}

Routine GVRSC::startFollowUp() {
    co_await seconds(kFollowUpSeconds);
    PauseButton = false;
    // The pause has just been armed, so a ring that is full at this moment pauses the video in
    // this same step.
    if (!pauseTest()) inputTest();
}

Routine GVRSC::pauseFollowUp() {
    co_await seconds(kFollowUpSeconds);
    PauseButton = true;
    inputTest();
}

// An entry only lifts a block and never sets the other one. From the defaults, the first entry
// clears PauseButton and the second clears PlayButton.
void GVRSC::PlayPuase() {
    gvrStatus = true;
    if (playpusestatus) {
        PlayButton = false;
        playpusestatus = false;
    } else {
        PauseButton = false;
        playpusestatus = true;
    }
}

void GVRSC::GVROff() {
    // The ring must be read before dwellReset empties it. After a full ring the flags stay as they
    // are.
    if (!ringFull()) {
        PlayButton = false;
        PauseButton = true;
    }
    dwellReset();
}

void GVRSC::EndVideo(VideoPlayer&) {
    PlayButton = true;
    PauseButton = true;
    invoke("Repeat_play", kRepeatSeconds);
}

void GVRSC::Repeat_play() {
    Controllers_Image->setActive(true);
    replay = false;
}

}  // namespace halocast
