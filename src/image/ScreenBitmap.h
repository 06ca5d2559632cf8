#pragma once

#include "image/BaseBitmap.h"

#include <vector>
#include <cstdint>

class QPainter;

// The 32-bit bitmap shown on screen (drawing area, previews, thumbnails): a working bitmap with a
// two-colour checkerboard that shows through transparent pixels, and copying or stretching onto a
// painter. Rows are top to bottom, so the pixel block is handed to the painter as it is.
class TScreenBitmap : public TBaseBitmap {
public:
    // The width of the prepared checkerboard rows; wider bitmaps get the squares beyond it
    // computed per pixel.
    static constexpr int32_t maxWidth = 32768;

    TScreenBitmap();
    ~TScreenBitmap() override;

    // True, with nothing changed, at the current size. Otherwise the base resize, the
    // checkerboard rows rebuilt, and false.
    bool resize(int32_t width, int32_t height, bool clear) override;

    // The setters rebuild the prepared rows at once, so that every pixel of the checkerboard
    // follows the same colours and squares however far the base shifts it.
    TPixel transparencyColor1() const { return FTransparencyColor1; }
    void setTransparencyColor1(TPixel value);
    TPixel transparencyColor2() const { return FTransparencyColor2; }
    void setTransparencyColor2(TPixel value);
    // Used as a bit mask on the coordinates: a power of two gives squares of that size.
    int32_t transparencyPatternSquareSize() const { return FTransparencyPatternSquareSize; }
    void setTransparencyPatternSquareSize(int32_t value);

    // Rebuilds the two checkerboard rows from the colours and the square size.
    void updateTransparencyPattern();
    // Composes the pixels of the area (clipped to the bitmap) over the checkerboard shifted by
    // (xBase, yBase); the result is opaque.
    void applyTransparencyPattern(const TRectangle &area, int32_t xBase, int32_t yBase);
    // One row of the composition in place: pixels over the pattern row, the result opaque, with
    // the instructions chosen below. The SSE2 row is the baseline every choice falls back to.
    static void composePatternRow(uint32_t *pixels, const uint32_t *pattern, int32_t count);
    static void composePatternRowSse2(uint32_t *pixels, const uint32_t *pattern, int32_t count);
    // The instructions the pattern rows run on (within the processor-feature limit). Every choice
    // gives the same bytes.
    static TCombineInstructions patternInstructionsInUse();
    // Fully transparent pixels of the area (clipped) become color.
    void applyTransparencyColor(const TRectangle &area, TPixel color);

    // Draws the bitmap's rectangle (left, top, width, height) at (destLeft, destTop), same size;
    // nothing when the rectangle misses the bitmap.
    void copyToDc(QPainter &dest, int32_t destLeft, int32_t destTop, int32_t left, int32_t top, int32_t width,
                  int32_t height) const;
    // The same, scaled to destWidth x destHeight.
    void stretchToDc(QPainter &dest, int32_t destLeft, int32_t destTop, int32_t destWidth, int32_t destHeight,
                     int32_t left, int32_t top, int32_t width, int32_t height) const;

private:
    // As wide as the bitmap plus one (at most maxWidth + 1): a small thumbnail does not carry
    // rows for the widest bitmap.
    std::vector<uint32_t> FTransparencyScanline1;
    std::vector<uint32_t> FTransparencyScanline2;
    TPixel FTransparencyColor1 = TPixel::fromDword(0xFFCCCCCC);
    TPixel FTransparencyColor2 = TPixel::fromDword(0xFFFFFFFF);
    int32_t FTransparencyPatternSquareSize = 8;
};
