#pragma once
// The moov box of an MP4 file as a tree that can be edited in memory, and the file
// written back with the edited moov before its media data, so that a player can start
// before it has the whole file (a web page, a stream).
//
// Box layout (ISO/IEC 14496-12): a 32-bit big-endian size and a four-character type;
// size 1 means a 64-bit size follows the type, size 0 "to the end of the enclosing box
// (or file)". Sample tables find their media through absolute file offsets (stco:
// 32-bit, co64: 64-bit), so moving the media data moves those offsets.
//
// The tree opens moov, trak, mdia, minf and stbl into their children; every other box
// is kept as its bytes, and can be opened on demand (a sample description, a sample
// entry, `sv3d`) with the size of the fields that come before its children.
//
// Failure: SphericalVideoError naming the file ("MP4 boxes: REASON"); the file is then
// as it was. Thread: any, one object per file at a time.

#include "platform/video/SphericalVideo.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace halocast {

struct Mp4Box {
    std::array<char, 4> type{};
    // An opened box: the bytes between its header and its first child (a sample entry's
    // fixed fields; the version, flags and entry count of `stsd`), then `children`.
    // Any other box: its whole payload, in `data`.
    std::vector<std::uint8_t> data;
    std::vector<Mp4Box> children;
    bool opened = false;
    bool wide = false;  // written with the 64-bit size form (also whenever it must be)

    Mp4Box() = default;
    Mp4Box(std::string_view fourcc, std::vector<std::uint8_t> payload);

    bool is(std::string_view fourcc) const;
    // The first child of that type, or nullptr.
    Mp4Box* child(std::string_view fourcc);
    // Removes every child of that type; returns how many there were.
    std::size_t removeChildren(std::string_view fourcc);
    // Parses data[head..] into children (data keeps the first `head` bytes). Throws
    // SphericalVideoError (naming `file`) when the children do not fill it exactly.
    void open(std::size_t head, const std::filesystem::path& file);
    // The size of the whole box as written.
    std::uint64_t size() const;
};

class Mp4Moov {
public:
    // Reads the headers of the file's top-level boxes and its moov into a tree. Throws for
    // a file without a moov or with two, a top-level box that runs past the end, a box
    // inside the moov that runs past its parent, a moov over 1 GiB, and a fragmented
    // file (its moov holds `mvex`).
    explicit Mp4Moov(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }
    Mp4Box& moov() { return moov_; }
    // The first track whose handler (mdia/hdlr) is `handler` ("vide", "soun"), or nullptr.
    Mp4Box* track(std::string_view handler);
    // The first sample entry of a track, opened (its fixed fields by the handler: 78
    // bytes for video, 28, 44 or 64 for sound by its version), or nullptr when the track
    // has none or one this code cannot open.
    Mp4Box* sampleEntry(Mp4Box& trak);

    // Writes the file back with the edited moov before its media data (the first `mdat`).
    // When the moov already lies there and the edited one fits into its place and the
    // `free`/`skip` boxes that directly follow it (what a muxer reserved), it is written
    // over them in place, with a `free` box for what is left, and nothing else in the
    // file moves. Otherwise the file is written anew beside itself (".mp4-moov-XXXXXX",
    // mode and permission bits kept, flushed) with the moov just before the media data
    // and every chunk offset moved with its box, then renamed over the file. Throws for a
    // chunk offset that points into no box, or one that a 32-bit table could no longer hold.
    void save();

    struct TopBox {
        std::array<char, 4> type{};
        std::uint64_t start = 0, size = 0;
        bool is(std::string_view fourcc) const;
    };
    static std::vector<TopBox> topLevelBoxes(int fd, std::uint64_t fileSize, const std::filesystem::path& file,
                                             std::size_t& moov);

private:
    void moveChunkOffsets(const std::vector<TopBox>& kept, const std::vector<std::uint64_t>& newStarts);

    std::filesystem::path file_;
    std::uint64_t fileSize_ = 0;
    std::vector<TopBox> top_;
    std::size_t moovIndex_ = 0;
    Mp4Box moov_;
};

// The size of the moov box of the MP4 at `file`, from the headers of its top-level
// boxes alone. Throws SphericalVideoError as Mp4Moov does for its top-level boxes.
std::uint64_t moovBoxSize(const std::filesystem::path& file);

}  // namespace halocast
