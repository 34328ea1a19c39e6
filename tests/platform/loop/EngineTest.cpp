/*
 * Steps a whole engine frame by frame and checks what happens in which frame. Recorder components
 * and the Backend append to one shared journal and stamp each entry with the frame count, so one
 * vector comparison proves both order and timing. Tests build their objects first, then run
 * frames, then read the journal, counters or logged errors. Time and Input are also tested alone,
 * with a hand-moved clock and scripted events.
 */
#include "platform/loop/Engine.h"
#include "platform/loop/NullBackend.h"

#include "platform/loop/Routine.h"
#include "platform/scene/Camera.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace halocast;

namespace {

// Appends "<name>.<hook>@<frame>" for every hook it sees; optionally throws in one hook.
struct Recorder : Component {
    // Not owned. A component added to an active object wakes inside addComponent, before the
    // caller can set this, so null is a normal state and note() then records nothing.
    std::vector<std::string>* journal = nullptr;
    std::string name = "r";
    std::string throwIn;  // hook name that throws
    int updates = 0;

    void note(const std::string& hook) {
        // Recorded before the throw below, so a failing hook still leaves its entry in the
        // journal.
        if (journal) journal->push_back(name + "." + hook + "@" + std::to_string(engine().time().frameCount()));
        if (hook == throwIn) throw std::runtime_error("boom in " + hook);
    }
    void onWake() override { note("wake"); }
    void onStart() override { note("start"); }
    void onUpdate() override {
        ++updates;
        note("update");
    }
    void onLateUpdate() override { note("late"); }
    void onGui() override { note("gui"); }
    void onDestroy() override { note("destroy"); }
    void ping() { note("ping"); }

    static void registerType(TypeBuilder<Recorder>& t) {
        t.field("name", &Recorder::name).operation("ping", &Recorder::ping);
    }
};

// Turns each camera draw into a journal entry. The journal is borrowed and must outlive the engine
// that holds this backend.
struct Backend : NullBackend {
    std::vector<std::string>* journal;
    explicit Backend(std::vector<std::string>* j) : journal(j) {}
    void renderCamera(Engine& e, Camera& c) override {
        journal->push_back("render:" + c.object().name() + "@" + std::to_string(e.time().frameCount()));
    }
};

struct Fixture : ::testing::Test {
    std::vector<std::string> journal;  // outlives the engine: onDestroy hooks write to it
    test::TestEngine e;
    Fixture() { e->types().add<Recorder>("Recorder"); }
    Recorder& recorder(SceneObject& o, std::string name) {
        auto& r = o.addComponent<Recorder>();
        r.journal = &journal;
        r.name = std::move(name);
        return r;
    }
};

// A zero delay does not call ping at once: it runs within the next frame, between the updates and
// the late updates. Each stamp is 0 because the frame count goes up only when the frame is over.
TEST_F(Fixture, FrameRunsStepsInOrder) {
    e->setRenderBackend(std::make_unique<Backend>(&journal));
    SceneObject& o = e->createObject("O");
    auto& r = recorder(o, "r");
    auto& cam = o.addComponent<Camera>();
    (void)cam;
    journal.clear();  // wake happened at addComponent (object in the active scene)
    r.invoke("ping", 0);
    e.frames(1);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"r.start@0", "r.update@0", "r.ping@0", "r.late@0", "render:O@0", "r.gui@0"}));
    EXPECT_EQ(e->time().frameCount(), 1);
}

// Votes on drawing: a skip leaves out the cameras and the GUI pass, one vote to draw wins
// over any skip, and each frame starts without votes.
struct Voter : Component {
    std::vector<int> votes;  // per frame: 0 skip, 1 draw, -1 no vote
    void onLateUpdate() override {
        const auto f = std::size_t(engine().time().frameCount());
        if (f < votes.size() && votes[f] >= 0) engine().voteDrawing(votes[f] == 1);
    }
    static void registerType(TypeBuilder<Voter>&) {}
};

