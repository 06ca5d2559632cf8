#pragma once

#include "core/Point.h"

#include <cstdint>

class QImage;
class THalftonePattern;
class TManagedHalftonePattern;

// Draws halftone patterns into a 32-bit picture (0xAARRGGBB pixels): a pattern over a column
// range at one level (or with a level ramp), a pattern's eight level slots side by side, or a
// fixed transition pattern. pixelSize is the size of one image pixel, zoomScale below 1 counts as
// 1. Colours with alpha 0 show as the transparency checkerboard. An empty pattern draws nothing.
class THalftonePatternSlotRenderer {
public:
    THalftonePatternSlotRenderer() = delete;

    // Columns left .. left + width - 1 of every row. halftoneScale256 -1: the level ramps from 0 at
    // the picture's left edge to nearly 1 at its right edge.
    static void renderScaledHalftonePattern(QImage &image, THalftonePattern *pattern, uint32_t foregroundColor,
                                            uint32_t backgroundColor, int32_t halftoneScale256, int32_t left,
                                            int32_t width, TPoint pixelSize, int32_t zoomScale);
    // Field field of overallFields equal columns at the level.
    static void renderHalftonePatternSlot(QImage &image, int32_t field, int32_t overallFields,
                                          int32_t halftoneScale256, uint32_t foregroundColor,
                                          uint32_t backgroundColor, THalftonePattern *pattern, TPoint pixelSize,
                                          int32_t zoomScale);
    // The eight slots, slot i at the pattern's level i.
    static void renderHalftonePattern(QImage &image, uint32_t foregroundColor, uint32_t backgroundColor,
                                      TManagedHalftonePattern &pattern, TPoint pixelSize, int32_t zoomScale);
    static void renderFixedTransitionPattern(QImage &image, THalftonePattern *pattern, uint32_t foregroundColor,
                                             uint32_t backgroundColor, TPoint pixelSize, int32_t zoomScale);
};
