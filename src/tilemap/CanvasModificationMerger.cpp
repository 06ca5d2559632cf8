/*
 * Collects the canvas changes of a tile area into private copies of the tiles shown there.
 * mergeModification() walks the cells row by row, skips those without a changed pixel, and creates
 * a tile copy and a change map at the first changed cell of each index. Later cells with the same
 * index add to that pair, so the library tile itself stays untouched.
 */
#include "tilemap/CanvasModificationMerger.h"

#include <new>
#include <utility>

#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "tilemap/Tile.h"
#include "tilemap/TileMap.h"

TCanvasModificationMerger::TCanvasModificationMerger(ITileLibraryPtr tileLibrary)
    : FTileLibrary(std::move(tileLibrary))
{
}

TCanvasModificationMerger::~TCanvasModificationMerger() = default;

void TCanvasModificationMerger::mergeModification(const TFrame &colorFrame, const TFrame *alphaFrame,
                                                  const TRectangle &tileArea, const TBooleanMap &modificationMap,
                                                  const TTileMap &tileMap)
{
    // Cleared before any early return, so a call with nothing to merge leaves empty results, not
    // those of the previous call.
    FModifiedTiles.Clear();
    FModifiedTilesChangeMaps.Clear();
    if (FTileLibrary == nullptr)
        return;
    // Cells outside the map have nothing to merge; taking them would read past the map.
    TRectangle area = tileArea;
    area.clip(tileMap.getSizeAsRectangle());
    if (area.isEmpty())
        return;

    const int32_t tileWidth = FTileLibrary->getTileWidth();
    const int32_t tileHeight = FTileLibrary->getTileHeight();
    const int32_t tileCount = FTileLibrary->getTileCount();
    for (int32_t y = area.top; y <= area.getBottom(); ++y) {
        for (int32_t x = area.left; x <= area.getRight(); ++x) {
            const TTileReference *cell = tileMap.getTile(x, y);
            if (cell == nullptr)
                continue;
            const uint16_t index = cell->tileIndex;
            if (index == 0 || index >= tileCount)
                continue;
            // Cell to canvas pixels: with 16 by 16 tiles, cell (3, 2) covers the 16 by 16 pixels
            // from (48, 32).
            const TRectangle cellArea = TRectangle::fromValues(x * tileWidth, y * tileHeight, tileWidth, tileHeight);
            if (modificationMap.isEmpty(cellArea))
                continue;

            TTile *merged = FModifiedTiles.getValue(index);
            if (merged != nullptr) {
                // Both maps are filled together, so a tile found in one has its change map in the
                // other. The OR keeps the positions marked by earlier cells.
                FModifiedTilesChangeMaps.getValue(index)->logicOr(0, 0, modificationMap, cellArea);
            } else {
                const TTile *libraryTile = FTileLibrary->getTile(index);
                if (libraryTile == nullptr)
                    continue;
                auto copy = std::make_unique<TTile>(*libraryTile);
                auto changeMap = std::make_unique<TBooleanMap>();
                // Without it the cell's change would be dropped unseen: the whole merge fails.
                if (!changeMap->resize(tileWidth, tileHeight, false))
                    throw std::bad_alloc();
                changeMap->clear();
                changeMap->setValues(0, 0, modificationMap, cellArea);
                // Taken before the move empties copy; the hash map owns the tile from then on.
                merged = copy.get();
                FModifiedTiles.putValue(index, std::move(copy));
                FModifiedTilesChangeMaps.putValue(index, std::move(changeMap));
            }
            merged->updateData(colorFrame, alphaFrame, TPoint(cellArea.left, cellArea.top), cell->orientation,
                               modificationMap);
        }
    }
}
