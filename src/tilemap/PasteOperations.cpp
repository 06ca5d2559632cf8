#include "tilemap/PasteOperations.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/Notifications.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "history/PixelSelectionOperation.h"
#include "image/ProjectOverlays.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/FrameClipboard.h"

#include <algorithm>

namespace {

// The start of a block of the given length centred on the visible range, not before 0; 0 when
// the block is not smaller than the project.
int32_t centredStart(double visibleCentre, int32_t blockLength, int32_t projectLength)
{
    if (blockLength >= projectLength)
        return 0;
    const double start = visibleCentre - blockLength / 2.0;
    return std::max(0, int32_t(start)); // towards zero
}

} // namespace

// --- paste to a floating selection ----------------------------------------------------------

TPasteToFloatingSelectionOperation::TPasteToFloatingSelectionOperation(TOperationHistory *operationHistory,
                                                                       const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

TPasteToFloatingSelectionOperation::~TPasteToFloatingSelectionOperation() = default;

std::unique_ptr<TPasteToFloatingSelectionOperation>
TPasteToFloatingSelectionOperation::execute(TProject &project, TFrameClipboard &clipboard,
                                            TRectangle visibleProjectArea, bool anonymizeLayers)
{
    TFrameClipboard::TDetails details;
    if (!clipboard.getDetails(details))
        return nullptr;
    auto operation = std::make_unique<TPasteToFloatingSelectionOperation>(project.operationHistory(), QString());
    operation->FProject = &project;
    // The data to paste belongs to no project: under the project's uid it would stand in for
    // the project's own definition wherever that is looked up by uid.
    operation->FDataToPaste = std::make_unique<TFloatingPixelDefinition>(QString());
    TFloatingPixelDefinition &data = *operation->FDataToPaste;
    // The clipboard has told what it holds: a copy of it that fails is short of memory.
    if (!clipboard.pasteTo(data)) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        return nullptr;
    }
    if (!data.isActive())
        return nullptr;

    TFloatingPixelData &pixels = *data.pixelData();
    const bool dataHasAlpha = pixels.enabledFramePlanes().contains(fctAlpha);
    if (project.isAlphaEnabled() && !dataHasAlpha) {
        // Without the memory nothing is pasted: a block without the project's alpha plane would
        // lose its layers' frames on the way in.
        if (!pixels.addAlpha()) {
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
            return nullptr;
        }
    } else if (!project.isAlphaEnabled() && dataHasAlpha)
        pixels.removeAlpha();
    if (anonymizeLayers)
        pixels.removeLayerIds();

    const TRectangle projectRect = project.getSizeAsRectangle();
    visibleProjectArea.clip(projectRect);
    if (TProjectLayer *target = project.getLayerStack().getActiveLayerWithFrames())
        pixels.realignSingleLayer(target->id());

    // Where it was copied from when it still fits there, else centred on what the user sees.
    if (data.offset() == undefinedPoint || !projectRect.isCovering(data.projectArea())) {
        const TFloatPoint centre = visibleProjectArea.getCenter();
        data.setOffset(TPoint(centredStart(centre.Fx, details.width, project.getWidth()),
                              centredStart(centre.Fy, details.height, project.getHeight())));
    }

    operation->FProjectStartFrame = project.getActiveFrameIndex();
    // A paste whose copy failed (reported) has already put the pixel selection away: the
    // operation is still handed back, so that its undo brings the selection back. One that
    // stopped before that (the selection could not be backed up) changed nothing.
    if (!operation->redo() && !operation->FSelectionPutAway)
        return nullptr;
    return operation;
}

