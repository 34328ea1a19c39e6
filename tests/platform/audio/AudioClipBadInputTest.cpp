// Sound files a scene names that should not cost the machine: a clip's memory follows
// the samples it really holds, resampling cannot blow it up, and only regular files are
// opened. This suite runs under AddressSanitizer and UndefinedBehaviorSanitizer too.

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioTypes.h"
#include "platform/os/Preferences.h"
#include "platform/scene/SceneObject.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace halocast {
namespace {

// Writes `frames` frames of a quiet tone, mono, at `rate` Hz.
void writeSound(const std::filesystem::path& file, int format, int rate, int frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << file << ": " << sf_strerror(nullptr);
    std::vector<float> s(std::size_t(frames), 0.25f);
    ASSERT_EQ(sf_writef_float(f, s.data(), frames), frames);
    sf_close(f);
}

std::string loadError(const std::filesystem::path& file, int rate, std::size_t maxSamples = kMaxClipSamples) {
    try {
        AudioClip::load(file, rate, maxSamples);
    } catch (const AudioClipError& e) {
        return e.what();
    }
    return "(loaded)";
}

// A 10 KB WAV at 1 Hz would become 480 million frames at 48 kHz (1.8 GB): the limit
// holds for the resampled clip, checked before resampling.
TEST(AudioClipBadInput, ResamplingCannotTakeAClipPastTheLimit) {
    test::TempDir dir;
    writeSound(dir / "slow.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 10000);
    EXPECT_EQ(loadError(dir / "slow.wav", 48000),
              (dir / "slow.wav").string() +
                  ": 480000000 samples at 48000 Hz is more than the limit of 268435456 samples for a clip");
    // The limit is on samples after resampling, exactly.
    EXPECT_EQ(loadError(dir / "slow.wav", 100, 1000000), "(loaded)");
    EXPECT_EQ(loadError(dir / "slow.wav", 100, 999999),
              (dir / "slow.wav").string() +
                  ": 1000000 samples at 100 Hz is more than the limit of 999999 samples for a clip");
}

// A FLAC whose header claims 2^30 frames but holds 1000: the header's count is no
// reason to refuse it or to set memory aside for it; the clip is as long as its data.
TEST(AudioClipBadInput, AHeaderThatClaimsMoreThanTheFileHoldsIsNotTrusted) {
    test::TempDir dir;
    writeSound(dir / "short.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1000);
    std::vector<char> bytes;
    {
        std::ifstream in(dir / "short.flac", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // "fLaC", the block header, then STREAMINFO: the 36-bit total sample count starts in
    // the low four bits of its byte 13.
    ASSERT_GT(bytes.size(), 26u);
    ASSERT_EQ(std::string(bytes.data(), 4), "fLaC");
    char* total = bytes.data() + 8 + 13;
    total[0] = char((total[0] & 0xF0) | 0x0);
    total[1] = 0x40, total[2] = 0, total[3] = 0, total[4] = 0;  // 2^30
    std::ofstream(dir / "claims.flac", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    SF_INFO info{};
    SNDFILE* f = sf_open((dir / "claims.flac").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_close(f);
    ASSERT_EQ(info.frames, sf_count_t(1) << 30);  // the decoder believes the header

    const auto clip = AudioClip::load(dir / "claims.flac", 48000, 100000);
    EXPECT_EQ(clip->frames(), 1000u);
}

// WAVs whose LIST chunk (at byte 36: "LIST", its size, "INFO") holds a part that claims
// 4294967295 bytes, found by fuzzing: the decoder's LIST parser never returns on them,
// so the clip is refused before the decoder sees it, from a file and from memory alike;
// also where the LIST claims 23322 bytes of a 179-byte file. A LIST whose parts fit, as
// the decoder itself writes one, is read as before.
TEST(AudioClipBadInput, AListPartLargerThanItsListIsRefused) {
    const std::filesystem::path file = std::string(HALOCAST_FIXTURES) + "/hostile/sounds/list_part_past_list.wav";
    const std::string reason =
        ": a part of the LIST chunk at byte 36 claims 4294967295 bytes, "
        "more than the LIST holds";
    EXPECT_EQ(loadError(file, 48000), file.string() + reason);
    const std::filesystem::path pastEnd = std::string(HALOCAST_FIXTURES) + "/hostile/sounds/list_past_the_file.wav";
    EXPECT_EQ(loadError(pastEnd, 48000), pastEnd.string() + reason);
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    try {
        AudioClip::decode(bytes, "clip.wav", 48000);
        ADD_FAILURE() << "decoded";
    } catch (const AudioClipError& e) {
        EXPECT_EQ(std::string(e.what()), "clip.wav" + reason);
    }

    test::TempDir dir;
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open((dir / "tagged.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(sf_set_string(f, SF_STR_TITLE, "a title of some length"), 0);
    ASSERT_EQ(sf_set_string(f, SF_STR_ARTIST, "odd"), 0);
    std::vector<float> s(800, 0.25f);
    ASSERT_EQ(sf_writef_float(f, s.data(), 800), 800);
    sf_close(f);
    std::ifstream tagged(dir / "tagged.wav", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(tagged), {}};
    ASSERT_NE(text.find("LIST"), std::string::npos);
    ASSERT_NE(text.find("INFO"), std::string::npos);
    EXPECT_EQ(AudioClip::load(dir / "tagged.wav", 8000)->frames(), 800u);
}

// A LIST of a type the decoder does not know (neither "INFO" nor "adtl"), which it reads
// from the type on as parts: the fuzzer's 54-byte WAV whose LIST (at byte 12) has the type
// 00 FF FF FF followed by F7 FF FF FF, a part of 4294967287 bytes to the decoder, which
// wraps its count and never returns, is refused; a LIST of another type whose parts fit
// it (here "Tdat" holding a 4-byte "note", inserted after the RIFF header of a WAV the
// decoder wrote) is skipped and the sound read.
TEST(AudioClipBadInput, AListOfAnUnknownTypeIsRefusedOnlyWhereItWouldNeverEnd) {
    const std::filesystem::path file = std::string(HALOCAST_FIXTURES) + "/hostile/sounds/list_of_an_unknown_type.wav";
    EXPECT_EQ(loadError(file, 48000),
              file.string() +
                  ": a part of the LIST chunk at byte 12 claims 4294967287 bytes, more than the LIST holds");
    // Found by fuzzing too: a list of an unknown type claiming 222,885,402 bytes of a 610-byte
    // file, whose parts would end the walk, kept the decoder reading for minutes.
    const std::filesystem::path past = std::string(HALOCAST_FIXTURES) +
                                       "/hostile/sounds/unknown_list_past_the_file.wav";
    EXPECT_EQ(loadError(past, 48000), past.string() +
                                          ": a LIST chunk of an unknown type at byte 36 claims 222885402 "
                                          "bytes, past the end of the file");

    test::TempDir dir;
    writeSound(dir / "plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 800);
    std::ifstream in(dir / "plain.wav", std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(bytes.size(), 12u);
    const std::string list("LIST\x10\0\0\0Tdatnote\x04\0\0\0abcd", 24);
    bytes.insert(bytes.begin() + 12, list.begin(), list.end());
    const std::uint32_t riffSize = std::uint32_t(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[std::size_t(4 + i)] = std::uint8_t(riffSize >> (8 * i));
    EXPECT_EQ(AudioClip::decode(bytes, "listed.wav", 8000)->frames(), 800u);
}

// A clip is decoded once for all the sources of the scene that play it, and the scene's
// distinct clips together are held to the preference audio.maxSceneSamples: a 10000-frame
// WAV at 100 Hz is 4,800,000 samples at 48 kHz (round(frames x to / from)), so two of them
// fit 10,000,000 samples and a third does not, however many sources play each.
TEST(AudioClipBadInput, TheScenesSourcesShareAClipAndTheirClipsAreBoundTogether) {
    test::TempDir dir;
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        writeSound(dir / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100, 10000);
    test::TestEngine e({dir.path()});
    registerAudioTypes(e->types());
    e->prefs().setInt(kMaxSceneSamplesPreference, 10000000);
    auto source = [&](const char* clip) -> AudioSource& {
        auto& s = e->createObject(std::string("plays ") + clip).addComponent<AudioSource>();
        s.playOnAwake = false;
        s.clip = clip;
        s.onWake();
        return s;
    };
    std::vector<AudioSource*> six;
    for (int i = 0; i < 6; ++i) six.push_back(&source("a.wav"));
    ASSERT_NE(six[0]->loadedClip(), nullptr);
    EXPECT_EQ(six[0]->loadedClip()->samples().size(), 4800000u);
    for (AudioSource* s : six) EXPECT_EQ(s->loadedClip(), six[0]->loadedClip());
    EXPECT_EQ(six[0]->loadedClip().use_count(), 6);
    EXPECT_NE(source("b.wav").loadedClip(), nullptr);
    try {
        source("c.wav");
        ADD_FAILURE() << "a third clip was decoded";
    } catch (const AudioClipError& err) {
        EXPECT_EQ(std::string(err.what()), (dir / "c.wav").string() +
                                               ": decoded, the scene's clips would hold more than the 10000000 samples "
                                               "they may hold together (preference audio.maxSceneSamples; the 2 others "
                                               "hold 9600000)");
    }
}

// Opening a named pipe would wait for a writer for ever; a device never ends.
TEST(AudioClipBadInput, OnlyRegularFilesAreOpened) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    EXPECT_EQ(loadError(dir / "pipe.wav", 48000), (dir / "pipe.wav").string() + ": not a regular file");
    EXPECT_EQ(loadError("/dev/zero", 48000), "/dev/zero: not a regular file");
}

}  // namespace
}  // namespace halocast
