// loadGltf on the asymmetric fixture: the same model as .gltf with external files, as
// .gltf with data: URIs and as .glb must import identically, in our left-handed space,
// with its handedness kept (see tests/fixtures/gltf/make_fixtures.py for the model).

#include "platform/assets/GltfModel.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

namespace halocast {
namespace {

std::string fixture(const std::string& name) { return std::string(HALOCAST_FIXTURES) + "/gltf/" + name; }

// Gives the first match. A miss records a non-fatal failure and returns -1, so the test runs on
// unless the caller asserts on the index.
int nodeNamed(const GltfModel& model, const std::string& name) {
    for (std::size_t i = 0; i < model.nodes.size(); ++i)
        if (model.nodes[i].name == name) return int(i);
    ADD_FAILURE() << "no node named " << name;
    return -1;
}

// Builds translation * rotation * scale, so a point is scaled first and moved last. Another order
// would let the scale stretch the translation or skew the rotation.
glm::mat4 localMatrix(const GltfNode& n) {
    glm::mat4 m(1);
    m = glm::translate(m, n.translation) * glm::mat4_cast(n.rotation);
    return glm::scale(m, n.scale);
}

glm::mat4 worldMatrix(const GltfModel& model, int node) {
    glm::mat4 m(1);
    // Climbs from the node to its root and puts each ancestor's matrix on the left. A parent of -1
    // ends the walk, and a node of -1 gives the identity.
    for (int at = node; at >= 0; at = model.nodes[std::size_t(at)].parent)
        m = localMatrix(model.nodes[std::size_t(at)]) * m;
    return m;
}

// Compares each component on its own, so that a failure names the axis that is off.
void expectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << "x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << "y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << "z";
}

// RGBA of the texel under `uv` (our convention: (0, 0) lower-left), nearest texel.
glm::ivec4 texelAt(const Image& image, const glm::vec2& uv) {
    // The clamp is needed at the far edge: with a width of 6, u = 1 gives 6, one past the last
    // column, and is brought back to 5.
    const int x = std::clamp(int(uv.x * float(image.width)), 0, image.width - 1);
    const int y = std::clamp(int(uv.y * float(image.height)), 0, image.height - 1);
    // Four bytes a texel, so this holds for RGBA8 images only. Row 0 is the bottom row, which lets
    // v index the rows without a flip.
    const std::uint8_t* p = image.row(y) + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A camera at the origin looking +Z with +Y up, in our left-handed space: its right is +X.
const glm::vec3 kViewerRight(1, 0, 0);
const glm::vec3 kViewerUp(0, 1, 0);

// One form of the fixture: name becomes the suffix of the test's name, file is what the tests
// open.
struct Container {
    const char* name;
    const char* file;
};

void PrintTo(const Container& c, std::ostream* os) { *os << c.file; }

class AsymmetricModel : public ::testing::TestWithParam<Container> {
protected:
    // Each test loads its own model. An exception from loadGltf is reported as a failure of that
    // test.
    void SetUp() override { model = loadGltf(path()); }
    std::string path() const { return fixture(GetParam().file); }

    // The reference points into model and so lives as long as the fixture object.
    const GltfPrimitive& signPrimitive() const {
        const GltfNode& sign = model.nodes[std::size_t(nodeNamed(model, "Sign"))];
        return model.meshes[std::size_t(sign.mesh)].primitives.at(0);
    }

    // The sign's vertex seen by the viewer as the corner (sx, sy), each -1 or +1.
    std::size_t corner(float sx, float sy) const {
        const GltfPrimitive& p = signPrimitive();
        std::size_t best = 0;
        float bestScore = -1e9f;
        for (std::size_t i = 0; i < p.positions.size(); ++i) {
            // The corner is the vertex farthest along the diagonal (sx, sy). On a square with
            // corners at -1 and +1, corner(-1, +1) scores 2 at the top left, 0 at its two
            // neighbours and -2 at the bottom right.
            const float score = sx * glm::dot(p.positions[i], kViewerRight) + sy * glm::dot(p.positions[i], kViewerUp);
            // Flat normals give each triangle its own vertices, so two corners of the quad occur
            // twice. The strict comparison keeps the first of equals.
            if (score > bestScore) bestScore = score, best = i;
        }
        return best;
    }

    GltfModel model;
};

TEST_P(AsymmetricModel, MarkerAtGltfMinusXIsOnTheViewersRight) {
    const int marker = nodeNamed(model, "Marker");
    // Fatal, because the index is used with an unchecked operator[] right after.
    ASSERT_GE(marker, 0);
    // The import negates x, so a marker on glTF's minus X side comes out at +2.
    expectNear(model.nodes[std::size_t(marker)].translation, {2, 1, 5});

    const glm::mat4 world = worldMatrix(model, marker);
    const GltfPrimitive& p = model.meshes[std::size_t(model.nodes[std::size_t(marker)].mesh)].primitives.at(0);
    for (const glm::vec3& v : p.positions) {
        const glm::vec3 w(world * glm::vec4(v, 1));
        // The vertices reach from -0.5 to 0.5 in x; moved by 2, with no turn or scale, they lie
        // between 1.5 and 2.5. A marker left on the wrong side would be negative.
        EXPECT_GT(glm::dot(w, kViewerRight), 1.0f) << "marker vertex not on the viewer's right";
    }
}

TEST_P(AsymmetricModel, LetteredQuadShowsTheImageUnmirroredFromTheFront) {
    const GltfPrimitive& p = signPrimitive();
    // Without texture coordinates uv0 is all zeros, and the four lookups below would read the same
    // texel.
    ASSERT_TRUE(p.hasUv0);
    const GltfMaterial& material = model.materials.at(std::size_t(p.material));
    const GltfTexture& texture = model.textures.at(std::size_t(material.baseColorTexture));
    const Image& image = model.images.at(std::size_t(texture.image)).pixels;

    // The file's corners: top-left red, top-right green (alpha 200), bottom-left blue,
    // bottom-right yellow. Each must land at the same corner of the quad as seen from the
    // front.
    EXPECT_EQ(texelAt(image, p.uv0[corner(-1, +1)]), glm::ivec4(255, 0, 0, 255)) << "top-left";
    // The alpha of 200 shows that the fourth channel survives and that colour is not
    // premultiplied, which would lower the green from 255 to 200.
    EXPECT_EQ(texelAt(image, p.uv0[corner(+1, +1)]), glm::ivec4(0, 255, 0, 200)) << "top-right";
    EXPECT_EQ(texelAt(image, p.uv0[corner(-1, -1)]), glm::ivec4(0, 0, 255, 255)) << "bottom-left";
    EXPECT_EQ(texelAt(image, p.uv0[corner(+1, -1)]), glm::ivec4(255, 255, 0, 255)) << "bottom-right";
}

TEST_P(AsymmetricModel, ImageIsStoredBottomRowFirst) {
    const Image& image = model.images.at(0).pixels;
    // Width and height differ, so swapping them would show. Both are fatal because the reads below
    // rely on this size.
    ASSERT_EQ(image.width, 6);
    ASSERT_EQ(image.height, 8);
    EXPECT_EQ(image.format, PixelFormat::RGBA8);
    const auto at = [&](int x, int y) {
        const std::uint8_t* p = image.row(y) + std::size_t(x) * 4;
        return glm::ivec4(p[0], p[1], p[2], p[3]);
    };
    // Row 7 is the last of 8, so the file's first row ends up at the highest y.
    EXPECT_EQ(at(0, 7), glm::ivec4(255, 0, 0, 255)) << "the file's first pixel is the top-left texel";
    EXPECT_EQ(at(0, 0), glm::ivec4(0, 0, 255, 255));
    // The F: its top bar is the file's second row, its stem the second column.
    for (int x = 1; x <= 4; ++x) EXPECT_EQ(at(x, 6), glm::ivec4(255, 255, 255, 255)) << "top bar at x " << x;
    EXPECT_EQ(at(5, 6), glm::ivec4(0, 0, 0, 255));
    // The stem is what gives a left-right flip away: it would move to x 4, whereas the bar from x
    // 1 to 4 would land on itself.
    for (int y = 1; y <= 6; ++y) EXPECT_EQ(at(1, y), glm::ivec4(255, 255, 255, 255)) << "stem at y " << y;
}

TEST_P(AsymmetricModel, FrontFacesAreClockwiseSeenFromTheFront) {
    const GltfPrimitive& p = signPrimitive();
    // Two triangles with three indices each; the loop below reads them in threes without checking
    // for a remainder.
    ASSERT_EQ(p.indices.size(), 6u);
    for (std::size_t t = 0; t < p.indices.size(); t += 3) {
        const glm::vec3 a = p.positions[p.indices[t]];
        const glm::vec3 b = p.positions[p.indices[t + 1]];
        const glm::vec3 c = p.positions[p.indices[t + 2]];
        // Projected onto the viewer's image plane (right, up), clockwise is a negative area.
        const glm::vec2 a2(glm::dot(a, kViewerRight), glm::dot(a, kViewerUp));
        const glm::vec2 b2(glm::dot(b, kViewerRight), glm::dot(b, kViewerUp));
        const glm::vec2 c2(glm::dot(c, kViewerRight), glm::dot(c, kViewerUp));
        // Twice the signed area of the triangle. For a = (0, 0), b = (0, 1), c = (1, 0), which run
        // clockwise, it is 0 * 0 - 1 * 1 = -1.
        const float area = (b2.x - a2.x) * (c2.y - a2.y) - (b2.y - a2.y) * (c2.x - a2.x);
        EXPECT_LT(area, 0) << "triangle " << t / 3 << " is not clockwise as seen from the front";
        // The documented rule for normals: cross(p1 - p0, p2 - p0) points out of the front.
        EXPECT_LT(glm::cross(b - a, c - a).z, 0) << "triangle " << t / 3;
    }
}

TEST_P(AsymmetricModel, MissingNormalsAreMadeFlatAndFaceTheFront) {
    const GltfPrimitive& p = signPrimitive();
    // Tells normals computed by the loader from normals read out of the file.
    EXPECT_TRUE(p.generatedNormals);
    // Flat: two triangles, three vertices of their own each.
    ASSERT_EQ(p.positions.size(), 6u);
    ASSERT_EQ(p.normals.size(), 6u);
    // The viewer looks along +Z, so a normal that points back at the viewer is -Z.
    for (const glm::vec3& n : p.normals) expectNear(n, {0, 0, -1});
}

TEST_P(AsymmetricModel, RotationAboutYTurnsForwardTowardMinusX) {
    const GltfNode& turned = model.nodes.at(std::size_t(nodeNamed(model, "Turned")));
    // glTF's +90 degrees about Y turns +Z toward glTF +X, the asset's left; ours is -X.
    expectNear(turned.rotation * glm::vec3(0, 0, 1), {-1, 0, 0});
    // One turned axis would still leave the roll around it open; the second one settles the whole
    // rotation.
    expectNear(turned.rotation * glm::vec3(1, 0, 0), {0, 0, 1});

    const int child = nodeNamed(model, "TurnedChild");
    // The child's origin goes through its own matrix and then its parent's, so the turn of Turned
    // must also carry the child's offset.
    expectNear(glm::vec3(worldMatrix(model, child) * glm::vec4(0, 0, 0, 1)), {-1, 0, 0});
}

TEST_P(AsymmetricModel, NodeMatrixIsDecomposedInOurSpace) {
    const GltfNode& n = model.nodes.at(std::size_t(nodeNamed(model, "Matrixed")));
    expectNear(n.translation, {1, 2, 3});
    expectNear(n.scale, {2, 2, 2});
    // The rotation must be free of the scale of 2: if that leaked in, the turned axis would have
    // length 2 instead of 1.
    expectNear(n.rotation * glm::vec3(0, 0, 1), {-1, 0, 0});
}

TEST_P(AsymmetricModel, HierarchyAndSceneRoots) {
    ASSERT_EQ(model.scenes.size(), 1u);
    EXPECT_EQ(model.defaultScene, 0);
    EXPECT_EQ(model.scenes[0].name, "Fixture");
    // Only root nodes are listed in a scene. A node with a parent, like TurnedChild, is reached
    // through its parent's children.
    EXPECT_EQ(model.scenes[0].nodes, (std::vector<int>{0, 1, 2, 4}));
    const int turned = nodeNamed(model, "Turned");
    const int child = nodeNamed(model, "TurnedChild");
    EXPECT_EQ(model.nodes[std::size_t(child)].parent, turned);
    // The hierarchy is stored both ways, and both links must agree: children leads down, parent
    // leads up.
    EXPECT_EQ(model.nodes[std::size_t(turned)].children, std::vector<int>{child});
    EXPECT_EQ(model.nodes[std::size_t(turned)].parent, -1);
    // A node without a mesh has index -1 and only places its children.
    EXPECT_EQ(model.nodes[std::size_t(turned)].mesh, -1);
}

TEST_P(AsymmetricModel, MaterialsAndSampler) {
    ASSERT_EQ(model.materials.size(), 2u);
    const GltfMaterial& lettered = model.materials[0];
    EXPECT_EQ(lettered.name, "Lettered");
    // Exact equality works here because 1, 0.5 and 0.25 have exact float values.
    EXPECT_EQ(lettered.baseColorFactor, glm::vec4(1, 0.5f, 0.25f, 1));
    EXPECT_EQ(lettered.baseColorTexture, 0);
    EXPECT_EQ(lettered.emissiveTexture, -1);
    EXPECT_FLOAT_EQ(lettered.metallic, 0);
    EXPECT_FLOAT_EQ(lettered.roughness, 0.5f);
    EXPECT_TRUE(lettered.doubleSided);
    EXPECT_EQ(lettered.alphaMode, GltfAlphaMode::Mask);
    EXPECT_FLOAT_EQ(lettered.alphaCutoff, 0.3f);
    EXPECT_FALSE(lettered.unlit);

    const GltfMaterial& glow = model.materials[1];
    EXPECT_TRUE(glow.unlit);
    EXPECT_EQ(glow.alphaMode, GltfAlphaMode::Blend);
    EXPECT_FALSE(glow.doubleSided);
    EXPECT_EQ(glow.baseColorTexture, -1);
    // Emissive factor (1, 0.5, 0) times an emissive strength of 2.
    expectNear(glow.emissiveFactor, {2, 1, 0});
    EXPECT_FLOAT_EQ(glow.metallic, 1);

    ASSERT_EQ(model.textures.size(), 1u);
    const GltfTexture& t = model.textures[0];
    EXPECT_EQ(t.name, "LetterF");
    EXPECT_EQ(t.image, 0);
    // The two wrap modes differ on purpose of the check: with equal ones, swapped axes would go
    // unnoticed.
    EXPECT_EQ(t.wrapU, GltfWrap::ClampToEdge);
    EXPECT_EQ(t.wrapV, GltfWrap::MirroredRepeat);
    EXPECT_EQ(t.magFilter, GltfFilter::Nearest);
    EXPECT_EQ(t.minFilter, GltfFilter::Nearest);
    // A plain Nearest minification filter in glTF reads the base level only, so no mipmaps are
    // asked for.
    EXPECT_FALSE(t.mipmaps);
}

TEST_P(AsymmetricModel, InterleavedAttributesAndDefaults) {
    const GltfNode& marker = model.nodes.at(std::size_t(nodeNamed(model, "Marker")));
    const GltfPrimitive& p = model.meshes.at(std::size_t(marker.mesh)).primitives.at(0);
    EXPECT_EQ(p.material, 1);
    ASSERT_EQ(p.positions.size(), 3u);
    // glTF (-0.5,0,0), (0,1,0), (0.5,0,0), mirrored.
    expectNear(p.positions[0], {0.5f, 0, 0});
    expectNear(p.positions[1], {0, 1, 0});
    expectNear(p.positions[2], {-0.5f, 0, 0});
    // Not indexed in the file: indices 0, 1, 2 made, then the winding flipped.
    EXPECT_EQ(p.indices, (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_FALSE(p.generatedNormals);
    for (const glm::vec3& n : p.normals) expectNear(n, {0, 0, -1});
    // Normalised unsigned bytes from the strided view.
    ASSERT_TRUE(p.hasColors);
    EXPECT_EQ(p.colors[0], glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(p.colors[1], glm::vec4(0, 1, 0, 1));
    // A byte is divided by 255, not 256, so 128 becomes about 0.502 and 255 exactly 1.
    EXPECT_NEAR(p.colors[2].a, 128.0f / 255.0f, 1e-6f);
    EXPECT_EQ(p.colors[2].b, 1.0f);
    // No TEXCOORD_0: zeros, flagged absent.
    EXPECT_FALSE(p.hasUv0);
    // The array still has one entry per position, so it can be indexed like the others without a
    // check.
    EXPECT_EQ(p.uv0.size(), 3u);

    const GltfPrimitive& sign = signPrimitive();
    EXPECT_FALSE(sign.hasColors);
    // White is the default because it changes nothing when multiplied with the material's colour.
    for (const glm::vec4& c : sign.colors) EXPECT_EQ(c, glm::vec4(1));
}

TEST_P(AsymmetricModel, LinePrimitiveIsALineListShownUnlit) {
    const GltfNode& marker = model.nodes.at(std::size_t(nodeNamed(model, "Marker")));
    const GltfMesh& mesh = model.meshes.at(std::size_t(marker.mesh));
    ASSERT_EQ(mesh.primitives.size(), 2u);
    EXPECT_EQ(mesh.primitives[0].topology, GltfTopology::Triangles);
    const GltfPrimitive& line = mesh.primitives[1];
    EXPECT_EQ(line.topology, GltfTopology::Lines);
    // Its indices as in the file (no winding to turn), over the marker's three points.
    EXPECT_EQ(line.indices, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(line.positions.size(), 3u);
    // Without NORMAL: no normals made from it, shown in its colour.
    EXPECT_TRUE(line.unlitLinesOrPoints);
    EXPECT_FALSE(line.generatedNormals);
    for (const std::string& w : model.warnings) EXPECT_EQ(w.find("LINES"), std::string::npos) << w;
}

// Runs each AsymmetricModel test once per container, with the same expected values for all three.
INSTANTIATE_TEST_SUITE_P(Containers, AsymmetricModel,
                         ::testing::Values(Container{"ExternalFiles", "asymmetric.gltf"},
                                           Container{"DataUris", "asymmetric_embedded.gltf"},
                                           Container{"Binary", "asymmetric.glb"}),
                         [](const ::testing::TestParamInfo<Container>& info) { return std::string(info.param.name); });

TEST(GltfModel, SmoothNormalsKeepSharedVertices) {
    GltfLoadOptions options;
    options.missingNormals = GltfMissingNormals::Smooth;
    const GltfModel model = loadGltf(fixture("asymmetric.gltf"), options);
    const GltfPrimitive& p = model.meshes.at(0).primitives.at(0);
    EXPECT_TRUE(p.generatedNormals);
    // Four vertices shared by two triangles, where the flat default above makes six. Both
    // triangles lie in one plane, so the averaged normal equals the flat one.
    ASSERT_EQ(p.positions.size(), 4u);
    ASSERT_EQ(p.indices.size(), 6u);
    for (const glm::vec3& n : p.normals) expectNear(n, {0, 0, -1});
}

TEST(GltfModel, ImportedFilesHaveNoWarnings) {
    const GltfModel model = loadGltf(fixture("asymmetric.gltf"));
    std::string all;
    for (const std::string& w : model.warnings) all += w + "\n";
    EXPECT_TRUE(model.warnings.empty()) << all;
}

}  // namespace
}  // namespace halocast

namespace halocast {
namespace {

// KHR_texture_transform, on the test-model package's transform test: offsets move our uvs
// as glTF's, and a rotation turns glTF's uvs (v down) by the angle, u towards v.
TEST(GltfModel, TextureTransformsBecomeMapsOfOurUvs) {
    const std::string file = "/usr/share/assimp/models/glTF2/textureTransform/TextureTransformTest.gltf";
    const GltfModel model = loadGltf(file);
    auto named = [&](const std::string& name) -> const GltfMaterial& {
        for (const GltfMaterial& m : model.materials)
            if (m.name == name) return m;
        throw std::runtime_error("no material " + name);
    };
    auto apply = [](const GltfMaterial& m, glm::vec2 uv) { return glm::vec2(m.uvTransform * glm::vec3(uv, 1)); };
    expectNear(glm::vec3(apply(named("Offset U"), {0.25f, 0.75f}), 0), {0.75f, 0.75f, 0});
    // glTF's v offset of 0.5 moves down the image: our v goes down by 0.5.
    expectNear(glm::vec3(apply(named("Offset V"), {0.25f, 0.75f}), 0), {0.25f, 0.25f, 0});
    // glTF (1, 0) -> (cos r, -sin r), our (1, 1) -> (cos r, 1 + sin r), r = pi / 8.
    expectNear(glm::vec3(apply(named("Rotation"), {1, 1}), 0), {0.9238795f, 1.3826834f, 0});
    EXPECT_EQ(named("Correct").uvTransform, glm::mat3(1.f));
    for (const std::string& w : model.warnings) EXPECT_EQ(w.find("texture transform"), std::string::npos) << w;
}

}  // namespace
}  // namespace halocast
