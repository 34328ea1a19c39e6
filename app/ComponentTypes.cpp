/*
 * Fills a type registry by calling the registration functions of the audio, video, XR, capture,
 * playback and player modules in turn.
 */
#include "ComponentTypes.h"

#include "capture/CaptureTypes.h"
#include "platform/audio/AudioEngine.h"
#include "platform/scene/TypeRegistry.h"
#include "platform/video/VideoPlayer.h"
#include "platform/xr/GazePointer.h"
#include "playback/PlaybackTypes.h"
#include "player/PlayerTypes.h"

namespace halocast {

void registerAllTypes(TypeRegistry& types) {
    registerAudioTypes(types);
    registerVideoTypes(types);
    registerXrTypes(types);
    registerCaptureTypes(types);
    registerPlaybackTypes(types);
    registerPlayerTypes(types);
}

}  // namespace halocast
