// The version 1 spherical box: an ISO BMFF `uuid` box at the end of the video track.
//
// Box layout (ISO/IEC 14496-12): a 32-bit big-endian size and a four-character type;
// size 1 means a 64-bit size follows the type, size 0 means "to the end of the
// enclosing box (or file)". A `uuid` box carries its 16-byte extended type first.
// Sample tables find their media through absolute file offsets (stco: 32-bit, co64:
// 64-bit), so growing a moov that lies before its media moves those offsets.

#include "platform/video/SphericalVideo.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halocast {

namespace {

constexpr std::array<std::uint8_t, 16> kSphericalUuid = {0xff, 0xcc, 0x82, 0x63, 0xf8, 0x55, 0x4a, 0x93,
                                                         0x88, 0x14, 0x58, 0x7a, 0x02, 0x52, 0x1f, 0xdd};

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
    throw SphericalVideoError(file, "version 1 box: " + what);
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return std::uint64_t(be32(p)) << 32 | be32(p + 4); }
void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8), p[3] = std::uint8_t(v);
}
void put64(std::uint8_t* p, std::uint64_t v) { put32(p, std::uint32_t(v >> 32)), put32(p + 4, std::uint32_t(v)); }

struct Box {
    std::uint64_t start = 0;   // offset of the size field
    std::uint64_t header = 0;  // 8 or 16
    std::uint64_t size = 0;    // whole box
    std::uint32_t sizeField = 0;
    char type[5] = {};

    std::uint64_t payload() const { return start + header; }
    std::uint64_t end() const { return start + size; }
    bool is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

// Reads the box header at `pos` from `bytes`, inside a parent that ends at `end`.
// nullopt for a malformed box.
std::optional<Box> boxAt(const std::uint8_t* bytes, std::uint64_t pos, std::uint64_t end) {
    if (end < pos || end - pos < 8) return std::nullopt;
    Box b;
    b.start = pos;
    b.sizeField = be32(bytes + pos);
    std::memcpy(b.type, bytes + pos + 4, 4);
    b.header = 8;
    if (b.sizeField == 1) {
        if (end - pos < 16) return std::nullopt;
        b.size = be64(bytes + pos + 8);
        b.header = 16;
    } else if (b.sizeField == 0) {
        b.size = end - pos;
    } else {
        b.size = b.sizeField;
    }
    if (b.size < b.header || b.size > end - pos) return std::nullopt;
    return b;
}

// The children of `parent` in `bytes`; a malformed child fails.
std::vector<Box> children(const std::vector<std::uint8_t>& bytes, const Box& parent, const std::filesystem::path& file) {
    std::vector<Box> out;
    for (std::uint64_t pos = parent.payload(); pos < parent.end();) {
        auto b = boxAt(bytes.data(), pos, parent.end());
        if (!b) fail(file, std::string("a box inside '") + parent.type + "' runs past its end");
        out.push_back(*b);
        pos = b->end();
    }
    return out;
}

std::optional<Box> child(const std::vector<std::uint8_t>& bytes, const Box& parent, const char* type,
                         const std::filesystem::path& file) {
    for (const Box& b : children(bytes, parent, file))
        if (b.is(type)) return b;
    return std::nullopt;
}

bool isSphericalUuid(const std::vector<std::uint8_t>& bytes, const Box& b) {
    return b.is("uuid") && b.size - b.header >= 16 &&
           std::memcmp(bytes.data() + b.payload(), kSphericalUuid.data(), 16) == 0;
}

bool isVideoTrack(const std::vector<std::uint8_t>& bytes, const Box& trak, const std::filesystem::path& file) {
    auto mdia = child(bytes, trak, "mdia", file);
    if (!mdia) return false;
    auto hdlr = child(bytes, *mdia, "hdlr", file);
    // version and flags, pre_defined, then handler_type.
    return hdlr && hdlr->size - hdlr->header >= 12 && std::memcmp(bytes.data() + hdlr->payload() + 8, "vide", 4) == 0;
}

// Adds `delta` to the size of the box whose header starts at `start`.
void growBox(std::vector<std::uint8_t>& bytes, std::uint64_t start, std::int64_t delta, const std::filesystem::path& file) {
    std::uint8_t* p = bytes.data() + start;
    const std::uint32_t field = be32(p);
    if (field == 0) return;  // "to the end": still true
    if (field == 1) {
        put64(p + 8, be64(p + 8) + std::uint64_t(delta));
        return;
    }
    const std::int64_t size = std::int64_t(field) + delta;
    if (size > std::int64_t(UINT32_MAX)) fail(file, "the moov would outgrow a 32-bit box size");
    put32(p, std::uint32_t(size));
}

// Moves every chunk offset in the moov `moov` (within `bytes`) that is at or after
// `from` by `delta`.
void moveChunkOffsets(std::vector<std::uint8_t>& bytes, const Box& moov, std::uint64_t from, std::int64_t delta,
                      const std::filesystem::path& file) {
    for (const Box& trak : children(bytes, moov, file)) {
        if (!trak.is("trak")) continue;
        auto mdia = child(bytes, trak, "mdia", file);
        auto minf = mdia ? child(bytes, *mdia, "minf", file) : std::nullopt;
        auto stbl = minf ? child(bytes, *minf, "stbl", file) : std::nullopt;
        if (!stbl) continue;
        for (const Box& table : children(bytes, *stbl, file)) {
            const bool wide = table.is("co64");
            if (!wide && !table.is("stco")) continue;
            const std::uint64_t body = table.payload();
            if (table.size - table.header < 8) fail(file, "a chunk offset table is cut short");
            const std::uint64_t count = be32(bytes.data() + body + 4);
            const std::uint64_t entry = wide ? 8 : 4;
            if (count > (table.size - table.header - 8) / entry) fail(file, "a chunk offset table is cut short");
            for (std::uint64_t i = 0; i < count; ++i) {
                std::uint8_t* p = bytes.data() + body + 8 + i * entry;
                if (wide) {
                    const std::uint64_t v = be64(p);
                    if (v >= from) put64(p, v + std::uint64_t(delta));
                } else {
                    const std::uint64_t v = be32(p);
                    if (v < from) continue;
                    const std::int64_t moved = std::int64_t(v) + delta;
                    if (moved > std::int64_t(UINT32_MAX)) fail(file, "a 32-bit chunk offset would overflow");
                    put32(p, std::uint32_t(moved));
                }
            }
        }
    }
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

void readAt(int fd, std::uint8_t* into, std::uint64_t size, std::uint64_t at, const std::filesystem::path& file) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, into, size, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(file, std::string("cannot read: ") + std::strerror(errno));
        if (n == 0) fail(file, "the file ends inside a box");
        into += n, size -= std::uint64_t(n), at += std::uint64_t(n);
    }
}

