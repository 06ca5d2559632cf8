/*
 * Plugs the tile-map engine into hook slots of other layers, which take function pointers, lambdas
 * and provider objects and so need not depend on the engine. The answers fetch the engine from the
 * project at each call and fall back to a neutral result when there is none. beginModifyTiles and
 * restoreUpdateMode form a pair around a temporary change of the engine's update mode.
 * registerTileMapEngineHooks fills the slots and also calls the registration functions of other
 * tile-map parts; unregisterTileMapEngineHooks empties them again.
 */
#include "tilemap/TileMapHookWiring.h"

#include <memory>

#include "core/BooleanMap.h"
#include "history/FrameModificationProcessing.h"
#include "history/OperationHistory.h"
#include "image/BitmapStatistics.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/ProjectTileMapMembers.h"
#include "tilemap/TileMapProjectHooks.h"
#include "tilemap/TileMapProjectSetup.h"
#include "tilemap/TileMapLayerOperation.h"
#include "tilemap/TileMapOperationBroker.h"
#include "tilemap/TileMapStructureHooks.h"

namespace {

// Making, initializing and deleting are separate functions because initialization can fail: its
// bool is passed back while the engine object still exists and has to be freed through
// destroyEngine.
TTileMapEngine *createEngine()
{
    return new TTileMapEngine();
}

bool initializeEngine(TTileMapEngine &engine, TProject &project, int32_t mapWidth, int32_t mapHeight,
                      int32_t tileWidth, int32_t tileHeight, bool alphaEnabled)
{
    return engine.initialize(&project, mapWidth, mapHeight, tileWidth, tileHeight, alphaEnabled);
}

void destroyEngine(TTileMapEngine *engine)
{
    delete engine;
}

class TEngineTileSheetProvider final : public ITileSheetProvider {
public:
    // createTileFrames takes both a colour and an alpha frame to fill; the alpha one is freed on
    // return and the caller owns the colour one.
    std::unique_ptr<TFrame> createTileColorSheet(ITileLibrary &tileLibrary) override
    {
        // The statistics count colour indexes, so the sheet's palette does not matter.
        const TRGBTable8 palette{};
        std::unique_ptr<TFrame> color;
        std::unique_ptr<TFrame> alpha;
        tileLibrary.createTileFrames(palette, nullptr, color, alpha, -1);
        return color;
    }

    // Feeds the tiles to the statistics one by one instead of building a sheet. Numbers without a
    // tile are skipped, and an empty library also answers true with nothing added.
    bool addTileColors(ITileLibrary &tileLibrary, TBitmapStatistics &statistics) override
    {
        for (int32_t i = 0; i < tileLibrary.getTileCount(); ++i)
            if (const TTile *tile = tileLibrary.getTile(i))
                statistics.update(&tile->colorFrame());
        return true;
    }

    ITileLibrary *getProjectTileLibrary(const TProject &project) override
    {
        const TTileMapEngine *engine = project.tileMapEngine();
        return engine ? engine->getTileLibrary() : nullptr;
    }
};

// One lasting object whose address also serves as its identity: unregistering compares the
// registered provider with it.
TEngineTileSheetProvider &engineTileSheetProvider()
{
    static TEngineTileSheetProvider provider;
    return provider;
}

TRectangle propagateCanvasChanges(TProject &project, const TRectangle &area, const TRectangle &maxArea,
                                  TBooleanMap *modificationMap, const QString &layerId, int32_t frameNumber)
{
    TTileMapEngine *engine = project.tileMapEngine();
    // The engine marks what it copied in the map; without one there is nothing to mark into.
    if (!engine || !modificationMap)
        return TRectangle();
    engine->propagateCanvasChanges(area, maxArea, *modificationMap, layerId, frameNumber);
    // Read straight after the propagation, because the area is kept in the engine as the result of
    // that call.
    return engine->getPropagatedArea();
}

} // namespace

