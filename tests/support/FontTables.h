/*
 * Loads a whole font file into memory, indexes its tables by tag, and answers metric queries by
 * reading the raw bytes on demand. The constructor fills the index first, since the header fields
 * it then reads are found through it. Advance and box queries both map the character to a glyph
 * number first, then use that number to index the per-glyph tables. Results are in font units, so
 * a caller scales them by size / unitsPerEm.
 */
#pragma once
// The metrics a test expects text to have, read straight from a TrueType file's tables
// (OpenType's 'head', 'hhea', 'cmap' format 4, 'hmtx', 'loca' and
// 'glyf'), independently of the code that draws text. Big-endian fields at the offsets
// OpenType defines; only what the tests need.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace halocast::test {

class FontTables {
public:
    explicit FontTables(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot open " + file.string());
        data_.assign(std::istreambuf_iterator<char>(in), {});
        const int tables = u16(4);
        for (int i = 0; i < tables; ++i) {
            const std::size_t record = 12 + 16 * std::size_t(i);
            // The 16-byte records follow a 12-byte header, so record 2 starts at byte 44; its tag
            // comes first and the table's file offset 8 bytes in.
            tables_[std::string(data_.begin() + long(record), data_.begin() + long(record) + 4)] = u32(record + 8);
        }
        const std::size_t head = table("head"), hhea = table("hhea");
        unitsPerEm = u16(head + 18);
        longLoca_ = s16(head + 50) != 0;
        ascender = s16(hhea + 4);
        descender = s16(hhea + 6);
        lineGap = s16(hhea + 8);
        longMetrics_ = u16(hhea + 34);
    }

    int unitsPerEm = 0;
    int ascender = 0, descender = 0, lineGap = 0;
    // The descender is normally negative, so subtracting it adds depth: 800, -200 and 90 give
    // 1090.
    int lineHeight() const { return ascender - descender + lineGap; }

    // The glyph of a BMP code point by the Windows Unicode (3, 1) format 4 subtable; 0 when none.
    int glyph(char32_t c) const {
        const std::size_t cmap = table("cmap");
        std::size_t sub = 0;
        for (int i = 0, n = u16(cmap + 2); i < n; ++i) {
            const std::size_t rec = cmap + 4 + 8 * std::size_t(i);
            if (u16(rec) == 3 && u16(rec + 2) == 1) sub = cmap + u32(rec + 4);
        }
        if (!sub || u16(sub) != 4) throw std::runtime_error("no format 4 (3, 1) cmap");
        const std::size_t segX2 = u16(sub + 6);
        // The extra 2 skips a padding field after the end codes. With segX2 = 8 the arrays start
        // at sub + 14, 24, 32 and 40.
        const std::size_t ends = sub + 14, starts = ends + segX2 + 2, deltas = starts + segX2, offsets = deltas + segX2;
        for (std::size_t s = 0; s < segX2 / 2; ++s) {
            const unsigned end = u16(ends + 2 * s), start = u16(starts + 2 * s);
            if (c < start || c > end) continue;
            const unsigned offset = u16(offsets + 2 * s);
            // The sum wraps modulo 65536: code 65 with delta -29 gives glyph 36.
            if (offset == 0) return int((c + unsigned(s16(deltas + 2 * s))) & 0xFFFF);
            // A non-zero offset counts bytes from its own field, not from the start of the array.
            const int g = u16(offsets + 2 * s + offset + 2 * (c - start));
            return g == 0 ? 0 : int((unsigned(g) + unsigned(s16(deltas + 2 * s))) & 0xFFFF);
        }
        return 0;
    }
    int advance(char32_t c) const {
        const int g = glyph(c);
        // Glyphs past the last full 4-byte entry share its advance: with 3 entries, glyph 7 reads
        // entry 2.
        return u16(table("hmtx") + 4 * std::size_t(g < longMetrics_ ? g : longMetrics_ - 1));
    }
    // The glyph's bounding box in font units (y up).
    struct Box {
        int xMin, yMin, xMax, yMax;
    };
    Box box(char32_t c) const {
        const std::size_t g = std::size_t(glyph(c)), loca = table("loca");
        // Short entries store half the byte offset, so 100 means byte 200.
        const std::size_t at = table("glyf") + (longLoca_ ? u32(loca + 4 * g) : std::size_t(u16(loca + 2 * g)) * 2);
        return {s16(at + 2), s16(at + 4), s16(at + 6), s16(at + 8)};
    }

private:
    std::size_t table(const std::string& tag) const {
        auto it = tables_.find(tag);
        if (it == tables_.end()) throw std::runtime_error("no '" + tag + "' table");
        return it->second;
    }
    // The checked at() makes a truncated file throw std::out_of_range.
    unsigned u16(std::size_t at) const { return unsigned(data_.at(at)) << 8 | unsigned(data_.at(at + 1)); }
    int s16(std::size_t at) const { return int(std::int16_t(std::uint16_t(u16(at)))); }
    std::size_t u32(std::size_t at) const { return std::size_t(u16(at)) << 16 | u16(at + 2); }

    std::vector<unsigned char> data_;
    std::map<std::string, std::size_t> tables_;
    bool longLoca_ = false;
    int longMetrics_ = 0;
};

}  // namespace halocast::test
