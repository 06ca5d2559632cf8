/*
 * Checks the readers and writers of three tile-map formats, two binary and one text, against files
 * in a temporary folder. Maps built cell by cell pass through saveToFile or loadFromFile, and the
 * outcome is compared as raw file bytes or as one packed number per cell. Failure cases look at
 * the returned flag, the message in lastError and whether the target map or the earlier file is
 * unchanged. The registry test depends on order: the factory must be set before a
 * TFileAccessorManager is constructed, and clearing it afterwards leaves that manager's formats in
 * place.
 */
#include "tilemap/TileMapFileAccessors.h"

#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "tilemap/TileMap.h"
#include "FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace {

// The tests fill this by position, so the field order matters: {2, 0, 65535, true, true} is column
// 2, row 0, index 65535, mirrored both ways.
struct TCell {
    int32_t x;
    int32_t y;
    int32_t tileIndex;
    bool mirrorX;
    bool mirrorY;
};

// Sets just the listed cells. The tests count on the others being index 0 without mirroring, as
// the zero bytes expected for cell (1, 0) of the simple map show. The caller owns the map.
std::unique_ptr<TTileMap> makeMap(int32_t width, int32_t height, const std::vector<TCell> &cells = {})
{
    auto map = std::make_unique<TTileMap>();
    // EXPECT rather than ASSERT, because a failing ASSERT returns void and would not compile in a
    // function with a return value.
    EXPECT_TRUE(map->resize(width, height));
    for (const TCell &cell : cells)
        map->setTile(cell.x, cell.y, cell.tileIndex, makeTileOrientation(cell.mirrorX, cell.mirrorY));
    return map;
}

// Every cell as index and both flags, row by row, so that a mismatch names its cell.
std::vector<uint32_t> cellsOf(const TTileMap &map)
{
    std::vector<uint32_t> cells;
    for (int32_t y = 0; y < map.height(); ++y)
        for (int32_t x = 0; x < map.width(); ++x) {
            const TTileReference *cell = map.getTile(x, y);
            // The index takes bits 0 to 15, so the parts stay apart while it is at most 65535.
            // Index 5 with mirrorX gives 5 + 65536 = 65541. A non-zero flag of whatever value
            // becomes the same single bit, so a stored 7 looks like a stored 1 here.
            cells.push_back(uint32_t(cell->tileIndex) | (cell->orientation.mirrorX ? 1u << 16 : 0) |
                            (cell->orientation.mirrorY ? 1u << 24 : 0));
        }
    return cells;
}

// Takes int so that values such as 0xFF can stand in a brace list; with a signed char element type
// they would be a narrowing error.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

// Four magic bytes, then width and height as 16-bit little-endian numbers: 3 by 2 gives 3, 0, 2,
// 0. A size above 65535 does not fit in these two bytes.
QByteArray simpleHeader(int width, int height)
{
    return QByteArray("STMP") + bytes({width & 0xFF, width >> 8, height & 0xFF, height >> 8});
}

// Width and height as 32-bit little-endian numbers, without a magic. The cast to uint32_t before
// the shift gives negative sizes their two's complement bytes: -5 is 0xFFFFFFFB and is written as
// FB FF FF FF.
QByteArray gbaHeader(int32_t width, int32_t height)
{
    QByteArray header;
    for (int32_t value : {width, height})
        for (int shift = 0; shift < 32; shift += 8)
            header.append(char((uint32_t(value) >> shift) & 0xFF));
    return header;
}

// Looks the message up under its key, so the expectations follow the text table instead of
// repeating its wording.
QString textOf(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

class TileMapFileAccessorsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString path(const QString &name) const { return FDir.filePath(name); }

    // The ASSERT macros need a void function, and a failure leaves only this helper: it is
    // recorded, but the calling test goes on. The file is closed when the local QFile is
    // destroyed.
    static void writeFile(const QString &fileName, const QByteArray &content)
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }

    // The marker text keeps a file that could not be opened apart from an empty one. The text-map
    // case without rows relies on this, since it expects zero bytes.
    static QByteArray readFile(const QString &fileName)
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray("<missing>");
        return file.readAll();
    }

    // The framework creates a new fixture for each test, so each has its own folder and names such
    // as "in" or "target" cannot clash between tests. The folder is removed with the fixture.
    QTemporaryDir FDir;
};

