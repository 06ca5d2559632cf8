#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ItemMovement.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"

namespace {

struct TLayerMaps {
    QString layerId;
    TTileMapLayer *maps;
};

// The map lists of the project's layers that have frames, in stack order.
std::vector<TLayerMaps> layersWithMaps(const TTileMapEngine &engine, TProject *project)
{
    std::vector<TLayerMaps> result;
    if (project == nullptr)
        return result;
    for (const auto &layer : project->getLayerStack().layers())
        if (layer->hasFrames())
            if (TTileMapLayer *maps = engine.getTileMapsOfLayer(layer->id()))
                result.push_back({layer->id(), maps});
    return result;
}

// Every distinct map of the given map lists: a layer's shared map appears once.
std::vector<TTileMap *> distinctMaps(const std::vector<TTileMapLayer *> &layers)
{
    std::vector<TTileMap *> result;
    std::unordered_set<TTileMap *> seen;
    for (TTileMapLayer *layer : layers)
        for (TTileMap *map : layer->getMaps())
            if (map != nullptr && seen.insert(map).second)
                result.push_back(map);
    return result;
}

} // namespace

// --- maps of the own project ---------------------------------------------------------------------

bool TTileMapEngine::insertMap(int32_t indexToInsertBefore, bool copyPrevious)
{
    return insertMaps(indexToInsertBefore, 1, copyPrevious);
}

