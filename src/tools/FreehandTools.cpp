/*
 * Paints freehand strokes with a bitmap brush, either as connected line segments between cursor
 * positions or as separate dots placed by distance or by brush-sized cells. A press loads the draw
 * handler through prepareStrokeHandler, each move paints and widens the modified area, and the
 * release stores that area as an undo step. The shared base class guards every cursor input
 * against running out of memory and takes the stroke back if need be. Holding Alt can spread one
 * drag over several frames inside one combined operation; Ctrl with Alt stamps the brush over
 * several frames at the press. The draw handler belongs to the frame it was loaded on, so it has
 * to be loaded again whenever the active frame changes.
 */
#include "tools/FreehandTools.h"

#include <cmath>

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Grid.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/MathUtils.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "history/OperationHistory.h"
#include "history/TakeBack.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "painting/PaintModeDrawHandler.h"
#include "platform/InputUtils.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/TimeLine.h"
#include "tools/BrushLines.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/SymmetryUtils.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"
#include "tools/ToolUtils.h"

#include <new>

namespace {

constexpr uint16_t vkMenu = 18; // the Alt key
constexpr uint16_t vkControl = 17;

// Gives null without a project or a gradient collection; paintTo hands the result to its brush
// lines as it is.
TGradient *selectedGradientOf(TProject *project)
{
    TGradientCollection *gradients = project != nullptr ? project->getGradients() : nullptr;
    return gradients != nullptr ? gradients->selectedGradient() : nullptr;
}

} // namespace

// --- TPaintFreehandTool ----------------------------------------------------------------------------

TPaintFreehandTool::TPaintFreehandTool(IDrawingFramework *drawingFramework)
    : TBrushDrawTool(drawingFramework),
      FBrushMovementLockProcessor(std::make_unique<TMovementLockProcessor>(drawingFramework))
{
    FBrushMovementLockProcessor->setAlignBrush(true);
    FRespectLayerVisibility = true;
    FRequiresLayerWithFrames = true;
    FAllowsTemporaryPipette = true;
    FAllowsTemporaryLayerMover = true;
    FAutoScroll = true;
    FSupportsDoubleClick = false;
    FShowBrushSymmentry = true;
    FSupportsPressure = true;
    FSupportsSmartCopy = false;
    // The proxy gets a bare pointer because the tool itself owns the lock processor and resets it
    // directly in reset; the processors added after it belong to the list alone.
    FCursorActionProcessors.push_back(std::make_unique<TCursorActionProcessorProxy>(FBrushMovementLockProcessor.get()));
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultBrushDrawToolCursorActionProcessor>(this));
}

TPaintFreehandTool::~TPaintFreehandTool() = default;

// The state is reset even when the base class reports failure, and the caller still gets the base
// class result.
bool TPaintFreehandTool::prepare()
{
    const bool result = TBrushDrawTool::prepare();
    reset();
    return result;
}

// Abandons the stroke, whereas finish stores it: the modified pixels are reverted while the stroke
// state is still there, and reset comes only after that.
void TPaintFreehandTool::stop(bool /*toolSwitch*/)
{
    hideBrushPreview();
    revertAllModified();
    // A cancel in the middle of anim painting (the cancel key, the other button) gets no stroke
    // end: the segments already stored on earlier frames stay one undo step, and later
    // operations must not land in it.
    finishAnimPainting();
    reset();
    renderPendingViewUpdates(drawingFramework());
}

// FSkipMoveLockReset holds for one call only: whoever wants the movement lock to outlive a reset
// sets it just before, and this call clears it again.
void TPaintFreehandTool::reset()
{
    TBrushDrawTool::reset();
    if (!FSkipMoveLockReset)
        FBrushMovementLockProcessor->reset();
    FSkipMoveLockReset = false;
}

void TPaintFreehandTool::finish()
{
    FSkipMoveLockReset = true;
    // Without a draw action there is nothing to store, so clearing the state is enough.
    if (initialDrawAction() == cdaNone) {
        reset();
        return;
    }
    // Storing has to come before reset, which ends the draw action and drops the stroke state that
    // storing depends on.
    if (isDrawActionActive())
        postProcessAndStoreChanges();
    renderPendingViewUpdates(drawingFramework());
    reset();
    hideBrushPreview();
    renderPendingViewUpdates(drawingFramework());
    dispatchNow(TObjectStartEndInfoEvent());
    reset();
}

// The multi-frame stamp cursor only replaces the default one; a cursor the base class chose for
// its own reasons wins. Subclasses follow the same pattern with their paint cursor.
TCursor TPaintFreehandTool::getCursor()
{
    const TCursor cursor = TBrushDrawTool::getCursor();
    if (cursor == crDefault && isMultiFrameStampRequested())
        return multiFrameStampCursor;
    return cursor;
}

