// The gaze pointer on the logic engine: enter and leave events at the frames the head
// path says, bound by name in a scene file; the nearest control wins; a control hidden
// under the gaze hears it leave; the reticle follows; broken listeners stop the load.

#include "platform/xr/GazePointer.h"

#include "platform/assets/SceneFile.h"
#include "platform/scene/Camera.h"
#include "platform/xr/HeadsetStandIn.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

using namespace halocast;

namespace {

// Records the frame of every call of its operations.
struct Recorder : Component {
    // Kept in call order, so comparing the whole vector checks the sequence within a frame as well
    // as the frame numbers.
    std::vector<std::pair<long, std::string>> calls;
    void note(const char* what) { calls.emplace_back(engine().time().frameCount(), what); }
    void enterA() { note("enter A"); }
    void leaveA() { note("leave A"); }
    void enterB() { note("enter B"); }
    void leaveB() { note("leave B"); }
    static void registerType(TypeBuilder<Recorder>& t) {
        // These strings are what a listener's "operation" is looked up by. The UnknownOperation
        // row below expects all four listed in alphabetical order, so adding or renaming one
        // changes that message too.
        t.operation("enterA", &Recorder::enterA)
            .operation("leaveA", &Recorder::leaveA)
            .operation("enterB", &Recorder::enterB)
            .operation("leaveB", &Recorder::leaveB);
    }
};

using Calls = std::vector<std::pair<long, std::string>>;

// A is 2 m ahead (1 x 1), B 3 m ahead and wider (it shows around A), C 2 m to the right.
const char* kScene = R"({"objects": [
  {"name": "Head", "tag": "MainCamera", "components": [{"type": "Camera"}, {"type": "GazePointer", "reticle": "Dot"}]},
  {"name": "Log", "components": [{"type": "Recorder"}]},
  {"name": "Panel", "children": [
    {"name": "A", "transform": {"position": [0, 0, 2]}, "components": [{"type": "GazeTarget",
      "onEnter": [{"object": "Log", "component": "Recorder", "operation": "enterA"}],
      "onLeave": [{"object": "Log", "component": "Recorder", "operation": "leaveA"}]}]}]},
  {"name": "B", "transform": {"position": [0, 0, 3]}, "components": [{"type": "GazeTarget", "rect": [-2, -0.5, 4, 1],
      "onEnter": [{"object": "Log", "component": "Recorder", "operation": "enterB"}],
      "onLeave": [{"object": "Log", "component": "Recorder", "operation": "leaveB"}]}]},
  {"name": "Dot", "components": [{"type": "UiImage", "worldSpace": true}]}
]})";

struct Gaze : ::testing::Test {
    test::TestEngine e;
    HeadsetStandIn* head = nullptr;
    Gaze() {
        // Both registrations have to come before any load, because the scene text names
        // GazePointer, GazeTarget and Recorder by these type names.
        registerXrTypes(e->types());
        e->types().add<Recorder>("Recorder");
        auto h = std::make_unique<HeadsetStandIn>();
        // Taken before the move below, which leaves h empty.
        head = h.get();
        head->setOn(true);
        e->setHeadset(std::move(h));
    }
    // Builds a scene without making it the engine's current one, so a test can also use it just to
    // see the load throw. The file name given here is the prefix of every expected error message.
    std::unique_ptr<Scene> load(const std::string& text) {
        return buildScene(*e, parseJsonText(text, "scenes/gaze.json"), "scenes/gaze.json", e.dir.path());
    }
    // Makes kScene current and returns its Log recorder, which belongs to that scene. No frame has
    // run yet, so keys added afterwards still count from frame 0.
    Recorder& start() {
        e->loadScene(load(kScene));
        return *e->scene().find("Log")->getComponent<Recorder>();
    }
    // Poses between two keys are interpolated, so a sudden turn needs keys on neighbouring frames:
    // 180 at frame 4 and 0 at frame 5 leaves no frame in between.
    void key(long frame, float yaw, float pitch = 0) { head->addKey(frame, {yaw, pitch}); }
};

