// Text layout over the UI font's glyph atlas, without GL: UTF-8 decoding, advances,
// lines, wrapping, alignment, clipping to the rectangle and the atlas's growth. Expected
// positions come from DejaVu Sans's own tables, read by the test (FontTables.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "platform/gpu/Font.h"
#include "platform/gpu/GlyphAtlas.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/TextLayout.h"
#include "support/FontTables.h"

namespace halocast {
namespace {

// Input is given as raw bytes and output as code points, so the cases do not depend on the
// encoding of the source file. Some byte strings are split in two because a hex escape takes in
// every hex digit that follows: "\x80b" would be read as one escape.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u32string expected;
};

class DecodeUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(DecodeUtf8Test, CodePoints) { EXPECT_EQ(decodeUtf8(GetParam().bytes), GetParam().expected); }

// Well-formed sequences and the replacements of the Unicode Standard's table of
// well-formed UTF-8 (one U+FFFD per maximal part of a cut-short sequence).
INSTANTIATE_TEST_SUITE_P(Sequences, DecodeUtf8Test,
                         ::testing::Values(Utf8Case{"Ascii", "Hi 3!", U"Hi 3!"},
                                           Utf8Case{"TwoBytes", "caf\xC3\xA9", U"caf\u00E9"},
                                           Utf8Case{"ThreeBytes", "\xE2\x82\xAC", U"\u20AC"},
                                           Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", U"\U0001F600"},
                                           Utf8Case{"StrayContinuation",
                                                    "a\x80"
                                                    "b",
                                                    U"a\uFFFD"
                                                    "b"},
                                           Utf8Case{"CutShortAtTheEnd", "a\xE2\x82", U"a\uFFFD"},
                                           Utf8Case{"CutShortByALetter",
                                                    "\xE2\x82"
                                                    "A",
                                                    U"\uFFFD"
                                                    "A"},
                                           Utf8Case{"OverlongTwoBytes", "\xC0\xAF", U"\uFFFD\uFFFD"},
                                           Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
                                           Utf8Case{"Surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
                                           Utf8Case{"BeyondU10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
                                           Utf8Case{"LastCodePoint", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
                                           Utf8Case{"InvalidLeadByte",
                                                    "\xFF"
                                                    "a",
                                                    U"\uFFFD"
                                                    "a"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Lays text out with an atlas shared by the suite and compares it with font_tables values read
// separately from the same font file, so the expectations do not come from the code under test.
// Glyphs placed by one test stay in the atlas for the next; texture coordinates are therefore
// compared only with others from the same test, never with fixed numbers.
class TextLayoutTest : public ::testing::Test {
protected:
    // gtest runs this once per suite, so the font is loaded once rather than for each test.
    // TextAlignTest inherits it and is a suite of its own, so it builds a fresh atlas in the same
    // static pointer after this suite has released its own.
    static void SetUpTestSuite() { atlas_ = std::make_unique<GlyphAtlas>(Font::load(Font::systemUiFontPath())); }
    static void TearDownTestSuite() { atlas_.reset(); }

    // Leaves baselines unrounded unless whole is set, so that most tests can expect exact
    // fractional positions.
    static std::vector<GlyphQuad> layout(const Rect& r, const std::string& text, float size,
                                         TextAlign align = TextAlign::Left, bool whole = false) {
        return layoutText(*atlas_, r, text, size, align, whole);
    }
    // Layout units per font unit at `size`.
    double unit(float size) const { return size / double(tables_.lineHeight()); }

    static std::unique_ptr<GlyphAtlas> atlas_;
    test::FontTables tables_{Font::systemUiFontPath()};
};

std::unique_ptr<GlyphAtlas> TextLayoutTest::atlas_;

TEST_F(TextLayoutTest, TheFontReadsAsItsTablesSay) {
    const Font& font = atlas_->font();
    EXPECT_EQ(font.unitsPerEm(), tables_.unitsPerEm);
    EXPECT_EQ(font.ascender(), tables_.ascender);
    EXPECT_EQ(font.descender(), tables_.descender);
    EXPECT_EQ(font.lineGap(), tables_.lineGap);
    for (char32_t c : {U'H', U'I', U'o', U' ', U'\u00E9'}) {
        EXPECT_EQ(font.glyphIndex(c), tables_.glyph(c)) << char(c);
        EXPECT_EQ(font.advance(font.glyphIndex(c)), tables_.advance(c)) << char(c);
    }
}

TEST_F(TextLayoutTest, GlyphsFollowEachOtherByTheirAdvances) {
    const float size = 30;
    const auto q = layout({10, 0, 500, 40}, "IIII", size);
    // The quads show the same glyph, so whatever offset lies between the pen and a quad's left
    // edge cancels in the differences below, leaving the advance alone.
    ASSERT_EQ(q.size(), 4u);
    for (std::size_t i = 1; i < q.size(); ++i) {
        EXPECT_NEAR(q[i].x0 - q[i - 1].x0, tables_.advance(U'I') * unit(size), 1e-3);
        EXPECT_FLOAT_EQ(q[i].y0, q[0].y0);
        EXPECT_FLOAT_EQ(q[i].u0, q[0].u0) << "one glyph, one field";
    }
    // A space moves the pen by its own advance and draws nothing.
    const auto spaced = layout({10, 0, 500, 40}, "I I", size);
    // Three characters give two quads, so quad indices do not match character indices once a text
    // holds spaces.
    ASSERT_EQ(spaced.size(), 2u);
    EXPECT_NEAR(spaced[1].x0 - spaced[0].x0, (tables_.advance(U'I') + tables_.advance(U' ')) * unit(size), 1e-3);
    // Kerning: DejaVu Sans tucks V under A's arm.
    const auto kerned = layout({10, 0, 500, 40}, "AV", size);
    const auto apart = layout({10, 0, 500, 40}, "A V", size);
    ASSERT_EQ(kerned.size(), 2u);
    // Asks for at least one whole unit less than A's advance, far more than rounding could account
    // for.
    EXPECT_LT(kerned[1].x0 - kerned[0].x0, tables_.advance(U'A') * unit(size) - 1.0);
    // With a space between them the letters are the plain sum of advances apart again, so the
    // tightening above belongs to the pair AV.
    EXPECT_NEAR(apart[1].x0 - apart[0].x0, (tables_.advance(U'A') + tables_.advance(U' ')) * unit(size), 1e-3);
}

TEST_F(TextLayoutTest, LinesAreSizeApartFromTheTopDown) {
    const float size = 20;
    const Rect r{0, 0, 300, 100};
    const auto q = layout(r, "I\nI\n\nI", size);
    // Four lines but three quads: the empty line draws nothing, yet still takes up its height.
    ASSERT_EQ(q.size(), 3u);
    // The y axis points up, so a later line has the smaller y0.
    EXPECT_NEAR(q[0].y0 - q[1].y0, size, 1e-3);
    EXPECT_NEAR(q[1].y0 - q[2].y0, 2 * size, 1e-3) << "an empty line between";
    EXPECT_FLOAT_EQ(q[1].x0, q[0].x0);
    // The capital stands on the baseline, ascender below the top: the field's box
    // holds the glyph's box (0 .. yMax above the baseline).
    const double baseline = r.y + r.height - tables_.ascender * unit(size);
    // These four are inequalities because the quad may reach beyond the outline on every side. At
    // size 20 the baseline lies at about 84 of the 100 units.
    EXPECT_LE(q[0].y0, baseline + tables_.box(U'I').yMin * unit(size));
    EXPECT_GE(q[0].y1, baseline + tables_.box(U'I').yMax * unit(size));
    EXPECT_LE(q[0].x0, r.x + tables_.box(U'I').xMin * unit(size));
    EXPECT_GE(q[0].x1, r.x + tables_.box(U'I').xMax * unit(size));
}

TEST_F(TextLayoutTest, LongLinesWrapBetweenWordsAndLongWordsBetweenLetters) {
    const float size = 20;
    const double i = tables_.advance(U'I') * unit(size), space = tables_.advance(U' ') * unit(size);
    // "II II" fits, "II II II" does not.
    const Rect r{5, 0, float(4 * i + space + 0.5), 100};
    const auto q = layout(r, "II II II", size);
    // Quads 0 to 3 are the first two words and 4 and 5 the third. The spaces have no quads,
    // neither the one inside the line nor the one at the break.
    ASSERT_EQ(q.size(), 6u);
    for (int k = 1; k < 4; ++k) EXPECT_FLOAT_EQ(q[k].y0, q[0].y0) << k;
    EXPECT_NEAR(q[4].y0, q[0].y0 - size, 1e-3);
    EXPECT_FLOAT_EQ(q[4].x0, q[0].x0) << "the wrapped line starts at the left edge, without the space";
    EXPECT_NEAR(q[5].x0 - q[4].x0, i, 1e-3);
    // A word wider than the rectangle: as many letters as fit on each line.
    const auto w = layout({5, 0, float(2.5 * i), 100}, "IIIII", size);
    // A width of 2.5 letters holds two, so the five letters fall on three lines as 2, 2 and 1:
    // quads 2 and 4 each begin a new line.
    ASSERT_EQ(w.size(), 5u);
    EXPECT_FLOAT_EQ(w[1].y0, w[0].y0);
    EXPECT_NEAR(w[2].y0, w[0].y0 - size, 1e-3);
    EXPECT_FLOAT_EQ(w[2].x0, w[0].x0);
    EXPECT_NEAR(w[4].y0, w[0].y0 - 2 * size, 1e-3);
}

struct AlignCase {
    const char* name;
    TextAlign align;
    double share;  // of the room left on the line, before the text
};

class TextAlignTest : public TextLayoutTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(TextAlignTest, LinesArePlacedWithinTheWidthByTheirAdvances) {
    const float size = 24;
    const Rect r{7, 0, 200, 100};
    // The left-aligned layout is the reference. Subtracting it removes the rectangle's x of 7 and
    // the glyph's own offset, leaving only the shift made by the alignment.
    const auto left = layout(r, "IH\nI", size);
    // Trailing spaces do not count.
    const auto q = layout(r, "IH  \nI", size, GetParam().align);
    ASSERT_EQ(q.size(), 3u);
    const double first = (tables_.advance(U'I') + tables_.advance(U'H')) * unit(size);
    const double second = tables_.advance(U'I') * unit(size);
    EXPECT_NEAR(q[0].x0 - left[0].x0, GetParam().share * (r.width - first), 1e-3);
    EXPECT_NEAR(q[2].x0 - left[2].x0, GetParam().share * (r.width - second), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Alignments, TextAlignTest,
                         ::testing::Values(AlignCase{"Left", TextAlign::Left, 0.0},
                                           AlignCase{"Center", TextAlign::Center, 0.5},
                                           AlignCase{"Right", TextAlign::Right, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextLayoutTest, LinesThatBeginBelowTheRectangleAreLeftOut) {
    const float size = 10;
    // 1.5 lines high: the second line begins inside, the third at the bottom edge's level.
    EXPECT_EQ(layout({0, 0, 100, 15}, "I\nI\nI", size).size(), 2u);
    // The third line begins 20 below the top, exactly on the bottom edge, and is left out; half a
    // unit more height lets it in. A line that begins inside is kept even if it ends below the
    // edge, as the second one does at height 15.
    EXPECT_EQ(layout({0, 0, 100, 20}, "I\nI\nI", size).size(), 2u);
    EXPECT_EQ(layout({0, 0, 100, 20.5f}, "I\nI\nI", size).size(), 3u);
    // The degenerate inputs, no height, no size and nothing but spaces, give an empty result
    // rather than an error.
    EXPECT_TRUE(layout({0, 0, 100, 0}, "I", size).empty());
    EXPECT_TRUE(layout({0, 0, 100, 20}, "I", 0).empty());
    EXPECT_TRUE(layout({0, 0, 100, 20}, "   ", size).empty());
}

TEST_F(TextLayoutTest, WholeBaselinesKeepTheRowsWhereverTheRectangleLies) {
    const float size = 18;
    const auto exact = layout({0, 0, 100, 40}, "I", size);
    const auto higher = layout({0, 0.3f, 100, 40}, "I", size);
    const auto whole = layout({0, 0, 100, 40}, "I", size, TextAlign::Left, true);
    const auto wholeHigher = layout({0, 0.3f, 100, 40}, "I", size, TextAlign::Left, true);
    ASSERT_EQ(whole.size(), 1u);
    // Without whole baselines the glyph follows the rectangle by the full 0.3.
    EXPECT_NEAR(higher[0].y0 - exact[0].y0, 0.3, 1e-4);
    // Raised by 0.3, the baseline moves from 25.65 to 25.95, and both land on row 26.
    EXPECT_FLOAT_EQ(wholeHigher[0].y0, whole[0].y0) << "0.3 pixels higher: the same rows";
    // The baseline, 40 - ascender * unit = 25.65, lies on row 26.
    const double baseline = 40 - tables_.ascender * unit(size);
    // The whole quad moves with its baseline, here up by about 0.35, and is not stretched to fit
    // the rows.
    EXPECT_NEAR(whole[0].y0 - exact[0].y0, 26 - baseline, 1e-4);
}

TEST_F(TextLayoutTest, CharactersBeyondAsciiAndMissingOnesHaveGlyphs) {
    const auto accented = layout({0, 0, 200, 40}, "\xC3\xA9", 20);  // é
    const auto plain = layout({0, 0, 200, 40}, "e", 20);
    // Two bytes, one quad: layout works on decoded code points, not on bytes.
    ASSERT_EQ(accented.size(), 1u);
    EXPECT_GT(accented[0].y1, plain[0].y1) << "the accent stands above the e";
    // DejaVu Sans has no CJK ideographs: both show the font's missing-glyph box.
    const auto missing = layout({0, 0, 200, 40}, "\xE4\xB8\x80\xE4\xBA\x8C", 20);  // U+4E00 U+4E8C
    ASSERT_EQ(missing.size(), 2u);
    // Equal u0 and v0 mean the same place in the atlas. The last check makes sure that place is
    // not simply the one of the letter e, and needs only one of the two coordinates to differ.
    EXPECT_FLOAT_EQ(missing[0].u0, missing[1].u0);
    EXPECT_FLOAT_EQ(missing[0].v0, missing[1].v0);
    EXPECT_FALSE(missing[0].u0 == plain[0].u0 && missing[0].v0 == plain[0].v0);
}

// Uses an atlas of its own, since the growth has to be measured from a fresh one. The texture
// reference is taken once and read again after the growth, so it must stay valid and show the new
// height.
TEST(GlyphAtlasTest, GrowsForManyGlyphsAndKeepsThePlacedOnes) {
    GlyphAtlas atlas(Font::load(Font::systemUiFontPath()));
    const Texture2D& texture = atlas.texture();
    const int height = texture.height();
    // A copy, not a reference, so it keeps the position the glyph had before the others were
    // added.
    const GlyphAtlas::Glyph first = atlas.glyph(U'I');
    // Collects the glyph's field values row by row from the alpha byte, the last of each texel's
    // four.
    auto texels = [&](const GlyphAtlas::Glyph& g) {
        std::vector<std::uint8_t> alpha;
        for (int y = g.texY; y < g.texY + g.texHeight; ++y)
            for (int x = g.texX; x < g.texX + g.texWidth; ++x) alpha.push_back(texture.image().row(y)[x * 4 + 3]);
        return alpha;
    };
    const auto before = texels(first);
    ASSERT_GT(first.texWidth, 0);
    // Field values above edgeValue lie inside the outline, so an empty or unfilled cell would fail
    // here.
    EXPECT_GT(*std::max_element(before.begin(), before.end()), Font::edgeValue) << "the stem's inside";
    // Clears the mark left by the glyphs placed so far; the next call then answers only for those
    // added below.
    atlas.takeChanged();
    // Greek, Cyrillic and Latin Extended: about 600 glyphs more than the ASCII ones.
    for (char32_t c = 0x100; c < 0x250; ++c) atlas.glyph(c);
    for (char32_t c = 0x391; c < 0x3CA; ++c) atlas.glyph(c);
    for (char32_t c = 0x400; c < 0x4FF; ++c) atlas.glyph(c);
    // The three loops ask for 336, 57 and 255 code points, 648 together.
    EXPECT_TRUE(atlas.takeChanged());
    EXPECT_GT(texture.height(), height);
    // Only the height grows. With the width fixed, a placed glyph can keep its texel position,
    // which the checks below compare along with its texels.
    EXPECT_EQ(texture.width(), GlyphAtlas::width);
    const GlyphAtlas::Glyph& again = atlas.glyph(U'I');
    EXPECT_EQ(again.texX, first.texX);
    EXPECT_EQ(again.texY, first.texY);
    EXPECT_EQ(texels(again), before);
    // Looking up a glyph that is already placed must not mark the texture as changed, or a user of
    // the flag would upload it again for nothing.
    EXPECT_FALSE(atlas.takeChanged()) << "nothing new";
}

TEST(FontTest, AFileThatIsNoFontOrIsMissingIsAClearError) {
    const std::filesystem::path missing = std::filesystem::path(HALOCAST_FIXTURES) / "no-such-font.ttf";
    try {
        Font::load(missing);
        ADD_FAILURE() << "no error";
    } catch (const GpuError& e) {
        EXPECT_NE(std::string(e.what()).find("no-such-font.ttf"), std::string::npos) << e.what();
    }
    const std::string json = "{\"not\": \"a font\"}";
    // The constructor takes the bytes themselves and a name, so bad contents can be tested without
    // a file on disk. An empty buffer must be refused in the same way as bytes that are not a
    // font.
    EXPECT_THROW(Font(std::vector<unsigned char>(json.begin(), json.end()), "scene.json"), GpuError);
    EXPECT_THROW(Font({}, "empty"), GpuError);
}

}  // namespace
}  // namespace halocast
