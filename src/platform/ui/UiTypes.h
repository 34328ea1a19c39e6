#pragma once
// The UI folder's component types, registered by name with their field tables.

namespace halocast {

class TypeRegistry;

// Registers UiImage and UiText (every engine has them).
void registerUiTypes(TypeRegistry& types);

}  // namespace halocast
