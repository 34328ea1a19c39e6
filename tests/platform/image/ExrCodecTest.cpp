/*
 * Tests writing and reading OpenEXR images. Output of our encoder is decoded again, but also
 * opened with OpenEXR itself and parsed byte by byte, because a round trip alone would hide an
 * error that encoder and decoder share. Files written by OpenEXR then try the decoder on other
 * layouts. Row order matters throughout: an Image keeps its bottom row first while the file starts
 * with the top line, so file line y is image row height - 1 - y.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfCompressionAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "platform/image/ImageCodec.h"

namespace halocast {
namespace {

using test::halfAt;
using test::setHalf;

// Values that a careless path would change: signs, zero signs, subnormals, the
// largest half, infinities, a NaN and ordinary values above 1.
const Half kSpecial[] = {
    0x0000, 0x8000, 0x3C00,           0xC100 /* -2.5 */, 0x63D0 /* 1000 */, 0x7BFF /* 65504 */, 0x0001 /* 2^-24 */,
    0x03FF, 0x8001, 0x7C00 /* inf */, 0xFC00 /* -inf */, 0x7E00 /* NaN */,  0x2E66 /* 0.1 */,   0x3E00 /* 1.5 */};

// The step of 5 shares no factor with the 14 special values, so 14 successive samples of a row
// take all of them; pixel (0, 0) gets entries 0, 5, 10 and 1, that is 0, 65504, -inf and -0.
// Adding y keeps rows apart: without it a 7-pixel row, 28 samples or twice 14, would repeat
// exactly and a flipped image would pass.
Image specialHalfImage(int width, int height) {
    Image image(width, height, PixelFormat::RGBA16F);
    int i = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c, ++i) setHalf(image, x, y, c, kSpecial[(i * 5 + y) % std::size(kSpecial)]);
    return image;
}

TEST(ExrCodec, HalvesPassThroughBitForBit) {
    const Image image = specialHalfImage(7, 3);
    const EncodedImage exr = encodeExr(image);
    ASSERT_TRUE(exr.ok()) << exr.error;
    const DecodedImage back = decodeExr(exr.bytes);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_TRUE(test::samePixels(image, back.image));
}

// The file as OpenEXR itself reads it: uncompressed, four half channels, and line 0
// of the data window (the top) holding the Image's last row.
TEST(ExrCodec, FileIsUncompressedHalfRgbaTopRowFirst) {
    const Image image = specialHalfImage(5, 4);
    const EncodedImage exr = encodeExr(image);
    ASSERT_TRUE(exr.ok()) << exr.error;
    const auto path = test::scratchPath("halves.exr");
    test::writeFile(path, exr.bytes);

    Imf::InputFile file(path.c_str());
    const Imf::Header& header = file.header();
    EXPECT_EQ(header.compression(), Imf::NO_COMPRESSION);
    EXPECT_EQ(header.typedAttribute<Imf::CompressionAttribute>("compression").value(), Imf::NO_COMPRESSION);
    EXPECT_EQ(header.lineOrder(), Imf::INCREASING_Y);
    std::vector<std::string> names;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
        names.push_back(it.name());
        EXPECT_EQ(it.channel().type, Imf::HALF) << it.name();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "G", "R"}));
    // Window corners are inclusive, so 5 x 4 pixels end at (4, 3).
    EXPECT_EQ(header.dataWindow(), Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(4, 3)));
    EXPECT_EQ(header.displayWindow(), header.dataWindow());

    std::vector<Half> red(5 * 4);
    Imf::FrameBuffer frameBuffer;
    // The strides are 2 bytes from pixel to pixel and 5 x 2 = 10 from line to line. The buffer
    // start can serve as the base because the data window begins at (0, 0).
    frameBuffer.insert("R", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(red.data()), 2, 10));
    file.setFrameBuffer(frameBuffer);
    file.readPixels(0, 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(red[std::size_t(y * 5 + x)], halfAt(image, x, 3 - y, 0)) << "EXR line " << y << " x " << x;
}

