#include "platform/assets/GltfModel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

// Debian's libtinygltf is a shared library built with its stb_image loader and
// nlohmann json: only the declarations are included here, with no configuration
// macros (none of them changes the declarations this file uses).
#include <tiny_gltf.h>
#include <stb_image.h>

namespace halocast {

namespace {

// A problem with the file; loadGltf prefixes the file name and rethrows it as AssetError.
class Invalid : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what) { throw Invalid(what); }

std::string str(std::size_t n) { return std::to_string(n); }
std::string str(int n) { return std::to_string(n); }

// tinygltf reports several problems as lines of one string; joins them into one line.
std::string oneLine(const std::string& text) {
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto begin = line.find_first_not_of(" \t\r");
        if (begin == std::string::npos) continue;
        const auto end = line.find_last_not_of(" \t\r");
        line = line.substr(begin, end - begin + 1);
        // nlohmann json messages start with "[json.exception.parse_error.101] ".
        if (line.rfind("[json.exception.", 0) == 0) {
            const auto close = line.find("] ");
            line = "malformed JSON: " + (close == std::string::npos ? line : line.substr(close + 2));
        }
        if (!out.empty()) out += "; ";
        out += line;
    }
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string l = oneLine(line);
        if (!l.empty()) out.push_back(l);
    }
    return out;
}

std::vector<unsigned char> readWholeFile(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) fail("is a folder, not a glTF file");
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(std::string("cannot open: ") + std::strerror(errno));
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) fail("cannot read the file");
    return bytes;
}

std::uint32_t readU32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t kChunkJson = 0x4E4F534A;
constexpr std::uint32_t kChunkBin = 0x004E4942;

bool isGlb(const std::vector<unsigned char>& bytes) {
    return bytes.size() >= 4 && readU32(bytes.data()) == kGlbMagic;
}

// Checks the binary container completely before tinygltf sees it (tinygltf accepts a
// BIN chunk whose length runs up to 8 bytes past the end). Returns the container's
// length, which may be less than the file size.
std::size_t checkGlbContainer(const std::vector<unsigned char>& bytes) {
    const std::size_t size = bytes.size();
    if (size < 12) fail("truncated binary glTF: " + str(size) + " bytes is shorter than the 12-byte header");
    const std::uint32_t version = readU32(bytes.data() + 4);
    if (version != 2) fail("binary glTF version " + std::to_string(version) + " is not supported (only version 2)");
    const std::size_t length = readU32(bytes.data() + 8);
    if (length > size)
        fail("truncated binary glTF: the header says " + str(length) + " bytes but the file has " + str(size));
    std::size_t offset = 12;
    for (int chunk = 0; offset < length; ++chunk) {
        if (length - offset < 8) fail("truncated binary glTF: chunk " + str(chunk) + " has an incomplete header");
        const std::size_t chunkLength = readU32(bytes.data() + offset);
        const std::uint32_t type = readU32(bytes.data() + offset + 4);
        if (chunkLength > length - offset - 8)
            fail("truncated binary glTF: chunk " + str(chunk) + " is " + str(chunkLength) + " bytes but only " +
                 str(length - offset - 8) + " remain");
        if (chunk == 0 && type != kChunkJson) fail("binary glTF does not start with a JSON chunk");
        if (chunk == 1 && type != kChunkBin) fail("binary glTF: the chunk after the JSON is not a BIN chunk");
        offset += 8 + chunkLength;
    }
    if (offset == 12) fail("binary glTF has no JSON chunk");
    return length;
}

// tinygltf resolves a relative URI against the model's folder and then against the
// working folder; only the model's folder counts.
struct FsContext {
    std::string base;
};

bool fileExistsBelowBase(const std::string& path, void* user) {
    const auto* context = static_cast<const FsContext*>(user);
    const std::string& base = context->base;
    if (path.compare(0, base.size(), base) != 0) return false;
    if (path.size() > base.size() && base.back() != '/' && path[base.size()] != '/') return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Keeps an image file's encoded bytes in Image::image; the importer decodes them. Images
// stored in a buffer view are left alone here (tinygltf passes their bytes before
// checking the view against its buffer) and read later from a checked view.
bool keepEncodedImage(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void*) {
    if (image->bufferView >= 0) return true;
    if (bytes != nullptr && size > 0) image->image.assign(bytes, bytes + size);
    return true;
}

const char* typeName(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR: return "SCALAR";
        case TINYGLTF_TYPE_VEC2: return "VEC2";
        case TINYGLTF_TYPE_VEC3: return "VEC3";
        case TINYGLTF_TYPE_VEC4: return "VEC4";
        case TINYGLTF_TYPE_MAT2: return "MAT2";
        case TINYGLTF_TYPE_MAT3: return "MAT3";
        case TINYGLTF_TYPE_MAT4: return "MAT4";
    }
    return "an unknown type";
}

const char* componentName(int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE: return "BYTE";
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return "UNSIGNED_BYTE";
        case TINYGLTF_COMPONENT_TYPE_SHORT: return "SHORT";
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return "UNSIGNED_SHORT";
        case TINYGLTF_COMPONENT_TYPE_INT: return "INT";
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return "UNSIGNED_INT";
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return "FLOAT";
        case TINYGLTF_COMPONENT_TYPE_DOUBLE: return "DOUBLE";
    }
    return "an unknown component type";
}

const char* modeName(int mode) {
    switch (mode) {
        case TINYGLTF_MODE_POINTS: return "POINTS";
        case TINYGLTF_MODE_LINE: return "LINES";
        case TINYGLTF_MODE_LINE_LOOP: return "LINE_LOOP";
        case TINYGLTF_MODE_LINE_STRIP: return "LINE_STRIP";
        case TINYGLTF_MODE_TRIANGLES: return "TRIANGLES";
        case TINYGLTF_MODE_TRIANGLE_STRIP: return "TRIANGLE_STRIP";
        case TINYGLTF_MODE_TRIANGLE_FAN: return "TRIANGLE_FAN";
    }
    return "unknown";
}

