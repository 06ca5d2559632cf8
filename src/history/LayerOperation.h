#pragma once

#include "core/PlaneTypes.h"
#include "history/ProcessedOperation.h"
#include "project/ProjectLayer.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TFramePlanes;
class TProjectLayerStack;

// --- layer structure -------------------------------------------------------------------------------

// One layer's place in the structure: ids and display flags.
struct TLayerStructureElement {
    QString layerId;
    QString parentId;
    bool opened = false;
    bool visible = false;
    bool locked = false;
    bool selected = false;

    bool equals(const TLayerStructureElement &other) const;
};

using TLayerStructureElementList = std::vector<TLayerStructureElement>;

// Remembers the order, nesting and display flags of all layers (by id, since undo and redo free
// and re-create layer objects). Create, store, change the structure, then append; a move that
// ended where it began leaves a record that isEmpty and should be dropped instead.
class TLayerStructureChangeOperation : public TProcessedOperation {
public:
    TLayerStructureChangeOperation(TOperationHistory *operationHistory, const QString &caption);

    // Only the first call captures the structure and the active layer.
    void store();
    // False when nothing was stored; otherwise whether the structure is still the stored one.
    bool isEmpty() const;

    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    static TLayerStructureElementList captureStructure(const TProjectLayerStack &layerStack);
    // Orders, nests and flags the layers as listed; layers the list does not name are freed.
    static void applyStructure(TProjectLayerStack &layerStack, const TLayerStructureElementList &structure);

private:
    TProject *FProject; // not owned
    QString FUndoActiveLayerId;
    std::unique_ptr<TLayerStructureElementList> FUndoData;
    TLayerStructureElementList FRedoData;
    QString FRedoActiveLayerId;
};

// --- layer backups ---------------------------------------------------------------------------------

enum TLayerOperationType : uint8_t {
    lotRemoveLayer,
    lotChangeSettings,
    lotCompleteBackup,
    lotTurnToImageLayer,
    lotTurnToAnimationLayer
};

// The backup of one layer. Freeing it deletes its frame files.
class TLayerData {
public:
    TLayerData() = default;
    ~TLayerData();
    TLayerData(const TLayerData &) = delete;
    TLayerData &operator=(const TLayerData &) = delete;

    // The files holding the frames, one per plane; absent when no frames were backed up.
    std::unique_ptr<QStringList> layerContentsFiles;
    QString layerId;
    // The layer directly below at backup time; empty for the bottom layer.
    QString nextLayerId;
    QString parentLayerId;
    // A detached copy of the settings, id and type included; absent when settings were not kept.
    std::unique_ptr<TProjectLayer> layerEntry;
    // Tells the files of one operation's records apart.
    QString fileSeparationId;
    // The planes the frame files hold.
    TPlaneTypeSet planeTypes;
};

using TLayerDataList = std::vector<std::unique_ptr<TLayerData>>;

// Backs up chosen layers (settings, and frames through the frame store) to undo their removal, a
// change of their settings or contents, or their turning between single image and animation.
//
// A backup that cannot be written is reported at once and store (or execute...) answers failure,
// so the caller does not make the change. An undo or redo that cannot read its files reports it,
// answers false and leaves the project as it was: every file is read before the stack changes.
class TLayerOperation : public TProcessedOperation {
public:
    using TLayerList = TProjectLayer::TLayerList;

    TLayerOperation(TOperationHistory *operationHistory, const QString &caption, const TLayerList &layers,
                    TLayerOperationType operationType);
    TLayerOperation(TOperationHistory *operationHistory, const QString &caption, TProjectLayer *layer,
                    TLayerOperationType operationType);
    ~TLayerOperation() override;

    // Takes the backup before the change (only once). False, with the error reported, when the
    // backup cannot be written: then the change must not be made.
    [[nodiscard]] bool store();
    // Backs the layers' frames up (first call only), then turns them into single images keeping
    // frame frameIndex. Answers this operation, or null (error reported, nothing changed) when
    // the backup cannot be written.
    TLayerOperation *executeTurnToImageLayer(int32_t frameIndex);
    // Likewise, turning them into animation layers.
    TLayerOperation *executeTurnToAnimationLayer();

    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    TLayerOperationType operationType() const { return FOperationType; }
    const QStringList &layerIds() const { return *FLayerIds; }
    int32_t frameIndex() const { return FFrameIndex; }

private:
    // Appends a record per listed layer to list; false (error reported, list unchanged) when a
    // frame file cannot be written.
    bool backupLayers(TLayerDataList &list, bool withSettings, bool withFrames, const QString &separationSuffix);
    // Every file read first; false (error reported, project unchanged) when one cannot be read.
    bool restoreLayers(const TLayerDataList &list, bool withFrames);
    QString baseNameOf(const TLayerData &record) const;
    // Turning into animations is all or none: false without the memory for every frame.
    bool turnLayers(bool toImage, int32_t frameIndex);

    TProject *FProject; // not owned
    TLayerOperationType FOperationType;
    std::unique_ptr<QStringList> FLayerIds;
    int32_t FFrameIndex = 0;
    std::unique_ptr<TLayerDataList> FUndoLayerData;
    std::unique_ptr<TLayerDataList> FRedoLayerData;
    std::unique_ptr<TLayerStructureChangeOperation> FLayerStructureChangeOperation;
};

// --- duplicating layers ----------------------------------------------------------------------------

// Duplicates the selected layers (groups with their members) and removes the duplicates again.
class TDuplicateLayersOperation : public TProcessedOperation {
public:
    TDuplicateLayersOperation(TOperationHistory *operationHistory, const QString &caption);
    ~TDuplicateLayersOperation() override;

    // A new operation in the project's history duplicating the selected layers, already run
    // once; the caller appends it. Null, nothing changed, when a duplicate or its tile maps could
    // not be made.
    static std::unique_ptr<TDuplicateLayersOperation> execute(TProject &project);

    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    const QStringList &layerIdsToDuplicate() const { return FLayerIdsToDuplicate; }
    // Null until the first run made duplicates.
    const QStringList *createdLayerIds() const { return FCreatedLayerIds.get(); }

    // The tile-map engine's duplication of a map layer (source id, duplicate id), installed by
    // the tile-map code; without one the map layer step is skipped. It answers the operation that
    // takes the duplicate's maps away again (null, nothing made, when the maps cannot be made).
    using TTileMapLayerDuplicator = std::function<std::unique_ptr<TProcessedOperation>(
        TProject &project, const QString &sourceLayerId, const QString &duplicateLayerId)>;
    static void setTileMapLayerDuplicator(TTileMapLayerDuplicator duplicator);
    static const TTileMapLayerDuplicator &tileMapLayerDuplicator();

private:
    // Undoes what a run that failed half-way made.
    void takeBackPartialRun(bool firstRun);

    TProject *FProject; // not owned
    QStringList FLayerIdsToDuplicate;
    std::unique_ptr<QStringList> FCreatedLayerIds;
    std::unique_ptr<TLayerStructureChangeOperation> FStructureOperation;
    // The duplicates' map steps of the last run, in run order.
    TOwnedOperationList FTileMapLayerOperations;
};
