/*
 * Tests how scene JSON and `OBJECT/COMPONENT.field=VALUE` assignments turn into live objects, and
 * how bad ones are reported. The fixture parses text straight from memory and builds a scene with
 * its engine's registered types, so types must be registered before a scene is built. Good input
 * is checked by reading back fields and references. Bad input goes through two tables of cases
 * whose error text is compared in full, so rewording a message means changing its row here. Scenes
 * are handed to the engine only where a test needs a copy or the headset.
 */
#include "platform/assets/SceneFile.h"

#include "capture/CaptureTypes.h"
#include "capture/HalocastInterface.h"
#include "platform/scene/Camera.h"
#include "platform/ui/UiImage.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <ostream>

#include <fstream>

using namespace halocast;

namespace {

// References come in both kinds here: `texLoader` must end at a component on the object its path
// names, `PanoramaCam` at an object itself. Both name objects that appear later in the text than
// the component holding them, so they can resolve only once those children exist. `PanoramaCam`
// also gives a bare name for an object nested under "Unwrap". The `fillAmount` of 3 is out of
// range on purpose.
const char* kGood = R"({
  "name": "Good",
  "objects": [
    { "name": "Main Camera", "tag": "MainCamera", "layer": 3, "active": true,
      "transform": { "position": [0, 1.6, 0], "rotation": [0, 90, 0], "scale": [1, 1, 1] },
      "components": [ { "type": "Camera", "fieldOfView": 75, "clearFlags": "SolidColor", "enabled": false } ] },
    { "name": "Unwrap",
      "components": [ { "type": "HalocastInterface", "width": 2048, "height": 1024,
                        "texLoader": "Unwrap/Canvas/Bar", "PanoramaCam": "PanoramaCamera", "hQ": false } ],
      "children": [
        { "name": "PanoramaCamera" },
        { "name": "Canvas", "children": [ { "name": "Bar", "components": [ { "type": "UiImage", "fillAmount": 3 } ] } ] }
      ] }
  ]
})";

// A component with a list of camera references, as a scene file gives it.
struct Layers : Component {
    std::vector<Handle<Camera>> cams;
    // The paths in the list name objects, but each handle ends up on the Camera of that object; an
    // object without one is an error.
    static void registerType(TypeBuilder<Layers>& t) { t.field("cams", &Layers::cams, "Camera"); }
};

struct SceneFiles : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so scenes and settings do not carry over from
    // one case to the next.
    test::TestEngine e;
    SceneFiles() {
        // Registration has to come before any `load`, because a component type that is not
        // registered is rejected as unknown.
        registerCaptureTypes(e->types());
        e->types().add<Layers>("Layers");
    }
    // The label "scenes/t.json" goes to both the parser and the builder, so syntax errors and
    // content errors start with the same prefix; the fixture writes no such file. The caller owns
    // the returned scene, which the engine does not run until it is passed to `loadScene`.
    std::unique_ptr<Scene> load(const std::string& text) {
        return buildScene(*e, parseJsonText(text, "scenes/t.json"), "scenes/t.json", e.dir.path());
    }
};

TEST_F(SceneFiles, ReadsObjectsComponentsAndReferences) {
    auto scene = load(kGood);
    EXPECT_EQ(scene->name(), "Good");
    SceneObject* cam = scene->find("Main Camera");
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->tag(), "MainCamera");
    EXPECT_EQ(cam->layer(), 3);
    // The 90 degree turn about y takes forward from +z to +x, so x is sin(90°) = 1, with a
    // tolerance for float rounding.
    EXPECT_NEAR(cam->transform().forward().x, 1.0f, 1e-5f);
    auto* c = cam->getComponent<Camera>();
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->fieldOfView, 75);
    EXPECT_EQ(c->clearFlags, CameraClear::SolidColor);
    EXPECT_FALSE(c->enabled);
    auto* hi = scene->find("Unwrap")->getComponent<HalocastInterface>();
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->width, 2048);
    // Compares addresses: the handle must hold the very component in this scene, not an equal one.
    EXPECT_EQ(hi->texLoader.get(), scene->find("Unwrap/Canvas/Bar")->getComponent<UiImage>());
    EXPECT_EQ(hi->PanoramaCam.get(), scene->find("Unwrap/PanoramaCamera"));
    EXPECT_FLOAT_EQ(hi->texLoader->fillAmount(), 1.0f);  // clamped on the way in
}

