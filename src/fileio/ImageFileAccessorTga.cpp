/*
 * Moves TGA pictures between files and the planes of a frame set, with TTargaGraphic doing the
 * decoding and encoding. Reading decodes the file into a QImage and converts that into frames that
 * must already exist with their size, for both accessors. Writing builds a QImage first, indexed
 * in one accessor and true-colour in the other, and both hand it to writeTargaFile. Codec
 * exceptions are caught in here and become the returned text, where an empty string means success.
 * Each read or write opens a progress scope, and the codec's percentages are posted under that
 * scope's id.
 */
#include "fileio/ImageFileAccessorTga.h"

#include "core/Log.h"
#include "core/Preferences.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "fileio/Targa.h"
#include "image/BitmapUtils.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <QFile>
#include <QImage>
#include <QSaveFile>

#include <algorithm>
#include <exception>
#include <new>

int32_t tgaProgressId()
{
    // Drawn on the first call and kept for the life of the process, so every later call names the
    // same job.
    static const int32_t id = newProgressId();
    return id;
}

int32_t tga24ProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

namespace {

// Accepts null, so the result of getFrame can be passed straight in.
bool hasPixels(const TFrame *frame)
{
    return frame && frame->Picture.Address() && frame->width() > 0 && frame->height() > 0;
}

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

QString named(const char *key, const QString &filename)
{
    return text(key) + QStringLiteral(" [") + filename + QStringLiteral("]");
}

// The codec's row percentages go out under the id the running read or write opened: under
// another id they would open a job of their own that nothing ends.
void forwardProgress(TTargaGraphic &graphic, int32_t progressId)
{
    // The lambda is mutable because last lives inside it between calls. Percentages 0, 0, 1, 2
    // post only 1 and 2: both zeros are raised to 1, and repeats are dropped.
    graphic.onProgress = [progressId, last = -1](int32_t percent) mutable {
        // 0 and 100 would end the job before its scope does.
        percent = std::clamp(percent, 1, 99);
        if (percent != last) {
            last = percent;
            postProgress(progressId, percent);
        }
    };
}

} // namespace

QString TImageFileAccessorTga::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.tga");
}

QString TImageFileAccessorTga24::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.tga24");
}

QString TImageFileAccessorTga::getFileInfo(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return named("STRING_CONST.001A", name);
    // Cleared first so that a file shorter than the header leaves no bytes of the previously
    // queried file behind.
    TGAHeader.fill(0);
    if (file.read(reinterpret_cast<char *>(TGAHeader.data()), qint64(TGAHeader.size())) != qint64(TGAHeader.size()))
        return text("STRING_CONST.0029");
    // Sizes are stored low byte first: bytes 0x80 0x02 give 128 + 2 * 256 = 640.
    const int32_t width = TGAHeader[12] | (TGAHeader[13] << 8);
    const int32_t height = TGAHeader[14] | (TGAHeader[15] << 8);
    // Callers size frames by these; frames hold at most the frame limit a side.
    if (width > TFrame::maxFrameSize || height > TFrame::maxFrameSize)
        return text("STRING_CONST.imageio.error.tooLarge").arg(TFrame::maxFrameSize);
    // The fields change only after the size check, so a refused file leaves the values of the last
    // accepted one.
    FColorBitDepth = TGAHeader[16];
    FWidth = width;
    FHeight = height;
    // A depth of 32 is reported as 24 colour bits plus the alpha flag; other depths stay as
    // stored, with the flag off.
    FAlphaEnabled = FColorBitDepth == 32;
    if (FAlphaEnabled)
        FColorBitDepth = 24;
    return QString();
}

