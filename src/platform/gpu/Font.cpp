/*
 * Loads a TrueType font and answers glyph metrics and distance fields through stb_truetype.
 * Loading turns a failed read into a FontError, and the constructor parses the bytes and checks
 * the metrics before any other method can run. Metrics are in font units, while distance fields
 * are in pixels at the given scale. The parsed info points into data_, so those bytes must stay in
 * place as long as the font is used.
 */
#include "platform/gpu/Font.h"

// The declarations only: the implementation is the system's libstb.
#include <stb/stb_truetype.h>

#include <cmath>
#include <cstring>

#include "platform/os/Files.h"

namespace halocast {

namespace {
// Far more than any font's glyph outlines need (DejaVu Sans is 0.76 MB).
constexpr std::uint64_t maxFontBytes = 64ull << 20;
}  // namespace

std::filesystem::path Font::systemUiFontPath() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

std::shared_ptr<const Font> Font::load(const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readRegularFile(file, maxFontBytes);
    } catch (const FileError& e) {
        throw FontError(e.what());
    }
    return std::make_shared<const Font>(std::vector<unsigned char>(bytes.begin(), bytes.end()), file.string());
}

Font::Font(std::vector<unsigned char> data, std::string name)
    : data_(std::move(data)), name_(std::move(name)), info_(std::make_unique<stbtt_fontinfo>()) {
    // The file's first font: a TrueType file is one; a collection is several.
    const int offset = data_.size() >= 12 ? stbtt_GetFontOffsetForIndex(data_.data(), 0) : -1;
    // A negative offset stands for data under 12 bytes as well as for data in which no font was
    // found.
    if (offset < 0 || !stbtt_InitFont(info_.get(), data_.data(), offset))
        throw FontError("'" + name_ + "' is not a TrueType font");
    // The scale for an em of one pixel is 1 / unitsPerEm, so its inverse gives the units back;
    // rounding removes the float error, as in 2047.9999 to 2048.
    unitsPerEm_ = int(std::lround(1.0 / stbtt_ScaleForMappingEmToPixels(info_.get(), 1.f)));
    stbtt_GetFontVMetrics(info_.get(), &ascender_, &descender_, &lineGap_);
    if (unitsPerEm_ <= 0 || lineHeight() <= 0) throw FontError("'" + name_ + "' has no usable line height");
}

Font::~Font() = default;

// Gives 0, the font's missing-glyph entry, for a character it does not have.
int Font::glyphIndex(char32_t codepoint) const { return stbtt_FindGlyphIndex(info_.get(), int(codepoint)); }

int Font::advance(int glyph) const {
    int advance = 0, leftBearing = 0;
    stbtt_GetGlyphHMetrics(info_.get(), glyph, &advance, &leftBearing);
    return advance;
}

int Font::kerning(int left, int right) const { return stbtt_GetGlyphKernAdvance(info_.get(), left, right); }

Font::DistanceField Font::distanceField(int glyph, float scale, int padding, float valuePerPixel) const {
    DistanceField field;
    unsigned char* values = stbtt_GetGlyphSDF(info_.get(), scale, glyph, padding, edgeValue, valuePerPixel,
                                              &field.width, &field.height, &field.left, &field.top);
    // A glyph without an outline, such as the space, has no field; the caller gets an empty one.
    if (!values) return {};
    field.values.assign(values, values + std::size_t(field.width) * std::size_t(field.height));
    // The buffer belongs to stb, so it is copied first and then released by stb's own function.
    stbtt_FreeSDF(values, nullptr);
    return field;
}

}  // namespace halocast
