/*
 * Checks reading and writing of Windows icons and cursors. Reader tests turn a TIcoSpec into bytes
 * with makeIco, damage included, and compare indices, palette, mask, alpha and error texts; writer
 * tests check fields and sizes in the saved bytes and read files back. A read runs setFilename,
 * getFileInfo, resizing a frame, then loadImage, with an empty QString for success. The last tests
 * exchange files with Pillow, ImageMagick and Netpbm in both directions, so they need these tools
 * on the machine.
 */
#include "fileio/ImageFileAccessorIco.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "ExternalTools.h"
#include "FileSizeLimit.h"
#include "FuzzSmoke.h"
#include "ProjectTestHome.h"
#include "TestFiles.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

// Stands outside the unnamed namespace because GoogleTest looks a printer up in the namespace of
// its argument's type.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as the format stores its numbers. The casts drop the bits above 16 without
// notice, so a larger value is cut down.
void add16(Bytes &b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void add32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// QByteArray holds plain char, which may be signed; without the casts a byte from 0x80 up would be
// sign-extended and spoil the upper bits. The caller must make sure that offset + 1 lies inside
// the array.
uint32_t at16(const QByteArray &b, int offset)
{
    return uint32_t(uint8_t(b[offset]) | (uint8_t(b[offset + 1]) << 8));
}

uint32_t at32(const QByteArray &b, int offset)
{
    return at16(b, offset) | (at16(b, offset + 2) << 16);
}

QByteArray toBytes(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

// A distinct, non-grey colour for palette entry i of the hand-written files.
TRGBTableEntry paletteEntry(int i)
{
    // The casts wrap modulo 256, so entry 255 is 254, 201, 246. As 5 is odd, the red values alone
    // already differ for all 256 entries.
    return TRGBTableEntry{uint8_t(i * 5 + 3), uint8_t(200 - i), uint8_t(i * 11 + 1), 0};
}

// An icon or cursor file as bytes: directory, one entry, the 40-byte info header, the palette
// (BGR0 entries), colour rows and mask rows exactly as given.
struct TIcoSpec {
    // The tests fill this struct by position, so the order of the members matters. The default
    // offset of 22 puts the info header right behind the 6-byte directory and the 16-byte entry.
    uint16_t type = 1;
    uint16_t count = 1;
    uint16_t planes = 1;   // the hot spot x of a cursor
    uint16_t bitCount = 0; // the hot spot y of a cursor
    int32_t width = 1;
    int32_t height = 1; // of the picture; the header holds twice that
    uint16_t bits = 8;
    std::vector<TRGBTableEntry> palette;
    Bytes colorRows;
    Bytes maskRows;
    uint32_t offset = 22;
};

// Writes the members as they are and does not compare them with each other, so a test can build a
// file whose header and data disagree.
Bytes makeIco(const TIcoSpec &s)
{
    Bytes b;
    add16(b, 0);
    add16(b, s.type);
    add16(b, s.count);
    // The entry has a single byte for a side, so a width of 32769 is stored here as 1; the full
    // number goes into the info header below.
    b.push_back(uint8_t(s.width));
    b.push_back(uint8_t(s.height));
    b.push_back(0);
    b.push_back(0);
    add16(b, s.planes);
    add16(b, s.bitCount);
    // The entry's data size stays 0, and the undamaged files are still expected to load, so
    // reading must not depend on this field.
    add32(b, 0);
    add32(b, s.offset);
    // Fills the gap before a larger offset with zeros; std::max keeps the directory and the entry
    // whole if the offset is below 22.
    b.resize(std::max<size_t>(b.size(), s.offset), 0);
    add32(b, 40);
    add32(b, uint32_t(s.width));
    add32(b, uint32_t(s.height * 2));
    add16(b, 1);
    add16(b, s.bits);
    // These 24 bytes complete the header: 4 + 4 + 4 + 2 + 2 + 24 = 40. With the usual offset the
    // palette therefore begins at 22 + 40 = 62, the number that the tests below count from.
    for (int i = 0; i < 6; ++i)
        add32(b, 0);
    for (const TRGBTableEntry &e : s.palette) {
        b.push_back(e.blue);
        b.push_back(e.green);
        b.push_back(e.red);
        b.push_back(0);
    }
    b.insert(b.end(), s.colorRows.begin(), s.colorRows.end());
    b.insert(b.end(), s.maskRows.begin(), s.maskRows.end());
    return b;
}

std::vector<TRGBTableEntry> entries(int n)
{
    std::vector<TRGBTableEntry> p;
    for (int i = 0; i < n; ++i)
        p.push_back(paletteEntry(i));
    return p;
}

// Takes the picture buffer as one block, so it relies on rows that follow each other without gaps.
std::vector<int> framePixels(const TFrame &frame)
{
    const uint8_t *p = frame.Picture.Address();
    return std::vector<int>(p, p + size_t(frame.width()) * size_t(frame.height()));
}

template <typename F>
std::unique_ptr<TFrame> makeFrame(int32_t width, int32_t height, F pixel)
{
    auto frame = std::make_unique<TFrame>();
    // An ASSERT macro returns without a value and so does not compile in a function with a result;
    // a failed resize is recorded here, but the function goes on.
    EXPECT_TRUE(frame->resize(width, height));
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3 + 1), 0};
    frame->setPalette(&table, fpsOverrideBackup);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            frame->setPixel(x, y, uint8_t(pixel(x, y)));
    return frame;
}

