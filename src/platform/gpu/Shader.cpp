/*
 * Turns the text of a GLSL file into a linked OpenGL program and records the uniforms the program
 * uses. The loaded text goes through expand(), which pastes includes and sets aside the version;
 * the same assembled body is then compiled once per stage behind a different prelude, linked, and
 * queried by readUniforms(). The list of pasted file names travels along with the text, so that a
 * line number in a driver log can be turned back into a file and line. Loading, compiling and
 * linking report failure by throwing, with the GL objects made so far released on the way out. The
 * library part keeps successful results by name.
 */
#include "platform/gpu/Shader.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "platform/gpu/GlCommon.h"

namespace halocast {

namespace {

// One stage's source, assembled from the file and its includes; files[i] is the name
// of the i-th file pasted in. The #line directives number the lines of file i from
// i * kLineStride + 1, so a driver's line number tells the file as well: drivers do not
// all report the source-string number of #line reliably (Mesa gives 0 for some errors).
constexpr long kLineStride = 100000;

struct Assembled {
    std::string text;
    std::vector<std::string> files;
};

// Strips blanks, tabs and carriage returns from both ends. A string made only of those comes back
// empty, which the log readers below rely on to skip blank lines.
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Appends one file to `out`, recursing at include lines. Matching is purely textual: an include
// inside an inactive #ifdef is still loaded and pasted, and a file included twice is pasted twice
// under two indices. `version` is written only for the outermost file.
void expand(const ShaderSource& source, const ShaderLoader& loader, Assembled& out, int depth, std::string& version) {
    if (depth > 16) throw GpuError(source.fileName + ": includes nest deeper than 16 (an include cycle?)");
    const int index = int(out.files.size());
    out.files.push_back(source.fileName);
    const long first = long(index) * kLineStride;
    out.text += "#line " + std::to_string(first + 1) + "\n";
    std::istringstream in(source.text);
    std::string line;
    int number = 0;
    static const std::regex includeRe(R"re(^\s*#\s*include\s+"([^"]+)"\s*$)re");
    static const std::regex versionRe(R"(^\s*#\s*version\s+(.*)$)");
    std::smatch m;
    while (std::getline(in, line)) {
        ++number;
        // std::getline leaves the '\r' of a CRLF file in place. The dot in versionRe does not
        // match a carriage return, so without this step a #version line from such a file would not
        // be recognised.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (std::regex_match(line, m, includeRe)) {
            ShaderSource included = loader(m[1].str());
            expand(included, loader, out, depth + 1, version);
            out.text += "#line " + std::to_string(first + number + 1) + "\n";
            continue;
        }
        // GLSL wants #version ahead of everything but comments and blanks, so the line can't stay
        // in the body, which comes after the prelude's defines. An empty line takes its place to
        // keep the numbering. A version line in an included file is dropped without effect.
        if (std::regex_match(line, m, versionRe)) {
            if (depth == 0) version = trimmed(m[1].str());
            out.text += "\n";
            continue;
        }
        out.text += line;
        out.text += '\n';
    }
}

// "<file>:<line>: <message>" for the first error in a driver log.
std::string firstError(const std::string& log, const std::vector<std::string>& files, const std::string& fallbackFile,
                       const char* stage) {
    // The three log formats differ in punctuation, but in each pattern group 2 is the line number
    // and group 3 the message. A new pattern must keep that order. Group 1, the source-string
    // number, is matched but not used.
    static const std::regex mesa(R"(^\s*(\d+):(\d+)\(\d+\):\s*error:\s*(.*)$)");
    static const std::regex nvidia(R"(^\s*(\d+)\((\d+)\)\s*:\s*error\s*\w*:\s*(.*)$)");
    static const std::regex generic(R"(^\s*ERROR:\s*(\d+):(\d+):\s*(.*)$)");
    std::istringstream in(log);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, mesa) || std::regex_match(line, m, nvidia) ||
            std::regex_match(line, m, generic)) {
            const long reported = std::stol(m[2].str());
            const std::size_t index = std::size_t(reported / kLineStride);
            const std::string& file = index < files.size() ? files[index] : fallbackFile;
            return file + ":" + std::to_string(reported % kLineStride) + ": " + trimmed(m[3].str());
        }
    }
    // No line had a known format, so the first line of the log that isn't blank is quoted instead,
    // without a line number.
    std::string first;
    std::istringstream again(log);
    while (std::getline(again, first) && trimmed(first).empty()) {
    }
    return fallbackFile + ": " + stage + " stage does not compile: " + trimmed(first);
}

