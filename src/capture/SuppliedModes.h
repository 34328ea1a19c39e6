#pragma once
// Capture modes that a folder above capture/ supplies. The player mode lives in playback/,
// which builds on capture/ and so cannot be named from here: its registration hands the
// mode to this table, and VRCapture's start hook takes it from the table of its engine's
// type registry.
//
// The table is an extension of one type registry (TypeRegistry::extension; no globals):
// it is made when registerCaptureTypes() registers VRCapture, and every capture of that
// registry sees the same one, so a mode supplied after a capture was made is still the
// one its start hook finds. Main thread only.

#include <functional>
#include <memory>

namespace halocast {

class CaptureMode;
class TypeRegistry;
class VRCapture;

using CaptureModeFactory = std::function<std::unique_ptr<CaptureMode>(VRCapture&)>;

struct SuppliedModes {
    // The player mode (preference "VRPlayer" not 0 and playPanorama set).
    CaptureModeFactory player;
};

// The table of `types`; nullptr when VRCapture is not registered there.
SuppliedModes* suppliedModes(TypeRegistry& types);

}  // namespace halocast