namespace TTileMapHookAnswers {

bool connectedProjectsInUse(TProject &project)
{
    const TTileMapEngine *engine = project.tileMapEngine();
    return engine && engine->connectedMapProjects().isUsed();
}

bool syncModeEnabled(const TProject &project)
{
    const TTileMapEngine *engine = project.tileMapEngine();
    return engine && engine->syncModeEnabled();
}

bool modifyTilesMode(const TProject &project)
{
    const TTileMapEngine *engine = project.tileMapEngine();
    return engine && engine->updateMode() == tmumModifyTiles;
}

bool isAllConnectedProjectsLoaded(TProject &project, bool sendMissingProjectsErrorEvent)
{
    TTileMapEngine *engine = project.tileMapEngine();
    return !engine || engine->isAllConnectedProjectsLoaded(sendMissingProjectsErrorEvent);
}

TPoint tileSize(const TProject &project)
{
    const TTileMapEngine *engine = project.tileMapEngine();
    // One bad side replaces both: a 16 x 0 tile answers 1 x 1, not 16 x 1.
    if (!engine || engine->tileWidth() < 1 || engine->tileHeight() < 1)
        return TPoint{1, 1};
    return TPoint{engine->tileWidth(), engine->tileHeight()};
}

// The answer is an int32_t rather than the enum so that -1 can stand for no engine. Keep it and
// hand it to restoreUpdateMode, or the engine stays in the modify mode.
int32_t beginModifyTiles(TProject &project)
{
    TTileMapEngine *engine = project.tileMapEngine();
    if (!engine)
        return -1;
    const TTileMapUpdateMode previous = engine->updateMode();
    engine->setUpdateMode(tmumModifyTiles);
    return previous;
}

void restoreUpdateMode(TProject &project, int32_t previousMode)
{
    TTileMapEngine *engine = project.tileMapEngine();
    // The range is checked before the cast, so the -1 of beginModifyTiles ends here and the mode
    // is left alone.
    if (!engine || previousMode < tmumPlaceTiles || previousMode > tmumResynchronize)
        return;
    engine->setUpdateMode(static_cast<TTileMapUpdateMode>(previousMode));
}

} // namespace TTileMapHookAnswers

void registerTileMapEngineHooks()
{
    registerTileMapEngineFactory({createEngine, initializeEngine, destroyEngine,
                                  [](TTileMapEngine &engine) { return &engine.grid(); }});
    // Only a step in sync mode reaches the connected projects; outside it a missing one holds
    // nothing up (and is not reported).
    TCommonOperationEventHandler::setConnectedProjectsCheck([](TProject &project) {
        // The order of the two tests matters: the second, called with true, reports missing
        // projects, so it must not run outside sync mode.
        return !TTileMapHookAnswers::syncModeEnabled(project) ||
               TTileMapHookAnswers::isAllConnectedProjectsLoaded(project, true);
    });
    // Changes of a whole painted cell (processCanvasChange) go through the operation broker.
    registerTileMapCanvasHooks(TTileMapCanvasHooks{
        [](TProject &project) { return TTileMapHookAnswers::syncModeEnabled(project); },
        [](TProject &project) { return TTileMapHookAnswers::modifyTilesMode(project); },
        propagateCanvasChanges,
        TTileMapBrokerHookAnswers::processCanvasChange,
    });
    setTileSheetProvider(&engineTileSheetProvider());
    registerTileMapEngineAccessResolver();
    registerTileMapProjectAnswers();
    registerTileMapStructureHooks();
    registerTileMapLayerHooks();
    // The canvas hook above looks the broker up at each call, so it does not matter that the
    // broker is made only now.
    registerTileMapOperationBrokerHooks();
    registerProjectTileMapMembers();
    registerTileMapProjectSetupHook();
}

void unregisterTileMapEngineHooks()
{
    registerTileMapEngineFactory({});
    unregisterTileMapProjectSetupHook();
    TCommonOperationEventHandler::setConnectedProjectsCheck(nullptr);
    registerTileMapCanvasHooks({});
    // Only our own provider is taken away; one registered after it stays.
    if (tileSheetProvider() == &engineTileSheetProvider())
        setTileSheetProvider(nullptr);
    registerTileEngineAccessResolver({});
    unregisterTileMapProjectAnswers();
    unregisterTileMapStructureHooks();
    unregisterTileMapLayerHooks();
    unregisterTileMapOperationBrokerHooks();
    unregisterProjectTileMapMembers();
}
