/*
 * Passes each audio block straight to aFormatToBFormat, so the component keeps no state between
 * blocks.
 */
#include "playback/AmbsionicsFilter.h"

#include "platform/audio/Ambisonics.h"

namespace halocast {

void AmbsionicsFilter::onAudioFilter(std::span<float> data, int /*channels*/) { aFormatToBFormat(data); }

void AmbsionicsFilter::registerType(TypeBuilder<AmbsionicsFilter>& t) {
    t.summary("converts a four-channel tetrahedral microphone mix into first-order ambisonics (W, Y, Z, X)");
}

}  // namespace halocast