void writeAt(int fd, const std::uint8_t* from, std::uint64_t size, std::uint64_t at, const std::filesystem::path& file) {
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
    std::vector<std::uint8_t> buffer(1 << 20);
    while (size > 0) {
        const std::uint64_t n = std::min<std::uint64_t>(size, buffer.size());
        readAt(in, buffer.data(), n, from, file);
        writeAt(out, buffer.data(), n, at, file);
        from += n, at += n, size -= n;
    }
}

// The top-level moov box of the file (only the boxes' headers are read).
Box findMoov(int fd, std::uint64_t fileSize, const std::filesystem::path& file) {
    std::optional<Box> moov;
    for (std::uint64_t pos = 0; pos < fileSize;) {
        std::uint8_t head[16] = {};
        const std::uint64_t want = std::min<std::uint64_t>(16, fileSize - pos);
        readAt(fd, head, want, pos, file);
        // boxAt() reads relative to `head`; shift the result back to file offsets.
        auto b = boxAt(head, 0, fileSize - pos);
        if (!b) fail(file, "a top-level box runs past the end of the file");
        b->start = pos;
        if (b->is("moov")) {
            if (moov) fail(file, "it has two moov boxes");
            moov = *b;
        }
        pos = b->end();
    }
    if (!moov) fail(file, "it has no moov box (not an MP4)");
    if (moov->size > (std::uint64_t(1) << 30)) fail(file, "its moov box is implausibly large");
    return *moov;
}

