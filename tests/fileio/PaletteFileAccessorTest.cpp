/*
 * Checks the palette readers and writers of five file formats against bytes written by hand,
 * against each other's output, against damaged input and against what other programs read and
 * write. Each test gets its accessor from makeAccessor or constructs one directly, works on files
 * in a temporary folder that belongs to that test, and compares 256-entry tables. The fixture sets
 * up the text table before a test body runs, since expected error texts are looked up there by
 * key. Layout and bad-input cases are table rows run as separate parameterized tests; the other
 * tests loop over cases of their own and mark each with a trace.
 */
#include "fileio/PaletteFileAccessor.h"

#include "core/TextTable.h"

#include "ExternalTools.h"
#include "FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

// The enum is unscoped, so SCOPED_TRACE(format) prints the bare number: 0 is RGB and 4 is JASC.
enum PaletteFormat { RGB, RGB555, MS, GIMP, JASC };

// Gives the caller a new accessor behind the common base, so one test body can serve every format.
// A new enum value needs a case here, because the callers dereference the result without checking
// it.
std::unique_ptr<TPaletteFileAccessor> makeAccessor(PaletteFormat format)
{
    switch (format) {
    case RGB:
        return std::make_unique<TRGBPaletteFileAccessor>();
    case RGB555:
        return std::make_unique<TRGB555PaletteFileAccessor>();
    case MS:
        return std::make_unique<TMSPaletteFileAccessor>();
    case GIMP:
        return std::make_unique<TGimpPaletteFileAccessor>();
    case JASC:
        return std::make_unique<TJascPaletteFileAccessor>();
    }
    return nullptr;
}

// fromHex skips characters that are not hex digits and adjacent literals join into one, so callers
// can split the digits by field. Multi-byte numbers must be spelled low byte first: 256 is "0001".
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray zeros(int count)
{
    return QByteArray(count, '\0');
}

// The casts keep the low eight bits of each argument. The padder defaults to 0, which is also what
// a value-initialized palette holds.
TRGBTableEntry rgb(int r, int g, int b, int padder = 0)
{
    return TRGBTableEntry{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                          static_cast<uint8_t>(padder)};
}

// A palette whose every entry differs from its neighbours.
TRGBTable8 rampPalette()
{
    // Red and green of an entry add up to 255, so no entry is black and the text writers have no
    // trailing run to drop. Entry 0 is (0, 255, 0) and entry 255 is (255, 0, 249), as 255 * 7 =
    // 1785 leaves 249 in the low byte.
    TRGBTable8 palette{};
    for (int i = 0; i < 256; ++i)
        palette[i] = rgb(i, 255 - i, (i * 7) & 255);
    return palette;
}

// Compares all four bytes, since the flags of a RIFF palette travel in the padder.
::testing::AssertionResult samePalette(const TRGBTable8 &actual, const TRGBTable8 &expected)
{
    // Stops at the first entry that differs, and the message gives that entry's index and both
    // values with the padder last.
    for (int i = 0; i < 256; ++i) {
        const TRGBTableEntry a = actual[i];
        const TRGBTableEntry e = expected[i];
        if (a.red != e.red || a.green != e.green || a.blue != e.blue || a.padder != e.padder)
            return ::testing::AssertionFailure()
                   << "entry " << i << " is " << int(a.red) << "," << int(a.green) << "," << int(a.blue) << ","
                   << int(a.padder) << " instead of " << int(e.red) << "," << int(e.green) << "," << int(e.blue)
                   << "," << int(e.padder);
    }
    return ::testing::AssertionSuccess();
}

