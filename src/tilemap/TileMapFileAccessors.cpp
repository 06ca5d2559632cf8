/*
 * Reads and writes single tile maps in two binary formats, writes them in a plain text one, and
 * registers these accessors together with the TMX and Construct JSON ones. A load goes through
 * readMapFile, which checks the header and length against the target map, so the map must already
 * have the file's size before its cells are decoded into it. A save checks the format's limits,
 * builds the whole file in memory and hands it to writeMapFile. Both helpers report failures as
 * codes or text keys, which the accessors pass to setKeyError, while refusals put their text
 * straight into FLastError.
 */
#include "tilemap/TileMapFileAccessors.h"

#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "tilemap/ConstructJsonAccessors.h"
#include "tilemap/TileMap.h"
#include "tilemap/TmxFileAccessor.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>

namespace {

// Four separate characters without a terminating zero, so sizeof gives exactly the 4 bytes that
// are read, compared and written.
constexpr char simpleMapMagic[4] = {'S', 'T', 'M', 'P'};
// Both binary formats share this size: 4 magic bytes plus two 16-bit words here, two 32-bit values
// in the GBA map.
constexpr int32_t headerSize = 8;
constexpr int32_t simpleMapCellSize = 4;
constexpr int32_t gbaMapCellSize = 2;
constexpr int32_t simpleMapMaxSize = 0xFFFF;
// The mask and the two mirror bits below do not overlap, so an entry can be put together with OR
// and taken apart with AND.
constexpr uint16_t gbaTileIndexMask = 0x3FF;
constexpr uint16_t gbaMirrorXBit = 1u << 10;
constexpr uint16_t gbaMirrorYBit = 1u << 11;

// Keys into the text table, not messages; they must be looked up before a user sees them.
const char *const openErrorKey = "STRING_CONST.001A";
const char *const writeErrorKey = "STRING_CONST.001F";
const char *const readErrorKey = "STRING_CONST.0037";

// The outcome of reading a whole map file: the header's sizes and the cell bytes that follow.
enum class TReadResult { ok, cannotOpen, damaged };

// Reads the 8-byte header and exactly the cell bytes it announces for a map of the expected size.
// A file that is short, stores another size, or fails headerMatches is damaged.
template <class HeaderCheck>
TReadResult readMapFile(const QString &fileName, int64_t cellBytes, HeaderCheck headerMatches, QByteArray &cells)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return TReadResult::cannotOpen;
    const QByteArray header = file.read(headerSize);
    // The length is tested first, so headerMatches can read all 8 bytes without running past the
    // buffer.
    if (header.size() != headerSize || !headerMatches(reinterpret_cast<const uchar *>(header.constData())))
        return TReadResult::damaged;
    // A short file is known before the cells' memory is taken.
    if (file.size() - headerSize < cellBytes)
        return TReadResult::damaged;
    // The read can still come up short after the size test, so the count is checked again. Bytes
    // beyond the announced cells are ignored. The contents of cells count only when the result is
    // ok.
    cells = file.read(cellBytes);
    return cells.size() == cellBytes ? TReadResult::ok : TReadResult::damaged;
}

// Writes bytes to a temporary file beside fileName and swaps it in. The key of the failure, or
// null.
const char *writeMapFile(const QString &fileName, const QByteArray &bytes)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return openErrorKey;
    // Until the commit the bytes are only in the temporary file, so leaving early here keeps the
    // old target.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return writeErrorKey;
    }
    return commitSaveFile(file) ? nullptr : writeErrorKey;
}

// The text for a map the format cannot hold; empty when it fits (maxHeight 0: any height).
QString sizeError(const TTileMap &tileMap, int32_t maxWidth, int32_t maxHeight)
{
    // Width is tested before height, so a map that breaks both limits reports only its width.
    if (tileMap.width() > maxWidth)
        return getTextValueWithArgs(QStringLiteral("STRING_CONST.tileMapping.error.mapFile.mapTooWide"),
                                    {QString::number(maxWidth)});
    if (maxHeight > 0 && tileMap.height() > maxHeight)
        return getTextValueWithArgs(QStringLiteral("STRING_CONST.tileMapping.error.mapFile.mapTooHigh"),
                                    {QString::number(maxHeight)});
    return {};
}

