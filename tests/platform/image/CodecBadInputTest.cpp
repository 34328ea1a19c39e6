// Bad images and bad files: every codec answers with a readable error, an empty
// result and no crash (the sanitizer build runs these).

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "platform/image/ImageCodec.h"

namespace halocast {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- encoders ---------------------------------------------------------------

struct Encoder {
    std::string name;
    std::function<EncodedImage(const Image&)> encode;
};

const Encoder kEncoders[] = {
    {"Jpg", [](const Image& image) { return encodeJpg(image, 90); }},
    {"Png", [](const Image& image) { return encodePng(image); }},
    {"Exr", [](const Image& image) { return encodeExr(image); }},
};

// The factory runs inside the test body, and expectedWords has to appear somewhere in the
// encoder's error.
struct BadImage {
    std::string name;
    std::function<Image()> make;
    std::string expectedWords;
};

// Fills the fields by hand so that the buffer length can disagree with the size and format.
Image withSize(int width, int height, PixelFormat format, std::size_t bytes) {
    Image image;
    image.width = width;
    image.height = height;
    image.format = format;
    image.pixels.resize(bytes);
    return image;
}

// NegativeWidth has the 3 x 2 x 4 = 24 bytes its size would need without the sign, so the sign
// itself must be caught. ShortBuffer is one byte short of 4 x 4 x 4 = 64. HugeSizeNoBuffer would
// need 2^30 x 2^30 x 8 = 2^63 bytes, one more than a signed 64-bit integer holds.
const BadImage kBadImages[] = {
    {"Default", [] { return Image(); }, "empty"},
    {"ZeroHeight", [] { return withSize(4, 0, PixelFormat::RGB8, 0); }, "empty"},
    {"NegativeWidth", [] { return withSize(-3, 2, PixelFormat::RGBA8, 24); }, "empty"},
    {"ShortBuffer", [] { return withSize(4, 4, PixelFormat::RGBA8, 63); }, "63 bytes"},
    {"HugeSizeNoBuffer", [] { return withSize(1 << 30, 1 << 30, PixelFormat::RGBA16F, 0); }, "0 bytes"},
    {"FormatOutOfRange", [] { return withSize(1, 1, PixelFormat(7), 4); }, "format"},
};

// GoogleTest finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the types they print.
void PrintTo(const Encoder& e, std::ostream* os) { *os << e.name; }
void PrintTo(const BadImage& b, std::ostream* os) { *os << b.name; }

class EncoderBadImage : public ::testing::TestWithParam<std::tuple<Encoder, BadImage>> {};

// Runs for the 3 x 6 pairs of encoder and bad image. The error must name the stage ("encode") as
// well as the defect, and no partial output may be left in bytes.
TEST_P(EncoderBadImage, FailsWithAReason) {
    const auto& [encoder, bad] = GetParam();
    const EncodedImage result = encoder.encode(bad.make());
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.bytes.empty());
    EXPECT_NE(result.error.find(bad.expectedWords), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("encode"), std::string::npos) << result.error;
}

