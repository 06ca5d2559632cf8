#include "image/BitmapFont.h"

#include <gtest/gtest.h>

#include "image/Frame.h"

#include <memory>
#include <vector>

namespace {

// A strip of width x height: row 0 holds the marker 9 at the given columns (else 1, so pixel
// (1, 0) names transparent colour 1 unless it is a marker); pixel (x, y) below is 10 * y + x % 10.
std::unique_ptr<TFrame> makeStrip(int32_t width, int32_t height, const std::vector<int> &markers)
{
    auto strip = std::make_unique<TFrame>();
    EXPECT_TRUE(strip->resize(width, height));
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i / 2), uint8_t(255 - i), 0};
    strip->setPalette(&table, fpsOverrideBackup);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            strip->setPixel(x, y, uint8_t(y == 0 ? 1 : 10 * y + x % 10));
    for (int x : markers)
        strip->setPixel(x, 0, 9);
    return strip;
}

// The columns [first, last] of rows 1.. of the strip, as the glyph should hold them.
std::vector<int> stripColumns(const TFrame &strip, int first, int last)
{
    std::vector<int> pixels;
    for (int32_t y = 1; y < strip.height(); ++y)
        for (int x = first; x <= last; ++x)
            pixels.push_back(strip.getPixel(x, y));
    return pixels;
}

std::vector<int> pixelsOf(const TFrame &frame)
{
    std::vector<int> pixels;
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            pixels.push_back(frame.getPixel(x, y));
    return pixels;
}

TEST(BitmapFontTest, GlyphsAreCutBetweenMarkers)
{
    struct {
        const char *name;
        int32_t width;
        std::vector<int> markers;
        std::vector<std::pair<int, int>> glyphColumns; // first, last
        int transparent;
    } cases[] = {
        {"markers at 0, 4 and 7", 10, {0, 4, 7}, {{1, 3}, {5, 6}, {8, 9}}, 1},
        // The last glyph runs to the last column without an end marker.
        {"no end marker", 6, {0, 3}, {{1, 2}, {4, 5}}, 1},
        // A marker right after another makes the next glyph one column wide anyway.
        {"adjacent markers", 8, {0, 2, 3, 5}, {{1, 1}, {3, 4}, {6, 7}}, 1},
        // Pixel (1, 0) a marker: the first glyph is empty and the transparent colour is the
        // marker's.
        {"empty first glyph", 5, {0, 1, 3}, {{1, 0}, {2, 2}, {4, 4}}, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto strip = makeStrip(c.width, 10, c.markers);
        TBitmapFont font(QStringLiteral("test.bmp"), *strip, nullptr);
        EXPECT_EQ(font.name(), QStringLiteral("test.bmp"));
        EXPECT_EQ(font.height(), 9);
        EXPECT_EQ(font.transparentColor(), c.transparent);
        EXPECT_FALSE(font.isAlphaEnabled());
        ASSERT_EQ(font.getCharCount(), int32_t(c.glyphColumns.size()));
        ASSERT_NE(font.RGBTable(), nullptr);
        EXPECT_EQ((*font.RGBTable())[200], strip->getRgbTableEntry(200));
        for (size_t i = 0; i < c.glyphColumns.size(); ++i) {
            SCOPED_TRACE(i);
            TFrame *glyph = nullptr;
            TFrame *alpha = nullptr;
            ASSERT_TRUE(font.getChar(uint8_t(33 + i), glyph, alpha));
            EXPECT_EQ(alpha, nullptr);
            const auto [first, last] = c.glyphColumns[i];
            EXPECT_EQ(glyph->width(), last - first + 1);
            EXPECT_EQ(glyph->height(), 9);
            EXPECT_EQ(pixelsOf(*glyph), stripColumns(*strip, first, last));
            EXPECT_EQ(glyph->getRgbTableEntry(77), strip->getRgbTableEntry(77));
        }
    }
}

TEST(BitmapFontTest, StripsOfOneRowGiveNoGlyphs)
{
    auto strip = makeStrip(12, 1, {0, 5});
    TBitmapFont font(QStringLiteral("flat"), *strip, nullptr);
    EXPECT_EQ(font.getCharCount(), 0);
    EXPECT_EQ(font.transparentColor(), -1);
    EXPECT_EQ(font.RGBTable(), nullptr);
    TFrame *glyph = nullptr;
    TFrame *alpha = nullptr;
    EXPECT_FALSE(font.getChar('!', glyph, alpha));
    // Cutting again replaces the glyphs of an earlier strip.
    auto full = makeStrip(6, 3, {0, 3});
    font.setData(*full, nullptr);
    EXPECT_EQ(font.getCharCount(), 2);
    font.setData(*strip, nullptr);
    EXPECT_EQ(font.getCharCount(), 0);
    EXPECT_EQ(font.RGBTable(), nullptr);
}

TEST(BitmapFontTest, AlphaStripIsCutWithTheSameColumns)
{
    auto strip = makeStrip(10, 4, {0, 4, 7});
    auto alpha = std::make_unique<TFrame>();
    ASSERT_TRUE(alpha->resize(10, 4));
    alpha->setGrayPalette(8);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 10; ++x)
            alpha->setPixel(x, y, uint8_t(x * 25 + y));
    TBitmapFont font(QString(), *strip, alpha.get());
    ASSERT_TRUE(font.isAlphaEnabled());
    ASSERT_NE(font.AlphaTable(), nullptr);
    EXPECT_EQ((*font.AlphaTable())[128], 128);
    TFrame *glyph = nullptr;
    TFrame *alphaGlyph = nullptr;
    ASSERT_TRUE(font.getChar('"', glyph, alphaGlyph));
    ASSERT_NE(alphaGlyph, nullptr);
    EXPECT_EQ(pixelsOf(*alphaGlyph), stripColumns(*alpha, 5, 6));
}

TEST(BitmapFontTest, LowerCaseFallsBackToUpperCaseAndWidthsAddSpacing)
{
    // Glyphs "!" .. "Z" (58 of them), each 2 columns wide except "A", 3 wide.
    std::vector<int> markers{0};
    int x = 0;
    for (int code = 33; code <= 'Z'; ++code) {
        x += code == 'A' ? 4 : 3;
        markers.push_back(x);
    }
    auto strip = makeStrip(x + 1, 5, markers);
    TBitmapFont font(QString(), *strip, nullptr);
    ASSERT_EQ(font.getCharCount(), 'Z' - 32);
    TFrame *glyph = nullptr;
    TFrame *alpha = nullptr;
    ASSERT_TRUE(font.getChar('a', glyph, alpha));
    TFrame *upper = nullptr;
    ASSERT_TRUE(font.getChar('A', upper, alpha));
    EXPECT_EQ(glyph, upper);
    EXPECT_EQ(glyph->width(), 3);
    EXPECT_FALSE(font.getChar('~', glyph, alpha));
    EXPECT_FALSE(font.getChar(' ', glyph, alpha));

    font.setSpaceWidth(4);
    font.setKerning(1);
    struct {
        const char *text;
        int width;
    } widths[] = {
        {"", 0},
        {"A", 4},           // 3 + kerning
        {"aB", 4 + 3},      // lower case through the upper-case glyph
        {"A B", 4 + 4 + 3}, // a space adds the space width only
        {"~", 4},           // no glyph: a space-wide gap
    };
    for (const auto &w : widths)
        EXPECT_EQ(font.getTextWidth(QString::fromLatin1(w.text)), w.width) << w.text;
}

} // namespace
