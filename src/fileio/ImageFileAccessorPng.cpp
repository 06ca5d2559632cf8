/*
 * Reads and writes PNG pictures for a project's colour and alpha planes, leaving the file coding
 * itself to the codec functions from PngIo. Reading starts with getFileInfo(), whose size, depth
 * and transparency fields steer the rest: files of up to 8 bits go straight into the frames'
 * memory, deeper ones pass through a temporary block and the quantiser. The plain writer stores
 * one plane as an indexed picture. The 24-bit writer expands the colour frame through its palette
 * together with an alpha map, or takes a true-colour bitmap directly. Errors travel as texts, and
 * an empty string means success.
 */
#include "fileio/ImageFileAccessorPng.h"

#include "core/Log.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "platform/PngIo.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

#include <QFile>
#include <QImage>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

int32_t pngProgressId()
{
    // The id is drawn on the first call and kept, so progress scopes and the callback below report
    // under the same number.
    static const int32_t id = newProgressId();
    return id;
}

int32_t png24ProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

namespace {

// The codec reports 0 to 100; a progress sink takes 1 as the start and -1 as the end, so the
// values in between stay within 1 to 99.
void postPngProgress(int32_t percent)
{
    postProgress(pngProgressId(), std::clamp(percent, 1, 99));
}

void postPng24Progress(int32_t percent)
{
    postProgress(png24ProgressId(), std::clamp(percent, 1, 99));
}

void paletteToBuffer(const TRGBTable8 &table, uint8_t *buffer)
{
    // Packs the table as three bytes per entry and drops the fourth field: entry 2 lands in bytes
    // 6 to 8. The buffer must hold 768 bytes.
    for (size_t i = 0; i < 256; ++i) {
        buffer[3 * i] = table[i].red;
        buffer[3 * i + 1] = table[i].green;
        buffer[3 * i + 2] = table[i].blue;
    }
}

// Rows of a frame's pixel block, which has no padding.
uint8_t *frameRow(const TFrame &frame, int32_t y)
{
    // Widening y first keeps the offset from overflowing 32 bits in large frames.
    return frame.Picture.Address() + int64_t(y) * frame.width();
}

bool hasPixels(const TFrame *frame)
{
    // Accepts null, so results of getFrame() can be passed in unchecked.
    return frame && frame->Picture.Address() && frame->width() > 0 && frame->height() > 0;
}

TPlaneTypeSet effectivePlaneTypes(const TFramePlanes &planes, TPlaneTypeSet planeTypes)
{
    // An empty set stands for the planes enabled in framePlanes, not for no planes.
    return planeTypes.isEmpty() ? planes.enabledPlaneTypes() : planeTypes;
}

} // namespace

TImageFileAccessorPng::TImageFileAccessorPng() = default;

QString TImageFileAccessorPng::initializeLibrary()
{
    FInitialized = true;
    return QString();
}

QString TImageFileAccessorPng::getFileBoxDescription() const
{
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.png"));
}

// Fills the size, depth, colour count and transparency fields that readPlanes() relies on, along
// with the colour table.
QString TImageFileAccessorPng::getFileInfo(const QString &name)
{
    QString result = initializeLibrary();
    if (!result.isEmpty())
        return result;
    uint8_t palette[768] = {};
    result = PNGGetInfo(name, FWidth, FHeight, FColorBitDepth, FColorCount, palette, FAlphaEnabled, FTransparentColor);
    // The range check keeps the loop inside both the 768-byte buffer and the 256-entry table.
    // Entries from FColorCount on keep what they held before.
    if (FColorCount >= 0 && FColorCount <= 256)
        for (int32_t i = 0; i < FColorCount; ++i) {
            FColorTable[size_t(i)].red = palette[3 * i];
            FColorTable[size_t(i)].green = palette[3 * i + 1];
            FColorTable[size_t(i)].blue = palette[3 * i + 2];
        }
    return result;
}

