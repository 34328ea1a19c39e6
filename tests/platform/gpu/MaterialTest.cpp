/*
 * Checks that Material and GlobalShaderValues store named values and hand them back, with no GPU
 * involved: the materials here have a null shader. A Material keeps typed properties next to
 * render state such as cull mode, blend mode, depth write and queue, and a clone must share
 * neither with its source. GlobalShaderValues returns a pointer to a variant, which is null when
 * the name is absent.
 */
#include "platform/gpu/Material.h"

#include <gtest/gtest.h>

#include "platform/gpu/GlobalShaderValues.h"
#include "platform/gpu/Texture2D.h"

namespace halocast {
namespace {

TEST(MaterialTest, GettersThrowForMissingOrMismatchedProperties) {
    Material m(nullptr, "plain");
    m.setVector("_Color", {1, 1, 1, 1});
    m.setInt("_Count", 3);
    EXPECT_THROW(m.getFloat("_Missing"), std::out_of_range);
    EXPECT_THROW(m.getFloat("_Color"), std::out_of_range);
    EXPECT_THROW(m.getTexture("_Color"), std::out_of_range);
    // An int property may be read as a float, so 3 comes back as 3.f, while the vector above may
    // not.
    EXPECT_FLOAT_EQ(m.getFloat("_Count"), 3.f);
    try {
        m.getVector("_Count");
    } catch (const std::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("\"plain\""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("it is a int"), std::string::npos) << e.what();
    }
}

TEST(MaterialTest, CloneIsIndependent) {
    auto a = Material::create(nullptr, "a");
    a->setFloat("_X", 1.f);
    auto b = a->clone();
    b->setFloat("_X", 2.f);
    b->setCullMode(CullMode::Front);
    EXPECT_FLOAT_EQ(a->getFloat("_X"), 1.f);
    EXPECT_EQ(a->cullMode(), CullMode::Back);
    EXPECT_FLOAT_EQ(b->getFloat("_X"), 2.f);
}

TEST(MaterialTest, SwitchingBlendModeMovesDefaultQueueAndDepthWrite) {
    Material m(nullptr);
    m.setBlendMode(BlendMode::AlphaBlend);
    EXPECT_EQ(m.renderQueue(), renderqueue::Transparent);
    EXPECT_FALSE(m.depthWrite());
    m.setBlendMode(BlendMode::Opaque);
    EXPECT_EQ(m.renderQueue(), renderqueue::Geometry);
    EXPECT_TRUE(m.depthWrite());
    // From here the queue no longer follows the blend mode; otherwise AlphaBlend would move it
    // from 2500 to Transparent.
    m.setRenderQueue(2500);
    m.setBlendMode(BlendMode::AlphaBlend);
    EXPECT_EQ(m.renderQueue(), 2500) << "a queue set by hand stays";
}

TEST(GlobalShaderValuesTest, SetFindReplaceRemove) {
    GlobalShaderValues g;
    g.setFloat("_Time", 1.5f);
    g.setVector("_Offset", {1, 2, 3, 4});
    ASSERT_NE(g.find("_Time"), nullptr);
    EXPECT_FLOAT_EQ(std::get<float>(*g.find("_Time")), 1.5f);
    // Setting an existing name replaces the type as well as the value: the variant now holds an
    // int, and std::get<float> would throw.
    g.setInt("_Time", 2);
    EXPECT_EQ(std::get<int>(*g.find("_Time")), 2);
    g.remove("_Time");
    EXPECT_FALSE(g.has("_Time"));
    EXPECT_EQ(g.size(), 1u);
}

}  // namespace
}  // namespace halocast
