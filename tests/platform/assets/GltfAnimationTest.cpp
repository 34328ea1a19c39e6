// Animation import (values mirrored into our space) and sampleAnimation, on the clips of
// tests/fixtures/gltf/animated.gltf and on small clips built here.

#include "platform/assets/GltfModel.h"
#include "platform/scene/AnimationClip.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace halocast {
namespace {

// Checks how loadGltf turns glTF animation channels into an AnimationClip, and how sampleAnimation
// turns a clip and a time into a list of NodePose. The tests on animated.gltf share one model,
// parsed on first use and only read afterwards. The two parameterised suites sample its first
// clip, look a node up by name and compare the pose with a value worked out by hand. The
// slerpShortest and SampleAnimation tests build their quaternions and clips in code, so they need
// no model.
std::string fixture(const std::string& name) { return std::string(HALOCAST_FIXTURES) + "/gltf/" + name; }

// The function-local static loads the file once, on the first call; the reference stays valid for
// the rest of the tests.
const GltfModel& animated() {
    static const GltfModel model = loadGltf(fixture("animated.gltf"));
    return model;
}

// The first match wins, and its index is the number that channels and poses carry in `node`.
// ADD_FAILURE does not stop the test, so the caller goes on with -1.
int nodeNamed(const GltfModel& model, const std::string& name) {
    for (std::size_t i = 0; i < model.nodes.size(); ++i)
        if (model.nodes[i].name == name) return int(i);
    ADD_FAILURE() << "no node named " << name;
    return -1;
}

// The pointer leads into the caller's vector, so that vector must outlive it. A null result means
// that no channel animates the node; callers ASSERT on it before reading.
const NodePose* poseOf(const std::vector<NodePose>& poses, int node) {
    for (const NodePose& p : poses)
        if (p.node == node) return &p;
    return nullptr;
}

void expectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << "x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << "y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << "z";
}

// sin 45 = cos 45, about 0.7071: both the parts of a quarter-turn quaternion and those of a
// direction turned by 45 degrees.
const float kHalf = std::sqrt(0.5f);

TEST(GltfAnimationImport, ChannelsAreImportedInOurSpace) {
    const GltfModel& model = animated();
    ASSERT_EQ(model.animations.size(), 1u);
    const AnimationClip& clip = model.animations[0];
    EXPECT_EQ(clip.name, "Motion");
    EXPECT_FLOAT_EQ(clip.duration, 4.0f);
    // Six channels in the file; the one animating morph weights is not imported.
    ASSERT_EQ(clip.channels.size(), 5u);

    const AnimationChannel& slider = clip.channels[0];
    EXPECT_EQ(slider.node, nodeNamed(model, "Slider"));
    EXPECT_EQ(slider.path, AnimationPath::Translation);
    EXPECT_EQ(slider.interpolation, AnimationInterpolation::Linear);
    EXPECT_EQ(slider.times, (std::vector<float>{0, 1, 2}));
    ASSERT_EQ(slider.vectors.size(), 3u);
    expectNear(slider.vectors[1], {2, 0, 0});  // glTF (-2, 0, 0)
    // Keys go into `vectors` or `rotations` according to the path; the other list stays empty.
    EXPECT_TRUE(slider.rotations.empty());

    const AnimationChannel& stepper = clip.channels[1];
    EXPECT_EQ(stepper.path, AnimationPath::Scale);
    EXPECT_EQ(stepper.interpolation, AnimationInterpolation::Step);
    expectNear(stepper.vectors[2], {3, 3, 3});  // scales are not mirrored

    const AnimationChannel& spinner = clip.channels[2];
    EXPECT_EQ(spinner.path, AnimationPath::Rotation);
    ASSERT_EQ(spinner.rotations.size(), 2u);
    // glTF (0, -s, 0, -s) mirrored to (x, -y, -z, w).
    EXPECT_NEAR(spinner.rotations[1].y, kHalf, 1e-6f);
    // The sign is kept as stored. q and -q are the same rotation, so choosing the shorter way
    // round is left to the sampling.
    EXPECT_NEAR(spinner.rotations[1].w, -kHalf, 1e-6f);

    // CUBICSPLINE keeps its value keys and plays them linearly.
    const AnimationChannel& cubic = clip.channels[3];
    EXPECT_EQ(cubic.interpolation, AnimationInterpolation::Linear);
    // A CUBICSPLINE key stores in-tangent, value and out-tangent, so two keys hold six entries; a
    // size of 2 shows that the tangents were dropped.
    ASSERT_EQ(cubic.vectors.size(), 2u);
    expectNear(cubic.vectors[0], {0, 0, 0});
    expectNear(cubic.vectors[1], {4, 0, 0});
}

