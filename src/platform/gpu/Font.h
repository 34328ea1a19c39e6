#pragma once
// A TrueType font read from a file: its vertical metrics, its glyphs' advances and
// kerning (all in font units, y up), and a glyph's outline made into a signed distance
// field for drawing at any size. Rasterised by the system's stb_truetype library.
//
// The UI font is DejaVu Sans (Debian's fonts-dejavu-core): uiFontName in a resource
// folder's "fonts/", else systemUiFontPath().
//
// Thread: any; a Font is immutable once loaded and may be shared.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/GpuError.h"

struct stbtt_fontinfo;

namespace halocast {

// A font file that cannot be read or is no TrueType font.
class FontError : public GpuError {
public:
    using GpuError::GpuError;
};

class Font {
public:
    static constexpr const char* uiFontName = "DejaVuSans.ttf";
    // Where Debian's fonts-dejavu-core installs the UI font.
    static std::filesystem::path systemUiFontPath();

    // Reads `file`. Throws FontError naming the file when it cannot be read or holds no
    // TrueType font.
    static std::shared_ptr<const Font> load(const std::filesystem::path& file);
    // A font from the bytes of a font file; `name` is shown in errors (FontError).
    Font(std::vector<unsigned char> data, std::string name);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const std::string& name() const { return name_; }
    int unitsPerEm() const { return unitsPerEm_; }
    // The horizontal header's ascender (up from the baseline), descender (negative: below
    // it) and line gap; a line of text is ascender - descender + lineGap high.
    int ascender() const { return ascender_; }
    int descender() const { return descender_; }
    int lineGap() const { return lineGap_; }
    int lineHeight() const { return ascender_ - descender_ + lineGap_; }

    // The glyph of a Unicode code point; 0 (the font's missing-glyph box) when it has none.
    int glyphIndex(char32_t codepoint) const;
    // How far the pen moves after `glyph`.
    int advance(int glyph) const;
    // The adjustment of the pen between `left` and `right` (negative: closer).
    int kerning(int left, int right) const;

    // A glyph's signed distance field at `scale` field pixels per font unit. Pixel (x, y)
    // (rows top first) holds the distance from the pixel's centre to the outline, in
    // field pixels: edgeValue on the outline, rising by valuePerPixel per pixel inside,
    // falling outside, clamped to 0..255. The field extends `padding` pixels beyond the
    // glyph's box; its top-left corner lies `left` pixels right of the pen and `top`
    // pixels below the baseline (negative: above). Empty for a glyph with no outline
    // (a space).
    struct DistanceField {
        int width = 0, height = 0;
        int left = 0, top = 0;
        std::vector<std::uint8_t> values;
    };
    static constexpr int edgeValue = 128;
    DistanceField distanceField(int glyph, float scale, int padding, float valuePerPixel) const;

private:
    std::vector<unsigned char> data_;
    std::string name_;
    std::unique_ptr<stbtt_fontinfo> info_;
    int unitsPerEm_ = 0;
    int ascender_ = 0, descender_ = 0, lineGap_ = 0;
};

}  // namespace halocast
