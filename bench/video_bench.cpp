// Decoding plus upload of a 4096 x 4096 top/bottom H.264 clip through the engine's video
// path (VideoDecoder on its worker, the planes uploaded and converted by the GL backend's
// video texture on a headless GL context), frames per second, against `ffmpeg -benchmark -threads N -i
// CLIP -f null -` decoding the same clip alone, as a ratio of time per frame.
//
//   build/bench_video [--threads N]... [--clip FILE] [--frames F]
//
// Without --clip it makes a 4096 x 4096 clip of F frames (default 60) with ffmpeg in a
// temporary folder. Each --threads value (default: all cores, then 2) is one row.

#include "platform/assets/ResourceStore.h"
#include "platform/draw/GlBackend.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/loop/Engine.h"
#include "platform/loop/VideoTexture.h"
#include "platform/video/VideoDecoder.h"

#include <epoxy/gl.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace halocast;

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
}

// ffmpeg's real time for decoding the clip, seconds.
double ffmpegSeconds(const std::string& clip, int threads) {
    const std::string out = run("ffmpeg -nostdin -hide_banner -benchmark -threads " + std::to_string(threads) +
                                " -i '" + clip + "' -f null - 2>&1");
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("rtime=([0-9.]+)s"))) {
        std::fprintf(stderr, "ffmpeg -benchmark gave no time:\n%s\n", out.c_str());
        std::exit(1);
    }
    return std::stod(m[1]);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> threads;
    std::string clip;
    int frames = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--threads")
            threads.push_back(std::atoi(argv[i + 1]));
        else if (a == "--clip")
            clip = argv[i + 1];
        else if (a == "--frames")
            frames = std::atoi(argv[i + 1]);
    }
    if (threads.empty()) threads = {int(std::thread::hardware_concurrency()), 2};
    const auto tmp = std::filesystem::temp_directory_path() / ("halocast-bench-video-" + std::to_string(::getpid()));
    if (clip.empty()) {
        std::filesystem::create_directories(tmp);
        clip = (tmp / "tb4096.mp4").string();
        std::printf("making a 4096 x 4096 clip of %d frames...\n", frames);
        const std::string make =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=4096x4096:r=25 "
            "-frames:v " +
            std::to_string(frames) + " -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p '" + clip + "'";
        if (std::system(make.c_str()) != 0) return 1;
    }

    EngineConfig config;
    Engine engine(std::move(config));
    ResourceStore& store = ResourceStore::install(engine, {std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"});
    auto backend = GlBackend::create(store, false, 64, 64);

    // Three passes per thread count: the decoder alone (worker and queue), with the
    // planes uploaded, and with the GPU conversion into the output texture as well.
    enum Pass { Decode, Upload, Convert };
    std::printf("%-8s %-14s %8s %10s %10s %12s %8s\n", "threads", "pass", "frames", "fps", "ms/frame", "ffmpeg ms/f",
                "ratio");
    for (int t : threads) {
        const double theirs = ffmpegSeconds(clip, t);
        for (Pass pass : {Decode, Upload, Convert}) {
            const auto start = std::chrono::steady_clock::now();
            VideoDecoder decoder(clip, t);
            const VideoInfo& info = decoder.info();
            auto output = std::make_shared<RenderTexture>(info.width, info.height, 0, RenderTextureFormat::ARGB32);
            std::unique_ptr<VideoTexture> texture = backend->createVideoTexture(info, output);
            long n = 0;
            while (auto f = decoder.next()) {
                if (pass != Decode) texture->present(f->picture(), pass == Convert);
                ++n;
            }
            glFinish();
            const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double oursMs = ours * 1000 / double(n), theirsMs = theirs * 1000 / double(n);
            const char* name = pass == Decode ? "decode" : pass == Upload ? "decode+upload" : "+convert";
            std::printf("%-8d %-14s %8ld %10.2f %10.2f %12.2f %8.2f\n", t, name, n, double(n) / ours, oursMs, theirsMs,
                        oursMs / theirsMs);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return 0;
}
