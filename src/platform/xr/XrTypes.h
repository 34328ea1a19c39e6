#pragma once
// The xr folder's component types, registered by name with their field tables.

namespace halocast {

class TypeRegistry;

// Registers GazeTarget and GazePointer.
void registerXrTypes(TypeRegistry& types);

}  // namespace halocast
