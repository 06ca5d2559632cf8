/*
 * Converts pictures between indexed frames, QImage, the 32-bit working bitmap and packed
 * device-independent bitmaps in byte arrays. Frames go out either as index bytes with a colour
 * table or expanded to true colour; incoming bitmaps with a palette keep their indices, and the
 * others are quantised. Packed bitmaps are written field by field, and two readers pick the marked
 * transparent index and the alpha bytes out of such data again. The rest draws one bitmap onto
 * another by exclusive or and rewrites low alpha values. Nothing is kept between calls.
 */
#include "image/BitmapUtils.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QString>

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/ColorProcessing.h"
#include "image/ColorQuantization.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/IndexedBitmapAdapter.h"

namespace {

constexpr int32_t dibHeaderSize = 40;
// 256 entries of four bytes: blue, green, red and a spare byte, which putIndexedDib uses to mark
// the transparent entry.
constexpr int32_t dibColorTableSize = 256 * 4;
// Enough for a row of a frame up to maxFrameSize wide; bmp2Frame cuts its rows to the frame's
// width before filling the buffer.
constexpr int32_t rowBufferSize = TFrame::maxFrameSize + 1;

// Shifting out the bytes, lowest first, gives little-endian order on any machine and asks no
// alignment of target. The value 40 becomes the hex bytes 28 00 00 00.
void putInt32(char *target, int32_t value)
{
    const uint32_t v = uint32_t(value);
    target[0] = char(v & 0xFF);
    target[1] = char((v >> 8) & 0xFF);
    target[2] = char((v >> 16) & 0xFF);
    target[3] = char((v >> 24) & 0xFF);
}

void putInt16(char *target, int16_t value)
{
    const uint16_t v = uint16_t(value);
    target[0] = char(v & 0xFF);
    target[1] = char((v >> 8) & 0xFF);
}

// The little-endian number of size bytes at the place (which the caller keeps inside the bytes).
uint32_t readUnsigned(const QByteArray &bytes, qsizetype at, int size)
{
    // Starts at the highest byte: the hex bytes 34 12 with size 2 give 0x12 and then 0x1234.
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes[at + i]);
    return value;
}

// The 40-byte information header of a packed bitmap, rows running bottom-up.
void putDibHeader(char *target, int32_t width, int32_t height, int16_t bitCount, int32_t imageSize,
                  int32_t colorsUsed)
{
    putInt32(target, dibHeaderSize);
    putInt32(target + 4, width);
    putInt32(target + 8, height);
    // The number of planes, which is 1 in this format.
    putInt16(target + 12, 1);
    putInt16(target + 14, bitCount);
    // Compression 0 stands for plain uncompressed rows, the only kind applyDibAlpha accepts.
    putInt32(target + 16, 0);
    putInt32(target + 20, imageSize);
    // Horizontal and vertical resolution, left unspecified.
    putInt32(target + 24, 0);
    putInt32(target + 28, 0);
    // Colours used and colours important get the same number; the 32-bit variant passes 0 because
    // it has no colour table.
    putInt32(target + 32, colorsUsed);
    putInt32(target + 36, colorsUsed);
}

// One 8-bit image of a packed bitmap: header, colour table, rows (the block is zeroed already).
void putIndexedDib(char *target, const TFrame &frame, int32_t width, int32_t height, int32_t transparentColorIndex)
{
    // Rows are padded to a multiple of four bytes: width 5 gives (5 + 3) & ~3 = 8, and width 8
    // stays 8.
    const int64_t rowLength = (int64_t(width) + 3) & ~int64_t(3);
    putDibHeader(target, width, height, 8, int32_t(rowLength * height), 256);
    char *colors = target + dibHeaderSize;
    const TRGBTable8 &palette = *frame.getRgbTablePtr();
    for (int32_t i = 0; i < 256; ++i) {
        char *entry = colors + 4 * i;
        entry[0] = char(palette[size_t(i)].blue);
        entry[1] = char(palette[size_t(i)].green);
        entry[2] = char(palette[size_t(i)].red);
        // markedTransparentIndex looks for this 1. An index outside 0 to 255, such as -1, marks no
        // entry.
        entry[3] = i == transparentColorIndex ? char(1) : char(0);
    }
    char *rows = colors + dibColorTableSize;
    // width and height are those of the colour frame, also when the alpha frame is written. A
    // smaller frame leaves zeros at its right and bottom, a larger one is cut.
    const int32_t copyWidth = std::min(width, frame.width());
    const int32_t copyHeight = std::min(height, frame.height());
    const uint8_t *pixels = frame.Picture.Address();
    if (!pixels || copyWidth <= 0)
        return;
    // The top row goes last: with height 3, frame row 0 is stored as row 2 of the block.
    for (int32_t y = 0; y < copyHeight; ++y)
        std::memcpy(rows + rowLength * (height - 1 - y), pixels + int64_t(y) * frame.width(), size_t(copyWidth));
}

