#pragma once
// Rectangles of the GPU layer. Both have their origin at the lower-left corner, y up,
// as GL and Image do.

namespace halocast {

// Whole pixels: read-back regions.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Pixels or fractions, as the using function says: screen-space UI rectangles (pixels)
// and viewport rectangles (fractions of the target).
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

}  // namespace halocast
