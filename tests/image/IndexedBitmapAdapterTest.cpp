/*
 * Checks two read-only views that present palette-indexed pixels as 32-bit colours with alpha in
 * the top byte. One view makes a single index transparent; the other takes its alpha from a second
 * index plane through a table. Both look up pixels at the moment of reading, while the simple view
 * is also shown to keep its own copy of the palette, which has to be set again after a change. The
 * last tests use a view as the source of plain and scaled copies into a working bitmap.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/IndexedBitmapAdapter.h"

namespace {

// Entry i of the test palette: red i, green 255 - i, blue i / 2.
TRGBTable8 testPalette()
{
    // The three channels run differently, so swapped channels would be noticed. Blue uses integer
    // division: index 5 gives 2 and index 1 gives 0.
    TRGBTable8 table;
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    return table;
}

// Takes the pixels row by row, so number i lands at column i % width and row i / width. The vector
// must hold at least width * height values.
std::unique_ptr<TFrame> makeFrame(int32_t width, int32_t height, const std::vector<uint8_t> &pixels,
                                  const TRGBTable8 &palette)
{
    auto frame = std::make_unique<TFrame>();
    EXPECT_TRUE(frame->resize(width, height));
    for (int32_t i = 0; i < width * height; ++i)
        frame->setPixel(i % width, i / width, pixels[size_t(i)]);
    frame->setPalette(&palette, fpsOverrideBackup);
    return frame;
}

// An alpha frame's grey table: entry i is (i, i, i).
TRGBTable8 grayPalette()
{
    // As red equals the index, an alpha frame with this table has its indices as alpha levels
    // directly.
    TRGBTable8 table;
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return table;
}

uint32_t readPixel(const TBaseBitmap &bitmap, int32_t x, int32_t y)
{
    // Starts from a recognisable value, so a getPixel that writes nothing does not pass for a
    // transparent black pixel.
    uint32_t pixel = 0xDEADBEEF;
    bitmap.getPixel(x, y, &pixel);
    return pixel;
}

// A transparentColor of -1 means that no index is transparent. The expected value is laid out as
// alpha, red, green, blue from the top byte down.
struct TSimpleCase {
    int32_t transparentColor;
    uint8_t index;
    uint32_t expected;
};

} // namespace

// With the test palette, index 5 is (5, 250, 2) and index 200 is (200, 55, 100).
TEST(IndexedBitmapSimpleTransparency, MapsIndicesThroughPaletteWithOneTransparentIndex)
{
    // Index 200 is (200, 55, 100), in hex C8, 37, 64, which with full alpha makes 0xFFC83764. A
    // transparent pixel loses only its alpha byte.
    const TSimpleCase cases[] = {
        {-1, 5, 0xFF05FA02},  // no transparent index: opaque
        {-1, 0, 0xFF00FF00},
        {5, 5, 0x0005FA02},   // transparent: colour kept, alpha 0
        {5, 200, 0xFFC83764}, // other indices stay opaque
        {0, 0, 0x0000FF00},
    };
    const TRGBTable8 palette = testPalette();
    for (const TSimpleCase &c : cases) {
        auto frame = makeFrame(1, 1, {c.index}, palette);
        TIndexedBitmapSimpleTransparency adapter(*frame, c.transparentColor);
        EXPECT_EQ(readPixel(adapter, 0, 0), c.expected) << "transparent " << c.transparentColor << " index "
                                                        << int(c.index);
    }
}

TEST(IndexedBitmapSimpleTransparency, ReadsRowSegmentsInPlace)
{
    // 3 x 2 frame, rows without padding: row 1 is 3 4 5.
    auto frame = makeFrame(3, 2, {0, 1, 2, 3, 4, 5}, testPalette());
    TIndexedBitmapSimpleTransparency adapter(*frame, 4);
    EXPECT_EQ(adapter.getWidth(), 3);
    EXPECT_EQ(adapter.getHeight(), 2);
    // The view has no pixel memory to hand out, so callers must fetch pixels through getPixel or
    // getPixels.
    EXPECT_EQ(adapter.getMemory(), nullptr);

    // The filler shows which elements were written; the third must survive a request for two
    // pixels.
    std::array<uint32_t, 4> row{0x11111111, 0x11111111, 0x11111111, 0x11111111};
    // Starts at column 1 of row 1 and asks for two pixels, that is indices 4 and 5.
    adapter.getPixels(1, 1, 2, row.data());
    EXPECT_EQ(row[0], 0x0004FB02u); // index 4 is the transparent one
    EXPECT_EQ(row[1], 0xFF05FA02u);
    EXPECT_EQ(row[2], 0x11111111u);

    // No pixels asked for: nothing written.
    adapter.getPixels(0, 0, 0, row.data());
    EXPECT_EQ(row[0], 0x0004FB02u);
}

TEST(IndexedBitmapSimpleTransparency, PaletteIsCopiedWhilePixelsShowThrough)
{
    auto frame = makeFrame(2, 1, {7, 7}, testPalette());
    TIndexedBitmapSimpleTransparency adapter(*frame, -1);

    TRGBTable8 changed = testPalette();
    changed[7] = TRGBTableEntry{1, 2, 3, 0};
    // Changes the frame's palette behind the view's back. The view still answers from its copy,
    // where index 7 is (7, 248, 3).
    frame->setPalette(&changed, fpsOverrideBackup);
    EXPECT_EQ(readPixel(adapter, 0, 0), 0xFF07F803u) << "palette change seen before it was set";

    // Pixels, by contrast, are read from the frame itself, so the frame has to outlive the view.
    frame->setPixel(1, 0, 8);
    EXPECT_EQ(readPixel(adapter, 1, 0), 0xFF08F704u) << "pixel change not seen at once";

    adapter.setColorPalette(frame->getRgbTablePtr());
    EXPECT_EQ(readPixel(adapter, 0, 0), 0xFF010203u);
}

TEST(IndexedBitmapSimpleTransparency, RawDataSourceKeepsTransparentIndexAcrossPaletteChanges)
{
    const std::array<uint8_t, 4> bytes{9, 9, 10, 10};
    const TRGBTable8 palette = testPalette();
    TIndexedBitmapSimpleTransparency adapter;
    adapter.setDataSource(bytes.data(), 2, 2, &palette, 10);
    EXPECT_EQ(readPixel(adapter, 0, 1), 0x000AF505u);

    TRGBTable8 other = palette;
    other[10] = TRGBTableEntry{0x40, 0x50, 0x60, 0};
    // Replaces the colours only. Index 10 stays the transparent one, so its new colour appears
    // with alpha 0.
    adapter.setColorPalette(&other);
    EXPECT_EQ(readPixel(adapter, 1, 1), 0x00405060u);
    EXPECT_EQ(readPixel(adapter, 1, 0), 0xFF09F604u);
}

TEST(IndexedBitmapAlphaTransparency, AlphaLevelsComeFromAlphaPlaneWithoutPremultiplying)
{
    TRGBTable8 palette = testPalette();
    // Black makes the first pixel telling: its white result can only come from the rule for zero
    // alpha, not from the palette.
    palette[0] = TRGBTableEntry{0, 0, 0, 0}; // black
    // Colour indices 0 (black), 200, 200, 5; alpha indices 0, 128, 255, 0.
    auto color = makeFrame(4, 1, {0, 200, 200, 5}, palette);
    auto alpha = makeFrame(4, 1, {0, 128, 255, 0}, grayPalette());
    TIndexedBitmapAlphaTransparency adapter(*color, *alpha);

    std::array<uint32_t, 4> row{};
    adapter.getPixels(0, 0, 4, row.data());
    EXPECT_EQ(row[0], 0x00FFFFFFu) << "zero alpha reads as transparent white even over black";
    EXPECT_EQ(row[1], 0x80C83764u);
    // Alpha 128 leaves the colour C83764 as it is; premultiplied, the red of 200 would have
    // dropped to about 100.
    EXPECT_EQ(row[2], 0xFFC83764u);
    EXPECT_EQ(row[3], 0x00FFFFFFu);
    EXPECT_EQ(readPixel(adapter, 1, 0), 0x80C83764u);
}

TEST(IndexedBitmapAlphaTransparency, AlphaTableIsTheRedComponentOfTheAlphaPalette)
{
    TRGBTable8 alphaPalette{};
    // Red 90 is 0x5A, the alpha expected below. Green 0 and blue 255 would give visibly different
    // results.
    alphaPalette[3] = TRGBTableEntry{90, 0, 255, 0}; // only red counts
    auto color = makeFrame(1, 1, {200}, testPalette());
    auto alpha = makeFrame(1, 1, {3}, alphaPalette);
    TIndexedBitmapAlphaTransparency adapter(*color, *alpha);
    EXPECT_EQ(readPixel(adapter, 0, 0), 0x5AC83764u);

    TByteArray8 table{};
    table[3] = 17;
    // A byte table given directly replaces the one derived from the palette: 17 becomes the alpha
    // 0x11, and the colour stays.
    adapter.setAlphaPalette(&table);
    EXPECT_EQ(readPixel(adapter, 0, 0), 0x11C83764u);
}

TEST(IndexedBitmapAlphaTransparency, ColourPlaneMayServeAsItsOwnAlphaPlane)
{
    // A brush without alpha shown through the alpha view: 255 everywhere but the transparent 0.
    const std::array<uint8_t, 3> bytes{0, 5, 200};
    const TRGBTable8 palette = testPalette();
    TByteArray8 table;
    table.fill(255);
    table[0] = 0;
    TIndexedBitmapAlphaTransparency adapter;
    // Both planes point to the same bytes, so the colour index also selects the alpha. Index 0
    // finds alpha 0 and turns white, the others find 255.
    adapter.setDataSource(bytes.data(), bytes.data(), 3, 1, &palette, &table);
    std::array<uint32_t, 3> row{};
    adapter.getPixels(0, 0, 3, row.data());
    EXPECT_EQ(row[0], 0x00FFFFFFu);
    EXPECT_EQ(row[1], 0xFF05FA02u);
    EXPECT_EQ(row[2], 0xFFC83764u);
}

TEST(IndexedBitmapAdapter, WorkingBitmapCopiesReadThroughTheView)
{
    auto frame = makeFrame(2, 2, {1, 2, 3, 4}, testPalette());
    TIndexedBitmapSimpleTransparency adapter(*frame, 2);
    TBaseBitmap target;
    ASSERT_TRUE(target.resize(3, 3, true));
    // Places the 2 x 2 view at (1, 1) of the 3 x 3 target. The transparent index 2 is copied with
    // its colour and alpha 0 rather than skipped, and the cells outside stay 0.
    target.setPixels(1, 1, 2, 2, adapter, 0, 0);
    EXPECT_EQ(readPixel(target, 1, 1), 0xFF01FE00u);
    EXPECT_EQ(readPixel(target, 2, 1), 0x0002FD01u);
    EXPECT_EQ(readPixel(target, 2, 2), 0xFF04FB02u);
    EXPECT_EQ(readPixel(target, 0, 0), 0u);
}

TEST(IndexedBitmapAdapter, ScaledCopyIsTheSameForEveryResizeMode)
{
    auto frame = makeFrame(3, 2, {0, 50, 100, 150, 200, 250}, testPalette());
    TIndexedBitmapSimpleTransparency adapter(*frame, -1);
    const TResizeMode modes[] = {rmNearestNeighbour, rmBilinear, rmAlignedBilinear, rmBicubic};
    std::vector<std::vector<uint32_t>> results;
    for (TResizeMode mode : modes) {
        TBaseBitmap target;
        EXPECT_TRUE(target.resize(7, 5, true));
        // A factor of 2.5 turns 3 x 2 into 7.5 x 5, enough to cover the 7 x 5 target completely.
        target.setPixels(TRectangle::fromValues(7, 5), TPoint(0, 0), adapter, TPoint(0, 0), 2.5, 2.5, mode);
        std::vector<uint32_t> pixels(35);
        for (int32_t y = 0; y < 5; ++y)
            target.getPixels(0, y, 7, pixels.data() + y * 7);
        results.push_back(pixels);
    }
    // Comparing with the first mode is enough, since equality with one result makes all of them
    // equal.
    for (size_t i = 1; i < results.size(); ++i)
        EXPECT_EQ(results[i], results[0]) << "resize mode " << i;
    // Something was drawn: the opaque source leaves no transparent pixel.
    for (uint32_t pixel : results[0])
        EXPECT_NE(pixel >> 24, 0u);
}
