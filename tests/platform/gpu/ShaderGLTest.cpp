/*
 * Checks how shader files become GL programs and what is reported when they do not. Sources reach
 * the code under test through loader functions, so the tests can supply broken text, count loads
 * or pass one fixed source. A ShaderLibrary turns a name into a compiled shader and remembers it,
 * while the reflection and material tests call Shader::compile directly and inspect the result.
 * Each test calls test::gpu() before it compiles anything, because GL calls need a current
 * context.
 */
#include "platform/gpu/Shader.h"

#include <gtest/gtest.h>

#include "GpuTestSupport.h"
#include "platform/assets/MaterialFile.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/Material.h"

#include <nlohmann/json.hpp>

namespace halocast {
namespace {

// Both stages share this one source and are told apart by the VERTEX and FRAGMENT macros. The
// fragment main reads all four of its uniforms on purpose: a driver may drop an unused uniform
// when linking, and the reflection test would then not find it.
const char* kGood = R"(uniform mat4 hc_ObjectToClip;
#ifdef VERTEX
in vec3 hc_Position;
void main() { gl_Position = hc_ObjectToClip * vec4(hc_Position, 1.0); }
#endif
#ifdef FRAGMENT
uniform vec4 _Color = vec4(0.25, 0.5, 0.75, 1.0);
uniform int _Mode = 3;
uniform sampler2D _MainTex;
uniform sampler2D _Second;
out vec4 hc_FragColor;
void main() { hc_FragColor = _Color * float(_Mode) * texture(_MainTex, vec2(0.5)) * texture(_Second, vec2(0.5)); }
#endif
)";

struct ErrorCase {
    const char* name;
    std::map<std::string, std::string> files;
    std::string shader;
    std::string expectedPrefix;  // "<file>:<line>:"
};

class ShaderErrorGLTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ShaderErrorGLTest, CompileErrorNamesFileAndLine) {
    test::gpu();
    const ErrorCase& c = GetParam();
    // The map key decides the name in the message: "broken" is reported as memory/broken.glsl and
    // "lib.glsl" as memory/lib.glsl.
    ShaderLibrary library(test::shaderLoader(c.files));
    try {
        library.get(c.shader);
        FAIL() << "compiled a broken shader";
    } catch (const GpuError& e) {
        const std::string what = e.what();
        // Searching backwards from position 0 can match only at the start, so this is a
        // starts-with test.
        EXPECT_EQ(what.rfind(c.expectedPrefix, 0), 0u) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << "one line: " << what;
        EXPECT_GT(what.size(), c.expectedPrefix.size() + 3) << "carries the driver's reason: " << what;
    }
    // A failed compile must not leave an entry behind under the name.
    EXPECT_FALSE(library.isLoaded(c.shader));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShaderErrorGLTest,
    ::testing::Values(
        ErrorCase{"FragmentStage",
                  {{"broken",
                    "#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n#ifdef FRAGMENT\n"
                    "out vec4 c;\nvoid main() {\n    c = foo;\n}\n#endif\n"}},
                  "broken",
                  "memory/broken.glsl:7:"},
        ErrorCase{"VertexStage",
                  {{"broken",
                    "// a comment\n#ifdef VERTEX\nvoid main() {\n  gl_Position = vec4(undeclaredThing);\n}\n"
                    "#endif\n#ifdef FRAGMENT\nout vec4 c; void main() { c = vec4(1.0); }\n#endif\n"}},
                  "broken",
                  "memory/broken.glsl:4:"},
        ErrorCase{"InsideAnInclude",
                  {{"broken",
                    "#include \"lib.glsl\"\n#ifdef VERTEX\nvoid main() { gl_Position = vec4(f()); }\n#endif\n"
                    "#ifdef FRAGMENT\nout vec4 c; void main() { c = vec4(f()); }\n#endif\n"},
                   {"lib.glsl", "float f() {\n  return 1.0;\n}\nfloat g() { return nope; }\n"}},
                  "broken",
                  "memory/lib.glsl:4:"},
        ErrorCase{"AfterAnInclude",
                  {{"broken",
                    "#include \"lib.glsl\"\n#ifdef VERTEX\nvoid main() { gl_Position = vec4(f()); }\n#endif\n"
                    "#ifdef FRAGMENT\nout vec4 c; void main() { c = vec4(f(), missing); }\n#endif\n"},
                   {"lib.glsl", "float f() {\n  return 1.0;\n}\n"}},
                  "broken",
                  "memory/broken.glsl:6:"},
        ErrorCase{"OwnVersionLine",
                  {{"broken",
                    "#version 330 core\n#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
                    "#ifdef FRAGMENT\nout vec4 c;\nvoid main() { c = vec4(1.0) * oops; }\n#endif\n"}},
                  "broken",
                  "memory/broken.glsl:7:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShaderGLTest, MissingFileSaysWhichFile) {
    test::gpu();
    ShaderLibrary library(test::shaderLoader());
    try {
        library.get("no_such_shader");
        FAIL();
    } catch (const GpuError& e) {
        EXPECT_NE(std::string(e.what()).find("no_such_shader.glsl"), std::string::npos) << e.what();
    }
}

TEST(ShaderGLTest, LibraryCompilesEachNameOnce) {
    test::gpu();
    int loads = 0;
    // Counts its calls, so that a second get of the same name shows up if it reads the source
    // again.
    ShaderLibrary library([&](const std::string& name) {
        ++loads;
        return ShaderSource{kGood, name + ".glsl"};
    });
    auto a = library.get("good");
    auto b = library.get("good");
    EXPECT_EQ(a, b);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(library.isLoaded("good"));
}

TEST(ShaderGLTest, ReflectsUniformsWithInitialValuesAndTextureUnits) {
    test::gpu();
    auto shader = Shader::compile("good", [](const std::string&) { return ShaderSource{kGood, "good.glsl"}; });
    const ShaderUniform* color = shader->findUniform("_Color");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->type, UniformType::Vec4);
    // Element 1 is the green 0.5 of (0.25, 0.5, 0.75, 1.0), which differs from its neighbours, so
    // a shifted read would fail.
    EXPECT_FLOAT_EQ(color->initial[1], 0.5f);
    const ShaderUniform* mode = shader->findUniform("_Mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->type, UniformType::Int);
    EXPECT_FLOAT_EQ(mode->initial[0], 3.f);
    const ShaderUniform* a = shader->findUniform("_MainTex");
    const ShaderUniform* b = shader->findUniform("_Second");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->textureUnit, b->textureUnit);
    // Only the two samplers take a unit; the matrix, the colour and the int do not count.
    EXPECT_EQ(shader->textureUnitCount(), 2);
    EXPECT_GE(shader->location("hc_ObjectToClip"), 0);
    EXPECT_EQ(shader->location("_NotThere"), -1);
}

TEST(ShaderGLTest, MaterialJsonStoresIntsForIntUniforms) {
    test::gpu();
    auto shader = Shader::compile("good", [](const std::string&) { return ShaderSource{kGood, "good.glsl"}; });
    // Both properties are the JSON number 2. The shader declares _Mode as an int, so it is stored
    // as one; it has no _Other, which falls back to float.
    auto m = materialFromJson(nlohmann::json::parse(R"({"shader": "good", "properties": {"_Mode": 2, "_Other": 2}})"),
                              "m", [&](const std::string&) { return shader; });
    EXPECT_TRUE(std::holds_alternative<int>(*m->find("_Mode")));
    EXPECT_TRUE(std::holds_alternative<float>(*m->find("_Other")));
    EXPECT_EQ(m->shader(), shader);
}

// Every shader the renderer and the resource store rely on compiles.
class BuiltInShaderGLTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BuiltInShaderGLTest, Compiles) {
    test::gpu();
    ShaderLibrary library(test::shaderLoader());
    EXPECT_NE(library.get(GetParam())->program(), 0u);
}

// The parameter is both the name passed to the library and the test's name, which gtest limits to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shaders, BuiltInShaderGLTest, ::testing::Values("standard", "unlit", "sky", "blit", "ui"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace halocast