INSTANTIATE_TEST_SUITE_P(All, EncoderBadImage,
                         ::testing::Combine(::testing::ValuesIn(kEncoders), ::testing::ValuesIn(kBadImages)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

TEST(JpgEncoderBadImage, WidthBeyondTheFormatFails) {
    // JPEG stores its width in 16 bits, so 70000 is beyond the largest value, 65535. The wording
    // of the error is left open.
    const EncodedImage result = encodeJpg(Image(70000, 1, PixelFormat::RGB8), 90);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.bytes.empty());
    EXPECT_FALSE(result.error.empty());
}

// ---- decoders ---------------------------------------------------------------

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    // The CRC that PNG uses: the register starts as all ones, bytes go in lowest bit first, and
    // the result is complemented.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is XORed in just for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites bytes in place, highest first: 20000 (0x4E20) in 4 bytes becomes 00 00 4E 20. The
// patched range must lie inside b.
void putBigEndian(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = std::uint8_t(v >> (8 * (bytes - 1 - i)));
}

// Offset of needle in b; throws when it is missing, so that no test patches past the end.
std::size_t find(const Bytes& b, const std::string& needle) {
    const Bytes n(needle.begin(), needle.end());
    const auto it = std::search(b.begin(), b.end(), n.begin(), n.end());
    if (it == b.end()) throw std::runtime_error("marker not found in the test file");
    return std::size_t(it - b.begin());
}

// Large enough that cutting a quarter off ends the file inside the pixel data.
Bytes validPng() { return encodePng(test::patternImage(64, 48, PixelFormat::RGBA8)).bytes; }
Bytes validJpg() { return encodeJpg(test::patternImage(64, 48, PixelFormat::RGB8), 90).bytes; }
Bytes validExr() { return encodeExr(test::patternImage(64, 48, PixelFormat::RGBA16F)).bytes; }

// Each claims more pixels than a decoder may allocate in an otherwise valid file
// (the PNG's header CRC fixed up).
Bytes hugePng() {
    // After the 8-byte signature, IHDR has 4 bytes of length, 4 of type, the width at 16 and the
    // height at 20. Its CRC at 29 covers type and data, 4 + 13 = 17 bytes from offset 12, so it
    // must be computed after both patches; a stale one would make the file fail for its checksum
    // instead of its size.
    Bytes b = validPng();
    putBigEndian(b, 16, 20000, 4);
    putBigEndian(b, 20, 20000, 4);
    putBigEndian(b, 29, crc32(&b[12], 17), 4);
    return b;
}
Bytes hugeJpg() {
    Bytes b = validJpg();
    // FF C0 starts the baseline frame header: marker (2 bytes), segment length (2), precision (1),
    // then height and width. 65000 still fits their 16 bits.
    const std::size_t sof = find(b, "\xFF\xC0");
    putBigEndian(b, sof + 5, 65000, 2);  // height
    putBigEndian(b, sof + 7, 65000, 2);  // width
    return b;
}
Bytes hugeExr() {
    Bytes b = validExr();
    // The length 17 is passed because the name and the type each end in a zero byte, where a plain
    // C string would stop. Behind them come 4 bytes of attribute size, then the box.
    const std::size_t window = find(b, std::string("dataWindow\0box2i\0", 17)) + 17 + 4;
    // The corners are inclusive, so this claims 100000 x 100000 pixels.
    const std::int32_t box[4] = {0, 0, 99999, 99999};
    std::memcpy(&b[window], box, sizeof box);
    return b;
}

struct Decoder {
    std::string name;
    std::function<DecodedImage(const Bytes&)> decode;
    std::function<Bytes()> valid;
    std::function<Bytes()> huge;
    bool detectsTruncation;  // the lenient texture decoder keeps what a truncated JPG holds
};

const Decoder kDecoders[] = {
    {"Png", [](const Bytes& b) { return decodePng(b); }, validPng, hugePng, true},
    {"Jpg", [](const Bytes& b) { return decodeJpg(b); }, validJpg, hugeJpg, true},
    {"Exr", [](const Bytes& b) { return decodeExr(b); }, validExr, hugeExr, true},
    {"TexturePng", [](const Bytes& b) { return decodeImageAuto(b, "tex.png"); }, validPng, hugePng, true},
    {"TextureJpg", [](const Bytes& b) { return decodeImageAuto(b, "tex.jpg"); }, validJpg, hugeJpg, false},
};

// Takes the whole Decoder so that the damage can start from that decoder's own valid or huge file.
struct Corruption {
    std::string name;
    std::function<Bytes(const Decoder&)> make;
};

Bytes garbage(std::size_t size) {
    Bytes b(size);
    // The fixed seed gives the same bytes on every run. The top byte is used because the low bits
    // of such a generator repeat after short cycles.
    std::uint32_t s = 12345;
    for (auto& v : b) v = std::uint8_t((s = s * 1664525u + 1013904223u) >> 24);
    return b;
}

const Corruption kCorruptions[] = {
    {"Empty", [](const Decoder&) { return Bytes(); }},
    {"Garbage", [](const Decoder&) { return garbage(2000); }},
    {"SignatureOnly",
     [](const Decoder& d) {
         Bytes b = d.valid();
         b.resize(8);
         return b;
     }},
    {"HeaderOnly",
     [](const Decoder& d) {
         Bytes b = d.valid();
         b.resize(100);
         return b;
     }},
    {"Truncated",
     [](const Decoder& d) {
         Bytes b = d.valid();
         b.resize(b.size() * 3 / 4);
         return b;
     }},
    {"GarbageAfterSignature",
     [](const Decoder& d) {
         Bytes b = d.valid();
         // The first 8 bytes stay, which for PNG is the whole signature, so the failure has to
         // come from the content behind it.
         const Bytes noise = garbage(b.size());
         std::copy(noise.begin() + 8, noise.end(), b.begin() + 8);
         return b;
     }},
    {"HugeSize", [](const Decoder& d) { return d.huge(); }},
};

void PrintTo(const Decoder& d, std::ostream* os) { *os << d.name; }
void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }

