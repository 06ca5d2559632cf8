/*
 * Saves tile maps as TMX files, parses them again with Qt's XML reader and compares the result
 * with the maps that went in. The fixture supplies a ten-tile library, which the accessor needs
 * before it can save, and a temporary folder for the output. Parsing goes through a small element
 * tree, and layer data is decoded from base64 into global ids and then into tile index and flips.
 * Other tests cover refused saves, names XML cannot hold and the order in which the file formats
 * are registered.
 */
#include "tilemap/TmxFileAccessor.h"

#include "core/TextTable.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapFileAccessors.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// What a TMX reader sees of one element: its name, attributes in document order and text.
struct XmlElement {
    QString name;
    std::vector<std::pair<QString, QString>> attributes;
    QString text;
    // Child elements in document order, which the layout and layer-order tests rely on.
    std::vector<XmlElement> children;

    // A missing attribute and an empty one both come back as an empty string.
    QString attribute(const QString &key) const
    {
        for (const auto &[k, v] : attributes)
            if (k == key)
                return v;
        return QString();
    }
    std::vector<QString> attributeNames() const
    {
        std::vector<QString> names;
        for (const auto &entry : attributes)
            names.push_back(entry.first);
        return names;
    }
    // The pointers refer into this element's own children, so the element must outlive the result.
    // Only direct children are searched, not deeper descendants.
    std::vector<const XmlElement *> childrenNamed(const QString &childName) const
    {
        std::vector<const XmlElement *> result;
        for (const XmlElement &child : children)
            if (child.name == childName)
                result.push_back(&child);
        return result;
    }
};

// The reader must stand on a start element. On return it stands on the matching end element, or
// wherever an error stopped it.
XmlElement readElement(QXmlStreamReader &reader)
{
    XmlElement element;
    element.name = reader.name().toString();
    for (const QXmlStreamAttribute &attribute : reader.attributes())
        element.attributes.emplace_back(attribute.name().toString(), attribute.value().toString());
    // Each nested call consumes its child's end element, so the first end element seen by this
    // loop belongs to the current element. The error check is needed because a broken document may
    // never deliver one.
    while (reader.readNext() != QXmlStreamReader::EndElement && !reader.hasError()) {
        if (reader.isStartElement())
            element.children.push_back(readElement(reader));
        else if (reader.isCharacters())
            element.text += reader.text();
    }
    return element;
}

