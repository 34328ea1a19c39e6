/*
 * Adds the video component types to the caller's registry, each under the string name given here.
 */
#include "platform/video/VideoTypes.h"

#include "platform/video/FramePipeRecorder.h"
#include "platform/video/VideoPlayer.h"

namespace halocast {

void registerVideoTypes(TypeRegistry& types) {
    types.add<VideoPlayer>("VideoPlayer");
    types.add<FramePipeRecorder>("FramePipeRecorder");
}

}  // namespace halocast
