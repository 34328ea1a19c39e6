#pragma once
// HalocastInterface: the preview component on the root of every unwrap object.
//
// It computes nothing about the capture: every frame it applies what the capture left in
// its fields. With `rt` clear it shows progress (the fill of `texLoader`, the text of
// `timeCounter`) and scales `PanoramaCam` to the image's aspect ratio; with `rt` set it
// lays out the eye quads top/bottom, side by side, or leaves them for a one-eye image.
// Then it shows `hQPlane` when `hQ` is set. A reference the current layout needs but the
// template lacks fails this component's update for the frame (the engine logs it).

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <string>

namespace halocast {

class UiImage;
class UiText;

class HalocastInterface : public Component {
public:
    float progressInd = 0.0f;     // progress of the sequence, 0 to 1
    std::string timeCounterText;  // remaining-time text
    Handle<UiImage> texLoader;    // the progress bar
    Handle<UiText> timeCounter;   // the text that shows timeCounterText
    int width = 0;                // one eye's image, pixels
    int height = 0;
    Handle<SceneObject> PanoramaCam;
    bool rt = false;    // real-time layout instead of the progress display
    bool mono = false;  // one image, no eye quads
    bool sbs = false;   // eye images side by side (else top/bottom)
    Handle<SceneObject> quadL, quadR;
    Handle<SceneObject> hQPlane;
    bool hQ = false;

    void onUpdate() override;

    static void registerType(TypeBuilder<HalocastInterface>& t);
};

}  // namespace halocast
