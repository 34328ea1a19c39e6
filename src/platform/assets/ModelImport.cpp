#include "platform/assets/ModelImport.h"

#include "platform/assets/GltfModel.h"
#include "platform/assets/ResourceStore.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Mesh.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/scene/Animator.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Light.h"
#include "platform/scene/MeshRenderer.h"

#include <algorithm>

#include <glm/trigonometric.hpp>

namespace halocast {

namespace {

WrapMode wrapOf(GltfWrap w) {
    switch (w) {
        case GltfWrap::ClampToEdge: return WrapMode::Clamp;
        case GltfWrap::MirroredRepeat: return WrapMode::Mirror;
        default: return WrapMode::Repeat;
    }
}

Topology topologyOf(GltfTopology t) {
    switch (t) {
        case GltfTopology::Lines: return Topology::Lines;
        case GltfTopology::Points: return Topology::Points;
        default: return Topology::Triangles;
    }
}

struct Importer {
    Engine& engine;
    const GltfModel& model;
    std::vector<std::shared_ptr<Texture2D>> textures;      // colour (sRGB)
    std::vector<std::shared_ptr<Texture2D>> dataTextures;  // linear, made on first use
    std::vector<std::shared_ptr<Material>> materials;
    // Unlit copies of `materials` for lines and points without normals, made on first use.
    std::vector<std::shared_ptr<Material>> unlitTwins;
    std::shared_ptr<Material> fallback;  // for primitives without a material of their own
    std::vector<std::shared_ptr<Mesh>> meshes;
    std::vector<std::vector<std::shared_ptr<Material>>> meshMaterials;
    // Per mesh: its skin weights and morph targets over the combined vertices (null
    // when it has neither).
    std::vector<std::shared_ptr<MeshDeformation>> meshDeformations;
    struct Skinned {
        MeshRenderer* renderer;
        int skin;
        int depth;  // objects from the import parent down to the renderer's
    };
    std::vector<Skinned> skinned;
    std::vector<bool> created;  // per node: made by this import

    // Maps -1, an out-of-range index and a texture without a usable image alike to null, which
    // callers take as "leave the slot unset".
    std::shared_ptr<Texture2D> texture(int i) {
        if (i < 0 || std::size_t(i) >= textures.size()) return nullptr;
        return textures[std::size_t(i)];
    }

    // Texture `i` holding data (normals, roughness, occlusion): sampled as it is stored.
    std::shared_ptr<Texture2D> dataTexture(int i) {
        const auto colour = texture(i);
        if (!colour) return nullptr;
        auto& slot = dataTextures[std::size_t(i)];
        if (!slot) {
            const GltfTexture& t = model.textures[std::size_t(i)];
            slot = std::make_shared<Texture2D>(model.images[std::size_t(t.image)].pixels, ColorSpace::Linear);
            slot->setWrapMode(colour->wrapMode());
            slot->setFilterMode(colour->filterMode());
        }
        return slot;
    }

    void build() {
        makeTextures();
        makeMaterials();
        unlitTwins.resize(materials.size() + 1);  // the last: the fallback's
        for (auto& gm : model.meshes) makeMesh(gm);
    }

    void makeTextures() {
        for (auto& t : model.textures) {
            if (t.image < 0 || std::size_t(t.image) >= model.images.size() ||
                model.images[std::size_t(t.image)].pixels.empty()) {
                textures.push_back(nullptr);
                continue;
            }
            auto tex = std::make_shared<Texture2D>(model.images[std::size_t(t.image)].pixels);
            tex->setWrapMode(wrapOf(t.wrapU));
            tex->setFilterMode(t.magFilter == GltfFilter::Nearest ? FilterMode::Point
                               : t.mipmaps                        ? FilterMode::Trilinear
                                                                  : FilterMode::Bilinear);
            textures.push_back(tex);
        }
        dataTextures.resize(textures.size());
    }

