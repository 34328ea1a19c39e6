// The round trip of a top/bottom capture: the demo scene captured by the built halocast
// and encoded by ffmpeg, then played back in the player mode with a fixed head direction.
// Each eye of the side-by-side screenshot must match the same view cut from the first
// captured JPG panorama (the left eye from its upper half, the right eye from its lower
// half): mean error at most 4/255, and the best alignment within 2 pixels.

#include "platform/image/ImageCodec.h"
#include "platform/os/Files.h"
#include "platform/scene/Transform.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace halocast;

namespace {

const std::string kBinary = std::string(HALOCAST_BINARY_DIR) + "/halocast";

Image load(const std::filesystem::path& file, bool png) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    DecodedImage d = png ? decodePng(bytes) : decodeJpg(bytes);
    EXPECT_TRUE(d.ok()) << file << ": " << d.error;
    return std::move(d.image);
}

// Channel c of pixel (x, y from the top).
float at(const Image& img, int x, int y, int c) {
    const int bpp = img.format == PixelFormat::RGB8 ? 3 : 4;
    return img.row(img.height - 1 - y)[x * bpp + c];
}

float bilinear(const Image& img, float x, float y, int c, int top, int rows) {
    x = std::fmod(x + float(img.width), float(img.width));
    y = std::clamp(y, 0.0f, float(rows - 1));
    const int x0 = int(x), y0 = int(y), x1 = (x0 + 1) % img.width, y1 = std::min(y0 + 1, rows - 1);
    const float fx = x - float(x0), fy = y - float(y0);
    const float a = at(img, x0, top + y0, c) * (1 - fx) + at(img, x1, top + y0, c) * fx;
    const float b = at(img, x0, top + y1, c) * (1 - fx) + at(img, x1, top + y1, c) * fx;
    return a * (1 - fy) + b * fy;
}

struct EyeFigures {
    double meanError;    // of 255, at no shift
    int shiftX, shiftY;  // the best alignment of the eye's view with the expected one
};

// The eye's view (`eye` of the screenshot, `width` x `height` from column x0) against the
// view of the panorama half cut the same way: yaw/pitch of the head, vertical fov.
EyeFigures compare(const Image& shot, int x0, int width, int height, const Image& pano, int eye, float yaw, float pitch,
                   float fov) {
    const Quat head = quatFromEuler(Vec3(-pitch, yaw, 0));
    const float t = std::tan(glm::radians(fov) / 2), aspect = float(width) / float(height);
    const int half = pano.height / 2, top = eye == 0 ? 0 : half;
    std::vector<float> want(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Vec3 d = glm::normalize(
                head * Vec3((2 * (x + 0.5f) / width - 1) * t * aspect, (1 - 2 * (y + 0.5f) / height) * t, 1));
            const float u = std::atan2(d.x, d.z) / (2 * float(M_PI)) + 0.5f;
            const float v = 0.5f - std::asin(std::clamp(d.y, -1.f, 1.f)) / float(M_PI);
            for (int c = 0; c < 3; ++c)
                want[(std::size_t(y) * width + x) * 3 + c] = bilinear(pano, u * pano.width - 0.5f, v * half - 0.5f, c,
                                                                      top, half);
        }
    auto error = [&](int dx, int dy) {
        double sum = 0;
        long n = 0;
        for (int y = 4; y < height - 4; ++y)
            for (int x = 4; x < width - 4; ++x)
                for (int c = 0; c < 3; ++c, ++n)
                    sum += std::abs(at(shot, x0 + x + dx, y + dy, c) - want[(std::size_t(y) * width + x) * 3 + c]);
        return sum / double(n);
    };
    EyeFigures f{error(0, 0), 0, 0};
    double best = f.meanError;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            if (double e = error(dx, dy); e < best) best = e, f.shiftX = dx, f.shiftY = dy;
    return f;
}

