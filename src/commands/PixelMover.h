#pragma once

#include <cstdint>

#include <QString>

#include "core/GlobalDefinitions.h"

class TCombinedOperation;
class TFrame;
class TProject;
class TProjectLayer;
class TProjectLayerStack;

// Renumbers the pixels of the frames that use a palette whose entries were just rearranged, so
// that the picture keeps its look with the new order. With an undo operation, every frame whose
// pixels change adds a bitmap record of the changed rectangle to it.
class TPixelMover {
public:
    // Neither is owned; undoOperation may be null (nothing is recorded).
    TPixelMover(TProjectLayerStack *layerStack, TCombinedOperation *undoOperation);

    // repositionMap[j]: the old index whose pixels go to j, or -1. Old indices the map does not
    // name keep their value; when one old index is named twice the later position wins. Values
    // outside 0..255 (other than -1) are ignored.
    void setRepositionMap(const TIntArray8 &repositionMap);
    const TByteArray8 &getRepositionLookupTable() const { return repositionLookupTable; }

    // With equal palettes on all layers every animation and single-image layer is renumbered,
    // otherwise only the layer with layerId. Of each layer every frame when its frames share one
    // palette (a single image once), else only frame frameIndex. False when an undo record could
    // not be written (reported by the record): then no frame changes and nothing is recorded.
    bool applyMovement(const QString &layerId, int32_t frameIndex);
    // Every tile of the project's tile library, recorded as tile modifications in one tile-engine
    // operation added to the undo operation; the tile maps are rendered again. Nothing without an
    // engine or library. False, with no tile changed, when the memory for the records is missing.
    bool applyMovementToTileLibrary(TProject &project);

private:
    TProjectLayerStack *layerStack;
    TByteArray8 repositionLookupTable{};
    TCombinedOperation *undoOperation;
    TProjectLayer *layerInProgress = nullptr;
    int32_t frameInProgress = 0;
};
