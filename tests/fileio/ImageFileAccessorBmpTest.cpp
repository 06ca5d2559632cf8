/*
 * Tests the BMP reader and two writers, TImageFileAccessorBmp for indexed files and
 * TImageFileAccessorBmp24 for files of 24 or 32 bits. Reading tests turn a TBmpSpec into bytes,
 * write them to a temporary home and compare the loaded frames with values worked out by hand;
 * others feed damaged or mutated files and check the error texts. Writing tests look at header
 * bytes by offset and read the files back. The last tests exchange files with Pillow and
 * ImageMagick. Colour and alpha travel in separate frames, and alpha values are read through a
 * grey palette.
 */
#include "fileio/ImageFileAccessorBmp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "TestFiles.h"
#include "ExternalTools.h"
#include "FileSizeLimit.h"
#include "FuzzSmoke.h"
#include "ProjectTestHome.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Error texts read as text in failure messages.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, as BMP stores its numbers, and drops the upper half of v.
void add16(Bytes &b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Low byte first as well. A negative height arrives here in two's complement, which is how a BMP
// file marks rows stored from the top.
void add32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

uint32_t at32(const QByteArray &b, int offset)
{
    // Builds the number from its highest byte down. The cast to uint8_t keeps bytes from 0x80 up
    // from being sign-extended where char is signed. offset + 3 must lie inside b.
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(b[offset + i]);
    return v;
}

// The palette entry i of the hand-written files: all entries differ, none is grey.
TRGBTableEntry paletteEntry(int i)
{
    // The casts wrap at 256 without making two entries alike: red moves in steps of 3, an odd
    // number, so 256 steps give 256 different values. Red could equal green only if 4 * i were 249
    // modulo 256, which no whole i meets.
    return TRGBTableEntry{uint8_t(i * 3 + 1), uint8_t(250 - i), uint8_t(i * 7 + 5), 0};
}

// A BMP file as bytes: file header, a 40-byte info header (or a 12-byte core header), the
// palette of `entries` entries of paletteEntry and the pixel data as given. The data offset
// points right after the palette.
struct TBmpSpec {
    // The test tables fill these members by position, so a new or moved member changes the meaning
    // of their rows.
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bits = 8;
    uint32_t compression = 0;
    // Just the number written in the header. entries sets how many palette entries really follow,
    // so the two may differ.
    uint32_t colorsUsed = 0;
    int entries = 0;
    bool core = false;
    // Has no effect on a core header, which is 12 bytes long. A value above 40 is filled up with
    // zeros; a smaller one would cut off fields.
    uint32_t headerSize = 40;
    Bytes masks; // written after a 40-byte header
    Bytes data;
};

Bytes makeBmp(const TBmpSpec &s)
{
    Bytes header;
    const uint32_t headerSize = s.core ? 12 : s.headerSize;
    add32(header, headerSize);
    if (s.core) {
        add16(header, uint32_t(s.width));
        add16(header, uint32_t(s.height));
        add16(header, 1);
        add16(header, s.bits);
    } else {
        add32(header, uint32_t(s.width));
        add32(header, uint32_t(s.height));
        add16(header, 1);
        add16(header, s.bits);
        add32(header, s.compression);
        // The size of the data as given, so for run-length data the packed size.
        add32(header, uint32_t(s.data.size()));
        add32(header, 0);
        add32(header, 0);
        add32(header, s.colorsUsed);
        add32(header, 0);
        // The fields above take 40 bytes, so a header size of 124 adds 84 zero bytes and one of 40
        // adds none.
        header.resize(headerSize, 0);
    }
    // Masks and palette go into the same buffer, so that header.size() below covers everything
    // between the 14-byte file header and the pixels.
    header.insert(header.end(), s.masks.begin(), s.masks.end());
    for (int i = 0; i < s.entries; ++i) {
        const TRGBTableEntry e = paletteEntry(i);
        // BMP stores blue first. Core header entries have three bytes, the others a fourth one of
        // 0.
        header.push_back(e.blue);
        header.push_back(e.green);
        header.push_back(e.red);
        if (!s.core)
            header.push_back(0);
    }
    Bytes file{'B', 'M'};
    add32(file, uint32_t(14 + header.size() + s.data.size()));
    add32(file, 0);
    // With a 40-byte header and 256 entries the pixels start at 14 + 40 + 1024 = 1078.
    add32(file, uint32_t(14 + header.size()));
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), s.data.begin(), s.data.end());
    return file;
}

bool writeBytes(const QString &name, const QByteArray &bytes)
{
    // Tests write the same name again with files of other lengths, so the old content has to be
    // truncated. A short write gives false.
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool writeBytes(const QString &name, const Bytes &bytes)
{
    return writeBytes(name, QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
}

std::vector<int> framePixels(const TFrame &frame)
{
    // Relies on the rows lying one after another from the top without padding; makeFrame, rgbOf
    // and alphaOf index the pixels in the same way.
    const uint8_t *p = frame.Picture.Address();
    return std::vector<int>(p, p + size_t(frame.width()) * size_t(frame.height()));
}

// A frame with a palette of distinct non-grey colours and pixels from pixel(x, y).
template <typename F>
std::unique_ptr<TFrame> makeFrame(int32_t width, int32_t height, F pixel)
{
    auto frame = std::make_unique<TFrame>();
    EXPECT_TRUE(frame->resize(width, height));
    // Red is the index itself, which keeps the 256 colours apart. Red and green add up to 255, an
    // odd number, so they cannot be equal and no entry is grey.
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3 + 1), 0};
    frame->setPalette(&table, fpsOverrideBackup);
    // pixel should give values from 0 to 255; others wrap in the cast.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            frame->Picture.Address()[size_t(y) * size_t(width) + size_t(x)] = uint8_t(pixel(x, y));
    return frame;
}

uint32_t rgbOf(const TFrame &frame, int32_t x, int32_t y)
{
    // Goes through the palette, so frames can be compared by colour even when their indices
    // differ, as after quantising.
    const TRGBTableEntry &e = frame.getRgbTablePtr()->at(frame.Picture.Address()[size_t(y) * size_t(frame.width()) + size_t(x)]);
    return (uint32_t(e.red) << 16) | (uint32_t(e.green) << 8) | e.blue;
}

