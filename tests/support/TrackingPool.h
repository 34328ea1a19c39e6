#pragma once
// The GL texture pool for logic tests, remembering every texture it ever made, so a test
// can tell pooled textures from ones their users own.

#include "platform/gpu/RenderTexture.h"
#include "platform/loop/TexturePool.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace halocast::test {

class TrackingPool final : public TexturePool {
public:
    bool made(const Texture* t) const {
        return std::any_of(made_.begin(), made_.end(), [&](const auto& w) { return w.lock().get() == t; });
    }

protected:
    std::shared_ptr<RenderTexture> make(const RenderTextureDesc& desc) override {
        auto t = std::make_shared<RenderTexture>(desc);
        made_.push_back(t);
        return t;
    }

private:
    std::vector<std::weak_ptr<RenderTexture>> made_;
};

}  // namespace halocast::test
