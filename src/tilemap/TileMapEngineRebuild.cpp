// Re-deriving maps and library from the canvas as a whole: rebuild, optimisation, remapping and
// the integrity check of the tile-map engine.

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "core/Log.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"

namespace {

// Keeps a map record only when it holds a change.
void keepIfNotEmpty(TTileMapModificationRecorder *recorder, std::unique_ptr<TMapEntriesModification> modification)
{
    // A null recorder, a null record and an empty record are all accepted; what is not kept is
    // freed on return. The list may have to grow here, so a caller that must not fail at this
    // point reserves room beforehand.
    if (recorder != nullptr && modification != nullptr && !modification->isEmpty())
        recorder->mapModificationEntries().push_back(std::move(modification));
}

// The tile a cell shows: the library's tile, or the empty tile for an index the library lacks.
TTile *shownTile(ITileLibrary &library, uint16_t tileIndex)
{
    // An index equal to the count is already outside. A null tile within the range falls back to
    // the empty tile as well, and callers still test the result for null.
    TTile *tile = tileIndex < library.getTileCount() ? library.getTile(tileIndex) : nullptr;
    return tile != nullptr ? tile : library.getEmptyTile();
}

// Stores the found reference, or a tile made from the pixels (tile 0 when the library is full).
void findOrAddTile(ITileLibrary &library, const TFrame &colorFrame, const TFrame *alphaFrame, TPoint pos,
                   TTileReference &cell)
{
    // The search comes first so that pixels the library can already show do not enter it a second
    // time. The new tile's index is read only after a successful addition, when it is the last
    // one.
    const TTileReference found = library.findMatchingTile(colorFrame, alphaFrame, pos);
    if (found.isFound())
        cell = found;
    else if (library.addTile(colorFrame, alphaFrame, pos))
        cell = makeTileReference(library.getTileCount() - 1);
    else
        cell = makeTileReference(0);
}

} // namespace

int32_t TTileMapEngine::progressId()
{
    // The id is drawn on the first call and then shared by all engines, so the start, the steps
    // and the end of a run carry the same id.
    static const int32_t id = newProgressId();
    return id;
}