QString writeOnlyError()
{
    return getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.mapFile.writeOnly"));
}

QString singleMapOnlyError()
{
    return getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.mapFile.singleMapOnly"));
}

void appendWord(QByteArray &bytes, uint16_t value)
{
    // Low byte first, whatever the byte order of the machine: 0x0405 is stored as 05 04.
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
}

void appendLong(QByteArray &bytes, int32_t value)
{
    // Shifting the unsigned form works on the plain bit pattern, lowest byte first: 300 (0x12C)
    // becomes 2C 01 00 00.
    const uint32_t bits = uint32_t(value);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((bits >> shift) & 0xFF));
}

} // namespace

// --- simple map ---------------------------------------------------------------------------------

bool TSimpleMapFileAccessor::getInfo(const QString &fileName)
{
    FLastError.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        FLastError = getTextValue(QString::fromLatin1(readErrorKey)) + QStringLiteral("\r\n") + file.errorString();
        return false;
    }
    const QByteArray magic = file.read(sizeof simpleMapMagic);
    // A file shorter than the magic fails on its size before memcmp could read past the data. A
    // mere mismatch returns false with FLastError empty, which sets it apart from a file that
    // could not be opened.
    return magic.size() == qsizetype(sizeof simpleMapMagic) &&
           memcmp(magic.constData(), simpleMapMagic, sizeof simpleMapMagic) == 0;
}

QString TSimpleMapFileAccessor::getFileExtension() const
{
    return QStringLiteral("stm");
}

QString TSimpleMapFileAccessor::getFileBoxDescription() const
{
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.stm"));
}

QString TSimpleMapFileAccessor::getFileTypeId() const
{
    return QStringLiteral("stm");
}

bool TSimpleMapFileAccessor::loadFromFile(const QString &fileName, TTileMap &tileMap)
{
    FLastError.clear();
    const int32_t width = tileMap.width();
    const int32_t height = tileMap.height();
    // Computed in 64 bits because the largest map the header allows, 65535 by 65535, has
    // 4294836225 cells, more than 32 signed bits hold.
    const int64_t cellCount = int64_t(width) * height;
    QByteArray cells;
    const TReadResult result = readMapFile(
        fileName, cellCount * simpleMapCellSize,
        [&](const uchar *header) {
            // The stored words are at most 65535, so a larger map never matches and its load is
            // reported as a read error.
            return memcmp(header, simpleMapMagic, sizeof simpleMapMagic) == 0 &&
                   qFromLittleEndian<uint16_t>(header + 4) == width &&
                   qFromLittleEndian<uint16_t>(header + 6) == height;
        },
        cells);
    if (result != TReadResult::ok) {
        setKeyError(result == TReadResult::cannotOpen ? openErrorKey : readErrorKey, fileName);
        return false;
    }
    const auto *cell = reinterpret_cast<const uchar *>(cells.constData());
    // The cell pointer moves on in the inner loop and is not reset per row, so this order must
    // stay the one saveToFile uses. readMapFile has ensured 4 bytes for each cell. Any nonzero
    // mirror byte counts as mirrored, though a save writes only 0 or 1.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x, cell += simpleMapCellSize)
            tileMap.setTile(x, y, qFromLittleEndian<uint16_t>(cell), makeTileOrientation(cell[2] != 0, cell[3] != 0));
    return true;
}

