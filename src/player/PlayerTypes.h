#pragma once
// Registers the component types of src/player: the gaze-driven 360° video player.

namespace halocast {

class TypeRegistry;

void registerPlayerTypes(TypeRegistry& types);

}  // namespace halocast
