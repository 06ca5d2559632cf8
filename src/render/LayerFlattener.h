#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GlobalDefinitions.h"
#include "core/HashMap.h"
#include "core/Rectangle.h"

class TBaseBitmap;
class TProject;
class TProjectLayer;

// Composes a list of layers of one frame into pixels that are kept: a 32-bit bitmap, or the
// 8-bit frame of a destination layer (through the layers' common palette or a new one). Unlike
// the renderer it has no light table, overlays or threads and draws only the effects meant for
// flattening (or all on request).
class TLayerFlattener {
public:
    using TLayerList = std::vector<TProjectLayer *>;
    using TColorCountMap = THashMap<int32_t, int32_t>;

    // Neither is owned; layers in stack order (top first).
    TLayerFlattener(TProject &project, const TLayerList &layers);
    ~TLayerFlattener();

    // The layer's opacity times that of each enclosing group that is itself in the list (up to
    // the first one that is not), scaled to maxValue and truncated.
    int32_t calculateEffectiveLayerOpacity(const TProjectLayer &layer, int32_t maxValue) const;
    // Null when no layer of the list has frames.
    TProjectLayer *getFirstLayerWithFrames() const;
    bool canFlattenWithCurrentLayerPalettes() const;
    // Colour (0x00RRGGBB, alpha ignored) to pixel count over the frames; null when the working
    // bitmap cannot be sized.
    std::unique_ptr<TColorCountMap> countColors(int32_t firstFrame, int32_t lastFrame);
    // The first 256 colours met in the map's order; the rest black.
    static TRGBTable8 buildRGBTable(const TColorCountMap &colors);
    // destBitmap is in project coordinates.
    void flattenToBitmap(int32_t frameIndex, TBaseBitmap &destBitmap);
    // Works on indices; meant for layers sharing one palette. Draws no effects.
    void flattenToLayerPalette(int32_t sourceFrameIndex, int32_t destFrameIdx, TProjectLayer &destinationLayer,
                               bool useDestinationLayerPalette, bool clearFrame);
    // The working bitmap of flattenToNewPalette, made before anything changes so that flattening
    // a range of frames cannot stop half-way for want of it; false when it cannot be had.
    bool reserveWorkingBitmap();
    // False, with nothing written, when the working bitmap cannot be sized (none was reserved).
    bool flattenToNewPalette(int32_t sourceFrameIndex, int32_t destFrameIdx, TProjectLayer &destinationLayer,
                             const TRGBTable8 &palette, int32_t transparentColorIndex);

    bool flattenEffects = false;
    // Every enabled effect (not only those rendered on flattening), the bottom layer's included.
    bool renderEffectsOfAllLayers = false;
    bool ignoreOpacity = false;
    bool flattenToBackgroundColor = false;
    TRectangle areaLimit;

private:
    // Answers whether a taken effect asks to skip the layer's own pixels.
    bool applyFlatteningEffects(TProjectLayer &layer, int32_t frameIndex, TBaseBitmap &destBitmap, bool level);
    void flattenLayer(TProjectLayer &layer, int32_t frameIndex, TBaseBitmap &destBitmap, bool withEffects);
    void unionAlphaIntoLayer(int32_t sourceFrameIndex, int32_t destFrameIdx, TProjectLayer &destinationLayer);
    void writeAlphaToLayer(const TBaseBitmap &bitmap, int32_t destFrameIdx, TProjectLayer &destinationLayer);
    bool isInList(const TProjectLayer *layer) const;

    TProject *FProject;
    TLayerList FLayers;
    std::unique_ptr<TBaseBitmap> FWorkingBitmap;
};

// The id under which the flattener reports the frames whose colours it counts.
int32_t flattenerProgressId();
