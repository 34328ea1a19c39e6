// MiniEXR and HalfHelper: the file's bytes, the conversion against an independent
// bit-level reference, and the files read back by the OpenEXR library.

#include "output/MiniExr.h"

#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

using namespace halocast;
using halocast::MiniEXR::HalfHelper;
using Writer = halocast::MiniEXR::MiniEXR;

namespace {

// Checks the EXR writer's output from four sides: fixed byte positions, a second builder of the
// same file, limits that must be refused, and a reading by the OpenEXR library. The small helpers
// read little-endian fields and float bit patterns. referenceHalf() supplies the expected
// conversion, and referenceFile() uses it to lay out the whole file the writer must match byte for
// byte. The float form raises the caller's samples in place, so tests that need the original or
// the raised values keep a copy of their own.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Each byte is widened to 32 unsigned bits before its shift: a plain uint8_t promotes to int,
    // and a top byte of 0x80 or more shifted by 24 would reach the sign bit.
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }
std::uint32_t bitsOf(float f) {
    // memcpy copies the bit pattern without an aliasing violation, and the bits tell apart what ==
    // cannot: two zeros of different sign, or two NaNs.
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
float floatOf(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Float to half from the bits, truncating: written from the formats' definitions, not from
// the writer's tables.
std::uint16_t referenceHalf(std::uint32_t b) {
    const std::uint16_t sign = std::uint16_t((b >> 16) & 0x8000);
    const int exponent = int((b >> 23) & 0xFF);
    const std::uint32_t mantissa = b & 0x7FFFFF;
    // A NaN keeps only its top ten mantissa bits. One whose set bits all lie in the lower 13
    // therefore turns into infinity: 0x7F800001 gives 0x7C00.
    if (exponent == 255) return std::uint16_t(sign | 0x7C00 | (mantissa >> 13));
    const int e = exponent - 127;
    if (e > 15) return std::uint16_t(sign | 0x7C00);
    // Normal halves: the exponent bias goes from 127 to 15 and the low 13 mantissa bits are
    // dropped without rounding. 65520 has e = 15 and a mantissa of 1023.5 in half units, so it
    // gives 0x7BFF, where rounding to nearest would give infinity.
    if (e >= -14) return std::uint16_t(sign | (e + 15) << 10 | mantissa >> 13);
    // Subnormal halves: with the implicit one restored the float is M · 2^(e − 23), which is M ·
    // 2^(e + 1) units of 2^-24, hence the right shift by −e − 1. For 2^-24 the shift is 23 and
    // 0x800000 becomes 1; for e = −15 it is 14.
    if (e >= -24) return std::uint16_t(sign | (0x800000 | mantissa) >> (-e - 1));  // value = m · 2^-24
    // Anything below 2^-24 becomes a zero that keeps its sign. Float zeros and float subnormals
    // end here too, since their exponent field of 0 gives e = −127.
    return sign;
}

TEST(MiniExrFile, TwoByOneOfOnes) {
    std::vector<float> ones(6, 1.0f);
    const auto f = Writer::MiniEXRWrite(2, 1, 3, ones);
    // 313 header bytes, 8 for the one line offset, 8 for the line's y and size, and 2 · 6 for its
    // halves: 313 + 8 + 8 + 12 = 341. Ones are used because 1 raised to 2.2 is still 1, so the
    // halves are exactly 0x3C00.
    ASSERT_EQ(f.size(), 341u);
    EXPECT_EQ(le32(f, 0), 20000630u);
    EXPECT_EQ(le32(f, 4), 2u);
    EXPECT_EQ(le32(f, 141), 1u);  // dataWindow xMax
    EXPECT_EQ(le32(f, 145), 0u);  // dataWindow yMax
    EXPECT_EQ(le32(f, 181), 1u);  // displayWindow xMax
    EXPECT_EQ(le32(f, 185), 0u);
    EXPECT_EQ(le32(f, 313), 321u);  // the one line's offset, 64 bits
    EXPECT_EQ(le32(f, 317), 0u);
    EXPECT_EQ(le32(f, 321), 0u);   // y
    EXPECT_EQ(le32(f, 325), 12u);  // 6 · W
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(le16(f, 329 + 2 * i), 0x3C00) << "half " << i;
}

TEST(MiniExrFile, HeaderAttributesSitWhereTheFormatSays) {
    std::vector<float> samples(18, 0.25f);
    const auto f = Writer::MiniEXRWrite(3, 2, 3, samples);
    // Each attribute is its name, its type name, a 4-byte size and the value, both names ending in
    // a zero byte. So dataWindow at 112 puts box2i at 123, the size at 129 and the value at 133,
    // with xMax at 141 and yMax at 145. Reading each entry as a C string checks its terminator as
    // well.
    const std::pair<std::size_t, const char*> names[] = {{8, "channels"},     {17, "chlist"},
                                                         {28, "B"},           {46, "G"},
                                                         {64, "R"},           {83, "compression"},
                                                         {95, "compression"}, {112, "dataWindow"},
                                                         {123, "box2i"},      {149, "displayWindow"},
                                                         {163, "box2i"},      {189, "lineOrder"},
                                                         {199, "lineOrder"},  {214, "pixelAspectRatio"},
                                                         {231, "float"},      {245, "screenWindowCenter"},
                                                         {264, "v2f"},        {280, "screenWindowWidth"},
                                                         {298, "float"}};
    for (auto [at, name] : names)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + at)), name) << "at " << at;
    // The channel list holds three entries of 18 bytes (a 2-byte name and 16 bytes of fields) and
    // a closing zero: 3 · 18 + 1 = 55. The value starts at 28, so the next attribute begins at 83.
    EXPECT_EQ(le32(f, 24), 55u);
    EXPECT_EQ(le32(f, 30), 1u);  // B is HALF
    EXPECT_EQ(f[111], 0);        // no compression
    EXPECT_EQ(le32(f, 241), 0x3F800000u);
    EXPECT_EQ(le32(f, 308), 0x3F800000u);
    // The zero byte that ends the header, an empty attribute name; the offset table follows it
    // directly.
    EXPECT_EQ(f[312], 0);
    // Line offsets, then blocks of y, size and the B, G, R halves.
    EXPECT_EQ(le32(f, 313), 313u + 16u);
    // The first block starts after two 8-byte offsets and takes 8 + 6 · 3 = 26 bytes, so the
    // second starts at 355, where the next check finds its y of 1.
    EXPECT_EQ(le32(f, 321), 313u + 16u + 26u);
    EXPECT_EQ(le32(f, 313 + 16 + 26), 1u);
}

