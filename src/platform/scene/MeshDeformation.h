#pragma once
// How a mesh moves with a skeleton and morph targets (as a glTF model gives them): plain
// CPU data in Halocast's space, shared by the renderers of one mesh. The drawing applies
// it to the renderer's bind-pose mesh whenever the pose or the weights change.
//
// Morph targets: vertex v of the morphed mesh is p[v] + sum_k weight_k * positions_k[v]
// (normals likewise, then normalised). Skin: the morphed vertex is then moved by up to
// four joints, sum_i weights[v][i] * J(joints[v][i]) * inverseBind[joint] * p, where J is
// the joint object's object -> world matrix; the result is taken back into the
// renderer's object space. A weight sum other than 1 is normalised; an all-zero one
// leaves the vertex in place.

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace halocast {

struct MorphTarget {
    std::vector<glm::vec3> positions;  // per vertex, or empty
    std::vector<glm::vec3> normals;    // per vertex, or empty
};

struct MeshDeformation {
    // Skin: per vertex of the mesh (both empty without a skin).
    std::vector<glm::uvec4> joints;  // indices into the renderer's joint list
    std::vector<glm::vec4> weights;
    std::vector<glm::mat4> inverseBind;  // per joint
    std::vector<MorphTarget> targets;
    bool skinned() const { return !joints.empty(); }
};

}  // namespace halocast
