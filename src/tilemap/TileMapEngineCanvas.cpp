// Turning painted pixels into tile and map changes: propagation of a painted cell to the other
// cells of its tile, and the per-cell place and modify rules.

#include "tilemap/TileMapEngine.h"

#include <algorithm>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/CanvasModificationMerger.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngineEvents.h"

namespace {

// New tiles one stroke may add before the user is asked.
constexpr int32_t manyTilesThreshold = 500;

void showOutOfMemory()
{
    messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
}

void postEngineEvent(TTileMapEngineEventElements element, TProject *project)
{
    if (isAppEventQueueInitialized())
        appEventQueue().enqueue(
            std::make_unique<TTileMapEngineEvent>(TTileMapEngineEventElementsSet{element}, project));
}

// The working state of one updateAfterMapCanvasModification call.
class TCanvasUpdate {
public:
    TCanvasUpdate(TTileMapEngine &engine, TTileMap &map, TFrame &colorFrame, TFrame *alphaFrame,
                  const TBooleanMap &changesMap, uint16_t preferredTileIndex, bool allProjectsLoaded,
                  TTileLibraryModificationRecorder *libraryRecorder)
        : FEngine(engine), FLibrary(*engine.getTileLibrary()), FMap(map), FColorFrame(colorFrame),
          FAlphaFrame(alphaFrame), FChangesMap(changesMap), FPreferredTileIndex(preferredTileIndex),
          FAllProjectsLoaded(allProjectsLoaded), FLibraryRecorder(libraryRecorder),
          FStartCount(FLibrary.getTileCount())
    {
    }

    bool cancelled() const { return FCancelled; }

    void processCell(int32_t x, int32_t y)
    {
        const TPoint pos(x * FEngine.tileWidth(), y * FEngine.tileHeight());
        const TTileReference reference = *FMap.getTile(x, y);
        const TTile *tile = reference.tileIndex < FLibrary.getTileCount() ? FLibrary.getTile(reference.tileIndex)
                                                                          : nullptr;
        if (tile == nullptr)
            tile = FLibrary.getEmptyTile();
        if (tile != nullptr && tile->compareData(FColorFrame, FAlphaFrame, pos, reference.orientation))
            return;
        try {
            if (FEngine.updateMode() == tmumPlaceTiles)
                placeRule(x, y, pos);
            else
                modifyRule(x, y, pos, reference);
        } catch (const std::bad_alloc &) {
            // A tile that cannot be made: the cell shows what it showed, and the step is taken
            // back as when the library is full.
            FCancelled = true;
            FOutOfMemory = true;
            revertCell(x, y, pos, reference);
        }
    }

    bool outOfMemory() const { return FOutOfMemory; }

private:
    // Painting may only pick existing tiles.
    void placeRule(int32_t x, int32_t y, TPoint pos)
    {
        TTileReference found = FLibrary.findMatchingTile(FColorFrame, FAlphaFrame, pos);
        if (!found.isFound()) {
            if (!FMisplacementReported) {
                FMisplacementReported = true;
                postEngineEvent(tmTileMisplacementReverted, FEngine.project());
            }
            FEngine.renderTile(x, y, FMap, FColorFrame, FAlphaFrame);
            return;
        }
        if (!FEngine.duplicateModeEnabled() || found.tileIndex == 0) {
            if (FPreferredTileIndex != TTileReference::notFoundIndex) {
                const TTileReference preferred = FLibrary.findMatchingTile(FColorFrame, FAlphaFrame, pos,
                                                                           FPreferredTileIndex, FPreferredTileIndex);
                if (preferred.isFound())
                    found = preferred;
            }
            FMap.setTile(x, y, found);
            return;
        }
        int32_t copyIndex = -1;
        const auto known = FDuplicates.find(found.tileIndex);
        if (known != FDuplicates.end()) {
            copyIndex = known->second;
        } else {
            auto copy = std::make_unique<TTile>(FLibrary.getTileWidth(), FLibrary.getTileHeight(),
                                                FLibrary.getIsAlphaEnabled());
            copy->assign(FLibrary.getTile(found.tileIndex));
            std::unique_ptr<TTileAddition> addition = prepareAddition(*copy);
            if (FLibrary.addTile(std::move(copy))) {
                copyIndex = FLibrary.getTileCount() - 1;
                FDuplicates[found.tileIndex] = copyIndex;
                keepAddition(std::move(addition));
            }
        }
        if (copyIndex >= 0)
            FMap.setTile(x, y, copyIndex, found.orientation);
        else
            FEngine.renderTile(x, y, FMap, FColorFrame, FAlphaFrame);
    }

