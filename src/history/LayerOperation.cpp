/*
 * Keeps the undo and redo steps for changes to the layer stack: order and flags, settings and
 * frame contents, turning layers between image and animation, and duplicating them. Each step
 * notes the state before the change, and the way forward is either a second snapshot or the action
 * run again. Layers are remembered by id, because undo and redo remove and re-create the layer
 * objects. Frame contents go to files through the frame planes store, and these files live as long
 * as the records that name them. Removing and duplicating combine their own work with a structure
 * step, which must run once the right set of layers is in place.
 */
#include "history/LayerOperation.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "history/FramePlanesStore.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/LayerUtils.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

#include <QFile>

#include <algorithm>
#include <map>
#include <vector>
#include <new>

namespace {

constexpr TFrameContainerType planeOrder[] = {fctIndexedColor, fctAlpha};
// The stack holds fewer layers than this; duplicating that would reach it is refused.
constexpr int32_t maxLayerCount = 256;

void reportError(const QString &message)
{
    messageDlg(message, mtError, TMsgDlgButtons{mbOK});
}

void dispatchUiUpdate(TAppEventQueue &queue, TUiUpdateElementsSet elements)
{
    TUiUpdateEvent event(elements);
    queue.process(event);
}

// Copies the frames read from a backup over the layer's frames; the frames' backup tables are
// their working state and stay.
void copyBackupFrames(const TFramePlanes &source, TFramePlanes &target)
{
    // Handles the planes that both sides hold and the frames up to the smaller count. With 5
    // frames in the backup and 3 in the layer, frames 1 to 3 are copied; frames the backup lacks
    // keep their contents.
    for (TFrameContainerType type : planeOrder) {
        if (!source.contains(type) || !target.contains(type))
            continue;
        const int32_t count = std::min(source.frameCount(), target.frameCount());
        for (int32_t i = 1; i <= count; ++i) {
            TFrame *to = target.getFrame(type, i);
            const TFrame *from = source.getFrame(type, i);
            if (!to || !from)
                continue;
            // Held by value across the assignment, so that the target's own backup table survives
            // whatever the assignment copies.
            const TRGBTable8 backupTable = *to->getBackupRgbTablePtr();
            to->assign(*from);
            *to->getBackupRgbTablePtr() = backupTable;
        }
    }
}

// A type change that keeps every frame: animation to single image would drop all but frame 1,
// and to or from a group would drop or lack the frames.
bool isLosslessTypeChange(TProjectLayer::TLayerType from, TProjectLayer::TLayerType to)
{
    return from == TProjectLayer::ltSingleFrame && to == TProjectLayer::ltMultiFrame;
}

} // namespace

// --- layer structure -------------------------------------------------------------------------------

bool TLayerStructureElement::equals(const TLayerStructureElement &other) const
{
    return layerId == other.layerId && parentId == other.parentId && opened == other.opened &&
           visible == other.visible && locked == other.locked && selected == other.selected;
}