// --- the formats' bytes ---------------------------------------------------------------------------

TEST_F(TileMapFileAccessorsTest, SimpleMapIsWrittenAsLaidOutByHand)
{
    // The values show the byte order and the full index range: 258 is 0x0102 and must appear as 2,
    // 1, while 65535 fills both index bytes.
    const auto map = makeMap(3, 2, {{0, 0, 5, true, false}, {2, 0, 65535, true, true}, {1, 1, 258, false, true}});
    TSimpleMapFileAccessor accessor;
    ASSERT_TRUE(accessor.saveToFile(path("a.stm"), *map)) << accessor.lastError().toStdString();
    EXPECT_TRUE(accessor.lastError().isEmpty());

    // After the header come four bytes per cell, row by row: index low, index high, mirrorX,
    // mirrorY. The second line is row 0 and the third is row 1.
    const QByteArray expected = QByteArray("STMP") + bytes({3, 0, 2, 0,
                                                            5, 0, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 1,
                                                            0, 0, 0, 0, 2, 1, 0, 1, 0, 0, 0, 0});
    EXPECT_EQ(readFile(path("a.stm")), expected);
}

TEST_F(TileMapFileAccessorsTest, GbaMapIsWrittenAsLaidOutByHand)
{
    // A cell is 16 bits: the index in bits 0 to 9, mirrorX in bit 10, mirrorY in bit 11. Index 5
    // with mirrorX is 5 + 0x400 = 0x0405, and 1023 with mirrorY is 0x3FF + 0x800 = 0x0BFF, each
    // stored low byte first.
    const auto map = makeMap(3, 1, {{0, 0, 5, true, false}, {1, 0, 1023, false, true}, {2, 0, 0, true, true}});
    TGBATileMapFileAccessor accessor;
    ASSERT_TRUE(accessor.saveToFile(path("a.map"), *map)) << accessor.lastError().toStdString();

    // 0x0405, 0x0BFF, 0x0C00.
    const QByteArray expected = gbaHeader(3, 1) + bytes({0x05, 0x04, 0xFF, 0x0B, 0x00, 0x0C});
    EXPECT_EQ(readFile(path("a.map")), expected);
}

TEST_F(TileMapFileAccessorsTest, FilesWrittenByHandLoadIntoTheirCells)
{
    struct TCase {
        const char *name;
        std::function<std::unique_ptr<TTileMapFileAccessor>()> create;
        QByteArray content;
        std::vector<uint32_t> cells; // index | mirrorX << 16 | mirrorY << 24
    };
    // In the last case the word 0xFC07 has index 7 and bits 10 to 15 set, which loads as 7 with
    // both flags. The word 0xF000 has nothing below bit 12 and loads as an empty cell.
    const std::vector<TCase> cases = {
        {"simple", [] { return std::make_unique<TSimpleMapFileAccessor>(); },
         simpleHeader(2, 1) + bytes({5, 0, 1, 0, 0xFF, 0xFF, 0, 1}), {5u | 1u << 16, 65535u | 1u << 24}},
        // Any non-zero mirror byte counts as set and is kept as 1.
        {"simple, loose flags", [] { return std::make_unique<TSimpleMapFileAccessor>(); },
         simpleHeader(2, 1) + bytes({1, 0, 7, 0, 2, 0, 0, 0x80}), {1u | 1u << 16, 2u | 1u << 24}},
        {"gba", [] { return std::make_unique<TGBATileMapFileAccessor>(); },
         gbaHeader(2, 1) + bytes({0x05, 0x04, 0xFF, 0x0B}), {5u | 1u << 16, 1023u | 1u << 24}},
        // Bits 12 to 15 carry nothing the map keeps.
        {"gba, high bits", [] { return std::make_unique<TGBATileMapFileAccessor>(); },
         gbaHeader(2, 1) + bytes({0x07, 0xFC, 0x00, 0xF0}), {7u | 1u << 16 | 1u << 24, 0u}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("in"), c.content);
        // The target must already have the file's size, because loading does not resize a map; a
        // different size is refused, as the mismatch test shows.
        const auto map = makeMap(2, 1);
        const auto accessor = c.create();
        ASSERT_TRUE(accessor->loadFromFile(path("in"), *map)) << accessor->lastError().toStdString();
        EXPECT_EQ(cellsOf(*map), c.cells);
        // The packed numbers cannot show a flag stored as 7, so the raw values are checked
        // separately. The first cell is the one whose mirror byte is 7 in the loose-flags case.
        const TTileReference *first = map->getTile(0, 0);
        EXPECT_LE(first->orientation.mirrorX, 1);
        EXPECT_LE(first->orientation.mirrorY, 1);
    }
}

