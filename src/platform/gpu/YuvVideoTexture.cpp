/*
 * Shows video by keeping a picture's Y, U and V planes in three GL textures. Each present()
 * overwrites the planes, then optionally blits them through the conversion material into the RGB
 * output. Alternatively, bindPlanes() hands the same planes and matrix to a material that converts
 * while sampling. The plane textures get their GL names on demand, so the context must be current
 * from construction on.
 */
#include "platform/gpu/YuvVideoTexture.h"

#include <vector>

#include "platform/gpu/GlCommon.h"
#include "platform/gpu/Material.h"
#include "platform/gpu/Renderer.h"

namespace halocast {

PlaneTexture::~PlaneTexture() {
    // Texture names are valid per context; the same number elsewhere could be another texture.
    if (texture_ && gl::ownsNames(contextId_)) glDeleteTextures(1, &texture_);
}

std::uint32_t PlaneTexture::prepareTexture() {
    if (texture_ && contextId_ == gl::currentContextId()) return texture_;
    if (gl::currentContextId() == 0) throw GpuError("PlaneTexture: no GL context is current");
    contextId_ = gl::currentContextId();
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width_, height_, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    // Just level 0 exists, and without this limit a mipmapping filter would find the texture
    // incomplete and not sample it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    samplingChanged();
    return texture_;
}

void PlaneTexture::upload(const std::uint8_t* rows, int stride) {
    const GLuint name = bindableTexture();
    glBindTexture(GL_TEXTURE_2D, name);
    // With GL's default alignment of 4, rows 853 bytes apart would be read as 856 apart. The row
    // length counts pixels, which equal bytes here, so padding after each row is skipped.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, stride);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RED, GL_UNSIGNED_BYTE, rows);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (GLenum e = glGetError(); e != GL_NO_ERROR)
        throw GpuError("PlaneTexture::upload: GL error " + std::to_string(e));
}

// Matrices other than Bt709 and Bt2020 use the first pair of weights. In limited range, byte 16
// gives 16/219 - 16/219 = 0 and byte 235 gives 1.
glm::mat4 yuvToRgb(YuvMatrix matrix, bool fullRange) {
    float kr = 0.299f, kb = 0.114f;
    if (matrix == YuvMatrix::Bt709) kr = 0.2126f, kb = 0.0722f;
    if (matrix == YuvMatrix::Bt2020) kr = 0.2627f, kb = 0.0593f;
    const float kg = 1.f - kr - kb;
    // Y' and the colour differences from the sampled values.
    const float ys = fullRange ? 1.f : 255.f / 219.f, yo = fullRange ? 0.f : -16.f / 219.f;
    // Centres chroma on byte 128: in limited range 128 gives 0 and 240 gives 112/224 = 0.5.
    const float cs = fullRange ? 1.f : 255.f / 224.f, co = fullRange ? -128.f / 255.f : -128.f / 224.f;
    // R' = Y' + 2(1-kr) Cr; G' = Y' - 2kb(1-kb)/kg Cb - 2kr(1-kr)/kg Cr; B' = Y' + 2(1-kb) Cb.
    const float rv = 2.f * (1.f - kr), bu = 2.f * (1.f - kb);
    // For Bt709, rv is 1.5748, bu 1.8556, gu about -0.1873 and gv about -0.4681.
    const float gu = -2.f * kb * (1.f - kb) / kg, gv = -2.f * kr * (1.f - kr) / kg;
    glm::mat4 m(0.f);  // m[column][row]
    m[0] = glm::vec4(ys, ys, ys, 0);
    m[1] = glm::vec4(0, gu * cs, bu * cs, 0);
    m[2] = glm::vec4(rv * cs, gv * cs, 0, 0);
    // The last column gathers the constant offsets, so one product with (Y, U, V, 1) does the
    // whole conversion.
    m[3] = glm::vec4(yo + rv * co, yo + (gu + gv) * co, yo + bu * co, 1);
    return m;
}

YuvVideoTexture::YuvVideoTexture(const VideoFormat& format, std::shared_ptr<RenderTexture> output,
                                 std::shared_ptr<Material> conversion, Renderer& renderer)
    : format_(format), output_(std::move(output)), conversion_(std::move(conversion)), renderer_(renderer) {
    // Rounds up, because shifting a negative number rounds down: width 5 with shift 1 gives -5 >>
    // 1 = -3, so 3 columns cover the odd last pixel.
    const int cw = -((-format.width) >> format.chromaShiftX), ch = -((-format.height) >> format.chromaShiftY);
    y_ = std::make_shared<PlaneTexture>(format.width, format.height);
    u_ = std::make_shared<PlaneTexture>(cw, ch);
    v_ = std::make_shared<PlaneTexture>(cw, ch);
    conversion_->setTexture("_UTex", u_);
    conversion_->setTexture("_VTex", v_);
    conversion_->setMatrix("_YuvToRgb", yuvToRgb(format.matrix, format.fullRange));
    clear();
}

void YuvVideoTexture::clear() {
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, output_->framebuffer());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
    // The planes too: a material that converts where it samples them shows black, not
    // the green of all-zero planes, until the first frame arrives.
    auto fill = [](PlaneTexture& plane, std::uint8_t value) {
        const std::vector<std::uint8_t> rows(std::size_t(plane.width()) * std::size_t(plane.height()), value);
        plane.upload(rows.data(), plane.width());
    };
    // Black is luma 16 in limited range and 0 in full range, with both chroma planes at the
    // neutral 128.
    fill(*y_, format_.fullRange ? 0 : 16);
    fill(*u_, 128);
    fill(*v_, 128);
}

// The planes are never replaced after construction, so later pictures reach the material without
// binding again.
void YuvVideoTexture::bindPlanes(Material& material) const {
    material.setTexture("_VideoY", y_);
    material.setTexture("_VideoU", u_);
    material.setTexture("_VideoV", v_);
    material.setMatrix("_VideoYuvToRgb", yuvToRgb(format_.matrix, format_.fullRange));
    material.setInt("_VideoPlanes", 1);
}

void YuvVideoTexture::upload(const VideoPicture& picture) {
    y_->upload(picture.rows[0], picture.strides[0]);
    u_->upload(picture.rows[1], picture.strides[1]);
    v_->upload(picture.rows[2], picture.strides[2]);
}

// Without toRgb the output keeps its earlier content. The blit supplies Y as its source; U and V
// were set on conversion_ in the constructor.
void YuvVideoTexture::present(const VideoPicture& picture, bool toRgb) {
    upload(picture);
    if (toRgb) renderer_.blit(*y_, output_.get(), conversion_.get());
}

}  // namespace halocast
