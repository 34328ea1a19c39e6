#include "platform/assets/ModelImport.h"

#include "platform/assets/GltfModel.h"
#include "platform/assets/ResourceStore.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Mesh.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/scene/Animator.h"
#include "platform/scene/MeshRenderer.h"

namespace halocast {

namespace {

WrapMode wrapOf(GltfWrap w) {
    switch (w) {
        case GltfWrap::ClampToEdge: return WrapMode::Clamp;
        case GltfWrap::MirroredRepeat: return WrapMode::Mirror;
        default: return WrapMode::Repeat;
    }
}

struct Importer {
    Engine& engine;
    const GltfModel& model;
    std::vector<std::shared_ptr<Texture2D>> textures;
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<std::shared_ptr<Mesh>> meshes;
    std::vector<std::vector<std::shared_ptr<Material>>> meshMaterials;
    std::vector<bool> created;  // per node: made by this import

    std::shared_ptr<Texture2D> texture(int i) {
        if (i < 0 || std::size_t(i) >= textures.size()) return nullptr;
        return textures[std::size_t(i)];
    }

    void build() {
        for (auto& t : model.textures) {
            if (t.image < 0 || std::size_t(t.image) >= model.images.size() ||
                model.images[std::size_t(t.image)].pixels.empty()) {
                textures.push_back(nullptr);
                continue;
            }
            auto tex = std::make_shared<Texture2D>(model.images[std::size_t(t.image)].pixels);
            tex->setWrapMode(wrapOf(t.wrapU));
            tex->setFilterMode(t.magFilter == GltfFilter::Nearest ? FilterMode::Point
                               : t.mipmaps                       ? FilterMode::Trilinear
                                                                 : FilterMode::Bilinear);
            textures.push_back(tex);
        }
        for (auto& m : model.materials) {
            auto mat = engine.resources().makeMaterial(m.unlit ? "unlit" : "standard", m.name);
            mat->setColor("_Color", m.baseColorFactor);
            if (auto t = texture(m.baseColorTexture)) mat->setTexture("_MainTex", t);
            mat->setColor("_EmissionColor", glm::vec4(m.emissiveFactor, 1));
            if (auto t = texture(m.emissiveTexture)) mat->setTexture("_EmissionTex", t);
            mat->setFloat("_Metallic", m.metallic);
            mat->setFloat("_Glossiness", 1.0f - m.roughness);
            if (m.alphaMode == GltfAlphaMode::Mask) mat->setFloat("_Cutoff", m.alphaCutoff);
            if (m.alphaMode == GltfAlphaMode::Blend) mat->setBlendMode(BlendMode::AlphaBlend);
            if (m.doubleSided) mat->setCullMode(CullMode::Off);
            materials.push_back(mat);
        }
        std::shared_ptr<Material> fallback;
        for (auto& gm : model.meshes) {
            auto mesh = std::make_shared<Mesh>();
            mesh->setName(gm.name);
            std::vector<glm::vec3> pos, nrm;
            std::vector<glm::vec2> uv;
            std::vector<glm::vec4> col;
            std::vector<std::uint32_t> idx;
            std::vector<SubMesh> subs;
            std::vector<std::shared_ptr<Material>> mats;
            for (auto& p : gm.primitives) {
                const auto base = std::uint32_t(pos.size());
                pos.insert(pos.end(), p.positions.begin(), p.positions.end());
                nrm.insert(nrm.end(), p.normals.begin(), p.normals.end());
                uv.insert(uv.end(), p.uv0.begin(), p.uv0.end());
                col.insert(col.end(), p.colors.begin(), p.colors.end());
                subs.push_back({std::uint32_t(idx.size()), std::uint32_t(p.indices.size())});
                for (auto i : p.indices) idx.push_back(base + i);
                if (p.material >= 0 && std::size_t(p.material) < materials.size()) {
                    mats.push_back(materials[std::size_t(p.material)]);
                } else {
                    if (!fallback) fallback = engine.resources().makeMaterial("standard", "default");
                    mats.push_back(fallback);
                }
            }
            mesh->setPositions(std::move(pos));
            mesh->setNormals(std::move(nrm));
            mesh->setUvs(std::move(uv));
            mesh->setColors(std::move(col));
            mesh->setIndices(std::move(idx));
            mesh->setSubMeshes(std::move(subs));
            mesh->recalculateBounds();
            meshes.push_back(mesh);
            meshMaterials.push_back(std::move(mats));
        }
    }

    // Creates node `index` and its subtree below `parent` (the loader has checked that
    // the nodes form a forest of bounded depth).
    void node(int index, SceneObject& parent) {
        const GltfNode& n = model.nodes[std::size_t(index)];
        SceneObject& o = engine.createObject(objectName(index), &parent);
        o.transform().setLocalPosition(n.translation);
        o.transform().setLocalRotation(n.rotation);
        o.transform().setLocalScale(n.scale);
        created[std::size_t(index)] = true;
        if (n.mesh >= 0 && std::size_t(n.mesh) < meshes.size()) {
            auto& r = o.addComponent<MeshRenderer>();
            r.mesh = meshes[std::size_t(n.mesh)];
            r.materials = meshMaterials[std::size_t(n.mesh)];
        }
        for (int c : n.children) node(c, o);
    }

    std::string objectName(int index) const {
        const GltfNode& n = model.nodes[std::size_t(index)];
        return n.name.empty() ? "node" + std::to_string(index) : n.name;
    }

    // The path below the import's parent of each node an animation drives ("" for the
    // others). Only those are built, each by walking up its parents, so the cost is the
    // animated nodes times the depth, never the square of a long chain.
    std::vector<std::string> animatedPaths() const {
        std::vector<std::string> paths(model.nodes.size());
        std::vector<int> up;
        for (const AnimationClip& clip : model.animations)
            for (const AnimationChannel& channel : clip.channels) {
                const auto target = std::size_t(channel.node);
                if (target >= paths.size() || !created[target] || !paths[target].empty()) continue;
                up.clear();
                for (int at = int(target); at >= 0; at = model.nodes[std::size_t(at)].parent) up.push_back(at);
                std::string path;
                for (std::size_t k = up.size(); k-- > 0;) {
                    if (!path.empty()) path += '/';
                    path += objectName(up[k]);
                }
                paths[target] = std::move(path);
            }
        return paths;
    }
};

}  // namespace

void importModel(Engine& engine, SceneObject& parent, const std::filesystem::path& file) {
    const GltfModel model = loadGltf(file.string());
    Importer im{engine, model};
    im.build();
    im.created.assign(model.nodes.size(), false);
    std::vector<int> roots;
    if (model.defaultScene >= 0) roots = model.scenes[std::size_t(model.defaultScene)].nodes;
    else if (!model.scenes.empty()) roots = model.scenes.front().nodes;
    else
        for (std::size_t i = 0; i < model.nodes.size(); ++i)
            if (model.nodes[i].parent < 0) roots.push_back(int(i));
    for (int r : roots) im.node(r, parent);
    if (!model.animations.empty()) {
        auto& anim = parent.addComponent<Animator>();
        anim.clips = std::make_shared<const std::vector<AnimationClip>>(model.animations);
        anim.targets = im.animatedPaths();
    }
}

}  // namespace halocast
