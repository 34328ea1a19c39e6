#pragma once
// Shared by the glTF importer's files (Gltf*.cpp; the importer's steps are in
// GltfImporter.h); not part of the public interface, which is GltfModel.h.
//
// Failure: every check throws Invalid with a message naming the object at fault;
// loadGltf prefixes the file name and rethrows it as AssetError.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <nlohmann/json.hpp>

// Debian's libtinygltf is a shared library built with its stb_image loader and
// nlohmann json: only the declarations are included here, with no configuration
// macros (none of them changes the declarations the importer uses).
#include <tiny_gltf.h>

#include "platform/assets/GltfModel.h"

namespace halocast::gltf_detail {

// A problem with the file.
class Invalid : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const std::string& what) { throw Invalid(what); }

inline std::string str(std::size_t n) { return std::to_string(n); }
inline std::string str(int n) { return std::to_string(n); }

// tinygltf's message text split into its findings, each joined into one line.
std::vector<std::string> lines(const std::string& text);

// glTF (right-handed) to our space (left-handed): mirror X.
inline glm::vec3 mirrorPoint(const glm::vec3& p) { return {-p.x, p.y, p.z}; }
inline glm::quat mirrorRotation(const glm::quat& q) { return glm::quat(q.w, q.x, -q.y, -q.z); }

// Swaps the last two indices of each triangle: with X mirrored, this keeps glTF's
// front faces front-facing under our winding convention (see GltfModel.h).
inline void flipTriangleWinding(std::vector<std::uint32_t>& indices) {
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) std::swap(indices[i + 1], indices[i + 2]);
}

// ---- the file before tinygltf reads it (GltfContainer.cpp) ----

// Whether the bytes start with the binary glTF magic ("glTF").
bool isGlb(const std::vector<unsigned char>& bytes);
// Checks the binary container completely before tinygltf sees it (tinygltf accepts a
// BIN chunk whose length runs up to 8 bytes past the end). Returns the container's
// length, which may be less than the file size.
std::size_t checkGlbContainer(const std::vector<unsigned char>& bytes);
// The JSON text of a model: the whole file, or a .glb's JSON chunk (whose container
// checkGlbContainer has checked).
std::string_view jsonText(const std::vector<unsigned char>& bytes, bool glb);
// The limits that must hold before tinygltf parses the JSON: it recurses once per level
// of nesting, builds a value for every one in the text, and copies a .glb's BIN chunk
// for every buffer that has no URI. Also refuses absolute URIs.
// Returns the parsed JSON (null when it is not an object), for the rewrite before tinygltf.
nlohmann::json checkJson(std::string_view json, bool glb, const GltfLimits& limits);
// The JSON text as tinygltf (2.7) can read it: "indices" dropped from Draco-compressed
// primitives (their indices are in the Draco data), and a one-byte data URI given to a
// fallback buffer of EXT_meshopt_compression that has no bytes. `doc` is `text` as
// checkJson parsed it; `changed` says whether anything was rewritten.
std::string preparedForTinygltf(std::string_view text, nlohmann::json doc, bool& changed);
// The same for a binary file: its JSON chunk rewritten, the container rebuilt around it;
// empty when nothing needed a change. `length` is checkGlbContainer's.
std::vector<unsigned char> glbPreparedForTinygltf(const std::vector<unsigned char>& bytes, std::size_t length,
                                                  nlohmann::json doc);

// What an accessor must look like for one use of it.
struct AccessorRule {
    std::string role;                 // e.g. "POSITION of mesh 0 primitive 1"
    std::vector<int> types;           // allowed TINYGLTF_TYPE_* values
    std::vector<int> componentTypes;  // allowed TINYGLTF_COMPONENT_TYPE_* values
    // Integer components of a value accessor must be normalised; index accessors use
    // integers as they are.
    bool integersNormalised = true;
};