TEST_F(Fixture, DrawingVotesDecideWhetherAFrameIsDrawn) {
    e->types().add<Voter>("Voter");
    e->setRenderBackend(std::make_unique<Backend>(&journal));
    SceneObject& o = e->createObject("O");
    auto& r = recorder(o, "r");
    o.addComponent<Camera>();
    auto& a = o.addComponent<Voter>();
    auto& b = o.addComponent<Voter>();
    // By frame: 0 has two skips, not drawn; 1 and 2 have one skip and one draw in either order,
    // drawn; 3 has no vote, drawn by default; 4 has a lone skip, not drawn.
    a.votes = {0, 0, 1, -1, 0};
    b.votes = {0, 1, 0, -1, -1};
    (void)r;
    journal.clear();
    e.frames(5);
    std::vector<std::string> drawn;
    for (const auto& j : journal)
        if (j.rfind("render:", 0) == 0 || j.rfind("r.gui", 0) == 0) drawn.push_back(j);
    EXPECT_EQ(drawn,
              (std::vector<std::string>{"render:O@1", "r.gui@1", "render:O@2", "r.gui@2", "render:O@3", "r.gui@3"}));
    // Logic ran in every frame, drawn or not.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "r.late@0") +
                  std::count(journal.begin(), journal.end(), "r.late@4"),
              2);
}

// Waking happens inside loadScene, before any frame. destroy() takes effect late: frame 1 still
// updates the object, which makes two updates, and onDestroy comes last.
TEST_F(Fixture, WakeAtLoadStartBeforeFirstUpdateAndDestroyAtEndOfFrame) {
    auto scene = std::make_unique<Scene>();
    auto o = e->createDetached("O");
    auto& r = o->addComponent<Recorder>();
    r.journal = &journal;
    scene->addRoot(o);
    EXPECT_TRUE(journal.empty());  // nothing wakes before the scene becomes active
    e->loadScene(std::move(scene));
    EXPECT_EQ(journal, (std::vector<std::string>{"r.wake@0"}));
    e.frames(1);
    e->destroy(o.get());
    e.frames(1);
    EXPECT_EQ(journal.back(), "r.destroy@1");
    EXPECT_EQ(r.updates, 2);  // it updated in the frame it was destroyed in
}

// After two frames the count already stands at 2, so the wake is stamped 2. It runs inside
// setActive(true), not at the next frame, and the two inactive frames gave no updates.
TEST_F(Fixture, InactiveObjectsWakeWhenActivated) {
    SceneObject& o = e->createObject("O");
    o.setActive(false);
    auto& r = recorder(o, "r");
    e.frames(2);
    EXPECT_TRUE(journal.empty());
    o.setActive(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"r.wake@2"}));
    e.frames(1);
    EXPECT_EQ(r.updates, 1);
}

// An exception ends one hook call of one component. The failing component is not switched off, so
// three frames give three errors, each naming object, type, hook and message.
TEST_F(Fixture, ThrowingHookFailsOnlyItsOwnFrameStep) {
    SceneObject& a = e->createObject("A");
    SceneObject& b = e->createObject("B");
    auto& bad = recorder(a, "bad");
    bad.throwIn = "update";
    auto& good = recorder(b, "good");
    e.frames(3);
    EXPECT_EQ(good.updates, 3);
    EXPECT_EQ(bad.updates, 3);  // tried again every frame
    // Its late update still ran each frame: only the failing hook ends.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "bad.late@2"), 1);
    const auto errs = e.errors();
    ASSERT_EQ(errs.size(), 3u);
    EXPECT_EQ(errs[0], "A Recorder.update: boom in update");
}

TEST_F(Fixture, DisabledComponentsGetNoHooks) {
    SceneObject& o = e->createObject("O");
    auto& r = recorder(o, "r");
    r.enabled = false;
    e.frames(2);
    EXPECT_EQ(r.updates, 0);
    r.enabled = true;
    e.frames(1);
    EXPECT_EQ(r.updates, 1);
}