uint8_t alphaOf(const TFrame &alpha, int32_t x, int32_t y)
{
    // The alpha value is the red of the palette entry, not the index. The frame therefore needs
    // its grey palette before this means anything.
    return alpha.getRgbTablePtr()->at(alpha.Picture.Address()[size_t(y) * size_t(alpha.width()) + size_t(x)]).red;
}

class ImageFileAccessorBmpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        prepareProjectTestHome(home);
        // Runs after the home has been prepared. The test bodies look up their expected texts with
        // getTextValue, so the table has to be loaded before them.
        initializeTextTable();
    }
    void TearDown() override { finalizeTextTable(); }
    QString path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }
    static QString named(const char *key, const QString &file)
    {
        // For errors that carry the file name in brackets; damaged headers and palettes give the
        // text without it.
        return getTextValue(QString::fromLatin1(key)) + QStringLiteral(" [") + file + QStringLiteral("]");
    }

    QTemporaryDir home;
};

// --- reading hand-written files ---------------------------------------------------------------

TEST_F(ImageFileAccessorBmpTest, IndexedFilesGiveTheirIndicesAndPalettes)
{
    // Stored rows are padded to 4 bytes and begin with the bottom row unless the height is
    // negative. In the first case 0xA5 0x80 holds the bits 10100101 1, the lower row of 9 pixels,
    // and 0x5A 0x00 holds the upper one, 01011010 0.
    struct {
        const char *name;
        TBmpSpec spec;
        // Fills the frame before loading, to show which pixels run-length data skips. In the delta
        // case the first end of line leads to column 0 of stored row 1, and 0, 2, 2, 1 moves on by
        // 2 columns and 1 row. All of row 1 and four pixels of row 2 thus keep 99.
        int prefill;
        // In the RLE4 case the run 5, 0x12 alternates its two nibbles to 1 2 1 2 1, and 0, 5,
        // 0x34, 0x56, 0x70 adds 3 4 5 6 7. The 0 behind it pads the three bytes to an even number.
        // That is the first stored row, so it stands last here.
        std::vector<int> expected; // rows from the top
        // When colours used is 0, the file has the full table of its depth: 2, 16 or 256 entries.
        // Otherwise the number counts, as with 20 in the third case.
        int paletteCount;          // entries read; the rest stay 0
        bool topDown;
    } cases[] = {
        {"1 bit, rows bottom-up, padded",
         {9, 2, 1, 0, 0, 2, false, 40, {}, {0xA5, 0x80, 0, 0, 0x5A, 0x00, 0, 0}},
         0,
         {0, 1, 0, 1, 1, 0, 1, 0, 0, /**/ 1, 0, 1, 0, 0, 1, 0, 1, 1},
         2,
         false},
        {"4 bits, top-down",
         {3, -2, 4, 0, 0, 16, false, 40, {}, {0x12, 0x30, 0, 0, 0xAB, 0xC0, 0, 0}},
         0,
         {1, 2, 3, 10, 11, 12},
         16,
         true},
        {"8 bits, colours used 20",
         {2, 2, 8, 0, 20, 20, false, 40, {}, {1, 2, 0, 0, 19, 7, 0, 0}},
         0,
         {19, 7, 1, 2},
         20,
         false},
        {"8 bits, core header with 256 three-byte entries",
         {3, 2, 8, 0, 0, 256, true, 12, {}, {1, 2, 3, 0, 250, 5, 6, 0}},
         0,
         {250, 5, 6, 1, 2, 3},
         256,
         false},
        {"8 bits, a larger header",
         {2, 1, 8, 0, 0, 256, false, 124, {}, {9, 200, 0, 0}},
         0,
         {9, 200},
         256,
         false},
        // Runs, an absolute run with its pad byte, a delta over row 2 and part of row 1, and the
        // end of the bitmap: the skipped pixels keep what the frame held.
        {"RLE8 with a delta",
         {6, 4, 8, 1, 20, 20, false, 40, {}, {3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 1, 2, 9, 0, 0, 6, 7, 0, 1}},
         99,
         {7, 7, 7, 7, 7, 7, /**/ 99, 99, 9, 9, 99, 99, /**/ 99, 99, 99, 99, 99, 99, /**/ 5, 5, 5, 1, 2, 3},
         20,
         false},
        {"RLE8 top-down",
         {6, -4, 8, 1, 20, 20, false, 40, {}, {3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 1, 2, 9, 0, 0, 6, 7, 0, 1}},
         99,
         {5, 5, 5, 1, 2, 3, /**/ 99, 99, 99, 99, 99, 99, /**/ 99, 99, 9, 9, 99, 99, /**/ 7, 7, 7, 7, 7, 7},
         20,
         true},
        // An absolute run of 5 takes three bytes: high, low, high, low, high nibble.
        {"RLE4 runs and absolute runs",
         {10, 3, 4, 2, 0, 16, false, 40, {},
          {5, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 4, 0xAB, 0, 0, 0, 3, 0x12, 0x30, 3, 0xCD, 0, 1}},
         0,
         {1, 2, 3, 12, 13, 12, 0, 0, 0, 0, /**/ 10, 11, 10, 11, 0, 0, 0, 0, 0, 0, /**/ 1, 2, 1, 2, 1, 3, 4, 5, 6, 7},
         16,
         false},
        // A run reaching past the width is cut; a column of width + 1 may still start a command.
        {"RLE8 run past the width", {2, 1, 8, 1, 4, 4, false, 40, {}, {3, 6, 0, 1}}, 0, {6, 6}, 4, false},
        // Data that ends right after the last end of line needs no end of bitmap.
        {"RLE8 without end of bitmap", {2, 2, 8, 1, 4, 4, false, 40, {}, {2, 1, 0, 0, 2, 3, 0, 0}}, 0, {3, 3, 1, 1}, 4, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(path("in.bmp"), makeBmp(c.spec)));
        TImageFileAccessorBmp accessor;
        accessor.setFilename(path("in.bmp"));
        ASSERT_EQ(accessor.getFileInfo(), QString());
        EXPECT_EQ(accessor.getWidth(), c.spec.width);
        // The height is reported without its sign; isTopDown tells the direction.
        EXPECT_EQ(accessor.getHeight(), std::abs(c.spec.height));
        EXPECT_EQ(accessor.getColorBitDepth(), c.spec.bits);
        EXPECT_EQ(accessor.isTopDown(), c.topDown);
        TFrame frame;
        ASSERT_TRUE(frame.resize(accessor.getWidth(), accessor.getHeight()));
        frame.fill(uint8_t(c.prefill));
        ASSERT_EQ(accessor.loadImage(&frame, nullptr), QString());
        EXPECT_EQ(framePixels(frame), c.expected);
        // Goes through all 256 entries, so that colours left behind the file's own palette are
        // noticed.
        for (int i = 0; i < 256; ++i) {
            const TRGBTableEntry expected = i < c.paletteCount ? paletteEntry(i) : TRGBTableEntry{};
            const TRGBTableEntry got = frame.getRgbTablePtr()->at(size_t(i));
            ASSERT_TRUE(got.red == expected.red && got.green == expected.green && got.blue == expected.blue) << i;
        }
    }
}

