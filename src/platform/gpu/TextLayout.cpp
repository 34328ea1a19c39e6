#include "platform/gpu/TextLayout.h"

#include <cmath>

namespace halocast {

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i++];
        if (b < 0x80) {
            out.push_back(b);
            continue;
        }
        // The sequence's length and the range of its second byte (Unicode's table of
        // well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF).
        int more = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t c = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1, c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2, c = b & 0x0F;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3, c = b & 0x07;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            out.push_back(U'\uFFFD');
            continue;
        }
        // A sequence cut short is one U+FFFD, and the byte that cut it starts afresh.
        bool whole = true;
        for (int k = 0; k < more; ++k) {
            if (i >= n || p[i] < low || p[i] > high) {
                whole = false;
                break;
            }
            c = (c << 6) | (p[i++] & 0x3F);
            low = 0x80, high = 0xBF;
        }
        out.push_back(whole ? c : U'\uFFFD');
    }
    return out;
}

namespace {

bool isSpace(char32_t c) { return c == U' ' || c == U'\t'; }

struct Placed {
    const GlyphAtlas::Glyph* glyph;
    float kerning;  // font units, before this glyph (0 at a line's start)
    bool space;
};

}  // namespace

std::vector<GlyphQuad> layoutText(GlyphAtlas& atlas, const Rect& rect, std::string_view text, float size,
                                  TextAlign align, bool wholeBaselines) {
    std::vector<GlyphQuad> quads;
    if (text.empty() || !(size > 0)) return quads;
    const Font& font = atlas.font();
    const float unit = size / float(font.lineHeight());  // layout units per font unit
    const float maxWidth = rect.width / unit;            // font units
    const float slack = float(font.lineHeight()) * 1e-3f;

    // Lines of glyphs. Every glyph is made here, before any texture coordinate is taken,
    // so that the atlas has its final size below.
    std::vector<std::vector<Placed>> lines;
    const std::u32string chars = decodeUtf8(text);
    std::size_t i = 0;
    const std::size_t n = chars.size();
    while (i <= n) {
        // One paragraph: chars[i, end).
        std::size_t end = i;
        while (end < n && chars[end] != U'\n') ++end;
        std::size_t begin = i;
        do {
            std::vector<Placed> line;
            float x = 0;
            std::size_t wrapAt = 0;  // index in `line` of the last space after a glyph; 0: none
            std::size_t wrapNext = 0;
            std::size_t k = begin;
            int previous = -1;
            for (; k < end; ++k) {
                const char32_t c = chars[k] == U'\t' ? U' ' : chars[k];
                if (c == U'\r') continue;
                const GlyphAtlas::Glyph& g = atlas.glyph(c);
                const float kern = previous >= 0 ? float(font.kerning(previous, g.index)) : 0.f;
                if (isSpace(c)) {
                    if (!line.empty() && !isSpace(chars[k - 1])) {
                        wrapAt = line.size();
                        wrapNext = k;
                    }
                } else if (x + kern + g.advance > maxWidth + slack && !line.empty()) {
                    if (wrapAt > 0) {
                        line.resize(wrapAt);
                        k = wrapNext;
                    }
                    break;
                }
                line.push_back({&g, kern, isSpace(c)});
                x += kern + g.advance;
                previous = g.index;
            }
            // The next line begins after the spaces at the wrap.
            while (k < end && isSpace(chars[k])) ++k;
            lines.push_back(std::move(line));
            begin = k;
        } while (begin < end);
        i = end + 1;
    }

    const float fieldUnit = unit / atlas.fieldScale();  // layout units per field pixel
    const float texW = float(atlas.texture().width()), texH = float(atlas.texture().height());
    const float top = rect.y + rect.height;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const float lineTop = top - float(l) * size;
        if (lineTop <= rect.y) break;
        std::vector<Placed>& line = lines[l];
        std::size_t shown = line.size();
        while (shown > 0 && line[shown - 1].space) --shown;
        float width = 0;
        for (std::size_t g = 0; g < shown; ++g) width += line[g].kerning + line[g].glyph->advance;
        float pen = rect.x;
        if (align == TextAlign::Center) pen += (rect.width - width * unit) * 0.5f;
        if (align == TextAlign::Right) pen += rect.width - width * unit;
        float baseline = lineTop - float(font.ascender()) * unit;
        if (wholeBaselines) baseline = std::round(baseline);
        for (const Placed& p : line) {
            pen += p.kerning * unit;
            const GlyphAtlas::Glyph& g = *p.glyph;
            if (g.texWidth > 0)
                quads.push_back({pen + g.left * fieldUnit, baseline + g.bottom * fieldUnit, pen + g.right * fieldUnit,
                                 baseline + g.top * fieldUnit, float(g.texX) / texW, float(g.texY) / texH,
                                 float(g.texX + g.texWidth) / texW, float(g.texY + g.texHeight) / texH});
            pen += g.advance * unit;
        }
    }
    return quads;
}

}  // namespace halocast
