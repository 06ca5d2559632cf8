/*
 * Exports tile maps as JSON text in two versions of a format, where the cells become one
 * run-length encoded string. The base class does the shared work: it checks for a tile library,
 * encodes the cells and writes the file, while the version classes supply the JSON around them
 * through getMapJson. The dictionary classes reuse their version's map JSON and store one such
 * text per layer in a single file. A library must be set before saving, since the map sizes are
 * computed from its tile size. Loading is not offered.
 */
#include "tilemap/ConstructJsonAccessors.h"

#include "core/OrderedJsonWriter.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"

#include <QSaveFile>

#include <stdexcept>

namespace {

QString cellText(const TTileReference &cell)
{
    // Tile 0 is written as -1 and its mirror flags are dropped; other indexes are written
    // unchanged. Tile 5 mirrored in both directions becomes 5hv, with h always before v.
    if (cell.tileIndex == 0)
        return QStringLiteral("-1");
    QString text = QString::number(cell.tileIndex);
    if (cell.orientation.mirrorX != 0)
        text += u'h';
    if (cell.orientation.mirrorY != 0)
        text += u'v';
    return text;
}

// Mirror flags count as set or clear, whatever byte value they hold.
bool sameCell(const TTileReference &a, const TTileReference &b)
{
    // Follows the same rule as cellText, so cells merged into a run would also have the same text:
    // mirrorX values of 1 and 255 both give h.
    return a.tileIndex == b.tileIndex && (a.orientation.mirrorX != 0) == (b.orientation.mirrorX != 0) &&
           (a.orientation.mirrorY != 0) == (b.orientation.mirrorY != 0);
}

void appendRun(QString &text, int64_t length, const TTileReference &cell)
{
    // An empty text marks the first run. This works because cellText returns at least one
    // character, so the text is no longer empty after the first call.
    if (!text.isEmpty())
        text += u',';
    // A run of one has no count: three cells of tile 7 give 3x7, a single one just 7.
    if (length > 1) {
        text += QString::number(length);
        text += u'x';
    }
    text += cellText(cell);
}

void writeIntMember(TOrderedJsonWriter &writer, const char *name, int64_t value)
{
    writer.writePropertyName(QString::fromLatin1(name));
    writer.writeValue(value);
}

} // namespace

// --- TConstructJsonMapFileAccessor

TConstructJsonMapFileAccessor::TConstructJsonMapFileAccessor(TAccessorOptionsSet options)
    : TTileMapFileAccessor(options)
{
}

bool TConstructJsonMapFileAccessor::getInfo(const QString &)
{
    // Accepts any name without looking at the file.
    return true;
}

QString TConstructJsonMapFileAccessor::getFileExtension() const
{
    return QStringLiteral("json");
}

QString TConstructJsonMapFileAccessor::getFileBoxDescription() const
{
    // The type id comes from the concrete class and completes the key, so a new subclass needs a
    // matching entry in the text table.
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.") + getFileTypeId());
}

bool TConstructJsonMapFileAccessor::loadFromFile(const QString &, TTileMap &)
{
    // Reports failure without touching the map; this format is only written.
    return false;
}

bool TConstructJsonMapFileAccessor::loadFromFile(const QString &, TTileMapList &)
{
    return false;
}

// Reads the cells row by row, and a run carries on across the end of a row. A map of 3 by 2 with
// the rows 5 5 0 and 0 0 7 gives 2x5,3x-1,7. The row width cannot be recovered from the text, so
// it has to be stored beside it.
QString TConstructJsonMapFileAccessor::encodeTileData(const TTileMap &tileMap)
{
    QString text;
    const TTileReference *runCell = nullptr;
    int64_t runLength = 0;
    for (int32_t y = 0; y < tileMap.height(); ++y) {
        for (int32_t x = 0; x < tileMap.width(); ++x) {
            const TTileReference *cell = tileMap.getTile(x, y);
            if (runCell != nullptr && sameCell(*runCell, *cell)) {
                ++runLength;
                continue;
            }
            if (runCell != nullptr)
                appendRun(text, runLength, *runCell);
            // Points into the map instead of copying the cell, which holds as long as the map is
            // not changed during the encoding.
            runCell = cell;
            runLength = 1;
        }
    }
    // The loop writes a run only when a different cell follows, so the last one is still pending
    // here. A map without cells has no run and gives an empty text.
    if (runCell != nullptr)
        appendRun(text, runLength, *runCell);
    return text;
}

bool TConstructJsonMapFileAccessor::checkLibrary()
{
    // Has to pass before getMapJson is called, which uses the library pointer without a check of
    // its own.
    if (FTileLibrary)
        return true;
    FLastError = getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.mapFile.noTileLibrary"));
    return false;
}

