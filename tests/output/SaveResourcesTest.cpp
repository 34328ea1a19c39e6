// SaveResources: copies that are exact and reuse the buffers given back, at most
// kSpareCopies of them kept.

#include "output/SaveResources.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

using namespace halocast;

namespace {

Image numbered(int width, int height, PixelFormat format) {
    Image image(width, height, format);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = std::uint8_t(i * 7 + i / 251);
    return image;
}

TEST(SaveResources, CopiesAreExactInEveryFormat) {
    SaveResources saves;
    // Sizes around the copy's block of 256 KiB: below, exactly one, and across several.
    for (auto [w, h, f] : {std::tuple{3, 5, PixelFormat::RGB8}, std::tuple{256, 256, PixelFormat::RGBA8},
                           std::tuple{1000, 700, PixelFormat::RGBA16F}}) {
        const Image source = numbered(w, h, f);
        const Image copy = saves.copyOf(source);
        EXPECT_EQ(copy.width, w);
        EXPECT_EQ(copy.height, h);
        EXPECT_EQ(copy.format, f);
        EXPECT_TRUE(copy.pixels == source.pixels) << w << "x" << h;
    }
}

TEST(SaveResources, ABufferGivenBackIsReusedForTheNextCopy) {
    SaveResources saves;
    const Image first = numbered(640, 480, PixelFormat::RGBA16F);
    Image copy = saves.copyOf(first);
    const std::uint8_t* buffer = copy.pixels.data();
    // Given back from another thread, as a worker does once it has encoded.
    std::thread([&] { saves.giveBack(std::move(copy)); }).join();
    EXPECT_EQ(saves.spareCount(), 1u);

    const Image second = numbered(320, 480, PixelFormat::RGBA16F);  // smaller: fits the spare
    const Image again = saves.copyOf(second);
    EXPECT_EQ(again.pixels.data(), buffer);
    EXPECT_TRUE(again.pixels == second.pixels) << "the old pixels must not show through";
    EXPECT_EQ(saves.spareCount(), 0u);
}

TEST(SaveResources, KeepsAtMostTheSpareCopiesItPromises) {
    SaveResources saves;
    const Image source = numbered(64, 64, PixelFormat::RGB8);
    for (std::size_t i = 0; i < SaveResources::kSpareCopies + 3; ++i) saves.giveBack(saves.copyOf(source));
    EXPECT_EQ(saves.spareCount(), 1u);  // each copy took the spare the last one gave back
    std::vector<Image> copies;
    for (std::size_t i = 0; i < SaveResources::kSpareCopies + 3; ++i) copies.push_back(saves.copyOf(source));
    for (Image& c : copies) saves.giveBack(std::move(c));
    EXPECT_EQ(saves.spareCount(), SaveResources::kSpareCopies);
}

}  // namespace
