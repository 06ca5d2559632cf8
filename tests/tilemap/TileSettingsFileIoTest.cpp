/*
 * Checks how tile codes travel between a tile library and a file on disk, in both directions. Each
 * test builds a small library with chosen codes, saves or loads it in a temporary folder of its
 * own, then compares raw bytes or the codes read back. Success is an empty QString and failure a
 * non-empty one, so both are compared with QString(). The last two tests cover failures, which
 * must leave the library or the old file as it was.
 */
#include "tilemap/TileSettingsFileIo.h"

#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

class TileSettingsFileIoTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    // The empty tile plus tileCount - 1 tiles, with the given codes.
    static std::unique_ptr<TTileLibrary> makeLibrary(const std::vector<uint16_t> &codes)
    {
        // Tiles are added until the count equals the number of codes, so codes[i] belongs to tile
        // i, the empty tile at index 0 included. The loop can only grow the library, so pass at
        // least one code.
        auto library = std::make_unique<TTileLibrary>();
        library->initialize(2, 2, false);
        while (library->getTileCount() < int32_t(codes.size()))
            EXPECT_TRUE(library->addTile(std::make_unique<TTile>(2, 2, false)));
        for (size_t i = 0; i < codes.size(); ++i)
            library->getTile(int32_t(i))->setCode(codes[i]);
        return library;
    }

    // Reads one code for each tile, so comparing the result with an expected list checks the tile
    // count too.
    static std::vector<uint16_t> codesOf(const ITileLibrary &library)
    {
        std::vector<uint16_t> codes;
        for (int32_t i = 0; i < library.getTileCount(); ++i)
            codes.push_back(library.getTile(i)->code());
        return codes;
    }

    QString path(const QString &name) const { return FDir.filePath(name); }

    // A failed ASSERT here leaves only this helper: the test is marked as failed but goes on. The
    // file is closed, and its bytes flushed, when the QFile goes out of scope.
    static void writeFile(const QString &fileName, const QByteArray &bytes)
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The marker text keeps a file that cannot be opened distinct from an empty one, which gives
    // an empty array.
    static QByteArray readFile(const QString &fileName)
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray("<missing>");
        return file.readAll();
    }

    // GoogleTest builds a new fixture for each test, so no test sees another's files. The folder
    // is deleted together with this member.
    QTemporaryDir FDir;
};

// Codes 0, 7 and 0x1234: little-endian 16-bit values, index 0 first, nothing else.
const QByteArray threeCodes("\x00\x00\x07\x00\x34\x12", 6);

TEST_F(TileSettingsFileIoTest, WritesTheLayoutByteForByte)
{
    const auto library = makeLibrary({0, 7, 0x1234});
    ASSERT_EQ(TBaseTileSettingsFileIo().saveToFile(path("codes.tls"), *library), QString());
    EXPECT_EQ(readFile(path("codes.tls")), threeCodes);

    // Overwriting a longer file leaves nothing of it behind.
    writeFile(path("long.tls"), QByteArray(40, '\x55'));
    // The old file has 40 bytes and the new content 6, so 34 leftover bytes would show in the
    // comparison.
    ASSERT_EQ(TBaseTileSettingsFileIo().saveToFile(path("long.tls"), *library), QString());
    EXPECT_EQ(readFile(path("long.tls")), threeCodes);

    // Zero codes are written out and not skipped: two tiles give 2 * 2 = 4 bytes.
    const auto zeros = makeLibrary({0, 0});
    ASSERT_EQ(TBaseTileSettingsFileIo().saveToFile(path("zeros.tls"), *zeros), QString());
    EXPECT_EQ(readFile(path("zeros.tls")), QByteArray(4, '\0'));
}

TEST_F(TileSettingsFileIoTest, ReadsCodesByPosition)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        std::vector<uint16_t> expected;
    };
    // With three tiles, ten bytes hold five codes and the last two are ignored. In the cut case 05
    // 00 gives 5, and the lone 09 is dropped, not read as code 9. None of these lengths counts as
    // an error.
    const Case cases[] = {
        {"exact", threeCodes, {0, 7, 0x1234}},
        {"longer than the library", threeCodes + QByteArray("\xFF\xFF\x01\x02", 4), {0, 7, 0x1234}},
        {"high byte set", QByteArray("\xFF\xFF\x00\x80\x01\x00", 6), {0xFFFF, 0x8000, 1}},
        {"short: tiles past the end get 0", QByteArray("\x05\x00", 2), {5, 0, 0}},
        {"cut inside a code", QByteArray("\x05\x00\x09", 3), {5, 0, 0}},
        {"empty", QByteArray(), {0, 0, 0}},
    };
    for (const Case &c : cases) {
        // Opening with WriteOnly truncates the file, so a short case does not inherit bytes from
        // the longer one before it.
        writeFile(path("in.tls"), c.bytes);
        // Codes set before loading must not survive where the file gives none.
        const auto library = makeLibrary({11, 12, 13});
        EXPECT_EQ(TBaseTileSettingsFileIo().loadFromToFile(path("in.tls"), *library), QString()) << c.name;
        EXPECT_EQ(codesOf(*library), c.expected) << c.name;
    }
}

TEST_F(TileSettingsFileIoTest, RoundTrip)
{
    const auto saved = makeLibrary({0, 1, 0xBEEF, 0, 65535});
    ASSERT_EQ(TBaseTileSettingsFileIo().saveToFile(path("round.tls"), *saved), QString());
    // The library needs as many tiles as the saved one, since the file's codes go by position. The
    // 9 occurs nowhere in the saved codes, so a tile that was not loaded would show.
    const auto loaded = makeLibrary({9, 9, 9, 9, 9});
    ASSERT_EQ(TBaseTileSettingsFileIo().loadFromToFile(path("round.tls"), *loaded), QString());
    EXPECT_EQ(codesOf(*loaded), codesOf(*saved));
}

TEST_F(TileSettingsFileIoTest, MissingFilesGiveAnErrorAndChangeNothing)
{
    const auto library = makeLibrary({3, 4});
    EXPECT_NE(TBaseTileSettingsFileIo().loadFromToFile(path("absent.tls"), *library), QString());
    EXPECT_EQ(codesOf(*library), (std::vector<uint16_t>{3, 4}));

    // Saving does not create folders: the check on "no" proves that not even the first level was
    // made.
    const QString inMissingFolder = path("no/such/folder/codes.tls");
    EXPECT_NE(TBaseTileSettingsFileIo().saveToFile(inMissingFolder, *library), QString());
    EXPECT_FALSE(QFile::exists(inMissingFolder));
    EXPECT_FALSE(QDir(path("no")).exists());
}

TEST_F(TileSettingsFileIoTest, FullDiskKeepsTheOldFile)
{
    const QByteArray old("\x01\x00\x02\x00", 4);
    writeFile(path("codes.tls"), old);
    // 5000 codes need 10000 bytes, far above the limit of 16 set below, so the save has to fail
    // part way.
    std::vector<uint16_t> many(5000, 0x4242);
    const auto library = makeLibrary(many);
    QString error;
    {
        FileSizeLimit full(16);
        // Without a working limit the save would succeed and the test would say nothing about a
        // full disk.
        ASSERT_TRUE(full.isActive());
        error = TBaseTileSettingsFileIo().saveToFile(path("codes.tls"), *library);
    }
    EXPECT_NE(error, QString());
    // The old four bytes must survive, so the target may not be truncated before the new content
    // is written completely.
    EXPECT_EQ(readFile(path("codes.tls")), old);
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{"codes.tls"}) << "no temporary file is left";
}

} // namespace
