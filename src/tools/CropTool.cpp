/*
 * Lets the user pull out a rectangle on the canvas, adjust it with a resize frame and cut the
 * project down to it. In mmInitialAreaSelection strokes fill FBoundingRectangleDefinition; in
 * mmExtended the frame handler leads and its changes are written back into that same definition,
 * so getCropArea() is the source of the area in both modes. The step between them is
 * enterTransformMode(), reached at the end of a stroke or from preselectMinArea(). Frame edits sit
 * in the project's undo history while the frame stands. Cancelling and applying both end in
 * reset(), which takes those steps out again and returns to the first mode.
 */
#include "tools/CropTool.h"

#include <QStringList>

#include "canvas/CanvasElements.h"
#include "canvas/FocusedRectangleOverlay.h"
#include "canvas/PixelLineOverlays.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/TextTable.h"
#include "history/FourPointTransformationOperation.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/FourPointTransformation.h"
#include "painting/DrawingFramework.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "tools/BoundingRectangleDefinition.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/FourPointTransformationHandler.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"

// Keeps the frame on the snap grid when its settings change, and brings the rectangle up to date
// after undo or redo changed the frame behind the handler's back.
class TCropTool::TLocalAppEventHandler : public TAppEventHandler {
public:
    explicit TLocalAppEventHandler(TCropTool *tool) : FTool(tool) {}

    bool canProcess(TAppEvent &event) override
    {
        if (auto *ui = dynamic_cast<TUiUpdateEvent *>(&event))
            return ui->elements().contains(ueSnapGridSettings) || ui->elements().contains(ueSnapGridStateChanged);
        if (auto *triggered = dynamic_cast<TTransformationOperationTriggered *>(&event))
            return triggered->operation() == TTransformationOperationTriggered::opTransformationModifiedSeparately;
        return false;
    }
    void process(TAppEvent &event) override { FTool->processAppEvent(event); }

private:
    TCropTool *FTool; // the owning tool, not owned
};

TCropTool::TCropTool(IDrawingFramework *drawingFramework)
    : TCanvasTool(drawingFramework),
      FBoundingRectangleDefinition(std::make_unique<TBoundingRectangleDefinition>(this)),
      FFourPointTransformationHandler(std::make_unique<TFourPointTransformationHandler>(
          drawingFramework, TFourPointTransformationHandler::fptmResizeOnly))
{
    // The crop concerns the whole project and not one layer, so a locked or hidden active layer,
    // or one without frames, is no reason to refuse it.
    FRespectLayerVisibility = false;
    FRespectLayerLock = false;
    FRequiresLayerWithFrames = false;
    FAllowsTemporaryPipette = false;
    FAllowsTemporaryLayerMover = true;
    FAutoScroll = true;
    FSupportsDoubleClick = false;
    // The order counts: the processors share one position by reference, and the default processor
    // must come last because it calls doStartDraw, doMove and doEndDraw with what the earlier ones
    // left in it.
    FCursorActionProcessors.push_back(std::make_unique<TMovementLockProcessor>(drawingFramework));
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TCanvasToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));

    FBoundingRectangleDefinition->reset();
    FBoundingRectangleDefinition->setAutoEnlargeSnapGrid(true);
    TFourPointTransformationHandler &handler = *FFourPointTransformationHandler;
    handler.setCornerSnapMode(TFourPointTransformationHandler::csmOnCornerMoveAndEdgeMove);
    // Shared by two callbacks below. The info events follow because the hint and the figures shown
    // can both depend on the handle under the cursor.
    auto optionsChanged = [this] {
        dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, tlCrop));
        postCropInfoEvents(FFourPointTransformationHandler->currentCursorPos());
    };
    handler.onCursorEnterHandle = [optionsChanged](TFourPointTransformation::THandleType) { optionsChanged(); };
    handler.onOperationOptionsChanged = optionsChanged;
    handler.onCanvasCursorMove = [this](TFloatPoint projectPos) { postCropInfoEvents(projectPos); };
    // Records a completed frame change as an undo step holding the new and the previous
    // transformation. These steps last as long as the frame; removeFrameEditSteps() drops them.
    handler.OnTansformationChangeFinalized = [this](const TFourPointTransformation &previous) {
        if (TProject *project = getActiveProject())
            project->operationHistory()->append(std::make_unique<TFourPointTransformationOperation>(
                project->operationHistory(), QString(), FFourPointTransformationHandler->transformation(), previous));
    };
    // Keeps the crop area in step with the frame but writes no history, which is left to the
    // finalized callback above.
    handler.onTransformationChanged = [this](const TFourPointTransformation &, const TFourPointTransformation &) {
        updateCropFromTransformation();
    };
    registerEventHandler();
}

