// The encoder's colour with the real ffmpeg: a chart of the 24 colours of the usual
// colour rendition chart, in their published sRGB values, written as JPG, PNG and EXR
// frames by the engine's own encoders (the EXR as linear light, sRGB-decoded by the
// IEC 61966-2-1 equation), encoded with the encoder run's arguments, and decoded again
// the way a player that obeys the stream's tags does: Y'CbCr to RGB with the BT.709
// matrix in limited range. Every patch must come back within 2 levels of 255, and the
// stream and the container must say BT.709 (ffprobe, and the `colr` box of type `nclx`
// read by the box walker: primaries, transfer and matrix 1, limited range).

#include "capture/ToolRuns.h"
#include "platform/image/Half.h"
#include "platform/image/ImageCodec.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/video/Mp4Boxes.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>

using namespace halocast;

namespace {

// sRGB values of the 24 patches, row by row from dark skin to black.
constexpr std::array<std::array<int, 3>, 24> kChart = {{
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52},
}};
constexpr int kPatch = 32, kColumns = 6, kRows = 4, kWidth = kPatch * kColumns, kHeight = kPatch * kRows;

double srgbToLinear(int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The chart, top row of patches at the top of the picture.
Image chart(PixelFormat format) {
    Image image(kWidth, kHeight, format);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const auto& rgb = kChart[std::size_t((y / kPatch) * kColumns + x / kPatch)];
            std::uint8_t* p = image.row(kHeight - 1 - y) + std::size_t(x) * std::size_t(bytesPerPixel(format));
            for (int c = 0; c < 3; ++c) {
                if (format == PixelFormat::RGBA16F) {
                    const Half h = floatToHalf(float(srgbToLinear(rgb[std::size_t(c)])));
                    std::memcpy(p + 2 * c, &h, 2);
                } else {
                    p[c] = std::uint8_t(rgb[std::size_t(c)]);
                }
            }
            if (format == PixelFormat::RGBA16F) {
                const Half one = floatToHalf(1.0f);
                std::memcpy(p + 6, &one, 2);
            }
        }
    return image;
}

struct FrameCase {
    const char* name;
    const char* extension;
    PixelFormat format;
};
HALOCAST_PRINT_AS_NAME(FrameCase)

class EncoderColour : public ::testing::TestWithParam<FrameCase> {};

TEST_P(EncoderColour, AKnownSrgbChartDecodesBackWithinTwoLevels) {
    const FrameCase& c = GetParam();
    test::TempDir dir;
    const Image image = chart(c.format);
    const EncodedImage file = std::string(c.extension) == ".jpg"   ? encodeJpg(image, 100)
                              : std::string(c.extension) == ".png" ? encodePng(image)
                                                                   : encodeExr(image);
    ASSERT_TRUE(file.ok()) << file.error;
    for (const char* name : {"img00000", "img00001"})
        writeFileAtomic(dir / (name + std::string(c.extension)), file.bytes);

    EncoderInput in;
    in.fullPath = dir.path().string() + "/";
    in.prefix = "img";
    in.formatString = std::string(c.extension) + "\"";
    in.folder = "chart";
    in.startNumber = 0;
    ProcessLauncher launcher;
    const RunResult encoded = launcher.run("ffmpeg", encoderArguments(in));
    ASSERT_TRUE(encoded.succeeded()) << encoded.errorOutput;
    const std::string video = (dir / "chart.mp4").string();

    const RunResult tags = launcher.run("ffprobe",
                                        {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=pix_fmt,color_range,color_space,color_transfer,color_primaries", "-of",
                                         "default=nw=1", video});
    EXPECT_EQ(tags.output,
              "pix_fmt=yuv420p\ncolor_range=tv\ncolor_space=bt709\ncolor_transfer=bt709\ncolor_primaries=bt709\n");
    const test::Mp4File boxes(readFile(video));
    ASSERT_TRUE(boxes.ok);
    const test::Node* entry = boxes.sampleEntry("vide");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->find("colr"), nullptr);
    // colour_type, colour_primaries, transfer_characteristics, matrix_coefficients, full_range_flag
    EXPECT_EQ(boxes.payload(*entry->find("colr")), (test::Bytes{'n', 'c', 'l', 'x', 0, 1, 0, 1, 0, 1, 0}));

    const RunResult rgb = launcher.run("ffmpeg", {"-v", "error", "-i", video, "-frames:v", "1", "-vf",
                                                  "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_"
                                                  "chroma_int,format=rgb24",
                                                  "-f", "rawvideo", "-"});
    ASSERT_TRUE(rgb.succeeded()) << rgb.errorOutput;
    ASSERT_EQ(rgb.output.size(), std::size_t(kWidth * kHeight * 3));
    for (std::size_t i = 0; i < kChart.size(); ++i) {
        const int x = int(i % kColumns) * kPatch + kPatch / 2, y = int(i / kColumns) * kPatch + kPatch / 2;
        const auto* p = reinterpret_cast<const std::uint8_t*>(rgb.output.data()) + (std::size_t(y) * kWidth + x) * 3;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(int(p[ch]), kChart[i][std::size_t(ch)], 2) << "patch " << i << " channel "
                                                                   << "RGB"[ch];
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, EncoderColour,
                         ::testing::Values(FrameCase{"Jpg", ".jpg", PixelFormat::RGB8},
                                           FrameCase{"Png", ".png", PixelFormat::RGB8},
                                           FrameCase{"LinearExr", ".exr", PixelFormat::RGBA16F}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