struct SizeCase {
    const char* name;
    std::uint32_t width, height;
    std::size_t bytes;
    // The windows store the last column and row, so these are width − 1 and height − 1. A size of
    // 0 wraps to 0xFFFFFFFF, which is −1 as the signed value a box2i holds.
    std::uint32_t xMax, yMax;
};
HALOCAST_PRINT_AS_NAME(SizeCase)

class MiniExrSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MiniExrSize, FileSizeAndWindow) {
    const auto& c = GetParam();
    std::vector<float> samples(std::size_t(c.width) * c.height * 3, 0.5f);
    const auto f = Writer::MiniEXRWrite(c.width, c.height, 3, samples);
    EXPECT_EQ(f.size(), c.bytes);
    // fileSize() must predict what the writer really produces, because the tests of files on disk
    // and of refused sizes rely on it.
    EXPECT_EQ(f.size(), Writer::fileSize(c.width, c.height));
    EXPECT_EQ(le32(f, 141), c.xMax);
    EXPECT_EQ(le32(f, 145), c.yMax);
    EXPECT_EQ(le32(f, 181), c.xMax);
    EXPECT_EQ(le32(f, 185), c.yMax);
}

// A file without lines is the header alone. Without columns each line still costs 16 bytes, an
// 8-byte offset and 8 bytes of y and size, so two lines give 313 + 32.
INSTANTIATE_TEST_SUITE_P(MiniExr, MiniExrSize,
                         ::testing::Values(SizeCase{"NoLines", 4, 0, 313, 3, 0xFFFFFFFF},
                                           SizeCase{"NoColumns", 0, 2, 313 + 2 * 16, 0xFFFFFFFF, 1},
                                           SizeCase{"Nothing", 0, 0, 313, 0xFFFFFFFF, 0xFFFFFFFF},
                                           SizeCase{"Frame256x128", 256, 128, 313 + 128 * (6 * 256 + 16), 255, 127}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MiniExrFile, FourChannelsWriteTheSameFileAsThree) {
    std::vector<float> rgb, rgba;
    // The factors keep every sample positive up to i = 11, where b is still 0.23, so the power
    // yields no NaN.
    for (int i = 0; i < 12; ++i) {
        const float r = 0.1f * float(i), g = 0.05f * float(i), b = 1.0f - 0.07f * float(i);
        rgb.insert(rgb.end(), {r, g, b});
        rgba.insert(rgba.end(), {r, g, b, 0.3f});
    }
    const auto three = Writer::MiniEXRWrite(4, 3, 3, rgb);
    const auto four = Writer::MiniEXRWrite(4, 3, 4, rgba);
    EXPECT_EQ(three, four);
    // Every sample was raised in place, alpha too.
    EXPECT_FLOAT_EQ(rgba[3], std::pow(0.3f, 2.2f));
}

TEST(MiniExrFile, ColourArrayFormWorksOnACopy) {
    std::vector<glm::vec4> colours{{0.5f, 2.0f, 1.0f, 0.25f}};
    const auto f = Writer::MiniEXRWrite(1, 1, colours);
    EXPECT_EQ(colours[0], glm::vec4(0.5f, 2.0f, 1.0f, 0.25f));
    // One line at 313 + 8: y, size, then B, G, R; 0.5 and 2.0 after the power 2.2.
    EXPECT_EQ(le16(f, 329), 0x3C00);  // B = 1.0
    // 2^2.2 is about 4.595 = 1.1487 · 4: the exponent field is 17, and 0.1487 · 1024 = 152.3 is
    // cut to 0x98, giving 0x4498.
    EXPECT_EQ(le16(f, 331), 0x4498);  // G = 2.0^2.2
    // 0.5^2.2 is about 0.2176 = 1.7411 / 8: the exponent field is 12, and 0.7411 · 1024 = 758.9 is
    // cut to 0x2F6. Rounding instead of truncating would give 0x32F7.
    EXPECT_EQ(le16(f, 333), 0x32F6);  // R = 0.5^2.2
}

// The file as the format's definition builds it, step by step: raise every sample, convert
// every sample, then lay out the lines.
std::vector<std::uint8_t> referenceFile(std::uint32_t w, std::uint32_t h, std::uint32_t c,
                                        std::vector<float>& samples) {
    // The header (checked byte by byte above) of a black image of this size.
    std::vector<float> zeros(std::size_t(w) * h * 3);
    // The zeros go in a buffer of their own, because the writer changes the array it is given.
    // Only the first 313 bytes are kept, so the offsets and lines below are built without the
    // writer.
    std::vector<std::uint8_t> header = Writer::MiniEXRWrite(w, h, 3, zeros);
    std::vector<std::uint8_t> out(header.begin(), header.begin() + 313);
    // Offsets are 64-bit little-endian: block y starts after the table, y blocks of 6 · w + 8
    // bytes further on. The sum itself is made in 32 bits, so this builder is for small images
    // only.
    for (std::uint32_t y = 0; y < h; ++y)
        for (int i = 0; i < 8; ++i)
            out.push_back(std::uint8_t(std::uint64_t(313 + 8 * h + y * (6 * w + 8)) >> (8 * i)));
    std::vector<std::uint16_t> halves;
    // Every sample is raised in the caller's vector, including alpha and any beyond the image,
    // since the layout test compares the whole array afterwards.
    for (float& s : samples) {
        s = std::pow(s, 2.2f);
        halves.push_back(referenceHalf(bitsOf(s)));
    }
    for (std::uint32_t y = 0; y < h; ++y) {
        for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(y >> (8 * i)));
        for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t((6 * w) >> (8 * i)));
        // Lines are planar, all B, then all G, then all R. With fewer than three channels the
        // index runs into the samples of the following pixels: at one channel, pixel x takes R, G
        // and B from samples x, x + 1 and x + 2.
        for (int channel : {2, 1, 0})
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint16_t v = halves[std::size_t(y) * w * c + std::size_t(x) * c + std::size_t(channel)];
                out.push_back(std::uint8_t(v)), out.push_back(std::uint8_t(v >> 8));
            }
    }
    return out;
}

