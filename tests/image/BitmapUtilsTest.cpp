/*
 * Checks the conversions of TBitmapUtils between palette frames, QImage, TBaseBitmap and raw DIB
 * bytes, together with its alpha override and inverted drawing. Small helpers build a picture from
 * a flat list of pixels, row by row from the top, and read one back in the same order, so a whole
 * picture compares as one vector. Expected values are written out by hand, as indices, 0xAARRGGBB
 * words or file bytes. The tests share no state: each builds its own frames and images.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QImage>

#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/BitmapUtils.h"

namespace {

using TPixels = std::vector<uint8_t>;

// Entry i: red i, green 255 - i, blue i / 2.
TRGBTable8 testPalette()
{
    TRGBTable8 table;
    // Red and green differ in every entry, so swapped channels show up. Entry 200 is (200, 55,
    // 100), which is the 0xC83764 expected in several tests below.
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    return table;
}

// Entry i is the grey (i, i, i), so in an alpha frame the index, the colour and the alpha level
// are the same number.
TRGBTable8 grayRamp()
{
    TRGBTable8 table;
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return table;
}

// The list must hold at least width * height indices, since it is read without a bounds check.
// Without a palette argument the frame gets testPalette.
std::unique_ptr<TFrame> makeFrame(int32_t width, int32_t height, const TPixels &pixels,
                                  const TRGBTable8 &palette = testPalette())
{
    auto frame = std::make_unique<TFrame>();
    EXPECT_TRUE(frame->resize(width, height));
    // The remainder is the column and the quotient the row: at width 3, entry 4 lands at (1, 1).
    for (int32_t i = 0; i < width * height; ++i)
        frame->setPixel(i % width, i / width, pixels[size_t(i)]);
    frame->setPalette(&palette, fpsOverrideBackup);
    return frame;
}

// Walks the rows in the order makeFrame fills them, so the result compares directly with the list
// a frame was built from.
TPixels pixelsOf(const TFrame &frame)
{
    TPixels result;
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            result.push_back(frame.getPixel(x, y));
    return result;
}

// An image of the given format; indexed formats get a colour table of colorCount entries.
QImage imageOf(QImage::Format format, int colorCount = 0)
{
    // QImage leaves the pixel uninitialised, so callers may rely on the format, size and colour
    // table but not on the content. With colorCount 0 an indexed image keeps its empty table.
    QImage image(1, 1, format);
    if (colorCount > 0)
        image.setColorCount(colorCount);
    return image;
}

// Reads the stored word without conversion, so alpha and the colour under alpha 0 are seen as they
// are. Valid for 32-bit formats only; x counts pixels, not bytes.
uint32_t pixelAt(const QImage &image, int x, int y)
{
    return reinterpret_cast<const uint32_t *>(image.constScanLine(y))[x];
}

// Takes 0xAARRGGBB words in row order, at least width * height of them.
std::unique_ptr<TBaseBitmap> makeBitmap(int32_t width, int32_t height, const std::vector<uint32_t> &pixels)
{
    auto bitmap = std::make_unique<TBaseBitmap>();
    EXPECT_TRUE(bitmap->resize(width, height, true));
    for (int32_t i = 0; i < width * height; ++i)
        bitmap->setPixel(i % width, i / width, pixels[size_t(i)]);
    return bitmap;
}

// Sizes the vector first, because getPixels writes each row straight into its place at y * width.
std::vector<uint32_t> pixelsOf(const TBaseBitmap &bitmap)
{
    std::vector<uint32_t> result(size_t(bitmap.getWidth()) * size_t(bitmap.getHeight()));
    for (int32_t y = 0; y < bitmap.getHeight(); ++y)
        bitmap.getPixels(0, y, bitmap.getWidth(), result.data() + size_t(y) * size_t(bitmap.getWidth()));
    return result;
}

void appendInt32(QByteArray &bytes, int32_t value)
{
    // Shifting out one byte at a time gives little-endian order on any host: 40 becomes 28 00 00
    // 00, and the pixel 0x99AABBCC becomes CC BB AA 99, that is blue, green, red, alpha. The
    // unsigned cast keeps the shift free of sign bits.
    for (int i = 0; i < 4; ++i)
        bytes.append(char((uint32_t(value) >> (8 * i)) & 0xFF));
}

void appendInt16(QByteArray &bytes, int16_t value)
{
    // Low byte first, as above: a bit count of 32 becomes 20 00.
    bytes.append(char(uint16_t(value) & 0xFF));
    bytes.append(char(uint16_t(value) >> 8));
}

// The 40-byte information header as the format defines it.
QByteArray dibHeader(int32_t width, int32_t height, int16_t bitCount, int32_t imageSize, int32_t colors)
{
    QByteArray bytes;
    appendInt32(bytes, 40);
    appendInt32(bytes, width);
    // A positive height means that the rows follow bottom up, which is why the DIB tests append
    // the last row first.
    appendInt32(bytes, height);
    appendInt16(bytes, 1);
    appendInt16(bytes, bitCount);
    appendInt32(bytes, 0); // no compression
    appendInt32(bytes, imageSize);
    appendInt32(bytes, 0);
    appendInt32(bytes, 0);
    // The same number fills both the count of colours used and the count of important ones: 256
    // for the 8-bit DIB, 0 for the 32-bit one.
    appendInt32(bytes, colors);
    appendInt32(bytes, colors);
    return bytes;
}

} // namespace

TEST(BitmapUtilsFormats, PixelFormatOfPlatformBitmaps)
{
    struct TCase {
        QImage image;
        TPixelFormat expected;
    };
    // The format alone does not decide. Indexed8 counts as 4 bits with a 16-entry table, but as 8
    // bits with 256 entries or an empty table. Both byte orders of 24 bits are pf24bit, while
    // RGBA8888 is custom although it has 32 bits. A null image is pfDevice.
    const TCase cases[] = {
        {QImage(), pfDevice},
        {imageOf(QImage::Format_Mono, 2), pf1bit},
        {imageOf(QImage::Format_MonoLSB, 2), pf1bit},
        {imageOf(QImage::Format_Indexed8, 16), pf4bit},
        {imageOf(QImage::Format_Indexed8, 256), pf8bit},
        {imageOf(QImage::Format_Indexed8), pf8bit},
        {imageOf(QImage::Format_RGB555), pf15bit},
        {imageOf(QImage::Format_RGB16), pf16bit},
        {imageOf(QImage::Format_BGR888), pf24bit},
        {imageOf(QImage::Format_RGB888), pf24bit},
        {imageOf(QImage::Format_ARGB32), pf32bit},
        {imageOf(QImage::Format_RGB32), pf32bit},
        {imageOf(QImage::Format_Grayscale8), pfCustom},
        {imageOf(QImage::Format_RGBA8888), pfCustom},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TBitmapUtils::getPixelFormat(c.image), c.expected) << "format " << int(c.image.format());
}

TEST(BitmapUtilsFrameToBitmap, TargetFormatAndFrameChooseTheResultFormat)
{
    struct TCase {
        QImage target;
        bool withAlpha;
        bool minimize;
        int32_t transparentColor;
        TPixels pixels;
        TPixelFormat expected;
    };
    // The rows show an order of precedence. An alpha frame forces 32 bits even when minimizing;
    // next, minimizing picks the depth from the highest index, not from the number of colours, so
    // {15, 0} fits 4 bits and {16, 0} needs 8; otherwise the target's format counts. A 32-bit
    // target stays so only if a transparent index is given, and -1 means none.
    const TCase cases[] = {
        {QImage(), false, false, -1, {0, 200}, pf24bit},                               // new bitmap
        {imageOf(QImage::Format_ARGB32), false, false, -1, {0, 200}, pf24bit},
        {imageOf(QImage::Format_ARGB32), false, false, 0, {0, 200}, pf32bit},          // transparency kept
        {imageOf(QImage::Format_Grayscale8), false, false, -1, {0, 200}, pf24bit},     // custom
        {imageOf(QImage::Format_Indexed8), false, false, -1, {0, 200}, pf8bit},
        {imageOf(QImage::Format_BGR888), false, false, 3, {0, 200}, pf24bit},
        {imageOf(QImage::Format_Indexed8), false, true, -1, {0, 1}, pf1bit},
        {imageOf(QImage::Format_Indexed8), false, true, -1, {15, 0}, pf4bit},
        {imageOf(QImage::Format_Indexed8), false, true, -1, {16, 0}, pf8bit},          // two colours, index 16
        {imageOf(QImage::Format_ARGB32), false, true, 0, {0, 1}, pf1bit},
        {imageOf(QImage::Format_Indexed8), true, true, 5, {0, 1}, pf32bit},            // alpha wins
    };
    for (const TCase &c : cases) {
        auto color = makeFrame(2, 1, c.pixels);
        auto alpha = makeFrame(2, 1, {255, 255}, grayRamp());
        // The call replaces the image it is given, so it works on a copy and the case keeps its
        // target for the failure message.
        QImage bmp = c.target;
        TBitmapUtils::frame2Bmp(*color, c.withAlpha ? alpha.get() : nullptr, bmp, c.minimize, c.transparentColor);
        EXPECT_EQ(TBitmapUtils::getPixelFormat(bmp), c.expected)
            << "target " << int(c.target.format()) << " minimize " << c.minimize << " transparent "
            << c.transparentColor;
        // The targets start null or 1 x 1, so this shows that the result takes its size from the
        // frame.
        EXPECT_EQ(bmp.width(), 2);
        EXPECT_EQ(bmp.height(), 1);
    }
}

TEST(BitmapUtilsFrameToBitmap, IndexedResultsCarryIndicesAndPalette)
{
    // Entry 1 is (1, 254, 0), entry 9 is (9, 246, 4).
    auto frame = makeFrame(10, 2, {1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 9});

    QImage eight = imageOf(QImage::Format_Indexed8);
    // Without minimizing, the 8-bit target keeps its depth, and its empty colour table grows to
    // the full 256 entries.
    TBitmapUtils::frame2Bmp(*frame, nullptr, eight, false, -1);
    ASSERT_EQ(eight.format(), QImage::Format_Indexed8);
    EXPECT_EQ(eight.colorCount(), 256);
    EXPECT_EQ(eight.color(9), qRgb(9, 246, 4));
    EXPECT_EQ(eight.pixelIndex(9, 1), 9);
    EXPECT_EQ(eight.pixelIndex(1, 0), 0);

    // Highest index 9: four bits, one index a byte, 16 colours.
    QImage four = imageOf(QImage::Format_Indexed8);
    TBitmapUtils::frame2Bmp(*frame, nullptr, four, true, -1);
    // QImage has no 4-bit format: the image is still Indexed8, and its 16-entry table is what
    // makes it count as pf4bit.
    ASSERT_EQ(TBitmapUtils::getPixelFormat(four), pf4bit);
    EXPECT_EQ(four.colorCount(), 16);
    EXPECT_EQ(four.pixelIndex(9, 1), 9);

    // Only 0 and 1: one bit, eight pixels a byte, the first in the top bit.
    frame->setPixel(9, 1, 1);
    QImage one;
    TBitmapUtils::frame2Bmp(*frame, nullptr, one, true, -1);
    ASSERT_EQ(one.format(), QImage::Format_Mono);
    EXPECT_EQ(one.colorCount(), 2);
    EXPECT_EQ(one.color(1), qRgb(1, 254, 0));
    // Row 0: 1 0 1 1 0 0 0 0 | 1 0; row 1: 0 1 1 1 1 1 1 1 | 1 1 (unused bits clear).
    EXPECT_EQ(one.constScanLine(0)[0], 0xB0);
    // Ten pixels need two bytes a row. Pixels 8 and 9 are the top two bits of the second one: 1 0
    // gives 0x80, and 1 1 in row 1 gives 0xC0.
    EXPECT_EQ(one.constScanLine(0)[1], 0x80);
    EXPECT_EQ(one.constScanLine(1)[0], 0x7F);
    EXPECT_EQ(one.constScanLine(1)[1], 0xC0);
}

TEST(BitmapUtilsFrameToBitmap, TrueColourResults)
{
    auto frame = makeFrame(2, 1, {0, 200});

    // 24 bits: blue, green, red of the palette entries; no transparency.
    QImage rgb;
    TBitmapUtils::frame2Bmp(*frame, nullptr, rgb, false, -1);
    ASSERT_EQ(rgb.format(), QImage::Format_BGR888);
    const uint8_t *bytes = rgb.constScanLine(0);
    // Entry 0 is (0, 255, 0) and entry 200 is (200, 55, 100), each stored blue first.
    EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]}),
              (std::vector<int>{0, 255, 0, 100, 55, 200}));

    // 32 bits with transparent index 0: alpha 0 there, colour kept.
    QImage argb = imageOf(QImage::Format_ARGB32);
    TBitmapUtils::frame2Bmp(*frame, nullptr, argb, false, 0);
    ASSERT_EQ(argb.format(), QImage::Format_ARGB32);
    EXPECT_EQ(pixelAt(argb, 0, 0), 0x0000FF00u);
    EXPECT_EQ(pixelAt(argb, 1, 0), 0xFFC83764u);

    // With an alpha frame: its levels, and transparent white at level 0.
    auto alpha = makeFrame(2, 1, {0, 64}, grayRamp());
    QImage withAlpha;
    // The alpha frame overrides both the request to minimize and the transparent index 0. Level 64
    // becomes alpha 0x40; at level 0 the green of entry 0 is dropped for white.
    TBitmapUtils::frame2Bmp(*frame, alpha.get(), withAlpha, true, 0);
    EXPECT_EQ(pixelAt(withAlpha, 0, 0), 0x00FFFFFFu);
    EXPECT_EQ(pixelAt(withAlpha, 1, 0), 0x40C83764u);

    QImage surface;
    // Gives 32 bits even from a null target. The transparent index is now 200, so pixel 1 loses
    // its alpha but keeps its colour, and pixel 0 is opaque.
    TBitmapUtils::frame2Bmp32(*frame, nullptr, surface, 200);
    ASSERT_EQ(surface.format(), QImage::Format_ARGB32);
    EXPECT_EQ(pixelAt(surface, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(pixelAt(surface, 1, 0), 0x00C83764u);

    // The planes form uses frame 1 of each plane.
    TFramePlanes planes(frame.get(), alpha.get());
    QImage fromPlanes;
    // The alpha comes from the planes here, so pixel 1 has the same 0x40 as above, although
    // neither minimizing nor a transparent index is asked for.
    TBitmapUtils::frame2Bmp(planes, fromPlanes, false, -1);
    EXPECT_EQ(pixelAt(fromPlanes, 1, 0), 0x40C83764u);
}

TEST(BitmapUtilsBitmapToFrame, IndexedBitmapsGiveIndicesAndPalette)
{
    QImage eight(3, 1, QImage::Format_Indexed8);
    // The table must be sized first: QImage refuses a setColor or an indexed setPixel whose index
    // lies beyond it.
    eight.setColorCount(4);
    eight.setColor(2, qRgb(10, 20, 30));
    eight.setColor(3, qRgb(40, 50, 60));
    eight.setPixel(0, 0, 3);
    eight.setPixel(1, 0, 2);
    eight.setPixel(2, 0, 0);
    auto frame = makeFrame(3, 1, {9, 9, 9});
    TBitmapUtils::bmp2Frame(eight, *frame, nullptr, 256, false, false);
    EXPECT_EQ(pixelsOf(*frame), (TPixels{3, 2, 0}));
    EXPECT_EQ(frame->getRgbTablePtr()->at(3), (TRGBTableEntry{40, 50, 60, 0}));
    // The backup palette is written along with the current one, so both must hold the bitmap's
    // colours.
    EXPECT_EQ(frame->getBackupRgbTablePtr()->at(2), (TRGBTableEntry{10, 20, 30, 0}));
    // In testPalette entry 4 was (4, 251, 2), so a zero here proves that the old entry was cleared
    // and not just left alone.
    EXPECT_EQ(frame->getRgbTablePtr()->at(4), (TRGBTableEntry{0, 0, 0, 0})) << "entries past the table are 0";

    QImage mono(10, 1, QImage::Format_Mono);
    mono.setColor(0, qRgb(1, 2, 3));
    mono.setColor(1, qRgb(4, 5, 6));
    mono.scanLine(0)[0] = 0xA1; // 1 0 1 0 0 0 0 1
    mono.scanLine(0)[1] = 0x40; // 0 1
    // Filled with 9, an index the bitmap cannot give, so a pixel that was not written would show.
    auto monoFrame = makeFrame(10, 1, TPixels(10, 9));
    TBitmapUtils::bmp2Frame(mono, *monoFrame, nullptr, 256, false, false);
    // The last two values come from the top bits of the second byte, so this also covers the step
    // from one byte to the next.
    EXPECT_EQ(pixelsOf(*monoFrame), (TPixels{1, 0, 1, 0, 0, 0, 0, 1, 0, 1}));
    EXPECT_EQ(monoFrame->getRgbTablePtr()->at(1), (TRGBTableEntry{4, 5, 6, 0}));
    EXPECT_EQ(monoFrame->getRgbTablePtr()->at(2), (TRGBTableEntry{0, 0, 0, 0}));
}

TEST(BitmapUtilsBitmapToFrame, OnlyTheCommonAreaIsWritten)
{
    QImage large(4, 3, QImage::Format_Indexed8);
    large.setColorCount(256);
    large.fill(7);
    auto small = makeFrame(2, 2, {1, 1, 1, 1});
    // The 4 x 3 bitmap does not enlarge the frame; what lies beyond 2 x 2 is ignored.
    TBitmapUtils::bmp2Frame(large, *small, nullptr, 256, false, false);
    EXPECT_EQ(pixelsOf(*small), (TPixels{7, 7, 7, 7}));

    QImage tiny(1, 1, QImage::Format_Indexed8);
    tiny.setColorCount(256);
    tiny.fill(5);
    auto frame = makeFrame(2, 2, {1, 1, 1, 1});
    TBitmapUtils::bmp2Frame(tiny, *frame, nullptr, 256, false, false);
    // Only (0, 0) is covered by the bitmap. The other pixels keep their old index 1.
    EXPECT_EQ(pixelsOf(*frame), (TPixels{5, 1, 1, 1}));
}

TEST(BitmapUtilsBitmapToFrame, TrueColourIsQuantisedIntoTheFrame)
{
    QImage rgb(3, 1, QImage::Format_BGR888);
    rgb.setPixel(0, 0, qRgb(200, 10, 10));
    rgb.setPixel(1, 0, qRgb(10, 10, 200));
    rgb.setPixel(2, 0, qRgb(200, 10, 10));
    auto frame = makeFrame(3, 1, {0, 0, 0});
    // Two distinct colours fit easily into the limit of 16, so the palette must hold them exactly,
    // with no averaging.
    TBitmapUtils::bmp2Frame(rgb, *frame, nullptr, 16, false, false);
    const TPixels pixels = pixelsOf(*frame);
    // Which index a colour gets is left open: the checks ask that equal colours share an index and
    // then look the colour up through the palette.
    EXPECT_EQ(pixels[0], pixels[2]);
    EXPECT_NE(pixels[0], pixels[1]);
    EXPECT_EQ(frame->getRgbTablePtr()->at(pixels[0]), (TRGBTableEntry{200, 10, 10, 0}));
    EXPECT_EQ(frame->getRgbTablePtr()->at(pixels[1]), (TRGBTableEntry{10, 10, 200, 0}));

    // A null bitmap cannot be quantised: the frame stays as it was.
    auto untouched = makeFrame(2, 1, {4, 5});
    TBitmapUtils::bmp2Frame(QImage(), *untouched, nullptr, 16, false, false);
    EXPECT_EQ(pixelsOf(*untouched), (TPixels{4, 5}));
    // Entry 4 of testPalette has red 4, so the palette was left alone as well as the pixels.
    EXPECT_EQ(untouched->getRgbTablePtr()->at(4).red, 4);
}

TEST(BitmapUtilsBitmapToFrame, ThirtyTwoBitsGiveAlpha)
{
    QImage argb(3, 1, QImage::Format_ARGB32);
    // Format_ARGB32 is not premultiplied, so the colour bytes survive an alpha of 0. Pixels 0 and
    // 2 have the same colour on purpose and differ only in alpha.
    argb.setPixel(0, 0, qRgba(200, 10, 10, 0));
    argb.setPixel(1, 0, qRgba(10, 10, 200, 128));
    argb.setPixel(2, 0, qRgba(200, 10, 10, 255));
    auto color = makeFrame(3, 1, {0, 0, 0});
    auto alpha = makeFrame(3, 1, {9, 9, 9}, testPalette());
    // A limit of 255 colours leaves one of the 256 indices free for the transparent pixels.
    TBitmapUtils::bmp2Frame(argb, *color, alpha.get(), 255, false, false);
    EXPECT_EQ(pixelsOf(*alpha), (TPixels{0, 128, 255}));
    // The alpha frame started with testPalette, whose entry 77 is (77, 178, 38); the call must
    // replace it with a grey ramp.
    EXPECT_EQ(alpha->getRgbTablePtr()->at(77), (TRGBTableEntry{77, 77, 77, 0}));
    const TPixels pixels = pixelsOf(*color);
    // Index 0 is given to the zero-alpha pixel and to nothing else.
    EXPECT_EQ(pixels[0], 0);
    // Alpha 128 is not transparent enough for index 0: only alpha 0 is. Pixel 2 must not share
    // index 0 with pixel 0 despite the equal colour.
    EXPECT_NE(pixels[1], 0);
    EXPECT_NE(pixels[2], 0);
    EXPECT_EQ(color->getRgbTablePtr()->at(pixels[1]), (TRGBTableEntry{10, 10, 200, 0}));
    EXPECT_EQ(color->getRgbTablePtr()->at(pixels[2]), (TRGBTableEntry{200, 10, 10, 0}));

    // All alpha bytes 0: the bitmap carries no alpha; the alpha frame becomes opaque and no index
    // is freed.
    QImage noAlpha(2, 1, QImage::Format_ARGB32);
    noAlpha.setPixel(0, 0, qRgba(200, 10, 10, 0));
    noAlpha.setPixel(1, 0, qRgba(10, 10, 200, 0));
    auto color2 = makeFrame(2, 1, {5, 5});
    auto alpha2 = makeFrame(2, 1, {9, 9});
    TBitmapUtils::bmp2Frame(noAlpha, *color2, alpha2.get(), 255, false, false);
    EXPECT_EQ(pixelsOf(*alpha2), (TPixels{255, 255}));
    const TPixels pixels2 = pixelsOf(*color2);
    EXPECT_EQ(color2->getRgbTablePtr()->at(pixels2[0]), (TRGBTableEntry{200, 10, 10, 0}));
    EXPECT_EQ(color2->getRgbTablePtr()->at(pixels2[1]), (TRGBTableEntry{10, 10, 200, 0}));
    // With no index set aside, numbering starts at 0; which of the two colours comes first is left
    // open.
    EXPECT_TRUE(pixels2[0] == 0 || pixels2[1] == 0) << "two colours quantised from index 0 on";
}

TEST(BitmapUtilsDib, EightBitDibMatchesTheFormatBytes)
{
    // 3 x 2 frame: rows of 3 bytes padded to 4, the last row first.
    auto color = makeFrame(3, 2, {1, 2, 3, 4, 5, 6});
    auto alpha = makeFrame(3, 2, {0, 255, 128, 255, 0, 7}, grayRamp());

    // The result is one complete DIB for the colour frame followed directly by another for the
    // alpha frame, each with its own header and palette.
    QByteArray expected;
    for (const TFrame *frame : {color.get(), alpha.get()}) {
        // The image size counts the padding: 2 rows of 4 bytes are 8.
        expected += dibHeader(3, 2, 8, 8, 256);
        for (int i = 0; i < 256; ++i) {
            const TRGBTableEntry entry = frame->getRgbTablePtr()->at(size_t(i));
            expected.append(char(entry.blue));
            expected.append(char(entry.green));
            expected.append(char(entry.red));
            // The fourth byte of a palette entry is 1 for the transparent index and 0 for the
            // others, in the alpha frame's palette too.
            expected.append(char(i == 7 ? 1 : 0));
        }
        const TPixels pixels = pixelsOf(*frame);
        for (int row : {1, 0}) {
            for (int x = 0; x < 3; ++x)
                expected.append(char(pixels[size_t(row * 3 + x)]));
            expected.append('\0');
        }
    }
    // Header 40, palette 256 * 4 = 1024, pixels 8: 1072 bytes for each DIB. It guards the
    // hand-built bytes before they serve as the measure.
    ASSERT_EQ(expected.size(), 2 * (40 + 1024 + 8));

    EXPECT_EQ(TBitmapUtils::createDib(*color, alpha.get(), 7), expected);
    // Without an alpha frame the result is exactly the first of the two DIBs.
    EXPECT_EQ(TBitmapUtils::createDib(*color, nullptr, 7), expected.left(40 + 1024 + 8));
    // Without a transparent index no entry is marked.
    const QByteArray unmarked = TBitmapUtils::createDib(*color, nullptr, -1);
    // Offset 71 is the fourth byte of entry 7: past the header, seven entries of 4 bytes, then
    // blue, green and red.
    EXPECT_EQ(unmarked.at(40 + 4 * 7 + 3), '\0');
}

TEST(BitmapUtilsDib, ThirtyTwoBitDibMatchesTheFormatBytes)
{
    auto bitmap = makeBitmap(2, 2, {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00});
    // The image size is 2 * 2 * 4 = 16, and a 32-bit DIB has no palette, so the colour count is 0.
    QByteArray expected = dibHeader(2, 2, 32, 16, 0);
    for (uint32_t pixel : {0x99AABBCCu, 0xDDEEFF00u, 0x11223344u, 0x55667788u})
        appendInt32(expected, int32_t(pixel));
    // Four zero bytes follow the pixels and are not counted in the header's image size: 40 + 16 +
    // 4 = 60 bytes in all.
    expected.append(QByteArray(4, '\0'));
    EXPECT_EQ(TBitmapUtils::createDib(*bitmap), expected);

    // Read through a view just the same.
    auto frame = makeFrame(1, 1, {200});
    std::unique_ptr<TBaseBitmap> view = TBitmapUtils::createBaseBitmapAdapter(*frame, nullptr, -1);
    const QByteArray viewDib = TBitmapUtils::createDib(*view);
    // Header 40, one pixel of 4 and the 4 trailing zeros.
    ASSERT_EQ(viewDib.size(), 48);
    // Palette entry 200 as blue 0x64, green 0x37, red 0xC8. Alpha is 0xFF because the view has
    // neither an alpha frame nor a transparent index.
    EXPECT_EQ(viewDib.mid(40, 4), QByteArray::fromHex("6437c8ff"));
}

TEST(BitmapUtilsConversions, WorkingBitmapsAndSurfaces)
{
    auto bitmap = makeBitmap(2, 1, {0x80112233, 0x00445566});
    const QImage image = TBitmapUtils::convertBitmap(*bitmap);
    ASSERT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(pixelAt(image, 0, 0), 0x80112233u);
    // The colour under alpha 0 must survive each of these conversions, so none of them may
    // premultiply.
    EXPECT_EQ(pixelAt(image, 1, 0), 0x00445566u);

    QImage surface;
    ASSERT_TRUE(TBitmapUtils::convert(*bitmap, surface));
    EXPECT_EQ(pixelAt(surface, 1, 0), 0x00445566u);
    TBaseBitmap back;
    // The target starts empty and takes its size from the surface. Comparing with the first bitmap
    // closes the round trip.
    ASSERT_TRUE(TBitmapUtils::convert(surface, back));
    EXPECT_EQ(pixelsOf(back), (std::vector<uint32_t>{0x80112233, 0x00445566}));
    QImage copy;
    ASSERT_TRUE(TBitmapUtils::convert(surface, copy));
    EXPECT_EQ(pixelAt(copy, 0, 0), 0x80112233u);
}

TEST(BitmapUtilsConversions, PlatformBitmapToWorkingBitmap)
{
    QImage rgb(2, 1, QImage::Format_BGR888);
    rgb.setPixel(0, 0, qRgb(255, 0, 255));
    rgb.setPixel(1, 0, qRgb(1, 2, 3));
    EXPECT_EQ(pixelsOf(*TBitmapUtils::convertBitmap(rgb)), (std::vector<uint32_t>{0xFFFF00FF, 0xFF010203}));
    // Marked transparent with fuchsia: those pixels become transparent black.
    EXPECT_EQ(pixelsOf(*TBitmapUtils::convertBitmap(rgb, 0xFF00FF)), (std::vector<uint32_t>{0, 0xFF010203}));
    // RGB888 stores its bytes in the opposite order to BGR888, yet must give the same words. As
    // 24-bit pixels have no alpha, they come out with 0xFF.
    EXPECT_EQ(pixelsOf(*TBitmapUtils::convertBitmap(rgb.convertToFormat(QImage::Format_RGB888))),
              (std::vector<uint32_t>{0xFFFF00FF, 0xFF010203}));

    QImage argb(1, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(1, 2, 3, 4));
    EXPECT_EQ(pixelsOf(*TBitmapUtils::convertBitmap(argb)), (std::vector<uint32_t>{0x04010203}));

    // Other formats: the right size, cleared.
    QImage indexed(2, 2, QImage::Format_Indexed8);
    indexed.setColorCount(256);
    // A fill with index 3 makes sure that the zeros expected below come from clearing and not from
    // copied pixels.
    indexed.fill(3);
    std::unique_ptr<TBaseBitmap> cleared = TBitmapUtils::convertBitmap(indexed);
    EXPECT_EQ(cleared->getWidth(), 2);
    EXPECT_EQ(pixelsOf(*cleared), (std::vector<uint32_t>(4, 0)));
}

TEST(BitmapUtilsConversions, OverrideTransparentPixelAlphaKeepsColours)
{
    QImage surface(3, 1, QImage::Format_ARGB32);
    // Writes whole words so that each alpha byte is exact: 0, 1 and 2, around the values replaced
    // below.
    reinterpret_cast<uint32_t *>(surface.scanLine(0))[0] = 0x00112233;
    reinterpret_cast<uint32_t *>(surface.scanLine(0))[1] = 0x01445566;
    reinterpret_cast<uint32_t *>(surface.scanLine(0))[2] = 0x02778899;
    TBitmapUtils::overrideTransparentPixelAlpha(surface, 0, 1);
    EXPECT_EQ(pixelAt(surface, 0, 0), 0x01112233u);
    EXPECT_EQ(pixelAt(surface, 2, 0), 0x02778899u);
    // The way back is not an exact undo. It matches any alpha of 1, so pixel 1, which had 1 from
    // the start, drops to 0 along with pixel 0. Alpha 2 matches neither call.
    TBitmapUtils::overrideTransparentPixelAlpha(surface, 1, 0);
    EXPECT_EQ(pixelAt(surface, 0, 0), 0x00112233u);
    EXPECT_EQ(pixelAt(surface, 1, 0), 0x00445566u);
    EXPECT_EQ(pixelAt(surface, 2, 0), 0x02778899u);
}

TEST(BitmapUtilsDrawing, DrawInvertedChangesOnlyTheOverlap)
{
    // 2 x 2 source: one pixel without alpha.
    auto source = makeBitmap(2, 2, {0x80FF0000, 0x00FFFFFF, 0xFF00FF00, 0x100000FF});
    auto target = makeBitmap(3, 3, std::vector<uint32_t>(9, 0xC0101010));
    // At (-1, 1): only the right column of the source lands, on column 0, rows 1 and 2.
    TBitmapUtils::drawInverted(*source, *target, TPoint(-1, 1), TRectangle::fromValues(0, 0, 3, 3));
    // The right source column is 0x00FFFFFF above 0x100000FF. It lands on column 0 of rows 1 and
    // 2, which are entries 3 and 6 of the 3 x 3 list.
    std::vector<uint32_t> expected(9, 0xC0101010);
    expected[3] = 0xC0101010; // source alpha 0 leaves the target
    expected[6] = 0xC01010EF; // max alpha C0, colour 0000FF xor 101010
    EXPECT_EQ(pixelsOf(*target), expected);

    // Clipped to a one-pixel area at (1, 1).
    TBitmapUtils::drawInverted(*source, *target, TPoint(0, 0), TRectangle::fromValues(1, 1, 5, 5));
    // The source lies at (0, 0), so the clip leaves just its pixel (1, 1), 0x100000FF, for target
    // entry 4. Entry 6 keeps its value from the first draw, since both calls draw on the same
    // target.
    expected[4] = 0xC01010EF;
    EXPECT_EQ(pixelsOf(*target), expected);

    // Wholly outside: nothing.
    TBitmapUtils::drawInverted(*source, *target, TPoint(5, 5), TRectangle::fromValues(0, 0, 9, 9));
    EXPECT_EQ(pixelsOf(*target), expected);
}

TEST(BitmapUtilsDrawing, DrawInvertedMonochromePicksBlackOrWhite)
{
    auto source = makeBitmap(2, 1, {0xFFFFFFFF, 0xFF202020});
    auto target = makeBitmap(2, 1, {0x40000000, 0x40000000});
    // White xor black is white (bright); 202020 xor 000000 stays dark: black.
    TBitmapUtils::drawInvertedMonochrome(*source, *target, TPoint(0, 0), TRectangle::fromValues(0, 0, 2, 1));
    // The target's alpha 0x40 gives way to the larger 0xFF of the source. The dark grey has
    // brightness 32, well below the middle.
    EXPECT_EQ(pixelsOf(*target), (std::vector<uint32_t>{0xFFFFFFFF, 0xFF000000}));

    // Brightness 128 is already white: 808080 xor 000000.
    auto grey = makeBitmap(1, 1, {0x10808080});
    // A target alpha of 0 does not stop the drawing, unlike a source alpha of 0: the pixel turns
    // white and takes the source's alpha 0x10.
    auto target2 = makeBitmap(1, 1, {0x00000000});
    TBitmapUtils::drawInvertedMonochrome(*grey, *target2, TPoint(0, 0), TRectangle::fromValues(0, 0, 1, 1));
    EXPECT_EQ(pixelsOf(*target2), (std::vector<uint32_t>{0x10FFFFFF}));
}
