#include "playback/PlaybackTypes.h"

#include "playback/AmbsionicsFilter.h"
#include "playback/AudioSyncWithVRCapture.h"
#include "playback/PlayerMode.h"
#include "playback/SceneUtilities.h"
#include "playback/VideoSync.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

void registerPlaybackTypes(TypeRegistry& types) {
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
    supplyPlayerMode(types);
}

}  // namespace halocast
