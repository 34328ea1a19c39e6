// The importer's skins, nodes and scenes: joints with their inverse bind matrices, the node
// hierarchy (each node's transform in our space, one parent each, no cycle, within the
// depth limit; its camera, light and mesh instances) and the scenes' root nodes.

#include "platform/assets/GltfImporter.h"

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

namespace halocast::gltf_detail {

namespace {

// An empty vector passes: it means the node does not give that property, and the callers then keep
// their default. A vector with anything in it must have exactly the expected count, so a
// translation of two numbers fails with "has 2 numbers, expected 3". After this check callers may
// index up to expected - 1 without testing again.
std::vector<double> numbers(const std::vector<double>& v, std::size_t expected, const std::string& who) {
    if (!v.empty() && v.size() != expected) fail(who + " has " + str(v.size()) + " numbers, expected " + str(expected));
    for (double d : v)
        if (!std::isfinite(d)) fail(who + " holds a value that is not a finite number");
    return v;
}

// Splits a glTF node matrix (column-major, glTF space) into translation, rotation and
// scale, still in glTF space. A mirroring matrix gets a negative X scale.
void decompose(const std::vector<double>& m, glm::vec3& t, glm::quat& r, glm::vec3& s) {
    glm::mat4 mat;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) mat[c][row] = float(m[std::size_t(c * 4 + row)]);
    t = glm::vec3(mat[3]);
    // The first three columns are where the matrix sends the X, Y and Z axes, so their lengths are
    // the scale factors and their directions the rotation.
    glm::vec3 axes[3] = {glm::vec3(mat[0]), glm::vec3(mat[1]), glm::vec3(mat[2])};
    s = {glm::length(axes[0]), glm::length(axes[1]), glm::length(axes[2])};
    // Lengths are never negative, so a mirroring shows only in the sign of this triple product.
    // Example: diag(2, -3, 4) has lengths 2, 3, 4 and product -24, so s becomes (-2, 3, 4) and the
    // remaining axes form diag(-1, -1, 1), a half turn about Z. Without the flip the axes would
    // form a reflection, which no quaternion can express.
    if (glm::dot(glm::cross(axes[0], axes[1]), axes[2]) < 0) s.x = -s.x;
    // An axis of length 0 has no direction and dividing by it would give NaN. The rotation falls
    // back to the identity, while the translation and scale already found are kept.
    if (s.x == 0 || s.y == 0 || s.z == 0) {
        r = glm::quat(1, 0, 0, 0);
        return;
    }
    const glm::mat3 rot(axes[0] / s.x, axes[1] / s.y, axes[2] / s.z);
    r = glm::normalize(glm::quat_cast(rot));
}

}  // namespace

// Joints are checked against the parsed file's node list, not out_.nodes, so this does not depend
// on importNodes having run. Skins are appended in file order without gaps, which keeps a node's
// skin index valid for the imported list.
void Importer::importSkins() {
    for (std::size_t i = 0; i < m_.skins.size(); ++i) {
        const tinygltf::Skin& src = m_.skins[i];
        const std::string who = "skin " + str(i);
        GltfSkin skin;
        skin.name = src.name;
        for (int j : src.joints) {
            if (j < 0 || std::size_t(j) >= m_.nodes.size())
                fail(who + " has joint " + str(j) + ", but the file has " + str(m_.nodes.size()) + " node(s)");
            skin.joints.push_back(j);
        }
        // Sized by the joints and filled with the identity first, so inverseBind has one matrix
        // per joint whether or not the file names an accessor.
        skin.inverseBind.assign(skin.joints.size(), glm::mat4(1.f));
        if (src.inverseBindMatrices >= 0) {
            const auto f = accessors_.readFloats(src.inverseBindMatrices, {"inverse bind matrices of " + who,
                                                                           {TINYGLTF_TYPE_MAT4},
                                                                           {TINYGLTF_COMPONENT_TYPE_FLOAT}});
            // Sixteen floats make one matrix. Surplus matrices are accepted and ignored; too few
            // must fail here, because the loop below reads sixteen floats for each joint.
            if (f.size() / 16 < skin.joints.size())
                fail(who + " has " + str(f.size() / 16) + " inverse bind matrices for " + str(skin.joints.size()) +
                     " joints");
            // Mirrored: M' = S M S with S = diag(-1, 1, 1).
            const glm::mat4 mirror = glm::scale(glm::mat4(1.f), glm::vec3(-1, 1, 1));
            for (std::size_t j = 0; j < skin.joints.size(); ++j) {
                glm::mat4 m;
                for (int c = 0; c < 4; ++c)
                    for (int r = 0; r < 4; ++r) m[c][r] = f[j * 16 + std::size_t(c * 4 + r)];
                // S is its own inverse, so the right factor takes a point from our space back to
                // glTF's, m acts there, and the left factor mirrors the result again. A matrix
                // that translates by (2, 0, 0) thus becomes one that translates by (-2, 0, 0).
                skin.inverseBind[j] = mirror * m * mirror;
            }
        }
        out_.skins.push_back(std::move(skin));
    }
}

