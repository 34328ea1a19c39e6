/*
 * Implements the typed property reads of a material and the link between blend mode, queue and
 * depth writing. Each getter looks its name up with find() and tests the kinds it accepts;
 * otherwise it hands the result, null or of another kind, to missing(), which throws.
 */
#include "platform/gpu/Material.h"

#include <cmath>
#include <stdexcept>

#include "platform/gpu/GpuError.h"

namespace halocast {

namespace {

const char* kindName(const ShaderValue& v) {
    // The cases follow the order of the alternatives in ShaderValue; reordering those means
    // reordering these.
    switch (v.index()) {
        case 0: return "float";
        case 1: return "int";
        case 2: return "vector";
        case 3: return "matrix";
        default: return "texture";
    }
}

}  // namespace

Material::Material(std::shared_ptr<Shader> shader, std::string name)
    : name_(std::move(name)), shader_(std::move(shader)) {}

std::shared_ptr<Material> Material::create(std::shared_ptr<Shader> shader, std::string name) {
    return std::make_shared<Material>(std::move(shader), std::move(name));
}

// The property map is copied, but the shader and the textures are shared pointers, so both
// materials still refer to the same ones.
std::shared_ptr<Material> Material::clone() const { return std::make_shared<Material>(*this); }

void Material::setBlendMode(BlendMode mode) {
    // Setting the current mode again keeps a queue or depth setting chosen by hand.
    if (mode == blend_) return;
    blend_ = mode;
    if (mode == BlendMode::AlphaBlend) {
        // Only the exact default moves: 2000 becomes 3000, while a custom 2500 stays. Depth
        // writing is overwritten in either case, so call setDepthWrite after this.
        if (renderQueue_ == renderqueue::Geometry) renderQueue_ = renderqueue::Transparent;
        depthWrite_ = false;
    } else {
        if (renderQueue_ == renderqueue::Transparent) renderQueue_ = renderqueue::Geometry;
        depthWrite_ = true;
    }
}

namespace {

[[noreturn]] void missing(const std::string& material, std::string_view property, const char* kind,
                          const ShaderValue* found) {
    std::string what = "material \"" + material + "\" has no " + kind + " property \"" + std::string(property) + "\"";
    if (found) what += std::string(" (it is a ") + kindName(*found) + ")";
    throw std::out_of_range(what);
}

}  // namespace

float Material::getFloat(std::string_view name) const {
    const ShaderValue* v = find(name);
    if (v) {
        if (auto f = std::get_if<float>(v)) return *f;
        if (auto i = std::get_if<int>(v)) return float(*i);
    }
    missing(name_, name, "float", v);
}

int Material::getInt(std::string_view name) const {
    const ShaderValue* v = find(name);
    if (v) {
        if (auto i = std::get_if<int>(v)) return *i;
        // Rounds to nearest with halves away from zero: 2.5 gives 3 and -2.5 gives -3.
        if (auto f = std::get_if<float>(v)) return int(std::lround(*f));
    }
    missing(name_, name, "int", v);
}

glm::vec4 Material::getVector(std::string_view name) const {
    const ShaderValue* v = find(name);
    if (v)
        if (auto x = std::get_if<glm::vec4>(v)) return *x;
    missing(name_, name, "vector", v);
}

glm::mat4 Material::getMatrix(std::string_view name) const {
    const ShaderValue* v = find(name);
    if (v)
        if (auto x = std::get_if<glm::mat4>(v)) return *x;
    missing(name_, name, "matrix", v);
}

std::shared_ptr<Texture> Material::getTexture(std::string_view name) const {
    const ShaderValue* v = find(name);
    if (v)
        if (auto x = std::get_if<std::shared_ptr<Texture>>(v)) return *x;
    missing(name_, name, "texture", v);
}

}  // namespace halocast
