#pragma once
// ResourceStore: the engine's resources (loop/Resources.h) — templates, materials,
// textures and built-in meshes by resource path — from resource folders.
//
// The store searches its folders in order (the user's folder first when one is given,
// then the installation's resources/). `loadTemplate("Rig")` reads "Rig.json" in the
// scene-file format once and keeps the tree; callers instantiate copies of it. A missing
// or broken resource throws ResourceError naming the resource path and the folders.
// Main thread only.

#include "platform/loop/Resources.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace halocast {

class Engine;
class Shader;

class ResourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ResourceStore final : public Resources {
public:
    // Templates are built as objects of `engine`, which must outlive the store.
    ResourceStore(Engine& engine, std::vector<std::filesystem::path> dirs);
    ~ResourceStore() override;

    // Makes a store over `dirs`, gives it to `engine` (Engine::setResources) and returns it.
    static ResourceStore& install(Engine& engine, std::vector<std::filesystem::path> dirs);

    const std::vector<std::filesystem::path>& dirs() const { return dirs_; }
    void addDir(std::filesystem::path dir, bool first = false);

    // The first folder's file at `relative`, if any.
    std::optional<std::filesystem::path> locate(std::string_view relative) const;
    // Like locate, but throws ResourceError when missing.
    std::filesystem::path require(std::string_view relative) const override;
    std::string loadText(std::string_view relative) const;

    // The template tree "<name>.json" (cached). Throws ResourceError / SceneError.
    const SceneObject& loadTemplate(std::string_view name) override;

    // The shared material "<path>.json" (cached: every caller gets the same object).
    // Throws ResourceError naming the material on a missing or broken file.
    std::shared_ptr<Material> loadMaterial(std::string_view path) override;
    std::shared_ptr<Material> makeMaterial(const std::string& shaderName, std::string name = {}) override;
    // The texture of an image file (PNG, JPG) in the store, sRGB, cached.
    std::shared_ptr<Texture2D> loadTexture(std::string_view path) override;
    std::shared_ptr<Mesh> makePrimitive(std::string_view name, const Vec4& uvRect = {0, 0, 1, 1}) override;

    // Shaders come from the GPU once there is one. Materials made before that hold no
    // shader; they are bound here when the provider arrives (and skipped by drawing
    // until then).
    using ShaderProvider = std::function<std::shared_ptr<Shader>(const std::string& name)>;
    void setShaderProvider(ShaderProvider provider);
    bool hasShaders() const { return bool(shaderProvider_); }

private:
    Engine& engine_;
    std::vector<std::filesystem::path> dirs_;
    std::map<std::string, std::shared_ptr<SceneObject>, std::less<>> templates_;
    std::map<std::string, std::shared_ptr<Material>, std::less<>> materials_;
    std::map<std::string, std::shared_ptr<Texture2D>, std::less<>> textures_;
    ShaderProvider shaderProvider_;
    std::vector<std::pair<std::weak_ptr<Material>, std::string>> unbound_;
    std::shared_ptr<Shader> shaderFor(const std::string& name, const std::shared_ptr<Material>& material);
};

}  // namespace halocast
