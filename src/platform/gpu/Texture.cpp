/*
 * Hands out a texture's GL name with its filter and wrap settings applied lazily. The setters only
 * raise a dirty flag and make no GL calls; the parameters are written when the name is next asked
 * for.
 */
#include "platform/gpu/Texture.h"

#include "platform/gpu/GlCommon.h"

namespace halocast {

void Texture::setFilterMode(FilterMode f) {
    if (f != filter_) samplingDirty_ = true;
    filter_ = f;
}

void Texture::setWrapMode(WrapMode w) {
    if (w != wrap_) samplingDirty_ = true;
    wrap_ = w;
}

std::uint32_t Texture::bindableTexture() {
    const GLuint name = prepareTexture();
    // A name of 0 leaves the flag set, so the settings are written once there is a texture.
    if (samplingDirty_ && name != 0) {
        GLint minFilter = GL_LINEAR, magFilter = GL_LINEAR;
        switch (filter_) {
            case FilterMode::Point: minFilter = magFilter = GL_NEAREST; break;
            case FilterMode::Bilinear: minFilter = GL_LINEAR; break;
            // A mipmap filter on a texture without its mip levels would make it incomplete, hence
            // the fallback to linear.
            case FilterMode::Trilinear: minFilter = hasMipmaps() ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR; break;
        }
        GLint wrap = GL_CLAMP_TO_EDGE;
        switch (wrap_) {
            case WrapMode::Repeat: wrap = GL_REPEAT; break;
            case WrapMode::Clamp: wrap = GL_CLAMP_TO_EDGE; break;
            case WrapMode::Mirror: wrap = GL_MIRRORED_REPEAT; break;
        }
        // The caller's binding on the active unit is put back afterwards.
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
        samplingDirty_ = false;
    }
    return name;
}

}  // namespace halocast
