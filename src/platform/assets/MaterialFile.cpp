/*
 * Turns a parsed JSON description into a Material, checking it on the way. materialFromJson checks
 * the root and the shader name, creates the material, then fills it in two passes: readState for
 * the fixed-function fields and readProperties for the named values. The shader is attached first
 * because the property pass asks it for uniform types. All three share one error builder, which
 * puts the material's name and the JSON path of the bad value into each message.
 */
#include "platform/assets/MaterialFile.h"

#include <nlohmann/json.hpp>

#include "platform/gpu/Material.h"
#include "platform/gpu/Shader.h"

namespace halocast {

namespace {

using Bad = std::function<MaterialFileError(const std::string& path, const std::string& reason)>;

// Fixed-function state: blend, cull, depth test, then the queue and depth writes, whose
// defaults follow the blend mode.
void readState(const nlohmann::json& j, Material& material, const Bad& bad) {
    // The skipped keys are read elsewhere: "shader" before this call, "properties" by
    // readProperties, "depthWrite" below the loop. They are still named here, or the final branch
    // would reject them as unknown.
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        const nlohmann::json& v = it.value();
        const std::string path = "/" + key;
        if (key == "shader" || key == "properties" || key == "depthWrite") {
            continue;
        } else if (key == "renderQueue") {
            // Only the type is checked here; the value is applied after the loop, where get<int>()
            // relies on this check.
            if (!v.is_number_integer()) throw bad(path, "expected an integer");
        } else if (key == "blend") {
            const std::string s = v.is_string() ? v.get<std::string>() : "";
            if (s == "opaque")
                material.setBlendMode(BlendMode::Opaque);
            else if (s == "alpha")
                material.setBlendMode(BlendMode::AlphaBlend);
            else
                throw bad(path, "expected \"opaque\" or \"alpha\"");
        } else if (key == "cull") {
            const std::string s = v.is_string() ? v.get<std::string>() : "";
            if (s == "back")
                material.setCullMode(CullMode::Back);
            else if (s == "front")
                material.setCullMode(CullMode::Front);
            else if (s == "off")
                material.setCullMode(CullMode::Off);
            else
                throw bad(path, "expected \"back\", \"front\" or \"off\"");
        } else if (key == "depthTest") {
            const std::string s = v.is_string() ? v.get<std::string>() : "";
            if (s == "lessEqual")
                material.setDepthTest(DepthTest::LessEqual);
            else if (s == "always")
                material.setDepthTest(DepthTest::Always);
            else
                throw bad(path, "expected \"lessEqual\" or \"always\"");
        } else {
            throw bad(path,
                      "unknown field (expected shader, properties, renderQueue, blend, cull, depthTest, "
                      "depthWrite)");
        }
    }
    // After "blend", which sets their defaults.
    if (auto q = j.find("renderQueue"); q != j.end()) material.setRenderQueue(q->get<int>());
    if (auto d = j.find("depthWrite"); d != j.end()) {
        if (!d->is_boolean()) throw bad("/depthWrite", "expected true or false");
        material.setDepthWrite(d->get<bool>());
    }
}

// Named properties; a number is an int where the shader's uniform is one.
void readProperties(const nlohmann::json& props, Material& material, const TextureResolver& textures, const Bad& bad) {
    if (!props.is_object()) throw bad("/properties", "expected an object of named values");
    const Shader* shader = material.shader().get();
    for (auto it = props.begin(); it != props.end(); ++it) {
        const std::string& key = it.key();
        const nlohmann::json& v = it.value();
        const std::string path = "/properties/" + key;
        // Null when there is no shader or it has no uniform of this name; a number then goes in as
        // a float.
        const ShaderUniform* uniform = shader ? shader->findUniform(key) : nullptr;
        if (v.is_null()) {
            material.setTexture(key, nullptr);
        } else if (v.is_boolean()) {
            material.setInt(key, v.get<bool>() ? 1 : 0);
        } else if (v.is_number()) {
            // The uniform's type decides, not how the number is written: 3 for a float uniform is
            // stored as 3.0, and 2.7 for an int one is cut to 2.
            if (uniform && uniform->type == UniformType::Int)
                material.setInt(key, v.get<int>());
            else
                material.setFloat(key, v.get<float>());
        } else if (v.is_array()) {
            // Checked before any element is read, so that a string among the numbers is reported
            // with this property's path and not as the JSON library's own exception.
            for (const auto& e : v)
                if (!e.is_number()) throw bad(path, "expected numbers only");
            if (v.size() == 16) {
                glm::mat4 m(1.f);
                // Four numbers fill a column before the next begins: element 13 lands in m[3][1],
                // since 3 * 4 + 1 = 13.
                for (int c = 0; c < 4; ++c)
                    for (int r = 0; r < 4; ++r) m[c][r] = v[std::size_t(c * 4 + r)].get<float>();
                material.setMatrix(key, m);
            } else if (!v.empty() && v.size() <= 4) {
                // Shorter arrays overwrite only the leading components: [0.5, 0.2] gives (0.5,
                // 0.2, 0, 1). An empty array or one of five numbers falls through to the error.
                glm::vec4 x(0, 0, 0, 1);
                for (std::size_t i = 0; i < v.size(); ++i) x[int(i)] = v[i].get<float>();
                material.setVector(key, x);
            } else {
                throw bad(path, "expected 1 to 4 numbers (a vector or colour) or 16 (a matrix)");
            }
        } else if (v.is_string()) {
            // The resolver is optional, and calling an empty std::function would throw
            // std::bad_function_call, without the path. A null value needs no resolver.
            if (!textures) throw bad(path, "texture paths cannot be resolved here");
            material.setTexture(key, textures(v.get<std::string>()));
        } else {
            throw bad(path, "expected a number, an array of numbers, a texture path or null");
        }
    }
}

}  // namespace

std::shared_ptr<Material> materialFromJson(const nlohmann::json& j, const std::string& name,
                                           const ShaderResolver& shaders, const TextureResolver& textures) {
    // Builds the error and leaves the throw to the caller. It holds `name` by reference, so it
    // must not outlive this call.
    const Bad bad = [&](const std::string& path, const std::string& reason) {
        return MaterialFileError("material " + name + ": " + path + ": " + reason);
    };
    if (!j.is_object()) throw bad("/", "expected an object with a \"shader\"");
    auto shaderIt = j.find("shader");
    if (shaderIt == j.end() || !shaderIt->is_string()) throw bad("/shader", "expected the name of a shader");
    // With no shader resolver the material is created without a shader, and its state and
    // properties are still read.
    auto material = Material::create(shaders ? shaders(shaderIt->get<std::string>()) : nullptr, name);
    readState(j, *material, bad);
    if (auto props = j.find("properties"); props != j.end()) readProperties(*props, *material, textures, bad);
    return material;
}

}  // namespace halocast
