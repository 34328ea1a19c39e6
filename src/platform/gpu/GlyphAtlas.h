#pragma once
// The glyphs of one Font as signed distance fields in one texture, made as text first
// asks for them (printable ASCII and the missing-glyph box up front).
//
// The texture is RGBA8, linear, white, with the field in alpha (Font::DistanceField:
// Font::edgeValue on the outline, valuePerPixel steps per field pixel). Fields are made
// at fieldLineHeight pixels per line of the font and drawn scaled to any size by the
// "text" shader, which turns the distance into coverage. When a new glyph does not fit,
// the texture doubles its height (up to maxHeight texels; placed glyphs keep their
// texels); past that, new glyphs draw as the missing-glyph box.
//
// Thread: one at a time; CPU-side only (the texture uploads when the UI pass binds it).

#include <memory>
#include <unordered_map>

#include "platform/gpu/Font.h"
#include "platform/gpu/Texture2D.h"

namespace halocast {

class GlyphAtlas {
public:
    static constexpr float fieldLineHeight = 48.f;
    static constexpr int padding = 6;
    static constexpr float valuePerPixel = 128.f / padding;
    static constexpr int width = 512;
    static constexpr int maxHeight = 4096;

    explicit GlyphAtlas(std::shared_ptr<const Font> font);

    struct Glyph {
        int index = 0;      // in the font
        float advance = 0;  // font units
        // The field's box around the pen on the baseline, in field pixels, y up.
        float left = 0, bottom = 0, right = 0, top = 0;
        // Its texels in the texture (origin lower-left); width 0 for a glyph with no outline.
        int texX = 0, texY = 0, texWidth = 0, texHeight = 0;
    };
    // The glyph of `codepoint`, made on first use. The reference stays valid.
    const Glyph& glyph(char32_t codepoint);

    const Font& font() const { return *font_; }
    // Field pixels per font unit.
    float fieldScale() const { return fieldLineHeight / float(font_->lineHeight()); }
    Texture2D& texture() { return *texture_; }
    // Whether glyphs were added since the last call (the texture needs an upload).
    bool takeChanged();

private:
    const Glyph& make(int index);
    // Room for a w x h block: its lower-left texel; false when even the largest texture is full.
    bool place(int w, int h, int& x, int& y);

    std::shared_ptr<const Font> font_;
    std::shared_ptr<Texture2D> texture_;
    std::unordered_map<int, Glyph> byIndex_;
    std::unordered_map<char32_t, const Glyph*> byCodepoint_;
    const Glyph* missing_ = nullptr;
    // The shelf being filled: its bottom row, height, and the next free column.
    int shelfY_ = 0, shelfHeight_ = 0, shelfX_ = 0;
    bool changed_ = true;
};

}  // namespace halocast