QString TImageFileAccessorPng::readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    // Has to come first: the frame size, the choice of branch and the buffer sizes below all come
    // from the fields it sets.
    QString result = getFileInfo(filename);
    if (!result.isEmpty())
        return result;
    TProgressScope progress(pngProgressId());
    planeTypes = effectivePlaneTypes(framePlanes, planeTypes);

    TFrame *target = nullptr;
    TFrame *alphaFrame = nullptr;
    // When alpha alone is asked for, the alpha frame becomes the main target and there is no
    // second frame. Otherwise the colour frame is the target, and alpha is filled beside it only
    // if it was requested.
    if (planeTypes == TPlaneTypeSet{fctAlpha}) {
        target = framePlanes.getFrame(fctAlpha, 1);
    } else {
        target = framePlanes.getFrame(fctIndexedColor, 1);
        if (planeTypes.contains(fctAlpha))
            alphaFrame = framePlanes.getFrame(fctAlpha, 1);
    }
    if (!target)
        return getTextValue(QStringLiteral("STRING_CONST.0016"));
    // The codec fills the frames' own memory, which must have the file's size.
    if ((target->width() != FWidth || target->height() != FHeight) && !target->resize(FWidth, FHeight))
        return getTextValue(QStringLiteral("STRING_CONST.0016"));
    // Checked after the resize, because the codec and the quantiser are about to write through
    // this frame's address.
    if (!hasPixels(target))
        return getTextValue(QStringLiteral("STRING_CONST.0016"));
    // An alpha frame without pixels is no error; the picture is then read as if no alpha frame had
    // been requested.
    if (alphaFrame && !hasPixels(alphaFrame))
        alphaFrame = nullptr;
    // Bounds the palette loops below to their 256 entries; a negative count copies nothing.
    const int32_t count = std::clamp(FColorCount, 0, 256);

    if (FColorBitDepth <= 8) {
        uint8_t palette[768] = {};
        uint8_t alphaTable[256] = {};
        // An alpha frame of another size cannot take the indices in place; it gets the overlap.
        const bool alphaInPlace = alphaFrame && alphaFrame->width() == FWidth && alphaFrame->height() == FHeight;
        result = PNGLoadImage(filename, palette, alphaTable, frameRow(*target, 0), alphaInPlace ? frameRow(*alphaFrame, 0) : nullptr,
                              FWidth, FHeight, postPngProgress);
        if (!result.isEmpty())
            return result;
        // Emptying the table first leaves the entries past count black instead of holding colours
        // from an earlier file.
        FColorTable.fill(TRGBTableEntry{});
        for (int32_t i = 0; i < count; ++i)
            FColorTable[size_t(i)] = TRGBTableEntry{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 0};
        target->setPalette(&FColorTable, fpsOverrideBackup);
        if (alphaFrame) {
            // The target already holds the decoded indices, so the overlap is copied from there
            // rather than decoded again.
            if (!alphaInPlace) {
                const int32_t w = std::min(FWidth, alphaFrame->width());
                const int32_t h = std::min(FHeight, alphaFrame->height());
                for (int32_t y = 0; y < h; ++y)
                    std::copy_n(frameRow(*target, y), w, frameRow(*alphaFrame, y));
            }
            // The alpha frame holds the same indices as the picture, and its palette turns each
            // index into a level. If alphaTable[5] is 128, entry 5 becomes grey 128, and pixels
            // with index 5 read as level 128. Entries from count on keep their old colours.
            TRGBTable8 alphaPalette = *alphaFrame->getRgbTablePtr();
            for (int32_t i = 0; i < count; ++i)
                alphaPalette[size_t(i)] = TRGBTableEntry{alphaTable[i], alphaTable[i], alphaTable[i], 0};
            alphaFrame->setPalette(&alphaPalette, fpsOverrideBackup);
        }
        return QString();
    }

    // True colour: quantised into the target, alpha into the alpha frame.
    const int bytesPerPixel = FAlphaEnabled ? 4 : 3;
    // Reserves one pixel per row more than the rows use. For 100 x 50 pixels of 4 bytes that is
    // 20200 bytes, while the packed rows take 20000. The size_t casts keep the product from being
    // computed in 32 bits.
    const size_t blockSize = (size_t(FWidth) + 1) * size_t(FHeight) * size_t(bytesPerPixel);
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[blockSize]);
    if (!block)
        return getTextValue(QStringLiteral("STRING_CONST.0016"));
    const int32_t rowBytes = FWidth * bytesPerPixel;
    result = PNGLoadImage(filename, nullptr, nullptr, block.get(), nullptr, rowBytes, FHeight, postPngProgress);
    if (!result.isEmpty())
        return result;
    // The QImage objects below wrap this memory without copying it, so block must outlive them.
    // They are given rowBytes explicitly because QImage otherwise expects rows aligned to 4 bytes,
    // and a 5-pixel RGB row has 15.
    const uint8_t *pixels = block.get();
    if (planeTypes == TPlaneTypeSet{fctAlpha}) {
        // An alpha plane file: its grey levels are the levels of the alpha plane.
        const QImage bitmap(pixels, FWidth, FHeight, rowBytes,
                            bytesPerPixel == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        greyLevelsToAlphaFrame(bitmap, *target);
        return QString();
    }
    // Byte 3 of each RGBA pixel is its alpha, hence the start offset of 3 and the step of 4. The
    // value is stored directly as the alpha frame's index, limited to the area both sizes share.
    if (FAlphaEnabled && alphaFrame) {
        const int32_t w = std::min(FWidth, alphaFrame->width());
        const int32_t h = std::min(FHeight, alphaFrame->height());
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t *src = pixels + size_t(y) * size_t(rowBytes) + 3;
            uint8_t *dst = frameRow(*alphaFrame, y);
            for (int32_t x = 0; x < w; ++x)
                dst[x] = src[size_t(x) * 4];
        }
    }
    // A palette file beside the picture fixes the colours: the quantiser then maps to that table
    // without dithering. This must be set up before quantizeToFrame(), and FColorTable is copied
    // only once loading has succeeded.
    if (separatePaletteFileExists() && loadSeparatePalette()) {
        FQuantizeUseColorTable = true;
        FQuantizeDither = false;
        FQuantizeColorCount = 256;
        FQuantizeColorTable = FColorTable;
    }
    // The quantiser ignores the fourth byte of a 32-bit image.
    const QImage bitmap(pixels, FWidth, FHeight, rowBytes, bytesPerPixel == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    result = quantizeToFrame(bitmap, *target);
    if (!result.isEmpty())
        return result;

    // Needs the quantised indices, so it cannot move above quantizeToFrame(). Pixels whose index
    // equals FTransparentColor get alpha 0, the others 255. With -1 no index matches and the whole
    // overlap becomes opaque.
    if (!FAlphaEnabled && alphaFrame) {
        const int32_t w = std::min(FWidth, std::min(target->width(), alphaFrame->width()));
        const int32_t h = std::min(FHeight, std::min(target->height(), alphaFrame->height()));
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t *index = frameRow(*target, y);
            uint8_t *alpha = frameRow(*alphaFrame, y);
            for (int32_t x = 0; x < w; ++x)
                alpha[x] = index[x] == FTransparentColor ? 0 : 255;
        }
    } else if (FAlphaEnabled && alphaFrame) {
        framePlanes.insertWhiteForZeroAlpha();
    } else if (FAlphaEnabled && FProject && !FCurrentLayerId.isEmpty()) {
        // With no alpha frame to take it, full transparency is kept as the layer's transparent
        // index. It is written after quantising, which would otherwise overwrite it. Only alpha 0
        // counts: a pixel with alpha 1 keeps its quantised colour.
        if (const TProjectLayer *layer = FProject->getLayerStack().getLayerById(FCurrentLayerId)) {
            const auto transparent = static_cast<uint8_t>(layer->transparentColor());
            const int32_t w = std::min(FWidth, target->width());
            const int32_t h = std::min(FHeight, target->height());
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t *src = pixels + size_t(y) * size_t(rowBytes) + 3;
                uint8_t *dst = frameRow(*target, y);
                for (int32_t x = 0; x < w; ++x)
                    if (src[size_t(x) * 4] == 0)
                        dst[x] = transparent;
            }
        }
    }
    return QString();
}

