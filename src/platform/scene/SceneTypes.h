#pragma once
// The scene folder's component types, registered by name with their field tables.

namespace halocast {

class TypeRegistry;

// Registers Camera, MeshRenderer, Light, Sky and Animator (every engine has them).
void registerSceneTypes(TypeRegistry& types);

}  // namespace halocast
