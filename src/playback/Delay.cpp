/*
 * Schedules call from the start hook, and call switches the object on.
 */
#include "playback/Delay.h"

#include "platform/scene/SceneObject.h"
#include "playback/Need.h"

namespace halocast {

void Delay::registerType(TypeBuilder<Delay>& t) {
    t.summary("activates an object 10 seconds of game time after the start")
        .field("Object", &Delay::Object, "the object to activate")
        .operation("call", &Delay::call);
}

// The string must match the operation name given in registerType.
void Delay::onStart() { invoke("call", 10.0); }

void Delay::call() { need(Object.get(), "Object").setActive(true); }

}  // namespace halocast
