/*
 * Adds the gaze component types to a registry under their class names.
 */
#include "platform/xr/XrTypes.h"

#include "platform/xr/GazePointer.h"

namespace halocast {

void registerXrTypes(TypeRegistry& types) {
    types.add<GazeTarget>("GazeTarget");
    types.add<GazePointer>("GazePointer");
}

}  // namespace halocast
