// Material files: properties, state and the errors of malformed descriptions.

#include "platform/assets/MaterialFile.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/gpu/Material.h"
#include "platform/gpu/Texture2D.h"

namespace halocast {
namespace {

// Materials need no GPU: a null shader stands in for one.
const ShaderResolver kNoShader = [](const std::string&) { return std::shared_ptr<Shader>(); };

// Reads one description that mixes the kinds of property value and checks each through the
// matching getter, then the render state, including what the blend mode sets by itself.
TEST(MaterialFileTest, ReadsPropertiesAndState) {
    // Records the names the shader resolver is asked for; comparing the whole list later shows it
    // was asked exactly once.
    std::vector<std::string> asked;
    auto texture = std::make_shared<Texture2D>(2, 2);
    const auto j = nlohmann::json::parse(R"({
        "shader": "unlit",
        "properties": {"_Color": [1, 0.5, 0.25, 1], "_MainTex": null, "_Glossiness": 0.5,
                       "_Rgb": [0.1, 0.2, 0.3], "_Mask": "Textures/mask.png", "_Flag": true,
                       "_M": [1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1]},
        "blend": "alpha", "cull": "off", "depthTest": "always"
    })");
    auto m = materialFromJson(
        j, "RTs/Materials/FL",
        [&](const std::string& name) {
            asked.push_back(name);
            return std::shared_ptr<Shader>();
        },
        [&](const std::string& path) {
            // The null "_MainTex" must not reach this resolver, since any path but the mask's
            // fails here.
            EXPECT_EQ(path, "Textures/mask.png");
            return texture;
        });
    EXPECT_EQ(asked, std::vector<std::string>{"unlit"});
    EXPECT_EQ(m->name(), "RTs/Materials/FL");
    EXPECT_EQ(m->getColor("_Color"), glm::vec4(1, 0.5f, 0.25f, 1));
    // Three numbers are filled up to four with a w of 1.
    EXPECT_EQ(m->getVector("_Rgb"), glm::vec4(0.1f, 0.2f, 0.3f, 1));
    EXPECT_FLOAT_EQ(m->getFloat("_Glossiness"), 0.5f);
    // A null texture still counts as a property that is set: it is present, but its texture is
    // null.
    EXPECT_TRUE(m->hasProperty("_MainTex"));
    EXPECT_EQ(m->getTexture("_MainTex"), nullptr);
    EXPECT_EQ(m->getTexture("_Mask"), texture);
    EXPECT_EQ(m->getInt("_Flag"), 1);
    // The 16 numbers are read column by column, so the last four, 5, 6, 7, 1, form column 3, the
    // translation.
    EXPECT_EQ(m->getMatrix("_M")[3], glm::vec4(5, 6, 7, 1));
    EXPECT_EQ(m->blendMode(), BlendMode::AlphaBlend);
    // The description names neither a queue nor depthWrite; both this queue and the disabled depth
    // writes come from "blend": "alpha".
    EXPECT_EQ(m->renderQueue(), renderqueue::Transparent);
    EXPECT_FALSE(m->depthWrite());
    EXPECT_EQ(m->cullMode(), CullMode::Off);
    EXPECT_EQ(m->depthTest(), DepthTest::Always);
}

// Alpha blending alone would give the Transparent queue and no depth writes, as the test above
// shows. Values written in the file must survive that, whatever order the fields are handled in.
TEST(MaterialFileTest, ExplicitQueueAndDepthWriteWinOverBlendDefaults) {
    const auto j = nlohmann::json::parse(
        R"({"depthWrite": true, "renderQueue": 2450, "blend": "alpha", "shader": "standard"})");
    auto m = materialFromJson(j, "m", kNoShader);
    EXPECT_EQ(m->renderQueue(), 2450);
    EXPECT_TRUE(m->depthWrite());
}

struct BadJson {
    const char* name;
    const char* json;
    const char* expected;  // part of the message
};

class MaterialFileBadJsonTest : public ::testing::TestWithParam<BadJson> {};

TEST_P(MaterialFileBadJsonTest, ErrorNamesMaterialPathAndReason) {
    // Parsing happens inside the try, but a JSON syntax error is not a MaterialFileError and would
    // escape it, so each case must be well-formed JSON.
    try {
        materialFromJson(nlohmann::json::parse(GetParam().json), "Materials/VRAA", kNoShader);
        FAIL() << "accepted " << GetParam().json;
    } catch (const MaterialFileError& e) {
        const std::string what = e.what();
        // The message must begin with the material's name as the caller passed it, since the JSON
        // does not hold one.
        EXPECT_EQ(what.rfind("material Materials/VRAA: ", 0), 0u) << what;
        EXPECT_NE(what.find(GetParam().expected), std::string::npos) << what;
    }
}

// Each expected text starts with the path of the offending value, "/" being the whole document.
// Five numbers is one more than a vector may have. The texture case relies on the test passing no
// texture resolver: with one, "a.png" would be looked up instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaterialFileBadJsonTest,
    ::testing::Values(BadJson{"NotAnObject", "[1, 2]", "/: expected an object"},
                      BadJson{"NoShader", R"({"properties": {}})", "/shader: expected the name"},
                      BadJson{"UnknownField", R"({"shader": "unlit", "colour": 1})", "/colour: unknown field"},
                      BadJson{"BadBlend", R"({"shader": "unlit", "blend": "add"})", "/blend: expected"},
                      BadJson{"BadCull", R"({"shader": "unlit", "cull": 1})", "/cull: expected"},
                      BadJson{"BadQueue", R"({"shader": "unlit", "renderQueue": "late"})", "/renderQueue"},
                      BadJson{"LongVector", R"({"shader": "unlit", "properties": {"_C": [1,2,3,4,5]}})",
                              "/properties/_C: expected 1 to 4 numbers"},
                      BadJson{"NonNumericVector", R"({"shader": "unlit", "properties": {"_C": [1,"x"]}})",
                              "/properties/_C: expected numbers only"},
                      BadJson{"ObjectValue", R"({"shader": "unlit", "properties": {"_C": {"r": 1}}})",
                              "/properties/_C: expected a number"},
                      BadJson{"TextureWithoutResolver", R"({"shader": "unlit", "properties": {"_T": "a.png"}})",
                              "/properties/_T: texture paths cannot be resolved"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halocast