// Routines -----------------------------------------------------------------------------

struct Stepper : Component {
    std::vector<std::string> seen;
    static void registerType(TypeBuilder<Stepper>&) {}
    // Goes through three kinds of wait in turn. The suspended coroutine reaches seen through this,
    // so the component must stay alive while the routine can still be resumed.
    Routine run() {
        seen.push_back("begin@" + std::to_string(engine().time().frameCount()));
        co_await nextFrame();
        seen.push_back("next@" + std::to_string(engine().time().frameCount()));
        co_await endOfFrame();
        seen.push_back("end@" + std::to_string(engine().time().frameCount()));
        co_await seconds(0.5);
        seen.push_back("half@" + std::to_string(engine().time().frameCount()));
    }
    Routine forever() {
        for (;;) {
            seen.push_back("tick@" + std::to_string(engine().time().frameCount()));
            co_await nextFrame();
        }
    }
    Routine failing() {
        // Waiting first puts the throw into a step that the scheduler resumes, not into the
        // startRoutine call.
        co_await nextFrame();
        throw std::runtime_error("routine broke");
    }
};

struct Routines : Fixture {
    Routines() { e->types().add<Stepper>("Stepper"); }
};

// The first step has run by the time startRoutine returns, before any frame. Eight frames cover
// frames 0 to 7, and a finished routine leaves the scheduler's count.
TEST_F(Routines, WaitsFollowTheFrameAndGameTime) {
    SceneObject& o = e->createObject("O");
    auto& s = o.addComponent<Stepper>();
    e->time().setCaptureFramerate(10);  // 0.1 s of game time per frame
    s.startRoutine(s.run());
    EXPECT_EQ(s.seen, (std::vector<std::string>{"begin@0"}));
    e.frames(8);
    // next frame: frame 1; end of that frame: frame 1; 0.5 s after frame 1 (t=0.1) → t=0.6: frame 6.
    EXPECT_EQ(s.seen, (std::vector<std::string>{"begin@0", "next@1", "end@1", "half@6"}));
    EXPECT_EQ(e->scheduler().routineCount(), 0u);
}

// Disabling a component leaves its routines alone, while deactivating its object removes them
// instead of pausing them. Destroying the object before its next frame does the same.
TEST_F(Routines, KeepRunningWhileDisabledStopWhenDeactivatedOrDestroyed) {
    SceneObject& a = e->createObject("A");
    auto& sa = a.addComponent<Stepper>();
    sa.startRoutine(sa.forever());
    sa.enabled = false;
    e.frames(2);
    EXPECT_EQ(sa.seen.size(), 2u);  // its first step, then frame 1 while disabled
    a.setActive(false);
    e.frames(2);
    EXPECT_EQ(sa.seen.size(), 2u);
    EXPECT_EQ(e->scheduler().routineCount(), 0u);

    SceneObject& b = e->createObject("B");
    auto& sb = b.addComponent<Stepper>();
    sb.startRoutine(sb.forever());
    e->destroy(&b);
    e.frames(3);
    EXPECT_EQ(e->scheduler().routineCount(), 0u);
}

// A routine that throws is dropped after one error, unlike a throwing update, which is tried again
// each frame. The line names the object and the component type.
TEST_F(Routines, AFailingStepIsLoggedAndEndsTheRoutine) {
    SceneObject& o = e->createObject("Saver");
    auto& s = o.addComponent<Stepper>();
    s.startRoutine(s.failing());
    e.frames(3);
    ASSERT_EQ(e.errors().size(), 1u);
    EXPECT_EQ(e.errors()[0], "Saver Stepper routine: routine broke");
    EXPECT_EQ(e->scheduler().routineCount(), 0u);
}

