#pragma once
// How a surface is drawn: a shader, its named properties, and the fixed-function state
// (queue, blending, culling, depth).
//
// Properties are keyed by the shader's uniform names ("_MainTex", "_Color",
// "_Glossiness"). A property the shader does not use is kept and ignored; a uniform the
// material does not set falls back to the global shader values, then to its default
// (0, or white for textures). Colours are linear RGBA.
//
// Shared: materials are held by std::shared_ptr (several draw items, a template and its
// copies); clone() makes an independent copy. Plain CPU data until drawn: no GL calls,
// so scene logic can build materials without a context (with a null shader, which the
// Renderer skips).

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gpu/Shader.h"
#include "platform/gpu/ShaderValue.h"

namespace halocast {

enum class BlendMode {
    Opaque,      // no blending, writes depth
    AlphaBlend,  // src * a + dst * (1 - a), drawn after opaque ones, back to front
};

enum class CullMode { Back, Front, Off };
enum class DepthTest { LessEqual, Always };

namespace renderqueue {
inline constexpr int Background = 1000;
inline constexpr int Geometry = 2000;
inline constexpr int Transparent = 3000;
inline constexpr int Overlay = 4000;
}  // namespace renderqueue

class Material {
public:
    explicit Material(std::shared_ptr<Shader> shader, std::string name = {});

    static std::shared_ptr<Material> create(std::shared_ptr<Shader> shader, std::string name = {});
    std::shared_ptr<Material> clone() const;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::shared_ptr<Shader>& shader() const { return shader_; }
    void setShader(std::shared_ptr<Shader> shader) { shader_ = std::move(shader); }

    void setFloat(const std::string& name, float value) { properties_[name] = value; }
    void setInt(const std::string& name, int value) { properties_[name] = value; }
    void setVector(const std::string& name, const glm::vec4& value) { properties_[name] = value; }
    void setColor(const std::string& name, const glm::vec4& linearRgba) { properties_[name] = linearRgba; }
    void setMatrix(const std::string& name, const glm::mat4& value) { properties_[name] = value; }
    void setTexture(const std::string& name, std::shared_ptr<Texture> texture) {
        properties_[name] = std::move(texture);
    }
    // Any kind of value, as another material holds it.
    void setValue(const std::string& name, ShaderValue value) { properties_[name] = std::move(value); }

    // Getters throw std::out_of_range naming the material and property when it is
    // missing or of another kind (ints and floats convert into each other).
    float getFloat(std::string_view name) const;
    int getInt(std::string_view name) const;
    glm::vec4 getVector(std::string_view name) const;
    glm::vec4 getColor(std::string_view name) const { return getVector(name); }
    glm::mat4 getMatrix(std::string_view name) const;
    // May be an empty pointer (a texture property without a texture).
    std::shared_ptr<Texture> getTexture(std::string_view name) const;

    bool hasProperty(std::string_view name) const { return find(name) != nullptr; }
    const ShaderValue* find(std::string_view name) const {
        auto it = properties_.find(name);
        return it == properties_.end() ? nullptr : &it->second;
    }
    const std::map<std::string, ShaderValue, std::less<>>& properties() const { return properties_; }

    // Draw order: lower queues first. Alpha-blended materials default to Transparent.
    int renderQueue() const { return renderQueue_; }
    void setRenderQueue(int queue) { renderQueue_ = queue; }
    BlendMode blendMode() const { return blend_; }
    // Also moves the queue between Geometry and Transparent when it was at the other's
    // default.
    void setBlendMode(BlendMode mode);
    CullMode cullMode() const { return cull_; }
    void setCullMode(CullMode mode) { cull_ = mode; }
    DepthTest depthTest() const { return depthTest_; }
    void setDepthTest(DepthTest test) { depthTest_ = test; }
    // Opaque materials write depth by default, alpha-blended ones do not.
    bool depthWrite() const { return depthWrite_; }
    void setDepthWrite(bool on) { depthWrite_ = on; }

private:
    std::string name_;
    std::shared_ptr<Shader> shader_;
    std::map<std::string, ShaderValue, std::less<>> properties_;
    int renderQueue_ = renderqueue::Geometry;
    BlendMode blend_ = BlendMode::Opaque;
    CullMode cull_ = CullMode::Back;
    DepthTest depthTest_ = DepthTest::LessEqual;
    bool depthWrite_ = true;
};

}  // namespace halocast
