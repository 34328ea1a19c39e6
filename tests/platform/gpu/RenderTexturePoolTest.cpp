/*
 * Checks that RenderTexturePool reuses a released texture only for a request with the same size,
 * depth and format. getTemporary hands out a matching free texture or makes a new one, and
 * releaseTemporary moves it from the in-use set to the free set. The three counters show which
 * happened: createdCount rises only when nothing free matches. The last test covers the
 * descriptions that the RenderTexture constructor refuses.
 */
#include "platform/gpu/RenderTexturePool.h"

#include <gtest/gtest.h>

namespace halocast {
namespace {

TEST(RenderTexturePoolTest, ReleasedTextureIsHandedOutAgain) {
    RenderTexturePool pool;
    auto a = pool.getTemporary(256, 128, 24, RenderTextureFormat::ARGB32);
    EXPECT_EQ(pool.createdCount(), 1u);
    EXPECT_EQ(pool.inUseCount(), 1u);
    pool.releaseTemporary(a);
    EXPECT_EQ(pool.freeCount(), 1u);
    EXPECT_EQ(pool.inUseCount(), 0u);
    auto b = pool.getTemporary(256, 128, 24, RenderTextureFormat::ARGB32);
    // Compares shared pointers, so this means the very same object and not merely an equal
    // description.
    EXPECT_EQ(a, b);
    EXPECT_EQ(pool.createdCount(), 1u);
    EXPECT_EQ(pool.freeCount(), 0u);
}

TEST(RenderTexturePoolTest, TexturesInUseAreNotShared) {
    RenderTexturePool pool;
    auto a = pool.getTemporary(64, 64);
    auto b = pool.getTemporary(64, 64);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.createdCount(), 2u);
    EXPECT_EQ(pool.inUseCount(), 2u);
}

TEST(RenderTexturePoolTest, ReleasingTwiceOrForeignTexturesIsIgnored) {
    RenderTexturePool pool;
    auto a = pool.getTemporary(64, 64);
    pool.releaseTemporary(a);
    // If a second release were counted, one texture would be free twice and could be handed to two
    // users at once. A texture made outside the pool and a null pointer must also leave both
    // counts alone.
    pool.releaseTemporary(a);
    pool.releaseTemporary(std::make_shared<RenderTexture>(64, 64, 0));
    pool.releaseTemporary(nullptr);
    EXPECT_EQ(pool.freeCount(), 1u);
    EXPECT_EQ(pool.inUseCount(), 0u);
}

// Each case differs from the released 128 by 64, 24-bit, ARGB32 texture in exactly one field, so a
// failure names the field that the pool's match overlooks.
struct KeyCase {
    const char* name;
    RenderTextureDesc other;
};

class RenderTexturePoolKeyTest : public ::testing::TestWithParam<KeyCase> {};

// A free texture that differs in any of size, depth or format is not reused.
TEST_P(RenderTexturePoolKeyTest, DifferentDescriptionGetsADifferentTexture) {
    RenderTexturePool pool;
    auto first = pool.getTemporary(128, 64, 24, RenderTextureFormat::ARGB32);
    pool.releaseTemporary(first);
    const RenderTextureDesc& d = GetParam().other;
    auto second = pool.getTemporary(d.width, d.height, d.depthBits, d.format);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->desc(), d);
    EXPECT_EQ(pool.createdCount(), 2u);
    // The free texture is the first one, passed over by the second request but kept for a later
    // match.
    EXPECT_EQ(pool.freeCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Keys, RenderTexturePoolKeyTest,
                         ::testing::Values(KeyCase{"Width", {129, 64, 24, RenderTextureFormat::ARGB32}},
                                           KeyCase{"Height", {128, 65, 24, RenderTextureFormat::ARGB32}},
                                           KeyCase{"Depth", {128, 64, 0, RenderTextureFormat::ARGB32}},
                                           KeyCase{"Format", {128, 64, 24, RenderTextureFormat::ARGBHalf}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RenderTexturePoolTest, ReleaseFreeDropsOnlyFreeTextures) {
    RenderTexturePool pool;
    auto a = pool.getTemporary(32, 32);
    auto b = pool.getTemporary(32, 32);
    pool.releaseTemporary(a);
    pool.releaseFree();
    EXPECT_EQ(pool.freeCount(), 0u);
    EXPECT_EQ(pool.inUseCount(), 1u);
    auto c = pool.getTemporary(32, 32);
    // The local a still owns the dropped texture, so its address cannot be used again for c, and
    // unequal pointers prove that c is a new object.
    EXPECT_NE(c, a);
}

TEST(RenderTextureTest, RejectsBadDescriptions) {
    EXPECT_THROW(RenderTexture(0, 4, 0), std::invalid_argument);
    EXPECT_THROW(RenderTexture(4, -1, 0), std::invalid_argument);
    // Sixteen depth bits are refused, whereas 0 and 24 are accepted elsewhere in these tests.
    EXPECT_THROW(RenderTexture(4, 4, 16), std::invalid_argument);
}

}  // namespace
}  // namespace halocast
