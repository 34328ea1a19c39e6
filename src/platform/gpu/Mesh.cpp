/*
 * Keeps a mesh's arrays on the CPU, derives bounds, normals and tangents from them, and copies
 * them to GL when they are needed. The vertex and index setters mark the mesh dirty and raise
 * revision_, and vertexArray() uploads before returning the name if the mesh is dirty or its names
 * belong to another context. Array lengths and indices are checked only in upload(), so arrays may
 * disagree while a mesh is being edited. The shape makers collect vertices in a Builder, whose
 * finish() passes them through the same setters without touching GL.
 */
#include "platform/gpu/Mesh.h"

#include <cmath>
#include <stdexcept>

#include <glm/geometric.hpp>

#include "platform/gpu/GlCommon.h"

namespace halocast {

Mesh::~Mesh() { releaseGl(); }

void Mesh::releaseGl() {
    if (gl::ownsNames(contextId_)) {
        if (vao_) glDeleteVertexArrays(1, &vao_);
        // Seven buffers: 0 positions, 1 normals, 2 first uvs, 3 colours, 4 indices, 5 tangents, 6
        // second uvs.
        glDeleteBuffers(7, buffers_);
    }
    vao_ = 0;
    for (auto& b : buffers_) b = 0;
    contextId_ = 0;
    // The CPU arrays are kept, so marking them dirty is enough for the next vertexArray() to build
    // everything again.
    dirty_ = true;
}

// Bounds follow the positions, but normals and tangents keep their old values. If the vertex count
// changes, the other non-empty arrays must be replaced too, or the next upload throws.
void Mesh::setPositions(std::vector<glm::vec3> positions) {
    positions_ = std::move(positions);
    recalculateBounds();
    dirty_ = true;
    ++revision_;
}
void Mesh::setNormals(std::vector<glm::vec3> normals) {
    normals_ = std::move(normals);
    dirty_ = true;
    ++revision_;
}
void Mesh::setUvs(std::vector<glm::vec2> uvs) {
    uvs_ = std::move(uvs);
    dirty_ = true;
    ++revision_;
}
void Mesh::setUvs1(std::vector<glm::vec2> uvs) {
    uvs1_ = std::move(uvs);
    dirty_ = true;
    ++revision_;
}
void Mesh::setColors(std::vector<glm::vec4> colors) {
    colors_ = std::move(colors);
    dirty_ = true;
    ++revision_;
}
void Mesh::setTangents(std::vector<glm::vec4> tangents) {
    tangents_ = std::move(tangents);
    dirty_ = true;
    ++revision_;
}
void Mesh::setIndices(std::vector<std::uint32_t> indices) {
    indices_ = std::move(indices);
    dirty_ = true;
    ++revision_;
}
// Sub-meshes are ranges chosen at draw time and are in no GL buffer, so the mesh does not become
// dirty.
void Mesh::setSubMeshes(std::vector<SubMesh> subMeshes) {
    subMeshes_ = std::move(subMeshes);
    ++revision_;
}

SubMesh Mesh::subMesh(int i) const {
    if (i < -1 || i >= int(subMeshCount()))
        throw std::out_of_range("Mesh::subMesh: mesh \"" + name_ + "\" has no sub-mesh " + std::to_string(i));
    // -1 stands for the whole mesh. The count is in indices for an indexed mesh and in vertices
    // otherwise.
    if (i == -1 || subMeshes_.empty()) return {0, std::uint32_t(isIndexed() ? indices_.size() : positions_.size())};
    return subMeshes_[std::size_t(i)];
}

void Mesh::recalculateBounds() {
    if (positions_.empty()) {
        bounds_ = {};
        return;
    }
    // Starting from a real point keeps the origin out of the box when no vertex is near it.
    bounds_.min = bounds_.max = positions_[0];
    for (const auto& p : positions_) {
        bounds_.min = glm::min(bounds_.min, p);
        bounds_.max = glm::max(bounds_.max, p);
    }
}

void Mesh::recalculateNormals() {
    std::vector<glm::vec3> n(positions_.size(), glm::vec3(0.f));
    const std::size_t count = isIndexed() ? indices_.size() : positions_.size();
    auto at = [&](std::size_t k) { return isIndexed() ? std::size_t(indices_[k]) : k; };
    // One or two entries left over after the last full triangle are ignored.
    for (std::size_t k = 0; k + 2 < count; k += 3) {
        const std::size_t a = at(k), b = at(k + 1), c = at(k + 2);
        if (a >= n.size() || b >= n.size() || c >= n.size()) continue;
        // Left unnormalised on purpose: its length is twice the triangle's area, so larger faces
        // pull the shared normal harder. Legs of 2 and 2 at a right angle weigh 4, legs of 1 and 1
        // weigh 1.
        const glm::vec3 face = glm::cross(positions_[b] - positions_[a], positions_[c] - positions_[a]);
        n[a] += face, n[b] += face, n[c] += face;
    }
    for (auto& v : n) {
        const float len = glm::length(v);
        // A vertex used by no face, or whose faces cancel out, gets +Y instead of a division by
        // zero.
        v = len > 0 ? v / len : glm::vec3(0, 1, 0);
    }
    setNormals(std::move(n));
}

// Missing or mismatched normals and uvs are replaced by full-length defaults, because
// computeTangents indexes them per vertex. With all uvs zero, each tangent is just some direction
// orthogonal to its normal. Call this after recalculateNormals, which does not refresh tangents.
void Mesh::recalculateTangents() {
    std::vector<glm::vec3> n = normals_;
    if (n.size() != positions_.size()) n.assign(positions_.size(), glm::vec3(0, 1, 0));
    std::vector<glm::vec2> uv = uvs_;
    if (uv.size() != positions_.size()) uv.assign(positions_.size(), glm::vec2(0));
    setTangents(computeTangents(positions_, n, uv, indices_));
}

// Normals and uvs must be at least as long as positions; only the indices are range-checked. The
// result holds the unit tangent in xyz and the handedness in w.
std::vector<glm::vec4> computeTangents(const std::vector<glm::vec3>& positions, const std::vector<glm::vec3>& normals,
                                       const std::vector<glm::vec2>& uvs, const std::vector<std::uint32_t>& indices) {
    const std::size_t n = positions.size();
    std::vector<glm::vec3> tan(n, glm::vec3(0)), bit(n, glm::vec3(0));
    const std::size_t count = indices.empty() ? n : indices.size();
    auto at = [&](std::size_t k) { return indices.empty() ? k : std::size_t(indices[k]); };
    for (std::size_t k = 0; k + 2 < count; k += 3) {
        const std::size_t a = at(k), b = at(k + 1), c = at(k + 2);
        if (a >= n || b >= n || c >= n) continue;
        const glm::vec3 e1 = positions[b] - positions[a], e2 = positions[c] - positions[a];
        const glm::vec2 d1 = uvs[b] - uvs[a], d2 = uvs[c] - uvs[a];
        // Twice the signed area of the triangle in uv space, negative where the uvs are mirrored.
        // Near zero, the uvs define no direction and the face is skipped.
        const float det = d1.x * d2.y - d2.x * d1.y;
        if (std::abs(det) < 1e-12f) continue;
        // Unnormalised: sum over faces weighted by their uv area.
        const float s = det > 0 ? 1.f : -1.f;
        // Only the sign of det is applied, which points t towards growing u and bt towards growing
        // v. With e1 = +X, e2 = +Y, d1 = (1, 0) and d2 = (0, 1), t is +X and bt is +Y; with d1 =
        // (-1, 0), det is -1 and t becomes -X while bt stays +Y.
        const glm::vec3 t = (e1 * d2.y - e2 * d1.y) * s, bt = (e2 * d1.x - e1 * d2.x) * s;
        for (std::size_t v : {a, b, c}) tan[v] += t, bit[v] += bt;
    }
    std::vector<glm::vec4> out(n);
    for (std::size_t v = 0; v < n; ++v) {
        const glm::vec3 nv = normals[v];
        // Removes the part along the normal, which is correct only for unit normals.
        glm::vec3 t = tan[v] - nv * glm::dot(nv, tan[v]);
        float len = glm::length(t);
        if (len < 1e-8f) {
            // Any direction orthogonal to the normal.
            const glm::vec3 other = std::abs(nv.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
            // The helper axis is X unless the normal lies close to X, so the cross product does
            // not vanish. A normal of +Y gives a tangent of +Z.
            t = glm::cross(other, nv);
            len = glm::length(t);
            // Reached when the normal itself is practically zero, where no cross product helps.
            if (len < 1e-8f) t = glm::vec3(1, 0, 0), len = 1.f;
        }
        t /= len;
        // Lets a bitangent be rebuilt as cross(normal, tangent) * w. For a normal of +Z and a
        // bitangent sum of +Y, a tangent of +X gives 1 and a mirrored one of -X gives -1.
        const float w = glm::dot(glm::cross(nv, t), bit[v]) < 0.f ? -1.f : 1.f;
        out[v] = glm::vec4(t, w);
    }
    return out;
}

// All checks come before the first GL call, so a mesh that fails them keeps its previous GL
// objects and stays dirty.
void Mesh::upload() {
    const std::size_t n = positions_.size();
    auto fail = [&](const std::string& why) { throw GpuError("mesh \"" + name_ + "\": " + why); };
    if (!normals_.empty() && normals_.size() != n)
        fail("has " + std::to_string(normals_.size()) + " normals for " + std::to_string(n) + " positions");
    if (!uvs_.empty() && uvs_.size() != n)
        fail("has " + std::to_string(uvs_.size()) + " uvs for " + std::to_string(n) + " positions");
    if (!uvs1_.empty() && uvs1_.size() != n)
        fail("has " + std::to_string(uvs1_.size()) + " second uvs for " + std::to_string(n) + " positions");
    if (!tangents_.empty() && tangents_.size() != n)
        fail("has " + std::to_string(tangents_.size()) + " tangents for " + std::to_string(n) + " positions");
    if (!colors_.empty() && colors_.size() != n)
        fail("has " + std::to_string(colors_.size()) + " colours for " + std::to_string(n) + " positions");
    for (std::uint32_t i : indices_)
        if (i >= n) fail("index " + std::to_string(i) + " is past its " + std::to_string(n) + " vertices");

    // Names from another context are forgotten here, which zeroes vao_ and makes the block below
    // create new ones. In the same context the names are reused and only their contents replaced.
    if (!gl::ownsNames(contextId_)) releaseGl();
    contextId_ = gl::requireContext("Mesh::vertexArray").id();
    if (!vao_) {
        glGenVertexArrays(1, &vao_);
        glGenBuffers(7, buffers_);
    }
    glBindVertexArray(vao_);
    auto attribute = [&](GLuint location, GLuint buffer, GLint components, const void* data, std::size_t bytes) {
        // glVertexAttribPointer records the buffer bound at that moment in the vertex array, so
        // this bind has to come first.
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, components, GL_FLOAT, GL_FALSE, 0, nullptr);
    };
    attribute(0, buffers_[0], 3, positions_.data(), n * sizeof(glm::vec3));
    // Missing arrays are filled with their defaults: generic attribute values are
    // context state, not vertex-array state, so a constant would leak between meshes.
    const std::vector<glm::vec3> up(normals_.empty() ? n : 0, glm::vec3(0, 1, 0));
    // Each filler has n elements only when its real array is empty; otherwise it stays empty and
    // costs nothing.
    const std::vector<glm::vec2> zero(uvs_.empty() ? n : 0, glm::vec2(0));
    const std::vector<glm::vec4> white(colors_.empty() ? n : 0, glm::vec4(1));
    const std::vector<glm::vec4> alongX(tangents_.empty() ? n : 0, glm::vec4(1, 0, 0, 1));
    attribute(1, buffers_[1], 3, normals_.empty() ? up.data() : normals_.data(), n * sizeof(glm::vec3));
    attribute(2, buffers_[2], 2, uvs_.empty() ? zero.data() : uvs_.data(), n * sizeof(glm::vec2));
    attribute(3, buffers_[3], 4, colors_.empty() ? white.data() : colors_.data(), n * sizeof(glm::vec4));
    // From here on location and buffer slot differ, because slot 4 holds the indices.
    attribute(4, buffers_[5], 4, tangents_.empty() ? alongX.data() : tangents_.data(), n * sizeof(glm::vec4));
    if (!uvs1_.empty()) {
        attribute(5, buffers_[6], 2, uvs1_.data(), n * sizeof(glm::vec2));
    } else {
        // Without a second set, location 5 reads the first set's buffer.
        glBindBuffer(GL_ARRAY_BUFFER, buffers_[2]);
        glEnableVertexAttribArray(5);
        glVertexAttribPointer(5, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    // The index buffer binding is part of the vertex array, so it is made while vao_ is bound, and
    // vao_ is unbound before other code can change it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[4]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices_.size() * sizeof(std::uint32_t)), indices_.data(),
                 GL_STATIC_DRAW);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl::check("Mesh upload");
    // Comes last, so an exception from any step above leaves the mesh dirty and the next
    // vertexArray() tries again.
    dirty_ = false;
}

std::uint32_t Mesh::vertexArray() {
    if (dirty_ || !gl::ownsNames(contextId_)) upload();
    return vao_;
}

namespace {

// Builds triangles so that they are clockwise seen from the side `outward` points to.
struct Builder {
    // Parallel arrays with one entry per vertex; vertex() is what keeps their lengths equal.
    std::vector<glm::vec3> p, n;
    std::vector<glm::vec2> uv;
    std::vector<std::uint32_t> idx;

    std::uint32_t vertex(glm::vec3 pos, glm::vec3 normal, glm::vec2 t) {
        p.push_back(pos);
        n.push_back(normal);
        uv.push_back(t);
        return std::uint32_t(p.size() - 1);
    }
    // Quad with corners in the order (0,0) (1,0) (1,1) (0,1) of its own u, v.
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, glm::vec3 outward) {
        // Splits along the a-c diagonal. The order of the corners does not decide the winding,
        // since triangle() corrects it.
        triangle(a, c, b, outward);
        triangle(a, d, c, outward);
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, glm::vec3 outward) {
        const glm::vec3 face = glm::cross(p[b] - p[a], p[c] - p[a]);
        if (glm::dot(face, face) < 1e-14f) return;  // degenerate (at a pole)
        // Swapping two corners flips the cross product, so each stored triangle has its cross
        // product on the outward side, the same convention recalculateNormals uses.
        if (glm::dot(face, outward) < 0) std::swap(b, c);
        idx.insert(idx.end(), {a, b, c});
    }
    std::shared_ptr<Mesh> finish(const char* name) {
        auto mesh = std::make_shared<Mesh>(name);
        mesh->setPositions(std::move(p));
        mesh->setNormals(std::move(n));
        mesh->setUvs(std::move(uv));
        mesh->setIndices(std::move(idx));
        // Runs last because it reads all four arrays set above. They were moved out of the
        // builder, so a Builder makes one mesh.
        mesh->recalculateTangents();
        return mesh;
    }
};

// A face seen from outside (looking along -normal): `right` runs with u, `up` with v.
void face(Builder& b, glm::vec3 center, glm::vec3 normal, glm::vec3 up, float size) {
    // `up` must be a unit vector perpendicular to `normal`. For a normal of -Z and an up of +Y,
    // right is +X, so corner (0, 0) of the unit quad lies at (-0.5, -0.5, 0).
    const glm::vec3 right = glm::cross(normal, up);  // left-handed: right = up x forward
    const float h = size * 0.5f;
    auto corner = [&](float s, float t) {
        return b.vertex(center + right * (s * 2 - 1) * h + up * (t * 2 - 1) * h, normal, {s, t});
    };
    const auto a = corner(0, 0), c1 = corner(1, 0), c2 = corner(1, 1), d = corner(0, 1);
    b.quad(a, c1, c2, d, normal);
}

}  // namespace

std::shared_ptr<Mesh> Mesh::makeQuad() {
    Builder b;
    face(b, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 1.f);
    return b.finish("Quad");
}

// Each face has its own four corners, 24 vertices in all, so normals and uvs stay separate at the
// edges. The top and bottom take an up along Z, since Y would be parallel to their normals and
// make `right` zero.
std::shared_ptr<Mesh> Mesh::makeCube() {
    Builder b;
    face(b, {0, 0, -0.5f}, {0, 0, -1}, {0, 1, 0}, 1.f);
    face(b, {0, 0, 0.5f}, {0, 0, 1}, {0, 1, 0}, 1.f);
    face(b, {-0.5f, 0, 0}, {-1, 0, 0}, {0, 1, 0}, 1.f);
    face(b, {0.5f, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.f);
    face(b, {0, 0.5f, 0}, {0, 1, 0}, {0, 0, 1}, 1.f);
    face(b, {0, -0.5f, 0}, {0, -1, 0}, {0, 0, -1}, 1.f);
    return b.finish("Cube");
}

std::shared_ptr<Mesh> Mesh::makeSphere(int lonSegments, int latSegments) {
    // Three segments around and two from pole to pole are the fewest that still enclose a volume.
    lonSegments = std::max(lonSegments, 3);
    latSegments = std::max(latSegments, 2);
    Builder b;
    const float pi = 3.14159265358979f;
    for (int j = 0; j <= latSegments; ++j) {
        const float v = float(j) / float(latSegments);
        // Runs from the south pole at v = 0 to the north pole at v = 1.
        const float lat = (v - 0.5f) * pi;
        // Goes one past the last segment: that column repeats the first one's positions with u =
        // 1, so the texture does not run backwards across the seam. Segments 3 and 2 give 4 * 3 =
        // 12 vertices.
        for (int i = 0; i <= lonSegments; ++i) {
            const float u = float(i) / float(lonSegments);
            const float lon = (u - 0.5f) * 2 * pi;  // 0 at +Z
            const glm::vec3 n(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon));
            b.vertex(n * 0.5f, n, {u, v});
        }
    }
    const int row = lonSegments + 1;
    for (int j = 0; j < latSegments; ++j)
        for (int i = 0; i < lonSegments; ++i) {
            const auto a = std::uint32_t(j * row + i);
            // The sum of two opposite corner normals points out through the middle of the quad;
            // only its side matters to triangle(). At the poles two corners coincide, so one of
            // the quad's two triangles is dropped.
            const glm::vec3 outward = glm::normalize(b.n[a] + b.n[a + 1 + row]);
            b.quad(a, a + 1, a + 1 + std::uint32_t(row), a + std::uint32_t(row), outward);
        }
    return b.finish("Sphere");
}

std::shared_ptr<Mesh> Mesh::makePlane(float size, int divisions) {
    divisions = std::max(divisions, 1);
    Builder b;
    const int row = divisions + 1;
    for (int j = 0; j <= divisions; ++j)
        for (int i = 0; i <= divisions; ++i) {
            const float s = float(i) / float(divisions), t = float(j) / float(divisions);
            // Lies in the XZ plane centred on the origin, with u along +X and v along +Z. Size 10
            // with 2 divisions puts 9 vertices at -5, 0 and 5 on each axis and makes 8 triangles.
            b.vertex({(s - 0.5f) * size, 0, (t - 0.5f) * size}, {0, 1, 0}, {s, t});
        }
    for (int j = 0; j < divisions; ++j)
        for (int i = 0; i < divisions; ++i) {
            const auto a = std::uint32_t(j * row + i);
            b.quad(a, a + 1, a + 1 + std::uint32_t(row), a + std::uint32_t(row), {0, 1, 0});
        }
    return b.finish("Plane");
}

}  // namespace halocast