// Goes through the map cell by cell and keeps a reference that still matches the canvas; otherwise
// it looks for a matching tile, then tries to add one, and at last falls back to tile 0. Both
// recorders may be null. On an exception the cells done so far stay changed, and their record is
// kept so that the caller can take them back.
void TTileMapEngine::rebuildMap(const QString &layerId, int32_t mapIdx, TTileMapModificationRecorder *mapRecorder,
                                TTileLibraryModificationRecorder *libraryRecorder, bool failWithoutMemory)
{
    if (FProject == nullptr || !hasTileSize())
        return;
    const QString id = determineLayerId(layerId);
    TProjectLayer *layer = FProject->getLayerStack().getLayerById(id);
    if (layer == nullptr || !layer->hasFrames())
        return;
    TTileMap *map = getTileMap(id, mapIdx);
    TFrame *colorFrame = nullptr;
    TFrame *alphaFrame = nullptr;
    getFrames(*layer, mapIdx, colorFrame, alphaFrame);
    if (map == nullptr || colorFrame == nullptr)
        return;
    std::unique_ptr<TMapEntriesModification> modification;
    if (mapRecorder != nullptr) {
        // Made before the first cell is touched, so a lack of memory here leaves the map as it
        // was.
        modification = std::make_unique<TMapEntriesModification>(FProject, id, mapIdx);
        // Room for this map's record, so that keeping it cannot fail once cells have changed.
        mapRecorder->mapModificationEntries().reserve(mapRecorder->mapModificationEntries().size() + 1);
    }
    ITileLibrary &library = *FTileLibrary;
    // Made when a cell needs a new tile; without its memory such a cell shows the empty tile, as
    // when the library cannot take one (or the rebuild fails, when asked to).
    std::unique_ptr<TTile> workTile;
    // The work tile is allocated at most once per call: after a failure, later cells that need a
    // tile go straight to outOfMemory instead of trying again.
    bool workTileTried = false;
    // Throws only when the caller asked for it and the library still has room. A library at
    // maxTileCount is full rather than short of memory, so the cell then gets tile 0 even with
    // failWithoutMemory set.
    const auto outOfMemory = [&] {
        if (failWithoutMemory && library.getTileCount() < maxTileCount)
            throw std::bad_alloc();
        return false;
    };
    // Returns true only after a tile was appended, which lets the caller take the last index as
    // the new one. The same work tile is refilled for each new pattern.
    const auto newTileFrom = [&](TPoint pos) {
        if (!workTileTried) {
            workTileTried = true;
            try {
                workTile = std::make_unique<TTile>(FTileWidth, FTileHeight, alphaFrame != nullptr);
            } catch (const std::bad_alloc &) {
                workTile.reset();
            }
        }
        if (!workTile)
            return outOfMemory();
        // When the pixels cannot be taken over, the cell gets tile 0 without an exception,
        // whatever failWithoutMemory says.
        if (!workTile->setData(*colorFrame, alphaFrame, pos))
            return false;
        // The record of the addition is made before the tile goes in: a tile in the library
        // that its record lacks would stay when the change is taken back.
        std::unique_ptr<TTileAddition> addition;
        if (libraryRecorder != nullptr) {
            try {
                addition = std::make_unique<TTileAddition>(FProject, *workTile);
                // With this room reserved, the push_back that follows the library's addition
                // cannot throw, so tile and record go in together.
                libraryRecorder->modificationEntries().reserve(libraryRecorder->modificationEntries().size() + 1);
            } catch (const std::bad_alloc &) {
                return outOfMemory();
            }
        }
        if (!library.addTile(*workTile))
            return outOfMemory();
        if (addition != nullptr)
            libraryRecorder->modificationEntries().push_back(std::move(addition));
        return true;
    };
    try {
        for (int32_t y = 0; y < map->height(); ++y) {
            for (int32_t x = 0; x < map->width(); ++x) {
                TTileReference &cell = *map->getTile(x, y);
                const TTileReference previous = cell;
                const TPoint pos(x * FTileWidth, y * FTileHeight);
                // The stored reference is tried first, in its own orientation, so a cell that
                // still fits keeps its number even if another tile would fit too. The range test
                // must stay in front, because the index is used to fetch the tile.
                if (cell.tileIndex < library.getTileCount() &&
                    library.getTile(cell.tileIndex)->compareData(*colorFrame, alphaFrame, pos, cell.orientation))
                    continue;
                TTileReference next = library.findMatchingTile(*colorFrame, alphaFrame, pos);
                // The count is read after newTileFrom has run: with 12 tiles before, a successful
                // addition makes it 13 and the cell gets index 12. A refused addition gives index
                // 0.
                if (!next.isFound())
                    next = makeTileReference(newTileFrom(pos) ? library.getTileCount() - 1 : 0);
                // Recorded before the cell changes, for the same reason.
                if (modification != nullptr && !(next == previous))
                    modification->addTileMapEntryChange(x, y, previous, next);
                cell = next;
            }
        }
    } catch (...) {
        // The record holds the cells changed before the exception. Keeping it needs no new memory,
        // thanks to the room reserved above.
        keepIfNotEmpty(mapRecorder, std::move(modification));
        throw;
    }
    keepIfNotEmpty(mapRecorder, std::move(modification));
}

// Runs rebuildMap for each frame of the layers that have frames, counting frames from 1. All
// projects write into the same recorders, so one record covers the whole group. An exception ends
// the run with the earlier maps already rebuilt and recorded.
void TTileMapEngine::rebuildMaps(bool connectedProjects, TTileMapModificationRecorder *mapRecorder,
                                 TTileLibraryModificationRecorder *libraryRecorder, bool failWithoutMemory)
{
    const std::vector<TProject *> projects = connectedProjects ? this->connectedProjects()
                                                               : std::vector<TProject *>{FProject};
    for (TProject *project : projects) {
        TTileMapEngine *engine = engineOf(project);
        if (engine == nullptr)
            continue;
        for (const auto &layer : project->getLayerStack().layers())
            if (layer->hasFrames())
                for (int32_t index = 1; index <= project->getFrameCount(); ++index)
                    engine->rebuildMap(layer->id(), index, mapRecorder, libraryRecorder, failWithoutMemory);
    }
}

