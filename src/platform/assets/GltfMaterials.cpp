/*
 * Converts a model's images, textures and materials into the importer's own lists, keeping each
 * entry at its position in the file so that the indices stored in materials and textures stay
 * valid. Materials point to textures and textures to images, and each such index is checked
 * against the model's list before it is stored. Data that cannot be accepted ends in fail, while
 * things that can be worked around add a warning and go on. A material is built from its core
 * properties first, then its extension layers, and last the one uv transform chosen from all its
 * textures.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "platform/image/ImageCodec.h"

#include "platform/assets/GltfInternal.h"

namespace halocast::gltf_detail {

namespace {

// Extensions whose images come in formats other than PNG and JPEG.
bool declaresOtherImageFormats(const tinygltf::Model& model) {
    static const char* const kExtensions[] = {"KHR_texture_basisu", "EXT_texture_avif", "MSFT_texture_dds"};
    // Declaring the extension as used is enough; it need not be required. importImages asks this
    // to choose between a warning and an error for data it does not recognise.
    for (const std::string& used : model.extensionsUsed)
        for (const char* e : kExtensions)
            if (used == e) return true;
    return false;
}

// A value that is none of glTF's other two modes ends up as Repeat, which is also glTF's default.
GltfWrap wrapMode(int mode) {
    switch (mode) {
        case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE: return GltfWrap::ClampToEdge;
        case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT: return GltfWrap::MirroredRepeat;
    }
    return GltfWrap::Repeat;
}

// The texture `index` and coordinate set `texCoord` a reference names (-1 for none),
// checked; a set past the second is warned about and read as the first.
GltfTextureRef textureRef(const tinygltf::Model& model, int index, int texCoord, const std::string& who,
                          std::vector<std::string>& warnings) {
    // Any negative index means no texture. Returning before the coordinate set is looked at keeps
    // an absent texture from causing a warning.
    if (index < 0) return {};
    if (std::size_t(index) >= model.textures.size())
        fail(who + " refers to texture " + str(index) + ", but the file has " + str(model.textures.size()) +
             " texture(s)");
    // From here on the set is 0 or 1, which GltfMaterial::layered relies on when it combines the
    // sets. The texture itself is kept; only its coordinates change.
    if (texCoord < 0 || texCoord > 1) {
        warnings.push_back(who + " uses TEXCOORD_" + str(texCoord) +
                           "; only TEXCOORD_0 and TEXCOORD_1 are imported, so TEXCOORD_0 is used instead");
        texCoord = 0;
    }
    return {index, texCoord};
}
// Covers tinygltf's separate structs for plain, normal and occlusion textures, which share the
// index and texCoord members but no base class.
template <typename Info>
GltfTextureRef textureRef(const tinygltf::Model& model, const Info& info, const std::string& who,
                          std::vector<std::string>& warnings) {
    return textureRef(model, info.index, info.texCoord, who, warnings);
}

// The KHR_texture_transform of a texture reference as an affine map of our uvs (v up):
// glTF's uv' = offset + rotation(r) * scale * uv in its own uvs (v down), conjugated by
// the flip v -> 1 - v. Identity without the extension.
glm::mat3 uvTransformOf(const tinygltf::Value& t, const std::string& who) {
    if (!t.IsObject()) return glm::mat3(1.f);
    auto number = [&](const tinygltf::Value& v, const char* what) {
        if (!v.IsNumber() || !std::isfinite(v.GetNumberAsDouble()))
            fail(who + " has a texture transform " + what + " that is not a finite number");
        return float(v.GetNumberAsDouble());
    };
    // A missing member takes the fallback, but one that is present and malformed fails, so a
    // typing mistake in the file does not pass as the default.
    auto pair = [&](const char* name, glm::vec2 fallback) {
        if (!t.Has(name)) return fallback;
        const tinygltf::Value& v = t.Get(name);
        if (!v.IsArray() || v.ArrayLen() != 2)
            fail(who + " has a texture transform " + name + " that is not 2 numbers");
        return glm::vec2(number(v.Get(0), name), number(v.Get(1), name));
    };
    const glm::vec2 offset = pair("offset", glm::vec2(0)), scale = pair("scale", glm::vec2(1));
    const float r = t.Has("rotation") ? number(t.Get("rotation"), "rotation") : 0.f;
    // Column-major, acting on (u, v, 1): glTF's matrix T * R * S.
    const float c = std::cos(r), s = std::sin(r);
    // Each group of three numbers is a column, so the offset sits in the third one and is added to
    // u and v through the constant 1.
    const glm::mat3 translation(1, 0, 0, 0, 1, 0, offset.x, offset.y, 1);
    const glm::mat3 rotation(c, -s, 0, s, c, 0, 0, 0, 1);
    const glm::mat3 scaling(scale.x, 0, 0, 0, scale.y, 0, 0, 0, 1);
    const glm::mat3 flip(1, 0, 0, 0, -1, 0, 0, 1, 1);  // (u, v) -> (u, 1 - v), its own inverse
    // Applied from right to left: to glTF's v, scale, rotate, offset, and back to our v. With an
    // offset of (0, 0.25) alone, our v of 0.75 becomes 0.25, then 0.5, and returns as 0.5, so a
    // positive glTF offset lowers our v.
    return flip * translation * rotation * scaling * flip;
}

// For the core textures, whose extensions tinygltf keeps as a map; extension textures come as
// plain JSON values and use the overload above directly.
glm::mat3 uvTransformOf(const tinygltf::ExtensionMap& extensions, const std::string& who) {
    const auto it = extensions.find("KHR_texture_transform");
    if (it == extensions.end()) return glm::mat3(1.f);
    return uvTransformOf(it->second, who);
}

// A material extension's object (its JSON as tinygltf keeps it), or nullptr.
const tinygltf::Value* extensionOf(const tinygltf::Material& m, const char* name) {
    // An extension that is present but not an object counts as absent. The pointer leads into the
    // model's own data, so it is good only while the model lives.
    const auto it = m.extensions.find(name);
    return it != m.extensions.end() && it->second.IsObject() ? &it->second : nullptr;
}

// Number `key` of extension object `e`: `fallback` when absent; fails unless it is a
// finite number within [lo, hi].
float numberIn(const tinygltf::Value& e, const char* key, float fallback, double lo, double hi,
               const std::string& who) {
    if (!e.Has(key)) return fallback;
    const tinygltf::Value& v = e.Get(key);
    // The finiteness test is needed beside the bounds, since NaN compares false with both and
    // would slip through. Both ends of the range are allowed, and the fallback is returned without
    // being checked.
    if (!v.IsNumber() || !std::isfinite(v.GetNumberAsDouble()) || v.GetNumberAsDouble() < lo ||
        v.GetNumberAsDouble() > hi)
        fail(who + " has a " + key + " that is not a number in [" + std::to_string(lo) + ", " + std::to_string(hi) +
             "]");
    return float(v.GetNumberAsDouble());
}

// Texture reference `key` ({"index", "texCoord", "scale"}) of extension object `e`;
// its normal scale in `scale` when given. Appends its KHR_texture_transform object, if
// any, to `transforms`.
GltfTextureRef extensionTexture(const tinygltf::Model& model, const tinygltf::Value& e, const char* key,
                                const std::string& who, std::vector<std::string>& warnings,
                                std::vector<const tinygltf::Value*>& transforms, float* scale = nullptr) {
    // Without the key, `*scale` keeps whatever the caller had in it; with the key, it is always
    // set, to 1 when the file gives no scale.
    if (!e.Has(key)) return {};
    const tinygltf::Value& t = e.Get(key);
    const std::string of = who + " " + key;
    if (!t.IsObject() || !t.Has("index") || !t.Get("index").IsInt()) fail(of + " has no texture index");
    // An absent texCoord, or one that is not an integer, reads as set 0.
    const int texCoord = t.Has("texCoord") && t.Get("texCoord").IsInt() ? t.Get("texCoord").GetNumberAsInt() : 0;
    const GltfTextureRef ref = textureRef(model, t.Get("index").GetNumberAsInt(), texCoord, of, warnings);
    if (scale) *scale = numberIn(t, "scale", 1.f, -1e6, 1e6, of);
    // Only a pointer into the model is stored; importMaterials turns it into a matrix later. The
    // order of the calls is the order of the list, which matters there because the first transform
    // wins.
    if (t.Has("extensions") && t.Get("extensions").IsObject() && t.Get("extensions").Has("KHR_texture_transform"))
        transforms.push_back(&t.Get("extensions").Get("KHR_texture_transform"));
    return ref;
}

// An N-number factor; `fallback` when the file gives none.
template <std::size_t N>
glm::vec<N, float> factor(const std::vector<double>& v, glm::vec<N, float> fallback, const std::string& who) {
    if (v.empty()) return fallback;
    // Guards the copy below, which reads exactly N entries: a base colour of three numbers fails
    // here as "has 3 numbers, expected 4".
    if (v.size() != N) fail(who + " has " + str(v.size()) + " numbers, expected " + str(N));
    glm::vec<N, float> out;
    for (std::size_t i = 0; i < N; ++i) out[int(i)] = float(v[i]);
    return out;
}

}  // namespace

// Sizes are read from each image's header and held against both limits before any decoding, so an
// oversized image is refused without its pixels being unpacked. The buffer views must have been
// checked by the reader beforehand.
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
        // Borrowed from the reader or the model, never owned here. A buffer view takes precedence
        // over bytes tinygltf loaded, and having neither means the image's file could not be read.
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
            // Quotes only the findings that mention this image's URI. The test for an empty URI is
            // needed because an empty string is found in every line, which would quote them all.
            for (const std::string& line : lines(tinyWarnings))
                if (!src.uri.empty() && line.find(src.uri) != std::string::npos)
                    detail += (detail.empty() ? "" : "; ") + line;
            fail(who + ": cannot read the image file '" + src.uri + "'" + (detail.empty() ? "" : " (" + detail + ")"));
        }
        if (size == 0) fail(who + " is empty");
        const std::span<const std::uint8_t> data(bytes, size);
        const TextureHeader header = readTextureHeader(data);
        if (header.format == TextureHeader::Format::None) {
            if (!declaresOtherImageFormats(model))
                fail(who +
                     " is neither PNG, JPEG nor WebP data, and the model declares no extension for other formats");
            warnings.push_back(who + " is neither PNG, JPEG nor WebP data; it is not decoded");
            // The entry is still added, with its name and URI but no pixels; leaving it out would
            // shift every later image and make textures point to the wrong one.
            images.push_back(std::move(image));
            continue;
        }
        // Widened before multiplying: 65536 x 65536 is 4294967296, one more than 32 bits can hold.
        const std::uint64_t count = std::uint64_t(header.width) * std::uint64_t(header.height);
        if (count > limits.maxImagePixels)
            fail(who + " is " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                 " pixels, more than the limit of " + std::to_string(limits.maxImagePixels) + " pixels per image");
        // Compares with what is left of the budget rather than adding, so nothing can overflow.
        // With a limit of 100 and 70 used, 30 more pixels pass and 31 fail. The min stops the
        // subtraction from wrapping below zero should the total ever stand above the limit.
        if (count > limits.maxModelPixels - std::min(pixels, limits.maxModelPixels))
            fail(who + " (" + std::to_string(header.width) + "x" + std::to_string(header.height) +
                 ") brings the model's images to more than the limit of " + std::to_string(limits.maxModelPixels) +
                 " pixels");
        // The limit is capped at INT64_MAX before the cast, as a larger unsigned value would turn
        // negative.
        DecodedImage decoded = decodeImageAuto(data, who,
                                               std::int64_t(std::min<std::uint64_t>(limits.maxImagePixels,
                                                                                    std::uint64_t(INT64_MAX))));
        if (!decoded.error.empty()) fail(decoded.error);
        // Adds the size the decoder produced, not the one the header announced, and does so before
        // the image is moved into the result.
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
        // EXT_texture_webp names a WebP image in place of the core source (which, if any,
        // is a PNG or JPEG fallback).
        int source = src.source;
        // The extension's source replaces the core one whenever it is given, even if the core
        // source is usable. One that is not an integer is an error rather than a reason to fall
        // back.
        if (const auto webp = src.extensions.find("EXT_texture_webp");
            webp != src.extensions.end() && webp->second.IsObject() && webp->second.Has("source")) {
            const tinygltf::Value& v = webp->second.Get("source");
            if (!v.IsInt()) fail("texture " + str(i) + " has an EXT_texture_webp source that is not an image index");
            source = v.GetNumberAsInt();
        }
        // A negative source passes this check and is stored as it is: the texture keeps its place
        // in the list, without an image, and a warning says so.
        if (source >= 0 && std::size_t(source) >= model.images.size())
            fail("texture " + str(i) + " refers to image " + str(source) + ", but the file has " +
                 str(model.images.size()) + " image(s)");
        texture.image = source;
        if (source < 0) warnings.push_back("texture " + str(i) + " has no image in a format that can be decoded");
        // Without a sampler the texture keeps GltfTexture's own defaults for wrapping and
        // filtering.
        if (src.sampler >= 0) {
            if (std::size_t(src.sampler) >= model.samplers.size())
                fail("texture " + str(i) + " refers to sampler " + str(src.sampler) + ", but the file has " +
                     str(model.samplers.size()) + " sampler(s)");
            const tinygltf::Sampler& s = model.samplers[std::size_t(src.sampler)];
            texture.wrapU = wrapMode(s.wrapS);
            // Repeating, mirroring and clamping all treat v and 1 - v alike, so turning the uvs
            // over calls for no change of mode here.
            texture.wrapV = wrapMode(s.wrapT);
            // Every value other than NEAREST, including an unset one, gives linear magnification.
            texture.magFilter = s.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST ? GltfFilter::Nearest
                                                                               : GltfFilter::Linear;
            // One glTF value carries two choices, split here into a filter within a level and
            // whether mipmaps are used. The two NEAREST_MIPMAP modes become the same setting, so
            // how levels are blended is not kept. LINEAR_MIPMAP modes and an unset filter reach
            // the default case and leave GltfTexture's defaults alone.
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

namespace {

// What KHR_materials_clearcoat, KHR_materials_specular and KHR_materials_ior add to
// material `src` (`who` in messages); their textures' transforms are added to
// `extensionTransforms`.
void readLayers(const tinygltf::Model& model, const tinygltf::Material& src, const std::string& who, GltfMaterial& mat,
                std::vector<std::string>& warnings, std::vector<const tinygltf::Value*>& extensionTransforms) {
    // Each of the three blocks runs only if its extension is an object, so a material without them
    // keeps GltfMaterial's defaults. Inside a block, numberIn supplies the value for a missing
    // factor, here 0, which means no coat.
    if (const tinygltf::Value* e = extensionOf(src, "KHR_materials_clearcoat")) {
        const std::string of = who + " clear coat";
        mat.clearcoat = numberIn(*e, "clearcoatFactor", 0.f, 0, 1, of);
        mat.clearcoatRoughness = numberIn(*e, "clearcoatRoughnessFactor", 0.f, 0, 1, of);
        mat.clearcoatTexture = extensionTexture(model, *e, "clearcoatTexture", of, warnings, extensionTransforms);
        mat.clearcoatRoughnessTexture = extensionTexture(model, *e, "clearcoatRoughnessTexture", of, warnings,
                                                         extensionTransforms);
        // Passes the address of the normal scale, which is written only when the coat has a normal
        // texture.
        mat.clearcoatNormalTexture = extensionTexture(model, *e, "clearcoatNormalTexture", of, warnings,
                                                      extensionTransforms, &mat.clearcoatNormalScale);
    }
    if (const tinygltf::Value* e = extensionOf(src, "KHR_materials_specular")) {
        const std::string of = who + " specular";
        mat.specular = numberIn(*e, "specularFactor", 1.f, 0, 1, of);
        // The colour has a lower bound of 0 but no upper one, so components above 1 are accepted.
        // Length and type are checked first, as the loop reads three entries.
        if (e->Has("specularColorFactor")) {
            const tinygltf::Value& c = e->Get("specularColorFactor");
            if (!c.IsArray() || c.ArrayLen() != 3) fail(of + " has a specularColorFactor that is not 3 numbers");
            for (int k = 0; k < 3; ++k) {
                const tinygltf::Value& v = c.Get(k);
                if (!v.IsNumber() || !std::isfinite(v.GetNumberAsDouble()) || v.GetNumberAsDouble() < 0)
                    fail(of + " has a specularColorFactor that is not 3 numbers >= 0");
                mat.specularColor[k] = float(v.GetNumberAsDouble());
            }
        }
        mat.specularTexture = extensionTexture(model, *e, "specularTexture", of, warnings, extensionTransforms);
        mat.specularColorTexture = extensionTexture(model, *e, "specularColorTexture", of, warnings,
                                                    extensionTransforms);
    }
    if (const tinygltf::Value* e = extensionOf(src, "KHR_materials_ior")) {
        // This range still admits values between 0 and 1, which the next check refuses: 0.5 fails,
        // while 0, 1 and 1.5 pass.
        mat.ior = numberIn(*e, "ior", 1.5f, 0, 1e6, who + " index of refraction");
        // 0 is the specular-glossiness mode; anything else must be at least 1.
        if (mat.ior != 0 && mat.ior < 1) fail(who + " has an index of refraction below 1 (and not 0)");
    }
}

}  // namespace

std::vector<GltfMaterial> importMaterials(const tinygltf::Model& model, std::vector<std::string>& warnings) {
    std::vector<GltfMaterial> materials;
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const tinygltf::Material& src = model.materials[i];
        const std::string who = "material " + str(i);
        GltfMaterial mat;
        mat.name = src.name;
        const auto& pbr = src.pbrMetallicRoughness;
        mat.baseColorFactor = factor<4>(pbr.baseColorFactor, glm::vec4(1), who + " base colour factor");
        const GltfTextureRef base = textureRef(model, pbr.baseColorTexture, who + " base colour texture", warnings);
        mat.baseColorTexture = base.index, mat.baseColorTexCoord = base.texCoord;
        mat.metallic = float(pbr.metallicFactor);
        mat.roughness = float(pbr.roughnessFactor);
        mat.emissiveFactor = factor<3>(src.emissiveFactor, glm::vec3(0), who + " emissive factor");
        const GltfTextureRef emissive = textureRef(model, src.emissiveTexture, who + " emissive texture", warnings);
        mat.emissiveTexture = emissive.index, mat.emissiveTexCoord = emissive.texCoord;
        mat.doubleSided = src.doubleSided;
        mat.alphaCutoff = float(src.alphaCutoff);
        // A missing alpha mode counts as OPAQUE, glTF's default, and an unknown one is an error
        // instead of being drawn as something else.
        if (src.alphaMode == "OPAQUE" || src.alphaMode.empty()) {
            mat.alphaMode = GltfAlphaMode::Opaque;
        } else if (src.alphaMode == "MASK") {
            mat.alphaMode = GltfAlphaMode::Mask;
        } else if (src.alphaMode == "BLEND") {
            mat.alphaMode = GltfAlphaMode::Blend;
        } else {
            fail(who + " has alpha mode '" + src.alphaMode + "', expected OPAQUE, MASK or BLEND");
        }
        // The extension's presence alone makes the material unlit; its contents are not read.
        mat.unlit = src.extensions.count("KHR_materials_unlit") > 0;
        const auto strength = src.extensions.find("KHR_materials_emissive_strength");
        if (strength != src.extensions.end() && strength->second.IsObject() &&
            strength->second.Has("emissiveStrength")) {
            const tinygltf::Value& s = strength->second.Get("emissiveStrength");
            if (!s.IsNumber() || !std::isfinite(s.GetNumberAsDouble()) || s.GetNumberAsDouble() < 0)
                fail(who + " has an emissive strength that is not a number >= 0");
            // The strength has no field of its own and is multiplied into the factor, so this must
            // come after the factor is read. A factor of (1, 0.5, 0) with strength 4 becomes (4,
            // 2, 0), and values above 1 are therefore normal.
            mat.emissiveFactor *= float(s.GetNumberAsDouble());
        }
        const GltfTextureRef mr = textureRef(model, pbr.metallicRoughnessTexture, who + " metallic-roughness texture",
                                             warnings);
        mat.metallicRoughnessTexture = mr.index, mat.metallicRoughnessTexCoord = mr.texCoord;
        const GltfTextureRef normal = textureRef(model, src.normalTexture, who + " normal texture", warnings);
        mat.normalTexture = normal.index, mat.normalTexCoord = normal.texCoord;
        mat.normalScale = float(src.normalTexture.scale);
        const GltfTextureRef occlusion = textureRef(model, src.occlusionTexture, who + " occlusion texture", warnings);
        mat.occlusionTexture = occlusion.index, mat.occlusionTexCoord = occlusion.texCoord;
        mat.occlusionStrength = float(src.occlusionTexture.strength);
        if (!std::isfinite(mat.normalScale) || !std::isfinite(mat.occlusionStrength))
            fail(who + " has a normal scale or occlusion strength that is not a finite number");

        // The extensions' textures join the core ones in the choice of the one transform.
        std::vector<const tinygltf::Value*> extensionTransforms;
        // Has to run before the transform is chosen below, since it fills extensionTransforms.
        readLayers(model, src, who, mat, warnings, extensionTransforms);

        // One transform serves all of a material's textures: the base colour's, else the
        // first one that has one; a texture with another one is sampled with it anyway.
        {
            std::vector<glm::mat3> transforms;
            // The order of this array sets the precedence after the base colour: emissive,
            // metallic-roughness, normal, occlusion, and then the extension textures in the order
            // readLayers met them.
            const tinygltf::ExtensionMap* maps[] = {&pbr.baseColorTexture.extensions, &src.emissiveTexture.extensions,
                                                    &pbr.metallicRoughnessTexture.extensions,
                                                    &src.normalTexture.extensions, &src.occlusionTexture.extensions};
            // Only textures that carry the extension are entered, so one without it never counts
            // as different, though the chosen transform applies to it as well.
            for (const tinygltf::ExtensionMap* m : maps)
                if (m->count("KHR_texture_transform")) transforms.push_back(uvTransformOf(*m, who));
            for (const tinygltf::Value* t : extensionTransforms) transforms.push_back(uvTransformOf(*t, who));
            bool differs = false;
            // Compares exactly with the first matrix. Equal numbers in the file go through the
            // same arithmetic and give equal matrices, so repeating one transform on several
            // textures causes no warning.
            for (const glm::mat3& t : transforms) differs = differs || t != transforms.front();
            if (!transforms.empty()) mat.uvTransform = transforms.front();
            if (differs)
                warnings.push_back(who + " has textures with different texture transforms; all use the first one");
        }
        materials.push_back(mat);
    }
    return materials;
}

}  // namespace halocast::gltf_detail

namespace halocast {

// True when the material needs more than the plain core model with the first uv set. The sets are
// 0 or 1, so their bitwise OR is nonzero as soon as one texture uses the second; an occlusion
// texture on set 1 is enough. Clear coat textures do not count by themselves, since a clearcoat of
// 0 leaves no coat to show them. Comparing ior with 1.5f exactly works because 1.5 has an exact
// float value and is also what readLayers fills in.
bool GltfMaterial::layered() const {
    const int sets = baseColorTexCoord | emissiveTexCoord | metallicRoughnessTexCoord | normalTexCoord |
                     occlusionTexCoord | clearcoatTexture.texCoord | clearcoatRoughnessTexture.texCoord |
                     clearcoatNormalTexture.texCoord | specularTexture.texCoord | specularColorTexture.texCoord;
    return clearcoat > 0 || specular != 1 || specularTexture.index >= 0 || specularColor != glm::vec3(1) ||
           specularColorTexture.index >= 0 || ior != 1.5f || sets != 0;
}

}  // namespace halocast