TEST(PlayerRoundTrip, EachEyeMatchesItsHalfOfTheCapturedPanorama) {
    test::TempDir dir;
    const std::string env = "cd '" + dir.path().string() + "' && XDG_CONFIG_HOME='" + (dir / "config").string() + "' ";
    const std::string capture = env + kBinary +
                                " run --set 'Main Camera/VRCapture.panoramaType=EquidistantStereo'"
                                " --set 'Main Camera/VRCapture.NumberOfFramesToRender=4' > capture.log 2>&1";
    ASSERT_EQ(std::system(capture.c_str()), 0) << readTextFile(dir / "capture.log");
    ASSERT_TRUE(std::filesystem::exists(dir / "VR_Sequence/VR_Sequence_360_TB.mp4"))
        << readTextFile(dir / "capture.log");
    const float yaw = 30, pitch = 10, fov = 60;
    const std::string play = env + kBinary +
                             " run --pref VRPlayer=1 --set 'Main Camera/VRCapture.playPanorama=true'"
                             " --set 'Main Camera/Camera.fieldOfView=60' --head 30,10@0 --frames 1"
                             " --screenshot 0:eyes.png > play.log 2>&1";
    ASSERT_EQ(std::system(play.c_str()), 0) << readTextFile(dir / "play.log");
    const Image shot = load(dir / "eyes.png", true);
    const Image pano = load(dir / "VR_Sequence/img00001.jpg", false);
    ASSERT_EQ(shot.width, 1280);
    for (int eye = 0; eye < 2; ++eye) {
        const EyeFigures f = compare(shot, eye * 640, 640, shot.height, pano, eye, yaw, pitch, fov);
        std::printf("%s eye: mean error %.2f/255, best alignment at (%d, %d) px\n", eye == 0 ? "left" : "right",
                    f.meanError, f.shiftX, f.shiftY);
        RecordProperty(eye == 0 ? "leftMeanError" : "rightMeanError", std::to_string(f.meanError));
        EXPECT_LE(f.meanError, 4.0) << "eye " << eye;
        EXPECT_LE(std::abs(f.shiftX), 2) << "eye " << eye;
        EXPECT_LE(std::abs(f.shiftY), 2) << "eye " << eye;
    }
    // The halves differ (stereo), and each eye matches its own better than the other's.
    const EyeFigures crossed = compare(shot, 0, 640, shot.height, pano, 1, yaw, pitch, fov);
    const EyeFigures own = compare(shot, 0, 640, shot.height, pano, 0, yaw, pitch, fov);
    std::printf("left eye against the lower half: %.2f/255\n", crossed.meanError);
    EXPECT_LT(own.meanError, crossed.meanError);
}

// HideRig moves the unwrap object to layer 10 while the capture reads its panorama back:
// the panorama must still show the scene, not black.
TEST(HideRigRun, TheCaptureStillReadsBackItsPanorama) {
    test::TempDir dir;
    auto scene = nlohmann::json::parse(readTextFile(std::filesystem::path(HALOCAST_SOURCE_DIR) / "scenes/demo.json"));
    for (auto& o : scene["objects"])
        if (o.contains("model"))
            o["model"] =
                (std::filesystem::path(HALOCAST_SOURCE_DIR) / "scenes" / o["model"].get<std::string>()).string();
    for (auto& o : scene["objects"]) {
        if (o["name"] != "Main Camera") continue;
        o["components"].push_back({{"type", "HideRig"}});
        for (auto& c : o["components"])
            if (c["type"] == "VRCapture") {
                c["NumberOfFramesToRender"] = 4;
                c["resolution"] = 512;
                c["resolutionH"] = 256;
                c["encodeToMp4"] = false;
            }
    }
    std::ofstream(dir / "hide.json") << scene.dump(1);
    const std::string run = "cd '" + dir.path().string() + "' && XDG_CONFIG_HOME='" + (dir / "config").string() + "' " +
                            kBinary + " run hide.json > run.log 2>&1";
    ASSERT_EQ(std::system(run.c_str()), 0) << readTextFile(dir / "run.log");
    // The face cameras carry copies of HideRig without a VRCapture: nothing to report.
    EXPECT_EQ(readTextFile(dir / "run.log").find("error"), std::string::npos) << readTextFile(dir / "run.log");
    for (const char* frame : {"img00001.jpg", "img00002.jpg"}) {
        const Image pano = load(dir / "VR_Sequence" / frame, false);
        double sum = 0;
        for (std::uint8_t v : pano.pixels) sum += v;
        EXPECT_GT(sum / double(pano.pixels.size()), 40) << frame << " is black";
    }
}

}  // namespace
