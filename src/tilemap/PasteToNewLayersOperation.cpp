/*
 * Runs a paste into new layers as one history step built from three kinds of nested operations: a
 * record of the layer structure, one added layer per clipboard layer, and a floating paste. The
 * first redo, called from execute, creates and performs them; later redos replay the stored ones
 * in the same order, and undo goes through them backwards. When a part fails, the parts already
 * done are undone, so the step takes effect whole or not at all.
 */
#include "tilemap/PasteToNewLayersOperation.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "history/AddLayerOperation.h"
#include "history/LayerOperation.h"
#include "history/TakeBack.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/PasteOperations.h"

TPasteToNewLayersOperation::TPasteToNewLayersOperation(TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

TPasteToNewLayersOperation::~TPasteToNewLayersOperation() = default;

std::unique_ptr<TPasteToNewLayersOperation> TPasteToNewLayersOperation::execute(TProject &project,
                                                                                TFrameClipboard &clipboard,
                                                                                const TRectangle &visibleProjectArea)
{
    TFrameClipboard::TDetails details;
    if (!clipboard.getDetails(details) || details.numberOfLayers <= 0)
        return nullptr;
    // The sum is formed in 64 bits so that it cannot overflow before the comparison. With 250
    // layers present, 6 more give 256 and pass, while 7 give 257 and are refused.
    if (int64_t(project.getLayerStack().count()) + details.numberOfLayers > maxLayerCount) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.layers.error.tooMuchLayers")), mtError,
                   TMsgDlgButtons{mbOK});
        return nullptr;
    }
    auto operation = std::make_unique<TPasteToNewLayersOperation>(project.operationHistory(), QString());
    operation->FProject = &project;
    // The clipboard is read only in the first run. Later redos paste the block kept by the nested
    // paste operation, so new clipboard contents do not change them.
    operation->FFrameClipboard = &clipboard;
    operation->FInitialClipboarDetails = details;
    operation->FVisibleProjectArea = visibleProjectArea;
    if (TProjectLayer *active = project.getLayerStack().getActiveLayer())
        operation->FInitialActiveLayerId = active->id();
    if (!operation->redo())
        return nullptr;
    return operation;
}

// Undoes the newest layer first, then the structure record. Clearing the members also returns the
// operation to its never-run state, in which undo refuses and redo would build everything afresh.
void TPasteToNewLayersOperation::rollBack()
{
    for (auto it = FAddLayerOperations.rbegin(); it != FAddLayerOperations.rend(); ++it)
        (*it)->undo();
    FAddLayerOperations.clear();
    if (FLayerStructureChangeOperation)
        FLayerStructureChangeOperation->undo();
    FLayerStructureChangeOperation.reset();
}

bool TPasteToNewLayersOperation::redo()
{
    if (!FProject || !FFrameClipboard)
        return false;
    TProjectLayerStack &stack = FProject->getLayerStack();
    // A missing structure record marks the first run. It is stored before any layer is added, so
    // that it describes the stack without them.
    if (!FLayerStructureChangeOperation) {
        FLayerStructureChangeOperation = std::make_unique<TLayerStructureChangeOperation>(FOperationHistory, QString());
        FLayerStructureChangeOperation->store();
        for (int32_t i = 0; i < FInitialClipboarDetails.numberOfLayers; ++i) {
            std::unique_ptr<TAddLayerOperation> added =
                TAddLayerOperation::execute(*FProject, TProjectLayer::ltMultiFrame, false);
            if (!added) {
                rollBack();
                return false;
            }
            FAddLayerOperations.push_back(std::move(added));
        }
        // The new layers are taken in order, whatever the clipboard's layers were called.
        FPasteToFloatingSelectionOperation =
            TPasteToFloatingSelectionOperation::execute(*FProject, *FFrameClipboard, FVisibleProjectArea, true);
        // A block that did not land (reported) leaves no empty layers behind, and the selection
        // it put away comes back.
        if (FPasteToFloatingSelectionOperation && !FPasteToFloatingSelectionOperation->pasted())
            FPasteToFloatingSelectionOperation->undo();
        if (!FPasteToFloatingSelectionOperation || !FPasteToFloatingSelectionOperation->pasted()) {
            FPasteToFloatingSelectionOperation.reset();
            rollBack();
            return false;
        }
        return true;
    }
    if (!FLayerStructureChangeOperation->redo())
        return false;
    // A redo that cannot be carried out whole puts back what it did, so that the project stays
    // at the step it was at; nothing will redo those parts, so they write no redo records.
    const auto takeBack = [this](size_t layersAdded, bool pasteTried) {
        const TTakeBackScope takingBack;
        // A failed paste is undone too, because it may have put the pixel selection away before it
        // failed.
        if (pasteTried)
            FPasteToFloatingSelectionOperation->undo();
        // Counts down without the unsigned index wrapping inside the body: if adding layer 2
        // failed, layersAdded is 2 and the loop undoes 1, then 0. The failed one is not undone.
        for (size_t i = layersAdded; i-- > 0;)
            FAddLayerOperations[i]->undo();
        FLayerStructureChangeOperation->undo();
    };
    if (TProjectLayer *initial = stack.getLayerById(FInitialActiveLayerId))
        stack.setActiveLayer(initial, true);
    // In the order of the first time, so that the layers come back in the same places.
    for (size_t i = 0; i < FAddLayerOperations.size(); ++i)
        if (!FAddLayerOperations[i]->redo()) {
            takeBack(i, false);
            return false;
        }
    if (!FPasteToFloatingSelectionOperation->redo()) {
        takeBack(FAddLayerOperations.size(), true);
        return false;
    }
    return true;
}

// The floating block goes before the layers it was pasted for, and the structure record comes
// last. The first part that fails stops the sequence.
bool TPasteToNewLayersOperation::undo()
{
    if (!FLayerStructureChangeOperation)
        return false;
    if (FPasteToFloatingSelectionOperation && !FPasteToFloatingSelectionOperation->undo())
        return false;
    for (auto it = FAddLayerOperations.rbegin(); it != FAddLayerOperations.rend(); ++it)
        if (!(*it)->undo())
            return false;
    return FLayerStructureChangeOperation->undo();
}

void TPasteToNewLayersOperation::applyEvents(TAppEventQueue &queue, bool)
{
    // The nested paste's own applyEvents is not called from here, so its events are sent again,
    // with ueLayers added for the changed layer list.
    queue.process(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peFloatingSelectionStateChanged}, FProject));
    queue.process(std::make_unique<TUiUpdateEvent>(
        TUiUpdateElementsSet{ueActiveFramePixelDisplay, uePixelSelectionChanged, ueLayers}));
}
