// EXT_meshopt_compression: a mesh whose vertex and index views are compressed with the
// packaged meshoptimizer imports exactly as its uncompressed twin, as .gltf (data URIs)
// and as .glb (compressed bytes in the BIN chunk), with the fallback buffer holding no
// bytes as the extension allows; data that does not decode is an error naming the view.

#include "platform/assets/GltfModel.h"

#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace halocast;

namespace {

// Packs three bytes at a time into a 24-bit number and writes it as four 6-bit letters. Bytes
// missing at the end count as zero and their letters become '=': the single byte 0x4D gives v =
// 0x4D0000, letters 19 and 16, so "TQ==". Empty input gives an empty string.
std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned v = unsigned(bytes[i]) << 16 | (i + 1 < bytes.size() ? unsigned(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? unsigned(bytes[i + 2]) : 0);
        out += a[v >> 18 & 63];
        out += a[v >> 12 & 63];
        out += i + 1 < bytes.size() ? a[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? a[v & 63] : '=';
    }
    return out;
}

// Copies the values' raw bytes, then pads with zeros to a multiple of four, so whatever is
// appended next starts on a 4-byte boundary. An offset read from to.size() afterwards includes
// that padding.
template <class T>
void append(std::vector<unsigned char>& to, const std::vector<T>& values) {
    const auto* p = reinterpret_cast<const unsigned char*>(values.data());
    to.insert(to.end(), p, p + values.size() * sizeof(T));
    while (to.size() % 4) to.push_back(0);
}

// A wavy 9 x 9 grid: positions and normals (float3) and 128 triangles (uint16).
struct Grid {
    std::vector<float> positions, normals;
    std::vector<std::uint16_t> indices;
    Grid() {
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                const float h = 0.1f * std::sin(float(x)) * std::cos(float(y));
                positions.insert(positions.end(), {x * 0.25f, h, y * 0.25f});
                const float nx = -0.1f * std::cos(float(x)), nz = 0.1f * std::sin(float(x)) * std::sin(float(y));
                // The middle term is 1, so len is at least 1 and the division is always defined.
                const float len = std::sqrt(nx * nx + 1 + nz * nz);
                normals.insert(normals.end(), {nx / len, 1 / len, nz / len});
            }
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Vertices were stored row by row, so one row down is 9 further on. The first cell
                // has a = 0, b = 1, c = 9, d = 10 and gives triangles 0,9,1 and 1,9,10, both
                // facing +Y like the normals; the last cell's d is 80, the last vertex.
                const std::uint16_t a = std::uint16_t(y * 9 + x), b = std::uint16_t(a + 1), c = std::uint16_t(a + 9),
                                    d = std::uint16_t(a + 10);
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
    }
    std::size_t vertices() const { return positions.size() / 3; }
};

// Accessor i reads buffer view i: positions, normals, indices. Both twins must list their views in
// this order. The bounds enclose the grid: x and z run from 0 to 8 * 0.25 = 2, and the height
// stays within 0.1 of zero.
nlohmann::json accessors(const Grid& g) {
    return nlohmann::json::array(
        {{{"bufferView", 0},
          {"componentType", 5126},
          {"count", g.vertices()},
          {"type", "VEC3"},
          {"min", {0, -0.1, 0}},
          {"max", {2, 0.1, 2}}},
         {{"bufferView", 1}, {"componentType", 5126}, {"count", g.vertices()}, {"type", "VEC3"}},
         {{"bufferView", 2}, {"componentType", 5123}, {"count", g.indices.size()}, {"type", "SCALAR"}}});
}

// Everything the two twins share. The caller still has to add "buffers" and "bufferViews", so the
// twins differ only in how the bytes are stored.
nlohmann::json skeleton(const Grid& g) {
    nlohmann::json doc = {{"asset", {{"version", "2.0"}}},
                          {"meshes",
                           {{{"primitives", {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}}}, {"indices", 2}}}}}}},
                          {"nodes", {{{"name", "Grid"}, {"mesh", 0}}}},
                          {"scenes", {{{"nodes", {0}}}}},
                          {"accessors", accessors(g)}};
    return doc;
}

