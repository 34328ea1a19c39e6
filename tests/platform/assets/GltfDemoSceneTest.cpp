// scenes/demo.glb (written by scenes/generator/make_demo.py) read through loadGltf: what
// the generator promises about the scene, checked in our space as the engine will see it.

#include "platform/assets/GltfModel.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

namespace halocast {
namespace {

// Checks the layout, materials and animation of the demo scene after import. The model is loaded
// once and shared; tests of the layout pose a copy of its nodes with worldMatrices and measure in
// world space. worldTriangles flattens the posed meshes into a list that castRay searches, which
// tells what the camera can see. Nodes and one material are found by name, so renaming them in the
// scene breaks these tests. The camera is taken to stand at the origin.
const std::string kDemoPath = std::string(HALOCAST_SOURCE_DIR) + "/scenes/demo.glb";

const GltfModel& demo() {
    static const GltfModel model = loadGltf(kDemoPath);
    return model;
}

// After the non-fatal failure the caller goes on with -1. The callers here convert it to an
// unsigned index and use at(), so a missing name ends in std::out_of_range.
int nodeNamed(const std::string& name) {
    const GltfModel& m = demo();
    for (std::size_t i = 0; i < m.nodes.size(); ++i)
        if (m.nodes[i].name == name) return int(i);
    ADD_FAILURE() << "no node named " << name;
    return -1;
}

// World matrices of every node with the demo animation applied at `time`.
std::vector<glm::mat4> worldMatrices(double time) {
    const GltfModel& m = demo();
    // A copy, because the shared model has to keep its rest pose for the other tests.
    std::vector<GltfNode> nodes = m.nodes;
    for (const NodePose& pose : sampleAnimation(m.animations.at(0), time, true)) {
        GltfNode& n = nodes[std::size_t(pose.node)];
        // Only the properties the clip animates are replaced; the others keep the node's own
        // value.
        if (pose.translation) n.translation = *pose.translation;
        if (pose.rotation) n.rotation = *pose.rotation;
        if (pose.scale) n.scale = *pose.scale;
    }
    // Sized up front and never resized, since the lambda below hands out references into it while
    // it recurses.
    std::vector<glm::mat4> world(nodes.size());
    std::vector<bool> done(nodes.size(), false);
    // Parents before children: a node's parent chain is resolved first.
    const auto resolve = [&](auto& self, std::size_t i) -> const glm::mat4& {
        if (!done[i]) {
            const GltfNode& n = nodes[i];
            // A point is scaled first, then rotated, then moved: the order glTF gives for a node's
            // transform.
            const glm::mat4 local = glm::scale(glm::translate(glm::mat4(1), n.translation) * glm::mat4_cast(n.rotation),
                                               n.scale);
            // A negative parent marks a root. The recursion ends only if the parent chain has no
            // cycle, which loadGltf refuses with an error.
            world[i] = n.parent < 0 ? local : self(self, std::size_t(n.parent)) * local;
            done[i] = true;
        }
        return world[i];
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) resolve(resolve, i);
    return world;
}

struct WorldTriangle {
    glm::vec3 a, b, c;
};

// Every triangle of every mesh node except those named in `skip`, in world space.
std::vector<WorldTriangle> worldTriangles(double time, const std::vector<std::string>& skip) {
    const GltfModel& m = demo();
    const auto world = worldMatrices(time);
    std::vector<WorldTriangle> out;
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        const GltfNode& n = m.nodes[i];
        if (n.mesh < 0 || std::find(skip.begin(), skip.end(), n.name) != skip.end()) continue;
        // Three indices make a triangle. Writing k + 2 < size() avoids size() - 2, which would
        // wrap round to a huge number for an empty list.
        for (const GltfPrimitive& p : m.meshes[std::size_t(n.mesh)].primitives)
            for (std::size_t k = 0; k + 2 < p.indices.size(); k += 3) {
                const auto at = [&](std::size_t j) {
                    return glm::vec3(world[i] * glm::vec4(p.positions[p.indices[j]], 1));
                };
                out.push_back({at(k), at(k + 1), at(k + 2)});
            }
    }
    return out;
}

// Distance along the ray to the nearest triangle, or a negative number for none.
float castRay(const std::vector<WorldTriangle>& tris, const glm::vec3& origin, const glm::vec3& dir) {
    // Möller-Trumbore intersection: u and v are the hit's weights along the edges e1 and e2, and
    // the hit lies inside when both are at least 0 and their sum is at most 1.
    float best = -1;
    for (const WorldTriangle& t : tris) {
        const glm::vec3 e1 = t.b - t.a, e2 = t.c - t.a;
        const glm::vec3 p = glm::cross(dir, e2);
        const float det = glm::dot(e1, p);
        // A determinant near 0 means that the ray runs parallel to the triangle or the triangle
        // has no area. Its sign is ignored, so back faces count as hits too.
        if (std::abs(det) < 1e-9f) continue;
        const glm::vec3 s = origin - t.a;
        const float u = glm::dot(s, p) / det;
        if (u < 0 || u > 1) continue;
        const glm::vec3 q = glm::cross(s, e1);
        const float v = glm::dot(dir, q) / det;
        if (v < 0 || u + v > 1) continue;
        const float d = glm::dot(e2, q) / det;
        // Drops hits behind the origin or right on it. The distance is in lengths of `dir`, so it
        // is in scene units only for a unit vector.
        if (d > 1e-4f && (best < 0 || d < best)) best = d;
    }
    return best;
}

const glm::vec3 kEye(0, 1.6f, 0);

TEST(DemoScene, LoadsCleanlyAndStaysSmall) {
    EXPECT_LT(std::filesystem::file_size(kDemoPath), 5u * 1024 * 1024);
    const GltfModel& m = demo();
    std::string all;
    for (const std::string& w : m.warnings) all += w + "\n";
    EXPECT_TRUE(m.warnings.empty()) << all;
    EXPECT_EQ(m.defaultScene, 0);
    ASSERT_EQ(m.animations.size(), 1u);
    EXPECT_GE(m.images.size(), 2u);
    for (const GltfImage& image : m.images) EXPECT_FALSE(image.pixels.empty()) << image.name;
}

TEST(DemoScene, HasTexturedAndEmissiveMaterials) {
    int textured = 0, emissive = 0;
    for (const GltfMaterial& mat : demo().materials) {
        // Each comparison adds 0 or 1. The emissive test uses the length of the colour, so (0.5,
        // 0, 0) does not count but (0.6, 0, 0) does.
        textured += mat.baseColorTexture >= 0;
        emissive += glm::length(mat.emissiveFactor) > 0.5f;
    }
    EXPECT_GE(textured, 2);
    EXPECT_GE(emissive, 2);
}

TEST(DemoScene, AnimationLoopsCleanlyOverTheFourSecondCapture) {
    const AnimationClip& clip = demo().animations.at(0);
    EXPECT_FLOAT_EQ(clip.duration, 4.0f);
    std::set<int> animatedNodes;
    for (const AnimationChannel& c : clip.channels) {
        SCOPED_TRACE(demo().nodes.at(std::size_t(c.node)).name);
        animatedNodes.insert(c.node);
        EXPECT_EQ(c.interpolation, AnimationInterpolation::Linear);
        ASSERT_FALSE(c.times.empty());
        // Each channel has to span the whole clip and end where it began; one that stopped early
        // would hold its last key, and one with differing ends would jump at the wrap.
        EXPECT_FLOAT_EQ(c.times.front(), 0.0f);
        EXPECT_FLOAT_EQ(c.times.back(), 4.0f);
        if (c.path == AnimationPath::Rotation)
            EXPECT_NEAR(std::abs(glm::dot(c.rotations.front(), c.rotations.back())), 1.0f, 1e-5f);
        else
            EXPECT_LT(glm::length(c.vectors.front() - c.vectors.back()), 1e-5f);
    }
    EXPECT_GE(animatedNodes.size(), 5u);
    // Just before the loop ends the pose is that of the start.
    const auto end = sampleAnimation(clip, 3.999, true);
    // 3.999 s is 1 ms before the wrap, so the limits allow for a little motion: 0.01 units, or a
    // dot product of 0.9999, which is a turn of about 1.6 degrees.
    const auto start = sampleAnimation(clip, 0.0, true);
    ASSERT_EQ(end.size(), start.size());
    for (std::size_t i = 0; i < end.size(); ++i) {
        if (end[i].translation) {
            EXPECT_LT(glm::length(*end[i].translation - *start[i].translation), 0.01f);
        }
        if (end[i].rotation) {
            EXPECT_GT(std::abs(glm::dot(*end[i].rotation, *start[i].rotation)), 0.9999f);
        }
    }
}

TEST(DemoScene, NormalsAgreeWithTheWinding) {
    for (const GltfMesh& mesh : demo().meshes)
        for (const GltfPrimitive& p : mesh.primitives) {
            int disagree = 0;
            for (std::size_t k = 0; k + 2 < p.indices.size(); k += 3) {
                const std::uint32_t a = p.indices[k], b = p.indices[k + 1], c = p.indices[k + 2];
                // The cross product of two edges must point to the same side as the sum of the
                // corner normals. Mirroring the model without adapting the winding would turn
                // every result negative; a triangle without area gives 0 and counts as a
                // disagreement too.
                const glm::vec3 face = glm::cross(p.positions[b] - p.positions[a], p.positions[c] - p.positions[a]);
                disagree += glm::dot(face, p.normals[a] + p.normals[b] + p.normals[c]) <= 0;
            }
            EXPECT_EQ(disagree, 0) << mesh.name;
        }
}

// `text` is also the key to the scene's node names: "FRONT" leads to "Word FRONT", "FRONT letter 1
// F" and "Plinth FRONT". `direction` is a horizontal unit vector.
struct Word {
    const char* text;
    glm::vec3 direction;  // where it stands, seen from the camera
};

void PrintTo(const Word& w, std::ostream* os) { *os << w.text; }

class DirectionWord : public ::testing::TestWithParam<Word> {};

TEST_P(DirectionWord, StandsInItsDirectionAndReadsLeftToRight) {
    const Word& w = GetParam();
    const std::string text = w.text;
    const auto world = worldMatrices(0);
    const auto positionOf = [&](const std::string& name) {
        return glm::vec3(world.at(std::size_t(nodeNamed(name))) * glm::vec4(0, 0, 0, 1));
    };
    const glm::vec3 at = positionOf("Word " + text);
    // Height is left out of both checks. A dot product above 0.99 allows about 8 degrees off the
    // direction.
    EXPECT_GT(glm::dot(glm::normalize(glm::vec3(at.x, 0, at.z)), w.direction), 0.99f);
    EXPECT_NEAR(glm::length(glm::vec3(at.x, 0, at.z)), 15.0f, 0.5f);

    // Looking at the word, the camera's right is cross(up, direction) in our space.
    const glm::vec3 right = glm::cross(glm::vec3(0, 1, 0), w.direction);
    // For FRONT, right is cross((0, 1, 0), (0, 0, 1)) = (1, 0, 0), so its letters must rise in x;
    // for BACK it is (-1, 0, 0) and they must fall.
    float previous = -1e9f;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string letter = text + " letter " + std::to_string(i + 1) + " " + text[i];
        const float x = glm::dot(positionOf(letter), right);
        EXPECT_GT(x, previous) << letter << " is not to the right of the letter before it";
        previous = x;
    }