bool TPaintFreehandTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    if (processCancelFinishKeys(key, extraKeys, down))
        return true;
    // Ctrl and Alt switch the multi-frame stamp cursor and hint.
    if ((extraKeys.contains(ssAlt) || extraKeys.contains(ssCtrl)) && globalMiscToolSettings.stampAnimBrush)
        dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, getId()));
    // The key counts as not handled, so others can still react to Ctrl and Alt; the event above
    // only announces the change.
    return false;
}

// Runs one cursor input and, if it throws bad_alloc, takes the stroke back and reports the
// shortage. The history is noted beforehand to tell whether the input had already recorded its
// step. Example: position 7 before and 8 after means recorded, so the pixels stay; still 7 with
// the same operation means not recorded, so they go back to the backup.
template <typename TInput>
void TPaintFreehandTool::giveUpStrokeShortOfMemory(TInput &&input)
{
    TProject *project = getActiveProject();
    TOperationHistory *history = project ? project->operationHistory() : nullptr;
    const int32_t positionBefore = history ? history->getPosition() : 0;
    // The operation is noted along with the position, since a new step could stand at the same
    // position number as the old one.
    const TProcessedOperation *lastBefore = history ? history->getOperation(positionBefore) : nullptr;
    try {
        input();
    } catch (const std::bad_alloc &) {
        // A release whose step was recorded before the memory ran out (telling the windows of
        // it, drawing the views) keeps the stroke: its undo gives back the picture. Segments of
        // anim painting go into its open combined operation and are taken back with it.
        const bool recorded = history && !FAnimPaintingActive &&
                              (history->getPosition() != positionBefore ||
                               history->getOperation(history->getPosition()) != lastBefore);
        takeBackStroke(!recorded);
        TToolUtils::reportOutOfMemory();
    }
}

// This override and the next two only put the base class handling inside the memory guard, so a
// bad_alloc from anywhere below them ends in takeBackStroke and does not reach the caller.
void TPaintFreehandTool::cursorStartDraw(TCursorDrawAction drawAction, TFloatPoint projectPos)
{
    giveUpStrokeShortOfMemory([&] { TBrushDrawTool::cursorStartDraw(drawAction, projectPos); });
}

void TPaintFreehandTool::cursorMove(TFloatPoint projectPos)
{
    giveUpStrokeShortOfMemory([&] { TBrushDrawTool::cursorMove(projectPos); });
}

void TPaintFreehandTool::cursorEndDraw(TFloatPoint projectPos)
{
    giveUpStrokeShortOfMemory([&] { TBrushDrawTool::cursorEndDraw(projectPos); });
}

// Undoes the stroke in hand and leaves the tool idle. With putBackUnstoredPixels false the pixels
// of the active frame stay as they are, which is for a stroke whose step is already in the
// history. An anim painting drag is also rolled back on the frames it has passed.
void TPaintFreehandTool::takeBackStroke(bool putBackUnstoredPixels)
{
    if (TProject *project = getActiveProject()) {
        const TRectangle whole = project->getSizeAsRectangle(false);
        // The backups hold the frame (or the selection) as the stroke found it on this frame.
        // The whole of it: an input cut short may have painted past the modified area.
        if (putBackUnstoredPixels) {
            // The pixels go back before the active frame is switched further down, because the
            // backup belongs to the frame that is active now. Which backup applies depends on
            // whether the stroke changed the selection or the frame.
            if (modifiesPixelSelection())
                project->restorePixelSelectionFromBackup(whole);
            else
                project->restoreFramePlanes(whole);
        }
        project->clearModificationMap();
        if (FAnimPaintingActive) {
            FAnimPaintingActive = false;
            // Only a bracket this drag opened itself is rolled back; otherwise the operations in
            // it are not this drag's to remove.
            if (FAnimPaintingOpenedBracket) {
                // Nothing will redo the segments: they are thrown away without redo records.
                const TTakeBackScope takingBack;
                project->operationHistory()->rollbackCombinedOperation();
            }
            // The drag may have moved on several frames, so the user is put back on the one where
            // it began.
            project->setActiveFrameIndex(FAnimPaintingStartFrame);
            postAppEventIfRunning(std::make_unique<TUiUpdateEvent>(
                TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueAnimationSettings, ueColorPalettes}));
        }
        FAnimPaintingOpenedBracket = false;
        // The whole picture is redrawn, as the restored pixels are not limited to the modified
        // area.
        planViewUpdate(whole);
    }
    // The rest of the drag draws nothing; the release ends it as any release without a stroke.
    reset();
}

// Records the stroke and closes the combined operation. If recording fails during anim painting,
// the segments on earlier frames are taken back too, so that the drag exists on all its frames or
// on none.
void TPaintFreehandTool::storeStroke()
{
    if (!storeChanges(false) && FAnimPaintingActive)
        takeBackStroke(true);
    // The close follows on both paths, after a take-back as well, so no later operation can land
    // in the bracket of this drag.
    if (TProject *project = getActiveProject())
        project->operationHistory()->closeCombinedOperation();
}

void TPaintFreehandTool::cursorLeave()
{
    TBrushDrawTool::cursorLeave();
    dispatchNow(TObjectStartEndInfoEvent());
    hideBrushPreview();
    renderPendingViewUpdates(drawingFramework());
}