// At 0.25 s per frame, frame 4 is the first to reach 1.0 s, and the call does not repeat in frame
// 5. An unknown name is refused by invoke itself, not when it falls due.
TEST_F(Fixture, InvokeByNameAfterGameTimeDelay) {
    SceneObject& o = e->createObject("O");
    auto& r = recorder(o, "r");
    e->time().setCaptureFramerate(4);  // 0.25 s per frame
    r.invoke("ping", 1.0);
    e.frames(6);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "r.ping@4"), 1);
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](auto& s) { return s.rfind("r.ping", 0) == 0; }), 1);
    EXPECT_THROW(r.invoke("nope", 1), std::invalid_argument);
}

// Time ---------------------------------------------------------------------------------

TEST(Time, CaptureFrameRateAdvancesExactlyAndRealTimeOtherwise) {
    // The expected total is the one clock-driven frame, 0.05 s, plus 100 captured frames of 1/25
    // s, which is 4 s. The 300 s the clock moves meanwhile count only as real time.
    auto clock = std::make_shared<ManualClock>();
    Time t(clock);
    EXPECT_EQ(t.frameCount(), 0);
    EXPECT_EQ(t.deltaTime(), 0.0f);
    clock->advance(0.05);
    t.advance();
    EXPECT_NEAR(t.time(), 0.05, 1e-9);
    t.setCaptureFramerate(25);
    for (int i = 0; i < 100; ++i) {
        clock->advance(3.0);  // slow frames do not matter
        t.advance();
    }
    EXPECT_NEAR(t.time(), 0.05 + 4.0, 1e-9);
    EXPECT_FLOAT_EQ(t.deltaTime(), 0.04f);
    t.setCaptureFramerate(0);
    // Without a capture rate the step follows the clock again, but 5 s is cut to the 1/3 s cap.
    // Real time has no cap: 0.05 + 100 * 3 + 5 = 305.05.
    clock->advance(5.0);
    t.advance();
    EXPECT_NEAR(t.deltaTime(), 1.0 / 3.0, 1e-6);  // capped
    EXPECT_EQ(t.frameCount(), 102);
    EXPECT_NEAR(t.realtimeSinceStartup(), 305.05, 1e-9);
}

// The fixed step holds while no capture frame rate is set: frame i after it began is
// exactly i / rate seconds on, the capture frame rate wins while set, and the count goes
// on from where the capture left it.
TEST(Time, AFixedStepHoldsWhereNoCaptureFrameRateIsSet) {
    auto clock = std::make_shared<ManualClock>();
    Time t(clock);
    t.setFixedStep(30);
    for (int i = 0; i < 14; ++i) {
        clock->advance(i % 2 ? 0.001 : 2.0);  // whatever real time the frames take
        t.advance();
    }
    // Exact comparison needs the time to be worked out as frames divided by rate; adding 1/30
    // fourteen times could be off in the last bits.
    EXPECT_EQ(t.time(), 14.0 / 30.0);
    EXPECT_FLOAT_EQ(t.deltaTime(), 1.0f / 30.0f);
    t.setCaptureFramerate(10);
    // The clock stands still here and in the next loop, so 5 / 10 = 0.5 s and then 3 / 30 = 0.1 s
    // come from the frame counts alone.
    for (int i = 0; i < 5; ++i) t.advance();
    EXPECT_NEAR(t.time(), 14.0 / 30.0 + 0.5, 1e-12);
    t.setCaptureFramerate(0);
    for (int i = 0; i < 3; ++i) t.advance();
    EXPECT_NEAR(t.time(), 14.0 / 30.0 + 0.5 + 0.1, 1e-12);
    t.setFixedStep(0);
    clock->advance(0.25);
    t.advance();
    EXPECT_NEAR(t.deltaTime(), 0.25, 1e-6);  // the clock again
}

// At 0.5 s per frame, 2 s lie behind the load. The counter is 0 as soon as loadScene returns, and
// the next frame adds its 0.5 s.
TEST(Time, SinceLevelLoadRestartsWithTheScene) {
    test::TestEngine e;
    e->time().setCaptureFramerate(2);
    e.frames(4);
    e->loadScene(std::make_unique<Scene>());
    EXPECT_DOUBLE_EQ(e->time().timeSinceLevelLoad(), 0.0);
    e.frames(1);
    EXPECT_DOUBLE_EQ(e->time().timeSinceLevelLoad(), 0.5);
}