// Parses the file with Qt's XML reader; fails the test on any XML error.
XmlElement parseTmx(const QString &fileName, QString *encoding = nullptr)
{
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&file);
    XmlElement root;
    while (!reader.atEnd()) {
        reader.readNext();
        // The encoding is known once the XML declaration has been read, which happens before the
        // root element arrives.
        if (reader.isStartDocument() && encoding != nullptr)
            *encoding = reader.documentEncoding().toString();
        if (reader.isStartElement()) {
            root = readElement(reader);
            break;
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return root;
}

// The layer's data decoded back into 32-bit global ids.
std::vector<uint32_t> decodeGids(const XmlElement &layer)
{
    const auto data = layer.childrenNamed("data");
    EXPECT_EQ(data.size(), 1u);
    if (data.empty())
        return {};
    EXPECT_EQ(data[0]->attribute("encoding"), "base64");
    EXPECT_TRUE(data[0]->attribute("compression").isEmpty());
    // The text is trimmed so that line breaks and indentation around the base64 do not matter.
    const QByteArray bytes = QByteArray::fromBase64(data[0]->text.trimmed().toLatin1());
    std::vector<uint32_t> gids;
    // Each byte passes through uint8_t first, because a signed char of 0x80 or more would
    // otherwise spread its sign over the higher bits. The bound leaves out an incomplete group at
    // the end, and the size check after the loop reports it.
    for (qsizetype i = 0; i + 3 < bytes.size(); i += 4)
        gids.push_back(uint32_t(uint8_t(bytes[i])) | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                       uint32_t(uint8_t(bytes[i + 2])) << 16 | uint32_t(uint8_t(bytes[i + 3])) << 24);
    EXPECT_EQ(bytes.size() % 4, 0);
    return gids;
}

// What a TMX reader makes of a gid: local tile id (-1 for none) and the two flips.
struct ReadCell {
    int32_t localId;
    bool flipH;
    bool flipV;
    bool operator==(const ReadCell &) const = default;
};

// The top bit is the horizontal flip and the next one the vertical flip. The mask drops the upper
// three bits and leaves the id, which is one more than the tile index because the tile set starts
// at gid 1. So 0xC0000004 has id 4 and reads as tile 3 with both flips, while id 0 means no tile.
ReadCell readCell(uint32_t gid)
{
    const uint32_t id = gid & 0x1FFFFFFFu;
    return ReadCell{id == 0 ? -1 : int32_t(id) - 1, (gid & 0x80000000u) != 0, (gid & 0x40000000u) != 0};
}

// Holds the accessor with a library of ten 8 x 8 tiles, the empty tile 0 and nine added ones, laid
// out four to a line. Tests may change the library through their own pointer, since the accessor
// shares it.
class TmxFileAccessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        initializeTextTable();
        library = std::make_shared<TTileLibrary>();
        library->initialize(8, 8, false); // the empty tile 0
        for (int i = 1; i < 10; ++i)
            ASSERT_TRUE(library->addTile(std::make_unique<TTile>(8, 8, false)));
        library->setTilesPerLine(4);
        // The folder part is there so that the layout test can show that only the file name
        // reaches the document.
        library->setImageFileName(QStringLiteral("/some/folder/tiles.png"));
        accessor.setTileLibrary(library);
    }
    void TearDown() override { finalizeTextTable(); }

    // The opacity is a percentage: 50 is written to the file as 0.5. Cells that a test does not
    // set are saved as gid 0.
    std::unique_ptr<TTileMap> makeMap(int32_t width, int32_t height, const QString &name, int32_t opacity)
    {
        auto map = std::make_unique<TTileMap>();
        EXPECT_TRUE(map->resize(width, height));
        map->setName(name);
        map->setOpacity(opacity);
        return map;
    }
    QString path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }

    QTemporaryDir home;
    std::shared_ptr<TTileLibrary> library;
    TTmxFileAccessor accessor;
};

TEST_F(TmxFileAccessorTest, DescribesItself)
{
    EXPECT_EQ(accessor.getFileTypeId(), "tmxmap");
    EXPECT_EQ(accessor.getFileExtension(), "tmx");
    EXPECT_FALSE(accessor.getFileBoxDescription().isEmpty());
    EXPECT_TRUE(accessor.options().contains(tmfaRequiresLibrary));
    EXPECT_TRUE(accessor.options().contains(tmfaSupportsLayers));
    // No file of this name is ever created, so getInfo must succeed without one. Both load calls
    // must answer false, as the format is written but not read.
    EXPECT_TRUE(accessor.getInfo(path("any.tmx")));
    TTileMap map;
    TTileMapList maps{&map};
    EXPECT_FALSE(accessor.loadFromFile(path("any.tmx"), map));
    EXPECT_FALSE(accessor.loadFromFile(path("any.tmx"), maps));
}

