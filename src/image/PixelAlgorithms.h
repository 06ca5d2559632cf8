#pragma once

#include <cstdint>
#include <vector>

#include "core/GlobalDefinitions.h"
#include "core/Rectangle.h"

class TBooleanMap;
class TFrame;

// Smooths the stair steps at the border of freshly painted pixels: where the set pixels of the
// modification map step from one row (column) to the next, the pixels around the step are blended
// between the colours before the stroke (the backup frames) and the painted colours, matched to
// the colour frame's palette. alphaFrame and backupAlphaFrame are given together or not at all.
// The mask (the pixel selection, may be null) limits what the row pass reads and writes. The area
// is clipped to the colour frame. Every pixel the smoothing changed is added to modificationMap.
// Lines are buffered at their own length, so any frame size works.
void antiAliasModifiedArea(TFrame &colorFrame, TFrame *alphaFrame, const TFrame &backupColorFrame,
                           const TFrame *backupAlphaFrame, TBooleanMap &modificationMap, const TBooleanMap *mask,
                           TRectangle area);

// Sets the pixels of a shape given as one span per row of area (element 0 for the area's top
// row; offset relative to the area's left edge, width the pixel count) in map; within the spans,
// pixels outside the mask (when given) are cleared. Rows without an element are left alone.
// Answers the area clipped to the map.
TRectangle fillMapFromScanlineAreas(const TRectangle &area, const TScanlineAreaArray &scanlineAreas, TBooleanMap &map,
                                    const TBooleanMap *mask);
