// The importer's vertex attributes: POSITION, NORMAL, TEXCOORD_0 and _1, COLOR_0, JOINTS_0 and
// WEIGHTS_0, TANGENT, and the morph targets' deltas, each checked against the
// primitive's vertex count and turned into our space.

#include "platform/assets/GltfImporter.h"

namespace halocast::gltf_detail {

namespace {

// Fails unless attribute `name` of primitive `who` has as many elements as POSITION.
void checkVertexCount(std::size_t count, std::size_t positions, const char* name, const std::string& who) {
    if (count != positions)
        fail(who + ": " + name + " has " + str(count) + " elements but POSITION has " + str(positions));
}

}  // namespace

// POSITION, mirrored; its count is the primitive's vertex count, which the other
// attributes must match.
void Importer::readPositions(GltfPrimitive& prim, int accessor, const std::string& who) const {
    prim.positions = accessors_.readVec3(accessor, "POSITION of " + who);
    for (auto& p : prim.positions) p = mirrorPoint(p);
}

// NORMAL (accessor -1: none, normals stay empty), mirrored and unit length; +Y
// where the file has a zero vector.
void Importer::readNormals(GltfPrimitive& prim, int accessor, const std::string& who) const {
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

// JOINTS_0 and WEIGHTS_0 (either -1: no skin).
void Importer::readSkin(GltfPrimitive& prim, int jointsAccessor, int weightsAccessor, const std::string& who) const {
    if (jointsAccessor < 0 || weightsAccessor < 0) return;
    const std::size_t n = prim.positions.size();
    const auto j = accessors_.readValues(jointsAccessor, {"JOINTS_0 of " + who,
                                                          {TINYGLTF_TYPE_VEC4},
                                                          {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                                           TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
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
void Importer::readTargets(GltfPrimitive& prim, const tinygltf::Primitive& src, const std::string& who) {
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
void Importer::readTangents(GltfPrimitive& prim, int accessor, const std::string& who) const {
    if (accessor < 0) return;
    const auto f = accessors_.readFloats(accessor,
                                         {"TANGENT of " + who, {TINYGLTF_TYPE_VEC4}, {TINYGLTF_COMPONENT_TYPE_FLOAT}});
    checkVertexCount(f.size() / 4, prim.positions.size(), "TANGENT", who);
    prim.tangents.resize(prim.positions.size());
    for (std::size_t v = 0; v < prim.tangents.size(); ++v) {
        glm::vec3 t(-f[4 * v], f[4 * v + 1], f[4 * v + 2]);
        const float len = glm::length(t);
        t = len > 0 ? t / len : glm::vec3(1, 0, 0);
        prim.tangents[v] = glm::vec4(t, f[4 * v + 3] < 0 ? 1.f : -1.f);
    }
}

// TEXCOORD_<set> of `n` vertices as (u, 1 - v) into `uv`; left empty when absent
// (accessor -1).
void Importer::readUvSet(std::vector<glm::vec2>& uv, std::size_t n, int set, int accessor,
                         const std::string& who) const {
    if (accessor < 0) return;
    const std::string name = "TEXCOORD_" + str(set);
    if (isAccessor(accessor)) checkVertexCount(declaredCount(accessor), n, name.c_str(), who);
    const auto f = accessors_.readFloats(accessor,
                                         {name + " of " + who,
                                          {TINYGLTF_TYPE_VEC2},
                                          {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                           TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}});
    checkVertexCount(f.size() / 2, n, name.c_str(), who);
    uv.resize(n);
    for (std::size_t v = 0; v < n; ++v) uv[v] = {f[2 * v], 1.0f - f[2 * v + 1]};
}

// TEXCOORD_0 ((0, 0) on every vertex when absent) and TEXCOORD_1 (empty when absent).
void Importer::readUvs(GltfPrimitive& prim, int accessor0, int accessor1, const std::string& who) const {
    const std::size_t n = prim.positions.size();
    readUvSet(prim.uv0, n, 0, accessor0, who);
    prim.hasUv0 = !prim.uv0.empty();
    if (!prim.hasUv0) prim.uv0.assign(n, glm::vec2(0));
    readUvSet(prim.uv1, n, 1, accessor1, who);
    prim.hasUv1 = !prim.uv1.empty();
}

// COLOR_0 (RGB or RGBA) as RGBA, alpha 1 for RGB; white on every vertex when absent
// (accessor -1).
void Importer::readColors(GltfPrimitive& prim, int accessor, const std::string& who) const {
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

}  // namespace halocast::gltf_detail
