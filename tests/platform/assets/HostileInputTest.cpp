// Hostile scene files and models (tests/fixtures/hostile/, made by make_hostile.py, and
// inputs too large to keep as files, made here): each is refused with one line naming
// the file and the problem, within the limits, without reading anything it should not.
// This suite runs under AddressSanitizer and UndefinedBehaviorSanitizer too.

#include "capture/CaptureTypes.h"
#include "platform/assets/GltfModel.h"
#include "platform/assets/ModelImport.h"
#include "platform/assets/SceneFile.h"
#include "platform/os/Files.h"
#include "platform/scene/Light.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <string>

using namespace halocast;

namespace {

// Feeds malformed or oversized scene files, --set assignments and glTF models to the loaders and
// compares the error text each must raise. loadError and gltfError turn a load into a string: the
// message of the exception, or "(loaded)" when nothing was thrown, so an input that is wrongly
// accepted shows up as a text mismatch. Small inputs are table cases read from below this folder,
// whose path ends in a slash because file names are appended directly. Inputs that are large or
// need pipes and links are built in a temporary folder first, mostly through writeText.
const std::string kHostile = std::string(HALOCAST_FIXTURES) + "/hostile/";

// The stream is a temporary, so it is flushed and closed at the end of its statement, before the
// loader opens the file. Binary mode keeps the bytes as given, on which the expected column
// numbers depend.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// ---- Scene files -----------------------------------------------------------------------

struct SceneCase {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* name;
    const char* file;      // below hostile/scenes/
    const char* expected;  // the whole message, after "<file>: "
};
HALOCAST_PRINT_AS_NAME(SceneCase)

struct HostileScenes : ::testing::TestWithParam<SceneCase> {
    // gtest builds the fixture anew for each test, so no engine state carries over. The TEST_F
    // tests share this fixture with the table but have no parameter, so they must not call
    // GetParam.
    test::TestEngine e;
    HostileScenes() { registerCaptureTypes(e->types()); }

