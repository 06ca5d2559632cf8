/*
 * Checks the JSON writers for tile maps in their version 2 and version 3 forms, both for a single
 * map and for a dictionary of layers. Output is compared as exact text where the format matters,
 * then parsed again and its tile string decoded by a helper that shares no code with the encoder,
 * so each cell can be held against the source map. The fixture supplies a temporary directory, the
 * text table and a library of 16 by 8 tiles, which the writers must be given before they can save.
 */
#include "tilemap/ConstructJsonAccessors.h"

#include "core/TextTable.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// One expected cell. Tile 0 is the empty tile, which the files write as -1.
struct Cell {
    int32_t tile;
    bool mirrorX;
    bool mirrorY;
};

// Cells are given row by row: with width 3, index 4 lands at column 1 of row 1. A shorter list
// leaves the remaining cells empty; a longer one would run past the last row.
std::unique_ptr<TTileMap> makeMap(int32_t width, int32_t height, const std::vector<Cell> &cells = {})
{
    auto map = std::make_unique<TTileMap>();
    EXPECT_TRUE(map->resize(width, height));
    for (size_t i = 0; i < cells.size(); ++i)
        map->setTile(int32_t(i) % width, int32_t(i) / width, cells[i].tile,
                     makeTileOrientation(cells[i].mirrorX, cells[i].mirrorY));
    return map;
}

// Decodes the tile data independently of the writer: runs "<n>x<cell>", cells "-1" or index with
// optional "h" then "v".
std::vector<Cell> decodeTileData(const QString &data)
{
    std::vector<Cell> cells;
    // Group 1 is the count, 2 the cell, 3 and 4 the flips: "2x4hv" gives "2", "4hv", "h" and "v".
    // The letters must come in that order, so "4vh" is rejected.
    static const QRegularExpression run(QStringLiteral("^(?:(\\d+)x)?(-1|\\d+(h?)(v?))$"));
    for (const QString &part : data.split(u',')) {
        const QRegularExpressionMatch match = run.match(part);
        EXPECT_TRUE(match.hasMatch()) << part.toStdString();
        // EXPECT does not stop the function, so it returns here. The empty result then fails the
        // size check of the caller.
        if (!match.hasMatch())
            return {};
        const int count = match.captured(1).isEmpty() ? 1 : match.captured(1).toInt();
        // A single cell must be written bare: "1x5" would decode to the right cell but is still an
        // error.
        EXPECT_TRUE(match.captured(1).isEmpty() || count > 1) << "a run of one with a count";
        const QString value = match.captured(2);
        // The index is the text up to the first flip letter, or all of it: "7hv" gives 7. Matching
        // the end as well keeps indexOf from returning -1 for a plain number.
        const Cell cell = value == QStringLiteral("-1")
                              ? Cell{0, false, false}
                              : Cell{value.left(value.indexOf(QRegularExpression("[hv]|$"))).toInt(),
                                     !match.captured(3).isEmpty(), !match.captured(4).isEmpty()};
        cells.insert(cells.end(), size_t(count), cell);
    }
    return cells;
}

// Every cell of the map equals the decoded one; the empty tile's flips are not written.
void expectCellsMatch(const TTileMap &map, const QString &data)
{
    const std::vector<Cell> cells = decodeTileData(data);
    // Must stop here on a mismatch, because the loop below indexes the decoded cells without a
    // bounds check.
    ASSERT_EQ(int64_t(cells.size()), int64_t(map.width()) * map.height()) << data.toStdString();
    for (int32_t y = 0; y < map.height(); ++y) {
        for (int32_t x = 0; x < map.width(); ++x) {
            const TTileReference &ref = *map.getTile(x, y);
            const Cell &cell = cells[size_t(y * map.width() + x)];
            EXPECT_EQ(cell.tile, ref.tileIndex) << x << "," << y;
            if (ref.tileIndex != 0) {
                EXPECT_EQ(cell.mirrorX, ref.orientation.mirrorX != 0) << x << "," << y;
                EXPECT_EQ(cell.mirrorY, ref.orientation.mirrorY != 0) << x << "," << y;
            }
        }
    }
}

