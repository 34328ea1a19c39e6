/*
 * Makes the player's components known to the type registry, each under a string name.
 */
#include "player/PlayerTypes.h"

#include "platform/scene/TypeRegistry.h"
#include "player/GVRSC.h"
#include "player/NextScene.h"
#include "player/PlayPuasevideo.h"
#include "player/Replay.h"
#include "player/VideoFinished.h"
#include "player/VideoSphereLayout.h"

namespace halocast {

// A new player component needs its own line here. Scene files store these names, so they must keep
// their exact spelling, such as the small first letter of videoFinished.
void registerPlayerTypes(TypeRegistry& types) {
    types.add<GVRSC>("GVRSC");
    types.add<PlayPuasevideo>("PlayPuasevideo");
    types.add<Replay>("Replay");
    types.add<videoFinished>("videoFinished");
    types.add<NextScene>("NextScene");
    types.add<VideoSphereLayout>("VideoSphereLayout");
}

}  // namespace halocast