// Needs the stamp option, and more than one frame to work with: either the brush has several
// frames or the time line has a selection. A one-frame brush with nothing selected gives false.
bool TPaintFreehandTool::isMultiFrameStampPossible()
{
    TProject *project = getActiveProject();
    TBitmapBrush *brush = getBrush();
    if (project == nullptr || brush == nullptr || !globalMiscToolSettings.stampAnimBrush)
        return false;
    return brush->getFrameCount() > 1 || (project->timeLine() && !project->timeLine()->selection().isEmpty());
}

// Adds the keys held at the moment of the call to isMultiFrameStampPossible. The cursor and the
// press use this check; the hints and shortcuts use the other one, which must hold before the keys
// are down.
bool TPaintFreehandTool::isMultiFrameStampRequested()
{
    return getActiveProject() != nullptr && getBrush() != nullptr && TInputUtils::isAltDown() &&
           TInputUtils::isCtrlDown() && isMultiFrameStampPossible();
}

// Ctrl is ruled out because both keys together ask for the multi-frame stamp, while Alt alone asks
// for anim painting.
bool TPaintFreehandTool::isOnlyAltOfAltCtrlDown()
{
    return TInputUtils::isAltDown() && !TInputUtils::isCtrlDown();
}

TShortCut TPaintFreehandTool::altKeyShortCut(bool withCtrl)
{
    TShiftState shift{ssAlt};
    if (withCtrl)
        shift.include(ssCtrl);
    return shortCutOfKey(vkMenu, shift);
}

// Stamps at the press and stores by itself, so the callers reset right afterwards and the rest of
// the drag paints nothing.
void TPaintFreehandTool::paintMultiFrameStamp(TCursorDrawAction /*drawAction*/, TFloatPoint projectPos)
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return;
    const TRectangle brushArea = getBrushArea(projectPos);
    // A stamp wholly outside the picture leaves here, before the history or the active frame is
    // touched.
    if (project->getSizeAsRectangle().getOverlay(brushArea).isEmpty())
        return;
    paintMultiFrameFrames(brushArea.getTopLeft());
    planViewUpdate(getAffectedArea(brushArea));
    // Each frame has been stored or put back by now; an area left over would pass for unstored
    // pixels.
    setModifiedArea(TRectangle::emptyRectangle());
}

// Paints one stamp per frame, starting at the active frame, with the brush stepping through its
// own frames alongside. The frames form one undo step, and a failure on any of them takes back the
// others. The brush frame, its playback mode and the active frame are put back at the end.
// Example: a brush of 3 frames on frame 4 of 5 paints frames 4, 5 and 1.
void TPaintFreehandTool::paintMultiFrameFrames(TPoint brushTopLeft)
{
    TProject *project = getActiveProject();
    TBitmapBrush *brush = getBrush();
    if (project == nullptr || brush == nullptr || project->getFrameCount() < 1)
        return;
    const int32_t brushFrame = brush->currentFrameIndex();
    const TAnimBrushPlaybackMode playbackMode = brush->playbackMode();
    // Forward playback makes each playAnimBrush call below take the brush frames in order,
    // whatever mode the user has set; the old mode returns after the loop.
    brush->setPlaybackMode(abpForward);
    const int32_t start = project->getActiveFrameIndex();
    int32_t count = brush->getFrameCount();
    // A one-frame brush fills the frames up to the end of the time line selection. On frame 3 with
    // a range ending at 6 that is 6 - 3 + 1 = 4 frames; a range ending at 2 would give 0, so the
    // minimum of 1 still stamps the active frame.
    if (count == 1 && project->timeLine())
        count = std::max(1, project->timeLine()->getSelectedRangeEnd() - start + 1);

    const bool inverse = activeDrawAction() == cdaBackground;
    TOperationHistory *history = project->operationHistory();
    const bool openedBracket = history && history->openCombinedOperation();
    bool failed = false;
    bool shortOfMemory = false;
    int32_t frame = start;
    try {
        for (int32_t n = 0; n < count && !failed; ++n) {
            project->setActiveFrameIndex(frame);
            // The map is cleared for each frame, so that marks from the frame before do not count
            // as painted on this one.
            project->clearModificationMap();
            // The draw handler reaches the frame it was loaded with: load it for each frame.
            prepareStrokeHandler(brushTopLeft, inverse, false, PMPaint);
            setModifiedArea(FPaintModeDrawHandler->paintBrush(brushTopLeft));
            // A frame whose record cannot be written was put back and the user told.
            failed = !storeChanges(false);
            brush->playAnimBrush();
            // Frame numbers start at 1, so the step after the last frame goes to 1 and not to 0.
            frame = frame >= project->getFrameCount() ? 1 : frame + 1;
        }
    } catch (const std::bad_alloc &) {
        // The frame in hand was not stored: it goes back to its backup.
        failed = shortOfMemory = true;
        project->restoreFramePlanes(project->getSizeAsRectangle(false));
    }
    // The exception was caught above and not passed on, so this restoring runs after success and
    // failure alike.
    brush->setCurrentFrameIndex(brushFrame);
    brush->setPlaybackMode(playbackMode);
    // A stamp on some of the frames is not what was asked for: the frames stamped already are
    // taken back, without redo records.
    if (failed && openedBracket) {
        const TTakeBackScope takingBack;
        history->rollbackCombinedOperation();
    }
    project->setActiveFrameIndex(start);
    // The loop left the backup on the last frame it stamped; the next stroke needs one of the
    // start frame, and it is taken only after a possible rollback so that it holds the final
    // pixels.
    project->backupFrameData(start);
    project->clearModificationMap();
    if (history)
        history->closeCombinedOperation();
    if (failed)
        planViewUpdate(project->getSizeAsRectangle(false));
    // The message comes last, when the brush, the frame and the history are consistent again.
    if (shortOfMemory)
        TToolUtils::reportOutOfMemory();
}

