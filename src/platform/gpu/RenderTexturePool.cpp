/*
 * Lends out render textures and takes them back by moving shared pointers between two lists.
 * getTemporary searches the free list by exact description before making a new texture, and
 * releaseTemporary moves the entry back for the next match.
 */
#include "platform/gpu/RenderTexturePool.h"

#include <algorithm>

namespace halocast {

std::shared_ptr<RenderTexture> RenderTexturePool::getTemporary(int width, int height, int depthBits,
                                                               RenderTextureFormat format) {
    const RenderTextureDesc want{width, height, depthBits, format};
    auto it = std::find_if(free_.begin(), free_.end(), [&](const auto& t) { return t->desc() == want; });
    std::shared_ptr<RenderTexture> result;
    if (it != free_.end()) {
        result = std::move(*it);
        free_.erase(it);
    } else {
        result = std::make_shared<RenderTexture>(want);
        ++created_;
    }
    inUse_.push_back(result);
    return result;
}

void RenderTexturePool::releaseTemporary(const std::shared_ptr<RenderTexture>& texture) {
    auto it = std::find(inUse_.begin(), inUse_.end(), texture);
    // An empty pointer or one not handed out stops here, so a second release cannot list a texture
    // twice.
    if (!texture || it == inUse_.end()) return;
    free_.push_back(std::move(*it));
    inUse_.erase(it);
}

void RenderTexturePool::releaseFree() { free_.clear(); }

void RenderTexturePool::clear() {
    free_.clear();
    inUse_.clear();
}

}  // namespace halocast