// At yaw 30 the gaze has moved sideways by 2 * tan(30) = 1.15 m at A's depth, past its 1 x 1 face,
// and by 3 * tan(30) = 1.73 m at B's depth, still inside its rect from -2 to 2.
TEST_F(Gaze, EnterAndLeaveComeInTheFramesTheHeadPathSaysLeaveFirst) {
    Recorder& log = start();
    // Away, then onto A at 5 (A hides B), off A onto B's wide part at 10, away at 15.
    key(0, 180), key(4, 180), key(5, 0), key(9, 0), key(10, 30), key(14, 30), key(15, 180);
    e.frames(20);
    // Both events of frame 10 are expected in this order: the old control hears its leave before
    // the new one hears its enter.
    EXPECT_EQ(log.calls, (Calls{{5, "enter A"}, {10, "leave A"}, {10, "enter B"}, {15, "leave B"}}));
    EXPECT_TRUE(e.errors().empty()) << e.errors().front();
}

TEST_F(Gaze, AControlHiddenUnderTheGazeHearsItLeaveAndADisabledOneIsMissed) {
    Recorder& log = start();
    key(0, 0);
    // Runs frames 0 to 2, so the change made next is first noticed in frame 3; the two frames
    // after it are 3 and 4, which puts B's leave at 5.
    e.frames(3);
    e->scene().find("Panel")->setActive(false);  // A goes with its parent
    e.frames(2);
    // Only the component is switched off and its object stays active, unlike A above, which goes
    // inactive through its parent.
    e->scene().find("B")->getComponent<GazeTarget>()->enabled = false;
    e.frames(2);
    EXPECT_EQ(log.calls, (Calls{{0, "enter A"}, {3, "leave A"}, {3, "enter B"}, {5, "leave B"}}));
    auto* pointer = e->scene().find("Head")->getComponent<GazePointer>();
    // With A inactive and B disabled nothing is left under the gaze, so the pointer must not hold
    // on to its last control.
    EXPECT_EQ(pointer->current(), nullptr);
}

TEST_F(Gaze, TheReticleLiesOnTheControlOrAheadAndFacesTheHead) {
    start();
    // The head faces A in frames 0 and 1 and has turned right round by frame 2, with no pose in
    // between.
    key(0, 0), key(1, 0), key(2, 180);
    SceneObject& dot = *e->scene().find("Dot");
    e.frames(1);
    // A's plane is at 2 m and the reticle sits 1 cm nearer to the head, in front of the control.
    EXPECT_NEAR(glm::distance(dot.transform().position(), Vec3(0, 0, 1.99f)), 0, 1e-4);
    // The scale grows with the distance from the head, 0.02 per metre: 1.99 * 0.02 = 0.0398.
    EXPECT_NEAR(dot.transform().localScale().x, 1.99f * 0.02f, 1e-5);
    e.frames(2);
    // Nothing behind: reticleDistance (2 m) along the gaze, turned with the head.
    EXPECT_NEAR(glm::distance(dot.transform().position(), Vec3(0, 0, -1.99f)), 0, 1e-4);
    // The reticle's forward runs the same way as the gaze, away from the head; a dot product of 1
    // means the two directions agree.
    EXPECT_NEAR(glm::dot(dot.transform().forward(), Vec3(0, 0, -1)), 1, 1e-4);
}