// Gives one line for the stroke and one for each symmetric copy, fitted to the brush by a snapper.
// Equal start and end positions serve for a single dab. Without a brush the array is empty and
// paintTo draws nothing.
TLinePointsArray TPaintFreehandTool::getBrushSymmetryLines(TFloatPoint startPosition, TFloatPoint endPosition)
{
    TProject *project = getActiveProject();
    TBitmapBrush *brush = getBrush();
    if (brush == nullptr)
        return {};
    TMovementLockProcessor snapper(drawingFramework());
    snapper.setAlignBrush(true);
    if (project == nullptr || project->symmetry() == nullptr) {
        // A default symmetry stands in when the project has none, so both cases go through the
        // same calculation.
        TSymmetry none;
        return TSymmetryUtils::getSymmetryLines(*brush, none, &snapper, startPosition, endPosition);
    }
    return TSymmetryUtils::getSymmetryLines(*brush, *project->symmetry(), &snapper, startPosition, endPosition);
}

// Remembers the start frame and whether this drag opened the bracket; takeBackStroke needs both to
// return to the state before the press.
void TPaintFreehandTool::startAnimPainting()
{
    FAnimPaintingActive = true;
    TProject *project = getActiveProject();
    FAnimPaintingStartFrame = project ? project->getActiveFrameIndex() : 0;
    // The frames painted over the drag are one step, open until the release.
    FAnimPaintingOpenedBracket = project && project->operationHistory() &&
                                 project->operationHistory()->openKeptCombinedOperation();
}

// Loads the draw handler and keeps the arguments, so that advanceAnimPaintingFrameAndReload can
// load it in the same way on the next frame. It has to run before anything is painted through
// FPaintModeDrawHandler.
void TPaintFreehandTool::prepareStrokeHandler(TPoint initialBrushPos, bool inverseOperation, bool usePressure,
                                              TPaintMode mode)
{
    FHandlerBrushPos = initialBrushPos;
    FHandlerInverse = inverseOperation;
    FHandlerUsesPressure = usePressure;
    FHandlerMode = mode;
    prepareDrawHandler(initialBrushPos, inverseOperation, usePressure, mode);
}

// Moves an anim painting drag on between two segments. False means the whole drag was taken back
// and the tool was reset, so the caller must stop painting at once.
bool TPaintFreehandTool::advanceAnimPaintingFrameAndReload()
{
    TProject *project = getActiveProject();
    const int32_t frameBefore = project != nullptr ? project->getActiveFrameIndex() : 0;
    if (!advanceAnimPaintingFrame()) {
        // The drag is there on all its frames or on none.
        takeBackStroke(true);
        return false;
    }
    // An unchanged frame keeps its handler; only a real change of frame needs the reload, because
    // the handler still reaches the frame it was loaded with.
    if (project != nullptr && project->getActiveFrameIndex() != frameBefore)
        prepareDrawHandler(FHandlerBrushPos, FHandlerInverse, FHandlerUsesPressure, FHandlerMode);
    return true;
}

// --- TPaintContinuousTool --------------------------------------------------------------------------

TPaintContinuousTool::TPaintContinuousTool(IDrawingFramework *drawingFramework, bool selectionDrawMode)
    : TPaintFreehandTool(drawingFramework), FSelectionDrawMode(selectionDrawMode)
{
    // In selection mode the strokes change the pixel selection and not the layer, so the layer
    // lock does not apply, and neither do rewinding the brush or alpha.
    FRespectLayerLock = !selectionDrawMode;
    FRewindAnimBrushAfterUse = !selectionDrawMode;
    FSupportsAlpha = !selectionDrawMode;
}

TPaintContinuousTool::~TPaintContinuousTool() = default;

TToolIdentifier TPaintContinuousTool::getId()
{
    return FSelectionDrawMode ? tlTemporarySelectionDrawing : tlPaintContinuous;
}

TCursor TPaintContinuousTool::getCursor()
{
    const TCursor cursor = TPaintFreehandTool::getCursor();
    if (cursor != crDefault)
        return cursor;
    return FSelectionDrawMode ? selectionDrawingCursor : paintCursor;
}

