/*
 * Checks reading and writing of BMF font files through TImageFileAccessorBmf. Reading tests build
 * a file as bytes from palette entries and character records, save it in a temporary directory and
 * load it as a font sheet, a strip whose top row carries marker pixels between the characters.
 * Writing tests start from such a strip and compare the stored bytes or the error text, and the
 * last test goes both ways. A reader needs setFilename, then getFileInfo, whose width and height
 * size the frame for loadImage. Expected error texts come from the text table, so they are looked
 * up inside the test bodies.
 */
#include "fileio/ImageFileAccessorBmf.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "FuzzSmoke.h"
#include "ProjectTestHome.h"
#include "TestFiles.h"
#include "core/TextTable.h"
#include "image/BitmapFont.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

// Stays outside the unnamed namespace because the test framework finds PrintTo by
// argument-dependent lookup in the namespace of QString.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using Bytes = std::vector<uint8_t>;

// One character, with its six header fields in stored order. Its cell in the sheet is as wide as
// the larger of w and shift, plus the space of the file: w 1 with shift 3 gives 3 columns, w 2
// with shift 1 gives 2.
struct TRecord {
    uint8_t code;
    uint8_t w, h;
    // relX moves the bitmap to the right inside its cell and relY moves it down, so relY 1 leaves
    // the first glyph row empty.
    int8_t relX, relY;
    uint8_t shift;
    // makeBmf writes given bytes as they are, without comparing their number with w * h. The
    // counting fill wraps to 0 at the 256th pixel.
    Bytes bitmap; // w * h; empty: 1, 2, 3, ...
};

// Palette entry k of the hand-written files (6-bit values): entry 0 white, so that it is the
// marker (the colour nearest the inverse of the unstored black index 255).
TRGBTableEntry sixBitEntry(int k)
{
    // Fits six bits for k from 0 to 62; at 62 red has reached 63. Blue, 63 - k, differs from entry
    // to entry, so a palette read at the wrong place shows up.
    return k == 0 ? TRGBTableEntry{63, 63, 63, 0} : TRGBTableEntry{uint8_t(k + 1), uint8_t(2 * k % 64), uint8_t(63 - k), 0};
}

TRGBTableEntry timesFour(TRGBTableEntry e)
{
    // The reader widens six bits to eight by multiplying, so the brightest value is 63 * 4 = 252
    // and not 255.
    return TRGBTableEntry{uint8_t(e.red * 4), uint8_t(e.green * 4), uint8_t(e.blue * 4), 0};
}

// A BMF file as bytes: header with the given line height and space, n palette entries of
// sixBitEntry, an info text and the records.
Bytes makeBmf(uint8_t lineHeight, int8_t addSpace, int paletteEntries, const std::vector<TRecord> &records,
              const char *info = "")
{
    // In these 17 bytes the space sits at offset 8 and the palette count at offset 16; the
    // mutation test relies on both places.
    Bytes b{0xE1, 0xE6, 0xD5, 0x1A, 0x11, lineHeight, lineHeight, 0, uint8_t(addSpace), lineHeight, 4, 4, 0, 0, 0, 0,
            uint8_t(paletteEntries)};
    for (int k = 0; k < paletteEntries; ++k)
        b.insert(b.end(), {sixBitEntry(k).red, sixBitEntry(k).green, sixBitEntry(k).blue});
    const size_t infoLength = std::strlen(info);
    // The length takes a single byte, so info may have at most 255 characters.
    b.push_back(uint8_t(infoLength));
    b.insert(b.end(), info, info + infoLength);
    // The record count takes two bytes, low byte first.
    b.push_back(uint8_t(records.size()));
    b.push_back(uint8_t(records.size() >> 8));
    for (const TRecord &r : records) {
        // Negative offsets are stored as two's complement bytes: -3 becomes 253.
        b.insert(b.end(), {r.code, r.w, r.h, uint8_t(r.relX), uint8_t(r.relY), r.shift});
        Bytes bitmap = r.bitmap;
        if (bitmap.empty())
            for (int i = 0; i < r.w * r.h; ++i)
                bitmap.push_back(uint8_t(i + 1));
        b.insert(b.end(), bitmap.begin(), bitmap.end());
    }
    return b;
}

