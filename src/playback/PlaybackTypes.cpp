/*
 * Enters the scene utility components in a type registry, then gives VRCapture its player mode.
 */
#include "playback/PlaybackTypes.h"

#include "platform/scene/TypeRegistry.h"
#include "playback/AmbsionicsFilter.h"
#include "playback/AudioSyncWithVRCapture.h"
#include "playback/CameraCutSequences.h"
#include "playback/Delay.h"
#include "playback/HideRig.h"
#include "playback/MouseControlVR.h"
#include "playback/PlayerMode.h"
#include "playback/StereoPanorama.h"
#include "playback/VRBuilderScript.h"
#include "playback/VRCompositor.h"
#include "playback/VideoSync.h"
#include "playback/XRQuality.h"

namespace halocast {

void registerPlaybackTypes(TypeRegistry& types) {
    // Scene files store these names, so an odd spelling must stay as it is or the scenes no longer
    // find the type.
    types.add<AmbsionicsFilter>("AmbsionicsFilter");
    types.add<VideoSync>("VideoSync");
    types.add<AudioSyncWithVRCapture>("AudioSyncWithVRCapture");
    types.add<VRCompositor>("VRCompositor");
    types.add<CameraCutSequences>("CameraCutSequences");
    types.add<Delay>("Delay");
    types.add<HideRig>("HideRig");
    types.add<MouseControlVR>("MouseControlVR");
    types.add<StereoPanorama>("StereoPanorama");
    types.add<XRQuality>("XRQuality");
    types.add<VRBuilderScript>("VRBuilderScript");
    // Needs VRCapture to be in types already; otherwise suppliedModes returns null and the player
    // mode is left out without an error.
    supplyPlayerMode(types);
}

}  // namespace halocast