// Clears FSelectionDrawingWasUsed as well, which is why doEndDraw sets that flag only after its
// reset.
void TPaintContinuousTool::reset()
{
    TPaintFreehandTool::reset();
    FSelectionDrawingWasUsed = false;
    FLastStrokePos = TFloatPoint::asEmpty();
    FRefreshRequired = false;
}

// In selection mode a key release ends the temporary tool. If the last stroke changed the
// selection, the previous tool comes back; if nothing was drawn, the key press counts as a choice
// of the stencil definition tool.
bool TPaintContinuousTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    if (FSelectionDrawMode && !down) {
        if (TToolManager *manager = toolManager()) {
            if (FSelectionDrawingWasUsed)
                manager->gotoPreviousTool();
            else
                manager->setActiveTool(tlStencilDefinition);
        }
        return true;
    }
    return TPaintFreehandTool::processKeyToggle(key, extraKeys, down);
}

bool TPaintContinuousTool::isShortCutUsed(TShortCut shortCut)
{
    // Alt alone is claimed for anim painting before the stamp is considered, so it works with a
    // one-frame brush and no time line selection too.
    if (shortCut == altKeyShortCut(false) && FAllowAnimPainting && globalMiscToolSettings.animPainting)
        return true;
    if (!isMultiFrameStampPossible())
        return false;
    // Ctrl and Alt together stamp over the frames. The one pressed first, alone, is kept from
    // starting its temporary tool (Ctrl's layer mover, Alt's pipette): that tool would hold on to
    // the press, and the stamp would never be made.
    return shortCut == altKeyShortCut(true) || shortCut == altKeyShortCut(false) ||
           shortCut == shortCutOfKey(vkControl, TShiftState{ssCtrl});
}

QString TPaintContinuousTool::getHint()
{
    if (FSelectionDrawMode)
        return getTextValue(QStringLiteral("STRING_CONST.tool.temporarySelectionDrawing.usage.hint"));
    QString hint = getTextValue(QStringLiteral("STRING_CONST.tool.paintContinuous.usage.hint"));
    if (globalMiscToolSettings.animPainting)
        hint += getTextValue(QStringLiteral("STRING_CONST.tool.paintFreehand.animPainting.usage.hint"));
    if (isMultiFrameStampPossible())
        hint += getTextValue(QStringLiteral("STRING_CONST.tool.paintFreehand.multiFrameStamp.usage.hint"));
    return hint;
}

bool TPaintContinuousTool::usesPaintMode()
{
    return !modifiesPixelSelection();
}

// True in the temporary selection mode, and also in normal mode while the framework's paint mode
// is PMSelection. The backup to restore, the brush preview and the need for a selection all depend
// on it.
bool TPaintContinuousTool::modifiesPixelSelection()
{
    if (FSelectionDrawMode)
        return true;
    IDrawingFramework *framework = drawingFramework();
    return framework != nullptr && framework->paintMode() == PMSelection;
}

void TPaintContinuousTool::postProcessAndStoreChanges()
{
    storeStroke();
    // The area is emptied only after storing, so the next stroke starts from nothing.
    setModifiedArea(TRectangle::emptyRectangle());
}

// The flag is raised before the base call, so that a repaint at an unmoved cursor gets past the
// same-pixel check in paintTo.
void TPaintContinuousTool::refreshOperation()
{
    FRefreshRequired = true;
    TBrushDrawTool::refreshOperation();
}

void TPaintContinuousTool::doStartDraw(TFloatPoint projectPos)
{
    TProject *project = getActiveProject();
    TBitmapBrush *brush = getBrush();
    if (project == nullptr || brush == nullptr)
        return;
    if (!FSelectionDrawMode && isMultiFrameStampRequested()) {
        paintMultiFrameStamp(activeDrawAction(), projectPos);
        reset();
        return;
    }
    FPixelPerfectDrawProcessors.clear();
    // Anim painting makes no pixel-perfect processors: its segments lie on different frames, so
    // there is no common line to thin out.
    if (!FSelectionDrawMode && FAllowAnimPainting && globalMiscToolSettings.animPainting && isOnlyAltOfAltCtrlDown()) {
        startAnimPainting();
    } else {
        const TSymmetry *symmetry = project->symmetry();
        // Each symmetric copy gets its own processor, matched by index to the lines in paintTo,
        // since every copy follows a path of its own. An enabled symmetry with 4 result points
        // makes 4, otherwise there is 1.
        const int32_t copies = symmetry != nullptr && symmetry->enabled() ? symmetry->getTargetResultPointCount() : 1;
        for (int32_t i = 0; i < copies; ++i)
            FPixelPerfectDrawProcessors.push_back(
                std::make_unique<TBitmapPixelPerfectDrawProcessor>(project->modificationMap()));
    }
    if (modifiesPixelSelection()) {
        ensureSelectionForDrawing(activeDrawAction() == cdaBackground);
        // If there is still no selection to draw into, the stroke ends here, before a handler is
        // loaded.
        if (!project->isPixelSelectionEnabled()) {
            reset();
            return;
        }
    }
    hideBrushPreview();
    // An empty last position makes the first paintTo draw from the point to itself, not from the
    // end of the previous stroke.
    FLastStrokePos = TFloatPoint::asEmpty();
    IDrawingFramework *framework = drawingFramework();
    const TPaintMode mode = FSelectionDrawMode ? PMSelection : (framework ? framework->paintMode() : PMPaint);
    prepareStrokeHandler(brush->getOrigin(projectPos, true), activeDrawAction() == cdaBackground, true, mode);
    paintTo(projectPos, false, true);
    renderPendingViewUpdates(framework);
}