TEST_F(Gaze, InstantiatedListenersPointIntoTheCopy) {
    start();
    SceneObject& copy = e->instantiate(*e->scene().find("Panel"));
    (void)copy;
    SceneObject& tree = e->createObject("Tree");
    // Log is a child of Tree so that listener and target are copied together; the scene's own Log
    // lies outside this tree, which is why the checks search from twin.
    SceneObject& log = e->createObject("Log", &tree);
    log.addComponent<Recorder>();
    SceneObject& target = e->createObject("T", &tree);
    // The listener is built in code with a handle to the object, where the scene file gives a
    // name.
    target.addComponent<GazeTarget>().onEnter.listeners.push_back({log.handle(), "Recorder", "enterA"});
    SceneObject& twin = e->instantiate(tree);
    auto* t = twin.find("T")->getComponent<GazeTarget>();
    ASSERT_EQ(t->onEnter.listeners.size(), 1u);
    // The handle must have been redirected to the twin's own Log; a plain copy would still lead to
    // the original.
    EXPECT_EQ(t->onEnter.listeners[0].object.get(), twin.find("Log"));
    // Fired directly, so the result depends on neither the gaze nor a frame.
    t->onEnter.fire();
    EXPECT_EQ(twin.find("Log")->getComponent<Recorder>()->calls.size(), 1u);
    EXPECT_TRUE(log.getComponent<Recorder>()->calls.empty());
}

struct BadListener {
    std::string name;
    // Pasted unquoted into the scene text, so it has to be well-formed JSON; otherwise parsing
    // would fail before the listener is looked at.
    std::string listener;  // the onEnter value
    std::string error;     // the JSON path and reason
};
HALOCAST_PRINT_AS_NAME(BadListener)
struct BadListeners : Gaze, ::testing::WithParamInterface<BadListener> {};

TEST_P(BadListeners, StopTheLoadNamingThePathAndTheReason) {
    // Log is object 0 and A is object 1 with GazeTarget as its component 0, hence the common start
    // /objects/1/components/0/onEnter of the expected paths. Log carries a real Recorder, so each
    // row can be wrong in one respect only.
    const std::string text = R"({"objects": [{"name": "Log", "components": [{"type": "Recorder"}]},
      {"name": "A", "components": [{"type": "GazeTarget", "onEnter": )" +
                             GetParam().listener + "}]}]}";
    try {
        load(text);
        FAIL() << "loaded";
    } catch (const SceneError& err) {
        // The whole message is compared, so a change of wording or path in the loader has to be
        // made in the table too.
        EXPECT_EQ(std::string(err.what()), "scenes/gaze.json: " + GetParam().error);
    }
}

// The path leads to the innermost value at fault. A missing key has no value of its own, so
// MissingOperation stops at the listener, /onEnter/0.
INSTANTIATE_TEST_SUITE_P(
    Table, BadListeners,
    ::testing::Values(
        BadListener{"NotAnArray", R"({"object": "Log"})",
                    "/objects/1/components/0/onEnter: expected an array of listeners, got an object"},
        BadListener{"MissingOperation", R"([{"object": "Log", "component": "Recorder"}])",
                    "/objects/1/components/0/onEnter/0: a listener needs \"operation\""},
        BadListener{"UnknownKey", R"([{"object": "Log", "component": "Recorder", "operation": "enterA", "x": 1}])",
                    "/objects/1/components/0/onEnter/0/x: unknown key 'x'"},
        BadListener{"UnknownType", R"([{"object": "Log", "component": "Nope", "operation": "enterA"}])",
                    "/objects/1/components/0/onEnter/0/component: unknown component type 'Nope'"},
        BadListener{"UnknownOperation", R"([{"object": "Log", "component": "Recorder", "operation": "jump"}])",
                    "/objects/1/components/0/onEnter/0/operation: Recorder has no operation 'jump' (it has enterA, "
                    "enterB, leaveA, leaveB)"},
        BadListener{"NoSuchObject", R"([{"object": "Gone", "component": "Recorder", "operation": "enterA"}])",
                    "/objects/1/components/0/onEnter/0/object: no object 'Gone' in this file"},
        BadListener{"ObjectWithoutTheComponent", R"([{"object": "A", "component": "Recorder", "operation": "enterA"}])",
                    "/objects/1/components/0/onEnter/0/component: object 'A' has no Recorder component"}));

}  // namespace
