/*
 * Records changes to a tile library and to tile maps so that the history can undo and redo them.
 * Each entry holds its own copies of the tiles or cells it needs and finds its target afresh at
 * every replay, through the project and a registered resolver; an entry whose project is no longer
 * open does nothing. Two recorders keep the entries in the order they were made, and replay them
 * forwards for redo and backwards for undo. That order is essential, since positions in one entry
 * count on the entries before it having been applied.
 */
#include "tilemap/TileModificationRecorders.h"

#include <algorithm>
#include <new>
#include <utility>

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"

namespace {

// A local static is built on first use, so registering works even from another file's static
// initialisation.
TTileEngineAccessResolver &engineAccessResolver()
{
    static TTileEngineAccessResolver resolver;
    return resolver;
}

// Entry storage grows by this many at a time.
constexpr int32_t entryGrowth = 100;

} // namespace

void registerTileEngineAccessResolver(TTileEngineAccessResolver resolver)
{
    engineAccessResolver() = std::move(resolver);
}

ITileEngineAccess *resolveTileEngineAccess(TProject *project)
{
    const TTileEngineAccessResolver &resolver = engineAccessResolver();
    // An empty resolver is tested first because calling an empty std::function throws.
    if (project == nullptr || !resolver)
        return nullptr;
    return resolver(*project);
}

// ---------------------------------------------------------------------------------------------

TTileLibraryModification::TTileLibraryModification(TProject *project) : FProject(project) {}

TTileLibraryModification::~TTileLibraryModification() = default;

// The default for entries that report no touched tiles. Of the library entries here, changed tiles
// and whole-library changes override it; additions, insertions, deletions and moves do not.
void TTileLibraryModification::collectTouchedTileIndexes(TTouchedTileIndexes &) const {}

bool TTileLibraryModification::projectExists() const { return openProjectExists(FProject); }

// The project pointer is not owned and may outlive its project, so it is looked up among the open
// projects before the resolver dereferences it. A null answer tells the caller to skip the entry.
ITileLibrary *TTileLibraryModification::targetLibrary() const
{
    if (isEmpty() || !projectExists())
        return nullptr;
    ITileEngineAccess *engine = resolveTileEngineAccess(FProject);
    return engine != nullptr ? engine->getTileLibrary() : nullptr;
}

// The record takes its own copy of the tile, so later edits in the library do not alter what a
// redo adds.
TTileAddition::TTileAddition(TProject *project, const TTile &tile)
    : TTileLibraryModification(project), FTile(std::make_unique<TTile>(tile))
{
}

TTileAddition::~TTileAddition() = default;

void TTileAddition::applyModifications(bool reverse)
{
    ITileLibrary *library = targetLibrary();
    if (library == nullptr)
        return;
    // An addition goes to the end, so undo takes the last tile: a library of 5 gets its new tile
    // at index 5, and undo removes index 6 - 1 = 5. This holds because later entries have been
    // undone before this one.
    if (reverse)
        library->removeTile(library->getTileCount() - 1);
    else if (!library->addTile(*FTile))
        // The tile could not be copied in: the maps would point past the library.
        throw std::bad_alloc();
}

TTileInsertion::TTileInsertion(TProject *project, const TTile &tile, int32_t position)
    : TTileLibraryModification(project), FTile(std::make_unique<TTile>(tile)), FPosition(position)
{
}

TTileInsertion::~TTileInsertion() = default;

void TTileInsertion::applyModifications(bool reverse)
{
    ITileLibrary *library = targetLibrary();
    if (library == nullptr)
        return;
    if (reverse) {
        library->removeTile(FPosition);
    } else if (FPosition >= 0 && FPosition <= library->getTileCount()) {
        // A position the library no longer reaches (it was changed outside the history) is
        // skipped rather than handed to the list, which would reject it.
        library->insertTile(FPosition, std::make_unique<TTile>(*FTile));
    }
}

TTileDeletion::TTileDeletion(TProject *project, const TTile &tile, int32_t position)
    : TTileLibraryModification(project), FTile(std::make_unique<TTile>(tile)), FPosition(position)
{
}

TTileDeletion::~TTileDeletion() = default;

// The mirror image of an insertion: redo removes at the position and undo inserts a fresh copy
// there. A position equal to the tile count is valid for the insert and restores a tile that was
// last.
void TTileDeletion::applyModifications(bool reverse)
{
    ITileLibrary *library = targetLibrary();
    if (library == nullptr)
        return;
    if (!reverse)
        library->removeTile(FPosition);
    else if (FPosition >= 0 && FPosition <= library->getTileCount())
        library->insertTile(FPosition, std::make_unique<TTile>(*FTile));
}

