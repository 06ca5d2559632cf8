/*
 * Answers the structural changes of a project (frames inserted, deleted, copied or moved, canvas
 * cropped, rotated, flipped or resized) by passing them to the project's tile-map engine. The
 * engine is looked up anew at each call, and a project without one gets a neutral answer, so
 * callers need not ask what kind of project they hold. Changes of map size run in two steps: a
 * prepare call makes the new maps and returns a function that puts them in place. The register
 * function at the end hands these answers to the project's frame hooks and to the history's hooks.
 */
#include "tilemap/TileMapStructureHooks.h"

#include <algorithm>

#include "history/FrameStructureOperation.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"

namespace {

TTileMapEngine *engineOf(TProject &project)
{
    return findTileMapEngineOfProject(&project);
}

// Two missing planes count as equal and one missing plane does not, so frames without alpha can
// still match. The pointer test spares the content comparison when both are the same object.
bool sameFrame(const TFrame *a, const TFrame *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return a == b || a->equals(*b);
}

void deleteTileMaps(TProject &project, int32_t frameIndexToRemoveFrom, int32_t count)
{
    if (TTileMapEngine *engine = engineOf(project))
        engine->deleteMaps(frameIndexToRemoveFrom, count);
}

std::function<void()> cropTileMaps(TProject &project, const TRectangle &tileArea)
{
    TTileMapEngine *engine = engineOf(project);
    // A callable that does nothing means success here, while the empty function returned further
    // down means the maps could not be made. Callers must test the result before calling it.
    if (engine == nullptr)
        return [] {};
    // Held by a shared pointer because std::function needs a copyable callable, and a vector of
    // unique pointers cannot be copied. All copies of the answer therefore share one set of maps.
    auto cutMaps = std::make_shared<std::vector<std::unique_ptr<TTileMap>>>();
    if (!engine->prepareCropMaps(tileArea, *cutMaps))
        return {};
    // The engine is captured as a plain pointer, so the answer must be called while that engine
    // still exists.
    return [engine, tileArea, cutMaps] { engine->takeCropMaps(tileArea, *cutMaps); };
}

bool rotateTileMaps(TProject &project, TRotationMode rotation)
{
    TTileMapEngine *engine = engineOf(project);
    // No engine counts as success: a false here stands for a rotation that the engine could not
    // do.
    return !engine || engine->rotate(rotation);
}

void flipTileMaps(TProject &project, TFlipMode flipMode)
{
    if (TTileMapEngine *engine = engineOf(project))
        engine->flip(flipMode);
}

ITileMapCellsProvider *cellsProvider(TProject &project)
{
    return engineOf(project);
}

TRectangle getTileArea(TProject &project, const TRectangle &area)
{
    TTileMapEngine *engine = engineOf(project);
    return engine != nullptr ? engine->getTileArea(area) : TRectangle();
}

void copyTileMaps(TProject &project, int32_t sourceFrame, int32_t targetFrame)
{
    if (TTileMapEngine *engine = engineOf(project))
        engine->copyMaps(sourceFrame, targetFrame);
}

void moveTileMaps(TProject &project, const TItemMovement &movement, bool reverse)
{
    if (TTileMapEngine *engine = engineOf(project))
        engine->moveMaps(movement, reverse);
}

} // namespace

namespace TTileMapStructureHookAnswers {

bool insertTileMaps(TProject &project, int32_t frameIndexToInsertBefore, int32_t count)
{
    TTileMapEngine *engine = engineOf(project);
    if (engine == nullptr || count <= 0)
        return true;
    if (!engine->insertMaps(frameIndexToInsertBefore, count, false))
        return false;
    // The project does not say whether the new frames copy the frame before them. A frame equal
    // to its predecessor is described by its predecessor's cells; any other new frame is empty,
    // which the empty map describes.
    for (const auto &layer : project.getLayerStack().layers()) {
        if (!layer->hasFrames())
            continue;
        // Starts at 2 at the lowest because each map is compared with the one before it, and index
        // 1 has none. Three frames inserted before frame 1 check 2 and 3; two inserted before
        // frame 4 check 4 and 5. Going upwards matters: map 5 copies map 4 after map 4 has
        // received its own cells.
        for (int32_t index = std::max(frameIndexToInsertBefore, 2); index < frameIndexToInsertBefore + count;
             ++index) {
            TTileMap *map = engine->getTileMap(layer->id(), index);
            TTileMap *previous = engine->getTileMap(layer->id(), index - 1);
            if (map == nullptr || previous == nullptr || map == previous)
                continue;
            // Colour and alpha must both match, since a frame that differs in either plane is not
            // described by its predecessor's cells.
            if (!sameFrame(layer->getShownFrame(fctIndexedColor, index),
                           layer->getShownFrame(fctIndexedColor, index - 1)) ||
                !sameFrame(layer->getShownFrame(fctAlpha, index), layer->getShownFrame(fctAlpha, index - 1)))
                continue;
            if (!map->assign(previous)) {
                // Removes the whole inserted range, including maps already filled in earlier
                // layers, so that a failure leaves no layer with extra maps.
                engine->deleteMaps(frameIndexToInsertBefore, count);
                return false;
            }
        }
    }
    return true;
}

std::function<void()> prepareMapSize(TProject &project, int32_t mapWidth, int32_t mapHeight)
{
    TTileMapEngine *engine = engineOf(project);
    if (engine == nullptr)
        return [] {};
    auto newMaps = std::make_shared<std::vector<std::unique_ptr<TTileMap>>>();
    if (!engine->prepareMapSize(mapWidth, mapHeight, *newMaps))
        return {};
    return [engine, mapWidth, mapHeight, newMaps] { engine->takeMapSize(mapWidth, mapHeight, *newMaps); };
}

std::function<void()> prepareResizeMaps(TProject &project, int32_t mapWidth, int32_t mapHeight)
{
    std::function<void()> placeMaps = prepareMapSize(project, mapWidth, mapHeight);
    TTileMapEngine *engine = engineOf(project);
    // Passes on both special answers unchanged: the empty one for maps that could not be made, and
    // the one that does nothing without an engine.
    if (!placeMaps || engine == nullptr)
        return placeMaps;
    return [engine, placeMaps] {
        // The maps must have their new size before the rebuild, which fills their cells from the
        // frames.
        placeMaps();
        engine->rebuildMaps(false, nullptr, nullptr);
    };
}

} // namespace TTileMapStructureHookAnswers

void registerTileMapStructureHooks()
{
    TTileMapFrameHooks frameHooks;
    frameHooks.insertTileMaps = TTileMapStructureHookAnswers::insertTileMaps;
    frameHooks.deleteTileMaps = deleteTileMaps;
    frameHooks.crop = cropTileMaps;
    frameHooks.rotate = rotateTileMaps;
    frameHooks.flip = flipTileMaps;
    frameHooks.tileSize = TTileMapHookAnswers::tileSize;
    frameHooks.prepareMapSize = TTileMapStructureHookAnswers::prepareMapSize;
    registerTileMapFrameHooks(std::move(frameHooks));
    registerFrameStructureTileMapHooks(TFrameStructureTileMapHooks{cellsProvider, getTileArea, copyTileMaps,
                                                                   moveTileMaps});
}

void unregisterTileMapStructureHooks()
{
    // Default-made hooks replace the registered ones, which drops every callback at once.
    registerTileMapFrameHooks({});
    registerFrameStructureTileMapHooks({});
}
