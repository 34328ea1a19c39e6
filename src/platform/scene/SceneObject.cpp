/*
 * Keeps the tree of scene objects consistent while objects are moved, switched on and given
 * components. The children_ vectors, or a scene's roots_, hold the owning pointers, while parent_
 * and scene_ are plain back pointers that have to be updated along with them. Changes to layer,
 * activity, tree position and components go through changed(), which reports to the engine.
 * Components are handed over for waking only when their object is in a scene and active up to its
 * root.
 */
#include "platform/scene/SceneObject.h"

#include "platform/loop/Engine.h"
#include "platform/scene/Scene.h"

#include <algorithm>
#include <stdexcept>

namespace halocast {

SceneObject::SceneObject(Engine& engine, std::string name)
    : engine_(engine), name_(std::move(name)), serial_(engine.nextSerial()), transform_(*this) {}

SceneObject::~SceneObject() = default;

void SceneObject::changed() { engine_.sceneChanged(); }

void SceneObject::setLayer(int layer) {
    if (layer < 0 || layer > 31) throw std::out_of_range("layer " + std::to_string(layer) + " is outside 0..31");
    if (layer == layer_) return;
    layer_ = layer;
    changed();
}

bool SceneObject::activeInHierarchy() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (!o->active_) return false;
    return true;
}

void SceneObject::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    changed();
    // Under an inactive parent nothing is woken here; switching that parent on later passes its
    // whole tree to wakeTree.
    if (active && scene_ && activeInHierarchy()) engine_.wakeTree(*this);
}

void SceneObject::setScene(Scene* s) {
    changed();
    scene_ = s;
    // The whole subtree follows, so descendants hold the same scene_ as this object, or nullptr
    // outside any scene.
    for (auto& c : children_) c->setScene(s);
}

void SceneObject::detachChild(SceneObject* child, std::shared_ptr<SceneObject>& out) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == child; });
    if (it == children_.end()) return;
    // The copy in out keeps the child alive when erase drops the tree's pointer; child is still
    // written to below.
    out = *it;
    children_.erase(it);
    child->parent_ = nullptr;
    changed();
}

std::shared_ptr<SceneObject> SceneObject::detachFromTree() {
    std::shared_ptr<SceneObject> self;
    if (parent_) {
        parent_->detachChild(this, self);
    } else if (scene_) {
        auto& roots = scene_->roots_;
        auto it = std::find_if(roots.begin(), roots.end(), [&](auto& c) { return c.get() == this; });
        if (it != roots.end()) {
            self = *it;
            roots.erase(it);
            changed();
        }
    }
    if (!self) self = shared_from_this();
    return self;
}

void SceneObject::setParent(SceneObject* newParent, bool worldPositionStays) {
    if (newParent == parent_) return;
    // The walk starts at newParent itself, so making an object its own parent throws too, before
    // anything has moved.
    for (SceneObject* p = newParent; p; p = p->parent_)
        if (p == this) throw std::invalid_argument("setParent: '" + name_ + "' cannot become its own descendant");
    // World values depend on the old parent chain, so they are read before detaching.
    const Vec3 wp = transform_.position();
    const Quat wr = transform_.rotation();
    const Vec3 ws = transform_.lossyScale();
    Scene* scene = scene_;
    std::shared_ptr<SceneObject> self = detachFromTree();
    const bool wasActive = activeInHierarchy();
    if (newParent) {
        newParent->children_.push_back(self);
        parent_ = newParent;
        setScene(newParent->scene_);
    } else if (scene) {
        scene->roots_.push_back(self);
        setScene(scene);
    }
    if (worldPositionStays) {
        transform_.setPosition(wp);
        transform_.setRotation(wr);
        // World scale is a product along the chain, so division gives the local part: world 2
        // under a parent of 4 stores 0.5.
        const Vec3 ps = newParent ? newParent->transform().lossyScale() : Vec3(1);
        transform_.setLocalScale(ws / ps);
    }
    if (!wasActive && scene_ && activeInHierarchy()) engine_.wakeTree(*this);
}

void SceneObject::addChild(std::shared_ptr<SceneObject> child) {
    if (!child || child->parent_ || child->scene_) throw std::invalid_argument("addChild: object is already in a tree");
    child->parent_ = this;
    children_.push_back(child);
    child->setScene(scene_);
    if (scene_ && child->activeInHierarchy()) engine_.wakeTree(*child);
}

// Names may contain '/', so every candidate whose name is a prefix of the path ending at
// a '/' is tried, depth first.
SceneObject* SceneObject::findAmong(const std::vector<std::shared_ptr<SceneObject>>& candidates,
                                    std::string_view path) {
    if (path.empty()) return nullptr;
    for (auto& c : candidates) {
        const std::string& n = c->name();
        if (path == n) return c.get();
        // With siblings "A" and "A/B", the path "A/B/C" is first tried as "B/C" below "A"; if that
        // fails, the loop goes on to "C" below "A/B".
        if (path.size() > n.size() && path.compare(0, n.size(), n) == 0 && path[n.size()] == '/')
            if (auto* hit = findAmong(c->children(), path.substr(n.size() + 1))) return hit;
    }
    return nullptr;
}

SceneObject* SceneObject::find(std::string_view path) const { return findAmong(children_, path); }

SceneObject* SceneObject::findDeep(std::string_view name) const {
    for (auto& c : children_) {
        if (c->name() == name) return c.get();
        if (auto* hit = c->findDeep(name)) return hit;
    }
    return nullptr;
}

// The result starts with the root's own name, so it suits findAmong over a list of roots, whereas
// find expects a child's name first.
std::string SceneObject::path() const { return parent_ ? parent_->path() + "/" + name_ : name_; }

Component& SceneObject::addComponent(std::string_view typeName) {
    const TypeInfo* t = engine_.types().find(typeName);
    if (!t) throw std::invalid_argument("unknown component type '" + std::string(typeName) + "'");
    return attach(engine_.types().create(*t));
}

Component& SceneObject::attach(std::shared_ptr<Component> component) {
    component->object_ = this;
    // Components from TypeRegistry::create already carry their type; others are looked up by their
    // dynamic C++ type. An unregistered one throws before it joins components_.
    if (!component->type_) component->type_ = engine_.types().find(typeid(*component));
    if (!component->type_) throw std::logic_error("SceneObject::attach: component type is not registered");
    components_.push_back(component);
    changed();
    if (scene_ && activeInHierarchy()) engine_.wakeComponent(*component);
    return *component;
}

Component* SceneObject::getComponent(std::string_view typeName) const {
    // A component marked destroyed may still be in the list, so it is skipped. The first match in
    // attach order wins.
    for (auto& c : components_)
        if (!c->destroyed_ && c->typeName() == typeName) return c.get();
    return nullptr;
}

}  // namespace halocast