// QImage has no 4-bit format, so 4-bit bitmaps also use one byte per pixel. What sets them apart
// is a colour table of 16 entries, which getPixelFormat checks.
QImage::Format qimageFormatOf(TPixelFormat format, QImage::Format customFormat)
{
    switch (format) {
    case pf1bit:
        return QImage::Format_Mono;
    case pf4bit:
    case pf8bit:
        return QImage::Format_Indexed8;
    case pf15bit:
        return QImage::Format_RGB555;
    case pf16bit:
        return QImage::Format_RGB16;
    case pf24bit:
        return QImage::Format_BGR888;
    case pf32bit:
        return QImage::Format_ARGB32;
    case pfCustom:
        return customFormat;
    case pfDevice:
        break;
    }
    // A device-dependent bitmap on a true-colour display.
    return QImage::Format_RGB32;
}

// QImage is null for an empty size as well as after a failed allocation. Only a null image with
// both sides positive counts as a failure.
bool sizedAsAsked(const QImage &image, int32_t width, int32_t height)
{
    return width <= 0 || height <= 0 || !image.isNull();
}

} // namespace

TPixelFormat TBitmapUtils::getPixelFormat(const QImage &bmp)
{
    if (bmp.isNull())
        return pfDevice;
    switch (bmp.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return pf1bit;
    case QImage::Format_Indexed8:
        // Both depths share Indexed8, so the size of the colour table decides: exactly 16 entries
        // means 4 bits, any other count 8 bits.
        return bmp.colorCount() == 16 ? pf4bit : pf8bit;
    case QImage::Format_RGB555:
        return pf15bit;
    case QImage::Format_RGB16:
        return pf16bit;
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
        return pf24bit;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return pf32bit;
    default:
        return pfCustom;
    }
}

// --- frames to bitmaps ----------------------------------------------------------------------

void TBitmapUtils::frame2Bmp(const TFrame &colorFrame, const TFrame *alphaFrame, QImage &bmp,
                             bool minimizeColorDepth, int32_t transparentColor)
{
    // The format bmp has on entry is the request for the result; a null image counts as pfDevice.
    TPixelFormat format = getPixelFormat(bmp);
    // Alpha values need 32 bits, and the alpha frame then carries all the transparency, so the
    // transparent index is dropped.
    if (alphaFrame) {
        format = pf32bit;
        transparentColor = -1;
    } else {
        // Without alpha frame and transparent index a fourth byte would hold nothing, so three are
        // enough.
        if ((format == pfDevice || format == pf32bit || format == pfCustom) && transparentColor == -1)
            format = pf24bit;
        if (minimizeColorDepth) {
            // The highest index decides, not the number of colours.
            const int32_t highestIndex = colorFrame.getMaxColorUsed();
            // A frame that uses just the indices 0 and 20 therefore gets 8 bits, because 20 does
            // not fit into four.
            format = highestIndex <= 1 ? pf1bit : (highestIndex <= 15 ? pf4bit : pf8bit);
        }
    }

    const int32_t width = colorFrame.width();
    const int32_t height = colorFrame.height();
    QImage result(width, height, qimageFormatOf(format, bmp.isNull() ? QImage::Format_RGB32 : bmp.format()));
    // When memory runs out the caller gets a null bitmap instead of its old content.
    if (!sizedAsAsked(result, width, height)) {
        bmp = QImage();
        return;
    }
    if (result.isNull()) {
        // A 0 x 0 bitmap has no pixels and no format to keep.
        bmp = result;
        return;
    }

    const TRGBTable8 &palette = *colorFrame.getRgbTablePtr();
    if (format == pf1bit || format == pf4bit || format == pf8bit) {
        // The table is made exactly as long as the depth allows, since getPixelFormat recognises a
        // 4-bit bitmap by its 16 entries.
        const int colorCount = format == pf1bit ? 2 : (format == pf4bit ? 16 : 256);
        QList<QRgb> colors;
        colors.reserve(colorCount);
        for (int i = 0; i < colorCount; ++i)
            colors.append(qRgb(palette[size_t(i)].red, palette[size_t(i)].green, palette[size_t(i)].blue));
        result.setColorTable(colors);
    }

    const uint8_t *pixels = colorFrame.Picture.Address();
    // A frame without pixel memory still gives a bitmap of its size, filled with 0.
    if (!pixels) {
        result.fill(0);
        bmp = result;
        return;
    }
    switch (format) {
    case pf8bit:
        // Frame rows are packed while scan lines can be padded, so the rows cannot be copied as
        // one block.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(result.scanLine(y), pixels + int64_t(y) * width, size_t(width));
        break;
    case pf4bit:
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *source = pixels + int64_t(y) * width;
            uint8_t *target = result.scanLine(y);
            // Without minimizeColorDepth the frame may hold indices above 15; the mask keeps them
            // inside the 16-entry table, so 18 becomes 2.
            for (int32_t x = 0; x < width; ++x)
                target[x] = source[x] & 0x0F;
        }
        break;
    case pf1bit:
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *source = pixels + int64_t(y) * width;
            uint8_t *target = result.scanLine(y);
            // The loop below only sets bits, so the row has to start at zero.
            std::memset(target, 0, size_t(result.bytesPerLine()));
            // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x80 >> 2 = 0x20 in
            // byte 1.
            for (int32_t x = 0; x < width; ++x)
                if (source[x] & 1)
                    target[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
        break;
    case pf24bit:
        // Transparency is not represented in 24 bits.
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *source = pixels + int64_t(y) * width;
            uint8_t *target = result.scanLine(y);
            for (int32_t x = 0; x < width; ++x) {
                const TRGBTableEntry &entry = palette[source[x]];
                // Blue first, as Format_BGR888 lays out its bytes.
                target[3 * x] = entry.blue;
                target[3 * x + 1] = entry.green;
                target[3 * x + 2] = entry.red;
            }
        }
        break;
    case pf32bit: {
        // The adapter delivers 32-bit pixels, so each row can go straight into the ARGB32 scan
        // line.
        std::unique_ptr<TBaseBitmap> adapter = createBaseBitmapAdapter(colorFrame, alphaFrame, transparentColor);
        for (int32_t y = 0; y < height; ++y)
            adapter->getPixels(0, y, width, reinterpret_cast<uint32_t *>(result.scanLine(y)));
        break;
    }
    default:
        // Formats the callers never ask for get their size only.
        result.fill(0);
        break;
    }
    bmp = result;
}

