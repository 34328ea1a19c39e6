#include "platform/scene/Animator.h"

#include "platform/assets/GltfModel.h"
#include "platform/assets/ModelImport.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

using namespace halocast;

namespace {

// An imported model's clip drives its objects from game time: at a fixed capture frame
// rate frame i shows the clip at i / rate seconds, whatever real time passed.
TEST(Animator, FollowsGameTimeAtTheCaptureFrameRate) {
    test::TestEngine e;
    const auto file = std::filesystem::path(HALOCAST_FIXTURES) / "gltf/animated.gltf";
    SceneObject& root = e->createObject("Model");
    importModel(*e, root, file);
    auto* anim = root.getComponent<Animator>();
    ASSERT_NE(anim, nullptr);
    SceneObject* slider = root.find("Slider");
    SceneObject* stepper = root.find("Stepper");
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(stepper, nullptr);

    const GltfModel model = loadGltf(file.string());
    e->time().setCaptureFramerate(25);
    for (int frame = 0; frame < 30; ++frame) {
        e.frames(1, /*real seconds=*/0.37);  // slow real frames change nothing
        // The update of frame `frame` posed the clip at frame / 25 s.
        const auto poses = sampleAnimation(model.animations[0], frame / 25.0, true);
        for (const auto& p : poses) {
            if (p.node == 0) {
                const Vec3 got = slider->transform().localPosition();
                EXPECT_NEAR(got.x, p.translation->x, 1e-5f) << "frame " << frame;
                EXPECT_NEAR(got.y, p.translation->y, 1e-5f) << "frame " << frame;
                EXPECT_NEAR(got.z, p.translation->z, 1e-5f) << "frame " << frame;
            }
            if (p.node == 1) {
                EXPECT_NEAR(stepper->transform().localScale().x, p.scale->x, 1e-6f) << "frame " << frame;
            }
        }
    }
    // A copy of the model plays on its own objects, not the original's.
    SceneObject& copy = e->instantiate(root);
    copy.setName("Copy");
    root.setActive(false);
    const Vec3 before = slider->transform().localPosition();
    e.frames(3);
    EXPECT_EQ(slider->transform().localPosition(), before);
    EXPECT_NE(copy.find("Slider")->transform().localPosition(), before);
}

}  // namespace
