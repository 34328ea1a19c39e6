#pragma once
// Screenshots: the display written as PNG files after the frames that asked for them.

#include <filesystem>
#include <vector>

namespace halocast {

class Display;
class Log;

struct Screenshot {
    long frame;
    std::filesystem::path file;
};

class Screenshots {
public:
    void add(Screenshot s) { wanted_.push_back(std::move(s)); }
    // Writes every screenshot asked for `frame` from the display (atomically: a file is
    // whole or absent) and logs "Screenshot written: <file>". Throws GpuError when the PNG
    // cannot be encoded, FileError when the file cannot be written.
    void writeDue(long frame, Display& display, Log& log) const;
    // Whether a screenshot is asked for `frame`.
    bool due(long frame) const;

private:
    std::vector<Screenshot> wanted_;
};

}  // namespace halocast
