#pragma once
namespace halocast {
class TypeRegistry;
// Registers the capture tool's component types.
void registerCaptureTypes(TypeRegistry& types);
}  // namespace halocast
