// What whole runs of the built `halocast` hand to other tools: an EXR sequence's video
// against the JPG sequence's of the same view, an HEVC top/bottom video of 4096 x 4096,
// compressed EXR stills as exrheader reads them, and the moov box before the media data
// of every kind of MP4 (the box walker of the tests). Real GL backend, ffmpeg, ffprobe.

#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/video/Mp4Boxes.h"
#include "support/BinaryRuns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace halocast;

namespace {

const std::string kCapture = "Main Camera/VRCapture.";

// A camera under the default sky, capturing with the given extra VRCapture fields.
std::string skyScene(const std::string& capture) {
    return R"({"name": "Sky", "objects": [
      {"name": "Main Camera", "tag": "MainCamera", "components": [
        {"type": "Camera", "clearFlags": "Skybox"},
        {"type": "VRCapture", "openDestinationFolder": false, )" +
           capture + "}]}]}";
}

struct Outputs : test::BinaryRuns {
    // The first frame of `video` decoded by ffmpeg into raw pixels of `format`.
    std::string frame(const std::filesystem::path& video, const char* format) {
        const RunResult r = launcher.run("ffmpeg", {"-v", "error", "-i", video.string(), "-frames:v", "1", "-f",
                                                    "rawvideo", "-pix_fmt", format, "-"});
        EXPECT_TRUE(r.succeeded()) << r.errorOutput;
        return r.output;
    }
    std::string ffprobe(const std::filesystem::path& video, const std::string& entries) {
        return launcher
            .run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of", "default=nw=1",
                             video.string()})
            .output;
    }
};

// Linear EXR frames reach the video as the display values a JPG frame holds: the
// demo's EXR sequence and its JPG sequence give the same picture, in mean luma within 2
// of 255 and pixel by pixel within 3 on average.
TEST_F(Outputs, AnExrSequencesVideoMatchesTheJpgSequences) {
    std::vector<std::string> common;
    for (const char* s :
         {"resolution=1024", "resolutionH=512", "NumberOfFramesToRender=4", "openDestinationFolder=false"})
        common.insert(common.end(), {"--set", kCapture + s});
    for (const char* format : {"JPG", "EXR_HDRI"}) {
        std::vector<std::string> args = {"run", "--set", kCapture + "ImageFormatType=" + format, "--set",
                                         kCapture + "Folder=" + format};
        args.insert(args.end(), common.begin(), common.end());
        const RunResult r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    }
    const auto jpgVideo = cwd / "JPG/JPG_360.mp4", exrVideo = cwd / "EXR_HDRI/EXR_HDRI_360.mp4";
    for (const auto& video : {jpgVideo, exrVideo}) {
        const test::Mp4File boxes(readFile(video));
        EXPECT_EQ(boxes.layout().substr(0, 10), "ftyp moov ") << video << ": " << boxes.layout();
    }
    const std::string jpgLuma = frame(jpgVideo, "gray"), exrLuma = frame(exrVideo, "gray");
    ASSERT_EQ(jpgLuma.size(), std::size_t(1024 * 512));
    ASSERT_EQ(exrLuma.size(), jpgLuma.size());
    auto mean = [](const std::string& s) {
        double sum = 0;
        for (unsigned char v : s) sum += v;
        return sum / double(s.size());
    };
    EXPECT_NEAR(mean(exrLuma), mean(jpgLuma), 2.0);
    EXPECT_GT(mean(jpgLuma), 100.0) << "a picture, not black";
    const std::string jpgRgb = frame(jpgVideo, "rgb24"), exrRgb = frame(exrVideo, "rgb24");
    ASSERT_EQ(jpgRgb.size(), exrRgb.size());
    double difference = 0;
    for (std::size_t i = 0; i < jpgRgb.size(); ++i)
        difference += std::abs(int(static_cast<unsigned char>(jpgRgb[i])) - int(static_cast<unsigned char>(exrRgb[i])));
    EXPECT_LE(difference / double(jpgRgb.size()), 3.0);
}

// With video.codec=hevc a 4096 x 4096 top/bottom sequence is HEVC in an `hvc1` sample
// entry with its spherical and stereo boxes, at the level H.265's table A.8 gives for
// 16,777,216 luma samples a picture: 6 (ffprobe's level 180 = 30 x 6.0; level 5.x
// allows 8,912,896).
TEST_F(Outputs, HevcTopBottom4096IsAnHvc1VideoWithItsBoxes) {
    std::ofstream(cwd / "big.json") << skyScene(R"("panoramaType": "EquidistantStereo", "resolution": 4096,
        "resolutionH": 4096, "NumberOfFramesToRender": 4, "Folder": "Big")");
    const RunResult r = run({"run", "big.json", "--pref", "video.codec=hevc"});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    const auto video = cwd / "Big/Big_360_TB.mp4";
    EXPECT_EQ(ffprobe(video, "stream=codec_name,codec_tag_string,profile,width,height,level"),
              "codec_name=hevc\nprofile=Main\ncodec_tag_string=hvc1\nwidth=4096\nheight=4096\nlevel=180\n");
    const std::string listing = launcher.run("ffprobe", {"-hide_banner", video.string()}).errorOutput;
    EXPECT_NE(listing.find("stereo3d: top and bottom"), std::string::npos) << listing;
    EXPECT_NE(listing.find("spherical: equirectangular"), std::string::npos) << listing;
    const test::Mp4File boxes(readFile(video));
    ASSERT_TRUE(boxes.ok);
    EXPECT_EQ(boxes.layout().substr(0, 10), "ftyp moov ") << boxes.layout();
    const test::Node* entry = boxes.sampleEntry("vide");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->type, "hvc1");
    ASSERT_NE(entry->find("st3d"), nullptr);
    EXPECT_EQ(boxes.payload(*entry->find("st3d")).back(), 1) << "stereo_mode 1: top/bottom";
    EXPECT_NE(entry->find("sv3d"), nullptr);
}