void TBitmapUtils::frame2Bmp(const TFramePlanes &framePlanes, QImage &bmp, bool minimizeColorDepth,
                             int32_t transparentColor)
{
    const TFrame *colorFrame = framePlanes.getFrame(fctIndexedColor, 1);
    // Without a colour frame bmp keeps its old content.
    if (!colorFrame)
        return;
    const TFrame *alphaFrame = framePlanes.contains(fctAlpha) ? framePlanes.getFrame(fctAlpha, 1) : nullptr;
    frame2Bmp(*colorFrame, alphaFrame, bmp, minimizeColorDepth, transparentColor);
}

void TBitmapUtils::frame2Bmp32(const TFrame &colorFrame, const TFrame *alphaFrame, QImage &bmp,
                               int32_t transparentColor)
{
    const int32_t width = colorFrame.width();
    const int32_t height = colorFrame.height();
    // Unlike frame2Bmp, this takes no account of the format bmp had before: the result is ARGB32.
    bmp = QImage(width, height, QImage::Format_ARGB32);
    if (bmp.isNull() || colorFrame.Picture.Address() == nullptr)
        return;
    std::unique_ptr<TBaseBitmap> adapter = createBaseBitmapAdapter(colorFrame, alphaFrame, transparentColor);
    for (int32_t y = 0; y < height; ++y)
        adapter->getPixels(0, y, width, reinterpret_cast<uint32_t *>(bmp.scanLine(y)));
}

// --- bitmaps to frames ----------------------------------------------------------------------

