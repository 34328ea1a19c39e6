// Broken glTF files (tests/fixtures/gltf/bad/ and features/bad/, written by make_fixtures.py and
// make_feature_fixtures.py): each must throw AssetError whose message is one line,
// "<file>: <problem>", and nothing may read out of bounds (this suite runs under
// AddressSanitizer).

#include "platform/assets/GltfModel.h"

#include <string>

#include <gtest/gtest.h>

namespace halocast {
namespace {

// Runs loadGltf on a table of faulty inputs and checks the text of the AssetError each one must
// raise. A row gives a test name, a path below the glTF fixtures and a fragment of the expected
// message. The single test body builds the full path from the row, loads it and, in the catch
// block, holds the message to the same form for every row. The rows share no state, so their order
// does not matter, and a further kind of fault needs only its fixture and a row with a unique name
// of letters and digits.
struct BadFile {
    const char* name;
    const char* file;     // below tests/fixtures/gltf/
    const char* problem;  // must appear in the message
};

// GoogleTest finds this through the argument's namespace and uses it to describe the row in its
// output; otherwise it would print the raw bytes of the struct, which are only pointers.
void PrintTo(const BadFile& b, std::ostream* os) { *os << b.file; }

class GltfBadFile : public ::testing::TestWithParam<BadFile> {};

// Only AssetError is caught here. An exception of another type leaves the body, and GoogleTest
// reports it as a failure, so the type of the error is checked as well as its text.
TEST_P(GltfBadFile, ThrowsOneLineNamingTheFileAndTheProblem) {
    // This string is both the argument and the prefix expected in the message, so the loader has
    // to repeat the path exactly as it was given; a shortened or absolute form would not match.
    const std::string path = std::string(HALOCAST_FIXTURES) + "/gltf/" + GetParam().file;
    try {
        loadGltf(path);
        // Every check sits in the catch block, so without this line a broken file that loads would
        // pass.
        FAIL() << "loaded without an error";
    } catch (const AssetError& e) {
        // The checks that follow are EXPECTs, so a message that breaks several rules reports them
        // all in one run.
        const std::string message = e.what();
        // Searching backwards from position 0 can only match at the start, so the path must open
        // the message and not merely occur in it.
        EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
        // A fragment is enough, so a row can stop before details it does not want to pin: the row
        // for the GLB chunk ends at "chunk 1 is" and leaves the sizes open.
        EXPECT_NE(message.find(GetParam().problem), std::string::npos) << message;
        // This also rules out a line break at the very end, which text passed on from a parser
        // could bring along.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        // The 2 stands for the ": " after the path. An empty `problem` would be found in any
        // message, so for such a row this is the check that something follows the prefix.
        EXPECT_GT(message.size(), path.size() + 2) << "no problem given";
    }
}

// Numbers in the fragments come from the fixtures: truncated.glb must announce 2592 bytes and hold
// 1555, so a regenerated file of another size needs its row changed too. Limits are tested from
// just outside or well beyond: 4 indices do not make whole triangles, and index 7 is past the last
// of 3 vertices, which is 2. Two rows are not about a file's content: "NoSuchFile" needs its path
// to stay absent, and "Folder" passes the fixture directory itself.
INSTANTIATE_TEST_SUITE_P(
    Files, GltfBadFile,
    ::testing::Values(
        // Containers.
        BadFile{"NoSuchFile", "bad/no_such_model.gltf", "cannot open: No such file or directory"},
        BadFile{"Folder", "bad", "is a folder"}, BadFile{"EmptyFile", "bad/empty.gltf", "the file is empty"},
        BadFile{"TruncatedGlb", "bad/truncated.glb",
                "truncated binary glTF: the header says 2592 bytes but the file has 1555"},
        BadFile{"GlbChunkPastTheEnd", "bad/bin_chunk_past_end.glb", "truncated binary glTF: chunk 1 is"},
        BadFile{"GlbWithoutHeader", "bad/not_binary.glb", "not a binary glTF file"},
        BadFile{"GlbVersion1", "bad/version1.glb", "binary glTF version 1 is not supported"},
        BadFile{"MalformedJson", "bad/malformed.gltf", "malformed JSON: /nodes/1: line 2, column 1: syntax error"},
        BadFile{"NoAssetObject", "bad/no_asset.gltf", "\"asset\" object not found"},
        BadFile{"Version1", "bad/gltf1.gltf", "glTF 1.0 is not read, only glTF 2.0 (convert the model to glTF 2.0)"},
        BadFile{"Version1WithoutAsset", "bad/gltf1_no_asset.gltf",
                "glTF 1.0 is not read, only glTF 2.0 (the file has no \"asset\", and its nodes are kept by id, as in "
                "glTF 1.0; convert the model to glTF 2.0)"},
        BadFile{"MissingBin", "bad/missing_bin.gltf", "File not found : no_such_buffer.bin"},
        BadFile{"ShortBin", "bad/short_bin.gltf", "File size mismatch"},
        BadFile{"RequiredExtension", "bad/requires_quantization.gltf",
                "requires the extension KHR_mesh_quantization, which is not supported"},
        // Buffers, views and accessors.
        BadFile{"AccessorPastItsView", "bad/accessor_past_view.gltf",
                "accessor 0 (POSITION of mesh 0 primitive 0) reads past the end of buffer view 0"},
        BadFile{"AccessorOffsetPastItsView", "bad/accessor_offset_past_view.gltf",
                "accessor 0 (POSITION of mesh 0 primitive 0) reads past the end of buffer view 0"},
        BadFile{"ViewPastItsBuffer", "bad/view_past_buffer.gltf", "buffer view 1 reads past the end of buffer 0"},
        BadFile{"ImageViewPastItsBuffer", "bad/image_view_past_buffer.glb", "reads past the end of buffer 0"},
        BadFile{"StrideTooSmall", "bad/stride_too_small.gltf", "buffer view 0 has a byte stride of 4"},
        BadFile{"PositionWrongType", "bad/position_vec2.gltf",
                "accessor 0 (POSITION of mesh 0 primitive 0) is VEC2, expected VEC3"},
        BadFile{"PositionWrongComponents", "bad/position_ushort.gltf", "has components of type UNSIGNED_SHORT"},
        BadFile{"FloatIndices", "bad/indices_float.gltf",
                "accessor 2 (indices of mesh 0 primitive 0) has components of type FLOAT"},
        BadFile{"AttributeCountsDiffer", "bad/normal_count.gltf", "NORMAL has 2 elements but POSITION has 3"},
        BadFile{"HugeAccessorWithoutData", "bad/unbacked_huge.gltf",
                "mesh 0 primitive 0 brings the model's vertices to more than the limit of 8388608"},
        BadFile{"NotANumber", "bad/position_nan.gltf", "holds a value that is not a finite number"},
        BadFile{"SparseIndexOutOfRange", "bad/sparse_index_out_of_range.gltf",
                "sparse indices: index 0 is 5, past the 3 elements"},
        BadFile{"IndexOutOfRange", "bad/index_out_of_range.gltf", "index 2 is 7, but the primitive has 3 vertices"},
        BadFile{"IndexCount", "bad/index_count.gltf", "has 4 indices, not a multiple of 3"},
        // Images.
        BadFile{"MissingTexture", "bad/missing_texture.gltf",
                "image 0: cannot read the image file 'no_such_texture.png' (File not found : no_such_texture.png"},
        BadFile{"UndecodableTexture", "bad/undecodable_texture.gltf", "image 0 is neither PNG, JPEG nor WebP data"},
        // References.
        BadFile{"TextureReference", "bad/bad_texture_ref.gltf",
                "material 0 base colour texture refers to texture 4, but the file has 0 texture(s)"},
        BadFile{"MeshReference", "bad/bad_mesh_ref.gltf", "node 0 refers to mesh 3, but the file has 1 mesh(es)"},
        BadFile{"MaterialReference", "bad/bad_material_ref.gltf", "mesh 0 primitive 0 refers to material 2"},
        BadFile{"NodeCycle", "bad/node_cycle.gltf", "the node hierarchy has a cycle"},
        BadFile{"TwoParents", "bad/two_parents.gltf", "node 2 is a child of both node 0 and node 1"},
        BadFile{"ZeroRotation", "bad/bad_rotation.gltf", "node 0 has a rotation quaternion of length 0"},
        // Animations.
        BadFile{"KeyTimesGoBack", "bad/anim_times_decreasing.gltf",
                "animation 0 channel 0: key time 2 (1.000000 s) is earlier than the one before it"},
        BadFile{"ValueCount", "bad/anim_value_count.gltf", "animation 0 channel 0 has 2 values for 3 key times"},
        BadFile{"UnknownInterpolation", "bad/anim_interpolation.gltf", "interpolation 'SMOOTH'"},
        // Cameras, lights and instances.
        BadFile{"LightReference", "features/bad/light_ref.gltf",
                "node 0 refers to light 3, but the file has 1 light(s)"},
        BadFile{"SpotConeInsideOut", "features/bad/spot_cone.gltf",
                "light 0 has cone angles that are not 0 <= inner < outer <= pi / 2"},
        BadFile{"NegativeIntensity", "features/bad/light_intensity.gltf",
                "light 0 has an intensity that is not a number >= 0"},
        BadFile{"FieldOfViewPastPi", "features/bad/camera_fov.gltf",
                "camera 0 has a vertical field of view that is not between 0 and pi radians"},
        BadFile{"CameraReference", "features/bad/camera_ref.gltf",
                "node 0 refers to camera 2, but the file has 1 camera(s)"},
        BadFile{"InstanceCountsDiffer", "features/bad/instance_counts.gltf",
                "node 0: instance SCALE has 2 elements, the other attributes 3"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halocast