TEST(GltfAnimationImport, SimplificationsAreReportedAsWarnings) {
    const auto& w = animated().warnings;
    const auto has = [&](const std::string& text) {
        return std::any_of(w.begin(), w.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("animation 0 channel 3 is CUBICSPLINE")) << "cubic-spline warning missing";
    EXPECT_TRUE(has("animation 0 channel 5 animates 'weights'")) << "weights warning missing";
    // rfind with position 0 can only match at the very start, which makes this a "starts with"
    // test.
    for (const std::string& line : w) EXPECT_EQ(line.rfind(fixture("animated.gltf") + ": ", 0), 0u) << line;
}

TEST(GltfAnimationSample, OnePosePerAnimatedNodeWithOnlyItsAnimatedProperties) {
    const GltfModel& model = animated();
    const auto poses = sampleAnimation(model.animations[0], 0.5, false);
    ASSERT_EQ(poses.size(), 5u);
    // Strictly rising node numbers prove both the order and that no node appears twice.
    for (std::size_t i = 1; i < poses.size(); ++i) EXPECT_LT(poses[i - 1].node, poses[i].node);
    const NodePose* slider = poseOf(poses, nodeNamed(model, "Slider"));
    ASSERT_NE(slider, nullptr);
    // A property without a channel must stay unset rather than hold a default, so that a caller
    // can tell it from an animated one and keep the node's own value.
    EXPECT_TRUE(slider->translation.has_value());
    EXPECT_FALSE(slider->rotation.has_value());
    EXPECT_FALSE(slider->scale.has_value());
    const NodePose* stepper = poseOf(poses, nodeNamed(model, "Stepper"));
    ASSERT_NE(stepper, nullptr);
    EXPECT_TRUE(stepper->scale.has_value());
    EXPECT_FALSE(stepper->translation.has_value());
}

// One row of the table below. `name` becomes part of the test's name, so it must be unique and
// made of letters and digits; `expected` is in our space, after mirroring.
struct VectorCase {
    const char* name;
    const char* node;
    double time;
    bool loop;
    glm::vec3 expected;
};

void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.node << " at " << c.time << (c.loop ? " looped" : ""); }

class SampledVector : public ::testing::TestWithParam<VectorCase> {};

TEST_P(SampledVector, MatchesTheKeys) {
    const GltfModel& model = animated();
    const VectorCase& c = GetParam();
    // Looping wraps the time into the 4 s clip: 5.0 becomes 1.0, -3.5 becomes 0.5 and 4.0 becomes
    // 0. Without looping it is clamped, so -1 samples 0 s and 40 samples 4 s.
    const auto poses = sampleAnimation(model.animations[0], c.time, c.loop);
    const NodePose* pose = poseOf(poses, nodeNamed(model, c.node));
    ASSERT_NE(pose, nullptr);
    // Each node in the table has either its translation or its scale animated. For one with both,
    // only the translation would be compared.
    const std::optional<glm::vec3>& value = pose->translation ? pose->translation : pose->scale;
    ASSERT_TRUE(value.has_value());
    expectNear(*value, c.expected);
}

