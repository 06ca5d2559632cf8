/*
 * Reads and writes pictures as bare tiles, one byte a pixel, with the palette in a separate file.
 * The tile file records no dimensions: getFileInfo describes it as a strip one tile high, while
 * readPlanes fills the frame at the size it already has. Reading and writing both go through the
 * tiles from left to right, then down, so a frame of the same size gets its pixels back in place.
 * Errors are returned as text, and an empty QString means success.
 */
#include "fileio/ImageFileAccessorCel.h"

#include "core/Log.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "fileio/PaletteFileAccessor.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

int32_t celProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

namespace {

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

// The platform's message when it has one, else the general text.
QString errorOf(const QFileDevice &file, const char *fallbackKey)
{
    const QString message = file.errorString();
    // The error code is tested too, since Qt can supply a generic text even when no error was
    // recorded.
    return message.isEmpty() || file.error() == QFileDevice::NoError ? text(fallbackKey) : message;
}

} // namespace

QString TImageFileAccessorCel::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.gbcel");
}

QString TImageFileAccessorCel::getFileInfo(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // Whole tiles only: left-over bytes at the end are not counted.
    const int64_t tiles = file.size() / tileBytes;
    // Tested while the count is still 64-bit, before the width is narrowed to 32 bits.
    if (tiles > maxTiles)
        return getTextValueWithArgs(QStringLiteral("STRING_CONST.pngio.error.tooLarge"),
                                    {QString::number(TFrame::maxFrameSize)});
    // Three tiles are reported as three tiles wide and one high. An empty file gives width 0 and
    // still counts as success.
    FWidth = int32_t(tiles * tileSize);
    FHeight = tileSize;
    return QString();
}

// Does not call getFileInfo or resize anything; the caller must size the frame beforehand, and
// that size decides how many tiles are read.
QString TImageFileAccessorCel::readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    TProgressScope progress(celProgressId());
    TFrame *frame = framePlanes.getFrame(getPlaneTypeToProcess(planeTypes), 1);
    if (!frame || !frame->Picture.Address())
        return text("STRING_CONST.0016");
    try {
        QFile file(filename);
        if (!file.open(QIODevice::ReadOnly))
            return file.errorString();
        const int32_t width = frame->width();
        const int32_t height = frame->height();
        uint8_t tile[tileBytes];
        // The condition equals y + 8 <= height, so the loop stops when fewer than 8 rows remain.
        // The columns below follow the same rule.
        for (int32_t y = 0; y < height - 7; y += tileSize) {
            for (int32_t x = 0; x < width - 7; x += tileSize) {
                // A file that ended early leaves the rest of its tiles at 0.
                const qint64 got = std::max<qint64>(file.read(reinterpret_cast<char *>(tile), tileBytes), 0);
                // got is never negative, because a failed read was raised from -1 to 0; such a
                // tile is cleared completely.
                std::memset(tile + got, 0, size_t(tileBytes - got));
                for (int32_t row = 0; row < tileSize; ++row)
                    frame->setPixels(x, y + row, tile + row * tileSize, tileSize);
            }
            postProgress(celProgressId(), runningProgressValue(int64_t(y) + tileSize, height));
        }
        file.close();
        const QString paletteName = getSeparatePaletteFilename(filename);
        if (QFileInfo::exists(paletteName)) {
            TRGB555PaletteFileAccessor accessor;
            // Loads into a copy, so the frame's palette changes only if the file was read
            // successfully. A missing or unreadable palette does not fail the read.
            TRGBTable8 palette = *frame->getRgbTablePtr();
            if (accessor.loadFromFile(paletteName, palette))
                frame->setPalette(&palette, fpsOverrideBackup);
        }
        return QString();
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.0016");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}

QString TImageFileAccessorCel::writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    TProgressScope progress(celProgressId());
    TFrame *frame = framePlanes.getFrame(getPlaneTypeToProcess(planeTypes), 1);
    if (!frame || !frame->Picture.Address())
        return text("STRING_CONST.001F");
    // The file records no size and its readers take whole tiles only: a partial tile would be
    // lost without a word, so such a picture is refused before anything is written.
    if (frame->width() % tileSize != 0 || frame->height() % tileSize != 0)
        return getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.celTileSize"),
                                    {QString::number(frame->width()), QString::number(frame->height())});
    try {
        // Tiles and side palette go to temporary files beside the files they replace (through
        // links) and are swapped in together: a failed save leaves both files as they were, and
        // new tiles never go with an old palette.
        const QString target = saveTargetFileName(filename);
        const QString paletteTarget = saveTargetFileName(getSeparatePaletteFilename(filename));
        // Qt replaces the X characters to form a unique name. Until auto-removal is switched off
        // at the end, leaving this function deletes the file.
        QTemporaryFile file(QFileInfo(target).absolutePath() + QStringLiteral("/.~cel-XXXXXX"));
        if (!file.open())
            return errorOf(file, "STRING_CONST.001A");
        const int32_t width = frame->width();
        const int32_t height = frame->height();
        uint8_t tile[tileBytes];
        bool ok = true;
        for (int32_t y = 0; ok && y < height - 7; y += tileSize) {
            for (int32_t x = 0; ok && x < width - 7; x += tileSize) {
                for (int32_t row = 0; row < tileSize; ++row)
                    frame->getPixels(x, y + row, tile + row * tileSize, tileSize);
                // A short write clears ok, which ends both loops.
                ok = file.write(reinterpret_cast<const char *>(tile), tileBytes) == tileBytes;
            }
            postProgress(celProgressId(), runningProgressValue(int64_t(y) + tileSize, height));
        }
        // Forces buffered bytes out now, so that a full disk is noticed before anything is
        // replaced.
        ok = ok && file.flush();
        if (!ok)
            return errorOf(file, "STRING_CONST.001F");
        file.close();

        QTemporaryFile paletteTemp(QFileInfo(paletteTarget).absolutePath() + QStringLiteral("/.~pal-XXXXXX"));
        TRGB555PaletteFileAccessor accessor;
        if (!paletteTemp.open())
            return errorOf(paletteTemp, "STRING_CONST.001F");
        // Opening was needed only to create the file and fix its name; the palette accessor then
        // writes to it by that name.
        paletteTemp.close();
        if (!accessor.saveToFile(paletteTemp.fileName(), *frame->getRgbTablePtr()))
            return accessor.lastError();
        // Both pairs go into one call, and only after both temporary files are complete.
        if (!replaceFilesWith({{file.fileName(), target}, {paletteTemp.fileName(), paletteTarget}}))
            return text("STRING_CONST.001F");
        // The files have been handed over, so the destructors must no longer delete anything under
        // their names.
        file.setAutoRemove(false);
        paletteTemp.setAutoRemove(false);
        return QString();
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.0016");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}