// Works on the raw text, since QJsonObject sorts its keys and so cannot show the order in the
// file. Keys are sorted by position; one that is not found has position -1, comes first and is
// marked as missing.
QStringList keysInTextOrder(const QByteArray &json, const QStringList &keys)
{
    QList<std::pair<qsizetype, QString>> found;
    for (const QString &key : keys)
        found.append({json.indexOf(("\"" + key + "\":").toUtf8()), key});
    std::sort(found.begin(), found.end());
    QStringList result;
    for (const auto &entry : found)
        result << (entry.first < 0 ? QStringLiteral("missing:") + entry.second : entry.second);
    return result;
}

TEST(ConstructTileDataTest, RunsOfEqualCells)
{
    struct Case {
        const char *name;
        int32_t width;
        int32_t height;
        std::vector<Cell> cells;
        const char *expected;
    };
    // Cells join a run only when tile and flips are both equal, so 5 and 5h stay apart. In the 3
    // by 2 case the four cells of tile 2 start in the first row and end in the second, yet form
    // one run.
    const Case cases[] = {
        {"mixed runs and mirror letters", 6, 1,
         {{0, false, false}, {0, false, false}, {0, false, false}, {5, false, false}, {5, true, false}, {7, true, true}},
         "3x-1,5,5h,7hv"},
        {"four equal cells", 2, 2, {{9, false, false}, {9, false, false}, {9, false, false}, {9, false, false}}, "4x9"},
        {"all empty is one run", 5, 4, {}, "20x-1"},
        {"empty tile flips split the run but are not written", 2, 1, {{0, false, false}, {0, true, false}}, "-1,-1"},
        {"runs continue across rows", 3, 2,
         {{1, false, false}, {2, false, true}, {2, false, true}, {2, false, true}, {2, false, true}, {65535, false, false}},
         "1,4x2v,65535"},
        {"one cell", 1, 1, {{12, true, false}}, "12h"},
    };
    for (const Case &c : cases) {
        auto map = makeMap(c.width, c.height, c.cells);
        EXPECT_EQ(TConstructJsonMapFileAccessor::encodeTileData(*map), QString::fromLatin1(c.expected)) << c.name;
    }
}

// Sets up the text table for each test, as descriptions are looked up in it, and a library whose
// uneven tile size would expose swapped width and height.
class ConstructJsonAccessorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        initializeTextTable();
        library = std::make_shared<TTileLibrary>();
        library->initialize(16, 8, false);
    }
    void TearDown() override { finalizeTextTable(); }

    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    static QByteArray readFile(const QString &fileName)
    {
        // Opened without the Text flag, so line ends stay as written and \r\n can be checked.
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    static QJsonObject parse(const QByteArray &bytes)
    {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << bytes.toStdString();
        // Yields an empty object after a parse error, so later lookups give defaults instead of
        // crashing.
        return document.object();
    }

    QTemporaryDir dir;
    std::shared_ptr<TTileLibrary> library;
};