TCropTool::~TCropTool()
{
    // The queue owns the handler, and the handler holds a bare pointer to this tool, so it has to
    // leave the queue before the tool is gone. If the queue no longer exists there is nothing to
    // remove, and FEventHandler is not touched.
    if (FEventHandler != nullptr && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FEventHandler);
}

// Called by the constructor and again by each prepare(); the null test keeps it to a single
// registration.
void TCropTool::registerEventHandler()
{
    // Tools may be made before the event queue exists; the handler then joins at preparation.
    if (FEventHandler == nullptr && isAppEventQueueInitialized())
        FEventHandler = appEventQueue().addHandler(std::make_unique<TLocalAppEventHandler>(this));
}

void TCropTool::processAppEvent(TAppEvent &event)
{
    // The handler stays registered while other tools are in use, so their events arrive here too
    // and must not move this tool's frame or overlays.
    if (!active())
        return;
    if (dynamic_cast<TTransformationOperationTriggered *>(&event) != nullptr) {
        // Undo or redo of a frame edit: crop what the frame now shows.
        if (FModificationMode == mmExtended) {
            FFourPointTransformationHandler->updateTransformation();
            FFourPointTransformationHandler->fireChangeEvent();
        }
        return;
    }
    // The frame's corners go through the definition again, so that the rectangle follows the
    // changed grid before the last move is replayed.
    if (FModificationMode == mmExtended)
        updateCropFromTransformation();
    refreshOperation();
    renderPendingViewUpdates(drawingFramework());
}

// --- virtual operations -------------------------------------------------------------------------

bool TCropTool::getAllowsTemporaryLayerMover()
{
    // A temporary tool gives the input back through prepare(), which resets this tool. Once the
    // frame stands, that would throw away the user's rectangle, so the layer mover is offered only
    // before then.
    return FModificationMode == mmInitialAreaSelection && TCanvasTool::getAllowsTemporaryLayerMover();
}

void TCropTool::doStartDraw(TFloatPoint projectPos)
{
    // A press is treated as a move, so feedback appears without waiting for the cursor to travel.
    // FStrokeStartPosition must be set by then, as doMove() takes the first corner from it.
    doMove(projectPos);
}

void TCropTool::doMove(TFloatPoint projectPos)
{
    if (FModificationMode == mmInitialAreaSelection && hasCropCursorMoved(projectPos)) {
        updateCropArea(FStrokeStartPosition, projectPos);
        const TRectangle area = getCropArea();
        // Empty while merely hovering, when no stroke start is set, and also when the rectangle
        // lies wholly outside the project. A cross then marks the pixel under the cursor in place
        // of an area.
        if (area.isEmpty()) {
            dispatchNow(TCursorPositionInfoEvent(projectPos, false));
            showSelectionCross(projectPos.intPoint(false));
        } else {
            showFocusedArea(area);
            ensurePositionVisible(projectPos);
        }
    }
    renderPendingViewUpdates(drawingFramework());
}

void TCropTool::doEndDraw(TFloatPoint)
{
    if (FModificationMode == mmInitialAreaSelection) {
        // The test uses the clipped area, so a stroke made entirely beside the project counts as
        // no choice, however large it was.
        if (!getCropArea().isEmpty()) {
            hideSelectionCrosses();
            enterTransformMode();
        } else {
            // Nothing of the project was chosen: forget the press, or the next hover would go on
            // drawing a rectangle from it without a button held.
            reset();
        }
    }
    renderPendingViewUpdates(drawingFramework());
}

void TCropTool::postProcessAndStoreChanges()
{
    // Nothing is stored here: the undo record of a crop is made in applyCrop(), in the middle of
    // the crop itself.
    reset();
}

