#pragma once
// The filtered read-back of the main camera that the direct video mode and WriteEXR
// share: the main camera renders into a supersampled target, the anti-aliasing material
// ("Materials/VRAA") draws that into a target of the output size, and the output is read
// into a texture. Main thread only.

#include <memory>

namespace halocast {

class Engine;
class Material;
class RenderTexture;
class Texture2D;

// The targets, the filter and the destination of one read-back; the caller owns them.
struct FilteredReadback {
    // The main camera's target for this one render; the camera gets its own target back
    // afterwards (none: the display), so the display keeps showing the scene.
    std::shared_ptr<RenderTexture> unfiltered;
    std::shared_ptr<RenderTexture> filtered;  // width x height
    Material* filter = nullptr;               // gets _MainTex, and _U, _V = twice the size
    Texture2D* into = nullptr;                // receives (0, 0, width, height) at (0, 0)
    int width = 0, height = 0;
};

// The error line logged when the scene has no main camera.
inline constexpr const char* kNoMainCamera =
    "There are no cameras with MAIN CAMERA tag in scene. Please assign MAIN CAMERA tag to your camera";

// Renders, filters and reads back as above, leaving no render texture active; false,
// after the kNoMainCamera line and with nothing rendered, when the scene has no main
// camera. Throws std::runtime_error ("<who> needs the material Materials/VRAA to filter
// its frames") when there is a camera but no filter.
bool readFilteredMainCamera(Engine& engine, const FilteredReadback& readback, const char* who);

}  // namespace halocast