// The uncompressed twin, one data-URI buffer.
std::string plain(const Grid& g) {
    std::vector<unsigned char> bin;
    append(bin, g.positions);
    // Where the normals start: 81 vertices * 12 bytes = 972. n1 is 1944 in the same way, and the
    // 384 indices take the last 768 bytes.
    const std::size_t n0 = bin.size();
    append(bin, g.normals);
    const std::size_t n1 = bin.size();
    append(bin, g.indices);
    nlohmann::json doc = skeleton(g);
    doc["buffers"] = {{{"byteLength", bin.size()}, {"uri", "data:application/octet-stream;base64," + base64(bin)}}};
    doc["bufferViews"] = {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", n0}},
                          {{"buffer", 0}, {"byteOffset", n0}, {"byteLength", n1 - n0}},
                          {{"buffer", 0}, {"byteOffset", n1}, {"byteLength", g.indices.size() * 2}}};
    return doc.dump();
}

// The document and its bytes stay apart so that a test can damage either one before asGltf or
// asGlb joins them.
struct Compressed {
    nlohmann::json doc;
    std::vector<unsigned char> bin;  // buffer 0: the compressed streams
};

// Encodes each of the three arrays as its own stream, packs the streams into buffer 0 and
// describes each by a view with two ranges: the view's own, for the decoded bytes, and the
// extension's, for the compressed ones.
Compressed compressed(const Grid& g) {
    Compressed c;
    auto vertexStream = [&](const std::vector<float>& v) {
        // The encoder needs room for the worst case and returns the size it used, so the vector is
        // allocated at the bound and then cut down.
        std::vector<unsigned char> out(meshopt_encodeVertexBufferBound(g.vertices(), 12));
        out.resize(meshopt_encodeVertexBuffer(out.data(), out.size(), v.data(), g.vertices(), 12));
        return out;
    };
    // The index encoder takes 32-bit indices. The stride of 2 given for this view below makes them
    // decode to 16 bits again, as the accessor expects.
    const std::vector<unsigned> idx(g.indices.begin(), g.indices.end());
    std::vector<unsigned char> triangles(meshopt_encodeIndexBufferBound(idx.size(), g.vertices()));
    triangles.resize(meshopt_encodeIndexBuffer(triangles.data(), triangles.size(), idx.data(), idx.size()));
    const std::vector<unsigned char> streams[3] = {vertexStream(g.positions), vertexStream(g.normals), triangles};
    const char* modes[3] = {"ATTRIBUTES", "ATTRIBUTES", "TRIANGLES"};
    const std::size_t strides[3] = {12, 12, 2}, counts[3] = {g.vertices(), g.vertices(), g.indices.size()};
    c.doc = skeleton(g);
    c.doc["extensionsUsed"] = {"EXT_meshopt_compression"};
    c.doc["extensionsRequired"] = {"EXT_meshopt_compression"};
    std::size_t fallbackAt = 0;
    for (int i = 0; i < 3; ++i) {
        // Taken before the stream is added, so it is the stream's start. The padding after the
        // stream is left out of its byteLength.
        const std::size_t at = c.bin.size();
        c.bin.insert(c.bin.end(), streams[i].begin(), streams[i].end());
        while (c.bin.size() % 4) c.bin.push_back(0);
        // This range lies in buffer 1, which has a length but no data.
        nlohmann::json view = {{"buffer", 1}, {"byteOffset", fallbackAt}, {"byteLength", counts[i] * strides[i]}};
        view["extensions"]["EXT_meshopt_compression"] = {
            {"buffer", 0},        {"byteOffset", at}, {"byteLength", streams[i].size()}, {"byteStride", strides[i]},
            {"count", counts[i]}, {"mode", modes[i]}};
        c.doc["bufferViews"].push_back(view);
        // Rounds up to a multiple of four. The views start at 0, 972 and 1944, and the final 2712
        // becomes the declared length of buffer 1.
        fallbackAt += (counts[i] * strides[i] + 3) / 4 * 4;
    }
    c.doc["buffers"] = {{{"byteLength", c.bin.size()}},
                        {{"byteLength", fallbackAt},
                         {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}}};
    return c;
}

