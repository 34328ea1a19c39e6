// Spherical metadata read back by the real tools: ffprobe (libavformat's reading of
// sv3d/st3d, and of the version 1 box alone), exiftool (both versions), and ffmpeg's
// decoded-frame hashes, which must not change.

#include "Mp4Boxes.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/video/SphericalVideo.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>

namespace halocast {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

std::string run(const std::string& program, const std::vector<std::string>& args) {
    ProcessLauncher launcher;
    const RunResult r = launcher.run(program, args);
    EXPECT_TRUE(r.succeeded()) << program << ": " << r.errorOutput;
    return r.output + r.errorOutput;
}

// A short H.264 + AAC MP4 as the encoder run makes them (B-frames and AAC priming
// included, so that edit lists are part of what must survive). `extra` goes before
// the output name.
void makeVideo(const fs::path& file, int width, int height, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"-v",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                         ":rate=25",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440:sample_rate=48000",
                                     "-t",
                                     "0.48",
                                     "-vcodec",
                                     "libx264",
                                     "-pix_fmt",
                                     "yuv420p",
                                     "-c:a",
                                     "aac",
                                     "-shortest"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(file.string());
    run("ffmpeg", args);
}

// What must not change: every decoded frame of every stream, and the durations.
std::string decoded(const fs::path& file) {
    std::string hashes = run("ffmpeg", {"-v", "error", "-i", file.string(), "-map", "0", "-f", "framemd5", "-"});
    std::string lines;
    std::istringstream in(hashes);
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '#') lines += l + "\n";
    return lines +
           run("ffprobe", {"-v", "error", "-show_entries", "stream=index,codec_type,duration,nb_frames:format=duration",
                           "-of", "default=noprint_wrappers=1", file.string()});
}

// "key SEP value" lines of a tool's output as a map, blanks around both trimmed and
// runs of blanks inside the key made one ("[Track1] Stereoscopic3D").
std::map<std::string, std::string> keyValues(const std::string& text, char sep = '=') {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    auto squeeze = [](const std::string& s) {
        std::string r;
        for (char ch : s)
            if (ch != ' ' || (!r.empty() && r.back() != ' ')) r += ch;
        while (!r.empty() && r.back() == ' ') r.pop_back();
        return r;
    };
    for (std::string l; std::getline(in, l);) {
        const auto at = l.find(sep);
        if (at != std::string::npos) out[squeeze(l.substr(0, at))] = squeeze(l.substr(at + 1));
    }
    return out;
}

// The "Side data:" lines of ffprobe's stream listing, as it prints them.
std::string sideDataLines(const fs::path& file) {
    const std::string text = run("ffprobe", {"-hide_banner", file.string()});
    std::string out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        const auto a = l.find_first_not_of(' ');
        if (a == std::string::npos) continue;
        l = l.substr(a);
        if (l.rfind("spherical:", 0) == 0 || l.rfind("stereo3d:", 0) == 0) out += l + "\n";
    }
    return out;
}

struct LayoutCase {
    const char* name;
    SphericalLayout layout;
    const char* ffprobeLines;  // ffprobe's side data lines
    const char* stereoMode;    // GSpherical:StereoMode
    const char* v2Stereo;      // exiftool's reading of st3d ("-" for none)
    const char* crop;          // cropped w/h, full w/h, left (180 only; frame 128 x 64)
};
HALOCAST_PRINT_AS_NAME(LayoutCase)

constexpr int kWidth = 128, kHeight = 64;

class SphericalVideoTools : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SphericalVideoTools, PlayersReadTheLayoutAndTheVideoIsUnchanged) {
    const LayoutCase& c = GetParam();
    TempDir dir;
    const fs::path video = dir / "clip.mp4";
    makeVideo(video, kWidth, kHeight);
    const std::string before = decoded(video);

    addSphericalMetadata(video, c.layout);

    EXPECT_EQ(decoded(video), before);
    EXPECT_EQ(sideDataLines(video), c.ffprobeLines);

    // The moov comes before the media data, and the spherical header names Halocast.
    const test::Mp4File boxes(readFile(video));
    ASSERT_TRUE(boxes.ok);
    EXPECT_EQ(boxes.layout().substr(0, 10), "ftyp moov ") << boxes.layout();
    const test::Node* entry = boxes.sampleEntry("vide");
    ASSERT_NE(entry, nullptr);
    const test::Node* sv3d = entry->find("sv3d");
    ASSERT_NE(sv3d, nullptr);
    ASSERT_NE(sv3d->find("svhd"), nullptr);
    EXPECT_EQ(boxes.payload(*sv3d->find("svhd")),
              test::cat({test::Bytes(4, 0), test::text(std::string("Halocast\0", 9))}));

