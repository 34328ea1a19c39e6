/*
 * Swaps the main camera's target for a single render and restores it before the filter and
 * read-back, so a throw in those later steps cannot leave the camera redirected.
 */
#include "output/FilteredReadback.h"

#include "platform/gpu/Material.h"
#include "platform/gpu/Rect.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/gpu/Texture2D.h"
#include "platform/loop/Engine.h"
#include "platform/scene/Camera.h"

#include <stdexcept>
#include <string>

namespace halocast {

bool readFilteredMainCamera(Engine& e, const FilteredReadback& r, const char* who) {
    Camera* main = e.mainCamera();
    if (!main) {
        e.log().error(kNoMainCamera);
        return false;
    }
    // Checked before the target is swapped, so this throw leaves the camera untouched.
    if (!r.filter)
        throw std::runtime_error(std::string(who) + " needs the material Materials/VRAA to filter its frames");
    const std::shared_ptr<RenderTexture> own = main->targetTexture;
    main->targetTexture = r.unfiltered;
    try {
        main->render();
    } catch (...) {
        main->targetTexture = own;
        throw;
    }
    main->targetTexture = own;
    e.setActiveRenderTexture(r.unfiltered);
    r.filter->setTexture("_MainTex", r.unfiltered);
    // Computed from the output size, not from the unfiltered texture: width 1920 gives 3840.
    r.filter->setInt("_U", 2 * r.width);
    r.filter->setInt("_V", 2 * r.height);
    e.renderBackend().blit(*r.unfiltered, *r.filtered, r.filter);
    // The read names no source texture; it takes the active one, so the filtered target must be
    // made active first.
    e.setActiveRenderTexture(r.filtered);
    e.readPixels(*r.into, {0, 0, r.width, r.height}, 0, 0);
    e.setActiveRenderTexture(nullptr);
    return true;
}

}  // namespace halocast
