/*
 * Turns an MP4's moov box into a tree that callers edit in memory, and puts the edited tree back
 * into the file. Parsing runs through headerAt, which checks a box's size against the room left,
 * and through parseBoxes and Mp4Box::open, which call each other to descend; serialise is the
 * reverse. The constructor records where the top-level boxes lie, and save plans from that record,
 * so the file must not change in between. save either overwrites the moov in place, or computes
 * new box positions, moves the chunk offsets in the tree and lets writeAnew build a replacement
 * file.
 */
#include "platform/video/Mp4Moov.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halocast {

namespace {

// The constructor reads the whole moov into memory, so this bounds what a size field can make it
// allocate. Exactly 2^30 bytes still passes.
constexpr std::uint64_t kMaxMoovBytes = std::uint64_t(1) << 30;

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
    throw SphericalVideoError(file, "MP4 boxes: " + what);
}

// The bytes are widened before the shift, because a promoted int would overflow for a top byte of
// 0x80 or more. Bytes 00 00 01 02 give 258.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return std::uint64_t(be32(p)) << 32 | be32(p + 4); }
void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8), p[3] = std::uint8_t(v);
}
void put64(std::uint8_t* p, std::uint64_t v) { put32(p, std::uint32_t(v >> 32)), put32(p + 4, std::uint32_t(v)); }
void append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    const std::size_t at = out.size();
    out.resize(at + 4);
    put32(out.data() + at, v);
}
void append64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    const std::size_t at = out.size();
    out.resize(at + 8);
    put64(out.data() + at, v);
}

// The size and header length of the box whose header starts at `p`, inside `room`
// bytes; nullopt for a box that does not fit.
struct Header {
    // The size counts the header too, so the payload is size - length bytes.
    std::uint64_t size = 0, length = 8;
};
// Reads at most 16 bytes at `p` however large `room` is, so topLevelBoxes can pass a 16-byte
// buffer together with the whole rest of the file as room.
std::optional<Header> headerAt(const std::uint8_t* p, std::uint64_t room) {
    if (room < 8) return std::nullopt;
    Header h;
    const std::uint32_t field = be32(p);
    if (field == 1) {
        if (room < 16) return std::nullopt;
        h.size = be64(p + 8);
        h.length = 16;
    } else if (field == 0) {
        h.size = room;
    } else {
        h.size = field;
    }
    // The lower bound keeps the callers' loops moving: an accepted box is at least 8 bytes long,
    // while a size field of 2 to 7, or a 64-bit size below 16, is refused.
    if (h.size < h.length || h.size > room) return std::nullopt;
    return h;
}

// parseBoxes opens these with no fixed fields before the first child. `stsd` is not among them
// because 8 bytes precede its entries; sampleEntry opens it.
bool isOpenedByDefault(const std::array<char, 4>& t) {
    for (const char* c : {"moov", "trak", "mdia", "minf", "stbl"})
        if (std::memcmp(t.data(), c, 4) == 0) return true;
    return false;
}

// Splits `n` bytes into boxes that must fill them exactly; zero bytes give an empty list. `parent`
// serves only the error text.
std::vector<Mp4Box> parseBoxes(const std::uint8_t* p, std::uint64_t n, std::string_view parent,
                               const std::filesystem::path& file) {
    std::vector<Mp4Box> out;
    for (std::uint64_t pos = 0; pos < n;) {
        const auto h = headerAt(p + pos, n - pos);
        if (!h) fail(file, "a box inside '" + std::string(parent) + "' runs past its end");
        Mp4Box b;
        std::memcpy(b.type.data(), p + pos + 4, 4);
        // Remembered so that an unedited box with a 64-bit size is written at the same length
        // again.
        b.wide = h->length == 16;
        b.data.assign(p + pos + h->length, p + pos + h->size);
        if (isOpenedByDefault(b.type)) b.open(0, file);
        out.push_back(std::move(b));
        pos += h->size;
    }
    return out;
}

// Relies on Mp4Box::size choosing the header form by the same limit: a payload that needs the
// 16-byte header always gives a size above UINT32_MAX here, and one that does not stays at or
// below it.
void serialise(const Mp4Box& b, std::vector<std::uint8_t>& out) {
    const std::uint64_t size = b.size();
    if (b.wide || size > UINT32_MAX) {
        append32(out, 1);
        out.insert(out.end(), b.type.begin(), b.type.end());
        append64(out, size);
    } else {
        append32(out, std::uint32_t(size));
        out.insert(out.end(), b.type.begin(), b.type.end());
    }
    out.insert(out.end(), b.data.begin(), b.data.end());
    for (const Mp4Box& c : b.children) serialise(c, out);
}