class DecoderBadData : public ::testing::TestWithParam<std::tuple<Decoder, Corruption>> {};

TEST_P(DecoderBadData, FailsWithAReason) {
    const auto& [decoder, corruption] = GetParam();
    // Decoding the intact file first shows that a later failure comes from the corruption and not
    // from a decoder that refuses everything.
    const DecodedImage valid = decoder.decode(decoder.valid());
    ASSERT_TRUE(valid.ok()) << "the uncorrupted data must decode: " << valid.error;

    const DecodedImage result = decoder.decode(corruption.make(decoder));
    if (corruption.name == "Truncated" && !decoder.detectsTruncation) {
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.image.width, valid.image.width);
        EXPECT_EQ(result.image.height, valid.image.height);
        return;
    }
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.image.pixels.empty());
    EXPECT_GT(result.error.size(), 10u) << result.error;
    if (corruption.name == "HugeSize") {
        EXPECT_NE(result.error.find("exceeds the limit"), std::string::npos) << result.error;
    }
}

INSTANTIATE_TEST_SUITE_P(All, DecoderBadData,
                         ::testing::Combine(::testing::ValuesIn(kDecoders), ::testing::ValuesIn(kCorruptions)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

TEST(DecoderBadData, MessagesSayWhatIsWrong) {
    EXPECT_EQ(decodePng(garbage(100)).error, "PNG decode: not a PNG file (bad signature)");
    EXPECT_EQ(decodeExr(garbage(100)).error, "EXR decode: not an OpenEXR file (bad magic number)");
    EXPECT_NE(decodeJpg(garbage(100)).error.find("JPG decode: "), std::string::npos);
    // An intact EXR is refused here, and the message carries the name given by the caller, so that
    // a bad texture can be traced to its model.
    EXPECT_EQ(decodeImageAuto(validExr(), "model.gltf image 2").error,
              "texture decode of model.gltf image 2: neither PNG, JPG nor WebP data (unknown signature)");
}

TEST(DecoderBadData, MissingExrFileNamesTheSystemReason) {
    const DecodedImage result = decodeExr(test::scratchPath("does-not-exist.exr"));
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("No such file"), std::string::npos) << result.error;
}

TEST(DecoderBadData, ExrWithoutColourChannelsIsRefused) {
    Imf::Header header(2, 2);
    // Neither name is R, G or B. The header is enough for this check, so no pixels are written;
    // the inner block closes the file before decodeExr opens it.
    header.channels().insert("Y", Imf::Channel(Imf::HALF));
    header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
    const auto path = test::scratchPath("luminance.exr");
    { Imf::OutputFile file(path.c_str(), header); }
    const DecodedImage result = decodeExr(path);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, "EXR decode: no R, G or B channel (the file has: Y, Z)");
}

}  // namespace
}  // namespace halocast
