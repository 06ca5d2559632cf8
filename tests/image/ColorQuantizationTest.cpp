/*
 * Exercises colour reduction end to end: small synthetic images go in, indexed frames with a
 * 256-entry table come out, and the checks mostly resolve pixels back to colours, so a test rarely
 * depends on which index a colour got. Sources with few colours are expected to survive exactly,
 * while richer ones pass through libjpeg's quantizer and are held to an error bound per channel.
 * The fixture builds the CIE Lab cache and installs a recording progress sink before each of its
 * tests and undoes both afterwards, since they are state shared outside the test object. Further
 * tests cover 32-bit sources with alpha, palettes common to several containers, reduction of
 * colour sets, dithering with cancellation, and moving pixels to a new table.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <utility>
#include <vector>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "image/FrameContainer.h"
#include "core/Log.h"
#include "core/MessageProcessingTimer.h"
#include "core/TextTable.h"
#include "image/ColorProcessing.h"
#include "image/ColorQuantization.h"
#include "image/ColorTable.h"
#include "image/Frame.h"

namespace {

using TRgb = uint32_t; // $00RRGGBB

// Packs a table entry as $00RRGGBB and leaves its padder out, so entries that differ only there
// compare equal. Red 16, green 32, blue 48 gives 0x102030.
TRgb rgbOf(const TRGBTableEntry &e)
{
    return (TRgb(e.red) << 16) | (TRgb(e.green) << 8) | e.blue;
}

TRgb grayRgb(int v)
{
    // v has to lie in 0..255, because a larger value would spill into the neighbouring channel. 20
    // becomes 0x141414.
    return (TRgb(v) << 16) | (TRgb(v) << 8) | TRgb(v);
}

// A shift of 16 picks red, 8 green and 0 blue. The result is a signed int so that colorError can
// subtract two channels without wrapping around.
int channel(TRgb c, int shift)
{
    return int((c >> shift) & 0xFF);
}

// The largest channel difference between two colours.
int colorError(TRgb a, TRgb b)
{
    // For 0x102030 against 0x112233 the differences are 1, 2 and 3, so the error is 3. A bound on
    // this value therefore bounds all three channels at once.
    return std::max({std::abs(channel(a, 16) - channel(b, 16)), std::abs(channel(a, 8) - channel(b, 8)),
                     std::abs(channel(a, 0) - channel(b, 0))});
}

// Draws in RGB32 first and converts at the end, so images asked for in different formats start
// from identical colours.
QImage makeImage(int width, int height, const std::function<TRgb(int, int)> &color,
                 QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, 0xFF000000u | color(x, y));
    return format == QImage::Format_RGB32 ? image : image.convertToFormat(format);
}

// 32-bit pixels kept alive with their view.
struct TPixels {
    int width = 0;
    int height = 0;
    std::vector<TPixel> pixels;

    // The callback delivers a whole dword with alpha in the top byte, unlike makeImage, which sets
    // the alpha to opaque itself. Pixels are stored row by row without padding, which is the
    // layout at() relies on.
    TPixels(int w, int h, const std::function<uint32_t(int, int)> &argb) : width(w), height(h)
    {
        pixels.resize(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[size_t(y) * size_t(w) + size_t(x)] = TPixel::fromDword(argb(x, y));
    }
    // The view points into this object's vector, so the TPixels must outlive each use of the view.
    TBitmap32View view() const { return TBitmap32View{pixels.data(), width, height}; }
    const TPixel &at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The fill value lets a test recognise pixels that a conversion did not touch. The colour table is
// left as the new frame has it, so tests that depend on its contents call setPalette themselves.
std::unique_ptr<TFrame> makeFrame(int width, int height, uint8_t fill = 0)
{
    auto frame = std::make_unique<TFrame>();
    frame->resize(width, height);
    frame->fill(fill);
    return frame;
}

// Looks the pixel up in the frame's current table, not the backup one. Tests compare colours this
// way because the order of the table is up to the quantizer.
TRgb pixelColor(const TFrame &frame, int x, int y)
{
    return rgbOf((*frame.getRgbTablePtr())[frame.getPixel(x, y)]);
}

std::set<int> usedIndices(const TFrame &frame)
{
    std::set<int> used;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            used.insert(frame.getPixel(x, y));
    return used;
}

// 300 distinct colours, smooth enough for a median cut to follow: 20 x 15 steps of red and green.
TRgb manyColors(int x, int y)
{
    // The largest values are 19 * 13 = 247 for red and 14 * 17 = 238 for green, so neither channel
    // overflows. An image needs at least 20 x 15 pixels to show all 300 combinations, which is
    // beyond the 256 that can be kept exactly.
    return (TRgb((x % 20) * 13) << 16) | (TRgb((y % 15) * 17) << 8) | 0x40;
}

// With this table an index equals its grey level, so an alpha frame using it can be checked by
// comparing pixel indices directly with alpha values.
TRGBTable8 grayIdentityTable()
{
    TRGBTable8 table;
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return table;
}

// Keeps the values in the order they arrive, but the ids as a set, so a size of 1 means that all
// reports carried the same id. Nothing is reset between conversions; a test that runs several
// clears the values itself.
class RecordingSink : public IProgressSink {
public:
    int32_t progress(int32_t id, int32_t value) override
    {
        ids.insert(id);
        values.push_back(value);
        return 0;
    }
    std::set<int32_t> ids;
    std::vector<int32_t> values;
};

class ColorQuantizationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        initializeCieLabCache();
        setProgressSink(&FSink);
    }
    // The sink pointer refers to a member of this object and an escape query may refer to a local
    // variable of the test, so both are withdrawn here before they could be called again.
    void TearDown() override
    {
        setProgressSink(nullptr);
        setEscapeKeyQuery({});
        finalizeCieLabCache();
    }

    RecordingSink FSink;
};

// --- exact colours --------------------------------------------------------------------------

TEST_F(ColorQuantizationTest, CollectKeepsFirstAppearanceAndGivesUpAt257Colors)
{
    // Along the first row (x + y) % 3 runs 0, 1, 2, 0, so the colours first appear in exactly the
    // order of this array, which is the order expected in the table.
    const TRgb colors[3] = {0x102030, 0xFF0000, 0x00FF00};
    const QImage image = makeImage(4, 2, [&](int x, int y) { return colors[(x + y) % 3]; });
    // Starts at a value no successful count can have, so the check below proves that the call
    // wrote it.
    int32_t count = -1;
    std::unique_ptr<TColorTable> table = collectBitmapColors(image, count);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(count, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rgbOf(table->getColorEntry(uint8_t(i))), colors[i]) << i;
    // Places behind the colours found must be black, not left undefined.
    for (int i = 3; i < 256; ++i)
        EXPECT_EQ(rgbOf(table->getColorEntry(uint8_t(i))), 0u) << i;

    // The same through 32-bit rows; the alpha byte plays no part.
    const TPixels pixels(4, 2, [&](int x, int y) { return uint32_t(x * 0x40) << 24 | colors[(x + y) % 3]; });
    count = -1;
    table = collectBitmap32Colors(pixels.view(), count);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(rgbOf(table->getColorEntry(2)), colors[2]);

    // The two images sit on either side of the limit: values 0 to 255 still fit, while 0 to 256 is
    // one colour too many and yields no table. An indexed image yields none either, whatever its
    // colours.
    const QImage exactly256 = makeImage(16, 16, [](int x, int y) { return TRgb(y * 16 + x); });
    EXPECT_NE(collectBitmapColors(exactly256, count), nullptr);
    EXPECT_EQ(count, 256);
    const QImage with257 = makeImage(257, 1, [](int x, int) { return TRgb(x); });
    EXPECT_EQ(collectBitmapColors(with257, count), nullptr);
    EXPECT_EQ(collectBitmapColors(QImage(4, 4, QImage::Format_Indexed8), count), nullptr);
}

// Ten greys 245, 220, ... 20 in a scrambled order: sorting by colour starts at white and walks
// down the greys, then to the unused black entries.
QImage tenGrays()
{
    // As 3 and 10 share no factor, each row of ten pixels holds all ten greys. Row 0 starts 20,
    // 95, 170, 245, 70.
    return makeImage(10, 3, [](int x, int y) { return grayRgb(20 + 25 * ((x * 3 + y) % 10)); });
}

// Ten colours fit into the 16 allowed, so there is no error to diffuse and both values of the
// dither flag must give the same table and pixels.
TEST_F(ColorQuantizationTest, FewColorsAreKeptExactlyAndSortedWhateverTheDitherFlag)
{
    const QImage image = tenGrays();
    for (bool dither : {false, true}) {
        auto frame = makeFrame(10, 3);
        // A leftover message from an earlier call must be cleared by a successful conversion.
        QString error = QStringLiteral("old");
        FSink.values.clear();
        quantizeBitmapToFrame(image, *frame, 16, dither, false, error);
        EXPECT_TRUE(error.isEmpty());
        // Index 0 is 245, index 1 is 220 and index 9 is 20, although the image shows them in
        // another order.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(rgbOf((*frame->getRgbTablePtr())[size_t(i)]), grayRgb(245 - 25 * i)) << i;
        for (int i = 10; i < 256; ++i)
            EXPECT_EQ(rgbOf((*frame->getRgbTablePtr())[size_t(i)]), 0u) << i;
        EXPECT_TRUE(rgbTablesEqual(*frame->getRgbTablePtr(), *frame->getBackupRgbTablePtr()));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 10; ++x)
                EXPECT_EQ(pixelColor(*frame, x, y), image.pixel(x, y) & 0xFFFFFFu);
        // Start of the conversion, then the remapping's own start, rows and end; the first row is
        // a running share too (0 would end the job).
        const std::vector<int32_t> expected = {1, 1, 1, 33, 66, -1};
        // With three rows the shares are 0, 100 / 3 = 33 and 200 / 3 = 66, the first being raised
        // to 1. The ids are not cleared between the two passes, so the size check also shows that
        // both conversions report under one id.
        EXPECT_EQ(FSink.values, expected);
        EXPECT_EQ(FSink.ids.size(), 1u);
    }
}

// Ten greys against a limit of 8 force some to be merged. The greys lie 25 apart, so the bound of
// 25 lets a pixel move by one grey step at most, and the lower limit of 5 catches a map that
// collapses too far.
TEST_F(ColorQuantizationTest, TooManyColorsGoThroughTheQuantizer)
{
    const QImage image = tenGrays();
    auto frame = makeFrame(10, 3);
    QString error;
    quantizeBitmapToFrame(image, *frame, 8, false, false, error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_LE(frame->countColorsUsed(), 8);
    EXPECT_GE(frame->countColorsUsed(), 5);
    EXPECT_TRUE(rgbTablesEqual(*frame->getRgbTablePtr(), *frame->getBackupRgbTablePtr()));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_LE(colorError(pixelColor(*frame, x, y), image.pixel(x, y) & 0xFFFFFFu), 25) << x << "," << y;
    ASSERT_GE(FSink.values.size(), 2u);
    EXPECT_EQ(FSink.values.front(), 1);
    EXPECT_EQ(FSink.values.back(), -1);
}

TEST_F(ColorQuantizationTest, FewerThanEightColorsAreMetByReducingTheMap)
{
    // Three clusters of four shades each: twelve colours.
    const TRgb centres[3] = {0xC02020, 0x20C020, 0x2020C0};
    // y / 4 selects one of three horizontal bands and the shade adds 0, 6, 12 or 18 to all
    // channels. The largest channel becomes 0xC0 + 18 = 210, so nothing carries into the next
    // channel.
    const QImage image = makeImage(12, 12, [&](int x, int y) {
        const int shade = (x + 2 * y) % 4 * 6;
        return centres[y / 4] + TRgb(shade) * 0x010101u;
    });
    for (int n : {3, 2, 1}) {
        auto frame = makeFrame(12, 12);
        QString error;
        quantizeBitmapToFrame(image, *frame, n, false, false, error);
        EXPECT_TRUE(error.isEmpty());
        EXPECT_LE(frame->countColorsUsed(), n) << n;
        // Three colours can give each cluster its own entry, and the shades of a cluster span only
        // 18, so 24 is enough. With two or one, clusters have to share a colour and closeness
        // can't be expected.
        if (n == 3) {
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x)
                    EXPECT_LE(colorError(pixelColor(*frame, x, y), image.pixel(x, y) & 0xFFFFFFu), 24);
        }
    }
}

// Dithering is switched on because it carries errors from pixel to pixel: a single channel read in
// the wrong order would spread through the frame and show up in equals().
TEST_F(ColorQuantizationTest, EveryTrueColorFormatGivesTheSameResult)
{
    const QImage base = makeImage(20, 15, manyColors);
    auto reference = makeFrame(20, 15);
    QString error;
    quantizeBitmapToFrame(base, *reference, 32, true, false, error);
    ASSERT_TRUE(error.isEmpty());
    for (QImage::Format format : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888,
                                  QImage::Format_BGR888, QImage::Format_RGBX8888, QImage::Format_RGBA8888}) {
        auto frame = makeFrame(20, 15);
        quantizeBitmapToFrame(base.convertToFormat(format), *frame, 32, true, false, error);
        EXPECT_TRUE(error.isEmpty()) << format;
        EXPECT_TRUE(frame->equals(*reference)) << format;
    }
}

TEST_F(ColorQuantizationTest, OtherPixelFormatsAreRefusedAndLeaveTheFrameAlone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The program folder and the text table are state outside the test, so both are set back at
    // the end. The checks from here on are EXPECT, which does not leave the function, so that
    // cleanup is reached even after a failed check.
    setProgramFolder(folder.path());
    initializeTextTable();

    auto frame = makeFrame(4, 4, 7);
    const TRGBTable8 before = *frame->getRgbTablePtr();
    for (QImage::Format format : {QImage::Format_Indexed8, QImage::Format_Grayscale8, QImage::Format_RGB16,
                                  QImage::Format_A2RGB30_Premultiplied}) {
        QImage image(4, 4, format);
        image.fill(0);
        QString error;
        quantizeBitmapToFrame(image, *frame, 16, false, false, error);
        EXPECT_EQ(error, QStringLiteral("The image is not a 24-bit bitmap.")) << format;
        // This call has no way to report an error, so its refusal shows only in the unchanged
        // pixels and tables checked after the loop.
        remapBitmapToFramePalette(image, *frame);
    }
    QString error;
    quantizeBitmapToFrame(QImage(), *frame, 16, false, false, error);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(usedIndices(*frame), std::set<int>{7});
    EXPECT_TRUE(rgbTablesEqual(*frame->getRgbTablePtr(), before));
    // A refused image is turned away before progress starts: not even the opening 1 or the closing
    // -1 is sent.
    EXPECT_TRUE(FSink.values.empty());

    finalizeTextTable();
    setProgramFolder(QString());
}

TEST_F(ColorQuantizationTest, KeepPaletteNeverAddsAColor)
{
    // Sixteen colours at the front; every other entry repeats entry 0, so the lowest index wins.
    TRGBTable8 palette;
    // The entries form a 4 x 4 grid with red and green at 0, 85, 170 and 255. Blue is 0x40 as in
    // manyColors, so only red and green contribute to the error.
    for (int i = 0; i < 16; ++i)
        palette[size_t(i)] = TRGBTableEntry{uint8_t((i % 4) * 85), uint8_t((i / 4) * 85), 0x40, 0};
    for (int i = 16; i < 256; ++i)
        palette[size_t(i)] = palette[0];
    const QImage image = makeImage(20, 15, manyColors);
    for (bool dither : {false, true}) {
        auto frame = makeFrame(20, 15);
        // fpsOverrideBackup puts the palette into the backup table as well, which is why both
        // tables are compared with it afterwards.
        frame->setPalette(&palette, fpsOverrideBackup);
        QString error;
        quantizeBitmapToFrame(image, *frame, 64, dither, true, error);
        EXPECT_TRUE(error.isEmpty());
        EXPECT_TRUE(rgbTablesEqual(*frame->getRgbTablePtr(), palette));
        EXPECT_TRUE(rgbTablesEqual(*frame->getBackupRgbTablePtr(), palette));
        for (int index : usedIndices(*frame))
            EXPECT_LT(index, 16) << dither;
        // Without dithering every pixel lands within one palette step of its colour.
        if (!dither) {
            for (int y = 0; y < 15; ++y)
                for (int x = 0; x < 20; ++x)
                    EXPECT_LE(colorError(pixelColor(*frame, x, y), manyColors(x, y)), 85);
        }
    }
}

TEST_F(ColorQuantizationTest, OnlyThePartCommonToSourceAndFrameIsConverted)
{
    // The six pixels are the greys 30, 90, 150, 40, 100 and 160. They fit into 16 colours, so the
    // common part can be checked for exact equality.
    const QImage image = makeImage(3, 2, [](int x, int y) { return grayRgb(60 * x + 10 * y + 30); });
    auto frame = makeFrame(5, 4, 200);
    QString error;
    quantizeBitmapToFrame(image, *frame, 16, false, false, error);
    ASSERT_TRUE(error.isEmpty());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            // The frame is 5 x 4 and the source 3 x 2, so columns 3 and 4 and rows 2 and 3 must
            // keep the index 200 they were filled with.
            if (x < 3 && y < 2)
                EXPECT_EQ(pixelColor(*frame, x, y), image.pixel(x, y) & 0xFFFFFFu);
            else
                EXPECT_EQ(frame->getPixel(x, y), 200) << x << "," << y;
        }

    // A source larger than the frame is cut to the frame.
    auto small = makeFrame(2, 1);
    quantizeBitmapToFrame(makeImage(20, 15, manyColors), *small, 4, true, false, error);
    EXPECT_TRUE(error.isEmpty());
    // The frame has two pixels, so it can use two colours at most, although four were allowed.
    EXPECT_LE(small->countColorsUsed(), 2);
}

TEST_F(ColorQuantizationTest, DitheringChangesTheMappingPass)
{
    // All eight rows are the same ramp of 64 greys from 0 to 252. Differences inside a column can
    // thus come only from error carried over from neighbouring pixels.
    const QImage image = makeImage(64, 8, [](int x, int) { return grayRgb(x * 4); });
    auto plain = makeFrame(64, 8);
    auto dithered = makeFrame(64, 8);
    QString error;
    quantizeBitmapToFrame(image, *plain, 8, false, false, error);
    quantizeBitmapToFrame(image, *dithered, 8, true, false, error);
    EXPECT_FALSE(plain->equals(*dithered));
    // Without diffusion a column is one colour from top to bottom; with it the columns break up.
    bool columnsBroken = false;
    for (int x = 0; x < 64; ++x)
        for (int y = 1; y < 8; ++y) {
            EXPECT_EQ(plain->getPixel(x, y), plain->getPixel(x, 0));
            columnsBroken |= dithered->getPixel(x, y) != dithered->getPixel(x, 0);
        }
    EXPECT_TRUE(columnsBroken);
}

TEST_F(ColorQuantizationTest, QuantizerFailureRaisesEjpegAndEndsTheProgress)
{
    const QImage image = makeImage(20, 15, manyColors);
    auto frame = makeFrame(20, 15);
    QString error;
    try {
        // libjpeg's quantizer accepts at most 256 colours. The image has 300, too many for the
        // exact path, so the request for 300 does reach the quantizer and its error comes out as
        // an exception.
        quantizeBitmapToFrame(image, *frame, 300, false, false, error);
        FAIL() << "no exception";
    } catch (const EJPEG &e) {
        EXPECT_EQ(std::string(e.what()), "JPEG ERROR -- #" + std::to_string(int(JERR_QUANT_MANY_COLORS)));
    }
    // The closing -1 has to be sent even though the conversion is left by an exception; otherwise
    // the progress job would stay open.
    const std::vector<int32_t> expected = {1, -1};
    EXPECT_EQ(FSink.values, expected);

    // The next conversion works as if nothing had happened.
    quantizeBitmapToFrame(image, *frame, 16, false, false, error);
    EXPECT_LE(frame->countColorsUsed(), 16);
}

// --- 32-bit sources -------------------------------------------------------------------------

TEST_F(ColorQuantizationTest, Bitmap32ToFrameFillsAlphaAndColors)
{
    // The alphas are 0, 100 and 200 by column and the greys 0, 40, 80 and 120 by diagonal. Four
    // colours stay exact, and each plane varies differently, so swapped planes would be noticed.
    const TPixels pixels(3, 2, [](int x, int y) { return uint32_t(x * 100) << 24 | grayRgb(40 * (x + y)); });
    auto color = makeFrame(3, 2);
    auto alpha = makeFrame(3, 2);
    const TRGBTable8 grays = grayIdentityTable();
    alpha->setPalette(&grays, fpsOverrideBackup);
    QString error = QStringLiteral("old");
    quantizeBitmap32ToFrame(pixels.view(), *color, alpha.get(), 16, false, false, error);
    EXPECT_TRUE(error.isEmpty());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(alpha->getPixel(x, y), x * 100);
            EXPECT_EQ(pixelColor(*color, x, y), grayRgb(40 * (x + y)));
        }
}

TEST_F(ColorQuantizationTest, CopyAlphaTakesTheNearestGreyOfTheAlphaTable)
{
    TRGBTable8 table;
    // Indices 4 to 255 are white like index 3. Alpha 250 is nearest to white and must take index
    // 3, the lowest of the equal entries.
    table.fill(TRGBTableEntry{255, 255, 255, 0});
    const int grays[4] = {0, 85, 170, 255};
    for (int i = 0; i < 4; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(grays[i]), uint8_t(grays[i]), uint8_t(grays[i]), 0};
    auto alpha = makeFrame(5, 2, 9);
    alpha->setPalette(&table, fpsOverrideBackup);
    // The nearest greys are 0 for 10, 85 for 90, 170 for 160 and 255 for 250, which gives the
    // indices 0, 1, 2, 3. The frame is larger than the 4 x 1 source, and the rest must keep its 9.
    const int alphas[4] = {10, 90, 160, 250};
    const TPixels pixels(4, 1, [&](int x, int) { return uint32_t(alphas[x]) << 24 | 0x123456; });
    copyBitmap32AlphaToFrame(pixels.view(), *alpha);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(alpha->getPixel(x, 0), x);
    EXPECT_EQ(alpha->getPixel(4, 0), 9);
    EXPECT_EQ(alpha->getPixel(0, 1), 9);
}

TEST_F(ColorQuantizationTest, PlanesWithTransparentIndexAndManyColors)
{
    // 300 colours; every fifth pixel fully transparent.
    const TPixels pixels(20, 15, [](int x, int y) {
        // 20 is a multiple of 5, so the row number drops out and the transparent pixels form
        // columns 0, 5, 10 and 15.
        return ((x + y * 20) % 5 == 0 ? 0u : 0xFF000000u) | manyColors(x, y);
    });
    auto color = makeFrame(20, 15);
    auto alpha = makeFrame(20, 15);
    const TRGBTable8 grays = grayIdentityTable();
    alpha->setPalette(&grays, fpsOverrideBackup);
    quantizeBitmap32ToPlanes(pixels.view(), *color, alpha.get(), 0);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool transparent = pixels.at(x, y).alpha == 0;
            EXPECT_EQ(alpha->getPixel(x, y), transparent ? 0 : 255);
            // Index 0 is reserved in both directions: transparent pixels must have it and opaque
            // ones must not, even where entry 0 would be the nearest colour.
            if (transparent) {
                EXPECT_EQ(color->getPixel(x, y), 0) << x << "," << y;
            } else {
                EXPECT_NE(color->getPixel(x, y), 0) << x << "," << y;
                EXPECT_LE(colorError(pixelColor(*color, x, y), manyColors(x, y)), 16) << x << "," << y;
            }
        }
}

TEST_F(ColorQuantizationTest, PlanesKeepExactColorsAwayFromTheTransparentIndex)
{
    // White sorts first; it must not be pushed off index 0 onto a neighbour.
    const TRgb colors[3] = {0xFFFFFF, 0xFF0000, 0x0000FF};
    // Row 0 is fully opaque, so all three colours occur in opaque pixels. Only the odd columns of
    // row 1 are transparent.
    const TPixels pixels(6, 2, [&](int x, int y) { return (y == 1 && x % 2 ? 0u : 0xFF000000u) | colors[x % 3]; });
    auto color = makeFrame(6, 2);
    quantizeBitmap32ToPlanes(pixels.view(), *color, nullptr, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) {
            if (pixels.at(x, y).alpha == 0) {
                EXPECT_EQ(color->getPixel(x, y), 0);
            } else {
                EXPECT_NE(color->getPixel(x, y), 0);
                EXPECT_EQ(pixelColor(*color, x, y), colors[x % 3]) << x << "," << y;
            }
        }

    // Without a transparent index all 256 places are open, and 256 colours stay exact.
    const TPixels full(16, 16, [](int x, int y) { return 0xFF000000u | TRgb(y * 16 + x) * 0x010101u; });
    auto all = makeFrame(16, 16);
    quantizeBitmap32ToPlanes(full.view(), *all, nullptr, -1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(pixelColor(*all, x, y), grayRgb(y * 16 + x));
}

TEST_F(ColorQuantizationTest, PlanesThroughTheQuantizerUseTheirWholeMap)
{
    // Twenty well-separated colours, greys from light to dark and blues, each in fifteen
    // variants that differ only in the lowest bits: 300 colours, of which the quantiser keeps
    // about twenty, far fewer than the table's places. Sorting by colour walks down the greys to
    // black before it reaches the blues; every chosen colour must still be reachable by the
    // mapping, wherever the unused black entries sort to.
    auto color300 = [](int x, int y) {
        // Example: x = 180, y = 0 gives base 0 and variant 9, so 0xF8F8F8 + 0x100 + 1 = 0xF8F9F9.
        // The largest blue values are 248 + 7 = 255 and 240 + 7 = 247, so no variant carries into
        // green.
        const int base = x % 20;
        const int variant = (x / 20 + y) % 15;
        const TRgb baseColor = base < 10 ? grayRgb(248 - 24 * base) : base == 10 ? 64 : TRgb(112 + 16 * (base - 11));
        return baseColor + TRgb(variant / 8) * 0x100u + TRgb(variant % 8);
    };
    const TPixels pixels(300, 10, [&](int x, int y) { return 0xFF000000u | color300(x, y); });
    std::set<TRgb> distinct;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 300; ++x)
            distinct.insert(color300(x, y));
    // The test only means something if the image exceeds the 256 colours of the exact path, so
    // this is checked before any conversion.
    ASSERT_EQ(distinct.size(), 300u);
    for (int transparent : {-1, 5}) {
        auto color = makeFrame(300, 10);
        quantizeBitmap32ToPlanes(pixels.view(), *color, nullptr, transparent);
        // Neighbouring greys are 24 apart and neighbouring blues 16, so a bound of 12 fails when a
        // base colour cannot be reached and its pixels fall to the next one.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 300; ++x)
                EXPECT_LE(colorError(pixelColor(*color, x, y), color300(x, y)), 12) << x << "," << y;
        EXPECT_GE(color->countColorsUsed(), 20);
        if (transparent >= 0) {
            EXPECT_EQ(color->RGBCount[size_t(transparent)], 0); // nothing is transparent here
        }
    }
}

TEST_F(ColorQuantizationTest, RemapBitmap32ResolvesPartialAlphaOverTheTransparentColor)
{
    TRGBTable8 table;
    // Red fills the unused places because no source pixel is red: a wrong match would give an
    // index above 2 instead of passing unnoticed.
    table.fill(TRGBTableEntry{255, 0, 0, 0});
    table[0] = TRGBTableEntry{0, 0, 0, 0};
    table[1] = TRGBTableEntry{255, 255, 255, 0};
    // White at alpha 21 over the black of entry 0 gives 255 * 21 / 255 = 21, which is exactly this
    // entry. Alpha 20 still counts as transparent and goes to index 0.
    table[2] = TRGBTableEntry{21, 21, 21, 0};
    const int alphas[4] = {0, 20, 21, 255};
    const TPixels pixels(4, 1, [&](int x, int) { return uint32_t(alphas[x]) << 24 | 0xFFFFFFu; });

    struct Case {
        int transparent;
        bool withAlphaFrame;
        int expected[4];
    };
    const Case cases[] = {
        {0, false, {0, 0, 2, 1}},  // up to 20 transparent, 21 white over black
        {-1, false, {1, 1, 1, 1}}, // no transparent index: alpha plays no part
        {0, true, {1, 1, 1, 1}},   // alpha goes to its own frame; colours skip index 0
    };
    for (const Case &c : cases) {
        auto color = makeFrame(4, 1, 9);
        color->setPalette(&table, fpsOverrideBackup);
        auto alpha = makeFrame(4, 1);
        const TRGBTable8 grays = grayIdentityTable();
        alpha->setPalette(&grays, fpsOverrideBackup);
        FSink.values.clear();
        remapBitmap32ToFramePalette(pixels.view(), *color, c.withAlphaFrame ? alpha.get() : nullptr, c.transparent);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(color->getPixel(x, 0), c.expected[x]) << c.transparent << " " << c.withAlphaFrame << " " << x;
            if (c.withAlphaFrame) {
                EXPECT_EQ(alpha->getPixel(x, 0), alphas[x]);
            }
        }
        EXPECT_TRUE(rgbTablesEqual(*color->getRgbTablePtr(), table));
        // The source has one row: start, that row's share raised from 0 to 1, and the end.
        const std::vector<int32_t> expected = {1, 1, -1};
        EXPECT_EQ(FSink.values, expected);
    }
}

// --- palettes for several frames ------------------------------------------------------------

class CommonPaletteTest : public ColorQuantizationTest {
protected:
    // A container of count frames of the given size; every frame's table is `table`.
    TFrameContainer *addContainer(int width, int height, int count, const TRGBTable8 &table)
    {
        // The fixture owns the containers and hands out plain pointers. They stay valid when the
        // vector grows, because only the unique_ptr moves and not the container behind it.
        FContainers.push_back(std::make_unique<TFrameContainer>(false));
        TFrameContainer *container = FContainers.back().get();
        EXPECT_TRUE(container->setDimensions(width, height, count));
        // Frames are numbered from 1. Filling with index 0 makes entry 0 of the table the colour
        // of each pixel a test doesn't set.
        for (int i = 1; i <= count; ++i) {
            container->getFrame(i)->setPalette(&table, fpsOverrideBackup);
            container->getFrame(i)->fill(0);
        }
        return container;
    }
    // The containers come in the order they were added, which matters wherever a palette follows
    // first appearance.
    std::vector<TFrameContainer *> list() const
    {
        std::vector<TFrameContainer *> result;
        for (const auto &c : FContainers)
            result.push_back(c.get());
        return result;
    }

    std::vector<std::unique_ptr<TFrameContainer>> FContainers;
};

TEST_F(CommonPaletteTest, FewColorsComeInOrderOfFirstAppearance)
{
    TRGBTable8 table{};
    table[0] = TRGBTableEntry{255, 0, 0, 0};
    table[1] = TRGBTableEntry{0, 0, 255, 0};
    table[2] = TRGBTableEntry{0, 255, 0, 0};
    table[3] = TRGBTableEntry{255, 255, 255, 0};
    TFrameContainer *a = addContainer(4, 2, 2, table);
    // Red, green, blue, white is expected, with blue from frame 2 of the first container ahead of
    // white from frame 1 of the second. That holds only if one container is gone through
    // completely before the next.
    a->getFrame(1)->setPixel(1, 0, 2);                       // frame 1: red, green
    a->getFrame(2)->setPixel(0, 1, 1);                       // frame 2: red, blue
    TFrameContainer *b = addContainer(3, 3, 3, table);
    b->getFrame(1)->fill(3);                                 // white
    b->getFrame(3)->fill(1);                                 // outside the range below

    // The bounds may come in either order, and {2, 1} must give the same palette as {1, 2}.
    for (const auto &[first, last] : {std::pair{1, 2}, std::pair{2, 1}}) {
        TRGBTable8 palette;
        // The nines show that the places after the four colours are really written with zero,
        // padder included.
        palette.fill(TRGBTableEntry{9, 9, 9, 9});
        calculateCommonPalette(list(), first, last, 16, &palette);
        const TRgb expected[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rgbOf(palette[size_t(i)]), expected[i]) << i;
        for (int i = 4; i < 256; ++i)
            EXPECT_EQ(palette[size_t(i)].red | palette[size_t(i)].green | palette[size_t(i)].blue |
                          palette[size_t(i)].padder,
                      0)
                << i;
    }

    // Frames that don't exist are skipped.
    TRGBTable8 palette{};
    // The range ends at 9, while the containers hold two and three frames.
    calculateCommonPalette(list(), 1, 9, 16, &palette);
    EXPECT_EQ(rgbOf(palette[3]), 0xFFFFFFu);
    EXPECT_EQ(rgbOf(palette[4]), 0u);

    // An empty list leaves the palette alone.
    palette.fill(TRGBTableEntry{9, 9, 9, 0});
    calculateCommonPalette({}, 1, 2, 16, &palette);
    EXPECT_EQ(rgbOf(palette[0]), 0x090909u);
}

TEST_F(CommonPaletteTest, ManyColorsAreQuantizedAcrossFramesOfDifferentSizes)
{
    // Two containers of different widths, 128 colours each, 256 together.
    TRGBTable8 reds, blues;
    for (int i = 0; i < 256; ++i) {
        reds[size_t(i)] = TRGBTableEntry{uint8_t(i), 0x20, 0x20, 0};
        blues[size_t(i)] = TRGBTableEntry{0x20, 0x20, uint8_t(i), 0};
    }
    TFrameContainer *wide = addContainer(64, 2, 1, reds);
    TFrameContainer *narrow = addContainer(16, 8, 1, blues);
    // Reds take the even levels and blues the odd ones. 0x202020, the one colour both tables
    // contain, is thus used by the reds alone, and the total is exactly 256 distinct colours.
    for (int i = 0; i < 128; ++i) {
        wide->getFrame(1)->setPixel(i % 64, i / 64, uint8_t(2 * i));
        narrow->getFrame(1)->setPixel(i % 16, i / 16, uint8_t(2 * i + 1));
    }
    for (int n : {16, 4}) {
        TRGBTable8 palette{};
        calculateCommonPalette(list(), 1, 1, n, &palette);
        std::set<TRgb> distinct;
        for (int i = 0; i < 256; ++i)
            distinct.insert(rgbOf(palette[size_t(i)]));
        EXPECT_LE(int(distinct.size()), n);
        // A median cut need not fill all places, so half of n is accepted as the lower limit.
        EXPECT_GE(int(distinct.size()), n / 2);
        // The entries past the map repeat its first colour.
        EXPECT_EQ(rgbOf(palette[255]), rgbOf(palette[0]));
        // Both families of colours are represented.
        bool reddish = false, bluish = false;
        for (TRgb c : distinct) {
            reddish |= channel(c, 16) > 0x60 && channel(c, 0) < 0x40;
            bluish |= channel(c, 0) > 0x60 && channel(c, 16) < 0x40;
        }
        EXPECT_TRUE(reddish && bluish) << n;
    }
}

// --- colour sets ----------------------------------------------------------------------------

TEST_F(ColorQuantizationTest, ReduceColorSetKeepsAtMostNRepresentatives)
{
    struct Case {
        int size;
        int n;
    };
    const Case cases[] = {{1000, 16}, {1000, 3}, {40000, 256}, {5, 1}};
    for (const Case &c : cases) {
        TColorSet set;
        // 7919 is odd, so the products stay distinct within 24 bits, and the set really holds
        // c.size colours. The largest, 39999 * 7919 = 316752081, still fits in an int.
        for (int i = 0; i < c.size; ++i)
            set.putValue((i * 7919) & 0xFFFFFF, 10 + i);
        reduceColorSet(set, c.n);
        EXPECT_GE(set.Count(), 1) << c.size << "/" << c.n;
        EXPECT_LE(set.Count(), c.n) << c.size << "/" << c.n;
        for (const int32_t key : set.Keys()) {
            EXPECT_EQ(key & ~0xFFFFFF, 0);
            // The original counts start at 10, so a value of 1 shows that the survivors were
            // entered anew and not merely left over.
            EXPECT_EQ(set.getValue(key), 1);
        }
    }

    TColorSet empty;
    reduceColorSet(empty, 8);
    EXPECT_TRUE(empty.isEmpty());

    TColorSet tooMany;
    tooMany.putValue(0x123456, 1);
    // One colour would need no reduction at all, yet a limit of 257 still throws: the limit itself
    // is checked, not just the size of the set.
    EXPECT_THROW(reduceColorSet(tooMany, 257), EJPEG);
}

// --- dithering onto another palette ---------------------------------------------------------

TEST_F(ColorQuantizationTest, DitherSpreadsMidGreyOverBlackAndWhite)
{
    auto frame = makeFrame(32, 32, 128);
    const TRGBTable8 grays = grayIdentityTable();
    frame->setPalette(&grays, fpsOverrideBackup);
    TRGBTable8 target;
    target.fill(TRGBTableEntry{255, 255, 255, 0});
    target[0] = TRGBTableEntry{0, 0, 0, 0};

    EXPECT_TRUE(ditherFrameToPalette(*frame, &target));
    EXPECT_TRUE(rgbTablesEqual(*frame->getRgbTablePtr(), target));
    EXPECT_TRUE(rgbTablesEqual(*frame->getBackupRgbTablePtr(), target));
    int white = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const TRgb c = pixelColor(*frame, x, y);
            ASSERT_TRUE(c == 0 || c == 0xFFFFFF);
            white += c == 0xFFFFFF;
        }
    // Grey 128 is 50.2 % of white.
    EXPECT_NEAR(white, 514, 30);
    // 34 reports are the start, one for each of the 32 rows, and the end. Position 32 therefore
    // belongs to row 31.
    ASSERT_EQ(FSink.values.size(), 34u);
    EXPECT_EQ(FSink.values.front(), 1);
    EXPECT_EQ(FSink.values[32], 96); // after the last row: 31 * 100 / 32
    EXPECT_EQ(FSink.values.back(), -1);
}

// Escape stops the dither after the row it is working on, and the frame keeps its pixels and
// tables: a frame half dithered would show its lower rows in the wrong colours.
TEST_F(ColorQuantizationTest, EscapeStopsTheDitherAndLeavesTheFrameAsItWas)
{
    auto frame = makeFrame(8, 4, 128);
    const TRGBTable8 grays = grayIdentityTable();
    frame->setPalette(&grays, fpsOverrideBackup);
    TRGBTable8 target;
    target.fill(TRGBTableEntry{255, 255, 255, 0});
    target[0] = TRGBTableEntry{0, 0, 0, 0};
    int asked = 0;
    // The query answers yes from its second call on. It holds asked by reference, so setting the
    // variable back to 0 below starts a new count.
    setEscapeKeyQuery([&] { return ++asked >= 2; });

    EXPECT_FALSE(ditherFrameToPalette(*frame, &target));
    EXPECT_EQ(asked, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(frame->getPixel(x, y), 128);
    EXPECT_TRUE(rgbTablesEqual(*frame->getRgbTablePtr(), grays));
    EXPECT_TRUE(rgbTablesEqual(*frame->getBackupRgbTablePtr(), grays));
    // The start, row 0 raised to 1, row 1 at 100 / 4 = 25, then the end: rows 2 and 3 are never
    // begun, but the job is still closed.
    const std::vector<int32_t> expected = {1, 1, 25, -1};
    EXPECT_EQ(FSink.values, expected);

    // Once the last row is done nothing is left to stop: the frame is dithered whole.
    asked = 0;
    // Four rows lead to three questions, one after each row except the last, so a query that would
    // say yes the fourth time never gets to.
    setEscapeKeyQuery([&] { return ++asked >= 4; });
    EXPECT_TRUE(ditherFrameToPalette(*frame, &target));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(rgbTablesEqual(*frame->getRgbTablePtr(), target));
}

} // namespace

namespace {

TEST(FrameResampleTest, PixelsMoveFromTheirOldColoursToTheNewTable)
{
    TFrame frame;
    frame.resize(2, 1);
    TRGBTable8 oldTable{};
    oldTable[0] = TRGBTableEntry{255, 0, 0, 0};
    oldTable[1] = TRGBTableEntry{0, 0, 255, 0};
    frame.setPalette(&oldTable, fpsOverrideBackup);
    frame.setPixel(0, 0, 0); // red
    frame.setPixel(1, 0, 1); // blue

    // The new table holds the same two colours the other way round.
    TRGBTable8 newTable{};
    newTable[0] = TRGBTableEntry{0, 0, 255, 0};
    newTable[1] = TRGBTableEntry{255, 0, 0, 0};
    // Only the current table changes here, and the backup keeps the old colours. That difference
    // is what resampleFrameColors needs to know what each index used to mean.
    frame.setPalette(&newTable, fpsOnlyWriteCurrent);
    EXPECT_TRUE(resampleFrameColors(frame));

    // Index 0 was red in the old table and red is now at index 1, and the reverse holds for blue.
    // The colours stay in place while the indices swap.
    EXPECT_EQ(frame.getPixel(0, 0), 1);
    EXPECT_EQ(frame.getPixel(1, 0), 0);
    EXPECT_TRUE(rgbTablesEqual(*frame.getRgbTablePtr(), newTable));
    // The backup has to catch up with the current table; otherwise a second call would swap the
    // pixels again.
    EXPECT_TRUE(rgbTablesEqual(*frame.getBackupRgbTablePtr(), newTable));

    // With both tables alike nothing moves.
    EXPECT_TRUE(resampleFrameColors(frame));
    EXPECT_EQ(frame.getPixel(0, 0), 1);
}

} // namespace
