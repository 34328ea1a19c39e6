#pragma once
// Text laid out as glyph quads of a GlyphAtlas: lines, wrapping, alignment.
//
// Thread: the atlas's (it makes the glyphs the text needs).

#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/GlyphAtlas.h"
#include "platform/gpu/Rect.h"

namespace halocast {

enum class TextAlign { Left, Center, Right };

// One glyph of laid-out text: its quad in the layout's units (y up) and the texture
// coordinates of its field in the atlas (u0, v0 at the quad's lower-left corner).
struct GlyphQuad {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

// The code points of UTF-8 `text`. What is not well-formed reads as U+FFFD, one for
// each maximal part of a sequence that was cut short and for each byte that begins
// none (the practice of the Unicode Standard and of WHATWG's decoder).
std::u32string decodeUtf8(std::string_view text);

// Lays `text` (UTF-8) out in `rect` from its top-left corner down, in lines `size` high:
// the font's ascender - descender + lineGap fills a line, so the first baseline lies
// ascender * size / lineHeight below the top. '\n' starts a new line; a line longer than
// the rectangle is wide wraps at the last space that fits (the spaces at the wrap are
// dropped), a word wider than the rectangle between characters. Each line is aligned
// within the rectangle by its advance width without trailing spaces. Lines whose top is
// not above the rectangle's bottom are left out; a line that begins inside it is laid
// out whole. With `wholeBaselines` every baseline is rounded to a whole unit (screen
// pixels: the same rows for the same text wherever it is drawn).
std::vector<GlyphQuad> layoutText(GlyphAtlas& atlas, const Rect& rect, std::string_view text, float size,
                                  TextAlign align, bool wholeBaselines);

}  // namespace halocast