    // Painting changes tiles.
    void modifyRule(int32_t x, int32_t y, TPoint pos, const TTileReference previous)
    {
        if (!FAllProjectsLoaded) {
            if (!FMissingProjectsReported) {
                FMissingProjectsReported = true;
                postEngineEvent(tmTileChangeRevertedDueToMissingProjects, FEngine.project());
            }
            // The caller reverts the whole step; the cell is still worked out so that the
            // records describe what was painted.
            FCancelled = true;
        }

        bool changeInPlace = true;
        bool haveReference = false;
        TTileReference newReference;
        std::unique_ptr<TTile> tileToAdd;
        TTileOrientation addedOrientation;
        bool addToMergeLibrary = false;

        if (previous.tileIndex == 0) {
            auto tile = std::make_unique<TTile>(FLibrary.getTileWidth(), FLibrary.getTileHeight(),
                                                FAlphaFrame != nullptr);
            tile->setData(FColorFrame, FAlphaFrame, pos);
            if (tile->isEmpty(FLibrary.getBackgroundColor())) {
                FMap.setTile(x, y, 0, TTileOrientation{});
                return;
            }
            switch (FEngine.newTilesEditMode()) {
            case ntemMergeNewTiles: {
                // Tile 0 of the merge library is its blank tile, never one of the new tiles.
                const TTileReference merged = mergeLibrary().findMatchingTile(*tile, 1, -1);
                const auto engineIndex = merged.isFound() ? FMergeToEngine.find(merged.tileIndex)
                                                          : FMergeToEngine.end();
                if (engineIndex != FMergeToEngine.end()) {
                    newReference = makeTileReference(engineIndex->second, merged.orientation);
                    haveReference = true;
                } else {
                    tileToAdd = std::move(tile);
                    addToMergeLibrary = true;
                }
                break;
            }
            case ntemReuseMatching: {
                const TTileReference matching = FLibrary.findMatchingTile(*tile);
                if (matching.isFound()) {
                    newReference = matching;
                    haveReference = true;
                } else {
                    tileToAdd = std::move(tile);
                }
                break;
            }
            default:
                tileToAdd = std::move(tile);
                break;
            }
        } else {
            switch (FEngine.existingTilesEditMode()) {
            case etemAutoPlaceMatching: {
                const TTileReference matching = FLibrary.findMatchingTile(FColorFrame, FAlphaFrame, FChangesMap, pos);
                if (matching.isFound() && matching.tileIndex != 0) {
                    newReference = matching;
                    haveReference = true;
                    if (TTile *matchingTile = FLibrary.getTile(matching.tileIndex))
                        matchingTile->placeData(FColorFrame, FAlphaFrame, pos, matching.orientation, nullptr);
                    changeInPlace = false;
                }
                break;
            }
            case etemDuplicateAndModify: {
                const TTile *current = FLibrary.getTile(previous.tileIndex);
                if (current == nullptr)
                    current = FLibrary.getEmptyTile();
                auto copy = std::make_unique<TTile>(FLibrary.getTileWidth(), FLibrary.getTileHeight(),
                                                    FLibrary.getIsAlphaEnabled());
                copy->assign(current);
                copy->updateData(FColorFrame, FAlphaFrame, pos, previous.orientation, FChangesMap);
                tileToAdd = std::move(copy);
                addedOrientation = previous.orientation;
                break;
            }
            default:
                break;
            }
        }

        if (tileToAdd) {
            if (!allowNewTile()) {
                revertCell(x, y, pos, previous);
                return;
            }
            const TTile &added = *tileToAdd;
            std::unique_ptr<TTileAddition> addition = prepareAddition(added);
            if (!FLibrary.addTile(std::move(tileToAdd))) {
                // The library is full: the cell must not end up showing another tile, and the
                // step is taken back like a refused many-tiles question.
                FCancelled = true;
                revertCell(x, y, pos, previous);
                return;
            }
            const int32_t index = FLibrary.getTileCount() - 1;
            keepAddition(std::move(addition));
            if (addToMergeLibrary && mergeLibrary().addTile(added))
                FMergeToEngine[mergeLibrary().getTileCount() - 1] = index;
            newReference = makeTileReference(index, addedOrientation);
            haveReference = true;
        }

        if (haveReference)
            FMap.setTile(x, y, newReference);

        if (changeInPlace)
            changeTileInPlace(x, y, pos);
    }

