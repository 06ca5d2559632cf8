/*
 * Checks TBaseBitmap pixel by pixel through GoogleTest. The helpers at the top load a bitmap from
 * a list of pixels and read it back as one, so an expected picture is written out row by row and
 * compared whole, which also exposes writes to places that should have stayed untouched. Two local
 * classes replace real collaborators: a bitmap without pixel memory and a blend mode with easily
 * computed results. The early tests use small pictures with values worked out by hand. The
 * enlarging and indexed copies are compared with another copy routine or with a slow plain model
 * over many positions and block sizes.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "ProcessorLevels.h"
#include "image/BaseBitmap.h"
#include "image/ColorBlend.h"
#include "image/IndexedBitmapAdapter.h"

namespace {

// The level must lie in 0 to 255. A level of 256 would set the lowest bit of red and of green
// instead of giving a grey.
constexpr uint32_t grey(uint32_t level)
{
    return 0xFF000000u | (level << 16) | (level << 8) | level;
}

// A bitmap of the given size holding the given pixels row by row.
void setUp(TBaseBitmap &bitmap, int32_t width, int32_t height, const std::vector<uint32_t> &pixels)
{
    // ASSERT macros need a function returning void, and a failure here leaves only this helper:
    // the calling test runs on with whatever the bitmap then holds.
    ASSERT_TRUE(bitmap.resize(width, height, true));
    // Checked before the copy, because the loop reads width x height values from the vector
    // without looking at its length.
    ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        bitmap.setPixels(0, y, width, pixels.data() + size_t(y) * size_t(width));
}

// Works through the virtual size and getPixels methods. The result starts as zeros, so a pixel
// that getPixels leaves out appears as 0, and a bitmap without rows gives an empty vector.
std::vector<uint32_t> pixelsOf(const TBaseBitmap &bitmap)
{
    std::vector<uint32_t> result(size_t(bitmap.getWidth()) * size_t(bitmap.getHeight()));
    for (int32_t y = 0; y < bitmap.getHeight(); ++y)
        bitmap.getPixels(0, y, bitmap.getWidth(), result.data() + size_t(y) * size_t(bitmap.getWidth()));
    return result;
}

uint32_t pixelAt(const TBaseBitmap &bitmap, int32_t x, int32_t y)
{
    // A marker value: when getPixel writes nothing, the marker comes back. The tests compare with
    // 0xDEADBEEF to show that a position was refused, so no test picture may use this value as a
    // real pixel.
    uint32_t pixel = 0xDEADBEEF;
    bitmap.getPixel(x, y, &pixel);
    return pixel;
}

// A view on pixels kept elsewhere: no pixel memory of its own, read through getPixels only.
class ViewBitmap : public TBaseBitmap {
public:
    ViewBitmap(int32_t width, int32_t height, std::vector<uint32_t> pixels)
        : FViewWidth(width), FViewHeight(height), FPixels(std::move(pixels))
    {
    }
    int32_t getWidth() const override { return FViewWidth; }
    int32_t getHeight() const override { return FViewHeight; }
    // Both overloads return null, which tells a copy routine that it cannot take a pointer to the
    // rows and has to ask for pixels through getPixels.
    TMemory *getMemory() override { return nullptr; }
    const TMemory *getMemory() const override { return nullptr; }
    void getPixels(int32_t x, int32_t y, int32_t pixelCount, uint32_t *pixels) const override
    {
        // Counted so that a test can show the pixels really came through this method.
        ++reads;
        for (int32_t i = 0; i < pixelCount; ++i) {
            const int32_t column = x + i;
            EXPECT_TRUE(column >= 0 && column < FViewWidth && y >= 0 && y < FViewHeight)
                << "read outside the view at " << column << ", " << y;
            // EXPECT_TRUE records the failure but does not return, so the condition is tested
            // again to protect the vector. In a 2 x 2 view, column 2 of row 1 would be index 4,
            // one past the end, and column 2 of row 0 would silently yield the first pixel of row
            // 1.
            if (column >= 0 && column < FViewWidth && y >= 0 && y < FViewHeight)
                pixels[i] = FPixels[size_t(y * FViewWidth + column)];
        }
    }
    // Mutable because getPixels is const and still has to count.
    mutable int32_t reads = 0;

private:
    int32_t FViewWidth;
    int32_t FViewHeight;
    std::vector<uint32_t> FPixels;
};

// Blend colour := base colour xor blend colour (alpha of the blend pixel kept).
class XorBlend : public TColorBlend {
public:
    XorBlend() : TColorBlend("xor", "xor") {}
    // The blend channels are both input and output: they come in as the overlay colour and leave
    // as the blended one, while the base is passed by value.
    void getBlendValue(int32_t red, int32_t green, int32_t blue, int32_t &redToBlend, int32_t &greenToBlend,
                       int32_t &blueToBlend) const override
    {
        redToBlend ^= red;
        greenToBlend ^= green;
        blueToBlend ^= blue;
    }
    // The mask drops the top byte, so an alpha that comes along in either argument does not
    // survive into the packed colour.
    void getBlendValue(int32_t rgb, int32_t &rgbToBlend) const override { rgbToBlend = (rgbToBlend ^ rgb) & 0xFFFFFF; }
    // Each result depends on its own base pixel, so a run paired with a shifted base gives visibly
    // different values.
    void getBlendValues(const uint32_t *basePixels, uint32_t *pixelsToBlend, int32_t count) const override
    {
        for (int32_t i = 0; i < count; ++i)
            pixelsToBlend[i] = (pixelsToBlend[i] & 0xFF000000u) | ((pixelsToBlend[i] ^ basePixels[i]) & 0x00FFFFFFu);
    }
};

} // namespace

// --- size and single pixels ---------------------------------------------------------------------

TEST(BaseBitmapTest, NewBitmapIsEmptyWithStippleDefaults)
{
    TBaseBitmap bitmap;
    EXPECT_EQ(bitmap.getWidth(), 0);
    EXPECT_EQ(bitmap.getHeight(), 0);
    EXPECT_EQ(bitmap.getScanlineByteSize(), 0);
    EXPECT_EQ(bitmap.blendMode(), nullptr);
    ASSERT_EQ(bitmap.stipplePattern().size(), 6u);
    EXPECT_EQ(bitmap.stipplePattern()[0].data, 0xFFE0E0E0u);
    EXPECT_EQ(bitmap.stipplePattern()[3].data, 0xFF202020u);
    EXPECT_EQ(bitmap.stipplePattern()[5].data, 0u);
    // Rolls six times, once for each pattern entry: the counter reads 1, 2, 3, 4, 5, and the sixth
    // roll brings it back to 0 because 6 % 6 = 0.
    for (int32_t i = 1; i <= 6; ++i) {
        bitmap.rollStippleCounter();
        EXPECT_EQ(bitmap.stippleCounter(), i % 6);
    }
}

TEST(BaseBitmapTest, ResizeSetsTheSizeAndKeepsPixelsAtTheSameSize)
{
    TBaseBitmap bitmap;
    ASSERT_TRUE(bitmap.resize(3, 2, true));
    // Three pixels of four bytes each, with no padding behind the row.
    EXPECT_EQ(bitmap.getScanlineByteSize(), 12);
    EXPECT_EQ(pixelsOf(bitmap), std::vector<uint32_t>(6, 0));
    bitmap.setPixel(2, 1, 0x11223344);
    // The size is unchanged, so the pixel just written must survive even though the same call on a
    // new bitmap delivered zeros.
    EXPECT_TRUE(bitmap.resize(3, 2, true));
    EXPECT_EQ(pixelAt(bitmap, 2, 1), 0x11223344u);
    EXPECT_EQ(bitmap.getSizeAsRectangle(), TRectangle::fromValues(0, 0, 3, 2));

    // Two negative sides would make a positive byte count; the request fails instead.
    EXPECT_FALSE(bitmap.resize(-2, -3, false));
    // -2 x -3 x 4 would be 24 bytes, a plausible amount. The failed request also gives up the
    // former size of 3 x 2: the bitmap ends up empty, so a caller cannot go on with the old
    // picture.
    EXPECT_EQ(bitmap.getWidth(), 0);
    EXPECT_EQ(bitmap.getHeight(), 0);

    ASSERT_TRUE(bitmap.resize(2, 2, false));
    bitmap.releaseMemory();
    EXPECT_EQ(bitmap.getWidth(), 0);
    EXPECT_EQ(bitmap.getScanlineByteSize(), 0);
}

TEST(BaseBitmapTest, PixelAccessIsLimitedToTheBlockNotTheRows)
{
    TBaseBitmap bitmap;
    setUp(bitmap, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    // Beside a row lies the neighbouring row.
    EXPECT_EQ(pixelAt(bitmap, 4, 0), 5u);
    // A position is turned into the index y x width + x: here 1 x 4 - 1 = 3, which holds 4. Only
    // the index has to lie within the block, not the column within the row.
    EXPECT_EQ(pixelAt(bitmap, -1, 1), 4u);
    // Outside the block nothing is read or written.
    EXPECT_EQ(pixelAt(bitmap, -1, 0), 0xDEADBEEFu);
    // Index 2 x 4 + 0 = 8 is one past the last index, 7.
    EXPECT_EQ(pixelAt(bitmap, 0, 2), 0xDEADBEEFu);
    bitmap.setPixel(0, 2, 99);
    bitmap.setPixel(-1, 0, 99);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    // Runs are cut at both ends of the block, keeping their place in the buffer.
    uint32_t run[5] = {0, 0, 0, 0, 0};
    // Starts at index 6, so only two of the five pixels exist. The other three buffer entries keep
    // the zeros they were set to.
    bitmap.getPixels(2, 1, 5, run);
    EXPECT_EQ(std::vector<uint32_t>(run, run + 5), (std::vector<uint32_t>{7, 8, 0, 0, 0}));
    const uint32_t written[4] = {91, 92, 93, 94};
    // Starts at index -2: 91 and 92 fall before the block, and 93 and 94 land on indexes 0 and 1.
    bitmap.setPixels(-2, 0, 4, written);
    // Starts at index 7, the last one, so just 91 is stored.
    bitmap.setPixels(3, 1, 4, written);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{93, 94, 3, 4, 5, 6, 7, 91}));
    // Nine pixels are asked for from index 6, and the two up to the end of the block are filled.
    bitmap.fillHorizontal(2, 1, 9, TPixel::fromDword(50));
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{93, 94, 3, 4, 5, 6, 50, 50}));
}

// Blocks past an edge are cut there: none reaches into the neighbouring row.
TEST(BaseBitmapTest, EnlargingCopyIsCutToTheBitmap)
{
    TBaseBitmap source;
    setUp(source, 2, 2, {1, 2, 3, 4});
    TBaseBitmap bitmap;
    setUp(bitmap, 4, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Blocks of 2 x 2 from column 1 would reach column 4 and row 4. In the bitmap of 4 x 3 the
    // pixel 2 keeps one of its two columns, and the second source row, due at row 3, does not
    // appear at all.
    bitmap.setPixels(1, 1, 2, 2, source, 0, 0, 2, 2);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{0, 0, 0, 0, 0, 1, 1, 2, 0, 1, 1, 2}));
    setUp(bitmap, 4, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The first block loses its left column and upper row, so 1 shows in a single pixel while 4
    // keeps its full 2 x 2. Column 3 lies beyond the four enlarged columns, -1 to 2, and stays 0.
    bitmap.setPixels(-1, -1, 2, 2, source, 0, 0, 2, 2);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{1, 2, 2, 0, 3, 4, 4, 0, 3, 4, 4, 0}));
}

TEST(BaseBitmapTest, VerticalAccessIsClippedToTheRows)
{
    TBaseBitmap bitmap;
    setUp(bitmap, 2, 3, {1, 2, 3, 4, 5, 6});
    uint32_t column[5] = {0, 0, 0, 0, 0};
    // Rows -2 and -1 do not exist. The pixels of rows 0 to 2 are expected at the front of the
    // buffer, not at the entries 2 to 4 that match their distance from the starting row.
    bitmap.getPixelsVertical(1, -2, 5, column);
    EXPECT_EQ(std::vector<uint32_t>(column, column + 5), (std::vector<uint32_t>{2, 4, 6, 0, 0}));
    // Unlike the horizontal access, the column itself is checked. Column 2 taken as an index would
    // have delivered 3; instead the 2 from the call before is still there.
    bitmap.getPixelsVertical(2, 0, 3, column);
    EXPECT_EQ(column[0], 2u);

    const uint32_t written[3] = {7, 8, 9};
    // 7 and 8 go to rows 1 and 2, and 9 would belong to row 3, which does not exist.
    bitmap.setPixelsVertical(0, 1, 3, written);
    // Taken as an index, column -1 of row 1 would be index 1 and overwrite the 2 there, so the
    // unchanged 2 shows that the whole column was refused.
    bitmap.setPixelsVertical(-1, 0, 3, written);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{1, 2, 7, 4, 8, 6}));
}

// --- composition --------------------------------------------------------------------------------

struct CombineCase {
    // Also used as the suffix of the generated test's name, so it has to be unique and made of
    // letters and digits only.
    const char *name;
    uint32_t base;
    uint32_t overlay;
    // Scales the overlay's alpha. Values below 0 act like 0 and values above 255 like 255, as two
    // of the cases check.
    int32_t opacity;
    uint32_t expected;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const CombineCase &c, std::ostream *out)
{
    *out << c.name;
}

class BaseBitmapCombineTest : public testing::TestWithParam<CombineCase> {};

TEST_P(BaseBitmapCombineTest, ComposesOnePixel)
{
    const CombineCase &c = GetParam();
    TBaseBitmap bitmap;
    // A copy, because combinePixels writes its result over the base and the parameter is const.
    uint32_t base = c.base;
    bitmap.combinePixels(1, &base, &c.overlay, c.opacity);
    EXPECT_EQ(base, c.expected) << std::hex << base;
}

// The cases follow the alpha values: nothing to add, full replacement, a transparent base, an
// opaque base and finally two partly transparent pixels. In the last one the union of the alphas
// is 128 + 128 - 128 x 128 / 255 = 192, or 0xC0. The overlay's red comes out as (255 x 128) >> 8 =
// 127, or 0x7F.
INSTANTIATE_TEST_SUITE_P(
    Pixels, BaseBitmapCombineTest,
    testing::Values(
        CombineCase{"transparentOverlayKeepsBase", 0xFF123456, 0x00FFFFFF, 255, 0xFF123456},
        CombineCase{"opacityZeroChangesNothing", 0xFF123456, 0xFFFFFFFF, 0, 0xFF123456},
        CombineCase{"negativeOpacityChangesNothing", 0xFF123456, 0xFFFFFFFF, -5, 0xFF123456},
        CombineCase{"opaqueOverlayReplaces", 0x80123456, 0xFFABCDEF, 255, 0xFFABCDEF},
        CombineCase{"opacityAbove255ActsAs255", 0x80123456, 0xFFABCDEF, 300, 0xFFABCDEF},
        // Onto a transparent base: the overlay colour with the effective alpha 128 x 128 / 255.
        CombineCase{"transparentBaseTakesEffectiveAlpha", 0x00FFFFFF, 0x80102030, 128, 0x40102030},
        // (0 + ((0xFF0040 * 128) >> 8)) and 0xFF00FF = 0x7F0020; green 0x80 * 128 >> 8 = 0x40.
        CombineCase{"halfOverOpaqueBlack", 0xFF000000, 0x80FF8040, 255, 0xFF7F4020},
        // Falling channels: (0 - 0xFF00FF) wraps to 0xFF00FF01; x 128 >> 8 = 0x807F80; plus
        // 0xFF00FF and masked, 0x7F007F. White to black at a half.
        CombineCase{"halfOverOpaqueWhite", 0xFFFFFFFF, 0x80000000, 255, 0xFF7F7F7F},
        // Alpha 128 over 128: the union 192; colours halfway.
        CombineCase{"halfOverHalf", 0x80000000, 0x80FF00FF, 255, 0xC07F007F}),
    [](const testing::TestParamInfo<CombineCase> &info) { return std::string(info.param.name); });

TEST(BaseBitmapTest, BlendModeAppliesOnlyOverVisiblePixels)
{
    TBaseBitmap bitmap;
    XorBlend blend;
    // The bitmap gets a pointer to the local object, which stays alive through all the combine
    // calls below.
    bitmap.setBlendMode(&blend);
    // Over a transparent base the overlay colour stays as it is.
    uint32_t transparent = 0x00F0F0F0;
    // Had the blend been applied over the transparent base, the colour would be F0F0F0 xor 0F00FF
    // = FFF00F. The expected 0F00FF shows that it was skipped.
    const uint32_t overlay = 0xFF0F00FF;
    bitmap.combinePixels(1, &transparent, &overlay, 255);
    EXPECT_EQ(transparent, 0xFF0F00FFu);
    // Over an opaque base the blended colour replaces it, opaque.
    uint32_t opaque = 0xFFF0F0F0;
    bitmap.combinePixels(1, &opaque, &overlay, 255);
    EXPECT_EQ(opaque, 0xFFFFF00Fu);
    // Runs longer than the blend mode's chunk: every pixel blended against its own base.
    std::vector<uint32_t> base(600);
    std::vector<uint32_t> over(600);
    // Every base pixel has a different colour and the overlay is constant, so pixel 7 must become
    // 6 and pixel 256 must become 257. A chunk that started again at the first base pixel would
    // fail at its first element.
    for (size_t i = 0; i < base.size(); ++i) {
        base[i] = 0xFF000000u | uint32_t(i);
        over[i] = 0xFF000001u;
    }
    bitmap.combinePixels(600, base.data(), over.data(), 255);
    for (size_t i = 0; i < base.size(); ++i)
        ASSERT_EQ(base[i], 0xFF000000u | (uint32_t(i) ^ 1u)) << i;
}

TEST(BaseBitmapTest, CombineOntoRowsAndBlocks)
{
    TBaseBitmap bitmap;
    setUp(bitmap, 3, 2, std::vector<uint32_t>(6, 0xFF000000));
    // The second overlay pixel is white but has alpha 0, so it must leave the black base at column
    // 2 alone.
    const uint32_t row[2] = {0xFFFFFFFF, 0x00FFFFFF};
    bitmap.combinePixels(1, 0, 2, row, 255);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000,
                                                        0xFF000000}));

    // A source block hanging over the top-left corner: both rectangles are cut alike.
    TBaseBitmap source;
    // The first three pixels have alpha 0 and would leave the base black. Only the lower right one
    // is visible, and it has to land on (0, 0) when the block starts at (-1, -1).
    setUp(source, 2, 2, {1, 2, 3, grey(9)});
    bitmap.combinePixels(-1, -1, 2, 2, source, 0, 0, 255);
    EXPECT_EQ(pixelAt(bitmap, 0, 0), grey(9));
    EXPECT_EQ(pixelAt(bitmap, 1, 0), 0xFFFFFFFFu);

    // The rectangle is 5 x 5, but just its corner (2, 1) lies inside the 3 x 2 bitmap.
    bitmap.combine(TRectangle::fromValues(2, 1, 5, 5), TPixel::fromDword(grey(200)), 255);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{grey(9), 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000,
                                                        grey(200)}));
}

TEST(BaseBitmapTest, CombineVerticalKeepsEachOverlayPixelOnItsRow)
{
    TBaseBitmap bitmap;
    setUp(bitmap, 1, 3, std::vector<uint32_t>(3, 0xFF000000));
    // Starting two rows above the bitmap: overlay pixels 2 to 4 land on rows 0 to 2.
    const uint32_t column[5] = {grey(1), grey(2), grey(3), grey(4), grey(5)};
    bitmap.combinePixelsVertical(0, -2, 5, column, 255);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{grey(3), grey(4), grey(5)}));
    // Starts on the last row, so only the first overlay pixel fits. It is opaque and therefore
    // replaces the grey 5 there.
    bitmap.combinePixelsVertical(0, 2, 5, column, 255);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{grey(3), grey(4), grey(1)}));
}

TEST(BaseBitmapTest, CombineToOpaquePixels)
{
    uint32_t base[3] = {0xFF000000, 0xFF000000, 0xFF000000};
    // The first overlay pixel has alpha 0 and a white colour, so ignoring its alpha would show at
    // once. After the shift the products are masked to their own channels: 0x3A808 leaves red 03
    // and blue 08, and 0x60C00 >> 8 = 0x60C leaves green 06.
    const uint32_t overlay[3] = {0x00FFFFFF, 0x12345678, 0x80FF8040};
    TBaseBitmap::combinePixelsToOpaquePixels(base, overlay, 3);
    EXPECT_EQ(base[0], 0xFF000000u);
    // Alpha 0x12: red and blue (0x340078 x 18) >> 8 = 0x3A808, green (0x5600 x 18) >> 8 = 0x60C.
    EXPECT_EQ(base[1], 0xFF030608u);
    EXPECT_EQ(base[2], 0xFF7F4020u);
}

TEST(BaseBitmapTest, MaskHelpers)
{
    uint32_t pixels[3] = {0xFF010203, 0x80040506, 0x11070809};
    const uint8_t mask[3] = {0, 1, 0};
    // Here a mask of 0 marks the pixels to change: their alpha becomes 0 and their colour stays. A
    // mask other than 0 protects the pixel.
    TBaseBitmap::clearPixelOpacity(pixels, mask, 3);
    EXPECT_EQ(pixels[0], 0x00010203u);
    EXPECT_EQ(pixels[1], 0x80040506u);
    EXPECT_EQ(pixels[2], 0x00070809u);
    const uint32_t replacing[3] = {7, 8, 9};
    // The mask works the other way round here: the entry of 1 lets the replacing pixel through,
    // and 0 keeps what was there.
    TBaseBitmap::replacePixels(pixels, replacing, mask, 3);
    EXPECT_EQ(pixels[1], 8u);
    EXPECT_EQ(pixels[2], 0x00070809u);
}

TEST(BaseBitmapTest, ColorOnlyAndAlphaOnly)
{
    TBaseBitmap bitmap;
    setUp(bitmap, 3, 1, {0x80111111, 0x00222222, 0xFF333333});
    const uint32_t colours[3] = {0x01ABCDEF, 0x01ABCDEF, 0x00ABCDEF};
    // The colour changes only where both pixels have some alpha. The second pixel keeps its colour
    // because its own alpha is 0, the third because the new colour has alpha 0, and the first
    // takes the colour but keeps its alpha 0x80.
    bitmap.setPixelsColorOnly(0, 0, 3, colours);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{0x80ABCDEF, 0x00222222, 0xFF333333}));
    const uint32_t alphas[3] = {0x40000000, 0x00FFFFFF, 0x7F000000};
    // Only the top byte is taken over. The white in the second value must not reach the bitmap,
    // where the colour 222222 stays.
    bitmap.setPixelsAlphaOnly(0, 0, 3, alphas);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{0x40ABCDEF, 0x00222222, 0x7F333333}));
}

TEST(BaseBitmapTest, ReplaceColorComparesColourOnly)
{
    TBaseBitmap bitmap;
    setUp(bitmap, 3, 2, {0xFF102030, 0x00102030, 0xFF000000, 0x80102030, 0xFF102031, 0xFF102030});
    // The alpha 0x12 occurs nowhere in the bitmap, yet three pixels match by colour and are
    // replaced whole, alpha included. The last pixel has the same colour but lies in column 2,
    // outside the rectangle.
    bitmap.replaceColor(TRectangle::fromValues(0, 0, 2, 2), TPixel::fromDword(0x12102030), TPixel::fromDword(7));
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{7, 7, 0xFF000000, 7, 0xFF102031, 0xFF102030}));
    // Covers columns 1 and 2 of both rows. The 7 at (1, 0) matches and stays, the other three
    // become 9, and column 0 is not touched.
    bitmap.replaceDifferentColor(TRectangle::fromValues(1, 0, 2, 2), TPixel::fromDword(0x00000007),
                                 TPixel::fromDword(9));
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{7, 7, 9, 7, 9, 9}));
}

TEST(BaseBitmapTest, FillWholeOrClipped)
{
    TBaseBitmap bitmap;
    setUp(bitmap, 3, 2, std::vector<uint32_t>(6, 1));
    bitmap.fill(TRectangle::fromValues(-5, -5, 50, 50), TPixel::fromDword(4));
    EXPECT_EQ(pixelsOf(bitmap), std::vector<uint32_t>(6, 4));
    // The last two values are width and height: the rectangle covers columns 2 to 5 and rows -1
    // and 0, which leaves one pixel inside, (2, 0). Read as right and bottom edges, they would
    // fill (2, 1) too.
    bitmap.fill(TRectangle::fromValues(2, -1, 4, 2), TPixel::fromDword(5));
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{4, 4, 5, 4, 4, 4}));
    bitmap.clear();
    EXPECT_EQ(pixelsOf(bitmap), std::vector<uint32_t>(6, 0));
}

// --- copies -------------------------------------------------------------------------------------

TEST(BaseBitmapTest, BlockEnlargingAndRepeatingCopies)
{
    TBaseBitmap source;
    setUp(source, 2, 2, {1, 2, 3, 4});
    TBaseBitmap bitmap;
    setUp(bitmap, 4, 4, std::vector<uint32_t>(16, 0));
    bitmap.setPixels(1, 1, 2, 1, source, 0, 1);
    EXPECT_EQ(pixelAt(bitmap, 1, 1), 3u);
    EXPECT_EQ(pixelAt(bitmap, 2, 1), 4u);

    // With four more values than a plain pixel row needs, this overload takes the block size first
    // and the source rectangle last. Each source pixel fills 2 x 2 pixels, so all 16 are
    // overwritten.
    bitmap.setPixels(0, 0, 2, 2, source, 0, 0, 2, 2);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));

    const uint32_t row[2] = {8, 9};
    // The third value is the width given to each pixel and the fourth the number of pixels. A row
    // source is widened but not made taller: the next call writes row 2 only and leaves the 8 and
    // 9 of this one in row 3.
    bitmap.setPixels(1, 3, 1, 2, row);
    bitmap.setPixels(0, 2, 2, 2, row);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 8, 8, 9, 9, 3, 8, 9, 4}));

    TBaseBitmap copy;
    copy.assign(bitmap);
    EXPECT_EQ(pixelsOf(copy), pixelsOf(bitmap));
}

TEST(BaseBitmapTest, FastCopyIsCutToBothBitmaps)
{
    TBaseBitmap source;
    setUp(source, 2, 2, {1, 2, 3, 4});
    TBaseBitmap bitmap;
    setUp(bitmap, 3, 2, std::vector<uint32_t>(6, 0));
    // The source fits completely from column 1, so column 0 is the only part that stays 0.
    bitmap.setPixelsFast(1, 0, 2, 2, source, 0, 0);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{0, 1, 2, 0, 3, 4}));
    // Reaching past the right and bottom edges of both: only the common part is copied.
    bitmap.setPixelsFast(2, 1, 5, 5, source, 1, 1);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{0, 1, 2, 0, 3, 4}));
    // One column and one row are left from (2, 1), so a single pixel is copied. The call before
    // hit the same place with source pixel 4, which was already there; this one brings 1 and makes
    // the write visible.
    bitmap.setPixelsFast(2, 1, 5, 5, source, 0, 0);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{0, 1, 2, 0, 3, 1}));
}

TEST(BaseBitmapTest, TwoScalesAtOneCopiesToTheOrigin)
{
    TBaseBitmap source;
    setUp(source, 3, 2, {1, 2, 3, 4, 5, 6});
    TBaseBitmap bitmap;
    setUp(bitmap, 4, 3, std::vector<uint32_t>(12, 0));
    // The destination origin (1, 1) shows the source origin (1, 0). One pixel further right is 3,
    // and the row below gives 5 and 6.
    bitmap.setPixels(TRectangle::fromValues(1, 1, 2, 2), TPoint(1, 1), source, TPoint(1, 0), 1.0, 1.0, rmBilinear);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{0, 0, 0, 0, 0, 2, 3, 0, 0, 5, 6, 0}));

    // An area beside the origin shows the source beside sourceOrigin by the same distance.
    setUp(bitmap, 4, 3, std::vector<uint32_t>(12, 0));
    bitmap.setPixels(TRectangle::fromValues(2, 0, 1, 2), TPoint(0, 0), source, TPoint(0, 0), 1.0, 1.0, rmBilinear);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{0, 0, 3, 0, 0, 0, 6, 0, 0, 0, 0, 0}));
}

TEST(BaseBitmapTest, AlignedBilinearSpreadsEachSourcePixelOverTwoColumns)
{
    TBaseBitmap source;
    setUp(source, 2, 1, {0xFF000000, 0xFFFFFFFF});
    TBaseBitmap bitmap;
    setUp(bitmap, 4, 1, std::vector<uint32_t>(4, 0));
    // Column x looks at source position x / 2, counted in 4096ths: 0, 0.5, 1 and 1.5.
    bitmap.setPixels(bitmap.getSizeAsRectangle(), TPoint(0, 0), source, TPoint(0, 0), 2.0, 1.0, rmAlignedBilinear);
    // Fractions 0, 2048, 0, 2048: (2048 x 0 + 2048 x 255) >> 12 = 127. The last column would
    // mix in a column right of the source; the edge column stands in for it.
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{0xFF000000, 0xFF7F7F7F, 0xFFFFFFFF, 0xFFFFFFFF}));
}

TEST(BaseBitmapTest, SourceWithoutPixelMemoryTakesTheAlignedBilinearPath)
{
    ViewBitmap view(2, 2, {grey(0), grey(255), grey(0), grey(255)});
    TBaseBitmap bitmap;
    setUp(bitmap, 4, 4, std::vector<uint32_t>(16, 0));
    // Nearest neighbour was asked for, but a view is sampled bilinearly, and never outside.
    bitmap.setPixels(bitmap.getSizeAsRectangle(), TPoint(0, 0), view, TPoint(0, 0), 2.0, 2.0, rmNearestNeighbour);
    // Column 1 lies halfway between the grey 0 and the grey 255 of every row, hence 127. Nearest
    // neighbour would have given one of the two greys unmixed.
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(pixelAt(bitmap, 1, y), 0xFF7F7F7Fu) << y;
    // Position (1.5, 1.5) would need a column and a row beyond the view. The edge pixel is used
    // for them, and the view itself reports a failure if it is asked for more.
    EXPECT_EQ(pixelAt(bitmap, 3, 3), grey(255));
    EXPECT_GT(view.reads, 0);
}

TEST(BaseBitmapTest, ResamplerPathsFollowTheResizeMode)
{
    TBaseBitmap source;
    setUp(source, 2, 2, {1, 2, 3, 4});
    TBaseBitmap bitmap;
    setUp(bitmap, 4, 4, std::vector<uint32_t>(16, 0));
    bitmap.setPixels(bitmap.getSizeAsRectangle(), TPoint(0, 0), source, TPoint(0, 0), 2.0, 2.0, rmNearestNeighbour);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));

    TBaseBitmap ramp;
    setUp(ramp, 2, 1, {grey(0), grey(255)});
    TBaseBitmap wide;
    setUp(wide, 4, 1, std::vector<uint32_t>(4, 0));
    // This path samples at pixel centres: column 1 lies at (1 + 0.5) / 2 - 0.5 = 0.25, which gives
    // 63.75, rounded to 64, and column 2 at 0.75 gives 191. The outer columns fall beyond the
    // source centres and show its edge pixels. The aligned path yields 0, 127, 255, 255 for the
    // same ramp.
    wide.setPixels(wide.getSizeAsRectangle(), TPoint(0, 0), ramp, TPoint(0, 0), 2.0, 1.0, rmBilinear);
    EXPECT_EQ(pixelsOf(wide), (std::vector<uint32_t>{grey(0), grey(64), grey(191), grey(255)}));

    // Only destArea is written, with the origins placed on each other.
    setUp(wide, 4, 1, std::vector<uint32_t>(4, 0));
    // Columns 2 and 3 map to source positions 1 and 1.5, both within the second pixel. Columns 0
    // and 1 must keep their zeros.
    wide.setPixels(TRectangle::fromValues(2, 0, 2, 1), TPoint(2, 0), ramp, TPoint(1, 0), 2.0, 1.0,
                   rmNearestNeighbour);
    EXPECT_EQ(pixelsOf(wide), (std::vector<uint32_t>{0, 0, grey(255), grey(255)}));
}

TEST(BaseBitmapTest, OneScaleCopy)
{
    TBaseBitmap source;
    setUp(source, 3, 2, {1, 2, 3, 4, 5, 6});
    TBaseBitmap bitmap;
    setUp(bitmap, 3, 2, std::vector<uint32_t>(6, 0));
    bitmap.setPixels(bitmap.getSizeAsRectangle(), TPoint(0, 0), source, TPoint(0, 0), 1.0, rmBilinear);
    EXPECT_EQ(pixelsOf(bitmap), pixelsOf(source));

    TBaseBitmap ramp;
    setUp(ramp, 2, 1, {0xFF000000, 0xFFFFFFFF});
    TBaseBitmap wide;
    setUp(wide, 4, 2, std::vector<uint32_t>(8, 0));
    // Nearest neighbour is asked for, but with a single scale the expected row is the aligned
    // bilinear one, with 7F halfway between black and white.
    wide.setPixels(wide.getSizeAsRectangle(), TPoint(0, 0), ramp, TPoint(0, 0), 2.0, rmNearestNeighbour);
    const std::vector<uint32_t> expectedRow = {0xFF000000, 0xFF7F7F7F, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(pixelsOf(wide), (std::vector<uint32_t>{0xFF000000, 0xFF7F7F7F, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000,
                                                      0xFF7F7F7F, 0xFFFFFFFF, 0xFFFFFFFF}));

    // An origin right of the area maps the area left of the source; the edge pixel shows there.
    setUp(wide, 4, 2, std::vector<uint32_t>(8, 0));
    // Columns 0 to 3 map to source positions -1, -0.5, 0 and 0.5. The first two lie left of the
    // source, and the second row is outside the area and stays 0.
    wide.setPixels(TRectangle::fromValues(0, 0, 4, 1), TPoint(2, 0), ramp, TPoint(0, 0), 2.0, rmBilinear);
    EXPECT_EQ(pixelsOf(wide), (std::vector<uint32_t>{0xFF000000, 0xFF000000, 0xFF000000, 0xFF7F7F7F, 0, 0, 0, 0}));
}

TEST(BaseBitmapTest, BicubicCopy)
{
    TBaseBitmap source;
    // Opaque, partly transparent and fully transparent pixels stand side by side, so at equal size
    // any mixing with a neighbour would alter a value.
    setUp(source, 5, 4,
          {grey(10), grey(200), 0x80FF0000, 0x00000000, grey(5),   //
           grey(90), 0xFF00FF00, grey(30), 0x7F123456, grey(250),  //
           grey(0), grey(255), grey(0), grey(255), grey(0),         //
           0xFFABCDEF, grey(1), grey(2), grey(3), grey(4)});
    TBaseBitmap same;
    setUp(same, 5, 4, std::vector<uint32_t>(20, 0));
    same.setPixelsBicubic(0, 0, 5, 4, source, 0, 0, 5, 4);
    EXPECT_EQ(pixelsOf(same), pixelsOf(source));

    // A one-pixel destination shows the middle of the source span instead of dividing by 0.
    TBaseBitmap single;
    setUp(single, 1, 1, {0});
    // The source span is columns 1 to 3 and rows 0 to 2, and its middle is (2, 1), the grey 30.
    single.setPixelsBicubic(0, 0, 1, 1, source, 1, 0, 3, 3);
    EXPECT_EQ(pixelAt(single, 0, 0), grey(30));
}

// --- lines --------------------------------------------------------------------------------------

TEST(BaseBitmapTest, WuLineHorizontalAndSteep)
{
    TBaseBitmap bitmap;
    setUp(bitmap, 6, 2, std::vector<uint32_t>(12, 0));
    // Both end points belong to the line: columns 0 to 4 are five pixels, drawn unmixed because
    // the row never changes.
    bitmap.drawWuLine(0, 0, 4, 0, 0xFF336699);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{0xFF336699, 0xFF336699, 0xFF336699, 0xFF336699, 0xFF336699, 0,
                                                        0, 0, 0, 0, 0, 0}));

    // From (0, 0) to (1, 5): steps of 65536 / 5, weights 51, 102, 153, 204; each pair moves
    // its pixels towards 101 by 1 - w / 255 (80.8, 60.6, 40.4, 20.2 truncated).
    TBaseBitmap steep;
    setUp(steep, 3, 6, std::vector<uint32_t>(18, 0));
    // The end points are given from bottom to top, and the result must be the same as from top to
    // bottom. All four bytes of the colour are equal, so alpha is seen to be weighted like the
    // other channels.
    steep.drawWuLine(1, 5, 0, 0, 0x65656565);
    const uint32_t c80 = 0x50505050, c60 = 0x3C3C3C3C, c40 = 0x28282828, c20 = 0x14141414;
    EXPECT_EQ(pixelsOf(steep), (std::vector<uint32_t>{0x65656565, 0, 0,  //
                                                       c80, c20, 0,       //
                                                       c60, c40, 0,       //
                                                       c40, c60, 0,       //
                                                       c20, c80, 0,       //
                                                       0, 0x65656565, 0}));
}

TEST(BaseBitmapTest, WuLineLeavesOutPixelsOffTheBitmap)
{
    TBaseBitmap bitmap;
    setUp(bitmap, 3, 2, std::vector<uint32_t>(6, 0));
    // Column -1 of row 1 would be index 2, the end of row 0. It must stay 0, so each point is
    // checked by column and not just by index.
    bitmap.drawWuLine(-2, 1, 1, 1, 7);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{0, 0, 0, 7, 7, 0}));
}

// A line so steep that its step in x rounds to nothing stays in its column until the error
// really carries over; the x and y steps of a flat line likewise.
TEST(BaseBitmapTest, WuLineOfAVanishingSlopeStaysInItsRowOrColumn)
{
    const uint32_t ink = 0xFF445566;
    TBaseBitmap steep;
    setUp(steep, 3, 4, std::vector<uint32_t>(12, 0));
    // In 16-bit fractions the step is 65536 / 70000, which truncates to 0. Most of the line lies
    // below the bitmap; the four rows inside must show the unmixed colour in column 0.
    steep.drawWuLine(0, 0, 1, 70000, ink);
    EXPECT_EQ(pixelsOf(steep), (std::vector<uint32_t>{ink, 0, 0, ink, 0, 0, ink, 0, 0, ink, 0, 0}));

    TBaseBitmap flat;
    setUp(flat, 4, 3, std::vector<uint32_t>(12, 0));
    flat.drawWuLine(0, 0, 70000, 1, ink);
    EXPECT_EQ(pixelsOf(flat), (std::vector<uint32_t>{ink, ink, ink, ink, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(BaseBitmapTest, InvertedLineAddsWithCarries)
{
    TBaseBitmap bitmap;
    setUp(bitmap, 4, 2, {0x00102030, 0x00F00000, 0x00102030, 9, 0, 0, 0, 0});
    // Adds 0x808080 to the colour as one number and sets alpha to FF. For the second pixel F00000
    // + 808080 = 1708080, and the carry out of red is dropped, leaving 708080. Both end points are
    // included, and the 9 behind them stays.
    bitmap.drawInvertedLine(TPoint(0, 0), TPoint(2, 0));
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{0xFF90A0B0, 0xFF708080, 0xFF90A0B0, 9, 0, 0, 0, 0}));
    // Dots left of the bitmap do not wrap into the row above.
    bitmap.drawInvertedLine(TPoint(-2, 1), TPoint(0, 1));
    // Dot (-1, 1) taken as an index would be 3, which is exactly this pixel.
    EXPECT_EQ(pixelAt(bitmap, 3, 0), 9u);
    EXPECT_EQ(pixelAt(bitmap, 0, 1), 0xFF808080u);
    // A line that misses the bitmap changes nothing.
    bitmap.drawInvertedLine(TPoint(0, 5), TPoint(3, 5));
    EXPECT_EQ(pixelAt(bitmap, 1, 1), 0u);
}

TEST(BaseBitmapTest, HorizontalAndVerticalColouringLines)
{
    TBaseBitmap bitmap;
    setUp(bitmap, 3, 3, std::vector<uint32_t>(9, 0x00000000));
    // The third value is a length: columns -1, 0 and 1, of which two are inside. Column 2 stays 0,
    // as it would not if 3 were an end column.
    bitmap.horizontalLine(-1, 0, 3, cmContrast);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{0xFF7FFF3F, 0xFF7FFF3F, 0, 0, 0, 0, 0, 0, 0}));
    bitmap.horizontalLine(1, 1, 9, cmBlackWhite);
    // Two pixels downwards from (0, 1). The values expected are black with alpha FF and then white
    // with alpha 0, unlike the two greys of the horizontal line in the same mode.
    bitmap.verticalLine(0, 1, 2, cmBlackWhite);
    bitmap.verticalLine(2, 0, 1, cmSet);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{0xFF7FFF3F, 0xFF7FFF3F, 0, 0xFF000000, 0xFF202020,
                                                        0xFFE0E0E0, 0x00FFFFFF, 0, 0}));
}

// --- surface adapter ----------------------------------------------------------------------------

TEST(BaseBitmapTest, AdapterSharesThePixelsAndFollowsTheSize)
{
    TBaseBitmap bitmap;
    setUp(bitmap, 2, 2, {1, 2, 3, 4});
    TBitmap32 &adapter = bitmap.getBitmap32Adapter();
    EXPECT_EQ(adapter.width(), 2);
    EXPECT_EQ(adapter.height(), 2);
    EXPECT_EQ(adapter.scanLine(1)[0], 3u);
    // Written through the adapter and read through the bitmap, which proves one shared block
    // rather than a copy.
    adapter.scanLine(0)[1] = 42;
    EXPECT_EQ(pixelAt(bitmap, 1, 0), 42u);

    // Resized there and back, the block has moved: the adapter must follow it.
    ASSERT_TRUE(bitmap.resize(50, 50, true));
    ASSERT_TRUE(bitmap.resize(2, 2, true));
    // Written after the last resize, so an adapter still pointing at an earlier block would not
    // show the 77.
    bitmap.setPixel(0, 0, 77);
    TBitmap32 &again = bitmap.getBitmap32Adapter();
    EXPECT_EQ(&again, &adapter);
    EXPECT_EQ(again.scanLine(0)[0], 77u);

    ASSERT_TRUE(bitmap.resize(3, 1, true));
    EXPECT_EQ(bitmap.getBitmap32Adapter().width(), 3);

    // Sizing the adapter sizes the bitmap.
    adapter.setSize(5, 4);
    EXPECT_EQ(bitmap.getWidth(), 5);
    EXPECT_EQ(bitmap.getHeight(), 4);
    EXPECT_EQ(pixelsOf(bitmap), std::vector<uint32_t>(20, 0));
}

// Indexed pixels written straight through a table must equal the enlarging copy from the
// indexed adapter, wherever the blocks are cut by the bitmap's edges.
TEST(BaseBitmapIndexedPixelsTest, MatchesTheEnlargingCopyAtEveryEdge)
{
    const int32_t sourceWidth = 5;
    const int32_t sourceHeight = 3;
    const int64_t stride = 7; // rows of the source are wider than the part written
    std::vector<uint8_t> indices(size_t(stride * sourceHeight));
    // The multiplier is odd, so the 21 indices all differ. The second one is 1 x 37 + 5 = 42, the
    // same number that is passed to setDataSource below, so that index does occur in the part
    // written.
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint8_t(i * 37 + 5);
    TRGBTable8 colors{};
    for (int i = 0; i < 256; ++i)
        colors[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0};
    TIndexedBitmapSimpleTransparency adapter;
    adapter.setDataSource(indices.data(), int32_t(stride), sourceHeight, &colors, 42);
    // Fetched after setDataSource, which hands the colours to the adapter.
    const uint32_t *table = adapter.finishedPixels().data();

    struct TCase {
        int32_t x, y, sizeX, sizeY;
    };
    // The targets are 14 x 9. The list holds blocks wholly inside, cut at each of the four edges,
    // with a single pixel left at (13, 8), and, starting at -20 with ten columns in all, wholly
    // outside.
    const TCase cases[] = {{0, 0, 1, 1}, {2, 1, 1, 1},   {0, 0, 2, 3},  {-3, -2, 2, 2}, {9, 5, 3, 2},
                           {-7, 4, 3, 3}, {11, -4, 1, 4}, {13, 8, 2, 2}, {-20, 0, 2, 2}, {3, 2, 4, 1}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " size " << c.sizeX << "x" << c.sizeY);
        TBaseBitmap expected;
        TBaseBitmap actual;
        // Both start as zeros, so pixels that no block covers compare equal unless one of the
        // copies strays onto them.
        ASSERT_TRUE(expected.resize(14, 9, true));
        ASSERT_TRUE(actual.resize(14, 9, true));
        expected.setPixels(c.x, c.y, c.sizeX, c.sizeY, adapter, 0, 0, sourceWidth, sourceHeight);
        actual.setIndexedPixels(c.x, c.y, c.sizeX, c.sizeY, indices.data(), stride, sourceWidth, sourceHeight, table);
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 14; ++x) {
                uint32_t a = 0, e = 0;
                actual.getPixel(x, y, &a);
                expected.getPixel(x, y, &e);
                ASSERT_EQ(a, e) << "at " << x << "," << y;
            }
    }
}

namespace {

// The enlarging copy as a plain model: every target pixel inside the bitmap that a block covers
// takes its source pixel, read one at a time.
std::vector<uint32_t> enlargedByModel(const std::vector<uint32_t> &initial, int32_t width, int32_t height, int32_t x,
                                      int32_t y, int32_t sizeX, int32_t sizeY, int32_t sourceWidth,
                                      int32_t sourceHeight, const std::function<uint32_t(int32_t, int32_t)> &source)
{
    std::vector<uint32_t> result = initial;
    for (int32_t ty = 0; ty < height; ++ty)
        for (int32_t tx = 0; tx < width; ++tx) {
            // Has to come before the divisions: C++ rounds integer division towards zero, so a
            // pixel one column left of the start would give -1 / 2 = 0 and wrongly count as part
            // of the first block.
            if (tx < x || ty < y)
                continue;
            const int32_t sx = (tx - x) / sizeX;
            const int32_t sy = (ty - y) / sizeY;
            // No lower limit is needed here, as the skip above rules out negative values. With x =
            // 1 and blocks of 2, target column 5 gives (5 - 1) / 2 = 2, the third source column.
            if (sx < sourceWidth && sy < sourceHeight)
                result[size_t(ty) * size_t(width) + size_t(tx)] = source(sx, sy);
        }
    return result;
}

struct TEnlargeCase {
    // The position may be negative or beyond the bitmap. The sizes must be at least 1, since the
    // model divides by them.
    int32_t x, y, sizeX, sizeY;
};

// Block sizes around the vector widths and the specialised ones, cut at every edge.
const TEnlargeCase enlargeCases[] = {
    {0, 0, 1, 1},   {-1, 0, 1, 2},   {0, 0, 2, 1},   {-3, -1, 2, 2},  {5, 2, 2, 3},  {1, 1, 3, 1},
    {-2, -5, 3, 3}, {0, 0, 4, 4},    {-5, 1, 4, 2},  {7, -3, 5, 2},   {-9, 0, 7, 1}, {2, 3, 8, 2},
    {-11, -1, 9, 3}, {-30, -20, 16, 16}, {3, 0, 17, 2}, {40, 0, 2, 2},  {0, 30, 2, 2}, {-60, 0, 2, 2},
};

} // namespace

TEST(BaseBitmapEnlargeTest, BlocksMatchAPlainModelAtEveryEdgeAndSize)
{
    constexpr int32_t width = 37, height = 13, sourceWidth = 11, sourceHeight = 5;
    TBaseBitmap source;
    // Larger than the part copied: one spare column on either side and one spare row above, so a
    // copy that starts or ends one pixel off picks up a value the model does not have.
    ASSERT_TRUE(source.resize(sourceWidth + 2, sourceHeight + 1, true));
    for (int32_t y = 0; y < source.getHeight(); ++y)
        for (int32_t x = 0; x < source.getWidth(); ++x)
            source.setPixel(x, y, 0x01000000u * uint32_t(y + 1) + uint32_t(x * 4099 + 17));
    std::vector<uint32_t> initial(size_t(width * height));
    for (size_t i = 0; i < initial.size(); ++i)
        initial[i] = 0xA5000000u + uint32_t(i);
    for (const TEnlargeCase &c : enlargeCases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " size " << c.sizeX << "x" << c.sizeY);
        TBaseBitmap actual;
        // Resized without asking for cleared pixels; the loop below overwrites every row with the
        // same start picture the model uses.
        ASSERT_TRUE(actual.resize(width, height, false));
        for (int32_t y = 0; y < height; ++y)
            actual.setPixels(0, y, width, initial.data() + size_t(y) * width);
        // The source rectangle starts inside the source, one column and row in.
        actual.setPixels(c.x, c.y, c.sizeX, c.sizeY, source, 1, 1, sourceWidth, sourceHeight);
        const auto sourcePixel = [&source](int32_t sx, int32_t sy) {
            uint32_t pixel = 0;
            source.getPixel(sx + 1, sy + 1, &pixel);
            return pixel;
        };
        EXPECT_EQ(pixelsOf(actual),
                  enlargedByModel(initial, width, height, c.x, c.y, c.sizeX, c.sizeY, sourceWidth, sourceHeight,
                                  sourcePixel));
    }
}

// The table look-up row with every instruction choice, rows of lengths around the vector width.
TEST(BaseBitmapEnlargeTest, IndexedPixelsMatchAPlainModelWithEveryInstructionChoice)
{
    constexpr int32_t width = 37, height = 13;
    std::array<uint32_t, 256> table{};
    // The multiplication binds tighter than the xor, so entry 1 is 0x01010101 ^ 0x005A00C3 =
    // 0x015B01C2. The top byte stays equal to the index, which makes every entry different.
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = uint32_t(i) * 0x01010101u ^ 0x5A00C3u;
    std::vector<uint32_t> initial(size_t(width * height), 0x11223344u);
    // Lengths just below, at and above 8 and 16, and finally 33. The width also decides how much
    // is visible: at -60 with blocks of 2, a width of 33 still reaches columns 0 to 5, while 17
    // ends left of the bitmap.
    for (int32_t sourceWidth : {1, 7, 8, 9, 16, 17, 33}) {
        const int32_t sourceHeight = 4;
        const int64_t stride = sourceWidth + 3;
        std::vector<uint8_t> indices(size_t(stride * sourceHeight));
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = uint8_t(i * 101 + size_t(sourceWidth));
        // Captures by reference, so it belongs to this pass of the loop, whose stride and indices
        // it reads. The three extra bytes in each row are stepped over by the stride.
        const auto sourcePixel = [&](int32_t sx, int32_t sy) { return table[indices[size_t(sy * stride + sx)]]; };
        for (const TEnlargeCase &c : enlargeCases) {
            // The model does not depend on the processor level, so one result serves all levels of
            // the inner loop.
            const std::vector<uint32_t> expected = enlargedByModel(initial, width, height, c.x, c.y, c.sizeX, c.sizeY,
                                                                   sourceWidth, sourceHeight, sourcePixel);
            for (TProcessorFeatureLevel level : allProcessorLevels) {
                SCOPED_TRACE(testing::Message() << "width " << sourceWidth << " at " << c.x << "," << c.y << " size "
                                                << c.sizeX << "x" << c.sizeY << " " << processorFeatureLevelName(level));
                // Created before the copy and destroyed at the end of each pass, so the limit
                // covers just this level's run.
                TProcessorLimitScope limit(level);
                TBaseBitmap actual;
                ASSERT_TRUE(actual.resize(width, height, false));
                // Must be the same value as in the model's start picture, because the comparison
                // takes in the pixels outside the blocks as well.
                actual.fill(TPixel::fromDword(0x11223344u));
                actual.setIndexedPixels(c.x, c.y, c.sizeX, c.sizeY, indices.data(), stride, sourceWidth, sourceHeight,
                                        table.data());
                ASSERT_EQ(pixelsOf(actual), expected);
            }
        }
    }
}