// Each picture has just six pixels. A palette of 256 entries can hold their colours unchanged,
// which is why exact values can be expected after quantising.
TEST_F(ImageFileAccessorBmpTest, TrueColourFilesAreQuantisedWithTheirAlpha)
{
    const auto pixels32 = [](bool alpha) {
        Bytes d;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                d.push_back(uint8_t(x * 40));  // blue
                d.push_back(uint8_t(y * 90));  // green
                d.push_back(uint8_t(200 - x)); // red
                // Alpha runs from 0 at the first pixel to (2 + 1) * 60 = 180 at the last.
                d.push_back(alpha ? uint8_t((x + y) * 60) : 0);
            }
        return d;
    };
    Bytes rows24;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            rows24.push_back(uint8_t(x * 40));
            rows24.push_back(uint8_t(y * 90));
            rows24.push_back(uint8_t(200 - x));
        }
        // Three pixels take 9 bytes, and 3 more bring the row to a multiple of 4.
        rows24.insert(rows24.end(), {0, 0, 0});
    }
    // 5-6-5 bit fields: red 31, green 0, blue 31 and back.
    Bytes rows565;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // A field is either 0 or at its maximum, so widening it to 8 bits gives 0 or 255
            // whatever the rounding.
            const uint16_t v = uint16_t(((x == 0 ? 31 : 0) << 11) | ((y == 0 ? 63 : 0) << 5) | (x == 2 ? 31 : 0));
            add16(rows565, v);
        }
    // Masks for red, green and blue, which belong to compression 3 and stand between the header
    // and the pixels.
    Bytes masks565;
    add32(masks565, 0xF800);
    add32(masks565, 0x07E0);
    add32(masks565, 0x001F);
    // The 12 bytes so far are two rows of 6. Two pad bytes go in at the row boundary and two at
    // the end, giving rows of 8.
    rows565.insert(rows565.begin() + 6, {0, 0});
    rows565.insert(rows565.end(), {0, 0});

    struct {
        const char *name;
        TBmpSpec spec;
        // What isAlphaEnabled says after getFileInfo. It is true even for the 32-bit file whose
        // fourth bytes are 0, although that picture then loads as opaque.
        bool alphaEnabled;
        // Colour ($RRGGBB) and alpha of file pixel (x, y), y counted in stored order.
        uint32_t (*color)(int x, int y);
        int (*alpha)(int x, int y);
    } cases[] = {
        {"24 bits", {3, 2, 24, 0, 0, 0, false, 40, {}, rows24}, false,
         [](int x, int y) { return uint32_t((200 - x) << 16 | (y * 90) << 8 | (x * 40)); }, [](int, int) { return 255; }},
        {"32 bits top-down with alpha", {3, -2, 32, 0, 0, 0, false, 40, {}, pixels32(true)}, true,
         [](int x, int y) { return uint32_t((200 - x) << 16 | (y * 90) << 8 | (x * 40)); },
         [](int x, int y) { return (x + y) * 60; }},
        // All fourth bytes 0: the file carries no alpha at all.
        {"32 bits without alpha", {3, 2, 32, 0, 0, 0, false, 40, {}, pixels32(false)}, true,
         [](int x, int y) { return uint32_t((200 - x) << 16 | (y * 90) << 8 | (x * 40)); }, [](int, int) { return 255; }},
        {"16 bits 5-6-5", {3, 2, 16, 3, 0, 0, false, 40, masks565, rows565}, false,
         [](int x, int y) { return uint32_t((x == 0 ? 0xFF0000 : 0) | (y == 0 ? 0xFF00 : 0) | (x == 2 ? 0xFF : 0)); },
         [](int, int) { return 255; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(path("tc.bmp"), makeBmp(c.spec)));
        TImageFileAccessorBmp accessor;
        accessor.setFilename(path("tc.bmp"));
        ASSERT_EQ(accessor.getFileInfo(), QString());
        // A 32-bit file also reports 24; isAlphaEnabled tells the two apart.
        EXPECT_EQ(accessor.getColorBitDepth(), c.spec.bits == 16 ? 16 : 24);
        EXPECT_EQ(accessor.isAlphaEnabled(), c.alphaEnabled);
        TFrame color, alpha;
        ASSERT_TRUE(color.resize(3, 2));
        ASSERT_TRUE(alpha.resize(3, 2));
        alpha.setGrayPalette(8);
        // No case expects 7, so an alpha plane that the loader leaves alone fails the test.
        alpha.fill(7);
        ASSERT_EQ(accessor.loadImage(&color, &alpha), QString());
        const bool topDown = c.spec.height < 0;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Turns a row counted from the top into one in stored order, which the colour and
                // alpha functions take. With two rows, bottom-up means 1 - y.
                const int stored = topDown ? y : 1 - y;
                const int a = c.alpha(x, stored);
                EXPECT_EQ(alphaOf(alpha, x, y), a) << x << "," << y;
                // A fully transparent pixel may have given its colour up.
                if (a != 0) {
                    EXPECT_EQ(rgbOf(color, x, y), c.color(x, stored)) << x << "," << y;
                }
            }
    }
}

