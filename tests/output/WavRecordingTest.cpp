// The WAV file of the audio pass: header bytes and sample conversion as tables, and
// whole recordings read back through libsndfile, an independent reader.

#include "output/WavRecording.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace halocast {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// ---- Header ----------------------------------------------------------------------------

struct HeaderCase {
    const char* name;
    std::uint64_t fileLength;
    int headerSize;
    std::uint16_t channels;
    int rate;
    // (offset, bytes) pairs the header must hold.
    std::vector<std::pair<int, Bytes>> want;
};
HALOCAST_PRINT_AS_NAME(HeaderCase)

class WavHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeader, Bytes) {
    const HeaderCase& c = GetParam();
    const auto h = wavHeader(c.fileLength, c.headerSize, c.channels, c.rate);
    EXPECT_EQ(Bytes(h.begin(), h.begin() + 4), (Bytes{'R', 'I', 'F', 'F'}));
    EXPECT_EQ(Bytes(h.begin() + 8, h.begin() + 16), (Bytes{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}));
    EXPECT_EQ(Bytes(h.begin() + 16, h.begin() + 22), (Bytes{16, 0, 0, 0, 1, 0}));
    EXPECT_EQ(Bytes(h.begin() + 34, h.begin() + 40), (Bytes{16, 0, 'd', 'a', 't', 'a'}));
    for (const auto& [offset, bytes] : c.want)
        EXPECT_EQ(Bytes(h.begin() + offset, h.begin() + offset + std::ptrdiff_t(bytes.size())), bytes)
            << "at offset " << offset;
}