struct LayoutCase {
    const char* name;
    std::uint32_t width, height, channels;
    // With fewer than three channels the last pixel reads past W·H·C. A 9 by 4 image of one
    // channel has its last pixel at 35 and its blue at 37, so it needs 38 samples, two extra.
    std::size_t extra;    // samples beyond W·H·C
    // The last pixel needs nothing after its blue: 6 · 3 · 4 = 72 samples with one missing still
    // reach index 70, the last one read.
    std::size_t shortBy;  // samples missing from W·H·C (the last pixel's beyond B)
    bool halfValues;      // samples a half can hold exactly (the lookup path)
};
HALOCAST_PRINT_AS_NAME(LayoutCase)

class MiniExrLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MiniExrLayout, MatchesTheDefinitionBitForBit) {
    const auto& c = GetParam();
    std::mt19937 random(c.width * 31 + c.channels);
    // The range dips below zero on purpose: a negative sample raised to 2.2 is a NaN, and the
    // writer must give the same bits for it too.
    std::uniform_real_distribution<float> value(-0.5f, 200.0f);
    const std::size_t n = std::size_t(c.width) * c.height * c.channels + c.extra - c.shortBy;
    std::vector<float> samples(n);
    // A trip through half and back leaves only floats that a half holds exactly.
    for (float& s : samples)
        s = c.halfValues ? HalfHelper::HalfToSingle(HalfHelper::SingleToHalf(value(random))) : value(random);
    std::vector<float> expectedSamples = samples;
    const auto expected = referenceFile(c.width, c.height, c.channels, expectedSamples);
    const auto got = Writer::MiniEXRWrite(c.width, c.height, c.channels, samples);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "byte " << i;
    // Compared as bits, because a NaN from a negative sample would not equal itself as a float.
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(bitsOf(samples[i]), bitsOf(expectedSamples[i])) << "sample " << i << " raised in place";
}