// --- refusals -----------------------------------------------------------------------------------

TEST_F(ImageFileAccessorBmpTest, DamagedFilesGiveTheirErrorTexts)
{
    const QString file = path("bad.bmp");
    // Bad headers and palettes give the plain text, rows cut short the same text with the file
    // name, and faulty run-length data a text of its own.
    const QString readError = getTextValue("STRING_CONST.0037");
    const QString namedRead = named("STRING_CONST.0037", file);
    const QString rle = named("STRING_CONST.028C", file);
    const auto withHeaderSize = [](uint32_t size) {
        // Overwrites the size field at offset 14 after the file has been built, so the other bytes
        // still belong to a 40-byte header.
        Bytes b = makeBmp({2, 2, 8, 0, 0, 256, false, 40, {}, {0, 0, 0, 0, 0, 0, 0, 0}});
        for (int i = 0; i < 4; ++i)
            b[size_t(14 + i)] = uint8_t(size >> (8 * i));
        return b;
    };
    const auto cut = [](Bytes b, size_t size) {
        b.resize(size);
        return b;
    };
    // The cuts below are counted from this file of 54 header bytes, 1024 palette bytes and 4 rows
    // of 4 pixels. 54 + 100 keeps 25 palette entries, and 54 + 1024 + 9 keeps two rows and one
    // pixel.
    const TBmpSpec good8{4, 4, 8, 0, 0, 256, false, 40, {}, Bytes(16, 1)};
    // Every reader names the limit for a size beyond it.
    const QString tooLarge = getTextValueWithArgs("STRING_CONST.imageio.error.tooLarge", {"32768"});
    struct {
        const char *name;
        // The files beyond the size limit have a two-entry palette and no pixels, so the limit
        // must be reported before the missing data. The most negative height has no positive
        // counterpart in 32 bits and still has to count as too large.
        Bytes bytes;
        // Among the run-length cases, 0, 10 asks for 10 pixels where 2 follow, and the 4-bit 0, 7
        // needs 4 bytes where 3 follow. At width 2 a run of 4 ends at column 4 and is refused,
        // while a run of 3, ending at width + 1, is accepted in the indexed test above.
        QString expected;
    } cases[] = {
        {"header size 11", withHeaderSize(11), readError},
        {"header size 1069", withHeaderSize(1069), readError},
        {"header size 65536", withHeaderSize(65536), readError},
        {"cut in the header", cut(makeBmp(good8), 30), readError},
        {"cut in the palette", cut(makeBmp(good8), 54 + 100), readError},
        {"short rows", cut(makeBmp(good8), 54 + 1024 + 9), namedRead},
        {"width 32769", makeBmp({32769, 1, 8, 0, 0, 2, false, 40, {}, {}}), tooLarge},
        {"width 0", makeBmp({0, 1, 8, 0, 0, 2, false, 40, {}, {}}), readError},
        {"height -32769", makeBmp({1, -32769, 8, 0, 0, 2, false, 40, {}, {}}), tooLarge},
        {"the most negative height", makeBmp({1, INT_MIN, 8, 0, 0, 2, false, 40, {}, {}}), tooLarge},
        {"7 bits", makeBmp({1, 1, 7, 0, 0, 0, false, 40, {}, {0, 0, 0, 0}}), readError},
        {"1 bit run-length encoded", makeBmp({1, 1, 1, 1, 0, 2, false, 40, {}, {0, 1}}), readError},
        {"24 bits compressed", makeBmp({1, 1, 24, 1, 0, 0, false, 40, {}, {0, 0, 0, 0}}), readError},
        {"RLE delta cut", makeBmp({4, 2, 8, 1, 4, 4, false, 40, {}, {0, 2, 1}}), rle},
        {"RLE absolute run past the data", makeBmp({4, 2, 8, 1, 4, 4, false, 40, {}, {0, 10, 1, 2}}), rle},
        {"RLE4 absolute run past the data", makeBmp({4, 2, 4, 2, 4, 4, false, 40, {}, {0, 7, 1, 2, 3}}), rle},
        {"RLE data ends early", makeBmp({4, 2, 8, 1, 4, 4, false, 40, {}, {2, 1}}), rle},
        {"RLE column beyond width + 1", makeBmp({2, 1, 8, 1, 4, 4, false, 40, {}, {4, 6, 0, 1}}), rle},
        {"RLE without data", makeBmp({2, 1, 8, 1, 4, 4, false, 40, {}, {}}), rle},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(file, c.bytes));
        TImageFileAccessorBmp accessor;
        accessor.setFilename(file);
        TFrame frame;
        // The frame's size does not depend on the file, and getFileInfo is not called first, so
        // loadImage has to report header errors itself.
        ASSERT_TRUE(frame.resize(2, 2));
        EXPECT_EQ(accessor.loadImage(&frame, nullptr), c.expected);
    }

    // A file that does not exist gives a different text, with its name.
    TImageFileAccessorBmp accessor;
    accessor.setFilename(path("missing.bmp"));
    EXPECT_EQ(accessor.getFileInfo(), named("STRING_CONST.001A", path("missing.bmp")));
}