void TCropTool::reset()
{
    TCanvasTool::reset();
    clearCropOverlays();
    // Must be read before the mode is set back below, since the mode is what tells whether a frame
    // was set up and needs tearing down.
    if (FModificationMode == mmExtended)
        FFourPointTransformationHandler->tearDown();
    FBoundingRectangleDefinition->reset();
    FModificationMode = mmInitialAreaSelection;
    removeFrameEditSteps();
    clearCropOverlays();
}

void TCropTool::removeFrameEditSteps()
{
    TProject *project = getActiveProject();
    // The bookmark is the history position at the moment the frame appeared. With a bookmark of 4,
    // frame edits from position 5 on are removed, while operations of other classes in that range
    // stay. The flag, not the number, says whether a bookmark is set.
    if (FHasUndoHistoryBookmark && project != nullptr)
        project->operationHistory()->removeFrom(FUndoHistoryBookmark + 1,
                                                operationClass<TFourPointTransformationOperation>());
    FUndoHistoryBookmark = 0;
    FHasUndoHistoryBookmark = false;
}

bool TCropTool::prepare()
{
    const bool result = TCanvasTool::prepare();
    // Runs even if the base class refuses, so selecting the tool again drops a standing frame and
    // starts with an empty rectangle.
    reset();
    registerEventHandler();
    return result;
}

void TCropTool::stop(bool)
{
    if (getActiveProject() != nullptr) {
        clearCropOverlays();
        renderPendingViewUpdates(drawingFramework());
    }
    // Cancelling and switching tools end alike, which is why the argument is unused: the frame and
    // its undo steps go, and the project keeps its size.
    reset();
}

void TCropTool::finish()
{
    // Before the frame stands there is nothing confirmed to apply, so finishing during the first
    // selection leaves that selection as it is.
    if (FModificationMode == mmExtended)
        applyCrop();
    renderPendingViewUpdates(drawingFramework());
}

TToolIdentifier TCropTool::getId()
{
    return tlCrop;
}

QString TCropTool::getHint()
{
    if (FModificationMode != mmExtended)
        return getTextValue(QStringLiteral("STRING_CONST.tool.crop.usage.hint"));
    const QString hint = FFourPointTransformationHandler->getHint();
    if (!hint.isEmpty())
        return hint;
    // The finish shortcut is looked up at each call instead of being part of the text, so the hint
    // names the key assigned at that time.
    return getTextValueWithArgs(
        QStringLiteral("STRING_CONST.tool.crop.transform.usage.hint"),
        QStringList{shortCutToLocalizedText(findNamedShortCut(QStringLiteral("shortCutFinishOperation")).shortCut)});
}

TCursor TCropTool::getCursor()
{
    if (TCanvasTool::getCursor() == crDefault && FModificationMode == mmExtended)
        return FFourPointTransformationHandler->getCursor();
    return cropCursor;
}

bool TCropTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    bool result = false;
    // The handler gets the key first, while its frame still exists; the finish or cancel below may
    // tear it down. A key the handler consumed is still checked against those two shortcuts.
    if (FModificationMode == mmExtended)
        result = FFourPointTransformationHandler->processKeyToggle(key, extraKeys, down);
    if (processCancelFinishKeys(key, extraKeys, down))
        return true;
    return result;
}

void TCropTool::cursorLeave()
{
    TCanvasTool::cursorLeave();
    if (getActiveProject() != nullptr) {
        // The cross marks the pixel under the cursor and loses its meaning outside the canvas. The
        // highlighted area stays.
        hideSelectionCrosses();
        renderPendingViewUpdates(drawingFramework());
    }
}

bool TCropTool::mustBeFinishedFirst()
{
    return FModificationMode == mmExtended;
}

bool TCropTool::isShortCutUsed(TShortCut shortCut)
{
    return FModificationMode == mmExtended && FFourPointTransformationHandler->isShortCutUsed(shortCut);
}

// --- the crop ------------------------------------------------------------------------------------