// Gives 0xRRGGBB by way of the palette. Tests compare with this instead of indices where reading
// true colour may have numbered the palette anew.
uint32_t rgbOf(const TFrame &frame, int32_t x, int32_t y)
{
    const TRGBTableEntry e = frame.getRgbTableEntry(frame.getPixel(x, y));
    return (uint32_t(e.red) << 16) | (uint32_t(e.green) << 8) | e.blue;
}

// A pixel of the alpha plane is a palette index, not the alpha value itself. The value is the red
// channel of its entry, which in a grey palette equals the other two.
uint8_t alphaOf(const TFrame &alpha, int32_t x, int32_t y)
{
    return alpha.getRgbTableEntry(alpha.getPixel(x, y)).red;
}

class ImageFileAccessorIcoTest : public ::testing::Test {
protected:
    // The ASSERT leaves SetUp at once when the temporary folder could not be made. GoogleTest then
    // skips the test body but still calls TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        prepareProjectTestHome(home);
    }
    void TearDown() override { finalizeTextTable(); }
    QString path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }
    // Builds the form of a message that names its file: the text of the key, a space and the path
    // in square brackets. Some texts of the reader come without a path, so the tests below use
    // this for part of the keys only.
    static QString named(const char *key, const QString &file)
    {
        return getTextValue(QString::fromLatin1(key)) + QStringLiteral(" [") + file + QStringLiteral("]");
    }

    QTemporaryDir home;
};

// --- reading hand-written files ----------------------------------------------------------------

TEST_F(ImageFileAccessorIcoTest, IndexedIconsGiveIndicesPaletteAndMask)
{
    // 1 bit, 9 x 2: colour rows and mask rows are 4 bytes each (9 bits rounded up).
    const TIcoSpec oneBit{1, 1, 1, 1, 9, 2, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}},
                          {0xA5, 0x80, 0, 0, /**/ 0x5A, 0x00, 0, 0}, Bytes(8, 0)};
    // 4 bits, 4 x 4, pixels 0..3, mask bits in the four corners.
    Bytes rows4;
    // Row r holds the pixels r, 1, 2, 3, two to a byte: row 2 is 0x21, 0x23. Two zero bytes pad it
    // to four.
    for (int r = 0; r < 4; ++r)
        rows4.insert(rows4.end(), {uint8_t(0x01 + 0x10 * (r % 4)), 0x23, 0, 0});
    Bytes cornerMask;
    // 0x90 is 1001 0000, which masks the first and the last of the four pixels. A mask row has one
    // bit per pixel and is padded to 4 bytes, whatever the colour depth.
    for (int r = 0; r < 4; ++r)
        cornerMask.insert(cornerMask.end(), {uint8_t(r == 0 || r == 3 ? 0x90 : 0x00), 0, 0, 0});
    const TIcoSpec fourBit{1, 1, 1, 4, 4, 4, 4, entries(16), rows4, cornerMask};
    // 8 bits, width 5: colour rows padded to 8 bytes; every mask bit clear.
    const TIcoSpec eightBit{1, 1, 1, 8, 5, 2, 8, entries(256), {1, 2, 3, 4, 5, 0, 0, 0, /**/ 6, 7, 8, 9, 10, 0, 0, 0},
                            Bytes(8, 0)};
    // In the 1-bit case the first stored row, 0xA5 0x80, is 1010 0101 1 and becomes the lower
    // picture row 255, 0, 255, 0, 0, 255, 0, 255, 255. A set bit gives 255 instead of 1, and both
    // show the same colour because the palette repeats: 255 % 2 is 1.
    struct {
        const char *name;
        TIcoSpec spec;
        std::vector<int> expected; // rows from the top
        int32_t transparent;       // the accessor's transparent colour after reading
    } cases[] = {
        // Bits give 0 or 255; the stored bottom row comes last.
        // No mask bit: the free index 254 is still the transparent colour.
        {"1 bit", oneBit, {0, 255, 0, 255, 255, 0, 255, 0, 0, /**/ 255, 0, 255, 0, 0, 255, 0, 255, 255}, 254},
        // The corners take the highest index no pixel uses.
        {"4 bits with mask corners",
         fourBit,
         {255, 1, 2, 255, /**/ 2, 1, 2, 3, /**/ 1, 1, 2, 3, /**/ 255, 1, 2, 255},
         255},
        {"8 bits, width 5", eightBit, {6, 7, 8, 9, 10, /**/ 1, 2, 3, 4, 5}, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(path("in.ico"), toBytes(makeIco(c.spec)));
        TImageFileAccessorIco accessor;
        accessor.setFilename(path("in.ico"));
        ASSERT_EQ(accessor.getFileInfo(), QString());
        EXPECT_EQ(accessor.getWidth(), c.spec.width);
        EXPECT_EQ(accessor.getHeight(), c.spec.height);
        EXPECT_EQ(accessor.getColorBitDepth(), c.spec.bits);
        EXPECT_EQ(accessor.hotX, -1);
        TFrame frame;
        ASSERT_TRUE(frame.resize(accessor.getWidth(), accessor.getHeight()));
        // Without an alpha frame the mask has to show in the picture itself, so masked pixels take
        // an index that is otherwise free, and transparentColor tells which one.
        ASSERT_EQ(accessor.loadImage(&frame, nullptr), QString());
        EXPECT_EQ(framePixels(frame), c.expected);
        EXPECT_EQ(accessor.transparentColor(), c.transparent);
        // The mask's index shows in a dark cyan; the file's entries repeat over the table (so a
        // 1-bit icon's white is entry 255 too).
        EXPECT_EQ(frame.getRgbTableEntry(c.transparent), (TRGBTableEntry{0, 128, 128, 0}));
        // A 4-bit file has 16 entries, so index 17 must show entry 17 % 16 = 1. The transparent
        // index is left out because its colour was replaced.
        const int n = 1 << c.spec.bits;
        for (int i = 0; i < 256; ++i)
            if (i != c.transparent) {
                ASSERT_EQ(frame.getRgbTableEntry(i), c.spec.palette[size_t(i % n)]) << i;
            }
    }
}

