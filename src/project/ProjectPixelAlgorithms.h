#pragma once

#include <cstdint>

#include "core/Rectangle.h"

class TBooleanMap;
class TFrame;
class TProject;

// Gives pixels whose alpha is 0 the project's transparent colour index, or, while the project's
// background is fixed, the background's pixels of the edited planes (colour and alpha, so that
// they show again). Only positions whose mask byte is set take part (a null mask: all). The row
// lies at (x, y) in the active frame; the rows are changed in place. Without a fixed background
// and without a transparent colour nothing changes.
void applyTransparentColorForZeroAlphaRow(TProject &project, uint8_t *colorRow, uint8_t *alphaRow,
                                          const uint8_t *maskRow, int32_t width, int32_t x, int32_t y);

// The row routine over every row of area (clipped to both frames), the mask's pixels as the mask
// row (a null mask: all); the rows are written back.
void applyTransparentColorForZeroAlphaArea(TProject &project, TFrame &colorFrame, TFrame &alphaFrame,
                                           const TBooleanMap *mask, TRectangle area);
