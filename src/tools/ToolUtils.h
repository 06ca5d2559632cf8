#pragma once

#include <cstdint>

#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/Set.h"
#include "core/ToolSettings.h"

class TBitmapBrush;
class TBooleanMap;
class TFloodFillHandler;
class TProject;

using TShapeFillModes = TSet<TShapeFillMode, 16>;

// Fill modes that take a direction line after the click.
inline const TShapeFillModes directionalShapeFillModes{ftCircularGradient, ftHorizontalGradient, ftVerticalGradient,
                                                       ftLinearGradient,   ftRadialGradient,     ftContourGradient};
// Fill modes that stamp the brush.
inline const TShapeFillModes brushShapeFillModes{ftBrushWrap, ftBrushPattern, ftAlignedBrushPattern};
// Fill modes a live preview may show as they are: all but the outline gradient, whose bands are
// too slow to recompute on every move.
inline const TShapeFillModes previewShapeFillModes{ftPaintMode,
                                                   ftOutline,
                                                   ftCircularGradient,
                                                   ftHorizontalGradient,
                                                   ftVerticalGradient,
                                                   ftLinearGradient,
                                                   ftRadialGradient,
                                                   ftHorizLineContourGradient,
                                                   ftVertLineContourGradient,
                                                   ftContourGradient,
                                                   ftBrushWrap,
                                                   ftBrushPattern,
                                                   ftAlignedBrushPattern};

// Routines several tools share: the snap-grid correction of a dragged rectangle and the set-up
// and application of a shape fill. Everything reads the program's global settings (current
// brush, shape-fill and paint-mode settings, drawing colours and opacity).
class TToolUtils {
public:
    TToolUtils() = delete;

    // The project snaps rectangles: a tile-map project whose engine places tiles, or an enabled
    // lock grid.
    static bool projectRequiresSnapGridAction(TProject *project);
    // Snaps the rectangle spanned by the two points to the project's grid (the tile grid, inbound,
    // while tiles are placed; else the enabled lock grid), keeping on each axis which point is the
    // smaller. False, points unchanged, when no grid applies.
    static bool correctSnapGridBounds(TProject *project, TPoint &startPosition, TPoint &endPosition,
                                      int32_t objectWidth, int32_t objectHeight, bool autoEnlarge);
    // Loads the handler with the current brush, the global settings, the drawing colours and the
    // opacity (pen pressure ignored). In preview mode a mode the preview cannot show, or one that
    // waits for a direction, becomes a plain PMPaint fill; PMSelection with ftPaintMode is always
    // kept as a selection fill.
    static void prepareFillHandler(TFloodFillHandler &fillHandler, TProject *project, bool inverseOperation,
                                   TPaintMode fillPaintMode, TShapeFillMode shapeFillMode, bool previewMode);
    // Fills area of fillMap in the project's selected frames, or into its pixel selection for
    // PMSelection with ftPaintMode. updateFillMap lets a structure fill leave in fillMap exactly
    // the pixels it changed.
    static void applyShapeFill(TProject *project, TBitmapBrush *brush, TBooleanMap *fillMap, const TRectangle &area,
                               TPoint directionStartPosition, TPoint directionEndPosition, TPaintMode paintMode,
                               TShapeFillMode fillMode, bool inverseOperation, bool updateFillMap);

    // While a canvas transformation runs (the active tool, temporary ones included, transforms
    // canvas pixels), its transformed pixels (merged into one layer with merge) go to the frame
    // clipboard and the answer is true, also when they could not be built: the command is then
    // used up without effect. False otherwise, so the caller copies the selected pixels instead.
    static bool copyCanvasTransformationToolDataToClipboard(bool merge);
    // The copy, and when it stored the transformed pixels, the transformation ends with them
    // removed from the canvas. Pixels whose copy did not reach the clipboard are never removed.
    static bool cutCanvasTransformationToolDataToClipboard(bool merge);
    // A pixel transformation tool (brush or canvas) is transforming.
    static bool isFourPointPixelTransformationToolActive();
    // Tells the user that a tool's result could not be made for want of memory.
    static void reportOutOfMemory();
};
