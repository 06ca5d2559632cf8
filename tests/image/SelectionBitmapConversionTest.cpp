#include <gtest/gtest.h>

#include <cstring>

#include "core/BooleanMap.h"
#include "image/SelectionBitmapConversion.h"

#include <QImage>

namespace {

TEST(SelectionBitmapConversionTest, RefusesBitmapsOfOtherDepths)
{
    TBooleanMap map;
    ASSERT_TRUE(map.resize(4, 4, false));
    map.setValue(1, 1);
    for (const QImage::Format format : {QImage::Format_Indexed8, QImage::Format_RGB32, QImage::Format_Invalid}) {
        QImage bitmap = format == QImage::Format_Invalid ? QImage() : QImage(4, 4, format);
        if (!bitmap.isNull())
            bitmap.fill(0);
        EXPECT_FALSE(fillSelectionFrom1BppBitmap(map, bitmap)) << format;
        EXPECT_TRUE(map.getValue(1, 1));
        EXPECT_EQ(map.getMinArea(), TRectangle::fromValues(1, 1, 1, 1));
    }
}

// Only the part both have in common is copied; map pixels right of and below the bitmap keep
// their values, also those sharing the bitmap's last partial byte.
TEST(SelectionBitmapConversionTest, CopiesOnlyTheCommonPart)
{
    for (const QImage::Format format : {QImage::Format_Mono, QImage::Format_MonoLSB}) {
        SCOPED_TRACE(format);
        QImage bitmap(11, 2, format);
        bitmap.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        // Every bit set, the line padding included (fill() writes only the bytes the width covers).
        std::memset(bitmap.bits(), 0xff, size_t(bitmap.sizeInBytes()));
        bitmap.setPixel(3, 0, 0);

        TBooleanMap map;
        ASSERT_TRUE(map.resize(16, 4, false));
        map.setValue(12, 0); // beyond the bitmap's width, inside its last byte's row
        map.setValue(0, 3);  // below the bitmap
        ASSERT_TRUE(fillSelectionFrom1BppBitmap(map, bitmap));
        for (int32_t x = 0; x < 16; ++x) {
            EXPECT_EQ(map.getValue(x, 0), x < 11 ? x != 3 : x == 12) << x;
            EXPECT_EQ(map.getValue(x, 1), x < 11) << x;
        }
        EXPECT_TRUE(map.getValue(0, 3));
        EXPECT_FALSE(map.getValue(1, 3));
    }
}

TEST(SelectionBitmapConversionTest, SmallerMapTakesTheTopLeftOfTheBitmap)
{
    QImage bitmap(20, 20, QImage::Format_Mono);
    bitmap.fill(0);
    bitmap.setPixel(2, 2, 1);
    bitmap.setPixel(10, 2, 1); // outside the map
    TBooleanMap map;
    ASSERT_TRUE(map.resize(5, 5, false));
    ASSERT_TRUE(fillSelectionFrom1BppBitmap(map, bitmap));
    EXPECT_EQ(map.getMinArea(), TRectangle::fromValues(2, 2, 1, 1));
}

TEST(SelectionBitmapConversionTest, BitmapHoldsMapRowsWithCleanPadding)
{
    TBooleanMap map;
    ASSERT_TRUE(map.resize(10, 3, false));
    map.fill(); // the spare bits of each row are set as well
    map.clearValue(9, 1);
    const QImage bitmap = selectionTo1BppBitmap(map);
    ASSERT_EQ(bitmap.format(), QImage::Format_Mono);
    ASSERT_EQ(bitmap.size(), QSize(10, 3));
    EXPECT_EQ(bitmap.constScanLine(0)[0], 0xFF);
    EXPECT_EQ(bitmap.constScanLine(0)[1], 0xC0);
    EXPECT_EQ(bitmap.constScanLine(1)[1], 0x80);
    EXPECT_EQ(bitmap.constScanLine(2)[2], 0x00);

    TBooleanMap back;
    ASSERT_TRUE(back.resize(10, 3, false));
    ASSERT_TRUE(fillSelectionFrom1BppBitmap(back, bitmap));
    EXPECT_TRUE(back.equalsOther(map));

    TBooleanMap empty;
    ASSERT_TRUE(empty.resize(0, 0, false));
    EXPECT_TRUE(selectionTo1BppBitmap(empty).isNull());
}

} // namespace
