#pragma once

#include <cstdint>

#include "core/Rectangle.h"

class TBooleanMap;
class TFrame;
class TGradient;
class THalftonePattern;

// Gradient running from the centre row outward to the area's top and bottom edges, written into
// the map's pixels of the frame.
class TVerticalGradientFill {
public:
    // The area is clipped to the map's size.
    TVerticalGradientFill(const TRectangle &area, const TBooleanMap &map, int32_t centerY);

    void fill(TFrame &frame, const TGradient &gradient, const THalftonePattern *halftonePattern,
              bool inverseOperation) const;

private:
    TRectangle FArea;
    const TBooleanMap &FMap;
    int32_t FCenterY;
};

// The same running outward from the centre column to the left and right edges.
class THorizontalGradientFill {
public:
    THorizontalGradientFill(const TRectangle &area, const TBooleanMap &map, int32_t centerX);

    void fill(TFrame &frame, const TGradient &gradient, const THalftonePattern *halftonePattern,
              bool inverseOperation) const;

private:
    TRectangle FArea;
    const TBooleanMap &FMap;
    int32_t FCenterX;
};

// Bands following the outline of the map: one gradient slot per pixel of distance from the border.
class TContourGradientFill {
public:
    // The area is taken as given; the caller clips it to the map.
    TContourGradientFill(const TRectangle &area, const TBooleanMap &map);

    void fillOutlineGradient(TFrame &frame, const TGradient &gradient, const THalftonePattern *halftonePattern) const;

private:
    TRectangle FArea;
    const TBooleanMap &FMap;
};
