#pragma once
// Shared by the GL tests: one headless context per test process, a PNG writer for
// looking at what a test rendered, and small pixel helpers.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/gpu/GpuContext.h"
#include "platform/gpu/RenderTexture.h"
#include "platform/gpu/Shader.h"
#include "platform/image/Image.h"

namespace halocast {
class Renderer;
}

namespace halocast::test {

// The process's headless context, made on first use and current on the test thread.
GpuContext& gpu();

// Writes an RGBA8 or RGB8 image (bottom row first) as a PNG file, top row first;
// half-float images are clamped and sRGB-encoded for viewing. Returns the path.
// Files go to $HALOCAST_TEST_PNG_DIR, else the system temporary folder.
std::string writePng(const Image& image, const std::string& name);

// The whole of `target` read back through Texture2D::readPixels, in its own format
// (RGBA8 sRGB bytes or RGBA16F linear).
Image readBack(RenderTexture& target);

// Loader over the repository's resources/shaders, with in-memory files first (keyed by
// name as the loader is asked, e.g. "broken" or "lib.glsl").
ShaderLoader shaderLoader(std::map<std::string, std::string> memoryFiles = {});

// Clears the whole of `target` to opaque black through `renderer`.
void clearToBlack(Renderer& renderer, RenderTexture& target);

// 8-bit channel c (0 red .. 3 alpha) of pixel (x, y).
int channel(const Image& image, int x, int y, int c);
// Luminance-ish brightness 0..255 of an RGBA8 pixel: (r + g + b) / 3.
double brightness(const Image& image, int x, int y);

}  // namespace halocast::test