void TBitmapUtils::bmp2Frame(const QImage &bmp, TFrame &colorFrame, TFrame *alphaFrame, int32_t numQuantizeColors,
                             bool dither, bool useFrameColors)
{
    // Bitmaps of up to 8 bits keep their indices and palette, while deeper ones are quantised. The
    // frames keep their own size, so the picture is cut to the smaller of both sizes, starting at
    // the top left.
    TPixelFormat format = getPixelFormat(bmp);
    QImage image = bmp;
    // Starts out zeroed, so that entries past the end of a short colour table are black.
    TRGBTable8 palette{};
    if (format == pf1bit || format == pf4bit || format == pf8bit) {
        const QList<QRgb> colors = image.colorTable();
        const qsizetype count = std::min<qsizetype>(colors.size(), 256);
        for (qsizetype i = 0; i < count; ++i)
            palette[size_t(i)] = TRGBTableEntry{uint8_t(qRed(colors[i])), uint8_t(qGreen(colors[i])),
                                                uint8_t(qBlue(colors[i])), 0};
        colorFrame.setPalette(&palette, fpsOverrideBackup);
    }
    // After this step only 1, 4, 8, 24 and 32 bits are left for the switch.
    if (format == pfDevice || format == pf15bit || format == pf16bit || format == pfCustom) {
        image = image.convertToFormat(QImage::Format_BGR888);
        format = pf24bit;
    }

    const int32_t width = std::min(image.width(), colorFrame.width());
    const int32_t height = std::min(image.height(), colorFrame.height());
    uint8_t row[rowBufferSize];
    switch (format) {
    case pf1bit:
        // Format_MonoLSB keeps the leftmost pixel in the lowest bit, but the loop below expects it
        // in the highest.
        if (image.format() != QImage::Format_Mono)
            image = image.convertToFormat(QImage::Format_Mono);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *source = image.constScanLine(y);
            // Undoes the packing of frame2Bmp: x = 10 takes byte 1 and shifts it right by 7 - 2 =
            // 5.
            for (int32_t x = 0; x < width; ++x)
                row[x] = (source[x >> 3] >> (7 - (x & 7))) & 1;
            colorFrame.setPixels(0, y, row, width);
        }
        // A 1-bit pixel cannot reach entries from 2 on, so they are cleared.
        std::fill(palette.begin() + 2, palette.end(), TRGBTableEntry{});
        colorFrame.setPalette(&palette, fpsOverrideBackup);
        break;
    case pf4bit:
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *source = image.constScanLine(y);
            for (int32_t x = 0; x < width; ++x)
                row[x] = source[x] & 0x0F;
            colorFrame.setPixels(0, y, row, width);
        }
        std::fill(palette.begin() + 16, palette.end(), TRGBTableEntry{});
        colorFrame.setPalette(&palette, fpsOverrideBackup);
        break;
    case pf8bit:
        for (int32_t y = 0; y < height; ++y)
            colorFrame.setPixels(0, y, image.constScanLine(y), width);
        colorFrame.setPalette(&palette, fpsOverrideBackup);
        break;
    case pf24bit: {
        QString errorText;
        quantizeBitmapToFrame(image, colorFrame, numQuantizeColors, dither, useFrameColors, errorText);
        break;
    }
    case pf32bit: {
        // Premultiplied colours have to be divided by their alpha again and RGB32 has no defined
        // alpha byte; after the conversion both can be read as plain ARGB words.
        if (image.format() != QImage::Format_ARGB32)
            image = image.convertToFormat(QImage::Format_ARGB32);
        // Stays false without an alpha frame, which also switches off the handling of alpha 0
        // further down.
        bool someAlpha = false;
        if (alphaFrame) {
            // The alpha frame may differ in size from the colour frame, so its part is cut
            // separately.
            const int32_t alphaWidth = std::min(image.width(), alphaFrame->width());
            const int32_t alphaHeight = std::min(image.height(), alphaFrame->height());
            for (int32_t y = 0; y < alphaHeight; ++y) {
                const QRgb *source = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int32_t x = 0; x < alphaWidth; ++x) {
                    row[x] = uint8_t(qAlpha(source[x]));
                    someAlpha = someAlpha || row[x] != 0;
                }
                alphaFrame->setPixels(0, y, row, alphaWidth);
            }
            // The index bytes of the alpha frame are the alpha values themselves, so its palette
            // maps i to the grey (i, i, i).
            TRGBTable8 grayRamp;
            for (size_t i = 0; i < 256; ++i)
                grayRamp[i] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
            alphaFrame->setPalette(&grayRamp, fpsOverrideBackup);
            // All alpha bytes 0: the bitmap carries no alpha at all.
            if (!someAlpha)
                alphaFrame->fill(255);
        }
        QString errorText;
        if (alphaFrame && someAlpha && !useFrameColors) {
            // The colour under alpha 0 is never seen (those pixels take index 0 below); counted,
            // it could take an entry a visible colour needs. It becomes a visible one.
            QImage visible = image.copy();
            // The colour of the first visible pixel, row by row. someAlpha was found within this
            // same image, so the search does come upon one.
            QRgb shown = 0;
            bool found = false;
            for (int32_t y = 0; y < visible.height() && !found; ++y) {
                const QRgb *line = reinterpret_cast<const QRgb *>(visible.constScanLine(y));
                for (int32_t x = 0; x < visible.width() && !found; ++x)
                    if (qAlpha(line[x]) != 0) {
                        shown = line[x];
                        found = true;
                    }
            }
            for (int32_t y = 0; y < visible.height(); ++y) {
                QRgb *line = reinterpret_cast<QRgb *>(visible.scanLine(y));
                // Only the colour bits are replaced and the alpha stays 0: with shown at
                // 0xFF102030 the pixel becomes 0x00102030.
                for (int32_t x = 0; x < visible.width(); ++x)
                    if (qAlpha(line[x]) == 0)
                        line[x] = shown & 0x00FFFFFFu;
            }
            quantizeBitmapToFrame(visible, colorFrame, numQuantizeColors, dither, useFrameColors, errorText);
        } else {
            quantizeBitmapToFrame(image, colorFrame, numQuantizeColors, dither, useFrameColors, errorText);
        }
        // Index 0 has to be cleared of visible colours before setColorForZeroAlpha gives it to the
        // pixels of alpha 0, so the two calls must keep this order.
        if (alphaFrame && someAlpha && !useFrameColors) {
            // A free entry (a table of fewer than 256 colours) takes the shift, so that no
            // colour is folded into another.
            colorFrame.freeIndexInto(0, colorFrame.findUnusedColorDownwards(255));
            colorFrame.setColorForZeroAlpha(*alphaFrame, 0);
        }
        break;
    }
    default:
        break;
    }
}

