// The player mode of VRCapture: plays the rendered top/bottom video Folder + "_360_TB.mp4"
// from fullPath on the "VRVideoPlayerRig" template instead of capturing.

#include "capture/VRCapture.h"

#include "platform/gpu/Material.h"
#include "platform/loop/Engine.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/SceneObject.h"
#include "platform/video/VideoPlayer.h"

namespace halocast {

// Start hook, player mode (preference "VRPlayer" not 0 and playPanorama set; fullPath is
// resolved): builds the player object and points its video at the rendered file. The
// template must carry a VideoPlayer with a target renderer and a MeshRenderer; a missing
// file is the video player's to report.
void VRCapture::playerSetUp() {
    Engine& e = engine();
    // The video is seen in the headset: one half of the top/bottom frame per eye.
    e.headset().setOn(true);
    SceneObject& player = e.instantiate(e.resources().loadTemplate("VRVideoPlayerRig"));
    // The panorama's centre is this camera's forward at the capture: the sphere turns with
    // the camera's heading so that the same direction shows it again.
    player.transform().setRotation(quatFromEuler(Vec3(0, transform().eulerAngles().y, 0)));
    vrPlayer = player.handle();
    videoObject = player.handle();
    VideoPlayer& video = *player.getComponent<VideoPlayer>();
    const std::string url = "file://" + fullPath + Folder + "_360_TB.mp4";
    e.log().info(url);
    video.setUrl(url);
    videoMat = player.getComponent<MeshRenderer>()->materials.at(0);
    videoMat->setTexture("_MainTex", video.targetMaterialRenderer->materials.at(0)->getTexture("_MainTex"));
}

// Frame update, player mode: the video's current frame into the playback material.
void VRCapture::playerFrameStep() {
    videoMat->setTexture("_MainTex", videoObject->getComponent<VideoPlayer>()->texture());
}

}  // namespace halocast
