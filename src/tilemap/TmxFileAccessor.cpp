/*
 * Writes a list of tile maps as one XML document with a single tile set and a layer for each map;
 * both load methods refuse. The single-map save wraps its map in a list and joins the list save,
 * which checks the list and the library before it opens the file. It then streams the map element,
 * the tile set and the layers in that order. Cells become 32-bit ids in cellGid and Base64 text in
 * encodeLayerData, while names pass through xmlText first. The target file is replaced only by the
 * commit at the very end.
 */
#include "tilemap/TmxFileAccessor.h"

#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace {

// The two top bits of an id hold the flips, so the tile number itself has to stay below them.
constexpr uint32_t flipHorizontalBit = 0x80000000u;
constexpr uint32_t flipVerticalBit = 0x40000000u;

// The global id of a cell: the tile set starts at gid 1 and a tile's local id is its library
// index, except the empty tile 0, which is written as no tile at all.
uint32_t cellGid(const TTileReference &cell)
{
    // Tile index 5 mirrored in X gives 6 with bit 31 set, which is 0x80000006.
    uint32_t gid = cell.tileIndex == 0 ? 0u : uint32_t(cell.tileIndex) + 1u;
    if (cell.orientation.mirrorX != 0)
        gid |= flipHorizontalBit;
    if (cell.orientation.mirrorY != 0)
        gid |= flipVerticalBit;
    return gid;
}

QByteArray encodeLayerData(const TTileMap &map)
{
    QByteArray bytes;
    // The product is formed in 64 bits, since width * height * 4 can exceed the range of int32_t
    // on large maps.
    bytes.reserve(qsizetype(int64_t(map.width()) * map.height() * 4));
    // Rows run from the top and cells from left to right, the order in which TMX layer data is
    // read.
    for (int32_t y = 0; y < map.height(); ++y) {
        for (int32_t x = 0; x < map.width(); ++x) {
            const uint32_t gid = cellGid(*map.getTile(x, y));
            // Shifting puts the lowest byte first whatever the byte order of the machine:
            // 0x80000006 becomes 06 00 00 80.
            for (int shift = 0; shift < 32; shift += 8)
                bytes.append(char((gid >> shift) & 0xFFu));
        }
    }
    return bytes.toBase64();
}

// User text as XML 1.0 can hold it: control characters other than tab, line feed and carriage
// return, unpaired surrogates and the non-characters U+FFFE and U+FFFF are dropped (the XML writer
// refuses them, which would fail the whole save).
QString xmlText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A complete pair is copied as two units, and ++i steps over the second. A high surrogate
        // without its partner is dropped alone, so the character after it is still examined.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                result += text[i];
                result += text[++i];
            }
            continue;
        }
        // Pairs were consumed above, so a low surrogate met here has no high one before it.
        if (QChar::isLowSurrogate(c))
            continue;
        if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF))
            result += text[i];
    }
    return result;
}

// Always "." as the decimal separator, whatever the user's locale: 1 for 100, 0.5 for 50.
QString opacityText(int32_t opacity)
{
    // Format 'g' leaves out trailing zeros, and 15 digits keep binary rounding noise out of the
    // text: 35 gives 0.35.
    return QString::number(double(opacity) / 100.0, 'g', 15);
}

} // namespace

TTmxFileAccessor::TTmxFileAccessor()
    : TTileMapFileAccessor({tmfaRequiresLibrary, tmfaSupportsLayers, tmfaRefersToTileSetImage})
{
}

bool TTmxFileAccessor::getInfo(const QString &)
{
    // The file is not looked at, so this answer says nothing about its content.
    return true;
}

QString TTmxFileAccessor::getFileExtension() const
{
    return QStringLiteral("tmx");
}

QString TTmxFileAccessor::getFileBoxDescription() const
{
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.tmxmap"));
}

QString TTmxFileAccessor::getFileTypeId() const
{
    return QStringLiteral("tmxmap");
}

bool TTmxFileAccessor::loadFromFile(const QString &, TTileMap &)
{
    return false;
}

bool TTmxFileAccessor::loadFromFile(const QString &, TTileMapList &)
{
    return false;
}

bool TTmxFileAccessor::saveToFile(const QString &fileName, const TTileMap &tileMap)
{
    // The list holds non-const pointers, hence the cast; the list save reads the maps through
    // const access only.
    const TTileMapList maps{const_cast<TTileMap *>(&tileMap)};
    return saveToFile(fileName, maps);
}

