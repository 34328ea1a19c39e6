#pragma once
// SequenceCapture: a numbered panorama sequence at FPS (captureType AnimationCapture).
//
// The start builds the rig and binds the faces (startRig()); RenderPano() sets the
// capture frame rate. Each frame update re-aims a stereo rig and watches for Escape; each
// late frame update levels the camera, writes the frame of the frame window
// (RenderHalocast()) and reports progress (CounterPost()), which after the last frame
// runs the completion steps once. The sequence is complete from that frame on; the rig,
// the textures and the frame rate stay until the component goes.
//
// In parts (VRCapture::FileSelection, set before the start): only the selected files are
// written, files in place are kept with resume, the run is complete once its last file
// went to the writer, and a frame whose faces no readback needs is not drawn. The parts
// are joined without running a frame by join() (VRCapture::encodeSequence()).

#include "capture/CaptureMode.h"
#include "capture/VRCapture.h"

#include <map>
#include <string>
#include <vector>

namespace halocast {

class SequenceCapture final : public CaptureMode {
public:
    using CaptureMode::CaptureMode;

    void start() override { startRig(); }
    void update() override { steerRig(); }
    void lateUpdate() override;
    // Whether this run writes file `number`: the window, the selection, and with resume
    // not yet in place (a regular file that is not empty); decided once per number, so that the frame that draws its faces
    // and the one that reads it back agree. A kept file is counted in the tally.
    bool writesFile(long number) override;
    RunState runState() const override { return endingRunState(); }
    void report(CaptureReport& r) const override;

    // VRCapture::encodeSequence(): the completion steps of the files earlier runs wrote
    // into `folder` (default: the output folder by the settings), for a capture that has
    // not started and will not.
    void join(const std::string& folder);

private:
    bool partialRun() const;
    // "3 files are missing: img00005.jpg, img00017.jpg to img00019.jpg", and the names
    // that hold no frame: "; not frames: img00017.jpg (empty)".
    std::string missingText(const VRCapture::SequenceFolder& folder) const;

    bool joining_ = false;         // join(): the completion steps of files other runs wrote
    std::map<long, bool> wanted_;  // writesFile()'s decisions of the last two numbers
};

}  // namespace halocast