// A new fixture object is made for each test, so files of one test are not seen by another. Within
// a test the names are shared, and writing the same name again replaces the content.
class PaletteFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This comes before the folder check because TearDown also runs when SetUp fails, and it
        // then has a table to finalize.
        initializeTextTable();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { finalizeTextTable(); }

    QString path(const QString &name) const { return dir.filePath(name); }

    // A failed ASSERT leaves only this helper, not the calling test. The file is closed when the
    // helper returns, so an accessor that opens it next finds all the bytes.
    void writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // A file that cannot be opened gives an empty array, the same as an empty file, so callers
    // compare with content that is not empty.
    QByteArray readFile(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

// --- hand-written files, one per layout ---------------------------------------------------------

// A file written by hand from the format's definition and the palette it stands for: the reader
// must load exactly that palette, and the writer must write exactly these bytes back.
struct LayoutCase {
    // Also used as the suffix of the test name, so it has to be unique in the table and made of
    // letters, digits and underscores only.
    const char *name;
    PaletteFormat format;
    // Bytes and palette are functions, so they are built when a test asks for them and each call
    // returns a fresh value.
    std::function<QByteArray()> fileBytes;
    std::function<TRGBTable8()> palette;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const LayoutCase &c, std::ostream *out)
{
    *out << c.name;
}

class PaletteLayoutTest : public PaletteFileTest, public ::testing::WithParamInterface<LayoutCase> {};

// Reading and writing are checked separately: the save starts from the expected palette rather
// than from the loaded one, so a reader and a writer with the same mistake cannot cancel each
// other out.
TEST_P(PaletteLayoutTest, ReadsTheHandWrittenFileAndWritesItBack)
{
    const LayoutCase &c = GetParam();
    const auto accessor = makeAccessor(c.format);
    writeFile("in", c.fileBytes());
    TRGBTable8 loaded;
    loaded.fill(rgb(9, 9, 9, 9)); // formats that reset the palette must not keep this
    if (c.format == RGB || c.format == RGB555)
        loaded.fill(rgb(9, 9, 9, 0)); // these two leave the padder alone
    // Loading into a table already filled with 9s shows that black entries come from the load and
    // were not simply there before.
    ASSERT_TRUE(accessor->loadFromFile(path("in"), loaded)) << accessor->lastError().toStdString();
    EXPECT_TRUE(accessor->lastError().isEmpty());
    EXPECT_TRUE(samePalette(loaded, c.palette()));

    ASSERT_TRUE(accessor->saveToFile(path("out"), c.palette())) << accessor->lastError().toStdString();
    // Both sides are turned into spaced hex so that a mismatch shows readable bytes, including the
    // zero ones.
    EXPECT_EQ(readFile("out").toHex(' '), c.fileBytes().toHex(' '));
}

// Sets both ends of the table: in a raw file entry 0 lies at offset 0 and entry 255 at offset 765,
// so a shifted or shortened read shows up. Entry 1 has three different components, which exposes a
// swapped order.
TRGBTable8 firstAndLastSet()
{
    TRGBTable8 palette{};
    palette[0] = rgb(0x01, 0x02, 0x03);
    palette[1] = rgb(0xFF, 0x80, 0x00);
    palette[255] = rgb(0xFD, 0xFE, 0xFF);
    return palette;
}

// The raw sizes have to come out exactly. RawRgb has 2 entries, 253 black ones and a last one, 256
// * 3 = 768 bytes; Rgb555 has 4 words and 252 zero words, 256 * 2 = 512 bytes.
const LayoutCase layoutCases[] = {
    {"RawRgb", RGB, [] { return hex("010203" "FF8000") + zeros(3 * 253) + hex("FDFEFF"); }, firstAndLastSet},
    // red in bits 0-4, green 5-9, blue 10-14; 16 of 31 reads as 131 and writes back as 16.
    {"Rgb555", RGB555,
     [] { return hex("FF7F" "1F02" "0000" "1040") + zeros(2 * 252); },
     [] {
         // The words are stored low byte first. The second, 1F 02, is 0x021F: red 31, green 16,
         // blue 0. Scaled by 255 / 31 and cut to a whole number this gives 255, 131, 0. The
         // fourth, 10 40, is 0x4010, with 16 in red and in blue.
         TRGBTable8 palette{};
         palette[0] = rgb(255, 255, 255);
         palette[1] = rgb(255, 131, 0);
         palette[3] = rgb(131, 0, 131);
         return palette;
     }},
    // 256 entries; the flags byte is the padder.
    {"RiffPal", MS,
     [] {
         // The RIFF size 0x0410 = 1040 counts what follows it: 4 for the form type, 8 for the
         // chunk header, 4 for version and count, 1024 for the entries. The data size 0x0404 =
         // 1028 is the last two of these. The count 00 01 is 256.
         return hex("52494646" "10040000" "50414C20" "64617461" "04040000" "0003" "0001") + hex("FF800001") +
                zeros(4 * 254) + hex("0A0B0C04");
     },
     [] {
         TRGBTable8 palette{};
         palette[0] = rgb(255, 128, 0, 1);
         palette[255] = rgb(10, 11, 12, 4);
         return palette;
     }},
    // The trailing black entries are not written; the reader fills them in black.
    {"Gimp", GIMP, [] { return QByteArray("GIMP Palette\r\n255\t128\t0\t#FF8000\r\n0\t0\t0\t#000000\r\n1\t2\t3\t#010203\r\n"); },
     [] {
         // Entry 1 is black but is still written, because a colour follows it. Leaving it out
         // would move entry 2 down to index 1.
         TRGBTable8 palette{};
         palette[0] = rgb(255, 128, 0);
         palette[2] = rgb(1, 2, 3);
         return palette;
     }},
    {"Jasc", JASC, [] { return QByteArray("JASC-PAL\r\n0100\r\n2\r\n10\t200\t30\t#0AC81E\r\n255\t255\t255\t#FFFFFF\r\n"); },
     [] {
         // The third line of the file is the number of colour lines written, 2 here, not the 256
         // entries of the palette.
         TRGBTable8 palette{};
         palette[0] = rgb(10, 200, 30);
         palette[1] = rgb(255, 255, 255);
         return palette;
     }},
};

// The generator replaces the default numeric suffix with the case's name, so a failing layout can
// be read from the test name and selected by it.
INSTANTIATE_TEST_SUITE_P(Layouts, PaletteLayoutTest, ::testing::ValuesIn(layoutCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The ramp has no black tail, so all 256 entries have to pass through every format, the text ones
// included.
TEST_F(PaletteFileTest, EveryFormatKeepsAPaletteAcrossSaveAndLoad)
{
    const TRGBTable8 original = rampPalette();
    for (const PaletteFormat format : {RGB, RGB555, MS, GIMP, JASC}) {
        SCOPED_TRACE(format);
        const auto accessor = makeAccessor(format);
        ASSERT_TRUE(accessor->saveToFile(path("p"), original));
        TRGBTable8 loaded{};
        ASSERT_TRUE(accessor->loadFromFile(path("p"), loaded)) << accessor->lastError().toStdString();
        for (int i = 0; i < 256; ++i) {
            // The low three bits are lost, so only the upper five are compared. A component of 200
            // is stored as 200 >> 3 = 25 and comes back as 25 * 255 / 31 = 205, and 205 >> 3 is 25
            // again.
            if (format == RGB555) { // five bits per component survive
                EXPECT_EQ(loaded[i].red >> 3, original[i].red >> 3) << i;
                EXPECT_EQ(loaded[i].green >> 3, original[i].green >> 3) << i;
                EXPECT_EQ(loaded[i].blue >> 3, original[i].blue >> 3) << i;
            } else
                EXPECT_EQ(loaded[i], original[i]) << i;
        }
    }
}

// Files of more colours than a palette holds: the first 256 are loaded and the accessor counts the
// rest, for the user to be told; a file of 256 or fewer leaves nothing out.
TEST_F(PaletteFileTest, ColoursBeyondTheTwoHundredFiftySixthAreCountedAsLeftOut)
{
    // Entry i is (i mod 256, i / 256, 7), so the 256th and the one after it differ.
    const auto textFile = [](const char *header, int count) {
        QByteArray bytes(header);
        for (int i = 0; i < count; ++i)
            bytes += QByteArray::number(i % 256) + ' ' + QByteArray::number(i / 256) + " 7\r\n";
        return bytes;
    };
    // Builds a RIFF palette with any number of entries that fits 16 bits. For 400 the RIFF size is
    // 4 + 8 + 4 + 1600 = 1616, the data size 1604, and the count 0x0190 is written as 90 01.
    const auto msFile = [](int count) {
        QByteArray bytes("RIFF");
        const uint32_t size = 4 + 8 + 4 + 4 * uint32_t(count);
        for (int b = 0; b < 4; ++b)
            bytes += char(size >> (8 * b) & 0xFF);
        bytes += "PAL data";
        const uint32_t dataSize = 4 + 4 * uint32_t(count);
        for (int b = 0; b < 4; ++b)
            bytes += char(dataSize >> (8 * b) & 0xFF);
        // The bytes are added as char because a zero byte in a C string would end the text there.
        bytes += char(0x00);
        bytes += char(0x03);
        bytes += char(count & 0xFF);
        bytes += char(count >> 8 & 0xFF);
        for (int i = 0; i < count; ++i) {
            bytes += char(i % 256);
            bytes += char(i / 256);
            bytes += char(7);
            bytes += char(0);
        }
        return bytes;
    };
    struct Case {
        const char *name;
        PaletteFormat format;
        QByteArray bytes;
        int32_t leftOut;
    };
    // The expected numbers are the entries minus 256, such as 300 - 256 = 44. The name and comment
    // lines of the first case are not colours and must not raise that count. The cases of exactly
    // 256 hold the boundary at 0.
    const Case cases[] = {
        {"Gimp 300", GIMP, textFile("GIMP Palette\r\nName: big\r\n#\r\n", 300), 44},
        {"Gimp 256", GIMP, textFile("GIMP Palette\r\n", 256), 0},
        {"Jasc 257", JASC, textFile("JASC-PAL\r\n0100\r\n257\r\n", 257), 1},
        {"Jasc 16", JASC, textFile("JASC-PAL\r\n0100\r\n16\r\n", 16), 0},
        {"MS 400", MS, msFile(400), 144},
        {"MS 256", MS, msFile(256), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(QStringLiteral("big"), c.bytes);
        const auto accessor = makeAccessor(c.format);
        TRGBTable8 loaded{};
        ASSERT_TRUE(accessor->loadFromFile(path("big"), loaded)) << accessor->lastError().toStdString();
        EXPECT_EQ(accessor->entriesLeftOut(), c.leftOut);
        // Entry 1 confirms that the table was filled from its start and that header lines took up
        // no entry.
        EXPECT_EQ(loaded[1], rgb(1, 0, 7));
        // The last entry the palette holds, never one from beyond it.
        EXPECT_EQ(loaded[255], QByteArray(c.name).endsWith(" 16") ? rgb(0, 0, 0) : rgb(255, 0, 7));
    }
    // The count belongs to the last load.
    const auto accessor = makeAccessor(GIMP);
    // One accessor does both loads here: 260 colours leave out 4, and the 3 colours after that
    // must bring the count back to 0 rather than keep or add to it.
    TRGBTable8 loaded{};
    writeFile(QStringLiteral("big"), textFile("GIMP Palette\r\n", 260));
    ASSERT_TRUE(accessor->loadFromFile(path("big"), loaded));
    EXPECT_EQ(accessor->entriesLeftOut(), 4);
    writeFile(QStringLiteral("small"), textFile("GIMP Palette\r\n", 3));
    ASSERT_TRUE(accessor->loadFromFile(path("small"), loaded));
    EXPECT_EQ(accessor->entriesLeftOut(), 0);
}

// Four of the five formats share the extension "pal", so the type id is what tells them apart. The
// file box text must start with the extension in capitals.
TEST_F(PaletteFileTest, AccessorsNameTheirFormats)
{
    struct Expected {
        PaletteFormat format;
        const char *extension;
        const char *typeId;
    };
    const Expected expected[] = {{RGB, "pal", "rgbpal"},
                                 {RGB555, "pal", "rgb555pal"},
                                 {MS, "pal", "mspal"},
                                 {GIMP, "gpl", "gimppal"},
                                 {JASC, "pal", "jascpal"}};
    for (const Expected &e : expected) {
        const auto accessor = makeAccessor(e.format);
        EXPECT_EQ(accessor->getFileExtension(), QLatin1String(e.extension));
        EXPECT_EQ(accessor->getFileTypeId(), QLatin1String(e.typeId));
        EXPECT_TRUE(accessor->getFileBoxDescription().startsWith(QString::fromLatin1(e.extension).toUpper()));
    }
}

// --- damaged and foreign input ------------------------------------------------------------------

struct BadInputCase {
    const char *name;
    PaletteFormat format;
    const char *key; // the text the error starts with
    // False means that no file is written, so opening fails. This differs from an existing file
    // with no bytes, for which the table expects another error.
    bool fileExists;
    QByteArray bytes;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const BadInputCase &c, std::ostream *out)
{
    *out << c.name;
}

class PaletteBadInputTest : public PaletteFileTest, public ::testing::WithParamInterface<BadInputCase> {};

// The message must start with the text found under the case's key and must contain the path, so
// the user learns both the cause and the file. The same accessor then saves and loads a good file,
// which shows that a failure does not stick.
TEST_P(PaletteBadInputTest, FailsWithTheFormatsError)
{
    const BadInputCase &c = GetParam();
    if (c.fileExists)
        writeFile("bad", c.bytes);
    const auto accessor = makeAccessor(c.format);
    TRGBTable8 palette{};
    EXPECT_FALSE(accessor->loadFromFile(path("bad"), palette));
    const QString keyText = getTextValue(QString::fromLatin1(c.key));
    EXPECT_TRUE(accessor->lastError().startsWith(keyText)) << accessor->lastError().toStdString();
    EXPECT_TRUE(accessor->lastError().contains(path("bad")));
    // The next successful load empties the error.
    ASSERT_TRUE(accessor->saveToFile(path("good"), rampPalette()));
    ASSERT_TRUE(accessor->loadFromFile(path("good"), palette));
    EXPECT_TRUE(accessor->lastError().isEmpty());
}

// The raw formats are recognised by size alone, so 768 and 512 bytes are each refused by the other
// format. Literals with zero bytes need an explicit length. MsEntriesCutShort announces 16 entries
// and holds 15; MsHugeCountCutShort announces 65535 and holds 25. Text headers must match exactly,
// so a trailing blank or lower case is refused. A text file without any colour line has no palette
// data, whereas a colour line that ends before its third number counts as a read error.
const BadInputCase badInputCases[] = {
    {"RgbMissing", RGB, "STRING_CONST.003B", false, {}},
    {"RgbOneByteTooLong", RGB, "STRING_CONST.003C", true, QByteArray(769, '\0')},
    {"RgbGiven555File", RGB, "STRING_CONST.003C", true, QByteArray(512, '\0')},
    {"RgbEmpty", RGB, "STRING_CONST.003C", true, QByteArray()},
    {"Rgb555Missing", RGB555, "STRING_CONST.003B", false, {}},
    {"Rgb555GivenRgbFile", RGB555, "STRING_CONST.003C", true, QByteArray(768, '\0')},
    {"Rgb555Truncated", RGB555, "STRING_CONST.003C", true, QByteArray(511, '\0')},
    {"MsMissing", MS, "STRING_CONST.003B", false, {}},
    {"MsShorterThanHeader", MS, "STRING_CONST.003C", true, QByteArray("RIFF\x10\x04\0\0PAL ", 12)},
    {"MsNotAPalette", MS, "STRING_CONST.003C", true, QByteArray("RIFF\x10\x04\0\0WAVEdata\x04\x04\0\0\0\x03\0\x01", 24)},
    {"MsEntriesCutShort", MS, "STRING_CONST.003B", true,
     QByteArray("RIFF\x10\x04\0\0PAL data\x04\x04\0\0\0\x03\x10\0", 24) + QByteArray(4 * 15, '\x7f')},
    {"MsHugeCountCutShort", MS, "STRING_CONST.003B", true,
     QByteArray("RIFF\xff\xff\xff\xffPAL data\xff\xff\xff\xff\0\x03\xff\xff", 24) + QByteArray(100, '\x7f')},
    {"GimpMissing", GIMP, "STRING_CONST.001A", false, {}},
    {"GimpEmpty", GIMP, "STRING_CONST.noPaletteData", true, QByteArray()},
    {"GimpHeaderOnly", GIMP, "STRING_CONST.noPaletteData", true, QByteArray("GIMP Palette\r\n")},
    {"GimpHeaderWithBlank", GIMP, "STRING_CONST.noPaletteData", true, QByteArray("GIMP Palette \n1 2 3\n")},
    {"GimpLowerCase", GIMP, "STRING_CONST.noPaletteData", true, QByteArray("gimp palette\n1 2 3\n")},
    {"GimpBinary", GIMP, "STRING_CONST.noPaletteData", true, QByteArray(768, '\xff')},
    {"JascMissing", JASC, "STRING_CONST.001A", false, {}},
    {"JascOneLine", JASC, "STRING_CONST.noPaletteData", true, QByteArray("JASC-PAL\r\n")},
    {"JascTwoLines", JASC, "STRING_CONST.noPaletteData", true, QByteArray("JASC-PAL\r\n0100\r\n")},
    {"JascThreeLines", JASC, "STRING_CONST.noPaletteData", true, QByteArray("JASC-PAL\r\n0100\r\n1\r\n")},
    {"JascWrongHeader", JASC, "STRING_CONST.noPaletteData", true, QByteArray("GIMP Palette\r\n0100\r\n1\r\n1 2 3\r\n")},
    // Cut in the middle of a colour line: damaged, not a colour with black for what is missing.
    {"GimpCutAfterGreen", GIMP, "STRING_CONST.003B", true, QByteArray("GIMP Palette\n1 2 3\n128 128 ")},
    {"GimpCutBeforeGreen", GIMP, "STRING_CONST.003B", true, QByteArray("GIMP Palette\n1 2 3\n128\t")},
    {"JascCutAfterGreen", JASC, "STRING_CONST.003B", true, QByteArray("JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n128 128")},
    {"JascCutAfterRed", JASC, "STRING_CONST.003B", true, QByteArray("JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n128")},
    {"JascCutLineInTheMiddle", JASC, "STRING_CONST.003B", true,
     QByteArray("JASC-PAL\r\n0100\r\n3\r\n1 2 3\r\n4 5 \t\r\n7 8 9\r\n")},
};

INSTANTIATE_TEST_SUITE_P(BadInput, PaletteBadInputTest, ::testing::ValuesIn(badInputCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PaletteFileTest, RiffPaletteReadsAtMost256Entries)
{
    // 300 entries announced and present: the first 256 are the palette, the rest is ignored.
    QByteArray bytes = hex("52494646" "C0040000" "50414C20" "64617461" "B4040000" "0003" "2C01");
    // char + QByteArray gives one four-byte entry: red from the index, then 0x11, 0x22 and the
    // flags 1. The header agrees: the count 2C 01 is 300, the data size 4 + 1200 = 1204 is 0x04B4,
    // and the RIFF size 1216 is 0x04C0.
    for (int i = 0; i < 300; ++i)
        bytes += static_cast<char>(i & 255) + QByteArray("\x11\x22\x01", 3);
    writeFile("big.pal", bytes);
    TMSPaletteFileAccessor accessor;
    TRGBTable8 palette{};
    ASSERT_TRUE(accessor.loadFromFile(path("big.pal"), palette)) << accessor.lastError().toStdString();
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(palette[i], rgb(i, 0x11, 0x22)) << i;

    // A short palette leaves the rest black with zero flags.
    QByteArray small = hex("52494646" "50000000" "50414C20" "64617461" "44000000" "0003" "1000");
    // Sixteen entries make a data size of 4 + 64 = 68 = 0x44 and a RIFF size of 80 = 0x50,
    // matching the header above.
    for (int i = 0; i < 16; ++i)
        small += QByteArray("\x05\x06\x07\x08", 4);
    writeFile("small.pal", small);
    // Fills colours and flags with 1 first, so the zeros expected from entry 16 on can only come
    // from the load.
    palette.fill(rgb(1, 1, 1, 1));
    ASSERT_TRUE(accessor.loadFromFile(path("small.pal"), palette));
    for (int i = 0; i < 256; ++i) {
        // The file's flags are 8 while rgb(5, 6, 7) has padder 0, so this line and the next can
        // both hold only if == leaves the padder out. That is why the padder has its own check.
        EXPECT_EQ(palette[i], i < 16 ? rgb(5, 6, 7) : rgb(0, 0, 0)) << i;
        EXPECT_EQ(palette[i].padder, i < 16 ? 8 : 0) << i;
    }
}

// --- text formats -------------------------------------------------------------------------------

// Which lines of a text palette are colour lines.
TEST_F(PaletteFileTest, TextColourLines)
{
    struct LineCase {
        const char *line;
        bool isColour;
        TRGBTableEntry colour;
    };
    // The first number decides: with a minus sign, a prefix or a letter in front, the line is
    // skipped. Green and blue are lenient: 300 would keep 300 - 256 = 44, -1 becomes 255, and
    // 99999999999 reads as 0 because it does not fit, though its low byte would be 255. Several
    // spaces separate like one, but two tabs enclose an empty field that reads as 0.
    const LineCase cases[] = {
        {"0 0 0 Black", true, rgb(0, 0, 0)},
        {"255\t255\t255\tWhite", true, rgb(255, 255, 255)},
        {"255   128  0", true, rgb(255, 128, 0)},
        // Right-aligned numbers as other programs write them.
        {"  0   0   0\tUntitled", true, rgb(0, 0, 0)},
        {" 12  34  56\tUntitled", true, rgb(12, 34, 56)},
        {"+5 7 9", true, rgb(5, 7, 9)},
        // Values keep their low eight bits; unreadable green and blue read as 0.
        {"300 -1 x", true, rgb(44, 255, 0)},
        {"7 2147483648 99999999999", true, rgb(7, 0, 0)},
        {"7\t\t9", true, rgb(7, 0, 9)},
        {"-1 5 5", false, {}},
        {"x 1 2", false, {}},
        {"", false, {}},
        {"Name: 1 2 3", false, {}},
        {"Columns: 16", false, {}},
        {"# 1 2 3", false, {}},
        {"#1 2 3", false, {}},
        {"$10 1 1", false, {}},
        {"0x10 1 1", false, {}},
        {"1e2 1 1", false, {}},
    };
    TGimpPaletteFileAccessor gimp;
    TJascPaletteFileAccessor jasc;
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.line);
        // The line, then a marker colour that lands right after it when it is a colour line.
        const QByteArray body = QByteArray(c.line) + "\n9 8 7\n";
        for (int pass = 0; pass < 2; ++pass) {
            // The cast gives both branches the base type; the two accessor classes have no common
            // type of their own for the conditional. Both accessors are reused for all lines, so a
            // result carried over from an earlier load would show.
            TPaletteFileAccessor &accessor = pass == 0 ? static_cast<TPaletteFileAccessor &>(gimp) : jasc;
            // The JASC header takes three lines, so its "2" is not tried as a colour. The count
            // stays 2 even when the tested line is skipped and one colour remains, and such a file
            // must still load.
            writeFile("t", (pass == 0 ? QByteArray("GIMP Palette\n") : QByteArray("JASC-PAL\n0100\n2\n")) + body);
            TRGBTable8 palette{};
            ASSERT_TRUE(accessor.loadFromFile(path("t"), palette)) << accessor.lastError().toStdString();
            if (c.isColour) {
                EXPECT_EQ(palette[0], c.colour);
                EXPECT_EQ(palette[1], rgb(9, 8, 7));
            } else {
                // A skipped line uses up no entry: the marker moves to index 0 and index 1 stays
                // black.
                EXPECT_EQ(palette[0], rgb(9, 8, 7));
                EXPECT_EQ(palette[1], rgb(0, 0, 0));
            }
        }
    }
}

TEST_F(PaletteFileTest, TextLineBreaksEncodingsAndLength)
{
    struct EncodingCase {
        const char *name;
        QByteArray bytes;
    };
    const QString text = QStringLiteral("JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n4 5 6\r\n");
    // Each array starts with its byte order mark. The loop then adds every character in both
    // orders: J, 0x4A, becomes 4A 00 in the first and 00 4A in the second.
    QByteArray utf16le("\xff\xfe", 2);
    QByteArray utf16be("\xfe\xff", 2);
    for (const QChar c : text) {
        utf16le += static_cast<char>(c.unicode() & 0xFF);
        utf16le += static_cast<char>(c.unicode() >> 8);
        utf16be += static_cast<char>(c.unicode() >> 8);
        utf16be += static_cast<char>(c.unicode() & 0xFF);
    }
    // All six files must give the same two colours. The LF case also ends without a line break, so
    // the last line has to count without one.
    const EncodingCase cases[] = {
        {"CR LF", text.toLatin1()},
        {"LF", QByteArray("JASC-PAL\n0100\n2\n1 2 3\n4 5 6")},
        {"CR", QByteArray("JASC-PAL\r0100\r2\r1 2 3\r4 5 6\r")},
        {"UTF-8 mark", QByteArray("\xef\xbb\xbf") + text.toLatin1()},
        {"UTF-16 LE", utf16le},
        {"UTF-16 BE", utf16be},
    };
    TJascPaletteFileAccessor accessor;
    for (const EncodingCase &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("enc", c.bytes);
        TRGBTable8 palette{};
        ASSERT_TRUE(accessor.loadFromFile(path("enc"), palette)) << accessor.lastError().toStdString();
        EXPECT_EQ(palette[0], rgb(1, 2, 3));
        EXPECT_EQ(palette[1], rgb(4, 5, 6));
    }

    // A name in Windows-1252 does not disturb the colours; more than 256 colour lines fill 256.
    QByteArray many("GIMP Palette\nName: Caf\xe9\n");
    for (int i = 0; i < 300; ++i)
        many += QByteArray::number(i) + " 1 2\n";
    writeFile("many.gpl", many);
    TGimpPaletteFileAccessor gimp;
    TRGBTable8 palette{};
    ASSERT_TRUE(gimp.loadFromFile(path("many.gpl"), palette));
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(palette[i], rgb(i, 1, 2)) << i;
}

// The text writers leave out a trailing run of black entries only.
TEST_F(PaletteFileTest, TextWritersDropOnlyATrailingBlackRun)
{
    struct RunCase {
        const char *name;
        std::function<TRGBTable8()> palette;
        // The number of colour lines expected in the file, without the header lines.
        int colourLines;
    };
    const RunCase cases[] = {
        {"16 colours then black",
         [] {
             TRGBTable8 p{};
             for (int i = 0; i < 16; ++i)
                 p[i] = rgb(i + 1, 2 * i, 3);
             return p;
         },
         16},
        {"last two differ", [] { return rampPalette(); }, 256},
        {"16 colours then white",
         [] {
             // White repeats to the end just as black does in the case before, but must be written
             // in full: the reader fills absent entries with black, so dropped white would not
             // come back.
             TRGBTable8 p{};
             p.fill(rgb(255, 255, 255));
             for (int i = 0; i < 16; ++i)
                 p[i] = rgb(i + 1, 2 * i, 3);
             return p;
         },
         256},
        {"only the last entry black",
         [] {
             // One black entry at the end is not treated as a run: its neighbour differs, and all
             // 256 lines are written.
             TRGBTable8 p = rampPalette();
             p[254] = rgb(1, 1, 1);
             p[255] = rgb(0, 0, 0);
             return p;
         },
         256},
        // Still one colour line, or the file would not read back as a palette.
        {"all black", [] { return TRGBTable8{}; }, 1},
        {"all white",
         [] {
             TRGBTable8 p{};
             p.fill(rgb(255, 255, 255));
             return p;
         },
         256},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TRGBTable8 original = c.palette();
        TGimpPaletteFileAccessor gimp;
        TJascPaletteFileAccessor jasc;
        ASSERT_TRUE(gimp.saveToFile(path("p.gpl"), original));
        ASSERT_TRUE(jasc.saveToFile(path("p.pal"), original));
        // Splitting at the line feed keeps the carriage return on each piece, which the checks
        // below use to prove the CR LF endings.
        const QList<QByteArray> gimpLines = readFile("p.gpl").split('\n');
        const QList<QByteArray> jascLines = readFile("p.pal").split('\n');
        // Every line ends in CR LF, so the split leaves one empty piece at the end.
        EXPECT_EQ(gimpLines.size(), 1 + c.colourLines + 1);
        // The three header lines are the signature, the version and the count. For 16 colours this
        // makes 3 + 16 + 1 = 20 pieces, and the third is "16" with its carriage return.
        EXPECT_EQ(jascLines.size(), 3 + c.colourLines + 1);
        EXPECT_EQ(jascLines.value(2), QByteArray::number(c.colourLines) + "\r");
        for (const QByteArray &line : gimpLines.mid(0, gimpLines.size() - 1))
            EXPECT_TRUE(line.endsWith('\r'));

        TRGBTable8 loaded{};
        ASSERT_TRUE(gimp.loadFromFile(path("p.gpl"), loaded)) << gimp.lastError().toStdString();
        // Shortening the file must lose nothing: the entries left out have to come back as black
        // with a zero padder.
        EXPECT_TRUE(samePalette(loaded, original));
        ASSERT_TRUE(jasc.loadFromFile(path("p.pal"), loaded)) << jasc.lastError().toStdString();
        EXPECT_TRUE(samePalette(loaded, original));
    }
}

// --- saving -------------------------------------------------------------------------------------

TEST_F(PaletteFileTest, AFailedSaveLeavesTheExistingFileAsItWas)
{
    // This content is no palette in any of the formats, so even a partly written new file could
    // not be mistaken for it.
    const QByteArray old("an older palette that must survive");
    for (const PaletteFormat format : {RGB, RGB555, MS, GIMP, JASC}) {
        SCOPED_TRACE(format);
        writeFile("keep.pal", old);
        const auto accessor = makeAccessor(format);
        bool saved = true;
        {
            // The inner block ends the limit before the checks, so it covers the save alone. The
            // smallest file of the five is 512 bytes, so every format runs into the 64.
            FileSizeLimit limit(64); // less than any palette file
            ASSERT_TRUE(limit.isActive());
            saved = accessor->saveToFile(path("keep.pal"), rampPalette());
        }
        EXPECT_FALSE(saved);
        EXPECT_TRUE(accessor->lastError().contains(path("keep.pal"))) << accessor->lastError().toStdString();
        EXPECT_EQ(readFile("keep.pal"), old);
        // The folder must hold just the old file, so a failed save may not leave a temporary or
        // partial file beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.pal")});

        // A folder that does not exist cannot take the file.
        EXPECT_FALSE(accessor->saveToFile(path("no/such/folder/x.pal"), rampPalette()));
        EXPECT_FALSE(accessor->lastError().isEmpty());
    }
}

// --- other programs -----------------------------------------------------------------------------

// Runs a Python snippet with Debian's interpreter and Pillow; the output is what it prints.
QByteArray runPython(const QString &script, const QStringList &args)
{
    // Callers compare the output or load the file that the script wrote, so a run that produced
    // nothing shows up there.
    QByteArray out;
    externalTools::runPillowScript(script, args, out);
    return out;
}

// Three bytes per entry without the padder, in lower-case hex, which is the form that Python's
// bytes.hex() prints. A full palette gives 1536 digits.
QByteArray paletteAsHex(const TRGBTable8 &palette, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        bytes += static_cast<char>(palette[i].red);
        bytes += static_cast<char>(palette[i].green);
        bytes += static_cast<char>(palette[i].blue);
    }
    return bytes.toHex();
}

// Pillow reads GIMP palettes and unpacks raw RGB and 5-5-5 words; it writes raw RGB.
TEST_F(PaletteFileTest, PillowReadsWhatWeWrite)
{
    const TRGBTable8 palette = rampPalette();
    TGimpPaletteFileAccessor gimp;
    ASSERT_TRUE(gimp.saveToFile(path("p.gpl"), palette));
    const QByteArray gimpOut = runPython(
        QStringLiteral("import sys\nfrom PIL import GimpPaletteFile\n"
                       "with open(sys.argv[1], 'rb') as f:\n"
                       "    data, mode = GimpPaletteFile.GimpPaletteFile(f).getpalette()\n"
                       "print(data.hex())\n"),
        {path("p.gpl")});
    // The printed line ends in a line break, which has to go before the comparison.
    EXPECT_EQ(gimpOut.trimmed(), paletteAsHex(palette, 256));

    TRGBPaletteFileAccessor raw;
    ASSERT_TRUE(raw.saveToFile(path("raw.pal"), palette));
    TRGB555PaletteFileAccessor words;
    ASSERT_TRUE(words.saveToFile(path("555.pal"), palette));
    // One run unpacks both files, so the output has one line for each in argument order: the
    // 24-bit palette first, then the 15-bit words.
    const QByteArray rawOut = runPython(
        QStringLiteral("import sys\nfrom PIL import Image\n"
                       "for name, mode in ((sys.argv[1], 'RGB'), (sys.argv[2], 'RGB;15')):\n"
                       "    with open(name, 'rb') as f:\n"
                       "        print(Image.frombytes('RGB', (256, 1), f.read(), 'raw', mode).tobytes().hex())\n"),
        {path("raw.pal"), path("555.pal")});
    const QList<QByteArray> lines = rawOut.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], paletteAsHex(palette, 256));
    // The 5-5-5 file is compared with our own reading of it, as the original's low bits are gone.
    // This also requires both readers to widen five bits alike, for example 16 to 131.
    TRGBTable8 reduced{};
    ASSERT_TRUE(words.loadFromFile(path("555.pal"), reduced));
    EXPECT_EQ(lines[1], paletteAsHex(reduced, 256));
}

