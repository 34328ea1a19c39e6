#pragma once
// Registers the component types of src/playback (the scene utility components).

namespace halocast {

class TypeRegistry;

void registerPlaybackTypes(TypeRegistry& types);

}  // namespace halocast
