#pragma once

#include <cstdint>

#include "core/GlobalDefinitions.h"
#include "core/Rectangle.h"

class TBitmapBrush;
class TBooleanMap;
class TProject;
class TProjectLayer;
enum TBrushPickupTransparencyMode : uint8_t; // core/ToolSettings.h

// Makes brushes out of project pixels and shades them. The layer merge that a pick-up over
// several layers needs is reached through the temporary-layer merger hook of the file accessors,
// so the tools below the commands can use these operations.
class TBrushUtils {
public:
    TBrushUtils() = delete;

    // Turns brush into a picture brush of numFrames frames cut from area of the layers of
    // layerSelection, starting at project frame firstProjectFrame (the project's frames repeat
    // when the brush has more). With a mask (project coordinates) only its pixels are taken.
    // Nothing to take (an area beside the canvas, no layer of the selection with frames) leaves
    // the brush as it was and succeeds: callers ask hasFramesToPickUp first to tell the user.
    // False only when memory runs out (the brush cannot be sized, the layers cannot be merged);
    // the brush is then left as it was or as the failed resize left it.
    static bool getFromRectangleArea(TBitmapBrush &brush, TProject &project, TRectangle area,
                                     int32_t firstProjectFrame, int32_t numFrames, bool includeAlpha,
                                     const TBooleanMap *mask, TBrushPickupTransparencyMode transparencyMode,
                                     TFrameLayerSelection layerSelection);
    // The layer selection offers frames to pick up: the project has a frame, and a layer of the
    // selection (a single one with frames of its own).
    static bool hasFramesToPickUp(TProject &project, TFrameLayerSelection layerSelection);
    // The program-wide pick-up layer selection; the arguments are not used.
    static TFrameLayerSelection getBrushPickupLayerSelection(const TBitmapBrush *brush, const TProject *project);
    // The index that fills the area a pick-up cuts out of layer.
    static uint8_t getColorToUseOnCutOutArea(const TProject &project, TBrushPickupTransparencyMode transparencyMode,
                                             const TProjectLayer *layer, uint8_t transparentColor);
    // Makes brush an animated brush of the timeline's selected frame range of the current layer;
    // reports a failure as an error notification.
    static void grabSelectedFramesAsBrush(TBitmapBrush &brush, TProject &project);
    // Shades the brush one step up or down along the project's gradients (no undo, no event).
    static void shade(TProject &project, TBitmapBrush &brush, bool up);
};