// A list of references keeps its order, resolves like a single one, follows a copy into
// the copied subtree (and stays on objects outside it), and --set takes it as a JSON array.
TEST_F(SceneFiles, ReadsAListOfReferences) {
    // The scene is given to the engine because `instantiate` is called on the engine further down.
    // "Stack/Inner" is listed first although "A" comes first in the file, so an order taken from
    // the objects instead of the list would show.
    e->loadScene(load(R"({"objects": [
        {"name": "A", "components": [{"type": "Camera"}]},
        {"name": "Stack", "components": [{"type": "Layers", "cams": ["Stack/Inner", "A"]}],
         "children": [{"name": "Inner", "components": [{"type": "Camera"}]}]}]})"));
    // Ownership has passed to the engine, so the scene is reached through it from here on.
    Scene& scene = e->scene();
    SceneObject* stack = scene.find("Stack");
    const auto* layers = stack->getComponent<Layers>();
    ASSERT_EQ(layers->cams.size(), 2u);
    EXPECT_EQ(layers->cams[0].get(), scene.find("Stack/Inner")->getComponent<Camera>());
    EXPECT_EQ(layers->cams[1].get(), scene.find("A")->getComponent<Camera>());

    SceneObject& copy = e->instantiate(*stack);
    const auto* copied = copy.getComponent<Layers>();
    ASSERT_EQ(copied->cams.size(), 2u);
    // "Inner" is looked up from the copy, so this handle must have moved to the copy's own child;
    // a handle still on the original's child would fail.
    EXPECT_EQ(copied->cams[0].get(), copy.find("Inner")->getComponent<Camera>());
    EXPECT_EQ(copied->cams[1].get(), scene.find("A")->getComponent<Camera>());

    // An assignment replaces the list instead of adding to it: two entries become one. `layers`
    // still points to the original component, which is changed in place.
    applySetting(scene, R"(Stack/Layers.cams=["A"])");
    ASSERT_EQ(layers->cams.size(), 1u);
    EXPECT_EQ(layers->cams[0].get(), scene.find("A")->getComponent<Camera>());
    try {
        // Without brackets the value is plain text, which would do for a single reference but not
        // for a list.
        applySetting(scene, "Stack/Layers.cams=A");
        FAIL() << "a list set from a bare path";
    } catch (const SceneError& err) {
        EXPECT_STREQ(err.what(),
                     "--set: Stack/Layers.cams=A: cams: expected a JSON array of object paths, such as [\"A\", \"B\"]");
    }
}

// `name` becomes the last part of the test's name, so it must be unique in the table and use only
// characters GoogleTest accepts there. `text` is a `std::string` because many rows join `kCam`
// with an ending, and the row has to own the result.
struct BadCase {
    const char* name;
    std::string text;
    std::string expected;  // the whole one-line message
};
HALOCAST_PRINT_AS_NAME(BadCase)

class BadScenes : public SceneFiles, public ::testing::WithParamInterface<BadCase> {};

// The returned scene is dropped, since the throw is what counts: parsing and building must both
// fail with `SceneError`, and any other exception type fails the test.
TEST_P(BadScenes, OneLineWithFilePathAndReason) {
    const auto& c = GetParam();
    try {
        load(c.text);
        FAIL() << "loaded a bad scene";
    } catch (const SceneError& err) {
        EXPECT_EQ(std::string(err.what()), c.expected);
        // Kept apart from the comparison above so that a line break written into an expected text
        // of the table fails too.
        EXPECT_EQ(std::string(err.what()).find('\n'), std::string::npos);
    }
}

// Stops inside the first component, just after a comma. A row adds one field and then `}]}]}` to
// close the component, its list, the object, the object list and the root. The errors therefore
// sit under /objects/0/components/0.
const std::string kCam = R"({"objects": [{"name": "Cam", "components": [{"type": "HalocastInterface", )";

