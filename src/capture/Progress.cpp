// Progress and completion of an animation capture.

#include "capture/VRCapture.h"

#include "platform/loop/Engine.h"

namespace halocast {

// Called by the late frame update in every frame of an animation capture, after the
// frame went to the writer. Contract: while the frame index is below
// NumberOfFramesToRender it keeps sequenceLength, the remaining-time estimate and the
// preview's progress; in the frame where the index equals it, it runs the completion
// steps once (openOutputFolder(), runEncoder(true), SendEmail(), the elapsed time).
// The progress display and the completion steps are not built yet: the frame that
// completes the sequence says so in one line.
void VRCapture::CounterPost() {
    if (frameIndex() != NumberOfFramesToRender) return;
    engine().log().info("VRCapture on '" + object().path() +
                        "': sequence complete; the completion steps (folder, encoder, mail) are not built yet");
}

// Sends the completion notice; returns once the server accepted it. Not built yet.
void VRCapture::SendEmail() {
    engine().log().error("VRCapture on '" + object().path() + "': the completion mail is not built yet; no mail sent");
}

}  // namespace halocast
