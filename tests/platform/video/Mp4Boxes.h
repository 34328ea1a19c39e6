#pragma once
// Small ISO BMFF helpers for the spherical video tests: build boxes, and read a file's
// box tree back.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace halocast::test {

using Bytes = std::vector<std::uint8_t>;

inline void append32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
}
inline void append64(Bytes& b, std::uint64_t v) {
    append32(b, std::uint32_t(v >> 32));
    append32(b, std::uint32_t(v));
}
inline std::uint32_t read32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
inline std::uint64_t read64(const Bytes& b, std::size_t at) {
    return std::uint64_t(read32(b, at)) << 32 | read32(b, at + 4);
}

// A box with a 32-bit size; `wide` uses the 64-bit size form.
inline Bytes box(const char* type, const Bytes& payload, bool wide = false) {
    Bytes b;
    if (wide) {
        append32(b, 1);
        b.insert(b.end(), type, type + 4);
        append64(b, 16 + payload.size());
    } else {
        append32(b, std::uint32_t(8 + payload.size()));
        b.insert(b.end(), type, type + 4);
    }
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A hdlr payload of the given handler type.
inline Bytes handler(const char* type) {
    // version and flags, pre_defined, handler_type, three reserved words, an empty name.
    Bytes p(8 + 4 + 12 + 1, 0);
    std::memcpy(p.data() + 8, type, 4);
    return p;
}
// A stco (32-bit) or co64 (64-bit) payload with these offsets.
inline Bytes chunkOffsets(const std::vector<std::uint64_t>& offsets, bool wide) {
    Bytes p(4, 0);
    append32(p, std::uint32_t(offsets.size()));
    for (std::uint64_t o : offsets) wide ? append64(p, o) : append32(p, std::uint32_t(o));
    return p;
}

// One box of a parsed tree: where it is in the file, and its children for the
// container types the tests look into.
struct Node {
    std::string type;
    std::size_t start = 0, header = 0, size = 0;
    std::vector<Node> kids;

    const Node* find(const std::string& t) const {
        for (const Node& k : kids)
            if (k.type == t) return &k;
        return nullptr;
    }
};

// Parses bytes[from, to) as a list of boxes; nullopt when a box does not fit exactly.
inline std::optional<std::vector<Node>> parse(const Bytes& b, std::size_t from, std::size_t to) {
    static const char* containers[] = {"moov", "trak", "mdia", "minf", "stbl"};
    std::vector<Node> out;
    std::size_t pos = from;
    while (pos < to) {
        if (to - pos < 8) return std::nullopt;
        Node n;
        n.start = pos;
        n.type.assign(reinterpret_cast<const char*>(&b[pos + 4]), 4);
        std::uint64_t size = read32(b, pos);
        n.header = 8;
        if (size == 1) size = read64(b, pos + 8), n.header = 16;
        if (size < n.header || size > to - pos) return std::nullopt;
        n.size = std::size_t(size);
        for (const char* c : containers)
            if (n.type == c) {
                auto kids = parse(b, pos + n.header, pos + n.size);
                if (!kids) return std::nullopt;
                n.kids = std::move(*kids);
            }
        out.push_back(std::move(n));
        pos += n.size;
    }
    return out;
}

// The whole file's tree, opened also into the sample descriptions (ISO/IEC 14496-12):
// `stsd` after its version, flags and entry count; the video sample entries `avc1`,
// `hvc1` and `hev1` after their 78 bytes of fields; the sound sample entry `mp4a` after
// its 28 (QuickTime's sound description versions 1 and 2: 44 and 64); and `sv3d`, `proj`
// (spherical video V2). nullopt when a box does not fit exactly.
inline std::optional<std::vector<Node>> parseAll(const Bytes& b, std::size_t from, std::size_t to) {
    auto top = parse(b, from, to);
    if (!top) return std::nullopt;
    for (Node& n : *top) {
        std::size_t head = 0;
        bool open = false;
        if (n.type == "moov" || n.type == "trak" || n.type == "mdia" || n.type == "minf" || n.type == "stbl" ||
            n.type == "sv3d" || n.type == "proj")
            open = true;
        if (n.type == "stsd") head = 8, open = true;
        if (n.type == "avc1" || n.type == "hvc1" || n.type == "hev1") head = 78, open = true;
        if (n.type == "mp4a" && n.size >= n.header + 10) {
            const int version = b[n.start + n.header + 8] << 8 | b[n.start + n.header + 9];
            head = version == 1 ? 44 : version == 2 ? 64 : 28;
            open = true;
        }
        if (!open) continue;
        if (n.start + n.header + head > n.start + n.size) return std::nullopt;
        auto kids = parseAll(b, n.start + n.header + head, n.start + n.size);
        if (!kids) return std::nullopt;
        n.kids = std::move(*kids);
    }
    return top;
}

// A file read with parseAll(), and the boxes the tests look at.
struct Mp4File {
    Bytes bytes;
    std::vector<Node> top;
    bool ok = false;

    explicit Mp4File(Bytes b) : bytes(std::move(b)) {
        auto t = parseAll(bytes, 0, bytes.size());
        ok = bool(t);
        if (t) top = std::move(*t);
    }
    // The top-level box types in file order ("ftyp moov free mdat").
    std::string layout() const {
        std::string out;
        for (const Node& n : top) out += (out.empty() ? "" : " ") + n.type;
        return out;
    }
    const Node* moov() const {
        for (const Node& n : top)
            if (n.type == "moov") return &n;
        return nullptr;
    }
    // The first trak whose handler is `handler` ("vide", "soun").
    const Node* trak(const char* handler) const {
        const Node* m = moov();
        if (!m) return nullptr;
        for (const Node& t : m->kids) {
            if (t.type != "trak") continue;
            const Node* mdia = t.find("mdia");
            const Node* hdlr = mdia ? mdia->find("hdlr") : nullptr;
            if (hdlr && std::memcmp(&bytes[hdlr->start + hdlr->header + 8], handler, 4) == 0) return &t;
        }
        return nullptr;
    }
    // That trak's first sample entry.
    const Node* sampleEntry(const char* handler) const {
        const Node* t = trak(handler);
        const Node* mdia = t ? t->find("mdia") : nullptr;
        const Node* minf = mdia ? mdia->find("minf") : nullptr;
        const Node* stbl = minf ? minf->find("stbl") : nullptr;
        const Node* stsd = stbl ? stbl->find("stsd") : nullptr;
        return stsd && !stsd->kids.empty() ? &stsd->kids.front() : nullptr;
    }
    Bytes payload(const Node& n) const {
        return Bytes(bytes.begin() + std::ptrdiff_t(n.start + n.header),
                     bytes.begin() + std::ptrdiff_t(n.start + n.size));
    }
};

// Rewrites the `equi` projection box of the first video sample entry's sv3d/proj (28
// bytes: FullBox header and four bounds) into a `cbmp` cube map box of layout 0, no
// padding (20 bytes), followed by an 8-byte `free` box, so that every size stays as it
// was. False when there is no such `equi` box.
inline bool turnEquiIntoCubeMap(Bytes& bytes) {
    const Mp4File f(bytes);
    const Node* entry = f.sampleEntry("vide");
    const Node* sv3d = entry ? entry->find("sv3d") : nullptr;
    const Node* proj = sv3d ? sv3d->find("proj") : nullptr;
    const Node* equi = proj ? proj->find("equi") : nullptr;
    if (!equi || equi->size != 28) return false;
    Bytes patch = box("cbmp", Bytes(4 + 4 + 4, 0));
    const Bytes free = box("free", {});
    patch.insert(patch.end(), free.begin(), free.end());
    std::copy(patch.begin(), patch.end(), bytes.begin() + std::ptrdiff_t(equi->start));
    return true;
}

// The chunk offsets of a stco or co64 node.
inline std::vector<std::uint64_t> offsetsOf(const Bytes& b, const Node& table) {
    const bool wide = table.type == "co64";
    const std::size_t body = table.start + table.header;
    std::vector<std::uint64_t> out;
    const std::uint32_t count = read32(b, body + 4);
    for (std::uint32_t i = 0; i < count; ++i)
        out.push_back(wide ? read64(b, body + 8 + i * 8) : read32(b, body + 8 + i * 4));
    return out;
}

}  // namespace halocast::test