// Positions in the messages are paths with indices from 0: in `["S", 2]` the number is the second
// element, so it is reported at /cams/1. The truncated text is 44 characters long, and its error
// is at column 45, one past the end. In "ReferenceListElementWithoutComponent" the object "S" has
// a Camera of its own, so element 0 resolves and the error falls on "T" at index 1.
INSTANTIATE_TEST_SUITE_P(
    SceneFile, BadScenes,
    ::testing::Values(
        BadCase{"Truncated", R"({"objects": [{"name": "Cam", "components": [)",
                "scenes/t.json: /objects/0/components/0: line 1, column 45: syntax error while parsing value - "
                "unexpected end of input; expected '[', '{', or a literal"},
        BadCase{"Empty", "  \n", "scenes/t.json: the file is empty"},
        BadCase{"WrongType", kCam + R"("width": "wide"}]}]})",
                "scenes/t.json: /objects/0/components/0/width: expected a 32-bit integer, got string \"wide\""},
        BadCase{"FractionForInt", kCam + R"("width": 2.5}]}]})",
                "scenes/t.json: /objects/0/components/0/width: expected a 32-bit integer, got number 2.5"},
        BadCase{"UnknownType", R"({"objects": [{"name": "Cam", "components": [{"type": "VRCaptur"}]}]})",
                "scenes/t.json: /objects/0/components/0/type: unknown component type 'VRCaptur'"},
        BadCase{"UnknownField", kCam + R"("widht": 5}]}]})",
                "scenes/t.json: /objects/0/components/0/widht: unknown field 'widht' of HalocastInterface"},
        BadCase{"BadEnumName",
                R"({"objects": [{"name": "Cam", "components": [{"type": "Camera", "clearFlags": "Sky"}]}]})",
                "scenes/t.json: /objects/0/components/0/clearFlags: 'Sky' is not a CameraClear (one of Skybox, "
                "SolidColor, Depth, Nothing)"},
        BadCase{"BadEnumNumber",
                R"({"objects": [{"name": "Cam", "components": [{"type": "Camera", "clearFlags": 9}]}]})",
                "scenes/t.json: /objects/0/components/0/clearFlags: 9 is not a CameraClear value (one of Skybox, "
                "SolidColor, Depth, Nothing)"},
        BadCase{"BrokenReference", kCam + R"("quadL": "Cam/QuadL"}]}]})",
                "scenes/t.json: /objects/0/components/0/quadL: no object 'Cam/QuadL' in this file"},
        BadCase{"ReferenceWithoutComponent", kCam + R"("texLoader": "Cam"}]}]})",
                "scenes/t.json: /objects/0/components/0/texLoader: object 'Cam' has no UiImage component"},
        BadCase{"ReferenceListNotAnArray",
                R"({"objects": [{"name": "S", "components": [{"type": "Layers", "cams": "S"}]}]})",
                "scenes/t.json: /objects/0/components/0/cams: expected an array of object paths, got string \"S\""},
        BadCase{"ReferenceListElementNotAPath",
                R"({"objects": [{"name": "S", "components": [{"type": "Layers", "cams": ["S", 2]}]}]})",
                "scenes/t.json: /objects/0/components/0/cams/1: expected an object path, got number 2"},
        BadCase{
            "ReferenceListElementWithoutComponent",
            R"({"objects": [{"name": "S", "components": [{"type": "Camera"}, {"type": "Layers", "cams": ["S", "T"]}]},
                                {"name": "T"}]})",
            "scenes/t.json: /objects/0/components/1/cams/1: object 'T' has no Camera component"},
        BadCase{"ReferenceListElementBroken",
                R"({"objects": [{"name": "S", "components": [{"type": "Layers", "cams": ["Nowhere"]}]}]})",
                "scenes/t.json: /objects/0/components/0/cams/0: no object 'Nowhere' in this file"},
        BadCase{"LayerOutOfRange", R"({"objects": [{"name": "Cam", "layer": 40}]})",
                "scenes/t.json: /objects/0/layer: layer 40 is outside 0..31"},
        BadCase{"UnknownObjectKey", R"({"objects": [{"name": "Cam", "colour": 1}]})",
                "scenes/t.json: /objects/0/colour: unknown key 'colour'"},
        BadCase{"NestedChildError",
                R"({"objects": [{"name": "A", "children": [{"name": "B", "transform": {"position": [1, 2]}}]}]})",
                "scenes/t.json: /objects/0/children/0/transform/position: expected an array of 3 numbers, got an "
                "array"},
        BadCase{"MissingName", R"({"objects": [{"tag": "MainCamera"}]})",
                "scenes/t.json: /objects/0: an object needs a \"name\""},
        BadCase{"AudioRateOutOfRange", R"({"audio": {"sampleRate": 10}, "objects": []})",
                "scenes/t.json: /audio/sampleRate: expected 8000 to 192000, got 10"},
        BadCase{"AudioSpeakerModeName", R"({"audio": {"speakerMode": "Octo"}, "objects": []})",
                "scenes/t.json: /audio/speakerMode: 'Octo' is not a SpeakerMode (one of Raw, Mono, Stereo, Quad, "
                "Surround, "
                "Surround51, Surround71, MatrixEncoded)"},
        BadCase{"AudioUnknownMember", R"({"audio": {"volume": 1}, "objects": []})",
                "scenes/t.json: /audio/volume: unknown member (speakerMode, sampleRate, bufferLength, bufferCount, "
                "device)"},
        BadCase{"HeadsetIpdNegative", R"({"headset": {"ipd": -0.064}, "objects": []})",
                "scenes/t.json: /headset/ipd: expected a distance in metres of 0 or more, got -0.064"},
        BadCase{"HeadsetIpdNotANumber", R"({"headset": {"ipd": "wide"}, "objects": []})",
                "scenes/t.json: /headset/ipd: expected a number, got string \"wide\""},
        BadCase{"HeadsetUnknownMember", R"({"headset": {"eyeScale": 2}, "objects": []})",
                "scenes/t.json: /headset/eyeScale: unknown member (ipd)"},
        BadCase{"ModelWithoutImporter", R"({"objects": [{"name": "Env", "model": "x.glb"}]})",
                "scenes/t.json: /objects/0/model: models cannot be imported here"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SceneFiles, TheAudioObjectSetsTheScenesAudioSettings) {
    auto scene = load(R"({"audio": {"speakerMode": "Quad", "bufferLength": 256, "device": "Null"}, "objects": []})");
    EXPECT_EQ(scene->audioSettings().speakerMode, SpeakerMode::Quad);
    EXPECT_EQ(scene->audioSettings().bufferLength, 256);
    // `sampleRate` is left out of the object, so it must keep its default; naming some members
    // does not reset or require the others.
    EXPECT_EQ(scene->audioSettings().sampleRate, 48000);
    EXPECT_EQ(scene->audioSettings().device, AudioDeviceChoice::Null);
}

