/*
 * Wake fetches the player's handle, start hooks an end listener through it, so wake must come
 * first, and the clip's end then requests the quit.
 */
#include "player/VideoFinished.h"

#include "platform/loop/Engine.h"
#include "platform/scene/SceneObject.h"

namespace halocast {

void videoFinished::registerType(TypeBuilder<videoFinished>& t) {
    t.summary("quits the application when the clip ends")
        .field("videoPlayer", &videoFinished::videoPlayer, "VideoPlayer", "taken from the same object at wake");
}

void videoFinished::onWake() { videoPlayer = object().componentHandle<VideoPlayer>(); }

void videoFinished::onStart() {
    // Held weakly, the component is not kept alive by its listener, and a clip ending after its
    // destruction does nothing.
    std::weak_ptr<Component> self = weak_from_this();
    videoPlayer->addEndListener([self](VideoPlayer& player) {
        if (auto c = self.lock()) static_cast<videoFinished&>(*c).EndVideo(player);
    });
}

void videoFinished::EndVideo(VideoPlayer&) {
    engine().log().info("End Video");
    engine().requestQuit();
}

}  // namespace halocast