TEST_F(TileMapFileAccessorsTest, BinaryFormatsRoundTrip)
{
    // The indexes stay within 1023, the largest the GBA cell can hold, so both formats can share
    // one source map.
    const std::vector<TCell> cells = {{0, 0, 1, false, false}, {3, 0, 1023, true, false},
                                      {1, 1, 77, false, true},  {2, 2, 512, true, true},
                                      {3, 2, 9, true, false}};
    const auto source = makeMap(4, 3, cells);
    TSimpleMapFileAccessor simple;
    TGBATileMapFileAccessor gba;
    // The vector type is spelled out because a bare brace list of two different pointer types has
    // no common element type to deduce.
    for (TTileMapFileAccessor *accessor : std::vector<TTileMapFileAccessor *>{&simple, &gba}) {
        SCOPED_TRACE(accessor->getFileTypeId().toStdString());
        const QString fileName = path(QStringLiteral("round.") + accessor->getFileExtension());
        ASSERT_TRUE(accessor->saveToFile(fileName, *source)) << accessor->lastError().toStdString();
        // Loading goes into a fresh blank map, so matching cells can only have come from the file.
        const auto loaded = makeMap(4, 3);
        ASSERT_TRUE(accessor->loadFromFile(fileName, *loaded)) << accessor->lastError().toStdString();
        EXPECT_EQ(cellsOf(*loaded), cellsOf(*source));
    }
    // Indexes beyond ten bits survive in the simple map.
    const auto wide = makeMap(1, 1, {{0, 0, 16384, true, true}});
    ASSERT_TRUE(simple.saveToFile(path("wide.stm"), *wide));
    const auto loaded = makeMap(1, 1);
    ASSERT_TRUE(simple.loadFromFile(path("wide.stm"), *loaded));
    EXPECT_EQ(cellsOf(*loaded), cellsOf(*wide));
}

// --- damaged and mismatched files -----------------------------------------------------------------

