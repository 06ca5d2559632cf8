#include "commands/LayerCommands.h"
#include "commands/CommandEvents.h"
#include "commands/LayerMerging.h"

#include <QScopeGuard>

#include <algorithm>
#include <new>

#include "commands/ProcessingUtil.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/Log.h"
#include "core/TextTable.h"
#include "history/AddLayerOperation.h"
#include "history/LayerOperation.h"
#include "history/OperationHistory.h"
#include "history/TakeBack.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

TLayerModificationEvent::TLayerModificationEvent(TProject *project, TProjectLayer *layerEntry,
                                                 TLayerModificationType modificationType)
    : FProject(project), FLayerEntry(layerEntry), FLayerId(layerEntry ? layerEntry->id() : QString()),
      FModificationType(modificationType)
{
}

namespace {

ILayerDialogOpener *installedLayerDialogOpener = nullptr;

using TLayerList = TProjectLayer::TLayerList;

// The selected layers with every member of a selected group, in stack order.
TLayerList selectedLayers(const TProjectLayerStack &stack)
{
    return stack.getLayers(flsSelected, {}, {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
}

bool contains(const TLayerList &layers, const TProjectLayer *layer)
{
    return std::find(layers.begin(), layers.end(), layer) != layers.end();
}

// The position right after the group and everything inside it.
int32_t positionAfterSubtree(const TProjectLayerStack &stack, const TProjectLayer *group)
{
    const TProjectLayer *last = group->getVeryLastChild();
    return stack.getLayerPosition(last ? last : group) + 1;
}

} // namespace

ILayerDialogOpener *layerDialogOpener()
{
    return installedLayerDialogOpener;
}

void setLayerDialogOpener(ILayerDialogOpener *opener)
{
    installedLayerDialogOpener = opener;
}

// --- adding, duplicating, deleting -----------------------------------------------------------

namespace {

int32_t layerCommandsProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

} // namespace

bool TLayerUtils::addLayerOrGroup(TProject &project, TLayerType layerType, bool forceGrouping)
{
    if (project.getLayerStack().count() >= maxLayerCount) {
        showCommandError("STRING_CONST.layers.error.tooMuchLayers");
        return false;
    }
    // A layer of many large frames takes a while to make: a job the user sees.
    const TProgressScope progress(layerCommandsProgressId());
    TOperationHistory *history = project.operationHistory();
    TProcessingUtil::cancelAnyTooling(&project, true, false, false);
    std::unique_ptr<TAddLayerOperation> operation = TAddLayerOperation::execute(project, layerType, forceGrouping);
    if (!operation) {
        // A group comes back empty-handed when there was nothing selected to put in it; a layer
        // when its frames or tile maps could not be made.
        history->closeCombinedOperation();
        showCommandError(layerType == TProjectLayer::ltGroup ? "STRING_CONST.layers.error.noLayerSelected"
                                                             : "STRING_CONST.000D");
        return false;
    }
    if (isAppEventQueueInitialized())
        operation->applyEvents(appEventQueue(), false);
    history->append(std::move(operation));
    // Anchoring a floating selection may have opened a combined operation: anchoring and the new
    // layer are then one undo step.
    history->closeCombinedOperation();
    return true;
}

bool TLayerUtils::addLayer(TProject &project, TLayerType layerType)
{
    return addLayerOrGroup(project, layerType, false);
}

bool TLayerUtils::groupSelectedLayers(TProject &project)
{
    return addLayerOrGroup(project, TProjectLayer::ltGroup, true);
}

bool TLayerUtils::duplicateSelectedLayers(TProject &project, bool openCombinedOperation)
{
    TProjectLayerStack &stack = project.getLayerStack();
    // The duplication itself refuses to reach the layer limit without saying so; refusing here
    // tells the user and keeps an empty step out of the history.
    const int32_t sources = stack.getLayerCount(flsSelected, {}, {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    if (sources == 0)
        return false;
    if (stack.count() + sources >= maxLayerCount) {
        showCommandError("STRING_CONST.layers.error.tooMuchLayers");
        return false;
    }
    const TProgressScope progress(layerCommandsProgressId());
    TOperationHistory *history = project.operationHistory();
    TProcessingUtil::cancelAnyTooling(&project, true, false, false);
    if (openCombinedOperation)
        history->openCombinedOperation();
    std::unique_ptr<TDuplicateLayersOperation> operation = TDuplicateLayersOperation::execute(project);
    // Null: a duplicate or its tile maps could not be made, and none was kept.
    const bool made = operation != nullptr;
    const bool duplicated = made && operation->createdLayerIds() && !operation->createdLayerIds()->isEmpty();
    if (made)
        history->append(std::move(operation));
    if (!openCombinedOperation)
        history->closeCombinedOperation();
    dispatchUiUpdate(layerChangeElements);
    if (!made)
        showCommandError("STRING_CONST.000D");
    return duplicated;
}

bool TLayerUtils::deleteSelectedLayers(TProject &project)
{
    TProjectLayerStack &stack = project.getLayerStack();
    TLayerList layers = selectedLayers(stack);
    if (layers.empty()) {
        showCommandError("STRING_CONST.layers.error.noLayerSelected");
        return false;
    }
    if (containsNonEmptyGroups(layers) &&
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.layers.warning.deletingNonEmptyGroups")), mtWarning,
                   TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return false;
    TLayerList all;
    for (const auto &layer : stack.layers())
        all.push_back(layer.get());
    if (!containsType(getDifference(all, layers), TProjectLayer::ltMultiFrame)) {
        showCommandError("STRING_CONST.layers.error.canNotRemoveLastAnimationLayer");
        return false;
    }

    TOperationHistory *history = project.operationHistory();
    TProcessingUtil::cancelAnyTooling(&project, true, false, false);
    {
        history->openCombinedOperation();
        // Closed on every way out; after a rollback there is nothing left to close.
        const auto bracketEnd = qScopeGuard([history] { history->closeCombinedOperation(); });
        // Anchoring a floating selection leaves the layers as they were, but take them afresh.
        layers = selectedLayers(stack);
        auto operation = std::make_unique<TLayerOperation>(history, QString(), layers, lotRemoveLayer);
        if (!operation->store()) {
            // The backup could not be written (reported): without it the layers are not removed,
            // and what the bracket holds already is taken back too.
            history->rollbackCombinedOperation();
            return false;
        }
        ITileMapLayerOperations *tileMaps = project.isTileMappingEnabled() ? tileMapLayerOperations() : nullptr;
        for (TProjectLayer *layer : layers) {
            if (tileMaps && layer->hasFrames())
                history->append(tileMaps->executeRemoveLayer(project, layer->id()));
            stack.removeLayer(layer);
        }
        history->append(std::move(operation));
    }
    dispatchUiUpdate(layerChangeElements);
    return true;
}

// --- dialogs ---------------------------------------------------------------------------------

bool TLayerUtils::editLayerSettings(TProject &project, TProjectLayer *layer)
{
    if (!layer) {
        showCommandError("STRING_CONST.layers.error.noLayerSelected");
        return false;
    }
    ILayerDialogOpener *opener = layerDialogOpener();
    TProjectLayer *active = project.getLayerStack().getActiveLayer();
    if (!opener || !active)
        return false;
    TProcessingUtil::cancelAnyTooling(&project, false, false, false);
    if (opener->showLayerSettingsDialog(project, *active) != mrOk)
        return false;
    dispatchUiUpdate(TUiUpdateElementsSet(layerChangeElements).exclude(ueLayers));
    dispatchCommandEvent(std::make_unique<TLayerModificationEvent>(&project, active, lmModified));
    return true;
}

bool TLayerUtils::editLayerEffects(TProject &project, TProjectLayer *layer)
{
    ILayerDialogOpener *opener = layerDialogOpener();
    if (!layer || !layer->supportsEffects() || !opener)
        return false;
    if (opener->showLayerEffectsDialog(project, *layer) != mrOk)
        return false;
    dispatchUiUpdate(TUiUpdateElementsSet(layerChangeElements).exclude(ueLayers));
    dispatchCommandEvent(std::make_unique<TLayerModificationEvent>(&project, layer, lmModified));
    return true;
}

// --- groups ----------------------------------------------------------------------------------

bool TLayerUtils::ungroupSelectedLayers(TProject &project)
{
    TProjectLayerStack &stack = project.getLayerStack();
    const TLayerList layers = selectedLayers(stack);
    if (std::none_of(layers.begin(), layers.end(), [](const TProjectLayer *l) { return l->hasParent(); }))
        return false;

    TOperationHistory *history = project.operationHistory();
    TProcessingUtil::cancelAnyTooling(&project, true, false, false);
    history->openCombinedOperation();
    // Closed on every way out; after a rollback there is nothing left to close.
    const auto bracketEnd = qScopeGuard([history] { history->closeCombinedOperation(); });
    auto structure = std::make_unique<TLayerStructureChangeOperation>(history, QString());
    structure->store();
    history->append(std::move(structure));

    // The new parent: one level up from the listed layers, groups taking their members along.
    TProjectLayer *newParent = nullptr;
    for (TProjectLayer *layer : layers) {
        if (!layer->hasParent())
            break;
        if (newParent && newParent->getGroupingLevel() < layer->getGroupingLevel() - 1)
            continue;
        newParent = layer->getParent();
        if (newParent && layer->layerType() != TProjectLayer::ltGroup)
            newParent = newParent->getParent();
        if (!newParent)
            break;
    }
    const QString newParentId = newParent ? newParent->id() : QString();

    // The anchor: the nearest layer from the first listed one upward that already sits under the
    // new parent; the top layer when none does.
    TProjectLayer *anchor = layers.front();
    if (anchor->parentId() != newParentId)
        for (TProjectLayer *previous = stack.getPreviousLayer(anchor); previous;
             previous = stack.getPreviousLayer(previous)) {
            anchor = previous;
            if (previous->parentId() == newParentId)
                break;
        }

    TLayerList groups;
    TLayerList others;
    for (TProjectLayer *layer : layers)
        (layer->layerType() == TProjectLayer::ltGroup ? groups : others).push_back(layer);
    if (!others.empty())
        moveLayers(stack, others, stack.getLayerPosition(anchor), newParentId);

    if (!groups.empty()) {
        auto removal = std::make_unique<TLayerOperation>(history, QString(), groups, lotRemoveLayer);
        if (!removal->store()) {
            // Without the groups' backup (reported) the whole ungrouping is taken back.
            history->rollbackCombinedOperation();
            return false;
        }
        for (TProjectLayer *group : groups)
            stack.removeLayer(group);
        history->append(std::move(removal));
    }
    resetGroupingLevels(others);
    stack.readSelectionStatesFromLayers();
    return true;
}

// --- merging ---------------------------------------------------------------------------------

void TLayerUtils::mergeDown(TProject &project, TProjectLayer *layer)
{
    TProjectLayerProcessing(project).mergeDown(layer);
}

void TLayerUtils::mergeSelected(TProject &project)
{
    TProjectLayerProcessing(project).mergeSelected();
}

void TLayerUtils::flattenLayersOnStackInteractive(TProject &project, TFrameLayerSelection layerSelection)
{
    TProjectLayerProcessing(project).mergeLayersOnStackInteractive(layerSelection);
}

// --- moving ----------------------------------------------------------------------------------

bool TLayerUtils::findMoveTarget(TProjectLayerStack &stack, TMoveDirection direction, const TLayerList &selected,
                                 int32_t &position, QString &parentId)
{
    if (selected.empty())
        return false;
    TProjectLayer *first = selected.front();
    TProjectLayer *last = selected.back();
    const int32_t firstPos = stack.getLayerPosition(first);
    const int32_t lastPos = stack.getLayerPosition(last);
    parentId.clear();

    switch (direction) {
    case mdUp: {
        if (firstPos <= 0)
            return false;
        if (first->isFirstLayerOfGroup()) {
            position = firstPos - 1;
            parentId = first->getParent()->parentId();
            return true;
        }
        TProjectLayer *q = findPreviousNonCollapsedLayer(stack, firstPos);
        if (!q) {
            position = 0;
            return true;
        }
        const int32_t qPos = stack.getLayerPosition(q);
        if (q->layerType() == TProjectLayer::ltGroup) {
            if (firstPos == qPos + 1) {
                parentId = q->id();
                const TLayerList &members = q->getChildren();
                if (!members.empty())
                    q = members.back();
            } else if (q->isParentOf(stack.layerAt(firstPos - 1))) {
                // Only collapsed layers of the group lie between it and the block: the block
                // becomes the group's first member instead of splitting the group from them.
                parentId = q->id();
            } else {
                parentId = q->parentId();
            }
            position = stack.getLayerPosition(q) + 1;
        } else {
            position = firstPos == qPos + 1 ? qPos : qPos + 1;
            parentId = q->parentId();
        }
        return true;
    }
    case mdDown: {
        if (lastPos >= stack.count() - 1)
            return false;
        if (last->isLastLayerOfGroup()) {
            position = lastPos + 1;
            parentId = last->getParent()->parentId();
            return true;
        }
        TProjectLayer *next = stack.layerAt(lastPos + 1);
        const int32_t nextPos = lastPos + 1;
        if (next->layerType() == TProjectLayer::ltGroup && next->isOpened()) {
            parentId = next->id();
            position = nextPos + 1;
        } else if (next->layerType() == TProjectLayer::ltGroup) {
            // A collapsed group is passed as a whole: its members must stay right after it.
            position = positionAfterSubtree(stack, next);
            parentId = next->parentId();
        } else {
            position = nextPos + 1;
            parentId = next->parentId();
        }
        return true;
    }
    case mdTop: {
        TProjectLayer *group = first->getParent();
        if (group && !first->isFirstLayerOfGroup()) {
            position = stack.getLayerPosition(group) + 1;
            parentId = group->id();
        } else if (group && group->getParent()) {
            TProjectLayer *outer = group->getParent();
            position = stack.getLayerPosition(outer) + 1;
            parentId = outer->id();
        } else {
            position = 0;
        }
        return true;
    }
    case mdBottom: {
        const TLayerList direct = stack.getLayers(flsSelected, {}, {});
        TProjectLayer *e = direct.empty() ? last : direct.back();
        TProjectLayer *p = nullptr;
        if (!e->hasParent()) {
            p = nullptr;
        } else if (e->isLastLayerOfGroup()) {
            p = e->getParent() ? e->getParent()->getParent() : nullptr;
            while (p) {
                const TLayerList &members = p->getChildren();
                if (!contains(selected, p) && (members.empty() || !contains(selected, members.back())))
                    break;
                p = p->getParent();
            }
        } else {
            p = first->getParent();
            if (p && first->parentId() != last->parentId())
                p = p->getParent();
        }
        if (p) {
            position = positionAfterSubtree(stack, p);
            parentId = p->id();
        } else {
            position = stack.count();
        }
        return true;
    }
    }
    return false;
}

bool TLayerUtils::moveSelection(TProject &project, TMoveDirection direction)
{
    TProjectLayerStack &stack = project.getLayerStack();
    TOperationHistory *history = project.operationHistory();
    auto structure = std::make_unique<TLayerStructureChangeOperation>(history, QString());
    structure->store();

    const TLayerList selected = selectedLayers(stack);
    int32_t position = 0;
    QString parentId;
    if (findMoveTarget(stack, direction, selected, position, parentId))
        moveSelectedLayers(stack, position, parentId);
    resetGroupingLevels(selected);
    stack.readSelectionStatesFromLayers();

    const bool changed = !structure->isEmpty();
    if (changed)
        history->append(std::move(structure));
    dispatchUiUpdate(layerChangeElements);
    return changed;
}

bool TLayerUtils::moveLayersUp(TProject &project)
{
    return moveSelection(project, mdUp);
}

bool TLayerUtils::moveLayersDown(TProject &project)
{
    return moveSelection(project, mdDown);
}

bool TLayerUtils::moveLayersTop(TProject &project)
{
    return moveSelection(project, mdTop);
}

bool TLayerUtils::moveLayersBottom(TProject &project)
{
    return moveSelection(project, mdBottom);
}

// --- toggles ---------------------------------------------------------------------------------

void TLayerUtils::toggleLayerLock(TProject &project, TProjectLayer *)
{
    TProjectLayerStack &stack = project.getLayerStack();
    TProjectLayer *active = stack.getActiveLayer();
    if (!active)
        return;
    stack.lockSelected(!active->isLocked(), active);
    dispatchUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueLayers});
}

void TLayerUtils::toggleLayerCollapseState(TProject &project, TProjectLayer *layer)
{
    if (!layer || layer->layerType() != TProjectLayer::ltGroup)
        return;
    TProjectLayerStack &stack = project.getLayerStack();
    layer->setOpened(!layer->isOpened());
    // A collapsed group hides the active layer, so the group stands in for it.
    if (!layer->isOpened() && layer->isParentOf(stack.getActiveLayer()))
        stack.setActiveLayer(layer, true);
    dispatchUiUpdate(TUiUpdateElementsSet{ueLayers, ueLayersNoFocus});
}

bool TLayerUtils::toggleImageAnimationLayerType(TProject &project, TProjectLayer *layer)
{
    // A group holds no frames to turn.
    if (!layer || layer->layerType() == TProjectLayer::ltGroup)
        return false;
    TProjectLayerStack &stack = project.getLayerStack();
    const bool toAnimation = layer->layerType() == TProjectLayer::ltSingleFrame;
    // The stack takes its frame count from its animation layers, so the last one must stay.
    if (!toAnimation && stack.getNumberOfAnimationLayers() <= 1) {
        showCommandError("STRING_CONST.layers.error.canNotTurnLastAnimationLayerIntoImage");
        return false;
    }
    TOperationHistory *history = project.operationHistory();
    ITileMapLayerOperations *tileMaps = project.isTileMappingEnabled() ? tileMapLayerOperations() : nullptr;
    const QString layerId = layer->id();
    const int32_t frameIndex = project.getActiveFrameIndex();
    history->openCombinedOperation();
    const auto bracketEnd = qScopeGuard([history] { history->closeCombinedOperation(); });
    auto operation = std::make_unique<TLayerOperation>(
        history, QString(), layer, toAnimation ? lotTurnToAnimationLayer : lotTurnToImageLayer);
    const bool done = toAnimation ? operation->executeTurnToAnimationLayer() != nullptr
                                  : operation->executeTurnToImageLayer(frameIndex) != nullptr;
    if (!done)
        return false;
    // The layer's maps follow it; when they cannot, the layer turns back and no step is kept.
    std::unique_ptr<TProcessedOperation> mapOperation;
    bool reported = false;
    if (tileMaps) {
        try {
            mapOperation = toAnimation ? tileMaps->executeTurnToMultiMapLayer(project, layerId)
                                       : tileMaps->executeTurnToSingleMapLayer(project, layerId, frameIndex);
            // Turning into one map fails only when the copy of the maps could not be kept, which
            // was reported; the copies of the one map have nobody to say so.
            reported = !toAnimation;
        } catch (const std::bad_alloc &) {
            mapOperation.reset();
        }
        if (!mapOperation) {
            {
                TTakeBackScope takeBack;
                operation->undo();
            }
            if (!reported)
                showCommandError("STRING_CONST.000D");
            return false;
        }
    }
    history->append(std::move(operation));
    history->append(std::move(mapOperation));
    return true;
}
