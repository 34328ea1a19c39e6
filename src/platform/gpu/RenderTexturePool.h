#pragma once
// Temporary render textures, reused between uses within a frame and across frames.
//
// getTemporary() hands out a free texture whose size, depth bits and format all match,
// or makes a new one; releaseTemporary() puts it back on the free list. A texture handed
// out stays owned by the pool as well, so a caller that drops its pointer without
// releasing only loses reuse (it counts as in use until released or clear()ed).
//
// Thread: the GL context's thread. The pool itself makes no GL calls until a texture is
// created; the textures are made lazily (RenderTexture::create) on first use.

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/gpu/RenderTexture.h"

namespace halocast {

class RenderTexturePool {
public:
    std::shared_ptr<RenderTexture> getTemporary(int width, int height, int depthBits = 0,
                                                RenderTextureFormat format = RenderTextureFormat::ARGB32);
    // Puts a texture from getTemporary() back. A texture that is not from this pool, or
    // is already free, is ignored; nullptr is ignored.
    void releaseTemporary(const std::shared_ptr<RenderTexture>& texture);
    // Frees the textures on the free list (their GL objects too).
    void releaseFree();
    // Forgets every texture, free or in use (callers' pointers stay valid).
    void clear();

    // Counters: textures made since construction; on the free list; handed out.
    std::size_t createdCount() const { return created_; }
    std::size_t freeCount() const { return free_.size(); }
    std::size_t inUseCount() const { return inUse_.size(); }

private:
    std::vector<std::shared_ptr<RenderTexture>> free_;
    std::vector<std::shared_ptr<RenderTexture>> inUse_;
    std::size_t created_ = 0;
};

}  // namespace halocast
