#pragma once
// The built-in bitmap font for UI text: printable ASCII (32..126) as 5x7 glyphs in
// 6x8 cells (one column and one row of spacing), 9 pixels from line to line. Other
// characters draw as '?'. Baked into the program; no font files.
//
// The atlas is 16 x 6 cells (96 x 48 texels), character c in cell (c - 32) % 16,
// row (c - 32) / 16 from the top; texel (0, 0) is the atlas' lower-left corner.

namespace halocast {

struct BitmapFont {
    static constexpr int glyphWidth = 5;
    static constexpr int glyphHeight = 7;
    static constexpr int cellWidth = 6;
    static constexpr int cellHeight = 8;
    static constexpr int advance = 6;
    static constexpr int lineHeight = 9;
    static constexpr int columns = 16;
    static constexpr int rows = 6;
    static constexpr int atlasWidth = columns * cellWidth;
    static constexpr int atlasHeight = rows * cellHeight;

    // Whether pixel (x, y) of a glyph is set; x 0..4 from the left, y 0..6 from the top.
    static bool glyphPixel(char c, int x, int y);
    // Whether atlas texel (x, y) is set (origin lower-left).
    static bool atlasTexel(int x, int y);

    // Texture coordinates of a character's cell in the atlas (v0 bottom, v1 top).
    struct Cell {
        float u0, v0, u1, v1;
    };
    static Cell cell(char c);
};

}  // namespace halocast
