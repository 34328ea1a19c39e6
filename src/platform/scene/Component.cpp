/*
 * Forwards a component's requests to its object, its type record and the engine's scheduler. The
 * accessors follow object_ and type_ unchecked, and both are null during construction, so
 * constructors must not call them.
 */
#include "platform/scene/Component.h"

#include "platform/loop/Engine.h"
#include "platform/scene/SceneObject.h"

namespace halocast {

Engine& Component::engine() const { return object_->engine(); }
Transform& Component::transform() const { return object_->transform(); }
const std::string& Component::typeName() const { return type_->name; }

// Tests object_ before following it, so an unattached component yields false.
bool Component::isActiveAndEnabled() const { return enabled && object_ && !destroyed_ && object_->activeInHierarchy(); }

void Component::startRoutine(Routine routine) { engine().scheduler().start(*this, std::move(routine)); }

void Component::invoke(std::string_view name, double delaySeconds) {
    engine().scheduler().invoke(*this, name, delaySeconds);
}

void Component::cancelInvoke(std::string_view name) { engine().scheduler().cancelInvoke(*this, name); }

}  // namespace halocast