TEST_F(PaletteFileTest, WeReadWhatOtherProgramsWrite)
{
    // ImageMagick writes a 256 x 1 image as raw RGB samples: a raw palette.
    if (!QFile::exists(QStringLiteral("/usr/bin/convert")))
        FAIL() << "/usr/bin/convert is missing: install the Debian package imagemagick";
    QProcess convert;
    convert.start(QStringLiteral("/usr/bin/convert"),
                  {QStringLiteral("-size"), QStringLiteral("256x1"), QStringLiteral("gradient:#FF0000-#0000FF"),
                   QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgb:") + path("im.pal")});
    // Waits up to two minutes. It also returns false when the program could not be started, so the
    // exit code is looked at only after a finished run.
    ASSERT_TRUE(convert.waitForFinished(120000));
    ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
    TRGBPaletteFileAccessor raw;
    TRGBTable8 palette{};
    ASSERT_TRUE(raw.loadFromFile(path("im.pal"), palette)) << raw.lastError().toStdString();
    EXPECT_EQ(palette[0], rgb(255, 0, 0));
    EXPECT_EQ(palette[255], rgb(0, 0, 255));
    // The shades in between depend on the other program's rounding, so only their order is
    // checked: red must not rise from one entry to the next.
    for (int i = 1; i < 256; ++i)
        EXPECT_LE(palette[i].red, palette[i - 1].red) << i;

    // Pillow writes raw RGB as well; GIMP palettes as GIMP writes them come from the seed corpus.
    runPython(QStringLiteral("import sys\nfrom PIL import Image\n"
                             "im = Image.new('RGB', (256, 1))\n"
                             "im.putdata([(i, 255 - i, i // 2) for i in range(256)])\n"
                             "open(sys.argv[1], 'wb').write(im.tobytes())\n"),
              {path("pil.pal")});
    // The script's i // 2 and the i / 2 below round alike for these values, so entry 255 is (255,
    // 0, 127) on both sides.
    ASSERT_TRUE(raw.loadFromFile(path("pil.pal"), palette)) << raw.lastError().toStdString();
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(palette[i], rgb(i, 255 - i, i / 2)) << i;

    // The folder of this file is a string macro from the build, joined to the rest at compile
    // time. The first four entries are enough to show that its header lines were skipped and the
    // colours start at index 0.
    TGimpPaletteFileAccessor gimp;
    ASSERT_TRUE(gimp.loadFromFile(QStringLiteral(KARVELLO_TEST_DATA_DIR "/fileio/palette-gimp.gpl"), palette))
        << gimp.lastError().toStdString();
    EXPECT_EQ(palette[0], rgb(0, 0, 0));
    EXPECT_EQ(palette[1], rgb(255, 255, 255));
    EXPECT_EQ(palette[2], rgb(255, 0, 0));
    EXPECT_EQ(palette[3], rgb(12, 34, 56));
}

} // namespace
