// The audio pass of VRCapture (captureAudio): the scene's sound recorded into the WAV
// file fullPath + "/" + Folder + ".wav" while the scene runs in real time.

#include "capture/VRCapture.h"

#include "platform/loop/Engine.h"

namespace halocast {

// Start of the audio pass: channel count from the speaker mode, sample rate and buffer
// sizes, the output folder and the WAV file, then recOutput and "rec start". Needs the
// engine's audio device and the WAV recorder, neither of which is built yet: one line,
// and nothing is recorded.
void VRCapture::beginAudioPass() {
    modeNotBuilt("the audio pass (captureAudio)", "nothing is recorded");
}

// Completes the WAV header and closes the file. Not built yet (never called while
// recOutput stays clear).
void VRCapture::WriteHeader() {}

}  // namespace halocast
