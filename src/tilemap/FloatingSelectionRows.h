#pragma once

#include <cstdint>

#include "core/Point.h"

class TBooleanMap;
class TFrame;
class TFramePlanes;

// Masked fills and copies for cutting and placing a floating block. The frame's own masked fill
// and copy look at the mask a pixel at a time; a block is cut and placed whole, frame after
// frame, so these read the mask eight pixels a byte and fill or copy its set stretches at once.
// Each gives exactly the pixels of the routine it stands for; where the mask does not start on a
// byte of its rows (a block lying partly left of or above the canvas) that routine does the work.

// As frame.fill(mask, maskLeft, maskTop, color).
void fillFrameMasked(TFrame &frame, const TBooleanMap &mask, int32_t maskLeft, int32_t maskTop, uint8_t color);
// As planes.clearFrame(frameIndex, mask, position, transparentColorEntry).
void clearFramePlanesMasked(TFramePlanes &planes, int32_t frameIndex, const TBooleanMap &mask, TPoint position,
                            int32_t transparentColorEntry);
// As source.combine(sourceIndex, &mask, dest, destIndex, originX, originY); source and dest are
// distinct planes.
void combineFramePlanesMasked(TFramePlanes &source, int32_t sourceIndex, const TBooleanMap &mask, TFramePlanes &dest,
                              int32_t destIndex, int32_t originX, int32_t originY);
