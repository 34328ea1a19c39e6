#pragma once
// A GLSL program: vertex and fragment stage from one file.
//
// File format: one GLSL file holds both stages, the vertex stage inside `#ifdef VERTEX`
// and the fragment stage inside `#ifdef FRAGMENT`; code outside both is shared. The
// loader adds the `#version` line (330 core, or the file's own `#version` line when it
// has one) and the stage's #define before the file's first line, so the line numbers
// of the file are kept. `#include "name.glsl"` on a line of its own pastes that file,
// found through the same loader; errors inside it name the included file.
//
// Conventions a shader follows to be drawn by the Renderer:
//  - vertex inputs: `in vec3 hc_Position; in vec3 hc_Normal; in vec2 hc_TexCoord;
//    in vec4 hc_Color; in vec4 hc_Tangent; in vec2 hc_TexCoord1;` (attribute locations
//    0..5; a mesh without normals, uvs, colours or tangents gives (0, 1, 0), (0, 0), white
//    and (1, 0, 0, 1), one without a second uv set its first);
//  - built-in uniforms start with `hc_` (see Renderer.h for the list); every other
//    uniform is a property, taken from the material, else from the global shader values,
//    else left at its default (textures: white);
//  - one colour output, in linear light (an sRGB target encodes it).
//
// Failure: a compile error throws GpuError "<file>:<line>: <driver message>" for the
// first error of the driver's log; a link error "<file>: link failed: <message>"; a
// missing file whatever the loader throws.
//
// Thread: compile and destroy on the GL context's thread. Shared by std::shared_ptr.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace halocast {

struct ShaderSource {
    std::string text;
    // Shown in error messages, e.g. "resources/shaders/unlit.glsl".
    std::string fileName;
};

// Finds a shader file by name ("unlit", or an include's "lighting.glsl"); throws
// (any std::exception, e.g. GpuError) when there is none.
using ShaderLoader = std::function<ShaderSource(const std::string& name)>;

enum class UniformType { Float, Vec2, Vec3, Vec4, Int, Mat3, Mat4, Sampler2D, Other };

struct ShaderUniform {
    std::string name;  // without "[0]" for arrays
    UniformType type = UniformType::Other;
    int location = -1;
    int arraySize = 1;
    int textureUnit = -1;  // samplers only (sampler2DShadow ones too, typed Other)
    // The value after linking (the GLSL initialiser, else 0), first element of arrays;
    // ints as floats. The Renderer restores it when nothing sets the uniform.
    float initial[16] = {};
};

class Shader {
public:
    // Compiles and links `name` through `loader`, with each of `defines` #defined to 1
    // before the file (a variant of the shader). Needs a current context.
    static std::shared_ptr<Shader> compile(const std::string& name, const ShaderLoader& loader,
                                           const std::vector<std::string>& defines = {});
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    const std::string& name() const { return name_; }
    const std::string& fileName() const { return fileName_; }
    // The macros this variant was compiled with (none for the shader itself).
    const std::vector<std::string>& defines() const { return defines_; }
    std::uint32_t program() const { return program_; }

    // Active uniforms, after the driver dropped unused ones.
    const std::vector<ShaderUniform>& uniforms() const { return uniforms_; }
    const ShaderUniform* findUniform(std::string_view name) const;
    // Location of a uniform, -1 when the program does not use it.
    int location(std::string_view name) const;
    // Number of texture units the samplers use (units 0 .. n-1).
    int textureUnitCount() const { return textureUnits_; }

private:
    Shader() = default;
    void readUniforms();

    std::string name_;
    std::string fileName_;
    std::vector<std::string> defines_;
    std::uint64_t contextId_ = 0;
    std::uint32_t program_ = 0;
    std::vector<ShaderUniform> uniforms_;
    std::unordered_map<std::string, std::size_t> byName_;
    int textureUnits_ = 0;
};

// Compiled shaders by name: each is compiled once, on first get().
class ShaderLibrary {
public:
    explicit ShaderLibrary(ShaderLoader loader);

    // Loader for the files of one folder: name "unlit" reads <folder>/unlit.glsl, a name
    // ending in ".glsl" is taken as it is. Error messages name <folder>/<file> as given
    // (pass a relative folder to get relative names).
    static ShaderLoader directoryLoader(std::filesystem::path folder);

    // The compiled shader; throws as Shader::compile does (and compiles again on the
    // next get() after a failure).
    std::shared_ptr<Shader> get(const std::string& name);
    bool isLoaded(const std::string& name) const { return shaders_.count(name) != 0; }
    const ShaderLoader& loader() const { return loader_; }
    // Drops every compiled shader (materials keep theirs alive).
    void clear() { shaders_.clear(); }

private:
    ShaderLoader loader_;
    std::unordered_map<std::string, std::shared_ptr<Shader>> shaders_;
};

}  // namespace halocast
