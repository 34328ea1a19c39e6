/*
 * Holds the root objects of a scene and searches the trees below them, taking roots in list order
 * and each tree depth first.
 */
#include "platform/scene/Scene.h"

#include <stdexcept>

namespace halocast {

void Scene::addRoot(std::shared_ptr<SceneObject> object) {
    if (!object || object->parent()) throw std::invalid_argument("Scene::addRoot: object is already in a tree");
    roots_.push_back(object);
    object->setScene(this);
}

SceneObject* Scene::find(std::string_view path) const { return SceneObject::findAmong(roots_, path); }

SceneObject* Scene::findByName(std::string_view name) const {
    // A name with '/' is tried as a path first; if that misses, it is still searched as a plain
    // name.
    if (name.find('/') != std::string_view::npos)
        if (auto* hit = find(name)) return hit;
    for (auto& r : roots_) {
        if (r->name() == name) return r.get();
        if (auto* hit = r->findDeep(name)) return hit;
    }
    return nullptr;
}

std::vector<SceneObject*> Scene::allObjects() const {
    std::vector<SceneObject*> out;
    auto walk = [&](auto&& self, SceneObject& o) -> void {
        // Parents are listed before their children.
        out.push_back(&o);
        for (auto& c : o.children()) self(self, *c);
    };
    for (auto& r : roots_) walk(walk, *r);
    return out;
}

}  // namespace halocast