TEST_F(ImageFileAccessorIcoTest, MaskBecomesZeroAlphaWhenReadWithAnAlphaPlane)
{
    Bytes rows4;
    // The bytes 0x12 and 0x31 are the pixels 1, 2, 3, 1 in all four rows, which the nested
    // condition at the end spells out by column. A masked corner has alpha 0 and still gets index
    // 255 in the colour frame.
    for (int r = 0; r < 4; ++r)
        rows4.insert(rows4.end(), {0x12, 0x31, 0, 0});
    Bytes cornerMask;
    for (int r = 0; r < 4; ++r)
        cornerMask.insert(cornerMask.end(), {uint8_t(r == 0 || r == 3 ? 0x90 : 0x00), 0, 0, 0});
    writeFileBytes(path("a.ico"), toBytes(makeIco({1, 1, 1, 4, 4, 4, 4, entries(16), rows4, cornerMask})));
    TImageFileAccessorIco accessor;
    accessor.setFilename(path("a.ico"));
    ASSERT_EQ(accessor.getFileInfo(), QString());
    TFrame color, alpha;
    ASSERT_TRUE(color.resize(4, 4));
    ASSERT_TRUE(alpha.resize(4, 4));
    ASSERT_EQ(accessor.loadImage(&color, &alpha), QString());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool corner = (x == 0 || x == 3) && (y == 0 || y == 3);
            EXPECT_EQ(alphaOf(alpha, x, y), corner ? 0 : 255) << x << "," << y;
            EXPECT_EQ(color.getPixel(x, y), corner ? 255 : (x % 2 == 0 ? (x == 0 ? 1 : 3) : (x == 1 ? 2 : 1)))
                << x << "," << y;
        }
}

TEST_F(ImageFileAccessorIcoTest, TrueColourIconsUseThePaddedStrideAndGiveTheirAlpha)
{
    // Width 5: 24-bit rows are 15 bytes padded to 16, 32-bit rows 20 bytes.
    const auto color = [](int x, int y) { return uint32_t((x * 50) << 16 | (y * 90 + 10) << 8 | (200 - x * 7)); };
    for (const uint16_t bits : {uint16_t(24), uint16_t(32)}) {
        SCOPED_TRACE(bits);
        Bytes rows;
        for (int r = 0; r < 2; ++r) {
            // The file stores its rows from the bottom up, so the first row built here is the
            // picture's y = 1.
            const int y = 1 - r;
            const size_t start = rows.size();
            for (int x = 0; x < 5; ++x) {
                const uint32_t c = color(x, y);
                // The colour is 0xRRGGBB, so taking its low byte first gives the blue, green, red
                // order of the file.
                rows.insert(rows.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
                // Alpha runs 0, 60, 120, 180, 240 over the five columns. The first one is fully
                // transparent, and its colour is not compared below.
                if (bits == 32)
                    rows.push_back(uint8_t(x * 60));
            }
            rows.resize(start + (bits == 24 ? 16 : 20), 0);
        }
        writeFileBytes(path("tc.ico"), toBytes(makeIco({1, 1, 1, bits, 5, 2, bits, {}, rows, Bytes(8, 0)})));
        TImageFileAccessorIco accessor;
        accessor.setFilename(path("tc.ico"));
        ASSERT_EQ(accessor.getFileInfo(), QString());
        // A 32-bit icon counts as 8-bit colour plus an alpha plane, whereas a 24-bit one reports
        // its stored depth and no alpha.
        EXPECT_EQ(accessor.getColorBitDepth(), bits == 32 ? 8 : 24);
        EXPECT_EQ(accessor.isAlphaEnabled(), bits == 32);
        // The frame keeps palette indices, so true colour has to be reduced on loading. The
        // picture has ten different colours, few enough for a palette of 256 to hold them without
        // loss, which allows the exact comparison below.
        TFrame frame, alpha;
        ASSERT_TRUE(frame.resize(5, 2));
        ASSERT_TRUE(alpha.resize(5, 2));
        ASSERT_EQ(accessor.loadImage(&frame, &alpha), QString());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x) {
                const int a = bits == 32 ? x * 60 : 255;
                EXPECT_EQ(alphaOf(alpha, x, y), a) << x << "," << y;
                if (a != 0) {
                    EXPECT_EQ(rgbOf(frame, x, y), color(x, y)) << x << "," << y;
                }
            }
    }
}

TEST_F(ImageFileAccessorIcoTest, CursorGivesItsHotSpot)
{
    writeFileBytes(path("c.cur"),
                   toBytes(makeIco({2, 1, 5, 7, 2, 1, 8, entries(256), {1, 2, 0, 0}, {0, 0, 0, 0}})));
    TImageFileAccessorIco accessor;
    accessor.setFilename(path("c.cur"));
    ASSERT_EQ(accessor.getFileInfo(), QString());
    EXPECT_EQ(accessor.hotX, 5);
    EXPECT_EQ(accessor.hotY, 7);
    // Only the header has been read at this point, so this is not an index picked for masked
    // pixels, as it is after loadImage.
    EXPECT_EQ(accessor.transparentColor(), 0);
}

