#include "playback/PlaybackTypes.h"

#include "playback/AmbsionicsFilter.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

void registerPlaybackTypes(TypeRegistry& types) { types.add<AmbsionicsFilter>("AmbsionicsFilter"); }

}  // namespace halocast
