#include "image/ScreenBitmap.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace {

// The area cut to 0..width x 0..height in 64-bit sums, so that far-away areas cannot wrap into
// the bitmap. False when nothing remains.
bool clipToBitmap(const TRectangle &area, int32_t width, int32_t height, int32_t &x0, int32_t &y0, int32_t &x1,
                  int32_t &y1)
{
    if (area.isEmpty())
        return false;
    const int64_t left = std::max<int64_t>(area.left, 0);
    const int64_t top = std::max<int64_t>(area.top, 0);
    const int64_t right = std::min<int64_t>(int64_t(area.left) + area.width, width);
    const int64_t bottom = std::min<int64_t>(int64_t(area.top) + area.height, height);
    if (left >= right || top >= bottom)
        return false;
    x0 = int32_t(left);
    y0 = int32_t(top);
    x1 = int32_t(right);
    y1 = int32_t(bottom);
    return true;
}

// The device context's image of the pixel block; the colour bytes only, as a screen copy ignores
// alpha.
QImage wrapPixels(const TScreenBitmap &bitmap)
{
    const TMemory *memory = bitmap.getMemory();
    if (!memory || bitmap.getWidth() <= 0 || bitmap.getHeight() <= 0)
        return QImage();
    return QImage(static_cast<const uchar *>(memory->Address()), bitmap.getWidth(), bitmap.getHeight(),
                  bitmap.getScanlineByteSize(), QImage::Format_RGB32);
}

} // namespace

TScreenBitmap::TScreenBitmap()
{
    updateTransparencyPattern();
}

TScreenBitmap::~TScreenBitmap() = default;

bool TScreenBitmap::resize(int32_t width, int32_t height, bool clear)
{
    if (width == getWidth() && height == getHeight())
        return true;
    TBaseBitmap::resize(width, height, clear);
    updateTransparencyPattern();
    return false;
}

void TScreenBitmap::setTransparencyColor1(TPixel value)
{
    FTransparencyColor1 = value;
    updateTransparencyPattern();
}

void TScreenBitmap::setTransparencyColor2(TPixel value)
{
    FTransparencyColor2 = value;
    updateTransparencyPattern();
}

void TScreenBitmap::setTransparencyPatternSquareSize(int32_t value)
{
    FTransparencyPatternSquareSize = value;
    updateTransparencyPattern();
}

void TScreenBitmap::updateTransparencyPattern()
{
    const int32_t last = std::min(std::max(getWidth(), 0), maxWidth);
    FTransparencyScanline1.resize(size_t(last) + 1);
    FTransparencyScanline2.resize(size_t(last) + 1);
    for (int32_t x = 0; x <= last; ++x) {
        const bool first = (x & FTransparencyPatternSquareSize) != 0;
        FTransparencyScanline1[size_t(x)] = first ? FTransparencyColor1.data : FTransparencyColor2.data;
        FTransparencyScanline2[size_t(x)] = first ? FTransparencyColor2.data : FTransparencyColor1.data;
    }
}

void TScreenBitmap::applyTransparencyPattern(const TRectangle &area, int32_t xBase, int32_t yBase)
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!clipToBitmap(area, getWidth(), getHeight(), x0, y0, x1, y1))
        return;
    const int32_t count = x1 - x0;
    std::vector<uint32_t> pattern(static_cast<size_t>(count));
    std::vector<uint32_t> pixels(static_cast<size_t>(count));
    const int64_t patternStart = int64_t(xBase) + x0;
    // The prepared rows cover the bitmap's width from 0; a base that shifts the run beyond them
    // takes the same squares computed per pixel.
    const bool inRows = patternStart >= 0 && patternStart + count <= int64_t(FTransparencyScanline1.size());
    for (int32_t y = y0; y < y1; ++y) {
        const bool firstRow = ((int64_t(yBase) + y) & FTransparencyPatternSquareSize) == 0;
        if (inRows) {
            const uint32_t *row = firstRow ? FTransparencyScanline1.data() : FTransparencyScanline2.data();
            std::copy_n(row + patternStart, count, pattern.begin());
        } else {
            for (int32_t i = 0; i < count; ++i) {
                const bool first = ((patternStart + i) & FTransparencyPatternSquareSize) != 0;
                pattern[size_t(i)] =
                    (first == firstRow) ? FTransparencyColor1.data : FTransparencyColor2.data;
            }
        }
        getPixels(x0, y, count, pixels.data());
        combinePixelsToOpaquePixels(pattern.data(), pixels.data(), count);
        setPixels(x0, y, count, pattern.data());
    }
}

void TScreenBitmap::applyTransparencyColor(const TRectangle &area, TPixel color)
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!clipToBitmap(area, getWidth(), getHeight(), x0, y0, x1, y1))
        return;
    const int32_t count = x1 - x0;
    std::vector<uint32_t> pixels(static_cast<size_t>(count));
    for (int32_t y = y0; y < y1; ++y) {
        getPixels(x0, y, count, pixels.data());
        for (uint32_t &pixel : pixels) {
            if ((pixel >> 24) == 0)
                pixel = color.data;
        }
        setPixels(x0, y, count, pixels.data());
    }
}

void TScreenBitmap::copyToDc(QPainter &dest, int32_t destLeft, int32_t destTop, int32_t left, int32_t top,
                             int32_t width, int32_t height) const
{
    stretchToDc(dest, destLeft, destTop, width, height, left, top, width, height);
}

void TScreenBitmap::stretchToDc(QPainter &dest, int32_t destLeft, int32_t destTop, int32_t destWidth,
                                int32_t destHeight, int32_t left, int32_t top, int32_t width, int32_t height) const
{
    if (top >= getHeight() || left >= getWidth() || int64_t(left) + width < 0 || int64_t(top) + height < 0)
        return;
    const QImage image = wrapPixels(*this);
    if (image.isNull() || destWidth <= 0 || destHeight <= 0 || width <= 0 || height <= 0)
        return;
    dest.drawImage(QRect(destLeft, destTop, destWidth, destHeight), image, QRect(left, top, width, height));
}