TTileMovement::TTileMovement(TProject *project, int32_t positionFrom, int32_t positionTo)
    : TTileLibraryModification(project), FPositionFrom(positionFrom), FPositionTo(positionTo)
{
}

void TTileMovement::applyModifications(bool reverse)
{
    ITileLibrary *library = targetLibrary();
    if (library == nullptr)
        return;
    const int32_t count = library->getTileCount();
    // Unlike an insertion, a move needs both positions on existing tiles: with 4 tiles, 0 to 3
    // pass and 4 is refused.
    const auto inside = [count](int32_t index) { return index >= 0 && index < count; };
    // The library's move throws for positions outside it; a replay must not.
    if (!inside(FPositionFrom) || !inside(FPositionTo))
        return;
    // Undo swaps the two ends: a tile moved from 2 to 5 goes from 5 back to 2.
    if (reverse)
        library->moveTile(FPositionTo, FPositionFrom);
    else
        library->moveTile(FPositionFrom, FPositionTo);
}

TTileModification::TTileModification(TProject *project, int32_t tileIndex, const TTile &initialTile,
                                     const TTile &newTile)
    : TTileLibraryModification(project), FTileIndex(tileIndex), FInitialTile(std::make_unique<TTile>(initialTile)),
      FNewTile(std::make_unique<TTile>(newTile))
{
}

TTileModification::~TTileModification() = default;

// Overwrites the contents of the tile in place, so its index stays valid and map cells pointing to
// it need no change.
void TTileModification::applyModifications(bool reverse)
{
    ITileLibrary *library = targetLibrary();
    if (library == nullptr || FTileIndex < 0 || FTileIndex >= library->getTileCount())
        return;
    if (TTile *tile = library->getTile(FTileIndex))
        tile->assign(reverse ? FInitialTile.get() : FNewTile.get());
}

void TTileModification::collectTouchedTileIndexes(TTouchedTileIndexes &indexes) const
{
    indexes.putValue(FTileIndex, FTileIndex);
}

// Keeps two full copies of the library, before and after, for changes too broad to list tile by
// tile. Replaying then needs no steps: one of the copies is assigned over the project's library.
TOverallModification::TOverallModification(TProject *project, ITileLibrary &initialLibrary, ITileLibrary &newLibrary)
    : TTileLibraryModification(project), FInitialLibrary(std::make_unique<TTileLibrary>()),
      FNewLibrary(std::make_unique<TTileLibrary>())
{
    FInitialLibrary->assign(initialLibrary);
    FNewLibrary->assign(newLibrary);
}

TOverallModification::~TOverallModification() = default;

void TOverallModification::applyModifications(bool reverse)
{
    ITileLibrary *library = targetLibrary();
    if (library == nullptr)
        return;
    library->assign(reverse ? *FInitialLibrary : *FNewLibrary);
}

void TOverallModification::collectTouchedTileIndexes(TTouchedTileIndexes &indexes) const
{
    // The larger count covers tiles that exist on one side only: going from 10 tiles to 12 reports
    // 0 to 11 in either direction.
    const int32_t count = std::max(FInitialLibrary->getTileCount(), FNewLibrary->getTileCount());
    for (int32_t i = 0; i < count; ++i)
        indexes.putValue(i, i);
}

TTileLibraryModificationRecorder::TTileLibraryModificationRecorder() = default;

TTileLibraryModificationRecorder::~TTileLibraryModificationRecorder() = default;

void TTileLibraryModificationRecorder::collectTouchedTileIndexes(TTouchedTileIndexes &indexes) const
{
    for (const auto &entry : FModificationEntries)
        entry->collectTouchedTileIndexes(indexes);
}