    // Version 2 as exiftool reads the boxes themselves, and version 1.
    const auto tags = keyValues(run("exiftool", {"-s", "-G1", "-a", "-Stereoscopic3D", "-ProjectionBounds*",
                                                 "-XMP-GSpherical:all", video.string()}),
                                ':');
    auto tag = [&](const std::string& name) { return tags.count(name) ? tags.at(name) : std::string("-"); };
    auto v1 = [&](const std::string& name) { return tag("[XMP-GSpherical] " + name); };
    EXPECT_EQ(tag("[Track1] Stereoscopic3D"), c.v2Stereo);
    EXPECT_EQ(v1("Spherical"), "true");
    EXPECT_EQ(v1("Stitched"), "true");
    EXPECT_EQ(v1("StitchingSoftware"), "Halocast");
    EXPECT_EQ(v1("ProjectionType"), "equirectangular");
    EXPECT_EQ(v1("StereoMode"), c.stereoMode);
    EXPECT_EQ(v1("CroppedAreaImageWidthPixels") + "/" + v1("CroppedAreaImageHeightPixels") + " " +
                  v1("FullPanoWidthPixels") + "/" + v1("FullPanoHeightPixels") + " " + v1("CroppedAreaLeftPixels"),
              c.crop);

    // 180°: a quarter cut off left and right, nothing above or below: the front half.
    std::string bounds;
    for (const char* side : {"Top", "Bottom", "Left", "Right"})
        bounds += tag(std::string("[Track1] ProjectionBounds") + side) + " ";
    EXPECT_EQ(bounds, c.layout.frontHalf ? "0 0 0.25 0.25 " : "0 0 0 0 ");
    if (c.layout.frontHalf) {
        // ffprobe gives the bounds in pixels of the full panorama, rounded on each side.
        const auto side = keyValues(
            run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream_side_data", "-of",
                            "default=noprint_wrappers=1", video.string()}));
        const int left = std::stoi(side.at("bound_left")), right = std::stoi(side.at("bound_right"));
        EXPECT_EQ(left + right, kWidth);
        EXPECT_NEAR(left, kWidth / 2, 1);
        EXPECT_EQ(side.at("bound_top"), "0");
        EXPECT_EQ(side.at("bound_bottom"), "0");
    }

    // Nothing but the video is left in the folder.
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(dir.path())) names.push_back(f.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"clip.mp4"});

    // Tagging again replaces the metadata instead of adding to it.
    addSphericalMetadata(video, c.layout);
    EXPECT_EQ(decoded(video), before);
    EXPECT_EQ(sideDataLines(video), c.ffprobeLines);
    const std::string all = run("exiftool", {"-s", "-a", "-XMP-GSpherical:StereoMode", video.string()});
    EXPECT_EQ(all, std::string("StereoMode                      : ") + c.stereoMode + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SphericalVideoTools,
    ::testing::Values(LayoutCase{"Mono360",
                                 {StereoLayout::Mono, false},
                                 "spherical: equirectangular (0.000000/0.000000/0.000000) \n",
                                 "mono",
                                 "-",
                                 "-/- -/- -"},
                      LayoutCase{"TopBottom360",
                                 {StereoLayout::TopBottom, false},
                                 "stereo3d: top and bottom\nspherical: equirectangular (0.000000/0.000000/0.000000) \n",
                                 "top-bottom",
                                 "Stereoscopic Top-Bottom",
                                 "-/- -/- -"},
                      LayoutCase{"SideBySide360",
                                 {StereoLayout::LeftRight, false},
                                 "stereo3d: side by side\nspherical: equirectangular (0.000000/0.000000/0.000000) \n",
                                 "left-right",
                                 "Stereoscopic Left-Right",
                                 "-/- -/- -"},
                      LayoutCase{"Mono180",
                                 {StereoLayout::Mono, true},
                                 "spherical: tiled equirectangular (0.000000/0.000000/0.000000) [65, 0, 63, 0] \n",
                                 "mono",
                                 "-",
                                 "128/64 256/64 64"},
                      LayoutCase{"TopBottom180",
                                 {StereoLayout::TopBottom, true},
                                 "stereo3d: top and bottom\nspherical: tiled equirectangular "
                                 "(0.000000/0.000000/0.000000) [65, 0, 63, 0] \n",
                                 "top-bottom",
                                 "Stereoscopic Top-Bottom",
                                 "128/32 256/32 64"},
                      LayoutCase{"SideBySide180",
                                 {StereoLayout::LeftRight, true},
                                 "stereo3d: side by side\nspherical: tiled equirectangular "
                                 "(0.000000/0.000000/0.000000) [65, 0, 63, 0] \n",
                                 "left-right",
                                 "Stereoscopic Left-Right",
                                 "64/64 128/64 32"}),
    [](const auto& info) { return std::string(info.param.name); });

