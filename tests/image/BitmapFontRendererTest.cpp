/*
 * Draws short texts with tiny hand-made fonts and compares the pixels with rows of characters or
 * computed colour words. makeStrip paints glyph rows into an indexed strip, TBitmapFont cuts it
 * into glyphs, and TBitmapFontRenderer sets them either into new indexed frames or into a 32-bit
 * bitmap. rowsOf reads a frame back in makeStrip's notation, and paletteWord gives the 32-bit
 * value expected for an index. Spacing is set on the font before measuring or drawing, since
 * widths and line positions depend on it.
 */
#include "image/BitmapFontRenderer.h"

#include <gtest/gtest.h>

#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/BitmapFont.h"
#include "image/Frame.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// A font strip of glyphs given as rows of characters (each glyph its rows, top first): '.' is
// the transparent colour 0, a digit d is colour index d. Glyphs follow each other from "!" on,
// separated by marker 9; entry i of the palette is (10 i, i, 255 - i).

std::unique_ptr<TFrame> makeStrip(const std::vector<std::vector<std::string>> &glyphs, int32_t height)
{
    // One column for the opening marker, then each glyph's columns plus one separator. Glyphs 2, 1
    // and 3 wide give 1 + 3 + 2 + 4 = 10, with markers in columns 0, 3, 5 and 9.
    int32_t width = 1;
    for (const auto &g : glyphs)
        width += int32_t(g.front().size()) + 1;
    auto strip = std::make_unique<TFrame>();
    EXPECT_TRUE(strip->resize(width, height + 1));
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i * 10), uint8_t(i), uint8_t(255 - i), 0};
    strip->setPalette(&table, fpsOverrideBackup);
    // Clearing first leaves pixel (1, 0) at 0, which makes 0 the font's transparent colour.
    strip->fill(0);
    strip->setPixel(0, 0, 9);
    int32_t x = 1;
    for (const auto &g : glyphs) {
        for (int32_t y = 0; y < height; ++y)
            for (size_t c = 0; c < g.front().size(); ++c)
                strip->setPixel(x + int32_t(c), y + 1, uint8_t(g[size_t(y)][c] == '.' ? 0 : g[size_t(y)][c] - '0'));
        x += int32_t(g.front().size());
        if (x < width)
            strip->setPixel(x, 0, 9);
        ++x;
    }
    return strip;
}

// "!" is 2 x 2 of colour 1 and 2, the double quote 1 x 2 of colour 3, "#" 3 x 2 with holes.
std::unique_ptr<TBitmapFont> makeFont()
{
    auto strip = makeStrip({{"12", "21"}, {"3", "3"}, {"4.4", ".4."}}, 2);
    return std::make_unique<TBitmapFont>(QStringLiteral("small"), *strip, nullptr);
}

std::vector<std::string> rowsOf(const TFrame &frame)
{
    std::vector<std::string> rows;
    for (int32_t y = 0; y < frame.height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < frame.width(); ++x) {
            const uint8_t p = frame.getPixel(x, y);
            row += p == 0 ? '.' : char('0' + p);
        }
        rows.push_back(row);
    }
    return rows;
}

// Opaque 0xAARRGGBB word for a makeStrip palette entry. Red is masked to 8 bits because the
// table's red byte wraps in the same way from index 26 on (260 becomes 4). Index 5 gives 50, 5,
// 250, hence 0xFF3205FA.
uint32_t paletteWord(int index)
{
    return 0xFF000000u | (uint32_t(index * 10 & 0xFF) << 16) | (uint32_t(index) << 8) | uint32_t(255 - index);
}

class BitmapFontRendererTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so the error texts looked up with getTextValue are
    // loaded before they are compared.
    void SetUp() override { initializeTextTable(); }
};