// Reads the model's buffer views and accessors, checking every reference, range and
// type before it touches the bytes. `model` must outlive the reader.
class AccessorReader {
public:
    explicit AccessorReader(const tinygltf::Model& model) : m_(model) {}

    // Decodes every buffer view compressed with EXT_meshopt_compression (from the range
    // of the buffer its extension names); fails on data that does not decode. Call
    // before checkBufferViews.
    void decodeCompressedViews();
    // Checks every buffer view against its buffer (a decoded one against its decoded
    // bytes); the other members rely on it.
    void checkBufferViews() const;
    // The bytes of buffer view `index` (already checked against its buffer).
    const unsigned char* viewData(int index) const;
    // Fails unless `index` names a buffer view; `who` names the referrer.
    void checkViewIndex(int index, const std::string& who) const;

    // Reads accessor `index` under `rule`, `components` values per element, with
    // normalised integers mapped to [0, 1] or [-1, 1] and sparse substitution applied.
    // Doubles hold every UNSIGNED_INT exactly.
    std::vector<double> readValues(int index, const AccessorRule& rule, std::size_t* componentsOut = nullptr) const;
    std::vector<float> readFloats(int index, const AccessorRule& rule, std::size_t* componentsOut = nullptr) const;
    // A FLOAT VEC3 accessor, as stored (glTF space).
    std::vector<glm::vec3> readVec3(int index, const std::string& role) const;
    // An unsigned integer SCALAR accessor, as stored; fails on an index >= vertexCount.
    std::vector<std::uint32_t> readIndices(int index, const std::string& role, std::size_t vertexCount) const;

private:
    const tinygltf::Model& m_;
    std::map<int, std::vector<unsigned char>> decoded_;  // view index -> its decoded bytes

    void checkRange(int viewIndex, std::size_t offset, std::size_t count, std::size_t elementSize, std::size_t stride,
                    const std::string& who) const;
    void applySparse(const tinygltf::Accessor& a, const std::string& who, std::size_t components, std::size_t csize,
                     std::size_t elementSize, std::vector<double>& values) const;
};

// ---- KHR_draco_mesh_compression (GltfDraco.cpp) ----

inline constexpr const char* kDracoExtension = "KHR_draco_mesh_compression";
inline constexpr const char* kMeshoptExtension = "EXT_meshopt_compression";

// A decoded Draco mesh: every attribute the extension names, as floats (normalised
// integers mapped as their accessors say), `components[name]` per point, and the
// triangle list.
struct DracoPrimitive {
    std::size_t vertexCount = 0;
    std::map<std::string, std::vector<float>> attributes;
    std::map<std::string, std::size_t> components;
    std::vector<std::uint32_t> indices;
};

bool isDracoCompressed(const tinygltf::Primitive& src);
// Decodes the primitive's Draco buffer view; fails on data libdraco cannot decode.
DracoPrimitive decodeDraco(const tinygltf::Model& model, const AccessorReader& accessors,
                           const tinygltf::Primitive& src, const std::string& who);

// Images, textures and materials, index for index as in the file (GltfMaterials.cpp).
// Warnings are appended to `warnings`.

// Decodes every image, from its buffer view or from the bytes tinygltf kept of its file;
// `tinyWarnings` is tinygltf's warning text, quoted for a file it could not read. Only
// PNG and JPEG data is decoded (by its bytes), within the limits' pixel counts; an image
// in another format is skipped with a warning (empty pixels) when the model declares an
// extension that brings such images, and an error otherwise.
std::vector<GltfImage> importImages(const tinygltf::Model& model, const AccessorReader& accessors,
                                    const std::string& tinyWarnings, const GltfLimits& limits,
                                    std::vector<std::string>& warnings);
std::vector<GltfTexture> importTextures(const tinygltf::Model& model, std::vector<std::string>& warnings);
std::vector<GltfMaterial> importMaterials(const tinygltf::Model& model, std::vector<std::string>& warnings);

}  // namespace halocast::gltf_detail
