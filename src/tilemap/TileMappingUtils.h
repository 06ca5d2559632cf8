#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QStringList>

#include "core/Rectangle.h"

class TBitmapBrush;
class TItemSelection;
class TProject;
class TTileEngineOperation;
class TTileLibraryModificationRecorder;
class TTileMapModificationRecorder;

// The tile operations other parts of the program start: the brush's tile number, stepping the
// brush through the library, following batch canvas changes, emptying and removing tiles.
// UI thread only; events are processed at once, not queued.
class TTileMappingUtils {
public:
    // The brush's number when its pixels show it, else the first matching library tile (0 when
    // none matches); 0xFFFF for a brush not of the tile size. Tells the user interface when the
    // number changed. Nothing outside a tile-map project.
    static void updateBrushTileIndex(TBitmapBrush &brush, TProject &project);
    // Picks the brush up from the library tile delta places on (wrapping; a step below the first
    // tile lands on the last). Nothing for delta 0 or a brush that does not stand for a tile.
    static void cycleBrushTile(TBitmapBrush &brush, TProject &project, int32_t delta);
    // Brings tiles and maps in line with canvas pixels changed outside the painting path, for
    // every listed layer and frame, and answers the recorded change for the caller to append.
    // Null without an engine. Throws std::bad_alloc (said to the user) when a tile cannot be
    // made: the tiles and maps are then as before, and the area shows them again, that is, the
    // pixels are as before the canvas change.
    static std::unique_ptr<TTileEngineOperation> updateFromCanvasChanges(TProject &project, const TRectangle &area,
                                                                         const QStringList &layerIds,
                                                                         const std::vector<int32_t> &frameIndexes);

    // The selection's indexes (the focused item for an empty selection); nothing when neither.
    static void emptySelectedTiles(TProject &project, const TItemSelection &selection);
    // Overwrites the library tiles with the empty tile as one undo step; the maps keep pointing
    // at them. Refused with a message while a connected project is closed or sync mode is off.
    static void emptyTiles(TProject &project, const std::vector<int32_t> &tileIndexes);
    static void removeSelectedTiles(TProject &project, const TItemSelection &selection);
    // Removes the library tiles, last array element first, renumbering every connected map, as
    // one undo step. Same guards as emptyTiles.
    static void removeTiles(TProject &project, const std::vector<int32_t> &tileIndexes);

    // Runs a change of the tiles and maps that records into the two recorders as it goes and
    // answers true. When memory runs out part way, what was recorded goes back (the canvas shows
    // it again), or, when there is no memory for that either, stays as a step of its own; the
    // user is told once and the answer is false; the recorders are then spent.
    static bool runRecordedTileChange(TProject &project, std::unique_ptr<TTileMapModificationRecorder> &mapRecorder,
                                      std::unique_ptr<TTileLibraryModificationRecorder> &libraryRecorder,
                                      const std::function<void()> &change);
};
