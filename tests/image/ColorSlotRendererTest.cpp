/*
 * Checks the colour bar pixel by pixel against a picture that the test works out for itself. A
 * case fills a zeroed table, the number of shown colours is compared first, and the bar is then
 * drawn into an image larger than the bar, so that drawing outside it is noticed. A second test
 * covers areas too small for full cells. In the cases here the cell width works out as the smaller
 * of 8 and (width - 1) / cells, in whole pixels.
 */
#include "image/ColorSlotRenderer.h"

#include <gtest/gtest.h>

#include <QImage>

#include <functional>

namespace {

constexpr uint32_t background = 0x102030;

TRGBTableEntry entry(uint32_t rgb)
{
    return TRGBTableEntry{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 0};
}

// The results lie between 0x800001 and 0xFFFFFF, so none is black and none can join a trailing run
// of zeroed entries. For i = 128 the product 8421504 wraps to 32897, giving 0x808082.
uint32_t distinct(int i)
{
    return 0x800000u + uint32_t(i) * 0x10101u % 0x7FFFFFu + 1;
}

struct BarCase {
    const char *name;
    std::function<void(TRGBTable8 &)> fill;
    int32_t width;
    int32_t expectedCells;
    // Must not be 0 even where no cell is expected, because the test divides by it.
    int32_t expectedCellWidth;
};

// The bar as drawn: every cell in its colour over rows 0..9, the background everywhere else of the
// width x height area, and the picture outside that area untouched.
TEST(ColorSlotRendererTest, BarShowsTheTableUpToItsTrailingRun)
{
    const BarCase cases[] = {
        {"16 colours then 240 black", [](TRGBTable8 &t) {
             for (int i = 0; i < 16; ++i)
                 t[size_t(i)] = entry(distinct(i));
         }, 512, 16, 8},
        {"256 distinct colours, entry 255 not shown", [](TRGBTable8 &t) {
             // Entry 255 is a trailing run of one, which leaves 255 cells of (512 - 1) / 255 = 2
             // pixels.
             for (int i = 0; i < 256; ++i)
                 t[size_t(i)] = entry(distinct(i));
         }, 512, 255, 2},
        {"all entries equal", [](TRGBTable8 &t) { t.fill(entry(0x445566)); }, 512, 0, 8},
        {"run equal to entry 255 that is not black", [](TRGBTable8 &t) {
             // Entries 1 and 2 equal entry 255 as well, but they come before the last differing
             // entry, 3, so they are shown.
             t.fill(entry(0xFFFFFF));
             t[0] = entry(0x000000);
             t[3] = entry(0x112233);
         }, 512, 4, 8},
        {"cells narrowed to fit", [](TRGBTable8 &t) {
             for (int i = 0; i < 100; ++i)
                 t[size_t(i)] = entry(distinct(i));
         }, 301, 100, 3},
        {"padder differences do not count", [](TRGBTable8 &t) {
             for (int i = 0; i < 5; ++i)
                 t[size_t(i)] = entry(distinct(i));
             // If the padder counted, entry 200 would end the run and 201 cells would be shown.
             t[200].padder = 9;
         }, 64, 5, 8},
    };
    for (const BarCase &c : cases) {
        SCOPED_TRACE(c.name);
        TRGBTable8 table{};
        c.fill(table);
        EXPECT_EQ(TColorSlotRenderer::shownColorCount(table), c.expectedCells);
        const int32_t height = 14;
        // The margin of 5 columns and 3 rows keeps its fill colour unless the renderer leaves its
        // area.
        QImage image(c.width + 5, height + 3, QImage::Format_ARGB32);
        image.fill(0xFFABCDEFu);
        TColorSlotRenderer::renderMinimalTableBar(table, image, background, c.width, height);
        for (int32_t y = 0; y < image.height(); ++y)
            for (int32_t x = 0; x < image.width(); ++x) {
                uint32_t expected = 0xFFABCDEFu;
                if (x < c.width && y < height) {
                    expected = 0xFF000000u | background;
                    const int32_t cell = x / c.expectedCellWidth;
                    if (y < 10 && cell < c.expectedCells) {
                        const TRGBTableEntry &e = table[size_t(cell)];
                        expected = 0xFF000000u | (uint32_t(e.red) << 16) | (uint32_t(e.green) << 8) | e.blue;
                    }
                }
                ASSERT_EQ(image.pixel(x, y), expected) << "x " << x << " y " << y;
            }
    }
}

// A bar lower than the cells, a bar too narrow for even a one-pixel cell, and an empty area.
TEST(ColorSlotRendererTest, SmallAreasAreClipped)
{
    TRGBTable8 table{};
    for (int i = 0; i < 255; ++i)
        table[size_t(i)] = entry(distinct(i));
    QImage image(40, 4, QImage::Format_RGB32);
    image.fill(0xFF000000u);
    TColorSlotRenderer::renderMinimalTableBar(table, image, background, 40, 4);
    // 255 cells of (40 - 1) / 255 = 0 pixels: only the background.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(image.pixel(x, y), 0xFF000000u | background);

    table.fill(entry(0));
    // One cell could take 39 pixels but is held to 8, columns 0 to 7.
    table[0] = entry(0xFF0000);
    TColorSlotRenderer::renderMinimalTableBar(table, image, background, 40, 4);
    EXPECT_EQ(image.pixel(7, 3), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(8, 0), 0xFF000000u | background);

    const QImage before = image;
    // Background 0 differs from what the image holds, so drawing it anywhere would break the
    // comparison.
    TColorSlotRenderer::renderMinimalTableBar(table, image, 0, 0, 4);
    TColorSlotRenderer::renderMinimalTableBar(table, image, 0, 40, 0);
    EXPECT_EQ(image, before);
}

} // namespace