void TTileLibraryModificationRecorder::applyModifications(bool reverse)
{
    // All or nothing: an entry that runs out of memory (std::bad_alloc, passed on) has the
    // entries applied before it taken back first.
    const auto count = static_cast<int64_t>(FModificationEntries.size());
    // Maps a step of the replay to an entry. With 3 entries, redo visits 0, 1, 2 and undo visits
    // 2, 1, 0, so the loops below can count steps upwards in both directions.
    const auto entryAt = [&](int64_t step) -> TTileLibraryModification & {
        return *FModificationEntries[size_t(reverse ? count - 1 - step : step)];
    };
    // Declared outside the try block because the handler needs to know how many steps were
    // completed.
    int64_t done = 0;
    try {
        for (; done < count; ++done)
            entryAt(done).applyModifications(reverse);
    } catch (const std::bad_alloc &) {
        try {
            // Takes back the completed steps, latest first, in the opposite direction. If step 2
            // failed, steps 1 and 0 are reversed; step 2 itself is not, so an entry that throws
            // must leave the library as it found it.
            for (int64_t step = done - 1; step >= 0; --step)
                entryAt(step).applyModifications(!reverse);
        } catch (const std::bad_alloc &) {
            // Nothing more can be taken back without memory; the failure is passed on.
        }
        // The inner handler has ended by now, so this passes on the original failure and not one
        // met while taking back.
        throw;
    }
}

// ---------------------------------------------------------------------------------------------

TMapModification::TMapModification(TProject *project, const QString &layerId, int32_t mapIdx)
    : FProject(project), FLayerId(layerId), FMapIdx(mapIdx)
{
}

TMapModification::~TMapModification() = default;

void TMapModification::collectTouchedTileIndexes(TTouchedTileIndexes &) const {}

bool TMapModification::projectExists() const { return openProjectExists(FProject); }

// Also checks that the map exists, so a non-null answer lets callers use getTileMap for this layer
// and index without a test of their own.
ITileEngineAccess *TMapModification::targetEngine() const
{
    if (isEmpty() || !projectExists())
        return nullptr;
    ITileEngineAccess *engine = resolveTileEngineAccess(FProject);
    if (engine == nullptr || engine->getTileMap(FLayerId, FMapIdx) == nullptr)
        return nullptr;
    return engine;
}

// Stores just the smallest rectangle in which the two maps differ within the checked area, once as
// it was and once as it became. Equal maps leave the entry without data.
TMapAreaModification::TMapAreaModification(TProject *project, const QString &layerId, int32_t mapIdx,
                                           const TTileMap &previousMap, const TTileMap &newMap,
                                           const TRectangle &areaToCheck)
    : TMapModification(project, layerId, mapIdx)
{
    const TRectangle difference = previousMap.getMinDifference(newMap, areaToCheck);
    if (difference.isEmpty())
        return;
    std::unique_ptr<TTileMap> previousCopy = previousMap.getCopy(difference);
    std::unique_ptr<TTileMap> newCopy = newMap.getCopy(difference);
    // Both or neither: a half record could not be replayed in both directions.
    if (previousCopy == nullptr || newCopy == nullptr) {
        // Marks the record as unusable, so that a failed copy can be told apart from maps that did
        // not differ.
        FIncomplete = true;
        return;
    }
    // The copies start at their own origin, so the place of the rectangle in the map is kept
    // separately for the replay.
    FX = difference.left;
    FY = difference.top;
    FPreviousMapData = std::move(previousCopy);
    FNewMapData = std::move(newCopy);
}

TMapAreaModification::~TMapAreaModification() = default;

void TMapAreaModification::applyModifications(bool reverse)
{
    ITileEngineAccess *engine = targetEngine();
    if (engine == nullptr)
        return;
    engine->applyMap(layerId(), mapIdx(), FX, FY, reverse ? *FPreviousMapData : *FNewMapData);
}

TRectangle TMapAreaModification::getArea() const
{
    if (isEmpty())
        return TRectangle::emptyRectangle();
    // Both copies were cut with the same rectangle, so the size of the previous one serves for
    // either direction.
    return TRectangle::fromValues(FX, FY, FPreviousMapData->width(), FPreviousMapData->height());
}

TMapEntriesModification::TMapEntriesModification(TProject *project, const QString &layerId, int32_t mapIdx)
    : TMapModification(project, layerId, mapIdx)
{
}

TMapEntriesModification::~TMapEntriesModification() = default;

// Storage grows in blocks of 100, and a separate count says how many slots are filled: after 101
// changes there are 200 slots and a count of 101. Loops must run to the count, since the slots
// behind it hold no recorded change. The count rises last, so a resize that throws leaves the
// entries as they were.
void TMapEntriesModification::addTileMapEntryChange(int32_t x, int32_t y, const TTileReference &previousState,
                                                    const TTileReference &newState)
{
    if (FTileInMapEntriesCount >= int32_t(FTileInMapEntries.size()))
        FTileInMapEntries.resize(FTileInMapEntries.size() + entryGrowth);
    FTileInMapEntries[size_t(FTileInMapEntriesCount)] = TTileInMapEntry{x, y, previousState, newState};
    ++FTileInMapEntriesCount;
}

