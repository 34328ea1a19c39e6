// The model file before tinygltf reads it: the binary container checked chunk by chunk,
// the JSON checked against the limits (and parsed once), and the two constructs tinygltf
// cannot read rewritten.

#include <cstring>

#include "platform/assets/GltfInternal.h"
#include "platform/assets/SceneFile.h"
#include "platform/os/JsonNesting.h"
#include "platform/os/TextFormat.h"

namespace halocast::gltf_detail {

namespace {

std::uint32_t readU32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t kChunkJson = 0x4E4F534A;
constexpr std::uint32_t kChunkBin = 0x004E4942;

// Whether `buffer` is the fallback buffer of EXT_meshopt_compression, which may hold no
// bytes at all (its views are decoded from another buffer).
bool isMeshoptFallback(const nlohmann::json& buffer) {
    if (!buffer.is_object()) return false;
    const auto ext = buffer.find("extensions");
    if (ext == buffer.end() || !ext->is_object()) return false;
    const auto m = ext->find(kMeshoptExtension);
    if (m == ext->end() || !m->is_object()) return false;
    const auto f = m->find("fallback");
    return f != m->end() && f->is_boolean() && f->get<bool>();
}

// Only glTF 2.0 is read. A 1.0 file says so in asset.version, or, where it has no "asset"
// (1.0 did not require one), by its layout: its collections are objects keyed by id and
// its scene is an id, where 2.0 has arrays and indices.
void checkVersion(const nlohmann::json& doc) {
    const auto asset = doc.find("asset");
    if (asset != doc.end() && asset->is_object()) {
        const auto version = asset->find("version");
        if (version != asset->end() && version->is_string()) {
            const std::string& v = version->get_ref<const std::string&>();
            if (v.rfind("1.", 0) == 0 || v == "1")
                fail("glTF " + clipForMessage(v) + " is not read, only glTF 2.0 (convert the model to glTF 2.0)");
        }
        return;
    }
    for (const char* collection : {"nodes", "meshes", "accessors", "bufferViews", "buffers", "materials", "scenes"}) {
        const auto c = doc.find(collection);
        if ((c != doc.end() && c->is_object() && !c->empty()) ||
            (std::string_view(collection) == "scenes" && doc.contains("scene") && doc["scene"].is_string()))
            fail("glTF 1.0 is not read, only glTF 2.0 (the file has no \"asset\", and its " + std::string(collection) +
                 " are kept by id, as in glTF 1.0; convert the model to glTF 2.0)");
    }
}

}  // namespace

bool isGlb(const std::vector<unsigned char>& bytes) { return bytes.size() >= 4 && readU32(bytes.data()) == kGlbMagic; }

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
    const bool draco = text.find(kDracoExtension) != std::string::npos;
    const bool meshopt = text.find(kMeshoptExtension) != std::string::npos;
    if (!draco && !meshopt) return std::string(text);
    if (!doc.is_object()) return std::string(text);
    if (draco && doc.contains("meshes") && doc["meshes"].is_array()) {
        for (auto& mesh : doc["meshes"]) {
            if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
            for (auto& prim : mesh["primitives"]) {
                if (!prim.is_object() || !prim.contains("extensions") || !prim["extensions"].is_object() ||
                    !prim["extensions"].contains(kDracoExtension) || !prim.contains("indices"))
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
    checkVersion(doc);
    if (const auto nodes = doc.find("nodes");
        nodes != doc.end() && nodes->is_array() && nodes->size() > limits.maxNodes)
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

}  // namespace halocast::gltf_detail