// Damaged copies of small seeds end with success or one of the reader's texts, and never read or
// write outside a buffer (the sanitizers watch).
TEST_F(ImageFileAccessorBmpTest, MutatedFilesGiveErrorsNotCrashes)
{
    const QString file = path("fuzz.bmp");
    // The empty text is success, since a mutated file may still be readable.
    const std::vector<QString> allowed{QString(), getTextValue("STRING_CONST.0037"), named("STRING_CONST.0037", file),
                                       named("STRING_CONST.028C", file), getTextValue("STRING_CONST.0016"),
                                       named("STRING_CONST.0016", file),
                                       getTextValueWithArgs("STRING_CONST.imageio.error.tooLarge", {"32768"})};
    // Data offset, header size, width, height, bit count, compression, colours used.
    const std::vector<int> fieldOffsets{10, 14, 18, 22, 26, 28, 30, 46, 54};
    // Goes up by one per seed, so the five seeds are not mutated with the same value.
    uint32_t salt = 211;
    for (const char *seedName : {"rle8.bmp", "rle4.bmp", "topdown32.bmp", "core8.bmp", "mono.bmp"}) {
        SCOPED_TRACE(seedName);
        const QByteArray seed = readFuzzSeed(QStringLiteral(KARVELLO_TEST_DATA_DIR "/fileio/bmp/") + seedName);
        // Without this check a missing seed file would leave nothing to mutate.
        ASSERT_FALSE(seed.isEmpty());
        forEachFuzzMutation(seed, 300, salt++, fieldOffsets, [&](const QByteArray &mutated, int index) {
            SCOPED_TRACE(index);
            ASSERT_TRUE(writeBytes(file, mutated));
            TImageFileAccessorBmp accessor;
            accessor.setFilename(file);
            const QString info = accessor.getFileInfo();
            if (!info.isEmpty()) {
                EXPECT_NE(std::find(allowed.begin(), allowed.end(), info), allowed.end()) << info.toStdString();
                return;
            }
            EXPECT_TRUE(accessor.getWidth() >= 1 && accessor.getWidth() <= TFrame::maxFrameSize);
            EXPECT_TRUE(accessor.getHeight() >= 1 && accessor.getHeight() <= TFrame::maxFrameSize);
            // A mutated header may announce sizes up to the frame limit in both directions. Beyond
            // 1048576 pixels the test stops after the header, which bounds the work per mutation.
            if (int64_t(accessor.getWidth()) * accessor.getHeight() > 1 << 20)
                return;
            TFrame color, alpha;
            // Both frames start at 4 by 4 whatever the file announces, so readPlanes cannot count
            // on a matching size.
            ASSERT_TRUE(color.resize(4, 4));
            ASSERT_TRUE(alpha.resize(4, 4));
            TFramePlanes planes(&color, &alpha);
            const QString result = accessor.readPlanes(file, planes, TPlaneTypeSet{});
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), result), allowed.end()) << result.toStdString();
        });
    }
}

// --- writing ------------------------------------------------------------------------------------

TEST_F(ImageFileAccessorBmpTest, LeastColoursChoosesTheBitDepthAndWritesTheFramePalette)
{
    // The highest index in use decides the depth: up to 1 gives 1 bit, up to 15 gives 4 and
    // anything above gives 8. Without minimising, even a highest index of 1 is written with 8
    // bits.
    struct {
        int maxIndex;
        bool minimize;
        int bits;
    } cases[] = {{1, true, 1}, {0, true, 1}, {2, true, 4}, {15, true, 4}, {16, true, 8}, {255, true, 8}, {1, false, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxIndex << " " << c.minimize);
        const int32_t w = 13, h = 3;
        auto color = makeFrame(w, h, [&](int x, int y) { return (x * 5 + y) % (c.maxIndex + 1); });
        // The formula reaches at most 12 * 5 + 2 = 62, so the highest index is set by hand;
        // otherwise the case of 255 would not contain it.
        color->Picture.Address()[0] = uint8_t(c.maxIndex);
        TImageFileAccessorBmp accessor;
        accessor.setFilename(path("least.bmp"));
        accessor.setMinimizeColorDepth(c.minimize);
        ASSERT_EQ(accessor.writeImage(color.get(), nullptr, QString()), QString());
        const QByteArray bytes = fileBytes(path("least.bmp"));
        // The palette is written in the full length of the depth, not just as far as the pixels
        // use it.
        const int entries = 1 << c.bits;
        // Rounds a row up to 4 bytes. At 4 bits 13 pixels are 52 bits, (52 + 31) / 32 = 2 words or
        // 8 bytes, and the file has 54 + 64 + 3 * 8 = 142 bytes.
        const int rowBytes = ((w * c.bits + 31) / 32) * 4;
        ASSERT_EQ(bytes.size(), 54 + 4 * entries + rowBytes * h);
        EXPECT_EQ(bytes.left(2), QByteArray("BM"));
        EXPECT_EQ(at32(bytes, 2), uint32_t(bytes.size()));
        EXPECT_EQ(at32(bytes, 10), uint32_t(54 + 4 * entries));
        EXPECT_EQ(at32(bytes, 14), 40u);
        // The low byte of the bit count. The compression field at offset 30 has to be 0 at each
        // depth.
        EXPECT_EQ(uint8_t(bytes[28]), c.bits);
        EXPECT_EQ(at32(bytes, 30), 0u);
        for (int i = 0; i < entries; ++i) {
            const TRGBTableEntry &e = color->getRgbTablePtr()->at(size_t(i));
            // Read as one number, an entry is 0x00RRGGBB because blue comes first in the file; the
            // comparison also requires the fourth byte to be 0.
            ASSERT_EQ(at32(bytes, 54 + 4 * i), uint32_t(e.blue | e.green << 8 | e.red << 16)) << i;
        }
        // Not resized here, so the pixels can match only if loadImage gives the frame its size.
        TFrame back;
        ASSERT_EQ(accessor.getFileInfo(), QString());
        ASSERT_EQ(accessor.loadImage(&back, nullptr), QString());
        EXPECT_EQ(framePixels(back), framePixels(*color));
    }
}

