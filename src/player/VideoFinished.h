#pragma once
// videoFinished: quits the application as soon as the clip of the VideoPlayer on its
// object ends (logging "End Video").
//
// "videoFinished", so spelt (lower-case first letter), is the stored type name that scene
// files use.

#include "platform/video/VideoPlayer.h"

namespace halocast {

class videoFinished : public Component {
public:
    Handle<VideoPlayer> videoPlayer;  // taken from the component's own object at wake

    void onWake() override;
    void onStart() override;
    void EndVideo(VideoPlayer& player);

    static void registerType(TypeBuilder<videoFinished>& t);
};

}  // namespace halocast