TLayerStructureChangeOperation::TLayerStructureChangeOperation(TOperationHistory *operationHistory,
                                                               const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

// The position in the list records the stack order, so no index is stored with the elements.
TLayerStructureElementList TLayerStructureChangeOperation::captureStructure(const TProjectLayerStack &layerStack)
{
    TLayerStructureElementList result;
    result.reserve(size_t(layerStack.count()));
    for (int32_t i = 0; i < layerStack.count(); ++i) {
        const TProjectLayer *layer = layerStack.layerAt(i);
        result.push_back({layer->id(), layer->parentId(), layer->isOpened(), layer->isVisible(), layer->isLocked(),
                          layer->isSelected()});
    }
    return result;
}

// Finds the layers by id and rebuilds the order from the list. An element whose layer is gone is
// passed over, and a layer the list does not name is left out of the new order. Callers therefore
// remove or re-create layers first, so that the stack matches the structure.
void TLayerStructureChangeOperation::applyStructure(TProjectLayerStack &layerStack,
                                                    const TLayerStructureElementList &structure)
{
    const THashMap<QString, TProjectLayer *> idMap = TLayerListUtils::getIdMap(
        layerStack.getLayers(flsAll, {}, {}));
    TProjectLayer::TLayerList order;
    order.reserve(structure.size());
    for (const TLayerStructureElement &element : structure) {
        TProjectLayer *layer = idMap.getValue(element.layerId);
        if (!layer)
            continue;
        order.push_back(layer);
        layer->setParentId(element.parentId);
        layer->setOpened(element.opened);
        layer->setVisible(element.visible);
        layer->setLocked(element.locked);
        layer->setIsSelected(element.selected);
    }
    // The new order goes in first, and then the stack gathers its selection from the flags that
    // the loop has just set on the layers.
    layerStack.setLayers(order);
    layerStack.readSelectionStatesFromLayers();
}

void TLayerStructureChangeOperation::store()
{
    // Only the first call takes a snapshot; later ones keep it, so the oldest state is the one
    // undo returns to.
    if (FUndoData || !FProject)
        return;
    const TProjectLayerStack &stack = FProject->getLayerStack();
    FUndoData = std::make_unique<TLayerStructureElementList>(captureStructure(stack));
    FUndoActiveLayerId = stack.getActiveLayer() ? stack.getActiveLayer()->id() : QString();
}

// True when the stack looks exactly as it did at store. Elements are compared place by place, so
// swapping two layers counts as a change, but a different active layer alone does not. Without a
// snapshot nothing can be compared, and the step counts as not empty.
bool TLayerStructureChangeOperation::isEmpty() const
{
    if (!FUndoData || !FProject)
        return false;
    const TLayerStructureElementList now = captureStructure(FProject->getLayerStack());
    if (now.size() != FUndoData->size())
        return false;
    for (size_t i = 0; i < now.size(); ++i)
        if (!now[i].equals((*FUndoData)[i]))
            return false;
    return true;
}

bool TLayerStructureChangeOperation::undo()
{
    if (!FUndoData || !FProject)
        return true;
    TProjectLayerStack &stack = FProject->getLayerStack();
    // Taken again on each undo, before anything is changed. Redo relies on this, as these fields
    // are filled nowhere else, so an undo must have come first.
    FRedoData = captureStructure(stack);
    FRedoActiveLayerId = stack.getActiveLayer() ? stack.getActiveLayer()->id() : QString();
    // When the layer that was active is no longer there, the active layer is left as it is.
    if (TProjectLayer *active = stack.getLayerById(FUndoActiveLayerId))
        stack.setActiveLayer(active, false);
    applyStructure(stack, *FUndoData);
    return true;
}

bool TLayerStructureChangeOperation::redo()
{
    if (!FUndoData || !FProject)
        return true;
    TProjectLayerStack &stack = FProject->getLayerStack();
    applyStructure(stack, FRedoData);
    if (TProjectLayer *active = stack.getLayerById(FRedoActiveLayerId))
        stack.setActiveLayer(active, false);
    return true;
}

void TLayerStructureChangeOperation::applyEvents(TAppEventQueue &queue, bool)
{
    dispatchUiUpdate(queue, TUiUpdateElementsSet{ueLayers});
}

// --- layer backups ---------------------------------------------------------------------------------

TLayerData::~TLayerData()
{
    // The record owns its backup files and deletes them when it goes. Dropping a list of records
    // is therefore enough to clean up after a failed or discarded step.
    if (layerContentsFiles)
        for (const QString &fileName : *layerContentsFiles)
            QFile::remove(fileName);
}

// The ids are taken at construction, so the operation still knows its layers after they have been
// removed from the stack.
TLayerOperation::TLayerOperation(TOperationHistory *operationHistory, const QString &caption,
                                 const TLayerList &layers, TLayerOperationType operationType)
    : TProcessedOperation(operationHistory, caption), FProject(getProject()), FOperationType(operationType),
      FLayerIds(std::make_unique<QStringList>(TLayerListUtils::getIds(layers)))
{
}

TLayerOperation::TLayerOperation(TOperationHistory *operationHistory, const QString &caption, TProjectLayer *layer,
                                 TLayerOperationType operationType)
    : TProcessedOperation(operationHistory, caption), FProject(getProject()), FOperationType(operationType),
      FLayerIds(std::make_unique<QStringList>())
{
    // Without a layer the id list stays empty, and the step then has nothing to work on.
    if (layer)
        FLayerIds->append(layer->id());
}

TLayerOperation::~TLayerOperation() = default;

// Backup and restore both build the file name here, so a record finds its files as long as its
// separation id is unchanged. The suffix in that id keeps the undo and redo files of one layer
// apart.
QString TLayerOperation::baseNameOf(const TLayerData &record) const
{
    return FDataFileName + record.fileSeparationId;
}

// Makes one record per layer that still exists, with settings, frames or both. Records reach the
// caller's list only after all of them succeeded, so a failure leaves the list as it was. Ids
// without a layer are passed over and do not count as a failure.
bool TLayerOperation::backupLayers(TLayerDataList &list, bool withSettings, bool withFrames,
                                   const QString &separationSuffix)
{
    if (!FProject)
        return false;
    const TProjectLayerStack &stack = FProject->getLayerStack();
    TLayerDataList made;
    for (const QString &id : *FLayerIds) {
        TProjectLayer *layer = stack.getLayerById(id);
        if (!layer)
            continue;
        auto record = std::make_unique<TLayerData>();
        record->layerId = id;
        record->parentLayerId = layer->parentId();
        // The parent and the next layer describe the place in the stack, so that restoreLayers can
        // insert a removed layer where it was.
        record->nextLayerId = stack.getNextLayerId(id, {});
        record->fileSeparationId = id + separationSuffix;
        TFramePlanes *planes = layer->framePlanes();
        // Groups and other layers without frames get a record without files, which restoreLayers
        // takes as nothing to load.
        if (withFrames && planes && planes->frameCount() > 0) {
            IFramePlanesStore *store = framePlanesStore();
            QStringList files;
            const QString error = store ? store->writePlanes(baseNameOf(*record), *planes, planes->enabledPlaneTypes(),
                                                             0, 0, files)
                                        : framePlanesStoreMissingError();
            if (!error.isEmpty()) {
                // The records made so far delete their files as they go.
                reportError(error);
                return false;
            }
            record->layerContentsFiles = std::make_unique<QStringList>(files);
            record->planeTypes = planes->enabledPlaneTypes();
        }
        if (withSettings) {
            // The settings are kept in a layer object of the same type with no owner. Its type
            // also tells restoreLayers what to re-create or change back to.
            record->layerEntry = std::make_unique<TProjectLayer>(nullptr, layer->layerType());
            record->layerEntry->assignSettings(*layer, true);
        }
        made.push_back(std::move(record));
    }
    for (auto &record : made)
        list.push_back(std::move(record));
    return true;
}

// Works in two phases: first all frame files are read into scratch planes, and then the layers are
// changed. Existing layers are updated in place; missing ones are re-created only when frames are
// restored and the record holds settings.
bool TLayerOperation::restoreLayers(const TLayerDataList &list, bool withFrames)
{
    if (!FProject)
        return false;
    TProjectLayerStack &stack = FProject->getLayerStack();

    // Every file is read before anything changes, so a missing or damaged one leaves the project
    // as it is.
    std::map<const TLayerData *, std::unique_ptr<TFramePlanes>> loaded;
    if (withFrames) {
        for (const auto &record : list) {
            if (!record->layerContentsFiles || record->layerContentsFiles->isEmpty())
                continue;
            IFramePlanesStore *store = framePlanesStore();
            if (!store) {
                reportError(framePlanesStoreMissingError());
                return false;
            }
            const TPlaneTypeSet planes = record->planeTypes;
            auto scratch = std::make_unique<TFramePlanes>(false);
            bool made = false;
            try {
                // The scratch planes take the stack's present size and frame count, not those from
                // the time of the backup. An exception during this large allocation is turned into
                // an ordinary refusal.
                made = scratch->setDimensions(planes, stack.width(), stack.height(), stack.frameCount());
            } catch (const std::exception &) {
                made = false;
            }
            if (!made) {
                reportError(getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible")));
                return false;
            }
            const QString error = store->readPlanes(baseNameOf(*record), *scratch, planes, 0);
            if (!error.isEmpty()) {
                reportError(error);
                return false;
            }
            // Keyed by the record's address, which holds because the list is not changed during
            // this call.
            loaded[record.get()] = std::move(scratch);
        }
    }

    // Last to first, so that a re-created layer finds its lower neighbour in place.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const TLayerData &record = **it;
        TProjectLayer *layer = stack.getLayerById(record.layerId);
        if (!layer && withFrames && record.layerEntry) {
            // With B and C removed and C next after B, going backwards brings C in first, so B can
            // be placed by it. This relies on the ids having been listed in stack order.
            layer = stack.insertLayer(stack.getLayerById(record.nextLayerId), record.layerEntry->layerType(), true);
            if (!layer) {
                reportError(getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible")));
                return false;
            }
        }
        if (!layer)
            continue;
        // A re-created layer gets its old id back, so that this step and others that refer to it
        // by id find it again.
        layer->setId(record.layerId);
        layer->setParentId(record.parentLayerId);
        if (record.layerEntry) {
            // The type comes back with the settings (a merge turns a single image into an
            // animation); without frames to restore only where no frame is lost by it.
            const TProjectLayer::TLayerType storedType = record.layerEntry->layerType();
            if (storedType != layer->layerType() &&
                (withFrames || isLosslessTypeChange(layer->layerType(), storedType))) {
                if (!layer->changeLayerType(storedType)) {
                    reportError(getTextValue(QStringLiteral("STRING_CONST.000D")));
                    return false;
                }
                // A layer that comes back from a type without frames has none yet.
                // copyBackupFrames works up to the smaller frame count and would copy nothing into
                // it, so the frames are made first.
                if (layer->framePlanes() && layer->framePlanes()->frameCount() == 0)
                    layer->framePlanes()->setDimensions(stack.enabledPlanes(), stack.width(), stack.height(),
                                                        stack.frameCount());
            }
            layer->assignSettings(*record.layerEntry, true);
        }
        // Settings are in place by now, and the pixels come last, into planes of the restored
        // type. Records without files have no entry here and leave the frames alone.
        const auto found = loaded.find(&record);
        if (found != loaded.end() && layer->framePlanes())
            copyBackupFrames(*found->second, *layer->framePlanes());
    }
    return true;
}

// Takes the backup that the operation type needs, and does so once. For the two turning types it
// sets an empty list, and since the execute methods back up frames only while there is no list,
// they have to run before this to get their records.
bool TLayerOperation::store()
{
    if (FUndoLayerData)
        return true;
    if (FOperationType == lotTurnToImageLayer || FOperationType == lotTurnToAnimationLayer) {
        FUndoLayerData = std::make_unique<TLayerDataList>();
        return true;
    }
    auto records = std::make_unique<TLayerDataList>();
    bool stored = false;
    switch (FOperationType) {
    case lotRemoveLayer: {
        // The structure is captured while the layers are still there. It is kept only if the
        // backup succeeded, so undo does not reorder a stack whose layers it could not bring back.
        auto structure = std::make_unique<TLayerStructureChangeOperation>(FOperationHistory, QString());
        structure->store();
        stored = backupLayers(*records, true, true, QString());
        if (stored)
            FLayerStructureChangeOperation = std::move(structure);
        break;
    }
    case lotChangeSettings:
        stored = backupLayers(*records, true, false, QString());
        break;
    case lotCompleteBackup:
        stored = backupLayers(*records, true, true, QString());
        break;
    default:
        break;
    }
    // After a failure no undo data is set, and undo then has nothing to restore.
    if (stored)
        FUndoLayerData = std::move(records);
    return stored;
}

// Turns all layers of the step one way or the other, leaving out groups and ids without a layer.
// Only the turn to animation can fail; it skips layers that are animations already, so taking back
// a partial run does not touch them.
bool TLayerOperation::turnLayers(bool toImage, int32_t frameIndex)
{
    if (!FProject)
        return true;
    TProjectLayerStack &stack = FProject->getLayerStack();
    std::vector<TProjectLayer *> turned;
    for (const QString &id : *FLayerIds) {
        TProjectLayer *layer = stack.getLayerById(id);
        if (!layer || layer->layerType() == TProjectLayer::ltGroup)
            continue;
        if (!toImage) {
            if (layer->layerType() == TProjectLayer::ltMultiFrame)
                continue;
            if (!layer->turnIntoAnimation()) {
                // All or none: the layers turned so far hold copies of their single image only.
                for (TProjectLayer *done : turned)
                    done->turnIntoSingleImage(1);
                return false;
            }
            turned.push_back(layer);
            continue;
        }
        // Frame 0 stands for the first frame; a frame past the end for the last.
        const int32_t count = layer->framePlanes() ? layer->framePlanes()->frameCount() : 0;
        // With 5 frames, index 0 gives 1 and index 9 gives 5. The inner maximum covers a layer
        // without frames, because std::clamp needs an upper bound that is not below the lower one.
        layer->turnIntoSingleImage(std::clamp(frameIndex, 1, std::max(count, 1)));
    }
    return true;
}

TLayerOperation *TLayerOperation::executeTurnToImageLayer(int32_t frameIndex)
{
    // Kept because redo has to pick the same frame, and so does undo when it turns the layers back
    // after a failed restore.
    FFrameIndex = frameIndex;
    if (!FUndoLayerData) {
        auto records = std::make_unique<TLayerDataList>();
        // Settings are left out, as undo changes the type back through turnLayers and needs just
        // the frames. If they cannot be saved, no layer is turned, since the dropped frames would
        // be lost.
        if (!backupLayers(*records, false, true, QString()))
            return nullptr;
        FUndoLayerData = std::move(records);
    }
    turnLayers(true, frameIndex);
    return this;
}

TLayerOperation *TLayerOperation::executeTurnToAnimationLayer()
{
    if (!FUndoLayerData) {
        auto records = std::make_unique<TLayerDataList>();
        if (!backupLayers(*records, false, true, QString()))
            return nullptr;
        FUndoLayerData = std::move(records);
    }
    // On failure turnLayers has already put back the layers it changed, so what remains is to
    // report it. The null result tells the caller that no step was made.
    if (!turnLayers(false, 0)) {
        reportError(getTextValue(QStringLiteral("STRING_CONST.000D")));
        return nullptr;
    }
    return this;
}

bool TLayerOperation::undo()
{
    if (!FProject)
        return false;
    switch (FOperationType) {
    case lotRemoveLayer:
        if (!FUndoLayerData)
            return true;
        // The layers must exist again before the structure step runs, because that step finds them
        // by id and passes over those it does not find.
        if (!restoreLayers(*FUndoLayerData, true))
            return false;
        if (FLayerStructureChangeOperation)
            FLayerStructureChangeOperation->undo();
        return true;
    case lotChangeSettings:
        if (!FUndoLayerData)
            return true;
        // The redo state is saved on the first undo and kept for later rounds. If it cannot be
        // saved, undo stops before changing anything.
        if (!FRedoLayerData) {
            auto records = std::make_unique<TLayerDataList>();
            if (!backupLayers(*records, true, false, QString()))
                return false;
            FRedoLayerData = std::move(records);
        }
        return restoreLayers(*FUndoLayerData, false);
    case lotCompleteBackup: {
        if (!FUndoLayerData)
            return true;
        std::unique_ptr<TLayerDataList> redoRecords;
        if (!FRedoLayerData) {
            // Files of their own: the undo records' files still hold the frames from before.
            redoRecords = std::make_unique<TLayerDataList>();
            if (!backupLayers(*redoRecords, true, true, QStringLiteral("-redo")))
                return false;
        }
        // When the undo files cannot be read the redo records go again (with their files), so
        // that a later undo takes them afresh from what the project then shows.
        if (!restoreLayers(*FUndoLayerData, true))
            return false;
        // Handed over only after the restore succeeded; until then the local pointer owns the
        // records, and an early return deletes them with their files.
        if (redoRecords)
            FRedoLayerData = std::move(redoRecords);
        return true;
    }
    case lotTurnToImageLayer: {
        if (!FUndoLayerData)
            return true;
        // The layers are animations again before their frames come back; should the files fail
        // to read, they are turned back, which the single image allows without loss.
        if (!turnLayers(false, 0)) {
            reportError(getTextValue(QStringLiteral("STRING_CONST.000D")));
            return false;
        }
        if (restoreLayers(*FUndoLayerData, true))
            return true;
        turnLayers(true, FFrameIndex);
        return false;
    }
    case lotTurnToAnimationLayer:
        // The animation was made from a single image, so turning back needs no files. The clamp in
        // turnLayers brings the stored index into the range of frames the layer has.
        turnLayers(true, FFrameIndex);
        return true;
    }
    return false;
}

// Removing and turning are simply carried out again, while settings and complete backups are
// restored from the records that undo saved. Without such records nothing was undone, and redo
// reports success without a change.
bool TLayerOperation::redo()
{
    if (!FProject)
        return false;
    TProjectLayerStack &stack = FProject->getLayerStack();
    switch (FOperationType) {
    case lotRemoveLayer:
        // Each layer is looked up again because undo may have re-created it as a new object. Ids
        // without a layer are passed over.
        for (const QString &id : *FLayerIds)
            if (TProjectLayer *layer = stack.getLayerById(id))
                stack.removeLayer(layer);
        return true;
    case lotChangeSettings:
        return !FRedoLayerData || restoreLayers(*FRedoLayerData, false);
    case lotCompleteBackup:
        return !FRedoLayerData || restoreLayers(*FRedoLayerData, true);
    case lotTurnToImageLayer:
        turnLayers(true, FFrameIndex);
        return true;
    case lotTurnToAnimationLayer:
        if (turnLayers(false, 0))
            return true;
        reportError(getTextValue(QStringLiteral("STRING_CONST.000D")));
        return false;
    }
    return false;
}

void TLayerOperation::applyEvents(TAppEventQueue &queue, bool)
{
    // Restored layers can change pixels, colour tables and selection at once, so all displays that
    // depend on these are refreshed, not just the layer list.
    dispatchUiUpdate(queue, TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueForegroundColorSelector,
                                                 ueBackgroundColorSelector, ueLayers, ueLayerSelection,
                                                 ueColorPalettes});
}

// --- duplicating layers ----------------------------------------------------------------------------

namespace {

TDuplicateLayersOperation::TTileMapLayerDuplicator &installedTileMapLayerDuplicator()
{
    // A local static is created on first use, so the duplicator can be installed from any start-up
    // code regardless of initialization order. It stays empty until then, and redo tests it before
    // calling it.
    static TDuplicateLayersOperation::TTileMapLayerDuplicator duplicator;
    return duplicator;
}

} // namespace

TDuplicateLayersOperation::TDuplicateLayersOperation(TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

TDuplicateLayersOperation::~TDuplicateLayersOperation() = default;

void TDuplicateLayersOperation::setTileMapLayerDuplicator(TTileMapLayerDuplicator duplicator)
{
    installedTileMapLayerDuplicator() = std::move(duplicator);
}

const TDuplicateLayersOperation::TTileMapLayerDuplicator &TDuplicateLayersOperation::tileMapLayerDuplicator()
{
    return installedTileMapLayerDuplicator();
}

std::unique_ptr<TDuplicateLayersOperation> TDuplicateLayersOperation::execute(TProject &project)
{
    auto operation = std::make_unique<TDuplicateLayersOperation>(project.operationHistory(), QString());
    // Without a history the operation cannot find the project; it is given directly.
    operation->FProject = &project;
    // The selection is read once, together with the layers inside selected groups. Later redos
    // work from these ids, whatever is selected by then.
    operation->FLayerIdsToDuplicate = project.getLayerStack().getLayerIds(
        flsSelected, {}, TProjectLayerStack::TFilterOptions{TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    // The first run is an ordinary redo, so doing and repeating share one path.
    if (!operation->redo())
        return nullptr;
    return operation;
}

bool TDuplicateLayersOperation::redo()
{
    if (!FProject)
        return false;
    TProjectLayerStack &stack = FProject->getLayerStack();
    const TProjectLayer::TLayerList sources = stack.getLayers(FLayerIdsToDuplicate);
    // With 250 layers, 5 more make 255 and are allowed, but 6 would make 256 and are refused. The
    // refusal returns true with nothing changed, and undo then has no created ids to act on.
    if (int64_t(stack.count()) + int64_t(sources.size()) >= maxLayerCount)
        return true;

    // Has to be asked before the first duplicate is made, since the stack no longer holds just one
    // layer after that.
    if (!FProject->isTileMappingEnabled() && stack.count() == 1 && stack.layerAt(0)->isIndexedColorTablesEqual())
        stack.setLayerColorPalettesEqual(true);

    // Captured before the first duplicate exists and kept for all later rounds, so undo returns to
    // the order, parents and selection from before the step.
    if (!FStructureOperation) {
        FStructureOperation = std::make_unique<TLayerStructureChangeOperation>(FOperationHistory, QString());
        FStructureOperation->store();
    }
    // The first run collects the ids of the new layers. Later runs give the same ids to the layers
    // they make, in the same order, so that steps further on in the history still find them.
    const bool firstRun = !FCreatedLayerIds;
    if (firstRun)
        FCreatedLayerIds = std::make_unique<QStringList>();

    FTileMapLayerOperations.clear();
    std::map<QString, QString> groupCopies;
    TProjectLayer *firstDuplicate = nullptr;
    int32_t made = 0;
    for (TProjectLayer *source : sources) {
        if (!source)
            continue;
        int32_t position = -1;
        TProjectLayer *duplicate = stack.duplicateLayer(source, position);
        if (!duplicate) {
            // All or none: the duplicates made so far go again.
            takeBackPartialRun(firstRun);
            return false;
        }
        if (firstRun)
            FCreatedLayerIds->append(duplicate->id());
        else if (made < FCreatedLayerIds->size())
            duplicate->setId(FCreatedLayerIds->at(made));
        ++made;
        if (!firstDuplicate)
            firstDuplicate = duplicate;

        // When the source's group was duplicated too, the duplicate moves into the copy of that
        // group, behind its last layer. The lookup works only if the group comes before its
        // members in the source list.
        const auto parentCopy = groupCopies.find(source->parentId());
        if (source->hasParent() && parentCopy != groupCopies.end()) {
            duplicate->setParentId(parentCopy->second);
            int32_t lastPosition = -1;
            TLayerListUtils::getLastLayerOfGroup(stack, parentCopy->second, lastPosition);
            if (lastPosition >= 0)
                TLayerListUtils::moveLayers(stack, TProjectLayer::TLayerList{duplicate}, lastPosition + 1,
                                            parentCopy->second);
        }
        // The selection mark moves from the source to its duplicate, which is why taking the step
        // back also has to restore the sources' marks.
        duplicate->setIsSelected(source->isSelected());
        source->setIsSelected(false);

        if (FProject->isTileMappingEnabled() && source->hasFrames() && tileMapLayerDuplicator()) {
            // Called after the final id has been set, so the copied maps belong to the id the
            // duplicate keeps. A null result is a failure and takes back the whole run.
            auto tileMaps = tileMapLayerDuplicator()(*FProject, source->id(), duplicate->id());
            if (!tileMaps) {
                takeBackPartialRun(firstRun);
                return false;
            }
            FTileMapLayerOperations.push_back(std::move(tileMaps));
        }

        // Entered after the group's own parent has been handled, so a group inside a duplicated
        // group moves into the outer copy first and then receives its own members.
        if (source->layerType() == TProjectLayer::ltGroup)
            groupCopies[source->id()] = duplicate->id();
    }
    // A single duplicate ends up active but with nothing selected. Several keep the marks moved in
    // the loop, which the stack now reads from the layers.
    if (sources.size() == 1)
        stack.selectNone();
    else
        stack.readSelectionStatesFromLayers();
    if (firstDuplicate)
        stack.setActiveLayer(firstDuplicate, false);
    return true;
}

void TDuplicateLayersOperation::takeBackPartialRun(bool firstRun)
{
    // The source layers' selection marks moved to the duplicates; the structure step puts them
    // back with the order.
    undo();
    // Dropping the partial id list makes the next attempt count as a first run again and collect a
    // full one. After a later run the list is complete and stays.
    if (firstRun)
        FCreatedLayerIds.reset();
}

bool TDuplicateLayersOperation::undo()
{
    // Without created ids no run has been completed or begun, so there is nothing to take back.
    if (!FProject || !FCreatedLayerIds)
        return true;
    // The duplicates' maps go first, last made first.
    for (auto it = FTileMapLayerOperations.rbegin(); it != FTileMapLayerOperations.rend(); ++it)
        (*it)->undo();
    // These steps are made anew by each redo, so the old ones are dropped once undone.
    FTileMapLayerOperations.clear();
    TProjectLayerStack &stack = FProject->getLayerStack();
    // The duplicates go before the structure is applied, because the stored structure names just
    // the layers from before. After a partial run, ids whose layer was not made yet are simply not
    // found.
    for (const QString &id : *FCreatedLayerIds)
        if (TProjectLayer *layer = stack.getLayerById(id))
            stack.removeLayer(layer);
    if (FStructureOperation)
        FStructureOperation->undo();
    return true;
}

void TDuplicateLayersOperation::applyEvents(TAppEventQueue &queue, bool)
{
    dispatchUiUpdate(queue, TUiUpdateElementsSet{ueLayers});
}