// Camera and light indices are checked against the imported lists in out_, so cameras and lights
// must be imported before this runs. Mesh and skin indices are checked against the parsed file and
// need no such order.
void Importer::importNodes() {
    const std::size_t count = m_.nodes.size();
    if (count > options_.limits.maxNodes)
        fail("the file has " + str(count) + " nodes, more than the limit of " + str(options_.limits.maxNodes));
    // All nodes exist before the loop starts, because a node may list a child with a higher index
    // and sets that child's parent before the child's own turn. It also keeps the references node
    // and c valid, as the vector no longer grows.
    out_.nodes.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const tinygltf::Node& src = m_.nodes[i];
        const std::string who = "node " + str(i);
        GltfNode& node = out_.nodes[i];
        node.name = src.name;
        if (src.mesh >= 0 && std::size_t(src.mesh) >= m_.meshes.size())
            fail(who + " refers to mesh " + str(src.mesh) + ", but the file has " + str(m_.meshes.size()) +
                 " mesh(es)");
        node.mesh = src.mesh;
        if (src.skin >= 0 && std::size_t(src.skin) >= m_.skins.size())
            fail(who + " refers to skin " + str(src.skin) + ", but the file has " + str(m_.skins.size()) + " skin(s)");
        node.skin = src.skin;
        if (src.camera >= 0 && std::size_t(src.camera) >= out_.cameras.size())
            fail(who + " refers to camera " + str(src.camera) + ", but the file has " + str(out_.cameras.size()) +
                 " camera(s)");
        node.camera = src.camera;
        readNodeExtensions(src, who, node);

        glm::vec3 t(0), s(1);
        glm::quat r(1, 0, 0, 0);
        // When a matrix is given it decides alone; translation, rotation and scale are then not
        // read.
        if (!src.matrix.empty()) {
            decompose(numbers(src.matrix, 16, who + " matrix"), t, r, s);
        } else {
            if (auto v = numbers(src.translation, 3, who + " translation"); !v.empty())
                t = {float(v[0]), float(v[1]), float(v[2])};
            if (auto v = numbers(src.rotation, 4, who + " rotation"); !v.empty()) {
                // glTF stores x, y, z, w, while this glm constructor takes w first.
                r = glm::quat(float(v[3]), float(v[0]), float(v[1]), float(v[2]));
                // Tested before normalising, since a quaternion of length 0 names no rotation and
                // has no direction to normalise.
                if (glm::length(r) == 0) fail(who + " has a rotation quaternion of length 0");
                r = glm::normalize(r);
            }
            if (auto v = numbers(src.scale, 3, who + " scale"); !v.empty()) s = {float(v[0]), float(v[1]), float(v[2])};
        }
        node.translation = mirrorPoint(t);
        node.rotation = mirrorRotation(r);
        // Mirroring X on both sides of a diagonal scale cancels out, so the scale carries over as
        // it is, signs included.
        node.scale = s;

        for (int child : src.children) {
            if (child < 0 || std::size_t(child) >= count)
                fail(who + " has child " + str(child) + ", but the file has " + str(count) + " node(s)");
            if (std::size_t(child) == i) fail(who + " lists itself as its child");
            GltfNode& c = out_.nodes[std::size_t(child)];
            // A parent already set means the child was listed before, by another node or twice by
            // this one. Depth checking and the scenes' root test both rely on this single parent.
            if (c.parent >= 0)
                fail("node " + str(child) + " is a child of both node " + str(c.parent) + " and node " + str(i));
            c.parent = int(i);
            node.children.push_back(child);
        }
    }
    // Runs after the loop because a parent may be filled in by any later node; only now are the
    // chains complete.
    checkNodeDepths();
}

