#pragma once
// The exception every GPU-layer runtime failure throws: a context that cannot be made,
// a shader that does not compile, a framebuffer the driver refuses, a bad material file.
// The message is one line a user can act on ("no usable OpenGL: ...",
// "resources/shaders/unlit.glsl:12: 'foo' undeclared").

#include <stdexcept>
#include <string>

namespace halocast {

class GpuError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace halocast
