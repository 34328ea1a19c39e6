/*
 * Checks generated meshes against the rules the renderer's geometry has to keep: winding that
 * agrees with the normals, tight bounds and matching array sizes. The parameterised tests run each
 * check on every listed generator, and each builds its own mesh, so one may overwrite normals
 * without affecting another. The plain tests pin the quad's orientation, submesh ranges and meshes
 * without indices.
 */
#include "platform/gpu/Mesh.h"

#include <gtest/gtest.h>

#include <functional>

#include <glm/geometric.hpp>

namespace halocast {
namespace {

// make returns a new mesh on each call; the two vectors are the exact bounds expected of it.
struct Generator {
    const char* name;
    std::function<std::shared_ptr<Mesh>()> make;
    glm::vec3 boundsMin, boundsMax;
};

class MeshGeneratorTest : public ::testing::TestWithParam<Generator> {};

// Front faces are clockwise seen from the front: cross(b - a, c - a) points the way the
// generated normals do, i.e. out of the solid (or towards the quad's viewer).
TEST_P(MeshGeneratorTest, TrianglesAreClockwiseSeenFromTheirNormalsSide) {
    auto mesh = GetParam().make();
    const auto& p = mesh->positions();
    const auto& n = mesh->normals();
    const auto& idx = mesh->indices();
    // One index serves all the arrays, so their sizes must match. These checks are ASSERTs because
    // the loop below reads positions and normals by index, three at a time.
    ASSERT_EQ(n.size(), p.size());
    ASSERT_EQ(mesh->uvs().size(), p.size());
    ASSERT_FALSE(idx.empty());
    ASSERT_EQ(idx.size() % 3, 0u);
    for (std::size_t k = 0; k < idx.size(); k += 3) {
        const glm::vec3 face = glm::cross(p[idx[k + 1]] - p[idx[k]], p[idx[k + 2]] - p[idx[k]]);
        ASSERT_GT(glm::length(face), 0.f) << "degenerate triangle " << k / 3;
        // Left unnormalised, as only the sign of the dot product matters. Summing the three
        // corners suits the sphere, where each has its own normal.
        const glm::vec3 normal = n[idx[k]] + n[idx[k + 1]] + n[idx[k + 2]];
        ASSERT_GT(glm::dot(face, normal), 0.f) << "triangle " << k / 3 << " winds the wrong way";
    }
}

TEST_P(MeshGeneratorTest, BoundsEncloseTheGeometry) {
    auto mesh = GetParam().make();
    const Bounds& b = mesh->bounds();
    for (int i = 0; i < 3; ++i) {
        // Compared in both directions, so bounds that are merely large enough fail too; the
        // tolerance absorbs rounding.
        EXPECT_NEAR(b.min[i], GetParam().boundsMin[i], 1e-5f);
        EXPECT_NEAR(b.max[i], GetParam().boundsMax[i], 1e-5f);
    }
}

TEST_P(MeshGeneratorTest, RecalculatedNormalsAgreeWithGeneratedOnes) {
    auto mesh = GetParam().make();
    // A copy, not a reference, because the next call overwrites the mesh's normals.
    const std::vector<glm::vec3> generated = mesh->normals();
    mesh->recalculateNormals();
    // Seams and poles average differently; the directions still agree. Vertices that no
    // triangle uses (the sphere's spare pole vertices) have no face normal to compare.
    std::vector<bool> used(generated.size(), false);
    for (std::uint32_t i : mesh->indices()) used[i] = true;
    for (std::size_t i = 0; i < generated.size(); ++i) {
        if (used[i]) {
            // For unit normals a dot product of 0.5 is an angle of 60 degrees, the widest
            // deviation accepted.
            EXPECT_GT(glm::dot(generated[i], mesh->normals()[i]), 0.5f) << "vertex " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Generators, MeshGeneratorTest,
    ::testing::Values(Generator{"Quad", [] { return Mesh::makeQuad(); }, {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}},
                      Generator{"Cube", [] { return Mesh::makeCube(); }, glm::vec3(-0.5f), glm::vec3(0.5f)},
                      Generator{"Sphere", [] { return Mesh::makeSphere(24, 12); }, glm::vec3(-0.5f), glm::vec3(0.5f)},
                      Generator{"Plane", [] { return Mesh::makePlane(4.f, 3); }, {-2, 0, -2}, {2, 0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The corner (-0.5, -0.5) maps to uv (0, 0) and (0.5, 0.5) to (1, 1). These values are exact in
// floating point, so no tolerance is needed.
TEST(MeshTest, QuadFacesMinusZWithUvOriginLowerLeft) {
    auto quad = Mesh::makeQuad();
    for (const auto& n : quad->normals()) EXPECT_EQ(n, glm::vec3(0, 0, -1));
    for (std::size_t i = 0; i < quad->positions().size(); ++i) {
        const glm::vec3 p = quad->positions()[i];
        EXPECT_EQ(quad->uvs()[i], glm::vec2(p.x + 0.5f, p.y + 0.5f));
    }
}

// Index -1 means the whole mesh: 6 faces of 2 triangles with 3 indices make 36, and splitting it
// into 6 + 30 leaves that unchanged. Index 2 is one past the last range and throws.
TEST(MeshTest, SubMeshRanges) {
    auto cube = Mesh::makeCube();
    EXPECT_EQ(cube->subMeshCount(), 1u);
    EXPECT_EQ(cube->subMesh(-1).count, 36u);
    cube->setSubMeshes({{0, 6}, {6, 30}});
    EXPECT_EQ(cube->subMeshCount(), 2u);
    EXPECT_EQ(cube->subMesh(1).first, 6u);
    EXPECT_EQ(cube->subMesh(-1).count, 36u);
    EXPECT_THROW(cube->subMesh(2), std::out_of_range);
}

// Without indices the count is in vertices, taken in order. For this triangle cross((0,1,0),
// (1,0,0)) is (0,0,-1), the normal expected below.
TEST(MeshTest, NonIndexedWholeRangeIsEveryVertex) {
    Mesh m("tri");
    m.setPositions({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
    EXPECT_FALSE(m.isIndexed());
    EXPECT_EQ(m.subMesh(-1).count, 3u);
    m.recalculateNormals();
    EXPECT_EQ(m.normals()[0], glm::vec3(0, 0, -1)) << "clockwise seen from -Z faces -Z";
}

}  // namespace
}  // namespace halocast