QByteArray toBytes(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

// Lists the pixels row by row from the top, the order in which the expected tables are written.
std::vector<int> framePixels(const TFrame &frame)
{
    std::vector<int> pixels;
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            pixels.push_back(frame.getPixel(x, y));
    return pixels;
}

class ImageFileAccessorBmfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test framework from running the test body.
        ASSERT_TRUE(home.isValid());
        prepareProjectTestHome(home);
    }
    void TearDown() override { finalizeTextTable(); }
    QString path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }
    static QString named(const char *key, const QString &file)
    {
        // The form of those error texts that end in the file name in brackets; the size limit text
        // comes without it.
        return getTextValue(QString::fromLatin1(key)) + QStringLiteral(" [") + file + QStringLiteral("]");
    }

    // Reads file into a frame of the size getFileInfo reports.
    QString readSheet(const QString &file, TFrame &sheet, TImageFileAccessorBmf &accessor)
    {
        // Returns the first error of the two steps, so that one comparison with an empty text
        // covers both.
        accessor.setFilename(file);
        const QString info = accessor.getFileInfo();
        if (!info.isEmpty())
            return info;
        // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(sheet.resize(accessor.getWidth(), accessor.getHeight()));
        // A pixel the loader leaves unwritten keeps 99, a value that the expected sheets do not
        // contain.
        sheet.fill(99);
        return accessor.loadImage(&sheet, nullptr);
    }

    QTemporaryDir home;
};

// --- reading -------------------------------------------------------------------------------------

