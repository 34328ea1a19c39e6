#pragma once
// SceneEvent: an event whose listeners the scene sets — each names an object, a
// component type on it and one of that type's registered operations (the same by-name
// operations that delayed invokes use).
//
// In a scene file an event field is an array of listeners:
//   "onEnter": [ { "object": "Video", "component": "GVRSC", "operation": "PlayPuase" } ]
// The loader checks each one when every object of the file exists: the object, the
// component on it and the operation must be there, or the scene does not load.
//
// fire() calls every listener in order, on the main thread, at once. A listener whose
// object has gone, or that no longer carries the component, is skipped. The operations
// run whether or not their component is enabled (as a call from code would). An
// operation that throws ends the fire() (the caller's hook, which the engine guards).

#include "platform/scene/Handle.h"

#include <string>
#include <vector>

namespace halocast {

class SceneObject;

struct EventListener {
    Handle<SceneObject> object;
    std::string component;  // registered type name
    std::string operation;  // registered operation of that type
};

class SceneEvent {
public:
    std::vector<EventListener> listeners;

    void fire() const;
    bool empty() const { return listeners.empty(); }
};

}  // namespace halocast