// The lossless compressions: the header names the one asked for, as OpenEXR reads it,
// every half comes back bit for bit (also across the 16- and 32-line blocks of ZIP and
// PIZ, so the picture is taller than one block), and a smooth picture gets smaller.
struct CompressionCase {
    const char* name;
    ExrCompression compression;
    Imf::Compression header;
};
void PrintTo(const CompressionCase& c, std::ostream* os) { *os << c.name; }

class ExrCompressed : public ::testing::TestWithParam<CompressionCase> {};

TEST_P(ExrCompressed, IsLosslessAndNamedInTheHeader) {
    const CompressionCase& c = GetParam();
    // 70 lines make five ZIP blocks (four of 16 and one of 6) and three PIZ blocks (32, 32 and 6),
    // so full and partial blocks are both covered.
    Image image = specialHalfImage(37, 70);
    // The left half smooth, as rendered pictures are, so that compression has something to win.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < 18; ++x)
            for (int ch = 0; ch < 4; ++ch) setHalf(image, x, y, ch, floatToHalf(float(y) / 70.0f));
    // Encoded with the default argument: it is the size to beat and, for None, shows that the
    // default is the uncompressed form.
    const EncodedImage plain = encodeExr(image);
    const EncodedImage exr = encodeExr(image, c.compression);
    ASSERT_TRUE(exr.ok()) << exr.error;
    const auto path = test::scratchPath(std::string("compressed-") + c.name + ".exr");
    test::writeFile(path, exr.bytes);
    Imf::InputFile file(path.c_str());
    EXPECT_EQ(file.header().compression(), c.header);
    const DecodedImage back = decodeExr(exr.bytes);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_TRUE(test::samePixels(image, back.image));
    if (c.compression == ExrCompression::None)
        EXPECT_EQ(exr.bytes, plain.bytes);
    else
        EXPECT_LT(exr.bytes.size(), plain.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Compressions, ExrCompressed,
                         ::testing::Values(CompressionCase{"None", ExrCompression::None, Imf::NO_COMPRESSION},
                                           CompressionCase{"Zip", ExrCompression::Zip, Imf::ZIP_COMPRESSION},
                                           CompressionCase{"Piz", ExrCompression::Piz, Imf::PIZ_COMPRESSION}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExrCodec, CompressionNames) {
    EXPECT_EQ(exrCompressionNamed("none"), ExrCompression::None);
    EXPECT_EQ(exrCompressionNamed("zip"), ExrCompression::Zip);
    EXPECT_EQ(exrCompressionNamed("piz"), ExrCompression::Piz);
    // Matching is exact in case and length, and an unknown name gives nullopt instead of falling
    // back to None. "rle" is a real OpenEXR compression that this function does not offer.
    for (const char* bad : {"", "ZIP", "zips", "rle", "zip "}) EXPECT_EQ(exrCompressionNamed(bad), std::nullopt) << bad;
}

// Byte level: the first chunk after the offset table is line 0, stored raw
// (4 channels x width halves), channels in the file's order A, B, G, R.
TEST(ExrCodec, FirstStoredLineIsTheTopRowUncompressed) {
    const int width = 3, height = 2;
    const Image image = specialHalfImage(width, height);
    const EncodedImage exr = encodeExr(image);
    ASSERT_TRUE(exr.ok()) << exr.error;
    const std::vector<std::uint8_t>& b = exr.bytes;

    std::size_t pos = 8;  // magic and version
    // Reads up to the zero byte and steps past it. The empty name that ends the header is that
    // zero alone, so after it pos stands at the offset table.
    auto readString = [&] {
        std::string s;
        while (pos < b.size() && b[pos] != 0) s += char(b[pos++]);
        ++pos;
        return s;
    };
    while (pos < b.size()) {
        if (readString().empty()) break;  // the header ends with an empty name
        readString();                     // attribute type
        // The size lets the loop skip a value without knowing its type. memcpy is used because the
        // integer may sit at an unaligned address.
        std::int32_t size = 0;
        std::memcpy(&size, &b[pos], 4);
        pos += 4 + std::size_t(size);
    }
    // The offset table holds one 8-byte file position per chunk, and an uncompressed file has one
    // line per chunk, hence height entries. The asserts come before the reads so that a wrong
    // header ends the test instead of leading past the buffer.
    std::uint64_t firstChunk = 0;
    ASSERT_LT(pos + 8 * height, b.size());
    std::memcpy(&firstChunk, &b[pos], 8);
    ASSERT_LT(firstChunk + 8, b.size());
    std::int32_t line = -1, dataSize = -1;
    std::memcpy(&line, &b[firstChunk], 4);
    std::memcpy(&dataSize, &b[firstChunk + 4], 4);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(dataSize, width * 4 * 2) << "raw size, so not compressed";
    ASSERT_LE(firstChunk + 8 + std::size_t(dataSize), b.size());
    const std::uint8_t* data = &b[firstChunk + 8];
    // A line stores its channels one after the other, not interleaved: A in bytes 0 to 5, then B
    // and G, and R from byte 3 x 3 x 2 = 18 of the 24.
    for (int x = 0; x < width; ++x) {
        Half r, a;
        std::memcpy(&a, data + 2 * x, 2);
        std::memcpy(&r, data + 3 * width * 2 + 2 * x, 2);
        EXPECT_EQ(r, halfAt(image, x, height - 1, 0)) << x;
        EXPECT_EQ(a, halfAt(image, x, height - 1, 3)) << x;
    }
}

TEST(ExrCodec, EightBitInputIsSrgbDecodedToLinear) {
    Image rgb(2, 1, PixelFormat::RGB8);
    // 0 and 255 must hit 0 and 1 exactly; 128 gives 0.216 through the sRGB curve, where plain
    // division would give 0.502.
    rgb.pixels = {0, 128, 255, 255, 255, 255};
    Image rgba(1, 1, PixelFormat::RGBA8);
    rgba.pixels = {128, 64, 255, 128};

    const DecodedImage fromRgb = decodeExr(encodeExr(rgb).bytes);
    ASSERT_TRUE(fromRgb.ok()) << fromRgb.error;
    EXPECT_EQ(halfAt(fromRgb.image, 0, 0, 0), 0);
    EXPECT_NEAR(halfToFloat(halfAt(fromRgb.image, 0, 0, 1)), 0.2158605f, 2e-4f);
    EXPECT_EQ(halfAt(fromRgb.image, 0, 0, 2), kHalfOne);
    EXPECT_EQ(halfAt(fromRgb.image, 0, 0, 3), kHalfOne) << "RGB input is opaque";
    EXPECT_EQ(halfAt(fromRgb.image, 1, 0, 3), kHalfOne);

    const DecodedImage fromRgba = decodeExr(encodeExr(rgba).bytes);
    ASSERT_TRUE(fromRgba.ok()) << fromRgba.error;
    EXPECT_NEAR(halfToFloat(halfAt(fromRgba.image, 0, 0, 0)), 0.2158605f, 2e-4f);
    EXPECT_NEAR(halfToFloat(halfAt(fromRgba.image, 0, 0, 1)), 0.0512695f, 1e-4f);
    EXPECT_NEAR(halfToFloat(halfAt(fromRgba.image, 0, 0, 3)), 128.0f / 255.0f, 5e-4f) << "alpha stays linear";
}

// Files written by OpenEXR directly, in layouts our encoder never produces.
struct ForeignCase {
    std::string name;
    std::vector<std::string> channels;
    Imf::PixelType type;
    Imf::Compression compression;
    Imath::V2i origin;
};
void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ExrForeignFile : public ::testing::TestWithParam<ForeignCase> {};

// Pixel (x, y) of the file (y counted from the top) holds channel c = (x + 3y + c) / 8.
float foreignValue(int x, int y, int c) { return float(x + 3 * y + c) / 8.0f; }

// The sample values are multiples of 1/8 up to (3 + 6 + 3) / 8 = 1.5, which a half holds exactly,
// so the comparison needs no tolerance, even for float channels.
TEST_P(ExrForeignFile, DecodesUprightWithDefaults) {
    const ForeignCase& c = GetParam();
    const int width = 4, height = 3;
    Imf::Header header(Imath::Box2i(c.origin, c.origin + Imath::V2i(width - 1, height - 1)),
                       Imath::Box2i(c.origin, c.origin + Imath::V2i(width - 1, height - 1)));
    header.compression() = c.compression;
    // Both versions of the samples are filled and the channel type picks the one to write. The
    // slices keep raw pointers into these vectors, so they must outlive writePixels and not be
    // resized in the loop.
    std::vector<std::vector<float>> data(c.channels.size(), std::vector<float>(width * height));
    std::vector<std::vector<Half>> halves(c.channels.size(), std::vector<Half>(width * height));
    Imf::FrameBuffer frameBuffer;
    for (std::size_t i = 0; i < c.channels.size(); ++i) {
        header.channels().insert(c.channels[i], Imf::Channel(c.type));
        const int rgba = int(std::string("RGBA").find(c.channels[i]));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                data[i][y * width + x] = foreignValue(x, y, rgba);
                halves[i][y * width + x] = floatToHalf(foreignValue(x, y, rgba));
            }
        char* base = c.type == Imf::FLOAT ? reinterpret_cast<char*>(data[i].data())
                                          : reinterpret_cast<char*>(halves[i].data());
        const std::size_t size = c.type == Imf::FLOAT ? 4 : 2;
        // Slice::Make shifts the base pointer by the origin, so that file pixel c.origin lands on
        // element 0. With the window at (-3, 10) an unshifted pointer would address memory outside
        // the buffer.
        frameBuffer.insert(c.channels[i], Imf::Slice::Make(c.type, base, c.origin, width, height, size, size * width));
    }
    const auto path = test::scratchPath("foreign-" + c.name + ".exr");
    {
        // The inner block ends the life of the OutputFile, which closes the file before it is read
        // back.
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(frameBuffer);
        file.writePixels(height);
    }

    // The overloads for a path and for bytes in memory must give the same picture.
    for (const DecodedImage& decoded : {decodeExr(path), decodeExr(test::readFile(path))}) {
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        ASSERT_EQ(decoded.image.format, PixelFormat::RGBA16F);
        ASSERT_EQ(decoded.image.width, width);
        ASSERT_EQ(decoded.image.height, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    const bool present = std::find(c.channels.begin(), c.channels.end(), std::string(1, "RGBA"[ch])) !=
                                         c.channels.end();
                    // An absent colour channel decodes as 0 and an absent alpha as 1, so RedOnly
                    // comes back as opaque red.
                    const Half expected = present ? floatToHalf(foreignValue(x, y, ch)) : ch == 3 ? kHalfOne : Half(0);
                    EXPECT_EQ(halfAt(decoded.image, x, height - 1 - y, ch), expected)
                        << "file pixel (" << x << ", " << y << ") channel " << ch;
                }
    }
}

// ZipWithOffsetWindow spans x from -3 to 0 and y from 10 to 12 in the file, yet its image starts
// at (0, 0). FloatChannels holds 32-bit samples that the decoder has to narrow to half.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ExrForeignFile,
    ::testing::Values(
        ForeignCase{"RgbWithoutAlpha", {"R", "G", "B"}, Imf::HALF, Imf::NO_COMPRESSION, {0, 0}},
        ForeignCase{"ZipWithOffsetWindow", {"R", "G", "B", "A"}, Imf::HALF, Imf::ZIP_COMPRESSION, {-3, 10}},
        ForeignCase{"FloatChannels", {"R", "G", "B", "A"}, Imf::FLOAT, Imf::PIZ_COMPRESSION, {2, 0}},
        ForeignCase{"RedOnly", {"R"}, Imf::HALF, Imf::RLE_COMPRESSION, {0, 0}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace halocast