TEST_F(SceneFiles, TheHeadsetObjectSetsTheEyeDistanceOfTheHeadsetWhenTheSceneLoads) {
    // A scene without a "headset" object still has an eye distance, the default of 0.064 metres.
    EXPECT_FLOAT_EQ(load(R"({"objects": []})")->headsetIpd(), 0.064f);
    auto scene = load(R"({"headset": {"ipd": 0.07}, "objects": []})");
    EXPECT_FLOAT_EQ(scene->headsetIpd(), 0.07f);
    // Building the scene only stores the distance; loading it passes the value on to the headset.
    // The scene's own value is read before this line because the move leaves `scene` empty.
    e->loadScene(std::move(scene));
    EXPECT_FLOAT_EQ(e->headset().ipd(), 0.07f);
}

TEST_F(SceneFiles, MissingFileIsOneLine) {
    try {
        // The last argument is the name shown in the message. It keeps the temporary directory's
        // path, which differs between runs, out of the expected text.
        loadSceneFile(*e, e.dir / "nope.json", {}, "scenes/nope.json");
        FAIL();
    } catch (const SceneError& err) {
        EXPECT_STREQ(err.what(), "scenes/nope.json: cannot open the file");
    }
}

// --set -------------------------------------------------------------------------------

TEST_F(SceneFiles, SetGoesThroughTheFieldTable) {
    // One object has a slash in its name, so the object part of an assignment cannot end at the
    // first slash: "Rig/Left eye/HalocastInterface.mono" must split before "HalocastInterface".
    auto scene = load(R"({"objects": [
        {"name": "Main Camera", "components": [{"type": "Camera"}]},
        {"name": "Rig/Left eye", "components": [{"type": "HalocastInterface"}]},
        {"name": "Bar", "components": [{"type": "UiImage"}]}]})");
    applySetting(*scene, "Main Camera/Camera.clearFlags=SolidColor");
    applySetting(*scene, "Main Camera/Camera.fieldOfView=90.5");
    applySetting(*scene, "Main Camera/Camera.depth=2");
    // Three numbers are enough for a colour; alpha is then 1, as the comparison with `Color{1, 0,
    // 0, 1}` shows.
    applySetting(*scene, "Main Camera/Camera.backgroundColor=[1,0,0]");
    // The value holds dots and ends in a space. Both must survive, so the field is split off
    // before the "=" and the value is not trimmed.
    applySetting(*scene, "Rig/Left eye/HalocastInterface.timeCounterText=3 min. 2 sec. ");
    applySetting(*scene, "Rig/Left eye/HalocastInterface.mono=true");
    applySetting(*scene, "Rig/Left eye/HalocastInterface.texLoader=Bar");
    // A negative width is stored as given: the field table checks the type here, not whether the
    // size makes sense.
    applySetting(*scene, "Rig/Left eye/HalocastInterface.width=-5");
    auto* cam = scene->find("Main Camera")->getComponent<Camera>();
    EXPECT_EQ(cam->clearFlags, CameraClear::SolidColor);
    EXPECT_FLOAT_EQ(cam->fieldOfView, 90.5f);
    EXPECT_EQ(cam->backgroundColor, (Color{1, 0, 0, 1}));
    auto* hi = scene->find("Rig/Left eye")->getComponent<HalocastInterface>();
    EXPECT_EQ(hi->timeCounterText, "3 min. 2 sec. ");
    EXPECT_TRUE(hi->mono);
    EXPECT_EQ(hi->width, -5);
    EXPECT_EQ(hi->texLoader.get(), scene->find("Bar")->getComponent<UiImage>());
}