TEST_F(ImageFileAccessorBmfTest, CharactersAreLaidOutAsAFontSheet)
{
    // In the first case a marker column stands before each cell and one closes the sheet. Cells of
    // 2, 3, 1 and 3 columns thus put the markers at 0, 3, 7, 9 and 13 and make the width 14. Under
    // the marker row come 4 glyph rows, and relY 1 starts code 33 in the second of them.
    struct {
        const char *name;
        uint8_t lineHeight;
        int8_t addSpace;
        std::vector<TRecord> records;
        int32_t width;
        // In the clipped case the cell of code 34 starts at column 4 and relX 2 moves the bitmap
        // to column 6, the last one. Just its left column fits, with 1, 3, 5, 7 and 9; the 11 of
        // the sixth row falls below the sheet.
        std::vector<int> sheet; // M = marker
    } cases[] = {
        // Code 35 is missing: it gets a one-pixel cell between 34 and 36.
        {"codes 33 34 36",
         4,
         0,
         {{33, 2, 3, 0, 1, 2, {}}, {34, 1, 2, 0, 0, 3, {}}, {36, 3, 4, 0, 0, 3, {}}},
         14,
         {-1, 0, 0, -1, 0, 0, 0, -1, 0, -1, 0,  0,  0,  -1, //
          0,  0, 0, 0,  1, 0, 0, 0,  0, 0,  1,  2,  3,  0,  //
          0,  1, 2, 0,  2, 0, 0, 0,  0, 0,  4,  5,  6,  0,  //
          0,  3, 4, 0,  0, 0, 0, 0,  0, 0,  7,  8,  9,  0,  //
          0,  5, 6, 0,  0, 0, 0, 0,  0, 0,  10, 11, 12, 0}},
        // Codes below 33 are skipped without moving the column; negative offsets count as 0; the
        // space after each character widens the cells.
        {"low codes, negative offsets, space",
         2,
         1,
         {{10, 2, 2, 0, 0, 2, {}}, {33, 2, 2, -3, -2, 2, {}}, {34, 1, 1, 0, 0, 1, {}}},
         8,
         {-1, 0, 0, 0, -1, 0, 0, -1, //
          0,  1, 2, 0, 0,  1, 0, 0,  //
          0,  3, 4, 0, 0,  0, 0, 0}},
        // A positive relX and a bitmap reaching below the sheet are clipped at its edges.
        {"clipped at the edges",
         3,
         0,
         {{33, 2, 2, 0, 0, 2, {}}, {34, 2, 6, 2, 1, 1, {}}},
         7,
         {-1, 0, 0, -1, 0, 0, -1, //
          0,  1, 2, 0,  0, 0, 0,  //
          0,  3, 4, 0,  0, 0, 1,  //
          0,  0, 0, 0,  0, 0, 3,  //
          0,  0, 0, 0,  0, 0, 5,  //
          0,  0, 0, 0,  0, 0, 7,  //
          0,  0, 0, 0,  0, 0, 9}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(path("f.bmf"), toBytes(makeBmf(c.lineHeight, c.addSpace, 3, c.records, "by hand")));
        TImageFileAccessorBmf accessor;
        TFrame sheet;
        ASSERT_EQ(readSheet(path("f.bmf"), sheet, accessor), QString());
        EXPECT_EQ(accessor.info(), QByteArray("by hand"));
        // Counts the stored records, including the one with code 10 that gets no cell.
        EXPECT_EQ(accessor.characterCount(), c.records.size());
        EXPECT_EQ(accessor.getColorBitDepth(), 8);
        EXPECT_EQ(accessor.transparentColor(), -1);
        ASSERT_EQ(sheet.width(), c.width);
        // Checks the height through the number of expected pixels: 70 pixels at width 14 make 5
        // rows.
        ASSERT_EQ(sheet.height() * c.width, int32_t(c.sheet.size()));
        // The marker: the index nearest the inverse of index 255 (black), the white of index 1.
        std::vector<int> expected = c.sheet;
        std::replace(expected.begin(), expected.end(), -1, 1);
        EXPECT_EQ(framePixels(sheet), expected);
        // Palette: entry k of the file at index k + 1, times 4; the rest black.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(sheet.getRgbTableEntry(i), i >= 1 && i <= 3 ? timesFour(sixBitEntry(i - 1)) : TRGBTableEntry{})
                << i;
    }
}

TEST_F(ImageFileAccessorBmfTest, SheetIsCutAgainIntoTheFilesCharacters)
{
    writeFileBytes(path("f.bmf"), toBytes(makeBmf(4, 0, 3, {{33, 2, 3, 0, 1, 2, {}}, {34, 1, 2, 0, 0, 3, {}},
                                                            {36, 3, 4, 0, 0, 3, {}}})));
    TImageFileAccessorBmf accessor;
    TFrame sheet;
    ASSERT_EQ(readSheet(path("f.bmf"), sheet, accessor), QString());
    TBitmapFont font(QString(), sheet, nullptr);
    // Three records give four glyphs, since the filler cell of the missing code 35 is cut out as a
    // glyph of its own.
    ASSERT_EQ(font.getCharCount(), 4);
    // The sheet has 5 rows; the marker row does not belong to the glyphs.
    EXPECT_EQ(font.height(), 4);
    const int widths[] = {2, 3, 1, 3};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(font.colorGlyph(i)->width(), widths[i]) << i;
}

TEST_F(ImageFileAccessorBmfTest, PaletteOfSixtyThreeEntriesFillsIndicesOneToSixtyThree)
{
    writeFileBytes(path("p.bmf"), toBytes(makeBmf(1, 0, 63, {{33, 1, 1, 0, 0, 1, {}}})));
    TImageFileAccessorBmf accessor;
    accessor.setFilename(path("p.bmf"));
    ASSERT_EQ(accessor.getFileInfo(), QString());
    // The palette is complete after getFileInfo, so no image has to be loaded here.
    const TRGBTable8 &table = *accessor.getColorPalette();
    EXPECT_EQ(table[0], TRGBTableEntry{});
    for (int k = 0; k < 63; ++k)
        ASSERT_EQ(table[size_t(k + 1)], timesFour(sixBitEntry(k))) << k;
    for (int i = 64; i < 256; ++i)
        ASSERT_EQ(table[size_t(i)], TRGBTableEntry{}) << i;
}

TEST_F(ImageFileAccessorBmfTest, DamagedFilesGiveTheirErrorTexts)
{
    const QString file = path("bad.bmf");
    // The records start at byte 30: 17 header, 6 palette, 1 length, 4 info and 2 count bytes. Each
    // record takes 6 + 4 bytes.
    const Bytes good = makeBmf(3, 0, 2, {{33, 2, 2, 0, 0, 2, {}}, {34, 2, 2, 0, 0, 2, {}}}, "info");
    const auto cut = [](Bytes b, size_t size) {
        b.resize(size);
        return b;
    };
    // 130 characters of 255 columns: a sheet wider than any frame.
    std::vector<TRecord> wide;
    // A character takes 255 columns and its marker, so the sheet would need 130 * 256 + 1 = 33281
    // columns, above the limit of 32768.
    for (int i = 0; i < 130; ++i)
        wide.push_back({uint8_t(33 + i), 255, 1, 0, 0, 255, Bytes(255, 1)});
    const size_t records = 17 + 6 + 1 + 4 + 2;
    struct {
        const char *name;
        Bytes bytes;
        QString info;
        QString loaded;
        // Compared just where getFileInfo succeeds. A record counts once its 6 header bytes are
        // there: with 3 of them the count stays 1, with all 6 and half the bitmap it is 2. In both
        // cases loadImage reports the cut.
        int count; // characters after getFileInfo
    } cases[] = {
        {"header cut", cut(good, 10), named("STRING_CONST.001A", file), {}, 0},
        {"palette cut", cut(good, 20), named("STRING_CONST.0028", file), {}, 0},
        {"info cut", cut(good, 17 + 6 + 3), named("STRING_CONST.0028", file), {}, 0},
        {"a record cut", cut(good, records + 6 + 4 + 3), QString(), named("STRING_CONST.0028", file), 1},
        {"a bitmap cut", cut(good, records + 6 + 4 + 6 + 2), QString(), named("STRING_CONST.0028", file), 2},
        {"too wide", makeBmf(2, 0, 1, wide),
         getTextValueWithArgs(QStringLiteral("STRING_CONST.pngio.error.tooLarge"), {"32768"}), {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(file, toBytes(c.bytes));
        TImageFileAccessorBmf accessor;
        accessor.setFilename(file);
        EXPECT_EQ(accessor.getFileInfo(), c.info);
        if (!c.info.isEmpty())
            continue;
        EXPECT_EQ(accessor.characterCount(), c.count);
        TFrame sheet;
        ASSERT_TRUE(sheet.resize(accessor.getWidth(), accessor.getHeight()));
        EXPECT_EQ(accessor.loadImage(&sheet, nullptr), c.loaded);
    }
}

TEST_F(ImageFileAccessorBmfTest, MutatedFilesGiveErrorsNotCrashes)
{
    const QString file = path("fuzz.bmf");
    const Bytes seed = makeBmf(5, 1, 4,
                               {{20, 1, 1, 0, 0, 1, {}}, {33, 3, 4, -1, 2, 3, {}}, {35, 2, 6, 3, -2, 1, {}},
                                {36, 4, 2, 0, 0, 6, {}}},
                               "seed");
    // The empty text is success, since a mutation may leave the file readable.
    const std::vector<QString> allowed{QString(),
                                       named("STRING_CONST.001A", file),
                                       named("STRING_CONST.0028", file),
                                       getTextValue("STRING_CONST.0016"),
                                       getTextValueWithArgs(QStringLiteral("STRING_CONST.pngio.error.tooLarge"), {"32768"})};
    // Line height, space, palette count, info length, character count, record fields.
    const std::vector<int> fieldOffsets{5, 8, 16, 29, 34, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45};
    forEachFuzzMutation(toBytes(seed), 600, 1201, fieldOffsets, [&](const QByteArray &mutated, int index) {
        SCOPED_TRACE(index);
        writeFileBytes(file, mutated);
        TImageFileAccessorBmf accessor;
        accessor.setFilename(file);
        const QString info = accessor.getFileInfo();
        ASSERT_NE(std::find(allowed.begin(), allowed.end(), info), allowed.end()) << info.toStdString();
        if (!info.isEmpty())
            return;
        // Checked before the resize, which has to accept the reported size.
        ASSERT_TRUE(accessor.getWidth() >= 1 && accessor.getWidth() <= TFrame::maxFrameSize);
        TFrame sheet;
        ASSERT_TRUE(sheet.resize(accessor.getWidth(), accessor.getHeight()));
        const QString result = accessor.loadImage(&sheet, nullptr);
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), result), allowed.end()) << result.toStdString();
    });
}

