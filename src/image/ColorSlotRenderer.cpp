/*
 * Paints a palette preview straight into the pixels of a QImage. The background goes first, then
 * one cell per shown entry from the left. shownColorCount feeds cellWidth, both drive the drawing
 * loop, and fillRect does the clipping and writing.
 */
#include "image/ColorSlotRenderer.h"

#include <QImage>

#include <algorithm>

namespace {

constexpr int32_t defaultCellWidth = 8;
constexpr int32_t barHeight = 10;

// Right and bottom are exclusive. The canvas must have 32 bits per pixel, since rows are written
// as uint32_t.
void fillRect(QImage &canvas, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t argb)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, canvas.width());
    bottom = std::min(bottom, canvas.height());
    for (int32_t y = top; y < bottom; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(canvas.scanLine(y));
        // Clipping can leave right below left; raising the end to left makes that an empty range.
        std::fill(row + left, row + std::max(left, right), argb);
    }
}

} // namespace

int32_t TColorSlotRenderer::shownColorCount(const TRGBTable8 &rgbTable)
{
    int32_t i = 255;
    while (i >= 0 && rgbTable[size_t(i)] == rgbTable[255])
        --i;
    return i + 1;
}

int32_t TColorSlotRenderer::cellWidth(int32_t n, int32_t width)
{
    if (n <= 0)
        return defaultCellWidth;
    // For 255 cells, 1000 pixels give 999 / 255 = 3 per cell, while 200 pixels give 0 and the bar
    // shows only background.
    if (int64_t(defaultCellWidth) * n > width)
        return std::max(0, (width - 1) / n);
    return defaultCellWidth;
}

void TColorSlotRenderer::renderMinimalTableBar(const TRGBTable8 &rgbTable, QImage &canvas, uint32_t backgroundColor,
                                               int32_t width, int32_t height)
{
    if (canvas.isNull() || width <= 0 || height <= 0)
        return;
    if (canvas.format() != QImage::Format_ARGB32 && canvas.format() != QImage::Format_RGB32)
        canvas = canvas.convertToFormat(QImage::Format_ARGB32);
    fillRect(canvas, 0, 0, width, height, 0xFF000000u | (backgroundColor & 0xFFFFFFu));
    const int32_t n = shownColorCount(rgbTable);
    const int32_t cell = cellWidth(n, width);
    if (cell <= 0)
        return;
    const int32_t bottom = std::min(barHeight, height);
    for (int32_t i = 0; i < n; ++i) {
        const TRGBTableEntry &entry = rgbTable[size_t(i)];
        const uint32_t argb = 0xFF000000u | (uint32_t(entry.red) << 16) | (uint32_t(entry.green) << 8) | entry.blue;
        fillRect(canvas, i * cell, 0, std::min(i * cell + cell, width), bottom, argb);
    }
}
