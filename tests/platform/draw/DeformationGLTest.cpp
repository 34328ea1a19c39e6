// Skins and morph targets of imported models, played by the Animator and drawn through
// the GL backend: vertices move as the clip says at chosen frames, and the picture
// follows them. The models are written here, buffers inline.

#include "platform/draw/GlBackend.h"

#include "platform/assets/ModelImport.h"
#include "platform/assets/SceneFile.h"
#include "platform/gpu/Display.h"
#include "platform/gpu/Mesh.h"
#include "platform/scene/Animator.h"
#include "platform/scene/MeshRenderer.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace halocast;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFrame = 1.0 / 60.0;  // the test engine's frame time

// A little-endian buffer of floats and shorts, as a data: URI.
struct Buffer {
    std::vector<unsigned char> bytes;
    std::size_t floats(std::initializer_list<float> v) {
        const std::size_t at = bytes.size();
        for (float f : v) {
            unsigned char b[4];
            std::memcpy(b, &f, 4);
            bytes.insert(bytes.end(), b, b + 4);
        }
        return at;
    }
    std::size_t shorts(std::initializer_list<int> v) {
        const std::size_t at = bytes.size();
        for (int s : v) bytes.push_back(std::uint8_t(s & 0xff)), bytes.push_back(std::uint8_t(s >> 8));
        while (bytes.size() % 4) bytes.push_back(0);
        return at;
    }
    std::string uri() const {
        static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out = "data:application/octet-stream;base64,";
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
};

// glTF pieces: a buffer view + accessor per array.
struct Gltf {
    Buffer buffer;
    nlohmann::json views = nlohmann::json::array(), accessors = nlohmann::json::array();
    int add(std::size_t offset, std::size_t bytes, int count, const char* type, int componentType,
            nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json v = nlohmann::json::object();
        v["buffer"] = 0, v["byteOffset"] = offset, v["byteLength"] = bytes;
        views.push_back(v);
        nlohmann::json a = extra;
        a["bufferView"] = int(views.size()) - 1, a["count"] = count, a["type"] = type;
        a["componentType"] = componentType;
        accessors.push_back(a);
        return int(accessors.size()) - 1;
    }
    int vec3(std::initializer_list<float> v, bool bounds = false) {
        const std::size_t at = buffer.floats(v);
        nlohmann::json extra = nlohmann::json::object();
        if (bounds) {
            std::vector<float> all(v);
            glm::vec3 lo(1e9f), hi(-1e9f);
            for (std::size_t i = 0; i < all.size(); i += 3)
                for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], all[i + k]), hi[k] = std::max(hi[k], all[i + k]);
            extra["min"] = std::vector<float>{lo.x, lo.y, lo.z};
            extra["max"] = std::vector<float>{hi.x, hi.y, hi.z};
        }
        return add(at, v.size() * 4, int(v.size() / 3), "VEC3", 5126, extra);
    }
    int floats(std::initializer_list<float> v, const char* type, int per) {
        const std::size_t at = buffer.floats(v);
        return add(at, v.size() * 4, int(v.size()) / per, type, 5126);
    }
    int indices(std::initializer_list<int> v) {
        const std::size_t at = buffer.shorts(v);
        return add(at, v.size() * 2, int(v.size()), "SCALAR", 5123);
    }
    int joints(std::initializer_list<int> v) {
        const std::size_t at = buffer.shorts(v);
        return add(at, v.size() * 2, int(v.size()) / 4, "VEC4", 5123);
    }
    void finish(nlohmann::json& doc) {
        doc["asset"] = nlohmann::json::parse(R"({"version": "2.0"})");
        nlohmann::json b = nlohmann::json::object();
        b["byteLength"] = buffer.bytes.size();
        b["uri"] = buffer.uri();
        doc["buffers"] = nlohmann::json::array({b});
        doc["bufferViews"] = views;
        doc["accessors"] = accessors;
        doc["materials"] = nlohmann::json::parse(
            R"([{"doubleSided": true, "extensions": {"KHR_materials_unlit": {}}}])");
        doc["extensionsUsed"] = nlohmann::json::parse(R"(["KHR_materials_unlit"])");
    }
};

