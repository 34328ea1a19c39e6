// The importer's meshes and primitives: what every primitive declares counted against the
// limits first, then each primitive read (its attributes in GltfAttributes.cpp, Draco ones
// in GltfDraco.cpp), its index list made a triangle, line or point list, and the normals
// and tangents it lacks made (GltfNormals.cpp).

#include "platform/assets/GltfImporter.h"
#include "platform/gpu/Mesh.h"

namespace halocast::gltf_detail {

namespace {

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

// The accessor index of attribute `name`; -1 when the primitive has none.
int attributeAccessor(const tinygltf::Primitive& src, const char* name) {
    const auto it = src.attributes.find(name);
    return it == src.attributes.end() ? -1 : it->second;
}

}  // namespace

// What every primitive that will be imported declares, counted before any of them
// is read: the same accessor may serve many primitives.
void Importer::countMeshes() {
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
            if (triangles && attributeAccessor(src, "NORMAL") < 0 &&
                options_.missingNormals == GltfMissingNormals::Flat)
                spend(vertices_, indexCount, limits.maxVertices, "vertices (with the flat normals it needs)", who);
        }
}

void Importer::importMeshes() {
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
std::optional<GltfPrimitive> Importer::importPrimitive(const tinygltf::Primitive& src, const std::string& who) {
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
    if (isDracoCompressed(src)) {
        if (src.mode != TINYGLTF_MODE_TRIANGLES) {
            warn(who + " is Draco-compressed with mode " + modeName(src.mode) +
                 ", which is not supported (only TRIANGLES); skipped");
            return std::nullopt;
        }
        fromDraco(prim, decodeDraco(m_, accessors_, src, who), who);
        for (const auto& [name, accessor] : src.attributes)
            if (name != "POSITION" && name != "NORMAL" && name != "TEXCOORD_0" && name != "TEXCOORD_1" &&
                name != "COLOR_0" && name != "JOINTS_0" && name != "WEIGHTS_0" && name != "TANGENT" && !dracoWarned_) {
                warn(who + " is Draco-compressed; its " + name + " is not imported");
                dracoWarned_ = true;
            }
        readTargets(prim, src, who);
        return finishPrimitive(prim, src, /*fileNormals=*/!prim.normals.empty(), false);
    }
    readPositions(prim, position, who);
    readNormals(prim, attributeAccessor(src, "NORMAL"), who);
    readUvs(prim, attributeAccessor(src, "TEXCOORD_0"), attributeAccessor(src, "TEXCOORD_1"), who);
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
GltfPrimitive Importer::finishPrimitive(GltfPrimitive& prim, const tinygltf::Primitive& src, bool fileNormals,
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
    // The materials are imported before the meshes.
    const bool normalMapped = src.material >= 0 && std::size_t(src.material) < out_.materials.size() &&
                              (out_.materials[std::size_t(src.material)].normalTexture >= 0 ||
                               out_.materials[std::size_t(src.material)].clearcoatNormalTexture.index >= 0);
    if (prim.tangents.empty() && normalMapped) {
        prim.tangents = computeTangents(prim.positions, prim.normals, prim.uv0, prim.indices);
        prim.generatedTangents = true;
    }
    return std::move(prim);
}

void Importer::checkMaterialRef(int material, const std::string& who) const {
    if (material >= 0 && std::size_t(material) >= m_.materials.size())
        fail(who + " refers to material " + str(material) + ", but the file has " + str(m_.materials.size()) +
             " material(s)");
}

// The index list from index accessor `accessor` (-1: the vertices in order), drawn
// as `mode` says, made a triangle, line or point list: strips, fans and loops are
// unrolled, triangles turned to our winding.
void Importer::readIndexList(GltfPrimitive& prim, int accessor, int mode, const std::string& who) const {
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
            if (in.size() % 2 != 0) fail(who + " has " + str(in.size()) + " indices, not a multiple of 2 for LINES");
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

}  // namespace halocast::gltf_detail
