/*
 * Keeps an image in CPU memory beside a GL texture made from it, and moves pixels between the two.
 * readPixels() and setPixel() change only the CPU image, while apply() uploads the whole of it.
 * prepareTexture() calls apply() when nothing has been uploaded yet or the GL names belong to
 * another context. The names are therefore meaningful only together with contextId_, which both
 * readPixels() and apply() check before using them.
 */
#include "platform/gpu/Texture2D.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include <glm/gtc/packing.hpp>

#include "platform/gpu/Display.h"
#include "platform/gpu/GlCommon.h"
#include "platform/gpu/RenderTexture.h"

namespace halocast {

namespace {

struct GlPixelFormat {
    GLenum format;
    GLenum type;
};

// Describes the CPU side of a transfer. Upload and readback both use it, so they agree on how the
// bytes of image_ are laid out.
GlPixelFormat glFormatOf(PixelFormat f) {
    switch (f) {
        case PixelFormat::RGB8: return {GL_RGB, GL_UNSIGNED_BYTE};
        case PixelFormat::RGBA8: return {GL_RGBA, GL_UNSIGNED_BYTE};
        case PixelFormat::RGBA16F: return {GL_RGBA, GL_HALF_FLOAT};
    }
    return {GL_RGBA, GL_UNSIGNED_BYTE};
}

// The GPU side of an upload. RGBA16F ignores srgb, in line with isSrgb(), which is false for half
// floats whatever the colour space.
GLint internalFormatOf(PixelFormat f, bool srgb) {
    switch (f) {
        case PixelFormat::RGB8: return srgb ? GL_SRGB8 : GL_RGB8;
        case PixelFormat::RGBA8: return srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
        case PixelFormat::RGBA16F: return GL_RGBA16F;
    }
    return GL_RGBA8;
}

std::string rectText(PixelRect r) {
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + "x" +
           std::to_string(r.height) + ")";
}

void checkSize(int w, int h) {
    if (w <= 0 || h <= 0)
        throw std::invalid_argument("Texture2D: size must be positive, got " + std::to_string(w) + "x" +
                                    std::to_string(h));
}

}  // namespace

// The comma expression runs checkSize before the Image is constructed, so a bad size throws before
// any pixels are allocated.
Texture2D::Texture2D(int width, int height, PixelFormat format, ColorSpace space)
    : image_((checkSize(width, height), width), height, format), space_(space) {}

Texture2D::Texture2D(Image pixels, ColorSpace space) : image_(std::move(pixels)), space_(space) {
    checkSize(image_.width, image_.height);
    // The buffer must match exactly, since apply() hands GL a bare pointer and GL reads as many
    // bytes as the size and format imply.
    if (image_.pixels.size() != std::size_t(image_.height) * image_.stride())
        throw std::invalid_argument("Texture2D: image pixel buffer does not match its size and format");
}

Texture2D::~Texture2D() { releaseGl(); }

bool Texture2D::isSrgb() const { return space_ == ColorSpace::Srgb && image_.format != PixelFormat::RGBA16F; }

// Names are deleted only if gl::ownsNames accepts their context; otherwise they are just
// forgotten, since the same numbers could name other objects elsewhere. pixelBufferSize_ has to be
// cleared along with the name, or readPixels() would skip allocating storage for the next buffer.
void Texture2D::releaseGl() {
    if (gl::ownsNames(contextId_)) {
        if (texture_) glDeleteTextures(1, &texture_);
        if (pixelBuffer_) glDeleteBuffers(1, &pixelBuffer_);
    }
    texture_ = pixelBuffer_ = 0;
    pixelBufferSize_ = 0;
    contextId_ = 0;
    uploaded_ = false;
}

void Texture2D::setImage(Image pixels) {
    // Checked before the move, so a throw leaves the old image in place.
    checkSize(pixels.width, pixels.height);
    image_ = std::move(pixels);
    uploaded_ = false;
}

void Texture2D::readPixels(RenderTexture& source, PixelRect src, int dstX, int dstY, ReadbackPath path) {
    GpuContext& ctx = gl::requireContext("Texture2D::readPixels");
    RenderTexture* target = &source;
    // A rectangle may touch the edge: x = 60 with width 4 fits a 64 wide source. Both rectangles
    // are checked before any GL state or pixel is changed.
    if (src.width <= 0 || src.height <= 0 || src.x < 0 || src.y < 0 || src.x + src.width > target->width() ||
        src.y + src.height > target->height())
        throw std::invalid_argument("Texture2D::readPixels: source rectangle " + rectText(src) + " is not inside the " +
                                    std::to_string(target->width()) + "x" + std::to_string(target->height()) +
                                    " render texture");
    if (dstX < 0 || dstY < 0 || dstX + src.width > width() || dstY + src.height > height())
        throw std::invalid_argument("Texture2D::readPixels: " + rectText({dstX, dstY, src.width, src.height}) +
                                    " does not fit in the " + std::to_string(width()) + "x" + std::to_string(height()) +
                                    " texture");
    // A different context's names would be meaningless here; keep ours current.
    if (!gl::ownsNames(contextId_)) releaseGl();
    contextId_ = ctx.id();

    // Every draw queued before this read finishes first. A read must see the source as the
    // last draw into it left it, and Mesa's threaded software rasteriser has been seen to
    // hand back a render texture's previous contents when the draw that wrote it was still
    // in flight in another of its scenes; the read waits for that draw anyway.
    glFinish();

    const GLuint framebuffer = target->framebuffer();
    // The caller's read framebuffer is put back on success and also before the mapping error is
    // thrown.
    GLint previousRead = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Rows are packed without padding. GL's default alignment of 4 would pad a row of five RGB8
    // pixels from 15 bytes to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const GlPixelFormat fmt = glFormatOf(image_.format);
    const std::size_t bpp = std::size_t(bytesPerPixel(image_.format));
    std::uint8_t* dst = image_.row(dstY) + std::size_t(dstX) * bpp;

    if (path == ReadbackPath::Direct) {
        // Makes GL step a full image row between the rows it writes, so a 10 pixel wide rectangle
        // lands in the right columns of a 100 pixel wide image. It is reset afterwards because the
        // buffer path relies on tightly packed rows.
        glPixelStorei(GL_PACK_ROW_LENGTH, image_.width);
        glReadPixels(src.x, src.y, src.width, src.height, fmt.format, fmt.type, dst);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    } else {
        const std::size_t rowBytes = std::size_t(src.width) * bpp;
        // The buffer holds just the rectangle: 10x4 pixels of RGBA8 make 40 byte rows and 160
        // bytes in all.
        const std::size_t size = rowBytes * std::size_t(src.height);
        if (!pixelBuffer_) glGenBuffers(1, &pixelBuffer_);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, pixelBuffer_);
        // Storage is reallocated only when the byte count changes, so repeated reads of one size
        // reuse it.
        if (pixelBufferSize_ != size) {
            glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(size), nullptr, GL_STREAM_READ);
            pixelBufferSize_ = size;
        }
        // With a pack buffer bound, the last argument is an offset into that buffer, so nullptr
        // means its start.
        glReadPixels(src.x, src.y, src.width, src.height, fmt.format, fmt.type, nullptr);
        const auto* mapped = static_cast<const std::uint8_t*>(
            glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(size), GL_MAP_READ_BIT));
        if (mapped) {
            // Copied row by row because the rows are tight in the buffer but a whole image stride
            // apart in the destination.
            for (int row = 0; row < src.height; ++row)
                std::memcpy(dst + std::size_t(row) * image_.stride(), mapped + std::size_t(row) * rowBytes, rowBytes);
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
        // Unbound before the failure check, because a buffer left bound would make a later direct
        // read treat its pointer as an offset.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        if (!mapped) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
            throw GpuError("Texture2D::readPixels: the driver could not map the pixel buffer");
        }
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    gl::check("Texture2D::readPixels");
}

