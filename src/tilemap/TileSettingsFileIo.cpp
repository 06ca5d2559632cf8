/*
 * Treats the codes of a library as one flat run of byte pairs in which tile i owns bytes 2*i and
 * 2*i+1. Saving builds the whole run in memory before the file is opened, and loading finishes
 * reading before it sets the first code.
 */
#include "tilemap/TileSettingsFileIo.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include "core/SaveFile.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"

QString TBaseTileSettingsFileIo::saveToFile(const QString &fileName, const ITileLibrary &library) const
{
    const int32_t count = library.getTileCount();
    QByteArray bytes;
    bytes.reserve(qsizetype(count) * 2);
    for (int32_t i = 0; i < count; ++i) {
        const TTile *tile = library.getTile(i);
        // A null tile still takes its two bytes; otherwise the codes after it would land on the
        // wrong index.
        const uint16_t code = tile != nullptr ? tile->code() : 0;
        // Low byte first: code 0x1234 goes out as 0x34, 0x12.
        bytes.append(char(code & 0xFF));
        bytes.append(char(code >> 8));
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!commitSaveFile(file)) {
        const QString error = file.errorString();
        // An empty string would tell the caller that the save succeeded.
        return error.isEmpty() ? QStringLiteral("Cannot write %1").arg(fileName) : error;
    }
    return QString();
}

QString TBaseTileSettingsFileIo::loadFromToFile(const QString &fileName, ITileLibrary &library) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const int32_t count = library.getTileCount();
    // Only as much as the library needs, however long the file is.
    const QByteArray bytes = file.read(qint64(count) * 2);
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    for (int32_t i = 0; i < count; ++i) {
        TTile *tile = library.getTile(i);
        if (tile == nullptr)
            continue;
        const qsizetype offset = qsizetype(i) * 2;
        uint16_t code = 0;
        // Needs both bytes: with 5 bytes read, tile 2 has offset 4, the test 5 < 5 fails and its
        // code becomes 0.
        if (offset + 1 < bytes.size())
            code = uint16_t(uint8_t(bytes[offset]) | (uint16_t(uint8_t(bytes[offset + 1])) << 8));
        tile->setCode(code);
    }
    return QString();
}
