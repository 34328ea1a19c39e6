#include <algorithm>
#include <cstdint>
#include <span>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/image/ImageCodec.h"

#include "platform/assets/GltfInternal.h"

namespace halocast::gltf_detail {

namespace {

// Extensions whose images come in formats other than PNG and JPEG.
bool declaresOtherImageFormats(const tinygltf::Model& model) {
    static const char* const kExtensions[] = {"EXT_texture_webp", "KHR_texture_basisu", "EXT_texture_avif",
                                              "MSFT_texture_dds"};
    for (const std::string& used : model.extensionsUsed)
        for (const char* e : kExtensions)
            if (used == e) return true;
    return false;
}

GltfWrap wrapMode(int mode) {
    switch (mode) {
        case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE: return GltfWrap::ClampToEdge;
        case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT: return GltfWrap::MirroredRepeat;
    }
    return GltfWrap::Repeat;
}

// The texture index `info` refers to (-1 for none), checked; warns about what of it
// is not imported.
int textureRef(const tinygltf::Model& model, const tinygltf::TextureInfo& info, const std::string& who,
               std::vector<std::string>& warnings) {
    if (info.index < 0) return -1;
    if (std::size_t(info.index) >= model.textures.size())
        fail(who + " refers to texture " + str(info.index) + ", but the file has " + str(model.textures.size()) +
             " texture(s)");
    if (info.texCoord != 0)
        warnings.push_back(who + " uses TEXCOORD_" + str(info.texCoord) +
                           "; only TEXCOORD_0 is imported, so it is used instead");
    return info.index;
}

// The same checks for the normal and occlusion textures, whose infos are their own types.
template <typename Info>
int dataTextureRef(const tinygltf::Model& model, const Info& info, const std::string& who,
                   std::vector<std::string>& warnings) {
    tinygltf::TextureInfo plain;
    plain.index = info.index;
    plain.texCoord = info.texCoord;
    plain.extensions = info.extensions;
    return textureRef(model, plain, who, warnings);
}
int normalRef(const tinygltf::Model& model, const tinygltf::NormalTextureInfo& info, const std::string& who,
              std::vector<std::string>& warnings) {
    return dataTextureRef(model, info, who, warnings);
}
int occlusionRef(const tinygltf::Model& model, const tinygltf::OcclusionTextureInfo& info, const std::string& who,
                 std::vector<std::string>& warnings) {
    return dataTextureRef(model, info, who, warnings);
}

// The KHR_texture_transform of a texture reference as an affine map of our uvs (v up):
// glTF's uv' = offset + rotation(r) * scale * uv in its own uvs (v down), conjugated by
// the flip v -> 1 - v. Identity without the extension.
glm::mat3 uvTransformOf(const tinygltf::ExtensionMap& extensions, const std::string& who) {
    const auto it = extensions.find("KHR_texture_transform");
    if (it == extensions.end() || !it->second.IsObject()) return glm::mat3(1.f);
    const tinygltf::Value& t = it->second;
    auto number = [&](const tinygltf::Value& v, const char* what) {
        if (!v.IsNumber() || !std::isfinite(v.GetNumberAsDouble()))
            fail(who + " has a texture transform " + what + " that is not a finite number");
        return float(v.GetNumberAsDouble());
    };
    auto pair = [&](const char* name, glm::vec2 fallback) {
        if (!t.Has(name)) return fallback;
        const tinygltf::Value& v = t.Get(name);
        if (!v.IsArray() || v.ArrayLen() != 2) fail(who + " has a texture transform " + name + " that is not 2 numbers");
        return glm::vec2(number(v.Get(0), name), number(v.Get(1), name));
    };
    const glm::vec2 offset = pair("offset", glm::vec2(0)), scale = pair("scale", glm::vec2(1));
    const float r = t.Has("rotation") ? number(t.Get("rotation"), "rotation") : 0.f;
    // Column-major, acting on (u, v, 1): glTF's matrix T * R * S.
    const float c = std::cos(r), s = std::sin(r);
    const glm::mat3 translation(1, 0, 0, 0, 1, 0, offset.x, offset.y, 1);
    const glm::mat3 rotation(c, -s, 0, s, c, 0, 0, 0, 1);
    const glm::mat3 scaling(scale.x, 0, 0, 0, scale.y, 0, 0, 0, 1);
    const glm::mat3 flip(1, 0, 0, 0, -1, 0, 0, 1, 1);  // (u, v) -> (u, 1 - v), its own inverse
    return flip * translation * rotation * scaling * flip;
}

// An N-number factor; `fallback` when the file gives none.
template <std::size_t N>
glm::vec<N, float> factor(const std::vector<double>& v, glm::vec<N, float> fallback, const std::string& who) {
    if (v.empty()) return fallback;
    if (v.size() != N) fail(who + " has " + str(v.size()) + " numbers, expected " + str(N));
    glm::vec<N, float> out;
    for (std::size_t i = 0; i < N; ++i) out[int(i)] = float(v[i]);
    return out;
}

}  // namespace

std::vector<GltfImage> importImages(const tinygltf::Model& model, const AccessorReader& accessors,
                                    const std::string& tinyWarnings, const GltfLimits& limits,
                                    std::vector<std::string>& warnings) {
    std::vector<GltfImage> images;
    std::uint64_t pixels = 0;  // all images so far
    for (std::size_t i = 0; i < model.images.size(); ++i) {
        const tinygltf::Image& src = model.images[i];
        const std::string who = "image " + str(i) + (src.name.empty() ? "" : " '" + src.name + "'");
        GltfImage image;
        image.name = src.name;
        image.uri = src.uri;
        const unsigned char* bytes = nullptr;
        std::size_t size = 0;
        if (src.bufferView >= 0) {
            accessors.checkViewIndex(src.bufferView, who);
            bytes = accessors.viewData(src.bufferView);
            size = model.bufferViews[std::size_t(src.bufferView)].byteLength;
        } else if (!src.image.empty()) {
            bytes = src.image.data();
            size = src.image.size();
        } else {
            std::string detail;
            for (const std::string& line : lines(tinyWarnings))
                if (!src.uri.empty() && line.find(src.uri) != std::string::npos)
                    detail += (detail.empty() ? "" : "; ") + line;
            fail(who + ": cannot read the image file '" + src.uri + "'" +
                 (detail.empty() ? "" : " (" + detail + ")"));
        }
        if (size == 0) fail(who + " is empty");
        const std::span<const std::uint8_t> data(bytes, size);
        const TextureHeader header = readTextureHeader(data);
        if (header.format == TextureHeader::Format::None) {
            if (!declaresOtherImageFormats(model))
                fail(who + " is neither PNG nor JPEG data, and the model declares no extension for other formats");
            warnings.push_back(who + " is neither PNG nor JPEG data; it is not decoded");
            images.push_back(std::move(image));
            continue;
        }
        const std::uint64_t count = std::uint64_t(header.width) * std::uint64_t(header.height);
        if (count > limits.maxImagePixels)
            fail(who + " is " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                 " pixels, more than the limit of " + std::to_string(limits.maxImagePixels) + " pixels per image");
        if (count > limits.maxModelPixels - std::min(pixels, limits.maxModelPixels))
            fail(who + " (" + std::to_string(header.width) + "x" + std::to_string(header.height) +
                 ") brings the model's images to more than the limit of " + std::to_string(limits.maxModelPixels) +
                 " pixels");
        DecodedImage decoded = decodeImageAuto(data, who, std::int64_t(std::min<std::uint64_t>(
                                                              limits.maxImagePixels, std::uint64_t(INT64_MAX))));
        if (!decoded.error.empty()) fail(decoded.error);
        pixels += std::uint64_t(decoded.image.width) * std::uint64_t(decoded.image.height);
        image.pixels = std::move(decoded.image);
        images.push_back(std::move(image));
    }
    return images;
}

std::vector<GltfTexture> importTextures(const tinygltf::Model& model, std::vector<std::string>& warnings) {
    std::vector<GltfTexture> textures;
    for (std::size_t i = 0; i < model.textures.size(); ++i) {
        const tinygltf::Texture& src = model.textures[i];
        GltfTexture texture;
        texture.name = src.name;
        if (src.source >= 0 && std::size_t(src.source) >= model.images.size())
            fail("texture " + str(i) + " refers to image " + str(src.source) + ", but the file has " +
                 str(model.images.size()) + " image(s)");
        texture.image = src.source;
        if (src.source < 0)
            warnings.push_back("texture " + str(i) + " has no image in a format that can be decoded");
        if (src.sampler >= 0) {
            if (std::size_t(src.sampler) >= model.samplers.size())
                fail("texture " + str(i) + " refers to sampler " + str(src.sampler) + ", but the file has " +
                     str(model.samplers.size()) + " sampler(s)");
            const tinygltf::Sampler& s = model.samplers[std::size_t(src.sampler)];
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
        textures.push_back(texture);
    }
    return textures;
}

std::vector<GltfMaterial> importMaterials(const tinygltf::Model& model, std::vector<std::string>& warnings) {
    std::vector<GltfMaterial> materials;
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const tinygltf::Material& src = model.materials[i];
        const std::string who = "material " + str(i);
        GltfMaterial mat;
        mat.name = src.name;
        const auto& pbr = src.pbrMetallicRoughness;
        mat.baseColorFactor = factor<4>(pbr.baseColorFactor, glm::vec4(1), who + " base colour factor");
        mat.baseColorTexture = textureRef(model, pbr.baseColorTexture, who + " base colour texture", warnings);
        // One transform serves all of a material's textures: the base colour's, else the
        // first one that has one; a texture with another one is sampled with it anyway.
        {
            const tinygltf::ExtensionMap* maps[] = {&pbr.baseColorTexture.extensions, &src.emissiveTexture.extensions,
                                                    &pbr.metallicRoughnessTexture.extensions,
                                                    &src.normalTexture.extensions, &src.occlusionTexture.extensions};
            bool set = false, differs = false;
            for (const tinygltf::ExtensionMap* m : maps) {
                if (!m->count("KHR_texture_transform")) continue;
                const glm::mat3 t = uvTransformOf(*m, who);
                if (!set) mat.uvTransform = t, set = true;
                else if (t != mat.uvTransform) differs = true;
            }
            if (differs)
                warnings.push_back(who + " has textures with different texture transforms; all use the first one");
        }
        mat.metallic = float(pbr.metallicFactor);
        mat.roughness = float(pbr.roughnessFactor);
        mat.emissiveFactor = factor<3>(src.emissiveFactor, glm::vec3(0), who + " emissive factor");
        mat.emissiveTexture = textureRef(model, src.emissiveTexture, who + " emissive texture", warnings);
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
        mat.metallicRoughnessTexture =
            textureRef(model, pbr.metallicRoughnessTexture, who + " metallic-roughness texture", warnings);
        mat.normalTexture = normalRef(model, src.normalTexture, who + " normal texture", warnings);
        mat.normalScale = float(src.normalTexture.scale);
        mat.occlusionTexture = occlusionRef(model, src.occlusionTexture, who + " occlusion texture", warnings);
        mat.occlusionStrength = float(src.occlusionTexture.strength);
        if (!std::isfinite(mat.normalScale) || !std::isfinite(mat.occlusionStrength))
            fail(who + " has a normal scale or occlusion strength that is not a finite number");
        materials.push_back(mat);
    }
    return materials;
}

}  // namespace halocast::gltf_detail