void TPaintContinuousTool::doMove(TFloatPoint projectPos)
{
    dispatchNow(TCursorPositionInfoEvent(projectPos, false));
    const TRectangle brushArea = getBrushArea(projectPos);
    if (brushArea.getSize() > 1)
        dispatchNow(TObjectStartEndInfoEvent(brushArea));
    // paintTo may take the stroke back and reset the tool, so the draw action is asked for again
    // below and the preview returns in that case.
    if (isDrawActionActive())
        paintTo(projectPos, true, false);
    if (isDrawActionActive() && !modifiesPixelSelection())
        hideBrushPreview();
    else
        showBrushPreview(projectPos);
    renderPendingViewUpdates(drawingFramework());
}

void TPaintContinuousTool::doEndDraw(TFloatPoint /*projectPos*/)
{
    bool selectionChanged = false;
    if (isDrawActionActive()) {
        // The area has to be read before postProcessAndStoreChanges empties it.
        selectionChanged = FSelectionDrawMode && !modifiedArea().isEmpty();
        postProcessAndStoreChanges();
        if (!FSelectionDrawMode) {
            cycleDrawingColor(true);
            advanceAnimBrush();
            advanceAnimPaintingFrame();
        }
    }
    // The movement lock survives this reset, and FSelectionDrawingWasUsed is set after it because
    // reset clears the flag; processKeyToggle reads it when the key is released.
    FSkipMoveLockReset = true;
    reset();
    FSelectionDrawingWasUsed = selectionChanged;
    renderPendingViewUpdates(drawingFramework());
}

// Paints the segment from the last position to projectPos with all its symmetric copies. The
// stroke start passes isStrokeStart, which leaves out the step to the next colour and frame, as no
// segment precedes it.
void TPaintContinuousTool::paintTo(TFloatPoint projectPos, bool skipSamePixel, bool isStrokeStart)
{
    TProject *project = getActiveProject();
    if (project == nullptr || getBrush() == nullptr)
        return;
    ensureAreaVisible(getBrushArea(projectPos));
    // Moves within one pixel paint nothing, so colour and frame do not run on while the cursor
    // hardly moves. FRefreshRequired overrides this once.
    if (skipSamePixel && !FLastStrokePos.isEmpty() && !FRefreshRequired &&
        FLastStrokePos.intPoint(false) == projectPos.intPoint(false))
        return;
    FRefreshRequired = false;
    if (!FSelectionDrawMode && !isStrokeStart) {
        // The previous segment is finalized in the handler before the colour and the frame change,
        // since the handler may be reloaded for another frame right after.
        FPaintModeDrawHandler->finalizeStroke();
        cycleDrawingColor(true);
        if (!advanceAnimPaintingFrameAndReload())
            return;
    }
    const TLinePointsArray lines = FLastStrokePos.isEmpty() ? getBrushSymmetryLines(projectPos, projectPos)
                                                            : getBrushSymmetryLines(FLastStrokePos, projectPos);
    const bool pixelPerfect = continuousPaintingSettings.pixelPerfectDrawingEnabled && !FAnimPaintingActive;
    TGradient *gradient = selectedGradientOf(project);
    TGrid *snapGrid = project->getActiveDotSnapGrid();
    TRectangle modified = modifiedArea();
    TRectangle paintedNow = TRectangle::emptyRectangle();
    for (size_t i = 0; i < lines.size(); ++i) {
        TStraightBrushLine line;
        line.setProcessingMode(TAbstractBrushLine::pmIndividual);
        line.setGradient(gradient);
        line.setPaintModeDrawHandler(FPaintModeDrawHandler.get());
        // The index is checked because there may be more lines than processors; a line without one
        // is drawn plainly.
        if (pixelPerfect && i < FPixelPerfectDrawProcessors.size())
            line.setPixelPerfectDrawProcessor(FPixelPerfectDrawProcessors[i].get());
        line.setSnapGrid(snapGrid);
        line.prepare();
        line.draw(lines[i].startPosition, lines[i].endPosition);
        line.finish();
        // The box around the brush at both ends covers a straight segment completely, so no points
        // between them need to be looked at.
        const TRectangle area =
            unionOf(getBrushAreaAt(lines[i].startPosition), getBrushAreaAt(lines[i].endPosition));
        paintedNow = unionOf(paintedNow,
                             processModifiedArea(area, TCanvasModificationProcessingOptions{
                                                           cmpoRestorByPixelSelection, cmpoSimpleStereoDrawing}));
    }
    modified = unionOf(modified, paintedNow);
    setModifiedArea(modified);
    FLastStrokePos = projectPos;
    planStrokeViewUpdate(modified, paintedNow);
    renderPendingViewUpdates(drawingFramework());
}