// The rebuild asks for an exception on lack of memory only when both recorders are given, since
// only then is there a full record to take a half-done rebuild back with. The flags are set after
// the rebuild, so an exception leaves the mode as it was.
void TTileMapEngine::enableSyncMode(bool enable, TTileMapModificationRecorder *mapRecorder,
                                    TTileLibraryModificationRecorder *libraryRecorder)
{
    // Every engine of the group must follow; a group with projects missing is left alone (the
    // check tells the user).
    if (FSyncModeEnabled == enable || !isAllConnectedProjectsLoaded(true))
        return;
    // The canvas may have been painted freely while sync was off.
    if (enable)
        rebuildMaps(true, mapRecorder, libraryRecorder, mapRecorder != nullptr && libraryRecorder != nullptr);
    for (TProject *project : connectedProjects())
        if (TTileMapEngine *engine = engineOf(project))
            engine->FSyncModeEnabled = enable;
    // Set here too, so that this engine follows even when the list of connected projects does not
    // lead to it.
    FSyncModeEnabled = enable;
}

// Adds to the counters without clearing them, so that optimize can sum the usage of several
// projects in one table.
void TTileMapEngine::updateTileUsage(std::vector<int32_t> &tileUsageCounter) const
{
    if (FProject == nullptr)
        return;
    for (const auto &layer : FProject->getLayerStack().layers())
        if (layer->hasFrames())
            if (TTileMapLayer *maps = FTileMapsPerLayer.getValue(layer->id()))
                maps->updateTileUsage(tileUsageCounter);
}

