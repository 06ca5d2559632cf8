#pragma once

#include "core/Point.h"

#include <cstdint>

class QImage;
class TGradient;
class THalftonePattern;
enum TPatternOrientation : uint8_t;

// Draws gradients into 32-bit pictures (the previews of the gradient list, the gradient editor and
// the main window). Every call paints the picture at the size it already has (its control's size);
// a gradient without slots leaves it unpainted. The slots' colours are those of the gradient's
// last update.
class TGradientPreviewRenderer {
public:
    TGradientPreviewRenderer() = delete;

    // One band per slot: horizontally in equal bands, otherwise as renderPreview without a pattern
    // (pixel size 1 x 1, no fit). The automatic slots get a bar in the bottom three rows, white and
    // black in turn (only automatic slots count for the turn).
    static void printFlatPreview(QImage &image, const TGradient &gradient, TPatternOrientation orientation);
    // A horizontal flat preview with a triangle pointing down from the top at the first slot of
    // the foreground index (white, outlined black) and one pointing up from the bottom at the first
    // slot of the background index (black, outlined white). An index that no slot holds gets no
    // mark. markSize is the triangle's half width (already scaled to the screen).
    static void printHorizontalFlatPreviewWithIndicators(QImage &image, const TGradient &gradient,
                                                         int32_t fgColorIndex, int32_t bgColorIndex,
                                                         int32_t markSize = 5);
    // The gradient through a halftone pattern (none: plain bands by position). pixelSize is the
    // size of one gradient pixel on the picture; with fit the gradient's extent along the
    // orientation becomes its length times (space + the pattern's size in that direction).
    static void renderPreview(QImage &image, const TGradient &gradient, const THalftonePattern *pattern,
                              TPatternOrientation orientation, TPoint pixelSize, bool fit, int32_t space);
};