TEST_F(TileMapFileAccessorsTest, DamagedOrMismatchedFilesFailAndLeaveTheMapAsItWas)
{
    // Complete cell data for a 5 by 5 map: 100 bytes at four per cell, and 50 bytes at two per
    // cell. The damaged cases cut or relabel these.
    const QByteArray simpleCells5x5(5 * 5 * 4, 0x01);
    const QByteArray gbaCells5x5(5 * 5 * 2, 0x01);
    struct TCase {
        const char *name;
        bool gba;
        QByteArray content;
    };
    // The cases are built to differ from a good file in one respect where possible. Both 10 by 10
    // files are complete, so only their size is wrong, and the 5 by 4 file has more cell bytes
    // than it needs. In the huge case the cell count multiplied in 32 bits would wrap to 1, which
    // would make the short data look sufficient.
    const std::vector<TCase> cases = {
        {"simple, empty", false, QByteArray()},
        {"simple, 3 bytes", false, QByteArray("STM")},
        {"simple, header only", false, simpleHeader(5, 5)},
        {"simple, one cell byte short", false, simpleHeader(5, 5) + simpleCells5x5.left(99)},
        {"simple, wrong magic", false, QByteArray("XTMP") + simpleHeader(5, 5).mid(4) + simpleCells5x5},
        {"simple, garbage", false, QByteArray(500, char(0xA5))},
        {"simple, 10 x 10 into 5 x 5", false, simpleHeader(10, 10) + QByteArray(400, 0x01)},
        {"simple, 5 x 4 into 5 x 5", false, simpleHeader(5, 4) + simpleCells5x5},
        {"gba, empty", true, QByteArray()},
        {"gba, half a header", true, gbaHeader(5, 5).left(6)},
        {"gba, one row short", true, gbaHeader(5, 5) + gbaCells5x5.left(40)},
        {"gba, 10 x 10 into 5 x 5", true, gbaHeader(10, 10) + QByteArray(200, 0x01)},
        {"gba, negative size", true, gbaHeader(-5, 5) + gbaCells5x5},
        {"gba, huge size", true, gbaHeader(0x7FFFFFFF, 0x7FFFFFFF) + gbaCells5x5},
    };
    const QString fileName = path("bad");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(fileName, c.content);
        // The fill byte 0x01 makes each file cell index 0x0101 = 257, so a partly applied load
        // would show against these two cells and the blank rest.
        const auto map = makeMap(5, 5, {{0, 0, 3, true, false}, {4, 4, 9, false, true}});
        const std::vector<uint32_t> before = cellsOf(*map);
        TSimpleMapFileAccessor simple;
        TGBATileMapFileAccessor gba;
        // The cast gives both branches the base type, since two unrelated derived types do not
        // convert to each other. The result is a reference to one of the two locals, not a copy.
        TTileMapFileAccessor &accessor = c.gba ? static_cast<TTileMapFileAccessor &>(gba) : simple;
        EXPECT_FALSE(accessor.loadFromFile(fileName, *map));
        EXPECT_EQ(accessor.lastError(), textOf("STRING_CONST.0037") + QStringLiteral("\r\n") + fileName);
        // Width 5 together with an unchanged list of 25 cells also proves that the height is still
        // 5.
        EXPECT_EQ(map->width(), 5);
        EXPECT_EQ(cellsOf(*map), before);
    }
}

TEST_F(TileMapFileAccessorsTest, MissingFileGivesTheOpeningError)
{
    const QString fileName = path("missing.stm");
    TSimpleMapFileAccessor simple;
    TGBATileMapFileAccessor gba;
    for (TTileMapFileAccessor *accessor : std::vector<TTileMapFileAccessor *>{&simple, &gba}) {
        const auto map = makeMap(2, 2);
        EXPECT_FALSE(accessor->loadFromFile(fileName, *map));
        EXPECT_EQ(accessor->lastError(), textOf("STRING_CONST.001A") + QStringLiteral("\r\n") + fileName);
    }
}

TEST_F(TileMapFileAccessorsTest, SimpleMapGetInfoTestsTheMagic)
{
    struct TCase {
        const char *name;
        QByteArray content;
        bool expected;
    };
    // Four matching bytes are enough for a yes, even with no size after them. The comparison
    // respects case, so "stmp" is rejected.
    const std::vector<TCase> cases = {
        {"map", simpleHeader(1, 1) + bytes({0, 0, 0, 0}), true},
        {"magic only", QByteArray("STMP"), true},
        {"three bytes", QByteArray("STM"), false},
        {"empty", QByteArray(), false},
        {"other magic", QByteArray("stmp1234"), false},
    };
    TSimpleMapFileAccessor accessor;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("info"), c.content);
        EXPECT_EQ(accessor.getInfo(path("info")), c.expected);
        // A file of another kind is an ordinary no and leaves no error message. The missing file
        // below also gives false, but with a message.
        EXPECT_TRUE(accessor.lastError().isEmpty());
    }
    EXPECT_FALSE(accessor.getInfo(path("missing")));
    EXPECT_TRUE(accessor.lastError().startsWith(textOf("STRING_CONST.0037")));
}

