/*
 * Recycles render textures by moving entries between a free list and an in-use list: getTemporary
 * takes the first exact match or calls the subclass's make, and releaseTemporary moves the entry
 * back.
 */
#include "platform/loop/TexturePool.h"

#include <algorithm>

namespace halocast {

std::shared_ptr<RenderTexture> TexturePool::getTemporary(int width, int height, int depthBits,
                                                         RenderTextureFormat format) {
    return getTemporary(RenderTextureDesc{width, height, depthBits, format});
}

std::shared_ptr<RenderTexture> TexturePool::getTemporary(const RenderTextureDesc& want) {
    auto it = std::find_if(free_.begin(), free_.end(), [&](const Entry& e) { return e.first == want; });
    if (it != free_.end()) {
        // The entry is moved out before its emptied slot is erased; being appended, it is what
        // back() returns in both branches.
        inUse_.push_back(std::move(*it));
        free_.erase(it);
    } else {
        inUse_.emplace_back(want, make(want));
        ++created_;
    }
    return inUse_.back().second;
}

void TexturePool::releaseTemporary(const std::shared_ptr<RenderTexture>& texture) {
    if (!texture) return;
    auto it = std::find_if(inUse_.begin(), inUse_.end(), [&](const Entry& e) { return e.second == texture; });
    if (it == inUse_.end()) return;
    free_.push_back(std::move(*it));
    inUse_.erase(it);
}

void TexturePool::releaseFree() { free_.clear(); }

void TexturePool::clear() {
    free_.clear();
    inUse_.clear();
}

}  // namespace halocast