std::size_t componentSize(int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    }
    return 0;
}

std::size_t componentCount(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR: return 1;
        case TINYGLTF_TYPE_VEC2: return 2;
        case TINYGLTF_TYPE_VEC3: return 3;
        case TINYGLTF_TYPE_VEC4: return 4;
    }
    return 0;
}

// One component at `p`, as stored (no normalisation).
double rawComponent(const unsigned char* p, int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE: { std::int8_t v; std::memcpy(&v, p, 1); return v; }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[0];
        case TINYGLTF_COMPONENT_TYPE_SHORT: { std::int16_t v; std::memcpy(&v, p, 2); return v; }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
        case TINYGLTF_COMPONENT_TYPE_FLOAT: { float v; std::memcpy(&v, p, 4); return v; }
    }
    return 0;
}

// Maps a normalised integer to [0, 1] or [-1, 1] as glTF defines it.
double normalise(double v, int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE: return std::max(v / 127.0, -1.0);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return v / 255.0;
        case TINYGLTF_COMPONENT_TYPE_SHORT: return std::max(v / 32767.0, -1.0);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return v / 65535.0;
    }
    return v;
}

// What an accessor must look like for one use of it.
struct AccessorRule {
    std::string role;                // e.g. "POSITION of mesh 0 primitive 1"
    std::vector<int> types;          // allowed TINYGLTF_TYPE_* values
    std::vector<int> componentTypes; // allowed TINYGLTF_COMPONENT_TYPE_* values
    // Integer components of a value accessor must be normalised; index accessors use
    // integers as they are.
    bool integersNormalised = true;
};

// An accessor without a buffer view is all zeros (plus its sparse values); its count is
// not backed by data in the file, so it is capped.
constexpr std::size_t kMaxUnbackedElements = std::size_t(1) << 24;

// Swaps the last two indices of each triangle: with X mirrored, this keeps glTF's
// front faces front-facing under our winding convention (see GltfModel.h).
void flipTriangleWinding(std::vector<std::uint32_t>& indices) {
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) std::swap(indices[i + 1], indices[i + 2]);
}

// glTF (right-handed) to our space (left-handed): mirror X.
glm::vec3 mirrorPoint(const glm::vec3& p) { return {-p.x, p.y, p.z}; }
glm::quat mirrorRotation(const glm::quat& q) { return glm::quat(q.w, q.x, -q.y, -q.z); }

// The outward normal of a triangle under our winding convention; +Y for a degenerate one.
glm::vec3 faceNormal(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
    const glm::vec3 n = glm::cross(b - a, c - a);
    const float len = glm::length(n);
    return len > 0 ? n / len : glm::vec3(0, 1, 0);
}

class Importer {
public:
    Importer(const tinygltf::Model& model, const GltfLoadOptions& options, const std::string& tinyWarnings)
        : m_(model), options_(options), tinyWarnings_(tinyWarnings) {}

    GltfModel run() {
        checkRequiredExtensions();
        checkBufferViews();
        importImages();
        importTextures();
        importMaterials();
        importMeshes();
        importNodes();
        importScenes();
        importAnimations();
        return std::move(out_);
    }

    std::vector<std::string> takeWarnings() { return std::move(warnings_); }

private:
    const tinygltf::Model& m_;
    GltfLoadOptions options_;
    const std::string& tinyWarnings_;
    GltfModel out_;
    std::vector<std::string> warnings_;

    void warn(const std::string& text) { warnings_.push_back(text); }

    // Extensions a file may require: the importer reads everything they define.
    void checkRequiredExtensions() const {
        static const char* const supported[] = {"KHR_materials_unlit", "KHR_materials_emissive_strength"};
        for (const std::string& name : m_.extensionsRequired)
            if (std::find(std::begin(supported), std::end(supported), name) == std::end(supported))
                fail("requires the extension " + name + ", which is not supported");
    }

    // ---- buffers and accessors ----

    void checkBufferViews() {
        for (std::size_t i = 0; i < m_.bufferViews.size(); ++i) {
            const tinygltf::BufferView& view = m_.bufferViews[i];
            if (view.buffer < 0 || std::size_t(view.buffer) >= m_.buffers.size())
                fail("buffer view " + str(i) + " refers to buffer " + str(view.buffer) + ", but the file has " +
                     str(m_.buffers.size()) + " buffer(s)");
            const std::size_t size = m_.buffers[std::size_t(view.buffer)].data.size();
            if (view.byteOffset > size || view.byteLength > size - view.byteOffset)
                fail("buffer view " + str(i) + " reads past the end of buffer " + str(view.buffer) + " (bytes " +
                     str(view.byteOffset) + " + " + str(view.byteLength) + " of " + str(size) + ")");
        }
    }

    // The bytes of buffer view `index` (already checked against its buffer).
    const unsigned char* viewData(int index) const {
        const tinygltf::BufferView& view = m_.bufferViews[std::size_t(index)];
        return m_.buffers[std::size_t(view.buffer)].data.data() + view.byteOffset;
    }

    void checkViewIndex(int index, const std::string& who) const {
        if (index < 0 || std::size_t(index) >= m_.bufferViews.size())
            fail(who + " refers to buffer view " + str(index) + ", but the file has " + str(m_.bufferViews.size()) +
                 " buffer view(s)");
    }