QString TImageFileAccessorPng::writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    QString result = initializeLibrary();
    if (!result.isEmpty())
        return result;
    planeTypes = effectivePlaneTypes(framePlanes, planeTypes);
    // One call stores one plane, even when the set names several.
    TFrame *frame = framePlanes.getFrame(getPlaneTypeToProcess(planeTypes), 1);
    if (!hasPixels(frame))
        return getTextValue(QStringLiteral("STRING_CONST.001F"));
    uint8_t palette[768];
    paletteToBuffer(*frame->getRgbTablePtr(), palette);
    // True only if the set is exactly the colour plane; with alpha also in the set, the file gets
    // no transparent index and stays at 8 bits.
    const bool colourOnly = planeTypes == TPlaneTypeSet{fctIndexedColor};
    // The alpha plane never carries a transparent index.
    const int32_t transparentIndex = colourOnly && FTransparentColor >= 0 ? FTransparentColor : -1;
    int32_t depth = 8;
    // Four bits hold only indices 0 to 15, so the frame's own depth must allow it as well as the
    // option.
    if (FMinimizeColorDepth && colourOnly && frame->getMaxColorDepth() <= 4)
        depth = 4;
    TProgressScope progress(pngProgressId());
    // The width is passed twice because the frame's rows are unpadded, which makes the row length
    // equal to the pixel width.
    return PNGWriteImage(filename, palette, frameRow(*frame, 0), frame->width(), frame->width(), frame->height(), depth,
                         transparentIndex, postPngProgress);
}

