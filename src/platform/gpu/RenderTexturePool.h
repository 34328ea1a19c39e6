#pragma once
// RenderTexturePool: the engine's texture pool (loop/TexturePool.h) with GL render
// textures. The textures make their GL objects in the current context on first use.

#include "platform/gpu/RenderTexture.h"
#include "platform/loop/TexturePool.h"

namespace halocast {

class RenderTexturePool final : public TexturePool {
protected:
    std::shared_ptr<RenderTexture> make(const RenderTextureDesc& desc) override {
        return std::make_shared<RenderTexture>(desc);
    }
};

}  // namespace halocast