    // Checks that `count` elements of `elementSize` bytes, `stride` apart, starting at
    // `offset`, lie inside buffer view `viewIndex`.
    void checkRange(int viewIndex, std::size_t offset, std::size_t count, std::size_t elementSize, std::size_t stride,
                    const std::string& who) const {
        const std::size_t length = m_.bufferViews[std::size_t(viewIndex)].byteLength;
        if (count == 0) return;
        // count <= length keeps (count - 1) * stride far from overflow: length is bounded
        // by a buffer in memory and stride by 255.
        const bool inside = offset <= length && count <= length &&
                            (count - 1) * stride <= length - offset &&
                            elementSize <= length - offset - (count - 1) * stride;
        if (!inside) fail(who + " reads past the end of buffer view " + str(viewIndex));
    }

    // Reads accessor `index` under `rule`, `components` values per element, with
    // normalised integers mapped to [0, 1] or [-1, 1] and sparse substitution applied.
    // Doubles hold every UNSIGNED_INT exactly.
    std::vector<double> readValues(int index, const AccessorRule& rule, std::size_t* componentsOut = nullptr) {
        if (index < 0 || std::size_t(index) >= m_.accessors.size())
            fail(rule.role + " refers to accessor " + str(index) + ", but the file has " + str(m_.accessors.size()) +
                 " accessor(s)");
        const tinygltf::Accessor& a = m_.accessors[std::size_t(index)];
        const std::string who = "accessor " + str(index) + " (" + rule.role + ")";

        if (std::find(rule.types.begin(), rule.types.end(), a.type) == rule.types.end()) {
            std::string expected;
            for (int t : rule.types) expected += std::string(expected.empty() ? "" : " or ") + typeName(t);
            fail(who + " is " + typeName(a.type) + ", expected " + expected);
        }
        if (std::find(rule.componentTypes.begin(), rule.componentTypes.end(), a.componentType) ==
            rule.componentTypes.end())
            fail(who + " has components of type " + componentName(a.componentType) + ", which cannot be used here");
        const bool isFloat = a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
        if (!isFloat && rule.integersNormalised && !a.normalized)
            fail(who + " has integer components that are not marked normalized");

        const std::size_t components = componentCount(a.type);
        const std::size_t csize = componentSize(a.componentType);
        const std::size_t elementSize = components * csize;
        if (componentsOut) *componentsOut = components;

        std::vector<double> values;
        if (a.bufferView >= 0) {
            checkViewIndex(a.bufferView, who);
            const tinygltf::BufferView& view = m_.bufferViews[std::size_t(a.bufferView)];
            const std::size_t stride = view.byteStride == 0 ? elementSize : view.byteStride;
            if (view.byteStride != 0 && (view.byteStride < elementSize || view.byteStride > 252))
                fail("buffer view " + str(a.bufferView) + " has a byte stride of " + str(view.byteStride) + ", but " +
                     who + " needs " + str(elementSize) + " to 252 bytes");
            checkRange(a.bufferView, a.byteOffset, a.count, elementSize, stride, who);
            const unsigned char* base = viewData(a.bufferView) + a.byteOffset;
            values.resize(a.count * components);
            for (std::size_t e = 0; e < a.count; ++e)
                for (std::size_t c = 0; c < components; ++c)
                    values[e * components + c] = rawComponent(base + e * stride + c * csize, a.componentType);
        } else {
            if (a.count > kMaxUnbackedElements)
                fail(who + " has no buffer view and " + str(a.count) + " elements (at most " +
                     str(kMaxUnbackedElements) + ")");
            values.assign(a.count * components, 0.0);
        }

        if (a.sparse.isSparse) applySparse(a, who, components, csize, elementSize, values);

        for (double& v : values) {
            if (!isFloat && rule.integersNormalised) v = normalise(v, a.componentType);
            if (!std::isfinite(v)) fail(who + " holds a value that is not a finite number");
        }
        return values;
    }

    std::vector<float> readFloats(int index, const AccessorRule& rule, std::size_t* componentsOut = nullptr) {
        const std::vector<double> values = readValues(index, rule, componentsOut);
        return std::vector<float>(values.begin(), values.end());
    }

