#include <gtest/gtest.h>

#include <QClipboard>
#include <QImage>
#include <QMimeData>

#include <memory>

#include "core/WidgetTestApplication.h"
#include "image/BaseBitmap.h"
#include "image/BitmapUtils.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FrameClipboard.h"

// Bitmaps another program puts on the system clipboard as bitmap data (no image of its own kind):
// 8-bit ones exchanged with plug-in programs carry the transparent colour index as a 1 in the
// fourth byte of its colour-table entry, 32-bit ones their alpha in the fourth byte of every
// pixel. A paste keeps both, whether the bitmap arrives as a file or as a bare header and rows.
namespace {

class PastedBitmapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // 5 x 2 pixels of indices 0..9 over a palette of ten distinct colours.
    static std::unique_ptr<TFrame> indexedFrame()
    {
        auto frame = std::make_unique<TFrame>();
        EXPECT_TRUE(frame->resize(5, 2));
        TRGBTable8 table{};
        for (int i = 0; i < 10; ++i)
            table[size_t(i)] = TRGBTableEntry{uint8_t(20 * i), uint8_t(255 - 20 * i), uint8_t(7 * i), 0};
        frame->setPalette(&table, fpsOverrideBackup);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x)
                frame->setPixel(x, y, uint8_t(x + 5 * y));
        return frame;
    }

    static void putBitmap(const QByteArray &bytes)
    {
        auto mime = std::make_unique<QMimeData>();
        mime->setData(QStringLiteral("image/bmp"), bytes);
        QGuiApplication::clipboard()->setMimeData(mime.release());
    }
};