// Bools count as Int because both are set with glUniform1i. Types that fall to Other,
// sampler2DShadow among them, get no value from a material.
UniformType uniformTypeOf(GLenum t) {
    switch (t) {
        case GL_FLOAT: return UniformType::Float;
        case GL_FLOAT_VEC2: return UniformType::Vec2;
        case GL_FLOAT_VEC3: return UniformType::Vec3;
        case GL_FLOAT_VEC4: return UniformType::Vec4;
        case GL_INT:
        case GL_BOOL: return UniformType::Int;
        case GL_FLOAT_MAT3: return UniformType::Mat3;
        case GL_FLOAT_MAT4: return UniformType::Mat4;
        case GL_SAMPLER_2D: return UniformType::Sampler2D;
        default: return UniformType::Other;
    }
}

// Compiles one stage and returns its shader object, which the caller must delete. `files` and
// `fileName` serve only to word the error; on failure the object is deleted before the throw.
GLuint compileStage(GLenum stage, const std::string& text, const Assembled& files, const std::string& fileName) {
    GLuint s = glCreateShader(stage);
    const char* src = text.c_str();
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(s, GL_INFO_LOG_LENGTH, &length);
        // The length GL reports includes the terminating zero and is 0 when there is no log, so at
        // least one character is reserved.
        std::string log(std::size_t(std::max(length, 1)), '\0');
        glGetShaderInfoLog(s, length, nullptr, log.data());
        glDeleteShader(s);
        throw GpuError(firstError(log, files.files, fileName, stage == GL_VERTEX_SHADER ? "vertex" : "fragment"));
    }
    return s;
}

// Links `vs` and `fs` into `program` with the engine's attribute locations; the stages
// are deleted either way. Throws GpuError naming `fileName` when linking fails.
void link(GLuint program, GLuint vs, GLuint fs, const std::string& fileName) {
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Attribute bindings take effect at the next link, so they must come before glLinkProgram.
    // Fixed numbers let one mesh vertex layout serve different programs.
    glBindAttribLocation(program, 0, "hc_Position");
    glBindAttribLocation(program, 1, "hc_Normal");
    glBindAttribLocation(program, 2, "hc_TexCoord");
    glBindAttribLocation(program, 3, "hc_Color");
    glBindAttribLocation(program, 4, "hc_Tangent");
    glBindAttribLocation(program, 5, "hc_TexCoord1");
    glLinkProgram(program);
    // Deleting a shader that is still attached only marks it for deletion. Detaching first lets it
    // go at once, and the linked program no longer needs it.
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return;
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    std::istringstream in(log);
    std::string first;
    while (std::getline(in, first) && trimmed(first).empty()) {
    }
    throw GpuError(fileName + ": link failed: " + trimmed(first));
}

}  // namespace

std::shared_ptr<Shader> Shader::compile(const std::string& name, const ShaderLoader& loader,
                                        const std::vector<std::string>& defines) {
    GpuContext& ctx = gl::requireContext("Shader::compile");
    // The loader and expand() can throw, and both run before the first GL object exists, so there
    // is nothing to release in that case.
    const ShaderSource source = loader(name);
    Assembled body;
    std::string version = "330 core";
    expand(source, loader, body, 0, version);

    const std::string prelude = std::string("#version ") + version + "\n";
    std::string clip = ctx.hasClipControl() ? "#define HC_DEPTH_ZERO_TO_ONE 1\n" : "";
    // A define "HC_SHADOW_FILTER" becomes "#define HC_SHADOW_FILTER 1", seen by both stages.
    for (const std::string& d : defines) clip += "#define " + d + " 1\n";
    const GLuint vs = compileStage(GL_VERTEX_SHADER, prelude + "#define VERTEX 1\n" + clip + body.text, body,
                                   source.fileName);
    GLuint fs = 0;
    // The vertex stage is a bare GL name with no owner yet, so a failing fragment stage has to
    // delete it here.
    try {
        fs = compileStage(GL_FRAGMENT_SHADER, prelude + "#define FRAGMENT 1\n" + clip + body.text, body,
                          source.fileName);
    } catch (...) {
        glDeleteShader(vs);
        throw;
    }

    // The constructor is private, which rules out std::make_shared. From here on the object owns
    // the program: if link() or a later step throws, ~Shader() deletes it, which is why contextId_
    // is set before the program is created.
    std::shared_ptr<Shader> shader(new Shader());
    shader->name_ = name;
    shader->fileName_ = source.fileName;
    shader->defines_ = defines;
    shader->contextId_ = ctx.id();
    shader->program_ = glCreateProgram();
    link(shader->program_, vs, fs, source.fileName);
    shader->readUniforms();
    gl::check(("Shader::compile(" + name + ")").c_str());
    return shader;
}

