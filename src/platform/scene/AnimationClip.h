#pragma once
// Keyframe clips (as the glTF importer makes them) and their evaluation at a point in
// time.
//
// Values are in Halocast's space (left-handed, +X right, +Y up, +Z forward): the glTF
// importer has already mirrored them (translation x negated, rotation (x, y, z, w)
// stored as (x, -y, -z, w)). Plain CPU data; the Animator component applies a sampled
// pose to the scene objects made from the clip's nodes.

#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace halocast {

enum class AnimationPath { Translation, Rotation, Scale, Weights };

// CUBICSPLINE channels are imported as Linear on their value keys (their tangents are
// dropped); the importer records a warning when it does so.
enum class AnimationInterpolation { Linear, Step };

// One animated property of one node. `times` are seconds, non-decreasing, at least one.
// Translation and Scale channels fill `vectors`, Rotation channels fill `rotations`
// (unit quaternions); the filled array has exactly times.size() entries. Weights
// channels (morph target weights of the node's mesh) fill `weights` with
// times.size() x weightCount values, key by key.
struct AnimationChannel {
    int node = -1;  // index of the clip node it drives (the Animator's targets[node])
    AnimationPath path = AnimationPath::Translation;
    AnimationInterpolation interpolation = AnimationInterpolation::Linear;
    std::vector<float> times;
    std::vector<glm::vec3> vectors;
    std::vector<glm::quat> rotations;
    std::vector<float> weights;
    int weightCount = 0;
};

struct AnimationClip {
    std::string name;
    std::vector<AnimationChannel> channels;
    // The last key time over all channels, in seconds; 0 for a clip without keys.
    float duration = 0;
};

// The sampled local TRS of one animated node; a property the clip does not animate is
// empty and keeps whatever value the node has.
struct NodePose {
    int node = -1;
    std::optional<glm::vec3> translation;
    std::optional<glm::quat> rotation;
    std::optional<glm::vec3> scale;
    std::optional<std::vector<float>> weights;  // morph target weights
};

// Evaluates every channel of `animation` at `time` seconds and returns one pose per
// animated node, ordered by node index. With `loop`, time wraps into [0, duration)
// (negative times too), so time == duration samples the first keys; without it, time is
// clamped to [0, duration]. Before a channel's first key it holds the first value,
// after its last key the last value. Linear channels interpolate translation and scale
// component-wise and rotations by spherical interpolation along the shorter arc; Step
// channels hold the value of the last key at or before the time.
std::vector<NodePose> sampleAnimation(const AnimationClip& animation, double time, bool loop);

// Spherical interpolation from `a` (t = 0) to `b` (t = 1) along the shorter arc, i.e. b
// is negated first when the two lie in opposite hemispheres. Result is normalised.
glm::quat slerpShortest(const glm::quat& a, const glm::quat& b, float t);

}  // namespace halocast
