#pragma once
// The command line's options that name frames or files: --press KEY@FRAME,
// --screenshot FRAME:FILE and --frame-range FIRST:LAST. Each parser throws
// std::invalid_argument with the one line the command prints for a bad value.

#include "platform/draw/Screenshots.h"
#include "platform/input/Key.h"

#include <string>

namespace halocast {

// The numbers of the sequence files a run writes.
struct FileRange {
    long first, last;
};

// "A:B" with 0 <= A <= B.
FileRange parseFrameRange(const std::string& text);

struct Press {
    Key key;
    long frame;
    std::string text;  // as given on the command line
};

// "KEY@FRAME": a key name, or a virtual button ("Fire1") as its first key.
Press parsePress(const std::string& text);

// "FRAME:FILE"; the file made absolute against the working folder.
Screenshot parseScreenshot(const std::string& text);

}  // namespace halocast
