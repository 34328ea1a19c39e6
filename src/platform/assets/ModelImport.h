#pragma once
// Imports a glTF model as scene objects: one child object per node (named after it),
// a MeshRenderer per node with a mesh (its primitives as sub-meshes, materials on the
// "standard" shader, "unlit" for KHR_materials_unlit), and an Animator on `parent` that
// plays the file's animations on those objects following game time. Skinned and
// morphed meshes get their MeshDeformation; textures of data (metallic-roughness,
// normal, occlusion) are sampled linear.
//
// What the file holds that is not imported or simplified (GltfModel::warnings) is
// logged as info lines "warning: <file>: <what>", each line once per model.
//
// The file is read and checked completely here, on the CPU, before any GPU work: a
// broken file throws AssetError "<file>: <what is wrong>" and leaves `parent` as it was.

#include <filesystem>

namespace halocast {

class Engine;
class SceneObject;

void importModel(Engine& engine, SceneObject& parent, const std::filesystem::path& file);

}  // namespace halocast
