/*
 * Paints pattern previews pixel by pixel. Each image pixel is mapped to a pattern cell, the
 * pattern says foreground or background for that cell, and shownColor swaps a fully transparent
 * colour for a checkerboard. The eight-slot call goes through the single-slot call, which turns a
 * slot number into a column range for the scaled renderer. The fixed transition pattern has its
 * own loop because it takes no level. No state is kept between calls.
 */
#include "tools/ui/HalftonePatternSlotRenderer.h"

#include "core/Preferences.h"
#include "image/ColorProcessing.h"
#include "image/HalftonePattern.h"

#include <QImage>

#include <algorithm>

namespace {

// The preferences keep their colours with red in the lowest byte; the pictures take opaque ARGB.
uint32_t checkerColor(uint32_t colorWord)
{
    // A word of 0x000000FF, pure red in the preferences, comes out as 0xFFFF0000.
    return 0xFF000000u | TColorProcessing::BGRToRGB(colorWord & 0x00FFFFFFu);
}

uint32_t shownColor(uint32_t color, int32_t column, int32_t row)
{
    // Only alpha 0 gives the checkerboard; a half-transparent colour is written as it is, without
    // blending.
    if ((color >> 24) != 0)
        return color;
    // Squares are 8 image pixels wide whatever the zoom. Column 9, row 3 gives 1 and 0, which
    // differ, so colour 1 shows; column 9, row 9 gives 1 and 1, so colour 2.
    const bool differ = ((column / 8) % 2) != ((row / 8) % 2);
    return differ ? checkerColor(preferences.transparencyPatternColor1)
                  : checkerColor(preferences.transparencyPatternColor2);
}

int32_t cellSize(int32_t zoomScale, int32_t pixelSide)
{
    // Both factors count as at least 1, so the result can serve as a divisor. Zoom 3 with a pixel
    // side of 2 gives cells of 6 pixels.
    return std::max(1, zoomScale) * std::max(1, pixelSide);
}

} // namespace

void THalftonePatternSlotRenderer::renderScaledHalftonePattern(QImage &image, THalftonePattern *pattern,
                                                               uint32_t foregroundColor, uint32_t backgroundColor,
                                                               int32_t halftoneScale256, int32_t left, int32_t width,
                                                               TPoint pixelSize, int32_t zoomScale)
{
    if (pattern == nullptr || pattern->isEmpty() || image.isNull())
        return;
    // The loops write whole 32-bit words per pixel, so another format is converted first. This
    // replaces the caller's image.
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    const int32_t cellWidth = cellSize(zoomScale, pixelSize.x);
    const int32_t cellHeight = cellSize(zoomScale, pixelSize.y);
    const int32_t rampCells = std::max(1, image.width() / cellWidth);
    for (int32_t h = 0; h < image.height(); ++h) {
        auto *row = reinterpret_cast<uint32_t *>(image.scanLine(h));
        const int32_t l = h / cellHeight;
        for (int32_t i = 0; i < width; ++i) {
            const int32_t column = left + i;
            // Columns outside the picture are skipped while i runs on, so a clipped range keeps
            // its pattern alignment.
            if (column < 0 || column >= image.width())
                continue;
            const int32_t m = i / cellWidth;
            // With a 100 pixel wide picture and cells of 10, the ramp steps from 0 to 0.9 over
            // cells 0 to 9. Otherwise the level is a fraction of 256, so 128 gives 0.5.
            const double level = halftoneScale256 == -1 ? double(m) / double(rampCells) : halftoneScale256 / 256.0;
            const uint32_t color = pattern->getWeight(m, l, level) == 1 ? foregroundColor : backgroundColor;
            row[column] = shownColor(color, i, h);
        }
    }
}

void THalftonePatternSlotRenderer::renderHalftonePatternSlot(QImage &image, int32_t field, int32_t overallFields,
                                                             int32_t halftoneScale256, uint32_t foregroundColor,
                                                             uint32_t backgroundColor, THalftonePattern *pattern,
                                                             TPoint pixelSize, int32_t zoomScale)
{
    if (overallFields <= 0)
        return;
    // Integer division: 100 pixels in 8 fields gives 12 each, and the last 4 columns keep their
    // old content.
    const int32_t w = image.width() / overallFields;
    renderScaledHalftonePattern(image, pattern, foregroundColor, backgroundColor, halftoneScale256, field * w, w,
                                pixelSize, zoomScale);
}

void THalftonePatternSlotRenderer::renderHalftonePattern(QImage &image, uint32_t foregroundColor,
                                                         uint32_t backgroundColor, TManagedHalftonePattern &pattern,
                                                         TPoint pixelSize, int32_t zoomScale)
{
    THalftonePattern *matrix = pattern.pattern();
    for (int32_t i = 0; i < 8; ++i)
        renderHalftonePatternSlot(image, i, 8, pattern.levels[static_cast<size_t>(i)], foregroundColor,
                                  backgroundColor, matrix, pixelSize, zoomScale);
}

void THalftonePatternSlotRenderer::renderFixedTransitionPattern(QImage &image, THalftonePattern *pattern,
                                                                uint32_t foregroundColor, uint32_t backgroundColor,
                                                                TPoint pixelSize, int32_t zoomScale)
{
    if (pattern == nullptr || pattern->isEmpty() || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    const int32_t cellWidth = cellSize(zoomScale, pixelSize.x);
    const int32_t cellHeight = cellSize(zoomScale, pixelSize.y);
    for (int32_t y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<uint32_t *>(image.scanLine(y));
        for (int32_t x = 0; x < image.width(); ++x) {
            // Any nonzero entry counts as foreground, and cells are counted from the picture's top
            // left corner.
            const uint32_t color = pattern->getInt(x / cellWidth, y / cellHeight) != 0 ? foregroundColor : backgroundColor;
            row[x] = shownColor(color, x, y);
        }
    }
}
