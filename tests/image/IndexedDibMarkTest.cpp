#include <gtest/gtest.h>

#include <QClipboard>
#include <QMimeData>

#include <memory>

#include "core/WidgetTestApplication.h"
#include "image/BitmapUtils.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FrameClipboard.h"

// 8-bit bitmaps exchanged with plug-in programs carry the transparent colour index as a 1 in the
// fourth byte of its colour-table entry. A paste of such a bitmap must keep that index
// transparent, whether the bitmap arrives as a file or as a bare header and rows.
namespace {

class IndexedDibMarkTest : public ::testing::Test {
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

TEST_F(IndexedDibMarkTest, MarkedEntryIsTheTransparentIndexOfAPastedBitmap)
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
TEST_F(IndexedDibMarkTest, OnlyAMarkAmongTheUsedColoursOfAnEightBitTableCounts)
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

} // namespace
