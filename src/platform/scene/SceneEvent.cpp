#include "platform/scene/SceneEvent.h"

#include "platform/scene/Component.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

void SceneEvent::fire() const {
    // Copy: an operation may change the listeners (or destroy this event's owner).
    const std::vector<EventListener> calls = listeners;
    for (const EventListener& l : calls) {
        SceneObject* o = l.object.get();
        if (!o) continue;
        Component* c = o->getComponent(l.component);
        if (!c) continue;
        auto op = c->type().operations.find(l.operation);
        if (op == c->type().operations.end()) continue;
        op->second(*c);
    }
}

}  // namespace halocast
