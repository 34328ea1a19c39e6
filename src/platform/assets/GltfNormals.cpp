// The importer's generated normals, for a triangle primitive whose file has none: flat
// (the vertices split per triangle) or smooth (area-weighted), as the options say.

#include "platform/assets/GltfImporter.h"

namespace halocast::gltf_detail {

namespace {

// The outward normal of a triangle under our winding convention; +Y for a degenerate one.
glm::vec3 faceNormal(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
    const glm::vec3 n = glm::cross(b - a, c - a);
    const float len = glm::length(n);
    return len > 0 ? n / len : glm::vec3(0, 1, 0);
}

void makeFlatNormals(GltfPrimitive& prim) {
    GltfPrimitive flat;
    const std::size_t n = prim.indices.size();
    flat.positions.reserve(n);
    flat.uv0.reserve(n);
    flat.colors.reserve(n);
    flat.normals.reserve(n);
    for (std::size_t i = 0; i < n; i += 3) {
        const std::uint32_t t[3] = {prim.indices[i], prim.indices[i + 1], prim.indices[i + 2]};
        const glm::vec3 normal = faceNormal(prim.positions[t[0]], prim.positions[t[1]], prim.positions[t[2]]);
        for (std::uint32_t v : t) {
            flat.positions.push_back(prim.positions[v]);
            if (!prim.joints.empty()) flat.joints.push_back(prim.joints[v]), flat.weights.push_back(prim.weights[v]);
            flat.uv0.push_back(prim.uv0[v]);
            if (!prim.uv1.empty()) flat.uv1.push_back(prim.uv1[v]);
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
    prim.uv1 = std::move(flat.uv1);
    prim.colors = std::move(flat.colors);
    prim.normals = std::move(flat.normals);
    prim.indices = std::move(flat.indices);
}

void makeSmoothNormals(GltfPrimitive& prim) {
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

}  // namespace

// Normals for a primitive whose file has none, flat or smooth as the options say.
void Importer::generateNormals(GltfPrimitive& prim) const {
    if (options_.missingNormals == GltfMissingNormals::Flat)
        makeFlatNormals(prim);
    else
        makeSmoothNormals(prim);
    prim.generatedNormals = true;
}

}  // namespace halocast::gltf_detail
