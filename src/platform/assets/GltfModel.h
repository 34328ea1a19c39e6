#pragma once
// glTF 2.0 models (.gltf with external or data: URIs, and .glb) read into plain CPU data:
// no GL objects, no scene objects. The scene loader turns a GltfModel into scene objects
// and GPU meshes; the Animator plays its animation clips.
//
// Space. glTF is right-handed (+Y up, an asset faces +Z, its own right is -X); Halocast is
// left-handed (+X right, +Y up, +Z forward). The importer mirrors X: a point or normal
// (x, y, z) becomes (-x, y, z) and a rotation quaternion (x, y, z, w) becomes
// (x, -y, -z, w); scales are unchanged. An asset therefore keeps its handedness: it
// faces +Z, its own right is +X, and lettering on it reads the right way round.
//
// Winding. Triangle order as in glTF after mirroring, i.e. glTF CCW front faces become
// CW-as-seen-from-front in our left-handed space: seen by a viewer in front of the
// face (viewer's right +X, up +Y in its own frame), the three indices of a front face go
// clockwise, and cross(p1 - p0, p2 - p0) points out of the front. The importer gets
// there by swapping the last two indices of every triangle (one place:
// flipTriangleWinding in GltfInternal.h).
//
// Texture coordinates. glTF's (0, 0) is the top-left of the image with v growing
// downward; ours is the lower-left with v growing upward. The importer stores
// v' = 1 - v, and images are stored bottom row first (halocast::Image), so a texel lands
// where it did in glTF: the top-left texel of the image file is at uv (0, 1). The sets
// TEXCOORD_0 and TEXCOORD_1 are read; a texture names the one it uses.
//
// Cameras and lights (KHR_lights_punctual) look and shine along their node's -Z, as in
// glTF; the importer keeps them as glTF has them, in glTF's units, for the scene side to
// place. Instances (EXT_mesh_gpu_instancing) are transforms relative to their node.
//
// Indices. Every cross-reference (node -> mesh, primitive -> material, material ->
// texture, texture -> image, channel -> node) is the index of that object in the glTF
// file, so glTF indices and GltfModel indices agree; -1 means "none".
//
// Failure. loadGltf throws AssetError for a file that cannot be used: missing or
// unreadable, truncated or malformed, an accessor or buffer view out of bounds, a wrong
// accessor type, an index past the vertex count, a missing or undecodable image or
// buffer, a broken reference. Its what() is one line, "<file>: <what is wrong>", with
// <file> the path as given; a file that requires an extension other than
// KHR_materials_unlit, KHR_materials_emissive_strength, KHR_texture_transform, the
// Draco and meshopt compressions, KHR_lights_punctual, EXT_mesh_gpu_instancing,
// EXT_texture_webp, KHR_materials_clearcoat, KHR_materials_specular and KHR_materials_ior
// fails too. Unsupported but harmless content (a texture coordinate set past the second,
// differing texture transforms within one material, cubic-spline tangents, a light type
// glTF does not define) is skipped or simplified and described in GltfModel::warnings.
//
// Limits. A model may not ask for more than GltfLimits allows, however few bytes it
// takes to ask (one accessor without data can stand for millions of vertices, reused by
// every primitive): the model file and each file it names must be a regular file of at
// most maxFileBytes, and the files it names may come to at most maxReferencedBytes
// together (a file named twice counts twice); its JSON may nest at most maxJsonDepth
// levels and hold at most maxJsonValues values, and it may have at most maxNodes nodes
// (and as many mesh instances, EXT_mesh_gpu_instancing)
// (all checked before tinygltf parses it); in a .glb at most one buffer may use the BIN
// chunk (tinygltf copies the chunk for each); nodes may nest at most maxNodeDepth
// deep; all primitives together may decode to at most maxVertices vertices (counting
// the vertices that flat normals add) and maxIndices indices, and all animation
// channels to maxAnimationKeys keys; each image may decode to at most maxImagePixels
// pixels and all images together to maxModelPixels. Past a limit, loadGltf throws
// AssetError naming the limit before it allocates for what is asked.
//
// Files. Relative URIs resolve against the model's folder; a buffer or image file is
// read only when its canonical path (symbolic links resolved) lies inside the model's
// canonical folder; anything else is refused. Images are decoded only when their bytes
// are PNG, JPEG or WebP (a texture's EXT_texture_webp source is preferred to its own);
// an image in another format is an error unless the model declares one of the extensions
// that bring such images (KHR_texture_basisu, EXT_texture_avif, MSFT_texture_dds), in
// which case it is skipped with a warning and a texture whose image it is has none.
//
// Thread: loadGltf keeps no state between calls and may run on any thread.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/image/Image.h"
#include "platform/scene/AnimationClip.h"
#include "platform/scene/MeshDeformation.h"