INSTANTIATE_TEST_SUITE_P(MiniExr, MiniExrLayout,
                         ::testing::Values(LayoutCase{"Rgb", 64, 33, 3, 0, 0, false},
                                           LayoutCase{"RgbFromHalves", 64, 33, 3, 0, 0, true},
                                           LayoutCase{"RgbaFromHalves", 129, 17, 4, 0, 0, true},
                                           LayoutCase{"FiveChannels", 7, 5, 5, 0, 0, false},
                                           LayoutCase{"OneChannelSharesSamples", 9, 4, 1, 2, 0, false},
                                           LayoutCase{"TwoChannels", 9, 4, 2, 1, 0, true},
                                           LayoutCase{"LastPixelCutAfterBlue", 6, 3, 4, 0, 1, false},
                                           LayoutCase{"LongerArray", 5, 5, 3, 11, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The half-sample form against the float form fed the floats those halves stand for: every
// one of the 65536 halves (NaNs, infinities, negatives, subnormals included), as RGBA and
// as RGB pixels, linear and display-encoded.
TEST(MiniExrHalves, EveryHalfWritesWhatTheFloatFormWritesForItsSample) {
    using Samples = Writer::HalfSamples;
    for (const std::uint32_t channels : {4u, 3u}) {
        // Integer division from left to right: 256 · 3 / 4 + 1 = 193 rows for RGBA and 256 · 3 / 3
        // + 1 = 257 for RGB.
        const std::uint32_t width = 256, height = 65536 / 256 * 3 / channels + 1;  // every half at least once
        std::vector<std::uint8_t> bytes(std::size_t(width) * height * channels * 2);
        for (std::size_t i = 0; i < bytes.size() / 2; ++i) {
            const auto h = std::uint16_t((i * 40503u) & 0xFFFFu);  // odd step: a permutation of the halves
            bytes[2 * i] = std::uint8_t(h), bytes[2 * i + 1] = std::uint8_t(h >> 8);
        }
        const std::vector<std::uint8_t> kept = bytes;
        for (const Samples mode : {Samples::Linear, Samples::Display}) {
            std::vector<float> floats(bytes.size() / 2);
            for (std::size_t i = 0; i < floats.size(); ++i) {
                float v = HalfHelper::HalfToSingle(std::uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
                // The argument order matters: std::max(v, 0.0f) returns v when v is a NaN, so NaNs
                // survive while negatives become 0; swapped, a NaN would turn into 0. The float
                // form raises the result to 2.2 again, so the half form must reproduce the
                // rounding of both powers.
                if (mode == Samples::Display) v = std::pow(std::max(v, 0.0f), 1.0f / 2.2f);
                floats[i] = v;
            }
            const auto expected = Writer::MiniEXRWrite(width, height, channels, floats);
            const auto got = Writer::MiniEXRWriteHalves(width, height, channels, bytes, mode);
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], expected[i]) << "byte " << i << ", " << channels << " channels, mode " << int(mode);
        }
        EXPECT_EQ(bytes, kept);  // the input is left as it is
    }
}

TEST(MiniExrHalves, ShortInputFailsBeforeAnythingIsWritten) {
    test::TempDir dir;
    // 14 halves, one short of the last pixel's blue. The 15 used further down leave out only the
    // last alpha, which the file does not hold.
    std::vector<std::uint8_t> bytes(2 * (4 * 3 + 2), 0);  // (W·H − 1)·C + 3 = 15 halves needed
    EXPECT_THROW(Writer::MiniEXRWriteHalves(dir / "short.exr", 2, 2, 4, bytes, Writer::HalfSamples::Linear),
                 std::out_of_range);
    EXPECT_FALSE(std::filesystem::exists(dir / "short.exr"));
    bytes.resize(2 * 15);
    EXPECT_NO_THROW(Writer::MiniEXRWriteHalves(dir / "whole.exr", 2, 2, 4, bytes, Writer::HalfSamples::Linear));
    EXPECT_EQ(std::filesystem::file_size(dir / "whole.exr"), Writer::fileSize(2, 2));
    // The buffer is also far too short for this size, so getting length_error and not out_of_range
    // shows that the size limit is checked first. 70000 · 70000 is itself past 32 bits.
    EXPECT_THROW(Writer::MiniEXRWriteHalves(70000, 70000, 4, bytes, Writer::HalfSamples::Linear), std::length_error);
}

TEST(MiniExrFile, ShortArraysFailBeforeAnythingIsWritten) {
    test::TempDir dir;
    std::vector<float> samples(3 * 4 - 1, 1.0f);  // (W·H − 1)·C + 3 = 12 needed
    EXPECT_THROW(Writer::MiniEXRWrite(dir / "short.exr", 2, 2, 3, samples), std::out_of_range);
    EXPECT_FALSE(std::filesystem::exists(dir / "short.exr"));
    samples.push_back(1.0f);
    // The samples can be used for several writes because the power leaves 1.0 unchanged.
    EXPECT_NO_THROW(Writer::MiniEXRWrite(dir / "whole.exr", 2, 2, 3, samples));
    EXPECT_EQ(std::filesystem::file_size(dir / "whole.exr"), Writer::fileSize(2, 2));
    // The writer does not create a missing parent folder; it reports it as a FileError.
    EXPECT_THROW(Writer::MiniEXRWrite(dir / "no" / "folder.exr", 2, 2, 3, samples), FileError);
}

// A file past the signed 32-bit range (its size, and so its last line offsets) is refused
// with an error that says why, before any sample is read or any byte written. The sizes sit
// just past the limit: 313 + 16·H and 313 + 6·W + 16 first exceed 2^31 − 1 there.
struct TooLargeCase {
    const char* name;
    std::uint32_t width, height;
};
HALOCAST_PRINT_AS_NAME(TooLargeCase)

class MiniExrTooLarge : public ::testing::TestWithParam<TooLargeCase> {};

TEST_P(MiniExrTooLarge, IsRefusedAndNoFileIsMade) {
    const auto& c = GetParam();
    ASSERT_GT(Writer::fileSize(c.width, c.height), std::uint64_t(INT32_MAX));
    test::TempDir dir;
    // Twelve samples are far too few for the two wide cases, so a check of the array's length made
    // first would throw out_of_range there, which refused() does not catch.
    std::vector<float> samples(12, 1.0f);
    const std::vector<std::uint8_t> halves(24, 0);
    auto refused = [&](auto&& write, const char* form) {
        try {
            write();
            ADD_FAILURE() << form << ": no error";
        } catch (const std::length_error& e) {
            // A standard container asked for too many elements throws length_error as well; the
            // wording tells the writer's own refusal from that.
            EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << form << ": " << e.what();
        }
    };
    refused([&] { Writer::MiniEXRWrite(dir / "floats.exr", c.width, c.height, 3, samples); }, "floats");
    refused([&] { Writer::MiniEXRWrite(c.width, c.height, 3, samples); }, "floats in memory");
    refused(
        [&] {
            Writer::MiniEXRWriteHalves(dir / "halves.exr", c.width, c.height, 4, halves, Writer::HalfSamples::Display);
        },
        "halves");
    EXPECT_EQ(samples, std::vector<float>(12, 1.0f));  // refused before the power touched them
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// 313 + 16 · 134217709 = 2147483657 is ten past 2^31 − 1, and one line fewer would fit. The long
// line gives 313 + 6 · 357913887 + 16 = 2147483651, four past it. The largest window, about 6 ·
// 2^64 bytes, exceeds even 64 bits.
INSTANTIATE_TEST_SUITE_P(MiniExr, MiniExrTooLarge,
                         ::testing::Values(TooLargeCase{"ManyEmptyLines", 0, 134217709},
                                           TooLargeCase{"OneLongLine", 357913887, 1},
                                           TooLargeCase{"LargestWindow", 0xFFFFFFFF, 0xFFFFFFFF}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HalfCase {
    const char* name;
    // Kept as bits so that a NaN's exact payload can be written down and shown.
    std::uint32_t floatBits;
    std::uint16_t half;
};
HALOCAST_PRINT_AS_NAME(HalfCase)

class SingleToHalf : public ::testing::TestWithParam<HalfCase> {};

TEST_P(SingleToHalf, TruncatesAsTheTablesSay) {
    EXPECT_EQ(HalfHelper::SingleToHalf(floatOf(GetParam().floatBits)), GetParam().half);
    // The reference is held to the same literals, so the dense comparison below does not rest on
    // an unchecked reference.
    EXPECT_EQ(referenceHalf(GetParam().floatBits), GetParam().half);
}

// OneAndALittle is 1 + 1.5/1024: truncation gives 0x3C01, rounding to nearest even would give
// 0x3C02. Subnormal is 1006.6 units of 2^-24, cut to 1006 = 0x3EE.
INSTANTIATE_TEST_SUITE_P(HalfHelper, SingleToHalf,
                         ::testing::Values(HalfCase{"One", bitsOf(1.0f), 0x3C00},
                                           HalfCase{"MinusZero", bitsOf(-0.0f), 0x8000},
                                           HalfCase{"OneAndALittle", bitsOf(1.00146484375f), 0x3C01},
                                           HalfCase{"JustBelow65536", bitsOf(65520.0f), 0x7BFF},
                                           HalfCase{"Overflow", bitsOf(65536.0f), 0x7C00},
                                           HalfCase{"SmallestSubnormal", bitsOf(std::ldexp(1.0f, -24)), 0x0001},
                                           HalfCase{"BelowTheSmallest", bitsOf(std::ldexp(1.0f, -25)), 0x0000},
                                           HalfCase{"Subnormal", bitsOf(0.00006f), 0x03EE},
                                           HalfCase{"QuietNaN", 0x7FC00000u, 0x7E00},
                                           HalfCase{"NaNLosingItsBits", 0x7F800001u, 0x7C00},
                                           HalfCase{"MinusInfinity", 0xFF800000u, 0xFC00}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every sign and exponent, with mantissas at both ends, around every truncation boundary
// and at random.
TEST(HalfHelperDense, EveryExponentMatchesTheReference) {
    std::mt19937 random(7);
    std::size_t checked = 0;
    // The nine bits above the mantissa, sign and exponent together, so infinities, NaNs and float
    // subnormals are covered for both signs.
    for (std::uint32_t top = 0; top < 512; ++top) {
        std::vector<std::uint32_t> mantissas{0, 1, 0x7FFFFF, 0x400000, 0x3FFFFF};
        // Each power of two and the value just below it: bit 13 is the lowest a normal half keeps,
        // and subnormal halves move that boundary higher with every exponent.
        for (int bit = 0; bit < 23; ++bit) mantissas.insert(mantissas.end(), {1u << bit, (1u << bit) - 1});
        for (int i = 0; i < 4096; ++i) mantissas.push_back(random() & 0x7FFFFF);
        for (std::uint32_t m : mantissas) {
            const std::uint32_t b = top << 23 | m;
            ASSERT_EQ(HalfHelper::SingleToHalf(floatOf(b)), referenceHalf(b)) << std::hex << "float bits 0x" << b;
            ++checked;
        }
    }
    EXPECT_GT(checked, 512u * 4096u);
}

TEST(HalfHelperDense, EveryFiniteHalfComesBackExactly) {
    for (std::uint32_t h = 0; h < 65536; ++h) {
        if ((h & 0x7C00) == 0x7C00) continue;  // infinities and NaNs
        const float f = HalfHelper::HalfToSingle(std::uint16_t(h));
        const int e = int(h >> 10 & 0x1F);
        // Subnormals count units of 2^-24. Normals restore the implicit bit 0x400 and scale by
        // 2^(e − 25): 0x3C00 has e = 15, so 1024 · 2^-10 = 1.
        const float magnitude = e == 0 ? std::ldexp(float(h & 0x3FF), -24)
                                       : std::ldexp(float(0x400 | (h & 0x3FF)), e - 25);
        ASSERT_EQ(f, (h & 0x8000) ? -magnitude : magnitude) << "half 0x" << std::hex << h;
        // Needed for 0x8000: −0 and +0 compare equal, so the check above cannot see a lost sign.
        ASSERT_EQ(std::signbit(f), bool(h & 0x8000));
        ASSERT_EQ(HalfHelper::SingleToHalf(f), h) << "half 0x" << std::hex << h;
    }
    EXPECT_TRUE(std::isinf(HalfHelper::HalfToSingle(0x7C00)));
    EXPECT_TRUE(std::isnan(HalfHelper::HalfToSingle(0x7E00)));
}

// The OpenEXR library reads the file back, every half as written.
TEST(MiniExrOpenExr, TheLibraryReadsEveryHalf) {
    test::TempDir dir;
    const int w = 37, h = 11;
    std::vector<float> samples(std::size_t(w) * h * 4);
    // 7919 shares no factor with 1000, so the samples run through all thousand steps from 0 to
    // 3.996 in scattered order, and a swapped channel or pixel shows.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = float((i * 7919) % 1000) / 250.0f;
    // The expected values are raised separately here, before the write changes samples itself.
    std::vector<float> raised = samples;
    for (float& s : raised) s = std::pow(s, 2.2f);
    const auto file = dir / "frame.exr";
    Writer::MiniEXRWrite(file, w, h, 4, samples);

    Imf::InputFile in(file.c_str());
    const Imath::Box2i window = in.header().dataWindow();
    // An Imath box includes its maximum, hence the + 1.
    ASSERT_EQ(window.max.x - window.min.x + 1, w);
    ASSERT_EQ(window.max.y - window.min.y + 1, h);
    EXPECT_EQ(in.header().compression(), Imf::NO_COMPRESSION);
    std::vector<std::uint16_t> channel[3];
    Imf::FrameBuffer fb;
    const char* names[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
        channel[c].resize(std::size_t(w) * h);
        // OpenEXR finds pixel (x, y) at base + 2 · x + 2 · w · y, so passing the start of the
        // vector relies on a data window that begins at (0, 0).
        fb.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(channel[c].data()), 2, 2 * std::size_t(w)));
    }
    in.setFrameBuffer(fb);
    in.readPixels(window.min.y, window.max.y);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = std::size_t(y) * w + std::size_t(x);
                // The source has four samples a pixel and the file three channels, so the index
                // steps over alpha.
                ASSERT_EQ(channel[c][i], HalfHelper::SingleToHalf(raised[i * 4 + std::size_t(c)]))
                    << names[c] << " at " << x << "," << y;
            }

    // The openexr package's own checker (scripts/setup installs it).
    ProcessLauncher launcher;
    // A failed launch or a rejected file should show in the exit code; the text check after it
    // confirms that the tool read the header's compression attribute.
    const RunResult r = launcher.run("exrheader", {file.string()});
    EXPECT_EQ(r.exitCode, 0) << "exrheader refused the file: " << r.output << r.errorOutput;
    EXPECT_NE(r.output.find("compression (type compression): none"), std::string::npos) << r.output;
}

}  // namespace
