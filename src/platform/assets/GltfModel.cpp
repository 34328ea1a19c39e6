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

#include <glm/gtc/matrix_transform.hpp>

#include <nlohmann/json.hpp>

#include "platform/assets/GltfInternal.h"
#include "platform/assets/SceneFile.h"
#include "platform/gpu/Mesh.h"
#include "platform/os/Files.h"
#include "platform/os/JsonNesting.h"
#include "platform/os/TextFormat.h"

namespace halocast {

namespace {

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

}  // namespace

std::vector<std::string> gltf_detail::lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string l = oneLine(line);
        if (!l.empty()) out.push_back(l);
    }
    return out;
}

namespace {

using gltf_detail::AccessorReader;
using gltf_detail::fail;
using gltf_detail::Invalid;
using gltf_detail::lines;
using gltf_detail::str;


// The model file itself: a regular file within the size limit (a named pipe or a
// device would block or never end the read).
std::vector<unsigned char> readModelFile(const std::string& path, std::uint64_t maxBytes) {
    try {
        return readRegularFile(path, maxBytes);
    } catch (const FileError& e) {
        if (e.error() == 0) fail("the file " + e.reason());
        fail("cannot open: " + e.reason());
    }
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

// Whether `buffer` is the fallback buffer of EXT_meshopt_compression, which may hold no
// bytes at all (its views are decoded from another buffer).
bool isMeshoptFallback(const nlohmann::json& buffer) {
    if (!buffer.is_object()) return false;
    const auto ext = buffer.find("extensions");
    if (ext == buffer.end() || !ext->is_object()) return false;
    const auto m = ext->find(gltf_detail::kMeshoptExtension);
    if (m == ext->end() || !m->is_object()) return false;
    const auto f = m->find("fallback");
    return f != m->end() && f->is_boolean() && f->get<bool>();
}

// Two things tinygltf (2.7) cannot read are rewritten in the JSON before it sees it:
// - it rejects a primitive whose indices accessor has no buffer view, which is how a
//   Draco-compressed primitive declares its indices (they are in the Draco data):
//   "indices" is dropped from such primitives;
// - it wants bytes for every buffer, but the fallback buffer of EXT_meshopt_compression
//   may have none (its views are decoded from another buffer): such a buffer is given a
//   one-byte data URI, and the views' decoded bytes are what the importer reads.
// `doc` is `text` as checkJson parsed it.
std::string preparedForTinygltf(std::string_view text, nlohmann::json doc, bool& changed) {
    changed = false;
    const bool draco = text.find(gltf_detail::kDracoExtension) != std::string::npos;
    const bool meshopt = text.find(gltf_detail::kMeshoptExtension) != std::string::npos;
    if (!draco && !meshopt) return std::string(text);
    if (!doc.is_object()) return std::string(text);
    if (draco && doc.contains("meshes") && doc["meshes"].is_array()) {
        for (auto& mesh : doc["meshes"]) {
            if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
            for (auto& prim : mesh["primitives"]) {
                if (!prim.is_object() || !prim.contains("extensions") || !prim["extensions"].is_object() ||
                    !prim["extensions"].contains(gltf_detail::kDracoExtension) || !prim.contains("indices"))
                    continue;
                prim.erase("indices");
                changed = true;
            }
        }
    }
    if (meshopt && doc.contains("buffers") && doc["buffers"].is_array()) {
        for (auto& buffer : doc["buffers"]) {
            if (!isMeshoptFallback(buffer) || buffer.contains("uri")) continue;
            buffer["uri"] = "data:application/octet-stream;base64,AA==";
            buffer["byteLength"] = 1;
            changed = true;
        }
    }
    return changed ? doc.dump() : std::string(text);
}

// The same for a binary file: its JSON chunk rewritten, the container rebuilt around it.
std::vector<unsigned char> glbPreparedForTinygltf(const std::vector<unsigned char>& bytes, std::size_t length,
                                                  nlohmann::json doc) {
    const std::size_t jsonLength = readU32(bytes.data() + 12);
    bool changed = false;
    const std::string_view json(reinterpret_cast<const char*>(bytes.data() + 20), jsonLength);
    std::string rewritten = preparedForTinygltf(json, std::move(doc), changed);
    if (!changed) return {};
    while (rewritten.size() % 4) rewritten += ' ';
    auto put = [](std::vector<unsigned char>& out, std::uint32_t v) {
        for (int s = 0; s < 32; s += 8) out.push_back(std::uint8_t(v >> s));
    };
    std::vector<unsigned char> out;
    const std::size_t rest = 20 + jsonLength;  // the chunks after the JSON one, unchanged
    put(out, kGlbMagic);
    put(out, 2);
    put(out, std::uint32_t(12 + 8 + rewritten.size() + (length - rest)));
    put(out, std::uint32_t(rewritten.size()));
    put(out, kChunkJson);
    out.insert(out.end(), rewritten.begin(), rewritten.end());
    out.insert(out.end(), bytes.begin() + std::ptrdiff_t(rest), bytes.begin() + std::ptrdiff_t(length));
    return out;
}

// tinygltf resolves a relative URI against the model's folder and then against the
// working folder. Whatever path it comes up with, a file is read only when its canonical
// path lies inside the model's canonical folder, is a regular file, and fits what is
// left of the budget for referenced files; the first refusal is kept and becomes the
// load's error.
struct FsContext {
    std::filesystem::path base;  // canonical
    std::uint64_t maxFileBytes = 0;
    std::uint64_t maxReferencedBytes = 0;
    std::uint64_t budget = 0;  // bytes that referenced files may still take
    std::string refusal;
};

bool isInside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return p != path.end();
}

// tinygltf asks before it reads: any existing path is "there", so that a refusal comes
// from readReferencedFile with its reason instead of a bare "File not found".
bool referencedFileExists(const std::string& path, void*) {
    std::error_code ec;
    return path.find('\0') == std::string::npos && std::filesystem::exists(path, ec);
}

// No expansion of any kind: a URI names a file, nothing else.
std::string keepPath(const std::string& path, void*) { return path; }

bool readReferencedFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    auto* context = static_cast<FsContext*>(user);
    auto refuse = [&](const std::string& why) {
        if (context->refusal.empty()) context->refusal = why;
        if (err) *err += why + "\n";
        return false;
    };
    if (path.find('\0') != std::string::npos) return refuse("a file name holds a NUL character");
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec) return refuse("cannot read '" + clipForMessage(path) + "': " + ec.message());
    if (!isInside(context->base, canonical))
        return refuse("'" + clipForMessage(path) + "' lies outside the model's folder; it is not read");
    const std::uint64_t limit = std::min(context->maxFileBytes, context->budget);
    try {
        *out = readRegularFile(canonical, limit);
    } catch (const FileError& e) {
        if (e.error() == 0 && limit < context->maxFileBytes && e.reason().rfind("is larger", 0) == 0)
            return refuse("the files the model names come to more than the limit of " +
                          std::to_string(context->maxReferencedBytes) + " bytes in all");
        return refuse("cannot read '" + clipForMessage(path) + "': " + e.reason());
    }
    context->budget -= out->size();
    return true;
}

