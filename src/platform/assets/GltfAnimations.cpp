// The importer's animation step: clips with their channels, key times and values.

#include "platform/assets/GltfImporter.h"

#include <algorithm>

namespace halocast::gltf_detail {

// Turns each glTF animation into one AnimationClip in out_. Per channel, importChannel resolves
// the target, the interpolation and the key times, then hands the sampler's output to the reader
// for weights, rotations or vectors. A channel that cannot be played comes back as nullopt and is
// left out, while malformed data goes to fail. The nodes must already be in out_, since channel
// targets are checked against out_.nodes.
void Importer::importAnimations() {
    for (std::size_t i = 0; i < m_.animations.size(); ++i) {
        const tinygltf::Animation& src = m_.animations[i];
        AnimationClip anim;
        anim.name = src.name;
        for (std::size_t c = 0; c < src.channels.size(); ++c) {
            const std::string who = "animation " + str(i) + " channel " + str(c);
            if (auto channel = importChannel(src, src.channels[c], who)) {
                // The key times are in order and not empty by now (see readKeyTimes), so back()
                // exists and is the channel's end. The clip lasts as long as its longest channel:
                // ends at 1.5 s and 2 s give 2 s. A late first key does not shorten it, as time
                // counts from 0.
                anim.duration = std::max(anim.duration, channel->times.back());
                anim.channels.push_back(std::move(*channel));
            }
        }
        // Added even when no channel was kept, so a clip's index equals the animation's index in
        // the file.
        out_.animations.push_back(std::move(anim));
    }
}

// A channel with its keys in our space; nullopt (with a warning) for one that animates
// what is not imported or has no target.
std::optional<AnimationChannel> Importer::importChannel(const tinygltf::Animation& anim,
                                                        const tinygltf::AnimationChannel& src, const std::string& who) {
    AnimationChannel channel;
    // Comes first because channel.path decides below how the output is counted and read. A channel
    // dropped here is not charged against the key limit, and its sampler is not looked at.
    if (!readChannelTarget(src, who, channel)) return std::nullopt;
    if (src.sampler < 0 || std::size_t(src.sampler) >= anim.samplers.size())
        fail(who + " refers to sampler " + str(src.sampler) + ", but the animation has " + str(anim.samplers.size()) +
             " sampler(s)");
    const tinygltf::AnimationSampler& sampler = anim.samplers[std::size_t(src.sampler)];
    const bool cubic = readInterpolation(sampler, who, channel);
    readKeyTimes(sampler, who, channel);

    const std::size_t keys = channel.times.size();
    // Elements of the output accessor per key. With CUBICSPLINE, 5 keys need 15 elements, and the
    // value of key 2 is element 2 * 3 + 1 = 7; otherwise element 2 is the value of key 2.
    const std::size_t perKey = cubic ? 3 : 1;
    // For CUBICSPLINE each key stores in-tangent, value, out-tangent.
    const std::size_t valueSlot = cubic ? 1 : 0;
    // The count the output accessor declares, checked before it is read.
    if (const std::size_t declared = declaredCount(sampler.output);
        channel.path != AnimationPath::Weights && isAccessor(sampler.output) && declared != keys * perKey)
        fail(who + " has " + str(declared) + " values for " + str(keys) + " key times");
    // Each path fills its own array of the channel: weights, rotations or vectors. Weights were
    // left out of the count check above because their count also depends on the number of morph
    // targets, which readWeightKeys finds out.
    if (channel.path == AnimationPath::Weights) {
        if (!readWeightKeys(sampler, who, perKey, valueSlot, channel)) return std::nullopt;
    } else if (channel.path == AnimationPath::Rotation) {
        readRotationKeys(sampler, who, perKey, valueSlot, channel);
    } else {
        readVectorKeys(sampler, who, perKey, valueSlot, channel);
    }
    return channel;
}

// The animated property and node; false (with a warning) for a property that is not
// imported or a channel without a target node.
bool Importer::readChannelTarget(const tinygltf::AnimationChannel& src, const std::string& who,
                                 AnimationChannel& channel) {
    if (src.target_path == "translation") {
        channel.path = AnimationPath::Translation;
    } else if (src.target_path == "rotation") {
        channel.path = AnimationPath::Rotation;
    } else if (src.target_path == "scale") {
        channel.path = AnimationPath::Scale;
    } else if (src.target_path == "weights") {
        channel.path = AnimationPath::Weights;
    } else {
        warn(who + " animates '" + src.target_path + "', which is not imported");
        return false;
    }
    // The target node is optional in glTF, so its absence costs only this channel; an index past
    // the end is an error.
    if (src.target_node < 0) {
        warn(who + " has no target node; skipped");
        return false;
    }
    if (std::size_t(src.target_node) >= out_.nodes.size())
        fail(who + " targets node " + str(src.target_node) + ", but the file has " + str(out_.nodes.size()) +
             " node(s)");
    channel.node = src.target_node;
    return true;
}

// The sampler's interpolation; true for CUBICSPLINE, which is played as LINEAR between
// its keys.
bool Importer::readInterpolation(const tinygltf::AnimationSampler& sampler, const std::string& who,
                                 AnimationChannel& channel) {
    // glTF's default is LINEAR, so an empty string counts as that.
    if (sampler.interpolation == "LINEAR" || sampler.interpolation.empty()) {
        channel.interpolation = AnimationInterpolation::Linear;
    } else if (sampler.interpolation == "STEP") {
        channel.interpolation = AnimationInterpolation::Step;
    } else if (sampler.interpolation == "CUBICSPLINE") {
        // The stored mode no longer tells that the output has three elements per key. Only the
        // return value does, and the caller must use it to step over the tangents.
        channel.interpolation = AnimationInterpolation::Linear;
        warn(who + " is CUBICSPLINE; it is played as LINEAR between its keys (tangents are ignored)");
        return true;
    } else {
        fail(who + " has interpolation '" + sampler.interpolation + "', expected LINEAR, STEP or CUBICSPLINE");
    }
    return false;
}

// The key times: within the limit of keys, at least one, none negative, in order.
void Importer::readKeyTimes(const tinygltf::AnimationSampler& sampler, const std::string& who,
                            AnimationChannel& channel) {
    // Charged by the declared count, before the times are read. keys_ is a member, so the limit
    // covers the channels together, and a sampler used by two channels counts twice.
    spend(keys_, declaredCount(sampler.input), options_.limits.maxAnimationKeys, "animation keys", who);
    channel.times = accessors_.readFloats(sampler.input,
                                          {"times of " + who, {TINYGLTF_TYPE_SCALAR}, {TINYGLTF_COMPONENT_TYPE_FLOAT}});
    if (channel.times.empty()) fail(who + " has no keys");
    // Equal neighbours are accepted: 0, 0.5, 0.5 passes, while 0, 0.5, 0.4 fails at key 2.
    for (std::size_t k = 1; k < channel.times.size(); ++k)
        if (channel.times[k] < channel.times[k - 1])
            fail(who + ": key time " + str(k) + " (" + std::to_string(channel.times[k]) +
                 " s) is earlier than the one before it");
    // Looking at the first key is enough once the order is established, as it is the smallest.
    if (channel.times.front() < 0) fail(who + " has a negative key time");
}

// Morph target weights, one per target of the node's mesh and key; false (with a
// warning) when the mesh has no morph targets.
bool Importer::readWeightKeys(const tinygltf::AnimationSampler& sampler, const std::string& who, std::size_t perKey,
                              std::size_t valueSlot, AnimationChannel& channel) {
    const std::size_t keys = channel.times.size();
    // readChannelTarget checked this index against out_.nodes, so the line relies on out_.nodes
    // having no more entries than m_.nodes.
    const tinygltf::Node& node = m_.nodes[std::size_t(channel.node)];
    std::size_t targets = 0;
    // The first primitive speaks for the whole mesh, since glTF wants the same number of targets
    // in all primitives of a mesh. A node without a mesh, a mesh index out of range or a mesh
    // without primitives leaves the count at 0, which ends in the warning below.
    if (node.mesh >= 0 && std::size_t(node.mesh) < m_.meshes.size() &&
        !m_.meshes[std::size_t(node.mesh)].primitives.empty())
        targets = m_.meshes[std::size_t(node.mesh)].primitives.front().targets.size();
    if (targets == 0) {
        warn(who + " animates 'weights' of node " + str(channel.node) + ", whose mesh has no morph targets; skipped");
        return false;
    }
    // Weights are single numbers, so 4 keys and 2 targets need 8 of them, or 24 with CUBICSPLINE.
    // An index that is no accessor passes here and is left to the reader to report.
    if (const std::size_t declared = declaredCount(sampler.output);
        isAccessor(sampler.output) && declared != keys * perKey * targets)
        fail(who + " has " + str(declared) + " weights for " + str(keys) + " key times and " + str(targets) +
             " morph targets");
    const auto f = accessors_.readFloats(sampler.output,
                                         {"values of " + who,
                                          {TINYGLTF_TYPE_SCALAR},
                                          {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE,
                                           TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_SHORT,
                                           TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}});
    // Repeated on the values really read, because the indexing below depends on this size.
    if (f.size() != keys * perKey * targets)
        fail(who + " has " + str(f.size()) + " weights for " + str(keys) + " key times and " + str(targets) +
             " morph targets");
    channel.weightCount = int(targets);
    // The result is flat: target t of key k lands at k * weightCount + t. With CUBICSPLINE and 2
    // targets, target 1 of key 1 is read from (1 * 3 + 1) * 2 + 1 = 9, as each tangent or value is
    // a group of one number per target.
    for (std::size_t k = 0; k < keys; ++k)
        for (std::size_t t = 0; t < targets; ++t) channel.weights.push_back(f[(k * perKey + valueSlot) * targets + t]);
    return true;
}

// Rotation keys, mirrored and unit length; a zero quaternion is an error.
void Importer::readRotationKeys(const tinygltf::AnimationSampler& sampler, const std::string& who, std::size_t perKey,
                                std::size_t valueSlot, AnimationChannel& channel) const {
    const std::size_t keys = channel.times.size();
    std::size_t components = 0;
    const auto f = accessors_.readFloats(sampler.output,
                                         {"values of " + who,
                                          {TINYGLTF_TYPE_VEC4},
                                          {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE,
                                           TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_SHORT,
                                           TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}},
                                         &components);
    // f holds four floats per quaternion. The match keeps the largest index used below, (keys - 1)
    // * perKey + valueSlot, within the data.
    if (f.size() / 4 != keys * perKey)
        fail(who + " has " + str(f.size() / 4) + " values for " + str(keys) + " key times");
    for (std::size_t k = 0; k < keys; ++k) {
        const float* q = &f[(k * perKey + valueSlot) * 4];
        // glTF stores x, y, z, w, but this constructor takes w first.
        glm::quat r(q[3], q[0], q[1], q[2]);
        // Tested before normalising, as a zero quaternion has no direction to keep. Other lengths
        // are accepted and scaled to 1, which also evens out the rounding of keys stored as bytes
        // or shorts.
        if (glm::length(r) == 0) fail(who + ": key " + str(k) + " is a rotation quaternion of length 0");
        channel.rotations.push_back(mirrorRotation(glm::normalize(r)));
    }
}

// Translation keys (mirrored) or scale keys (as stored).
void Importer::readVectorKeys(const tinygltf::AnimationSampler& sampler, const std::string& who, std::size_t perKey,
                              std::size_t valueSlot, AnimationChannel& channel) const {
    const std::size_t keys = channel.times.size();
    const auto v = accessors_.readVec3(sampler.output, "values of " + who);
    if (v.size() != keys * perKey) fail(who + " has " + str(v.size()) + " values for " + str(keys) + " key times");
    for (std::size_t k = 0; k < keys; ++k) {
        const glm::vec3 value = v[k * perKey + valueSlot];
        // A translation is a position and changes with the mirrored space; a scale holds factors
        // along the axes, which mirroring must not turn negative.
        channel.vectors.push_back(channel.path == AnimationPath::Translation ? mirrorPoint(value) : value);
    }
}

}  // namespace halocast::gltf_detail