    // Loads the file and returns the SceneError text. The last argument of loadSceneFile is the
    // name shown in messages, so expected strings start with "s.json: " wherever the file lies.
    // Other exception types are not caught and fail the test.
    std::string loadError(const std::filesystem::path& file) {
        SceneLoadOptions options;
        // Model import reaches the scene loader as an option; with the real importer, "model"
        // entries in the scenes are put to the test as well.
        options.importModel = importModel;
        try {
            loadSceneFile(*e, file, options, "s.json");
        } catch (const SceneError& err) {
            return err.what();
        }
        return "(loaded)";
    }
};

// Compares the whole message, so a changed column, JSON path or extra line fails the case.
TEST_P(HostileScenes, RefusedWithOneLine) {
    const auto& c = GetParam();
    EXPECT_EQ(loadError(kHostile + "scenes/" + c.file), std::string("s.json: ") + c.expected);
}

// Syntax problems are located by line and column, problems with a value by its JSON path, and the
// overflowing number by both. Values with two bounds are reported as outside a range such as
// 1..100, while Mp4Bitrate has only a lower bound in its message.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileScenes,
    ::testing::Values(
        SceneCase{"NestedPastTheLimit", "deep_children.json",
                  "line 1, column 3061: arrays and objects nest deeper than 256 levels"},
        SceneCase{"TrailingBytes", "trailing_bytes.json",
                  "line 1, column 28: syntax error while parsing value - unexpected '{'; expected end of input"},
        SceneCase{"NumberOverflow", "number_overflow.json",
                  "/objects/0/transform/position/0: line 1, column 54: the number 1e309 is too large for a double"},
        SceneCase{"NulByte", "nul_byte.json", "line 1, column 27: a NUL byte, which JSON does not allow"},
        SceneCase{"NulInModelPath", "nul_in_model_path.json",
                  "/objects/0/model: the path \"m\\u0000.gltf\" holds a NUL character"},
        SceneCase{"LongValueIsClipped", "long_type_name.json",
                  "/objects/0/components/0/type: unknown component type "
                  "'TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT...'"},
        SceneCase{"JpgQualityZero", "jpg_quality_0.json", "/objects/0/components/1/jpgQuality: 0 is outside 1..100"},
        SceneCase{"NegativeBitrate", "bitrate_negative.json", "/objects/0/components/1/Mp4Bitrate: -1 is below 1"},
        SceneCase{"RenderQualityPast16", "render_quality_17.json",
                  "/objects/0/components/1/renderQuality: 17 is outside 1..16"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nested far deeper than any stack allows: refused while still text, with no recursion.
TEST_F(HostileScenes, ChildrenThirtyThousandDeepAreRefusedBeforeParsing) {
    // This prefix opens two levels in 12 characters. Each repeat below opens two more, an object
    // and its children array, which makes 60002 levels in all.
    std::string text = "{\"objects\":[";
    for (int i = 0; i < 30000; ++i) text += "{\"name\":\"a\",\"children\":[";
    // Closing every level keeps the JSON well formed, so depth is the only reason to refuse it.
    for (int i = 0; i < 30000; ++i) text += "]}";
    text += "]}";
    writeText(e.dir / "deep.json", text);
    // Each repeat is 24 characters long. After 127 of them the depth is 2 + 254 = 256, which is
    // still allowed, and the next brace is at column 12 + 127 * 24 + 1 = 3061.
    EXPECT_EQ(loadError(e.dir / "deep.json"),
              "s.json: line 1, column 3061: arrays and objects nest deeper than 256 levels");
}

// A ten-megabyte string is quoted with 80 characters of it, and the line stays short.
TEST_F(HostileScenes, HugeValuesAreQuotedShort) {
    const std::string huge(10 << 20, 'x');
    writeText(e.dir / "big.json", "{\"objects\":[{\"name\":\"A\",\"layer\":\"" + huge + "\"}]}");
    const std::string message = loadError(e.dir / "big.json");
    // The failure text is cut to 300 characters too, or a failing check would print ten megabytes.
    EXPECT_LT(message.size(), 300u) << message.substr(0, 300);
    EXPECT_NE(message.find("/objects/0/layer"), std::string::npos) << message.substr(0, 300);

    // Here the long text is a member's name instead of its value, which must be clipped as well.
    writeText(e.dir / "bigkey.json", "{\"objects\":[{\"name\":\"A\",\"" + huge + "\":1}]}");
    const std::string keyMessage = loadError(e.dir / "bigkey.json");
    EXPECT_LT(keyMessage.size(), 300u) << keyMessage.substr(0, 300);

    // The audio object's unknown member: its name is in the JSON path.
    writeText(e.dir / "audiokey.json", "{\"objects\":[],\"audio\":{\"" + huge + "\":1}}");
    const std::string audioMessage = loadError(e.dir / "audiokey.json");
    EXPECT_LT(audioMessage.size(), 300u) << audioMessage.substr(0, 300);
    // rfind with position 0 matches only at the start, so this checks that the clipped key still
    // follows its JSON path.
    EXPECT_EQ(audioMessage.rfind("s.json: /audio/xxxx", 0), 0u) << audioMessage.substr(0, 300);
}

// Only regular files are read: a named pipe would block the load for ever and a device
// such as /dev/zero never end it.
TEST_F(HostileScenes, OnlyRegularFilesAreRead) {
    // Nothing ever writes to this pipe, so a loader that simply opened it for reading would hang
    // the test instead of failing it.
    const auto fifo = e.dir / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(loadError(fifo), "s.json: the file is a named pipe, not a regular file");
    EXPECT_EQ(loadError("/dev/zero"), "s.json: the file is a device, not a regular file");
    EXPECT_EQ(loadError(e.dir.path()), "s.json: the file is a folder");

    // The relative "pipe.json" is found in the scene file's own folder, where the pipe was made.
    writeText(e.dir / "models.json",
              R"({"objects":[{"name":"P","model":"pipe.json"},{"name":"Z","model":"/dev/zero"}]})");
    const std::string modelError = loadError(e.dir / "models.json");
    EXPECT_NE(modelError.find("/objects/0/model"), std::string::npos) << modelError;
    EXPECT_NE(modelError.find("is a named pipe, not a regular file"), std::string::npos) << modelError;
    // The device gets a scene of its own, because the checks above look only at the error for
    // object 0.
    writeText(e.dir / "zero.json", R"({"objects":[{"name":"Z","model":"/dev/zero"}]})");
    const std::string zeroError = loadError(e.dir / "zero.json");
    EXPECT_NE(zeroError.find("is a device, not a regular file"), std::string::npos) << zeroError;
}

// A Light's kind is stored as "lightType" (a component's "type" names its type);
// --set still takes the old name.
TEST_F(HostileScenes, LightTypeHasAFieldNameOfItsOwn) {
    SceneLoadOptions options;
    auto scene = loadSceneFile(*e, kHostile + "scenes/light_type.json", options, "s.json");
    Light* light = scene->find("Sun")->getComponent<Light>();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->type, LightKind::Point);
    // Each assignment changes the kind from the one before, Point to Directional and back, so a
    // setting that was silently ignored would fail the next check.
    applySetting(*scene, "Sun/Light.type=Directional");
    EXPECT_EQ(light->type, LightKind::Directional);
    applySetting(*scene, "Sun/Light.lightType=Point");
    EXPECT_EQ(light->type, LightKind::Point);
}

// --set values go through the same checks as the scene file's.
TEST_F(HostileScenes, SetValuesAreCheckedLikeTheFile) {
    writeText(e.dir / "cap.json",
              R"({"objects":[{"name":"C","components":[{"type":"Camera"},{"type":"VRCapture"}]}]})");
    auto scene = loadSceneFile(*e, e.dir / "cap.json", {}, "s.json");
    struct Bad {
        const char* assignment;
        const char* expected;
    };
    // The expected text is "--set: ", the assignment as typed, then the field and the same reason
    // the scene table expects for that value.
    for (const Bad& b :
         {Bad{"C/VRCapture.jpgQuality=101", "--set: C/VRCapture.jpgQuality=101: jpgQuality: 101 is outside 1..100"},
          Bad{"C/VRCapture.Mp4Bitrate=-1", "--set: C/VRCapture.Mp4Bitrate=-1: Mp4Bitrate: -1 is below 1"},
          Bad{"C/VRCapture.renderQuality=17",
              "--set: C/VRCapture.renderQuality=17: renderQuality: 17 is outside 1..16"}}) {
        try {
            applySetting(*scene, b.assignment);
            // ADD_FAILURE does not leave the test, so the remaining assignments are still tried.
            ADD_FAILURE() << b.assignment << " was accepted";
        } catch (const SceneError& err) {
            EXPECT_EQ(std::string(err.what()), b.expected);
        }
    }
}

// ---- glTF -------------------------------------------------------------------------------

struct ModelCase {
    const char* name;
    const char* file;     // below hostile/gltf/
    const char* problem;  // the message after "<path>: "
};
HALOCAST_PRINT_AS_NAME(ModelCase)

std::string gltfError(const std::string& path, const GltfLoadOptions& options = {}) {
    // Loads the model and returns the AssetError text without its "<path>: " prefix, so that the
    // expected strings hold for temporary folders too.
    try {
        loadGltf(path, options);
    } catch (const AssetError& e) {
        const std::string message = e.what();
        // A message lacking the prefix comes back marked, which makes an exact comparison fail
        // even if the rest of the text is right.
        if (message.rfind(path + ": ", 0) != 0) return "(not prefixed with the path) " + message;
        return message.substr(path.size() + 2);
    }
    return "(loaded)";
}

// The plain TESTs below share only the suite name, not this class. The table cases run as
// Files/HostileModels, so gtest does not see two fixtures in one suite.
class HostileModels : public ::testing::TestWithParam<ModelCase> {};

TEST_P(HostileModels, RefusedWithOneLine) {
    const auto& c = GetParam();
    EXPECT_EQ(gltfError(kHostile + "gltf/" + c.file), c.problem);
}

// Some cases sit close to another rule. 8000000 normals are below the limit of 8388608 vertices,
// so they are refused for not matching the 3 positions. "../model2" begins with the same letters
// as the folder "model", so comparing paths as plain text would let it through. 16384x16384 is
// 268435456 pixels, four times the image limit.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileModels,
    ::testing::Values(
        ModelCase{"UnbackedAccessorReused", "unbacked_reused.gltf",
                  "mesh 0 primitive 1 brings the model's vertices to more than the limit of 8388608"},
        ModelCase{"UnbackedNormalsOnATriangle", "normals_unbacked.gltf",
                  "mesh 0 primitive 0: NORMAL has 8000000 elements but POSITION has 3"},
        ModelCase{"NodeChainPastTheDepthLimit", "node_chain.gltf",
                  "node 256 is nested 257 deep, more than the limit of 256 levels"},
        ModelCase{"ExtrasNestedPastTheLimit", "deep_extras.gltf",
                  "JSON line 1, column 292: arrays and objects nest deeper than the limit of 256 levels"},
        ModelCase{"HugeImage", "huge_image.gltf",
                  "image 0 is 16384x16384 pixels, more than the limit of 67108864 pixels per image"},
        ModelCase{"HdrImageInGlb", "hdr_image.glb",
                  "image 0 is neither PNG, JPEG nor WebP data, and the model declares no extension for other formats"},
        ModelCase{"TwoBuffersOnTheBinChunk", "two_bin_buffers.glb",
                  "2 buffers use the binary chunk; a binary glTF has at most one that does"},
        ModelCase{"BufferUriClimbsOut", "model/climbs_out.gltf",
                  "buffer 0: the URI '../triangle.bin' lies outside the model's folder; it is not read"},
        ModelCase{"BufferUriInASiblingWithTheSamePrefix", "model/sibling_prefix.gltf",
                  "buffer 0: the URI '../model2/triangle.bin' lies outside the model's folder; it is not read"},
        ModelCase{"NumberOverflow", "number_overflow.gltf",
                  "malformed JSON: /nodes/0/translation/0: line 1, column 57: the number 1e309 is too large for a "
                  "double"},
        ModelCase{"TrailingBytes", "trailing_bytes.gltf",
                  "malformed JSON: line 1, column 28: syntax error while parsing value - unexpected '{'; expected end "
                  "of "
                  "input"},
        ModelCase{"AbsoluteBufferUri", "model/absolute.gltf",
                  "buffer 0: the URI '/etc/passwd' is an absolute path, outside the model's folder; it is not read"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the refusals: a loader that turned down every external buffer would pass
// those but fail here.
TEST(HostileModels, ABufferInsideTheFolderIsRead) {
    const GltfModel m = loadGltf(kHostile + "gltf/model/inside.gltf");
    ASSERT_EQ(m.meshes.size(), 1u);
    EXPECT_EQ(m.meshes[0].primitives.at(0).positions.size(), 3u);
}

// A link inside the model's folder that leads out of it is followed and refused.
TEST(HostileModels, ALinkOutOfTheFolderIsRefused) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "m");
    std::filesystem::copy_file(kHostile + "gltf/model/inside.gltf", dir / "m/model.gltf");
    std::filesystem::copy_file(kHostile + "gltf/triangle.bin", dir / "triangle.bin");
    // The URI is a plain file name with no "..", so only resolving the link shows that the data
    // lies one folder above the model.
    std::filesystem::create_symlink(dir / "triangle.bin", dir / "m/triangle.bin");
    EXPECT_EQ(gltfError((dir / "m/model.gltf").string()),
              "buffer 0: the URI 'triangle.bin' lies outside the model's folder; it is not read");
}

// The refusal names the URI as the model wrote it, escapes and all, not the path it came to.
TEST(HostileModels, AnEscapedClimbIsNamedAsWritten) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "m");
    // The target really exists, so the refusal is due to where it lies and not to a missing file.
    std::filesystem::copy_file(kHostile + "gltf/triangle.bin", dir / "triangle.bin");
    std::string text = readTextFile(kHostile + "gltf/model/climbs_out.gltf");
    // The 15 characters of "../triangle.bin" are replaced, with the slash escaped as %2F. The
    // fixture must contain that text: otherwise find returns npos and replace throws.
    text.replace(text.find("../triangle.bin"), 15, "..%2Ftriangle.bin");
    writeText(dir / "m/model.gltf", text);
    EXPECT_EQ(gltfError((dir / "m/model.gltf").string()),
              "buffer 0: the URI '..%2Ftriangle.bin' lies outside the model's folder; it is not read");
}