// Plain pointers suffice here because the rows are string literals, which live as long as the
// program.
struct BadSet {
    const char* name;
    const char* assignment;
    const char* expected;
};
HALOCAST_PRINT_AS_NAME(BadSet)

class BadSets : public SceneFiles, public ::testing::WithParamInterface<BadSet> {};

// Bad assignments raise the same `SceneError` as bad files, but the message starts with "--set:"
// and the whole assignment in place of a file name and JSON path.
TEST_P(BadSets, AreErrorsLikeBadSceneFields) {
    auto scene = load(R"({"objects": [{"name": "Main Camera", "components": [{"type": "Camera"}]}]})");
    try {
        applySetting(*scene, GetParam().assignment);
        FAIL();
    } catch (const SceneError& err) {
        EXPECT_STREQ(err.what(), GetParam().expected);
    }
}

// The rows follow an assignment from left to right: its overall form, the object, the component,
// the field, then the value. "Camera.depth=1" has no slash and so no object part, which makes it a
// format error, not an unknown object. Once the field is found, a bad value is reported with the
// field's name before the reason, as in "depth: expected a number".
INSTANTIATE_TEST_SUITE_P(
    SceneFile, BadSets,
    ::testing::Values(
        BadSet{"NoEquals", "Main Camera/Camera.depth",
               "--set: Main Camera/Camera.depth: expected OBJECT/COMPONENT.field=VALUE"},
        BadSet{"NoObject", "Camera.depth=1", "--set: Camera.depth=1: expected OBJECT/COMPONENT.field=VALUE"},
        BadSet{"UnknownObject", "Cam/Camera.depth=1", "--set: Cam/Camera.depth=1: no object 'Cam' in the scene"},
        BadSet{"MissingComponent", "Main Camera/VRCapture.FPS=1",
               "--set: Main Camera/VRCapture.FPS=1: object 'Main Camera' has no VRCapture component"},
        BadSet{"UnknownField", "Main Camera/Camera.fov=1",
               "--set: Main Camera/Camera.fov=1: unknown field 'fov' of Camera"},
        BadSet{"WrongType", "Main Camera/Camera.depth=deep",
               "--set: Main Camera/Camera.depth=deep: depth: expected a number, got string \"deep\""},
        BadSet{"BadEnum", "Main Camera/Camera.clearFlags=Sky",
               "--set: Main Camera/Camera.clearFlags=Sky: clearFlags: 'Sky' is not a CameraClear (one of Skybox, "
               "SolidColor, Depth, Nothing)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
