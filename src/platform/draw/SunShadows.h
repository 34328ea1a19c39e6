#pragma once
// Sun shadows: one shadow map for the scene's main directional light (the strongest),
// shared by every camera that renders the scene, so that the faces of a capture rig
// agree on every shadow where their images meet.
//
// The map covers the shadow casters (lit materials; Renderer::castsShadow)
// on the main camera's layers, within `distance` of the main camera (the first enabled
// camera on an object tagged "MainCamera"; without one, the camera being rendered) in
// each axis, the centre snapped to a grid of distance / 8 so that it stays put while the
// camera moves a little. It is drawn again only when the light's direction, a caster
// (mesh, its data, material, transform) or that region changes: cameras rendered one
// after the other in a frame reuse it.

#include <cstdint>
#include <span>

#include "platform/gpu/RenderView.h"

namespace halocast {

class Camera;
class Renderer;
class Scene;

struct ShadowSettings {
    bool enabled = true;
    int size = 1024;         // texels per side
    float distance = 40.0f;  // metres from the main camera, per axis
};

class SunShadows {
public:
    void update(Renderer& renderer, Scene& scene, const Camera& rendering, std::span<const DrawItem> items,
                std::span<const LightItem> lights, const ShadowSettings& settings);
    // How often the map was drawn.
    int renders() const { return renders_; }

private:
    std::uint64_t signature_ = 0;
    bool valid_ = false;
    int renders_ = 0;
};

}  // namespace halocast
