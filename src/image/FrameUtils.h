#pragma once

#include <cstdint>
#include <vector>

#include "core/GlobalDefinitions.h"
#include "core/Rectangle.h"

class TBooleanMap;
class TFrame;
class TFramePlanes;
class TItemSelection;
class TProject;
class TProjectLayer;

// Frame utilities shared by several subsystems. recordDifferences needs nothing above the image
// layer and is defined here; the operations that change a project's frames with undo need the
// project, the history and the tile maps and are defined in tilemap/FrameUtilsOperations.cpp.
class TFrameUtils {
public:
    TFrameUtils() = delete;

    // Sets the map's pixel wherever the two frames hold different indices within area (frame
    // coordinates); pixels already set stay set. The area is clipped to both frames and the map.
    static void recordDifferences(const TFrame &frame1, const TFrame &frame2, TBooleanMap &map, TRectangle area);

    // Copies sourceArea of the source frames firstSourceFrameIndex + i (i < numFramesToPlace) to
    // targetPos in frame targetStartFrameIndex + sourceFrameIndices[i] - 1 of the target layer,
    // leaving out source pixels of sourceTransparentColor (-1: none), as one undo step. Placing
    // stops at the first target frame beyond the layer. Answers the union of the areas that
    // changed (pattern, stereo and tile-map copies included); empty when nothing changed.
    // turnAround is accepted for the callers' sake and has no effect. The map of the pixels
    // copied is made before any pixel changes, or given by the caller as preparedMask (at least
    // the source area's size), so that a frame is never left half placed for want of it; without
    // the memory for it nothing changes and *outOfMemory (when given) is set.
    static TRectangle placePixels(TProjectLayer *targetLayer, int32_t targetStartFrameIndex, TPoint targetPos,
                                  TFramePlanes &sourceFrames, const std::vector<int32_t> &sourceFrameIndices,
                                  int32_t firstSourceFrameIndex, int32_t numFramesToPlace, TRectangle sourceArea,
                                  int32_t sourceTransparentColor, bool turnAround, TProject *hostProject,
                                  TBooleanMap *preparedMask = nullptr, bool *outOfMemory = nullptr);

    // Clears frames firstFrame..lastFrame of the layers of layerSelection (see the selection form).
    static void clearFrames(TProject *project, int32_t firstFrame, int32_t lastFrame,
                            TFrameLayerSelection layerSelection, int32_t fillColor, bool storeUndo);
    // Clears the selected frames (the active frame when the selection is empty) of the unlocked
    // multi- and single-frame layers of layerSelection, to the layer's transparent colour, else
    // fillColor, else index 0, with alpha 0. In a synchronised tile-map project the maps are
    // cleared instead.
    static void clearFrames(TProject *project, const TItemSelection &frameSelection,
                            TFrameLayerSelection layerSelection, int32_t fillColor, bool storeUndo);

    // Exchanges the two indices in the selected frames of the selected layers (inside the pixel
    // selection when one is active), or in every tile of a tile-map project's library, as one
    // undo step. False when nothing changed because the library's tiles could not be copied.
    static bool swapForegroundBackgroundColors(TProject *project, uint8_t foregroundColor, uint8_t backgroundColor);
};