TEST_F(BitmapFontRendererTest, TextFramesPlaceEachLineByItsAlignment)
{
    auto font = makeFont();
    font->setSpaceWidth(1);
    font->setLineDistance(1);
    // The last line is a glyph of 1 column and a space of 1, so it takes 2 of the 5 columns. Right
    // alignment starts it at 5 - 2 = 3, with the trailing space still counted, and centring at (5
    // - 2) / 2 = 1, rounded down.
    const QStringList lines{QStringLiteral("!#"), QString(), QStringLiteral("\" ")};
    struct {
        TAlignment align;
        std::vector<std::string> rows;
    } cases[] = {
        // 5 wide (2 + 3), 2 + 1 + 2 + 1 + 2 high; the empty line still takes its height.
        {taLeftJustify, {"124.4", "21.4.", ".....", ".....", ".....", ".....", "3....", "3...."}},
        {taRightJustify, {"124.4", "21.4.", ".....", ".....", ".....", ".....", "...3.", "...3."}},
        {taCenter, {"124.4", "21.4.", ".....", ".....", ".....", ".....", ".3...", ".3..."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.align));
        std::unique_ptr<TFrame> color;
        std::unique_ptr<TFrame> alpha;
        ASSERT_EQ(TBitmapFontRenderer::createTextFrames(*font, color, alpha, lines, c.align), QString());
        ASSERT_NE(color, nullptr);
        EXPECT_EQ(alpha, nullptr);
        EXPECT_EQ(rowsOf(*color), c.rows);
        EXPECT_EQ(color->getRgbTableEntry(4), (*font->RGBTable())[4]);
        EXPECT_EQ(color->getBackupRgbTablePtr()->at(4), (*font->RGBTable())[4]);
    }
    EXPECT_EQ(TBitmapFontRenderer::getTextWidth(*font, lines), 5);
    EXPECT_EQ(TBitmapFontRenderer::getTextHeight(*font, lines), 8);
    // No lines means no distances either: 2 pixels a line plus 1 between lines would otherwise
    // give 0 - 1 = -1.
    EXPECT_EQ(TBitmapFontRenderer::getTextHeight(*font, {}), 0);
}

TEST_F(BitmapFontRendererTest, AlphaFontsGetAnAlphaFrameWithTheGreyTable)
{
    auto strip = makeStrip({{"11", "11"}, {"2", "2"}}, 2);
    TFrame alphaStrip;
    ASSERT_TRUE(alphaStrip.resize(strip->width(), strip->height()));
    alphaStrip.setGrayPalette(8);
    // Each value encodes its own position: with fewer than 10 columns, 100 + x + 10 y is unique,
    // so a wrong source column or row shows up in the number.
    for (int32_t y = 0; y < alphaStrip.height(); ++y)
        for (int32_t x = 0; x < alphaStrip.width(); ++x)
            alphaStrip.setPixel(x, y, uint8_t(100 + x + 10 * y));
    TBitmapFont font(QString(), *strip, &alphaStrip);
    ASSERT_TRUE(font.isAlphaEnabled());
    std::unique_ptr<TFrame> color;
    std::unique_ptr<TFrame> alpha;
    ASSERT_EQ(TBitmapFontRenderer::createTextFrames(font, color, alpha, {QStringLiteral("\"!")}, taLeftJustify),
              QString());
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(alpha->width(), 3);
    // The double quote sits in strip column 4, "!" in columns 1-2.
    EXPECT_EQ(alpha->getPixel(0, 0), 114);
    EXPECT_EQ(alpha->getPixel(1, 1), 121);
    EXPECT_EQ(alpha->getPixel(2, 0), 112);
    EXPECT_EQ(alpha->getRgbTableEntry(200).red, (*font.AlphaTable())[200]);
}

