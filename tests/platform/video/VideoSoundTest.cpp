// The clip's sound: decoded and resampled by libswresample to the engine's rate, and
// played through the engine's mixer while the picture plays.

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioListener.h"
#include "platform/video/VideoPlayer.h"

#include "support/ManualAudioDevice.h"
#include "support/TestEngine.h"
#include "support/VideoClips.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace halocast;

namespace {

// A 2 s clip: 25 fps picture, a 1 kHz sine at 44.1 kHz in mono.
std::filesystem::path toneClip(const std::filesystem::path& out) {
    // The tone's rate differs from the 48 kHz the tests ask for, so the sound really has to be
    // resampled.
    test::ffmpeg(
        "-f lavfi -i testsrc=s=64x48:r=25:d=2 -f lavfi -i sine=f=1000:r=44100:d=2 -c:v libx264 -pix_fmt yuv420p "
        "-c:a aac -b:a 128k -shortest",
        out);
    return out;
}

// Sign changes per second of channel 0 / 2: the frequency of a sine.
double frequency(const std::vector<float>& s, int channels, int rate) {
    int crossings = 0;
    const std::size_t n = s.size() / std::size_t(channels);
    for (std::size_t i = 1; i < n; ++i)
        if ((s[i * channels] >= 0) != (s[(i - 1) * channels] >= 0)) ++crossings;
    // A sine changes sign twice a cycle: about 2000 crossings in 48000 frames at 48 kHz make 1000
    // Hz.
    return crossings / 2.0 / (double(n) / rate);
}

// Takes the samples of all channels together; an empty vector gives 0 instead of a division by
// zero.
double rms(const std::vector<float>& s) {
    double sum = 0;
    for (float v : s) sum += double(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

TEST(VideoSound, DecodedAtTheOutputRateKeepingPitchAndLength) {
    test::TempDir dir;
    const auto clip = toneClip(dir / "tone.mp4");
    auto sound = decodeVideoSound(clip.string(), 48000);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->channels, 1);
    // Dividing by the rate alone gives seconds because the sound was just found to be mono.
    const double seconds = double(sound->samples.size()) / 48000.0;
    EXPECT_NEAR(seconds, 2.0, 0.05);
    // The middle second, away from the codec's edges.
    std::vector<float> mid(sound->samples.begin() + 24000, sound->samples.begin() + 72000);
    // A wrong rate would show here: 44.1 kHz samples passed on unchanged would read as about 1088
    // Hz.
    EXPECT_NEAR(frequency(mid, 1, 48000), 1000, 5);
    EXPECT_NEAR(rms(mid), 1 / 8.0 / std::sqrt(2.0), 0.02);  // the sine source plays at 1/8
}

TEST(VideoSound, NoAudioStreamIsNoSound) {
    test::TempDir dir;
    EXPECT_FALSE(decodeVideoSound(test::counterClip(dir / "c.mp4", 5).string(), 48000));
}

TEST(VideoSound, PlaysWithThePictureAndStopsWhenItPauses) {
    test::TempDir dir;
    const auto clip = toneClip(dir / "tone.mp4");
    // Filled in by the opener, and so checked for null after the first engine frame, before it is
    // used.
    test::ManualAudioDevice* device = nullptr;
    test::TestEngine e({}, std::make_unique<AudioEngine>(test::manualDeviceOpener(&device)));
    registerAudioTypes(e->types());
    registerVideoTypes(e->types());
    auto& o = e->createObject("Screen");
    o.addComponent<AudioListener>();
    auto p = e->types().create<VideoPlayer>();
    p->url = clip.string();
    p->playOnAwake = false;
    o.attach(p);
    ASSERT_TRUE(p->sound());
    EXPECT_EQ(p->sound()->sampleRate(), 48000);
    e.frames(1);
    ASSERT_NE(device, nullptr);
    // A tenth of a second at 48 kHz, pulled by hand so that the test does not depend on real time.
    device->pump(4800);
    EXPECT_LT(rms(device->played), 1e-6) << "sound before play()";

    p->play();
    e.frames(1);
    // Drops the silence recorded so far, which would lower both the level and the crossing rate
    // measured next.
    device->played.clear();
    device->pump(48000 / 2);
    EXPECT_GT(rms(device->played), 0.05);
    // The device's own channel count is used, since the mixer's output need not be mono like the
    // clip.
    EXPECT_NEAR(frequency(device->played, device->format().channels, 48000), 1000, 10);

    p->pause();
    e.frames(1);
    // Without this the half second of tone above would still be in the buffer and count as sound
    // after the pause.
    device->played.clear();
    device->pump(4800);
    EXPECT_LT(rms(device->played), 1e-6) << "sound after pause()";
}

}  // namespace