TEST_F(ConstructJsonAccessorsTest, AccessorsDescribeThemselves)
{
    TConstruct2JsonMapFileAccessor c2;
    TConstruct2JsonMapLayerDictionaryFileAccessor c2d;
    TConstruct3JsonMapFileAccessor c3;
    TConstruct3JsonMapLayerDictionaryFileAccessor c3d;
    struct Case {
        TTileMapFileAccessor *accessor;
        const char *typeId;
        bool layers;
    };
    const Case cases[] = {{&c2, "c2jsonTileMap", false},
                          {&c2d, "c2jsonTileMapLayerDictionary", true},
                          {&c3, "c3jsonTileMap", false},
                          {&c3d, "c3jsonTileMapLayerDictionary", true}};
    auto map = makeMap(2, 2);
    // The list only borrows its maps; map must outlive it.
    TTileMapList maps{map.get()};
    for (const Case &c : cases) {
        EXPECT_EQ(c.accessor->getFileTypeId(), c.typeId);
        EXPECT_EQ(c.accessor->getFileExtension(), "json");
        EXPECT_EQ(c.accessor->getFileBoxDescription(),
                  getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.") + c.typeId));
        EXPECT_TRUE(c.accessor->options().contains(tmfaRequiresLibrary)) << c.typeId;
        EXPECT_EQ(c.accessor->options().contains(tmfaSupportsLayers), c.layers) << c.typeId;
        // The file does not exist, so getInfo succeeds without one, while both ways of loading are
        // refused: these formats can only be written.
        EXPECT_TRUE(c.accessor->getInfo(path("x.json")));
        EXPECT_FALSE(c.accessor->loadFromFile(path("x.json"), *map));
        EXPECT_FALSE(c.accessor->loadFromFile(path("x.json"), maps));
        // A map accessor saves single maps only, a dictionary lists only; the other writes nothing.
        c.accessor->setTileLibrary(library);
        // The library is set before this, so a refusal can only come from saving the wrong kind
        // and not from a missing library.
        const QString wrong = path("wrong.json");
        EXPECT_FALSE(c.layers ? c.accessor->saveToFile(wrong, *map) : c.accessor->saveToFile(wrong, maps));
        EXPECT_FALSE(QFile::exists(wrong)) << c.typeId;
    }
}

// Version 2: exact compact text, then read back by another parser.
TEST_F(ConstructJsonAccessorsTest, Version2MapJson)
{
    TConstruct2JsonMapFileAccessor accessor;
    accessor.setTileLibrary(library);
    auto map = makeMap(40, 30);
    // The last of 40 by 30 = 1200 cells, so 1199 empty cells come before it in one run.
    map->setTile(39, 29, 3, makeTileOrientation(true, false));
    const QString fileName = path("c2.json");
    ASSERT_TRUE(accessor.saveToFile(fileName, *map)) << accessor.lastError().toStdString();
    const QByteArray bytes = readFile(fileName);
    // The object's size is in pixels, 40 * 16 = 640 by 30 * 8 = 240, while the data part counts
    // tiles.
    EXPECT_EQ(bytes, R"({"c2":true,"w":{"x":0,"y":0,"w":640,"h":240,"zi":0,"hX":0,"hY":0},)"
                     R"("data":{"w":40,"h":30,"d":"1199x-1,3h"}})");
    const QJsonObject root = parse(bytes);
    EXPECT_EQ(root.value("data").toObject().value("w").toInt(), 40);
    expectCellsMatch(*map, root.value("data").toObject().value("d").toString());
}

TEST_F(ConstructJsonAccessorsTest, Version3MapJson)
{
    TConstruct3JsonMapFileAccessor accessor;
    accessor.setTileLibrary(library);
    auto map = makeMap(3, 2, {{1, false, false}, {1, false, false}, {0, false, false},
                              {4, false, true}, {4, true, true}, {4, true, true}});
    const QString fileName = path("c3.json");
    ASSERT_TRUE(accessor.saveToFile(fileName, *map)) << accessor.lastError().toStdString();
    const QByteArray bytes = readFile(fileName);
    // Pixel size is 3 * 16 = 48 by 2 * 8 = 16. Unlike version 2, the data part also carries the
    // tile size. The flipped tile 4 splits into 4v and a run of two 4hv.
    EXPECT_EQ(bytes, R"({"c3":true,"w":{"x":0,"y":0,"w":48,"h":16,"zi":0,"oX":0,"oY":0,"fx":[]},)"
                     R"("data":{"tw":16,"th":8,"tox":0,"toy":0,"tsx":0,"tsy":0,"w":3,"h":2,"d":"2x1,-1,4v,2x4hv"}})");
    const QJsonObject root = parse(bytes);
    EXPECT_TRUE(root.value("w").toObject().value("fx").toArray().isEmpty());
    expectCellsMatch(*map, root.value("data").toObject().value("d").toString());
}

// Both dictionaries: the top map of the list is Layer_0, keys come out in ascending order, each
// value is the map JSON of its version as a string that parses to the right cells.
TEST_F(ConstructJsonAccessorsTest, LayerDictionariesReadBackLayerByLayer)
{
    // owned keeps the maps alive while maps holds plain pointers in the same order. The maps stay
    // in place when the vector grows.
    std::vector<std::unique_ptr<TTileMap>> owned;
    TTileMapList maps;
    for (int32_t l = 0; l < 3; ++l) {
        owned.push_back(makeMap(4, 3));
        // Tiles and flips depend on the layer, so mixed-up layers cannot pass: cell (1,1) holds
        // tile 1, 2 and 3 in the three maps.
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x)
                owned.back()->setTile(x, y, (x * y + l) % 5, makeTileOrientation((x + l) % 2 == 1, y == l));
        maps.push_back(owned.back().get());
    }
    TConstruct2JsonMapLayerDictionaryFileAccessor c2;
    TConstruct3JsonMapLayerDictionaryFileAccessor c3;
    for (TTileMapFileAccessor *accessor : std::vector<TTileMapFileAccessor *>{&c2, &c3}) {
        const QString version = accessor == &c2 ? QStringLiteral("c2") : QStringLiteral("c3");
        accessor->setTileLibrary(library);
        const QString fileName = path("dictionary.json");
        ASSERT_TRUE(accessor->saveToFile(fileName, maps)) << accessor->lastError().toStdString();
        const QByteArray bytes = readFile(fileName);
        // Both versions use the same outer key, "c2dictionary"; they differ only in the map JSON
        // inside. This outer part is indented with \r\n, whereas single maps are compact.
        EXPECT_TRUE(bytes.startsWith("{\r\n  \"c2dictionary\": true,\r\n  \"data\": {\r\n    \"Layer_0\": \""))
            << bytes.toStdString();
        EXPECT_TRUE(bytes.endsWith("\"\r\n  }\r\n}"));
        // The keys are passed out of order, so the sorted result can only come from their
        // positions in the text.
        EXPECT_EQ(keysInTextOrder(bytes, {"Layer_2", "Layer_0", "Layer_1"}),
                  (QStringList{"Layer_0", "Layer_1", "Layer_2"}));

        const QJsonObject root = parse(bytes);
        EXPECT_TRUE(root.value("c2dictionary").toBool());
        const QJsonObject data = root.value("data").toObject();
        ASSERT_EQ(data.size(), 3);
        for (int32_t k = 0; k < 3; ++k) {
            // The top map is the last in the list: Layer_0 is maps[2] and Layer_2 is maps[0].
            const TTileMap &map = *maps[size_t(2 - k)];
            // The value is a string holding JSON. The first parse removes its escapes, and the
            // text is then parsed a second time.
            const QJsonObject mapJson = parse(data.value(QStringLiteral("Layer_%1").arg(k)).toString().toUtf8());
            EXPECT_TRUE(mapJson.value(version).toBool()) << version.toStdString();
            EXPECT_EQ(mapJson.value("data").toObject().value("h").toInt(), 3);
            expectCellsMatch(map, mapJson.value("data").toObject().value("d").toString());
        }
    }
}