// 50,000 nodes in one chain: refused by the depth limit in linear time (the check once
// walked every chain to its root, and the import built every node's full path).
TEST(HostileModels, AChainOfFiftyThousandNodes) {
    test::TempDir dir;
    std::string text = R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[)";
    // Node i has node i + 1 as its only child, and the empty node added last has index 49999. The
    // 50000 nodes stay below the separate limit of 65536, so only depth can be refused.
    for (int i = 0; i < 49999; ++i) text += "{\"children\":[" + std::to_string(i + 1) + "]},";
    text += "{}]}";
    writeText(dir / "chain.gltf", text);
    // Depth counts from 1 at the root, so node 255 is at the permitted 256 and node 256 is the
    // first one past it.
    EXPECT_EQ(gltfError((dir / "chain.gltf").string()),
              "node 256 is nested 257 deep, more than the limit of 256 levels");

    // Within the limit, the chain imports and its animated end is found by its path.
    GltfLoadOptions options;
    // The last node is nested exactly 50000 deep, so this also shows that the limit itself is
    // allowed.
    options.limits.maxNodeDepth = 50000;
    EXPECT_EQ(gltfError((dir / "chain.gltf").string(), options), "(loaded)");
}

TEST(HostileModels, TooManyNodesAreRefusedBeforeParsing) {
    test::TempDir dir;
    std::string text = R"({"asset":{"version":"2.0"},"nodes":[)";
    for (int i = 0; i < 70000; ++i) text += "{},";
    // The closing element has no comma after it and brings the count to 70001.
    text += "{}]}";
    writeText(dir / "many.gltf", text);
    EXPECT_EQ(gltfError((dir / "many.gltf").string()), "the file has 70001 nodes, more than the limit of 65536");
}

