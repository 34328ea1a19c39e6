/*
 * Moves the dwell timer and its ring image together.
 */
#include "player/GazeDwell.h"

#include "platform/loop/Engine.h"

namespace halocast {

void GazeDwell::dwellAdvance() {
    // The timer is not capped: 3 s with totaltime 2 passes 1.5, which the image clamps to 1.
    gvrTimer += engine().time().deltaTime();
    imgcircle->setFillAmount(gvrTimer / totaltime);
}

// The image comes last, so the dwell is stopped even if imgcircle is missing and throws.
void GazeDwell::dwellReset() {
    gvrStatus = false;
    gvrTimer = 0.0f;
    imgcircle->setFillAmount(0.0f);
}

}  // namespace halocast