// Accepts a negative descriptor, so callers can wrap the result of an open directly and test get()
// afterwards. Not copyable, since two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

void readAt(int fd, std::uint8_t* into, std::uint64_t size, std::uint64_t at, const std::filesystem::path& file) {
    // pread may deliver fewer bytes than asked, so the loop advances by what came until the range
    // is complete.
    while (size > 0) {
        const ssize_t n = ::pread(fd, into, size, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(file, std::string("cannot read: ") + std::strerror(errno));
        if (n == 0) fail(file, "the file ends inside a box");
        into += n, size -= std::uint64_t(n), at += std::uint64_t(n);
    }
}

void writeAt(int fd, const std::uint8_t* from, std::uint64_t size, std::uint64_t at,
             const std::filesystem::path& file) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, from, size, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(file, std::string("cannot write: ") + std::strerror(errno));
        from += n, size -= std::uint64_t(n), at += std::uint64_t(n);
    }
}

// Copies [from, from + size) of `in` to `out` at `at`.
void copyRange(int in, int out, std::uint64_t from, std::uint64_t size, std::uint64_t at,
               const std::filesystem::path& file) {
    // At most 1 MiB is held at a time, so large media data needs no matching memory: 2.5 MiB takes
    // three rounds, the last of half a MiB.
    std::vector<std::uint8_t> buffer(std::size_t(std::min<std::uint64_t>(size, 1 << 20)));
    while (size > 0) {
        const std::uint64_t n = std::min<std::uint64_t>(size, buffer.size());
        readAt(in, buffer.data(), n, from, file);
        writeAt(out, buffer.data(), n, at, file);
        from += n, at += n, size -= n;
    }
}

// The file open for reading, and its length.
int openForReading(const std::filesystem::path& file, std::uint64_t& size) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(file, std::string("cannot open: ") + std::strerror(errno));
    const off_t length = ::lseek(fd, 0, SEEK_END);
    if (length < 0) {
        // Saved first, because close may change errno.
        const int err = errno;
        ::close(fd);
        fail(file, std::strerror(err));
    }
    size = std::uint64_t(length);
    // The caller owns the descriptor; both callers hand it to an Fd at once.
    return fd;
}

}  // namespace

// The top-level boxes, from their headers; `moov` is set to the moov's index.
std::vector<Mp4Moov::TopBox> Mp4Moov::topLevelBoxes(int fd, std::uint64_t fileSize, const std::filesystem::path& file,
                                                    std::size_t& moov) {
    std::vector<TopBox> top;
    bool found = false;
    for (std::uint64_t pos = 0; pos < fileSize;) {
        std::uint8_t head[16] = {};
        // The last box may be shorter than 16 bytes, such as an empty 8-byte `free`, so the read
        // stops at the end of the file and the rest of `head` stays zero.
        readAt(fd, head, std::min<std::uint64_t>(16, fileSize - pos), pos, file);
        const auto h = headerAt(head, fileSize - pos);
        if (!h) fail(file, "a top-level box runs past the end of the file");
        TopBox b;
        std::memcpy(b.type.data(), head + 4, 4);
        b.start = pos;
        b.size = h->size;
        if (b.is("moov")) {
            if (found) fail(file, "it has two moov boxes");
            found = true;
            // Taken before the push below, so it is the index this box is about to get.
            moov = top.size();
        }
        top.push_back(b);
        pos += h->size;
    }
    if (!found) fail(file, "it has no moov box (not an MP4)");
    return top;
}

std::uint64_t moovBoxSize(const std::filesystem::path& file) {
    std::uint64_t size = 0;
    std::size_t moov = 0;
    // Opened in a statement of its own, because this call sets the `size` that the next line
    // passes on.
    Fd fd(openForReading(file, size));
    return Mp4Moov::topLevelBoxes(fd.get(), size, file, moov)[moov].size;
}

// ---- Boxes ---------------------------------------------------------------------------

Mp4Box::Mp4Box(std::string_view fourcc, std::vector<std::uint8_t> payload) : data(std::move(payload)) {
    // A shorter name leaves zero bytes in the rest of `type`.
    std::memcpy(type.data(), fourcc.data(), std::min<std::size_t>(4, fourcc.size()));
}

