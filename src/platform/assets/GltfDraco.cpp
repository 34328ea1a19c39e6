// KHR_draco_mesh_compression: a primitive whose attributes and indices are one Draco
// mesh in a buffer view, decoded with Debian's libdraco.

#include <draco/compression/decode.h>

#include "platform/assets/GltfImporter.h"

namespace halocast::gltf_detail {

// Unpacks a Draco-compressed primitive in two stages: decodeDraco turns the buffer view into flat
// float arrays and a triangle list still in glTF's space, and fromDraco copies the attributes it
// knows into a GltfPrimitive in ours. isDracoCompressed is the test to make first, because
// decodeDraco looks the extension up with at(), which throws std::out_of_range rather than Invalid
// when it is absent. Both stages report bad data through fail, naming the primitive by `who`.
bool isDracoCompressed(const tinygltf::Primitive& src) { return src.extensions.count(kDracoExtension) > 0; }

DracoPrimitive decodeDraco(const tinygltf::Model& model, const AccessorReader& accessors,
                           const tinygltf::Primitive& src, const std::string& who) {
    const tinygltf::Value& ext = src.extensions.at(kDracoExtension);
    if (!ext.IsObject() || !ext.Has("bufferView") || !ext.Get("bufferView").IsInt())
        fail(who + ": " + kDracoExtension + " has no buffer view");
    const int view = ext.Get("bufferView").Get<int>();
    accessors.checkViewIndex(view, who + " (" + kDracoExtension + ")");
    const std::size_t length = model.bufferViews[std::size_t(view)].byteLength;

    draco::DecoderBuffer buffer;
    // The decoder buffer keeps a pointer to these bytes and copies nothing, so the view's storage
    // has to outlive the decode below.
    buffer.Init(reinterpret_cast<const char*>(accessors.viewData(view)), length);
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
    if (!decoded.ok()) fail(who + ": the Draco data cannot be decoded (" + decoded.status().error_msg_string() + ")");
    const std::unique_ptr<draco::Mesh> mesh = std::move(decoded).value();

    DracoPrimitive out;
    const std::size_t points = mesh->num_points();
    if (ext.Has("attributes") && ext.Get("attributes").IsObject()) {
        const tinygltf::Value& attributes = ext.Get("attributes");
        for (const std::string& name : attributes.Keys()) {
            const tinygltf::Value& id = attributes.Get(name);
            if (!id.IsInt()) fail(who + ": " + kDracoExtension + " attribute " + name + " has no id");
            // The extension gives Draco's unique ids, which need not match an attribute's position
            // in the mesh, hence the lookup by id.
            const draco::PointAttribute* a = mesh->GetAttributeByUniqueId(std::uint32_t(id.Get<int>()));
            if (!a) fail(who + ": the Draco data has no attribute " + std::to_string(id.Get<int>()) + " for " + name);
            const int components = a->num_components();
            if (components < 1 || components > 4)
                fail(who + ": Draco attribute " + name + " has " + std::to_string(components) + " components");
            std::vector<float>& values = out.attributes[name];
            values.resize(points * std::size_t(components));
            // Draco points can share a stored value; mapped_index finds the one for point p, and
            // writing it out per point lets a single index list serve every attribute. With 3
            // components, point 5 fills values 15 to 17.
            for (std::size_t p = 0; p < points; ++p)
                if (!a->ConvertValue<float>(a->mapped_index(draco::PointIndex(std::uint32_t(p))),
                                            std::int8_t(components), &values[p * std::size_t(components)]))
                    fail(who + ": Draco attribute " + name + " cannot be read as numbers");
            out.components[name] = std::size_t(components);
        }
    }
    out.vertexCount = points;
    out.indices.reserve(std::size_t(mesh->num_faces()) * 3);
    for (std::uint32_t f = 0; f < mesh->num_faces(); ++f) {
        const draco::Mesh::Face& face = mesh->face(draco::FaceIndex(f));
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t i = face[k].value();
            if (i >= points)
                fail(who + ": a Draco face refers to point " + std::to_string(i) + " of " + std::to_string(points));
            out.indices.push_back(i);
        }
    }
    return out;
}

// A decoded Draco primitive's attributes in our space, and its triangles with the
// winding turned.
void Importer::fromDraco(GltfPrimitive& prim, const DracoPrimitive& d, const std::string& who) const {
    const std::size_t n = d.vertexCount;
    // Null when the mesh lacks the attribute, failure when its component count is outside the
    // given range; `*components` is written only on success. components.at finds its entry because
    // decodeDraco fills both maps under the same name.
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
    for (std::size_t v = 0; v < n; ++v)
        prim.positions[v] = mirrorPoint({(*p)[3 * v], (*p)[3 * v + 1], (*p)[3 * v + 2]});
    if (const auto* f = values("NORMAL", 3, 3, &c)) {
        prim.normals.resize(n);
        for (std::size_t v = 0; v < n; ++v) {
            // Mirroring an axis acts on normals just as on points, so mirrorPoint serves here too.
            // A zero-length normal has no direction and becomes straight up, where dividing would
            // give NaN.
            glm::vec3 nv = mirrorPoint({(*f)[3 * v], (*f)[3 * v + 1], (*f)[3 * v + 2]});
            const float len = glm::length(nv);
            prim.normals[v] = len > 0 ? nv / len : glm::vec3(0, 1, 0);
        }
    }
    // uv0 has n entries even without TEXCOORD_0, and hasUv0 tells the cases apart; uv1 is sized
    // only when its set exists. V is turned over in both, so 0.25 becomes 0.75.
    prim.uv0.assign(n, glm::vec2(0));
    if (const auto* f = values("TEXCOORD_0", 2, 2, &c)) {
        for (std::size_t v = 0; v < n; ++v) prim.uv0[v] = {(*f)[2 * v], 1.0f - (*f)[2 * v + 1]};
        prim.hasUv0 = true;
    }
    if (const auto* f = values("TEXCOORD_1", 2, 2, &c)) {
        prim.uv1.resize(n);
        for (std::size_t v = 0; v < n; ++v) prim.uv1[v] = {(*f)[2 * v], 1.0f - (*f)[2 * v + 1]};
        prim.hasUv1 = true;
    }
    prim.colors.assign(n, glm::vec4(1));
    if (const auto* f = values("COLOR_0", 3, 4, &c)) {
        // c holds COLOR_0's own count here and is the stride: vertex 2 starts at 8 with four
        // components, at 6 with three, whose alpha becomes 1.
        for (std::size_t v = 0; v < n; ++v)
            prim.colors[v] = {(*f)[c * v], (*f)[c * v + 1], (*f)[c * v + 2], c == 4 ? (*f)[c * v + 3] : 1.0f};
        prim.hasColors = true;
    }
    std::size_t cw = 0;
    const auto* j = values("JOINTS_0", 4, 4, &c);
    const auto* w = values("WEIGHTS_0", 4, 4, &cw);
    // One of the pair without the other is ignored, leaving the primitive's joints and weights
    // untouched.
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
    // Has to follow the copy of the indices: (0, 1, 2) becomes (0, 2, 1), making up for the
    // mirrored X of the positions.
    flipTriangleWinding(prim.indices);
}

}  // namespace halocast::gltf_detail