// exr.compression=zip: the still is a ZIP-compressed EXR that exrheader reads, smaller
// than its half-float samples alone (1024 x 512 x 4 channels x 2 bytes); an unknown
// value stops the capture before it starts.
TEST_F(Outputs, ExrStillsAreCompressedAsThePreferenceSays) {
    std::ofstream(cwd / "still.json") << skyScene(R"("captureType": "StillImage", "ImageFormatType": "EXR_HDRI",
        "resolution": 1024, "resolutionH": 512, "Folder": "Still")");
    const RunResult r = run(
        {"run", "still.json", "--pref", "exr.compression=zip", "--press", "Space@3", "--frames", "8"});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    std::vector<std::filesystem::path> stills;
    for (const auto& f : std::filesystem::directory_iterator(cwd / "Still")) stills.push_back(f.path());
    ASSERT_EQ(stills.size(), 1u);
    const RunResult header = launcher.run("exrheader", {stills[0].string()});
    ASSERT_TRUE(header.succeeded()) << header.output << header.errorOutput;
    EXPECT_NE(header.output.find("compression (type compression): zip, multi-scanline blocks"), std::string::npos)
        << header.output;
    EXPECT_NE(header.output.find("dataWindow (type box2i): (0 0) - (1023 511)"), std::string::npos) << header.output;
    EXPECT_LT(std::filesystem::file_size(stills[0]), 1024u * 512u * 8u);

    const RunResult bad = run(
        {"run", "still.json", "--pref", "exr.compression=lzma", "--press", "Space@3", "--frames", "8"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.errorOutput.find(
                  "the preference exr.compression is \"lzma\": it must be none, zip or piz; the capture "
                  "does not start"),
              std::string::npos)
        << bad.errorOutput;
}

// The direct (flat) video gets no metadata step: ffmpeg itself puts its moov first.
TEST_F(Outputs, TheDirectVideoHasItsMoovFirst) {
    std::ofstream(cwd / "flat.json") << skyScene(R"("panoramaType": "VideoCapture", "resolution": 256,
        "resolutionH": 128, "NumberOfFramesToRender": 5, "Folder": "Flat")");
    const RunResult r = run({"run", "flat.json"});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    const test::Mp4File boxes(readFile(cwd / "Flat/Flat.mp4"));
    ASSERT_TRUE(boxes.ok);
    EXPECT_EQ(boxes.layout().substr(0, 10), "ftyp moov ") << boxes.layout();
    EXPECT_EQ(ffprobe(cwd / "Flat/Flat.mp4", "stream=color_space,color_primaries"),
              "color_space=bt709\ncolor_primaries=bt709\n");
}

}  // namespace