bool refuseWrites(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

// Keeps an image file's encoded bytes in Image::image; the importer decodes them. Images
// stored in a buffer view are left alone here (tinygltf passes their bytes before
// checking the view against its buffer) and read later from a checked view.
bool keepEncodedImage(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void*) {
    if (image->bufferView >= 0) return true;
    if (bytes != nullptr && size > 0) image->image.assign(bytes, bytes + size);
    return true;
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

// The accessor index of attribute `name`; -1 when the primitive has none.
int attributeAccessor(const tinygltf::Primitive& src, const char* name) {
    const auto it = src.attributes.find(name);
    return it == src.attributes.end() ? -1 : it->second;
}

// Fails unless attribute `name` of primitive `who` has as many elements as POSITION.
void checkVertexCount(std::size_t count, std::size_t positions, const char* name, const std::string& who) {
    if (count != positions)
        fail(who + ": " + name + " has " + str(count) + " elements but POSITION has " + str(positions));
}

class Importer {
public:
    Importer(const tinygltf::Model& model, const GltfLoadOptions& options, const std::string& tinyWarnings)
        : m_(model), accessors_(model), options_(options), tinyWarnings_(tinyWarnings) {}

    GltfModel run() {
        checkRequiredExtensions();
        countMeshes();
        accessors_.decodeCompressedViews();
        accessors_.checkBufferViews();
        out_.images = gltf_detail::importImages(m_, accessors_, tinyWarnings_, options_.limits, warnings_);
        out_.textures = gltf_detail::importTextures(m_, warnings_);
        // A texture whose image was skipped (a format that is not decoded) has none.
        for (GltfTexture& t : out_.textures)
            if (t.image >= 0 && out_.images[std::size_t(t.image)].pixels.empty()) t.image = -1;
        out_.materials = gltf_detail::importMaterials(m_, warnings_);
        importMeshes();
        importSkins();
        importNodes();
        importScenes();
        importAnimations();
        return std::move(out_);
    }

    std::vector<std::string> takeWarnings() { return std::move(warnings_); }

private:
    const tinygltf::Model& m_;
    AccessorReader accessors_;
    GltfLoadOptions options_;
    const std::string& tinyWarnings_;
    GltfModel out_;
    std::vector<std::string> warnings_;
    bool targetWarned_ = false;
    bool dracoWarned_ = false;

    // What the primitives and animations have asked for so far (GltfLimits).
    std::size_t vertices_ = 0, indices_ = 0, keys_ = 0;

    // The element count accessor `index` declares; 0 for an index that is not one (the
    // reader reports that).
    bool isAccessor(int index) const { return index >= 0 && std::size_t(index) < m_.accessors.size(); }
    std::size_t declaredCount(int index) const {
        return isAccessor(index) ? m_.accessors[std::size_t(index)].count : 0;
    }

    // Adds `n` to `total`, failing when it would pass `limit`.
    static void spend(std::size_t& total, std::size_t n, std::size_t limit, const char* what, const std::string& who) {
        if (n > limit || total > limit - n)
            fail(who + " brings the model's " + what + " to more than the limit of " + str(limit));
        total += n;
    }

    void warn(const std::string& text) { warnings_.push_back(text); }

    // Extensions a file may require: the importer reads everything they define. Others
    // that it only uses are ignored, with a warning.
    void checkRequiredExtensions() {
        static const char* const supported[] = {"KHR_materials_unlit", "KHR_materials_emissive_strength",
                                                gltf_detail::kDracoExtension, gltf_detail::kMeshoptExtension,
                                                "KHR_texture_transform"};
        auto known = [&](const std::string& name) {
            return std::find(std::begin(supported), std::end(supported), name) != std::end(supported);
        };
        for (const std::string& name : m_.extensionsRequired)
            if (!known(name)) fail("requires the extension " + name + ", which is not supported");
        for (const std::string& name : m_.extensionsUsed)
            if (!known(name)) warn("uses the extension " + name + ", which is not supported; what it adds is ignored");
    }

    // ---- meshes ----

    // What every primitive that will be imported declares, counted before any of them
    // is read: the same accessor may serve many primitives.
    void countMeshes() {
        const GltfLimits& limits = options_.limits;
        for (std::size_t i = 0; i < m_.meshes.size(); ++i)
            for (std::size_t p = 0; p < m_.meshes[i].primitives.size(); ++p) {
                const tinygltf::Primitive& src = m_.meshes[i].primitives[p];
                const int position = attributeAccessor(src, "POSITION");
                if (src.mode < TINYGLTF_MODE_POINTS || src.mode > TINYGLTF_MODE_TRIANGLE_FAN || position < 0) continue;
                const std::string who = "mesh " + str(i) + " primitive " + str(p);
                const std::size_t vertexCount = declaredCount(position);
                const std::size_t given = src.indices >= 0 ? declaredCount(src.indices) : vertexCount;
                // The indices of the list the mode becomes (strips, fans and loops unrolled).
                std::size_t indexCount = given;
                switch (src.mode) {
                    case TINYGLTF_MODE_LINE_STRIP: indexCount = given > 1 ? 2 * (given - 1) : 0; break;
                    case TINYGLTF_MODE_LINE_LOOP: indexCount = given > 2 ? 2 * given : given > 1 ? 2 : 0; break;
                    case TINYGLTF_MODE_TRIANGLE_STRIP:
                    case TINYGLTF_MODE_TRIANGLE_FAN: indexCount = given > 2 ? 3 * (given - 2) : 0; break;
                    default: break;
                }
                spend(vertices_, vertexCount, limits.maxVertices, "vertices", who);
                spend(indices_, indexCount, limits.maxIndices, "indices", who);
                const bool triangles = src.mode >= TINYGLTF_MODE_TRIANGLES;
                if (triangles && attributeAccessor(src, "NORMAL") < 0 && options_.missingNormals == GltfMissingNormals::Flat)
                    spend(vertices_, indexCount, limits.maxVertices, "vertices (with the flat normals it needs)", who);
            }
    }

    void importMeshes() {
        for (std::size_t i = 0; i < m_.meshes.size(); ++i) {
            const tinygltf::Mesh& src = m_.meshes[i];
            GltfMesh mesh;
            mesh.name = src.name;
            for (double w : src.weights) mesh.weights.push_back(float(w));
            for (std::size_t p = 0; p < src.primitives.size(); ++p) {
                const std::string who = "mesh " + str(i) + " primitive " + str(p);
                if (auto prim = importPrimitive(src.primitives[p], who)) mesh.primitives.push_back(std::move(*prim));
            }
            out_.meshes.push_back(std::move(mesh));
        }
    }

    // A primitive with POSITION, in our space, as a triangle, line or point list; nullopt
    // (with a warning) for one without positions or with a mode glTF does not define.
    std::optional<GltfPrimitive> importPrimitive(const tinygltf::Primitive& src, const std::string& who) {
        if (src.mode < TINYGLTF_MODE_POINTS || src.mode > TINYGLTF_MODE_TRIANGLE_FAN) {
            warn(who + ": mode " + str(src.mode) + " is not a glTF primitive mode; skipped");
            return std::nullopt;
        }
        const int position = attributeAccessor(src, "POSITION");
        if (position < 0) {
            warn(who + " has no POSITION; skipped");
            return std::nullopt;
        }
        checkMaterialRef(src.material, who);

        GltfPrimitive prim;
        prim.material = src.material;
        if (gltf_detail::isDracoCompressed(src)) {
            if (src.mode != TINYGLTF_MODE_TRIANGLES) {
                warn(who + " is Draco-compressed with mode " + modeName(src.mode) +
                     ", which is not supported (only TRIANGLES); skipped");
                return std::nullopt;
            }
            fromDraco(prim, gltf_detail::decodeDraco(m_, accessors_, src, who), who);
            for (const auto& [name, accessor] : src.attributes)
                if (name != "POSITION" && name != "NORMAL" && name != "TEXCOORD_0" && name != "COLOR_0" &&
                    name != "JOINTS_0" && name != "WEIGHTS_0" && name != "TANGENT" && !dracoWarned_) {
                    warn(who + " is Draco-compressed; its " + name + " is not imported");
                    dracoWarned_ = true;
                }
            readTargets(prim, src, who);
            return finishPrimitive(prim, src, /*fileNormals=*/!prim.normals.empty(), false);
        }
        readPositions(prim, position, who);
        readNormals(prim, attributeAccessor(src, "NORMAL"), who);
        readUv0(prim, attributeAccessor(src, "TEXCOORD_0"), who);
        readColors(prim, attributeAccessor(src, "COLOR_0"), who);
        readSkin(prim, attributeAccessor(src, "JOINTS_0"), attributeAccessor(src, "WEIGHTS_0"), who);
        readTargets(prim, src, who);
        readIndexList(prim, src.indices, src.mode, who);
        const bool fileNormals = !prim.normals.empty();
        // File tangents go with the file's normals (generated flat normals split the
        // vertices).
        if (fileNormals) readTangents(prim, attributeAccessor(src, "TANGENT"), who);
        return finishPrimitive(prim, src, fileNormals, true);
    }

    // Normals where the file has none, and tangents from the uvs for a normal texture
    // where it has none.
    GltfPrimitive finishPrimitive(GltfPrimitive& prim, const tinygltf::Primitive& src, bool fileNormals,
                                  bool) const {
        if (prim.topology != GltfTopology::Triangles) {
            // Nothing to make normals or tangents from: unlit without normals, and
            // normal-mapped only with the file's tangents.
            if (!fileNormals) {
                prim.normals.assign(prim.positions.size(), glm::vec3(0, 1, 0));
                prim.tangents.clear();
                prim.unlitLinesOrPoints = true;
            }
            return std::move(prim);
        }
        if (!fileNormals) {
            prim.tangents.clear();
            generateNormals(prim);
        }
        const bool normalMapped = src.material >= 0 && std::size_t(src.material) < m_.materials.size() &&
                                  m_.materials[std::size_t(src.material)].normalTexture.index >= 0;
        if (prim.tangents.empty() && normalMapped) {
            prim.tangents = computeTangents(prim.positions, prim.normals, prim.uv0, prim.indices);
            prim.generatedTangents = true;
        }
        return std::move(prim);
    }

    void checkMaterialRef(int material, const std::string& who) const {
        if (material >= 0 && std::size_t(material) >= m_.materials.size())
            fail(who + " refers to material " + str(material) + ", but the file has " + str(m_.materials.size()) +
                 " material(s)");
    }

    // POSITION, mirrored; its count is the primitive's vertex count, which the other
    // attributes must match.
    void readPositions(GltfPrimitive& prim, int accessor, const std::string& who) const {
        prim.positions = accessors_.readVec3(accessor, "POSITION of " + who);
        for (auto& p : prim.positions) p = mirrorPoint(p);
    }

    // NORMAL (accessor -1: none, normals stay empty), mirrored and unit length; +Y
    // where the file has a zero vector.
    void readNormals(GltfPrimitive& prim, int accessor, const std::string& who) const {
        if (accessor < 0) return;
        if (isAccessor(accessor))  // before reading; the reader reports a bad index
            checkVertexCount(declaredCount(accessor), prim.positions.size(), "NORMAL", who);
        prim.normals = accessors_.readVec3(accessor, "NORMAL of " + who);
        checkVertexCount(prim.normals.size(), prim.positions.size(), "NORMAL", who);
        for (auto& v : prim.normals) {
            v = mirrorPoint(v);
            const float len = glm::length(v);
            v = len > 0 ? v / len : glm::vec3(0, 1, 0);
        }
    }

    // A decoded Draco primitive's attributes in our space, and its triangles with the
    // winding turned.
    void fromDraco(GltfPrimitive& prim, const gltf_detail::DracoPrimitive& d, const std::string& who) const {
        const std::size_t n = d.vertexCount;
        auto values = [&](const char* name, std::size_t minComponents, std::size_t maxComponents,
                          std::size_t* components) -> const std::vector<float>* {
            const auto it = d.attributes.find(name);
            if (it == d.attributes.end()) return nullptr;
            const std::size_t c = d.components.at(name);
            if (c < minComponents || c > maxComponents)
                fail(who + ": Draco attribute " + name + " has " + str(c) + " components");
            *components = c;
            return &it->second;
        };
        std::size_t c = 0;
        const auto* p = values("POSITION", 3, 3, &c);
        if (!p) fail(who + " is Draco-compressed without POSITION");
        prim.positions.resize(n);
        for (std::size_t v = 0; v < n; ++v) prim.positions[v] = mirrorPoint({(*p)[3 * v], (*p)[3 * v + 1], (*p)[3 * v + 2]});
        if (const auto* f = values("NORMAL", 3, 3, &c)) {
            prim.normals.resize(n);
            for (std::size_t v = 0; v < n; ++v) {
                glm::vec3 nv = mirrorPoint({(*f)[3 * v], (*f)[3 * v + 1], (*f)[3 * v + 2]});
                const float len = glm::length(nv);
                prim.normals[v] = len > 0 ? nv / len : glm::vec3(0, 1, 0);
            }
        }
        prim.uv0.assign(n, glm::vec2(0));
        if (const auto* f = values("TEXCOORD_0", 2, 2, &c)) {
            for (std::size_t v = 0; v < n; ++v) prim.uv0[v] = {(*f)[2 * v], 1.0f - (*f)[2 * v + 1]};
            prim.hasUv0 = true;
        }
        prim.colors.assign(n, glm::vec4(1));
        if (const auto* f = values("COLOR_0", 3, 4, &c)) {
            for (std::size_t v = 0; v < n; ++v)
                prim.colors[v] = {(*f)[c * v], (*f)[c * v + 1], (*f)[c * v + 2], c == 4 ? (*f)[c * v + 3] : 1.0f};
            prim.hasColors = true;
        }
        std::size_t cw = 0;
        const auto* j = values("JOINTS_0", 4, 4, &c);
        const auto* w = values("WEIGHTS_0", 4, 4, &cw);
        if (j && w) {
            prim.joints.resize(n);
            prim.weights.resize(n);
            for (std::size_t v = 0; v < n; ++v) {
                prim.joints[v] = glm::uvec4(unsigned((*j)[4 * v]), unsigned((*j)[4 * v + 1]), unsigned((*j)[4 * v + 2]),
                                            unsigned((*j)[4 * v + 3]));
                prim.weights[v] = {(*w)[4 * v], (*w)[4 * v + 1], (*w)[4 * v + 2], (*w)[4 * v + 3]};
            }
        }
        prim.indices = d.indices;
        if (prim.indices.size() % 3 != 0)
            fail(who + " has " + str(prim.indices.size()) + " Draco indices, not a multiple of 3");
        flipTriangleWinding(prim.indices);
    }

    // JOINTS_0 and WEIGHTS_0 (either -1: no skin).
    void readSkin(GltfPrimitive& prim, int jointsAccessor, int weightsAccessor, const std::string& who) const {
        if (jointsAccessor < 0 || weightsAccessor < 0) return;
        const std::size_t n = prim.positions.size();
        const auto j = accessors_.readValues(
            jointsAccessor,
            {"JOINTS_0 of " + who,
             {TINYGLTF_TYPE_VEC4},
             {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
             false});
        const auto w = accessors_.readFloats(weightsAccessor,
                                             {"WEIGHTS_0 of " + who,
                                              {TINYGLTF_TYPE_VEC4},
                                              {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                               TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}});
        checkVertexCount(j.size() / 4, n, "JOINTS_0", who);
        checkVertexCount(w.size() / 4, n, "WEIGHTS_0", who);
        prim.joints.resize(n);
        prim.weights.resize(n);
        for (std::size_t v = 0; v < n; ++v) {
            prim.joints[v] = glm::uvec4(unsigned(j[4 * v]), unsigned(j[4 * v + 1]), unsigned(j[4 * v + 2]),
                                        unsigned(j[4 * v + 3]));
            prim.weights[v] = glm::vec4(w[4 * v], w[4 * v + 1], w[4 * v + 2], w[4 * v + 3]);
        }
    }

    // The morph targets' POSITION and NORMAL deltas, mirrored (other attributes of a
    // target are not used).
    void readTargets(GltfPrimitive& prim, const tinygltf::Primitive& src, const std::string& who) {
        for (std::size_t k = 0; k < src.targets.size(); ++k) {
            MorphTarget target;
            const std::string of = " of " + who + " morph target " + str(k);
            for (const auto& [name, accessor] : src.targets[k]) {
                if (name == "POSITION" || name == "NORMAL") {
                    auto values = accessors_.readVec3(accessor, name + of);
                    checkVertexCount(values.size(), prim.positions.size(), name.c_str(), who);
                    for (auto& v : values) v = mirrorPoint(v);
                    (name == "POSITION" ? target.positions : target.normals) = std::move(values);
                } else if (!targetWarned_) {
                    warn(who + " morph target " + str(k) + " moves " + name + ", which is not imported");
                    targetWarned_ = true;
                }
            }
            prim.targets.push_back(std::move(target));
        }
    }

    // TANGENT (accessor -1: none), mirrored with the handedness turned (see GltfModel.h).
    void readTangents(GltfPrimitive& prim, int accessor, const std::string& who) const {
        if (accessor < 0) return;
        const auto f = accessors_.readFloats(accessor, {"TANGENT of " + who, {TINYGLTF_TYPE_VEC4},
                                                        {TINYGLTF_COMPONENT_TYPE_FLOAT}});
        checkVertexCount(f.size() / 4, prim.positions.size(), "TANGENT", who);
        prim.tangents.resize(prim.positions.size());
        for (std::size_t v = 0; v < prim.tangents.size(); ++v) {
            glm::vec3 t(-f[4 * v], f[4 * v + 1], f[4 * v + 2]);
            const float len = glm::length(t);
            t = len > 0 ? t / len : glm::vec3(1, 0, 0);
            prim.tangents[v] = glm::vec4(t, f[4 * v + 3] < 0 ? 1.f : -1.f);
        }
    }

    // TEXCOORD_0 as (u, 1 - v); (0, 0) on every vertex when absent (accessor -1).
    void readUv0(GltfPrimitive& prim, int accessor, const std::string& who) const {
        const std::size_t n = prim.positions.size();
        if (accessor < 0) {
            prim.uv0.assign(n, glm::vec2(0));
            return;
        }
        if (isAccessor(accessor)) checkVertexCount(declaredCount(accessor), n, "TEXCOORD_0", who);
        const auto f = accessors_.readFloats(accessor,
                                             {"TEXCOORD_0 of " + who,
                                              {TINYGLTF_TYPE_VEC2},
                                              {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                               TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}});
        checkVertexCount(f.size() / 2, n, "TEXCOORD_0", who);
        prim.uv0.resize(n);
        for (std::size_t v = 0; v < n; ++v) prim.uv0[v] = {f[2 * v], 1.0f - f[2 * v + 1]};
        prim.hasUv0 = true;
    }

    // COLOR_0 (RGB or RGBA) as RGBA, alpha 1 for RGB; white on every vertex when absent
    // (accessor -1).
    void readColors(GltfPrimitive& prim, int accessor, const std::string& who) const {
        const std::size_t n = prim.positions.size();
        if (accessor < 0) {
            prim.colors.assign(n, glm::vec4(1));
            return;
        }
        if (isAccessor(accessor)) checkVertexCount(declaredCount(accessor), n, "COLOR_0", who);
        std::size_t components = 0;
        const auto f = accessors_.readFloats(accessor,
                                             {"COLOR_0 of " + who,
                                              {TINYGLTF_TYPE_VEC3, TINYGLTF_TYPE_VEC4},
                                              {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                               TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}},
                                             &components);
        checkVertexCount(f.size() / components, n, "COLOR_0", who);
        prim.colors.resize(n);
        for (std::size_t v = 0; v < n; ++v) {
            const float* c = &f[v * components];
            prim.colors[v] = {c[0], c[1], c[2], components == 4 ? c[3] : 1.0f};
        }
        prim.hasColors = true;
    }

    // The index list from index accessor `accessor` (-1: the vertices in order), drawn
    // as `mode` says, made a triangle, line or point list: strips, fans and loops are
    // unrolled, triangles turned to our winding.
    void readIndexList(GltfPrimitive& prim, int accessor, int mode, const std::string& who) const {
        const std::size_t n = prim.positions.size();
        std::vector<std::uint32_t> in;
        if (accessor >= 0) {
            in = accessors_.readIndices(accessor, "indices of " + who, n);
        } else {
            in.resize(n);
            for (std::size_t v = 0; v < n; ++v) in[v] = std::uint32_t(v);
        }
        std::vector<std::uint32_t>& out = prim.indices;
        switch (mode) {
            case TINYGLTF_MODE_POINTS:
                prim.topology = GltfTopology::Points;
                out = std::move(in);
                return;
            case TINYGLTF_MODE_LINE:
                if (in.size() % 2 != 0)
                    fail(who + " has " + str(in.size()) + " indices, not a multiple of 2 for LINES");
                prim.topology = GltfTopology::Lines;
                out = std::move(in);
                return;
            case TINYGLTF_MODE_LINE_STRIP:
            case TINYGLTF_MODE_LINE_LOOP:
                prim.topology = GltfTopology::Lines;
                for (std::size_t i = 0; i + 1 < in.size(); ++i) out.push_back(in[i]), out.push_back(in[i + 1]);
                if (mode == TINYGLTF_MODE_LINE_LOOP && in.size() > 2) out.push_back(in.back()), out.push_back(in[0]);
                return;
            case TINYGLTF_MODE_TRIANGLE_STRIP:
                // Every other triangle of a strip runs the other way round; each is
                // listed with the strip's first winding.
                for (std::size_t i = 0; i + 2 < in.size(); ++i) {
                    out.push_back(in[i]);
                    out.push_back(in[i + (i % 2 ? 2 : 1)]);
                    out.push_back(in[i + (i % 2 ? 1 : 2)]);
                }
                break;
            case TINYGLTF_MODE_TRIANGLE_FAN:
                for (std::size_t i = 1; i + 1 < in.size(); ++i)
                    out.push_back(in[i]), out.push_back(in[i + 1]), out.push_back(in[0]);
                break;
            default:
                if (in.size() % 3 != 0)
                    fail(who + " has " + str(in.size()) + " indices, not a multiple of 3 for TRIANGLES");
                out = std::move(in);
        }
        prim.topology = GltfTopology::Triangles;
        flipTriangleWinding(out);
    }

    // Normals for a primitive whose file has none, flat or smooth as the options say.
    void generateNormals(GltfPrimitive& prim) const {
        if (options_.missingNormals == GltfMissingNormals::Flat)
            makeFlatNormals(prim);
        else
            makeSmoothNormals(prim);
        prim.generatedNormals = true;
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
                if (!prim.joints.empty()) flat.joints.push_back(prim.joints[v]), flat.weights.push_back(prim.weights[v]);
                flat.uv0.push_back(prim.uv0[v]);
                flat.colors.push_back(prim.colors[v]);
                flat.normals.push_back(normal);
            }
        }
        flat.indices.resize(n);
        for (std::size_t i = 0; i < n; ++i) flat.indices[i] = std::uint32_t(i);
        for (MorphTarget& target : prim.targets) {
            MorphTarget split;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t v = prim.indices[i];
                if (!target.positions.empty()) split.positions.push_back(target.positions[v]);
                if (!target.normals.empty()) split.normals.push_back(target.normals[v]);
            }
            target = std::move(split);
        }
        prim.positions = std::move(flat.positions);
        prim.joints = std::move(flat.joints);
        prim.weights = std::move(flat.weights);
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

    // ---- skins ----

    void importSkins() {
        for (std::size_t i = 0; i < m_.skins.size(); ++i) {
            const tinygltf::Skin& src = m_.skins[i];
            const std::string who = "skin " + str(i);
            GltfSkin skin;
            skin.name = src.name;
            for (int j : src.joints) {
                if (j < 0 || std::size_t(j) >= m_.nodes.size())
                    fail(who + " has joint " + str(j) + ", but the file has " + str(m_.nodes.size()) + " node(s)");
                skin.joints.push_back(j);
            }
            skin.inverseBind.assign(skin.joints.size(), glm::mat4(1.f));
            if (src.inverseBindMatrices >= 0) {
                const auto f = accessors_.readFloats(
                    src.inverseBindMatrices,
                    {"inverse bind matrices of " + who, {TINYGLTF_TYPE_MAT4}, {TINYGLTF_COMPONENT_TYPE_FLOAT}});
                if (f.size() / 16 < skin.joints.size())
                    fail(who + " has " + str(f.size() / 16) + " inverse bind matrices for " +
                         str(skin.joints.size()) + " joints");
                // Mirrored: M' = S M S with S = diag(-1, 1, 1).
                const glm::mat4 mirror = glm::scale(glm::mat4(1.f), glm::vec3(-1, 1, 1));
                for (std::size_t j = 0; j < skin.joints.size(); ++j) {
                    glm::mat4 m;
                    for (int c = 0; c < 4; ++c)
                        for (int r = 0; r < 4; ++r) m[c][r] = f[j * 16 + std::size_t(c * 4 + r)];
                    skin.inverseBind[j] = mirror * m * mirror;
                }
            }
            out_.skins.push_back(std::move(skin));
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
        if (count > options_.limits.maxNodes)
            fail("the file has " + str(count) + " nodes, more than the limit of " + str(options_.limits.maxNodes));
        out_.nodes.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const tinygltf::Node& src = m_.nodes[i];
            const std::string who = "node " + str(i);
            GltfNode& node = out_.nodes[i];
            node.name = src.name;
            if (src.mesh >= 0 && std::size_t(src.mesh) >= m_.meshes.size())
                fail(who + " refers to mesh " + str(src.mesh) + ", but the file has " + str(m_.meshes.size()) +
                     " mesh(es)");
            node.mesh = src.mesh;
            if (src.skin >= 0 && std::size_t(src.skin) >= m_.skins.size())
                fail(who + " refers to skin " + str(src.skin) + ", but the file has " + str(m_.skins.size()) +
                     " skin(s)");
            node.skin = src.skin;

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
        checkNodeDepths();
    }

    // With one parent each, the nodes form chains towards the roots; each node's depth is
    // found once (a chain is walked only up to a node whose depth is known), so the check
    // is linear in the node count. A chain that comes back to itself is a cycle.
    void checkNodeDepths() const {
        const std::size_t count = out_.nodes.size();
        constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();
        constexpr std::size_t kOnChain = kUnknown - 1;
        std::vector<std::size_t> depth(count, kUnknown);
        std::vector<std::size_t> chain;
        const std::size_t limit = options_.limits.maxNodeDepth;
        for (std::size_t i = 0; i < count; ++i) {
            chain.clear();
            std::size_t at = i;
            std::size_t known = 0;  // the depth above the chain
            for (;;) {
                if (depth[at] == kOnChain) fail("the node hierarchy has a cycle through node " + str(at));
                if (depth[at] != kUnknown) {
                    known = depth[at];
                    break;
                }
                depth[at] = kOnChain;
                chain.push_back(at);
                const int parent = out_.nodes[at].parent;
                if (parent < 0) break;
                at = std::size_t(parent);
            }
            for (std::size_t k = chain.size(); k-- > 0;) {
                depth[chain[k]] = ++known;
                if (known > limit)
                    fail("node " + str(chain[k]) + " is nested " + str(known) + " deep, more than the limit of " +
                         str(limit) + " levels");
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
        } else if (src.target_path == "weights") {
            channel.path = AnimationPath::Weights;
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

        spend(keys_, declaredCount(sampler.input), options_.limits.maxAnimationKeys, "animation keys", who);
        channel.times =
            accessors_.readFloats(sampler.input, {"times of " + who, {TINYGLTF_TYPE_SCALAR}, {TINYGLTF_COMPONENT_TYPE_FLOAT}});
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
        // The count the output accessor declares, checked before it is read.
        if (const std::size_t declared = declaredCount(sampler.output);
            channel.path != AnimationPath::Weights && isAccessor(sampler.output) && declared != keys * perKey)
            fail(who + " has " + str(declared) + " values for " + str(keys) + " key times");
        if (channel.path == AnimationPath::Weights) {
            const tinygltf::Node& node = m_.nodes[std::size_t(channel.node)];
            std::size_t targets = 0;
            if (node.mesh >= 0 && std::size_t(node.mesh) < m_.meshes.size() &&
                !m_.meshes[std::size_t(node.mesh)].primitives.empty())
                targets = m_.meshes[std::size_t(node.mesh)].primitives.front().targets.size();
            if (targets == 0) {
                warn(who + " animates 'weights' of node " + str(channel.node) + ", whose mesh has no morph targets; skipped");
                return std::nullopt;
            }
            if (const std::size_t declared = declaredCount(sampler.output);
                isAccessor(sampler.output) && declared != keys * perKey * targets)
                fail(who + " has " + str(declared) + " weights for " + str(keys) + " key times and " + str(targets) +
                     " morph targets");
            const auto f = accessors_.readFloats(sampler.output,
                                                 {role,
                                                  {TINYGLTF_TYPE_SCALAR},
                                                  {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE,
                                                   TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_SHORT,
                                                   TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}});
            if (f.size() != keys * perKey * targets)
                fail(who + " has " + str(f.size()) + " weights for " + str(keys) + " key times and " + str(targets) +
                     " morph targets");
            channel.weightCount = int(targets);
            for (std::size_t k = 0; k < keys; ++k)
                for (std::size_t t = 0; t < targets; ++t) channel.weights.push_back(f[(k * perKey + valueSlot) * targets + t]);
        } else if (channel.path == AnimationPath::Rotation) {
            std::size_t components = 0;
            const auto f = accessors_.readFloats(sampler.output,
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
            const auto v = accessors_.readVec3(sampler.output, role);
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

// The JSON text of a model: the whole file, or a .glb's JSON chunk (whose container
// checkGlbContainer has checked).
std::string_view jsonText(const std::vector<unsigned char>& bytes, bool glb) {
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    if (!glb) return {text, bytes.size()};
    return {text + 20, readU32(bytes.data() + 12)};
}

// The limits that must hold before tinygltf parses the JSON: it recurses once per level
// of nesting, builds a value for every one in the text, and copies a .glb's BIN chunk
// for every buffer that has no URI.
// Returns the parsed JSON (null when it is not an object), for the rewrite before tinygltf.
nlohmann::json checkJson(std::string_view json, bool glb, const GltfLimits& limits) {
    if (const auto deep = findNestingBeyond(json, limits.maxJsonDepth)) {
        const TextPosition at = positionOf(json, *deep);
        fail("JSON line " + std::to_string(at.line) + ", column " + std::to_string(at.column) +
             ": arrays and objects nest deeper than the limit of " + str(limits.maxJsonDepth) + " levels");
    }
    if (const std::size_t values = countJsonValues(json); values > limits.maxJsonValues)
        fail("the JSON holds about " + str(values) + " values, more than the limit of " + str(limits.maxJsonValues));
    // The scene files' parser: a fault is named by its JSON path, line and column, also
    // a number too large for a double, bytes after the JSON or a NUL byte.
    nlohmann::json doc;
    try {
        doc = parseJsonText(std::string(json), "JSON", limits.maxJsonDepth);
    } catch (const SceneError& e) {
        fail("malformed JSON: " + (e.jsonPath().empty() ? "" : e.jsonPath() + ": ") + e.reason());
    }
    if (!doc.is_object()) return nullptr;  // tinygltf reports it
    if (const auto nodes = doc.find("nodes"); nodes != doc.end() && nodes->is_array() &&
                                               nodes->size() > limits.maxNodes)
        fail("the file has " + str(nodes->size()) + " nodes, more than the limit of " + str(limits.maxNodes));
    // An absolute path never lies inside the model's folder; said here in so many words,
    // since tinygltf would only report it as not found below that folder.
    for (const char* kind : {"buffers", "images"}) {
        const auto list = doc.find(kind);
        if (list == doc.end() || !list->is_array()) continue;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const auto uri = (*list)[i].is_object() ? (*list)[i].find("uri") : (*list)[i].end();
            if (uri == (*list)[i].end() || !uri->is_string()) continue;
            const std::string& text = uri->get_ref<const std::string&>();
            if (!text.empty() && text[0] == '/')
                fail(std::string(kind, std::strlen(kind) - 1) + " " + str(i) + ": the URI '" + clipForMessage(text) +
                     "' is an absolute path, outside the model's folder; it is not read");
        }
    }
    if (!glb) return doc;
    if (const auto buffers = doc.find("buffers"); buffers != doc.end() && buffers->is_array()) {
        std::size_t embedded = 0;
        for (const auto& b : *buffers) {
            if (b.is_object() && !b.contains("uri") && !isMeshoptFallback(b)) ++embedded;
        }
        if (embedded > 1)
            fail(str(embedded) + " buffers use the binary chunk; a binary glTF has at most one that does");
    }
    return doc;
}

GltfModel load(const std::string& path, const GltfLoadOptions& options, std::vector<std::string>& warnings) {
    const GltfLimits& limits = options.limits;
    const std::vector<unsigned char> bytes = readModelFile(path, limits.maxFileBytes);
    if (bytes.empty()) fail("the file is empty");
    if (bytes.size() > std::numeric_limits<unsigned int>::max()) fail("the file is larger than 4 GB");

    std::string base = std::filesystem::path(path).parent_path().string();
    if (base.empty()) base = ".";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    FsContext fsContext;
    {
        std::error_code ec;
        fsContext.base = std::filesystem::canonical(base, ec);
        if (ec) fail("cannot resolve the model's folder: " + ec.message());
    }
    fsContext.maxFileBytes = limits.maxFileBytes;
    fsContext.maxReferencedBytes = limits.maxReferencedBytes;
    fsContext.budget = limits.maxReferencedBytes;

    const bool glb = isGlb(bytes);
    const std::size_t glbLength = glb ? checkGlbContainer(bytes) : 0;
    if (const auto extension = std::filesystem::path(path).extension(); !glb && (extension == ".glb" || extension == ".GLB"))
        fail("not a binary glTF file (no 'glTF' header)");
    nlohmann::json doc = checkJson(jsonText(bytes, glb), glb, limits);

    tinygltf::TinyGLTF reader;
    reader.SetImageLoader(&keepEncodedImage, nullptr);
    reader.SetFsCallbacks({&referencedFileExists, &keepPath, &readReferencedFile, &refuseWrites, &fsContext});

    tinygltf::Model model;
    std::string err, warn;
    bool ok = false;
    try {
        if (glb) {
            const std::vector<unsigned char> rewritten = glbPreparedForTinygltf(bytes, glbLength, std::move(doc));
            if (!rewritten.empty())
                ok = reader.LoadBinaryFromMemory(&model, &err, &warn, rewritten.data(), unsigned(rewritten.size()), base);
            else
                ok = reader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), unsigned(glbLength), base);
        } else {
            bool changed = false;
            const std::string text =
                preparedForTinygltf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                    std::move(doc), changed);
            ok = reader.LoadASCIIFromString(&model, &err, &warn, text.data(), unsigned(text.size()), base);
        }
    } catch (const Invalid&) {
        throw;
    } catch (const std::exception& e) {
        fail(std::string("cannot be parsed: ") + e.what());
    }
    if (!fsContext.refusal.empty()) fail(fsContext.refusal);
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