/*
 * Drives the video by rendered frames instead of by its own clock, with one endless routine begun
 * at the start hook.
 */
#include "playback/VideoSync.h"

#include "platform/scene/SceneObject.h"

namespace halocast {

void VideoSync::registerType(TypeBuilder<VideoSync>& t) {
    t.summary("steps the video player on its object exactly one frame per rendered frame");
}

void VideoSync::onWake() { videoPlayer = object().componentHandle<VideoPlayer>(); }

void VideoSync::onStart() {
    videoPlayer->play();
    videoPlayer->pause();
    startRoutine(SyncVideo());
}

Routine VideoSync::SyncVideo() {
    for (;;) {
        // This wait is what hands control back each frame; without it the loop would never return.
        co_await endOfFrame();
        videoPlayer->stepForward();
        videoPlayer->pause();
    }
}

}  // namespace halocast