void Texture2D::apply() {
    GpuContext& ctx = gl::requireContext("Texture2D::apply");
    if (width() > ctx.maxTextureSize() || height() > ctx.maxTextureSize())
        throw GpuError("texture " + std::to_string(width()) + "x" + std::to_string(height()) +
                       " exceeds this GPU's largest texture (" + std::to_string(ctx.maxTextureSize()) + ")");
    if (!gl::ownsNames(contextId_)) releaseGl();
    contextId_ = ctx.id();
    // A new GL texture starts with GL's default filter and wrap, so the sampling state has to be
    // applied again below.
    const bool fresh = texture_ == 0;
    if (fresh) glGenTextures(1, &texture_);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Zero means that rows are as long as the upload is wide, which suits the tightly packed
    // image.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const GlPixelFormat fmt = glFormatOf(image_.format);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormatOf(image_.format, isSrgb()), width(), height(), 0, fmt.format,
                 fmt.type, image_.pixels.data());
    const bool wantMips = filterMode() == FilterMode::Trilinear;
    if (wantMips) glGenerateMipmap(GL_TEXTURE_2D);
    // Without mip levels, sampling is limited to level 0. This keeps a single-level texture
    // complete, and also hides old levels after a change away from Trilinear. 1000 is GL's default
    // limit.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, wantMips ? 1000 : 0);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    // Compared before mipmapped_ is overwritten. Gaining or losing mip levels changes which filter
    // can be applied, so the sampling state is marked for renewal.
    if (fresh || wantMips != mipmapped_) samplingChanged();
    mipmapped_ = wantMips;
    uploaded_ = true;
    gl::check("Texture2D::apply");
}