// The video's name is only ever a file name: not a protocol ("concat:", "pipe:"), not a
// list ("|"), and as long as the folder allows.
TEST(SphericalVideoTools, AnyFileNameIsJustAFile) {
    TempDir dir;
    const std::string start = "concat:other.mp4|pipe:1 ";
    const std::string name = start + std::string(255 - start.size() - 4, 'x') + ".mp4";  // NAME_MAX
    const fs::path video = dir / name;
    makeVideo(video, kWidth, kHeight);
    const std::string before = decoded(video);
    {
        // Given relative, as a name that starts with "concat:" would be read as a protocol.
        const fs::path saved = fs::current_path();
        fs::current_path(dir.path());
        EXPECT_NO_THROW(addSphericalMetadata(name, {StereoLayout::LeftRight, false}));
        fs::current_path(saved);
    }
    EXPECT_EQ(decoded(video), before);
    EXPECT_EQ(sideDataLines(video),
              "stereo3d: side by side\nspherical: equirectangular (0.000000/0.000000/0.000000) \n");
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(dir.path())) names.push_back(f.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{name});
}

// HEVC keeps its `hvc1` sample entry (the muxer's own choice would be `hev1`), and
// carries the spherical and stereo boxes in it.
TEST(SphericalVideoTools, HevcStaysHvc1WithItsBoxes) {
    TempDir dir;
    const fs::path video = dir / "hevc.mp4";
    makeVideo(video, kWidth, kHeight, {"-vcodec", "libx265", "-tag:v", "hvc1", "-x265-params", "log-level=error"});
    const std::string before = decoded(video);

    addSphericalMetadata(video, {StereoLayout::TopBottom, false});

    EXPECT_EQ(decoded(video), before);
    EXPECT_EQ(sideDataLines(video),
              "stereo3d: top and bottom\nspherical: equirectangular (0.000000/0.000000/0.000000) \n");
    const auto tag = keyValues(
        run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,codec_tag_string",
                        "-of", "default=noprint_wrappers=1", video.string()}));
    EXPECT_EQ(tag.at("codec_name"), "hevc");
    EXPECT_EQ(tag.at("codec_tag_string"), "hvc1");
    const test::Mp4File boxes(readFile(video));
    ASSERT_TRUE(boxes.ok);
    const test::Node* entry = boxes.sampleEntry("vide");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->type, "hvc1");
    ASSERT_NE(entry->find("st3d"), nullptr);
    EXPECT_EQ(boxes.payload(*entry->find("st3d")), (test::Bytes{0, 0, 0, 0, 1}));  // FullBox, then stereo_mode 1
    EXPECT_NE(entry->find("sv3d"), nullptr);
}

// The projection's pose as ffprobe reads it from `prhd` (yaw/pitch/roll in degrees).
TEST(SphericalVideoTools, PoseIsWrittenIntoTheProjectionHeader) {
    TempDir dir;
    const fs::path video = dir / "pose.mp4";
    makeVideo(video, kWidth, kHeight);
    SphericalLayout layout;
    layout.yaw = 90.0f;
    layout.pitch = -10.0f;
    layout.roll = 5.5f;
    addSphericalMetadata(video, layout);
    EXPECT_EQ(sideDataLines(video), "spherical: equirectangular (90.000000/-10.000000/5.500000) \n");
}

