#include "platform/assets/ResourceStore.h"

#include "platform/assets/SceneFile.h"
#include "platform/os/Files.h"
#include "platform/scene/SceneObject.h"

namespace halocast {

ResourceStore::ResourceStore(Engine& engine, std::vector<std::filesystem::path> dirs)
    : engine_(engine), dirs_(std::move(dirs)) {}

ResourceStore::~ResourceStore() = default;

void ResourceStore::addDir(std::filesystem::path dir, bool first) {
    if (first) dirs_.insert(dirs_.begin(), std::move(dir));
    else dirs_.push_back(std::move(dir));
}

std::optional<std::filesystem::path> ResourceStore::locate(std::string_view relative) const {
    for (auto& d : dirs_) {
        auto p = d / std::filesystem::path(relative);
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec)) return p;
    }
    return std::nullopt;
}

std::filesystem::path ResourceStore::require(std::string_view relative) const {
    if (auto p = locate(relative)) return *p;
    std::string where;
    for (auto& d : dirs_) where += (where.empty() ? "" : ", ") + d.string();
    throw ResourceError("resource '" + std::string(relative) + "' not found" +
                        (where.empty() ? std::string(" (no resource folder)") : " in " + where));
}

std::string ResourceStore::loadText(std::string_view relative) const { return readTextFile(require(relative)); }

const SceneObject& ResourceStore::loadTemplate(std::string_view name) {
    if (auto it = templates_.find(name); it != templates_.end()) return *it->second;
    const auto file = require(std::string(name) + ".json");
    auto root = loadTemplateFile(engine_, file, {}, "resources/" + std::string(name) + ".json");
    auto& slot = templates_[std::string(name)];
    slot = std::move(root);
    return *slot;
}

}  // namespace halocast
