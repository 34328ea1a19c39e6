#pragma once
// TexturePool: temporary render textures, reused between uses within a frame and across
// frames. The engine owns one (Engine::texturePool()); gpu/RenderTexturePool makes its
// textures.
//
// getTemporary() hands out a free texture whose size, depth bits and format all match,
// or makes a new one; releaseTemporary() puts it back on the free list. A texture handed
// out stays owned by the pool as well, so a caller that drops its pointer without
// releasing only loses reuse (it counts as in use until released or clear()ed).
//
// Thread: the main thread. The pool itself makes no GL calls; the textures make their GL
// objects lazily on first use, and free them when the last owner lets go.

#include "platform/loop/RenderTextureDesc.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace halocast {

class RenderTexture;

class TexturePool {
public:
    virtual ~TexturePool() = default;

    std::shared_ptr<RenderTexture> getTemporary(int width, int height, int depthBits = 0,
                                                RenderTextureFormat format = RenderTextureFormat::ARGB32);
    std::shared_ptr<RenderTexture> getTemporary(const RenderTextureDesc& desc);
    // Puts a texture from getTemporary() back. A texture that is not from this pool, or
    // is already free, is ignored; nullptr is ignored.
    void releaseTemporary(const std::shared_ptr<RenderTexture>& texture);
    // Drops the textures on the free list (their GL objects go with the last owner).
    void releaseFree();
    // Forgets every texture, free or in use (callers' pointers stay valid).
    void clear();

    // Counters: textures made since construction; on the free list; handed out.
    std::size_t createdCount() const { return created_; }
    std::size_t freeCount() const { return free_.size(); }
    std::size_t inUseCount() const { return inUse_.size(); }

protected:
    // A new texture of `desc` (its GL objects made later, on first use). Throws
    // std::invalid_argument for a description no texture can have.
    virtual std::shared_ptr<RenderTexture> make(const RenderTextureDesc& desc) = 0;

private:
    using Entry = std::pair<RenderTextureDesc, std::shared_ptr<RenderTexture>>;
    std::vector<Entry> free_;
    std::vector<Entry> inUse_;
    std::size_t created_ = 0;
};

}  // namespace halocast