TEST_F(ImageFileAccessorIcoTest, DamagedFilesGiveTheirErrorTexts)
{
    const QString file = path("bad.ico");
    const QString invalid = getTextValue("STRING_CONST.0046");
    const QString readError = getTextValue("STRING_CONST.0037");
    // The undamaged file has 22 + 40 + 1024 + 8 + 8 = 1102 bytes; the cases below change one field
    // of it or cut it off.
    const TIcoSpec good{1, 1, 1, 8, 4, 2, 8, entries(256), Bytes(8, 1), Bytes(8, 0)};
    const auto with = [&](auto change) {
        TIcoSpec s = good;
        change(s);
        return makeIco(s);
    };
    const auto cut = [](Bytes b, size_t size) {
        b.resize(size);
        return b;
    };
    Bytes png = makeIco(good);
    const uint8_t pngMagic[] = {0x89, 'P', 'N', 'G'};
    // Offset 22 is where the picture data begins, so the info header's size field gives way to the
    // first four bytes of a PNG signature while the directory stays valid.
    std::copy(pngMagic, pngMagic + 4, png.begin() + 22);
    Bytes offsetPastTheEnd = makeIco(good);
    offsetPastTheEnd[19] = 0x86; // offset 0x8616, far past the end
    // A file too short for directory or entry gives the text with its path, a field with an
    // unsupported value the invalid text, and data that ends too soon the read error. The last
    // three cases keep the whole header, with 500 of 1024 palette bytes, 5 of 8 colour bytes and 4
    // of 8 mask bytes, so getFileInfo succeeds and loadImage has to fail.
    struct {
        const char *name;
        Bytes bytes;
        QString info;   // from getFileInfo
        QString loaded; // from loading, when the header passed
    } cases[] = {
        {"short directory", cut(makeIco(good), 5), named("STRING_CONST.001A", file), {}},
        {"short entry", cut(makeIco(good), 20), named("STRING_CONST.001A", file), {}},
        {"type 0", with([](TIcoSpec &s) { s.type = 0; }), invalid, {}},
        {"type 3", with([](TIcoSpec &s) { s.type = 3; }), invalid, {}},
        {"no images", with([](TIcoSpec &s) { s.count = 0; }), invalid, {}},
        {"a PNG entry", png, invalid, {}},
        {"16 bits", with([](TIcoSpec &s) { s.bits = 16; }), invalid, {}},
        {"2 bits", with([](TIcoSpec &s) { s.bits = 2; }), invalid, {}},
        {"width 0", with([](TIcoSpec &s) { s.width = 0; }), invalid, {}},
        {"width 32769", with([](TIcoSpec &s) { s.width = 32769; }), getTextValueWithArgs("STRING_CONST.imageio.error.tooLarge", {"32768"}), {}},
        {"height 0", with([](TIcoSpec &s) { s.height = 0; }), invalid, {}},
        {"negative height", with([](TIcoSpec &s) { s.height = -2; }), invalid, {}},
        {"offset past the file", offsetPastTheEnd, readError, {}},
        {"short info header", cut(makeIco(good), 22 + 30), readError, {}},
        {"short palette", cut(makeIco(good), 62 + 500), QString(), readError},
        {"short colour rows", cut(makeIco(good), 62 + 1024 + 5), QString(), readError},
        {"short mask rows", cut(makeIco(good), 62 + 1024 + 8 + 4), QString(), readError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(file, toBytes(c.bytes));
        TImageFileAccessorIco accessor;
        accessor.setFilename(file);
        EXPECT_EQ(accessor.getFileInfo(), c.info);
        // A refused header gives no size for a frame, so there is nothing to load.
        if (!c.info.isEmpty())
            continue;
        TFrame frame;
        ASSERT_TRUE(frame.resize(accessor.getWidth(), accessor.getHeight()));
        EXPECT_EQ(accessor.loadImage(&frame, nullptr), c.loaded);
    }
    TImageFileAccessorIco accessor;
    accessor.setFilename(path("missing.ico"));
    EXPECT_EQ(accessor.getFileInfo(), named("STRING_CONST.001A", path("missing.ico")));
}

// Damaged copies of files we wrote end with success or one of the reader's texts, and never read
// or write outside a buffer (the sanitizers watch).
TEST_F(ImageFileAccessorIcoTest, MutatedFilesGiveErrorsNotCrashes)
{
    const QString file = path("fuzz.ico");
    auto color = makeFrame(9, 5, [](int x, int y) { return (x * 3 + y) % 12; });
    auto alpha = makeFrame(9, 5, [](int x, int) { return x * 30; });
    alpha->setGrayPalette(8);
    std::vector<QByteArray> seeds;
    // Three seeds bring different layouts under test: kind 0 asks for the least colour depth, kind
    // 1 has a transparent index and so a mask, and kind 2 saves an alpha plane and so 32-bit
    // pixels. They share one file name, so the bytes are fetched before the next one is written.
    for (int kind = 0; kind < 3; ++kind) {
        TImageFileAccessorIco writer;
        writer.setFilename(path("seed.ico"));
        writer.setMinimizeColorDepth(kind == 0);
        writer.setTransparentColor(kind == 1 ? 3 : -1);
        ASSERT_EQ(writer.writeImage(color.get(), kind == 2 ? alpha.get() : nullptr, QString()), QString());
        seeds.push_back(fileBytes(path("seed.ico")));
    }
    const std::vector<QString> allowed{QString(),
                                       getTextValue("STRING_CONST.0046"),
                                       getTextValue("STRING_CONST.0037"),
                                       getTextValue("STRING_CONST.0016"),
                                       named("STRING_CONST.001A", file),
                                       getTextValueWithArgs("STRING_CONST.imageio.error.tooLarge", {"32768"})};
    // Type, count, the entry's planes and bit count, offset, header width, height, bit count.
    const std::vector<int> fieldOffsets{2, 4, 10, 12, 18, 26, 30, 36};
    uint32_t salt = 431;
    for (const QByteArray &seed : seeds) {
        forEachFuzzMutation(seed, 300, salt++, fieldOffsets, [&](const QByteArray &mutated, int index) {
            SCOPED_TRACE(index);
            writeFileBytes(file, mutated);
            TImageFileAccessorIco accessor;
            accessor.setFilename(file);
            const QString info = accessor.getFileInfo();
            ASSERT_NE(std::find(allowed.begin(), allowed.end(), info), allowed.end()) << info.toStdString();
            // The return ends this callback alone, and the next mutation still runs. Besides
            // refused headers it skips pictures of more than 1,048,576 pixels, which a damaged
            // size field can announce although getFileInfo accepts it.
            if (!info.isEmpty() || int64_t(accessor.getWidth()) * accessor.getHeight() > 1 << 20)
                return;
            TFrame c, a;
            // The seeds are 9 by 5, so even a copy with an unharmed size is larger than these
            // frames, and reading has to stop at their edges.
            ASSERT_TRUE(c.resize(4, 4));
            ASSERT_TRUE(a.resize(4, 4));
            // A damaged header may name another size than these frames have: what the reader
            // does not reach must still be known.
            c.fill(0);
            a.fill(0);
            TFramePlanes planes(&c, &a);
            const QString result = accessor.readPlanes(file, planes, TPlaneTypeSet{});
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), result), allowed.end()) << result.toStdString();
        });
    }
}