void TBitmapUtils::bmp2Frame(const QImage &bmp, const TFramePlanes &framePlanes, int32_t numQuantizeColors,
                             bool dither, bool useFrameColors)
{
    TFrame *colorFrame = framePlanes.getFrame(fctIndexedColor, 1);
    // Without a colour frame nothing is converted, not even the alpha.
    if (!colorFrame)
        return;
    TFrame *alphaFrame = framePlanes.contains(fctAlpha) ? framePlanes.getFrame(fctAlpha, 1) : nullptr;
    bmp2Frame(bmp, *colorFrame, alphaFrame, numQuantizeColors, dither, useFrameColors);
}

// --- packed device-independent bitmaps ------------------------------------------------------

QByteArray TBitmapUtils::createDib(const TFrame &colorFrame, const TFrame *alphaFrame, int32_t transparentColorIndex)
{
    const int32_t width = colorFrame.width();
    const int32_t height = colorFrame.height();
    const int64_t rowLength = (int64_t(width) + 3) & ~int64_t(3);
    // Header, colour table and padded rows make one image, and with an alpha frame a second
    // complete image follows directly. A 5 x 2 frame has rows of 8 bytes, so an image takes 40 +
    // 1024 + 16 = 1080 bytes and the block with alpha 2160.
    const int64_t imageSize = dibHeaderSize + dibColorTableSize + rowLength * height;
    const int64_t blockSize = alphaFrame ? 2 * imageSize : imageSize;
    QByteArray block;
    try {
        // Zeroed, so that row padding carries no stale bytes.
        block = QByteArray(qsizetype(blockSize), '\0');
    } catch (const std::bad_alloc &) {
        // The user gets a message here, and the caller recognises the failure by the empty array.
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        return QByteArray();
    }
    putIndexedDib(block.data(), colorFrame, width, height, transparentColorIndex);
    // Written with the colour frame's size, so that both halves are imageSize bytes long and the
    // second starts at a known place.
    if (alphaFrame)
        putIndexedDib(block.data() + imageSize, *alphaFrame, width, height, transparentColorIndex);
    return block;
}

QByteArray TBitmapUtils::createDib(const TBaseBitmap &bitmap)
{
    const int32_t width = bitmap.getWidth();
    const int32_t height = bitmap.getHeight();
    // Four bytes per pixel make each row a multiple of four already, so no padding is needed.
    const int64_t imageSize = int64_t(width) * 4 * height;
    QByteArray block;
    try {
        // Four bytes more than header and rows take up; they stay zero.
        block = QByteArray(qsizetype(dibHeaderSize + imageSize + 4), '\0');
    } catch (const std::bad_alloc &) {
        // Unlike the indexed variant this shows no message; the empty array is the only sign.
        return QByteArray();
    }
    char *data = block.data();
    putDibHeader(data, width, height, 32, int32_t(imageSize), 0);
    char *rows = data + dibHeaderSize;
    // The bottom row comes first. On a little-endian machine each word lies in memory as blue,
    // green, red, alpha, the byte order applyDibAlpha reads.
    for (int32_t y = 0; y < height; ++y)
        bitmap.getPixels(0, y, width, reinterpret_cast<uint32_t *>(rows + int64_t(height - 1 - y) * width * 4));
    return block;
}