// Puts a spherical uuid box holding `xml` at the end of `trak` in the moov `bytes`
// (replacing an earlier one of ours) and grows the track's and the moov's sizes; returns
// by how many bytes the moov grew.
std::int64_t putSphericalBox(std::vector<std::uint8_t>& bytes, const Box& trak, std::string_view xml,
                             const std::filesystem::path& file) {
    std::vector<std::uint8_t> box(8 + 16 + xml.size());
    if (box.size() > UINT32_MAX) fail(file, "the XML is too long");
    put32(box.data(), std::uint32_t(box.size()));
    std::memcpy(box.data() + 4, "uuid", 4);
    std::memcpy(box.data() + 8, kSphericalUuid.data(), 16);
    std::memcpy(box.data() + 24, xml.data(), xml.size());

    std::int64_t delta = 0;
    for (const Box& b : children(bytes, trak, file)) {
        if (!isSphericalUuid(bytes, b)) continue;
        bytes.erase(bytes.begin() + std::ptrdiff_t(b.start), bytes.begin() + std::ptrdiff_t(b.end()));
        delta -= std::int64_t(b.size);
        break;
    }
    bytes.insert(bytes.begin() + std::ptrdiff_t(std::int64_t(trak.end()) + delta), box.begin(), box.end());
    delta += std::int64_t(box.size());
    growBox(bytes, trak.start, delta, file);
    growBox(bytes, 0, delta, file);
    return delta;
}

// Writes the file again beside it, with `moov` in place of the bytes moovStart..moovEnd,
// and replaces it (keeping its mode); the copy goes when anything fails.
void replaceMoov(int fd, const std::vector<std::uint8_t>& moov, std::uint64_t moovStart, std::uint64_t moovEnd,
                 std::uint64_t fileSize, const std::filesystem::path& file) {
    std::string pattern = (file.parent_path() / ".spherical-box-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    Fd out(::mkstemp(name.data()));
    if (out.get() < 0) fail(file, std::string("cannot create a file beside it: ") + std::strerror(errno));
    const std::filesystem::path outPath(name.data());
    try {
        copyRange(fd, out.get(), 0, moovStart, 0, file);
        writeAt(out.get(), moov.data(), moov.size(), moovStart, file);
        copyRange(fd, out.get(), moovEnd, fileSize - moovEnd, moovStart + moov.size(), file);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || ::fchmod(out.get(), st.st_mode & 07777) != 0 || ::fsync(out.get()) != 0)
            fail(file, std::string("cannot flush the new file: ") + std::strerror(errno));
        if (::rename(outPath.c_str(), file.c_str()) != 0)
            fail(file, std::string("cannot replace it: ") + std::strerror(errno));
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(outPath, ec);
        throw;
    }
}

}  // namespace

void insertSphericalV1Box(const std::filesystem::path& file, std::string_view xml) {
    Fd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0) fail(file, std::string("cannot open: ") + std::strerror(errno));
    const off_t length = ::lseek(fd.get(), 0, SEEK_END);
    if (length < 0) fail(file, std::strerror(errno));
    const std::uint64_t fileSize = std::uint64_t(length);
    const Box moov = findMoov(fd.get(), fileSize, file);

    // The moov in memory, at offset 0.
    std::vector<std::uint8_t> bytes(moov.size);
    readAt(fd.get(), bytes.data(), bytes.size(), moov.start, file);
    const std::uint64_t moovStart = moov.start, moovEnd = moov.end();
    Box m = moov;
    m.start = 0;

    std::optional<Box> trak;
    bool fragmented = false;
    for (const Box& b : children(bytes, m, file)) {
        if (b.is("mvex")) fragmented = true;
        if (!trak && b.is("trak") && isVideoTrack(bytes, b, file)) trak = b;
    }
    if (!trak) fail(file, "it has no video track");
    if (fragmented && moovEnd < fileSize) fail(file, "fragmented MP4 files are not supported");

    // An earlier box of ours in the track goes; the new one ends the track.
    const std::int64_t delta = putSphericalBox(bytes, *trak, xml, file);
    m.size = bytes.size();

    if (moovEnd == fileSize) {
        // Nothing follows the moov: rewrite it where it is.
        writeAt(fd.get(), bytes.data(), bytes.size(), moovStart, file);
        if (::ftruncate(fd.get(), off_t(moovStart + bytes.size())) != 0)
            fail(file, std::string("cannot set its length: ") + std::strerror(errno));
        return;
    }

    // Media data after the moov moves by delta.
    moveChunkOffsets(bytes, m, moovEnd, delta, file);
    replaceMoov(fd.get(), bytes, moovStart, moovEnd, fileSize, file);
}

}  // namespace halocast
