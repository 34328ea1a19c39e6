// Fuzz target: a .gltf or .glb file (told apart by its bytes) through loadGltf. Anything
// but an AssetError escaping, a crash, a sanitizer report, a hang or unbounded memory is
// a finding. The limits are those of a real load scaled down, so that an input that asks
// for the most a model may have is still quick; every check runs as it does at full size.

#include "platform/assets/GltfModel.h"

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

using namespace halocast;

namespace {

GltfLoadOptions fuzzOptions() {
    GltfLoadOptions options;
    GltfLimits& l = options.limits;
    l.maxFileBytes = 1 << 20;
    l.maxReferencedBytes = 1 << 20;
    l.maxNodes = 4096;
    l.maxVertices = 1 << 16;
    l.maxIndices = 1 << 18;
    l.maxAnimationKeys = 1 << 16;
    l.maxImagePixels = 1 << 20;
    l.maxModelPixels = 1 << 21;
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One private folder per process; the model is the only file in it, so a URI finds
    // nothing but the model itself.
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / ("halocast-fuzz-gltf-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    static const GltfLoadOptions options = fuzzOptions();
    const auto model = folder / "model.gltf";
    {
        std::ofstream out(model, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    try {
        const GltfModel m = loadGltf(model.string(), options);
    } catch (const AssetError&) {
    }
    return 0;
}
