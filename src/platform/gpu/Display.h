#pragma once
// The display: the off-screen target a frame draws into when a camera has no target of
// its own, and what screenshots and the window show.
//
// It is an 8-bit sRGB render texture with 24-bit depth, 1280x720 unless resized. With a
// window, present() blits it to the window (scaled to fit, letterboxed in black, the
// stored sRGB values copied as they are) and swaps; headless, present() only flushes.
//
// Ownership: the GpuContext owns its Display (GpuContext::display()). Thread: the
// context's thread.

#include <memory>

#include "platform/gpu/RenderTexture.h"
#include "platform/image/Image.h"

namespace halocast {

class GpuContext;

class Display {
public:
    explicit Display(GpuContext& context, int width = 1280, int height = 720);

    int width() const { return target_->width(); }
    int height() const { return target_->height(); }
    // Remakes the target at the new size (its contents are lost). Precondition: > 0.
    void resize(int width, int height);

    RenderTexture& target() { return *target_; }
    const std::shared_ptr<RenderTexture>& targetPointer() const { return target_; }

    void present();
    // The display's pixels as sRGB RGBA8, bottom row first. Throws GpuError on a GL
    // failure.
    Image readImage();

private:
    GpuContext& context_;
    std::shared_ptr<RenderTexture> target_;
};

}  // namespace halocast