    void makeMaterials() {
        for (auto& m : model.materials) {
            const bool extended = !m.unlit && m.layered();
            auto mat = engine.resources().makeMaterial(m.unlit    ? "unlit"
                                                       : extended ? "standard_extended"
                                                                  : "standard",
                                                       m.name);
            mat->setColor("_Color", m.baseColorFactor);
            if (auto t = texture(m.baseColorTexture)) mat->setTexture("_MainTex", t);
            mat->setColor("_EmissionColor", glm::vec4(m.emissiveFactor, 1));
            if (auto t = texture(m.emissiveTexture)) mat->setTexture("_EmissionTex", t);
            if (extended) setExtensions(*mat, m);
            if (m.uvTransform != glm::mat3(1.f)) {
                const glm::mat3& t = m.uvTransform;
                mat->setVector("_UvTransform", glm::vec4(1, 1, t[2][0], t[2][1]));
                mat->setVector("_UvRotation", glm::vec4(t[0][0], t[0][1], t[1][0], t[1][1]));
            }
            mat->setFloat("_Metallic", m.metallic);
            mat->setFloat("_Glossiness", 1.0f - m.roughness);
            if (auto t = dataTexture(m.metallicRoughnessTexture)) mat->setTexture("_MetallicRoughnessTex", t);
            if (auto t = dataTexture(m.occlusionTexture)) {
                mat->setTexture("_OcclusionTex", t);
                mat->setFloat("_OcclusionStrength", m.occlusionStrength);
            }
            if (auto t = dataTexture(m.normalTexture)) {
                mat->setTexture("_BumpMap", t);
                mat->setFloat("_BumpScale", m.normalScale);
            }
            // Alpha only blends or cuts; opaque surfaces are written with alpha 1.
            if (m.alphaMode != GltfAlphaMode::Blend) mat->setFloat("_Opaque", 1.0f);
            if (m.alphaMode == GltfAlphaMode::Mask) mat->setFloat("_Cutoff", m.alphaCutoff);
            if (m.alphaMode == GltfAlphaMode::Blend) mat->setBlendMode(BlendMode::AlphaBlend);
            if (m.doubleSided) mat->setCullMode(CullMode::Off);
            materials.push_back(mat);
        }
    }

    // The properties of the "standard_extended" shader: each texture's uv set, the clear
    // coat, the dielectric's specular and index of refraction.
    void setExtensions(Material& mat, const GltfMaterial& m) {
        const std::pair<const char*, int> sets[] = {{"_MainTexUv", m.baseColorTexCoord},
                                                    {"_EmissionTexUv", m.emissiveTexCoord},
                                                    {"_MetallicRoughnessTexUv", m.metallicRoughnessTexCoord},
                                                    {"_BumpMapUv", m.normalTexCoord},
                                                    {"_OcclusionTexUv", m.occlusionTexCoord},
                                                    {"_ClearcoatTexUv", m.clearcoatTexture.texCoord},
                                                    {"_ClearcoatRoughnessTexUv", m.clearcoatRoughnessTexture.texCoord},
                                                    {"_ClearcoatNormalTexUv", m.clearcoatNormalTexture.texCoord},
                                                    {"_SpecularTexUv", m.specularTexture.texCoord},
                                                    {"_SpecularColorTexUv", m.specularColorTexture.texCoord}};
        for (const auto& [name, set] : sets)
            if (set != 0) mat.setFloat(name, float(set));
        mat.setFloat("_Clearcoat", m.clearcoat);
        mat.setFloat("_ClearcoatRoughness", m.clearcoatRoughness);
        if (auto t = dataTexture(m.clearcoatTexture.index)) mat.setTexture("_ClearcoatTex", t);
        if (auto t = dataTexture(m.clearcoatRoughnessTexture.index)) mat.setTexture("_ClearcoatRoughnessTex", t);
        if (auto t = dataTexture(m.clearcoatNormalTexture.index)) {
            mat.setTexture("_ClearcoatNormalTex", t);
            mat.setFloat("_ClearcoatNormalScale", m.clearcoatNormalScale);
        }
        mat.setFloat("_Ior", m.ior);
        mat.setFloat("_Specular", m.specular);
        mat.setColor("_SpecularColor", glm::vec4(m.specularColor, 1));
        if (auto t = dataTexture(m.specularTexture.index)) mat.setTexture("_SpecularTex", t);
        if (auto t = texture(m.specularColorTexture.index)) mat.setTexture("_SpecularColorTex", t);
    }