// --- writing -------------------------------------------------------------------------------------

// A strip 3 high with marker 9 at columns 0 and 3: glyphs "!" (columns 1-2) and '"' (4-5).
std::unique_ptr<TFrame> smallStrip(uint8_t highest)
{
    auto strip = std::make_unique<TFrame>();
    EXPECT_TRUE(strip->resize(6, 3));
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i * 4), uint8_t(255 - i), uint8_t(i * 2 + 3), 0};
    strip->setPalette(&table, fpsOverrideBackup);
    // Row 0 holds the markers, so the glyphs are 2 rows high; the second one ends at the edge of
    // the strip without a closing marker. The bottom right pixel, highest, sets the largest colour
    // index in use.
    const uint8_t pixels[] = {9, 0, 0, 9, 0, 0, /**/ 0, 1, 2, 0, 3, 4, /**/ 0, 5, 6, 0, 7, highest};
    for (int i = 0; i < 18; ++i)
        strip->setPixel(i % 6, i / 6, pixels[i]);
    return strip;
}

TEST_F(ImageFileAccessorBmfTest, WriterStoresTheGlyphsOfTheStrip)
{
    auto strip = smallStrip(63);
    TImageFileAccessorBmf accessor;
    accessor.setFilename(path("out.bmf"));
    ASSERT_EQ(accessor.writeImage(strip.get(), nullptr, QString()), QString());
    // Byte 10 counts the different indices in use, byte 11 is the highest of them and byte 16 the
    // number of palette entries that follow.
    Bytes expected{0xE1, 0xE6, 0xD5, 0x1A, 0x11, 2, 2, 0, 0, 2, 10 /* indices 0-7, 9, 63 */, 63, 0, 0, 0, 0, 63};
    // Index 0 is not stored. The entries from 1 to the highest used index are, even where no pixel
    // uses them, and they lose their low two bits.
    for (int k = 1; k <= 63; ++k) {
        const TRGBTableEntry e = strip->getRgbTableEntry(k);
        expected.insert(expected.end(), {uint8_t(e.red >> 2), uint8_t(e.green >> 2), uint8_t(e.blue >> 2)});
    }
    // An empty info text and the count 2 come first, then the glyphs with codes rising from 33,
    // offsets 0 and a shift equal to the width.
    expected.insert(expected.end(), {0, 2, 0, /**/ 33, 2, 2, 0, 0, 2, 1, 2, 5, 6, /**/ 34, 2, 2, 0, 0, 2, 3, 4, 7, 63});
    const QByteArray b = fileBytes(path("out.bmf"));
    EXPECT_EQ(Bytes(b.begin(), b.end()), expected);
}

