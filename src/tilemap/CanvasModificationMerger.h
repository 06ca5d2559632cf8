#pragma once

#include <cstdint>

#include "core/HashMap.h"
#include "core/Rectangle.h"
#include "tilemap/TileLibrary.h"

class TBooleanMap;
class TFrame;
class TTile;
class TTileMap;

// Gathers the changes one brush stroke made to the cells of a tile map, per tile: for every tile
// index shown by a changed cell, one copy of the library tile carrying the changed pixels of all
// cells showing it (un-mirrored into the tile's own orientation) and one tile-sized map of the
// changed positions (in the cells' view, united over those cells). The library and the map are
// never changed.
class TCanvasModificationMerger {
public:
    explicit TCanvasModificationMerger(ITileLibraryPtr tileLibrary);
    ~TCanvasModificationMerger();
    TCanvasModificationMerger(const TCanvasModificationMerger &) = delete;
    TCanvasModificationMerger &operator=(const TCanvasModificationMerger &) = delete;

    // Replaces the results with those of the cells of tileArea (in cells; clipped to the map).
    // modificationMap is in canvas pixels, set where the canvas changed.
    void mergeModification(const TFrame &colorFrame, const TFrame *alphaFrame, const TRectangle &tileArea,
                           const TBooleanMap &modificationMap, const TTileMap &tileMap);

    const TObjectHashMap<uint16_t, TTile> &modifiedTiles() const { return FModifiedTiles; }
    const TObjectHashMap<uint16_t, TBooleanMap> &modifiedTilesChangeMaps() const { return FModifiedTilesChangeMaps; }

private:
    TObjectHashMap<uint16_t, TTile> FModifiedTiles;
    TObjectHashMap<uint16_t, TBooleanMap> FModifiedTilesChangeMaps;
    ITileLibraryPtr FTileLibrary;
};
