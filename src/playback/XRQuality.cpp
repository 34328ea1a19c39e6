/*
 * Hands the stored scale to the headset once, at the start hook, so changing number afterwards has
 * no effect here.
 */
#include "playback/XRQuality.h"

#include "platform/loop/Engine.h"

namespace halocast {

void XRQuality::registerType(TypeBuilder<XRQuality>& t) {
    t.summary("sets the headset's eye-texture resolution scale at the start")
        .field("number", &XRQuality::number, "eye-texture resolution scale");
}

void XRQuality::onStart() { engine().headset().setEyeTextureResolutionScale(number); }

}  // namespace halocast
