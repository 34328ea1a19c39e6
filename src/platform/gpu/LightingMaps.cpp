/*
 * Draws the textures behind the environment light and allocates the shadow depth map and the
 * multisampled buffers. EnvironmentMaps::update runs the "environment" shader once per pass,
 * chosen by hc_EnvPass: the sky goes into sky_, and the mip levels of sky_ then feed the specular
 * and diffuse passes. ShadowMap and MultisampleBuffer build their objects on demand and rebuild
 * them when the request or the context changes. Each class stores the id of the context that made
 * its GL names and deletes them only while gl::ownsNames accepts that id, because the same numbers
 * may mean other objects elsewhere.
 */
#include "platform/gpu/LightingMaps.h"

#include <algorithm>
#include <string>

#include "platform/gpu/GlCommon.h"
#include "platform/gpu/GlState.h"
#include "platform/gpu/RenderView.h"
#include "platform/gpu/Shader.h"
#include "platform/gpu/Texture.h"

namespace halocast {

namespace {

constexpr int kSkyWidth = 512, kSkyHeight = 256;
constexpr int kSpecularWidth = 512, kSpecularHeight = 256;
constexpr int kDiffuseWidth = 32, kDiffuseHeight = 16;
constexpr int kBrdfSize = 64;
// The sky level the irradiance pass sums over: 32 x 16 texels.
constexpr int kDiffuseSourceLevel = 4;

// A half-float texture with `levels` mip levels, u repeating (longitude), v clamped.
GLuint makeTexture(int width, int height, int levels, GLenum internalFormat, bool repeatU) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // Storage only, no pixels. Each level halves both sides with a floor of 1, so the last
    // specular level (6) of a 512 x 256 map is 8 x 4.
    for (int l = 0; l < levels; ++l)
        glTexImage2D(GL_TEXTURE_2D, l, GLint(internalFormat), std::max(1, width >> l), std::max(1, height >> l), 0,
                     GL_RGBA, GL_HALF_FLOAT, nullptr);
    // GL expects a chain down to 1 x 1 unless told otherwise; without this cap a chain that stops
    // early would be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Repeating in u lets linear filtering blend across the longitude seam, where the left and
    // right edges are neighbours.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeatU ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

}  // namespace

// Makes no GL calls; the textures and the framebuffer are made by the first update().
EnvironmentMaps::EnvironmentMaps(GpuContext& context, ShaderLibrary& shaders) : context_(context), shaders_(shaders) {}

EnvironmentMaps::~EnvironmentMaps() {
    if (!gl::ownsNames(contextId_)) return;
    const GLuint textures[] = {sky_, specular_, diffuse_, brdf_};
    glDeleteTextures(4, textures);
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
}

// Overwrites the stored names without deleting them, so it may run only when the current ones do
// not belong to this context, as update() checks.
void EnvironmentMaps::make() {
    contextId_ = context_.id();
    glGenFramebuffers(1, &framebuffer_);
    sky_ = makeTexture(kSkyWidth, kSkyHeight, 1 + 8, GL_RGBA16F, true);  // down to 2 x 1
    specular_ = makeTexture(kSpecularWidth, kSpecularHeight, kSpecularLevels, GL_RGBA16F, true);
    diffuse_ = makeTexture(kDiffuseWidth, kDiffuseHeight, 1, GL_RGBA16F, true);
    brdf_ = makeTexture(kBrdfSize, kBrdfSize, 1, GL_RGBA16F, false);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Draws the bound environment program's full-target triangle into `level` of `texture`.
void EnvironmentMaps::drawPass(std::uint32_t texture, int level, int width, int height) {
    // One framebuffer serves all passes: each call swaps its colour attachment, so completeness is
    // checked again every time.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, level);
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw GpuError("the driver refused a framebuffer for the environment light's maps");
    glViewport(0, 0, width, height);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Whether the maps in this context were made for `sky`: its colours, image and the
// image's size.
bool EnvironmentMaps::madeFor(const SkyItem& sky) const {
    // A sky without an image counts as 0 x 0. The stored image pointer is only compared, not
    // dereferenced, so it may outlive its texture.
    const int w = sky.texture ? sky.texture->width() : 0, h = sky.texture ? sky.texture->height() : 0;
    return haveKey_ && gl::ownsNames(contextId_) && zenith_ == sky.zenith && horizon_ == sky.horizon &&
           ground_ == sky.ground && image_ == sky.texture && imageWidth_ == w && imageHeight_ == h;
}

void EnvironmentMaps::update(const SkyItem& sky, Texture& fallback, std::uint32_t emptyVao, GlState& state) {
    if (madeFor(sky)) return;
    if (!gl::ownsNames(contextId_)) make();
    const bool firstTime = !haveKey_;
    haveKey_ = true;
    zenith_ = sky.zenith, horizon_ = sky.horizon, ground_ = sky.ground;
    image_ = sky.texture;
    imageWidth_ = sky.texture ? sky.texture->width() : 0, imageHeight_ = sky.texture ? sky.texture->height() : 0;
    ++updates_;

    std::shared_ptr<Shader> shader = shaders_.get("environment");
    // The sampler gets a texture even without a sky image; hc_SkyHasTexture tells the shader which
    // case it has.
    const GLuint skyImage = (sky.texture ? *sky.texture : fallback).bindableTexture();
    glUseProgram(shader->program());
    auto loc = [&](const char* name) { return shader->location(name); };
    // Gives -1 for a uniform the shader does not have, which bindUnit takes as "nothing to bind".
    auto unitOf = [&](const char* name) {
        const ShaderUniform* u = shader->findUniform(name);
        return u ? u->textureUnit : -1;
    };
    // Size and its reciprocal: the 32 x 16 diffuse pass sends (32, 16, 0.03125, 0.0625).
    auto screen = [&](int width, int height) {
        glUniform4f(loc("hc_ScreenSize"), float(width), float(height), 1.f / float(width), 1.f / float(height));
    };
    auto bindUnit = [&](int unit, GLuint texture) {
        if (unit < 0) return;
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, texture);
        // Unit 0 is made active again because the plain glBindTexture calls around the mipmap step
        // act on the active unit.
        glActiveTexture(GL_TEXTURE0);
    };

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    // State left by earlier drawing could clip, blend or cull the full-target triangle, so all of
    // it is set here.
    state.setScissorTest(false);
    state.setFramebufferSrgb(false);
    state.setDepth(false, false);
    state.setBlend(false);
    state.setCull(FaceCull::Off);
    glBindVertexArray(emptyVao);

    // The sky, then its mip levels.
    glUniform1i(loc("hc_EnvPass"), 0);
    glUniform3fv(loc("hc_SkyZenith"), 1, &sky.zenith.x);
    glUniform3fv(loc("hc_SkyHorizon"), 1, &sky.horizon.x);
    glUniform3fv(loc("hc_SkyGround"), 1, &sky.ground.x);
    glUniform1i(loc("hc_SkyHasTexture"), sky.texture ? 1 : 0);
    bindUnit(unitOf("hc_SkyTexture"), skyImage);
    // sky_ is the target of this pass. Leaving it bound as the source from an earlier update would
    // make a feedback loop, whose result GL leaves undefined.
    bindUnit(unitOf("hc_EnvSource"), 0);
    screen(kSkyWidth, kSkyHeight);
    drawPass(sky_, 0, kSkyWidth, kSkyHeight);
    glBindTexture(GL_TEXTURE_2D, sky_);
    // Must follow the level 0 draw and precede the other passes, which read the smaller levels
    // made here.
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);

    bindUnit(unitOf("hc_SkyTexture"), 0);
    bindUnit(unitOf("hc_EnvSource"), sky_);
    glUniform2f(loc("hc_EnvSourceSize"), float(kSkyWidth), float(kSkyHeight));
    glUniform1i(loc("hc_EnvPass"), 1);
    for (int level = 0; level < kSpecularLevels; ++level) {
        const int lw = std::max(1, kSpecularWidth >> level), lh = std::max(1, kSpecularHeight >> level);
        // Spreads roughness evenly over the levels: with 7 levels, level 0 gets 0, level 3 gets
        // 0.5 and level 6 gets 1.
        glUniform1f(loc("hc_EnvRoughness"), float(level) / float(kSpecularLevels - 1));
        screen(lw, lh);
        drawPass(specular_, level, lw, lh);
    }

    glUniform1i(loc("hc_EnvPass"), 2);
    glUniform1f(loc("hc_EnvSourceLevel"), float(kDiffuseSourceLevel));
    screen(kDiffuseWidth, kDiffuseHeight);
    drawPass(diffuse_, 0, kDiffuseWidth, kDiffuseHeight);

    if (firstTime) {
        glUniform1i(loc("hc_EnvPass"), 3);
        screen(kBrdfSize, kBrdfSize);
        drawPass(brdf_, 0, kBrdfSize, kBrdfSize);
    }
    bindUnit(unitOf("hc_EnvSource"), 0);
    // Detaches the last map drawn, so the framebuffer no longer refers to a texture that will be
    // sampled.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindVertexArray(0);
    // The caller's framebuffer, viewport and program are not restored; it has to set its own again
    // before drawing.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // glClear obeys the depth mask, so leaving writes off would turn a later depth clear into a
    // no-op.
    state.setDepthWrite(true);
    glUseProgram(0);
    gl::check("environment light maps");
}

ShadowMap::~ShadowMap() { release(); }

// The fields are zeroed even when the names could not be deleted, so a second call has nothing
// left to delete and the next bind() rebuilds.
void ShadowMap::release() {
    if (gl::ownsNames(contextId_)) {
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        if (texture_) glDeleteTextures(1, &texture_);
    }
    framebuffer_ = texture_ = 0;
    contextId_ = 0;
    size_ = 0;
}

void ShadowMap::bind(int size) {
    if (size != size_ || !gl::ownsNames(contextId_)) {
        release();
        contextId_ = gl::requireContext("ShadowMap::bind").id();
        size_ = size;
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Lookups through a shadow sampler return the result of the comparison instead of the
        // depth: with LEQUAL, 1 where the reference is no farther than the stored depth. Linear
        // filtering can then soften the edge between the two results.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture_, 0);
        // There is no colour attachment; some GL versions call a framebuffer incomplete when its
        // draw or read buffer names a missing one.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            // Clears size_ too, so the next bind() tries again; the message therefore uses the
            // parameter.
            release();
            throw GpuError("the driver refused a " + std::to_string(size) + "x" + std::to_string(size) + " shadow map");
        }
    }
    // Runs on every call, also when nothing was rebuilt, and leaves both framebuffer and viewport
    // changed for the caller.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, size_, size_);
}