namespace halocast {

// A model or asset file that cannot be used. what() is one line naming the file and
// the problem.
class AssetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a primitive's indices are drawn: the file's strips, fans and loops are turned into
// these lists (with winding kept) on import.
enum class GltfTopology { Triangles, Lines, Points };

// A triangle, line or point list. All per-vertex arrays have positions.size() entries;
// every index is < positions.size(); indices.size() is a multiple of 3 for triangles
// and of 2 for lines.
struct GltfPrimitive {
    std::vector<glm::vec3> positions;  // metres, our space
    std::vector<glm::vec3> normals;    // unit length; generated when the file has none
    std::vector<glm::vec2> uv0;        // TEXCOORD_0 as (u, 1 - v); (0, 0) when absent
    std::vector<glm::vec2> uv1;        // TEXCOORD_1 the same way; empty when absent
    std::vector<glm::vec4> colors;     // COLOR_0, linear RGBA; white when absent
    // TANGENT in our space (xyz mirrored, w negated: v grows along w * cross(n, t)), or
    // generated from the uvs (computeTangents) when the file has none; empty when the
    // material has no normal texture and the file no tangents.
    std::vector<glm::vec4> tangents;
    // JOINTS_0 and WEIGHTS_0 (both empty without a skin), and the morph targets'
    // POSITION and NORMAL deltas (mirrored).
    std::vector<glm::uvec4> joints;
    std::vector<glm::vec4> weights;
    std::vector<MorphTarget> targets;
    std::vector<std::uint32_t> indices;
    GltfTopology topology = GltfTopology::Triangles;
    int material = -1;  // index into GltfModel::materials
    bool hasUv0 = false;
    bool hasUv1 = false;
    bool hasColors = false;
    bool generatedNormals = false;
    bool generatedTangents = false;
    // Lines and points without NORMAL are not lit: they show their base colour (normals
    // are then (0, 1, 0) placeholders).
    bool unlitLinesOrPoints = false;
};

struct GltfMesh {
    std::string name;
    std::vector<GltfPrimitive> primitives;  // in file order
    std::vector<float> weights;             // default morph target weights
};

struct GltfSkin {
    std::string name;
    std::vector<int> joints;             // node indices
    std::vector<glm::mat4> inverseBind;  // per joint, our space (identity when absent)
};

enum class GltfAlphaMode { Opaque, Mask, Blend };

// A texture a material names, and the texture coordinate set it reads (0 or 1).
struct GltfTextureRef {
    int index = -1;  // into GltfModel::textures; -1 none
    int texCoord = 0;
};

struct GltfMaterial {
    std::string name;
    glm::vec4 baseColorFactor{1, 1, 1, 1};  // linear RGBA
    int baseColorTexture = -1;              // index into GltfModel::textures, sRGB
    // The texture coordinate set (0 or 1) each of the core textures reads.
    int baseColorTexCoord = 0, emissiveTexCoord = 0, metallicRoughnessTexCoord = 0, normalTexCoord = 0,
        occlusionTexCoord = 0;
    // Linear RGB, already multiplied by KHR_materials_emissive_strength when present.
    glm::vec3 emissiveFactor{0, 0, 0};
    int emissiveTexture = -1;  // index into GltfModel::textures, sRGB
    float metallic = 1;
    float roughness = 1;
    // Linear data textures (indices into GltfModel::textures, -1 none): roughness in G,
    // metallic in B; the tangent-space normal (xy scaled by normalScale); occlusion in R
    // (mixed in by occlusionStrength).
    int metallicRoughnessTexture = -1;
    int normalTexture = -1;
    float normalScale = 1;
    int occlusionTexture = -1;
    float occlusionStrength = 1;
    bool unlit = false;  // KHR_materials_unlit
    // KHR_texture_transform as an affine map of our uvs (column-major, on (u, v, 1)),
    // shared by all of the material's textures; identity without one.
    glm::mat3 uvTransform{1.f};
    GltfAlphaMode alphaMode = GltfAlphaMode::Opaque;
    float alphaCutoff = 0.5f;  // used with GltfAlphaMode::Mask
    bool doubleSided = false;
    // KHR_materials_clearcoat: the coat's weight (R of its texture), roughness (G of its
    // texture) and normal texture; a weight of 0 is no coat.
    float clearcoat = 0;
    GltfTextureRef clearcoatTexture, clearcoatRoughnessTexture, clearcoatNormalTexture;
    float clearcoatRoughness = 0;
    float clearcoatNormalScale = 1;
    // KHR_materials_specular: the dielectric's specular strength (A of its texture) and
    // colour (linear; its texture sRGB); KHR_materials_ior: the dielectric's index of
    // refraction (0: a Fresnel of 1).
    float specular = 1;
    GltfTextureRef specularTexture, specularColorTexture;
    glm::vec3 specularColor{1, 1, 1};
    float ior = 1.5f;
    // Whether the material needs more than the plain metallic-roughness surface: a coat,
    // a specular or ior other than the defaults, or a texture on the second uv set.
    bool layered() const;
};

enum class GltfWrap { Repeat, ClampToEdge, MirroredRepeat };
enum class GltfFilter { Linear, Nearest };

struct GltfTexture {
    std::string name;
    int image = -1;  // index into GltfModel::images
    GltfWrap wrapU = GltfWrap::Repeat;
    GltfWrap wrapV = GltfWrap::Repeat;
    GltfFilter magFilter = GltfFilter::Linear;
    GltfFilter minFilter = GltfFilter::Linear;
    bool mipmaps = true;  // the minifying filter samples mipmaps (or none is given)
};

struct GltfImage {
    std::string name;
    std::string uri;  // the file it came from, relative to the model; empty if embedded
    Image pixels;     // RGBA8, bottom row first
};

// One instance of a node's mesh (EXT_mesh_gpu_instancing): its transform relative to the
// node, our space.
struct GltfInstance {
    glm::vec3 translation{0, 0, 0};
    glm::quat rotation{1, 0, 0, 0};
    glm::vec3 scale{1, 1, 1};
};

// A camera as glTF defines it: it looks along its node's -Z with +Y up. Angles in radians.
struct GltfCamera {
    std::string name;
    bool orthographic = false;
    float yfov = 0.8f;         // perspective: vertical field of view
    float aspectRatio = 0;     // perspective: 0 when the file gives none
    float xmag = 1, ymag = 1;  // orthographic: half the width and height of the view
    float znear = 0.1f;
    float zfar = 0;  // 0: none given (infinite for a perspective camera)
};

// A light of KHR_lights_punctual: directional lights and spots shine along their node's
// -Z. Intensity in lux (directional) or candela (point, spot); angles in radians.
struct GltfLight {
    enum class Type { Directional, Point, Spot };
    std::string name;
    Type type = Type::Point;
    glm::vec3 color{1, 1, 1};  // linear
    float intensity = 1;
    float range = 0;  // 0: none (the inverse square law all the way)
    float innerConeAngle = 0;
    float outerConeAngle = 0.7853981634f;
};

struct GltfNode {
    std::string name;
    int parent = -1;  // index into GltfModel::nodes; -1 for a root
    std::vector<int> children;
    // Local transform relative to the parent, our space. A node given as a matrix is
    // decomposed into these.
    glm::vec3 translation{0, 0, 0};
    glm::quat rotation{1, 0, 0, 0};
    glm::vec3 scale{1, 1, 1};
    int mesh = -1;    // index into GltfModel::meshes
    int skin = -1;    // index into GltfModel::skins
    int camera = -1;  // index into GltfModel::cameras
    int light = -1;   // index into GltfModel::lights
    // EXT_mesh_gpu_instancing: the mesh is drawn once per instance (and not at the node
    // itself) when there are any.
    std::vector<GltfInstance> instances;
};

struct GltfScene {
    std::string name;
    std::vector<int> nodes;  // root nodes
};

struct GltfModel {
    std::vector<GltfNode> nodes;
    std::vector<GltfMesh> meshes;
    std::vector<GltfSkin> skins;
    std::vector<GltfMaterial> materials;
    std::vector<GltfTexture> textures;
    std::vector<GltfImage> images;
    std::vector<GltfCamera> cameras;
    std::vector<GltfLight> lights;
    std::vector<AnimationClip> animations;
    std::vector<GltfScene> scenes;
    int defaultScene = -1;  // index into scenes; -1 when the file has no scenes
    // Non-fatal findings, one line each, "<file>: <what was skipped or simplified>".
    std::vector<std::string> warnings;
};

enum class GltfMissingNormals {
    Flat,    // one normal per triangle; vertices are split so faces do not share them
    Smooth,  // area-weighted average over the triangles sharing a vertex
};

// The defaults of GltfLimits (see "Limits" above).
inline constexpr std::uint64_t kMaxGltfFileBytes = std::uint64_t(512) << 20;      // 512 MiB
inline constexpr std::uint64_t kMaxGltfReferencedBytes = std::uint64_t(1) << 30;  // 1 GiB
inline constexpr std::size_t kMaxGltfJsonDepth = 256;
inline constexpr std::size_t kMaxGltfJsonValues = std::size_t(1) << 21;  // 2.1 million
inline constexpr std::size_t kMaxGltfNodes = 65536;
inline constexpr std::size_t kMaxGltfNodeDepth = 256;
inline constexpr std::size_t kMaxGltfVertices = std::size_t(1) << 23;  // 8.4 million
inline constexpr std::size_t kMaxGltfIndices = std::size_t(1) << 25;   // 33.6 million
inline constexpr std::size_t kMaxGltfAnimationKeys = std::size_t(1) << 23;
inline constexpr std::uint64_t kMaxGltfImagePixels = std::uint64_t(1) << 26;  // 8192 x 8192
inline constexpr std::uint64_t kMaxGltfModelPixels = std::uint64_t(1) << 27;  // two 8192 x 8192

struct GltfLimits {
    std::uint64_t maxFileBytes = kMaxGltfFileBytes;
    std::uint64_t maxReferencedBytes = kMaxGltfReferencedBytes;
    std::size_t maxJsonDepth = kMaxGltfJsonDepth;
    std::size_t maxJsonValues = kMaxGltfJsonValues;
    std::size_t maxNodes = kMaxGltfNodes;
    std::size_t maxNodeDepth = kMaxGltfNodeDepth;
    std::size_t maxVertices = kMaxGltfVertices;
    std::size_t maxIndices = kMaxGltfIndices;
    std::size_t maxAnimationKeys = kMaxGltfAnimationKeys;
    std::uint64_t maxImagePixels = kMaxGltfImagePixels;
    std::uint64_t maxModelPixels = kMaxGltfModelPixels;
};

struct GltfLoadOptions {
    GltfMissingNormals missingNormals = GltfMissingNormals::Flat;
    GltfLimits limits;
};

// Reads a .gltf or .glb file (recognised by content, not by name) with everything it
// references, relative URIs resolved against the file's folder. Throws AssetError.
GltfModel loadGltf(const std::string& path, const GltfLoadOptions& options = {});

}  // namespace halocast
