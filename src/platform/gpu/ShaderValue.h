#pragma once
// A value a shader uniform can take from a material or the global shader values: a
// float, an int, a vector or colour (linear RGBA for colours), a matrix, or a texture
// (an empty texture pointer binds white).
//
// Conversions when bound: int and float go into either kind of scalar uniform; a
// vector fills vec2/vec3/vec4 with its first components; a scalar fills a vector's x.

#include <memory>
#include <variant>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "platform/gpu/Texture.h"

namespace halocast {

using ShaderValue = std::variant<float, int, glm::vec4, glm::mat4, std::shared_ptr<Texture>>;

}  // namespace halocast
