// The head path's syntax and interpolation, and a mouse drag that is no click.

#include "platform/xr/HeadsetStandIn.h"

#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <map>

using namespace halocast;

namespace {

TEST(HeadKey, ParsesYawPitchAtFrame) {
    auto [frame, pose] = parseHeadKey("90,-12.5@25");
    EXPECT_EQ(frame, 25);
    EXPECT_FLOAT_EQ(pose.yaw, 90);
    EXPECT_FLOAT_EQ(pose.pitch, -12.5);
    // Each text breaks the form differently: a missing pitch or frame, words for numbers, a
    // negative frame, empty numbers. "90,10@3z" and "nan,0@1" matter because common number parsers
    // stop quietly at the z and accept nan.
    for (const char* bad : {"90@3", "90,10", "a,b@1", "90,10@-1", "90,10@x", "90,10@3z", ",@1", "nan,0@1"})
        EXPECT_THROW(parseHeadKey(bad), std::invalid_argument) << bad;
}

TEST(HeadPath, InterpolatesBetweenKeysAndHoldsOutside) {
    HeadsetStandIn h;
    h.addKey(10, {0, 0});
    h.addKey(20, {90, -20});
    // Frame 15 is halfway between the keys, giving 45 and -10; frame 18 is 0.8 of the way, giving
    // 72 and -16. Frames 0 and 99 lie outside and take the nearest key's pose.
    const std::map<long, std::pair<float, float>> want{{0, {0, 0}},     {10, {0, 0}},    {15, {45, -10}},
                                                       {18, {72, -16}}, {20, {90, -20}}, {99, {90, -20}}};
    for (auto [frame, yp] : want) {
        EXPECT_NEAR(h.poseAt(frame).yaw, yp.first, 1e-4) << frame;
        EXPECT_NEAR(h.poseAt(frame).pitch, yp.second, 1e-4) << frame;
    }
}

// Stands for the window: events by frame.
struct FakeWindow : InputSource {
    std::map<long, InputSample> events;
    void poll(long frame, InputSample& s) override {
        // A frame without an entry leaves the sample as it came.
        if (auto it = events.find(frame); it != events.end()) s = it->second;
    }
};

struct Drag : ::testing::Test {
    test::TestEngine e;
    // Shared with the drag input, so events added by a test after the constructor are still seen.
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
    HeadsetStandIn head;
    // The engine polls the window only through HeadDragInput, which decides what the scene sees
    // and turns head. No keys are added to head, so its pose comes from dragging alone.
    Drag() { e->input().addSource(std::make_shared<HeadDragInput>(window, head)); }
    void down(long f) { window->events[f].pressed.push_back(Key::Mouse0); }
    void up(long f) { window->events[f].released.push_back(Key::Mouse0); }
    void move(long f, float dx, float dy) {
        window->events[f].mouseDeltaX = dx;
        window->events[f].mouseDeltaY = dy;
    }
    // Runs `n` frames; counts the frames in which the scene saw a press.
    int pressesSeen(int n) {
        int seen = 0;
        for (int i = 0; i < n; ++i) {
            e.frames(1);
            // Either query counts, but a frame in which both are true adds one.
            if (e->input().mouseButtonDown(0) || e->input().buttonDown("Fire1")) ++seen;
        }
        return seen;
    }
};

TEST_F(Drag, ADragTurnsTheHeadAndIsNeverAPressForTheScene) {
    down(1);
    move(2, 12, 0);
    move(3, 28, -8);
    up(4);
    EXPECT_EQ(pressesSeen(8), 0);
    // Both moves count in full, 12 + 28 = 40 pixels; the drag threshold takes nothing off.
    EXPECT_NEAR(head.poseAt(0).yaw, (12 + 28) * head.dragDegreesPerPixel, 1e-4);
    EXPECT_NEAR(head.poseAt(0).pitch, -8 * head.dragDegreesPerPixel, 1e-4);
}

// The press of frame 1 is held back, since it could still become a drag, and reaches the scene
// when the button comes up in frame 3.
TEST_F(Drag, AClickWithoutMotionReachesTheSceneOnce) {
    down(1);
    move(2, 1, 1);  // a tremble below the drag threshold
    up(3);
    int pressFrame = -1, seen = 0;
    for (int i = 0; i < 6; ++i) {
        e.frames(1);
        // The engine is new, so i is also the number of the frame just run.
        if (e->input().buttonDown("Fire1")) ++seen, pressFrame = i;
    }
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(pressFrame, 3);
    EXPECT_FALSE(e->input().mouseButton(0)) << "the click's button stays down";
    // The one-pixel tremble must not turn the head either.
    EXPECT_FLOAT_EQ(head.poseAt(0).yaw, 0);
}

}  // namespace
