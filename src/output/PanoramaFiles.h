#pragma once
// Panorama image files: the names of stills and sequence frames, and the helpers behind
// them. VRCapture's RenderHalocast(), SaveScreenshot() and save routines live in
// PanoramaFiles.cpp.
//
// A file path is fullPath followed by the file name frameFileName() makes: _prefix +
// "{1:D05}" as a composite format with item 0 = Folder and item 1 = the frame number,
// then timestamp and the extension as they are. Only _prefix is a format: "{0}" there
// becomes Folder, while a brace in fullPath (from Folder or customPathFolder) or in the
// timestamp is a plain character. A stray brace in _prefix is a format error; the start
// hook refuses such a prefix (VRCapture::checkOutputSettings), and a frame whose name
// still cannot be formed gets no file.

#include "capture/VRCapture.h"
#include "platform/os/TextFormat.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include <sys/stat.h>

namespace halocast {

// Ticks: 100-nanosecond intervals since midnight of 1 January of the year 1, for a
// moment given as seconds and nanoseconds since the Unix epoch (UTC) and the local
// offset from UTC in seconds.
std::int64_t ticksFromUnix(std::int64_t seconds, std::int64_t nanoseconds, std::int64_t utcOffsetSeconds);
// The current local time as a tick count, in decimal, followed by "Screenshot".
std::string stillTimestamp();

// ".jpg", ".png", ".exr"; Direct names ".png" (and writes nothing).
const char* imageExtension(VRFormatList format);

// The name of a still or frame file inside fullPath (see above). Throws FormatError
// for a prefix that cannot be formatted.
std::string frameFileName(std::string_view prefix, const std::string& folder, std::int64_t number,
                          std::string_view timestamp, std::string_view extension);

// Why the file system object `st` (an lstat() of it) cannot be a frame of a sequence
// ("empty", "a folder", "a named pipe", "a symbolic link", "a device", "a socket"), or
// "" for a regular file with something in it.
std::string frameFileProblem(const struct stat& st);

}  // namespace halocast