// A bar from y 0 to 2 (glTF space) in two segments: the lower four vertices follow the
// joint "Hip" at the origin, the top two the joint "Knee" at y 1, which turns 90 degrees
// about +Z in the first second.
nlohmann::json skinnedBar() {
    Gltf g;
    nlohmann::json doc;
    const int pos = g.vec3({-0.1f, 0, 0, 0.1f, 0, 0, -0.1f, 1, 0, 0.1f, 1, 0, -0.1f, 2, 0, 0.1f, 2, 0}, true);
    const int idx = g.indices({0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4});
    const int joints = g.joints({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    const int weights = g.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4", 4);
    const int ibm = g.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1,   // hip: at the origin
                              1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1},  // knee: at y 1
                             "MAT4", 16);
    const float s = float(std::sin(kPi / 4)), c = float(std::cos(kPi / 4));
    const int times = g.floats({0, 1}, "SCALAR", 1);
    const int turns = g.floats({0, 0, 0, 1, 0, 0, s, c}, "VEC4", 4);
    // The accessors in the order made above.
    EXPECT_EQ(pos + idx + joints + weights + ibm + times + turns, 0 + 1 + 2 + 3 + 4 + 5 + 6);
    doc = nlohmann::json::parse(R"({
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 2, "WEIGHTS_0": 3},
                                  "indices": 1, "material": 0}]}],
      "skins": [{"joints": [1, 2], "inverseBindMatrices": 4}],
      "nodes": [{"name": "Bar", "mesh": 0, "skin": 0},
                {"name": "Hip", "children": [2]},
                {"name": "Knee", "translation": [0, 1, 0]}],
      "scenes": [{"nodes": [0, 1]}],
      "animations": [{"samplers": [{"input": 5, "output": 6}],
                      "channels": [{"sampler": 0, "target": {"node": 2, "path": "rotation"}}]}]})");
    g.finish(doc);
    return doc;
}

// A unit square (x -0.5..0.5, y 0..1) whose one morph target lifts the top edge by 1;
// its weight goes from 0 to 1 in the first second.
nlohmann::json morphedSquare() {
    Gltf g;
    nlohmann::json doc;
    const int pos = g.vec3({-0.5f, 0, 0, 0.5f, 0, 0, 0.5f, 1, 0, -0.5f, 1, 0}, true);
    const int idx = g.indices({0, 1, 2, 0, 2, 3});
    const int lift = g.vec3({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0}, true);
    const int times = g.floats({0, 1}, "SCALAR", 1);
    const int weights = g.floats({0, 1}, "SCALAR", 1);
    EXPECT_EQ(pos + idx + lift + times + weights, 0 + 1 + 2 + 3 + 4);
    doc = nlohmann::json::parse(R"({
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "targets": [{"POSITION": 2}],
                                  "indices": 1, "material": 0}],
                  "weights": [0.0]}],
      "nodes": [{"name": "Square", "mesh": 0}],
      "scenes": [{"nodes": [0]}],
      "animations": [{"samplers": [{"input": 3, "output": 4}],
                      "channels": [{"sampler": 0, "target": {"node": 0, "path": "weights"}}]}]})");
    g.finish(doc);
    return doc;
}

struct DeformationGL : ::testing::Test {
    test::TestEngine e{{std::filesystem::path(HALOCAST_SOURCE_DIR) / "resources"}};
    GlBackend* gl = nullptr;