    // The sign on the plinth: texture u grows toward the camera's right, so its text is
    // not mirrored, and v grows upward.
    const GltfModel& m = demo();
    const int plinth = nodeNamed("Plinth " + text);
    const GltfMesh& mesh = m.meshes.at(std::size_t(m.nodes.at(std::size_t(plinth)).mesh));
    const GltfPrimitive* sign = nullptr;
    for (const GltfPrimitive& p : mesh.primitives)
        if (m.materials.at(std::size_t(p.material)).name == "SignPanel") sign = &p;
    ASSERT_NE(sign, nullptr);
    const glm::mat4& toWorld = world.at(std::size_t(plinth));
    // Every ordered pair of corners is visited, so a pair is compared in the order in which j lies
    // further right or higher. The thresholds skip corners that share a side or a height, where u
    // or v need not differ.
    for (std::size_t i = 0; i < sign->positions.size(); ++i)
        for (std::size_t j = 0; j < sign->positions.size(); ++j) {
            const glm::vec3 pi(toWorld * glm::vec4(sign->positions[i], 1));
            const glm::vec3 pj(toWorld * glm::vec4(sign->positions[j], 1));
            if (glm::dot(pj - pi, right) > 1.0f) {
                EXPECT_GT(sign->uv0[j].x, sign->uv0[i].x);
            }
            if (pj.y - pi.y > 0.5f) {
                EXPECT_GT(sign->uv0[j].y, sign->uv0[i].y);
            }
        }
    // And the sign faces the camera.
    EXPECT_LT(glm::dot(glm::mat3(toWorld) * sign->normals.at(0), w.direction), -0.99f);
}