bool Mp4Box::is(std::string_view fourcc) const {
    return fourcc.size() == 4 && std::memcmp(type.data(), fourcc.data(), 4) == 0;
}

// The pointer leads into the `children` vector, so adding or removing siblings can invalidate it.
Mp4Box* Mp4Box::child(std::string_view fourcc) {
    for (Mp4Box& c : children)
        if (c.is(fourcc)) return &c;
    return nullptr;
}

std::size_t Mp4Box::removeChildren(std::string_view fourcc) {
    return std::size_t(std::erase_if(children, [&](const Mp4Box& c) { return c.is(fourcc); }));
}

void Mp4Box::open(std::size_t head, const std::filesystem::path& file) {
    // Makes a repeated call harmless: `data` has already been cut to its fixed fields and must not
    // be parsed again.
    if (opened) return;
    if (head > data.size()) fail(file, "'" + std::string(type.data(), 4) + "' is too short for its fields");
    // The children must be parsed before `data` is cut, as their bytes are read from it. If
    // parsing throws, the box is still unopened with its payload whole.
    children = parseBoxes(data.data() + head, data.size() - head, std::string_view(type.data(), 4), file);
    data.resize(head);
    opened = true;
}

// Computed from the tree on each call, so edits count at once. A payload of 100 bytes gives 108,
// or 116 with `wide` set.
std::uint64_t Mp4Box::size() const {
    std::uint64_t payload = data.size();
    for (const Mp4Box& c : children) payload += c.size();
    return payload + (wide || payload + 8 > UINT32_MAX ? 16 : 8);
}

// ---- The file ------------------------------------------------------------------------

bool Mp4Moov::TopBox::is(std::string_view fourcc) const { return std::memcmp(type.data(), fourcc.data(), 4) == 0; }

Mp4Moov::Mp4Moov(std::filesystem::path file) : file_(std::move(file)) {
    Fd fd(openForReading(file_, fileSize_));

    top_ = topLevelBoxes(fd.get(), fileSize_, file_, moovIndex_);
    const TopBox& m = top_[moovIndex_];
    // Checked before the buffer below is allocated.
    if (m.size > kMaxMoovBytes) fail(file_, "its moov box is implausibly large");

    std::vector<std::uint8_t> bytes(m.size);
    readAt(fd.get(), bytes.data(), bytes.size(), m.start, file_);
    // Parsed again for the header length, which TopBox does not keep. With the room equal to the
    // box's size, a size field of 0 resolves to the same size as before.
    const auto h = headerAt(bytes.data(), bytes.size());
    std::memcpy(moov_.type.data(), "moov", 4);
    moov_.wide = h->length == 16;
    moov_.data.assign(bytes.begin() + std::ptrdiff_t(h->length), bytes.end());
    moov_.open(0, file_);
    // Fragments locate their samples through moof boxes outside the moov, which moveChunkOffsets
    // does not adjust.
    if (moov_.child("mvex")) fail(file_, "fragmented MP4 files are not supported");
}

// Compares four bytes, so `handler` must have at least four characters. A track without a usable
// `hdlr` is passed over.
Mp4Box* Mp4Moov::track(std::string_view handler) {
    for (Mp4Box& trak : moov_.children) {
        if (!trak.is("trak")) continue;
        Mp4Box* mdia = trak.child("mdia");
        Mp4Box* hdlr = mdia ? mdia->child("hdlr") : nullptr;
        // version and flags, pre_defined, then handler_type.
        if (hdlr && hdlr->data.size() >= 12 && std::memcmp(hdlr->data.data() + 8, handler.data(), 4) == 0) return &trak;
    }
    return nullptr;
}