// Redraws as little as the stroke allows. If pattern drawing and tile preview leave the stroke
// area as it is, only the new part counts: a 10 by 10 dab on a 300 by 80 stroke redraws around the
// dab. If they change the area, the whole processed area is redrawn, as copies may lie anywhere in
// it.
void TPaintFreehandTool::planStrokeViewUpdate(const TRectangle &strokeArea, const TRectangle &paintedNow)
{
    const TRectangle processed = processModifiedArea(
        strokeArea, TCanvasModificationProcessingOptions{cmpoPatternDrawing, cmpoTileMappingPreview});
    // The rest of the stroke looks as it did after the last input: redrawing it all would make
    // every input of a long stroke slower than the one before.
    planViewUpdate(getAffectedArea(processed == strokeArea ? paintedNow : processed));
}

// --- TPaintDottedTool ------------------------------------------------------------------------------

TPaintDottedTool::TPaintDottedTool(IDrawingFramework *drawingFramework) : TPaintFreehandTool(drawingFramework)
{
    FRespectLayerLock = true;
    FRewindAnimBrushAfterUse = true;
    FSupportsAlpha = true;
}

TPaintDottedTool::~TPaintDottedTool() = default;

TToolIdentifier TPaintDottedTool::getId()
{
    return tlPaintDotted;
}

TCursor TPaintDottedTool::getCursor()
{
    const TCursor cursor = TPaintFreehandTool::getCursor();
    return cursor == crDefault ? paintCursor : cursor;
}

bool TPaintDottedTool::isShortCutUsed(TShortCut shortCut)
{
    if (shortCut == altKeyShortCut(false) && globalMiscToolSettings.animPainting)
        return true;
    return shortCut == altKeyShortCut(true) && isMultiFrameStampPossible();
}

QString TPaintDottedTool::getHint()
{
    QString hint = getTextValue(QStringLiteral("STRING_CONST.tool.paintDotted.usage.hint"));
    if (globalMiscToolSettings.animPainting)
        hint += getTextValue(QStringLiteral("STRING_CONST.tool.paintFreehand.animPainting.usage.hint"));
    if (isMultiFrameStampPossible())
        hint += getTextValue(QStringLiteral("STRING_CONST.tool.paintFreehand.multiFrameStamp.usage.hint"));
    return hint;
}

bool TPaintDottedTool::usesPaintMode()
{
    return true;
}

bool TPaintDottedTool::modifiesPixelSelection()
{
    IDrawingFramework *framework = drawingFramework();
    return framework != nullptr && framework->paintMode() == PMSelection;
}

// Brush frame, colour and project frame move on only after the stroke is stored, so these steps
// prepare the next stroke. paintDot does the same between dots, which leaves the step after the
// last dot to this method.
void TPaintDottedTool::postProcessAndStoreChanges()
{
    storeStroke();
    setModifiedArea(TRectangle::emptyRectangle());
    advanceAnimBrush();
    cycleDrawingColor(true);
    advanceAnimPaintingFrame();
}

void TPaintDottedTool::refreshOperation()
{
    // Without a last dot, paintDot skips both the spacing check and the step to the next colour
    // and frame, so the repaint at the cursor always goes through.
    FLastDotPaintPos = TRectangle::emptyRectangle();
    IDrawingFramework *framework = drawingFramework();
    if (framework != nullptr)
        doMove(framework->getMouseProjectPos());
}

void TPaintDottedTool::doStartDraw(TFloatPoint projectPos)
{
    TProject *project = getActiveProject();
    TBitmapBrush *brush = getBrush();
    if (project == nullptr || brush == nullptr)
        return;
    if (isMultiFrameStampRequested()) {
        paintMultiFrameStamp(activeDrawAction(), projectPos);
        reset();
        return;
    }
    // Strokes into the selection never start anim painting, as they do not paint on frames.
    if (globalMiscToolSettings.animPainting && isOnlyAltOfAltCtrlDown() && !modifiesPixelSelection())
        startAnimPainting();
    if (modifiesPixelSelection()) {
        ensureSelectionForDrawing(activeDrawAction() == cdaBackground);
        if (!project->isPixelSelectionEnabled()) {
            reset();
            return;
        }
    }
    hideBrushPreview();
    FLastDotPaintPos = TRectangle::emptyRectangle();
    IDrawingFramework *framework = drawingFramework();
    prepareStrokeHandler(brush->getOrigin(projectPos, true), activeDrawAction() == cdaBackground, true,
                         framework ? framework->paintMode() : PMPaint);
    paintDot(projectPos, false);
    renderPendingViewUpdates(framework);
}

