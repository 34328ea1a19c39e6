#pragma once
// Camera: renders the scene as seen from its object (looking along +Z, +Y up).
//
// Every enabled camera on an active object renders once per frame in step 4 of the
// frame loop, ordered by `depth` and then by creation order: into `targetTexture` when
// it has one, otherwise into the display. `render()` renders it once, now.

#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <cstdint>
#include <memory>

namespace halocast {

class RenderTexture;

enum class CameraClear { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };
enum class StereoTargetEye { Both = 0, Left = 1, Right = 2, None = 3 };

class Camera : public Component {
public:
    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    bool orthographic = false;
    float orthographicSize = 5.0f;  // half the vertical extent
    CameraClear clearFlags = CameraClear::Skybox;
    Color backgroundColor{0.19f, 0.30f, 0.47f, 1.0f};  // linear
    int cullingMask = -1;                              // bit per layer; -1 = every layer
    float depth = 0.0f;
    StereoTargetEye stereoTargetEye = StereoTargetEye::Both;
    // Viewport within the target, normalised (x, y, width, height).
    Vec4 rect{0, 0, 1, 1};

    std::shared_ptr<RenderTexture> targetTexture;  // run-time only; nullptr = display
    // Run-time only: the part of the viewport that is cleared and drawn, normalised
    // (x, y, width, height); the picture inside it is the one the whole viewport shows.
    Vec4 scissor{0, 0, 1, 1};
    // Run-time only: samples per pixel when drawing into a target texture with depth
    // (multisampled, then resolved into the target); 0 leaves it to the engine's
    // "msaaSamples" preference.
    int msaaSamples = 0;

    bool rendersLayer(int layer) const { return (std::uint32_t(cullingMask) >> layer) & 1u; }
    // Renders this camera once now, through the engine's backend.
    void render();

    static void registerType(TypeBuilder<Camera>& t);
    static const EnumNames& clearNames();
    static const EnumNames& eyeNames();
};

}  // namespace halocast
