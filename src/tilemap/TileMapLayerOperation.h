#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "history/ProcessedOperation.h"

class TProject;

enum TTileMapLayerOperationType : uint8_t {
    tmlotAddLayer,
    tmlotRemoveLayer,
    tmlotDuplicateLayer,
    tmlotCompleteBackup,
    tmlotTurnToSingleMapLayer,
    tmlotTurnToMultiMapLayer
};

// Keeps a layer's tile maps in step with a change of the layer itself (added, removed,
// duplicated, turned between one map for all frames and one per frame) and takes it back. The
// layer commands and layer undo records make one, call one execute... on it and keep it as a
// child of their own record.
class TTileMapLayerOperation : public TProcessedOperation {
public:
    TTileMapLayerOperation(TOperationHistory *operationHistory, const QString &caption);
    ~TTileMapLayerOperation() override;

    // Each performs the change and answers the operation itself.
    // Makes the layer's maps unless it has some already.
    TTileMapLayerOperation *executeAddLayer(const QString &layerId);
    // Keeps a copy of the layer's maps, then drops them.
    TTileMapLayerOperation *executeRemoveLayer(const QString &layerId);
    TTileMapLayerOperation *executeDuplicaterLayer(const QString &sourceLayerId, const QString &duplicateLayerId);
    // Keeps a copy of the layer's maps only.
    TTileMapLayerOperation *executeCompleteBackup(const QString &layerId);
    // Keeps a copy of the maps, then shares map mapIdxToCopy (from 1) among all frames.
    TTileMapLayerOperation *executeTurnToSingleMapLayer(const QString &layerId, int32_t mapIdxToCopy);
    TTileMapLayerOperation *executeTurnToMultiMapLayer(const QString &layerId);

    bool undo() override;
    // Runs the execute... of the stored type again; a removal or switch to single map takes a
    // fresh copy of the maps as they are now.
    bool redo() override;

    // False when the last execute... could not make or keep the maps and so changed nothing.
    bool redoable() const { return !FFailed; }
    TTileMapLayerOperationType operationType() const { return FOperation; }
    const QString &layerId() const { return FLayerId; }
    const QString &duplicateLayerId() const { return FDuplicateLayerId; }
    int32_t mapIndex() const { return FMapIndex; }
    // Null until a copy of the maps was taken.
    TCombinedOperation *mapDataStorageOperation() const { return FMapDataStorageOperation.get(); }

private:
    // False when a map's cells could not be kept (reported by the snapshot).
    bool storeMapData();
    bool restoreMapData();

    TProject *FProject;
    QString FLayerId;
    QString FDuplicateLayerId;
    int32_t FMapIndex = 0;
    TTileMapLayerOperationType FOperation = tmlotAddLayer;
    std::unique_ptr<TCombinedOperation> FMapDataStorageOperation;
    // The last execute... could not keep the maps and so changed nothing.
    bool FFailed = false;
};

// Fills the layer hooks of the history (add, remove, duplicate, type toggle, the frame order and
// scroll steps), the undo refresh rows of the tile operations and the brush-tile hook. Registering
// twice replaces; unregistering empties them.
void registerTileMapLayerHooks();
void unregisterTileMapLayerHooks();
