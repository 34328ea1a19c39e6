#pragma once
// videoFinished: quits the application as soon as the clip of the VideoPlayer on its
// object ends (logging "End Video"). NextScene: holds the name of a following scene;
// nothing reads it.

#include "platform/video/VideoPlayer.h"

#include <string>

namespace halocast {

class videoFinished : public Component {
public:
    Handle<VideoPlayer> videoPlayer;  // taken from the component's own object at wake

    void onWake() override;
    void onStart() override;
    void EndVideo(VideoPlayer& player);

    static void registerType(TypeBuilder<videoFinished>& t);
};

class NextScene : public Component {
public:
    std::string Next;

    static void registerType(TypeBuilder<NextScene>& t);
};

}  // namespace halocast