// Works in phases: count the usage, let duplicates and empty tiles hand their cells to another
// tile, turn the table of old indexes into new positions, remove the tiles, then renumber the
// maps. A usage of 0 marks a tile for removal, and indexTable says where each old index leads.
// Tile 0 is never removed, as all the loops over tiles start at 1. An exception leaves library and
// maps part way, with only the map records made so far.
void TTileMapEngine::optimize(TTileOptimization tileOptimization, TTileLibraryModificationRecorder &libraryRecorder,
                              TTileMapModificationRecorder &mapRecorder)
{
    if (tileOptimization.isEmpty() || FProject == nullptr)
        return;
    postProgress(progressId(), 1);
    // The progress ends also when a tile cannot be had (memory; the caller takes the change back).
    struct TProgressEnd {
        int32_t id;
        ~TProgressEnd() { postProgress(id, -1); }
    } progressEnd{progressId()};
    // One entry more than maxTileCount, because remapTiles also looks up the index maxTileCount
    // itself.
    constexpr size_t tableSize = size_t(maxTileCount) + 1;
    std::vector<int32_t> usage(tableSize, 0);
    TTileIndexArray indexTable;
    // At first each index leads to itself, so tiles that no phase touches keep their cells.
    for (size_t i = 0; i < tableSize; ++i)
        indexTable[i] = uint16_t(i);
    const std::vector<TProject *> projects = connectedProjects();
    ITileLibrary &library = *FTileLibrary;
    auto backup = std::make_unique<TTileLibrary>();
    // The state before any removal, needed at the end as the old side of the overall record.
    backup->assign(library);
    const int32_t tileCount = std::min(library.getTileCount(), maxTileCount);

    if (tileOptimization.contains(toRemoveUnusedTiles)) {
        // The connected projects draw on one library, so a tile counts as unused only when none of
        // their maps shows it.
        for (TProject *project : projects)
            if (TTileMapEngine *engine = engineOf(project))
                engine->updateTileUsage(usage);
    } else {
        // Without the removal of unused tiles, each tile counts as used, and only the phases below
        // can bring a count to 0.
        std::fill(usage.begin(), usage.end(), 1);
    }

    if (tileOptimization.contains(toRemoveDuplicateTiles)) {
        std::vector<TTileReference> duplicates;
        library.findDuplicateTiles(duplicates);
        for (int32_t i = 1; i < tileCount && size_t(i) < duplicates.size(); ++i) {
            const int32_t d = duplicates[size_t(i)].tileIndex;
            // A tile without an earlier twin keeps its own entry.
            if (d >= i)
                continue;
            // The twin inherits the usage, or it could be removed as unused while cells are being
            // led to it. If tile 7 with 5 uses repeats tile 3 with 2, tile 3 ends with 7 uses,
            // tile 7 with 0, and entry 7 leads to 3.
            usage[size_t(d)] += usage[size_t(i)];
            usage[size_t(i)] = 0;
            indexTable[size_t(i)] = uint16_t(d);
        }
    }

    if (tileOptimization.contains(toRemoveEmptyTiles)) {
        const uint8_t background = library.getBackgroundColor();
        for (int32_t i = 1; i < tileCount; ++i) {
            TTile *tile = shownTile(library, uint16_t(i));
            if (tile != nullptr && tile->isEmpty(background)) {
                // Cells of an empty tile are led to tile 0. This runs after the duplicates, so it
                // also overrides an entry that pointed at an earlier twin.
                usage[size_t(i)] = 0;
                indexTable[size_t(i)] = 0;
            }
        }
    }

    // Each removal moves every later position down by one; entries keep pointing at where their
    // tile ends up.
    std::vector<TTile *> removals;
    // Bounded by the size of the table, so that k stays inside indexTable.
    const int32_t backupCount = std::min(backup->getTileCount(), maxTileCount + 1);
    for (int32_t i = 1; i < tileCount; ++i) {
        if (usage[size_t(i)] != 0)
            continue;
        removals.push_back(library.getTile(i));
        // This is one less than the tile's position after the earlier removals. Take tiles 0 to 5
        // with 2 and 4 unused: for i = 2 the threshold is 1, so entries 3 and 5 drop to 2 and 4;
        // for i = 4 it is 2, so entry 3 stays at 2 and entry 5 drops to 3. Tiles 0, 1, 3 and 5 do
        // end up at 0 to 3.
        const int32_t threshold = i - int32_t(removals.size());
        for (int32_t k = 1; k < backupCount; ++k)
            if (indexTable[size_t(k)] > threshold)
                --indexTable[size_t(k)];
    }
    // The tiles were collected as pointers because their indexes shift with each removal.
    for (TTile *tile : removals)
        if (tile != nullptr)
            library.removeTile(tile);

    resolveUnknownTileMirrors(library, &mapRecorder);
    // No library recorder is passed: tiles added on the way are covered by the overall record
    // below, which takes the library before and after.
    remapTiles(indexTable, &mapRecorder);
    library.markAmbiguousTiles();
    // Recorded after remapping: remapping may still add tiles for cells the canvas no longer
    // matches, and redo must bring those back too.
    libraryRecorder.modificationEntries().push_back(
        std::make_unique<TOverallModification>(FProject, *backup, library));
}

// Lists the maps that have both a map and a colour frame, together with all that a caller needs to
// compare them with the canvas. The pointers are borrowed from the projects and engines. With
// onceForSharedMaps, a layer whose frames share one map gives a single entry; otherwise it gives
// one per frame, so that the map meets each frame's picture.
std::vector<TTileMapEngine::TConnectedMap> TTileMapEngine::connectedMaps(const std::vector<TProject *> &projects,
                                                                      bool onceForSharedMaps)
{
    std::vector<TConnectedMap> result;
    for (TProject *project : projects) {
        TTileMapEngine *engine = engineOf(project);
        if (engine == nullptr || !engine->hasTileSize())
            continue;
        for (const auto &layer : project->getLayerStack().layers()) {
            if (!layer->hasFrames())
                continue;
            TTileMapLayer *maps = engine->getTileMapsOfLayer(layer->id());
            int32_t lastIndex = project->getFrameCount();
            // The minimum keeps a project without frames at 0, so the loop below does not run for
            // it.
            if (onceForSharedMaps && maps != nullptr && maps->singleMapInstance())
                lastIndex = std::min(1, lastIndex);
            for (int32_t j = 1; j <= lastIndex; ++j) {
                TTileMap *map = engine->getTileMap(layer->id(), j);
                TFrame *colorFrame = nullptr;
                TFrame *alphaFrame = nullptr;
                engine->getFrames(*layer, j, colorFrame, alphaFrame);
                if (map != nullptr && colorFrame != nullptr)
                    result.push_back({project, engine, layer.get(), j, map, colorFrame, alphaFrame});
            }
        }
    }
    return result;
}