// What happened before a load (engine and GPU start-up, reading the scene) is not part
// of the first frame after it.
TEST(Time, TheFrameAfterALoadCountsFromTheLoad) {
    test::TestEngine e;
    e.clock->advance(0.25);  // start-up before the scene
    e->loadScene(std::make_unique<Scene>());
    e.clock->advance(0.1);  // the first frame's own work
    // The load takes a new starting point on the clock, so the step covers only the 0.1 s after
    // it. Counted from the start-up it would be 0.35 s, over the cap.
    e->runFrame();
    EXPECT_NEAR(e->time().timeSinceLevelLoad(), 0.1, 1e-9);
}

// Cameras ------------------------------------------------------------------------------

TEST_F(Fixture, CamerasRenderByDepthThenCreationAndMainCameraIsFirstTagged) {
    e->setRenderBackend(std::make_unique<Backend>(&journal));
    SceneObject& late = e->createObject("Late");
    late.addComponent<Camera>().depth = 5;
    SceneObject& first = e->createObject("First");
    first.setTag("MainCamera");
    first.addComponent<Camera>().depth = 0;
    SceneObject& second = e->createObject("Second");
    second.setTag("MainCamera");
    second.addComponent<Camera>().depth = 0;
    SceneObject& off = e->createObject("Off");
    off.addComponent<Camera>().enabled = false;
    e.frames(1);
    // Late was created first but has depth 5, so it draws last; First and Second tie at 0 and go
    // by creation.
    EXPECT_EQ(journal, (std::vector<std::string>{"render:First@0", "render:Second@0", "render:Late@0"}));
    EXPECT_EQ(&e->mainCamera()->object(), &first);
    // A copy keeps the tag but comes later in creation order: the original stays main.
    e->instantiate(first);
    EXPECT_EQ(&e->mainCamera()->object(), &first);
    // The main camera follows this change without a frame in between. Second is next in creation
    // order, ahead of the copy of First, which was made last.
    first.getComponent<Camera>()->enabled = false;
    EXPECT_EQ(&e->mainCamera()->object(), &second);
}

// Input --------------------------------------------------------------------------------

TEST(Input, ScriptedPressesAndVirtualButtons) {
    // beginFrame(f) has to come before the queries for frame f. Space is pressed for one frame:
    // down and held in 2, up in 3. LeftControl acts as the button Fire1.
    Input in;
    auto script = std::make_shared<ScriptedInput>();
    script->press(Key::Space, 2);
    script->press(Key::LeftControl, 3);
    script->mouseMove(3, 4.0f, -2.0f);
    in.addSource(script);
    std::vector<bool> spaceDown, spaceHeld;
    for (long f = 0; f < 5; ++f) {
        in.beginFrame(f);
        spaceDown.push_back(in.keyDown(Key::Space));
        spaceHeld.push_back(in.key(Key::Space));
        if (f == 3) {
            EXPECT_TRUE(in.buttonDown("Fire1"));
            EXPECT_FLOAT_EQ(in.axis("Mouse X"), 4.0f);
            EXPECT_FLOAT_EQ(in.axis("Mouse Y"), -2.0f);
            EXPECT_TRUE(in.keyUp(Key::Space));
        } else {
            EXPECT_FALSE(in.buttonDown("Fire1"));
            EXPECT_FLOAT_EQ(in.axis("Mouse X"), 0.0f);
        }
        EXPECT_EQ(in.scriptPending(f), f <= 3);
    }
    EXPECT_EQ(spaceDown, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(spaceHeld, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_THROW(in.buttonDown("Fire9"), std::invalid_argument);
    EXPECT_EQ(keyFromName("escape"), Key::Escape);
    EXPECT_EQ(keyFromName("Alpha1"), Key::Alpha1);
    EXPECT_FALSE(keyFromName("Spacebar").has_value());
}

}  // namespace
