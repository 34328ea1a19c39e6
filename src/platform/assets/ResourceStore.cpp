/*
 * Looks files up below an ordered list of folders and turns them into object trees, materials and
 * textures, each kept in a map under the path it was asked for. A load goes from the map to
 * require, then reads and decodes, and writes the map last, so a failed load leaves no entry and
 * the next call tries again. Materials may be made before shaders can be: shaderFor then notes
 * them in unbound_, and setShaderProvider binds them later.
 */
#include "platform/assets/ResourceStore.h"

#include "platform/assets/MaterialFile.h"
#include "platform/assets/SceneFile.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Mesh.h"
#include "platform/gpu/Shader.h"
#include "platform/gpu/Texture2D.h"
#include "platform/image/ImageCodec.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/os/TextFormat.h"
#include "platform/scene/SceneObject.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace halocast {

ResourceStore::ResourceStore(Engine& engine, std::vector<std::filesystem::path> dirs)
    : engine_(engine), dirs_(std::move(dirs)) {}

ResourceStore& ResourceStore::install(Engine& engine, std::vector<std::filesystem::path> dirs) {
    auto store = std::make_unique<ResourceStore>(engine, std::move(dirs));
    // The reference is taken before the pointer is moved into the engine; from then on it is valid
    // only while the store is kept there.
    ResourceStore& s = *store;
    engine.setResources(std::move(store));
    return s;
}

ResourceStore::~ResourceStore() = default;

// Only later lookups see the new folder: what the maps already hold is still served from them.
void ResourceStore::addDir(std::filesystem::path dir, bool first) {
    if (first)
        dirs_.insert(dirs_.begin(), std::move(dir));
    else
        dirs_.push_back(std::move(dir));
}

std::optional<std::filesystem::path> ResourceStore::locate(std::string_view relative) const {
    for (auto& d : dirs_) {
        auto p = d / std::filesystem::path(relative);
        // With an error code, a folder that cannot be read counts as not having the file instead
        // of throwing, and the search goes on.
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec)) return p;
    }
    return std::nullopt;
}

std::filesystem::path ResourceStore::require(std::string_view relative) const {
    if (auto p = locate(relative)) return *p;
    std::string where;
    for (auto& d : dirs_) where += (where.empty() ? "" : ", ") + d.string();
    throw ResourceError("resource '" + quotePath(relative) + "' not found" +
                        (where.empty() ? std::string(" (no resource folder)") : " in " + where));
}

std::string ResourceStore::loadText(std::string_view relative) const { return readTextFile(require(relative)); }

const SceneObject& ResourceStore::loadTemplate(std::string_view name) {
    if (auto it = templates_.find(name); it != templates_.end()) return *it->second;
    const auto file = require(std::string(name) + ".json");
    auto root = loadTemplateFile(engine_, file, {}, "resources/" + std::string(name) + ".json");
    // The slot is made only after the file has loaded; made earlier, a throwing load would leave a
    // null entry for the next call to dereference.
    auto& slot = templates_[std::string(name)];
    slot = std::move(root);
    return *slot;
}

std::shared_ptr<Shader> ResourceStore::shaderFor(const std::string& name, const std::shared_ptr<Material>& material) {
    if (shaderProvider_) return shaderProvider_(name);
    // Held weakly, so that waiting for a shader does not keep a material alive.
    unbound_.emplace_back(material, name);
    return nullptr;
}

std::shared_ptr<Material> ResourceStore::makeMaterial(const std::string& shaderName, std::string name) {
    // The material comes first, without a shader, because shaderFor may have to note it as
    // waiting.
    auto m = Material::create(nullptr, std::move(name));
    m->setShader(shaderFor(shaderName, m));
    return m;
}

std::shared_ptr<Material> ResourceStore::loadMaterial(std::string_view path) {
    if (auto it = materials_.find(path); it != materials_.end()) return it->second;
    const std::string label = "resources/" + std::string(path) + ".json";
    const auto file = require(std::string(path) + ".json");
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(readTextFile(file));
    } catch (const std::exception& e) {
        throw ResourceError(label + ": " + e.what());
    }
    std::string shaderName;
    if (doc.is_object() && doc.contains("shader") && doc["shader"].is_string()) shaderName = doc["shader"];
    std::shared_ptr<Material> m;
    try {
        // The shader is bound below, once the material exists (possibly deferred).
        m = materialFromJson(
            doc, std::string(path), [](const std::string&) { return std::shared_ptr<Shader>(); },
            [this](const std::string& tex) { return std::static_pointer_cast<Texture>(loadTexture(tex)); });
    } catch (const std::exception& e) {
        // A loadTexture error that comes out of materialFromJson gets the material's label in
        // front, so the message names both.
        throw ResourceError(label + ": " + e.what());
    }
    try {
        m->setShader(shaderFor(shaderName, m));
    } catch (const std::exception& e) {
        throw ResourceError(label + ": shader '" + shaderName + "': " + e.what());
    }
    materials_[std::string(path)] = m;
    return m;
}

std::shared_ptr<Texture2D> ResourceStore::loadTexture(std::string_view path) {
    if (auto it = textures_.find(path); it != textures_.end()) return it->second;
    // The path is used as it stands, extension included, whereas templates and materials get
    // ".json" appended.
    const auto file = require(path);
    auto decoded = decodeImageAuto(readFile(file), std::string(path));
    if (!decoded.ok()) throw ResourceError("resources/" + std::string(path) + ": " + decoded.error);
    auto t = std::make_shared<Texture2D>(std::move(decoded.image));
    textures_[std::string(path)] = t;
    return t;
}

std::shared_ptr<Mesh> ResourceStore::makePrimitive(std::string_view name, const Vec4& uvRect) {
    std::shared_ptr<Mesh> mesh;
    if (name == "quad")
        mesh = Mesh::makeQuad();
    else if (name == "cube")
        mesh = Mesh::makeCube();
    else if (name == "sphere")
        mesh = Mesh::makeSphere();
    else if (name == "plane")
        mesh = Mesh::makePlane();
    else
        throw std::invalid_argument("unknown primitive '" + clipForMessage(name) + "' (quad, cube, sphere, plane)");
    // uvRect holds the low corner in x, y and the high corner in z, w. With (0.5, 0, 1, 0.5) the
    // uv (0.5, 1) becomes (0.5 + 0.5 * 0.5, 0 + 1 * 0.5) = (0.75, 0.5).
    if (uvRect != Vec4(0, 0, 1, 1)) {
        auto uvs = mesh->uvs();
        for (auto& uv : uvs) uv = {uvRect.x + uv.x * (uvRect.z - uvRect.x), uvRect.y + uv.y * (uvRect.w - uvRect.y)};
        mesh->setUvs(std::move(uvs));
    }
    return mesh;
}

void ResourceStore::setShaderProvider(ShaderProvider provider) {
    shaderProvider_ = std::move(provider);
    // Cleared after the move because a moved-from vector has no promised content. Materials that
    // have died meanwhile are skipped below.
    auto pending = std::move(unbound_);
    unbound_.clear();
    for (auto& [weak, name] : pending)
        if (auto m = weak.lock()) m->setShader(shaderProvider_(name));
}

}  // namespace halocast