TEST_F(ImageFileAccessorBmpTest, IndexedWritesTheAlphaPlaneAsItsOwnEightBitFile)
{
    const int32_t w = 5, h = 4;
    // The largest index is 4 + 3 = 7, which needs 4 bits when the depth is minimised.
    auto color = makeFrame(w, h, [](int x, int y) { return x + y; }); // few colours
    auto alpha = makeFrame(w, h, [](int x, int y) { return (x * 60 + y) % 256; });
    // Replaces the coloured palette from makeFrame. Without it the indices would not stand for
    // their own alpha values.
    alpha->setGrayPalette(8);
    TImageFileAccessorBmp accessor;
    accessor.setFilename(path("pic.bmp"));
    accessor.setMinimizeColorDepth(true);
    ASSERT_EQ(accessor.writeImage(color.get(), alpha.get(), QString()), QString());
    EXPECT_EQ(uint8_t(fileBytes(path("pic.bmp"))[28]), 4);
    EXPECT_EQ(uint8_t(fileBytes(path("pic.alpha.bmp"))[28]), 8);

    TImageFileAccessorBmp reader;
    reader.setFilename(path("pic.bmp"));
    ASSERT_EQ(reader.getFileInfo(), QString());
    // An indexed file holds no alpha, so asking for both planes means reading a second file, here
    // pic.alpha.bmp.
    EXPECT_TRUE(reader.mustReadPlanesWithDifferentFiles(TPlaneTypeSet{fctIndexedColor, fctAlpha}));
    TFrame readColor, readAlpha;
    ASSERT_TRUE(readColor.resize(w, h));
    ASSERT_TRUE(readAlpha.resize(w, h));
    readAlpha.setGrayPalette(8);
    ASSERT_EQ(reader.loadImage(&readColor, &readAlpha), QString());
    EXPECT_EQ(framePixels(readColor), framePixels(*color));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(alphaOf(readAlpha, x, y), (x * 60 + y) % 256);

    // Without the alpha plane file the picture is opaque.
    ASSERT_TRUE(QFile::remove(path("pic.alpha.bmp")));
    // Clears the alpha of the first load, so that the 255 must come from the second. The reader is
    // used again without another getFileInfo, so loadImage itself has to cope with the file being
    // gone.
    readAlpha.fill(0);
    ASSERT_EQ(reader.loadImage(&readColor, &readAlpha), QString());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(alphaOf(readAlpha, x, y), 255);
}

TEST_F(ImageFileAccessorBmpTest, Bmp24WritesTwentyFourOrThirtyTwoBitsAsTheAlphaNeeds)
{
    const int32_t w = 6, h = 3;
    auto color = makeFrame(w, h, [](int x, int y) { return x * 3 + y * 20; });
    auto alpha = makeFrame(w, h, [](int x, int) { return x * 50; });
    alpha->setGrayPalette(8);
    struct {
        const char *name;
        bool withAlpha;
        // -1 means no transparent index. Index 23 occurs once, at x 1 and y 1, and this one pixel
        // is enough to require 32 bits.
        int transparent;
        int bits;
    } cases[] = {{"opaque", false, -1, 24}, {"alpha plane", true, -1, 32}, {"transparent index", false, 23, 32}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Plays the alpha file of an earlier save. The new save has to remove it in all three
        // cases, the opaque one included, so that it is not left beside a picture it does not
        // belong to.
        ASSERT_TRUE(writeBytes(path("t.alpha.bmp"), QByteArray("stale")));
        TImageFileAccessorBmp24 accessor;
        accessor.setFilename(path("t.bmp"));
        accessor.setTransparentColor(c.transparent);
        EXPECT_TRUE(accessor.isWriteTrueColorSupported());
        ASSERT_EQ(accessor.writeImage(color.get(), c.withAlpha ? alpha.get() : nullptr, QString()), QString());
        EXPECT_FALSE(QFileInfo::exists(path("t.alpha.bmp")));
        EXPECT_EQ(uint8_t(fileBytes(path("t.bmp"))[28]), c.bits);

        TImageFileAccessorBmp reader;
        reader.setFilename(path("t.bmp"));
        TFrame readColor, readAlpha;
        ASSERT_TRUE(readColor.resize(w, h));
        ASSERT_TRUE(readAlpha.resize(w, h));
        readAlpha.setGrayPalette(8);
        ASSERT_EQ(reader.loadImage(&readColor, &readAlpha), QString());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int index = x * 3 + y * 20;
                // With the alpha plane, column 0 is fully transparent, and its colours are left
                // out of the comparison below.
                const int a = c.withAlpha ? x * 50 : (index == c.transparent ? 0 : 255);
                EXPECT_EQ(alphaOf(readAlpha, x, y), a) << x << "," << y;
                if (a != 0) {
                    EXPECT_EQ(rgbOf(readColor, x, y), rgbOf(*color, x, y)) << x << "," << y;
                }
            }
    }
}

TEST_F(ImageFileAccessorBmpTest, TrueColourWriteStoresBgraRowsAndKeepsTheSidePalette)
{
    TBaseBitmap bitmap;
    ASSERT_TRUE(bitmap.resize(3, 2, true));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            bitmap.setPixel(x, y, uint32_t((x * 80) << 24 | (10 + x) << 16 | (20 + y) << 8 | 30));
    // The palette file beside the picture has to survive a true-colour save, while the outdated
    // alpha file has to go.
    ASSERT_TRUE(writeBytes(path("tc.pal"), QByteArray("palette")));
    ASSERT_TRUE(writeBytes(path("tc.alpha.bmp"), QByteArray("stale")));
    TImageFileAccessorBmp24 accessor;
    accessor.setFilename(path("tc.bmp"));
    ASSERT_EQ(accessor.writeImageTrueColor(bitmap, QString()), QString());
    EXPECT_TRUE(QFileInfo::exists(path("tc.pal")));
    EXPECT_FALSE(QFileInfo::exists(path("tc.alpha.bmp")));
    const QByteArray bytes = fileBytes(path("tc.bmp"));
    // There is no palette and no row padding: 3 pixels of 4 bytes fill a row of 12 bytes.
    ASSERT_EQ(bytes.size(), 54 + 3 * 4 * 2);
    EXPECT_EQ(uint8_t(bytes[28]), 32);
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 3; ++x) {
            const int y = 1 - r; // rows bottom-up
            const int at = 54 + r * 12 + x * 4;
            EXPECT_EQ(uint8_t(bytes[at]), 30);
            EXPECT_EQ(uint8_t(bytes[at + 1]), 20 + y);
            EXPECT_EQ(uint8_t(bytes[at + 2]), 10 + x);
            EXPECT_EQ(uint8_t(bytes[at + 3]), x * 80);
        }
}