TEST_F(ConstructJsonAccessorsTest, FailuresKeepTheExistingFile)
{
    const QString fileName = path("keep.json");
    {
        // The inner block closes the file, so "old" is on disk and no handle is open when the
        // saves run.
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    auto map = makeMap(2, 2);
    TConstruct3JsonMapFileAccessor single;
    TConstruct2JsonMapLayerDictionaryFileAccessor dictionary;
    struct Case {
        const char *name;
        // Run later, inside the loop and in table order. The third case sets the dictionary's
        // library only when it runs, so the second case still finds none.
        std::function<bool()> save;
        TTileMapFileAccessor *accessor;
    };
    const Case cases[] = {
        {"map without library", [&] { return single.saveToFile(fileName, *map); }, &single},
        {"dictionary without library", [&] { return dictionary.saveToFile(fileName, TTileMapList{map.get()}); },
         &dictionary},
        {"dictionary with a null map",
         [&] {
             dictionary.setTileLibrary(library);
             return dictionary.saveToFile(fileName, TTileMapList{map.get(), nullptr});
         },
         &dictionary},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.save()) << c.name;
        EXPECT_FALSE(c.accessor->lastError().isEmpty()) << c.name;
        // Each failed save must leave the earlier content as it was, neither emptied nor partly
        // overwritten.
        EXPECT_EQ(readFile(fileName), "old") << c.name;
    }
    single.setTileLibrary(library);
    // The directory does not exist, so the file cannot be created, and the message must end with
    // the path concerned.
    const QString missing = path("missing/out.json");
    EXPECT_FALSE(single.saveToFile(missing, *map));
    EXPECT_TRUE(single.lastError().endsWith(missing));
    EXPECT_TRUE(single.saveToFile(fileName, *map));
    // A successful save also clears the error left by the failed one before it.
    EXPECT_TRUE(single.lastError().isEmpty());
    EXPECT_TRUE(readFile(fileName).startsWith("{\"c3\":true"));
}

} // namespace