INSTANTIATE_TEST_SUITE_P(
    Wav, WavHeader,
    ::testing::Values(
        // One second of stereo at 48 kHz: 192000 bytes of samples after the header.
        HeaderCase{"OneSecondOfStereo",
                   44 + 192000,
                   44,
                   2,
                   48000,
                   {{4, {0x24, 0xEE, 0x02, 0x00}},
                    {22, {0x02, 0x00}},
                    {24, {0x80, 0xBB, 0x00, 0x00}},
                    {28, {0x00, 0xEE, 0x02, 0x00}},
                    {32, {0x04, 0x00}},
                    {40, {0x00, 0xEE, 0x02, 0x00}}}},
        HeaderCase{
            "QuadAt44100",
            44 + 8,
            44,
            4,
            44100,
            {{4, le32(44)}, {22, {4, 0}}, {24, le32(44100)}, {28, le32(44100 * 8)}, {32, {8, 0}}, {40, le32(8)}}},
        HeaderCase{"ZeroChannelsDeclareZeroRates",
                   44,
                   44,
                   0,
                   48000,
                   {{22, {0, 0}}, {28, le32(0)}, {32, {0, 0}}, {40, le32(0)}}},
        // The data size is the length minus headerSize, whatever headerSize is.
        HeaderCase{"LargerHeaderSizeShortensTheData", 100, 60, 2, 48000, {{4, le32(92)}, {40, le32(40)}}},
        HeaderCase{"SmallerHeaderSizeLengthensTheData", 100, 20, 2, 48000, {{4, le32(92)}, {40, le32(80)}}},
        // Sizes keep their low 32 bits.
        HeaderCase{"SizesKeepTheirLow32Bits", (1ull << 32) + 52, 44, 2, 48000, {{4, le32(44)}, {40, le32(8)}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Samples ---------------------------------------------------------------------------

struct SampleCase {
    const char* name;
    float in;
    std::uint8_t lo, hi;
};
HALOCAST_PRINT_AS_NAME(SampleCase)

class WavSample : public ::testing::TestWithParam<SampleCase> {};

TEST_P(WavSample, IsWrittenLowByteFirst) {
    const SampleCase& c = GetParam();
    const std::uint16_t v = std::uint16_t(pcm16(c.in));
    EXPECT_EQ(std::uint8_t(v), c.lo);
    EXPECT_EQ(std::uint8_t(v >> 8), c.hi);
}

INSTANTIATE_TEST_SUITE_P(
    Wav, WavSample,
    ::testing::Values(SampleCase{"One", 1.0f, 0xFF, 0x7F}, SampleCase{"MinusOne", -1.0f, 0x01, 0x80},
                      SampleCase{"Half", 0.5f, 0xFF, 0x3F}, SampleCase{"TinyNegativeTruncatesToZero", -1e-5f, 0, 0},
                      SampleCase{"Zero", 0.0f, 0, 0},
                      // Beyond +-1.0 the sample keeps the loudest value of its sign: wrapping
                      // around would turn loud sound into noise.
                      SampleCase{"OneAndAHalfIsClipped", 1.5f, 0xFF, 0x7F},
                      SampleCase{"TwoIsClipped", 2.0f, 0xFF, 0x7F}, SampleCase{"MinusTwoIsClipped", -2.0f, 0x01, 0x80},
                      SampleCase{"InfinityIsClipped", std::numeric_limits<float>::infinity(), 0xFF, 0x7F},
                      SampleCase{"NaNIsSilence", std::numeric_limits<float>::quiet_NaN(), 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Whole files -----------------------------------------------------------------------

struct SoundFile {
    SF_INFO info{};
    std::vector<short> samples;
    std::string error;
};

SoundFile readWithSndfile(const std::filesystem::path& p) {
    SoundFile f;
    SNDFILE* s = sf_open(p.c_str(), SFM_READ, &f.info);
    if (!s) {
        f.error = sf_strerror(nullptr);
        return f;
    }
    f.samples.resize(std::size_t(f.info.frames) * std::size_t(f.info.channels));
    sf_readf_short(s, f.samples.data(), f.info.frames);
    sf_close(s);
    return f;
}

TEST(WavRecording, BlocksReadBackThroughAnIndependentReader) {
    test::TempDir dir;
    const auto path = dir / "take.wav";
    WavRecording w;
    std::string error;
    ASSERT_TRUE(w.open(path.string(), 44, 8, error)) << error;
    // Three blocks of stereo, the last one longer than announced at open().
    std::vector<float> a{0.0f, 1.0f, -1.0f, 0.5f}, b{0.25f, -0.25f}, c(20, -0.5f);
    for (auto* block : {&a, &b, &c}) ASSERT_EQ(w.append(*block, error), WavRecording::Append::Written) << error;
    ASSERT_TRUE(w.finish(44, 2, 48000, error)) << error;

    EXPECT_EQ(readBytes(path).size(), 44u + 2u * 26u);
    const SoundFile f = readWithSndfile(path);
    ASSERT_TRUE(f.error.empty()) << f.error;
    EXPECT_EQ(f.info.channels, 2);
    EXPECT_EQ(f.info.samplerate, 48000);
    EXPECT_EQ(f.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(f.info.frames, 13);
    std::vector<short> want{0, 32767, -32767, 16383, 8191, -8191};
    want.insert(want.end(), 20, -16383);
    EXPECT_EQ(f.samples, want);
}

// A block that arrives after the header was written is dropped: the file is closed and
// keeps exactly what its header describes.
TEST(WavRecording, NothingIsAppendedAfterTheHeader) {
    test::TempDir dir;
    const auto path = dir / "take.wav";
    WavRecording w;
    std::string error;
    ASSERT_TRUE(w.open(path.string(), 44, 4, error)) << error;
    const std::vector<float> block{0.1f, 0.2f};
    ASSERT_EQ(w.append(block, error), WavRecording::Append::Written);
    ASSERT_TRUE(w.finish(44, 1, 8000, error)) << error;
    EXPECT_EQ(w.append(block, error), WavRecording::Append::Dropped);
    EXPECT_FALSE(w.isOpen());
    EXPECT_EQ(readBytes(path).size(), 48u);
    EXPECT_EQ(readWithSndfile(path).info.frames, 2);
    EXPECT_FALSE(w.finish(44, 1, 8000, error));
}

// The recording stops before a block would take the file past the size its header can
// describe: the file up to there stays a valid WAV.
TEST(WavRecording, ARecordingThatWouldPassTheSizeLimitStopsCleanly) {
    test::TempDir dir;
    const auto path = dir / "take.wav";
    WavRecording w;
    std::string error;
    ASSERT_TRUE(w.open(path.string(), 44, 4, error)) << error;
    w.setLimit(44 + 3 * 8);  // room for three blocks of four samples
    const std::vector<float> block{0.1f, 0.2f, 0.3f, 0.4f};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(w.append(block, error), WavRecording::Append::Written);
    EXPECT_EQ(w.append(block, error), WavRecording::Append::Full);
    EXPECT_NE(error.find("4 GiB"), std::string::npos) << error;
    EXPECT_EQ(w.append(block, error), WavRecording::Append::Dropped);
    ASSERT_TRUE(w.finish(44, 2, 48000, error)) << error;
    const SoundFile f = readWithSndfile(path);
    ASSERT_TRUE(f.error.empty()) << f.error;
    EXPECT_EQ(f.info.frames, 6);
}

// The sample limit cuts the block that reaches it and drops the ones after it.
TEST(WavRecording, TheSampleLimitCutsTheBlockThatReachesIt) {
    test::TempDir dir;
    const auto path = dir / "take.wav";
    WavRecording w;
    std::string error;
    ASSERT_TRUE(w.open(path.string(), 44, 4, error)) << error;
    w.setSampleLimit(6);
    const std::vector<float> block{0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(w.append(block, error), WavRecording::Append::Written);
    EXPECT_EQ(w.append(block, error), WavRecording::Append::Written);
    EXPECT_EQ(w.append(block, error), WavRecording::Append::Dropped);
    ASSERT_TRUE(w.finish(44, 2, 48000, error)) << error;
    EXPECT_EQ(readBytes(path).size(), 44u + 12u);
}

// The files in `dir` whose names start with a dot: the temporaries of recordings.
std::vector<std::filesystem::path> hiddenFiles(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (auto& f : std::filesystem::directory_iterator(dir))
        if (f.path().filename().string().starts_with('.')) out.push_back(f.path());
    return out;
}

TEST(WavRecording, PlaceholderAndAFolderThatIsMissing) {
    test::TempDir dir;
    WavRecording w;
    std::string error;
    EXPECT_FALSE(w.open((dir / "missing" / "take.wav").string(), 44, 4, error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(w.isOpen());
    // Until the header comes, the hidden temporary is the placeholder and the samples,
    // and nothing is under the file's own name.
    ASSERT_TRUE(w.open((dir / "take.wav").string(), 44, 4, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "take.wav"));
    auto temps = hiddenFiles(dir.path());
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(temps[0].filename().string().rfind(".take.wav.tmp-", 0), 0u) << temps[0];
    EXPECT_EQ(readBytes(temps[0]), Bytes(44, 0));
    // A new open() abandons the recording before: its temporary goes.
    ASSERT_TRUE(w.open((dir / "none.wav").string(), -3, 4, error)) << error;
    temps = hiddenFiles(dir.path());
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(temps[0].filename().string().rfind(".none.wav.tmp-", 0), 0u) << temps[0];
    EXPECT_TRUE(readBytes(temps[0]).empty());
}

// A finished recording already under the name stays as it is while a new one records and
// when the new one is never finished; a finished one replaces it, or goes elsewhere when
// told to.
TEST(WavRecording, AFileAlreadyThereIsReplacedOnlyByAFinishedRecording) {
    test::TempDir dir;
    const auto path = dir / "take.wav";
    std::string error;
    const std::vector<float> block{0.5f, -0.5f};
    {
        WavRecording first;
        ASSERT_TRUE(first.open(path.string(), 44, 2, error)) << error;
        ASSERT_EQ(first.append(block, error), WavRecording::Append::Written);
        ASSERT_TRUE(first.finish(44, 1, 8000, error)) << error;
    }
    const Bytes finished = readBytes(path);
    ASSERT_EQ(finished.size(), 48u);
    {
        WavRecording abandoned;
        ASSERT_TRUE(abandoned.open(path.string(), 44, 2, error)) << error;
        EXPECT_EQ(readBytes(path), finished) << "while recording";
    }
    EXPECT_EQ(readBytes(path), finished) << "after a recording that was never finished";
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());

    WavRecording elsewhere;
    ASSERT_TRUE(elsewhere.open(path.string(), 44, 2, error)) << error;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(elsewhere.append(block, error), WavRecording::Append::Written);
    ASSERT_TRUE(elsewhere.finish(44, 1, 8000, error, (dir / "other.wav").string())) << error;
    EXPECT_EQ(readBytes(path), finished);
    EXPECT_EQ(readWithSndfile(dir / "other.wav").info.frames, 6);

    WavRecording replacing;
    ASSERT_TRUE(replacing.open(path.string(), 44, 2, error)) << error;
    ASSERT_TRUE(replacing.finish(44, 1, 8000, error)) << error;
    EXPECT_EQ(readBytes(path).size(), 44u);
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());
}

}  // namespace
}  // namespace halocast
