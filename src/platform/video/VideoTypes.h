#pragma once
// The video folder's component types, registered by name with their field tables.

namespace halocast {

class TypeRegistry;

// Registers VideoPlayer and FramePipeRecorder.
void registerVideoTypes(TypeRegistry& types);

}  // namespace halocast