std::uint32_t Texture2D::prepareTexture() {
    if (!uploaded_ || !gl::ownsNames(contextId_)) apply();
    return texture_;
}

glm::vec4 Texture2D::getPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height())
        throw std::out_of_range("Texture2D::getPixel: (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is outside the texture");
    const std::uint8_t* p = image_.row(y) + std::size_t(x) * std::size_t(bytesPerPixel(image_.format));
    switch (image_.format) {
        case PixelFormat::RGB8: return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, 1.f};
        case PixelFormat::RGBA8: return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, p[3] / 255.f};
        case PixelFormat::RGBA16F: {
            std::uint16_t h[4];
            // Copied out rather than read through a cast pointer, as the pixels are stored as
            // plain bytes.
            std::memcpy(h, p, sizeof h);
            return {glm::unpackHalf1x16(h[0]), glm::unpackHalf1x16(h[1]), glm::unpackHalf1x16(h[2]),
                    glm::unpackHalf1x16(h[3])};
        }
    }
    return {};
}

void Texture2D::setPixel(int x, int y, const glm::vec4& v) {
    if (x < 0 || y < 0 || x >= width() || y >= height())
        throw std::out_of_range("Texture2D::setPixel: (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is outside the texture");
    std::uint8_t* p = image_.row(y) + std::size_t(x) * std::size_t(bytesPerPixel(image_.format));
    // Clamps, then rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128, which getPixel() returns as
    // about 0.502.
    auto byte = [](float f) { return std::uint8_t(std::clamp(f, 0.f, 1.f) * 255.f + 0.5f); };
    switch (image_.format) {
        case PixelFormat::RGB8: p[0] = byte(v.r), p[1] = byte(v.g), p[2] = byte(v.b); break;
        case PixelFormat::RGBA8: p[0] = byte(v.r), p[1] = byte(v.g), p[2] = byte(v.b), p[3] = byte(v.a); break;
        case PixelFormat::RGBA16F: {
            // Half floats are not clamped to 0..1, so values such as 4.0 survive a round trip.
            const std::uint16_t h[4] = {glm::packHalf1x16(v.r), glm::packHalf1x16(v.g), glm::packHalf1x16(v.b),
                                        glm::packHalf1x16(v.a)};
            std::memcpy(p, h, sizeof h);
            break;
        }
    }
}

}  // namespace halocast