// Finds the first colour table entry whose spare byte is exactly 1, the mark putIndexedDib sets.
// Data that is too short, not 8-bit or without a mark gives -1.
int32_t TBitmapUtils::markedTransparentIndex(const QByteArray &bitmap)
{
    // A bitmap file starts with a 14-byte file header before the packed bitmap.
    const qsizetype start = bitmap.startsWith("BM") ? 14 : 0;
    const auto *bytes = reinterpret_cast<const uint8_t *>(bitmap.constData());
    auto readUint = [&](qsizetype at, int size) { return readUnsigned(bitmap, at, size); };
    // The header fields read below end at byte 36 of the header, so this one check covers them
    // all.
    if (bitmap.size() < start + dibHeaderSize)
        return -1;
    const uint32_t headerSize = readUint(start, 4);
    const uint32_t bitCount = readUint(start + 14, 2);
    const uint32_t colorsUsed = readUint(start + 32, 4);
    // The header size comes from the data itself, so it is bounded before it is used as an offset
    // to the table.
    if (bitCount != 8 || headerSize < uint32_t(dibHeaderSize) || headerSize > uint32_t(bitmap.size()))
        return -1;
    // A count of 0 stands for the full table of 256 entries, and larger counts are capped there.
    const uint32_t entries = colorsUsed == 0 ? 256 : std::min<uint32_t>(colorsUsed, 256);
    const qsizetype table = start + qsizetype(headerSize);
    // A table cut short ends the search at its last complete entry.
    for (uint32_t i = 0; i < entries && table + 4 * qsizetype(i) + 4 <= bitmap.size(); ++i)
        if (bytes[table + 4 * qsizetype(i) + 3] == 1)
            return int32_t(i);
    return -1;
}

// Rebuilds the picture from the raw 32-bit rows with their fourth byte as alpha. image has to hold
// a picture of the same size already, and it is replaced only when the answer is true.
bool TBitmapUtils::applyDibAlpha(const QByteArray &bitmap, QImage &image)
{
    const bool isFile = bitmap.startsWith("BM");
    const qsizetype start = isFile ? 14 : 0;
    if (bitmap.size() < start + dibHeaderSize)
        return false;
    const auto *bytes = reinterpret_cast<const uint8_t *>(bitmap.constData());
    auto readUint = [&](qsizetype at, int size) { return readUnsigned(bitmap, at, size); };
    const uint32_t headerSize = readUint(start, 4);
    const int32_t width = int32_t(readUint(start + 4, 4));
    const int32_t height = int32_t(readUint(start + 8, 4));
    const uint32_t bitCount = readUint(start + 14, 2);
    const uint32_t compression = readUint(start + 16, 4);
    const uint32_t colorsUsed = readUint(start + 32, 4);
    // Only uncompressed 32-bit rows qualify. The smallest int32_t is refused as a height because
    // negating it below would overflow.
    if (bitCount != 32 || compression != 0 || headerSize < uint32_t(dibHeaderSize) || colorsUsed > 256 ||
        width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min())
        return false;
    const int32_t rows = height < 0 ? -height : height;
    if (image.width() != width || image.height() != rows)
        return false;
    // A file says where its pixels start; a bare bitmap has them after its header and table.
    const int64_t pixels = isFile ? int64_t(readUint(10, 4)) : int64_t(headerSize) + 4 * int64_t(colorsUsed);
    const int64_t rowBytes = int64_t(width) * 4;
    // The rows have to begin after the header and end inside the data: 2 x 2 pixels behind a bare
    // 40-byte header need 40 + 8 * 2 = 56 bytes.
    if (pixels < start + int64_t(headerSize) || pixels + rowBytes * rows > bitmap.size())
        return false;
    bool someAlpha = false;
    // Visits the fourth byte of each pixel until one is not 0. If all are 0 the byte carries no
    // alpha, and applying it would make the whole picture invisible.
    for (int64_t at = pixels + 3; at < pixels + rowBytes * rows && !someAlpha; at += 4)
        someAlpha = bytes[at] != 0;
    if (!someAlpha)
        return false;
    QImage withAlpha(width, rows, QImage::Format_ARGB32);
    if (withAlpha.isNull())
        return false;
    // Bytes blue, green, red, alpha: the little-endian word $AARRGGBB of an ARGB32 pixel. Rows
    // run from the bottom unless the height is negative.
    for (int32_t y = 0; y < rows; ++y) {
        // With 3 rows and a positive height, y = 0 reads source row 2.
        const int32_t sourceRow = height > 0 ? rows - 1 - y : y;
        const uint8_t *source = bytes + pixels + rowBytes * sourceRow;
        auto *target = reinterpret_cast<uint32_t *>(withAlpha.scanLine(y));
        for (int32_t x = 0; x < width; ++x, source += 4)
            target[x] = uint32_t(source[0]) | (uint32_t(source[1]) << 8) | (uint32_t(source[2]) << 16) |
                        (uint32_t(source[3]) << 24);
    }
    image = withAlpha;
    return true;
}