MultisampleBuffer::~MultisampleBuffer() { release(); }

void MultisampleBuffer::release() {
    if (gl::ownsNames(contextId_)) {
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        const GLuint buffers[] = {colour_, depth_};
        glDeleteRenderbuffers(2, buffers);
    }
    framebuffer_ = colour_ = depth_ = 0;
    contextId_ = 0;
    width_ = height_ = samples_ = asked_ = 0;
}

std::uint32_t MultisampleBuffer::framebuffer(int width, int height, bool half, int samples) {
    // Compares with the count asked for, not the one granted. If 16 is asked and the driver allows
    // 8, comparing with samples_ would never match and would rebuild the buffers on every call.
    if (gl::ownsNames(contextId_) && width == width_ && height == height_ && half == half_ && samples == asked_)
        return framebuffer_;
    release();
    contextId_ = gl::requireContext("MultisampleBuffer").id();
    GLint most = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    width_ = width, height_ = height, half_ = half, asked_ = samples;
    // Requests of 0 or less become 1, and larger ones stop at the driver's limit.
    samples_ = std::clamp(samples, 1, int(most));
    glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, half ? GL_RGBA16F : GL_SRGB8_ALPHA8, width, height);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    // Colour and depth must have the same sample count, or the framebuffer is incomplete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    // The status is read before unbinding, since afterwards the query would describe the default
    // framebuffer. Unlike ShadowMap::bind, this returns the name without leaving it bound.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        release();
        throw GpuError("the driver refused a " + std::to_string(width) + "x" + std::to_string(height) +
                       " buffer with " + std::to_string(samples) + " samples");
    }
    return framebuffer_;
}

}  // namespace halocast
