#include "playback/PlayerMode.h"

#include "capture/CaptureRun.h"
#include "capture/SuppliedModes.h"
#include "capture/VRCapture.h"

#include "platform/gpu/Material.h"
#include "platform/loop/Engine.h"
#include "platform/scene/MeshRenderer.h"
#include "platform/scene/SceneObject.h"
#include "platform/video/VideoPlayer.h"

namespace halocast {

void PlayerMode::start() {
    VRCapture& c = capture_;
    Engine& e = c.engine();
    // The video is seen in the headset: one half of the top/bottom frame per eye.
    e.headset().setOn(true);
    SceneObject& player = e.instantiate(e.resources().loadTemplate("VRVideoPlayerRig"));
    // The panorama's centre is this camera's forward at the capture: the sphere turns with
    // the camera's heading so that the same direction shows it again.
    player.transform().setRotation(quatFromEuler(Vec3(0, c.transform().eulerAngles().y, 0)));
    c.vrPlayer = player.handle();
    c.videoObject = player.handle();
    VideoPlayer& video = *player.getComponent<VideoPlayer>();
    const std::string url = "file://" + c.fullPath + c.Folder + "_360_TB.mp4";
    e.log().info(url);
    video.setUrl(url);
    c.videoMat = player.getComponent<MeshRenderer>()->materials.at(0);
    c.videoMat->setTexture("_MainTex", video.targetMaterialRenderer->materials.at(0)->getTexture("_MainTex"));
}

void PlayerMode::update() {
    capture_.videoMat->setTexture("_MainTex", capture_.videoObject->getComponent<VideoPlayer>()->texture());
}

RunState PlayerMode::runState() const {
    if (run().notStarted) return RunState::Failed;
    return run().aborted ? RunState::Finished : RunState::Endless;
}

void supplyPlayerMode(TypeRegistry& types) {
    if (SuppliedModes* modes = suppliedModes(types))
        modes->player = [](VRCapture& capture) { return std::make_unique<PlayerMode>(capture); };
}

}  // namespace halocast