QString TImageFileAccessorPng24::initializeLibrary()
{
    FInitialized = true;
    return QString();
}

QString TImageFileAccessorPng24::getFileBoxDescription() const
{
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.png24"));
}

// The requested plane set is ignored: the colour frame is required, and alpha is merged in
// whenever framePlanes has it with pixels.
QString TImageFileAccessorPng24::writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet)
{
    QString result = initializeLibrary();
    if (!result.isEmpty())
        return result;
    TFrame *colorFrame = framePlanes.getFrame(fctIndexedColor, 1);
    TFrame *alphaFrame = framePlanes.contains(fctAlpha) ? framePlanes.getFrame(fctAlpha, 1) : nullptr;
    if (alphaFrame && !hasPixels(alphaFrame))
        alphaFrame = nullptr;
    if (!hasPixels(colorFrame))
        return getTextValue(QStringLiteral("STRING_CONST.001F"));
    TProgressScope progress(png24ProgressId());
    const int32_t width = colorFrame->width();
    const int32_t height = colorFrame->height();

    // The map has the colour frame's size, since the codec reads it with the colour rows; an
    // alpha frame of another size gives its overlap, the rest opaque.
    std::unique_ptr<uint8_t[]> alphaMap;
    // Without an alpha frame or a transparent index no map is built, and the codec receives a null
    // pointer. An alpha frame takes precedence over the index.
    if (alphaFrame || FTransparentColor != -1) {
        alphaMap.reset(new (std::nothrow) uint8_t[size_t(width) * size_t(height)]);
        if (!alphaMap)
            return getTextValue(QStringLiteral("STRING_CONST.000C"));
        std::fill_n(alphaMap.get(), size_t(width) * size_t(height), uint8_t(255));
        if (alphaFrame) {
            // Alpha pixels are indices, so the level is looked up in the frame's palette, where
            // red serves as the grey value. This matches the grey entries readPlanes() sets up for
            // indexed files.
            const TRGBTable8 &levels = *alphaFrame->getRgbTablePtr();
            const int32_t w = std::min(width, alphaFrame->width());
            const int32_t h = std::min(height, alphaFrame->height());
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t *src = frameRow(*alphaFrame, y);
                uint8_t *dst = alphaMap.get() + size_t(y) * size_t(width);
                for (int32_t x = 0; x < w; ++x)
                    dst[x] = levels[src[x]].red;
            }
        } else {
            const auto transparent = static_cast<uint8_t>(FTransparentColor & 0xFF);
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t *src = frameRow(*colorFrame, y);
                uint8_t *dst = alphaMap.get() + size_t(y) * size_t(width);
                for (int32_t x = 0; x < width; ++x)
                    dst[x] = src[x] == transparent ? 0 : 255;
            }
        }
    }
    const TRGBTable8 &table = *colorFrame->getRgbTablePtr();
    uint8_t palette[768];
    paletteToBuffer(table, palette);
    // Stays -1 unless the transparent index is a valid table entry. Otherwise it is that entry's
    // colour as red, green, blue from the high byte down: 255, 128, 0 gives 0xFF8000.
    int32_t colorWord = -1;
    if (FTransparentColor >= 0 && FTransparentColor <= 255) {
        const TRGBTableEntry &e = table[size_t(FTransparentColor)];
        colorWord = (int32_t(e.red) << 16) | (int32_t(e.green) << 8) | int32_t(e.blue);
    }
    result = PNGWriteImage24(filename, palette, frameRow(*colorFrame, 0), alphaMap.get(), width, width, height, colorWord,
                             postPng24Progress);
    alphaMap.reset();
    // The palette file is written only after the picture succeeded, and FColorTable is set to the
    // colour frame's table beforehand.
    if (result.isEmpty() && FSaveTrueColorWithPalette) {
        FColorTable = table;
        saveSeparatePalette(filename);
    }
    return result;
}

