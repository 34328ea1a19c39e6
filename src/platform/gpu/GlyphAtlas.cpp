/*
 * Packs a font's distance fields into a single texture on demand. A lookup goes from code point to
 * glyph index to stored glyph, and only an index not seen before reaches make(), which asks the
 * Font for the field, gets a spot from place() and copies the field into alpha. place() fills
 * horizontal shelves from the bottom row up and grows the texture when a shelf passes its top. The
 * missing-glyph box must be made first, because later glyphs that find no room borrow its texels.
 */
#include "platform/gpu/GlyphAtlas.h"

#include <algorithm>
#include <cstring>

namespace halocast {

namespace {
// Between neighbouring fields, so that filtering at a quad's edge reads nothing of the
// next glyph.
constexpr int gap = 1;

// Alpha 0 reads as far outside an outline, so unused texels and the gaps draw nothing.
Image emptyAtlas(int width, int height) {
    Image image(width, height, PixelFormat::RGBA8);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = 255;
        image.pixels[i + 3] = 0;
    }
    return image;
}
}  // namespace

GlyphAtlas::GlyphAtlas(std::shared_ptr<const Font> font)
    : font_(std::move(font)), texture_(std::make_shared<Texture2D>(emptyAtlas(width, 512), ColorSpace::Linear)) {
    texture_->setFilterMode(FilterMode::Bilinear);
    texture_->setWrapMode(WrapMode::Clamp);
    missing_ = &make(0);
    for (char32_t c = 32; c < 127; ++c) glyph(c);
}

const GlyphAtlas::Glyph& GlyphAtlas::glyph(char32_t codepoint) {
    if (auto it = byCodepoint_.find(codepoint); it != byCodepoint_.end()) return *it->second;
    const int index = font_->glyphIndex(codepoint);
    // Code points that share an index share one glyph. Pointers into byIndex_ survive its
    // rehashing, as unordered_map does not move its elements.
    auto known = byIndex_.find(index);
    const Glyph& g = known != byIndex_.end() ? known->second : make(index);
    byCodepoint_.emplace(codepoint, &g);
    return g;
}

const GlyphAtlas::Glyph& GlyphAtlas::make(int index) {
    Glyph g;
    g.index = index;
    g.advance = float(font_->advance(index));
    // valuePerPixel is 128 / 6, so the value falls from 128 on the outline to 0 exactly at the
    // padding's 6 pixels.
    const Font::DistanceField field = font_->distanceField(index, fieldScale(), padding, valuePerPixel);
    if (field.width > 0 && field.height > 0) {
        int x = 0, y = 0;
        if (!place(field.width + gap, field.height + gap, x, y)) {
            // No room left: the missing-glyph box's texels, with this glyph's advance.
            Glyph box = missing_ ? *missing_ : Glyph{};
            box.index = index;
            box.advance = g.advance;
            return byIndex_.emplace(index, box).first->second;
        }
        Image& image = texture_->image();
        // Field rows run top first; the texture's bottom first.
        for (int r = 0; r < field.height; ++r) {
            std::uint8_t* out = image.row(y + field.height - 1 - r) + std::size_t(x) * 4;
            const std::uint8_t* in = field.values.data() + std::size_t(r) * std::size_t(field.width);
            for (int c = 0; c < field.width; ++c) out[std::size_t(c) * 4 + 3] = in[c];
        }
        g.left = float(field.left);
        g.right = float(field.left + field.width);
        // The sign flips from y down to y up: a field with top -30 and height 40 gets top 30 and
        // bottom -10.
        g.top = float(-field.top);
        g.bottom = float(-field.top - field.height);
        g.texX = x;
        g.texY = y;
        g.texWidth = field.width;
        g.texHeight = field.height;
        changed_ = true;
    }
    return byIndex_.emplace(index, g).first->second;
}

bool GlyphAtlas::place(int w, int h, int& x, int& y) {
    if (w > width) return false;
    if (shelfX_ + w > width) {
        shelfY_ += shelfHeight_;
        shelfX_ = 0;
        shelfHeight_ = 0;
    }
    const int height = texture_->height();
    // A block taller than its shelf raises the whole shelf, so the larger of the two heights must
    // fit.
    if (shelfY_ + std::max(h, shelfHeight_) > height) {
        int grown = height;
        while (shelfY_ + std::max(h, shelfHeight_) > grown && grown < maxHeight) grown *= 2;
        if (shelfY_ + std::max(h, shelfHeight_) > grown) return false;
        Image bigger = emptyAtlas(width, grown);
        // The width is unchanged, so the old pixels are a prefix of the new image and placed
        // glyphs keep their coordinates.
        std::memcpy(bigger.pixels.data(), texture_->image().pixels.data(), texture_->image().pixels.size());
        texture_->setImage(std::move(bigger));
    }
    x = shelfX_;
    y = shelfY_;
    shelfX_ += w;
    shelfHeight_ = std::max(shelfHeight_, h);
    return true;
}

bool GlyphAtlas::takeChanged() {
    const bool changed = changed_;
    changed_ = false;
    return changed;
}

}  // namespace halocast
