// Encoder speed on a 2048 x 2048 panorama-like picture: smooth sky and ground
// gradients with banded detail and sensor-like noise, so that neither the entropy
// coders nor zlib see an unrealistically easy (flat) or hard (pure noise) image.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/image/ColorSpace.h"
#include "platform/image/ImageCodec.h"

namespace {

using namespace halocast;

constexpr int kSide = 2048;

// Box-shaped buildings along the horizon: sharp edges and window grids.
struct Building {
    // Left and right edges and the roof, in the u and v of sceneColour; the foot is the horizon at
    // v = 0.5.
    double u0, u1, top;
    float rgb[3];
};

std::vector<Building> buildings() {
    std::vector<Building> list;
    // A fixed seed gives the same city on every run, so file sizes can be compared. The order of
    // the random() calls is part of the picture: moving one changes all the buildings after it.
    std::uint32_t state = 7;
    // Wraps modulo 2^32 by design; the upper 24 bits divided by 2^24 give a value from 0 up to but
    // not including 1.
    auto random = [&] { return double((state = state * 1664525u + 1013904223u) >> 8) / double(1u << 24); };
    for (int i = 0; i < 40; ++i) {
        const double u0 = random(), width = 0.01 + 0.03 * random();
        const float shade = float(0.05 + 0.25 * random());
        list.push_back({u0, u0 + width, 0.52 + 0.12 * random(), {shade, shade * 0.9f, shade * 0.8f}});
    }
    return list;
}

// Linear RGB of the scene at (u, v) in [0, 1]^2, v = 1 at the top: sky gradient
// with a sun, buildings, a textured ground, and noise of about one 8-bit step.
void sceneColour(double u, double v, const std::vector<Building>& city, std::uint32_t& state, float rgb[3]) {
    // Advanced once for each pixel, before any branch, so the noise depends only on the order in
    // which pixels are visited. It lies within 0.003 of zero and is the same for all three
    // channels.
    state = state * 1664525u + 1013904223u;
    const double noise = (double(state >> 8) / double(1u << 24) - 0.5) * 0.006;
    const double longitude = (u - 0.5) * 2.0 * M_PI;
    const double sun = 0.9 * std::exp(-((u - 0.3) * (u - 0.3) + (v - 0.8) * (v - 0.8)) * 400.0);
    if (v > 0.5) {
        // The first building in the list that covers the point wins where several overlap.
        for (const Building& b : city)
            if (u >= b.u0 && u < b.u1 && v < b.top) {
                // About 2.3 by 2.9 pixels to a window at this size, which gives the encoders
                // detail close to the pixel grid.
                const bool window = std::fmod(u * 900.0, 1.0) < 0.4 && std::fmod(v * 700.0, 1.0) < 0.5;
                for (int c = 0; c < 3; ++c) rgb[c] = float(b.rgb[c] * (window ? 2.5 : 1.0) + noise);
                return;
            }
        // Near the sun the sum passes 1: at its centre red is 0.25 + 0.24 + 0.9 = 1.39. The
        // half-float picture keeps such values.
        rgb[0] = float(0.25 + 0.3 * v + sun + noise);
        rgb[1] = float(0.35 + 0.3 * v + sun + noise);
        rgb[2] = float(0.65 + 0.3 * v + 0.8 * sun + noise);
        return;
    }
    // Only v <= 0.5 gets here, so the divisor is at least 0.02. 1 / (0.52 - v) climbs from about
    // 1.9 at the bottom to 50 at the horizon, crowding the bands together there as distance would.
    const double detail = 0.06 * std::sin(longitude * 24.0 + 3.0 * std::sin(v * 40.0)) * std::sin(1.0 / (0.52 - v));
    rgb[0] = float(0.18 + 0.1 * u + detail + noise);
    rgb[1] = float(0.14 + 0.05 * std::cos(longitude) + detail + noise);
    rgb[2] = float(0.08 + 0.5 * detail + noise);
}

const Image& panoramaHalf() {
    // Made on the first call and kept for the whole run. The benchmarks call this as an argument
    // to runEncoder, so the making is not timed.
    static const Image image = [] {
        Image im(kSide, kSide, PixelFormat::RGBA16F);
        const std::vector<Building> city = buildings();
        std::uint32_t state = 1;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                float rgb[3];
                sceneColour((x + 0.5) / kSide, (y + 0.5) / kSide, city, state, rgb);
                const Half px[4] = {floatToHalf(rgb[0]), floatToHalf(rgb[1]), floatToHalf(rgb[2]), kHalfOne};
                // Eight bytes a pixel: four halves, alpha being one.
                std::memcpy(im.row(y) + x * 8, px, sizeof px);
            }
        return im;
    }();
    return image;
}

const Image& panoramaRgb() {
    static const Image image = [] {
        const Image& half = panoramaHalf();
        Image im(kSide, kSide, PixelFormat::RGB8);
        // Converts the whole picture as a single run of pixels, which relies on rows following
        // each other without padding.
        linearHalfToSrgb8(half.pixels.data(), im.pixels.data(), 3, std::size_t(kSide) * kSide);
        return im;
    }();
    return image;
}

// Times encode on one picture, including the release of its result at the end of each iteration. A
// failed encode marks the benchmark as an error and leaves without counters.
template <typename Encode>
void runEncoder(benchmark::State& state, const Image& image, Encode encode) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        EncodedImage encoded = encode(image);
        if (!encoded.ok()) {
            state.SkipWithError(encoded.error.c_str());
            return;
        }
        bytes = encoded.bytes.size();
        benchmark::DoNotOptimize(encoded.bytes.data());
    }
    state.counters["file_MB"] = double(bytes) / 1e6;
    // Throughput counts the pixels going in, not the file coming out: 33,554,432 bytes for the
    // half-float picture but 12,582,912 for RGB8. Compare times, not rates, between the two.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(image.pixels.size()));
}

void BM_EncodeJpgQ100Rgb(benchmark::State& state) {
    runEncoder(state, panoramaRgb(), [](const Image& im) { return encodeJpg(im, 100); });
}
void BM_EncodePngRgb(benchmark::State& state) {
    runEncoder(state, panoramaRgb(), [](const Image& im) { return encodePng(im); });
}
void BM_EncodeExrHalf(benchmark::State& state) {
    runEncoder(state, panoramaHalf(), [](const Image& im) { return encodeExr(im); });
}
// The lossless compressions of the preference exr.compression.
void BM_EncodeExrHalfZip(benchmark::State& state) {
    runEncoder(state, panoramaHalf(), [](const Image& im) { return encodeExr(im, ExrCompression::Zip); });
}
void BM_EncodeExrHalfPiz(benchmark::State& state) {
    runEncoder(state, panoramaHalf(), [](const Image& im) { return encodeExr(im, ExrCompression::Piz); });
}
// The readback path for 8-bit files from a half-float target: conversion included.
void BM_EncodeJpgQ100FromHalf(benchmark::State& state) {
    runEncoder(state, panoramaHalf(), [](const Image& im) { return encodeJpg(im, 100); });
}

// Wall-clock time, so that any work an encoder does on other threads is measured by how long the
// caller waits.
BENCHMARK(BM_EncodeJpgQ100Rgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodePngRgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeExrHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeExrHalfZip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeExrHalfPiz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeJpgQ100FromHalf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