// The node's light (KHR_lights_punctual) and mesh instances (EXT_mesh_gpu_instancing).
void Importer::readNodeExtensions(const tinygltf::Node& src, const std::string& who, GltfNode& node) {
    if (const auto it = src.extensions.find("KHR_lights_punctual"); it != src.extensions.end()) {
        const tinygltf::Value& e = it->second;
        if (!e.IsObject() || !e.Has("light") || !e.Get("light").IsInt())
            fail(who + " has a KHR_lights_punctual entry without a light index");
        const int light = e.Get("light").GetNumberAsInt();
        if (light < 0 || std::size_t(light) >= out_.lights.size())
            fail(who + " refers to light " + str(light) + ", but the file has " + str(out_.lights.size()) +
                 " light(s)");
        node.light = light;
    }
    if (const auto it = src.extensions.find("EXT_mesh_gpu_instancing"); it != src.extensions.end()) {
        const tinygltf::Value& e = it->second;
        if (!e.IsObject() || !e.Has("attributes") || !e.Get("attributes").IsObject())
            fail(who + " has an EXT_mesh_gpu_instancing entry without attributes");
        // Instances without a mesh draw nothing, so this is a warning and not an error;
        // node.instances stays empty.
        if (src.mesh < 0)
            warn(who + " has mesh instances but no mesh; they are not imported");
        else
            readInstances(e.Get("attributes"), who, node);
    }
}

// TRANSLATION, ROTATION and SCALE of a node's instances, all of one count, mirrored into
// our space as node transforms are. Attributes of the application's own (named "_...")
// are not read.
void Importer::readInstances(const tinygltf::Value& attributes, const std::string& who, GltfNode& node) {
    auto accessorOf = [&](const char* name) {
        if (!attributes.Has(name)) return -1;
        const tinygltf::Value& v = attributes.Get(name);
        if (!v.IsInt()) fail(who + " has an instance " + name + " that is not an accessor index");
        return v.GetNumberAsInt();
    };
    const int translation = accessorOf("TRANSLATION"), rotation = accessorOf("ROTATION"), scale = accessorOf("SCALE");
    std::size_t count = 0;
    bool counted = false;
    // The first attribute present sets the count and later ones must match it. The counted flag
    // tells a first count of 0 from no count yet, so 0 translations with 5 rotations still fails.
    auto take = [&](std::size_t n, const char* name) {
        if (counted && n != count)
            fail(who + ": instance " + name + " has " + str(n) + " elements, the other attributes " + str(count));
        count = n, counted = true;
    };
    for (int a : {translation, rotation, scale})
        if (a >= 0 && !isAccessor(a))
            fail(who + " has an instance attribute with accessor " + str(a) + ", which does not exist");
    // The counts come from what the accessors declare, before their data is read, so that a
    // mismatch or an excessive number is refused ahead of the allocation below.
    if (translation >= 0) take(declaredCount(translation), "TRANSLATION");
    if (rotation >= 0) take(declaredCount(rotation), "ROTATION");
    if (scale >= 0) take(declaredCount(scale), "SCALE");
    // Every instance becomes a scene object: they count against the node limit.
    spend(instances_, count, options_.limits.maxNodes, "mesh instances", who);
    // Starting from default instances leaves an absent attribute at no translation, no rotation or
    // unit scale.
    node.instances.assign(count, GltfInstance{});
    if (translation >= 0) {
        const auto t = accessors_.readVec3(translation, "instance TRANSLATION of " + who);
        for (std::size_t k = 0; k < count; ++k) {
            if (!std::isfinite(t[k].x) || !std::isfinite(t[k].y) || !std::isfinite(t[k].z))
                fail(who + " has instance " + str(k) + " with a translation that is not finite");
            node.instances[k].translation = mirrorPoint(t[k]);
        }
    }
    if (rotation >= 0) {
        const auto r = accessors_.readFloats(rotation, {"instance ROTATION of " + who,
                                                        {TINYGLTF_TYPE_VEC4},
                                                        {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_BYTE,
                                                         TINYGLTF_COMPONENT_TYPE_SHORT}});
        for (std::size_t k = 0; k < count; ++k) {
            // Four floats per instance in the order x, y, z, w: instance 2 uses r[8] to r[11],
            // with r[11] passed first as w.
            glm::quat q(r[4 * k + 3], r[4 * k], r[4 * k + 1], r[4 * k + 2]);
            // Written as !(length > 0) and paired with isfinite so that NaN and infinite
            // components are refused along with zero length.
            if (!std::isfinite(glm::length(q)) || !(glm::length(q) > 0))
                fail(who + " has instance " + str(k) + " with a rotation quaternion of length 0");
            node.instances[k].rotation = mirrorRotation(glm::normalize(q));
        }
    }
    if (scale >= 0) {
        const auto s = accessors_.readVec3(scale, "instance SCALE of " + who);
        for (std::size_t k = 0; k < count; ++k) {
            if (!std::isfinite(s[k].x) || !std::isfinite(s[k].y) || !std::isfinite(s[k].z))
                fail(who + " has instance " + str(k) + " with a scale that is not finite");
            node.instances[k].scale = s[k];
        }
    }
}

