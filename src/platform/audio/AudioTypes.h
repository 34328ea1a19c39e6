#pragma once
// The audio folder's component types, registered by name with their field tables.

namespace halocast {

class TypeRegistry;

// Registers AudioSource and AudioListener.
void registerAudioTypes(TypeRegistry& types);

}  // namespace halocast