// --- refused and failed saves -----------------------------------------------------------------------

TEST_F(TileMapFileAccessorsTest, MapsTheFormatCannotHoldAreRefusedAndTheOldFileStays)
{
    struct TCase {
        const char *name;
        std::function<std::unique_ptr<TTileMapFileAccessor>()> create;
        std::function<std::unique_ptr<TTileMap>()> map;
        const char *errorKey;
    };
    const auto gbaAccessor = [] { return std::make_unique<TGBATileMapFileAccessor>(); };
    // Each case lies just past a limit or far beyond it. Index 1024 would need bit 10, which is
    // the mirrorX flag in a GBA cell, and 65536 does not fit the simple header's 16-bit size
    // fields.
    const std::vector<TCase> cases = {
        {"gba, tile 1024", gbaAccessor,
         [] { return makeMap(3, 3, {{2, 1, 1024, false, false}}); },
         "STRING_CONST.tileMapping.error.mapFile.tileIndexTooLarge"},
        {"gba, tile 65535", gbaAccessor,
         [] { return makeMap(1, 1, {{0, 0, 65535, false, false}}); },
         "STRING_CONST.tileMapping.error.mapFile.tileIndexTooLarge"},
        {"gba, 16385 wide", gbaAccessor, [] { return makeMap(16385, 1); },
         "STRING_CONST.tileMapping.error.mapFile.mapTooWide"},
        {"simple, 65536 wide", [] { return std::make_unique<TSimpleMapFileAccessor>(); },
         [] { return makeMap(65536, 1); }, "STRING_CONST.tileMapping.error.mapFile.mapTooWide"},
        {"simple, 65536 high", [] { return std::make_unique<TSimpleMapFileAccessor>(); },
         [] { return makeMap(1, 65536); }, "STRING_CONST.tileMapping.error.mapFile.mapTooHigh"},
    };
    const QByteArray old("the old file");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("target"), old);
        const auto accessor = c.create();
        EXPECT_FALSE(accessor->saveToFile(path("target"), *c.map()));
        // The message is the key's text with its numbers filled in.
        const QString pattern = textOf(c.errorKey);
        EXPECT_FALSE(accessor->lastError().isEmpty());
        // Only the text before the first placeholder is compared, because the filled-in numbers
        // differ from the pattern. Without a '%', indexOf gives -1 and left(-1) returns the whole
        // text.
        EXPECT_TRUE(accessor->lastError().startsWith(pattern.left(pattern.indexOf(QLatin1Char('%')))))
            << accessor->lastError().toStdString();
        EXPECT_EQ(readFile(path("target")), old);
    }
    // The limits themselves still fit.
    TGBATileMapFileAccessor gba;
    // The widest map and the highest index are tried together, with both flags set, so all twelve
    // used bits of the first cell are 1.
    EXPECT_TRUE(gba.saveToFile(path("limit.map"), *makeMap(16384, 1, {{0, 0, 1023, true, true}})));
    EXPECT_TRUE(gba.lastError().isEmpty());
}