TEST(HostileModels, ExtrasNestedAHundredThousandDeep) {
    test::TempDir dir;
    writeText(dir / "deep.gltf",
              R"({"asset":{"version":"2.0"},"extras":)" + std::string(100000, '[') + std::string(100000, ']') + "}");
    // The text before the first bracket is 36 characters long and leaves one object open. The
    // 256th bracket therefore opens level 257, at column 36 + 256 = 292.
    EXPECT_EQ(gltfError((dir / "deep.gltf").string()),
              "JSON line 1, column 292: arrays and objects nest deeper than the limit of 256 levels");
}

TEST(HostileModels, OnlyRegularFilesAreRead) {
    test::TempDir dir;
    const auto fifo = dir / "pipe.gltf";
    // Without the pipe the load would fail for another reason, so the test stops here if it cannot
    // be made.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(gltfError(fifo.string()), "the file is a named pipe, not a regular file");
    EXPECT_EQ(gltfError("/dev/zero"), "the file is a device, not a regular file");
}

// The limits are options: a model just inside them loads, one just past them does not.
TEST(HostileModels, LimitsAreExact) {
    const std::string model = std::string(HALOCAST_FIXTURES) + "/gltf/asymmetric.gltf";
    GltfLoadOptions options;
    // Flat normals would split shared corners, giving the sign 6 vertices instead of 4. Smooth
    // ones keep the counts taken from the result equal to those in the file.
    options.missingNormals = GltfMissingNormals::Smooth;  // no vertices added
    const GltfModel full = loadGltf(model, options);
    std::size_t vertices = 0, indices = 0;
    for (const auto& mesh : full.meshes)
        for (const auto& p : mesh.primitives) vertices += p.positions.size(), indices += p.indices.size();
    // The counts are unsigned: with zero vertices, the "one less" limit below would wrap to a huge
    // number and refuse nothing.
    ASSERT_GT(vertices, 0u);
    options.limits.maxVertices = vertices;
    options.limits.maxIndices = indices;
    EXPECT_EQ(gltfError(model, options), "(loaded)");
    options.limits.maxVertices = vertices - 1;
    EXPECT_NE(gltfError(model, options).find("vertices to more than the limit of"), std::string::npos);
    // Back to the exact count, so that only the index limit can be exceeded.
    options.limits.maxVertices = vertices;
    options.limits.maxIndices = indices - 1;
    EXPECT_NE(gltfError(model, options).find("indices to more than the limit of"), std::string::npos);
    // Resets the limits to their defaults but leaves missingNormals at Smooth.
    options.limits = {};
    options.limits.maxReferencedBytes = 10;
    EXPECT_NE(gltfError(model, options).find("the files the model names come to more than the limit of 10 bytes"),
              std::string::npos)
        << gltfError(model, options);
    options.limits = {};
    // The fixture's image is 6x8, 48 pixels, so a limit of one must refuse it.
    options.limits.maxImagePixels = 1;
    EXPECT_NE(gltfError(model, options).find("pixels per image"), std::string::npos) << gltfError(model, options);
}

}  // namespace
