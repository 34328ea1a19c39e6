#pragma once
// Triangle geometry: positions, optional normals, texture coordinates and vertex
// colours, and 32-bit indices (or none: every three vertices are a triangle).
//
// Winding: a triangle's front is the side from which its vertices run CLOCKWISE, in our
// left-handed world (+X right, +Y up, +Z forward). Equivalently the front is the side
// cross(b - a, c - a) points to (the normal recalculateNormals() computes). Back faces
// are culled by default. Geometry from a right-handed, counter-clockwise source (glTF)
// that is mirrored into this world (one axis negated) turns its cross products around,
// so each triangle's last two indices must be swapped to keep its front the front.
//
// Vertex colours are linear RGBA and multiply the material's colour; a mesh without
// them is white, one without normals has (0, 1, 0), one without uvs (0, 0), one without
// tangents (1, 0, 0, 1). A second uv set (a model's TEXCOORD_1) is optional; without one
// it reads as the first.
//
// Tangents (for normal maps): xyz is the unit direction in which u grows, w (+1 or -1)
// the handedness: the direction in which v grows is w * cross(normal, tangent).
//
// Sub-meshes are index ranges (one per material of an imported primitive group), each
// drawn as triangles, lines (every two indices) or points; a mesh with none set is one
// triangle sub-mesh covering every index (or every vertex). Normal and tangent
// recalculation reads the whole index list as triangles.
//
// Upload: CPU data is sent to the GPU lazily, on the first draw after a change.
// Thread: setters need no context; drawing and destruction of the GL buffers happen on
// the context's thread. Shared by std::shared_ptr.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace halocast {

struct Bounds {
    glm::vec3 min{0.f};
    glm::vec3 max{0.f};
    glm::vec3 center() const { return (min + max) * 0.5f; }
    glm::vec3 extents() const { return (max - min) * 0.5f; }
};

enum class Topology : std::uint8_t { Triangles, Lines, Points };

struct SubMesh {
    std::uint32_t first = 0;  // first index (or vertex, when not indexed)
    std::uint32_t count = 0;  // number of indices (or vertices)
    Topology topology = Topology::Triangles;
};

class Mesh {
public:
    Mesh() = default;
    explicit Mesh(std::string name) : name_(std::move(name)) {}
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    const std::string& name() const { return name_; }
    // Grows with every change of the vertex data, indices or sub-meshes.
    std::uint64_t revision() const { return revision_; }
    void setName(std::string name) { name_ = std::move(name); }

    // Setting positions recalculates the bounds. Other arrays must be empty or match
    // the number of positions when drawn (else the draw throws GpuError naming the mesh).
    void setPositions(std::vector<glm::vec3> positions);
    void setNormals(std::vector<glm::vec3> normals);
    void setUvs(std::vector<glm::vec2> uvs);
    void setUvs1(std::vector<glm::vec2> uvs);
    void setColors(std::vector<glm::vec4> linearColors);
    void setTangents(std::vector<glm::vec4> tangents);
    // Empty means not indexed. Indices must be below the number of positions.
    void setIndices(std::vector<std::uint32_t> indices);
    void setSubMeshes(std::vector<SubMesh> subMeshes);
    // As set (empty: one triangle sub-mesh over everything).
    const std::vector<SubMesh>& subMeshes() const { return subMeshes_; }

    const std::vector<glm::vec3>& positions() const { return positions_; }
    const std::vector<glm::vec3>& normals() const { return normals_; }
    const std::vector<glm::vec2>& uvs() const { return uvs_; }
    const std::vector<glm::vec2>& uvs1() const { return uvs1_; }
    const std::vector<glm::vec4>& colors() const { return colors_; }
    const std::vector<glm::vec4>& tangents() const { return tangents_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }
    bool isIndexed() const { return !indices_.empty(); }
    std::size_t vertexCount() const { return positions_.size(); }
    std::size_t subMeshCount() const { return subMeshes_.empty() ? 1 : subMeshes_.size(); }
    // Range of sub-mesh `i`; -1 (or a mesh without sub-meshes) gives the whole mesh.
    // Precondition: -1 <= i < subMeshCount() (throws std::out_of_range).
    SubMesh subMesh(int i) const;

    // Face normals averaged per vertex (area-weighted), pointing to the front side.
    void recalculateNormals();
    // Tangents from the positions, normals and uvs (computeTangents).
    void recalculateTangents();
    void recalculateBounds();
    // Axis-aligned, in the mesh's own space.
    const Bounds& bounds() const { return bounds_; }
    void setBounds(const Bounds& b) { bounds_ = b; }

    // The GL vertex array with every buffer uploaded; uploads when the data changed.
    // Attribute locations: 0 position, 1 normal, 2 uv, 3 colour, 4 tangent, 5 second uv.
    // Throws GpuError for
    // inconsistent arrays or out-of-range indices, naming the mesh.
    std::uint32_t vertexArray();

    // A 1x1 quad in the XY plane centred on the origin, its front facing -Z (a camera
    // looking +Z sees it), uv (0, 0) at the lower-left corner.
    static std::shared_ptr<Mesh> makeQuad();
    // A 1x1x1 cube centred on the origin, each face with its own normals and uvs 0..1.
    static std::shared_ptr<Mesh> makeCube();
    // A sphere of radius 0.5 centred on the origin; u runs with longitude (0 at -Z
    // behind, 0.5 at +Z), v from the bottom pole (0) to the top (1).
    static std::shared_ptr<Mesh> makeSphere(int longitudeSegments = 32, int latitudeSegments = 16);
    // A size x size square in the XZ plane facing +Y, divided into divisions^2 quads;
    // uv (0, 0) at (-x, -z).
    static std::shared_ptr<Mesh> makePlane(float size = 10.f, int divisions = 10);

private:
    void upload();
    void releaseGl();

    std::string name_;
    std::vector<glm::vec3> positions_;
    std::vector<glm::vec3> normals_;
    std::vector<glm::vec2> uvs_;
    std::vector<glm::vec2> uvs1_;
    std::vector<glm::vec4> colors_;
    std::vector<glm::vec4> tangents_;
    std::vector<std::uint32_t> indices_;
    std::vector<SubMesh> subMeshes_;
    Bounds bounds_;
    bool dirty_ = true;
    std::uint64_t revision_ = 0;
    std::uint64_t contextId_ = 0;
    std::uint32_t vao_ = 0;
    std::uint32_t buffers_[7] = {0, 0, 0, 0, 0, 0, 0};
};

// Per-vertex tangents of a triangle list (`indices` empty: every three vertices): each
// triangle's u and v directions from its uv derivatives, summed per vertex (weighted by
// the triangle's area in uv), made orthogonal to the vertex normal; w is the sign that
// makes w * cross(normal, tangent) point where v grows. A vertex without usable uvs gets
// any unit vector orthogonal to its normal. `normals` and `uvs` match `positions`.
std::vector<glm::vec4> computeTangents(const std::vector<glm::vec3>& positions, const std::vector<glm::vec3>& normals,
                                       const std::vector<glm::vec2>& uvs, const std::vector<std::uint32_t>& indices);

}  // namespace halocast