INSTANTIATE_TEST_SUITE_P(Words, DirectionWord,
                         ::testing::Values(Word{"FRONT", {0, 0, 1}}, Word{"RIGHT", {1, 0, 0}}, Word{"BACK", {0, 0, -1}},
                                           Word{"LEFT", {-1, 0, 0}}),
                         [](const ::testing::TestParamInfo<Word>& info) { return std::string(info.param.text); });

// The space the camera stands in: 3 m around it, from just above the ground to 2.5 m.
TEST(DemoScene, NothingComesWithinThreeMetresOfTheCamera) {
    const GltfModel& m = demo();
    // 17 samples from 0 to 4 s; the last wraps round to the start of the loop.
    for (int step = 0; step <= 16; ++step) {
        const double t = step * 0.25;
        const auto world = worldMatrices(t);
        for (std::size_t i = 0; i < m.nodes.size(); ++i) {
            const GltfNode& n = m.nodes[i];
            if (n.mesh < 0 || n.name == "Ground") continue;
            float nearest = 1e9f;
            for (const GltfPrimitive& p : m.meshes[std::size_t(n.mesh)].primitives)
                for (const glm::vec3& v : p.positions) {
                    const glm::vec3 w(world[i] * glm::vec4(v, 1));
                    // Distance is measured on the ground plane from the origin. A mesh with no
                    // vertex in this height band keeps 1e9 and passes.
                    if (w.y > 0.01f && w.y < 2.5f) nearest = std::min(nearest, glm::length(glm::vec2(w.x, w.z)));
                }
            EXPECT_GE(nearest, 3.0f) << n.name << " at " << t << " s";
        }
    }
}

// Looking around at eye height, and straight up, the camera sees scenery, not just sky.
TEST(DemoScene, EveryDirectionHasSomethingToSee) {
    // The dome and the ground are left out because a hit on them would not prove that there is
    // scenery.
    const auto tris = worldTriangles(0, {"SkyDome", "Ground"});
    for (int step = 0; step < 16; ++step) {
        // Heading 0 looks along +Z and 90 degrees along +X; 16 steps of 22.5 degrees make the full
        // circle.
        const float h = glm::radians(22.5f * float(step));
        const float d = castRay(tris, kEye, {std::sin(h), 0, std::cos(h)});
        EXPECT_TRUE(d > 0 && d < 31) << "nothing at heading " << 22.5f * float(step);
    }
    EXPECT_GT(castRay(tris, kEye, {0, 1, 0}), 0) << "nothing overhead";
}

}  // namespace
}  // namespace halocast
