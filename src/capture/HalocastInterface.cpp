/*
 * Turns fields set from outside into scales, positions and visibility of the preview's objects,
 * afresh on every update. onUpdate() first picks one layout from rt, sbs and mono, then settles
 * hQPlane whatever the layout was. A missing required reference ends the update at that point, so
 * what was applied before it stays and the rest is skipped. registerType() publishes the same
 * fields by name.
 */
#include "capture/HalocastInterface.h"

#include "platform/scene/SceneObject.h"
#include "platform/ui/UiImage.h"
#include "platform/ui/UiText.h"

namespace halocast {

void HalocastInterface::onUpdate() {
    // Aspect ratio in float, (1 / height) * width; a height of 0 gives an infinite aspect.
    const float a = (1.0f / float(height)) * float(width);

    // With rt clear, mono and sbs have no effect; with rt set, mono wins over sbs when both are
    // on.
    if (!rt) {
        texLoader.require("texLoader").setFillAmount(progressInd);
        timeCounter.require("timeCounter").text = timeCounterText;
        PanoramaCam.require("PanoramaCam").transform().setLocalScale({a, 1, 2});
    } else if (sbs && !mono) {
        PanoramaCam.require("PanoramaCam").transform().setLocalScale({a, 1, 1});
        quadR.require("quadR").transform().setLocalPosition({-0.5f, 0, 1.5f});
        quadL.require("quadL").transform().setLocalPosition({0.5f, 0, 1.5f});
    } else if (mono) {
        PanoramaCam.require("PanoramaCam").transform().setLocalScale({a, 1, 1});
    } else {
        // Width and height are halved together, which keeps one eye's aspect: 4096 by 2048 gives a
        // scale of 1 by 0.5, still 2:1.
        const float halfA = (0.5f / float(height)) * float(width);
        PanoramaCam.require("PanoramaCam").transform().setLocalScale({halfA, 0.5f, 1});
        quadR.require("quadR").transform().setLocalPosition({0, 0.5f, 1.5f});
        quadL.require("quadL").transform().setLocalPosition({0, -0.5f, 1.5f});
    }

    // With hQ set the plane must exist. With it clear, a template without a plane is accepted, and
    // under rt the plane keeps whatever state it had.
    if (hQ)
        hQPlane.require("hQPlane").setActive(true);
    else if (!rt && hQPlane)
        hQPlane->setActive(false);
}

void HalocastInterface::registerType(TypeBuilder<HalocastInterface>& t) {
    t.summary("preview on an unwrap object: progress bar and text, or the real-time eye layout")
        .field("progressInd", &HalocastInterface::progressInd, "progress of the sequence, 0 to 1")
        .field("timeCounterText", &HalocastInterface::timeCounterText, "remaining-time text")
        .field("texLoader", &HalocastInterface::texLoader, "UiImage", "the progress bar")
        .field("timeCounter", &HalocastInterface::timeCounter, "UiText", "shows timeCounterText")
        .field("width", &HalocastInterface::width, "one eye's image width, pixels")
        .field("height", &HalocastInterface::height, "one eye's image height, pixels")
        .field("PanoramaCam", &HalocastInterface::PanoramaCam, "the object scaled to the image's aspect ratio")
        .field("rt", &HalocastInterface::rt, "real-time layout of the eye images instead of progress")
        .field("mono", &HalocastInterface::mono, "one image, no eye quads")
        .field("sbs", &HalocastInterface::sbs, "eye images side by side")
        .field("quadL", &HalocastInterface::quadL, "quad of the left eye set")
        .field("quadR", &HalocastInterface::quadR, "quad of the right eye set")
        .field("hQPlane", &HalocastInterface::hQPlane, "plane of the high-quality mode")
        .field("hQ", &HalocastInterface::hQ, "show hQPlane");
}

}  // namespace halocast