TEST_F(BitmapFontRendererTest, TextsTooLargeForABrushMakeNoFrames)
{
    auto font = makeFont();
    // 10,923 "#" glyphs of 3 columns are 32,769 pixels: one too many.
    const QString wide(10923, QLatin1Char('#'));
    const QString fits(10922, QLatin1Char('#'));
    QStringList tall;
    // 2 pixels a line plus a distance of 1: 10,923 lines are 32,768 high, one more is too high.
    font->setLineDistance(1);
    for (int i = 0; i < 10924; ++i)
        tall.append(QStringLiteral("!"));
    // The widest line decides, so the short line before the long one changes nothing. Spaces alone
    // fail here, where no space width has been set; blank text that has a width gets a frame, as
    // CharactersBeyondLatin1HaveNoGlyph shows.
    struct {
        const char *name;
        QStringList text;
        QString error;
    } cases[] = {
        {"too wide", {QStringLiteral("!"), wide}, getTextValue(QStringLiteral("STRING_CONST.0230"))},
        {"too high", tall, getTextValue(QStringLiteral("STRING_CONST.bitmapFont.error.textTooHigh"))},
        {"nothing drawn", {QStringLiteral("   ")}, getTextValue(QStringLiteral("STRING_CONST.022F"))},
        {"widest that fits", {fits}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both pointers start out filled, so the null checks below prove that the call drops old
        // frames: colour on an error, alpha also on success because this font has no alpha.
        auto color = std::make_unique<TFrame>();
        auto alpha = std::make_unique<TFrame>();
        EXPECT_EQ(TBitmapFontRenderer::createTextFrames(*font, color, alpha, c.text, taCenter), c.error);
        EXPECT_EQ(color == nullptr, !c.error.isEmpty());
        EXPECT_EQ(alpha, nullptr);
    }
}

TEST_F(BitmapFontRendererTest, CharactersBeyondLatin1HaveNoGlyph)
{
    auto font = makeFont();
    // Each character without a glyph leaves a gap of the space width, so two of them measure 2 * 7
    // = 14. Cutting the codes to their low byte would instead find "!" and "#" and give 2 + 3 = 5.
    font->setSpaceWidth(7);
    // U+0121 ends in the byte of "!", U+2023 in that of "#".
    const QString text = QString(QChar(0x0121)) + QChar(0x2023);
    TFrame *glyph = nullptr;
    TFrame *alpha = nullptr;
    EXPECT_FALSE(font->getGlyph(QChar(0x0121), glyph, alpha));
    EXPECT_TRUE(font->getGlyph(QChar(0x21), glyph, alpha));
    EXPECT_EQ(font->getTextWidth(text), 14);
    EXPECT_EQ(TBitmapFontRenderer::getTextWidth(*font, {text}), 14);
    std::unique_ptr<TFrame> color;
    std::unique_ptr<TFrame> alphaFrame;
    ASSERT_EQ(TBitmapFontRenderer::createTextFrames(*font, color, alphaFrame, {text}, taLeftJustify), QString());
    EXPECT_EQ(rowsOf(*color), (std::vector<std::string>{"..............", ".............."}));
}

TEST_F(BitmapFontRendererTest, OneLineBlendsGlyphPixelsAndClipsAtTheEdges)
{
    auto font = makeFont();
    font->setSpaceWidth(0);
    font->setKerning(1);
    const uint32_t background = 0x80102030; // half transparent: opaque glyph pixels replace it
    struct {
        const char *name;
        int32_t x, y;
        std::vector<std::string> expected; // '-' background, digits: that palette entry
    } cases[] = {
        {"inside", 1, 1, {"--------", "-12-4-4-", "-21--4--", "--------"}},
        {"cut left and top", -1, -1, {"1--4----", "--------", "--------", "--------"}},
        {"cut right and bottom", 5, 3, {"--------", "--------", "--------", "-----12-"}},
    };
    // Counted from x, "!" covers columns 0 to 1, the kerning 2 and "#" 3 to 5. At (-1, -1) the
    // first column and top row are lost: the "1" of "21" lands in column 0 and the middle of ".4."
    // in column 3. At (5, 3) "#" would start at column 8, past the edge.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TBaseBitmap bitmap;
        ASSERT_TRUE(bitmap.resize(8, 4, false));
        bitmap.fill(TPixel::fromDword(background));
        // "!" (2 columns and the kerning), a space of width 0, then "#".
        TBitmapFontRenderer::renderText(*font, bitmap, QStringLiteral("! #"), c.x, c.y);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                uint32_t pixel = 0;
                bitmap.getPixel(x, y, &pixel);
                const char e = c.expected[size_t(y)][size_t(x)];
                EXPECT_EQ(pixel, e == '-' ? background : paletteWord(e - '0')) << x << "," << y;
            }
    }
}

