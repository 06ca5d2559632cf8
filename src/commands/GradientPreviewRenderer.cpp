/*
 * Paints a gradient into an image by choosing a slot for each pixel and writing that slot's
 * palette colour as an opaque 32-bit value. The horizontal flat preview computes one row and
 * copies it down, while the other orientation goes through renderPreview without a pattern; bars
 * for automatic slots are laid on top. The version with indicators builds on the flat preview and
 * draws its triangles last, so they stay visible. Each entry point first brings the image to a
 * 32-bit format, since rows are written through QRgb pointers.
 */
#include "commands/GradientPreviewRenderer.h"

#include "core/MathUtils.h"
#include "core/Rectangle.h"
#include "image/Gradient.h"
#include "image/HalftonePattern.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace {

QRgb slotPixel(const TGradientSlot *slot)
{
    const TRGBTableEntry &c = slot->colorFromPalette;
    return qRgb(c.red, c.green, c.blue);
}

// Right and bottom edges are exclusive. The rectangle may reach outside the image, which callers
// rely on for the last bar and for very low pictures.
void fillClipped(QImage &image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, QRgb color)
{
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, image.width());
    y2 = std::min(y2, image.height());
    for (int32_t y = y1; y < y2; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        // A rectangle entirely left or right of the image ends up with x2 below x1; taking the
        // larger value makes the range empty instead of reversed.
        std::fill(row + x1, row + std::max(x1, x2), color);
    }
}

void drawMark(QImage &image, const QPolygon &triangle, Qt::GlobalColor fill, Qt::GlobalColor outline)
{
    QPainter painter(&image);
    // Without smoothing the marks consist of the pure fill and outline colours, with no blended
    // edge pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(fill);
    painter.drawPolygon(triangle);
}

// The routines write whole 32-bit pixels.
void ensure32Bit(QImage &image)
{
    // A conversion replaces the caller's image, so its format may differ afterwards. A null image
    // stays null and is caught by the callers' size checks.
    if (!image.isNull() && image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

void TGradientPreviewRenderer::printFlatPreview(QImage &image, const TGradient &gradient,
                                                TPatternOrientation orientation)
{
    ensure32Bit(image);
    const int32_t length = gradient.getLength();
    const int32_t width = image.width();
    const int32_t height = image.height();
    if (length == 0 || width <= 0 || height <= 0)
        return;
    if (orientation == pdHorizontal) {
        auto *first = reinterpret_cast<QRgb *>(image.scanLine(0));
        for (int32_t i = 0; i < width; ++i) {
            // Widths that do not divide evenly give bands differing by one pixel: width 10 and
            // length 3 give slots 0, 1 and 2 for columns 0-3, 4-6 and 7-9. The product is formed
            // in 64 bits so that it cannot overflow.
            const int32_t slot = std::min<int32_t>(length - 1, int32_t(int64_t(i) * length / width));
            first[i] = slotPixel(gradient.getSlot(slot));
        }
        for (int32_t y = 1; y < height; ++y)
            std::copy(first, first + width, reinterpret_cast<QRgb *>(image.scanLine(y)));
    } else {
        renderPreview(image, gradient, nullptr, orientation, TPoint(1, 1), false, 0);
    }
    // Automatic slots: a bar under each, white and black in turn.
    const double a = double(width) / length;
    bool white = true;
    for (int32_t k = 0; k < length; ++k) {
        if (gradient.getSlot(k)->isKeyIndex)
            continue;
        // The bar reaches one pixel past its slot: width 100 and 4 slots give slot 1 the columns
        // 25 to 50. A following automatic slot paints over that extra column, and for the last
        // slot clipping removes it.
        fillClipped(image, roundEvenToInt32(k * a), height - 3, roundEvenToInt32(k * a + a + 1), height,
                    white ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        white = !white;
    }
}

void TGradientPreviewRenderer::printHorizontalFlatPreviewWithIndicators(QImage &image, const TGradient &gradient,
                                                                        int32_t fgColorIndex, int32_t bgColorIndex,
                                                                        int32_t markSize)
{
    // Must come first, since it paints the whole picture and would cover the marks.
    printFlatPreview(image, gradient, pdHorizontal);
    const int32_t length = gradient.getLength();
    if (length == 0 || image.isNull())
        return;
    const int32_t width = image.width();
    const int32_t height = image.height();
    const int32_t s = markSize;
    const auto markX = [&](int32_t position) {
        // Adding 0.5 aims at the middle of the band: width 100, length 4 and position 1 give 37.5,
        // cut to 37.
        return int32_t(truncToInt64(double(width) * (position + 0.5) / length));
    };
    if (const int32_t position = gradient.getPositionOfColor(fgColorIndex); position >= 0) {
        const int32_t x = markX(position);
        drawMark(image, QPolygon({QPoint(x - s, 0), QPoint(x + s, 0), QPoint(x, s)}), Qt::white, Qt::black);
    }
    // Drawn after the foreground mark, so it lies on top where both meet, which for a shared slot
    // happens when the height is at most 2 * markSize + 1.
    if (const int32_t position = gradient.getPositionOfColor(bgColorIndex); position >= 0) {
        const int32_t x = markX(position);
        drawMark(image, QPolygon({QPoint(x - s, height - 1), QPoint(x + s, height - 1), QPoint(x, height - s - 1)}),
                 Qt::black, Qt::white);
    }
}

void TGradientPreviewRenderer::renderPreview(QImage &image, const TGradient &gradient, const THalftonePattern *pattern,
                                             TPatternOrientation orientation, TPoint pixelSize, bool fit,
                                             int32_t space)
{
    ensure32Bit(image);
    const int32_t length = gradient.getLength();
    const int32_t width = image.width();
    const int32_t height = image.height();
    if (length == 0 || width <= 0 || height <= 0)
        return;
    const int32_t px = std::max(pixelSize.x, 1);
    const int32_t py = std::max(pixelSize.y, 1);
    // Picture size counted in gradient pixels; the position below divides by one less, so with b =
    // 10 the columns 0 to 9 run from 0.0 to exactly 1.0.
    const int32_t b = width / px;
    const int32_t c = height / py;
    TRectangle area = TRectangle::fromValues(b, c);
    // The area is read only by the fixed pattern branch below, so fit has no effect on plain bands
    // or other pattern types. For example, 4 slots, space 2 and a pattern size of 8 give an extent
    // of 40.
    if (fit && pattern) {
        const int32_t e =
            int32_t(std::clamp<int64_t>(int64_t(length) * (space + pattern->getDirectionSize(orientation)), 0, INT32_MAX));
        area = orientation == pdVertical ? TRectangle::fromValues(b, e) : TRectangle::fromValues(e, c);
    }
    const bool horizontal = orientation == pdHorizontal;
    for (int32_t i = 0; i < height; ++i) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(i));
        const int32_t ey = i / py;
        for (int32_t j = 0; j < width; ++j) {
            const int32_t f = j / px;
            // A single column or row has nowhere to go: it shows the start.
            const double position = horizontal ? (b > 1 ? double(f) / (b - 1) : 0.0) : (c > 1 ? double(ey) / (c - 1) : 0.0);
            const TGradientSlot *slot;
            if (!pattern)
                slot = gradient.getSlotNormalized(position);
            else if (pattern->patternType() == ptFixed)
                slot = gradient.getSlotFixedPattern(area, f, ey, false, pattern, orientation);
            else
                slot = gradient.getSlotHalftone(position, f, ey, pattern);
            row[j] = slotPixel(slot);
        }
    }
}