TEST_F(ImageFileAccessorBmfTest, WriterRefusesWhatTheFormatCannotHold)
{
    const QString tooManyColors = getTextValue("STRING_CONST.bmfformat.error.tooManyColorsForSaving");
    const QString tooLarge = getTextValue("STRING_CONST.bmfformat.error.characterTooLarge");
    auto index64 = smallStrip(64);
    auto wideGlyph = std::make_unique<TFrame>();
    ASSERT_TRUE(wideGlyph->resize(300, 3));
    // A single marker at column 0 leaves one glyph of 299 columns, more than a width byte can
    // hold.
    wideGlyph->fill(1);
    wideGlyph->setPixel(0, 0, 9);
    auto tall = std::make_unique<TFrame>();
    ASSERT_TRUE(tall->resize(4, 300));
    // Without the marker row 299 rows remain, above the 255 that a height byte can hold.
    tall->fill(2);
    struct {
        const char *name;
        TFrame *frame;
        QString error;
    } cases[] = {
        {"index 64", index64.get(), tooManyColors},
        {"a glyph 299 wide", wideGlyph.get(), tooLarge},
        {"glyphs 299 high", tall.get(), tooLarge},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TImageFileAccessorBmf accessor;
        accessor.setFilename(path("refused.bmf"));
        EXPECT_EQ(accessor.writeImage(c.frame, nullptr, QString()), c.error);
        // The refusal has to come before the file is created.
        EXPECT_FALSE(QFile::exists(path("refused.bmf")));
    }
}

