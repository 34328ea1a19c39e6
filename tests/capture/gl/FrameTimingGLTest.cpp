// When each file shows the scene: file n of every kind of sequence shows it n / FPS
// seconds after the capture started, as the encoder takes it (it lays the sound under
// the frames by that rule). A marker circles the camera at a known angular speed, so the
// direction it is seen in tells the time of the view.

#include "capture/gl/GlCaptureScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>

using namespace halocast;

namespace {

constexpr double kPi = 3.14159265358979323846;
double rad(double deg) { return deg * kPi / 180.0; }

// Puts its object on the horizon at `distance`, `startDeg` + `degPerSecond` t degrees
// right of +Z, t the game time since its start hook. Started in the capture's frame 0.
struct Circler : Component {
    double startDeg = -20, degPerSecond = 200, distance = 5;
    double start = 0;

    double headingAt(double t) const { return startDeg + degPerSecond * t; }
    void onStart() override {
        start = engine().time().time();
        place();
    }
    void onUpdate() override { place(); }
    void place() {
        const double lon = rad(headingAt(engine().time().time() - start));
        transform().setPosition({float(distance * std::sin(lon)), 0.0f, float(distance * std::cos(lon))});
    }
    static void registerType(TypeBuilder<Circler>&) {}
};

struct Marked : test::GlCaptureScene {
    Circler* circler = nullptr;
    Marked() {
        e->types().add<Circler>("Circler");
        SceneObject& marker = addMesh("Marker", "sphere", "Materials/TestWhite");
        const float size = float(2.0 * 5.0 * std::tan(rad(1.5)));  // 3 degrees across
        marker.transform().setLocalScale({size, size, size});
        circler = &marker.addComponent<Circler>();
    }
};

// The brightness-weighted mean column of an 8-bit image, or -1 when it is all black.
double markerColumn(const Image& img) {
    const int ch = bytesPerPixel(img.format);
    double sum = 0, weight = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const std::uint8_t* p = img.row(y) + std::size_t(x) * std::size_t(ch);
            const double v = p[0] + p[1] + p[2];
            sum += v * x, weight += v;
        }
    return weight > 0 ? sum / weight : -1;
}

// The heading the marker is seen in, in degrees right of the capture's forward, from
// where it lies in a PNG file: a panorama spans 360 degrees across its width, the direct
// video (`flat`) is the main camera's perspective view (vertical field of view 60
// degrees). Nothing when the file cannot be read or shows no marker.
std::optional<double> markerHeading(const std::filesystem::path& file, bool flat) {
    auto png = decodePng(readFile(file));
    if (!png.ok()) return std::nullopt;
    const double column = markerColumn(png.image);
    if (column < 0) return std::nullopt;
    const double u = (column + 0.5) / png.image.width;
    if (!flat) return (u - 0.5) * 360.0;
    const double aspect = double(png.image.width) / png.image.height;
    return std::atan((2.0 * u - 1.0) * aspect * std::tan(rad(30))) * 180.0 / kPi;
}

std::string fileName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "img%05d.png", n);
    return name;
}

struct TimingCase {
    const char* name;
    VRModeList mode;
    bool hq;
    int width, height;
};
HALOCAST_PRINT_AS_NAME(TimingCase)

class FileTime : public ::testing::TestWithParam<TimingCase> {};

// Frame n of the capture is game time n / FPS (the capture frame rate), so the marker of
// file n stands at startDeg + degPerSecond n / FPS: 8 degrees a file at 25 fps, which is
// 11 columns of a 512-wide panorama and 21 of the 256-wide direct video. A file one frame
// early or late is that far off.
TEST_P(FileTime, FileNShowsTheSceneNOverFpsSecondsIn) {
    const auto& c = GetParam();
    Marked s;
    s.vr->captureType = VRCaptureList::AnimationCapture;
    s.vr->panoramaType = c.mode;
    s.vr->hQ = c.hq;
    s.vr->IPDistance = 0;  // both eyes see the marker in the same column
    s.vr->ImageFormatType = VRFormatList::PNG;
    s.vr->resolution = c.width;
    s.vr->resolutionH = c.height;
    s.vr->NumberOfFramesToRender = 6;
    s.vr->renderFromFrame = 0;
    s.run(8);
    ASSERT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    const bool flat = c.mode == VRModeList::VideoCapture;
    ASSERT_EQ(s.files().size(), 5u);
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(fileName(n));
        const auto got = markerHeading(s.outDir() / fileName(n), flat);
        ASSERT_TRUE(got) << "no marker";
        // Half a degree: under a column of the panorama, a third of one of the video.
        EXPECT_NEAR(*got, s.circler->headingAt(double(n) / s.vr->FPS), 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequence, FileTime,
                         ::testing::Values(TimingCase{"Mono", VRModeList::EquidistantMono, false, 512, 256},
                                           TimingCase{"TopBottom", VRModeList::EquidistantStereo, false, 512, 512},
                                           TimingCase{"TopBottomHighQuality", VRModeList::EquidistantStereo, true, 512,
                                                      512},
                                           TimingCase{"DirectVideo", VRModeList::VideoCapture, false, 256, 128}),
                         [](const auto& info) { return std::string(info.param.name); });

// A real-time direct video (HalocastRT) runs at the loop's rate, not at FPS: the loop's
// frames last `dt` seconds of game time here. File n must still show the scene at n / FPS
// to within one loop frame (a loop slower than FPS gives several files of one frame, a
// faster one frames without a file), and the sequence holds NumberOfFramesToRender - 1
// files, (NumberOfFramesToRender - 1) / FPS seconds of video.
struct LoopCase {
    const char* name;
    double dt;       // seconds per loop frame
    int loopFrames;  // enough to pass the last file's time
};
HALOCAST_PRINT_AS_NAME(LoopCase)

class RealTimeVideo : public ::testing::TestWithParam<LoopCase> {};

TEST_P(RealTimeVideo, RecordsAtTheRateItWasCaptured) {
    const auto& c = GetParam();
    Marked s;
    s.circler->degPerSecond = 100;
    s.vr->captureType = VRCaptureList::HalocastRT;
    s.vr->panoramaType = VRModeList::VideoCapture;
    s.vr->ImageFormatType = VRFormatList::PNG;
    s.vr->resolution = 256;
    s.vr->resolutionH = 128;
    s.vr->NumberOfFramesToRender = 11;
    s.run(c.loopFrames, c.dt);
    ASSERT_TRUE(s.e.errors().empty()) << s.e.errors().front();
    EXPECT_EQ(s.vr->runState(), RunState::Finished);
    ASSERT_EQ(s.files().size(), 10u);
    for (int n = 0; n < 10; ++n) {
        SCOPED_TRACE(fileName(n));
        const auto got = markerHeading(s.outDir() / fileName(n), true);
        ASSERT_TRUE(got) << "no marker";
        EXPECT_NEAR(*got, s.circler->headingAt(double(n) / s.vr->FPS), s.circler->degPerSecond * c.dt + 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Loop, RealTimeVideo,
                         ::testing::Values(LoopCase{"SlowerThanFps", 0.1, 8}, LoopCase{"FasterThanFps", 0.01, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