// The map, tile set and image elements as the TMX format lays them out.
TEST_F(TmxFileAccessorTest, DocumentFollowsTheTmxLayout)
{
    // Two tiles out of ten get a code, the second being the largest 16-bit value. The other eight
    // must not appear as tile elements.
    library->getTile(2)->setCode(5);
    library->getTile(7)->setCode(65535);
    auto map = makeMap(3, 2, QStringLiteral("Ground"), 100);
    const QString fileName = path("out.tmx");
    ASSERT_TRUE(accessor.saveToFile(fileName, *map)) << accessor.lastError().toStdString();
    EXPECT_TRUE(accessor.lastError().isEmpty());

    QString encoding;
    const XmlElement root = parseTmx(fileName, &encoding);
    EXPECT_EQ(encoding.toUpper(), "UTF-8");
    EXPECT_EQ(root.name, "map");
    // Compares the names as a list, so a missing, additional or reordered attribute fails the test
    // as well.
    EXPECT_EQ(root.attributeNames(), (std::vector<QString>{"version", "orientation", "renderorder", "width",
                                                            "height", "tilewidth", "tileheight"}));
    EXPECT_EQ(root.attribute("version"), "1.0");
    EXPECT_EQ(root.attribute("orientation"), "orthogonal");
    EXPECT_EQ(root.attribute("renderorder"), "right-down");
    EXPECT_EQ(root.attribute("width"), "3");
    EXPECT_EQ(root.attribute("height"), "2");
    EXPECT_EQ(root.attribute("tilewidth"), "8");
    EXPECT_EQ(root.attribute("tileheight"), "8");
    // This has to stop the test on failure, because the lines below index both children.
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].name, "tileset");
    EXPECT_EQ(root.children[1].name, "layer");

    const XmlElement &tileset = root.children[0];
    EXPECT_EQ(tileset.attribute("firstgid"), "1");
    EXPECT_EQ(tileset.attribute("name"), "tiles.png");
    EXPECT_EQ(tileset.attribute("tilewidth"), "8");
    EXPECT_EQ(tileset.attribute("tileheight"), "8");
    ASSERT_GE(tileset.children.size(), 1u);
    const XmlElement &image = tileset.children[0];
    EXPECT_EQ(image.name, "image");
    EXPECT_EQ(image.attribute("source"), "tiles.png"); // by file name, never the folder
    EXPECT_EQ(image.attribute("width"), "32");         // 4 tiles per line of 8 pixels
    EXPECT_EQ(image.attribute("height"), "24");        // 10 tiles in 3 lines of 8 pixels

    // Only tiles with a code, by library index, their code as a property inside "properties".
    const auto tiles = tileset.childrenNamed("tile");
    // The loop below indexes the expected pairs by the same counter, so a different count must end
    // the test here.
    ASSERT_EQ(tiles.size(), 2u);
    const std::pair<const char *, const char *> expected[] = {{"2", "5"}, {"7", "65535"}};
    for (size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i]->attribute("id"), expected[i].first);
        // A property placed directly under the tile would be in the wrong place, so this is
        // checked apart from the nested one.
        EXPECT_TRUE(tiles[i]->childrenNamed("property").empty());
        const auto properties = tiles[i]->childrenNamed("properties");
        ASSERT_EQ(properties.size(), 1u);
        const auto property = properties[0]->childrenNamed("property");
        ASSERT_EQ(property.size(), 1u);
        EXPECT_EQ(property[0]->attribute("name"), "code");
        EXPECT_EQ(property[0]->attribute("value"), expected[i].second);
    }

    const XmlElement &layer = root.children[1];
    EXPECT_EQ(layer.attributeNames(),
              (std::vector<QString>{"name", "width", "height", "opacity", "tilewidth", "tileheight"}));
    EXPECT_EQ(layer.attribute("name"), "Ground");
    EXPECT_EQ(layer.attribute("width"), "3");
    EXPECT_EQ(layer.attribute("height"), "2");
    EXPECT_EQ(decodeGids(layer), std::vector<uint32_t>(6, 0u)); // an all-empty map: no tiles
}

