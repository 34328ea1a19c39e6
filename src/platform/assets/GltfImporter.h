#pragma once
// The glTF importer: a parsed tinygltf model turned into a GltfModel, in steps that each
// check what they read (references, counts, limits) before they use it. Not part of the
// public interface, which is GltfModel.h.
//
// Steps, in the order run() takes them, and the file each lives in:
//   required extensions                                 GltfModel.cpp
//   vertex and index counts against the limits          GltfMeshes.cpp
//   buffer views (EXT_meshopt_compression decoded)      GltfAccessors.cpp
//   images, textures, materials                         GltfMaterials.cpp
//   meshes and primitives                               GltfMeshes.cpp, GltfAttributes.cpp,
//                                                       GltfNormals.cpp, GltfDraco.cpp
//   cameras, lights                                     GltfCamerasAndLights.cpp
//   skins, nodes (instances), scenes                    GltfNodes.cpp
//   animations                                          GltfAnimations.cpp
//
// Failure: every check throws Invalid (GltfInternal.h); warnings are collected for
// takeWarnings().

#include <optional>
#include <string>
#include <vector>

#include "platform/assets/GltfInternal.h"

namespace halocast::gltf_detail {

class Importer {
public:
    // `model` and `tinyWarnings` (tinygltf's warning text) must outlive the importer.
    Importer(const tinygltf::Model& model, const GltfLoadOptions& options, const std::string& tinyWarnings)
        : m_(model), accessors_(model), options_(options), tinyWarnings_(tinyWarnings) {}

    // Runs every step once; call once.
    GltfModel run();

    std::vector<std::string> takeWarnings() { return std::move(warnings_); }

private:
    const tinygltf::Model& m_;
    AccessorReader accessors_;
    GltfLoadOptions options_;
    const std::string& tinyWarnings_;
    GltfModel out_;
    std::vector<std::string> warnings_;
    bool targetWarned_ = false;
    bool dracoWarned_ = false;

    // What the primitives, animations and mesh instances have asked for so far
    // (GltfLimits; instances count against the node limit).
    std::size_t vertices_ = 0, indices_ = 0, keys_ = 0, instances_ = 0;

    // The element count accessor `index` declares; 0 for an index that is not one (the
    // reader reports that).
    bool isAccessor(int index) const { return index >= 0 && std::size_t(index) < m_.accessors.size(); }
    std::size_t declaredCount(int index) const {
        return isAccessor(index) ? m_.accessors[std::size_t(index)].count : 0;
    }

    // Adds `n` to `total`, failing when it would pass `limit`.
    static void spend(std::size_t& total, std::size_t n, std::size_t limit, const char* what, const std::string& who) {
        if (n > limit || total > limit - n)
            fail(who + " brings the model's " + what + " to more than the limit of " + str(limit));
        total += n;
    }

    void warn(const std::string& text) { warnings_.push_back(text); }

    // ---- GltfModel.cpp ----
    void checkRequiredExtensions();

    // ---- meshes and primitives (GltfMeshes.cpp) ----
    void countMeshes();
    void importMeshes();
    std::optional<GltfPrimitive> importPrimitive(const tinygltf::Primitive& src, const std::string& who);
    GltfPrimitive finishPrimitive(GltfPrimitive& prim, const tinygltf::Primitive& src, bool fileNormals, bool) const;
    void checkMaterialRef(int material, const std::string& who) const;
    void readIndexList(GltfPrimitive& prim, int accessor, int mode, const std::string& who) const;

    // ---- vertex attributes and morph targets (GltfAttributes.cpp) ----
    void readPositions(GltfPrimitive& prim, int accessor, const std::string& who) const;
    void readNormals(GltfPrimitive& prim, int accessor, const std::string& who) const;
    void readSkin(GltfPrimitive& prim, int jointsAccessor, int weightsAccessor, const std::string& who) const;
    void readTargets(GltfPrimitive& prim, const tinygltf::Primitive& src, const std::string& who);
    void readTangents(GltfPrimitive& prim, int accessor, const std::string& who) const;
    void readUvs(GltfPrimitive& prim, int accessor0, int accessor1, const std::string& who) const;
    void readUvSet(std::vector<glm::vec2>& uv, std::size_t n, int set, int accessor, const std::string& who) const;
    void readColors(GltfPrimitive& prim, int accessor, const std::string& who) const;

    // ---- KHR_draco_mesh_compression (GltfDraco.cpp) ----
    void fromDraco(GltfPrimitive& prim, const DracoPrimitive& d, const std::string& who) const;

    // ---- normals the file does not have (GltfNormals.cpp) ----
    void generateNormals(GltfPrimitive& prim) const;

    // ---- skins, nodes and scenes (GltfNodes.cpp) ----
    void importSkins();
    void importNodes();
    void readNodeExtensions(const tinygltf::Node& src, const std::string& who, GltfNode& node);
    void readInstances(const tinygltf::Value& attributes, const std::string& who, GltfNode& node);
    void checkNodeDepths() const;
    void importScenes();

    // ---- cameras and KHR_lights_punctual (GltfCamerasAndLights.cpp) ----
    void importCameras();
    void importLights();

    // ---- animations (GltfAnimations.cpp) ----
    void importAnimations();
    std::optional<AnimationChannel> importChannel(const tinygltf::Animation& anim,
                                                  const tinygltf::AnimationChannel& src, const std::string& who);
    bool readChannelTarget(const tinygltf::AnimationChannel& src, const std::string& who, AnimationChannel& channel);
    bool readInterpolation(const tinygltf::AnimationSampler& sampler, const std::string& who,
                           AnimationChannel& channel);
    void readKeyTimes(const tinygltf::AnimationSampler& sampler, const std::string& who, AnimationChannel& channel);
    bool readWeightKeys(const tinygltf::AnimationSampler& sampler, const std::string& who, std::size_t perKey,
                        std::size_t valueSlot, AnimationChannel& channel);
    void readRotationKeys(const tinygltf::AnimationSampler& sampler, const std::string& who, std::size_t perKey,
                          std::size_t valueSlot, AnimationChannel& channel) const;
    void readVectorKeys(const tinygltf::AnimationSampler& sampler, const std::string& who, std::size_t perKey,
                        std::size_t valueSlot, AnimationChannel& channel) const;
};

}  // namespace halocast::gltf_detail
