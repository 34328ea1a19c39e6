#pragma once
// Shared by the GL tests: one headless context per test process, a PNG writer for
// looking at what a test rendered, and small pixel helpers.

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/gpu/GpuContext.h"
#include "platform/image/Image.h"

namespace halocast::test {

// The process's headless context, made on first use and current on the test thread.
GpuContext& gpu();

// Writes an RGBA8 or RGB8 image (bottom row first) as a PNG file, top row first;
// half-float images are clamped and sRGB-encoded for viewing. Returns the path.
// Files go to $HALOCAST_TEST_PNG_DIR, else the system temporary folder.
std::string writePng(const Image& image, const std::string& name);

// 8-bit channel c (0 red .. 3 alpha) of pixel (x, y).
int channel(const Image& image, int x, int y, int c);
// Luminance-ish brightness 0..255 of an RGBA8 pixel: (r + g + b) / 3.
double brightness(const Image& image, int x, int y);

}  // namespace halocast::test