TEST_F(ImageFileAccessorBmpTest, FailedSaveKeepsTheExistingFiles)
{
    // Indices reach 59 + 59 = 118, so a pixel needs 8 bits and the pixels alone take 3600 bytes.
    // That is far beyond the 200 bytes allowed below, and the save cannot complete.
    auto color = makeFrame(60, 60, [](int x, int y) { return (x + y) % 256; });
    TBaseBitmap bitmap;
    ASSERT_TRUE(bitmap.resize(60, 60, true));
    const QByteArray old("the earlier picture");
    const QString failed = getTextValue("STRING_CONST.001F");
    // 0 is the indexed writer, 1 the 24-bit writer with a frame, 2 the same writer with a
    // true-colour bitmap.
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(writeBytes(path("keep.bmp"), old));
        // A completed 24-bit save removes this file. It has to be intact after a failed one, so
        // the removal may not come before the picture has been written.
        ASSERT_TRUE(writeBytes(path("keep.alpha.bmp"), old));
        QString result;
        {
            // Lives in an inner block that ends before the results are checked and the files are
            // set up for the next round.
            FileSizeLimit limit(200);
            // Without a working limit the saves would succeed and the test would show nothing
            // about failures.
            ASSERT_TRUE(limit.isActive());
            if (kind == 0) {
                TImageFileAccessorBmp accessor;
                accessor.setFilename(path("keep.bmp"));
                result = accessor.writeImage(color.get(), nullptr, QString());
            } else if (kind == 1) {
                TImageFileAccessorBmp24 accessor;
                accessor.setFilename(path("keep.bmp"));
                result = accessor.writeImage(color.get(), nullptr, QString());
            } else {
                TImageFileAccessorBmp24 accessor;
                accessor.setFilename(path("keep.bmp"));
                result = accessor.writeImageTrueColor(bitmap, QString());
            }
        }
        EXPECT_EQ(result, failed);
        EXPECT_EQ(fileBytes(path("keep.bmp")), old);
        EXPECT_EQ(fileBytes(path("keep.alpha.bmp")), old);
        // Just the picture and its alpha file may remain; a partly written file with keep in its
        // name would make it three.
        EXPECT_EQ(QDir(home.path()).entryList(QDir::Files).filter("keep").size(), 2);
    }
}

// --- interoperability ---------------------------------------------------------------------------
// Files written here are read by independent decoders (Pillow, ImageMagick), and files they write
// are read here. The tools are called by their full paths, since other copies may come first on
// PATH.

using namespace externalTools;

// Pillow's view of a file: mode, palette (P mode), indices (P mode) and RGB of every pixel.
const char *const pillowRead = R"(
import sys, json
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
out = {"w": im.width, "h": im.height, "mode": im.mode}
if im.mode == "P":
    out["palette"] = im.getpalette()
    out["indices"] = list(im.getdata())
out["rgb"] = [c for p in im.convert("RGB").getdata() for c in p]
print(json.dumps(out))
)";

// ImageMagick's view of a file: the RGB bytes of every pixel, rows from the top.
bool magickRgb(const QString &file, QByteArray &rgb)
{
    // The raw output at depth 8 has three bytes per pixel and no header. The dash sends it to
    // standard output, which ends up in rgb.
    return runTool(convert, {file, "-depth", "8", "rgb:-"}, "imagemagick-6.q16", rgb);
}

TEST_F(ImageFileAccessorBmpTest, IndependentDecodersReadOurFiles)
{
    // A width of 11 leaves rows that need padding at 1, 4, 8 and 24 bits, so a wrong row length
    // would shift the pixels in the other decoders.
    const int32_t w = 11, h = 5;
    struct {
        const char *name;
        int maxIndex;
        bool trueColor;
        int bits;
    } cases[] = {{"1 bit", 1, false, 1}, {"4 bits", 13, false, 4}, {"8 bits", 200, false, 8},
                 {"24 bits", 200, true, 24}, {"32 bits", 200, true, 32}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // With 200 as the highest index the formula reaches 10 * 7 + 4 * 31 = 194, enough to need
        // 8 bits.
        auto color = makeFrame(w, h, [&](int x, int y) { return (x * 7 + y * 31) % (c.maxIndex + 1); });
        // Runs from 245 to 255, so no pixel is fully transparent and the colours can be compared
        // throughout.
        auto alpha = makeFrame(w, h, [](int x, int) { return 255 - x; });
        alpha->setGrayPalette(8);
        const QString file = path("ours.bmp");
        QString result;
        if (c.trueColor) {
            TImageFileAccessorBmp24 accessor;
            accessor.setFilename(file);
            result = accessor.writeImage(color.get(), c.bits == 32 ? alpha.get() : nullptr, QString());
        } else {
            TImageFileAccessorBmp accessor;
            accessor.setFilename(file);
            accessor.setMinimizeColorDepth(true);
            result = accessor.writeImage(color.get(), nullptr, QString());
        }
        ASSERT_EQ(result, QString());
        // Confirms the depth first, so that a case cannot pass with a format other than the one it
        // names.
        ASSERT_EQ(uint8_t(fileBytes(file)[28]), c.bits);

        QJsonObject pillow;
        ASSERT_TRUE(runPython(pillowRead, {file}, pillow));
        ASSERT_EQ(pillow["w"].toInt(), w);
        ASSERT_EQ(pillow["h"].toInt(), h);
        const QJsonArray rgb = pillow["rgb"].toArray();
        ASSERT_EQ(rgb.size(), w * h * 3);
        QByteArray magick;
        ASSERT_TRUE(magickRgb(file, magick));
        ASSERT_EQ(magick.size(), w * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t expected = rgbOf(*color, x, y);
                const int i = (y * w + x) * 3;
                const uint32_t fromPillow = uint32_t(rgb[i].toInt() << 16 | rgb[i + 1].toInt() << 8 | rgb[i + 2].toInt());
                // The bytes come as char, so they need the cast to uint8_t to avoid sign
                // extension; Pillow's values are already plain numbers from JSON.
                const uint32_t fromMagick = uint32_t(uint8_t(magick[i]) << 16 | uint8_t(magick[i + 1]) << 8 | uint8_t(magick[i + 2]));
                ASSERT_EQ(fromPillow, expected) << x << "," << y;
                ASSERT_EQ(fromMagick, expected) << x << "," << y;
            }
        // Palette files are also compared index by index, because matching colours alone would not
        // reveal reordered entries.
        if (pillow["mode"].toString() == "P") {
            const QJsonArray indices = pillow["indices"].toArray();
            const QJsonArray palette = pillow["palette"].toArray();
            for (int i = 0; i < w * h; ++i)
                ASSERT_EQ(indices[i].toInt(), color->Picture.Address()[i]) << i;
            // Stops at the end of Pillow's palette if that is shorter than the table of the file's
            // depth.
            for (int i = 0; i < (1 << c.bits) && 3 * i + 2 < palette.size(); ++i) {
                const TRGBTableEntry &e = color->getRgbTablePtr()->at(size_t(i));
                ASSERT_EQ(palette[3 * i].toInt(), e.red) << i;
                ASSERT_EQ(palette[3 * i + 1].toInt(), e.green) << i;
                ASSERT_EQ(palette[3 * i + 2].toInt(), e.blue) << i;
            }
        }
    }
}

