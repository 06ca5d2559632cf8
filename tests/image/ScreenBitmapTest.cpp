/*
 * Checks TScreenBitmap by writing pixels, running one operation and reading the pixels back. The
 * first tests state expected colours by hand for the checkerboard, the single transparency colour,
 * resizing and painting through a QPainter. The last two build their expectation with
 * combinePixelsToOpaquePixels and repeat the same work under each level in allProcessorLevels, so
 * that the instruction choices must agree to the byte. Bitmaps are given a size before anything is
 * written, and the pattern colours and square size are set before the pattern is applied.
 */
#include <gtest/gtest.h>

#include "ProcessorLevels.h"
#include "image/ScreenBitmap.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Starts from 0, so a read that stores nothing shows up as a fully transparent black pixel and not
// as a random value.
uint32_t pixelAt(const TScreenBitmap &bitmap, int32_t x, int32_t y)
{
    uint32_t pixel = 0;
    bitmap.getPixel(x, y, &pixel);
    return pixel;
}

constexpr uint32_t grey = 0xFFCCCCCC;
constexpr uint32_t white = 0xFFFFFFFF;

} // namespace

TEST(ScreenBitmapTest, CheckerboardShowsThroughTransparentPixelsAndFollowsTheBase)
{
    TScreenBitmap bitmap;
    // False is the good answer here: resize returns true only if the bitmap already had that size,
    // and a new one did not.
    ASSERT_FALSE(bitmap.resize(20, 20, true));
    bitmap.applyTransparencyPattern(bitmap.getSizeAsRectangle(), 0, 0);
    struct Case {
        int32_t x, y;
        uint32_t expected;
    };
    // A square is 8 pixels wide and the colour flips with each square in either direction. (8, 8)
    // has moved one square both ways and is white again, (16, 0) starts the second period, and
    // (19, 19) lies in the third square of both axes, so it is white too.
    for (const Case &c : {Case{0, 0, white}, Case{8, 0, grey}, Case{0, 8, grey}, Case{8, 8, white}, Case{7, 7, white},
                          Case{16, 0, white}, Case{19, 19, white}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(pixelAt(bitmap, c.x, c.y), c.expected);
    }

    // A base shifts the squares (a scrolled view), also far beyond the prepared rows.
    for (int32_t xBase : {4, 40000, -3}) {
        SCOPED_TRACE(xBase);
        TScreenBitmap shifted;
        shifted.resize(20, 20, true);
        shifted.applyTransparencyPattern(shifted.getSizeAsRectangle(), xBase, 0);
        for (int32_t x = 0; x < 20; ++x)
            EXPECT_EQ(pixelAt(shifted, x, 0), ((xBase + x) & 8) ? grey : white) << x;
    }
}

TEST(ScreenBitmapTest, PatternComposesHalfTransparentPixelsAndStaysInsideTheClippedArea)
{
    TScreenBitmap bitmap;
    bitmap.resize(4, 4, true);
    bitmap.setPixel(1, 1, 0x80FF0000); // half-transparent red over a white square
    bitmap.setPixel(3, 3, 0x80FF0000); // outside the area: untouched
    // Left and top -5 with a size of 7 cover -5 to 1, which leaves columns and rows 0 and 1 after
    // clipping. (1, 1) is thus the last pixel inside and (2, 2) the first one outside.
    bitmap.applyTransparencyPattern(TRectangle::fromValues(-5, -5, 7, 7), 0, 0);
    // The colour is not premultiplied. Red stays 255, while green and blue keep the white square's
    // share: 255 * (255 - 128) / 255 = 127, or 0x7F. The result is opaque.
    EXPECT_EQ(pixelAt(bitmap, 1, 1), 0xFFFF7F7Fu);
    EXPECT_EQ(pixelAt(bitmap, 0, 0), white);
    EXPECT_EQ(pixelAt(bitmap, 3, 3), 0x80FF0000u);
    EXPECT_EQ(pixelAt(bitmap, 2, 2), 0u);
    // Areas wholly outside, or reaching past the 32-bit range, change nothing.
    bitmap.applyTransparencyPattern(TRectangle::fromValues(2147483600, 0, 100, 4), 0, 0);
    // Left 4 equals the bitmap's width, so this area begins one column past the last pixel.
    bitmap.applyTransparencyPattern(TRectangle::fromValues(4, 0, 10, 10), 0, 0);
    EXPECT_EQ(pixelAt(bitmap, 3, 3), 0x80FF0000u);
}

TEST(ScreenBitmapTest, ResizeToTheSameSizeKeepsThePixels)
{
    TScreenBitmap bitmap;
    EXPECT_FALSE(bitmap.resize(3, 2, true));
    bitmap.setPixel(2, 1, 0x12345678);
    // True tells the caller that the old pixels are still there and need no redrawing.
    EXPECT_TRUE(bitmap.resize(3, 2, true));
    EXPECT_EQ(pixelAt(bitmap, 2, 1), 0x12345678u);
    EXPECT_FALSE(bitmap.resize(5, 2, true));
    EXPECT_EQ(bitmap.getWidth(), 5);
}

TEST(ScreenBitmapTest, TransparencyColorReplacesOnlyFullyTransparentPixels)
{
    TScreenBitmap bitmap;
    bitmap.resize(3, 1, true);
    // Alpha 1 is the smallest value that is not fully transparent, so this pixel marks the border
    // of the rule and must survive although it is nearly invisible.
    bitmap.setPixel(1, 0, 0x01000000);
    // The area starts at column 1 and is wider than the bitmap; it is clipped to columns 1 and 2.
    bitmap.applyTransparencyColor(TRectangle::fromValues(1, 0, 10, 1), TPixel::fromDword(0xFF00FF00));
    EXPECT_EQ(pixelAt(bitmap, 0, 0), 0u); // outside the area
    EXPECT_EQ(pixelAt(bitmap, 1, 0), 0x01000000u);
    EXPECT_EQ(pixelAt(bitmap, 2, 0), 0xFF00FF00u);
}

TEST(ScreenBitmapTest, CopiesAndStretchesOntoAPainterOnlyWhenTheSourceOverlaps)
{
    TScreenBitmap bitmap;
    bitmap.resize(2, 2, true);
    bitmap.setPixel(0, 0, 0xFFFF0000);
    bitmap.setPixel(1, 0, 0xFF00FF00);
    bitmap.setPixel(0, 1, 0xFF0000FF);
    bitmap.setPixel(1, 1, 0xFFFFFFFF);

    QImage target(6, 6, QImage::Format_RGB32);
    target.fill(0xFF000000);
    {
        // The painter lives in its own block because its destructor ends the painting; the target
        // is read only after that.
        QPainter painter(&target);
        // The arguments are target position, source position, then size: source (0, 0) lands on
        // target (1, 1).
        bitmap.copyToDc(painter, 1, 1, 0, 0, 2, 2);
        bitmap.stretchToDc(painter, 2, 4, 4, 2, 0, 1, 2, 1); // the bottom row, twice as wide
        // Wholly left of and above the bitmap: nothing.
        bitmap.copyToDc(painter, 0, 0, -5, 0, 2, 2);
        bitmap.copyToDc(painter, 0, 0, 0, -5, 2, 2);
    }
    // Still the fill colour, although the two copies from outside the bitmap were aimed at exactly
    // this position.
    EXPECT_EQ(target.pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(target.pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(target.pixel(2, 1), 0xFF00FF00u);
    EXPECT_EQ(target.pixel(1, 2), 0xFF0000FFu);
    EXPECT_EQ(target.pixel(2, 4), 0xFF0000FFu);
    EXPECT_EQ(target.pixel(3, 4), 0xFF0000FFu);
    EXPECT_EQ(target.pixel(4, 5), 0xFFFFFFFFu);
    EXPECT_EQ(target.pixel(5, 5), 0xFFFFFFFFu);
}

TEST(ScreenBitmapTest, NewColoursAndSquaresApplyAlikeInAndBeyondThePreparedRows)
{
    constexpr uint32_t red = 0xFFFF0000;
    constexpr uint32_t blue = 0xFF0000FF;
    // 40000 is a multiple of 4, the period of two squares of size 2, so both bases must give the
    // same picture although they may be computed on different paths.
    for (int32_t xBase : {0, 40000}) {
        SCOPED_TRACE(xBase);
        TScreenBitmap bitmap;
        bitmap.resize(8, 2, true);
        bitmap.setTransparencyColor1(TPixel::fromDword(red));
        bitmap.setTransparencyColor2(TPixel::fromDword(blue));
        bitmap.setTransparencyPatternSquareSize(2);
        bitmap.applyTransparencyPattern(bitmap.getSizeAsRectangle(), xBase, 0);
        // Colour 2 is the one at the origin and colour 1 fills the neighbouring squares. Both rows
        // look alike because a square is two pixels high.
        for (int32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(pixelAt(bitmap, x, 0), ((xBase + x) & 2) ? red : blue) << x;
            EXPECT_EQ(pixelAt(bitmap, x, 1), ((xBase + x) & 2) ? red : blue) << x;
        }
    }
}

namespace {

// Pixels of every kind the pattern row tells apart, in runs long enough to fill whole vector
// groups of one kind (all opaque, all clear) and mixed ones.
std::vector<uint32_t> patternTestPixels(size_t count, uint32_t seed)
{
    std::vector<uint32_t> pixels(count);
    for (size_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps, so the sequence is the same in every run and a failure can be
        // repeated from count and seed.
        seed = seed * 1664525u + 1013904223u;
        const uint32_t rgb = (seed >> 4) & 0xFFFFFFu;
        switch ((i / 9 + (seed >> 29)) % 4) {
        case 0: pixels[i] = 0xFF000000u | rgb; break;
        // Clear pixels keep random colour bits, which exposes a row routine that lets the colour
        // of an alpha 0 pixel leak into the result.
        case 1: pixels[i] = rgb; break;
        // Two of the four remainders end here and keep a random alpha, so partly transparent
        // pixels are well represented.
        default: pixels[i] = (seed & 0xFF000000u) | rgb; break;
        }
    }
    return pixels;
}

} // namespace

// The in-place row must give combinePixelsToOpaquePixels' bytes with every instruction choice,
// for lengths around the vector widths and pattern pixels that are not opaque themselves.
TEST(ScreenBitmapPatternRowTest, EveryInstructionChoiceMatchesTheOpaqueComposition)
{
    // 0 checks the empty row; 3 to 5, 7 to 9 and 15 to 17 sit just below, on and above 4, 8 and 16
    // pixels; 203 leaves a remainder of 11 after groups of 16.
    for (size_t count : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 64u, 203u}) {
        const std::vector<uint32_t> pixels = patternTestPixels(count, uint32_t(count) + 7);
        std::vector<uint32_t> pattern = patternTestPixels(count, uint32_t(count) * 31 + 1);
        // Makes every fifth pattern pixel opaque for certain; the others keep the alpha they were
        // drawn with.
        for (size_t i = 0; i < count; i += 5)
            pattern[i] |= 0xFF000000u;
        std::vector<uint32_t> expected = pattern;
        // The reference writes into its base, so it starts from a copy of the pattern.
        // composePatternRow works the other way round and overwrites the pixels laid on top, hence
        // the swapped roles of the buffers.
        TBaseBitmap::combinePixelsToOpaquePixels(expected.data(), pixels.data(), int32_t(count));
        for (TProcessorFeatureLevel level : allProcessorLevels) {
            SCOPED_TRACE(testing::Message() << "count " << count << " " << processorFeatureLevelName(level));
            // Must exist before the call under test; being declared in the loop body, it ends
            // before the next level's limit is made.
            TProcessorLimitScope limit(level);
            std::vector<uint32_t> actual = pixels;
            TScreenBitmap::composePatternRow(actual.data(), pattern.data(), int32_t(count));
            EXPECT_EQ(actual, expected);
        }
    }
}

// The whole-area composition against a plain model of the checkerboard: odd and negative bases,
// bases beyond the prepared rows, areas cut at every edge, square sizes that are not powers of
// two, widths that are no multiple of the vector width.
TEST(ScreenBitmapPatternRowTest, AreasMatchAPlainModelOfTheCheckerboard)
{
    // One area to compose. The area is in bitmap coordinates and may stick out on any side; the
    // bases are added to a pixel's position before its square is determined.
    struct TCase {
        int32_t width, height;
        TRectangle area;
        int32_t xBase, yBase, squareSize;
    };
    // The square size acts as a bit mask, which matters for 3 and 6. With 3, positions 1, 2 and 3
    // give a nonzero result and 0 and 4 give zero, so stripes of one and three pixels alternate.
    const TCase cases[] = {
        {37, 11, TRectangle::fromValues(0, 0, 37, 11), 0, 0, 8},
        {37, 11, TRectangle::fromValues(-4, -3, 20, 9), 3, 5, 8},
        {37, 11, TRectangle::fromValues(21, 4, 40, 40), 13, -7, 4},
        {29, 6, TRectangle::fromValues(3, 1, 23, 4), -5, 1, 3},
        {29, 6, TRectangle::fromValues(1, 0, 28, 6), 40001, 3, 8},
        {29, 6, TRectangle::fromValues(0, 0, 29, 6), 1, 1, 6},
        {5, 3, TRectangle::fromValues(0, 0, 5, 3), 7, 9, 1},
    };
    for (const TCase &c : cases) {
        TScreenBitmap source;
        source.resize(c.width, c.height, true);
        const std::vector<uint32_t> pixels = patternTestPixels(size_t(c.width) * size_t(c.height), uint32_t(c.width));
        for (int32_t y = 0; y < c.height; ++y)
            source.setPixels(0, y, c.width, pixels.data() + size_t(y) * size_t(c.width));

        // The model: each pixel of the area over its own square's colour.
        const uint32_t color1 = 0xFF102030, color2 = 0x80C0B0A0;
        // Starts as the source pixels, so anything the bitmap changes outside the clipped area
        // also fails the comparison.
        std::vector<uint32_t> expected = pixels;
        for (int32_t y = std::max(c.area.top, 0); y < std::min(c.area.top + c.area.height, c.height); ++y)
            for (int32_t x = std::max(c.area.left, 0); x < std::min(c.area.left + c.area.width, c.width); ++x) {
                // Widened to 64 bits so that the sum cannot overflow. Negative positions follow
                // two's complement: -5 & 3 is 3, which counts as set.
                const bool first = ((int64_t(c.xBase) + x) & c.squareSize) != 0;
                const bool firstRow = ((int64_t(c.yBase) + y) & c.squareSize) == 0;
                // With bases 0, pixel (0, 0) has first false and firstRow true, so it gets color2;
                // moving one square along one axis gives color1. color2 is itself
                // half-transparent, yet the result must be opaque.
                uint32_t base = first == firstRow ? color1 : color2;
                TBaseBitmap::combinePixelsToOpaquePixels(&base, &expected[size_t(y) * size_t(c.width) + size_t(x)], 1);
                expected[size_t(y) * size_t(c.width) + size_t(x)] = base;
            }

        for (TProcessorFeatureLevel level : allProcessorLevels) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " area " << c.area.left << ","
                                            << c.area.top << " base " << c.xBase << "," << c.yBase << " square "
                                            << c.squareSize << " " << processorFeatureLevelName(level));
            // Covers the copying and reading calls below as well, not only the pattern.
            TProcessorLimitScope limit(level);
            TScreenBitmap bitmap;
            bitmap.resize(c.width, c.height, true);
            bitmap.setTransparencyColor1(TPixel::fromDword(color1));
            bitmap.setTransparencyColor2(TPixel::fromDword(color2));
            bitmap.setTransparencyPatternSquareSize(c.squareSize);
            bitmap.setPixels(0, 0, c.width, c.height, source, 0, 0);
            bitmap.applyTransparencyPattern(c.area, c.xBase, c.yBase);
            std::vector<uint32_t> actual(expected.size());
            for (int32_t y = 0; y < c.height; ++y)
                bitmap.getPixels(0, y, c.width, actual.data() + size_t(y) * size_t(c.width));
            EXPECT_EQ(actual, expected);
        }
    }
}