TEST_F(TileMapFileAccessorsTest, AWriteFailureReportsTheWritingErrorAndKeepsTheOldFile)
{
    const auto map = makeMap(8, 8, {{1, 1, 7, false, false}});
    TSimpleMapFileAccessor simple;
    TGBATileMapFileAccessor gba;
    TTextMapFileAccessor text;
    const QByteArray old("the old file");
    // All three outputs are well over the 16-byte limit used below: 8 + 256 = 264 bytes for the
    // simple map, 8 + 128 = 136 for the GBA map, and 64 digits, 56 commas and 16 line-end bytes =
    // 136 for the text.
    for (TTileMapFileAccessor *accessor : std::vector<TTileMapFileAccessor *>{&simple, &gba, &text}) {
        SCOPED_TRACE(accessor->getFileTypeId().toStdString());
        const QString fileName = path(QStringLiteral("full.") + accessor->getFileExtension());
        writeFile(fileName, old);
        // Declared outside the inner block so that the result outlives the limit object, which is
        // destroyed before the checks run. The old file is written before the limit begins.
        bool saved = true;
        {
            FileSizeLimit full(16);
            ASSERT_TRUE(full.isActive());
            saved = accessor->saveToFile(fileName, *map);
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(accessor->lastError(), textOf("STRING_CONST.001F") + QStringLiteral("\r\n") + fileName);
        EXPECT_EQ(readFile(fileName), old);
    }
}

TEST_F(TileMapFileAccessorsTest, AFolderThatCannotHoldTheFileGivesTheOpeningError)
{
    // An ordinary file takes the place of the folder, so a path below it cannot be created.
    writeFile(path("plain"), QByteArray("x"));
    const QString fileName = path("plain") + QStringLiteral("/map.stm");
    TSimpleMapFileAccessor accessor;
    EXPECT_FALSE(accessor.saveToFile(fileName, *makeMap(1, 1)));
    EXPECT_EQ(accessor.lastError(), textOf("STRING_CONST.001A") + QStringLiteral("\r\n") + fileName);
}

// --- the text map ---------------------------------------------------------------------------------

TEST_F(TileMapFileAccessorsTest, TextMapBytes)
{
    struct TCase {
        const char *name;
        std::function<std::unique_ptr<TTileMap>()> map;
        QByteArray expected;
    };
    // Indexes are decimal, separated by commas, and each row ends with CR LF, the last one
    // included. A map without rows therefore gives an existing file of zero bytes.
    const std::vector<TCase> cases = {
        {"two rows", [] {
             return makeMap(3, 2, {{1, 0, 12, false, false}, {2, 0, 12, false, false}, {0, 1, 7, false, false},
                                   {2, 1, 1, false, false}});
         },
         "0,12,12\r\n7,0,1\r\n"},
        {"largest index", [] { return makeMap(2, 1, {{1, 0, 65535, false, false}}); }, "0,65535\r\n"},
        {"one cell wide", [] { return makeMap(1, 3, {{0, 1, 40, false, false}}); }, "0\r\n40\r\n0\r\n"},
        {"mirroring not written", [] {
             return makeMap(3, 2, {{1, 0, 12, true, false}, {2, 0, 12, false, true}, {0, 1, 7, true, true},
                                   {2, 1, 1, false, false}});
         },
         "0,12,12\r\n7,0,1\r\n"},
        {"no rows", [] { return makeMap(4, 0); }, ""},
    };
    TTextMapFileAccessor accessor;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // An existing longer file is replaced, not overwritten in part.
        writeFile(path("map.txm"), QByteArray(100, 'x'));
        ASSERT_TRUE(accessor.saveToFile(path("map.txm"), *c.map())) << accessor.lastError().toStdString();
        EXPECT_TRUE(accessor.lastError().isEmpty());
        EXPECT_EQ(readFile(path("map.txm")), c.expected);
    }
}

// --- what the formats do not do ---------------------------------------------------------------------