QString TImageFileAccessorTga::readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    // The type id is virtual, so this inherited reader reports under the id of the accessor it
    // runs for.
    const int32_t progressId = getFileTypeId() == QStringLiteral("tga24") ? tga24ProgressId() : tgaProgressId();
    TProgressScope progress(progressId);
    try {
        if (planeTypes.isEmpty())
            planeTypes = framePlanes.enabledPlaneTypes();
        // When alpha alone is asked for, the alpha frame takes the picture's indices as the
        // target, and no second frame is filled.
        const bool alphaOnly = planeTypes == TPlaneTypeSet{fctAlpha};
        TFrame *target = framePlanes.getFrame(alphaOnly ? fctAlpha : fctIndexedColor, 1);
        TFrame *alphaFrame = !alphaOnly && framePlanes.contains(fctAlpha) ? framePlanes.getFrame(fctAlpha, 1) : nullptr;
        if (!target || !hasPixels(target))
            return text("STRING_CONST.0016");
        TTargaGraphic graphic;
        forwardProgress(graphic, progressId);
        graphic.LoadFromFile(filename);
        const QImage &bitmap = graphic.bitmap();
        const bool indexed = bitmap.format() == QImage::Format_Indexed8;
        const bool withAlpha = bitmap.format() == QImage::Format_ARGB32;
        // An indexed picture brings its own colours, so a separate palette file is looked for only
        // with true-colour ones. Its table is put into the target before the conversion, which
        // then matches pixels to it without dithering.
        if (!indexed && separatePaletteFileExists() && loadSeparatePalette()) {
            FQuantizeUseColorTable = true;
            FQuantizeDither = false;
            FQuantizeColorCount = 256;
            target->setPalette(&FColorTable, fpsOverrideBackup);
        }
        TBitmapUtils::bmp2Frame(bitmap, *target, withAlpha ? alphaFrame : nullptr, FQuantizeColorCount, FQuantizeDither,
                                FQuantizeUseColorTable);
        // A file without alpha leaves nothing transparent.
        if (alphaFrame && !withAlpha && hasPixels(alphaFrame))
            alphaFrame->fill(opaqueAlphaValue(FProject));
        return QString();
    } catch (const std::bad_alloc &) {
        // bad_alloc derives from std::exception, so it must be caught first to get its own text.
        return text("STRING_CONST.0016");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// Encodes into a QSaveFile, so the existing file stays as it is until the commit at the end. Codec
// exceptions do not leave this method.
QString TImageFileAccessorTga::writeTargaFile(const QString &filename, const QImage &bitmap, int32_t progressId)
{
    TProgressScope progress(progressId);
    try {
        TTargaGraphic graphic;
        graphic.bitmap() = bitmap;
        forwardProgress(graphic, progressId);
        QSaveFile file(filename);
        if (!file.open(QIODevice::WriteOnly))
            return named("STRING_CONST.001A", filename);
        try {
            graphic.SaveToStream(file, preferences.TgaCompressed);
        } catch (...) {
            // Cancelling keeps a half-encoded picture from replacing the old file; the rethrow
            // lets the outer handlers pick the text.
            file.cancelWriting();
            throw;
        }
        return commitSaveFile(file) ? QString() : text("STRING_CONST.001F");
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.000D");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// Writes one plane per call, the one getPlaneTypeToProcess picks from the set.
QString TImageFileAccessorTga::writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    if (planeTypes.isEmpty())
        planeTypes = framePlanes.enabledPlaneTypes();
    const TFrame *frame = framePlanes.getFrame(getPlaneTypeToProcess(planeTypes), 1);
    if (!frame || !hasPixels(frame))
        return text("STRING_CONST.001F");
    // The frame's indices and its 256 colours as they are.
    const int32_t width = frame->width();
    const int32_t height = frame->height();
    QImage bitmap(width, height, QImage::Format_Indexed8);
    if (bitmap.isNull())
        return text("STRING_CONST.000D");
    QList<QRgb> colors(256);
    const TRGBTable8 &palette = *frame->getRgbTablePtr();
    // qRgb sets alpha to 255, so the colour table is fully opaque.
    for (int i = 0; i < 256; ++i)
        colors[i] = qRgb(palette[size_t(i)].red, palette[size_t(i)].green, palette[size_t(i)].blue);
    bitmap.setColorTable(colors);
    // Frame rows follow each other without gaps, while QImage pads each scan line to 4 bytes. At
    // width 10 the rows are 10 and 12 bytes apart, so they are copied one by one.
    const uint8_t *pixels = frame->Picture.Address();
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(pixels + int64_t(y) * width, width, bitmap.scanLine(y));
    return writeTargaFile(filename, bitmap, tgaProgressId());
}

// The requested plane types are ignored: colour and alpha go into one file.
QString TImageFileAccessorTga24::writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet)
{
    try {
        const TFrame *colorFrame = framePlanes.getFrame(fctIndexedColor, 1);
        if (!colorFrame || !hasPixels(colorFrame))
            return text("STRING_CONST.001F");
        // A 32-bit request: the result keeps 32 bits only when there is an alpha to carry.
        QImage bitmap(1, 1, QImage::Format_ARGB32);
        TBitmapUtils::frame2Bmp(framePlanes, bitmap, false, FTransparentColor);
        if (bitmap.isNull())
            return text("STRING_CONST.000D");
        // Whatever frame2Bmp returns is brought to one of two layouts before encoding: BGR888
        // without alpha, ARGB32 with it.
        if (TBitmapUtils::getPixelFormat(bitmap) != pf32bit)
            bitmap = bitmap.convertToFormat(QImage::Format_BGR888);
        else if (bitmap.format() != QImage::Format_ARGB32)
            bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
        const QString result = writeTargaFile(filename, bitmap, tga24ProgressId());
        // The base removes a stale alpha plane file once this write has succeeded.
        if (result.isEmpty() && FSaveTrueColorWithPalette) {
            // The palette file is written only after the picture succeeded, from the root table
            // copied into FColorTable.
            FColorTable = *framePlanes.getRootRGBTablePtr();
            saveSeparatePalette(filename);
        }
        return result;
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.000D");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}
