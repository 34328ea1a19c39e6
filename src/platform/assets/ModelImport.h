#pragma once
// Imports a glTF model as scene objects: one child object per node (named after it),
// a MeshRenderer per node with a mesh (its primitives as sub-meshes, materials on the
// "standard" shader, "standard_extended" for those with a clear coat, specular, index of
// refraction or a texture on the second uv set, "unlit" for KHR_materials_unlit; a
// primitive without a material gets glTF's default: white, metallic 1, roughness 1), and
// an Animator on `parent` that plays the file's animations on those objects following
// game time. Skinned and morphed meshes get their MeshDeformation; textures of data
// (metallic-roughness, normal, occlusion, clear coat, specular strength) are sampled
// linear.
//
// A node with mesh instances (EXT_mesh_gpu_instancing) draws its mesh on one child
// object per instance, "instance 0", "instance 1", ..., and not itself. A node's camera
// and light (KHR_lights_punctual) sit on a child object named after the camera or light
// ("camera<i>", "light<i>" when it has no name), turned half round +Y so that our +Z is
// glTF's -Z: a disabled Camera (field of view, clip planes, orthographic size as the
// file has them; a scene file uses it through "placeAt"), a Light of the extension's
// kind, cone and range with the inverse-square falloff and its intensity in our units
// (lux and candela divided by pi).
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