    // The material primitive `p` draws with: its own, or glTF's default one (base colour
    // 1, metallic 1, roughness 1, opaque); for lines and points without normals, an unlit
    // copy of it.
    std::shared_ptr<Material> materialFor(const GltfPrimitive& p) {
        const bool own = p.material >= 0 && std::size_t(p.material) < materials.size();
        if (!own && !fallback) {
            fallback = engine.resources().makeMaterial("standard", "default");
            fallback->setColor("_Color", glm::vec4(1));
            fallback->setFloat("_Metallic", 1.0f);
            fallback->setFloat("_Glossiness", 0.0f);
            fallback->setFloat("_Opaque", 1.0f);
        }
        const std::shared_ptr<Material>& lit = own ? materials[std::size_t(p.material)] : fallback;
        if (!p.unlitLinesOrPoints) return lit;
        auto& twin = unlitTwins[own ? std::size_t(p.material) : materials.size()];
        if (!twin) {
            // From the store, which binds its shader once there is a GL context.
            twin = engine.resources().makeMaterial("unlit", lit->name());
            for (const auto& [name, value] : lit->properties()) twin->setValue(name, value);
            twin->setBlendMode(lit->blendMode());
            twin->setCullMode(lit->cullMode());
        }
        return twin;
    }

    // One mesh of the model: its primitives one after the other, a sub-mesh each.
    void makeMesh(const GltfMesh& gm) {
        auto mesh = std::make_shared<Mesh>();
        mesh->setName(gm.name);
        std::vector<glm::vec3> pos, nrm;
        std::vector<glm::vec2> uv, uv1;
        std::vector<glm::vec4> col, tan;
        std::vector<std::uint32_t> idx;
        bool anyTangents = false, anySkin = false, anyUv1 = false;
        std::size_t targetCount = 0;
        for (auto& p : gm.primitives) {
            anyTangents = anyTangents || !p.tangents.empty();
            anyUv1 = anyUv1 || !p.uv1.empty();
            anySkin = anySkin || !p.joints.empty();
            targetCount = std::max(targetCount, p.targets.size());
        }
        std::shared_ptr<MeshDeformation> deformation;
        if (anySkin || targetCount > 0) {
            deformation = std::make_shared<MeshDeformation>();
            deformation->targets.resize(targetCount);
        }
        std::vector<SubMesh> subs;
        std::vector<std::shared_ptr<Material>> mats;
        for (auto& p : gm.primitives) {
            const auto base = std::uint32_t(pos.size());
            pos.insert(pos.end(), p.positions.begin(), p.positions.end());
            nrm.insert(nrm.end(), p.normals.begin(), p.normals.end());
            uv.insert(uv.end(), p.uv0.begin(), p.uv0.end());
            // A primitive without a second set reads its first there.
            if (anyUv1) {
                const auto& second = p.uv1.empty() ? p.uv0 : p.uv1;
                uv1.insert(uv1.end(), second.begin(), second.end());
            }
            col.insert(col.end(), p.colors.begin(), p.colors.end());
            if (deformation) appendDeformation(*deformation, p, anySkin);
            if (anyTangents) {
                if (p.tangents.empty())
                    tan.insert(tan.end(), p.positions.size(), glm::vec4(1, 0, 0, 1));
                else
                    tan.insert(tan.end(), p.tangents.begin(), p.tangents.end());
            }
            subs.push_back({std::uint32_t(idx.size()), std::uint32_t(p.indices.size()), topologyOf(p.topology)});
            for (auto i : p.indices) idx.push_back(base + i);
            mats.push_back(materialFor(p));
        }
        mesh->setPositions(std::move(pos));
        mesh->setNormals(std::move(nrm));
        mesh->setUvs(std::move(uv));
        mesh->setUvs1(std::move(uv1));
        mesh->setColors(std::move(col));
        mesh->setTangents(std::move(tan));
        mesh->setIndices(std::move(idx));
        mesh->setSubMeshes(std::move(subs));
        mesh->recalculateBounds();
        meshes.push_back(mesh);
        meshMaterials.push_back(std::move(mats));
        meshDeformations.push_back(std::move(deformation));
    }