// Slider: (0,0,0) (2,0,0) (2,4,0) at 0, 1, 2 s, linear. Stepper: scale 1, 2, 3 at 0, 1,
// 2 s, step. Cubic: (0,0,0) at 0 s, (4,0,0) at 4 s. The clip lasts 4 s.
INSTANTIATE_TEST_SUITE_P(Keys, SampledVector,
                         ::testing::Values(VectorCase{"LinearBetweenFirstKeys", "Slider", 0.5, false, {1, 0, 0}},
                                           VectorCase{"LinearBetweenLaterKeys", "Slider", 1.5, false, {2, 2, 0}},
                                           VectorCase{"LinearOnAKey", "Slider", 1.0, false, {2, 0, 0}},
                                           VectorCase{"LinearHoldsAfterItsLastKey", "Slider", 3.0, false, {2, 4, 0}},
                                           VectorCase{"ClampedBeforeTheStart", "Slider", -1.0, false, {0, 0, 0}},
                                           VectorCase{"LoopWrapsPastTheEnd", "Slider", 5.0, true, {2, 0, 0}},
                                           VectorCase{"LoopWrapsNegativeTime", "Slider", -3.5, true, {1, 0, 0}},
                                           VectorCase{"StepHoldsTheKeyBefore", "Stepper", 0.999, false, {1, 1, 1}},
                                           VectorCase{"StepTakesTheKeyItReaches", "Stepper", 1.0, false, {2, 2, 2}},
                                           VectorCase{"StepBetweenKeys", "Stepper", 1.75, false, {2, 2, 2}},
                                           VectorCase{"StepAfterTheLastKey", "Stepper", 3.5, false, {3, 3, 3}},
                                           VectorCase{"CubicPlaysValueKeysLinearly", "Cubic", 2.0, false, {2, 0, 0}},
                                           VectorCase{"EndOfClipWithoutLoop", "Cubic", 4.0, false, {4, 0, 0}},
                                           VectorCase{"EndOfClipLoopedIsTheStart", "Cubic", 4.0, true, {0, 0, 0}},
                                           VectorCase{"ClampedPastTheEnd", "Cubic", 40.0, false, {4, 0, 0}}),
                         [](const ::testing::TestParamInfo<VectorCase>& info) { return std::string(info.param.name); });

struct RotationCase {
    const char* name;
    const char* node;
    double time;
    glm::vec3 forward;  // where the sampled rotation takes +Z
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.node << " at " << c.time; }

class SampledRotation : public ::testing::TestWithParam<RotationCase> {};

// Spinner at 1 s shows the sign handling: its keys are (0, 0, 0, 1) and (0, s, 0, -s), whose dot
// product is negative. Taking the second as (0, -s, 0, s) gives -90 degrees about Y, so halfway is
// -45 degrees and +Z goes to (-s, 0, s).
TEST_P(SampledRotation, TurnsForwardAsExpected) {
    const GltfModel& model = animated();
    const RotationCase& c = GetParam();
    const auto poses = sampleAnimation(model.animations[0], c.time, false);
    const NodePose* pose = poseOf(poses, nodeNamed(model, c.node));
    ASSERT_NE(pose, nullptr);
    ASSERT_TRUE(pose->rotation.has_value());
    EXPECT_NEAR(glm::length(*pose->rotation), 1.0f, 1e-5f);
    // Looser than the default, because a normalised short has steps of 1/32767, about 3e-5, which
    // is already coarser than 1e-5.
    expectNear(*pose->rotation * glm::vec3(0, 0, 1), c.forward, 1e-4f);
}

// Spinner: identity to glTF +90 degrees about Y over 2 s (its last key stored negated),
// which in our space turns +Z toward -X. Nodder: identity to +90 degrees about X over
// 4 s from normalised shorts; an X rotation is the same in both spaces.
INSTANTIATE_TEST_SUITE_P(
    Keys, SampledRotation,
    ::testing::Values(RotationCase{"SpinnerStart", "Spinner", 0.0, {0, 0, 1}},
                      RotationCase{"SpinnerHalfwayTakesTheShorterArc", "Spinner", 1.0, {-kHalf, 0, kHalf}},
                      RotationCase{"SpinnerEnd", "Spinner", 2.0, {-1, 0, 0}},
                      RotationCase{"NormalisedShortsHalfway", "Nodder", 2.0, {0, -kHalf, kHalf}},
                      RotationCase{"NormalisedShortsEnd", "Nodder", 4.0, {0, -1, 0}}),
    [](const ::testing::TestParamInfo<RotationCase>& info) { return std::string(info.param.name); });