void TCropTool::preselectMinArea()
{
    // Discards an earlier frame with its undo steps, so the search starts from the first mode.
    prepare();
    TProject *project = getActiveProject();
    if (project == nullptr)
        return;
    const std::vector<int32_t> frames = project->timeLine()->selection().getSelectionIndexes(false);
    TProjectLayerStack &layers = project->getLayerStack();
    // Exactly one selected layer is taken as no particular choice, and the visible layers are
    // searched; otherwise the selected ones count.
    const TFrameLayerSelection layerSelection = layers.selection().getNumSelected() == 1 ? flsVisible : flsSelected;
    const TRectangle area = layers.findMinOpaqueArea(layerSelection, frames);
    if (area.isEmpty())
        return;
    // Set ahead of the events that updateCropArea() sends: a move arriving meanwhile finds
    // doMove() idle and cannot start a rectangle of its own.
    FModificationMode = mmExtended;
    const TPoint topLeft = area.getTopLeft();
    const TPoint bottomRight = area.getBottomRight();
    updateCropArea(TFloatPoint::from(topLeft), TFloatPoint::from(bottomRight));
    // The pass above served the info events and the highlight. The definition is now emptied and
    // filled again from the whole-pixel corners, and enterTransformMode() builds the frame from
    // this second filling.
    FBoundingRectangleDefinition->reset();
    FBoundingRectangleDefinition->updateBoundingRectangle(topLeft, bottomRight);
    enterTransformMode();
    renderPendingViewUpdates(drawingFramework());
}

// Clips the chosen rectangle to the project: one at -4, -4 of 20 by 20 on a project of 32 by 32
// gives 0, 0 with 16 by 16. Without a project, or with no overlap, the result is empty, so callers
// need to test for that alone.
TRectangle TCropTool::getCropArea() const
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return TRectangle::emptyRectangle();
    TRectangle area = FBoundingRectangleDefinition->topLeftAlignedRectangle();
    area.clip(project->getSizeAsRectangle(false));
    return area;
}

bool TCropTool::hasCropCursorMoved(TFloatPoint projectPos) const
{
    // Moves within one pixel, such as from 3.2 to 3.8, are skipped. The sign change is tested
    // separately, so a step from 0.4 to -0.4 over the project's edge counts even if both turn into
    // pixel 0. The last test serves a press on the pixel already hovered over, which must still
    // open a rectangle.
    return FPreviousPosition.isEmpty() || FPreviousPosition.intPoint(false) != projectPos.intPoint(false) ||
           FPreviousPosition.hasZeroCrossing(projectPos) ||
           (FBoundingRectangleDefinition->isEmpty() && isDrawActionActive());
}

void TCropTool::updateCropArea(TFloatPoint start, TFloatPoint end)
{
    if (getActiveProject() == nullptr)
        return;
    FBoundingRectangleDefinition->updateBoundingRectangle(start, end);
    dispatchNow(TCursorPositionInfoEvent(end, false));
    const TRectangle area = getCropArea();
    if (area.isEmpty()) {
        dispatchNow(TObjectStartEndInfoEvent());
        dispatchNow(TObjectSizeInfoEvent());
        return;
    }
    // Start and end come straight from the definition, past the clipping in getCropArea(), whereas
    // the size sent next is that of the clipped area.
    dispatchNow(TObjectStartEndInfoEvent(FBoundingRectangleDefinition->strokeStartPosition(),
                                         FBoundingRectangleDefinition->strokeEndPosition()));
    dispatchNow(TObjectSizeInfoEvent(area));
    hideSelectionCrosses();
    showFocusedArea(area);
}

void TCropTool::postCropInfoEvents(TFloatPoint projectPos)
{
    dispatchNow(TCursorPositionInfoEvent(projectPos, false));
    const TRectangle area = getCropArea();
    if (area.isEmpty()) {
        dispatchNow(TObjectSizeInfoEvent());
        dispatchNow(TObjectStartEndInfoEvent());
        return;
    }
    dispatchNow(TObjectSizeInfoEvent(area.width, area.height));
    dispatchNow(TObjectStartEndInfoEvent(area));
}

void TCropTool::enterTransformMode()
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return;
    const TRectangle area = getCropArea();
    TFourPointTransformationHandler &handler = *FFourPointTransformationHandler;
    handler.setup(project->canvasElementStack(), TFloatPoint::from(area.getTopLeft()), area.getSizeAsPoint(),
                  area.getSizeAsPoint());
    handler.showCanvasElements();
    handler.enableElements();
    handler.refresh();
    bindCanvasElements();
    // Taken before the user can edit the frame, so that later frame steps lie behind it and
    // removeFrameEditSteps() can find them.
    FUndoHistoryBookmark = project->operationHistory()->getPosition();
    FHasUndoHistoryBookmark = true;
    // From here on doMove() and doEndDraw() leave the rectangle alone, and finish() has something
    // to apply.
    FModificationMode = mmExtended;
}

