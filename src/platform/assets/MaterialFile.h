#pragma once
// Material files: the JSON form of a material in the resource store.
//
//   {"shader": "unlit",
//    "properties": {"_Color": [1, 1, 1, 1], "_MainTex": null, "_Glossiness": 0.5},
//    "renderQueue": 2000, "blend": "opaque" | "alpha",
//    "cull": "back" | "front" | "off", "depthTest": "lessEqual" | "always",
//    "depthWrite": true}
//
// Everything but "shader" is optional. A number is a float (an int where the shader's
// uniform is an int); an array of 1 to 4 numbers is a vector (missing y, z are 0, w 1);
// 16 numbers a column-major matrix; null an empty texture; a string a texture resource
// path, resolved through the callback.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace halocast {

class Material;
class Shader;
class Texture;

class MaterialFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns the shader of a name; may return nullptr (no GPU) or throw when it has none.
using ShaderResolver = std::function<std::shared_ptr<Shader>(const std::string& name)>;
// Returns the texture of a resource path; throws when there is none.
using TextureResolver = std::function<std::shared_ptr<Texture>(const std::string& path)>;

// A new material named `name` from its description. Throws MaterialFileError
// "material <name>: <JSON path>: <reason>" for a malformed description; what the
// resolvers throw passes through.
std::shared_ptr<Material> materialFromJson(const nlohmann::json& description, const std::string& name,
                                           const ShaderResolver& shaders, const TextureResolver& textures = {});

}  // namespace halocast