bool TTileMapEngine::insertMaps(int32_t indexToInsertBefore, int32_t numberOfMapsToInsert, bool copyPrevious)
{
    // Each insertion made so far with the entry it went to, so that a failure can take all of
    // them back: the project drops the frames it made when this answers false, and the layers'
    // map counts must stay in step with their frames.
    std::vector<std::pair<TTileMapLayer *, int32_t>> inserted;
    const std::vector<TLayerMaps> layers = layersWithMaps(*this, FProject);
    bool ok = true;
    try {
        inserted.reserve(layers.size() * size_t(std::max(numberOfMapsToInsert, 0)));
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (int32_t n = 0; ok && n < numberOfMapsToInsert; ++n) {
        for (const TLayerMaps &layer : layers) {
            // The layer appends when the index lies past its end.
            const int32_t position = std::min(indexToInsertBefore, layer.maps->getCount());
            try {
                ok = layer.maps->insertMap(indexToInsertBefore, copyPrevious);
            } catch (const std::out_of_range &) {
                ok = false;
            } catch (const std::bad_alloc &) {
                // The maps inserted so far go again; the caller drops its new frames and says why.
                ok = false;
            }
            if (!ok)
                break;
            inserted.emplace_back(layer.maps, position);
        }
    }
    if (ok)
        return true;
    for (auto it = inserted.rbegin(); it != inserted.rend(); ++it)
        it->first->deleteMap(it->second);
    return false;
}

void TTileMapEngine::copyMaps(int32_t fromIndex, int32_t toIndex)
{
    for (const TLayerMaps &layer : layersWithMaps(*this, FProject)) {
        TTileMap *from = getTileMap(layer.layerId, fromIndex);
        TTileMap *to = getTileMap(layer.layerId, toIndex);
        if (from != nullptr && to != nullptr && from != to)
            to->assign(from);
    }
}

void TTileMapEngine::deleteMap(int32_t idx)
{
    for (const TLayerMaps &layer : layersWithMaps(*this, FProject))
        layer.maps->deleteMap(idx);
}

void TTileMapEngine::deleteMaps(int32_t mapIndexToRemoveFrom, int32_t numberOfMapsToRemove)
{
    for (int32_t n = 0; n < numberOfMapsToRemove; ++n)
        deleteMap(mapIndexToRemoveFrom);
}

void TTileMapEngine::moveMaps(const TItemMovement &movement, bool reverse)
{
    for (const TLayerMaps &layer : layersWithMaps(*this, FProject)) {
        try {
            layer.maps->moveMaps(movement, reverse);
        } catch (const std::exception &) {
            // A movement with a negative position is refused before anything moved; every layer
            // would refuse it alike.
            return;
        }
    }
}

bool TTileMapEngine::setMapSize(int32_t width, int32_t height)
{
    std::vector<std::unique_ptr<TTileMap>> newMaps;
    if (!prepareMapSize(width, height, newMaps))
        return false;
    takeMapSize(width, height, newMaps);
    return true;
}

bool TTileMapEngine::prepareMapSize(int32_t width, int32_t height,
                                    std::vector<std::unique_ptr<TTileMap>> &newMaps) const
{
    if (width < 0 || height < 0)
        return false;
    // A map that kept its old size beside resized ones would be read at the new size.
    newMaps.clear();
    for (const TTileMap *map : distinctMaps(FTileMapsPerLayer.Values())) {
        if (map->width() == width && map->height() == height) {
            newMaps.push_back(nullptr);
            continue;
        }
        auto resized = std::make_unique<TTileMap>();
        if (!resized->resize(width, height))
            return false;
        newMaps.push_back(std::move(resized));
    }
    return true;
}

void TTileMapEngine::takeMapSize(int32_t width, int32_t height,
                                 std::vector<std::unique_ptr<TTileMap>> &newMaps) noexcept
{
    const std::vector<TTileMapLayer *> layers = FTileMapsPerLayer.Values();
    const std::vector<TTileMap *> maps = distinctMaps(layers);
    for (size_t i = 0; i < maps.size() && i < newMaps.size(); ++i)
        if (newMaps[i])
            maps[i]->swapCells(*newMaps[i]);
    FMapWidth = width;
    FMapHeight = height;
    // Every map has the size now: this only stores it with the layers.
    for (TTileMapLayer *layer : layers)
        layer->setMapSize(width, height);
}

void TTileMapEngine::cropMaps(const TRectangle &tileArea)
{
    std::vector<std::unique_ptr<TTileMap>> cutMaps;
    if (prepareCropMaps(tileArea, cutMaps))
        takeCropMaps(tileArea, cutMaps);
}

bool TTileMapEngine::prepareCropMaps(const TRectangle &tileArea,
                                     std::vector<std::unique_ptr<TTileMap>> &cutMaps) const
{
    if (tileArea.width < 0 || tileArea.height < 0)
        return false;
    // A map left at its old size beside cut ones would be read at the new size.
    cutMaps.clear();
    for (const TTileMap *map : distinctMaps(FTileMapsPerLayer.Values())) {
        auto cut = std::make_unique<TTileMap>();
        if (!cut->resize(tileArea.width, tileArea.height))
            return false;
        cut->setData(0, 0, *map, tileArea);
        cutMaps.push_back(std::move(cut));
    }
    return true;
}

void TTileMapEngine::takeCropMaps(const TRectangle &tileArea, std::vector<std::unique_ptr<TTileMap>> &cutMaps)
{
    const std::vector<TTileMapLayer *> layers = FTileMapsPerLayer.Values();
    const std::vector<TTileMap *> maps = distinctMaps(layers);
    for (size_t i = 0; i < maps.size() && i < cutMaps.size(); ++i)
        maps[i]->swapCells(*cutMaps[i]);
    FMapWidth = tileArea.width;
    FMapHeight = tileArea.height;
    // Every map has the size now: this only stores it with the layers.
    for (TTileMapLayer *layer : layers)
        layer->setMapSize(FMapWidth, FMapHeight);
    // The frames are cropped already: cells that do not show their pixels follow them.
    for (const TLayerMaps &layer : layersWithMaps(*this, FProject))
        for (int32_t index = 1; index <= FProject->getFrameCount(); ++index)
            rebuildMap(layer.layerId, index, nullptr, nullptr);
}

bool TTileMapEngine::rotate(TRotationMode rotation)
{
    const std::vector<TTileMapLayer *> layers = FTileMapsPerLayer.Values();
    const std::vector<TTileMap *> maps = distinctMaps(layers);
    // Every turned map is made before any map or tile turns; the tiles turn all or none, last.
    std::vector<std::unique_ptr<TTileMap>> turned;
    turned.reserve(maps.size());
    for (const TTileMap *map : maps) {
        turned.push_back(map->createRotatedCopy(rotation));
        if (!turned.back())
            return false;
    }
    if (!FTileLibrary->rotateTiles(rotation))
        return false;
    for (size_t i = 0; i < maps.size(); ++i)
        maps[i]->swapCells(*turned[i]);
    if (rotation == rm90 || rotation == rm270)
        std::swap(FMapWidth, FMapHeight);
    // The layers make new maps at their stored size; their maps have the turned size already,
    // so this only brings that size in line.
    for (TTileMapLayer *layer : layers)
        layer->setMapSize(FMapWidth, FMapHeight);
    return true;
}

void TTileMapEngine::flip(TFlipMode flipMode)
{
    for (TTileMap *map : distinctMaps(FTileMapsPerLayer.Values()))
        map->flip(flipMode);
    FTileLibrary->flipTiles(flipMode);
}

void TTileMapEngine::clearMapContents()
{
    for (TTileMap *map : distinctMaps(FTileMapsPerLayer.Values()))
        map->clear();
}

// --- tiles of the shared library -----------------------------------------------------------------

void TTileMapEngine::relocateTileIndexes(const THashMap<int32_t, int32_t> &tileIndexRemapTable,
                                         std::vector<std::unique_ptr<TMapModification>> &modifications)
{
    for (TProject *project : connectedProjects()) {
        TTileMapEngine *engine = engineOf(project);
        if (engine == nullptr)
            continue;
        for (const TLayerMaps &layer : layersWithMaps(*engine, project)) {
            // A shared map is renumbered once; a second pass would renumber it again.
            const int32_t lastIndex = layer.maps->singleMapInstance() ? std::min(1, project->getFrameCount())
                                                                      : project->getFrameCount();
            for (int32_t index = 1; index <= lastIndex; ++index) {
                TTileMap *map = engine->getTileMap(layer.layerId, index);
                if (map == nullptr)
                    continue;
                // The record is in the list before the cells change, so that whatever changed
                // can be taken back when memory runs out part way.
                modifications.reserve(modifications.size() + 1);
                auto modification = std::make_unique<TMapEntriesModification>(project, layer.layerId, index);
                TMapEntriesModification *entries = modification.get();
                modifications.push_back(std::move(modification));
                map->relocateTileIndexes(tileIndexRemapTable, entries);
            }
        }
    }
}

void TTileMapEngine::relocateTileIndex(int32_t indexToReplace, int32_t replacement,
                                       std::vector<std::unique_ptr<TMapModification>> &modifications)
{
    TTileIndexRemap table;
    table.putValue(indexToReplace, replacement);
    relocateTileIndexes(table, modifications);
}

bool TTileMapEngine::insertTile(int32_t position, const TTile &tile,
                                TTileMapModificationRecorder &tileMapModificationRecorder,
                                TTileLibraryModificationRecorder &tileLibraryModificationRecorder)
{
    if (!isAllConnectedProjectsLoaded(true))
        return false;
    const int32_t countBefore = FTileLibrary->getTileCount();
    // Tile 0 is the empty tile, which the library never removes: an insertion before it could
    // not be undone. Past the end the library has no place for it.
    if (position < 1 || position > countBefore)
        return false;
    auto insertion = std::make_unique<TTileInsertion>(FProject, tile, position);
    tileLibraryModificationRecorder.modificationEntries().reserve(
        tileLibraryModificationRecorder.modificationEntries().size() + 1);
    insertion->applyModifications(false);
    // A full library refuses the tile; renumbering the cells anyway would corrupt them.
    if (FTileLibrary->getTileCount() != countBefore + 1)
        return false;
    tileLibraryModificationRecorder.modificationEntries().push_back(std::move(insertion));
    const int32_t n = FTileLibrary->getTileCount();
    TTileIndexRemap table;
    for (int32_t i = position; i <= n - 2; ++i)
        table.putValue(i, i + 1);
    relocateTileIndexes(table, tileMapModificationRecorder.mapModificationEntries());
    return true;
}

void TTileMapEngine::removeTile(int32_t position, TTileMapModificationRecorder &tileMapModificationRecorder,
                                TTileLibraryModificationRecorder &tileLibraryModificationRecorder)
{
    if (!isAllConnectedProjectsLoaded(true))
        return;
    const int32_t count = FTileLibrary->getTileCount();
    // The library keeps tile 0; renumbering for a removal that does not happen would shift
    // every cell.
    if (position < 1 || position >= count)
        return;
    TTileIndexRemap table;
    table.putValue(position, 0);
    for (int32_t k = position + 1; k < count; ++k)
        table.putValue(k, k - 1);
    relocateTileIndexes(table, tileMapModificationRecorder.mapModificationEntries());
    auto deletion = std::make_unique<TTileDeletion>(FProject, *FTileLibrary->getTile(position), position);
    tileLibraryModificationRecorder.modificationEntries().reserve(
        tileLibraryModificationRecorder.modificationEntries().size() + 1);
    deletion->applyModifications(false);
    tileLibraryModificationRecorder.modificationEntries().push_back(std::move(deletion));
}

void TTileMapEngine::removeTiles(std::vector<int32_t> indices,
                                 TTileMapModificationRecorder &tileMapModificationRecorder,
                                 TTileLibraryModificationRecorder &tileLibraryModificationRecorder)
{
    if (!isAllConnectedProjectsLoaded(true))
        return;
    const int32_t count = FTileLibrary->getTileCount();
    // Only tiles the library can remove count: tile 0 stays, and a position named twice must
    // not close the gap twice.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    indices.erase(std::remove_if(indices.begin(), indices.end(), [count](int32_t i) { return i < 1 || i >= count; }),
                  indices.end());
    if (indices.empty())
        return;
    TTileIndexRemap table;
    size_t removedSoFar = 0;
    for (int32_t k = indices.front(); k < count; ++k) {
        if (removedSoFar < indices.size() && indices[removedSoFar] == k) {
            ++removedSoFar;
            continue;
        }
        table.putValue(k, k - int32_t(removedSoFar));
    }
    relocateTileIndexes(table, tileMapModificationRecorder.mapModificationEntries());
    tileLibraryModificationRecorder.modificationEntries().reserve(
        tileLibraryModificationRecorder.modificationEntries().size() + indices.size());
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        auto deletion = std::make_unique<TTileDeletion>(FProject, *FTileLibrary->getTile(*it), *it);
        deletion->applyModifications(false);
        tileLibraryModificationRecorder.modificationEntries().push_back(std::move(deletion));
    }
}