    void changeTileInPlace(int32_t x, int32_t y, TPoint pos)
    {
        const TTileReference reference = *FMap.getTile(x, y);
        // Tile 0 is the library's empty tile and stays empty.
        if (reference.tileIndex == 0 || FModifiedTiles.count(reference.tileIndex) != 0)
            return;
        TTile *tile = FLibrary.getTile(reference.tileIndex);
        if (tile == nullptr)
            return;
        // The changed tile and its record are made before the library's tile changes: a record
        // that cannot be had (std::bad_alloc) leaves the tile as it was.
        TTile before(*tile);
        TTile after(*tile);
        if (!after.updateData(FColorFrame, FAlphaFrame, pos, reference.orientation))
            return;
        std::unique_ptr<TTileModification> record;
        if (FLibraryRecorder != nullptr) {
            record = std::make_unique<TTileModification>(FEngine.project(), reference.tileIndex, before, after);
            FLibraryRecorder->modificationEntries().reserve(FLibraryRecorder->modificationEntries().size() + 1);
        }
        tile->assign(&after);
        if (record)
            FLibraryRecorder->modificationEntries().push_back(std::move(record));
        FModifiedTiles.insert(reference.tileIndex);
    }

    // The cell shows tile 0 and the pixels it showed before the step.
    void revertCell(int32_t x, int32_t y, TPoint pos, const TTileReference previous)
    {
        FMap.setTile(x, y, 0, TTileOrientation{});
        const TTile *shown = previous.tileIndex < FLibrary.getTileCount() ? FLibrary.getTile(previous.tileIndex)
                                                                          : nullptr;
        if (shown == nullptr)
            shown = FLibrary.getEmptyTile();
        // With its orientation: the previous pixels of a mirrored cell are mirrored.
        if (shown != nullptr)
            shown->placeData(FColorFrame, FAlphaFrame, pos, previous.orientation, nullptr);
    }

    // Asks once per call before a stroke adds more than the threshold of new tiles.
    bool allowNewTile()
    {
        if (FLibrary.getTileCount() - FStartCount <= FThreshold)
            return true;
        if (FDeclined)
            return false;
        int32_t result = mrNo;
        if (isAppEventQueueInitialized()) {
            TMessagePopupEvent question(getTextValue(QStringLiteral("STRING_CONST.tileMapping.warning.manyTilesToBeCreated")),
                                        mtConfirmation, TMsgDlgButtons{mbYes, mbNo});
            appEventQueue().process(question);
            result = question.msgDlgResult();
        }
        if (result == mrYes) {
            FThreshold = maxTileCount + 1;
            return true;
        }
        FDeclined = true;
        FCancelled = true;
        return false;
    }