bool TPasteToFloatingSelectionOperation::redo()
{
    TProject &project = *FProject;
    TFloatingPixelDefinition *definition = project.floatingPixelDefinition();
    FPasted = false;
    FSelectionPutAway = false;
    if (!definition || !FDataToPaste)
        return false;
    TPixelSelection &selection = *project.pixelSelection();
    // The earlier block is anchored in a combined step left open, so that this paste joins it.
    // One that stays floating (locked layers, or a failure reported on the way) is kept, and
    // nothing is pasted over it.
    if (definition->isActive()) {
        if (floatingSelectionBlocksPaste(project))
            return false;
        TFloatingSelectionUtils::fixate(project, true, selection.active());
        if (definition->isActive())
            return false;
    }

    if (selection.active() && !FPixelSelectionRemoveOperation) {
        // A selection that undo could not bring back is not put away (the failure is reported).
        auto backup = std::make_unique<TPixelSelectionOperation>(FOperationHistory, QString());
        if (!backup->storeFullBackup())
            return false;
        FPixelSelectionRemoveOperation = std::move(backup);
    }
    selection.reset();
    definition->release();
    FSelectionPutAway = true;

    if (!definition->assign(*FDataToPaste)) {
        if (isAppEventQueueInitialized())
            appEventQueue().process(std::make_unique<TNotificationDisplayEvent>(
                nkError, getTextValue(QStringLiteral("STRING_CONST.0016")), 20000));
        return false;
    }
    TFloatingPixelData &pixels = *definition->pixelData();
    if (!project.isAlphaEnabled())
        pixels.removeAlpha();
    pixels.setFirstProjectFrameIndex(FProjectStartFrame);
    pixels.setProjectFrameCount(project.getFrameCount());
    pixels.setActiveProjectFrameIndex(project.getActiveFrameIndex());
    pixels.harmonize(project.getLayerStack());
    definition->setCreatedByPaste(true);
    TFloatingSelectionUtils::applySelectionToProject(project, true);
    if (TFloatingPixelsOverlay *overlay = TFloatingSelectionUtils::floatingOverlay(project)) {
        overlay->setUp(definition->pixelDataRef());
        overlay->setPlainModeOffset(FDataToPaste->offset());
    }
    FPasted = true;
    return true;
}

bool TPasteToFloatingSelectionOperation::floatingSelectionBlocksPaste(TProject &project)
{
    if (!TFloatingSelectionUtils::activeDefinition(project) || !TFloatingSelectionUtils::isAllLayersLocked(project))
        return false;
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::make_unique<TNotificationDisplayEvent>(
            nkError, getTextValue(QStringLiteral("STRING_CONST.clipboard.error.floatingSelectionOnLockedLayers")),
            20000));
    return true;
}

bool TPasteToFloatingSelectionOperation::undo()
{
    TProject &project = *FProject;
    if (TFloatingPixelsOverlay *overlay = TFloatingSelectionUtils::floatingOverlay(project))
        overlay->tearDown();
    if (TFloatingPixelDefinition *definition = project.floatingPixelDefinition())
        definition->release();
    project.enablePixelSelection(false);
    if (FPixelSelectionRemoveOperation)
        return FPixelSelectionRemoveOperation->undo();
    return true;
}

void TPasteToFloatingSelectionOperation::applyEvents(TAppEventQueue &queue, bool)
{
    queue.process(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peFloatingSelectionStateChanged}, FProject));
    queue.process(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueActiveFramePixelDisplay, uePixelSelectionChanged}));
}

// --- selection inversion --------------------------------------------------------------------

TPixelSelectionInvertOperation::TPixelSelectionInvertOperation(TOperationHistory *operationHistory,
                                                               const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

bool TPixelSelectionInvertOperation::invertPixelSelection(TProject &project)
{
    TPixelSelection &selection = *project.pixelSelection();
    if (selection.active()) {
        selection.map()->invert();
        if (selection.map()->isEmpty())
            project.enablePixelSelection(false);
    } else {
        if (!project.enablePixelSelection(true))
            return false;
        selection.map()->fill();
    }
    return true;
}

bool TPixelSelectionInvertOperation::undo()
{
    if (!FProject)
        return false;
    if (!invertPixelSelection(*FProject)) {
        // The step stays where it is; the history stops at it.
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        return false;
    }
    return true;
}

bool TPixelSelectionInvertOperation::redo()
{
    return undo();
}

// --- user interface rows --------------------------------------------------------------------

void registerPasteOperationUiRows()
{
    using TConnector = TProcessedOperationUiConnector;
    TConnector::registerClassification(TConnector::orderPixelSelectionInvertOperation,
                                       operationClass<TPixelSelectionInvertOperation>(),
                                       [](TConnector &connector, TProcessedOperation &) {
                                           connector.addUiUpdateElements(
                                               {ueCanvasOverlaysChanged, uePixelSelectionChanged});
                                       });
}

void unregisterPasteOperationUiRows()
{
    TProcessedOperationUiConnector::unregisterClassification(
        TProcessedOperationUiConnector::orderPixelSelectionInvertOperation);
}
