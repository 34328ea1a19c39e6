#pragma once
// Scene extraction: the scene turned into the Renderer's plain structs for one camera —
// its view and projection, a draw item per sub-mesh of every enabled MeshRenderer on an
// active object, the enabled lights, and the first enabled Sky. The pointers in the
// results stay owned by the scene and are valid until the scene changes.

#include "platform/gpu/RenderView.h"

#include <vector>

namespace halocast {

class Camera;
class Light;
class MeshRenderer;
class Scene;
class Sky;

// The camera's target (nullptr: the display), viewport, pose, projection, clear mode and
// background, culling mask and stereo eye.
RenderView viewOf(const Camera& camera);
// In scene order; a renderer with fewer materials than sub-meshes reuses its last one.
// A renderer with a skin or morph targets draws its moved mesh (MeshDeformation.h),
// brought up to date here when its joints or weights changed.
std::vector<DrawItem> collectDrawItems(Scene& scene);
std::vector<LightItem> collectLights(Scene& scene);
// The first enabled Sky; without one, the defaults of SkyItem.
SkyItem collectSky(Scene& scene);

// The same for one component: the items of a renderer (none when it is not drawn: not
// enabled on an active object, no mesh or no material), appended to `items`; a light's
// item and a sky's, whether enabled or not.
void appendDrawItems(MeshRenderer& renderer, std::vector<DrawItem>& items);
LightItem lightOf(const Light& light);
SkyItem skyOf(const Sky& sky);

}  // namespace halocast
