#pragma once

#include "history/ProcessedOperation.h"
#include "project/ProjectLayer.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class TAppEventQueue;
class TLayerStructureChangeOperation;
class TProject;

// What a tile-map project's engine does to the maps of a layer when the layer itself is added,
// removed or turned between image and animation. The engine sits above the history and installs
// this at start-up; while none is installed a project has no maps to keep in step and the steps
// are skipped. Each call makes the change and answers the operation that undoes it (null when
// nothing was recorded); the caller appends it.
class ITileMapLayerOperations {
public:
    virtual ~ITileMapLayerOperations() = default;

    // Null, nothing changed, when the layer's maps cannot be made.
    virtual std::unique_ptr<TProcessedOperation> executeAddLayer(TProject &project, const QString &layerId) = 0;
    virtual std::unique_ptr<TProcessedOperation> executeRemoveLayer(TProject &project, const QString &layerId) = 0;
    virtual std::unique_ptr<TProcessedOperation> executeTurnToMultiMapLayer(TProject &project,
                                                                           const QString &layerId) = 0;
    virtual std::unique_ptr<TProcessedOperation> executeTurnToSingleMapLayer(TProject &project,
                                                                            const QString &layerId,
                                                                            int32_t mapIdxToCopy) = 0;
};

// The installed tile-map layer operations (borrowed; null when none is installed).
ITileMapLayerOperations *tileMapLayerOperations();
// Installs them (null removes them); the caller keeps ownership and removes them before freeing.
void setTileMapLayerOperations(ITileMapLayerOperations *operations);

// Adds one layer, or one group that takes the selected layers in, as an undoable step. A new
// layer is empty, so only the structure before the addition is kept (in memory); undo restores
// it, which drops the added layer. Every redo gives the layer the id of the first one, so later
// steps in the history still find it.
class TAddLayerOperation : public TProcessedOperation {
public:
    using TLayerType = TProjectLayer::TLayerType;

    TAddLayerOperation(TOperationHistory *operationHistory, const QString &caption);
    ~TAddLayerOperation() override;

    // Creates the operation on the project's history, notes the type, the selected layers (any
    // type) and the grouping flag, and adds the layer. Null when nothing was added: a group
    // without any selected layer, or a layer that could not be made. The caller appends it.
    static std::unique_ptr<TAddLayerOperation> execute(TProject &project, TLayerType layerType, bool forceGrouping);

    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    // Empty until the first redo.
    const QString &layerId() const { return FLayerId; }
    TLayerType layerType() const { return FLayerType; }
    const QStringList &selectedLayerIds() const { return FSelectedLayerIds; }

private:
    // Inserts the group and moves its members in; null when there is nothing to group.
    TProjectLayer *insertGroup();
    void takeLayerId(TProjectLayer &layer);

    TProject *FProject; // not owned
    TLayerType FLayerType = TProjectLayer::ltMultiFrame;
    QString FLayerId;
    QStringList FSelectedLayerIds;
    bool FForceGrouping = false;
    std::unique_ptr<TLayerStructureChangeOperation> FLayerStructureChangeOperation;
    std::unique_ptr<TProcessedOperation> FTileMapLayerOperation;
};
