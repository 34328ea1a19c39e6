#pragma once
// Every component type the command line knows.

namespace halocast {

class TypeRegistry;

// The component types beyond the engine core's own: sound, video, the headset's gaze
// pointer, capture, scene utilities and the 360° player.
void registerAllTypes(TypeRegistry& types);

}  // namespace halocast