// --- working bitmaps and surfaces -----------------------------------------------------------

QImage TBitmapUtils::convertBitmap(const TBaseBitmap &bitmap)
{
    const int32_t width = bitmap.getWidth();
    const int32_t height = bitmap.getHeight();
    QImage result(width, height, QImage::Format_ARGB32);
    // Null for an empty size as well as for lack of memory; the convert overloads tell these two
    // apart.
    if (result.isNull())
        return result;
    for (int32_t y = 0; y < height; ++y)
        bitmap.getPixels(0, y, width, reinterpret_cast<uint32_t *>(result.scanLine(y)));
    return result;
}

// Pixels are taken over from 24-bit and 32-bit images. transparentColor applies to the 24-bit ones
// alone, as the others bring their own alpha.
std::unique_ptr<TBaseBitmap> TBitmapUtils::convertBitmap(const QImage &bmp, int32_t transparentColor)
{
    auto result = std::make_unique<TBaseBitmap>();
    const int32_t width = bmp.width();
    const int32_t height = bmp.height();
    // The caller gets an object, not null, even when the resize fails.
    if (!result->resize(width, height, true))
        return result;
    const QImage::Format format = bmp.format();
    if (format == QImage::Format_RGB888 || format == QImage::Format_BGR888) {
        // Byte order of the colour within a 24-bit pixel.
        const int redAt = format == QImage::Format_RGB888 ? 0 : 2;
        // Red and blue sit at opposite ends of the pixel, at 0 and 2 or the other way round, with
        // green at 1 in both formats.
        const int blueAt = 2 - redAt;
        std::vector<uint32_t> row(static_cast<size_t>(width));
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *source = bmp.constScanLine(y);
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t *p = source + 3 * x;
                const uint32_t color = (uint32_t(p[redAt]) << 16) | (uint32_t(p[1]) << 8) | p[blueAt];
                // transparentColor is compared as 0xRRGGBB, so 0xFF00FF matches red 255, green 0,
                // blue 255. A match becomes the word 0, without colour or alpha, and -1 switches
                // the test off.
                const bool transparent = transparentColor != -1 && color == uint32_t(transparentColor);
                row[size_t(x)] = transparent ? 0 : 0xFF000000u | color;
            }
            result->setPixels(0, y, width, row.data());
        }
    } else if (getPixelFormat(bmp) == pf32bit) {
        const QImage image = bmp.format() == QImage::Format_ARGB32 ? bmp : bmp.convertToFormat(QImage::Format_ARGB32);
        for (int32_t y = 0; y < height; ++y)
            result->setPixels(0, y, width, reinterpret_cast<const uint32_t *>(image.constScanLine(y)));
    }
    return result;
}

bool TBitmapUtils::convert(const QImage &source, TBaseBitmap &dest)
{
    // An image that is ARGB32 already is only shared here; its pixels are not copied.
    const QImage image =
        source.format() == QImage::Format_ARGB32 ? source : source.convertToFormat(QImage::Format_ARGB32);
    const int32_t width = image.width();
    const int32_t height = image.height();
    if (!dest.resize(width, height, false))
        return false;
    for (int32_t y = 0; y < height; ++y)
        dest.setPixels(0, y, width, reinterpret_cast<const uint32_t *>(image.constScanLine(y)));
    return true;
}

// An empty source counts as success with a null dest; false means that the memory for a real size
// could not be had.
bool TBitmapUtils::convert(const TBaseBitmap &source, QImage &dest)
{
    const int32_t width = source.getWidth();
    const int32_t height = source.getHeight();
    dest = QImage(width, height, QImage::Format_ARGB32);
    if (!sizedAsAsked(dest, width, height))
        return false;
    for (int32_t y = 0; y < height; ++y)
        source.getPixels(0, y, width, reinterpret_cast<uint32_t *>(dest.scanLine(y)));
    return true;
}

bool TBitmapUtils::convert(const QImage &source, QImage &dest)
{
    // This holds its own share of the pixels, so source and dest may be the same object: giving
    // dest a new image below does not take them away.
    const QImage image =
        source.format() == QImage::Format_ARGB32 ? source : source.convertToFormat(QImage::Format_ARGB32);
    const int32_t width = image.width();
    const int32_t height = image.height();
    dest = QImage(width, height, QImage::Format_ARGB32);
    if (!sizedAsAsked(dest, width, height))
        return false;
    // Copying row by row gives dest pixels of its own instead of a share of the source's.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(dest.scanLine(y), image.constScanLine(y), size_t(width) * 4);
    return true;
}