QString TImageFileAccessorPng24::writeImageTrueColor(TBaseBitmap &bmp, const QString &layerIdentifier)
{
    QString result = initializeLibrary();
    if (!result.isEmpty())
        return result;
    TProgressScope progress(png24ProgressId());
    const int32_t width = bmp.getWidth();
    const int32_t height = bmp.getHeight();
    const size_t size = size_t(width) * size_t(height) * 4;
    const TMemory *memory = bmp.getMemory();
    std::vector<uint32_t> copy;
    const uint8_t *pixels = nullptr;
    // The bitmap's memory is used in place only if it holds at least four bytes for each pixel; a
    // smaller block goes through the copy below.
    if (memory && memory->Address() && size_t(memory->size()) >= size) {
        pixels = memory->Address();
    } else {
        // A bitmap without memory of its own (a view) is read row by row.
        try {
            // Sized once before the rows are fetched; pixels will point into this vector, so it
            // must not be resized or go out of scope before the write ends.
            copy.resize(size_t(width) * size_t(height));
        } catch (const std::bad_alloc &) {
            return getTextValue(QStringLiteral("STRING_CONST.000C"));
        }
        for (int32_t y = 0; y < height; ++y)
            bmp.getPixels(0, y, width, copy.data() + size_t(y) * size_t(width));
        pixels = reinterpret_cast<const uint8_t *>(copy.data());
    }
    // The name comes from the colour plane and the layer identifier. Rows are width * 4 bytes
    // long, as both pixel sources are packed 32-bit data.
    result = PNGWriteImageTrueColor(getPlaneFilename(fctIndexedColor, layerIdentifier), pixels, 32, width * 4, width,
                                    height, -1, postPng24Progress);
    // The side files belong to the picture just replaced; after a failed write the old picture
    // stays, and so do they.
    if (result.isEmpty()) {
        removeStaleFile(getPlaneFilename(fctAlpha, layerIdentifier));
        removeStaleFile(sidePaletteFileName(FFilename));
    }
    return result;
}
