#pragma once
// SceneObject: a named node of the scene tree with a transform and components.
//
// Objects are owned by their parent (or, for roots, by their Scene); a template tree
// loaded from the resource store is owned by the store and lives outside any scene.
// Everyone else refers to objects through Handle<SceneObject>, which reads empty once
// the object has been removed. Destroying an object (Engine::destroy) marks it; it is
// removed with its children at the end of the frame, after its components' onDestroy.

#include "platform/scene/Handle.h"
#include "platform/scene/Transform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace halocast {

class Component;
class Engine;
class Scene;

class SceneObject : public std::enable_shared_from_this<SceneObject> {
public:
    // Use Engine::createObject / Scene::create; objects must be owned by a shared_ptr.
    SceneObject(Engine& engine, std::string name);
    ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    Engine& engine() const { return engine_; }
    Scene* scene() const { return scene_; }
    Handle<SceneObject> handle() { return Handle<SceneObject>(shared_from_this()); }

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string t) { tag_ = std::move(t); }
    int layer() const { return layer_; }
    // Layers are 0..31; anything else throws std::out_of_range.
    void setLayer(int layer);

    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    // Activating an object wakes the components that have not woken yet.
    void setActive(bool active);

    // Creation order within the engine; ties in camera order and "first camera" rules.
    std::uint64_t serial() const { return serial_; }
    bool destroyPending() const { return destroyPending_; }

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    // Hierarchy.
    SceneObject* parent() const { return parent_; }
    const std::vector<std::shared_ptr<SceneObject>>& children() const { return children_; }
    // Moves this object under `newParent` (nullptr: a root of its scene). With
    // worldPositionStays false the local position/rotation/scale are kept as they are.
    void setParent(SceneObject* newParent, bool worldPositionStays = false);
    // Adds an unparented object (freshly created, not in any tree) as the last child.
    void addChild(std::shared_ptr<SceneObject> child);

    // The descendant at `path` ("Rig/Left"): each segment names a direct child. Names
    // that themselves contain '/' are matched too. nullptr when there is none.
    SceneObject* find(std::string_view path) const;
    // The same search among `candidates` as the first path segment's matches.
    static SceneObject* findAmong(const std::vector<std::shared_ptr<SceneObject>>& candidates, std::string_view path);
    // The first descendant (depth first, in child order) with this name, or nullptr.
    SceneObject* findDeep(std::string_view name) const;
    // "Root/Child/This".
    std::string path() const;

    // Components.
    const std::vector<std::shared_ptr<Component>>& components() const { return components_; }
    template <class T>
    T& addComponent();
    // By registered type name; throws std::invalid_argument for an unknown type.
    Component& addComponent(std::string_view typeName);
    // Takes ownership of a component made elsewhere (the registry, instantiation).
    Component& attach(std::shared_ptr<Component> component);
    template <class T>
    T* getComponent() const;
    template <class T>
    Handle<T> componentHandle() const;
    Component* getComponent(std::string_view typeName) const;
    template <class T>
    T* getComponentInChildren() const;
    template <class T>
    void getComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;

private:
    friend class Engine;
    friend class Scene;
    friend class Transform;
    // Tells the engine that the scene changed (Engine::sceneRevision).
    void changed();
    void detachChild(SceneObject* child, std::shared_ptr<SceneObject>& out);
    std::shared_ptr<SceneObject> detachFromTree();
    void setScene(Scene* s);

    Engine& engine_;
    Scene* scene_ = nullptr;
    SceneObject* parent_ = nullptr;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool active_ = true;
    bool destroyPending_ = false;
    std::uint64_t serial_ = 0;
    Transform transform_;
    std::vector<std::shared_ptr<SceneObject>> children_;
    std::vector<std::shared_ptr<Component>> components_;
};

}  // namespace halocast

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

template <class T>
T& SceneObject::addComponent() {
    return static_cast<T&>(attach(TypeRegistry::of(engine_).create<T>()));
}

template <class T>
T* SceneObject::getComponent() const {
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_) return t;
    return nullptr;
}

template <class T>
Handle<T> SceneObject::componentHandle() const {
    for (auto& c : components_)
        if (auto t = std::dynamic_pointer_cast<T>(c); t && !c->destroyed_) return Handle<T>(t);
    return {};
}

template <class T>
T* SceneObject::getComponentInChildren() const {
    if (auto* t = getComponent<T>()) return t;
    for (auto& ch : children_)
        if (auto* t = ch->getComponentInChildren<T>()) return t;
    return nullptr;
}

template <class T>
void SceneObject::getComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !active_) return;
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (auto& ch : children_) ch->getComponentsInChildren(out, includeInactive);
}

}  // namespace halocast