// --- writing ------------------------------------------------------------------------------------

TEST_F(ImageFileAccessorIcoTest, WriterChoosesDepthAndSizesAsTheFormatCounts)
{
    struct {
        const char *name;
        int32_t w, h;
        int maxIndex;
        bool minimize;
        bool withAlpha;
        // Sixteen used indices already lead to 8 bits when the least depth is asked for, while six
        // lead to 4. An alpha plane gives 32 bits, whatever the minimize setting says.
        int bits;
        int colorCount;
        // Counts what follows the first 22 bytes: info header, palette at 4 bytes an entry, colour
        // rows and mask rows, with rows padded to 4 bytes. For 48 x 48, a mask row of 48 bits
        // takes 6 bytes padded to 8, so the sum is 40 + 1024 + 2304 + 384 = 3752.
        uint32_t dataSize;
    } cases[] = {
        {"indices 0-5, least colours", 8, 4, 5, true, false, 4, 16, 40 + 64 + 4 * 4 + 4 * 4},
        {"indices 0-15, least colours", 8, 4, 15, true, false, 8, 0, 40 + 1024 + 4 * 8 + 4 * 4},
        {"48 x 48 8 bits", 48, 48, 200, false, false, 8, 0, 40 + 1024 + 48 * 48 + 48 * 8},
        {"32 x 32 with alpha", 32, 32, 200, false, true, 32, 0, 40 + 32 * 128 + 32 * 4},
        {"width 5 with alpha", 5, 3, 7, true, true, 32, 0, 40 + 3 * 20 + 3 * 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto color = makeFrame(c.w, c.h, [&](int x, int y) { return (x + y * 3) % (c.maxIndex + 1); });
        // The first column is transparent and the rest opaque, so the bytes checked below for the
        // first two pixels have alpha 0 and 255.
        auto alpha = makeFrame(c.w, c.h, [](int x, int) { return x == 0 ? 0 : 255; });
        alpha->setGrayPalette(8);
        TImageFileAccessorIco accessor;
        accessor.setFilename(path("out.ico"));
        accessor.setMinimizeColorDepth(c.minimize);
        ASSERT_EQ(accessor.writeImage(color.get(), c.withAlpha ? alpha.get() : nullptr, QString()), QString());
        const QByteArray b = fileBytes(path("out.ico"));
        ASSERT_EQ(b.size(), 22 + qsizetype(c.dataSize));
        EXPECT_EQ(at16(b, 2), 1u);
        EXPECT_EQ(at16(b, 4), 1u);
        EXPECT_EQ(uint8_t(b[6]), uint8_t(c.w));
        EXPECT_EQ(uint8_t(b[7]), uint8_t(c.h));
        EXPECT_EQ(uint8_t(b[8]), c.colorCount);
        EXPECT_EQ(at16(b, 10), 1u);
        EXPECT_EQ(at16(b, 12), uint32_t(c.bits));
        EXPECT_EQ(at32(b, 14), c.dataSize);
        EXPECT_EQ(at32(b, 18), 22u);
        EXPECT_EQ(at32(b, 22), 40u);
        EXPECT_EQ(at32(b, 26), uint32_t(c.w));
        EXPECT_EQ(at32(b, 30), uint32_t(c.h * 2));
        EXPECT_EQ(at16(b, 36), uint32_t(c.bits));
        if (c.bits == 32) {
            // The top-left pixel is the first of the last stored row: BGRA, then its mask bit.
            const int rowBytes = 4 * c.w;
            // For the 5 x 3 picture a row has 20 bytes, so the top row begins at 62 + 2 * 20 =
            // 102. There is no palette in between, as 32-bit pixels need none.
            const int top = 62 + (c.h - 1) * rowBytes;
            const TRGBTableEntry e = color->getRgbTableEntry(color->getPixel(0, 0));
            EXPECT_EQ(uint8_t(b[top]), e.blue);
            EXPECT_EQ(uint8_t(b[top + 1]), e.green);
            EXPECT_EQ(uint8_t(b[top + 2]), e.red);
            EXPECT_EQ(uint8_t(b[top + 3]), 0);
            EXPECT_EQ(uint8_t(b[top + 7]), 255);
            // A mask row has 4 bytes up to a width of 32, which both alpha cases keep to. For 5 x
            // 3 this is 62 + 60 + 8 = 130; 0x80 masks the leftmost pixel, the one with alpha 0.
            const int maskTop = 62 + c.h * rowBytes + (c.h - 1) * 4;
            EXPECT_EQ(uint8_t(b[maskTop]), 0x80);
        }
    }
}

TEST_F(ImageFileAccessorIcoTest, CursorWritesItsHotSpotAndTransparentColourAsMask)
{
    auto color = makeFrame(3, 2, [](int x, int y) { return x + y * 3; });
    TImageFileAccessorIco accessor;
    accessor.setFilename(path("out.cur"));
    accessor.hotX = 5;
    accessor.hotY = 7;
    accessor.setTransparentColor(4);
    ASSERT_EQ(accessor.writeImage(color.get(), nullptr, QString()), QString());
    const QByteArray b = fileBytes(path("out.cur"));
    EXPECT_EQ(at16(b, 2), 2u);
    EXPECT_EQ(at16(b, 10), 5u);
    EXPECT_EQ(at16(b, 12), 7u);
    // The entry's own bit count field is taken by the hot spot in a cursor, so the depth is found
    // in the info header alone.
    EXPECT_EQ(at16(b, 36), 8u);
    // The transparent entry is written black; its pixel (1, 1) is masked, bottom row first.
    EXPECT_EQ(at32(b, 62 + 4 * 4), 0u);
    // Behind the header and 1024 palette bytes come two colour rows of 3 pixels, padded to 4. 0x40
    // is the second bit from the left, which is x = 1; the top row, four bytes further on, masks
    // nothing.
    const int mask = 62 + 1024 + 2 * 4;
    EXPECT_EQ(uint8_t(b[mask]), 0x40);
    EXPECT_EQ(uint8_t(b[mask + 4]), 0x00);

    // Read back: a cursor again, the hot spot and every unmasked index kept.
    TImageFileAccessorIco reader;
    reader.setFilename(path("out.cur"));
    ASSERT_EQ(reader.getFileInfo(), QString());
    EXPECT_EQ(reader.hotX, 5);
    EXPECT_EQ(reader.hotY, 7);
    TFrame frame;
    ASSERT_TRUE(frame.resize(3, 2));
    ASSERT_EQ(reader.loadImage(&frame, nullptr), QString());
    const int t = reader.transparentColor();
    // Index 4 does not survive the round trip: the file holds a mask bit but not the index, and
    // the reader gives the masked pixel the highest index that no other pixel uses. Entry 4 was
    // written black, so the loop below leaves it out.
    EXPECT_EQ(t, 255);
    EXPECT_EQ(framePixels(frame), (std::vector<int>{0, 1, 2, 3, t, 5}));
    for (int i = 0; i < 6; ++i)
        if (i != 4) {
            EXPECT_EQ(frame.getRgbTableEntry(i), color->getRgbTableEntry(i)) << i;
        }
}

TEST_F(ImageFileAccessorIcoTest, RoundTripKeepsIndicesAndAlpha)
{
    auto color = makeFrame(7, 5, [](int x, int y) { return (x * 5 + y * 9) % 6; });
    for (const bool minimize : {false, true}) {
        SCOPED_TRACE(minimize);
        TImageFileAccessorIco writer;
        writer.setFilename(path("rt.ico"));
        writer.setMinimizeColorDepth(minimize);
        ASSERT_EQ(writer.writeImage(color.get(), nullptr, QString()), QString());
        TImageFileAccessorIco reader;
        reader.setFilename(path("rt.ico"));
        ASSERT_EQ(reader.getFileInfo(), QString());
        // The picture uses the indices 0 to 5, which fit into 4 bits when the writer may reduce
        // the depth. The indices must come back unchanged either way.
        EXPECT_EQ(reader.getColorBitDepth(), minimize ? 4 : 8);
        TFrame frame;
        ASSERT_TRUE(frame.resize(7, 5));
        ASSERT_EQ(reader.loadImage(&frame, nullptr), QString());
        EXPECT_EQ(framePixels(frame), framePixels(*color));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(frame.getRgbTableEntry(i), color->getRgbTableEntry(i)) << i;
    }
    // 32 bits: colours and alpha come back (the colours through the quantiser).
    auto alpha = makeFrame(7, 5, [](int x, int y) { return (x + y) % 3 == 0 ? 0 : 40 * x + 15; });
    alpha->setGrayPalette(8);
    TImageFileAccessorIco writer;
    writer.setFilename(path("rt32.ico"));
    ASSERT_EQ(writer.writeImage(color.get(), alpha.get(), QString()), QString());
    TImageFileAccessorIco reader;
    reader.setFilename(path("rt32.ico"));
    ASSERT_EQ(reader.getFileInfo(), QString());
    TFrame frame, frameAlpha;
    ASSERT_TRUE(frame.resize(7, 5));
    ASSERT_TRUE(frameAlpha.resize(7, 5));
    ASSERT_EQ(reader.loadImage(&frame, &frameAlpha), QString());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            EXPECT_EQ(alphaOf(frameAlpha, x, y), alphaOf(*alpha, x, y)) << x << "," << y;
            // Colours are compared by value because the quantiser may number them anew, and not at
            // all where alpha is 0. The other alpha values reach from 15 to 40 * 6 + 15 = 255.
            if (alphaOf(*alpha, x, y) != 0) {
                EXPECT_EQ(rgbOf(frame, x, y), rgbOf(*color, x, y)) << x << "," << y;
            }
        }
}

