/*
 * Holds a surface's draw state and named shader values, reads the values back by type, and builds
 * a material from a JSON description. The typed getters look a name up with find() and either
 * return the value or end in missing(), which throws. fromJson() starts from create() and applies
 * fields through the public setters, so the link in setBlendMode() between blend mode, queue and
 * depth write affects loaded materials too. That is why an explicit queue or depth write has to be
 * applied after the blend mode. A null shader is accepted throughout and only changes how JSON
 * numbers are typed.
 */
#include "platform/gpu/Material.h"

#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/gpu/GpuError.h"

namespace halocast {

namespace {

// The case numbers are positions of the alternatives in ShaderValue, so reordering that variant
// would silently put wrong kinds into the error messages.
const char* kindName(const ShaderValue& v) {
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

// Copies the property map and draw state, so later setter calls on one material do not affect the
// other. The shader and textures are shared pointers, so both materials still refer to the same
// objects.
std::shared_ptr<Material> Material::clone() const { return std::make_shared<Material>(*this); }

// Setting the mode already held returns early and keeps a depth write chosen by hand; a real
// change overwrites it. The queue moves only from the other mode's default: going to AlphaBlend
// turns 2000 into 3000, while a custom 2500 stays.
void Material::setBlendMode(BlendMode mode) {
    if (mode == blend_) return;
    blend_ = mode;
    if (mode == BlendMode::AlphaBlend) {
        if (renderQueue_ == renderqueue::Geometry) renderQueue_ = renderqueue::Transparent;
        depthWrite_ = false;
    } else {
        if (renderQueue_ == renderqueue::Transparent) renderQueue_ = renderqueue::Geometry;
        depthWrite_ = true;
    }
}

namespace {

// `found` is null when the name is absent; otherwise its actual kind is added to the message, as
// in "has no float property ... (it is a texture)". Being noreturn lets the getters end with this
// call instead of a return.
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
        // lround rounds to nearest with halves away from zero, so 2.5 reads as 3 and -2.5 as -3.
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

// A property holding an empty pointer is returned as such; only an absent name or another kind
// throws.
std::shared_ptr<Texture> Material::getTexture(std::string_view name) const {
    const ShaderValue* v = find(name);
    if (v)
        if (auto x = std::get_if<std::shared_ptr<Texture>>(v)) return *x;
    missing(name_, name, "texture", v);
}

std::shared_ptr<Material> Material::fromJson(const nlohmann::json& j, const std::string& name,
                                             const ShaderResolver& shaders, const TextureResolver& textures) {
    // Builds the exception without throwing it, so each `throw` stays visible at the place of the
    // error.
    auto bad = [&](const std::string& path, const std::string& reason) -> GpuError {
        return GpuError("material " + name + ": " + path + ": " + reason);
    };
    if (!j.is_object()) throw bad("/", "expected an object with a \"shader\"");
    auto shaderIt = j.find("shader");
    if (shaderIt == j.end() || !shaderIt->is_string()) throw bad("/shader", "expected the name of a shader");
    auto material = create(shaders ? shaders(shaderIt->get<std::string>()) : nullptr, name);

    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        const nlohmann::json& v = it.value();
        const std::string path = "/" + key;
        if (key == "shader" || key == "properties" || key == "depthWrite") {
            continue;
        } else if (key == "renderQueue") {
            // Only the type is checked here; the value is applied after the loop, once the blend
            // mode is settled.
            if (!v.is_number_integer()) throw bad(path, "expected an integer");
        } else if (key == "blend") {
            // A value that is not a string matches neither name and ends in the same error as an
            // unknown one.
            const std::string s = v.is_string() ? v.get<std::string>() : "";
            if (s == "opaque")
                material->setBlendMode(BlendMode::Opaque);
            else if (s == "alpha")
                material->setBlendMode(BlendMode::AlphaBlend);
            else
                throw bad(path, "expected \"opaque\" or \"alpha\"");
        } else if (key == "cull") {
            const std::string s = v.is_string() ? v.get<std::string>() : "";
            if (s == "back")
                material->setCullMode(CullMode::Back);
            else if (s == "front")
                material->setCullMode(CullMode::Front);
            else if (s == "off")
                material->setCullMode(CullMode::Off);
            else
                throw bad(path, "expected \"back\", \"front\" or \"off\"");
        } else if (key == "depthTest") {
            const std::string s = v.is_string() ? v.get<std::string>() : "";
            if (s == "lessEqual")
                material->setDepthTest(DepthTest::LessEqual);
            else if (s == "always")
                material->setDepthTest(DepthTest::Always);
            else
                throw bad(path, "expected \"lessEqual\" or \"always\"");
        } else {
            throw bad(path, "unknown field (expected shader, properties, renderQueue, blend, cull, depthTest, "
                            "depthWrite)");
        }
    }
    // After "blend", which sets their defaults.
    if (auto q = j.find("renderQueue"); q != j.end()) material->setRenderQueue(q->get<int>());
    if (auto d = j.find("depthWrite"); d != j.end()) {
        if (!d->is_boolean()) throw bad("/depthWrite", "expected true or false");
        material->setDepthWrite(d->get<bool>());
    }

    if (auto props = j.find("properties"); props != j.end()) {
        if (!props->is_object()) throw bad("/properties", "expected an object of named values");
        const Shader* shader = material->shader().get();
        for (auto it = props->begin(); it != props->end(); ++it) {
            const std::string& key = it.key();
            const nlohmann::json& v = it.value();
            const std::string path = "/properties/" + key;
            // Without a shader, or when it has no such uniform, this is null and numbers are
            // stored as floats.
            const ShaderUniform* uniform = shader ? shader->findUniform(key) : nullptr;
            if (v.is_null()) {
                // Null still creates the property: hasProperty() is true and getTexture() gives an
                // empty pointer.
                material->setTexture(key, nullptr);
            } else if (v.is_boolean()) {
                material->setInt(key, v.get<bool>() ? 1 : 0);
            } else if (v.is_number()) {
                if (uniform && uniform->type == UniformType::Int)
                    material->setInt(key, v.get<int>());
                else
                    material->setFloat(key, v.get<float>());
            } else if (v.is_array()) {
                // Checked before any conversion, so the error carries this property's path instead
                // of being the JSON library's own type error.
                for (const auto& e : v)
                    if (!e.is_number()) throw bad(path, "expected numbers only");
                if (v.size() == 16) {
                    glm::mat4 m(1.f);
                    // Column-major: array element 13 goes to m[3][1], the y of the fourth column.
                    for (int c = 0; c < 4; ++c)
                        for (int r = 0; r < 4; ++r) m[c][r] = v[std::size_t(c * 4 + r)].get<float>();
                    material->setMatrix(key, m);
                } else if (!v.empty() && v.size() <= 4) {
                    // Components not given keep these values: [0.5, 0.2] becomes (0.5, 0.2, 0, 1),
                    // and a three-number colour gets alpha 1.
                    glm::vec4 x(0, 0, 0, 1);
                    for (std::size_t i = 0; i < v.size(); ++i) x[int(i)] = v[i].get<float>();
                    material->setVector(key, x);
                } else {
                    // Reached by an empty array and by lengths such as 5 or 9.
                    throw bad(path, "expected 1 to 4 numbers (a vector or colour) or 16 (a matrix)");
                }
            } else if (v.is_string()) {
                if (!textures) throw bad(path, "texture paths cannot be resolved here");
                material->setTexture(key, textures(v.get<std::string>()));
            } else {
                throw bad(path, "expected a number, an array of numbers, a texture path or null");
            }
        }
    }
    return material;
}

}  // namespace halocast
