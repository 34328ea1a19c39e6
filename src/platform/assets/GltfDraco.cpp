// KHR_draco_mesh_compression: a primitive whose attributes and indices are one Draco
// mesh in a buffer view, decoded with Debian's libdraco.

#include <draco/compression/decode.h>

#include "platform/assets/GltfInternal.h"

namespace halocast::gltf_detail {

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
            const draco::PointAttribute* a = mesh->GetAttributeByUniqueId(std::uint32_t(id.Get<int>()));
            if (!a) fail(who + ": the Draco data has no attribute " + std::to_string(id.Get<int>()) + " for " + name);
            const int components = a->num_components();
            if (components < 1 || components > 4)
                fail(who + ": Draco attribute " + name + " has " + std::to_string(components) + " components");
            std::vector<float>& values = out.attributes[name];
            values.resize(points * std::size_t(components));
            for (std::size_t p = 0; p < points; ++p)
                if (!a->ConvertValue<float>(a->mapped_index(draco::PointIndex(std::uint32_t(p))), std::int8_t(components),
                                            &values[p * std::size_t(components)]))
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
            if (i >= points) fail(who + ": a Draco face refers to point " + std::to_string(i) + " of " + std::to_string(points));
            out.indices.push_back(i);
        }
    }
    return out;
}

}  // namespace halocast::gltf_detail