// First-order ambisonic sound gets the spatial audio box in its sample entry, after the
// esds: the fields of the spatial audio RFC's example (AmbiX: ACN, SN3D), the channel
// map the identity, since the track's channels are W, Y, Z, X already.
TEST(SphericalVideoTools, AmbisonicSoundGetsItsSpatialAudioBox) {
    TempDir dir;
    const fs::path video = dir / "ambix.mp4";
    makeVideo(video, kWidth, kHeight, {"-af", "channelmap=map=0|0|0|0:channel_layout=quad"});
    const std::string before = decoded(video);
    SphericalLayout layout;
    layout.ambisonicAudio = true;

    addSphericalMetadata(video, layout);
    addSphericalMetadata(video, layout);  // again: still one box

    EXPECT_EQ(decoded(video), before);
    const test::Mp4File boxes(readFile(video));
    ASSERT_TRUE(boxes.ok);
    const test::Node* mp4a = boxes.sampleEntry("soun");
    ASSERT_NE(mp4a, nullptr);
    ASSERT_EQ(mp4a->type, "mp4a");
    std::string kids;
    for (const test::Node& k : mp4a->kids) kids += k.type + " ";
    EXPECT_EQ(kids.find("SA3D"), kids.rfind("SA3D")) << kids;
    EXPECT_GT(kids.find("SA3D"), kids.find("esds ")) << kids;
    const test::Bytes sa3d = boxes.payload(*mp4a->find("SA3D"));
    const test::Bytes want = {0,                                                // version
                              0,                                                // ambisonic_type: periphonic
                              0, 0, 0, 1,                                       // ambisonic_order
                              0,                                                // ambisonic_channel_ordering: ACN
                              0,                                                // ambisonic_normalization: SN3D
                              0, 0, 0, 4,                                       // num_channels
                              0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};  // channel_map
    EXPECT_EQ(sa3d, want);
    // Without ambisonic sound there is none.
    addSphericalMetadata(video, {});
    const test::Mp4File plain(readFile(video));
    ASSERT_NE(plain.sampleEntry("soun"), nullptr);
    EXPECT_EQ(plain.sampleEntry("soun")->find("SA3D"), nullptr);
}

// A fragmented input has a moov without sample tables: the remux's moov outgrows the
// room kept for it, the remux runs again with the moov at the end, and the box step
// moves it to the front. Every frame stays.
TEST(SphericalVideoTools, AMoovThatOutgrowsItsRoomStillEndsUpFirst) {
    TempDir dir;
    const fs::path video = dir / "fragments.mp4";
    run("ffmpeg",
        {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x16:rate=100", "-t", "30", "-vcodec", "libx264",
         "-pix_fmt", "yuv420p", "-g", "50", "-movflags", "frag_keyframe+empty_moov", video.string()});
    const std::uint64_t inputMoov = [&] {
        const test::Mp4File f(readFile(video));
        return f.moov() ? std::uint64_t(f.moov()->size) : 0;
    }();
    // Every decoded frame (the fragmented file does not say how many it holds, the
    // remuxed one does: the stream listing is not compared).
    const auto frames = [&] { return run("ffmpeg", {"-v", "error", "-i", video.string(), "-f", "framemd5", "-"}); };
    const std::string before = frames();

    addSphericalMetadata(video, {StereoLayout::Mono, false});

    EXPECT_TRUE(frames() == before) << "the frames changed";
    EXPECT_EQ(sideDataLines(video), "spherical: equirectangular (0.000000/0.000000/0.000000) \n");
    const test::Mp4File boxes(readFile(video));
    ASSERT_TRUE(boxes.ok);
    const std::string order = boxes.layout();
    EXPECT_LT(order.find("moov"), order.find("mdat")) << order;
    // 3000 frames' sample sizes alone (12 kB) are more than the room the input's moov gave.
    EXPECT_GT(boxes.moov()->size, inputMoov + inputMoov / 4 + 4096);
}

// The version 1 box alone, in a file whose moov comes first: libavformat finds the
// layout in it, and the moved chunk offsets still decode every frame the same.
TEST(SphericalVideoTools, VersionOneBoxAloneBeforeTheMediaData) {
    TempDir dir;
    const fs::path video = dir / "fast.mp4";
    makeVideo(video, kWidth, kHeight, {"-movflags", "+faststart"});
    const std::string before = decoded(video);
    const SphericalLayout layout{StereoLayout::TopBottom, false};

    insertSphericalV1Box(video, sphericalV1Xml(layout, {kWidth, kHeight}));

    EXPECT_EQ(decoded(video), before);
    EXPECT_EQ(test::Mp4File(readFile(video)).layout(), "ftyp moov mdat");
    EXPECT_EQ(sideDataLines(video),
              "stereo3d: top and bottom\nspherical: equirectangular (0.000000/0.000000/0.000000) \n");
}

}  // namespace
}  // namespace halocast
