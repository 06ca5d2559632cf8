#pragma once

#include "core/GlobalDefinitions.h"

#include <cstdint>

class QImage;

// Palette previews: a bar of a palette's colours.
class TColorSlotRenderer {
public:
    TColorSlotRenderer() = delete;

    // Fills width x height of the picture (clipped to it) with backgroundColor (0xRRGGBB), then
    // draws the colours of rgbTable as cells 8 pixels wide, or (width - 1) / n wide when n cells of
    // 8 do not fit, in the top 10 rows. The trailing run of entries equal to entry 255 (by red,
    // green and blue) is not shown, entry 255 included: n is the index of the last entry that
    // differs from entry 255, plus one. A table of 256 equal entries shows no cell.
    static void renderMinimalTableBar(const TRGBTable8 &rgbTable, QImage &canvas, uint32_t backgroundColor,
                                      int32_t width, int32_t height);
    // The number of cells the bar shows for the table.
    static int32_t shownColorCount(const TRGBTable8 &rgbTable);
    // The cell width the bar uses for n cells in width pixels.
    static int32_t cellWidth(int32_t n, int32_t width);
};
