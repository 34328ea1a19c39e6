/*
 * Holds the off-screen render texture and brings its pixels out in two ways: a blit to the window
 * followed by a swap, or a read into an Image. Both put back the framebuffer bindings they found.
 * Resizing swaps in a new texture object, so a pointer taken earlier goes on naming the old one.
 */
#include "platform/gpu/Display.h"

#include <algorithm>

#include "platform/gpu/GlCommon.h"

namespace halocast {

Display::Display(GpuContext& context, int width, int height)
    : context_(context), target_(std::make_shared<RenderTexture>(width, height, 24, RenderTextureFormat::ARGB32)) {}

void Display::resize(int width, int height) {
    if (width == this->width() && height == this->height()) return;
    target_ = std::make_shared<RenderTexture>(width, height, 24, RenderTextureFormat::ARGB32);
}

void Display::present() {
    if (!context_.hasWindow()) {
        // No swap will submit the queued commands here, so they are flushed explicitly.
        glFlush();
        return;
    }
    const int ww = context_.windowWidth(), wh = context_.windowHeight();
    GLint previousRead = 0, previousDraw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target_->framebuffer());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The window's buffer is not sRGB-encoded: copy the stored bytes, no decoding.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, ww, wh);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // A window without area skips the copy, which would divide up nothing, but is still swapped.
    if (ww > 0 && wh > 0) {
        // The smaller ratio fits both sides: 1280x720 in a 1000x1000 window scales by 0.78125 to
        // 1000x563, with y starting at 218.
        const double scale = std::min(double(ww) / width(), double(wh) / height());
        const int w = int(width() * scale + 0.5), h = int(height() * scale + 0.5);
        const int x = (ww - w) / 2, y = (wh - h) / 2;
        glBlitFramebuffer(0, 0, width(), height(), x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    // Switched off for the copy only; drawing that follows relies on the encoding.
    glEnable(GL_FRAMEBUFFER_SRGB);
    context_.swapWindow();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
    gl::check("Display::present");
}

Image Display::readImage() {
    Image image(width(), height(), PixelFormat::RGBA8);
    GLint previousRead = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target_->framebuffer());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Zero means rows as wide as the read; a length left over from other code would misplace the
    // rows in the image.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width(), height(), GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    gl::check("Display::readImage");
    return image;
}

}  // namespace halocast
