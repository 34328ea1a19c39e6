#pragma once
// Panorama image files: the names of stills and sequence frames, and the helpers behind
// them. VRCapture's RenderHalocast(), SaveScreenshot() and save routines live in
// PanoramaFiles.cpp.
//
// A file path is the composite format fullPath + _prefix + "{1:D05}" + timestamp +
// extension, formatted with item 0 = Folder and item 1 = the frame number. Braces that
// reach the pattern from fullPath, _prefix or timestamp are part of the format: "{0}"
// there becomes Folder, and a stray brace is a format error (that frame gets no file).

#include "capture/VRCapture.h"
#include "platform/os/TextFormat.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace halocast {

// Ticks: 100-nanosecond intervals since midnight of 1 January of the year 1, for a
// moment given as seconds and nanoseconds since the Unix epoch (UTC) and the local
// offset from UTC in seconds.
std::int64_t ticksFromUnix(std::int64_t seconds, std::int64_t nanoseconds, std::int64_t utcOffsetSeconds);
// The current local time as a tick count, in decimal, followed by "Screenshot".
std::string stillTimestamp();

// ".jpg", ".png", ".exr"; Direct names ".png" (and writes nothing).
const char* imageExtension(VRFormatList format);

}  // namespace halocast
