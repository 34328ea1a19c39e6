// The whole job of writing a 4096 x 2048 RGBA frame as a half-float EXR file — power 2.2,
// conversion to half, layout, one durable whole-file write — by MiniEXR and by the OpenEXR
// library (uncompressed, into memory, then the same write) doing the same std::pow and its
// own conversion on its side, at one thread and at every core; and the floor: writing the
// same number of bytes once. Both raise every sample of the caller's array in place (alpha
// too), as MiniEXR's contract says.
//
// Samples are arbitrary floats, or floats a half holds exactly (through the float form), or
// the halves themselves (the half-sample form: what the direct video path hands over from
// its half-float read-back).
//
//   build/bench_exr                    # all of it
//   build/bench_exr --benchmark_filter=Halves

#include "output/MiniExr.h"

#include "platform/os/Files.h"

#include <benchmark/benchmark.h>

#include <Imath/half.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

using namespace halocast;
using Writer = halocast::MiniEXR::MiniEXR;

namespace {

constexpr std::uint32_t kWidth = 4096, kHeight = 2048;

std::vector<float> frame(bool halves) {
    std::vector<float> samples(std::size_t(kWidth) * kHeight * 4);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(0.0f, 4.0f);
    for (float& s : samples) {
        s = value(random);
        if (halves) s = MiniEXR::HalfHelper::HalfToSingle(MiniEXR::HalfHelper::SingleToHalf(s));
    }
    return samples;
}

// OpenEXR's output into memory, so that both writers end in the same durable whole-file
// write (writeFileAtomic), as a frame of the capture must.
class MemoryStream final : public Imf::OStream {
public:
    MemoryStream() : Imf::OStream("<memory>") {}
    void write(const char c[], int n) override {
        if (position_ + std::size_t(n) > bytes.size()) bytes.resize(position_ + std::size_t(n));
        std::memcpy(bytes.data() + position_, c, std::size_t(n));
        position_ += std::size_t(n);
    }
    std::uint64_t tellp() override { return position_; }
    void seekp(std::uint64_t pos) override { position_ = std::size_t(pos); }
    std::vector<std::uint8_t> bytes;

private:
    std::size_t position_ = 0;
};

std::filesystem::path target(const char* name) { return std::filesystem::temp_directory_path() / name; }

int threadsOf(const benchmark::State& state) {
    return state.range(0) == 0 ? int(std::thread::hardware_concurrency()) : int(state.range(0));
}

void BM_MiniExr(benchmark::State& state, bool halves) {
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(threadsOf(state)));
    const std::vector<float> source = frame(halves);
    std::vector<float> samples;
    for (auto _ : state) {
        state.PauseTiming();
        samples = source;  // the writer raises its input in place
        state.ResumeTiming();
        Writer::MiniEXRWrite(target("bench-miniexr.exr"), kWidth, kHeight, 4, samples);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(Writer::fileSize(kWidth, kHeight)));
}

// The direct video path: the samples are a half-float texture's halves, handed over as
// they are.
void BM_MiniExrHalfInput(benchmark::State& state) {
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(threadsOf(state)));
    const std::vector<float> source = frame(true);
    std::vector<std::uint8_t> bytes(source.size() * 2);
    for (std::size_t i = 0; i < source.size(); ++i) {
        const std::uint16_t h = MiniEXR::HalfHelper::SingleToHalf(source[i]);
        bytes[2 * i] = std::uint8_t(h), bytes[2 * i + 1] = std::uint8_t(h >> 8);
    }
    for (auto _ : state)
        Writer::MiniEXRWriteHalves(target("bench-miniexr.exr"), kWidth, kHeight, 4, bytes, Writer::HalfSamples::Linear);
    state.SetBytesProcessed(state.iterations() * std::int64_t(Writer::fileSize(kWidth, kHeight)));
}

void BM_OpenExr(benchmark::State& state, bool halves) {
    const int n = threadsOf(state);
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(n));
    Imf::setGlobalThreadCount(n == 1 ? 0 : n);
    const std::vector<float> source = frame(halves);
    std::vector<float> samples;
    std::vector<half> b(std::size_t(kWidth) * kHeight), g(b.size()), r(b.size());
    for (auto _ : state) {
        state.PauseTiming();
        samples = source;
        state.ResumeTiming();
        // The same job as MiniEXR's: every sample raised in place, the colours converted.
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, b.size()), [&](const auto& range) {
            for (std::size_t i = range.begin(); i != range.end(); ++i) {
                float* px = samples.data() + 4 * i;
                for (int c = 0; c < 4; ++c) px[c] = std::pow(px[c], 2.2f);
                r[i] = half(px[0]);
                g[i] = half(px[1]);
                b[i] = half(px[2]);
            }
        });
        Imf::Header header{int(kWidth), int(kHeight)};
        header.compression() = Imf::NO_COMPRESSION;
        for (const char* c : {"B", "G", "R"}) header.channels().insert(c, Imf::Channel(Imf::HALF));
        MemoryStream stream;
        stream.bytes.reserve(Writer::fileSize(kWidth, kHeight));
        Imf::OutputFile out(stream, header);
        Imf::FrameBuffer fb;
        fb.insert("B", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(b.data()), sizeof(half), sizeof(half) * kWidth));
        fb.insert("G", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(g.data()), sizeof(half), sizeof(half) * kWidth));
        fb.insert("R", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(r.data()), sizeof(half), sizeof(half) * kWidth));
        out.setFrameBuffer(fb);
        out.writePixels(int(kHeight));
        writeFileAtomic(target("bench-openexr.exr"), stream.bytes);
    }
    Imf::setGlobalThreadCount(0);
    state.SetBytesProcessed(state.iterations() * std::int64_t(Writer::fileSize(kWidth, kHeight)));
}

// The power alone, on one frame's samples: MiniEXR's (bit for bit std::pow's) against the
// std::pow loop itself.
void BM_Power(benchmark::State& state, bool ours) {
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(threadsOf(state)));
    const std::vector<float> source = frame(false);
    std::vector<float> samples;
    for (auto _ : state) {
        state.PauseTiming();
        samples = source;
        state.ResumeTiming();
        if (ours) {
            Writer::Raise(samples);
        } else {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, samples.size()), [&](const auto& range) {
                for (std::size_t i = range.begin(); i != range.end(); ++i) samples[i] = std::pow(samples[i], 2.2f);
            });
        }
        benchmark::DoNotOptimize(samples.data());
    }
}

void BM_WriteFloor(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes(Writer::fileSize(kWidth, kHeight), 0x3C);
    for (auto _ : state) writeFileAtomic(target("bench-floor.exr"), bytes);
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
}

// Thread counts: 1, and 0 for every core.
BENCHMARK_CAPTURE(BM_MiniExr, Floats, false)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenExr, Floats, false)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MiniExr, Halves, true)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenExr, Halves, true)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MiniExrHalfInput)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Power, MiniExr, true)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Power, StdPow, false)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