    // The record of a new tile, and room for it, are made before the tile goes into the library:
    // a tile there that its record lacks would stay when the change is taken back (and be saved).
    std::unique_ptr<TTileAddition> prepareAddition(const TTile &tile)
    {
        if (FLibraryRecorder == nullptr)
            return nullptr;
        auto addition = std::make_unique<TTileAddition>(FEngine.project(), tile);
        auto &entries = FLibraryRecorder->modificationEntries();
        if (entries.size() == entries.capacity())
            entries.reserve(std::max<size_t>(8, entries.size() * 2));
        return addition;
    }
    void keepAddition(std::unique_ptr<TTileAddition> addition)
    {
        if (addition != nullptr)
            FLibraryRecorder->modificationEntries().push_back(std::move(addition));
    }

    // Collects the new tiles of this call, so that merging them does not search the whole library.
    TTileLibrary &mergeLibrary()
    {
        if (!FMergeLibrary) {
            FMergeLibrary = std::make_unique<TTileLibrary>();
            FMergeLibrary->initialize(FLibrary.getTileWidth(), FLibrary.getTileHeight(), FLibrary.getIsAlphaEnabled());
            FMergeLibrary->setAllowMirrorX(FLibrary.getAllowMirrorX());
            FMergeLibrary->setAllowMirrorY(FLibrary.getAllowMirrorY());
        }
        return *FMergeLibrary;
    }

    TTileMapEngine &FEngine;
    ITileLibrary &FLibrary;
    TTileMap &FMap;
    TFrame &FColorFrame;
    TFrame *FAlphaFrame;
    const TBooleanMap &FChangesMap;
    uint16_t FPreferredTileIndex;
    bool FAllProjectsLoaded;
    TTileLibraryModificationRecorder *FLibraryRecorder;
    int32_t FStartCount;
    int32_t FThreshold = manyTilesThreshold;
    std::unordered_set<int32_t> FModifiedTiles;
    // Matched tile index -> index of the copy made of it during this call.
    std::unordered_map<int32_t, int32_t> FDuplicates;
    std::unique_ptr<TTileLibrary> FMergeLibrary;
    // Merge library index -> engine library index of the same new tile.
    std::unordered_map<int32_t, int32_t> FMergeToEngine;
    bool FDeclined = false;
    bool FCancelled = false;
    bool FOutOfMemory = false;
    bool FMisplacementReported = false;
    bool FMissingProjectsReported = false;
};

} // namespace