TEST_F(ImageFileAccessorIcoTest, FailedSaveKeepsTheExistingFile)
{
    auto color = makeFrame(64, 64, [](int x, int y) { return (x + y) % 256; });
    const QByteArray old("the earlier icon");
    writeFileBytes(path("keep.ico"), old);
    QString result;
    {
        // The icon would need 62 + 1024 + 4096 + 512 = 5694 bytes, so a limit of 300 stops the
        // save in the middle.
        FileSizeLimit limit(300);
        ASSERT_TRUE(limit.isActive());
        TImageFileAccessorIco accessor;
        accessor.setFilename(path("keep.ico"));
        result = accessor.writeImage(color.get(), nullptr, QString());
    }
    EXPECT_EQ(result, getTextValue("STRING_CONST.001F"));
    EXPECT_EQ(fileBytes(path("keep.ico")), old);
    // Hidden files are listed as well, so a temporary file with keep in its name would make the
    // count 2.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).filter("keep").size(), 1);
}

// --- interoperability ---------------------------------------------------------------------------

using namespace externalTools;

inline const char *const winicontopam = "/usr/bin/winicontopam";
inline const char *const pamtowinicon = "/usr/bin/pamtowinicon";

// Pillow's RGBA of the first image of an icon or cursor, rows from the top.
const char *const pillowReadIcon = R"(
import sys, json
from PIL import Image
im = Image.open(sys.argv[1])
if sys.argv[2] == "cur":
    from PIL import CurImagePlugin
