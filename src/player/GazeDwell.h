#pragma once
// GazeDwell: the gaze dwell timer that every gaze-driven player component carries — the
// ring image, the dwell flag, the dwell time so far and the time a full ring needs —
// under the field names the scenes store.
//
// The ring is full when the fill amount of `imgcircle` reads exactly 1.0: the UiImage
// clamps what it is given to 0..1, so this happens once `gvrTimer` has reached
// `totaltime`. The fill amount is written only by dwellAdvance() and dwellReset(); while the dwell
// is stopped it keeps its last value. None of these checks `imgcircle`: without one they
// throw NullReference, which ends the calling hook for the frame.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"
#include "platform/ui/UiImage.h"

namespace halocast {

class GazeDwell : public Component {
public:
    Handle<UiImage> imgcircle;
    float totaltime = 2.0f;  // seconds of gaze for a full ring
    bool gvrStatus = false;  // the gaze is on a control: the dwell runs
    float gvrTimer = 0.0f;   // seconds of dwell so far

protected:
    // Dwell advance: the timer grows by the frame's delta time, and the ring shows
    // gvrTimer / totaltime.
    void dwellAdvance();
    // Dwell reset: stopped, timer 0, empty ring.
    void dwellReset();
    bool ringFull() const { return imgcircle->fillAmount() == 1.0f; }

    // Registers the four fields on a derived component's type.
    template <class C>
    static void dwellFields(TypeBuilder<C>& t) {
        t.field("imgcircle", static_cast<Handle<UiImage> C::*>(&GazeDwell::imgcircle), "UiImage",
                "the radial ring that shows the dwell")
            .field("totaltime", static_cast<float C::*>(&GazeDwell::totaltime), "seconds of gaze for a full ring")
            .field("gvrStatus", static_cast<bool C::*>(&GazeDwell::gvrStatus), "the dwell runs")
            .field("gvrTimer", static_cast<float C::*>(&GazeDwell::gvrTimer), "seconds of dwell so far");
    }
};

}  // namespace halocast