TEST_F(TileMapFileAccessorsTest, ListsAndTextLoadsAreRefusedWithoutWriting)
{
    // The same map is listed twice, which is enough to reach the list overloads with more than one
    // entry.
    const auto map = makeMap(2, 2);
    TTileMapList list{map.get(), map.get()};
    TSimpleMapFileAccessor simple;
    TGBATileMapFileAccessor gba;
    TTextMapFileAccessor text;
    for (TTileMapFileAccessor *accessor : std::vector<TTileMapFileAccessor *>{&simple, &gba, &text}) {
        SCOPED_TRACE(accessor->getFileTypeId().toStdString());
        const QString fileName = path(QStringLiteral("list.") + accessor->getFileExtension());
        EXPECT_FALSE(accessor->saveToFile(fileName, list));
        EXPECT_FALSE(accessor->lastError().isEmpty());
        // The refusal has to come before the file is created, so not even an empty file may
        // remain.
        EXPECT_FALSE(QFile::exists(fileName));
        EXPECT_FALSE(accessor->loadFromFile(fileName, list));
        EXPECT_EQ(list.size(), 2u);
        EXPECT_TRUE(accessor->options().isEmpty());
    }
    // The content is a well-formed 2 by 2 text map, so the refusal comes from the format being
    // write-only and not from bad data; getInfo still accepts the file.
    writeFile(path("in.txm"), "1,2\r\n3,4\r\n");
    const auto target = makeMap(2, 2);
    EXPECT_TRUE(text.getInfo(path("in.txm")));
    EXPECT_FALSE(text.loadFromFile(path("in.txm"), *target));
    EXPECT_FALSE(text.lastError().isEmpty());
    EXPECT_EQ(cellsOf(*target), std::vector<uint32_t>(4, 0));
}

// --- the registry -------------------------------------------------------------------------------------

TEST_F(TileMapFileAccessorsTest, RegistryTakesTheFormatsFromTheFactory)
{
    setTileMapFileAccessorFactory(registerTileMapFileAccessors);
    auto manager = std::make_unique<TFileAccessorManager>();
    // The factory is a shared setting, so it is cleared at once and cannot reach managers built
    // later. The checks below also show that this manager took its formats during construction.
    setTileMapFileAccessorFactory({});

    struct TCase {
        const char *typeId;
        const char *extension;
    };
    for (const TCase &c : {TCase{"stm", "stm"}, TCase{"gbamap", "map"}, TCase{"txtmap", "txm"}}) {
        SCOPED_TRACE(c.typeId);
        TTileMapFileAccessor *accessor = manager->getTileMapFileAccessor(QString::fromLatin1(c.typeId));
        ASSERT_NE(accessor, nullptr);
        EXPECT_EQ(accessor->getFileExtension(), QString::fromLatin1(c.extension));
        EXPECT_TRUE(manager->tileMapFileFilter().contains(QStringLiteral("*.") + c.extension));
    }
    // Type ids are matched with regard to case, and an unknown id gives a null pointer. The lookup
    // by number further down throws instead.
    EXPECT_EQ(manager->getTileMapFileAccessor(QStringLiteral("STM")), nullptr);
    // Sorted by description, as every list of the registry.
    ASSERT_GE(manager->getTileMapFileAccessorCount(), 3);
    for (int32_t i = 1; i < manager->getTileMapFileAccessorCount(); ++i)
        EXPECT_LE(manager->getTileMapFileAccessor(i - 1)->getFileBoxDescription(),
                  manager->getTileMapFileAccessor(i)->getFileBoxDescription());
    EXPECT_EQ(manager->tileMapFileAccessors().size(), size_t(manager->getTileMapFileAccessorCount()));
    // Valid numbers run from 0 to count - 1, so the count itself is the first one out of range.
    EXPECT_THROW(manager->getTileMapFileAccessor(manager->getTileMapFileAccessorCount()), std::out_of_range);

    // The table's own order starts with these three.
    std::vector<std::unique_ptr<TTileMapFileAccessor>> table;
    // Called directly, the function fills the vector in its own order, before the registry sorts
    // by description. The size check is a lower bound, so formats added after these three do not
    // break it.
    registerTileMapFileAccessors(table);
    ASSERT_GE(table.size(), 3u);
    EXPECT_EQ(table[0]->getFileTypeId(), QStringLiteral("stm"));
    EXPECT_EQ(table[1]->getFileTypeId(), QStringLiteral("gbamap"));
    EXPECT_EQ(table[2]->getFileTypeId(), QStringLiteral("txtmap"));

    // Without a factory the registry has no tile-map formats.
    manager = std::make_unique<TFileAccessorManager>();
    EXPECT_EQ(manager->getTileMapFileAccessorCount(), 0);
    EXPECT_TRUE(manager->tileMapFileFilter().isEmpty());
}

} // namespace