    void applySparse(const tinygltf::Accessor& a, const std::string& who, std::size_t components, std::size_t csize,
                     std::size_t elementSize, std::vector<double>& values) const {
        const auto& sparse = a.sparse;
        if (sparse.count < 1 || std::size_t(sparse.count) > a.count)
            fail(who + " has " + str(sparse.count) + " sparse values for " + str(a.count) + " elements");
        const std::size_t n = std::size_t(sparse.count);
        const int indexType = sparse.indices.componentType;
        if (indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
            indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            fail(who + " has sparse indices of type " + componentName(indexType));
        if (sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0)
            fail(who + " has a negative sparse byte offset");
        const std::string indicesWho = who + " sparse indices";
        const std::string valuesWho = who + " sparse values";
        checkViewIndex(sparse.indices.bufferView, indicesWho);
        checkViewIndex(sparse.values.bufferView, valuesWho);
        const std::size_t isize = componentSize(indexType);
        checkRange(sparse.indices.bufferView, std::size_t(sparse.indices.byteOffset), n, isize, isize, indicesWho);
        checkRange(sparse.values.bufferView, std::size_t(sparse.values.byteOffset), n, elementSize, elementSize,
                   valuesWho);
        const unsigned char* indices = viewData(sparse.indices.bufferView) + sparse.indices.byteOffset;
        const unsigned char* sparseValues = viewData(sparse.values.bufferView) + sparse.values.byteOffset;
        for (std::size_t i = 0; i < n; ++i) {
            const double target = rawComponent(indices + i * isize, indexType);
            if (target >= double(a.count))
                fail(indicesWho + ": index " + str(i) + " is " + std::to_string(std::uint64_t(target)) + ", past the " +
                     str(a.count) + " elements");
            for (std::size_t c = 0; c < components; ++c)
                values[std::size_t(target) * components + c] =
                    rawComponent(sparseValues + i * elementSize + c * csize, a.componentType);
        }
    }

    std::vector<glm::vec3> readVec3(int index, const std::string& role) {
        const auto f = readFloats(index, {role, {TINYGLTF_TYPE_VEC3}, {TINYGLTF_COMPONENT_TYPE_FLOAT}});
        std::vector<glm::vec3> v(f.size() / 3);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = {f[3 * i], f[3 * i + 1], f[3 * i + 2]};
        return v;
    }

    std::vector<std::uint32_t> readIndices(int index, const std::string& role, std::size_t vertexCount) {
        const auto f = readValues(index,
                                  {role,
                                   {TINYGLTF_TYPE_SCALAR},
                                   {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                    TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
                                   false});
        std::vector<std::uint32_t> out(f.size());
        for (std::size_t i = 0; i < f.size(); ++i) {
            const double v = f[i];
            if (v >= double(vertexCount))
                fail("accessor " + str(index) + " (" + role + "): index " + str(i) + " is " +
                     std::to_string(std::uint64_t(v)) + ", but the primitive has " + str(vertexCount) + " vertices");
            out[i] = std::uint32_t(v);
        }
        return out;
    }

    // ---- images, textures, materials ----

    void importImages() {
        for (std::size_t i = 0; i < m_.images.size(); ++i) {
            const tinygltf::Image& src = m_.images[i];
            const std::string who = "image " + str(i) + (src.name.empty() ? "" : " '" + src.name + "'");
            GltfImage image;
            image.name = src.name;
            image.uri = src.uri;
            const unsigned char* bytes = nullptr;
            std::size_t size = 0;
            if (src.bufferView >= 0) {
                checkViewIndex(src.bufferView, who);
                bytes = viewData(src.bufferView);
                size = m_.bufferViews[std::size_t(src.bufferView)].byteLength;
            } else if (!src.image.empty()) {
                bytes = src.image.data();
                size = src.image.size();
            } else {
                std::string detail;
                for (const std::string& line : lines(tinyWarnings_))
                    if (!src.uri.empty() && line.find(src.uri) != std::string::npos)
                        detail += (detail.empty() ? "" : "; ") + line;
                fail(who + ": cannot read the image file '" + src.uri + "'" +
                     (detail.empty() ? "" : " (" + detail + ")"));
            }
            image.pixels = decodeImage(bytes, size, who);
            out_.images.push_back(std::move(image));
        }
    }

    static Image decodeImage(const unsigned char* bytes, std::size_t size, const std::string& who) {
        if (size == 0) fail(who + " is empty");
        if (size > std::size_t(std::numeric_limits<int>::max())) fail(who + " is too large to decode");
        int w = 0, h = 0, channels = 0;
        if (!stbi_info_from_memory(bytes, int(size), &w, &h, &channels))
            fail(who + " cannot be decoded: " + (stbi_failure_reason() ? stbi_failure_reason() : "unknown format"));
        constexpr long long kMaxPixels = 1ll << 28;
        if (w <= 0 || h <= 0 || (long long)w * h > kMaxPixels)
            fail(who + " is " + str(w) + "x" + str(h) + " pixels, larger than the 2^28 pixels supported");
        unsigned char* decoded = stbi_load_from_memory(bytes, int(size), &w, &h, &channels, 4);
        if (decoded == nullptr)
            fail(who + " cannot be decoded: " + (stbi_failure_reason() ? stbi_failure_reason() : "unknown format"));
        // Image files are top row first; ours are bottom row first.
        Image image(w, h, PixelFormat::RGBA8);
        const std::size_t stride = image.stride();
        for (int y = 0; y < h; ++y) std::memcpy(image.row(h - 1 - y), decoded + std::size_t(y) * stride, stride);
        stbi_image_free(decoded);
        return image;
    }

    static GltfWrap wrapMode(int mode) {
        switch (mode) {
            case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE: return GltfWrap::ClampToEdge;
            case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT: return GltfWrap::MirroredRepeat;
        }
        return GltfWrap::Repeat;
    }

    void importTextures() {
        for (std::size_t i = 0; i < m_.textures.size(); ++i) {
            const tinygltf::Texture& src = m_.textures[i];
            GltfTexture texture;
            texture.name = src.name;
            if (src.source >= 0 && std::size_t(src.source) >= m_.images.size())
                fail("texture " + str(i) + " refers to image " + str(src.source) + ", but the file has " +
                     str(m_.images.size()) + " image(s)");
            texture.image = src.source;
            if (src.source < 0) warn("texture " + str(i) + " has no image in a format that can be decoded");
            if (src.sampler >= 0) {
                if (std::size_t(src.sampler) >= m_.samplers.size())
                    fail("texture " + str(i) + " refers to sampler " + str(src.sampler) + ", but the file has " +
                         str(m_.samplers.size()) + " sampler(s)");
                const tinygltf::Sampler& s = m_.samplers[std::size_t(src.sampler)];
                texture.wrapU = wrapMode(s.wrapS);
                texture.wrapV = wrapMode(s.wrapT);
                texture.magFilter = s.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST ? GltfFilter::Nearest : GltfFilter::Linear;
                switch (s.minFilter) {
                    case TINYGLTF_TEXTURE_FILTER_NEAREST:
                        texture.minFilter = GltfFilter::Nearest;
                        texture.mipmaps = false;
                        break;
                    case TINYGLTF_TEXTURE_FILTER_LINEAR: texture.mipmaps = false; break;
                    case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST:
                    case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR: texture.minFilter = GltfFilter::Nearest; break;
                    default: break;
                }
            }
            out_.textures.push_back(texture);
        }
    }

    int textureRef(const tinygltf::TextureInfo& info, const std::string& who) {
        if (info.index < 0) return -1;
        if (std::size_t(info.index) >= m_.textures.size())
            fail(who + " refers to texture " + str(info.index) + ", but the file has " + str(m_.textures.size()) +
                 " texture(s)");
        if (info.texCoord != 0)
            warn(who + " uses TEXCOORD_" + str(info.texCoord) + "; only TEXCOORD_0 is imported, so it is used instead");
        if (info.extensions.count("KHR_texture_transform"))
            warn(who + " has a texture transform (KHR_texture_transform), which is ignored");
        return info.index;
    }

    template <std::size_t N>
    static glm::vec<N, float> factor(const std::vector<double>& v, glm::vec<N, float> fallback, const std::string& who) {
        if (v.empty()) return fallback;
        if (v.size() != N) fail(who + " has " + str(v.size()) + " numbers, expected " + str(N));
        glm::vec<N, float> out;
        for (std::size_t i = 0; i < N; ++i) out[int(i)] = float(v[i]);
        return out;
    }

    void importMaterials() {
        for (std::size_t i = 0; i < m_.materials.size(); ++i) {
            const tinygltf::Material& src = m_.materials[i];
            const std::string who = "material " + str(i);
            GltfMaterial mat;
            mat.name = src.name;
            const auto& pbr = src.pbrMetallicRoughness;
            mat.baseColorFactor = factor<4>(pbr.baseColorFactor, glm::vec4(1), who + " base colour factor");
            mat.baseColorTexture = textureRef(pbr.baseColorTexture, who + " base colour texture");
            mat.metallic = float(pbr.metallicFactor);
            mat.roughness = float(pbr.roughnessFactor);
            mat.emissiveFactor = factor<3>(src.emissiveFactor, glm::vec3(0), who + " emissive factor");
            mat.emissiveTexture = textureRef(src.emissiveTexture, who + " emissive texture");
            mat.doubleSided = src.doubleSided;
            mat.alphaCutoff = float(src.alphaCutoff);
            if (src.alphaMode == "OPAQUE" || src.alphaMode.empty()) {
                mat.alphaMode = GltfAlphaMode::Opaque;
            } else if (src.alphaMode == "MASK") {
                mat.alphaMode = GltfAlphaMode::Mask;
            } else if (src.alphaMode == "BLEND") {
                mat.alphaMode = GltfAlphaMode::Blend;
            } else {
                fail(who + " has alpha mode '" + src.alphaMode + "', expected OPAQUE, MASK or BLEND");
            }
            mat.unlit = src.extensions.count("KHR_materials_unlit") > 0;
            const auto strength = src.extensions.find("KHR_materials_emissive_strength");
            if (strength != src.extensions.end() && strength->second.IsObject() &&
                strength->second.Has("emissiveStrength")) {
                const tinygltf::Value& s = strength->second.Get("emissiveStrength");
                if (!s.IsNumber() || !std::isfinite(s.GetNumberAsDouble()) || s.GetNumberAsDouble() < 0)
                    fail(who + " has an emissive strength that is not a number >= 0");
                mat.emissiveFactor *= float(s.GetNumberAsDouble());
            }
            if (src.normalTexture.index >= 0 || src.occlusionTexture.index >= 0 ||
                pbr.metallicRoughnessTexture.index >= 0)
                warn(who + " has normal, occlusion or metallic-roughness textures, which are not imported");
            out_.materials.push_back(mat);
        }
    }

    // ---- meshes ----

    void importMeshes() {
        for (std::size_t i = 0; i < m_.meshes.size(); ++i) {
            const tinygltf::Mesh& src = m_.meshes[i];
            GltfMesh mesh;
            mesh.name = src.name;
            for (std::size_t p = 0; p < src.primitives.size(); ++p) {
                const std::string who = "mesh " + str(i) + " primitive " + str(p);
                if (auto prim = importPrimitive(src.primitives[p], who)) mesh.primitives.push_back(std::move(*prim));
            }
            out_.meshes.push_back(std::move(mesh));
        }
    }

    std::optional<GltfPrimitive> importPrimitive(const tinygltf::Primitive& src, const std::string& who) {
        if (src.mode != TINYGLTF_MODE_TRIANGLES) {
            warn(who + ": mode " + modeName(src.mode) + " is not supported (only TRIANGLES); skipped");
            return std::nullopt;
        }
        const auto attribute = [&](const char* name) {
            const auto it = src.attributes.find(name);
            return it == src.attributes.end() ? -1 : it->second;
        };
        const int position = attribute("POSITION");
        if (position < 0) {
            warn(who + " has no POSITION; skipped");
            return std::nullopt;
        }
        if (src.material >= 0 && std::size_t(src.material) >= m_.materials.size())
            fail(who + " refers to material " + str(src.material) + ", but the file has " + str(m_.materials.size()) +
                 " material(s)");
        if (!src.targets.empty()) warn(who + " has morph targets, which are not imported");

        GltfPrimitive prim;
        prim.material = src.material;
        prim.positions = readVec3(position, "POSITION of " + who);
        const std::size_t n = prim.positions.size();
        for (auto& p : prim.positions) p = mirrorPoint(p);

        const auto sameCount = [&](std::size_t count, const char* name) {
            if (count != n)
                fail(who + ": " + name + " has " + str(count) + " elements but POSITION has " + str(n));
        };
        if (const int normal = attribute("NORMAL"); normal >= 0) {
            prim.normals = readVec3(normal, "NORMAL of " + who);
            sameCount(prim.normals.size(), "NORMAL");
            for (auto& v : prim.normals) {
                v = mirrorPoint(v);
                const float len = glm::length(v);
                v = len > 0 ? v / len : glm::vec3(0, 1, 0);
            }
        }
        if (const int uv = attribute("TEXCOORD_0"); uv >= 0) {
            const auto f = readFloats(uv, {"TEXCOORD_0 of " + who,
                                           {TINYGLTF_TYPE_VEC2},
                                           {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                            TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}});
            sameCount(f.size() / 2, "TEXCOORD_0");
            prim.uv0.resize(n);
            for (std::size_t v = 0; v < n; ++v) prim.uv0[v] = {f[2 * v], 1.0f - f[2 * v + 1]};
            prim.hasUv0 = true;
        } else {
            prim.uv0.assign(n, glm::vec2(0));
        }
        if (const int color = attribute("COLOR_0"); color >= 0) {
            std::size_t components = 0;
            const auto f = readFloats(color,
                                      {"COLOR_0 of " + who,
                                       {TINYGLTF_TYPE_VEC3, TINYGLTF_TYPE_VEC4},
                                       {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                        TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}},
                                      &components);
            sameCount(f.size() / components, "COLOR_0");
            prim.colors.resize(n);
            for (std::size_t v = 0; v < n; ++v) {
                const float* c = &f[v * components];
                prim.colors[v] = {c[0], c[1], c[2], components == 4 ? c[3] : 1.0f};
            }
            prim.hasColors = true;
        } else {
            prim.colors.assign(n, glm::vec4(1));
        }

        if (src.indices >= 0) {
            prim.indices = readIndices(src.indices, "indices of " + who, n);
        } else {
            prim.indices.resize(n);
            for (std::size_t v = 0; v < n; ++v) prim.indices[v] = std::uint32_t(v);
        }
        if (prim.indices.size() % 3 != 0)
            fail(who + " has " + str(prim.indices.size()) + " indices, not a multiple of 3 for TRIANGLES");
        flipTriangleWinding(prim.indices);

        if (prim.normals.empty()) {
            if (options_.missingNormals == GltfMissingNormals::Flat)
                makeFlatNormals(prim);
            else
                makeSmoothNormals(prim);
            prim.generatedNormals = true;
        }
        return prim;
    }

    static void makeFlatNormals(GltfPrimitive& prim) {
        GltfPrimitive flat;
        const std::size_t n = prim.indices.size();
        flat.positions.reserve(n);
        flat.uv0.reserve(n);
        flat.colors.reserve(n);
        flat.normals.reserve(n);
        for (std::size_t i = 0; i < n; i += 3) {
            const std::uint32_t t[3] = {prim.indices[i], prim.indices[i + 1], prim.indices[i + 2]};
            const glm::vec3 normal =
                faceNormal(prim.positions[t[0]], prim.positions[t[1]], prim.positions[t[2]]);
            for (std::uint32_t v : t) {
                flat.positions.push_back(prim.positions[v]);
                flat.uv0.push_back(prim.uv0[v]);
                flat.colors.push_back(prim.colors[v]);
                flat.normals.push_back(normal);
            }
        }
        flat.indices.resize(n);
        for (std::size_t i = 0; i < n; ++i) flat.indices[i] = std::uint32_t(i);
        prim.positions = std::move(flat.positions);
        prim.uv0 = std::move(flat.uv0);
        prim.colors = std::move(flat.colors);
        prim.normals = std::move(flat.normals);
        prim.indices = std::move(flat.indices);
    }

    static void makeSmoothNormals(GltfPrimitive& prim) {
        std::vector<glm::vec3> sum(prim.positions.size(), glm::vec3(0));
        for (std::size_t i = 0; i + 2 < prim.indices.size(); i += 3) {
            const std::uint32_t a = prim.indices[i], b = prim.indices[i + 1], c = prim.indices[i + 2];
            // The unnormalised cross product weighs each face by twice its area.
            const glm::vec3 n = glm::cross(prim.positions[b] - prim.positions[a], prim.positions[c] - prim.positions[a]);
            sum[a] += n;
            sum[b] += n;
            sum[c] += n;
        }
        prim.normals.resize(sum.size());
        for (std::size_t v = 0; v < sum.size(); ++v) {
            const float len = glm::length(sum[v]);
            prim.normals[v] = len > 0 ? sum[v] / len : glm::vec3(0, 1, 0);
        }
    }

    // ---- nodes and scenes ----

    static std::vector<double> numbers(const std::vector<double>& v, std::size_t expected, const std::string& who) {
        if (!v.empty() && v.size() != expected)
            fail(who + " has " + str(v.size()) + " numbers, expected " + str(expected));
        for (double d : v)
            if (!std::isfinite(d)) fail(who + " holds a value that is not a finite number");
        return v;
    }

    // Splits a glTF node matrix (column-major, glTF space) into translation, rotation and
    // scale, still in glTF space. A mirroring matrix gets a negative X scale.
    static void decompose(const std::vector<double>& m, glm::vec3& t, glm::quat& r, glm::vec3& s) {
        glm::mat4 mat;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) mat[c][row] = float(m[std::size_t(c * 4 + row)]);
        t = glm::vec3(mat[3]);
        glm::vec3 axes[3] = {glm::vec3(mat[0]), glm::vec3(mat[1]), glm::vec3(mat[2])};
        s = {glm::length(axes[0]), glm::length(axes[1]), glm::length(axes[2])};
        if (glm::dot(glm::cross(axes[0], axes[1]), axes[2]) < 0) s.x = -s.x;
        if (s.x == 0 || s.y == 0 || s.z == 0) {
            r = glm::quat(1, 0, 0, 0);
            return;
        }
        const glm::mat3 rot(axes[0] / s.x, axes[1] / s.y, axes[2] / s.z);
        r = glm::normalize(glm::quat_cast(rot));
    }

    void importNodes() {
        const std::size_t count = m_.nodes.size();
        out_.nodes.resize(count);
        bool skinWarned = false;
        for (std::size_t i = 0; i < count; ++i) {
            const tinygltf::Node& src = m_.nodes[i];
            const std::string who = "node " + str(i);
            GltfNode& node = out_.nodes[i];
            node.name = src.name;
            if (src.mesh >= 0 && std::size_t(src.mesh) >= m_.meshes.size())
                fail(who + " refers to mesh " + str(src.mesh) + ", but the file has " + str(m_.meshes.size()) +
                     " mesh(es)");
            node.mesh = src.mesh;
            if (src.skin >= 0 && !skinWarned) {
                warn(who + " is skinned; skins are not imported, meshes stay in their bind pose");
                skinWarned = true;
            }

            glm::vec3 t(0), s(1);
            glm::quat r(1, 0, 0, 0);
            if (!src.matrix.empty()) {
                decompose(numbers(src.matrix, 16, who + " matrix"), t, r, s);
            } else {
                if (auto v = numbers(src.translation, 3, who + " translation"); !v.empty())
                    t = {float(v[0]), float(v[1]), float(v[2])};
                if (auto v = numbers(src.rotation, 4, who + " rotation"); !v.empty()) {
                    r = glm::quat(float(v[3]), float(v[0]), float(v[1]), float(v[2]));
                    if (glm::length(r) == 0) fail(who + " has a rotation quaternion of length 0");
                    r = glm::normalize(r);
                }
                if (auto v = numbers(src.scale, 3, who + " scale"); !v.empty())
                    s = {float(v[0]), float(v[1]), float(v[2])};
            }
            node.translation = mirrorPoint(t);
            node.rotation = mirrorRotation(r);
            node.scale = s;

            for (int child : src.children) {
                if (child < 0 || std::size_t(child) >= count)
                    fail(who + " has child " + str(child) + ", but the file has " + str(count) + " node(s)");
                if (std::size_t(child) == i) fail(who + " lists itself as its child");
                GltfNode& c = out_.nodes[std::size_t(child)];
                if (c.parent >= 0)
                    fail("node " + str(child) + " is a child of both node " + str(c.parent) + " and node " + str(i));
                c.parent = int(i);
                node.children.push_back(child);
            }
        }
        // With one parent each, a cycle is a parent chain longer than the node count.
        for (std::size_t i = 0; i < count; ++i) {
            int at = int(i);
            for (std::size_t steps = 0; at >= 0; ++steps) {
                if (steps > count) fail("the node hierarchy has a cycle through node " + str(i));
                at = out_.nodes[std::size_t(at)].parent;
            }
        }
    }

    void importScenes() {
        for (std::size_t i = 0; i < m_.scenes.size(); ++i) {
            const tinygltf::Scene& src = m_.scenes[i];
            GltfScene scene;
            scene.name = src.name;
            for (int n : src.nodes) {
                if (n < 0 || std::size_t(n) >= out_.nodes.size())
                    fail("scene " + str(i) + " lists node " + str(n) + ", but the file has " + str(out_.nodes.size()) +
                         " node(s)");
                if (out_.nodes[std::size_t(n)].parent >= 0)
                    fail("scene " + str(i) + " lists node " + str(n) + " as a root, but it is a child of node " +
                         str(out_.nodes[std::size_t(n)].parent));
                scene.nodes.push_back(n);
            }
            out_.scenes.push_back(std::move(scene));
        }
        if (m_.defaultScene >= 0) {
            if (std::size_t(m_.defaultScene) >= out_.scenes.size())
                fail("the default scene is " + str(m_.defaultScene) + ", but the file has " +
                     str(out_.scenes.size()) + " scene(s)");
            out_.defaultScene = m_.defaultScene;
        } else {
            out_.defaultScene = out_.scenes.empty() ? -1 : 0;
        }
    }

    // ---- animations ----

    void importAnimations() {
        for (std::size_t i = 0; i < m_.animations.size(); ++i) {
            const tinygltf::Animation& src = m_.animations[i];
            AnimationClip anim;
            anim.name = src.name;
            for (std::size_t c = 0; c < src.channels.size(); ++c) {
                const std::string who = "animation " + str(i) + " channel " + str(c);
                if (auto channel = importChannel(src, src.channels[c], who)) {
                    anim.duration = std::max(anim.duration, channel->times.back());
                    anim.channels.push_back(std::move(*channel));
                }
            }
            out_.animations.push_back(std::move(anim));
        }
    }

    std::optional<AnimationChannel> importChannel(const tinygltf::Animation& anim, const tinygltf::AnimationChannel& src,
                                             const std::string& who) {
        AnimationChannel channel;
        if (src.target_path == "translation") {
            channel.path = AnimationPath::Translation;
        } else if (src.target_path == "rotation") {
            channel.path = AnimationPath::Rotation;
        } else if (src.target_path == "scale") {
            channel.path = AnimationPath::Scale;
        } else {
            warn(who + " animates '" + src.target_path + "', which is not imported");
            return std::nullopt;
        }
        if (src.target_node < 0) {
            warn(who + " has no target node; skipped");
            return std::nullopt;
        }
        if (std::size_t(src.target_node) >= out_.nodes.size())
            fail(who + " targets node " + str(src.target_node) + ", but the file has " + str(out_.nodes.size()) +
                 " node(s)");
        channel.node = src.target_node;
        if (src.sampler < 0 || std::size_t(src.sampler) >= anim.samplers.size())
            fail(who + " refers to sampler " + str(src.sampler) + ", but the animation has " +
                 str(anim.samplers.size()) + " sampler(s)");
        const tinygltf::AnimationSampler& sampler = anim.samplers[std::size_t(src.sampler)];

        bool cubic = false;
        if (sampler.interpolation == "LINEAR" || sampler.interpolation.empty()) {
            channel.interpolation = AnimationInterpolation::Linear;
        } else if (sampler.interpolation == "STEP") {
            channel.interpolation = AnimationInterpolation::Step;
        } else if (sampler.interpolation == "CUBICSPLINE") {
            channel.interpolation = AnimationInterpolation::Linear;
            cubic = true;
            warn(who + " is CUBICSPLINE; it is played as LINEAR between its keys (tangents are ignored)");
        } else {
            fail(who + " has interpolation '" + sampler.interpolation + "', expected LINEAR, STEP or CUBICSPLINE");
        }

        channel.times = readFloats(sampler.input, {"times of " + who, {TINYGLTF_TYPE_SCALAR}, {TINYGLTF_COMPONENT_TYPE_FLOAT}});
        if (channel.times.empty()) fail(who + " has no keys");
        for (std::size_t k = 1; k < channel.times.size(); ++k)
            if (channel.times[k] < channel.times[k - 1])
                fail(who + ": key time " + str(k) + " (" + std::to_string(channel.times[k]) +
                     " s) is earlier than the one before it");
        if (channel.times.front() < 0) fail(who + " has a negative key time");

        const std::size_t keys = channel.times.size();
        const std::size_t perKey = cubic ? 3 : 1;
        // For CUBICSPLINE each key stores in-tangent, value, out-tangent.
        const std::size_t valueSlot = cubic ? 1 : 0;
        const std::string role = "values of " + who;
        if (channel.path == AnimationPath::Rotation) {
            std::size_t components = 0;
            const auto f = readFloats(sampler.output,
                                      {role,
                                       {TINYGLTF_TYPE_VEC4},
                                       {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE,
                                        TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_SHORT,
                                        TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}},
                                      &components);
            if (f.size() / 4 != keys * perKey)
                fail(who + " has " + str(f.size() / 4) + " values for " + str(keys) + " key times");
            for (std::size_t k = 0; k < keys; ++k) {
                const float* q = &f[(k * perKey + valueSlot) * 4];
                glm::quat r(q[3], q[0], q[1], q[2]);
                if (glm::length(r) == 0) fail(who + ": key " + str(k) + " is a rotation quaternion of length 0");
                channel.rotations.push_back(mirrorRotation(glm::normalize(r)));
            }
        } else {
            const auto v = readVec3(sampler.output, role);
            if (v.size() != keys * perKey)
                fail(who + " has " + str(v.size()) + " values for " + str(keys) + " key times");
            for (std::size_t k = 0; k < keys; ++k) {
                const glm::vec3 value = v[k * perKey + valueSlot];
                channel.vectors.push_back(channel.path == AnimationPath::Translation ? mirrorPoint(value) : value);
            }
        }
        return channel;
    }
};

GltfModel load(const std::string& path, const GltfLoadOptions& options, std::vector<std::string>& warnings) {
    const std::vector<unsigned char> bytes = readWholeFile(path);
    if (bytes.empty()) fail("the file is empty");
    if (bytes.size() > std::numeric_limits<unsigned int>::max()) fail("the file is larger than 4 GB");

    std::string base = std::filesystem::path(path).parent_path().string();
    if (base.empty()) base = ".";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    FsContext fsContext{base};

    tinygltf::TinyGLTF reader;
    reader.SetImageLoader(&keepEncodedImage, nullptr);
    reader.SetFsCallbacks({&fileExistsBelowBase, &tinygltf::ExpandFilePath, &tinygltf::ReadWholeFile,
                           &tinygltf::WriteWholeFile, &fsContext});

    tinygltf::Model model;
    std::string err, warn;
    bool ok = false;
    try {
        if (isGlb(bytes)) {
            const std::size_t length = checkGlbContainer(bytes);
            ok = reader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), unsigned(length), base);
        } else {
            const std::string extension = std::filesystem::path(path).extension().string();
            if (extension == ".glb" || extension == ".GLB") fail("not a binary glTF file (no 'glTF' header)");
            ok = reader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                            unsigned(bytes.size()), base);
        }
    } catch (const Invalid&) {
        throw;
    } catch (const std::exception& e) {
        fail(std::string("cannot be parsed: ") + e.what());
    }
    if (!ok) {
        std::string why = oneLine(err);
        if (why.empty()) why = oneLine(warn);
        fail(why.empty() ? "cannot be parsed as glTF" : why);
    }
    for (const std::string& line : lines(err)) warnings.push_back(line);

    Importer importer(model, options, warn);
    GltfModel result = importer.run();
    for (const std::string& line : lines(warn)) warnings.push_back(line);
    for (std::string& line : importer.takeWarnings()) warnings.push_back(std::move(line));
    return result;
}

}  // namespace

GltfModel loadGltf(const std::string& path, const GltfLoadOptions& options) {
    std::vector<std::string> warnings;
    GltfModel model;
    try {
        model = load(path, options, warnings);
    } catch (const Invalid& e) {
        throw AssetError(path + ": " + e.what());
    } catch (const std::bad_alloc&) {
        throw AssetError(path + ": not enough memory to load the model");
    }
    for (const std::string& w : warnings) model.warnings.push_back(path + ": " + w);
    return model;
}

}  // namespace halocast
