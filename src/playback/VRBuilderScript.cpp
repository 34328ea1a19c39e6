/*
 * Spawns a copy of a chosen object whenever its registered operation is called.
 */
#include "playback/VRBuilderScript.h"

#include "platform/loop/Engine.h"
#include "platform/scene/SceneObject.h"
#include "playback/Need.h"

namespace halocast {

void VRBuilderScript::registerType(TypeBuilder<VRBuilderScript>& t) {
    t.summary("BuildObject: a copy of obj at spawnPoint (bound to a UI event)")
        .field("obj", &VRBuilderScript::obj, "the object to copy")
        .field("spawnPoint", &VRBuilderScript::spawnPoint, "world position of the copy")
        .operation("BuildObject", &VRBuilderScript::BuildObject);
}

// The result of instantiate is dropped, so the component cannot move or remove a copy later, and
// each call adds another.
void VRBuilderScript::BuildObject() { engine().instantiate(need(obj.get(), "obj"), spawnPoint, Quat(1, 0, 0, 0)); }

}  // namespace halocast