// With one parent each, the nodes form chains towards the roots; each node's depth is
// found once (a chain is walked only up to a node whose depth is known), so the check
// is linear in the node count. A chain that comes back to itself is a cycle.
void Importer::checkNodeDepths() const {
    const std::size_t count = out_.nodes.size();
    constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();
    // Both markers lie at the top of the size_t range, far above a real depth, which is at most
    // the node count.
    constexpr std::size_t kOnChain = kUnknown - 1;
    std::vector<std::size_t> depth(count, kUnknown);
    std::vector<std::size_t> chain;
    const std::size_t limit = options_.limits.maxNodeDepth;
    for (std::size_t i = 0; i < count; ++i) {
        chain.clear();
        std::size_t at = i;
        std::size_t known = 0;  // the depth above the chain
        for (;;) {
            // This test must come before the next one: kOnChain also differs from kUnknown and
            // would otherwise be taken for a depth.
            if (depth[at] == kOnChain) fail("the node hierarchy has a cycle through node " + str(at));
            if (depth[at] != kUnknown) {
                known = depth[at];
                break;
            }
            depth[at] = kOnChain;
            chain.push_back(at);
            const int parent = out_.nodes[at].parent;
            // At a root known stays 0, so the root itself gets depth 1.
            if (parent < 0) break;
            at = std::size_t(parent);
        }
        // Goes from the node nearest the root back down to i. If 0 has parent 1, and 1 has parent
        // 2, the chain is 0, 1, 2 and the depths become 2: 1, 1: 2, 0: 3; starting at 1 later
        // stops at once with an empty chain. Every kOnChain mark is replaced here, so none is left
        // to look like a cycle for the next i.
        for (std::size_t k = chain.size(); k-- > 0;) {
            depth[chain[k]] = ++known;
            // A depth equal to the limit is allowed: with 256, level 256 passes and level 257
            // fails.
            if (known > limit)
                fail("node " + str(chain[k]) + " is nested " + str(known) + " deep, more than the limit of " +
                     str(limit) + " levels");
        }
    }
}

// Needs importNodes to have finished, since it reads the parents set there to make sure that each
// listed node is a root.
void Importer::importScenes() {
    for (std::size_t i = 0; i < m_.scenes.size(); ++i) {
        const tinygltf::Scene& src = m_.scenes[i];
        GltfScene scene;
        scene.name = src.name;
        for (int n : src.nodes) {
            if (n < 0 || std::size_t(n) >= out_.nodes.size())
                fail("scene " + str(i) + " lists node " + str(n) + ", but the file has " + str(out_.nodes.size()) +
                     " node(s)");
            if (out_.nodes[std::size_t(n)].parent >= 0)
                fail("scene " + str(i) + " lists node " + str(n) + " as a root, but it is a child of node " +
                     str(out_.nodes[std::size_t(n)].parent));
            scene.nodes.push_back(n);
        }
        out_.scenes.push_back(std::move(scene));
    }
    if (m_.defaultScene >= 0) {
        if (std::size_t(m_.defaultScene) >= out_.scenes.size())
            fail("the default scene is " + str(m_.defaultScene) + ", but the file has " + str(out_.scenes.size()) +
                 " scene(s)");
        out_.defaultScene = m_.defaultScene;
    } else {
        // When the file names no default, the first scene is used, so -1 remains only for a file
        // without scenes.
        out_.defaultScene = out_.scenes.empty() ? -1 : 0;
    }
}

}  // namespace halocast::gltf_detail
