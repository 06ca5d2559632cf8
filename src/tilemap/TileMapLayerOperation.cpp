/*
 * Changes the tile maps of a layer together with the layer and makes that undoable. Each
 * execute... call stores its type and layer ids, then works on the project's engine; undo and redo
 * switch on the stored type. Removal and the switch to a single map first copy the maps into
 * per-map snapshots, which undo writes back. FFailed links the parts: it decides whether undo does
 * anything and what redo and redoable answer. The second half wraps the operation in hook
 * functions, adds moving and scrolling of maps, and registers the UI refresh rows.
 */
#include "tilemap/TileMapLayerOperation.h"

#include <utility>

#include "core/AppEvents.h"
#include "core/ItemMovement.h"
#include "history/AddLayerOperation.h"
#include "history/FrameSequenceOperation.h"
#include "history/LayerOperation.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "project/Project.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMappingUtils.h"
#include "tilemap/TileModificationRecorders.h"
#include "tilemap/TileUndoOperations.h"

TTileMapLayerOperation::TTileMapLayerOperation(TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

TTileMapLayerOperation::~TTileMapLayerOperation() = default;

// Works on the layer in FLayerId, so an execute... has to set that first. Having no engine or no
// maps is a success with an empty copy, so layers without tile maps do not count as failed.
bool TTileMapLayerOperation::storeMapData()
{
    // A new container drops the copy of an earlier run, so a redo does not mix old and new
    // snapshots.
    FMapDataStorageOperation = std::make_unique<TCombinedOperation>(FOperationHistory, QString());
    TTileMapEngine *engine = FProject != nullptr ? FProject->tileMapEngine() : nullptr;
    TTileMapLayer *maps = engine != nullptr ? engine->getTileMapsOfLayer(FLayerId) : nullptr;
    if (maps == nullptr)
        return true;
    const TRectangle canvas = FProject->getSizeAsRectangle(false);
    // Entry 0 holds no map, so the maps are 1 .. count - 1.
    for (int32_t n = 1; n < maps->getCount(); ++n) {
        auto snapshot = std::make_unique<TTileMapOperation>(FOperationHistory, QString(), FLayerId, n);
        if (!snapshot->store(canvas)) {
            // Without a full copy the maps must not be dropped or merged: keep none.
            FMapDataStorageOperation.reset();
            return false;
        }
        // With a count of 4, snapshots of maps 1, 2 and 3 are kept, each made for its own map
        // number.
        FMapDataStorageOperation->addOperation(std::move(snapshot));
    }
    return true;
}

// Having no copy counts as restored. The maps themselves must exist again before this runs, since
// it puts back what they held.
bool TTileMapLayerOperation::restoreMapData()
{
    return FMapDataStorageOperation == nullptr || FMapDataStorageOperation->undo();
}

// Fails only when there is an engine, the layer has no maps yet and making them does not work. A
// project without an engine or a layer that already has maps succeeds unchanged.
TTileMapLayerOperation *TTileMapLayerOperation::executeAddLayer(const QString &layerId)
{
    FLayerId = layerId;
    FOperation = tmlotAddLayer;
    TTileMapEngine *engine = FProject != nullptr ? FProject->tileMapEngine() : nullptr;
    // A layer without maps would be drawn from no cells: the caller takes the layer back.
    FFailed = engine != nullptr && engine->getTileMapsOfLayer(layerId) == nullptr &&
              !engine->addTileMapsForLayer(layerId);
    return this;
}

TTileMapLayerOperation *TTileMapLayerOperation::executeRemoveLayer(const QString &layerId)
{
    FLayerId = layerId;
    FOperation = tmlotRemoveLayer;
    // The copy comes first, as nothing is left to copy once the maps are dropped.
    FFailed = !storeMapData();
    TTileMapEngine *engine = FProject != nullptr ? FProject->tileMapEngine() : nullptr;
    // The maps stay when their copy failed: undo then finds them where they were.
    if (engine != nullptr && !FFailed)
        engine->removeMapsOfLayer(layerId);
    return this;
}

// No copy is kept here, because undo only has to drop the maps of the duplicate.
TTileMapLayerOperation *TTileMapLayerOperation::executeDuplicaterLayer(const QString &sourceLayerId,
                                                                      const QString &duplicateLayerId)
{
    FLayerId = sourceLayerId;
    FDuplicateLayerId = duplicateLayerId;
    FOperation = tmlotDuplicateLayer;
    TTileMapEngine *engine = FProject != nullptr ? FProject->tileMapEngine() : nullptr;
    FFailed = engine != nullptr && !engine->duplicateLayer(sourceLayerId, duplicateLayerId);
    return this;
}

// Leaves the maps as they are; a later change to them by the caller is taken back when undo writes
// the copy over it.
TTileMapLayerOperation *TTileMapLayerOperation::executeCompleteBackup(const QString &layerId)
{
    FLayerId = layerId;
    FOperation = tmlotCompleteBackup;
    FFailed = !storeMapData();
    return this;
}

TTileMapLayerOperation *TTileMapLayerOperation::executeTurnToSingleMapLayer(const QString &layerId,
                                                                           int32_t mapIdxToCopy)
{
    FLayerId = layerId;
    // Stored as asked for, before it is compared with the map count, so redo makes the same
    // request and the comparison runs again on the maps of that moment.
    FMapIndex = mapIdxToCopy;
    FOperation = tmlotTurnToSingleMapLayer;
    FFailed = !storeMapData();
    TTileMapEngine *engine = FProject != nullptr ? FProject->tileMapEngine() : nullptr;
    TTileMapLayer *maps = engine != nullptr ? engine->getTileMapsOfLayer(layerId) : nullptr;
    // With a count of 4 the maps are 1 to 3: asking for 2 keeps map 2, asking for 5 keeps map 1.
    // After a failed copy nothing is merged.
    if (maps != nullptr && !FFailed)
        // A map number the layer lacks keeps map 1 rather than failing half-way.
        maps->turnIntoSingleMap(mapIdxToCopy < maps->getCount() ? mapIdxToCopy : 1);
    return this;
}

TTileMapLayerOperation *TTileMapLayerOperation::executeTurnToMultiMapLayer(const QString &layerId)
{
    FLayerId = layerId;
    FOperation = tmlotTurnToMultiMapLayer;
    // Reset by hand, because a layer without maps never reaches the assignment below and would
    // keep the result of an earlier run.
    FFailed = false;
    TTileMapEngine *engine = FProject != nullptr ? FProject->tileMapEngine() : nullptr;
    if (TTileMapLayer *maps = engine != nullptr ? engine->getTileMapsOfLayer(layerId) : nullptr)
        FFailed = !maps->turnIntoMultipleMaps();
    return this;
}

// Takes back the step of the stored type. After a failed execute... there is nothing to take back,
// which still answers true, as does a project without an engine.
bool TTileMapLayerOperation::undo()
{
    TTileMapEngine *engine = FProject != nullptr ? FProject->tileMapEngine() : nullptr;
    if (engine == nullptr || FFailed)
        return true;
    switch (FOperation) {
    case tmlotAddLayer:
        engine->removeMapsOfLayer(FLayerId);
        return true;
    case tmlotRemoveLayer:
        // The maps were dropped, so they are made again before the stored cells can go back into
        // them.
        engine->addTileMapsForLayer(FLayerId);
        return restoreMapData();
    case tmlotDuplicateLayer:
        engine->removeMapsOfLayer(FDuplicateLayerId);
        return true;
    case tmlotCompleteBackup:
        return restoreMapData();
    case tmlotTurnToSingleMapLayer: {
        TTileMapLayer *maps = engine->getTileMapsOfLayer(FLayerId);
        // The per-frame maps must be back before the copy is, because it holds one snapshot per
        // map number. If they cannot be made, undo answers false before the copy is touched.
        if (maps != nullptr && !maps->turnIntoMultipleMaps())
            return false;
        return restoreMapData();
    }
    case tmlotTurnToMultiMapLayer: {
        TTileMapLayer *maps = engine->getTileMapsOfLayer(FLayerId);
        // A layer without maps has nothing to merge and counts as undone.
        if (maps == nullptr)
            return true;
        if (!storeMapData())
            return false;
        maps->turnIntoSingleMap(FMapIndex);
        return restoreMapData();
    }
    }
    return true;
}

// Each execute... sets FFailed afresh, so the answer describes this run and not the first one. The
// stored ids are passed by reference and assigned to themselves there, which QString allows.
bool TTileMapLayerOperation::redo()
{
    switch (FOperation) {
    case tmlotAddLayer:
        executeAddLayer(FLayerId);
        break;
    case tmlotRemoveLayer:
        executeRemoveLayer(FLayerId);
        break;
    case tmlotDuplicateLayer:
        executeDuplicaterLayer(FLayerId, FDuplicateLayerId);
        break;
    case tmlotCompleteBackup:
        executeCompleteBackup(FLayerId);
        break;
    case tmlotTurnToSingleMapLayer:
        executeTurnToSingleMapLayer(FLayerId, FMapIndex);
        break;
    case tmlotTurnToMultiMapLayer:
        executeTurnToMultiMapLayer(FLayerId);
        break;
    }
    return !FFailed;
}

// ---------------------------------------------------------------------------------------------
// The hooks of the layers below

namespace {

// The record knows the project's history but is not appended to it; the hook functions hand it to
// their caller, who then owns it.
std::unique_ptr<TTileMapLayerOperation> newLayerOperation(TProject &project)
{
    return std::make_unique<TTileMapLayerOperation>(project.operationHistory(), QString());
}

// Adapter that makes a fresh record per call. Null tells the caller that the maps could not be
// made or kept and that there is no record to store; executeRemoveLayer is the exception.
class TEngineLayerOperations final : public ITileMapLayerOperations {
public:
    std::unique_ptr<TProcessedOperation> executeAddLayer(TProject &project, const QString &layerId) override
    {
        auto operation = newLayerOperation(project);
        if (!operation->executeAddLayer(layerId)->redoable())
            return nullptr;
        return operation;
    }
    // A failed copy does not give null here: the maps are then still in place and the undo of the
    // returned record does nothing, so a restored layer finds the maps it had.
    std::unique_ptr<TProcessedOperation> executeRemoveLayer(TProject &project, const QString &layerId) override
    {
        auto operation = newLayerOperation(project);
        operation->executeRemoveLayer(layerId);
        return operation;
    }
    std::unique_ptr<TProcessedOperation> executeTurnToMultiMapLayer(TProject &project, const QString &layerId) override
    {
        auto operation = newLayerOperation(project);
        if (!operation->executeTurnToMultiMapLayer(layerId)->redoable())
            return nullptr;
        return operation;
    }
    std::unique_ptr<TProcessedOperation> executeTurnToSingleMapLayer(TProject &project, const QString &layerId,
                                                                    int32_t mapIdxToCopy) override
    {
        auto operation = newLayerOperation(project);
        if (!operation->executeTurnToSingleMapLayer(layerId, mapIdxToCopy)->redoable())
            return nullptr;
        return operation;
    }
};

TEngineLayerOperations &engineLayerOperations()
{
    static TEngineLayerOperations operations;
    return operations;
}

std::unique_ptr<TProcessedOperation> duplicateLayerMaps(TProject &project, const QString &sourceLayerId,
                                                        const QString &duplicateLayerId)
{
    auto operation = newLayerOperation(project);
    if (!operation->executeDuplicaterLayer(sourceLayerId, duplicateLayerId)->redoable())
        return nullptr;
    return operation;
}

// Keeps the order of the maps in step with the frames. A project without an engine or a layer
// without maps is left alone.
void moveLayerMaps(TProject &project, const QString &layerId, const TItemMovement &movement, bool reverse)
{
    TTileMapEngine *engine = project.tileMapEngine();
    // An empty id would mean the active layer to the engine; here it means no layer.
    TTileMapLayer *maps = engine != nullptr && !layerId.isEmpty() ? engine->getTileMapsOfLayer(layerId) : nullptr;
    if (maps != nullptr)
        maps->moveMaps(movement, reverse);
}

// Brings maps and tiles in line with scrolled pixels and answers the record of it. Null means
// there is nothing to keep, so the scroll's own undo stays in use.
std::unique_ptr<TProcessedOperation> updateScrolledTiles(TProject &project, const TRectangle &area,
                                                         const QStringList &layerIds,
                                                         const std::vector<int32_t> &frameIndexes)
{
    TTileMapEngine *engine = project.tileMapEngine();
    if (engine == nullptr || !engine->syncModeEnabled())
        return nullptr;
    std::unique_ptr<TTileEngineOperation> operation =
        TTileMappingUtils::updateFromCanvasChanges(project, area, layerIds, frameIndexes);
    // An empty record would replace the scroll's own undo and leave the pixels scrolled.
    if (operation == nullptr ||
        ((operation->tileMapModificationRecorder() == nullptr || operation->tileMapModificationRecorder()->isEmpty()) &&
         (operation->tileLibraryModificationRecorder() == nullptr ||
          operation->tileLibraryModificationRecorder()->isEmpty())))
        return nullptr;
    // At least one of the two recorders holds something here: changed cells alone or changed tiles
    // alone are enough.
    return operation;
}

// Sets what the display refreshes for each class of tile operation. unregisterTileMapLayerHooks
// lists the same order constants, so a row added here needs its constant there too.
void registerUiRows()
{
    using TConnector = TProcessedOperationUiConnector;
    TConnector::registerClassification(
        TConnector::orderTileMapOperation, operationClass<TTileMapOperation>(),
        [](TConnector &connector, TProcessedOperation &operation) {
            // The cast relies on this row being registered for exactly this class. Unlike the rows
            // below, the operation knows its area and frame, so the refresh can be limited to
            // them.
            auto &mapOperation = static_cast<TTileMapOperation &>(operation);
            connector.joinArea(mapOperation.pixelArea());
            connector.setLatestModifiedFrameIndex(mapOperation.frameNumber());
        });
    TConnector::registerClassification(TConnector::orderTileMapLayerOperation,
                                       operationClass<TTileMapLayerOperation>(),
                                       [](TConnector &connector, TProcessedOperation &) {
                                           connector.addUiUpdateElements({ueActiveFramePixelDisplay, ueLayers});
                                       });
    TConnector::registerClassification(TConnector::orderClearTileMapsOperation,
                                       operationClass<TClearTileMapsOperation>(),
                                       [](TConnector &connector, TProcessedOperation &) {
                                           connector.addUiUpdateElements({ueActiveFramePixelDisplay});
                                       });
    TConnector::registerClassification(
        TConnector::orderTileEngineOperation, operationClass<TTileEngineOperation>(),
        [](TConnector &connector, TProcessedOperation &) {
            connector.addUiUpdateElements({ueActiveFramePixelDisplay, ueTileMappingEditOptions, ueTileLibrary});
        });
}

} // namespace

void registerTileMapLayerHooks()
{
    setTileMapLayerOperations(&engineLayerOperations());
    TDuplicateLayersOperation::setTileMapLayerDuplicator(duplicateLayerMaps);
    registerFrameSequenceTileMapHooks(TFrameSequenceTileMapHooks{moveLayerMaps, updateScrolledTiles});
    registerUiRows();
    setUpdateBrushTileIndexHook(TTileMappingUtils::updateBrushTileIndex);
}

// The operations object is cleared only while it is still the one set above; the other slots are
// emptied without such a check.
void unregisterTileMapLayerHooks()
{
    if (tileMapLayerOperations() == &engineLayerOperations())
        setTileMapLayerOperations(nullptr);
    TDuplicateLayersOperation::setTileMapLayerDuplicator({});
    registerFrameSequenceTileMapHooks({});
    for (int32_t order : {TProcessedOperationUiConnector::orderTileMapOperation,
                          TProcessedOperationUiConnector::orderTileMapLayerOperation,
                          TProcessedOperationUiConnector::orderClearTileMapsOperation,
                          TProcessedOperationUiConnector::orderTileEngineOperation})
        TProcessedOperationUiConnector::unregisterClassification(order);
    setUpdateBrushTileIndexHook({});
}