void TMapEntriesModification::applyModifications(bool reverse)
{
    ITileEngineAccess *engine = targetEngine();
    if (engine == nullptr)
        return;
    TTileMap *map = engine->getTileMap(layerId(), mapIdx());
    // The cells are set one by one through the live map, which targetEngine has just confirmed to
    // exist.
    for (int32_t i = 0; i < FTileInMapEntriesCount; ++i) {
        const TTileInMapEntry &entry = FTileInMapEntries[size_t(i)];
        map->setTile(entry.x, entry.y, reverse ? entry.previousState : entry.newState);
    }
}

void TMapEntriesModification::collectTouchedTileIndexes(TTouchedTileIndexes &indexes) const
{
    for (int32_t i = 0; i < FTileInMapEntriesCount; ++i) {
        const TTileInMapEntry &entry = FTileInMapEntries[size_t(i)];
        // Both sides are reported, so the answer serves undo as well as redo: a cell that went
        // from tile 3 to tile 7 reports 3 and 7.
        indexes.putValue(entry.previousState.tileIndex, entry.previousState.tileIndex);
        indexes.putValue(entry.newState.tileIndex, entry.newState.tileIndex);
    }
}

TTileMapModificationRecorder::TTileMapModificationRecorder() = default;

TTileMapModificationRecorder::~TTileMapModificationRecorder() = default;

void TTileMapModificationRecorder::collectTouchedTileIndexes(TTouchedTileIndexes &indexes) const
{
    for (const auto &entry : FMapModificationEntries)
        entry->collectTouchedTileIndexes(indexes);
}

void TTileMapModificationRecorder::applyModifications(bool reverse)
{
    if (reverse) {
        // Undo runs from the latest entry so that overlapping changes end in the oldest state. A
        // cell taken from 1 to 2 and then from 2 to 3 goes back to 2, then to 1; the other order
        // would leave it at 2.
        for (auto it = FMapModificationEntries.rbegin(); it != FMapModificationEntries.rend(); ++it)
            (*it)->applyModifications(true);
    } else {
        for (const auto &entry : FMapModificationEntries)
            entry->applyModifications(false);
    }
}

// Works in two passes so that it changes either all tiles or none. The first pass tries the change
// on copies and builds the records; the second changes the library. The callback therefore runs
// twice for a tile, and must give the same result both times or the records would not fit the
// library.
bool changeEveryTile(TProject &project, ITileLibrary &library, TTileLibraryModificationRecorder &recorder,
                     const std::function<void(TTile &)> &change)
{
    std::vector<std::unique_ptr<TTileLibraryModification>> records;
    try {
        for (int32_t index = 0; index < library.getTileCount(); ++index) {
            TTile *tile = library.getTile(index);
            if (!tile)
                continue;
            TTile changed(*tile);
            change(changed);
            // The hashes are dropped before the comparison, so that it cannot rely on values from
            // before the change.
            changed.resetHashes();
            // Just real differences are recorded: if the change alters one tile of three, the
            // recorder gains one entry.
            if (!changed.matches(*tile, makeTileOrientation(false, false)))
                records.push_back(std::make_unique<TTileModification>(&project, index, *tile, changed));
        }
        // Reserves room for all records now, while failing is still harmless. The later push_back
        // calls then do not reallocate, and moving a unique pointer cannot throw.
        recorder.modificationEntries().reserve(recorder.modificationEntries().size() + records.size());
    } catch (const std::bad_alloc &) {
        // A list that could not grow is counted nowhere (unlike a pixel block): said here, once
        // for the command that ran it.
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        // At this point the library is untouched and the recorder has no new entries, so the
        // caller has nothing to take back.
        return false;
    }
    // Nothing below needs memory: every tile takes the change, the records go to the recorder.
    for (int32_t index = 0; index < library.getTileCount(); ++index)
        if (TTile *tile = library.getTile(index)) {
            // Applied to tiles without a record as well; for those the first pass found that the
            // result matches the tile as it was.
            change(*tile);
            tile->resetHashes();
        }
    for (auto &record : records)
        recorder.modificationEntries().push_back(std::move(record));
    return true;
}