// Takes +Z to (sin d, 0, cos d), so the tests can read the angle off the turned vector.
glm::quat aboutY(float degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0)); }

TEST(SlerpShortest, OppositeSignsOfOneRotationStayPut) {
    const glm::quat q = aboutY(60);
    const glm::quat mid = slerpShortest(q, -q, 0.5f);
    expectNear(mid * glm::vec3(0, 0, 1), q * glm::vec3(0, 0, 1));
}

TEST(SlerpShortest, InterpolatesTheAngleUniformly) {
    const glm::quat a = aboutY(10);
    const glm::quat b = aboutY(130);
    // 0.25 is the telling value: it must give 10 + 30 = 40 degrees. A normalised linear blend
    // agrees with slerp at 0, 0.5 and 1 but would fall about 2 degrees short here.
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        const glm::quat q = slerpShortest(a, b, t);
        expectNear(q * glm::vec3(0, 0, 1), aboutY(10 + 120 * t) * glm::vec3(0, 0, 1), 1e-5f);
    }
}

TEST(SlerpShortest, NearlyEqualRotationsStayUnitLength) {
    const glm::quat a = aboutY(20);
    // The cosine between these two is 1 to float precision, where the plain slerp formula divides
    // by a sine of almost zero.
    const glm::quat b = aboutY(20.001f);
    const glm::quat q = slerpShortest(a, b, 0.5f);
    EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
    expectNear(q * glm::vec3(0, 0, 1), aboutY(20.0005f) * glm::vec3(0, 0, 1), 1e-5f);
}

TEST(SampleAnimation, ClipWithoutDurationSamplesItsFirstKeys) {
    AnimationClip clip;
    AnimationChannel c;
    c.node = 7;
    c.path = AnimationPath::Translation;
    c.times = {0};
    c.vectors = {{1, 2, 3}};
    clip.channels.push_back(c);
    // No duration is set on the clip, and wrapping by a length of zero would give NaN. Looped or
    // not, 12.5 s must give the only key.
    for (bool loop : {false, true}) {
        const auto poses = sampleAnimation(clip, 12.5, loop);
        ASSERT_EQ(poses.size(), 1u);
        EXPECT_EQ(poses[0].node, 7);
        expectNear(*poses[0].translation, {1, 2, 3});
    }
}

TEST(SampleAnimation, ChannelsOfOneNodeMergeIntoOnePose) {
    AnimationClip clip;
    clip.duration = 2;
    AnimationChannel move;
    move.node = 3;
    move.path = AnimationPath::Translation;
    move.times = {0, 2};
    move.vectors = {{0, 0, 0}, {0, 4, 0}};
    AnimationChannel turn;
    turn.node = 3;
    turn.path = AnimationPath::Rotation;
    turn.interpolation = AnimationInterpolation::Step;
    turn.times = {0, 1};
    turn.rotations = {aboutY(0), aboutY(90)};
    clip.channels = {move, turn};
    // Each channel is sampled by its own keys and mode: the move is 3/4 of the way from 0 to 4,
    // giving 3, while the stepped turn has held its 90 degrees since 1 s and takes +Z to +X.
    const auto poses = sampleAnimation(clip, 1.5, false);
    ASSERT_EQ(poses.size(), 1u);
    expectNear(*poses[0].translation, {0, 3, 0});
    expectNear(*poses[0].rotation * glm::vec3(0, 0, 1), {1, 0, 0});
    EXPECT_FALSE(poses[0].scale.has_value());
}

}  // namespace
}  // namespace halocast
