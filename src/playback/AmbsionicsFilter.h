#pragma once
// AmbsionicsFilter: turns the four capsule signals of a tetrahedral microphone, as four
// interleaved channels of the listener's mix, into first-order ambisonic components
// (platform/audio/Ambisonics.h: W, Y, Z, X, each scaled by 0.5).
//
// It works in its audio filter hook, on the engine's audio thread, in place on the block
// it is given and on nothing else; it allocates nothing. The channel count the engine
// passes is not consulted: every complete group of four samples is converted, so only a
// four-channel mix gives meaningful output. Its start hook and frame update do nothing.
//
// "AmbsionicsFilter", so spelt, is the stored type name that scene files use.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

namespace halocast {

class AmbsionicsFilter : public Component {
public:
    void onAudioFilter(std::span<float> data, int channels) override;

    static void registerType(TypeBuilder<AmbsionicsFilter>& t);
};

}  // namespace halocast
