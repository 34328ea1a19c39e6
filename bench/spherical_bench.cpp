// The spherical metadata step (stream-copy remux, version 1 box, rename) on a video
// like the default sequence's: 100 frames of 2048 x 2048 H.264 at 20000 kbit/s, 25 fps,
// with AAC audio. The video is made once with the ffmpeg program (which must be on the
// PATH); each iteration tags a fresh copy, and the copy is not timed.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "platform/os/Process.h"
#include "platform/video/SphericalVideo.h"

namespace {

using namespace halocast;
namespace fs = std::filesystem;

// The function-local static runs the lambda on the first call only, so every benchmark argument
// and the cleanup in main() share one encoded file. The process id in the folder name keeps
// simultaneous runs apart.
const fs::path& sourceVideo() {
    static const fs::path path = [] {
        const fs::path dir = fs::temp_directory_path() / ("halocast-bench-video-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const fs::path file = dir / "source.mp4";
        ProcessLauncher launcher;
        // Four seconds at 25 frames per second give the 100 frames. At 20000 kbit/s the video
        // stream aims at about 10 MB (20000 x 4 / 8 = 10000 kB).
        const RunResult r = launcher.run("ffmpeg", {"-v",
                                                    "error",
                                                    "-y",
                                                    "-f",
                                                    "lavfi",
                                                    "-i",
                                                    "testsrc2=size=2048x2048:rate=25",
                                                    "-f",
                                                    "lavfi",
                                                    "-i",
                                                    "sine=frequency=440:sample_rate=48000",
                                                    "-t",
                                                    "4",
                                                    "-vcodec",
                                                    "libx264",
                                                    "-pix_fmt",
                                                    "yuv420p",
                                                    "-b:v",
                                                    "20000k",
                                                    "-c:a",
                                                    "aac",
                                                    "-b:a",
                                                    "192k",
                                                    "-shortest",
                                                    file.string()});
        // Nothing can be measured without the source, so a failed encode ends the whole process
        // with ffmpeg's own message.
        if (!r.succeeded()) {
            std::fprintf(stderr, "bench_spherical: ffmpeg failed: %s\n", r.errorOutput.c_str());
            std::exit(1);
        }
        return file;
    }();
    return path;
}

void BM_AddSphericalMetadata(benchmark::State& state) {
    const fs::path& source = sourceVideo();
    // The copy lies beside the source, so removing that one folder at the end takes both.
    const fs::path copy = source.parent_path() / "tagged.mp4";
    const SphericalLayout layout{StereoLayout::TopBottom, state.range(0) != 0};
    for (auto _ : state) {
        state.PauseTiming();
        // The tagged file of the previous iteration is still there: without overwrite_existing the
        // second copy would throw. Starting from the untagged source gives each iteration the same
        // input.
        fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        addSphericalMetadata(copy, layout);
    }
    // Sizes are read from the source, which tagging leaves alone, so throughput counts input
    // bytes: 10 iterations over a 10 MB file count as 100 MB.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(source)));
    state.counters["MB"] = double(fs::file_size(source)) / 1e6;
}
// Arg 0 and 1 become the layout's second field as false and true; the stereo layout is top/bottom
// in both.
BENCHMARK(BM_AddSphericalMetadata)->Arg(0)->Arg(1)->ArgName("frontHalf")->Unit(benchmark::kMillisecond);

}  // namespace

// Written out in place of BENCHMARK_MAIN() so that the temporary folder can be removed after the
// last benchmark.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ec;
    // With the error_code overload a failed removal throws nothing and the exit status stays 0.
    fs::remove_all(sourceVideo().parent_path(), ec);
    return 0;
}
