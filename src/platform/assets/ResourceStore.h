#pragma once
// ResourceStore: templates, materials and shaders by resource path.
//
// The store searches its folders in order (the user's folder first when one is given,
// then the installation's resources/). `loadTemplate("Rig")` reads "Rig.json" in the
// scene-file format once and keeps the tree; callers instantiate copies of it. A missing
// or broken resource throws ResourceError naming the resource path and the folders.
// Main thread only.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace halocast {

class Engine;
class SceneObject;

class ResourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ResourceStore {
public:
    ResourceStore(Engine& engine, std::vector<std::filesystem::path> dirs);
    ~ResourceStore();

    const std::vector<std::filesystem::path>& dirs() const { return dirs_; }
    void addDir(std::filesystem::path dir, bool first = false);

    // The first folder's file at `relative`, if any.
    std::optional<std::filesystem::path> locate(std::string_view relative) const;
    // Like locate, but throws ResourceError when missing.
    std::filesystem::path require(std::string_view relative) const;
    std::string loadText(std::string_view relative) const;

    // The template tree "<name>.json" (cached). Throws ResourceError / SceneError.
    const SceneObject& loadTemplate(std::string_view name);

private:
    Engine& engine_;
    std::vector<std::filesystem::path> dirs_;
    std::map<std::string, std::shared_ptr<SceneObject>, std::less<>> templates_;
};

}  // namespace halocast