// Looks up cells with a used orientation afresh from the canvas, adding a tile where none matches.
// Other cells are left alone. The records are built even without a recorder and are then dropped.
void TTileMapEngine::resolveUnknownTileMirrors(ITileLibrary &tileLibrary, TTileMapModificationRecorder *mapRecorder)
{
    for (const TConnectedMap &m : connectedMaps(connectedProjects(), false)) {
        auto modification = std::make_unique<TMapEntriesModification>(m.project, m.layer->id(), m.frameIndex);
        for (int32_t y = 0; y < m.map->height(); ++y) {
            for (int32_t x = 0; x < m.map->width(); ++x) {
                TTileReference &cell = *m.map->getTile(x, y);
                if (!cell.orientation.isUsed())
                    continue;
                const TTileReference previous = cell;
                findOrAddTile(tileLibrary, *m.colorFrame, m.alphaFrame,
                              TPoint(x * m.engine->FTileWidth, y * m.engine->FTileHeight), cell);
                // The lookup ran in the library passed in, while the maps refer to the engine's
                // own, so an index the latter lacks becomes 0.
                if (cell.tileIndex >= FTileLibrary->getTileCount())
                    cell = makeTileReference(0);
                if (!(cell == previous))
                    modification->addTileMapEntryChange(x, y, previous, cell);
            }
        }
        keepIfNotEmpty(mapRecorder, std::move(modification));
    }
}

// Leads each cell from its old index to the new one and then checks the result against the canvas.
// The library must already have its new order, because the new index is used at once to fetch the
// tile.
void TTileMapEngine::remapTiles(const TTileIndexArray &indexMap, TTileMapModificationRecorder *mapRecorder,
                                TTileLibraryModificationRecorder *libraryRecorder)
{
    ITileLibrary &library = *FTileLibrary;
    // A shared map is renumbered once; a second pass would renumber it again.
    for (const TConnectedMap &m : connectedMaps(connectedProjects(), true)) {
        auto modification = std::make_unique<TMapEntriesModification>(m.project, m.layer->id(), m.frameIndex);
        // Every change is recorded before it is made, and the record kept on every way out, so
        // that running out of memory part way leaves a record of all that changed.
        if (mapRecorder != nullptr)
            mapRecorder->mapModificationEntries().reserve(mapRecorder->mapModificationEntries().size() + 1);
        try {
            for (int32_t y = 0; y < m.map->height(); ++y) {
                for (int32_t x = 0; x < m.map->width(); ++x) {
                    TTileReference &cell = *m.map->getTile(x, y);
                    const TTileReference previous = cell;
                    // An index beyond the table borrows entry 0 just to keep the read inside the
                    // array; the next test then leaves such a cell alone. Cells whose index does
                    // not change are skipped too, without a look at the canvas.
                    const uint16_t c = indexMap[cell.tileIndex <= maxTileCount ? cell.tileIndex : 0];
                    if (cell.tileIndex > maxTileCount || c == cell.tileIndex)
                        continue;
                    TTileReference next = previous;
                    next.tileIndex = c < library.getTileCount() ? c : 0;
                    const TPoint pos(x * m.engine->FTileWidth, y * m.engine->FTileHeight);
                    TTileOrientation orientation;
                    TTile *tile = shownTile(library, next.tileIndex);
                    // The orientation is worked out anew, because the tile that takes over may
                    // show the same pixels mirrored: a cell led from tile 7 to its twin 3 may need
                    // tile 3 flipped.
                    const bool matches =
                        tile != nullptr && tile->determineOrientation(*m.colorFrame, m.alphaFrame, pos, orientation);
                    next.orientation = orientation;
                    // A tile that fits only through a mirroring the library does not allow counts
                    // as no match, and the cell goes through search and addition like a new one.
                    if (!matches || (orientation.mirrorX && !library.getAllowMirrorX()) ||
                        (orientation.mirrorY && !library.getAllowMirrorY())) {
                        if (libraryRecorder != nullptr)
                            libraryRecorder->modificationEntries().reserve(
                                libraryRecorder->modificationEntries().size() + 1);
                        const TTileReference found = library.findMatchingTile(*m.colorFrame, m.alphaFrame, pos);
                        // Tells the two reasons for a refused addition apart: below maxTileCount
                        // it is taken as lack of memory and thrown, at the limit the cell gets
                        // tile 0.
                        const int32_t countBefore = library.getTileCount();
                        if (found.isFound())
                            next = found;
                        else if (library.addTile(*m.colorFrame, m.alphaFrame, pos))
                            next = makeTileReference(library.getTileCount() - 1);
                        else if (countBefore < maxTileCount)
                            throw std::bad_alloc();
                        else
                            next = makeTileReference(0);
                        if (libraryRecorder != nullptr && library.getTileCount() > countBefore) {
                            try {
                                libraryRecorder->modificationEntries().push_back(std::make_unique<TTileAddition>(
                                    FProject, *library.getTile(library.getTileCount() - 1)));
                            } catch (const std::bad_alloc &) {
                                // A tile its record lacks would stay when the change goes back.
                                library.removeTile(library.getTileCount() - 1);
                                throw;
                            }
                        }
                    }
                    if (!(next == previous))
                        modification->addTileMapEntryChange(x, y, previous, next);
                    cell = next;
                }
            }
        } catch (...) {
            // Keeps the entries of this map's cells changed so far; the records of earlier maps
            // are already in the list.
            keepIfNotEmpty(mapRecorder, std::move(modification));
            throw;
        }
        keepIfNotEmpty(mapRecorder, std::move(modification));
    }
}