Mp4Box* Mp4Moov::sampleEntry(Mp4Box& trak) {
    Mp4Box* mdia = trak.child("mdia");
    Mp4Box* hdlr = mdia ? mdia->child("hdlr") : nullptr;
    Mp4Box* minf = mdia ? mdia->child("minf") : nullptr;
    Mp4Box* stbl = minf ? minf->child("stbl") : nullptr;
    Mp4Box* stsd = stbl ? stbl->child("stsd") : nullptr;
    if (!stsd || !hdlr || hdlr->data.size() < 12) return nullptr;
    stsd->open(8, file_);  // version and flags, entry_count
    if (stsd->children.empty()) return nullptr;
    Mp4Box& entry = stsd->children.front();
    // An entry opened by an earlier call comes back with the edits made to its children.
    if (entry.opened) return &entry;
    // SampleEntry: 6 reserved bytes and data_reference_index, then the handler's fields.
    std::size_t head = 0;
    if (std::memcmp(hdlr->data.data() + 8, "vide", 4) == 0) {
        head = 8 + 70;  // VisualSampleEntry
    } else if (std::memcmp(hdlr->data.data() + 8, "soun", 4) == 0) {
        // The version is read from bytes 8 and 9.
        if (entry.data.size() < 10) return nullptr;
        // AudioSampleEntry; its version (QuickTime's sound description versions 1 and 2
        // add fields) is the first 16 bits after the data reference index.
        const int version = entry.data[8] << 8 | entry.data[9];
        // Version 0 has the 8 common bytes and 20 of its own; version 1 adds 16 to that. An
        // unknown version gives 0 and so nullptr, as an unknown handler does.
        head = version == 0 ? 28 : version == 1 ? 44 : version == 2 ? 64 : 0;
    }
    if (head == 0) return nullptr;
    entry.open(head, file_);
    return &entry;
}

void Mp4Moov::moveChunkOffsets(const std::vector<TopBox>& kept, const std::vector<std::uint64_t>& newStarts) {
    auto moved = [&](std::uint64_t offset) {
        // Finds the first box that starts after the offset; the one before it is the only
        // candidate. This needs `kept` sorted by start, which file order provides.
        auto it = std::upper_bound(kept.begin(), kept.end(), offset,
                                   [](std::uint64_t o, const TopBox& b) { return o < b.start; });
        // Refuses an offset before the first kept box or in a gap left by a box that was dropped.
        if (it == kept.begin() || offset >= std::prev(it)->start + std::prev(it)->size)
            fail(file_, "a chunk offset points at no media data");
        const std::size_t i = std::size_t(std::prev(it) - kept.begin());
        // Keeps the distance from the start of the box: with a box going from 1000 to 1500, offset
        // 1040 becomes 1540.
        return offset - kept[i].start + newStarts[i];
    };
    for (Mp4Box& trak : moov_.children) {
        if (!trak.is("trak")) continue;
        Mp4Box* mdia = trak.child("mdia");
        Mp4Box* minf = mdia ? mdia->child("minf") : nullptr;
        Mp4Box* stbl = minf ? minf->child("stbl") : nullptr;
        if (!stbl) continue;
        for (Mp4Box& table : stbl->children) {
            const bool wide = table.is("co64");
            if (!wide && !table.is("stco")) continue;
            std::vector<std::uint8_t>& d = table.data;
            if (d.size() < 8) fail(file_, "a chunk offset table is cut short");
            const std::uint64_t count = be32(d.data() + 4);
            const std::uint64_t entry = wide ? 8 : 4;
            // Keeps each entry the loop touches inside the payload: after the 8 bytes of flags and
            // count, a 24-byte `stco` payload has room for four.
            if (count > (d.size() - 8) / entry) fail(file_, "a chunk offset table is cut short");
            for (std::uint64_t i = 0; i < count; ++i) {
                std::uint8_t* p = d.data() + 8 + i * entry;
                if (wide) {
                    put64(p, moved(be64(p)));
                    continue;
                }
                const std::uint64_t v = moved(be32(p));
                // The entry has to stay 4 bytes wide: a change to `co64` would enlarge the moov,
                // and the new positions were computed from its present size.
                if (v > UINT32_MAX) fail(file_, "a 32-bit chunk offset would overflow");
                put32(p, std::uint32_t(v));
            }
        }
    }
}