    // Appends primitive `p`'s skin weights and morph deltas (zeros where it has none) to
    // `d`, whose vertex arrays cover the primitives before it.
    static void appendDeformation(MeshDeformation& d, const GltfPrimitive& p, bool skin) {
        const std::size_t n = p.positions.size();
        if (skin) {
            if (p.joints.empty()) {
                d.joints.insert(d.joints.end(), n, glm::uvec4(0));
                d.weights.insert(d.weights.end(), n, glm::vec4(0));
            } else {
                d.joints.insert(d.joints.end(), p.joints.begin(), p.joints.end());
                d.weights.insert(d.weights.end(), p.weights.begin(), p.weights.end());
            }
        }
        for (std::size_t k = 0; k < d.targets.size(); ++k) {
            MorphTarget& t = d.targets[k];
            const MorphTarget* from = k < p.targets.size() ? &p.targets[k] : nullptr;
            auto extend = [&](std::vector<glm::vec3>& into, const std::vector<glm::vec3>* values) {
                if (values && !values->empty())
                    into.insert(into.end(), values->begin(), values->end());
                else
                    into.insert(into.end(), n, glm::vec3(0));
            };
            extend(t.positions, from ? &from->positions : nullptr);
            extend(t.normals, from ? &from->normals : nullptr);
        }
    }

    // Creates node `index` and its subtree below `parent`, `depth` objects below the
    // import's parent (the loader has checked that the nodes form a forest of bounded
    // depth).
    void node(int index, SceneObject& parent, int depth) {
        const GltfNode& n = model.nodes[std::size_t(index)];
        SceneObject& o = engine.createObject(objectName(index), &parent);
        o.transform().setLocalPosition(n.translation);
        o.transform().setLocalRotation(n.rotation);
        o.transform().setLocalScale(n.scale);
        created[std::size_t(index)] = true;
        if (n.mesh >= 0 && std::size_t(n.mesh) < meshes.size()) {
            if (n.instances.empty()) addRenderer(o, n, depth);
            // The mesh is drawn at each instance and not at the node: one object each.
            for (std::size_t k = 0; k < n.instances.size(); ++k) {
                SceneObject& i = engine.createObject("instance " + std::to_string(k), &o);
                i.transform().setLocalPosition(n.instances[k].translation);
                i.transform().setLocalRotation(n.instances[k].rotation);
                i.transform().setLocalScale(n.instances[k].scale);
                addRenderer(i, n, depth + 1);
            }
        }
        if (n.camera >= 0) addCamera(o, n.camera);
        if (n.light >= 0) addLight(o, n.light);
        for (int c : n.children) node(c, o, depth + 1);
    }

    // Node `n`'s mesh on object `o`, `depth` objects below the import's parent.
    void addRenderer(SceneObject& o, const GltfNode& n, int depth) {
        auto& r = o.addComponent<MeshRenderer>();
        r.mesh = meshes[std::size_t(n.mesh)];
        r.materials = meshMaterials[std::size_t(n.mesh)];
        if (const auto& d = meshDeformations[std::size_t(n.mesh)]) {
            const GltfMesh& gm = model.meshes[std::size_t(n.mesh)];
            r.morphWeights = gm.weights;
            r.morphWeights.resize(d->targets.size(), 0.f);
            if (d->skinned() && n.skin >= 0) {
                auto own = std::make_shared<MeshDeformation>(*d);
                own->inverseBind = model.skins[std::size_t(n.skin)].inverseBind;
                r.deformation = std::move(own);
                skinned.push_back({&r, n.skin, depth});
            } else if (!d->targets.empty()) {
                auto morphOnly = std::make_shared<MeshDeformation>();
                morphOnly->targets = d->targets;
                r.deformation = std::move(morphOnly);
            }
        }
    }

    // glTF's cameras and lights look and shine along their node's -Z, ours along +Z:
    // they sit on a child object of the node turned half round its +Y.
    SceneObject& turnedChild(SceneObject& o, const std::string& name) {
        SceneObject& child = engine.createObject(name, &o);
        child.transform().setLocalRotation(glm::quat(0, 0, 1, 0));
        return child;
    }