bool TSimpleMapFileAccessor::saveToFile(const QString &fileName, const TTileMap &tileMap)
{
    FLastError.clear();
    const int32_t width = tileMap.width();
    const int32_t height = tileMap.height();
    // The header's words would wrap and the file would no longer read back.
    FLastError = sizeError(tileMap, simpleMapMaxSize, simpleMapMaxSize);
    // An empty text from sizeError means the map fits, and it also leaves FLastError clear for the
    // success case.
    if (!FLastError.isEmpty())
        return false;
    QByteArray bytes;
    // A map of 3 by 2 cells takes 8 + 6 * 4 = 32 bytes.
    bytes.reserve(qsizetype(headerSize + int64_t(width) * height * simpleMapCellSize));
    bytes.append(simpleMapMagic, sizeof simpleMapMagic);
    appendWord(bytes, uint16_t(width));
    appendWord(bytes, uint16_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const TTileReference *cell = tileMap.getTile(x, y);
            appendWord(bytes, cell->tileIndex);
            bytes.append(char(cell->orientation.mirrorX != 0 ? 1 : 0));
            bytes.append(char(cell->orientation.mirrorY != 0 ? 1 : 0));
        }
    if (const char *key = writeMapFile(fileName, bytes)) {
        setKeyError(key, fileName);
        return false;
    }
    return true;
}

bool TSimpleMapFileAccessor::loadFromFile(const QString &, TTileMapList &)
{
    // The list overloads refuse at once, without opening the file or touching the list.
    FLastError = singleMapOnlyError();
    return false;
}

bool TSimpleMapFileAccessor::saveToFile(const QString &, const TTileMapList &)
{
    FLastError = singleMapOnlyError();
    return false;
}

// --- GBA map ------------------------------------------------------------------------------------

bool TGBATileMapFileAccessor::getInfo(const QString &)
{
    FLastError.clear();
    // The format has no magic to look for, so every file name is accepted unopened; a wrong file
    // is noticed only when loadFromFile compares sizes.
    return true;
}

QString TGBATileMapFileAccessor::getFileExtension() const
{
    return QStringLiteral("map");
}

QString TGBATileMapFileAccessor::getFileBoxDescription() const
{
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.gbamap"));
}

QString TGBATileMapFileAccessor::getFileTypeId() const
{
    return QStringLiteral("gbamap");
}

bool TGBATileMapFileAccessor::loadFromFile(const QString &fileName, TTileMap &tileMap)
{
    FLastError.clear();
    const int32_t width = tileMap.width();
    const int32_t height = tileMap.height();
    QByteArray cells;
    const TReadResult result = readMapFile(
        fileName, int64_t(width) * height * gbaMapCellSize,
        [&](const uchar *header) {
            // Without a magic, these two sizes and the file length are the only checks that the
            // file is a GBA map.
            return qFromLittleEndian<int32_t>(header) == width && qFromLittleEndian<int32_t>(header + 4) == height;
        },
        cells);
    if (result != TReadResult::ok) {
        setKeyError(result == TReadResult::cannotOpen ? openErrorKey : readErrorKey, fileName);
        return false;
    }
    const auto *cell = reinterpret_cast<const uchar *>(cells.constData());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x, cell += gbaMapCellSize) {
            // For example 0x0C05 gives tile 5 mirrored both ways. Bits 12 to 15 are ignored, and a
            // later save writes them as zero.
            const uint16_t entry = qFromLittleEndian<uint16_t>(cell);
            tileMap.setTile(x, y, entry & gbaTileIndexMask,
                            makeTileOrientation((entry & gbaMirrorXBit) != 0, (entry & gbaMirrorYBit) != 0));
        }
    return true;
}