void TPaintDottedTool::doMove(TFloatPoint projectPos)
{
    dispatchNow(TCursorPositionInfoEvent(projectPos, false));
    dispatchNow(TObjectStartEndInfoEvent(getBrushArea(projectPos)));
    if (isDrawActionActive())
        paintDot(projectPos, true);
    if (isDrawActionActive() && !modifiesPixelSelection())
        hideBrushPreview();
    else
        showBrushPreview(projectPos);
    renderPendingViewUpdates(drawingFramework());
}

void TPaintDottedTool::doEndDraw(TFloatPoint /*projectPos*/)
{
    finish();
}

// Paints one dot and its symmetric copies if the spacing allows. Mode 0 asks for a minimum
// distance from the last dot, mode 1 snaps to cells and paints once per cell; any other mode
// paints at every input.
void TPaintDottedTool::paintDot(TFloatPoint projectPos, bool checkSpacing)
{
    TProject *project = getActiveProject();
    TBitmapBrush *brush = getBrush();
    if (project == nullptr || brush == nullptr)
        return;
    // The cursor position is reported as it was, while the dot itself may be moved to a cell.
    const TFloatPoint unsnapped = projectPos;
    const uint8_t mode = dottedPainting.mode;
    if (mode == 1) {
        // Cells of the brush's size, aligned to the brush at the stroke start.
        TGrid cells;
        cells.setWidth(brush->width());
        cells.setHeight(brush->height());
        const TPoint origin = brush->getOrigin(strokeStartPosition(), true);
        // The remainder puts a cell edge on the brush origin at the press. With a brush 8 wide and
        // an origin at 21 the offset is 5, and the edges 5, 13, 21 meet the first dot.
        cells.setAlignLeft(origin.x % brush->width());
        cells.setAlignTop(origin.y % brush->height());
        TMovementLockProcessor snapper(drawingFramework());
        snapper.setAlignBrush(true);
        snapper.setGrid(&cells);
        snapper.processGridLock(projectPos);
    }
    const TRectangle area = getBrushArea(projectPos);
    dispatchNow(TCursorPositionInfoEvent(unsnapped, false));
    dispatchNow(TObjectStartEndInfoEvent(area));
    ensureAreaVisible(area);
    if (checkSpacing && !FLastDotPaintPos.isEmpty()) {
        // Only the last dot is compared, so returning to a cell painted earlier in the stroke
        // paints it again.
        if (mode == 1 && area == FLastDotPaintPos)
            return;
        if (mode == 0) {
            const TPoint a = FLastDotPaintPos.getTopLeft();
            const TPoint b = area.getTopLeft();
            // Measured between the top-left corners of the dots, in double so that the subtraction
            // cannot overflow. From (10, 10) to (13, 14) it is 5: a dotSpace of 5 paints, one of 6
            // waits.
            const double distance = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
            if (roundHalfAwayFromZero(distance) < dottedPainting.dotSpace)
                return;
        }
    }
    // The first dot of a stroke uses the brush frame and colour as they are; every later one first
    // closes the dot before it and then moves on.
    if (!FLastDotPaintPos.isEmpty()) {
        FPaintModeDrawHandler->finalizeStroke();
        advanceAnimBrush();
        cycleDrawingColor(true);
        if (!advanceAnimPaintingFrameAndReload())
            return;
    }
    FLastDotPaintPos = area;

    std::vector<TRectangle> dotAreas{area};
    const TSymmetry *symmetry = project->symmetry();
    if (symmetry != nullptr && symmetry->enabled()) {
        // The points are calculated on a copy, so the project's own symmetry keeps its state.
        std::unique_ptr<TSymmetry> copy = symmetry->clone();
        copy->calculatePoints(projectPos, brush->width(), brush->height());
        TMovementLockProcessor snapper(drawingFramework());
        snapper.setAlignBrush(true);
        // Counting starts at 1 because the dot under the cursor is already in the list; 4 result
        // points thus give 4 areas in all.
        for (int32_t i = 1; i < symmetry->getTargetResultPointCount(); ++i) {
            TFloatPoint point = copy->getPoint(i);
            // Each copy is snapped for itself, since a mirrored point need not fall on the grid
            // even when the original does.
            snapper.processGridLock(point);
            dotAreas.push_back(getBrushArea(point));
        }
    }
    TRectangle paintedNow = TRectangle::emptyRectangle();
    for (const TRectangle &dotArea : dotAreas) {
        FPaintModeDrawHandler->paintBrush(dotArea.getTopLeft());
        paintedNow = unionOf(paintedNow, processModifiedArea(dotArea, TCanvasModificationProcessingOptions{
                                                                          cmpoRestorByPixelSelection,
                                                                          cmpoSimpleStereoDrawing}));
    }
    const TRectangle modified = unionOf(modifiedArea(), paintedNow);
    setModifiedArea(modified);
    planStrokeViewUpdate(modified, paintedNow);
}
