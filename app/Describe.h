#pragma once
// `halocast describe [TYPE]`: component types and their fields, from the type registry.

#include <iosfwd>
#include <string>

namespace halocast {
class TypeRegistry;
// Prints one type (or every type when `type` is empty). Returns 0, or 2 for an unknown type.
int describe(const TypeRegistry& types, const std::string& type, std::ostream& out, std::ostream& err);
}  // namespace halocast