namespace {

// Writes `file` again beside it, box after box as `kept` lists them with `moov` before box
// `insertAt` (at the end when that is kept.size()), and renames the copy over it
// (keeping its mode); the copy goes when anything fails.
void writeAnew(const std::filesystem::path& file, const std::vector<Mp4Moov::TopBox>& kept, std::size_t insertAt,
               const std::vector<std::uint8_t>& moov) {
    Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) fail(file, std::string("cannot open: ") + std::strerror(errno));
    // Placed in the same folder so that the rename stays within one file system.
    std::string pattern = (file.parent_path() / ".mp4-moov-XXXXXX").string();
    // mkstemp writes the chosen name into its argument, so it needs a mutable, NUL-terminated
    // buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    Fd out(::mkstemp(name.data()));
    if (out.get() < 0) fail(file, std::string("cannot create a file beside it: ") + std::strerror(errno));
    const std::filesystem::path outPath(name.data());
    try {
        std::uint64_t at = 0;
        // Runs one step past the last box, so that an `insertAt` of kept.size() still writes the
        // moov, at the end.
        for (std::size_t i = 0; i <= kept.size(); ++i) {
            if (i == insertAt) {
                writeAt(out.get(), moov.data(), moov.size(), at, file);
                at += moov.size();
            }
            if (i == kept.size()) break;
            copyRange(in.get(), out.get(), kept[i].start, kept[i].size, at, file);
            at += kept[i].size;
        }
        struct stat st {};
        // mkstemp creates the file with owner-only access, hence the copied mode. The flush comes
        // before the rename, so the old file is not given up for data that has yet to reach the
        // disk.
        if (::fstat(in.get(), &st) != 0 || ::fchmod(out.get(), st.st_mode & 07777) != 0 || ::fsync(out.get()) != 0)
            fail(file, std::string("cannot flush the new file: ") + std::strerror(errno));
        if (::rename(outPath.c_str(), file.c_str()) != 0)
            fail(file, std::string("cannot replace it: ") + std::strerror(errno));
    } catch (...) {
        std::error_code ec;
        // The error_code form does not throw, so a failed removal cannot hide the error being
        // rethrown.
        std::filesystem::remove(outPath, ec);
        throw;
    }
}

}  // namespace

void Mp4Moov::save() {
    const std::uint64_t moovSize = moov_.size();
    // An index of top_.size() stands for "no mdat".
    std::size_t media = top_.size();
    for (std::size_t i = 0; i < top_.size() && media == top_.size(); ++i)
        if (top_[i].is("mdat")) media = i;
    const bool first = media < top_.size() && moovIndex_ < media;

    // The room the moov has where it is: itself and the free space that follows it.
    std::size_t afterRoom = moovIndex_ + 1;
    std::uint64_t room = top_[moovIndex_].size;
    if (first)
        for (; afterRoom < top_.size() && (top_[afterRoom].is("free") || top_[afterRoom].is("skip")); ++afterRoom)
            room += top_[afterRoom].size;

    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(std::max(moovSize, room)));
    // What is left over must be nothing or at least the 8 bytes of a `free` header. With a room of
    // 1000, a moov of 1000 or of up to 992 bytes fits, while 996 leads to a new file.
    if (first && (moovSize == room || moovSize + 8 <= room)) {
        serialise(moov_, bytes);
        if (room > moovSize) {
            const std::uint64_t rest = room - moovSize;
            append32(bytes, std::uint32_t(rest));
            bytes.insert(bytes.end(), {'f', 'r', 'e', 'e'});
            bytes.resize(std::size_t(room), 0);
        }
        // Opened without truncation, as everything after the room stays. The media data does not
        // move, so the chunk offsets need no change here.
        Fd fd(::open(file_.c_str(), O_WRONLY | O_CLOEXEC));
        if (fd.get() < 0) fail(file_, std::string("cannot open: ") + std::strerror(errno));
        writeAt(fd.get(), bytes.data(), bytes.size(), top_[moovIndex_].start, file_);
        return;
    }

    // Written anew: every other box in its order, the moov just before the media data
    // (where it was when there is none), without the free space that followed it.
    std::vector<TopBox> kept;
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < top_.size(); ++i) {
        if (i == moovIndex_) {
            if (media == top_.size()) insertAt = kept.size();
            continue;
        }
        // Drops only the free space counted into the room above; `free` boxes elsewhere are kept.
        if (first && i > moovIndex_ && i < afterRoom) continue;
        // Taken before the push, so it is the index the first `mdat` gets in `kept`.
        if (i == media) insertAt = kept.size();
        kept.push_back(top_[i]);
    }
    std::vector<std::uint64_t> newStarts(kept.size());
    std::uint64_t pos = 0;
    // Mirrors the loop in writeAnew, which must place the boxes exactly so. With a 32-byte `ftyp`,
    // a 5000-byte moov and then `mdat`, the media data starts at 5032.
    for (std::size_t i = 0; i <= kept.size(); ++i) {
        if (i == insertAt) pos += moovSize;
        if (i == kept.size()) break;
        newStarts[i] = pos;
        pos += kept[i].size;
    }
    // Must come before serialise, which copies the offsets into `bytes`. Nothing has been written
    // yet, so a refused offset leaves the file as it was.
    moveChunkOffsets(kept, newStarts);
    serialise(moov_, bytes);
    writeAnew(file_, kept, insertAt, bytes);
}

}  // namespace halocast
