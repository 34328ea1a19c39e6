#pragma once
// Values every shader sees, set by name: a uniform that the drawn material does not set
// takes the global value of the same name. Typical uses: time, a shared noise texture,
// parameters of the capture rig.
//
// Plain CPU data: no GL calls, no context needed. Not thread-safe; set from the frame
// loop's thread. The Renderer owns one (Renderer::globals()).

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/gpu/ShaderValue.h"

namespace halocast {

class GlobalShaderValues {
public:
    void setFloat(const std::string& name, float value) { values_[name] = value; }
    void setInt(const std::string& name, int value) { values_[name] = value; }
    void setVector(const std::string& name, const glm::vec4& value) { values_[name] = value; }
    void setMatrix(const std::string& name, const glm::mat4& value) { values_[name] = value; }
    void setTexture(const std::string& name, std::shared_ptr<Texture> texture) { values_[name] = std::move(texture); }

    // The value set under `name`, or nullptr.
    const ShaderValue* find(std::string_view name) const {
        auto it = values_.find(name);
        return it == values_.end() ? nullptr : &it->second;
    }
    bool has(std::string_view name) const { return find(name) != nullptr; }
    void remove(std::string_view name) {
        if (auto it = values_.find(name); it != values_.end()) values_.erase(it);
    }
    void clear() { values_.clear(); }
    std::size_t size() const { return values_.size(); }

private:
    std::map<std::string, ShaderValue, std::less<>> values_;
};

}  // namespace halocast