// Pillow writes 1, 8, 24 and 32-bit files; ImageMagick writes run-length encoded 8-bit, 4-bit
// and core-header files. Each file is read here and by the tool that wrote it.
const char *const pillowWrite = R"(
import sys
from PIL import Image
w, h = 11, 5
pal = []
for i in range(256):
    pal += [(i * 3 + 1) % 256, (250 - i) % 256, (i * 7 + 5) % 256]
p = Image.new("P", (w, h))
p.putpalette(pal)
p.putdata([(x * 7 + y * 31) % 40 for y in range(h) for x in range(w)])
p.save(sys.argv[1] + "/p8.bmp")
b = Image.new("1", (w, h))
b.putdata([255 if (x + y) % 3 == 0 else 0 for y in range(h) for x in range(w)])
b.save(sys.argv[1] + "/mono.bmp")
rgb = Image.new("RGB", (w, h))
rgb.putdata([(x * 20, y * 50, (x * y * 9) % 256) for y in range(h) for x in range(w)])
rgb.save(sys.argv[1] + "/rgb.bmp")
rgba = Image.new("RGBA", (w, h))
rgba.putdata([(x * 20, y * 50, 7, 255 - x * 20) for y in range(h) for x in range(w)])
rgba.save(sys.argv[1] + "/rgba.bmp")
)";

TEST_F(ImageFileAccessorBmpTest, WeReadTheFilesOfIndependentWriters)
{
    QByteArray out;
    // Pillow has to run first, because the ImageMagick conversions below start from its p8.bmp.
    ASSERT_TRUE(runTool(python, {"-c", pillowWrite, home.path()}, "python3-pil", out));
    // ImageMagick: run-length encoded 8 bits from the 12-colour picture, a 4-bit file and a core
    // (12-byte) header file.
    ASSERT_TRUE(runTool(convert, {path("p8.bmp"), "-compress", "RLE", "BMP3:" + path("rle8.bmp")}, "imagemagick-6.q16", out));
    // Offset 30 is the compression field, where 1 means 8-bit run-length encoding. An unpacked
    // file would load as well, and the case would then miss the run-length decoder.
    ASSERT_EQ(at32(fileBytes(path("rle8.bmp")), 30), 1u) << "not run-length encoded";
    ASSERT_TRUE(runTool(convert, {path("p8.bmp"), "-type", "Palette", "-colors", "12", "BMP3:" + path("p4.bmp")},
                        "imagemagick-6.q16", out));
    ASSERT_TRUE(runTool(convert, {path("p8.bmp"), "BMP2:" + path("core.bmp")}, "imagemagick-6.q16", out));
    // Offset 14 holds the header size, 12 for a core header.
    ASSERT_EQ(at32(fileBytes(path("core.bmp")), 14), 12u) << "not a core header";

    struct {
        const char *file;
        bool byMagick;
    } cases[] = {{"p8.bmp", false},  {"mono.bmp", false}, {"rgb.bmp", false}, {"rgba.bmp", false},
                 {"rle8.bmp", true}, {"p4.bmp", true},    {"core.bmp", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = path(c.file);
        QByteArray reference;
        if (c.byMagick) {
            ASSERT_TRUE(magickRgb(file, reference));
        } else {
            QJsonObject pillow;
            ASSERT_TRUE(runPython(pillowRead, {file}, pillow));
            // Turns the JSON numbers into bytes, so that both tools give a reference with the same
            // layout of three bytes per pixel.
            for (const QJsonValue v : pillow["rgb"].toArray())
                reference.append(char(v.toInt()));
        }
        TImageFileAccessorBmp accessor;
        accessor.setFilename(file);
        ASSERT_EQ(accessor.getFileInfo(), QString());
        ASSERT_EQ(accessor.getWidth(), 11);
        ASSERT_EQ(accessor.getHeight(), 5);
        // Checked before the loop below, which reads up to byte 164.
        ASSERT_EQ(reference.size(), 11 * 5 * 3);
        TFrame color, alpha;
        ASSERT_TRUE(color.resize(11, 5));
        ASSERT_TRUE(alpha.resize(11, 5));
        alpha.setGrayPalette(8);
        // The 55 pixels have at most 55 colours, so they fit the palette of the frame and can be
        // compared exactly.
        ASSERT_EQ(accessor.loadImage(&color, &alpha), QString());
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 11; ++x) {
                const int i = (y * 11 + x) * 3;
                const uint32_t expected =
                    uint32_t(uint8_t(reference[i]) << 16 | uint8_t(reference[i + 1]) << 8 | uint8_t(reference[i + 2]));
                // The one file with alpha of its own. Its values run from 255 down to 55, so none
                // of its pixels drops out of the colour check that follows.
                if (QString(c.file) == "rgba.bmp") {
                    ASSERT_EQ(alphaOf(alpha, x, y), 255 - x * 20) << x << "," << y;
                }
                if (alphaOf(alpha, x, y) != 0) {
                    ASSERT_EQ(rgbOf(color, x, y), expected) << x << "," << y;
                }
            }
    }
}

} // namespace