void TTileMapEngine::moveTile(int32_t startPosition, int32_t destPosition,
                              TTileMapModificationRecorder &tileMapModificationRecorder,
                              TTileLibraryModificationRecorder &tileLibraryModificationRecorder)
{
    if (!isAllConnectedProjectsLoaded(true))
        return;
    const int32_t count = FTileLibrary->getTileCount();
    // The movement record skips positions outside the library; the cells must not move then.
    if (startPosition < 0 || startPosition >= count || destPosition < 0 || destPosition >= count ||
        startPosition == destPosition)
        return;
    auto movement = std::make_unique<TTileMovement>(FProject, startPosition, destPosition);
    tileLibraryModificationRecorder.modificationEntries().reserve(
        tileLibraryModificationRecorder.modificationEntries().size() + 1);
    movement->applyModifications(false);
    tileLibraryModificationRecorder.modificationEntries().push_back(std::move(movement));
    TTileIndexRemap table;
    table.putValue(startPosition, destPosition);
    if (destPosition < startPosition)
        for (int32_t k = destPosition; k < startPosition; ++k)
            table.putValue(k, k + 1);
    else
        for (int32_t k = startPosition + 1; k <= destPosition; ++k)
            table.putValue(k, k - 1);
    relocateTileIndexes(table, tileMapModificationRecorder.mapModificationEntries());
}

