#include <gtest/gtest.h>

#include "image/ScreenBitmap.h"

#include <QImage>
#include <QPainter>

namespace {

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
    ASSERT_FALSE(bitmap.resize(20, 20, true));
    bitmap.applyTransparencyPattern(bitmap.getSizeAsRectangle(), 0, 0);
    struct Case {
        int32_t x, y;
        uint32_t expected;
    };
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
    bitmap.applyTransparencyPattern(TRectangle::fromValues(-5, -5, 7, 7), 0, 0);
    EXPECT_EQ(pixelAt(bitmap, 1, 1), 0xFFFF7F7Fu);
    EXPECT_EQ(pixelAt(bitmap, 0, 0), white);
    EXPECT_EQ(pixelAt(bitmap, 3, 3), 0x80FF0000u);
    EXPECT_EQ(pixelAt(bitmap, 2, 2), 0u);
    // Areas wholly outside, or reaching past the 32-bit range, change nothing.
    bitmap.applyTransparencyPattern(TRectangle::fromValues(2147483600, 0, 100, 4), 0, 0);
    bitmap.applyTransparencyPattern(TRectangle::fromValues(4, 0, 10, 10), 0, 0);
    EXPECT_EQ(pixelAt(bitmap, 3, 3), 0x80FF0000u);
}

TEST(ScreenBitmapTest, ResizeToTheSameSizeKeepsThePixels)
{
    TScreenBitmap bitmap;
    EXPECT_FALSE(bitmap.resize(3, 2, true));
    bitmap.setPixel(2, 1, 0x12345678);
    EXPECT_TRUE(bitmap.resize(3, 2, true));
    EXPECT_EQ(pixelAt(bitmap, 2, 1), 0x12345678u);
    EXPECT_FALSE(bitmap.resize(5, 2, true));
    EXPECT_EQ(bitmap.getWidth(), 5);
}

TEST(ScreenBitmapTest, TransparencyColorReplacesOnlyFullyTransparentPixels)
{
    TScreenBitmap bitmap;
    bitmap.resize(3, 1, true);
    bitmap.setPixel(1, 0, 0x01000000);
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
        QPainter painter(&target);
        bitmap.copyToDc(painter, 1, 1, 0, 0, 2, 2);
        bitmap.stretchToDc(painter, 2, 4, 4, 2, 0, 1, 2, 1); // the bottom row, twice as wide
        // Wholly left of and above the bitmap: nothing.
        bitmap.copyToDc(painter, 0, 0, -5, 0, 2, 2);
        bitmap.copyToDc(painter, 0, 0, 0, -5, 2, 2);
    }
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
    for (int32_t xBase : {0, 40000}) {
        SCOPED_TRACE(xBase);
        TScreenBitmap bitmap;
        bitmap.resize(8, 2, true);
        bitmap.setTransparencyColor1(TPixel::fromDword(red));
        bitmap.setTransparencyColor2(TPixel::fromDword(blue));
        bitmap.setTransparencyPatternSquareSize(2);
        bitmap.applyTransparencyPattern(bitmap.getSizeAsRectangle(), xBase, 0);
        for (int32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(pixelAt(bitmap, x, 0), ((xBase + x) & 2) ? red : blue) << x;
            EXPECT_EQ(pixelAt(bitmap, x, 1), ((xBase + x) & 2) ? red : blue) << x;
        }
    }
}
