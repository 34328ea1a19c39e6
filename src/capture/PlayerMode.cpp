// The player mode of VRCapture: plays the rendered top/bottom video Folder + "_360_TB.mp4"
// from fullPath in the headset instead of capturing.

#include "capture/VRCapture.h"

#include "platform/loop/Engine.h"

namespace halocast {

// Start hook, player mode (preference "VRPlayer" not 0 and playPanorama set): builds the
// player object and points its video at the rendered file. Not built yet: one line, and
// the component does nothing more.
void VRCapture::playerSetUp() {
    modeNotBuilt("the player mode (playPanorama)", "nothing plays");
}

// Frame update, player mode: feeds the video frame to the playback material. Not built
// yet (playerSetUp() said so).
void VRCapture::playerFrameStep() {}

}  // namespace halocast
