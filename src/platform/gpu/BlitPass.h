#pragma once
// Internal to src/platform/gpu: the Renderer's blit pass — a source texture drawn over a
// whole target, plainly or through a material (contract in Renderer.h: blit).
//
// Thread: the context's thread.

#include <memory>

namespace halocast {

class Material;
class Mesh;
class RenderTexture;
class Texture;
struct PassContext;

class BlitPass {
public:
    explicit BlitPass(PassContext& pass);
    ~BlitPass();
    BlitPass(const BlitPass&) = delete;
    BlitPass& operator=(const BlitPass&) = delete;

    void blit(Texture& source, RenderTexture* destination, Material* material);

private:
    PassContext& pass_;
    std::shared_ptr<Mesh> clipQuad_;  // covers clip space, -1..1
};

}  // namespace halocast