bool TConstructJsonMapFileAccessor::writeText(const QString &fileName, const QString &text)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an existing
    // export survives a failed save.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        setKeyError("STRING_CONST.001A", fileName);
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    // Compared with the length in UTF-8 bytes, not in characters. A failed write returns -1 and
    // ends up here too.
    if (file.write(bytes) != bytes.size()) {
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

bool TConstructJsonMapFileAccessor::saveToFile(const QString &fileName, const TTileMap &tileMap)
{
    // Cleared first so that a message from an earlier save is not taken for the result of this
    // one.
    FLastError.clear();
    if (!checkLibrary())
        return false;
    return writeText(fileName, getMapJson(tileMap));
}

bool TConstructJsonMapFileAccessor::saveToFile(const QString &, const TTileMapList &)
{
    // Several maps are refused here; the dictionary classes override this overload and refuse the
    // single map instead.
    return false;
}

bool TConstructJsonMapFileAccessor::saveLayerDictionary(const QString &fileName, const TTileMapList &tileMaps)
{
    FLastError.clear();
    if (!checkLibrary())
        return false;
    // The whole list is checked before any output is produced, so a missing map leaves an existing
    // file untouched.
    for (const TTileMap *map : tileMaps) {
        if (map == nullptr) {
            FLastError = getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.mapFile.mapMissing"));
            return false;
        }
    }
    TOrderedJsonWriter writer(TOrderedJsonWriter::jfIndented);
    writer.writeStartObject();
    // Construct 3 reads its dictionaries under the same key as Construct 2.
    writer.writePropertyName(QStringLiteral("c2dictionary"));
    writer.writeValue(true);
    writer.writePropertyName(QStringLiteral("data"));
    writer.writeStartObject();
    // The list's last (top) map is Layer_0, so the keys come out in ascending order.
    const int64_t count = int64_t(tileMaps.size());
    // With three maps, index 2 becomes Layer_0 and index 0 becomes Layer_2. The count is signed so
    // that an empty list starts at -1 and skips the loop, giving an empty data object.
    for (int64_t i = count - 1; i >= 0; --i) {
        writer.writePropertyName(QStringLiteral("Layer_") + QString::number(count - 1 - i));
        // The map goes in as a string value, not as a nested object, so a reader has to parse that
        // string as JSON again.
        writer.writeValue(getMapJson(*tileMaps[size_t(i)]));
    }
    writer.writeEndObject();
    writer.writeEndObject();
    return writeText(fileName, writer.text());
}

// --- version 2

TConstruct2JsonMapFileAccessor::TConstruct2JsonMapFileAccessor()
    : TConstructJsonMapFileAccessor({tmfaRequiresLibrary})
{
}

// Lets the dictionary class pass its own options, adding layer support to the library requirement.
TConstruct2JsonMapFileAccessor::TConstruct2JsonMapFileAccessor(TAccessorOptionsSet options)
    : TConstructJsonMapFileAccessor(options)
{
}

QString TConstruct2JsonMapFileAccessor::getFileTypeId() const
{
    return QStringLiteral("c2jsonTileMap");
}

QString TConstruct2JsonMapFileAccessor::getMapJson(const TTileMap &tileMap) const
{
    // 64-bit values, so that multiplying the tile size by the map size below does not overflow 32
    // bits.
    const int64_t tileWidth = FTileLibrary->getTileWidth();
    const int64_t tileHeight = FTileLibrary->getTileHeight();
    TOrderedJsonWriter writer(TOrderedJsonWriter::jfCompact);
    writer.writeStartObject();
    writer.writePropertyName(QStringLiteral("c2"));
    writer.writeValue(true);
    writer.writePropertyName(QStringLiteral("w"));
    writer.writeStartObject();
    writeIntMember(writer, "x", 0);
    writeIntMember(writer, "y", 0);
    // The size in the outer w object is in pixels, the one under data in cells: 20 tiles of 16
    // pixels give 320 here and 20 there.
    writeIntMember(writer, "w", tileWidth * tileMap.width());
    writeIntMember(writer, "h", tileHeight * tileMap.height());
    writeIntMember(writer, "zi", 0);
    writeIntMember(writer, "hX", 0);
    writeIntMember(writer, "hY", 0);
    writer.writeEndObject();
    writer.writePropertyName(QStringLiteral("data"));
    writer.writeStartObject();
    writeIntMember(writer, "w", tileMap.width());
    writeIntMember(writer, "h", tileMap.height());
    writer.writePropertyName(QStringLiteral("d"));
    writer.writeValue(encodeTileData(tileMap));
    writer.writeEndObject();
    writer.writeEndObject();
    return writer.text();
}

TConstruct2JsonMapLayerDictionaryFileAccessor::TConstruct2JsonMapLayerDictionaryFileAccessor()
    : TConstruct2JsonMapFileAccessor({tmfaRequiresLibrary, tmfaSupportsLayers})
{
}

QString TConstruct2JsonMapLayerDictionaryFileAccessor::getFileTypeId() const
{
    return QStringLiteral("c2jsonTileMapLayerDictionary");
}

bool TConstruct2JsonMapLayerDictionaryFileAccessor::saveToFile(const QString &, const TTileMap &)
{
    // This type takes lists only; even a single layer has to be passed as a list of one.
    return false;
}

bool TConstruct2JsonMapLayerDictionaryFileAccessor::saveToFile(const QString &fileName,
                                                               const TTileMapList &tileMaps)
{
    // The shared routine calls back into this version's getMapJson for each layer.
    return saveLayerDictionary(fileName, tileMaps);
}

// --- version 3

TConstruct3JsonMapFileAccessor::TConstruct3JsonMapFileAccessor()
    : TConstructJsonMapFileAccessor({tmfaRequiresLibrary})
{
}

TConstruct3JsonMapFileAccessor::TConstruct3JsonMapFileAccessor(TAccessorOptionsSet options)
    : TConstructJsonMapFileAccessor(options)
{
}

QString TConstruct3JsonMapFileAccessor::getFileTypeId() const
{
    return QStringLiteral("c3jsonTileMap");
}

// Differs from version 2 in its marker, in some of the names in the w object, and in storing the
// tile size with the data. For a map of 10 by 5 with tiles of 32 by 32, w and h are 320 and 160 in
// the first object, while data holds tw 32, th 32, w 10 and h 5.
QString TConstruct3JsonMapFileAccessor::getMapJson(const TTileMap &tileMap) const
{
    const int64_t tileWidth = FTileLibrary->getTileWidth();
    const int64_t tileHeight = FTileLibrary->getTileHeight();
    TOrderedJsonWriter writer(TOrderedJsonWriter::jfCompact);
    writer.writeStartObject();
    writer.writePropertyName(QStringLiteral("c3"));
    writer.writeValue(true);
    writer.writePropertyName(QStringLiteral("w"));
    writer.writeStartObject();
    writeIntMember(writer, "x", 0);
    writeIntMember(writer, "y", 0);
    writeIntMember(writer, "w", tileWidth * tileMap.width());
    writeIntMember(writer, "h", tileHeight * tileMap.height());
    writeIntMember(writer, "zi", 0);
    writeIntMember(writer, "oX", 0);
    writeIntMember(writer, "oY", 0);
    writer.writePropertyName(QStringLiteral("fx"));
    // The array is written even though it has no elements, so the fx member is present in the
    // output.
    writer.writeStartArray();
    writer.writeEndArray();
    writer.writeEndObject();
    writer.writePropertyName(QStringLiteral("data"));
    writer.writeStartObject();
    writeIntMember(writer, "tw", tileWidth);
    writeIntMember(writer, "th", tileHeight);
    writeIntMember(writer, "tox", 0);
    writeIntMember(writer, "toy", 0);
    writeIntMember(writer, "tsx", 0);
    writeIntMember(writer, "tsy", 0);
    writeIntMember(writer, "w", tileMap.width());
    writeIntMember(writer, "h", tileMap.height());
    writer.writePropertyName(QStringLiteral("d"));
    writer.writeValue(encodeTileData(tileMap));
    writer.writeEndObject();
    writer.writeEndObject();
    return writer.text();
}

TConstruct3JsonMapLayerDictionaryFileAccessor::TConstruct3JsonMapLayerDictionaryFileAccessor()
    : TConstruct3JsonMapFileAccessor({tmfaRequiresLibrary, tmfaSupportsLayers})
{
}

QString TConstruct3JsonMapLayerDictionaryFileAccessor::getFileTypeId() const
{
    return QStringLiteral("c3jsonTileMapLayerDictionary");
}

bool TConstruct3JsonMapLayerDictionaryFileAccessor::saveToFile(const QString &, const TTileMap &)
{
    // As in version 2, the dictionary type refuses a single map and leaves the file alone.
    return false;
}

bool TConstruct3JsonMapLayerDictionaryFileAccessor::saveToFile(const QString &fileName,
                                                               const TTileMapList &tileMaps)
{
    return saveLayerDictionary(fileName, tileMaps);
}