void TCropTool::showFocusedArea(const TRectangle &area)
{
    if (TFocusedRectangleCanvasOverlay *focus = projectFocusedRectangle(getActiveProject()))
        focus->setFocusedArea(area);
}

void TCropTool::showSelectionCross(TPoint position)
{
    if (TSelectionCrossCanvasOverlay *crosses = projectSelectionCrosses(getActiveProject()))
        crosses->showCrossDot(1, position);
}

void TCropTool::hideSelectionCrosses()
{
    if (TSelectionCrossCanvasOverlay *crosses = projectSelectionCrosses(getActiveProject()))
        crosses->hideCrossDots();
}

void TCropTool::bindCanvasElements()
{
    TProject *project = getActiveProject();
    TCanvasElementStack *stack = project ? project->canvasElementStack() : nullptr;
    IDrawingArea *area = getActiveDrawingArea();
    // With no view active the elements keep their binding until the cursor enters one.
    if (stack && area && area->canvasViewInformation())
        stack->bindElements(area->canvasViewInformation());
}

void TCropTool::updateCropFromTransformation()
{
    if (getActiveProject() == nullptr)
        return;
    using TFPT = TFourPointTransformation;
    TFourPointTransformationHandler &handler = *FFourPointTransformationHandler;
    TFPT::THandleType handle = handler.getActiveHandle();
    // Neither of these is a corner. With no corner being dragged the choice does not alter the
    // rectangle, and bottom right gives the plain order from top left to bottom right.
    if (handle == TFPT::hetNone || handle == TFPT::hetReferencePoint)
        handle = TFPT::hetBottomRight;
    // The rectangle is set from two opposite corners, so an edge is replaced by its next corner
    // clockwise: the right edge becomes bottom right, whose opposite is top left.
    if (TFPT::isEdgeHandle(handle))
        handle = TFPT::getCwCornerHandle(handle);
    const TFPT &transformation = handler.transformation();
    // The resting corner goes in as the start and the dragged one as the end, as in a stroke,
    // where the end follows the cursor.
    FBoundingRectangleDefinition->updateBoundingRectangle(transformation.getPosition(TFPT::getOppositeHandle(handle)),
                                                          transformation.getPosition(handle));
    showFocusedArea(getCropArea());
    postCropInfoEvents(handler.currentCursorPos());
}

void TCropTool::applyCrop()
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return;
    FFourPointTransformationHandler->hideCanvasElements();
    const TRectangle area = getCropArea();
    // Without its undo record the crop could not be taken back, and without the memory for every
    // cropped frame it could only be made in part: either way the project stays as it is (a
    // failed record has been reported).
    bool recorded = true;
    // The callback's result both steers crop() and is kept in recorded. If crop() fails while
    // recorded is still true, the undo record was not the cause and nobody has told the user yet,
    // so the message appears here.
    if (!project->crop(area, [&] { return recorded = TOperationUtil::saveResize(*project, false); })) {
        if (recorded)
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        // The mode is still mmExtended and the rectangle unchanged, so the user gets the same
        // frame back and can try again or cancel.
        FFourPointTransformationHandler->showCanvasElements();
        return;
    }
    dispatchNow(TUiUpdateEvent(TUiUpdateElementsSet{ueAllProjectElements}));
    const TRectangle projectArea = project->getSizeAsRectangle(false);
    if (IDrawingArea *drawingArea = getActiveDrawingArea())
        drawingArea->centerDrawingArea(projectArea.getCenter());
    if (IDrawingFramework *framework = drawingFramework())
        framework->repositionViews(projectArea, true);
    // Removes the frame edits from the history, while the resize record just made stays as the
    // step to undo. It also leaves mmExtended before the tool changes below, so no pending frame
    // is left for the switch to cancel.
    reset();
    renderPendingViewUpdates(drawingFramework());
    if (TToolManager *manager = toolManager())
        manager->gotoPreviousTool();
}

void TCropTool::clearCropOverlays()
{
    if (getActiveProject() == nullptr)
        return;
    // An empty area takes the highlight off the canvas.
    showFocusedArea(TRectangle::emptyRectangle());
    hideSelectionCrosses();
}
