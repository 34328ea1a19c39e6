/*
 * Creates the GL objects of a render texture on demand and frees them again. framebuffer() and
 * prepareTexture() both go through create(), which returns at once while the names belong to the
 * current context and otherwise starts afresh from desc_. contextId_ ties the three names to the
 * context that made them, and release() resets all four together, so the object is either fully
 * created or empty between calls.
 */
#include "platform/gpu/RenderTexture.h"

#include <stdexcept>
#include <string>

#include "platform/gpu/GlCommon.h"

namespace halocast {

namespace {
// Returns its argument so that it can run in the constructor's initialiser: a bad description
// throws before the object exists.
RenderTextureDesc checked(const RenderTextureDesc& d) {
    if (d.width <= 0 || d.height <= 0)
        throw std::invalid_argument("RenderTexture: size must be positive, got " + std::to_string(d.width) + "x" +
                                    std::to_string(d.height));
    if (d.depthBits != 0 && d.depthBits != 24)
        throw std::invalid_argument("RenderTexture: depth bits must be 0 or 24, got " + std::to_string(d.depthBits));
    return d;
}
}  // namespace

RenderTexture::RenderTexture(int width, int height, int depthBits, RenderTextureFormat format)
    : RenderTexture(RenderTextureDesc{width, height, depthBits, format}) {}

RenderTexture::RenderTexture(const RenderTextureDesc& desc) : desc_(checked(desc)) {}

RenderTexture::~RenderTexture() { release(); }

PixelFormat RenderTexture::pixelFormat() const {
    return desc_.format == RenderTextureFormat::ARGBHalf ? PixelFormat::RGBA16F : PixelFormat::RGBA8;
}

bool RenderTexture::isCreated() const { return framebuffer_ != 0 && gl::ownsNames(contextId_); }

void RenderTexture::create() {
    if (isCreated()) return;
    release();  // names of a context that is gone
    GpuContext& ctx = gl::requireContext("RenderTexture::create");
    // Checked before contextId_ or any name is set, so this throw leaves the object empty.
    if (desc_.width > ctx.maxTextureSize() || desc_.height > ctx.maxTextureSize())
        throw GpuError("render texture " + std::to_string(desc_.width) + "x" + std::to_string(desc_.height) +
                       " exceeds this GPU's largest texture (" + std::to_string(ctx.maxTextureSize()) + ")");
    contextId_ = ctx.id();

    // Creation can happen lazily in the middle of other GL work, so the caller's texture and draw
    // framebuffer bindings are saved here and put back below.
    GLint previousTexture = 0, previousFramebuffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFramebuffer);

    glGenTextures(1, &colour_);
    glBindTexture(GL_TEXTURE_2D, colour_);
    const bool half = desc_.format == RenderTextureFormat::ARGBHalf;
    glTexImage2D(GL_TEXTURE_2D, 0, half ? GL_RGBA16F : GL_SRGB8_ALPHA8, desc_.width, desc_.height, 0, GL_RGBA,
                 half ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE, nullptr);
    // Only level 0 has storage. With GL's default maximum level, a mipmapping filter would find
    // the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    samplingChanged();

    if (desc_.depthBits > 0) {
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, desc_.width, desc_.height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }

    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    if (depth_) glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    // The status describes the bound framebuffer, so it is read before the caller's binding
    // returns.
    const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousFramebuffer));
    const GLenum error = glGetError();
    if (status != GL_FRAMEBUFFER_COMPLETE || error != GL_NO_ERROR) {
        // contextId_ is already set, so release() can delete the partly built objects. desc_
        // survives for the message and for another attempt.
        release();
        throw GpuError("the driver refused a " + std::to_string(desc_.width) + "x" + std::to_string(desc_.height) +
                       (half ? " half-float" : " 8-bit") + " render texture (status " + std::to_string(status) +
                       ", error " + std::to_string(error) + ")");
    }
}

// Names mean something only in the context that made them; in another one the same numbers could
// belong to other objects. They are therefore deleted only when owned, but zeroed in either case,
// which makes a second call do nothing.
void RenderTexture::release() {
    if (gl::ownsNames(contextId_)) {
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        if (colour_) glDeleteTextures(1, &colour_);
        if (depth_) glDeleteRenderbuffers(1, &depth_);
    }
    framebuffer_ = colour_ = depth_ = 0;
    contextId_ = 0;
}

// The name holds until release(); a later creation may give a different one, so ask again instead
// of keeping it.
std::uint32_t RenderTexture::framebuffer() {
    create();
    return framebuffer_;
}

std::uint32_t RenderTexture::prepareTexture() {
    create();
    return colour_;
}

}  // namespace halocast
