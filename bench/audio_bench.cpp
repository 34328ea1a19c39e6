// The audio thread's work for one block of 1024 frames at 48 kHz (21.3 ms of sound):
// the mixer with a number of voices (tones and a looping clip, panned over four
// channels), the ambisonic matrix, and the 16-bit conversion and write of the WAV
// recorder. Each must take a small part of the block's duration.

#include <benchmark/benchmark.h>

#include "output/WavRecording.h"
#include "platform/audio/Ambisonics.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioMixer.h"

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

using namespace halocast;

constexpr int kFrames = 1024;

void BM_MixVoices(benchmark::State& state) {
    const int voices = int(state.range(0));
    const int channels = 4;
    std::vector<float> loop(48000);
    for (std::size_t i = 0; i < loop.size(); ++i) loop[i] = float(std::sin(double(i) * 0.05));
    AudioClip clip(loop, 1, 48000);
    AudioMixer mixer;
    for (int v = 0; v < voices; ++v) {
        AudioMixer::Voice voice;
        if (v % 2 == 0) {
            voice.samples = clip.samples();
            voice.channels = clip.channels();
            voice.loop = true;
        } else {
            voice.toneHz = 200.0f + float(v) * 30.0f;
        }
        voice.gains = {0.5f, 0.5f, 0.5f, 0.5f};
        mixer.start(voice);
    }
    mixer.setListener(true, 0.8f);
    std::vector<float> block(std::size_t(kFrames * channels));
    for (auto _ : state) {
        mixer.render(block, channels);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_MixVoices)->Arg(1)->Arg(8)->Arg(64);

void BM_AmbisonicMatrix(benchmark::State& state) {
    std::vector<float> block(std::size_t(kFrames * 4), 0.25f);
    for (auto _ : state) {
        aFormatToBFormat(block);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_AmbisonicMatrix);

void BM_WavAppend(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / "halocast-bench-audio.wav";
    WavRecording wav;
    std::string error;
    if (!wav.open(path.string(), 44, kFrames * 2, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<float> block(std::size_t(kFrames * 2));
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = float(std::sin(double(i) * 0.01)) * 1.2f;
    for (auto _ : state) {
        if (wav.append(block, error) != WavRecording::Append::Written) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    wav.finish(44, 2, 48000, error);
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_WavAppend);

}  // namespace

BENCHMARK_MAIN();
