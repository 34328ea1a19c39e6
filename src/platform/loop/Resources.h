#pragma once
// Resources: what the engine and its components load by resource path. The engine owns
// one (Engine::resources()); assets/ResourceStore is the implementation, which also knows
// its folders and where shaders come from.
//
// Templates, materials and textures are cached and shared: every caller gets the same
// object for the same path. A missing or broken resource throws (ResourceError, naming
// the resource and the folders searched). Main thread only.

#include "platform/scene/Transform.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace halocast {

class Material;
class Mesh;
class SceneObject;
class Texture2D;

class Resources {
public:
    virtual ~Resources() = default;

    // The template tree "<name>.json" in the scene-file format; callers instantiate copies.
    virtual const SceneObject& loadTemplate(std::string_view name) = 0;
    // The shared material "<path>.json".
    virtual std::shared_ptr<Material> loadMaterial(std::string_view path) = 0;
    // A new material of a shader (not cached), for code and model import.
    virtual std::shared_ptr<Material> makeMaterial(const std::string& shaderName, std::string name = {}) = 0;
    // The file at a resource path, for what its user decodes itself (sound clips).
    virtual std::filesystem::path require(std::string_view path) const = 0;
    // The texture of an image file (PNG, JPG), sRGB.
    virtual std::shared_ptr<Texture2D> loadTexture(std::string_view path) = 0;
    // A new built-in mesh ("quad", "cube", "sphere", "plane") whose texture coordinates are
    // remapped into `uvRect` (u0, v0, u1, v1). Throws std::invalid_argument for another name.
    virtual std::shared_ptr<Mesh> makePrimitive(std::string_view name, const Vec4& uvRect = {0, 0, 1, 1}) = 0;
};

}  // namespace halocast
