#include "platform/scene/Transform.h"

#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>
#include <ostream>

using namespace halocast;

namespace {

void expectVec(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

struct EulerCase {
    const char* name;
    Vec3 euler;
    Vec3 forward;  // where +Z ends up
    Vec3 up;       // where +Y ends up
};
HALOCAST_PRINT_AS_NAME(EulerCase)

class EulerOrder : public ::testing::TestWithParam<EulerCase> {};

TEST_P(EulerOrder, AppliesRollThenPitchThenYaw) {
    const auto& c = GetParam();
    const Quat q = quatFromEuler(c.euler);
    expectVec(q * Vec3(0, 0, 1), c.forward);
    expectVec(q * Vec3(0, 1, 0), c.up);
    // Reads back the same angles in [0, 360).
    const Vec3 back = eulerFromQuat(q);
    const Quat again = quatFromEuler(back);
    expectVec(again * Vec3(0, 0, 1), c.forward);
    expectVec(again * Vec3(0, 1, 0), c.up);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(back[i], 0.0f);
        EXPECT_LT(back[i], 360.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Transform, EulerOrder,
    ::testing::Values(
        // Positive yaw turns +Z toward +X (left-handed, clockwise seen from above).
        EulerCase{"Yaw90", {0, 90, 0}, {1, 0, 0}, {0, 1, 0}},
        // Positive pitch turns +Z down toward -Y.
        EulerCase{"Pitch90", {90, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        // Roll keeps forward and turns +Y toward -X.
        EulerCase{"Roll90", {0, 0, 90}, {0, 0, 1}, {-1, 0, 0}},
        // Roll first, then pitch, then yaw: roll 90 then yaw 90 leaves up at (0,0,1)·… = yawed (-1,0,0) → (0,0,1).
        EulerCase{"RollThenYaw", {0, 90, 90}, {1, 0, 0}, {0, 0, 1}},
        // Pitch 30 then yaw 90: forward yawed from (0,-0.5,0.866) to (0.866,-0.5,0).
        EulerCase{"PitchThenYaw", {30, 90, 0}, {0.8660254f, -0.5f, 0}, {0.5f, 0.8660254f, 0}},
        // Negative angles read back wrapped (-90 yaw == 270).
        EulerCase{"NegativeYaw", {0, -90, 0}, {-1, 0, 0}, {0, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Transform, EulerReadsBackWithinZeroTo360) {
    const Vec3 e = eulerFromQuat(quatFromEuler({-10, -20, -30}));
    expectVec(e, {350, 340, 330}, 1e-3f);
    expectVec(eulerFromQuat(quatFromEuler({0, 360, 0})), {0, 0, 0}, 1e-3f);
}

TEST(Transform, ParentChildWorldValuesAndKeepLocalAttach) {
    test::TestEngine e;
    SceneObject& parent = e->createObject("Parent");
    parent.transform().setLocalPosition({10, 0, 0});
    parent.transform().setLocalEulerAngles({0, 90, 0});
    parent.transform().setLocalScale({2, 2, 2});
    SceneObject& child = e->createObject("Child");
    child.transform().setLocalPosition({0, 0, 1});

    // Keep-local attach: local values stay, world values follow the parent.
    child.setParent(&parent, false);
    expectVec(child.transform().localPosition(), {0, 0, 1});
    expectVec(child.transform().position(), {12, 0, 0});  // +Z of a parent yawed 90 is +X, scaled 2
    expectVec(child.transform().forward(), {1, 0, 0});
    expectVec(child.transform().lossyScale(), {2, 2, 2});

    // World setters go through the parent.
    child.transform().setPosition({10, 4, 0});
    expectVec(child.transform().localPosition(), {0, 2, 0});
    child.transform().setRotation(Quat(1, 0, 0, 0));
    expectVec(child.transform().forward(), {0, 0, 1});

    // World-stays re-parenting keeps the world pose.
    const Vec3 before = child.transform().position();
    child.setParent(nullptr, true);
    expectVec(child.transform().position(), before);
    EXPECT_EQ(child.parent(), nullptr);
    EXPECT_EQ(e->scene().find("Child"), &child);
}

TEST(Transform, LookAtWithUpHint) {
    test::TestEngine e;
    SceneObject& o = e->createObject("Eye");
    o.transform().setPosition({1, 1, 1});
    o.transform().lookAt({1, 1, 5});
    expectVec(o.transform().forward(), {0, 0, 1});
    expectVec(o.transform().right(), {1, 0, 0});
    o.transform().lookAt({4, 1, 1});
    expectVec(o.transform().forward(), {1, 0, 0});
    expectVec(o.transform().right(), {0, 0, -1});
    // Up hint decides the roll.
    o.transform().lookAt({1, 1, 5}, {1, 0, 0});
    expectVec(o.transform().up(), {1, 0, 0});
    // Looking straight up with the default hint still gives an orthonormal frame.
    o.transform().lookAt({1, 9, 1});
    expectVec(o.transform().forward(), {0, 1, 0});
    EXPECT_NEAR(glm::dot(o.transform().up(), o.transform().forward()), 0.0f, 1e-5f);
}

TEST(Transform, RotateAboutLocalOrWorldAxis) {
    test::TestEngine e;
    SceneObject& o = e->createObject("Spinner");
    o.transform().setEulerAngles({0, 90, 0});  // forward +X, right -Z
    Transform& t = o.transform();
    t.rotate({1, 0, 0}, 90, Space::Self);  // pitch about its own right axis (-Z world)
    expectVec(t.forward(), {0, -1, 0});
    t.setEulerAngles({0, 90, 0});
    t.rotate({1, 0, 0}, 90, Space::World);  // about world +X: forward (+X) stays
    expectVec(t.forward(), {1, 0, 0});
    expectVec(t.up(), {0, 0, 1});
}

}  // namespace
