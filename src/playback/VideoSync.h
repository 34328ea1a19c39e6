#pragma once
// VideoSync: keeps a video inside the captured scene in step with the rendered frames.
// The video player on the same object plays and is paused at the start hook; then, at
// the end of every frame (after rendering), it steps forward exactly one frame and is
// paused again. After K rendered frames, counting the start hook's, it has been stepped
// K times, however long the frames took. Needs a VideoPlayer on its object.

#include "platform/loop/Routine.h"
#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"
#include "platform/video/VideoPlayer.h"

namespace halocast {

class VideoSync : public Component {
public:
    Handle<VideoPlayer> videoPlayer;  // the one on this object, taken at the wake hook

    void onWake() override;
    void onStart() override;
    static void registerType(TypeBuilder<VideoSync>& t);

private:
    Routine SyncVideo();
};

}  // namespace halocast