TEST_F(PastedBitmapTest, MarkedEntryIsTheTransparentIndexOfAPastedBitmap)
{
    const std::unique_ptr<TFrame> frame = indexedFrame();
    const QByteArray dib = TBitmapUtils::createDib(*frame, nullptr, 7);
    ASSERT_FALSE(dib.isEmpty());
    struct Case {
        const char *name;
        QByteArray bytes;
        int32_t transparentIndex;
    };
    const QByteArray unmarked = TBitmapUtils::createDib(*frame, nullptr, -1);
    const Case cases[] = {
        {"file", TFrameClipboard::bmpFileFromDib(dib), 7},
        {"bare header and rows", dib, 7},
        {"no entry marked", TFrameClipboard::bmpFileFromDib(unmarked), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        putBitmap(c.bytes);
        TFrameClipboard clipboard;
        TFrameClipboard::TDetails details;
        ASSERT_TRUE(clipboard.getDetails(details));
        EXPECT_EQ(details.width, 5);
        EXPECT_EQ(details.height, 2);
        EXPECT_EQ(details.transparentColorIndex, c.transparentIndex);
        EXPECT_EQ(details.planes, TPlaneTypeSet{fctIndexedColor});

        TFloatingPixelDefinition pasted{QString()};
        ASSERT_TRUE(clipboard.pasteTo(pasted));
        const auto &provider = pasted.pixelData()->layers().front()->frameProvider();
        EXPECT_EQ(provider->getTransparentColorIndex(), c.transparentIndex);
        const TFrame &block = *provider->getSourceFramePlanes()->getFrame(fctIndexedColor, 1);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(block.getPixel(x, y), x + 5 * y) << x << "," << y;
        // The palette comes through unchanged, the marked entry included.
        EXPECT_EQ(block.getRgbTableEntry(7), frame->getRgbTableEntry(7));
        EXPECT_EQ(block.getRgbTableEntry(3), frame->getRgbTableEntry(3));
    }
}

// Foreign data is read only as far as it reaches: a mark beyond the colours in use, a bitmap of
// another depth or data cut short inside the header or table mark nothing.
TEST_F(PastedBitmapTest, OnlyAMarkAmongTheUsedColoursOfAnEightBitTableCounts)
{
    const std::unique_ptr<TFrame> frame = indexedFrame();
    const QByteArray dib = TBitmapUtils::createDib(*frame, nullptr, 7);
    auto withColorsUsed = [&](uint32_t used) {
        QByteArray copy = dib;
        for (int i = 0; i < 4; ++i)
            copy[32 + i] = char((used >> (8 * i)) & 0xFF);
        return copy;
    };
    QByteArray depth24 = dib;
    depth24[14] = char(24);
    struct Case {
        const char *name;
        QByteArray bytes;
        int32_t expected;
    };
    const Case cases[] = {
        {"256 colours", dib, 7},
        {"8 colours in use", withColorsUsed(8), 7},
        {"7 colours in use", withColorsUsed(7), -1},
        {"24 bits a pixel", depth24, -1},
        {"cut inside the header", dib.left(30), -1},
        {"cut before the marked entry", dib.left(40 + 4 * 7 + 3), -1},
        {"cut after the marked entry", dib.left(40 + 4 * 8), 7},
        {"empty", QByteArray(), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TBitmapUtils::markedTransparentIndex(c.bytes), c.expected) << c.name;
}

// The fourth byte of a 32-bit bitmap is straight alpha, as the program's own 32-bit export
// writes it; a bitmap whose fourth bytes are all 0 carries no alpha and pastes opaque.
TEST_F(PastedBitmapTest, ThirtyTwoBitBitmapsKeepTheirAlpha)
{
    auto dibOf = [](uint32_t left, uint32_t right) {
        TBaseBitmap bitmap;
        EXPECT_TRUE(bitmap.resize(2, 2, true));
        for (int32_t y = 0; y < 2; ++y) {
            bitmap.setPixel(0, y, left);
            bitmap.setPixel(1, y, right);
        }
        return TBitmapUtils::createDib(bitmap);
    };
    // The same pixels stored from the top (a negative height).
    auto topDown = [](QByteArray dib) {
        const int32_t height = -2;
        for (int i = 0; i < 4; ++i)
            dib[8 + i] = char((uint32_t(height) >> (8 * i)) & 0xFF);
        return dib;
    };
    struct Case {
        const char *name;
        QByteArray bytes;
        int32_t transparentIndex;
        bool alphaPlane;
        int leftAlpha, rightAlpha; // in the pasted block's alpha frame; -1 without one
    };
    const Case cases[] = {
        {"alpha 0 and 128", TFrameClipboard::bmpFileFromDib(dibOf(0x00112233u, 0x80445566u)), 0, true, 0, 128},
        {"bare, from the top", topDown(dibOf(0x00112233u, 0x80445566u)), 0, true, 0, 128},
        {"alpha 0 and 255", TFrameClipboard::bmpFileFromDib(dibOf(0x00112233u, 0xFF445566u)), 0, false, -1, -1},
        {"alpha bytes all 0", TFrameClipboard::bmpFileFromDib(dibOf(0x00112233u, 0x00445566u)), -1, false, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        putBitmap(c.bytes);
        TFrameClipboard clipboard;
        TFrameClipboard::TDetails details;
        ASSERT_TRUE(clipboard.getDetails(details));
        EXPECT_EQ(details.transparentColorIndex, c.transparentIndex);
        const TPlaneTypeSet planesWanted =
            c.alphaPlane ? TPlaneTypeSet{fctIndexedColor, fctAlpha} : TPlaneTypeSet{fctIndexedColor};
        EXPECT_EQ(details.planes, planesWanted);

        TFloatingPixelDefinition pasted{QString()};
        ASSERT_TRUE(clipboard.pasteTo(pasted));
        TFramePlanes &planes = *pasted.pixelData()->layers().front()->frameProvider()->getSourceFramePlanes();
        const TFrame &color = *planes.getFrame(fctIndexedColor, 1);
        const TRGBTableEntry right = color.getRgbTableEntry(color.getPixel(1, 1));
        EXPECT_EQ(qRgb(right.red, right.green, right.blue), qRgb(0x44, 0x55, 0x66));
        if (c.transparentIndex < 0) {
            const TRGBTableEntry left = color.getRgbTableEntry(color.getPixel(0, 0));
            EXPECT_EQ(qRgb(left.red, left.green, left.blue), qRgb(0x11, 0x22, 0x33));
        } else {
            EXPECT_EQ(color.getPixel(0, 0), c.transparentIndex);
            EXPECT_NE(color.getPixel(1, 1), c.transparentIndex);
        }
        ASSERT_EQ(planes.contains(fctAlpha), c.alphaPlane);
        if (c.alphaPlane) {
            const TFrame &alpha = *planes.getFrame(fctAlpha, 1);
            EXPECT_EQ(alpha.getPixel(0, 1), c.leftAlpha);
            EXPECT_EQ(alpha.getPixel(1, 0), c.rightAlpha);
        }
    }
}

// Only an uncompressed 32-bit bitmap of the image's size with some alpha gives its alpha.
TEST_F(PastedBitmapTest, AlphaIsTakenOnlyFromAFittingThirtyTwoBitBitmap)
{
    TBaseBitmap bitmap;
    ASSERT_TRUE(bitmap.resize(2, 1, true));
    bitmap.setPixel(0, 0, 0x80112233u);
    const QByteArray dib = TBitmapUtils::createDib(bitmap);
    QByteArray bitfields = dib;
    bitfields[16] = char(3);
    struct Case {
        const char *name;
        QByteArray bytes;
        int32_t width;
        bool taken;
    };
    const Case cases[] = {
        {"bare", dib, 2, true},
        {"file", TFrameClipboard::bmpFileFromDib(dib), 2, true},
        {"other size", dib, 3, false},
        {"colour masks", bitfields, 2, false},
        {"cut inside the rows", dib.left(40 + 6), 2, false},
        {"header only", dib.left(40), 2, false},
    };
    for (const Case &c : cases) {
        QImage image(c.width, 1, QImage::Format_RGB32);
        image.fill(0xFF000000u);
        EXPECT_EQ(TBitmapUtils::applyDibAlpha(c.bytes, image), c.taken) << c.name;
        EXPECT_EQ(image.hasAlphaChannel(), c.taken) << c.name;
        if (c.taken) {
            EXPECT_EQ(image.pixel(0, 0), 0x80112233u) << c.name;
        }
    }
}

} // namespace
