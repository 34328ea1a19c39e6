// `halocast play` turns the sphere by the projection's pose (`prhd`), as libavutil
// documents the three angles (AVSphericalMapping): the sphere is rotated after the
// frame is mapped onto it, yaw first, then pitch about the turned right axis, then roll;
// a positive yaw moves the part of the sphere in front of the viewer to their right, a
// positive pitch moves it up, a positive roll tilts it to their right. A red square in a
// grey equirectangular clip must show where those rotations take it, and not where the
// opposite rotation would.
//
// The gaze rests on PLAY (straight ahead) for 2 s so that the clip starts, then the head
// turns to where the square must be, then to where it must not.

#include "platform/image/ImageCodec.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/video/SphericalVideo.h"
#include "support/TestEngine.h"
#include "support/VideoClips.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ostream>

using namespace halocast;

namespace {

const std::string kBinary = std::string(HALOCAST_BINARY_DIR) + "/halocast";

struct PoseCase {
    const char* name;
    float yaw, pitch, roll;    // the pose written into the clip
    int squareLatitude;        // degrees; the square sits at longitude 0
    float seenYaw, seenPitch;  // a head direction that must see the square
    float awayYaw, awayPitch;  // and one that must not
};
HALOCAST_PRINT_AS_NAME(PoseCase)

class PlayPose : public ::testing::TestWithParam<PoseCase> {};

// The colour around the centre of the left eye of `shot` (the gaze dot covers the centre).
glm::ivec3 viewCentre(const Image& shot) {
    const int bpp = shot.format == PixelFormat::RGB8 ? 3 : 4;
    const std::uint8_t* p = shot.row(shot.height / 2 + 12) + (shot.width / 4 + 12) * bpp;
    return {p[0], p[1], p[2]};
}

TEST_P(PlayPose, TurnsTheSphereAsTheMetadataSays) {
    const PoseCase& c = GetParam();
    test::TempDir dir;
    // 512 x 256: 0.703° a pixel; a 32-pixel square, 22.5° wide, centred on longitude 0.
    const int y = int(std::lround((0.5 - c.squareLatitude / 180.0) * 256)) - 16;
    const auto clip = dir / "square.mp4";
    test::ffmpeg(fmt::format("-f lavfi -i "
                             "\"color=c=0x808080:s=512x256:r=25,drawbox=x=240:y={}:w=32:h=32:color=red:t=fill\" "
                             "-frames:v 75 -c:v libx264 -pix_fmt yuv420p",
                             y),
                 clip);
    SphericalLayout layout;
    layout.yaw = c.yaw, layout.pitch = c.pitch, layout.roll = c.roll;
    addSphericalMetadata(clip, layout);

    ProcessLauncher launcher;
    RunOptions o;
    o.workingDirectory = dir.path();
    o.environment.push_back({"XDG_CONFIG_HOME", (dir / "config").string()});
    const auto head = [](float yaw, float pitch, int frame) { return fmt::format("{},{}@{}", yaw, pitch, frame); };
    const RunResult r = launcher.run(kBinary, {"play",         clip.string(),
                                               "--frames",     "80",
                                               "--head",       head(0, 0, 0),
                                               "--head",       head(0, 0, 68),
                                               "--head",       head(c.seenYaw, c.seenPitch, 69),
                                               "--head",       head(c.seenYaw, c.seenPitch, 72),
                                               "--head",       head(c.awayYaw, c.awayPitch, 73),
                                               "--head",       head(c.awayYaw, c.awayPitch, 80),
                                               "--screenshot", "71:seen.png",
                                               "--screenshot", "77:away.png"},
                                     o);
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errorOutput;
    ASSERT_NE(r.output.find("(mono, 360°, from its spherical metadata)"), std::string::npos) << r.output;
    const DecodedImage seen = decodePng(readFile(dir / "seen.png"));
    const DecodedImage away = decodePng(readFile(dir / "away.png"));
    ASSERT_TRUE(seen.ok() && away.ok()) << seen.error << away.error;
    const glm::ivec3 red = viewCentre(seen.image), grey = viewCentre(away.image);
    EXPECT_TRUE(red.r > 180 && red.g < 80 && red.b < 80) << "seen: " << red.r << " " << red.g << " " << red.b;
    EXPECT_TRUE(std::abs(grey.r - grey.g) < 30 && grey.g > 60) << "away: " << grey.r << " " << grey.g << " " << grey.b;
}

INSTANTIATE_TEST_SUITE_P(Poses, PlayPose,
                         ::testing::Values(
                             // The picture's centre turned 90° to the right: seen there, not to the left.
                             PoseCase{"Yaw", 90, 0, 0, 0, 90, 0, -90, 0},
                             // Turned 40° up: seen above the horizon, not below it (past the PAUSE control 40°
                             // down).
                             PoseCase{"Pitch", 0, 40, 0, 0, 0, 40, 0, -65},
                             // The picture tilted 90° to the right: a square 50° above its centre is seen 50°
                             // to the right, not to the left.
                             PoseCase{"Roll", 0, 0, 90, 50, 50, 0, -50, 0},
                             // Yaw first, then pitch about the turned right axis: the centre ends up 90° to
                             // the right and 30° up; the other order would leave it on the horizon.
                             PoseCase{"YawThenPitch", 90, 30, 0, 0, 90, 30, 90, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