// Takes a copy, since it adds the uri to the document.
std::string asGltf(Compressed c) {
    c.doc["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64(c.bin);
    return c.doc.dump();
}

// Buffer 0 keeps no uri here, which in a .glb means its bytes are in the BIN chunk. Chunk lengths
// must be multiples of four: the JSON is padded with spaces, and compressed() has already padded
// the binary part.
std::vector<unsigned char> asGlb(const Compressed& c) {
    std::string json = c.doc.dump();
    while (json.size() % 4) json += ' ';
    std::vector<unsigned char> out;
    auto put = [&](std::uint32_t v) {
        // Low byte first, as the format requires, whatever the machine's own byte order.
        for (int s = 0; s < 32; s += 8) out.push_back(std::uint8_t(v >> s));
    };
    // The total counts the 12-byte header and an 8-byte header for each of the two chunks.
    put(0x46546C67), put(2), put(std::uint32_t(12 + 8 + json.size() + 8 + c.bin.size()));
    put(std::uint32_t(json.size())), put(0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    put(std::uint32_t(c.bin.size())), put(0x004E4942);
    out.insert(out.end(), c.bin.begin(), c.bin.end());
    return out;
}

struct GltfMeshopt : ::testing::Test {
    test::TempDir dir;
    Grid grid;
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir / name).string();
        // Binary mode keeps bytes equal to a newline unchanged. The temporary stream closes at the
        // end of this statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string write(const std::string& name, const std::vector<unsigned char>& bytes) {
        return write(name, std::string(bytes.begin(), bytes.end()));
    }
};

TEST_F(GltfMeshopt, CompressedMeshImportsAsItsUncompressedTwin) {
    const GltfModel twin = loadGltf(write("plain.gltf", plain(grid)));
    const GltfPrimitive& want = twin.meshes.at(0).primitives.at(0);
    // Without this, two models that both came out empty would compare equal below.
    ASSERT_EQ(want.positions.size(), grid.vertices());
    for (const auto& [name, path] :
         {std::pair<const char*, std::string>{"gltf", write("packed.gltf", asGltf(compressed(grid)))},
          {"glb", write("packed.glb", asGlb(compressed(grid)))}}) {
        SCOPED_TRACE(name);
        const GltfModel model = loadGltf(path);
        ASSERT_EQ(model.meshes.size(), 1u);
        const GltfPrimitive& got = model.meshes[0].primitives.at(0);
        // The vertex codec is lossless: every value bit for bit.
        EXPECT_EQ(got.positions, want.positions);
        EXPECT_EQ(got.normals, want.normals);
        EXPECT_EQ(got.indices, want.indices);
        // The normals must come from the compressed view, not be computed from the triangles.
        EXPECT_FALSE(got.generatedNormals);
        // Other warnings are allowed; only one that mentions meshopt fails the test.
        for (const std::string& w : model.warnings) EXPECT_EQ(w.find("meshopt"), std::string::npos) << w;
    }
}

TEST_F(GltfMeshopt, DataThatDoesNotDecodeIsAnErrorNamingTheView) {
    Compressed c = compressed(grid);
    // The index stream's header byte says which codec version wrote it; another is refused.
    const std::size_t indexStream = c.doc["bufferViews"][2]["extensions"]["EXT_meshopt_compression"]["byteOffset"];
    // The offset comes from the document because it depends on how small the first two streams
    // became. The byte is changed before asGltf encodes the buffer, so the file carries the
    // damage.
    c.bin[indexStream] = 0x7f;
    const std::string path = write("broken.gltf", asGltf(c));
    try {
        loadGltf(path);
        // FAIL() ends the test here. A try block is used because the message is checked as well as
        // the type.
        FAIL() << "no error";
    } catch (const AssetError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("buffer view 2 (EXT_meshopt_compression)"), std::string::npos) << what;
        EXPECT_NE(what.find("does not decode"), std::string::npos) << what;
    }
    // A compressed range that runs past its buffer.
    c = compressed(grid);
    // Starts from a fresh copy, so the earlier damage cannot cause the error. View 0 begins at
    // offset 0, so this length ends exactly one byte past the buffer.
    c.doc["bufferViews"][0]["extensions"]["EXT_meshopt_compression"]["byteLength"] = c.bin.size() + 1;
    EXPECT_THROW(loadGltf(write("past.gltf", asGltf(c))), AssetError);
}

}  // namespace
