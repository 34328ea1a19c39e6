/*
 * Enters the folder's two component types into the caller's registry, each under its class name.
 */
#include "platform/audio/AudioTypes.h"

#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"

namespace halocast {

void registerAudioTypes(TypeRegistry& types) {
    types.add<AudioListener>("AudioListener");
    types.add<AudioSource>("AudioSource");
}

}  // namespace halocast