bool TTmxFileAccessor::saveToFile(const QString &fileName, const TTileMapList &tileMaps)
{
    // Drops the text of an earlier failure, so that a message found afterwards belongs to this
    // call.
    FLastError.clear();
    if (tileMaps.empty()) {
        FLastError = getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.mapFile.noMaps"));
        return false;
    }
    // All entries are checked before the file is opened, because the code below dereferences them
    // without asking again.
    for (const TTileMap *map : tileMaps) {
        if (map == nullptr) {
            FLastError = getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.mapFile.mapMissing"));
            return false;
        }
    }
    const ITileLibrary *library = FTileLibrary.get();
    if (library == nullptr) {
        FLastError = getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.mapFile.noTileLibrary"));
        return false;
    }
    const int32_t tilesPerLine = library->getTilesPerLine();
    // tilesPerLine is the divisor for the image height below, so zero must not get past this
    // point.
    if (tilesPerLine < 1) {
        FLastError = getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.mapFile.noTileSetLayout"));
        return false;
    }

    const int32_t tileWidth = library->getTileWidth();
    const int32_t tileHeight = library->getTileHeight();
    const int32_t tileCount = library->getTileCount();
    // Only the bare file name is stored, so the image reference holds no folder of this machine.
    const QString imageName = xmlText(QFileInfo(library->getImageFileName()).fileName());
    // The map element has room for one size, and the first map of the list supplies it; layers may
    // differ from it.
    const TTileMap &first = *tileMaps.front();

    // QSaveFile writes to a temporary file, so every return before the commit leaves an existing
    // target untouched.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        setKeyError("STRING_CONST.001A", fileName);
        return false;
    }
    QXmlStreamWriter xml(&file);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("map"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeAttribute(QStringLiteral("orientation"), QStringLiteral("orthogonal"));
    xml.writeAttribute(QStringLiteral("renderorder"), QStringLiteral("right-down"));
    xml.writeAttribute(QStringLiteral("width"), QString::number(first.width()));
    xml.writeAttribute(QStringLiteral("height"), QString::number(first.height()));
    xml.writeAttribute(QStringLiteral("tilewidth"), QString::number(tileWidth));
    xml.writeAttribute(QStringLiteral("tileheight"), QString::number(tileHeight));

    xml.writeStartElement(QStringLiteral("tileset"));
    // Has to agree with the + 1 in cellGid: gid 1 is local tile 0.
    xml.writeAttribute(QStringLiteral("firstgid"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("name"), imageName);
    xml.writeAttribute(QStringLiteral("tilewidth"), QString::number(tileWidth));
    xml.writeAttribute(QStringLiteral("tileheight"), QString::number(tileHeight));
    xml.writeStartElement(QStringLiteral("image"));
    xml.writeAttribute(QStringLiteral("source"), imageName);
    xml.writeAttribute(QStringLiteral("width"), QString::number(int64_t(tilesPerLine) * tileWidth));
    // Rounds up so that a partly filled last line counts: 10 tiles at 4 per line give (10 + 3) / 4
    // = 3 lines, or 48 pixels for tiles 16 high.
    const int64_t lines = (int64_t(tileCount) + tilesPerLine - 1) / tilesPerLine;
    xml.writeAttribute(QStringLiteral("height"), QString::number(lines * tileHeight));
    xml.writeEndElement(); // image
    for (int32_t i = 0; i < tileCount; ++i) {
        const TTile *tile = library->getTile(i);
        if (tile == nullptr || tile->code() == 0)
            continue;
        // TMX readers look for tile properties inside a "properties" element.
        xml.writeStartElement(QStringLiteral("tile"));
        // This is the local id, the plain library index without the offset that cell ids carry.
        xml.writeAttribute(QStringLiteral("id"), QString::number(i));
        xml.writeStartElement(QStringLiteral("properties"));
        xml.writeStartElement(QStringLiteral("property"));
        xml.writeAttribute(QStringLiteral("name"), QStringLiteral("code"));
        xml.writeAttribute(QStringLiteral("value"), QString::number(tile->code()));
        xml.writeEndElement(); // property
        xml.writeEndElement(); // properties
        xml.writeEndElement(); // tile
    }
    xml.writeEndElement(); // tileset

    // Layers are drawn in document order, so the list's first (bottom) map comes last. Each map
    // is encoded at its own size, which its layer element states.
    for (auto it = tileMaps.rbegin(); it != tileMaps.rend(); ++it) {
        const TTileMap &map = **it;
        xml.writeStartElement(QStringLiteral("layer"));
        xml.writeAttribute(QStringLiteral("name"), xmlText(map.name()));
        xml.writeAttribute(QStringLiteral("width"), QString::number(map.width()));
        xml.writeAttribute(QStringLiteral("height"), QString::number(map.height()));
        xml.writeAttribute(QStringLiteral("opacity"), opacityText(map.opacity()));
        xml.writeAttribute(QStringLiteral("tilewidth"), QString::number(tileWidth));
        xml.writeAttribute(QStringLiteral("tileheight"), QString::number(tileHeight));
        xml.writeStartElement(QStringLiteral("data"));
        xml.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
        xml.writeCharacters(QString::fromLatin1(encodeLayerData(map)) + QStringLiteral("\r\n"));
        xml.writeEndElement(); // data
        xml.writeEndElement(); // layer
    }
    xml.writeEndElement(); // map
    xml.writeEndDocument();

    // The writer remembers a failure from any earlier step, so asking once after the last element
    // is enough. Cancelling keeps the incomplete document from replacing the target.
    if (xml.hasError()) {
        file.cancelWriting();
        setKeyError("STRING_CONST.001F", fileName);
        return false;
    }
    if (!commitSaveFile(file)) {
        setKeyError("STRING_CONST.001F", fileName);
        return false;
    }
    return true;
}