std::unique_ptr<TBaseBitmap> TBitmapUtils::createBaseBitmapAdapter(const TFrame &colorFrame, const TFrame *alphaFrame,
                                                                   int32_t transparentColor)
{
    // An alpha frame takes precedence, and transparentColor is then ignored.
    if (alphaFrame)
        return std::make_unique<TIndexedBitmapAlphaTransparency>(colorFrame, *alphaFrame);
    return std::make_unique<TIndexedBitmapSimpleTransparency>(colorFrame, transparentColor);
}

// --- exclusive-or drawing -------------------------------------------------------------------

void TBitmapUtils::drawInvertedRows(const TBaseBitmap &source, TBaseBitmap &target, TPoint targetPosition,
                                    const TRectangle &clipArea, bool monochrome)
{
    // placed is in target coordinates and sourceArea in source coordinates. Both clips receive the
    // two together, so that they go on naming the same pixels.
    TRectangle placed = TRectangle::fromValues(targetPosition, source.getWidth(), source.getHeight());
    TRectangle sourceArea = source.getSizeAsRectangle();
    placed.clipAndDelta(sourceArea, clipArea);
    placed.clipAndDelta(sourceArea, target.getSizeAsRectangle());
    if (placed.isEmpty() || sourceArea.isEmpty())
        return;
    // The smaller of both sizes, so that a row fits the source area as well as the target area.
    const int32_t width = std::min(placed.width, sourceArea.width);
    const int32_t height = std::min(placed.height, sourceArea.height);
    std::vector<uint32_t> sourceRow(static_cast<size_t>(width)), targetRow(static_cast<size_t>(width));
    for (int32_t r = 0; r < height; ++r) {
        source.getPixels(sourceArea.left, sourceArea.top + r, width, sourceRow.data());
        target.getPixels(placed.left, placed.top + r, width, targetRow.data());
        for (int32_t x = 0; x < width; ++x) {
            const TPixel s = TPixel::fromDword(sourceRow[size_t(x)]);
            // A see-through source pixel may still have colour bits, which would change the target
            // if they were combined.
            if (s.alpha == 0)
                continue;
            const TPixel t = TPixel::fromDword(targetRow[size_t(x)]);
            // Only colours are combined; alpha becomes the larger of the two. White over 0x102030
            // gives 0xEFDFCF, and drawing it again gives 0x102030 back, though a raised alpha
            // stays raised.
            TPixel result = TPixel::fromDword((s.data ^ t.data) & 0x00FFFFFFu);
            result.alpha = std::max(s.alpha, t.alpha);
            if (monochrome) {
                // The combined colour becomes white from brightness 128 on and black below, with
                // its alpha kept.
                const bool light =
                    TColorProcessing::getPerceivedBrightness(result.red, result.green, result.blue) >= 128;
                result.data = (result.data & 0xFF000000u) | (light ? 0x00FFFFFFu : 0u);
            }
            targetRow[size_t(x)] = result.data;
        }
        target.setPixels(placed.left, placed.top + r, width, targetRow.data());
    }
}

void TBitmapUtils::drawInverted(const TBaseBitmap &source, TBaseBitmap &target, TPoint targetPosition,
                                const TRectangle &clipArea)
{
    drawInvertedRows(source, target, targetPosition, clipArea, false);
}

// A second call does not bring the old picture back as with drawInverted, because the step to
// black or white loses the colours.
void TBitmapUtils::drawInvertedMonochrome(const TBaseBitmap &source, TBaseBitmap &target, TPoint targetPosition,
                                          const TRectangle &clipArea)
{
    drawInvertedRows(source, target, targetPosition, clipArea, true);
}

// Gives each pixel whose alpha is at most maxLevel the alpha newAlpha and keeps its colour. With
// maxLevel 0 and newAlpha 1, 0x00102030 becomes 0x01102030 while 0x80102030 stays as it is. The
// image ends up as ARGB32 whatever format it had, and a null image is left alone.
void TBitmapUtils::overrideTransparentPixelAlpha(QImage &source, uint8_t maxLevel, uint8_t newAlpha)
{
    if (source.isNull())
        return;
    if (source.format() != QImage::Format_ARGB32)
        source = source.convertToFormat(QImage::Format_ARGB32);
    for (int32_t y = 0; y < source.height(); ++y) {
        uint32_t *row = reinterpret_cast<uint32_t *>(source.scanLine(y));
        for (int32_t x = 0; x < source.width(); ++x)
            if ((row[x] >> 24) <= maxLevel)
                row[x] = (row[x] & 0x00FFFFFFu) | (uint32_t(newAlpha) << 24);
    }
}