TEST_F(ImageFileAccessorBmfTest, RoundTripKeepsGlyphsAndSixBitColours)
{
    // 40 glyphs of widths 1 to 5, 7 rows high, indices up to 63.
    std::vector<int> starts;
    int x = 1;
    // Widths run from 1 to 5 eight times, with a marker column after each glyph, so x ends at 1 +
    // 8 * (15 + 5) = 161.
    for (int g = 0; g < 40; ++g) {
        starts.push_back(x);
        x += 1 + g % 5 + 1;
    }
    auto strip = std::make_unique<TFrame>();
    ASSERT_TRUE(strip->resize(x, 8));
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i * 4), uint8_t(255 - i * 4), uint8_t(i * 2 + 1), 0};
    strip->setPalette(&table, fpsOverrideBackup);
    // The formula gives 1 to 62, so below the top row neither 0 nor the marker 63 turns up.
    for (int32_t py = 0; py < 8; ++py)
        for (int32_t px = 0; px < x; ++px)
            strip->setPixel(px, py, uint8_t(py == 0 ? 0 : (px * 7 + py * 3) % 62 + 1));
    strip->setPixel(0, 0, 63);
    // Puts a marker right behind each glyph. The last one, at column 160, closes the strip just as
    // the reader closes its sheets; without it the widths would differ.
    for (int g = 0; g < 40; ++g)
        strip->setPixel(starts[size_t(g)] + g % 5 + 1, 0, 63);
    TImageFileAccessorBmf writer;
    writer.setFilename(path("rt.bmf"));
    ASSERT_EQ(writer.writeImage(strip.get(), nullptr, QString()), QString());

    TImageFileAccessorBmf reader;
    TFrame sheet;
    ASSERT_EQ(readSheet(path("rt.bmf"), sheet, reader), QString());
    EXPECT_EQ(sheet.width(), strip->width());
    EXPECT_EQ(sheet.height(), strip->height());
    // Glyphs are compared instead of whole sheets, because the reader picks its own marker index.
    TBitmapFont original(QString(), *strip, nullptr);
    TBitmapFont back(QString(), sheet, nullptr);
    ASSERT_EQ(back.getCharCount(), original.getCharCount());
    EXPECT_EQ(back.height(), original.height());
    for (int g = 0; g < original.getCharCount(); ++g)
        ASSERT_EQ(framePixels(*back.colorGlyph(g)), framePixels(*original.colorGlyph(g))) << g;
    // The low two bits are lost on writing and come back as 0: index 1 goes in as 4, 251, 3 and
    // returns as 4, 248, 0. Index 0 is left out, as the file does not store it.
    for (int i = 1; i <= 63; ++i) {
        const TRGBTableEntry e = table[size_t(i)];
        ASSERT_EQ(sheet.getRgbTableEntry(i), (TRGBTableEntry{uint8_t(e.red & 0xFC), uint8_t(e.green & 0xFC),
                                                             uint8_t(e.blue & 0xFC), 0}))
            << i;
    }
}

} // namespace
