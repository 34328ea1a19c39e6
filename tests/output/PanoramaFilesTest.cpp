// Panorama image files: composite-format names, still timestamps, the frame window of a
// sequence, the formats, and the save routine's timing. With the null backend the
// pixels are black; names, formats and timing are what is checked here.

#include "capture/CaptureScene.h"
#include "output/PanoramaFiles.h"
#include "platform/image/ImageCodec.h"
#include "platform/loop/Engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

using namespace halocast;
using test::CaptureScene;

namespace {

// ---- Composite format ----------------------------------------------------------------

struct FormatCase {
    const char* name;
    const char* pattern;
    std::int64_t number;
    const char* want;  // nullptr: a FormatError
};
HALOCAST_PRINT_AS_NAME(FormatCase)

class Composite : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Composite, FormatsLikeTheFileNamePattern) {
    const auto& c = GetParam();
    const FormatItem items[] = {std::string("VR_Sequence"), c.number};
    if (c.want) {
        EXPECT_EQ(formatComposite(c.pattern, items), c.want);
    } else {
        EXPECT_THROW(formatComposite(c.pattern, items), FormatError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    PanoramaFiles, Composite,
    ::testing::Values(FormatCase{"FiveDigits", "/o/img{1:D05}.jpg", 7, "/o/img00007.jpg"},
                      FormatCase{"ZeroIsFiveZeros", "img{1:D05}", 0, "img00000"},
                      FormatCase{"SixDigitsPastTheFive", "img{1:D05}", 123456, "img123456"},
                      FormatCase{"NegativeKeepsItsSign", "{1:D05}", -3, "-00003"},
                      FormatCase{"ItemZeroIsTheFolder", "/o/{0}/{1:D05}", 1, "/o/VR_Sequence/00001"},
                      FormatCase{"DoubledBracesAreBraces", "a{{b}}{1}", 2, "a{b}2"},
                      FormatCase{"Alignment", "[{1,4}][{1,-4}]", 5, "[   5][5   ]"},
                      FormatCase{"Hex", "{1:X4}", 255, "00FF"},
                      FormatCase{"StringsIgnoreTheFormat", "{0:D05}", 1, "VR_Sequence"},
                      FormatCase{"StrayOpenBrace", "/my{dir/img{1:D05}.jpg", 1, nullptr},
                      FormatCase{"StrayCloseBrace", "/my}dir/img{1:D05}.jpg", 1, nullptr},
                      FormatCase{"UnclosedAtTheEnd", "img{1:D05", 1, nullptr},
                      FormatCase{"NoSuchItem", "img{2}", 1, nullptr},
                      FormatCase{"NotANumber", "img{x}", 1, nullptr},
                      FormatCase{"UnknownNumberFormat", "img{1:Q3}", 1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanoramaFiles, TicksCountFromTheYearOne) {
    EXPECT_EQ(ticksFromUnix(0, 0, 0), 621355968000000000LL);
    EXPECT_EQ(ticksFromUnix(1, 250, 3600), 621355968000000000LL + 3601LL * 10000000LL + 2);
    // 2000-01-01T00:00:00 is tick 630822816000000000.
    EXPECT_EQ(ticksFromUnix(946684800, 0, 0), 630822816000000000LL);
}

TEST(PanoramaFiles, StillTimestampIsTheLocalTickCountThenScreenshot) {
    const std::string t = stillTimestamp();
    ASSERT_GT(t.size(), 10u);
    EXPECT_EQ(t.substr(t.size() - 10), "Screenshot");
    const std::string digits = t.substr(0, t.size() - 10);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << t;
    EXPECT_NE(digits.front(), '0');
    const auto unix = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    // Within a day of UTC (any time zone) and at 100-ns resolution.
    const long long ticks = std::stoll(digits);
    EXPECT_LT(std::llabs(ticks - ticksFromUnix(unix, 0, 0)), 86400LL * 10000000LL * 15 / 10);
}

// ---- Sequences -----------------------------------------------------------------------

struct Sequence : CaptureScene {
    explicit Sequence(VRFormatList format = VRFormatList::JPG)
        : CaptureScene(VRCaptureList::AnimationCapture, VRModeList::EquidistantMono) {
        vr->ImageFormatType = format;
        vr->resolution = 32;
        vr->resolutionH = 16;
        vr->renderQuality = 1;
    }
    // Runs the sequence to its end and lets the last save routine write.
    void runToEnd(int extra = 2) {
        frames(vr->NumberOfFramesToRender + extra);
        e->drainRoutines(4);
    }
};

TEST(PanoramaFiles, DefaultWindowWritesNinetyEightNumberedFiles) {
    Sequence s;
    s.runToEnd();
    const auto f = s.files();
    ASSERT_EQ(f.size(), 98u);
    EXPECT_EQ(f.front(), "img00001.jpg");
    EXPECT_EQ(f.back(), "img00098.jpg");
    for (std::size_t i = 0; i < f.size(); ++i) {
        char want[32];
        std::snprintf(want, sizeof want, "img%05zu.jpg", i + 1);
        EXPECT_EQ(f[i], want);
    }
    EXPECT_EQ(s.vr->formatString, ".jpg\"");
    auto jpg = decodeJpg(readFile(s.outDir() / "img00042.jpg"));
    ASSERT_TRUE(jpg.ok()) << jpg.error;
    EXPECT_EQ(jpg.image.width, 32);
    EXPECT_EQ(jpg.image.height, 16);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
}

struct WindowCase {
    const char* name;
    int from, frames;
    std::vector<std::string> want;
};
HALOCAST_PRINT_AS_NAME(WindowCase)

class Window : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Window, DecidesWhichFramesAreWritten) {
    const auto& c = GetParam();
    Sequence s(VRFormatList::PNG);
    s.vr->renderFromFrame = c.from;
    s.vr->NumberOfFramesToRender = c.frames;
    s.runToEnd(3);
    EXPECT_EQ(s.files(), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    PanoramaFiles, Window,
    ::testing::Values(WindowCase{"FromZeroStartsAtZero", 0, 4, {"img00000.png", "img00001.png", "img00002.png"}},
                      WindowCase{"FromOne", 1, 4, {"img00001.png", "img00002.png"}},
                      WindowCase{"FromThree", 3, 6, {"img00003.png", "img00004.png"}},
                      WindowCase{"OneFrameWritesNothing", 0, 1, {}},
                      WindowCase{"NoFrames", 0, 0, {}},
                      WindowCase{"WindowPastTheEnd", 10, 8, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanoramaFiles, NumbersPast99999TakeSixDigits) {
    Sequence s;
    s.vr->NumberOfFramesToRender = 1000000000;
    s.frames(1);
    s.vr->StartFrame = -100000;  // the next frame has index 100001
    s.frames(2);
    EXPECT_EQ(s.files(), std::vector<std::string>{"img100000.jpg"});
}

TEST(PanoramaFiles, AnExistingFileIsReplaced) {
    Sequence s;
    s.vr->NumberOfFramesToRender = 3;
    std::filesystem::create_directories(s.outDir());
    writeFileAtomic(s.outDir() / "img00001.jpg", std::string_view("an older file"));
    s.runToEnd();
    auto jpg = decodeJpg(readFile(s.outDir() / "img00001.jpg"));
    EXPECT_TRUE(jpg.ok()) << jpg.error;
    EXPECT_EQ(s.files(), std::vector<std::string>{"img00001.jpg"});  // no temporary left
}

// The routine writes in the next frame's routine pass: the file appears one frame after
// its readback, before that frame's late update.
TEST(PanoramaFiles, TheFileExistsFromTheNextFrameOn) {
    Sequence s;
    s.vr->NumberOfFramesToRender = 10;
    s.frames(3);  // frame 2 read back number 1
    EXPECT_TRUE(s.files().empty());
    s.frames(1);
    EXPECT_EQ(s.files(), std::vector<std::string>{"img00001.jpg"});
}

struct FormatFileCase {
    const char* name;
    VRFormatList format;
    bool alpha;
    const char* file;
    const char* formatString;
};
HALOCAST_PRINT_AS_NAME(FormatFileCase)

class Formats : public ::testing::TestWithParam<FormatFileCase> {};

TEST_P(Formats, WriteTheirFile) {
    const auto& c = GetParam();
    Sequence s(c.format);
    s.vr->useAlpha = c.alpha;
    s.vr->NumberOfFramesToRender = 3;
    s.runToEnd();
    EXPECT_EQ(s.vr->formatString, c.formatString);
    ASSERT_EQ(s.files(), std::vector<std::string>{c.file});
    const auto bytes = readFile(s.outDir() / c.file);
    if (c.format == VRFormatList::EXR_HDRI) {
        auto exr = decodeExr(bytes);
        ASSERT_TRUE(exr.ok()) << exr.error;
        EXPECT_EQ(exr.image.format, PixelFormat::RGBA16F);
        EXPECT_EQ(exr.image.width, 32);
    } else if (c.format == VRFormatList::PNG) {
        auto png = decodePng(bytes);
        ASSERT_TRUE(png.ok()) << png.error;
        EXPECT_EQ(png.image.format, c.alpha ? PixelFormat::RGBA8 : PixelFormat::RGB8);
        EXPECT_EQ(png.image.height, 16);
    } else {
        EXPECT_TRUE(decodeJpg(bytes).ok());
    }
}

INSTANTIATE_TEST_SUITE_P(
    PanoramaFiles, Formats,
    ::testing::Values(FormatFileCase{"Jpg", VRFormatList::JPG, false, "img00001.jpg", ".jpg\""},
                      FormatFileCase{"Png", VRFormatList::PNG, false, "img00001.png", ".png\""},
                      FormatFileCase{"PngWithAlpha", VRFormatList::PNG, true, "img00001.png", ".png\""},
                      FormatFileCase{"ExrHalfFloat", VRFormatList::EXR_HDRI, false, "img00001.exr", ".exr\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanoramaFiles, DirectReadsBackButWritesNothing) {
    Sequence s(VRFormatList::Direct);
    s.vr->NumberOfFramesToRender = 5;
    s.runToEnd();
    EXPECT_TRUE(s.files().empty());
    EXPECT_EQ(s.vr->formatString, ".png\"");
    EXPECT_TRUE(s.vr->rt);  // the readback ran
    EXPECT_TRUE(std::filesystem::is_directory(s.outDir()));
}

TEST(PanoramaFiles, RealTimeWritesNothingWhateverTheFormat) {
    for (auto format : {VRFormatList::JPG, VRFormatList::PNG, VRFormatList::EXR_HDRI}) {
        CaptureScene s(VRCaptureList::HalocastRT, VRModeList::EquidistantStereo);
        s.vr->ImageFormatType = format;
        s.frames(6);
        s.e->drainRoutines(2);
        EXPECT_TRUE(s.files().empty());
        EXPECT_FALSE(std::filesystem::exists(s.outDir()));
        EXPECT_EQ(s.vr->formatString, "");
    }
}

TEST(PanoramaFiles, AFolderGoneMidCaptureLosesThatFrameOnly) {
    Sequence s;
    s.vr->NumberOfFramesToRender = 8;
    s.frames(4);  // number 1 written, number 2 read back
    std::filesystem::remove_all(s.outDir());
    s.frames(1);  // number 2 cannot be written
    std::filesystem::create_directories(s.outDir());
    s.runToEnd();
    EXPECT_EQ(s.files(), (std::vector<std::string>{"img00003.jpg", "img00004.jpg", "img00005.jpg", "img00006.jpg"}));
    const auto errs = s.e.errors();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_NE(errs[0].find("img00002.jpg"), std::string::npos) << errs[0];
}

// ---- Braces in the pattern ------------------------------------------------------------

TEST(PanoramaFiles, FolderItemInThePrefixIsReplaced) {
    Sequence s;
    s.vr->_prefix = "{0}_";
    s.vr->NumberOfFramesToRender = 3;
    s.runToEnd();
    EXPECT_EQ(s.files(), std::vector<std::string>{"out_00001.jpg"});
}

// A prefix that cannot be formatted stops the capture before it starts, with one line,
// instead of one error for every frame.
TEST(PanoramaFiles, AStrayBraceInThePrefixStopsTheCaptureBeforeItStarts) {
    Sequence s;
    s.vr->_prefix = "img{";
    s.vr->NumberOfFramesToRender = 5;
    s.runToEnd();
    EXPECT_TRUE(s.files().empty());
    ASSERT_EQ(s.e.errors().size(), 1u);
    EXPECT_NE(s.e.errors()[0].find("_prefix \"img{\" cannot be used in file names"), std::string::npos)
        << s.e.errors()[0];
    EXPECT_EQ(s.vr->runState(), RunState::Failed);
}

// Braces in the folder's name are characters of the name, for sequences and stills.
TEST(PanoramaFiles, BracesFromTheFolderAreTakenLiterally) {
    Sequence s;
    s.vr->Folder = "take}{1}";
    s.vr->NumberOfFramesToRender = 3;
    s.runToEnd();
    EXPECT_EQ(s.files(), std::vector<std::string>{"img00001.jpg"});
    EXPECT_TRUE(s.e.errors().empty());

    CaptureScene still;
    still.fakeMetadataTool();
    still.vr->Folder = "take}1";
    still.vr->_prefix = "{0}_";
    still.press(Key::Space, 2);
    still.frames(6);
    ASSERT_EQ(still.files().size(), 1u);
    EXPECT_EQ(still.files()[0].rfind("take}1_00002", 0), 0u) << still.files()[0];
    EXPECT_EQ(still.count("Panorama Captured"), 1u);
    EXPECT_TRUE(still.e.errors().empty());
}

}  // namespace