// Cells read back as a TMX reader reads them: ids, flips and their place, layer by layer, with the
// first map of the list as the last (topmost drawn) layer and opacity with "." in any locale.
TEST_F(TmxFileAccessorTest, LayersAndCellsReadBackCellByCell)
{
    // German writes a decimal comma, so an opacity formatted with the default locale would come
    // out as "0,5" and fail the comparison further down.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Layer {
        const char *name;
        int32_t opacity;
        const char *opacityText;
    };
    // The second and third names hold characters that XML must escape, as well as a non-ASCII
    // letter. An opacity of 33 checks that two decimals survive.
    const Layer layers[] = {{"A", 50, "0.5"}, {"B & <b>", 100, "1"}, {"C \"ü\"", 33, "0.33"}};
    std::vector<std::unique_ptr<TTileMap>> owned;
    TTileMapList maps;
    const TTileOrientation orientations[] = {makeTileOrientation(false, false), makeTileOrientation(true, false),
                                             makeTileOrientation(false, true), makeTileOrientation(true, true)};
    for (int32_t l = 0; l < 3; ++l) {
        owned.push_back(makeMap(4, 3, QString::fromUtf8(layers[l].name), layers[l].opacity));
        // Twelve cells run through all ten tile indexes and all four orientations, shifted by one
        // for each layer so that swapped layers show up. Cell (2, 1) of layer 1 gets tile (2 + 4 +
        // 1) % 10 = 7 with orientation (2 + 1 + 1) % 4 = 0, which is unmirrored.
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x)
                owned.back()->setTile(x, y, (x + y * 4 + l) % 10, orientations[(x + y + l) % 4]);
        maps.push_back(owned.back().get());
    }
    const QString fileName = path("layers.tmx");
    const bool saved = accessor.saveToFile(fileName, maps);
    // The default locale is process-wide, so it is put back before the first assertion that could
    // leave the test early.
    QLocale::setDefault(QLocale::c());
    ASSERT_TRUE(saved) << accessor.lastError().toStdString();

    const XmlElement root = parseTmx(fileName);
    const auto documentLayers = root.childrenNamed("layer");
    ASSERT_EQ(documentLayers.size(), 3u);
    for (size_t d = 0; d < 3; ++d) {
        const size_t l = 2 - d; // C, B, A in document order
        const XmlElement &layer = *documentLayers[d];
        EXPECT_EQ(layer.attribute("name"), QString::fromUtf8(layers[l].name));
        EXPECT_EQ(layer.attribute("opacity"), layers[l].opacityText);
        const std::vector<uint32_t> gids = decodeGids(layer);
        ASSERT_EQ(gids.size(), 12u);
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 4; ++x) {
                const TTileReference &cell = *maps[l]->getTile(x, y);
                // Tile 0 is the empty tile and must read back as no tile. A cell with tile 7 is
                // stored as gid 8 and must read back as 7.
                const ReadCell expected{cell.tileIndex == 0 ? -1 : int32_t(cell.tileIndex),
                                        cell.orientation.mirrorX != 0, cell.orientation.mirrorY != 0};
                EXPECT_EQ(readCell(gids[size_t(y * 4 + x)]), expected) << "layer " << l << " cell " << x << "," << y;
            }
        }
    }
}