// The active uniforms of the linked program, with their initial values; samplers get
// texture units 0, 1, ... in the driver's order.
void Shader::readUniforms() {
    const GLuint program = program_;
    GLint count = 0, maxName = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxName);
    // glUniform1i below writes to the program in use, so it must be bound before samplers get
    // their units.
    glUseProgram(program);
    std::vector<char> buffer(std::size_t(std::max(maxName, 1)));
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        GLsizei length = 0;
        glGetActiveUniform(program, GLuint(i), GLsizei(buffer.size()), &length, &size, &type, buffer.data());
        std::string uniformName(buffer.data(), std::size_t(length));
        const GLint location = glGetUniformLocation(program, uniformName.c_str());
        if (location < 0) continue;  // inside a uniform block
        // Arrays are reported as "hc_LightPosition[0]"; cutting at the bracket lets callers look
        // them up by plain name. The location was queried with the full name first.
        if (auto bracket = uniformName.find('['); bracket != std::string::npos) uniformName.resize(bracket);
        ShaderUniform u{uniformName, uniformTypeOf(type), location, size, -1};
        // Shadow samplers have type Other but still need a unit of their own, because samplers of
        // different types must not share one when drawing.
        if (u.type == UniformType::Sampler2D || type == GL_SAMPLER_2D_SHADOW) {
            u.textureUnit = textureUnits_++;
            glUniform1i(location, u.textureUnit);
        } else if (u.type == UniformType::Int) {
            GLint value = 0;
            glGetUniformiv(program, location, &value);
            u.initial[0] = float(value);
        } else if (u.type != UniformType::Other) {
            glGetUniformfv(program, location, u.initial);
        }
        // Stores an index rather than a pointer, since uniforms_ may reallocate as it grows.
        byName_[u.name] = uniforms_.size();
        uniforms_.push_back(std::move(u));
    }
    // Not the previously bound program: it may be one deleted while bound, which would
    // be freed (and invalid) the moment it is unbound.
    glUseProgram(0);
}

Shader::~Shader() {
    // A program name has meaning only in the context that made it; elsewhere the same number could
    // be another object, hence the ownership check.
    if (gl::ownsNames(contextId_) && program_) glDeleteProgram(program_);
}

const ShaderUniform* Shader::findUniform(std::string_view name) const {
    auto it = byName_.find(std::string(name));
    // The pointer goes into uniforms_, which is filled once during compile, so it holds for as
    // long as the shader lives.
    return it == byName_.end() ? nullptr : &uniforms_[it->second];
}

int Shader::location(std::string_view name) const {
    const ShaderUniform* u = findUniform(name);
    // OpenGL silently ignores writes to location -1, so callers can set a uniform the program
    // lacks without checking.
    return u ? u->location : -1;
}

ShaderLibrary::ShaderLibrary(ShaderLoader loader) : loader_(std::move(loader)) {}

ShaderLoader ShaderLibrary::directoryLoader(std::filesystem::path folder) {
    return [folder = std::move(folder)](const std::string& name) {
        std::string file = name;
        // The size test comes first because a name shorter than five characters would make size()
        // - 5 wrap around. "unlit" becomes "unlit.glsl", while "lighting.glsl" stays as it is.
        if (file.size() < 5 || file.compare(file.size() - 5, 5, ".glsl") != 0) file += ".glsl";
        const std::filesystem::path path = folder / file;
        std::ifstream in(path, std::ios::binary);
        if (!in) throw GpuError("shader \"" + name + "\" not found: no file " + path.string());
        std::ostringstream text;
        text << in.rdbuf();
        return ShaderSource{text.str(), path.string()};
    };
}

// The name as given is the key, so "unlit" and "unlit.glsl" are separate entries. The entry is
// added only after compile() returns, so a failure leaves nothing behind. Variants with defines do
// not pass through here.
std::shared_ptr<Shader> ShaderLibrary::get(const std::string& name) {
    auto it = shaders_.find(name);
    if (it != shaders_.end()) return it->second;
    auto shader = Shader::compile(name, loader_);
    shaders_.emplace(name, shader);
    return shader;
}

}  // namespace halocast