void TTileMapEngine::joinDuplicateTiles(int32_t tileIndex, TTileMapModificationRecorder &tileMapModificationRecorder,
                                        TTileLibraryModificationRecorder &tileLibraryModificationRecorder)
{
    if (!isAllConnectedProjectsLoaded(true))
        return;
    ITileLibrary &library = *FTileLibrary;
    TTile *tile = tileIndex >= 0 && tileIndex < library.getTileCount() ? library.getTile(tileIndex) : nullptr;
    if (tile == nullptr)
        return;
    std::vector<int32_t> joined = library.findAllMatchingTileIndices(*tile);
    // The search finds the tile itself as well.
    joined.push_back(tileIndex);
    std::sort(joined.begin(), joined.end());
    joined.erase(std::unique(joined.begin(), joined.end()), joined.end());
    if (joined.size() < 2)
        return;
    const int32_t first = joined.front();
    TTileIndexArray table{};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = uint16_t(i);
    for (int32_t index : joined)
        table[size_t(index)] = uint16_t(first);
    // Cells whose canvas no longer matches get tiles of their own; undo takes those away too.
    remapTiles(table, &tileMapModificationRecorder, &tileLibraryModificationRecorder);
    joined.erase(joined.begin());
    removeTiles(joined, tileMapModificationRecorder, tileLibraryModificationRecorder);
}

bool TTileMapEngine::isTileUsed(int32_t tileIndex, bool /*allConnectedProjects*/)
{
    if (tileIndex < 0 || tileIndex > maxTileCount)
        return false;
    for (TProject *project : connectedProjects())
        if (TTileMapEngine *engine = engineOf(project))
            for (const TLayerMaps &layer : layersWithMaps(*engine, project))
                if (layer.maps->isTileUsed(uint16_t(tileIndex)))
                    return true;
    return false;
}

std::vector<int32_t> TTileMapEngine::findUnusedTiles()
{
    // One count over every map answers what isTileUsed would for each tile, in one pass.
    const int32_t count = FTileLibrary->getTileCount();
    std::vector<int32_t> usage(size_t(std::max(count, 0)), 0);
    for (TProject *project : connectedProjects())
        if (TTileMapEngine *engine = engineOf(project))
            for (const TLayerMaps &layer : layersWithMaps(*engine, project))
                layer.maps->updateTileUsage(usage);
    std::vector<int32_t> result;
    for (int32_t i = 1; i < count; ++i)
        if (usage[size_t(i)] == 0)
            result.push_back(i);
    return result;
}