bool TTileMapEngine::updateAfterMapCanvasModification(const TRectangle &areaToUpdate, const TBooleanMap &changesMap,
                                                      const QString &layerId, int32_t mapIdx,
                                                      uint16_t preferredTileIndex,
                                                      TTileMapModificationRecorder *tileMapModificationRecorder,
                                                      TTileLibraryModificationRecorder *tileLibraryModificationRecorder,
                                                      bool *outOfMemory)
{
    // The record of the last propagation serves this update only, whatever its outcome.
    const TPropagationRecord propagation = std::move(FLastPropagation);
    FLastPropagation = TPropagationRecord();
    if (FProject == nullptr || !hasTileSize() || !FTileLibrary)
        return false;
    const QString id = determineLayerId(layerId);
    TTileMap *map = getTileMap(id, mapIdx);
    TProjectLayer *layer = FProject->getLayerStack().getLayerById(id);
    if (map == nullptr || layer == nullptr)
        return false;
    TFrame *colorFrame = nullptr;
    TFrame *alphaFrame = nullptr;
    getFrames(*layer, mapIdx, colorFrame, alphaFrame);
    if (colorFrame == nullptr)
        return false;

    TRectangle area = areaToUpdate;
    area.clip(TRectangle::fromValues(colorFrame->width(), colorFrame->height()));
    if (area.isEmpty())
        return false;
    // Only cells of the map that lie wholly inside the frame can be compared with tiles.
    TRectangle tileArea = getTileArea(area);
    tileArea.clip(TRectangle::fromValues(std::min(map->width(), colorFrame->width() / FTileWidth),
                                         std::min(map->height(), colorFrame->height() / FTileHeight)));
    if (tileArea.isEmpty())
        return false;

    const std::unique_ptr<TTileMap> previousMap = map->clone();
    if (!previousMap) {
        showOutOfMemory();
        if (outOfMemory)
            *outOfMemory = true;
        return false;
    }
    const bool allProjectsLoaded = isAllConnectedProjectsLoaded(false);
    TCanvasUpdate update(*this, *map, *colorFrame, alphaFrame, changesMap, preferredTileIndex, allProjectsLoaded,
                         tileLibraryModificationRecorder);
    // After a propagation on this map, the cells of its bounding box that it neither painted nor
    // spread to did not change in this step: comparing them with their tiles is wasted work
    // (with a small library the box is most of the map).
    const bool skipUntouched = propagation.valid && propagation.layerId == id && propagation.mapIdx == mapIdx;
    const TRectangle &touchedArea = propagation.tileArea;
    for (int32_t y = tileArea.top; y < tileArea.top + tileArea.height; ++y) {
        for (int32_t x = tileArea.left; x < tileArea.left + tileArea.width; ++x) {
            if (skipUntouched && touchedArea.isInArea(x, y) &&
                propagation.cells[size_t(y - touchedArea.top) * size_t(touchedArea.width) + size_t(x - touchedArea.left)] ==
                    0)
                continue;
            update.processCell(x, y);
        }
    }

    std::unique_ptr<TMapAreaModification> modification;
    if (tileMapModificationRecorder != nullptr) {
        try {
            modification = std::make_unique<TMapAreaModification>(FProject, id, mapIdx, *previousMap, *map, tileArea);
            auto &entries = tileMapModificationRecorder->mapModificationEntries();
            if (entries.size() == entries.capacity())
                entries.reserve(std::max<size_t>(8, entries.size() * 2));
        } catch (const std::bad_alloc &) {
            modification.reset();
        }
        if (modification == nullptr || modification->incomplete()) {
            // Without the record of its cells the change could not be taken back: the cells go
            // back to what they were (their copy is at hand), and the change fails as one whose
            // tile cannot be had; the caller takes back the rest.
            map->swapCells(*previousMap);
            if (!update.outOfMemory())
                showOutOfMemory();
            if (outOfMemory)
                *outOfMemory = true;
            return false;
        }
    }
    if (update.outOfMemory()) {
        showOutOfMemory();
        if (outOfMemory)
            *outOfMemory = true;
    }
    if (modification != nullptr && !modification->isEmpty())
        tileMapModificationRecorder->mapModificationEntries().push_back(std::move(modification));
    return !update.cancelled();
}

