#include "image/SelectionBitmapConversion.h"

#include "core/BooleanMap.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstring>

bool fillSelectionFrom1BppBitmap(TBooleanMap &booleanMap, const QImage &bitmap1BitPP)
{
    if (bitmap1BitPP.format() != QImage::Format_Mono && bitmap1BitPP.format() != QImage::Format_MonoLSB)
        return false;
    const QImage bitmap = bitmap1BitPP.format() == QImage::Format_Mono
                              ? bitmap1BitPP
                              : bitmap1BitPP.convertToFormat(QImage::Format_Mono);
    const int32_t height = std::min<int32_t>(booleanMap.height(), bitmap.height());
    const int32_t width = std::min<int32_t>(booleanMap.width(), bitmap.width());
    // Whole bytes are copied as they are; the bits of a last partial byte one by one, so that
    // the bitmap's padding never reaches map columns beyond the bitmap.
    const int32_t wholeBits = width & ~7;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *line = bitmap.constScanLine(y);
        if (wholeBits > 0)
            booleanMap.setAsBits(0, y, wholeBits, line);
        for (int32_t x = wholeBits; x < width; ++x) {
            if (line[x >> 3] & (0x80 >> (x & 7)))
                booleanMap.setValue(x, y);
            else
                booleanMap.clearValue(x, y);
        }
    }
    return true;
}

QImage selectionTo1BppBitmap(const TBooleanMap &booleanMap)
{
    const int32_t width = booleanMap.width();
    const int32_t height = booleanMap.height();
    if (width <= 0 || height <= 0)
        return {};
    QImage bitmap(width, height, QImage::Format_Mono);
    if (bitmap.isNull())
        return {};
    bitmap.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const int32_t rowBytes = (width + 7) / 8;
    const uint8_t lastMask = static_cast<uint8_t>(0xFF00 >> (((width - 1) & 7) + 1));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *line = bitmap.scanLine(y);
        // The whole line with its padding: QImage::fill leaves the padding bytes as they were.
        std::memset(line, 0, static_cast<size_t>(bitmap.bytesPerLine()));
        booleanMap.getAsBits(0, y, width, line);
        line[rowBytes - 1] &= lastMask; // the map's spare bits mean nothing
    }
    return bitmap;
}
