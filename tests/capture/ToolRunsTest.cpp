// Tool runs: argument vectors built from command-line pieces, the tool directory, and
// the metadata run of a still through a stand-in tool.

#include "capture/CaptureScene.h"
#include "capture/ToolRuns.h"
#include "platform/loop/Engine.h"
#include "platform/os/Preferences.h"
#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace halocast;
using test::CaptureScene;
using Args = std::vector<std::string>;

namespace {

// A row lists the pieces in the order they are appended; one argument may be made up of several of
// them.
struct LineCase {
    const char* name;
    std::vector<std::pair<bool, std::string>> pieces;  // (verbatim, text)
    Args want;
};
HALOCAST_PRINT_AS_NAME(LineCase)

class Lines : public ::testing::TestWithParam<LineCase> {};

TEST_P(Lines, BecomeTheArgumentsAProgramWouldReceive) {
    ArgumentLine line;
    // The conditional is used for its calls alone. Literal text is parsed for blanks and quotes,
    // verbatim text is taken as it is, and arguments() is read once the last piece is in.
    for (auto& [verbatim, text] : GetParam().pieces) verbatim ? line.verbatim(text) : line.literal(text);
    EXPECT_EQ(line.arguments(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    ToolRuns, Lines,
    ::testing::Values(LineCase{"BlanksSeparate", {{false, "  -a  -b\t-c "}}, {"-a", "-b", "-c"}},
                      LineCase{"QuotesGroupAndAreRemoved", {{false, "-P=\"equi rect\" x"}}, {"-P=equi rect", "x"}},
                      LineCase{"EmptyQuotesGiveAnEmptyArgument", {{false, "a \"\" b"}}, {"a", "", "b"}},
                      // Text from settings is never split nor read for quotes, inside quotes or out.
                      LineCase{"VerbatimInsideQuotes",
                               {{false, "-i \""}, {true, "/a b/\"x\"; rm -f/"}, {false, "\" -y"}},
                               {"-i", "/a b/\"x\"; rm -f/", "-y"}},
                      LineCase{"VerbatimJoinsTheCurrentArgument",
                               {{false, "-b:v "}, {true, "20000"}, {false, "k next"}},
                               {"-b:v", "20000k", "next"}},
                      LineCase{"VerbatimAloneIsOneArgument", {{true, "two words"}}, {"two words"}},
                      LineCase{"UnclosedQuoteEndsTheLine", {{false, "a \"b c"}}, {"a", "b c"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The result ends in a slash, so a tool's file name can be appended directly.
TEST(ToolRuns, ToolDirectoryIsJoinedWithBackslashesMadeSlashes) {
    EXPECT_EQ(toolDirectory("/opt/halocast/data"), "/opt/halocast/data/Halocast/tools/");
    EXPECT_EQ(toolDirectory("/opt/a\\b"), "/opt/a/b/Halocast/tools/");
}

TEST(ToolRuns, MetadataArgumentsKeepThePathWhole) {
    const std::string folder = "/tmp/my \"take\"; 2/";
    // The folder and the file name are joined without a separator, so the folder passed in must
    // already end in one. No quotes or escapes are added to the path.
    EXPECT_EQ(metadataArguments(folder, "img00003.jpg"),
              (Args{"-overwrite_original", "-ProjectionType=equirectangular", folder + "img00003.jpg"}));
}

// The photo-sphere set of a still: mono stills get it, stereo ones only the projection.
struct SphereCase {
    const char* name;
    VRModeList mode;
    VRCaptureAngle angle;
    Args tags;  // between the projection type and the file
};
HALOCAST_PRINT_AS_NAME(SphereCase)

class PhotoSphereTags : public ::testing::TestWithParam<SphereCase> {};

TEST_P(PhotoSphereTags, FollowTheLayout) {
    const auto& c = GetParam();
    Args want = {"-overwrite_original", "-ProjectionType=equirectangular"};
    want.insert(want.end(), c.tags.begin(), c.tags.end());
    want.push_back("/out/img00001.jpg");
    EXPECT_EQ(metadataArguments("/out/", "img00001.jpg", photoSphere(c.mode, c.angle, 2048, 1024)), want);
}

Args gpano(int fullW, int fullH, int w, int h, int left) {
    return {"-XMP-GPano:UsePanoramaViewer=True",
            "-XMP-GPano:FullPanoWidthPixels=" + std::to_string(fullW),
            "-XMP-GPano:FullPanoHeightPixels=" + std::to_string(fullH),
            "-XMP-GPano:CroppedAreaImageWidthPixels=" + std::to_string(w),
            "-XMP-GPano:CroppedAreaImageHeightPixels=" + std::to_string(h),
            "-XMP-GPano:CroppedAreaLeftPixels=" + std::to_string(left),
            "-XMP-GPano:CroppedAreaTopPixels=0",
            "-XMP-GPano:PoseHeadingDegrees=0"};
}

INSTANTIATE_TEST_SUITE_P(
    ToolRuns, PhotoSphereTags,
    ::testing::Values(
        // The whole sphere: the image is its own full panorama.
        SphereCase{"Mono360", VRModeList::EquidistantMono, VRCaptureAngle::_360, gpano(2048, 1024, 2048, 1024, 0)},
        // The front half: the centre of a panorama twice as wide.
        SphereCase{"Mono180", VRModeList::EquidistantMono, VRCaptureAngle::_180, gpano(4096, 1024, 2048, 1024, 1024)},
        SphereCase{"TopBottom360", VRModeList::EquidistantStereo, VRCaptureAngle::_360, {}},
        SphereCase{"SideBySide180", VRModeList::EquidistantStereoSBS, VRCaptureAngle::_180, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The input's values stand in this order: frame rate, bitrate, folder, file prefix, extension,
// output name, layout suffix and whether there is audio. The extension carries a closing quote,
// which ends the quoted input path and does not appear in the argument.
struct EncoderCase {
    const char* name;
    EncoderInput in;
    Args want;
};
HALOCAST_PRINT_AS_NAME(EncoderCase)

class Encoder : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(Encoder, Arguments) { EXPECT_EQ(encoderArguments(GetParam().in), GetParam().want); }

const std::string F = "/r/my out/";

// The video options after the codec: 4:2:0, the BT.709 matrix in limited range, and the
// three BT.709 tags with the range. JPEG's own Y'CbCr (the BT.601 matrix, full range)
// goes through the colorspace filter instead of the scaler.
Args video(const char* codec, bool jpeg) {
    Args a;
    if (std::string(codec) == "libx265")
        a = {"-vcodec", "libx265", "-tag:v", "hvc1"};
    else
        a = {"-vcodec", codec};
    const Args rest = {"-y",
                       "-pix_fmt",
                       "yuv420p",
                       "-vf",
                       jpeg ? "colorspace=space=bt709:trc=bt709:primaries=bt709:range=tv:ispace=bt470bg:itrc=bt709:"
                              "iprimaries=bt709:irange=pc:format=yuv420p"
                            : "scale=out_color_matrix=bt709:out_range=tv",
                       "-colorspace",
                       "bt709",
                       "-color_primaries",
                       "bt709",
                       "-color_trc",
                       "bt709",
                       "-color_range",
                       "tv"};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}
Args join(std::initializer_list<Args> parts) {
    Args out;
    for (const Args& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
const Args kAac = {"-c:a", "aac", "-strict", "experimental", "-b:a", "192k", "-af", "apad", "-shortest"};

EncoderInput withCodec(EncoderInput in, VideoCodec codec, bool ambisonic, bool moovFirst) {
    in.codec = codec;
    in.ambisonic = ambisonic;
    in.moovFirst = moovFirst;
    return in;
}

INSTANTIATE_TEST_SUITE_P(
    ToolRuns, Encoder,
    ::testing::Values(
        EncoderCase{"DefaultsWithoutAudio",
                    {25, 20000, F, "img", ".jpg\"", "VR_Sequence", "_360", false},
                    join({{"-f", "image2", "-framerate", "25", "-i", F + "img%05d.jpg", "-r", "25"},
                          video("libx264", true),
                          {"-b:v", "20000k", F + "VR_Sequence_360.mp4"}})},
        EncoderCase{"TopBottomWithAudio",
                    {30, 8000, F, "img", ".png\"", "Beach", "_360_TB", true},
                    join({{"-f", "image2", "-framerate", "30", "-i", F + "img%05d.png", "-i", F + "Beach.wav", "-r",
                           "30"},
                          video("libx264", false),
                          {"-b:v", "8000k"},
                          kAac,
                          {F + "Beach_360_TB.mp4"}})},
        // The sound is read from the first image's scene time on: image 90 at 25 fps
        // shows 3.6 s.
        EncoderCase{"LaterStartSkipsTheSoundBeforeIt",
                    {25, 20000, F, "img", ".jpg\"", "V", "_360", true, 90},
                    join({{"-f", "image2", "-framerate", "25", "-start_number", "90", "-i", F + "img%05d.jpg", "-ss",
                           "3.6", "-i", F + "V.wav", "-r", "25"},
                          video("libx264", true),
                          {"-b:v", "20000k"},
                          kAac,
                          {F + "V_360.mp4"}})},
        // EXR frames are linear light: the decoder applies the sRGB transfer to them.
        EncoderCase{"DirectVideoOfExrFramesPutsItsMoovFirst",
                    withCodec({25, 20000, F, "img", ".exr\"", "V", "", false}, VideoCodec::H264, false, true),
                    join({{"-f", "image2", "-framerate", "25", "-apply_trc", "iec61966_2_1", "-i", F + "img%05d.exr",
                           "-r", "25"},
                          video("libx264", false),
                          {"-movflags", "+faststart", "-b:v", "20000k", F + "V.mp4"}})},
        // The first number written goes before the image input; a sequence from 90 on
        // is beyond ffmpeg's own search.
        EncoderCase{"StartNumberAndProgress",
                    {25, 20000, F, "img", ".jpg\"", "V", "_360", false, 90, true},
                    join({{"-nostdin", "-nostats", "-progress", "pipe:1", "-f", "image2", "-framerate", "25",
                           "-start_number", "90", "-i", F + "img%05d.jpg", "-r", "25"},
                          video("libx264", true),
                          {"-b:v", "20000k", F + "V_360.mp4"}})},
        // '%' is doubled in the image pattern only; the WAV and video names keep it.
        EncoderCase{"PercentIsEscapedInThePatternOnly",
                    {25, 20000, "/r/100% done/", "p%d", ".png\"", "100% done", "_360", true},
                    join({{"-f", "image2", "-framerate", "25", "-i", "/r/100%% done/p%%d%05d.png", "-i",
                           "/r/100% done/100% done.wav", "-r", "25"},
                          video("libx264", false),
                          {"-b:v", "20000k"},
                          kAac,
                          {"/r/100% done/100% done_360.mp4"}})},
        EncoderCase{"HevcTaggedHvc1",
                    withCodec({25, 20000, F, "img", ".png\"", "V", "_360_TB", false}, VideoCodec::Hevc, false, false),
                    join({{"-f", "image2", "-framerate", "25", "-i", F + "img%05d.png", "-r", "25"},
                          video("libx265", false),
                          {"-b:v", "20000k", F + "V_360_TB.mp4"}})},
        // Ambisonic sound keeps its channel order through AAC: labelled FL FR BL BR.
        EncoderCase{"AmbisonicSoundIsLabelledAsASquare",
                    withCodec({25, 20000, F, "img", ".jpg\"", "V", "_360", true}, VideoCodec::H264, true, false),
                    join({{"-f", "image2", "-framerate", "25", "-i", F + "img%05d.jpg", "-i", F + "V.wav", "-r", "25"},
                          video("libx264", true),
                          {"-b:v", "20000k", "-c:a", "aac", "-strict", "experimental", "-b:a", "192k", "-af",
                           "apad,channelmap=map=0|1|2|3:channel_layout=quad", "-shortest", F + "V_360.mp4"}})}),
    [](const auto& info) { return std::string(info.param.name); });

// The output preferences: unset means the defaults, the documented names are taken, and
// anything else is refused with one sentence that names the preference and its values.
TEST(ToolRuns, OutputPreferences) {
    test::TempDir dir;
    Preferences prefs(dir / "preferences.json");
    EXPECT_EQ(videoCodecPreference(prefs), VideoCodec::H264);
    EXPECT_EQ(exrCompressionPreference(prefs), ExrCompression::None);
    EXPECT_EQ(videoCodecProblem(prefs), std::nullopt);
    prefs.addOverride("video.codec=hevc");
    prefs.addOverride("exr.compression=piz");
    EXPECT_EQ(videoCodecPreference(prefs), VideoCodec::Hevc);
    EXPECT_EQ(exrCompressionPreference(prefs), ExrCompression::Piz);
    prefs.addOverride("video.codec=h265");
    prefs.addOverride("exr.compression=ZIP");
    EXPECT_EQ(videoCodecProblem(prefs), "the preference video.codec is \"h265\": it must be h264 or hevc");
    EXPECT_EQ(exrCompressionProblem(prefs), "the preference exr.compression is \"ZIP\": it must be none, zip or piz");
    EXPECT_THROW(videoCodecPreference(prefs), std::runtime_error);
    EXPECT_THROW(exrCompressionPreference(prefs), std::runtime_error);
}

// VideoCapture shares the mono suffix here, whereas the direct-video row above passes an empty
// suffix to the encoder itself.
TEST(ToolRuns, LayoutSuffixes) {
    EXPECT_STREQ(layoutSuffix(VRModeList::EquidistantStereo), "_360_TB");
    EXPECT_STREQ(layoutSuffix(VRModeList::EquidistantStereoSBS), "_360_SBS");
    EXPECT_STREQ(layoutSuffix(VRModeList::EquidistantMono), "_360");
    EXPECT_STREQ(layoutSuffix(VRModeList::VideoCapture), "_360");
}

// The still's metadata run receives the written file as one argument, whatever the
// folder's name holds, and its output reaches the log.
TEST(ToolRuns, MetadataRunOfAStillGetsTheWrittenFile) {
    CaptureScene s;
    s.vr->Folder = "my \"take\"; $(touch pwned) 2";
    s.fakeMetadataTool();
    s.press(Key::Space, 3);
    s.frames(6);
    ASSERT_EQ(s.files().size(), 1u);
    const std::string written = s.vr->fullPath + s.files()[0];
    std::string expected = "[-overwrite_original]\n[-ProjectionType=equirectangular]\n";
    for (const std::string& a : gpano(64, 32, 64, 32, 0)) expected += "[" + a + "]\n";
    expected += "[" + written + "]";
    EXPECT_TRUE(s.e->log().contains(expected)) << "log lacks " << expected;
    EXPECT_FALSE(std::filesystem::exists(s.e.dir / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
}

// The metadata run tags the file the still really wrote; formats without panorama tags
// (EXR) or without a file (Direct) get no run and no error line.
struct StillFormatCase {
    const char* name;
    VRFormatList format;
    const char* extension;  // of the tagged file; nullptr: no run
};
HALOCAST_PRINT_AS_NAME(StillFormatCase)

class StillFormats : public ::testing::TestWithParam<StillFormatCase> {};

TEST_P(StillFormats, MetadataRunTagsTheWrittenFile) {
    CaptureScene s;
    s.vr->ImageFormatType = GetParam().format;
    const auto marker = s.e.dir / "tool-ran";
    s.fakeMetadataTool("printf '[%s]\\n' \"$@\"\n: > '" + marker.string() + "'\n");
    s.press(Key::Space, 3);
    s.frames(6);
    EXPECT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    if (!GetParam().extension) {
        EXPECT_FALSE(std::filesystem::exists(marker));
        return;
    }
    ASSERT_EQ(s.files().size(), 1u);
    const std::string file = s.files()[0];
    ASSERT_EQ(file.substr(file.size() - 4), GetParam().extension);
    std::string expected = "[-overwrite_original]\n[-ProjectionType=equirectangular]\n";
    for (const std::string& a : gpano(64, 32, 64, 32, 0)) expected += "[" + a + "]\n";
    EXPECT_TRUE(s.e->log().contains(expected + "[" + s.vr->fullPath + file + "]"));
}

INSTANTIATE_TEST_SUITE_P(ToolRuns, StillFormats,
                         ::testing::Values(StillFormatCase{"Jpg", VRFormatList::JPG, ".jpg"},
                                           StillFormatCase{"Png", VRFormatList::PNG, ".png"},
                                           StillFormatCase{"Exr", VRFormatList::EXR_HDRI, nullptr},
                                           StillFormatCase{"Direct", VRFormatList::Direct, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// A metadata tool that fails is one clear line with its status and its messages, which
// are kept in exiftool.log in the output folder; the cycle still returns to idle.
TEST(ToolRuns, MetadataRunThatFailsIsReported) {
    CaptureScene s;
    s.fakeMetadataTool("echo 'Error: bad file' >&2\nexit 2\n");
    s.press(Key::Space, 3);
    s.frames(6);
    EXPECT_EQ(s.vr->step, 0);
    ASSERT_EQ(s.e.errors().size(), 1u);
    const std::string line = s.e.errors()[0];
    EXPECT_NE(line.find("/Halocast/tools/exiftool exited with status 2 on '" + s.vr->fullPath), std::string::npos)
        << line;
    EXPECT_NE(line.find("its error output is in " + s.vr->fullPath + "exiftool.log\n    Error: bad file"),
              std::string::npos)
        << line;
    EXPECT_EQ(readTextFile(s.vr->fullPath + "exiftool.log"), "Error: bad file\n");
    EXPECT_EQ(s.vr->report().failures, std::vector<std::string>{"exiftool exited with status 2"});
}

// The run is waited for: what the tool does is done before the cycle returns to idle.
TEST(ToolRuns, MetadataRunIsWaitedFor) {
    CaptureScene s;
    const auto marker = s.e.dir / "tool-ran";
    // The delay comes before the marker is made. A run that was not waited for would let the frame
    // end while the marker is still absent.
    s.fakeMetadataTool("sleep 0.2; : > '" + marker.string() + "'\n");
    s.press(Key::Space, 1);
    // Frame 1 prepares and frame 2 captures, leaving step at 3. The tool runs in frame 3, which
    // returns step to 0.
    s.frames(3);
    EXPECT_EQ(s.vr->step, 3);
    s.frames(1);
    EXPECT_EQ(s.vr->step, 0);
    EXPECT_TRUE(std::filesystem::exists(marker));
}

// ---- The launchers in data/Halocast/tools ---------------------------------------------

struct LauncherCase {
    const char* name;
    const char* tool;
};
HALOCAST_PRINT_AS_NAME(LauncherCase)

class Launchers : public ::testing::TestWithParam<LauncherCase> {
protected:
    test::TempDir dir;
    ProcessLauncher launcher;
    // Points at the launcher in the source tree, so the tests run the very scripts that are kept
    // there.
    std::string launcherPath() const {
        return std::string(HALOCAST_SOURCE_DIR) + "/data/Halocast/tools/" + GetParam().tool;
    }
    // The search path is passed with the run's options, which leaves the test process's own
    // environment unchanged.
    RunResult run(const std::string& path, const Args& args) {
        RunOptions o;
        o.environment.push_back({"PATH", path});
        return launcher.run(launcherPath(), args, o);
    }
};

TEST_P(Launchers, RunTheProgramOnThePathWithTheArgumentsAsGiven) {
    const auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    // Status 3 differs from both success and the launcher's own 127, so it can have come from this
    // program alone.
    std::ofstream(bin / GetParam().tool) << "#!/bin/sh\nprintf '[%s]\\n' \"$@\"\nexit 3\n";
    std::filesystem::permissions(bin / GetParam().tool, std::filesystem::perms::owner_all);
    // The launcher's own folder on the PATH first is skipped, not run again.
    const std::string self = std::string(HALOCAST_SOURCE_DIR) + "/data/Halocast/tools";
    const auto r = run(self + "::" + bin.string() + ":/usr/bin:/bin", {"a b", "\"q\"", "$HOME;*", ""});
    EXPECT_EQ(r.output, "[a b]\n[\"q\"]\n[$HOME;*]\n[]\n");
    EXPECT_EQ(r.exitCode, 3);  // the program's own status
}

TEST_P(Launchers, SayWhatIsMissingAndExit127) {
    // The temporary folder is empty and is the whole search path, so the launcher cannot find the
    // usual utilities by name either. 127 is the shell's customary status for a command that was
    // not found.
    const auto r = run(dir.path().string(), {"x"});
    EXPECT_EQ(r.exitCode, 127);
    EXPECT_EQ(r.output, "");
    EXPECT_NE(r.errorOutput.find(std::string(GetParam().tool) + ": not found on the PATH"), std::string::npos)
        << r.errorOutput;
}

INSTANTIATE_TEST_SUITE_P(ToolRuns, Launchers,
                         ::testing::Values(LauncherCase{"Ffmpeg", "ffmpeg"}, LauncherCase{"Exiftool", "exiftool"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