void TTileMapEngine::propagateCanvasChanges(const TRectangle &areaWithModifications,
                                            const TRectangle &maxPropagationArea, TBooleanMap &changesMap,
                                            const QString &layerId, int32_t mapIdx)
{
    FCanvasPropagationArea = TRectangle::emptyRectangle();
    FLastPropagation = TPropagationRecord();
    if (FProject == nullptr || !hasTileSize() || !FTileLibrary)
        return;
    const TRectangle projectArea = FProject->getSizeAsRectangle(false);
    const TRectangle paintedArea = projectArea.getOverlay(areaWithModifications);
    const TRectangle maxArea = projectArea.getOverlay(maxPropagationArea);
    // Duplicate-and-modify never changes shared tiles, so there is nothing to spread.
    if (paintedArea.isEmpty() || maxArea.isEmpty() || FExistingTilesEditMode == etemDuplicateAndModify)
        return;

    const TRectangle paintedTiles = getTileArea(paintedArea);
    TRectangle maxTiles = getTileArea(maxArea);
    const QString id = determineLayerId(layerId);
    TProjectLayer *layer = FProject->getLayerStack().getLayerById(id);
    TTileMap *map = getTileMap(id, mapIdx);
    if (layer == nullptr || map == nullptr)
        return;
    TFrame *colorFrame = nullptr;
    TFrame *alphaFrame = nullptr;
    getFrames(*layer, mapIdx, colorFrame, alphaFrame);
    if (colorFrame == nullptr)
        return;

    TCanvasModificationMerger merger(FTileLibrary);
    merger.mergeModification(*colorFrame, alphaFrame, paintedTiles, changesMap, *map);
    if (merger.modifiedTiles().isEmpty())
        return;

    maxTiles.clip(map->getSizeAsRectangle());
    // The scan reads every cell of the map: a table by tile index answers "modified?" without a
    // hash lookup, and the cells are read straight from the map's rows.
    int32_t highestModified = 0;
    for (const auto &entry : merger.modifiedTiles())
        highestModified = std::max<int32_t>(highestModified, entry.first);
    std::vector<const TTile *> modifiedByIndex(size_t(highestModified) + 1, nullptr);
    std::vector<const TBooleanMap *> masksByIndex(size_t(highestModified) + 1, nullptr);
    for (const auto &entry : merger.modifiedTiles())
        modifiedByIndex[entry.first] = entry.second.get();
    for (const auto &entry : merger.modifiedTilesChangeMaps())
        if (entry.first <= highestModified)
            masksByIndex[entry.first] = entry.second.get();

    const TRectangle tileRect = TRectangle::fromValues(0, 0, FTileWidth, FTileHeight);
    std::vector<TPoint> spreadCells;
    for (int32_t y = maxTiles.top; y < maxTiles.top + maxTiles.height; ++y) {
        const TTileReference *row = map->getTile(0, y);
        for (int32_t x = maxTiles.left; x < maxTiles.left + maxTiles.width; ++x) {
            const TTileReference reference = row[x];
            if (reference.tileIndex > highestModified || modifiedByIndex[reference.tileIndex] == nullptr)
                continue;
            const TTile *modifiedTile = modifiedByIndex[reference.tileIndex];
            const TPoint pos(x * FTileWidth, y * FTileHeight);
            bool propagate = true;
            if (FExistingTilesEditMode == etemAutoPlaceMatching)
                propagate = !FTileLibrary->findMatchingTile(*colorFrame, alphaFrame, changesMap, pos).isFound();
            if (propagate) {
                modifiedTile->placeData(*colorFrame, alphaFrame, pos, reference.orientation, nullptr);
                if (const TBooleanMap *mask = masksByIndex[reference.tileIndex])
                    changesMap.logicOr(pos.x, pos.y, *mask, tileRect);
            }
            FCanvasPropagationArea.include(TRectangle::fromValues(pos, FTileWidth, FTileHeight));
            spreadCells.emplace_back(x, y);
        }
    }

    // What the update that follows may skip: the box of the painted and spread cells, and which
    // of its cells those are.
    TRectangle painted = paintedTiles;
    painted.clip(map->getSizeAsRectangle());
    TRectangle box = TRectangle::emptyRectangle();
    box.include(painted);
    for (const TPoint &cell : spreadCells)
        box.include(TRectangle::fromValues(cell, 1, 1));
    if (box.isEmpty())
        return;
    FLastPropagation.cells.assign(size_t(box.width) * size_t(box.height), 0);
    auto mark = [&box, this](int32_t x, int32_t y) {
        FLastPropagation.cells[size_t(y - box.top) * size_t(box.width) + size_t(x - box.left)] = 1;
    };
    for (int32_t y = painted.top; y < painted.top + painted.height; ++y)
        for (int32_t x = painted.left; x < painted.left + painted.width; ++x)
            mark(x, y);
    for (const TPoint &cell : spreadCells)
        mark(cell.x, cell.y);
    FLastPropagation.valid = true;
    FLastPropagation.layerId = id;
    FLastPropagation.mapIdx = mapIdx;
    FLastPropagation.tileArea = box;
}

TRectangle TTileMapEngine::getPropagatedArea(const TRectangle &areaToJoin) const
{
    TRectangle result = TRectangle::emptyRectangle();
    result.include(areaToJoin);
    result.include(FCanvasPropagationArea);
    return result;
}