TEST_F(TmxFileAccessorTest, GidValuesCarryTheFlipBits)
{
    struct Case {
        int32_t tile;
        bool mirrorX;
        bool mirrorY;
        uint32_t gid;
    };
    // Each gid is the tile index plus one, with the flip bits added: tile 3 mirrored both ways
    // gives 4 + 0x80000000 + 0x40000000 = 0xC0000004. The empty tile has id 0 but keeps its flip
    // bit. Index 65535 gives 65536, which no longer fits in 16 bits, and it is written although
    // the library has only ten tiles.
    const Case cases[] = {
        {3, true, true, 0xC0000004u},  {3, false, false, 4u},       {1, true, false, 0x80000002u},
        {1, false, true, 0x40000002u}, {0, true, false, 0x80000000u}, {65535, false, false, 65536u},
    };
    // One row with a cell for each case, so the position in the decoded data is the case number.
    auto map = makeMap(int32_t(std::size(cases)), 1, QStringLiteral("L"), 100);
    for (size_t i = 0; i < std::size(cases); ++i)
        map->setTile(int32_t(i), 0, cases[i].tile, makeTileOrientation(cases[i].mirrorX, cases[i].mirrorY));
    const QString fileName = path("gids.tmx");
    ASSERT_TRUE(accessor.saveToFile(fileName, *map));
    const XmlElement root = parseTmx(fileName);
    const auto layers = root.childrenNamed("layer");
    ASSERT_EQ(layers.size(), 1u);
    const std::vector<uint32_t> gids = decodeGids(*layers[0]);
    ASSERT_EQ(gids.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(gids[i], cases[i].gid) << "case " << i;
}

// Layer and image names may hold characters XML 1.0 cannot (control characters, unpaired
// surrogates, U+FFFF): those are left out and the map is saved; everything else is kept.
TEST_F(TmxFileAccessorTest, NamesWithCharactersXmlCannotHoldAreSavedWithoutThem)
{
    struct Case {
        QString name;
        QString written;
    };
    // This character lies above U+FFFF and takes two QChars, a valid surrogate pair. It must
    // survive, while the lone halves 0xD800 and 0xDC00 in the third case are dropped.
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    // The delete character 0x7F is a control character that XML 1.0 does allow, so it stays, as
    // does the tab. The null character at the start of the second name must not cut the rest off.
    const Case cases[] = {
        {QStringLiteral("bad") + QChar(0x01), QStringLiteral("bad")},
        {QChar(0x00) + QStringLiteral("a") + QChar(0x1F) + QStringLiteral("b") + QChar(0x7F),
         QStringLiteral("ab") + QChar(0x7F)},
        {QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y") + QChar(0xDC00), QStringLiteral("xy")},
        {QStringLiteral("tab\there") + QChar(0xFFFF) + QChar(0xFFFE), QStringLiteral("tab\there")},
        {QStringLiteral("note ") + clef, QStringLiteral("note ") + clef},
    };
    // The image name goes through the same filter, so the tile set must be called tiles.png
    // without the control character.
    library->setImageFileName(QStringLiteral("/some/folder/ti") + QChar(0x02) + QStringLiteral("les.png"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        auto map = makeMap(2, 1, c.name, 100);
        map->setTile(1, 0, 3, makeTileOrientation(false, false));
        const QString fileName = path("names.tmx");
        ASSERT_TRUE(accessor.saveToFile(fileName, *map)) << accessor.lastError().toStdString();
        const XmlElement root = parseTmx(fileName);
        const auto layers = root.childrenNamed("layer");
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(layers[0]->attribute("name"), c.written);
        // The untouched first cell is 0 and tile 3 is stored as 4, which shows that cleaning the
        // name leaves the cell data alone.
        EXPECT_EQ(decodeGids(*layers[0]), (std::vector<uint32_t>{0u, 4u}));
        const auto tileset = root.childrenNamed("tileset");
        ASSERT_EQ(tileset.size(), 1u);
        EXPECT_EQ(tileset[0]->attribute("name"), QStringLiteral("tiles.png"));
    }
}

// Refusals answer false with a reason and leave an existing file untouched.
TEST_F(TmxFileAccessorTest, RefusalsKeepTheExistingFile)
{
    const QString fileName = path("keep.tmx");
    {
        // The inner scope closes the file, so its content is on disk before the first save is
        // tried.
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    auto map = makeMap(2, 2, QStringLiteral("L"), 100);

    struct Case {
        const char *name;
        std::function<bool()> save;
    };
    // The lambdas run later, one by one in the loop. Those that alter the accessor or the library
    // restore it before returning, so each refusal has a single cause and the final save can
    // succeed.
    const Case cases[] = {
        {"empty list", [&] { return accessor.saveToFile(fileName, TTileMapList{}); }},
        {"null map", [&] { return accessor.saveToFile(fileName, TTileMapList{map.get(), nullptr}); }},
        {"no library",
         [&] {
             accessor.setTileLibrary(nullptr);
             const bool result = accessor.saveToFile(fileName, *map);
             accessor.setTileLibrary(library);
             return result;
         }},
        {"no tile-set layout",
         [&] {
             library->setTilesPerLine(0);
             const bool result = accessor.saveToFile(fileName, *map);
             library->setTilesPerLine(4);
             return result;
         }},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.save()) << c.name;
        EXPECT_FALSE(accessor.lastError().isEmpty()) << c.name;
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "old") << c.name;
    }

    // A folder that does not exist: the file error.
    EXPECT_FALSE(accessor.saveToFile(path("missing/out.tmx"), *map));
    // The error must name the file that could not be written, so its end is compared with the full
    // path.
    EXPECT_TRUE(accessor.lastError().endsWith(path("missing/out.tmx")));
    // A later success clears the last error.
    EXPECT_TRUE(accessor.saveToFile(fileName, *map));
    EXPECT_TRUE(accessor.lastError().isEmpty());
}

// The export formats come after the binary ones, in the order the file dialogs list them.
TEST(TileMapExportRegistrationTest, ExportFormatsFollowInTableOrder)
{
    std::vector<std::unique_ptr<TTileMapFileAccessor>> table;
    // Fills an empty table, and the position in it is the order under test. Adding a format means
    // adding its id at the matching place below.
    registerTileMapFileAccessors(table);
    const char *expected[] = {"stm",
                              "gbamap",
                              "txtmap",
                              "tmxmap",
                              "c2jsonTileMap",
                              "c2jsonTileMapLayerDictionary",
                              "c3jsonTileMap",
                              "c3jsonTileMapLayerDictionary"};
    ASSERT_EQ(table.size(), std::size(expected));
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(table[i]->getFileTypeId(), QString::fromLatin1(expected[i])) << i;
}

} // namespace