TEST_F(BitmapFontRendererTest, OneLineTakesAGivenPaletteAndComposesAlphaGlyphs)
{
    auto font = makeFont();
    // A changed copy leaves the font's own table alone. Colour 1 becomes 0xFF010203: the entry's
    // fourth byte is 0, yet the pixel is opaque.
    TRGBTable8 palette = *font->RGBTable();
    palette[1] = TRGBTableEntry{1, 2, 3, 0};
    TBaseBitmap bitmap;
    ASSERT_TRUE(bitmap.resize(2, 2, true));
    TBitmapFontRenderer::renderText(*font, bitmap, QStringLiteral("!"), 0, 0, &palette);
    uint32_t pixel = 0;
    bitmap.getPixel(0, 0, &pixel);
    EXPECT_EQ(pixel, 0xFF010203u);
    bitmap.getPixel(1, 0, &pixel);
    EXPECT_EQ(pixel, paletteWord(2));

    // A half-transparent glyph pixel composes as any other bitmap would compose it.
    auto strip = makeStrip({{"5"}}, 1);
    TFrame alphaStrip;
    ASSERT_TRUE(alphaStrip.resize(strip->width(), strip->height()));
    alphaStrip.setGrayPalette(8);
    alphaStrip.fill(128);
    TBitmapFont alphaFont(QString(), *strip, &alphaStrip);
    TBaseBitmap target;
    TBaseBitmap reference;
    ASSERT_TRUE(target.resize(1, 1, false));
    ASSERT_TRUE(reference.resize(1, 1, false));
    target.fill(TPixel::fromDword(0xFF204060));
    reference.fill(TPixel::fromDword(0xFF204060));
    TBitmapFontRenderer::renderText(alphaFont, target, QStringLiteral("!"), 0, 0);
    // The alpha strip's 128 becomes the top byte 0x80 over the colour of index 5, giving
    // 0x803205FA. The colour bytes are not scaled by alpha beforehand.
    const uint32_t overlay = (paletteWord(5) & 0x00FFFFFFu) | 0x80000000u;
    reference.combinePixels(0, 0, 1, &overlay, 255);
    uint32_t got = 0;
    uint32_t want = 0;
    target.getPixel(0, 0, &got);
    reference.getPixel(0, 0, &want);
    EXPECT_EQ(got, want);
    // Guards against both bitmaps keeping their background, which would also make them equal.
    EXPECT_NE(got, 0xFF204060u);
}

TEST_F(BitmapFontRendererTest, PreviewLinesStartAtThePaddingAndStopAtTheBottom)
{
    auto font = makeFont();
    font->setLineDistance(1);
    const QStringList lines{QStringLiteral("!"), QStringLiteral("\""), QStringLiteral("!")};
    struct {
        TAlignment align;
        int32_t firstColumn;
    } cases[] = {{taLeftJustify, 1}, {taRightJustify, 10 - 2 - 1}, {taCenter, 4}};
    // Centring leaves (10 - 2) / 2 = 4 columns to the left of "!", and right alignment puts the
    // glyph in columns 7 and 8, one padding column before the edge.
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.align));
        TBaseBitmap bitmap;
        // Padding 1, 8 rows: lines start at rows 1 and 4; the third would start at 7 = 8 - 1.
        ASSERT_TRUE(bitmap.resize(10, 8, true));
        TBitmapFontRenderer::renderText(*font, bitmap, 1, lines, c.align);
        uint32_t pixel = 0;
        bitmap.getPixel(c.firstColumn, 1, &pixel);
        EXPECT_EQ(pixel, paletteWord(1));
        bitmap.getPixel(c.firstColumn + 1, 2, &pixel);
        EXPECT_EQ(pixel, paletteWord(1));
        // The count rests on undrawn pixels of the resized bitmap reading as 0. The second line
        // ends at row 5, so a nonzero pixel in row 7 would come from the third.
        int drawnInLastRow = 0;
        for (int32_t x = 0; x < 10; ++x) {
            bitmap.getPixel(x, 7, &pixel);
            drawnInLastRow += pixel != 0;
        }
        EXPECT_EQ(drawnInLastRow, 0);
    }
}

} // namespace
