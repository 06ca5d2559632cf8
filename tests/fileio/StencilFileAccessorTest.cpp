/*
 * Checks that the two accessors write their files byte for byte, read them back unchanged and
 * refuse bad input with the right text. A stencil is a bare 256-byte table whose outcome arrives
 * in a string the caller passes, while a selection is a one-bit bitmap whose outcome is a bool
 * plus lastError(). Round trips alone would miss a mistake made the same way in saving and
 * loading, so buildBmp() assembles bitmaps without the accessor as an independent reference. The
 * fixture gives each test its own folder and fills the text table, from which the expected
 * messages are looked up.
 */
#include <gtest/gtest.h>

#include "core/BooleanMap.h"
#include "core/TextTable.h"
#include "fileio/StencilFileAccessor.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstring>
#include <ostream>
#include <vector>

// GoogleTest finds this by argument-dependent lookup, so it stays in the global namespace with
// QString; inside the unnamed namespace below it would not be found that way.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Appends the low 16 bits, low byte first, whatever the byte order of the host: 40 becomes 28 00
// in hex.
void put16(QByteArray &b, uint32_t v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

// Low half first, so 62 becomes 3E 00 00 00. Negative sizes arrive here as their two's complement:
// -2 is stored as FE FF FF FF.
void put32(QByteArray &b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A Windows bitmap written field by field: rows given top to bottom, each already padded.
struct TBmpSpec {
    int32_t width = 0;
    int32_t height = 0; // negative: rows stored top-down
    uint16_t bitCount = 1;
    uint16_t planes = 1;
    uint32_t compression = 0;
    std::vector<QByteArray> rows;
    uint32_t palette0 = 0x00FFFFFF; // white first: the colours must not matter
    uint32_t palette1 = 0x00000000;
};

// Nothing is validated or corrected, so a spec may contradict itself; the refusal cases depend on
// that. Only the file size and image size fields follow from the rows actually given.
QByteArray buildBmp(const TBmpSpec &spec)
{
    QByteArray pixels;
    // A positive height means the bottom row comes first in the file, so the rows are reversed;
    // callers can list them top to bottom in both cases.
    if (spec.height < 0)
        for (const QByteArray &row : spec.rows)
            pixels += row;
    else
        for (auto it = spec.rows.rbegin(); it != spec.rows.rend(); ++it)
            pixels += *it;
    // 14 bytes of file header, 40 of info header and 8 for two palette entries, so pixels start at
    // byte 62. The two-entry palette is written for every bit count.
    const uint32_t offset = 14 + 40 + 8;
    QByteArray bytes("BM");
    put32(bytes, offset + uint32_t(pixels.size()));
    put32(bytes, 0);
    put32(bytes, offset);
    put32(bytes, 40);
    put32(bytes, uint32_t(spec.width));
    put32(bytes, uint32_t(spec.height));
    put16(bytes, spec.planes);
    put16(bytes, spec.bitCount);
    put32(bytes, spec.compression);
    put32(bytes, uint32_t(pixels.size()));
    put32(bytes, 0);
    put32(bytes, 0);
    put32(bytes, 2);
    put32(bytes, 0);
    put32(bytes, spec.palette0);
    put32(bytes, spec.palette1);
    return bytes + pixels;
}

// 3 x 2: row 0 ".#.", row 1 "#.#" (a set bit is a selected pixel).
TBmpSpec smallSpec()
{
    // The highest bit is the leftmost pixel: 0x40 is 0100 0000 and sets x = 1, 0xA0 is 1010 0000
    // and sets x = 0 and x = 2.
    TBmpSpec spec;
    spec.width = 3;
    spec.height = 2;
    // The explicit length of 4 is needed because the rows contain zero bytes; without it the array
    // would end after the first byte.
    spec.rows = {QByteArray("\x40\x00\x00\x00", 4), QByteArray("\xA0\x00\x00\x00", 4)};
    return spec;
}

class StencilSelectionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without a
        // folder.
        ASSERT_TRUE(FFolder.isValid());
        initializeTextTable();
    }

    QString path(const QString &name) const { return FFolder.path() + "/" + name; }
    void writeBytes(const QString &name, const QByteArray &bytes) const
    {
        // The file is closed when the helper returns, so the bytes are on disk before an accessor
        // opens it. The assertions leave only this helper, not the calling test.
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QByteArray readBytes(const QString &name) const
    {
        QFile file(path(name));
        // The marker keeps a file that cannot be opened apart from an empty one when contents are
        // compared.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Sets about half the pixels at random. The generator gets no fixed seed, so a failing pattern
    // may not come back on the next run.
    static std::unique_ptr<TBooleanMap> randomMap(int32_t width, int32_t height)
    {
        auto map = std::make_unique<TBooleanMap>();
        EXPECT_TRUE(map->resize(width, height, false));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (QRandomGenerator::global()->bounded(2))
                    map->setValue(x, y);
        return map;
    }

    QTemporaryDir FFolder;
};

TEST_F(StencilSelectionFixture, StencilRoundTripKeepsEveryByte)
{
    uint8_t table[256];
    // Entries 0, 3, 6 and so on are 1 and the others 0.
    for (int i = 0; i < 256; ++i)
        table[i] = uint8_t(i % 3 == 0 ? 1 : 0);
    table[255] = 7; // stored and read as it is
    TStencilFileAccessor accessor;
    // Starting with a text proves that success empties the string rather than leaving it as it
    // was.
    QString error = "not cleared";
    accessor.save(table, path("a.stn"), error);
    ASSERT_EQ(error, QString());
    EXPECT_EQ(readBytes("a.stn"), QByteArray(reinterpret_cast<const char *>(table), 256));

    uint8_t loaded[256];
    // 0xEE occurs nowhere in the table, so a byte the load leaves out shows up in the comparison.
    std::memset(loaded, 0xEE, sizeof loaded);
    error = "not cleared";
    accessor.load(loaded, path("a.stn"), error);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(std::memcmp(loaded, table, 256), 0);
}

TEST_F(StencilSelectionFixture, StencilLoadRefusesWrongFilesAndKeepsTheTable)
{
    struct Case {
        const char *what;
        int size; // -1: no file
        const char *key;
    };
    const std::vector<Case> cases = {{"empty", 0, "STRING_CONST.003F"},
                                     {"255 bytes", 255, "STRING_CONST.003F"},
                                     {"257 bytes", 257, "STRING_CONST.003F"},
                                     {"missing", -1, "STRING_CONST.003B"}};
    TStencilFileAccessor accessor;
    for (const Case &c : cases) {
        // The size makes the name unique; the missing case asks for s-1.stn, which is never
        // written.
        const QString name = QString("s%1.stn").arg(c.size);
        if (c.size >= 0)
            writeBytes(name, QByteArray(c.size, '\1'));
        uint8_t table[256];
        // Differs from the file's filler byte 1, so a partial copy would show at the first or last
        // entry.
        std::memset(table, 0x55, sizeof table);
        QString error;
        accessor.load(table, path(name), error);
        EXPECT_EQ(error, getTextValue(c.key)) << c.what;
        EXPECT_EQ(table[0], 0x55) << c.what;
        EXPECT_EQ(table[255], 0x55) << c.what;
    }
}

TEST_F(StencilSelectionFixture, StencilSaveFailureReportsAndKeepsOldFile)
{
    uint8_t table[256] = {};
    TStencilFileAccessor accessor;
    QString error;
    accessor.save(table, path("no/folder/x.stn"), error);
    EXPECT_EQ(error, getTextValue("STRING_CONST.0041"));

    // A save onto a name that is a folder fails and leaves the folder alone.
    ASSERT_TRUE(QDir().mkpath(path("taken.stn")));
    accessor.save(table, path("taken.stn"), error);
    EXPECT_EQ(error, getTextValue("STRING_CONST.0041"));
    EXPECT_TRUE(QFileInfo(path("taken.stn")).isDir());
}

TEST_F(StencilSelectionFixture, SelectionRoundTripForAwkwardWidths)
{
    // The widths lie on both sides of the byte and 32-bit boundaries where row padding changes.
    // Width 32 needs 4 bytes a row and width 33 needs 8, so with 5 rows the files have 82 and 102
    // bytes.
    for (const int32_t width : {1, 7, 8, 9, 31, 32, 33, 100}) {
        SCOPED_TRACE(width);
        const auto map = randomMap(width, 5);
        TSelectionFileAccessor saver;
        ASSERT_TRUE(saver.setSelection(map.get()));
        ASSERT_TRUE(saver.saveToFile(path("r.sel"))) << saver.lastError().toStdString();
        // Rows padded to 4 bytes after the 62 bytes of headers and colour table.
        EXPECT_EQ(readBytes("r.sel").size(), 62 + (width + 31) / 32 * 4 * 5);

        // A fresh accessor makes sure that the compared map comes from the file and not from the
        // saver.
        TSelectionFileAccessor loader;
        ASSERT_TRUE(loader.loadFromFile(path("r.sel"))) << loader.lastError().toStdString();
        ASSERT_NE(loader.selection(), nullptr);
        EXPECT_EQ(loader.selection()->width(), width);
        EXPECT_EQ(loader.selection()->height(), 5);
        EXPECT_TRUE(loader.selection()->equalsOther(*map));
        EXPECT_EQ(loader.lastError(), QString());
    }
}

TEST_F(StencilSelectionFixture, SelectionSavedBytesMatchHandWrittenBitmap)
{
    TBooleanMap map;
    ASSERT_TRUE(map.resize(3, 2, false));
    map.fill(); // sets the spare bits of every row too ...
    map.clearValue(0, 0);
    map.clearValue(2, 0);
    map.clearValue(1, 1); // ... while the pixels are back to ".#." / "#.#"
    TSelectionFileAccessor accessor;
    ASSERT_TRUE(accessor.setSelection(&map));
    ASSERT_TRUE(accessor.saveToFile(path("h.sel")));
    // Saving writes black as entry 0 and white as entry 1, the reverse of the defaults in
    // TBmpSpec, so both entries are swapped here.
    TBmpSpec expected = smallSpec();
    expected.palette0 = 0x00000000;
    expected.palette1 = 0x00FFFFFF;
    // Hex text makes a differing byte readable in the failure message.
    EXPECT_EQ(readBytes("h.sel").toHex().toStdString(), buildBmp(expected).toHex().toStdString());
}

TEST_F(StencilSelectionFixture, SelectionLoadsHandWrittenBitmaps)
{
    // Both specs list the same rows, but the file holds them in opposite order: A0 before 40 for
    // height 2, 40 before A0 for height -2. The loaded map must be the same.
    TBmpSpec topDown = smallSpec();
    topDown.height = -2;
    for (const TBmpSpec &spec : {smallSpec(), topDown}) {
        SCOPED_TRACE(spec.height);
        writeBytes("h.sel", buildBmp(spec));
        TSelectionFileAccessor accessor;
        ASSERT_TRUE(accessor.loadFromFile(path("h.sel"))) << accessor.lastError().toStdString();
        const TBooleanMap &map = *accessor.selection();
        ASSERT_EQ(map.width(), 3);
        ASSERT_EQ(map.height(), 2);
        const bool expected[2][3] = {{false, true, false}, {true, false, true}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(map.getValue(x, y), expected[y][x]) << x << "," << y;
    }
}

// Every refusal gives a text of the text table: a bitmap of another depth cannot be used, one too
// large says so, and anything damaged is not a valid selection file.
TEST_F(StencilSelectionFixture, SelectionLoadRefusesDamagedOrUnsuitableFiles)
{
    // The message contains the path, so each case below has to use the name bad.sel.
    const QString invalid =
        getTextValueWithArgs("STRING_CONST.fileio.error.invalidSelectionFile", {path("bad.sel")});
    const QString tooLarge = getTextValueWithArgs("STRING_CONST.imageio.error.tooLarge", {"32768"});
    struct Case {
        const char *what;
        QByteArray bytes;
        QString expectedError;
    };
    const QByteArray good = buildBmp(smallSpec());
    // Applies one change to a fresh good spec, so a case differs from a loadable file only in what
    // its lambda touches.
    auto withSpec = [](auto change) {
        TBmpSpec spec = smallSpec();
        change(spec);
        return buildBmp(spec);
    };
    // Byte 10 is the low byte of the data offset. It goes from 62 to 240, while the whole file has
    // only 70 bytes.
    QByteArray farOffset = good;
    farOffset[10] = char(0xF0);
    // Byte 14 is the low byte of the info header size, which changes from 40 to 20.
    QByteArray oddHeader = good;
    oddHeader[14] = 20;
    // The oversized cases carry just 8 bytes of pixels and still expect the size message, so the
    // side limit has to be checked before the amount of data. A side of exactly 32768 passes that
    // limit and fails for lack of data instead.
    const std::vector<Case> cases = {
        {"24 bits per pixel",
         withSpec([](TBmpSpec &s) {
             s.bitCount = 24;
             // Three pixels of 3 bytes take 9, padded to 12, so the data fits the depth and the
             // depth alone is the reason for refusal.
             s.rows = {QByteArray(12, '\0'), QByteArray(12, '\0')};
         }),
         getTextValue("STRING_CONST.018E")},
        {"8 bits per pixel", withSpec([](TBmpSpec &s) { s.bitCount = 8; }), getTextValue("STRING_CONST.018E")},
        {"empty file", QByteArray(), invalid},
        {"garbage", QByteArray(200, 'q'), invalid},
        {"header cut", good.left(30), invalid},
        {"last data byte missing", good.left(good.size() - 1), invalid},
        {"data offset beyond the file", farOffset, invalid},
        {"unknown header size", oddHeader, invalid},
        {"wider than 32768", withSpec([](TBmpSpec &s) { s.width = 32769; }), tooLarge},
        {"taller than 32768", withSpec([](TBmpSpec &s) { s.height = -40000; }), tooLarge},
        {"huge size, little data", withSpec([](TBmpSpec &s) { s.width = s.height = 32768; }), invalid},
        {"zero height", withSpec([](TBmpSpec &s) { s.height = 0; }), invalid},
        {"negative width", withSpec([](TBmpSpec &s) { s.width = -3; }), invalid},
        {"two planes", withSpec([](TBmpSpec &s) { s.planes = 2; }), invalid},
        {"3 bits per pixel", withSpec([](TBmpSpec &s) { s.bitCount = 3; }), invalid},
        {"compressed", withSpec([](TBmpSpec &s) { s.compression = 1; }), invalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes("bad.sel", c.bytes);
        TSelectionFileAccessor accessor;
        // With a selection set beforehand, the null check after the load shows that a failed load
        // does not leave the earlier one in place.
        TBooleanMap previous;
        ASSERT_TRUE(accessor.setSelection(&previous));
        EXPECT_FALSE(accessor.loadFromFile(path("bad.sel")));
        EXPECT_EQ(accessor.selection(), nullptr);
        EXPECT_EQ(accessor.lastError(), c.expectedError);
    }
    TSelectionFileAccessor accessor;
    EXPECT_FALSE(accessor.loadFromFile(path("missing.sel")));
    EXPECT_EQ(accessor.lastError(), getTextValue("STRING_CONST.001A") + " [" + path("missing.sel") + "]");
}

TEST_F(StencilSelectionFixture, SelectionSaveWithoutSelectionOrToBadPlace)
{
    // Without a selection the save must stop before it creates a file, hence the check that none
    // exists.
    TSelectionFileAccessor accessor;
    EXPECT_EQ(accessor.getFileExtension(), "sel");
    EXPECT_FALSE(accessor.saveToFile(path("none.sel")));
    EXPECT_EQ(accessor.lastError(), getTextValue("STRING_CONST.028D"));
    EXPECT_FALSE(QFile::exists(path("none.sel")));

    TBooleanMap map;
    ASSERT_TRUE(accessor.setSelection(&map));
    // The parent folder does not exist, so the message names the path; afterwards selection() has
    // to answer null as it does after a failed load.
    EXPECT_FALSE(accessor.saveToFile(path("no/folder/x.sel")));
    EXPECT_EQ(accessor.lastError(), getTextValue("STRING_CONST.001F") + " [" + path("no/folder/x.sel") + "]");
    EXPECT_EQ(accessor.selection(), nullptr);

    // The error text outlives the failed call until reset() empties it.
    accessor.reset();
    EXPECT_EQ(accessor.lastError(), QString());
}

} // namespace
