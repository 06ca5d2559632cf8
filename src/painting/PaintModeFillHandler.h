#pragma once

#include <cstdint>

#include "painting/PaintModeHandler.h"

// Applies a paint mode to the pixels of a fill's area (flood, shape, gradient and structure
// fills). There is no brush: the painting colour is the foreground colour (the background colour
// when inverse), and on a colour-and-alpha edit the alpha is raised toward opaque by the opacity.
//
// Use: set colours, opacity and settings, call prepare(), then hand every row of the area to
// apply() and write the rows back.
class TPaintModeFillHandler : public TPaintModeHandler {
public:
    TPaintModeFillHandler();
    ~TPaintModeFillHandler() override;

    // Changes one row in place: the colour row, the alpha row (null when the plane edit mode or
    // the project passes none; while only the alpha plane is edited the alpha indices come as the
    // colour row), and the mask of the area's pixels (non-zero). x, y: project coordinates of the
    // first pixel. The mask may be changed (dithering clears pixels of it).
    void apply(uint8_t *toModifyColor, uint8_t *toModifyAlpha, uint8_t *mask, int32_t count, int32_t x, int32_t y);

    // --- row operations of the fill
    void applyFormula(uint8_t *toModifyColor, const uint8_t *mask, int32_t count, int32_t x, int32_t y);
    void applyErase(uint8_t *toModifyColor, uint8_t *toModifyAlpha, const uint8_t *mask, int32_t count);
    void applyDifference(uint8_t *toModifyColor, const uint8_t *mask, int32_t count);
    void applyTranslucence(uint8_t *toModifyColor, const uint8_t *mask, int32_t count);

private:
    void applyAlpha(uint8_t *toModifyColor, uint8_t *toModifyAlpha, const uint8_t *mask, int32_t count,
                    bool inverse);
    uint8_t paintingColor() const { return FInverseOperation ? FBackgroundColor : FForegroundColor; }
};