// Compares each cell with the canvas and changes nothing. An empty text means that all of them
// match; otherwise the text names the first cell that does not.
QString TTileMapEngine::checkIntegrity()
{
    const std::vector<TProject *> projects = connectedProjects();
    const TProgressScope progressScope(progressId());
    ITileLibrary &library = *FTileLibrary;
    // Shared maps are listed for each frame here, since one map has to match the picture of all
    // its frames.
    const std::vector<TConnectedMap> maps = connectedMaps(projects, false);
    // One running share over the rows of every map: 0 and 100 would end the busy indicator while
    // the check still runs.
    int64_t rows = 0;
    for (const TConnectedMap &m : maps)
        rows += m.map->height();
    int64_t rowsDone = 0;
    for (const TConnectedMap &m : maps) {
        for (int32_t y = 0; y < m.map->height(); ++y) {
            for (int32_t x = 0; x < m.map->width(); ++x) {
                const TTileReference &cell = *m.map->getTile(x, y);
                TTile *tile = shownTile(library, cell.tileIndex);
                const TPoint pos(x * m.engine->FTileWidth, y * m.engine->FTileHeight);
                // An index outside the library is an error even where the empty tile would look
                // the same, so the range is tested besides the pixels.
                if (cell.tileIndex < library.getTileCount() && tile != nullptr &&
                    tile->compareData(*m.colorFrame, m.alphaFrame, pos, cell.orientation))
                    continue;
                // The position is column and row counted from 0, so the third cell of the first
                // row reads 2:0, while the frame number counts from 1.
                return getTextValueWithArgs(
                    QStringLiteral("STRING_CONST.tileMapping.error.integrityCheckFailed"),
                    {m.project->getFilenameShortLabel(fnlmProjectOnly), m.layer->caption(),
                     QString::number(m.frameIndex), QString::number(x) + QLatin1Char(':') + QString::number(y)});
            }
            postProgress(progressId(), runningProgressValue(++rowsDone, rows));
        }
    }
    return QString();
}
