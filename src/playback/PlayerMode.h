#pragma once
// PlayerMode: VRCapture's player mode. Instead of capturing, the component plays the
// top/bottom video an earlier capture of the same name made, Folder + "_360_TB.mp4" in
// fullPath, on the "VRVideoPlayerRig" template, in the headset.
//
// VRCapture's start hook chooses it when the preference "VRPlayer" is not 0 and
// playPanorama is set (capture/SuppliedModes.h). The start builds the player object and
// points its video at the file; each frame update hands the video's current frame to the
// playback material. Nothing else runs: no rig, no files, no Escape abort. It never ends
// by itself, and the player object stays in the scene. Main thread only.

#include "capture/CaptureMode.h"

namespace halocast {

class TypeRegistry;

class PlayerMode final : public CaptureMode {
public:
    using CaptureMode::CaptureMode;

    // fullPath is resolved. The template must carry a VideoPlayer with a target renderer
    // and a MeshRenderer; a missing file is the video player's to report.
    void start() override;
    void update() override;
    RunState runState() const override;
    void report(CaptureReport&) const override {}
};

// Hands the player mode to the VRCapture type of `types`; nothing when VRCapture is not
// registered there (register the capture types first).
void supplyPlayerMode(TypeRegistry& types);

}  // namespace halocast
