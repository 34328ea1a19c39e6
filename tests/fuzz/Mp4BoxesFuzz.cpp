// Fuzz target: a video file's bytes through what reads its boxes: the layout the player
// takes from its spherical and stereo metadata (readDeclaredLayout(), which `play` runs
// on any file it is given), and the MP4 box tree of the metadata step (Mp4Moov: the
// top-level boxes, the moov and the sample entries of its tracks). Anything but a
// SphericalVideoError escaping, a crash, a sanitizer report, a hang or unbounded memory
// is a finding.

#include "platform/video/Mp4Moov.h"
#include "platform/video/SphericalVideo.h"

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

using namespace halocast;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / ("halocast-fuzz-mp4-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    const auto video = folder / "clip.mp4";
    {
        std::ofstream out(video, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    try {
        (void)readDeclaredLayout(video);
    } catch (const SphericalVideoError&) {
    }
    try {
        Mp4Moov mp4(video);
        for (const char* handler : {"vide", "soun"})
            if (Mp4Box* trak = mp4.track(handler)) (void)mp4.sampleEntry(*trak);
    } catch (const SphericalVideoError&) {
    }
    return 0;
}
