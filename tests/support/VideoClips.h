#pragma once
// Small clips made by the real ffmpeg for the video tests.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace halocast::test {

// Runs ffmpeg with `args` (after the common options) writing `out`; throws when it fails.
inline void ffmpeg(const std::string& args, const std::filesystem::path& out) {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + out.string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + cmd);
}

// `frames` frames of `w` x `h` at `rate` fps whose frame n is grey with luma 16 + 7n
// (limited range), H.264 with B-frames, losslessly coded so the values are exact.
inline std::filesystem::path counterClip(const std::filesystem::path& out, int frames, int rate = 25, int w = 64,
                                         int h = 48) {
    ffmpeg("-f lavfi -i \"nullsrc=s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=" + std::to_string(rate) +
               ",geq=lum='16+7*N':cb=128:cr=128,format=yuv420p\" -frames:v " + std::to_string(frames) +
               " -c:v libx264 -qp 0 -bf 2 -g 12 -pix_fmt yuv420p",
           out);
    return out;
}

}  // namespace halocast::test
