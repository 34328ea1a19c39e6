#pragma once
// A backend for logic tests that draws nothing (NullBackend) and records what the frame
// loop and capture code asked of it.

#include "platform/loop/NullBackend.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace halocast::test {

class FakeBackend : public NullBackend {
public:
    void renderCamera(Engine&, Camera& camera) override {
        ++camerasRendered;
        renders.push_back(&camera);
        if (onRender) onRender(camera);
    }
    void drawUi(Engine&) override { ++uiPasses; }
    void guiDrawTexture(const Rect&, Texture& texture, bool, bool) override { guiTextures.push_back(&texture); }
    void blit(Texture& source, RenderTexture& destination, Material* material) override {
        blits.push_back({&source, &destination, material});
    }
    void readPixels(RenderTexture* source, const PixelRect&, Texture2D&, int, int) override {
        readSources.push_back(source);
    }

    std::uint64_t camerasRendered = 0;        // by the frame's rendering step and by readbacks
    std::uint64_t uiPasses = 0;               // frames whose rendering and GUI pass ran
    std::vector<Camera*> renders;             // every camera rendered, in order
    std::function<void(Camera&)> onRender;    // called at every camera render, when set
    std::vector<Texture*> guiTextures;        // every texture the GUI pass drew, in order
    std::vector<RenderTexture*> readSources;  // the source of every pixel read, in order
    struct Blit {
        Texture* source;
        RenderTexture* destination;
        Material* material;
    };
    std::vector<Blit> blits;
};

}  // namespace halocast::test