    // Camera `index` of the model as a disabled Camera (enabled, it would draw into the
    // display every frame); a scene names it to use it (SceneFile.h: "placeAt").
    void addCamera(SceneObject& o, int index) {
        const GltfCamera& c = model.cameras[std::size_t(index)];
        auto& camera =
            turnedChild(o, c.name.empty() ? "camera" + std::to_string(index) : c.name).addComponent<Camera>();
        camera.enabled = false;
        camera.orthographic = c.orthographic;
        if (c.orthographic)
            camera.orthographicSize = c.ymag;
        else
            camera.fieldOfView = glm::degrees(c.yfov);
        camera.nearClipPlane = c.znear;
        // Without a far plane: the camera's own default.
        if (c.zfar > 0) camera.farClipPlane = c.zfar;
    }

    // Light `index` of the model. Its photometric units (lux, candela) become ours, where
    // 1 lights a white surface facing the light to radiance 1: a white Lambertian
    // surface under E lux sends E / pi, so both divide by pi.
    void addLight(SceneObject& o, int index) {
        const GltfLight& l = model.lights[std::size_t(index)];
        auto& light = turnedChild(o, l.name.empty() ? "light" + std::to_string(index) : l.name).addComponent<Light>();
        constexpr float kPi = 3.14159265358979f;
        light.type = l.type == GltfLight::Type::Directional ? LightKind::Directional
                     : l.type == GltfLight::Type::Spot      ? LightKind::Spot
                                                            : LightKind::Point;
        light.color = Color{l.color.r, l.color.g, l.color.b, 1.f};
        light.intensity = l.intensity / kPi;
        light.falloff = LightFade::InverseSquare;
        light.range = l.range;
        light.innerConeAngle = glm::degrees(l.innerConeAngle);
        light.outerConeAngle = glm::degrees(l.outerConeAngle);
    }

    std::string objectName(int index) const {
        const GltfNode& n = model.nodes[std::size_t(index)];
        return n.name.empty() ? "node" + std::to_string(index) : n.name;
    }

    // The path below the import's parent of node `index`, made by walking up its parents
    // ("" for a node this import did not create).
    std::string pathOf(int index) const {
        if (index < 0 || std::size_t(index) >= created.size() || !created[std::size_t(index)]) return {};
        std::vector<int> up;
        for (int at = index; at >= 0; at = model.nodes[std::size_t(at)].parent) up.push_back(at);
        std::string path;
        for (std::size_t k = up.size(); k-- > 0;) {
            if (!path.empty()) path += '/';
            path += objectName(up[k]);
        }
        return path;
    }

    // The path of each node an animation drives ("" for the others). Only those are
    // built, so the cost is the animated nodes times the depth, never the square of a
    // long chain.
    std::vector<std::string> animatedPaths() const {
        std::vector<std::string> paths(model.nodes.size());
        for (const AnimationClip& clip : model.animations)
            for (const AnimationChannel& channel : clip.channels) {
                const auto target = std::size_t(channel.node);
                if (target >= paths.size() || !paths[target].empty()) continue;
                paths[target] = pathOf(int(target));
            }
        return paths;
    }
};

}  // namespace

void importModel(Engine& engine, SceneObject& parent, const std::filesystem::path& file) {
    const GltfModel model = loadGltf(file.string());
    // What the import left out or simplified, once per line and model.
    std::vector<std::string> said;
    for (const std::string& w : model.warnings) {
        if (std::find(said.begin(), said.end(), w) != said.end()) continue;
        said.push_back(w);
        engine.log().info("warning: " + w);
    }
    Importer im{engine, model};
    im.build();
    im.created.assign(model.nodes.size(), false);
    std::vector<int> roots;
    if (model.defaultScene >= 0)
        roots = model.scenes[std::size_t(model.defaultScene)].nodes;
    else if (!model.scenes.empty())
        roots = model.scenes.front().nodes;
    else
        for (std::size_t i = 0; i < model.nodes.size(); ++i)
            if (model.nodes[i].parent < 0) roots.push_back(int(i));
    for (int r : roots) im.node(r, parent, 1);
    // Joints are named by their paths from the import parent, known once every node is made.
    for (const auto& s : im.skinned) {
        s.renderer->jointRootLevels = s.depth;
        for (int j : model.skins[std::size_t(s.skin)].joints) s.renderer->jointPaths.push_back(im.pathOf(j));
    }
    if (!model.animations.empty()) {
        auto& anim = parent.addComponent<Animator>();
        anim.clips = std::make_shared<const std::vector<AnimationClip>>(model.animations);
        anim.targets = im.animatedPaths();
    }
}

}  // namespace halocast