    // The model under "Model", seen by an orthographic camera looking +Z, 5 units across.
    void start(const nlohmann::json& model) {
        const auto file = e.dir / "model.gltf";
        std::ofstream(file) << model.dump();
        const std::string scene = R"({"objects": [
          {"name": "Main Camera", "tag": "MainCamera", "transform": {"position": [0, 1, -5]},
           "components": [{"type": "Camera", "orthographic": true, "orthographicSize": 2.5,
                           "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0, 1]}]},
          {"name": "Model", "model": ")" +
                                  file.string() + R"("}]})";
        SceneLoadOptions o;
        o.importModel = importModel;
        auto built = buildScene(*e, parseJsonText(scene, "t.json"), "t.json", HALOCAST_FIXTURES, o);
        auto b = GlBackend::create(*e.store, false, 100, 100);
        gl = b.get();
        e->setRenderBackend(std::move(b));
        e->loadScene(std::move(built));
        // The importer's clip player: played once, holding the last pose.
        e->scene().find("Model")->getComponent<Animator>()->loop = false;
    }
    // Clip time of the frame drawn last: the engine's clock has moved on to the next
    // frame when a frame ends, and the clip started in the first frame.
    double clipTime() { return std::min(1.0, e->time().time() - kFrame - t0); }
    double t0 = 0;
    MeshRenderer& renderer(const char* path) { return *e->scene().find(path)->getComponent<MeshRenderer>(); }
    // Display pixel brightness at world (x, y) (the view spans x -2.5..2.5, y -1.5..3.5).
    int at(const Image& img, double x, double y) {
        const int px = int((x + 2.5) / 5.0 * img.width), py = int((y + 1.5) / 5.0 * img.height);
        return img.row(py)[4 * px];
    }
};

TEST_F(DeformationGL, SkinnedBarBendsAsTheKneeTurns) {
    start(skinnedBar());
    t0 = e->time().time();  // of frame 0, in which the clip starts
    e.frames(1);
    for (int step : {15, 15, 60}) {
        e.frames(step);
        const double t = clipTime();
        const MeshRenderer& r = renderer("Model/Bar");
        ASSERT_TRUE(r.deformedMesh);
        const auto& p = r.deformedMesh->positions();
        ASSERT_EQ(p.size(), 12u);  // without normals in the file every triangle has its own
        // glTF's turn by a about +Z, then X mirrored: the top vertices (x, 2) (glTF) go
        // round the knee at (0, 1); the others stay.
        const double a = t * kPi / 2;
        const auto& bind = r.mesh->positions();
        for (std::size_t v = 0; v < p.size(); ++v) {
            const double gx = -bind[v].x;
            glm::dvec2 want(bind[v].x, bind[v].y);
            if (bind[v].y > 1.5f) want = {-(gx * std::cos(a) - std::sin(a)), 1 + gx * std::sin(a) + std::cos(a)};
            EXPECT_NEAR(p[v].x, want.x, 1e-4) << "t " << t << " vertex " << v;
            EXPECT_NEAR(p[v].y, want.y, 1e-4) << "t " << t << " vertex " << v;
        }
    }
    // Fully bent: the upper segment lies along +X (our right) at the height of the knee.
    const Image img = gl->context().display().readImage();
    EXPECT_GT(at(img, 0.0, 0.5), 200) << "the lower segment";
    EXPECT_GT(at(img, 0.7, 1.0), 200) << "the upper segment, turned";
    EXPECT_LT(at(img, 0.0, 1.7), 30) << "where the upper segment was";
}

TEST_F(DeformationGL, MorphWeightLiftsTheTopEdge) {
    start(morphedSquare());
    t0 = e->time().time();  // of frame 0, in which the clip starts
    e.frames(1);
    for (int step : {20, 20, 60}) {
        e.frames(step);
        const double w = clipTime();
        const MeshRenderer& r = renderer("Model/Square");
        ASSERT_EQ(r.morphWeights.size(), 1u);
        EXPECT_NEAR(r.morphWeights[0], w, 1e-5);
        ASSERT_TRUE(r.deformedMesh);
        // Without normals in the file the square's triangles have vertices of their own.
        float top = -1, bottom = 1;
        for (const glm::vec3& p : r.deformedMesh->positions()) top = std::max(top, p.y), bottom = std::min(bottom, p.y);
        EXPECT_NEAR(top, 1 + w, 1e-5);
        EXPECT_NEAR(bottom, 0, 1e-6);
    }
    const Image img = gl->context().display().readImage();
    EXPECT_GT(at(img, 0.0, 1.8), 200) << "the lifted square reaches y 2";
    EXPECT_LT(at(img, 0.0, 2.3), 30);
}

}  // namespace