im.load()
im = im.convert("RGBA")
print(json.dumps({"w": im.width, "h": im.height, "rgba": [c for p in im.getdata() for c in p]}))
)";

// A PAM file's pixels (winicontopam writes RGB_ALPHA: the AND mask, or the alpha of a 32-bit
// image, as the alpha channel).
bool pamPixels(const QByteArray &pam, int &w, int &h, int &depth, QByteArray &pixels)
{
    // The text header ends with ENDHDR and a newline, 7 bytes after which the raw pixels begin.
    // Width, height and depth are set only where the header names them, so the caller has to give
    // them a start value.
    const qsizetype end = pam.indexOf("ENDHDR\n");
    if (!pam.startsWith("P7\n") || end < 0)
        return false;
    const QList<QByteArray> lines = pam.left(end).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2 && parts[0] == "WIDTH")
            w = parts[1].toInt();
        if (parts.size() == 2 && parts[0] == "HEIGHT")
            h = parts[1].toInt();
        if (parts.size() == 2 && parts[0] == "DEPTH")
            depth = parts[1].toInt();
    }
    pixels = pam.mid(end + 7);
    // Expects one byte per sample and nothing behind the last pixel. With start values of 0, a
    // header that lacks a size also fails here, as the product is then 0 while pixels are present.
    return pixels.size() == qsizetype(w) * h * depth;
}

