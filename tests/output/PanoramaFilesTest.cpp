// Panorama image files: composite-format names, still timestamps, the frame window of a
// sequence, the formats, and the save routine's timing. With the null backend the
// pixels are black; names, formats and timing are what is checked here.

#include "capture/CaptureScene.h"
#include "output/PanoramaFiles.h"
#include "platform/image/ImageCodec.h"
#include "platform/loop/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>

using namespace halocast;
using test::CaptureScene;

namespace {

// ---- Composite format ----------------------------------------------------------------

struct FormatCase {
    const char* name;
    const char* pattern;
    // Goes in as item 1 of the pattern; item 0 is the same string in every case.
    std::int64_t number;
    const char* want;  // nullptr: a FormatError
};
HALOCAST_PRINT_AS_NAME(FormatCase)

class Composite : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Composite, FormatsLikeTheFileNamePattern) {
    const auto& c = GetParam();
    // The order sets the indices: {0} is the folder name and {1} the number, so {2} has nothing to
    // stand for and must throw.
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
                      FormatCase{"NoSuchItem", "img{2}", 1, nullptr}, FormatCase{"NotANumber", "img{x}", 1, nullptr},
                      FormatCase{"UnknownNumberFormat", "img{1:Q3}", 1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanoramaFiles, TicksCountFromTheYearOne) {
    EXPECT_EQ(ticksFromUnix(0, 0, 0), 621355968000000000LL);
    // The arguments are seconds, nanoseconds and the zone offset in seconds: 1 + 3600 gives 3601
    // s, and 250 ns is two whole 100-ns ticks with the half dropped.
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
    const auto unix =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Within a day of UTC (any time zone) and at 100-ns resolution.
    const long long ticks = std::stoll(digits);
    EXPECT_LT(std::llabs(ticks - ticksFromUnix(unix, 0, 0)), 86400LL * 10000000LL * 15 / 10);
}

// ---- Sequences -----------------------------------------------------------------------

struct Sequence : CaptureScene {
    // The format and the 32 x 16 size are in place before the first frame runs; tests compare
    // decoded images with these numbers, so a change here changes them too.
    explicit Sequence(VRFormatList format = VRFormatList::JPG)
        : CaptureScene(VRCaptureList::AnimationCapture, VRModeList::EquidistantMono) {
        vr->ImageFormatType = format;
        vr->resolution = 32;
        vr->resolutionH = 16;
        vr->renderQuality = 1;
    }
    // Runs the sequence to its end and lets the last save routine write.
    void runToEnd(int extra = 2) {
        // Reads NumberOfFramesToRender at the call, so a test must set its window first. The extra
        // frames run past the window, and draining lets a save routine that still waits for its
        // next pass finish.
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
    // Checks for gaps and order as well as the count: index 41 must be img00042.jpg. This relies
    // on files() listing by name, and five-digit padding makes name order the number order.
    for (std::size_t i = 0; i < f.size(); ++i) {
        char want[32];
        std::snprintf(want, sizeof want, "img%05zu.jpg", i + 1);
        EXPECT_EQ(f[i], want);
    }
    // The closing quotation mark belongs to the field's value; the file names above end in plain
    // .jpg.
    EXPECT_EQ(s.vr->formatString, ".jpg\"");
    auto jpg = decodeJpg(readFile(s.outDir() / "img00042.jpg"));
    ASSERT_TRUE(jpg.ok()) << jpg.error;
    EXPECT_EQ(jpg.image.width, 32);
    EXPECT_EQ(jpg.image.height, 16);
    // The streamed front() is evaluated only if the check fails, when the list has an entry.
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
}

struct WindowCase {
    const char* name;
    // Numbers n with from <= n <= frames - 2 are written.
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
                      WindowCase{"OneFrameWritesNothing", 0, 1, {}}, WindowCase{"NoFrames", 0, 0, {}},
                      WindowCase{"WindowPastTheEnd", 10, 8, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Sequences in parts -----------------------------------------------------------------

// Which frames the engine drew (its rendering step and GUI pass), and the files in the
// folder at the end. File K is read back in frame K + 1 from the faces drawn in frame K.
struct PartCase {
    const char* name;
    std::optional<long> first, last;
    bool resume;
    std::vector<int> present;       // files in place before the run (a stand-in's bytes)
                                    // that a resumed run keeps
    std::vector<int> drawnFrames;   // frame indices 0 .. 11 the engine drew
    std::vector<std::string> want;  // files written by the run
    long endsAfter;                 // the frame after which the capture is finished (-1: at N)
};
HALOCAST_PRINT_AS_NAME(PartCase)

class Part : public ::testing::TestWithParam<PartCase> {};

TEST_P(Part, DrawsOnlyForTheFilesItWrites) {
    const auto& c = GetParam();
    Sequence s(VRFormatList::PNG);
    s.vr->NumberOfFramesToRender = 10;  // files 1 to 8
    VRCapture::FileSelection selection;
    selection.first = c.first;
    selection.last = c.last;
    selection.resume = c.resume;
    s.vr->selectFiles(selection);
    std::filesystem::create_directories(s.outDir());
    std::vector<std::string> kept;
    for (int n : c.present) {
        char name[32];
        std::snprintf(name, sizeof name, "img%05d.png", n);
        writeFileAtomic(s.outDir() / name, std::string("stand-in"));
        if (c.resume) kept.push_back(name);
    }
    std::vector<int> drawn;
    long finishedAfter = -1;
    for (int frame = 0; frame < 12; ++frame) {
        const auto before = s.e.fake->uiPasses;
        s.frames(1);
        if (s.e.fake->uiPasses > before) drawn.push_back(frame);
        if (finishedAfter < 0 && s.vr->runState() == RunState::Finished) finishedAfter = frame;
    }
    s.e->drainRoutines(4);
    EXPECT_EQ(drawn, c.drawnFrames);
    EXPECT_EQ(finishedAfter, c.endsAfter);
    std::vector<std::string> written;
    for (const auto& f : s.files())
        if (std::find(kept.begin(), kept.end(), f) == kept.end()) written.push_back(f);
    EXPECT_EQ(written, c.want);
    for (const auto& f : written) EXPECT_NE(readTextFile(s.outDir() / f), "stand-in") << f;
    for (const auto& f : kept) EXPECT_EQ(readTextFile(s.outDir() / f), "stand-in") << f;
    EXPECT_EQ(s.vr->report().filesKept, c.resume ? int(c.present.size()) : 0);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
}

INSTANTIATE_TEST_SUITE_P(
    PanoramaFiles, Part,
    ::testing::Values(
        PartCase{"MiddleRange", 4, 6, false, {}, {4, 5, 6}, {"img00004.png", "img00005.png", "img00006.png"}, 7},
        PartCase{"RangePastTheEnd", 7, 30, false, {}, {7, 8}, {"img00007.png", "img00008.png"}, 9},
        PartCase{"FirstFile", 1, 1, false, {}, {1}, {"img00001.png"}, 2},
        // A range with no resume writes its files again.
        PartCase{"RangeReplacesFiles", 2, 3, false, {2}, {2, 3}, {"img00002.png", "img00003.png"}, 4},
        PartCase{"ResumeKeepsWhatIsThere",
                 std::nullopt,
                 std::nullopt,
                 true,
                 {1, 2, 5, 8},
                 {3, 4, 6, 7},
                 {"img00003.png", "img00004.png", "img00006.png", "img00007.png"},
                 10},
        PartCase{"ResumeInARange", 3, 6, true, {4}, {3, 5, 6}, {"img00003.png", "img00005.png", "img00006.png"}, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanoramaFiles, NumbersPast99999TakeSixDigits) {
    Sequence s;
    s.vr->NumberOfFramesToRender = 1000000000;
    s.frames(1);
    s.vr->StartFrame = -100000;  // the next frame has index 100001
    s.frames(3);                 // number 100000 is in place two frames after its readback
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
    EXPECT_EQ(s.files(), std::vector<std::string>{"img00001.jpg"});
    EXPECT_TRUE(s.files(true).empty());  // no temporary left
}

// A sequence frame that more frames follow is encoded and written on a worker while the
// next frames render, and put in place in the routine pass two frames after its readback,
// before the next frame's routine runs; the last frame's file is in place one frame after
// its readback, when the completion steps (the encoder) run. A file never shows in part.
TEST(PanoramaFiles, AFileIsInPlaceBeforeTheNextFramesRoutineRuns) {
    Sequence s;
    s.vr->NumberOfFramesToRender = 5;  // numbers 1, 2, 3 read back in frames 2, 3, 4
    auto has = [&](const char* name) { return std::filesystem::exists(s.outDir() / name); };
    s.frames(4);
    EXPECT_FALSE(has("img00001.jpg"));  // in flight
    s.frames(1);
    EXPECT_TRUE(has("img00001.jpg"));
    EXPECT_FALSE(has("img00002.jpg"));
    s.frames(1);  // frame 5 runs the completion steps: every file is there
    EXPECT_EQ(s.files(), (std::vector<std::string>{"img00001.jpg", "img00002.jpg", "img00003.jpg"}));
    EXPECT_TRUE(s.files(true).empty());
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
    // A window of 3 leaves the single number 1, since 3 - 2 = 1.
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
    // The folder is made even though nothing goes into it, unlike in real-time mode below.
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

// A file that cannot be put in place (a folder stands under its name) is lost alone.
TEST(PanoramaFiles, AFailedWriteLosesThatFrameOnly) {
    Sequence s;
    s.vr->NumberOfFramesToRender = 8;
    std::filesystem::create_directories(s.outDir() / "img00002.jpg" / "in the way");
    s.runToEnd();
    EXPECT_EQ(s.files(), (std::vector<std::string>{"img00001.jpg", "img00002.jpg", "img00003.jpg", "img00004.jpg",
                                                   "img00005.jpg", "img00006.jpg"}));
    EXPECT_TRUE(std::filesystem::is_directory(s.outDir() / "img00002.jpg"));
    EXPECT_TRUE(s.files(true).empty());
    const auto errs = s.e.errors();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_NE(errs[0].find("img00002.jpg"), std::string::npos) << errs[0];
}

// The folder removed mid-capture loses the frames whose files were in flight or read
// back while it was gone, each with its error; the sequence goes on and writes the
// frames after it is back. (Which of the frames around the removal are lost depends on
// how far their workers had got.)
TEST(PanoramaFiles, AFolderGoneMidCaptureLosesOnlyTheFramesAroundIt) {
    Sequence s;
    s.vr->NumberOfFramesToRender = 10;  // numbers 1 to 8
    s.frames(5);                        // number 1 in place, 2 and 3 in flight
    ASSERT_EQ(s.files(), std::vector<std::string>{"img00001.jpg"});
    // A worker may be adding its temporary while the folder goes: try again until it is gone.
    std::error_code ec;
    for (int i = 0; i < 100 && (std::filesystem::remove_all(s.outDir(), ec), std::filesystem::exists(s.outDir()));
         ++i) {
    }
    ASSERT_FALSE(std::filesystem::exists(s.outDir()));
    s.frames(1);  // number 4 read back with the folder gone
    std::filesystem::create_directories(s.outDir());
    s.runToEnd();
    const auto files = s.files();
    const auto errs = s.e.errors();
    std::size_t lost = 0;
    for (int n = 2; n <= 8; ++n) {
        const std::string name = "img0000" + std::to_string(n) + ".jpg";
        const bool written = std::find(files.begin(), files.end(), name) != files.end();
        const auto named = std::count_if(errs.begin(), errs.end(),
                                         [&](const std::string& e) { return e.find(name) != std::string::npos; });
        EXPECT_EQ(named, written ? 0 : 1) << name;
        if (!written) ++lost;
        // Number 2 is put in place in the frame the folder is gone; from number 6 on the
        // frames are read back after it is back.
        if (n == 2) {
            EXPECT_FALSE(written) << name;
        }
        if (n >= 6) {
            EXPECT_TRUE(written) << name;
        }
    }
    EXPECT_EQ(errs.size(), lost);
    EXPECT_TRUE(s.files(true).empty());
}

// ---- Braces in the pattern ------------------------------------------------------------

TEST(PanoramaFiles, FolderItemInThePrefixIsReplaced) {
    Sequence s;
    // The prefix goes into the pattern unescaped, so {0} becomes the output folder's name, out,
    // and number 1 gives out_00001.jpg.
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