bool TGBATileMapFileAccessor::saveToFile(const QString &fileName, const TTileMap &tileMap)
{
    FLastError.clear();
    const int32_t width = tileMap.width();
    const int32_t height = tileMap.height();
    // The 0 turns the height check off; the header's 32-bit field holds any height the map can
    // have.
    FLastError = sizeError(tileMap, maxMapWidth, 0);
    if (!FLastError.isEmpty())
        return false;
    QByteArray bytes;
    bytes.reserve(qsizetype(headerSize + int64_t(width) * height * gbaMapCellSize));
    appendLong(bytes, width);
    appendLong(bytes, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const TTileReference *cell = tileMap.getTile(x, y);
            // Ten bits hold the index; a larger one would silently show another tile.
            if (cell->tileIndex > maxTileIndex) {
                // Nothing has been written yet at this point, so refusing in the middle of the map
                // leaves an existing file alone.
                FLastError = getTextValueWithArgs(
                    QStringLiteral("STRING_CONST.tileMapping.error.mapFile.tileIndexTooLarge"),
                    {QString::number(cell->tileIndex), QString::number(maxTileIndex)});
                return false;
            }
            // The index is now at most 1023, so the mirror bits are free. Unchecked, index 1024
            // (0x400) would read back as tile 0 with mirrorX set. Tile 5 mirrored both ways
            // becomes 0x005 | 0x400 | 0x800 = 0xC05.
            uint16_t entry = cell->tileIndex;
            if (cell->orientation.mirrorX != 0)
                entry |= gbaMirrorXBit;
            if (cell->orientation.mirrorY != 0)
                entry |= gbaMirrorYBit;
            appendWord(bytes, entry);
        }
    if (const char *key = writeMapFile(fileName, bytes)) {
        setKeyError(key, fileName);
        return false;
    }
    return true;
}

bool TGBATileMapFileAccessor::loadFromFile(const QString &, TTileMapList &)
{
    FLastError = singleMapOnlyError();
    return false;
}

bool TGBATileMapFileAccessor::saveToFile(const QString &, const TTileMapList &)
{
    FLastError = singleMapOnlyError();
    return false;
}

// --- text map -----------------------------------------------------------------------------------

bool TTextMapFileAccessor::getInfo(const QString &)
{
    FLastError.clear();
    return true;
}

QString TTextMapFileAccessor::getFileExtension() const
{
    return QStringLiteral("txm");
}

QString TTextMapFileAccessor::getFileBoxDescription() const
{
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.txtmap"));
}

QString TTextMapFileAccessor::getFileTypeId() const
{
    return QStringLiteral("txtmap");
}

bool TTextMapFileAccessor::loadFromFile(const QString &, TTileMap &)
{
    FLastError = writeOnlyError();
    return false;
}

bool TTextMapFileAccessor::saveToFile(const QString &fileName, const TTileMap &tileMap)
{
    FLastError.clear();
    // Digits, commas and line breaks only: the same bytes in UTF-8 and any ANSI code page.
    QByteArray text;
    // No size limit applies, since the text has no header that could overflow.
    for (int32_t y = 0; y < tileMap.height(); ++y) {
        for (int32_t x = 0; x < tileMap.width(); ++x) {
            // The comma goes before every cell but the first, so a row never ends in one: tiles 0,
            // 12 and 7 give "0,12,7" and the line break.
            if (x > 0)
                text.append(',');
            text.append(QByteArray::number(tileMap.getTile(x, y)->tileIndex));
        }
        text.append("\r\n");
    }
    if (const char *key = writeMapFile(fileName, text)) {
        setKeyError(key, fileName);
        return false;
    }
    return true;
}

bool TTextMapFileAccessor::loadFromFile(const QString &, TTileMapList &)
{
    FLastError = writeOnlyError();
    return false;
}

bool TTextMapFileAccessor::saveToFile(const QString &, const TTileMapList &)
{
    FLastError = singleMapOnlyError();
    return false;
}

// --- registration table -------------------------------------------------------------------------

void registerTileMapFileAccessors(std::vector<std::unique_ptr<TTileMapFileAccessor>> &accessors)
{
    // Entries are appended to whatever the vector already holds, and the vector owns them. A new
    // format needs a line here to be registered with the others.
    accessors.push_back(std::make_unique<TSimpleMapFileAccessor>());
    accessors.push_back(std::make_unique<TGBATileMapFileAccessor>());
    accessors.push_back(std::make_unique<TTextMapFileAccessor>());
    accessors.push_back(std::make_unique<TTmxFileAccessor>());
    accessors.push_back(std::make_unique<TConstruct2JsonMapFileAccessor>());
    accessors.push_back(std::make_unique<TConstruct2JsonMapLayerDictionaryFileAccessor>());
    accessors.push_back(std::make_unique<TConstruct3JsonMapFileAccessor>());
    accessors.push_back(std::make_unique<TConstruct3JsonMapLayerDictionaryFileAccessor>());
}