TEST_F(ImageFileAccessorIcoTest, IndependentDecodersReadOurFiles)
{
    const int32_t w = 9, h = 5;
    // The indices run from 0 to 13, few enough for the first case to be written with 4 bits.
    auto color = makeFrame(w, h, [](int x, int y) { return (x * 7 + y * 3) % 14; });
    auto alpha = makeFrame(w, h, [](int x, int y) { return (x + y) % 4 == 0 ? 0 : 255; });
    alpha->setGrayPalette(8);
    struct {
        const char *name;
        bool minimize;
        bool withAlpha;
        int32_t transparent;
        bool cursor;
    } cases[] = {{"4 bits", true, false, -1, false},
                 {"8 bits with a transparent colour", false, false, 3, false},
                 {"32 bits", false, true, -1, false},
                 {"8-bit cursor", false, false, 5, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.cursor ? "ours.cur" : "ours.ico");
        TImageFileAccessorIco accessor;
        accessor.setFilename(file);
        accessor.setMinimizeColorDepth(c.minimize);
        accessor.setTransparentColor(c.transparent);
        if (c.cursor) {
            accessor.hotX = 2;
            accessor.hotY = 3;
        }
        ASSERT_EQ(accessor.writeImage(color.get(), c.withAlpha ? alpha.get() : nullptr, QString()), QString());
        // What a decoder should report: the alpha plane decides when it was saved, otherwise the
        // transparent index gives 0 and any other index 255.
        const auto expectedAlpha = [&](int x, int y) {
            if (c.withAlpha)
                return int(alphaOf(*alpha, x, y));
            return c.transparent >= 0 && color->getPixel(x, y) == c.transparent ? 0 : 255;
        };
        QByteArray out;
        ASSERT_TRUE(runPillowScript(pillowReadIcon, {file, c.cursor ? "cur" : "ico"}, out));
        const QJsonObject pillow = QJsonDocument::fromJson(out).object();
        ASSERT_EQ(pillow["w"].toInt(), w);
        ASSERT_EQ(pillow["h"].toInt(), h);
        const QJsonArray rgba = pillow["rgba"].toArray();
        ASSERT_EQ(rgba.size(), w * h * 4);
        QByteArray magick;
        if (!c.cursor) {
            // [0] selects the first image of the file, and rgba:- sends raw pixels to standard
            // output, at depth 8 four bytes each.
            ASSERT_TRUE(runTool(convert, {file + "[0]", "-depth", "8", "rgba:-"}, "imagemagick-6.q16", magick));
        }
        // winicontopam takes icons only, not cursors.
        QByteArray pamData;
        if (!c.cursor) {
            QByteArray pam;
            ASSERT_TRUE(runTool(winicontopam, {file}, "netpbm", pam));
            int pw = 0, ph = 0, depth = 0;
            ASSERT_TRUE(pamPixels(pam, pw, ph, depth, pamData));
            ASSERT_EQ(pw, w);
            ASSERT_EQ(ph, h);
            ASSERT_EQ(depth, 4);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int i = (y * w + x) * 4;
                const int a = expectedAlpha(x, y);
                // Pillow reads a cursor's colours but not its AND mask.
                if (!c.cursor) {
                    ASSERT_EQ(rgba[i + 3].toInt(), a) << x << "," << y;
                }
                if (!c.cursor) {
                    ASSERT_EQ(uint8_t(pamData[i + 3]), a) << x << "," << y;
                    ASSERT_EQ(uint8_t(magick[i + 3]), a) << x << "," << y;
                }
                // A transparent index is written with a black palette entry, so the original
                // colour of such a pixel cannot be expected back.
                if (a == 0)
                    continue;
                const uint32_t expected = rgbOf(*color, x, y);
                const auto rgbAt = [&](const QByteArray &b) {
                    return uint32_t(uint8_t(b[i]) << 16 | uint8_t(b[i + 1]) << 8 | uint8_t(b[i + 2]));
                };
                ASSERT_EQ(uint32_t(rgba[i].toInt() << 16 | rgba[i + 1].toInt() << 8 | rgba[i + 2].toInt()), expected);
                if (!c.cursor) {
                    ASSERT_EQ(rgbAt(pamData), expected) << x << "," << y;
                    ASSERT_EQ(rgbAt(magick), expected) << x << "," << y;
                }
            }
    }
}

// Pillow (bitmap entries), ImageMagick and pamtowinicon write icons that we read.
const char *const pillowWriteIcon = R"(
import sys
from PIL import Image
w, h = 16, 16
im = Image.new("RGBA", (w, h))
im.putdata([(x * 16, (y % 4) * 60, 7, 255 if (x + y) % 5 else 0) for y in range(h) for x in range(w)])
im.save(sys.argv[1], sizes=[(w, h)], bitmap_format="bmp")
)";

TEST_F(ImageFileAccessorIcoTest, WeReadTheIconsOfIndependentWriters)
{
    const int w = 16, h = 16;
    // 64 colours: the reduction to a palette keeps them exact.
    const auto expectedRgb = [](int x, int y) { return uint32_t((x * 16) << 16 | ((y % 4) * 60) << 8 | 7); };
    const auto expectedAlpha = [](int x, int y) { return (x + y) % 5 ? 255 : 0; };
    QByteArray out;
    ASSERT_TRUE(runPillowScript(pillowWriteIcon, {path("pillow.ico")}, out));
    // The same picture as a PAM with alpha, for the two other writers.
    QByteArray pam = QByteArray("P7\nWIDTH 16\nHEIGHT 16\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = expectedRgb(x, y);
            // The order red, green, blue, alpha is the one that RGB_ALPHA with a depth of 4 calls
            // for.
            pam.append(char(c >> 16)).append(char(c >> 8)).append(char(c)).append(char(expectedAlpha(x, y)));
        }
    writeFileBytes(path("in.pam"), pam);
    ASSERT_TRUE(runTool(convert, {path("in.pam"), path("magick.ico")}, "imagemagick-6.q16", out));
    // pamtowinicon writes the icon to standard output, so a shell is used to redirect it into the
    // file.
    ASSERT_TRUE(runTool("/bin/sh", {"-c", QString("%1 -truetransparent %2 > %3").arg(pamtowinicon, path("in.pam"), path("netpbm.ico"))},
                        "netpbm", out));
    for (const char *name : {"pillow.ico", "magick.ico", "netpbm.ico"}) {
        SCOPED_TRACE(name);
        TImageFileAccessorIco accessor;
        accessor.setFilename(path(name));
        ASSERT_EQ(accessor.getFileInfo(), QString());
        ASSERT_EQ(accessor.getWidth(), w);
        ASSERT_EQ(accessor.getHeight(), h);
        TFrame frame, alpha;
        ASSERT_TRUE(frame.resize(w, h));
        ASSERT_TRUE(alpha.resize(w, h));
        ASSERT_EQ(accessor.loadImage(&frame, &alpha), QString());
        // pamtowinicon writes 32-bit pixels whose alpha bytes are all 0 and keeps the
        // transparency in the AND mask, which is not read for 32-bit images: all opaque here.
        const bool maskOnly = QByteArray(name) == "netpbm.ico";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(alphaOf(alpha, x, y), maskOnly ? 255 : expectedAlpha(x, y)) << x << "," << y;
                // Goes by the alpha of the source picture, not by the one read: in netpbm.ico the
                // masked pixels come back opaque, and their colours are still left out.
                if (expectedAlpha(x, y)) {
                    ASSERT_EQ(rgbOf(frame, x, y), expectedRgb(x, y)) << x << "," << y;
                }
            }
    }
}

} // namespace
