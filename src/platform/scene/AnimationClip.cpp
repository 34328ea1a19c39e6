/*
 * Evaluates keyframe clips at a point in time. sampleAnimation() first brings the time into the
 * clip's range, then samples each channel and merges the results into one pose per node. The
 * samplers share findSpan(), which picks the two keys around the time, and differ in how they
 * blend them. They index the value arrays without bounds checks, so wellFormed() must have passed
 * first.
 */
#include "platform/scene/AnimationClip.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <map>

namespace halocast {

glm::quat slerpShortest(const glm::quat& a, const glm::quat& b, float t) {
    glm::quat to = b;
    float cosTheta = glm::dot(a, b);
    // q and -q are the same rotation, so negating one end changes the path taken but not where it
    // arrives.
    if (cosTheta < 0) {
        to = -b;
        cosTheta = -cosTheta;
    }
    // Nearly parallel: sin(theta) is too small to divide by; a normalised lerp is exact
    // to float precision there.
    if (cosTheta > 0.9995f) {
        return glm::normalize(
            glm::quat(a.w + (to.w - a.w) * t, a.x + (to.x - a.x) * t, a.y + (to.y - a.y) * t, a.z + (to.z - a.z) * t));
    }
    const float theta = std::acos(std::min(cosTheta, 1.0f));
    const float sinTheta = std::sin(theta);
    // theta is the angle between the quaternions, half the turn between the rotations. For a
    // quarter turn and t = 0.5, theta is 0.785 and both weights are 0.383 / 0.707 = 0.541.
    const float wa = std::sin((1 - t) * theta) / sinTheta;
    const float wb = std::sin(t * theta) / sinTheta;
    return glm::normalize(
        glm::quat(wa * a.w + wb * to.w, wa * a.x + wb * to.x, wa * a.y + wb * to.y, wa * a.z + wb * to.z));
}

namespace {

// The key interval holding `time`: keys i and i + 1 and the fraction between them.
// Before the first key and after the last, both keys are that end key.
struct KeySpan {
    std::size_t first = 0;
    std::size_t second = 0;
    float fraction = 0;
};

// Needs times in non-decreasing order for the binary search. An empty list gives key 0, which
// callers must not read.
KeySpan findSpan(const std::vector<float>& times, float time) {
    KeySpan span;
    if (times.empty() || time <= times.front()) return span;
    if (time >= times.back()) {
        span.first = span.second = times.size() - 1;
        return span;
    }
    // First key strictly after `time`; the one before it is at or before `time`.
    const auto after = std::upper_bound(times.begin(), times.end(), time);
    // The time lies strictly between the first and last keys here, so a key before and a key after
    // exist. With keys 0, 1 and 3, time 1.5 gives keys 1 and 2 and fraction 0.25. At a time shared
    // by several keys, the last of them becomes the first end.
    span.second = std::size_t(after - times.begin());
    span.first = span.second - 1;
    const float t0 = times[span.first];
    const float t1 = times[span.second];
    span.fraction = t1 > t0 ? (time - t0) / (t1 - t0) : 0.0f;
    return span;
}

glm::vec3 sampleVector(const AnimationChannel& c, float time) {
    const KeySpan s = findSpan(c.times, time);
    // Step holds the earlier key. Equal indices mean the time is at or beyond an end, where there
    // is nothing to blend.
    if (c.interpolation == AnimationInterpolation::Step || s.first == s.second) return c.vectors[s.first];
    return glm::mix(c.vectors[s.first], c.vectors[s.second], s.fraction);
}

glm::quat sampleRotation(const AnimationChannel& c, float time) {
    const KeySpan s = findSpan(c.times, time);
    if (c.interpolation == AnimationInterpolation::Step || s.first == s.second) return c.rotations[s.first];
    return slerpShortest(c.rotations[s.first], c.rotations[s.second], s.fraction);
}

std::vector<float> sampleWeights(const AnimationChannel& c, float time) {
    const KeySpan s = findSpan(c.times, time);
    const auto n = std::size_t(c.weightCount);
    // Weights lie key by key in one array, so key 3 of a channel with 2 weights starts at element
    // 6.
    std::vector<float> out(c.weights.begin() + std::ptrdiff_t(s.first * n),
                           c.weights.begin() + std::ptrdiff_t(s.first * n + n));
    if (c.interpolation == AnimationInterpolation::Step || s.first == s.second) return out;
    for (std::size_t k = 0; k < n; ++k) out[k] += (c.weights[s.second * n + k] - out[k]) * s.fraction;
    return out;
}

bool wellFormed(const AnimationChannel& c) {
    if (c.times.empty()) return false;
    if (c.path == AnimationPath::Weights)
        return c.weightCount > 0 && c.weights.size() == c.times.size() * std::size_t(c.weightCount);
    if (c.path == AnimationPath::Rotation) return c.rotations.size() == c.times.size();
    return c.vectors.size() == c.times.size();
}

}  // namespace

std::vector<NodePose> sampleAnimation(const AnimationClip& animation, double time, bool loop) {
    const double duration = animation.duration;
    double t = time;
    // A NaN or infinite time would get through the range steps below as NaN or reach the key
    // search, so it counts as 0.
    if (!std::isfinite(t)) t = 0;
    if (duration <= 0) {
        t = 0;
    } else if (loop) {
        // fmod keeps the sign of the time: with a duration of 2, -0.5 stays -0.5 and the next line
        // turns it into 1.5.
        t = std::fmod(t, duration);
        if (t < 0) t += duration;
        // fmod of a value just below a multiple of duration can round up to duration.
        if (t >= duration) t = 0;
    } else {
        t = std::clamp(t, 0.0, duration);
    }
    const float at = float(t);

    // The map joins the channels of one node and gives the result its order by node index.
    std::map<int, NodePose> poses;
    for (const AnimationChannel& c : animation.channels) {
        assert(wellFormed(c) && "sampleAnimation: a channel needs one value per key time");
        // Where assertions are compiled out, a malformed channel is skipped. This comes before the
        // map access, so it does not create an empty pose for its node.
        if (!wellFormed(c)) continue;
        NodePose& pose = poses[c.node];
        pose.node = c.node;
        switch (c.path) {
            case AnimationPath::Translation: pose.translation = sampleVector(c, at); break;
            case AnimationPath::Rotation: pose.rotation = sampleRotation(c, at); break;
            case AnimationPath::Scale: pose.scale = sampleVector(c, at); break;
            case AnimationPath::Weights: pose.weights = sampleWeights(c, at); break;
        }
    }
    std::vector<NodePose> result;
    result.reserve(poses.size());
    for (auto& [node, pose] : poses) result.push_back(pose);
    return result;
}

}  // namespace halocast
