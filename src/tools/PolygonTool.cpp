/*
 * Paints a chain of freehand strokes and straight lines by handing the cursor to an inner stroke
 * tool or line tool, with FDrawMode telling which one is at work. A release ends the stroke and
 * starts a line from its end, the next press fixes that line, and dragging on begins another
 * stroke. FLastStrokeOrLineEndDot carries the joint from one segment to the next, and a non-empty
 * FVeryFirstDot marks a running chain. The segments gather in one combined history operation,
 * which finish() and stop() close before reset() clears the chain's state.
 */
#include "tools/PolygonTool.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "painting/DrawingFramework.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "tools/BoundingRectangleDefinition.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/FreehandTools.h"
#include "tools/LineTool.h"
#include "tools/ToolEvents.h"

// The freehand part of the chain. Its strokes stay in the chain's combined operation, which the
// polygon tool closes when the chain ends.
class TPolygonTool::TStrokeTool : public TPaintContinuousTool {
public:
    // Paints only as part of a chain, with animated painting and pressure turned off just as the
    // constructor does for the polygon tool.
    explicit TStrokeTool(IDrawingFramework *drawingFramework) : TPaintContinuousTool(drawingFramework, false)
    {
        setAllowAnimPainting(false);
        FSupportsPressure = false;
    }

    void postProcessAndStoreChanges() override
    {
        // Stores the stroke but leaves the combined operation open for the next segment.
        storeChanges(false);
        // Starts the next stroke with no modified area left over from this one.
        setModifiedArea(TRectangle::emptyRectangle());
    }

    using TDrawTool::revertAllModified;
};

// Ends the chain when the active frame or layer changes, and refuses an undo in the middle of a
// segment.
class TPolygonTool::TLocalAppEventHandler : public TAppEventHandler {
public:
    explicit TLocalAppEventHandler(TPolygonTool *tool) : FTool(tool) {}

    // History events are all accepted; a project event must carry at least one of the four frame
    // or layer elements.
    bool canProcess(TAppEvent &event) override
    {
        if (dynamic_cast<TOperationHistoryEvent *>(&event) != nullptr)
            return true;
        auto *projectEvent = dynamic_cast<TProjectEvent *>(&event);
        if (projectEvent == nullptr)
            return false;
        const TProjectEventElementsSet elements = projectEvent->elements();
        return elements.contains(peBeforeActiveFrameChange) || elements.contains(peActiveFrameChanged) ||
               elements.contains(peBeforeActiveLayerChange) || elements.contains(peActiveLayerChanged);
    }
    void process(TAppEvent &event) override
    {
        if (!FTool->active())
            return;
        if (auto *historyEvent = dynamic_cast<TOperationHistoryEvent *>(&event)) {
            // Only an undo during a segment is refused. Other history events pass, and none of
            // them ends the chain.
            if (historyEvent->operationEventType() == oetBeforeUndo && FTool->isSegmentInProgress())
                historyEvent->setAbortOperation(true);
            return;
        }
        // canProcess() has let through only frame and layer changes, so no further test is needed.
        // Both the event before a change and the one after it arrive here; when no chain is left,
        // finish() merely resets.
        FTool->processProjectChange();
    }

private:
    TPolygonTool *FTool; // the owning tool, not owned
};

TPolygonTool::TPolygonTool(IDrawingFramework *drawingFramework)
    : TBrushDrawTool(drawingFramework),
      FPaintContinuousTool(std::make_unique<TStrokeTool>(drawingFramework)),
      FLineTool(std::make_unique<TLineTool>(drawingFramework))
{
    FRespectLayerVisibility = true;
    FRequiresLayerWithFrames = true;
    FRespectLayerLock = true;
    FAllowsTemporaryPipette = true;
    FAllowsTemporaryLayerMover = true;
    FAutoScroll = true;
    FShowBrushSymmentry = true;
    FSupportsAlpha = true;
    FSupportsDoubleClick = false;
    FSupportsPressure = false;
    FSupportsSmartCopy = false;
    FRewindAnimBrushAfterUse = false;
    FLineTool->setAllowAnimPainting(false);
    FLineTool->setAllowCenteredMode(false);
    FLineTool->setHandleStereoDrawingShiftValues(false);
    // Lines must leave the combined operation open as strokes do, or each fixed line would split
    // the chain in the history.
    FLineTool->setCloseCombinedOperationOnStore(false);
    FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
    auto brushProcessor = std::make_unique<TDefaultBrushDrawToolCursorActionProcessor>(this);
    // A borrowed pointer, taken before the move empties brushProcessor; the list owns the object.
    // reset() uses the pointer, so it has to be set before the call at the end of this
    // constructor.
    FBrushDrawToolCursorActionProcessor = brushProcessor.get();
    FCursorActionProcessors.push_back(std::move(brushProcessor));
    registerEventHandler();
    reset();
}

TPolygonTool::~TPolygonTool()
{
    // The handler holds a plain pointer to this tool and would be called on a destroyed object if
    // it stayed in the queue. The test covers a queue that is already gone.
    if (FEventHandler != nullptr && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FEventHandler);
}

void TPolygonTool::registerEventHandler()
{
    // Can be called again and again: only one handler is added, and nothing happens while the
    // queue does not exist.
    if (FEventHandler == nullptr && isAppEventQueueInitialized())
        FEventHandler = appEventQueue().addHandler(std::make_unique<TLocalAppEventHandler>(this));
}

bool TPolygonTool::getAllowsTemporaryPipette()
{
    // Refused from the first press until reset(), so a chain is not interrupted by picking a
    // colour.
    return FAllowsTemporaryPipette && FVeryFirstDot.isEmpty();
}

bool TPolygonTool::getAllowsTemporaryLayerMover()
{
    return FAllowsTemporaryLayerMover && FVeryFirstDot.isEmpty();
}

// --- cursor ------------------------------------------------------------------------------------------

void TPolygonTool::cursorStartDraw(TCursorDrawAction drawAction, TFloatPoint projectPos)
{
    // Tools may be made before the event queue exists; the handler joins it by the first chain.
    registerEventHandler();
    // Another button while a line follows the cursor ends the chain with that line; the
    // processors would take it for a cancel.
    if (FDrawMode == dmLine && FInitialDrawAction != cdaNone && drawAction != FInitialDrawAction &&
        (drawAction == cdaForeground || drawAction == cdaBackground)) {
        // The line is fixed where the line tool last had it, not at projectPos. Returning here
        // keeps the press from also starting a new segment.
        finishByPress();
        return;
    }
    TBrushDrawTool::cursorStartDraw(drawAction, projectPos);
}

void TPolygonTool::doStartDraw(TFloatPoint projectPos)
{
    const TCursorDrawAction button = FActiveDrawAction;
    TProject *project = getActiveProject();
    if (FVeryFirstDot.isEmpty()) {
        FVeryFirstDot = projectPos;
        // Counted before the combined operation opens, so closeChainOperation() can tell the
        // chain's entries from older ones. Without a project it is -1.
        FChainHistoryStart = project != nullptr ? project->operationHistory()->getCount() : -1;
        // The whole chain continues the animated brush.
        FBrushDrawToolCursorActionProcessor->setStoreAnimBrushFrameOnStartDraw(false);
    }
    // The chain's strokes and lines are one step, open from one press to the next.
    if (project != nullptr)
        project->operationHistory()->openKeptCombinedOperation();
    switch (FDrawMode) {
    case dmNone:
        // A new chain has no end dot yet and starts at the press; otherwise the stroke joins the
        // previous segment without a gap.
        FPaintContinuousTool->cursorStartDraw(button, FLastStrokeOrLineEndDot.isEmpty() ? projectPos
                                                                                       : FLastStrokeOrLineEndDot);
        FDrawMode = dmFree;
        FStrokeLeftStartPixel = false;
        dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, getId()));
        break;
    case dmLine: {
        const bool ctrl = TInputUtils::isCtrlDown();
        // Only the button that began the chain fixes the line on a press; with another one the
        // chain just ends.
        if (button == FInitialDrawAction) {
            FLineTool->cursorEndDraw(projectPos);
            // Where the fixed line really ends (the press may lie off the last previewed end).
            FLastStrokeOrLineEndDot = FLineTool->boundingRectangle().effectiveEndPosition();
        }
        // Cleared before finishByPress(), or finish() would see dmLine and end the same line a
        // second time.
        FDrawMode = dmNone;
        // Ctrl ends the chain after the line has been fixed. Without it the chain waits in dmNone:
        // a drag starts a stroke in doMove(), a plain release starts the next line in doEndDraw().
        if (ctrl || button != FInitialDrawAction) {
            finishByPress();
        } else {
            // One stereo shift value is taken off for each line fixed while the chain goes on;
            // finish() resets them all.
            if (IDrawingFramework *framework = drawingFramework())
                framework->removeFirstStereoDrawingShiftValue();
            dispatchNow(TToolEvent(TToolEventElementsSet{teStereoDrawingSettingsChanged}, getId()));
        }
        dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, getId()));
        break;
    }
    case dmFree:
        break;
    }
}

void TPolygonTool::doMove(TFloatPoint projectPos)
{
    if (FDrawMode == dmLine) {
        FLineTool->cursorMove(projectPos);
        return;
    }
    // The press that fixed a line becomes a stroke only once the cursor leaves the pressed pixel.
    // A plain click therefore joins line to line with no stroke between them.
    if (FDrawMode == dmNone && isDrawActionActive() && !projectPos.isEmpty() &&
        projectPos.intPoint(false) != FStrokeStartPosition.intPoint(false)) {
        FPaintContinuousTool->reset();
        // Turned off for a stroke that continues from a line; reset() turns it on again for the
        // next chain.
        FPaintContinuousTool->brushMovementLockProcessor().setApplyMoveLock(false);
        FPaintContinuousTool->cursorStartDraw(FActiveDrawAction, FLastStrokeOrLineEndDot.isEmpty()
                                                                     ? projectPos
                                                                     : FLastStrokeOrLineEndDot);
        FDrawMode = dmFree;
        // The stroke runs from the line's end through the position that started it.
        FStrokeLeftStartPixel = false;
    }
    // Once set, the flag stays set for this stroke even if the cursor comes back, so doEndDraw()
    // can tell a small loop from a click.
    if (FDrawMode == dmFree && !projectPos.isEmpty() &&
        projectPos.intPoint(false) != FPaintContinuousTool->strokeStartPosition().intPoint(false))
        FStrokeLeftStartPixel = true;
    // Also reached in dmNone with no button held, so the stroke tool keeps following the cursor
    // between segments.
    FPaintContinuousTool->cursorMove(projectPos);
}

void TPolygonTool::doEndDraw(TFloatPoint projectPos)
{
    // A press with Ctrl or another button has ended the chain already.
    if (FInitialDrawAction == cdaNone)
        return;
    // Both values are taken before the dmFree branch below overwrites the end dot and the mode;
    // the closing test needs them as they were at the release.
    const bool hadEndDot = !FLastStrokeOrLineEndDot.isEmpty();
    const bool wasLine = FDrawMode == dmLine;
    if (FDrawMode == dmFree) {
        // Read while the stroke is still running, before it is reverted or ended below.
        FLastStrokeOrLineEndDot = FPaintContinuousTool->lastStrokePos();
        // A click on one pixel leaves no dot: the line that follows starts there. A stroke that
        // went anywhere is kept, also when it ends on the chain's first pixel.
        if (!FStrokeLeftStartPixel && !FVeryFirstDot.isEmpty() && !FLastStrokeOrLineEndDot.isEmpty() &&
            FLastStrokeOrLineEndDot.intPoint(false) == FVeryFirstDot.intPoint(false))
            FPaintContinuousTool->revertAllModified();
        else
            FPaintContinuousTool->cursorEndDraw(projectPos);
        FDrawMode = dmNone;
    }
    // Being near the start closes the chain only if an earlier segment exists. The first click
    // always ends near FVeryFirstDot, but hadEndDot and wasLine are both false then, so a line
    // begins. After a line has been fixed hadEndDot is true, and a release near the start
    // finishes.
    if (!FVeryFirstDot.isEmpty() && projectPos.getDistance(FVeryFirstDot) < closeDistance && (wasLine || hadEndDot)) {
        finish();
    } else if (isDrawActionActive() && FActiveDrawAction == FInitialDrawAction) {
        // The line starts at the end of the last segment, not at the release position, so the two
        // meet.
        FLineTool->cursorStartDraw(FActiveDrawAction,
                                   FLastStrokeOrLineEndDot.isEmpty() ? projectPos : FLastStrokeOrLineEndDot);
        FDrawMode = dmLine;
        // The line follows the cursor with no button held, so the capture lasts until the chain
        // ends.
        captureCanvasCursor();
    }
    dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, getId()));
}

void TPolygonTool::cursorEnter(TFloatPoint projectPos)
{
    TBrushDrawTool::cursorEnter(projectPos);
    // While a line follows the cursor the stroke tool is left out, here and in cursorLeave().
    if (FDrawMode != dmLine && canApplyOperation())
        FPaintContinuousTool->cursorEnter(projectPos);
}

void TPolygonTool::cursorLeave()
{
    TBrushDrawTool::cursorLeave();
    if (FDrawMode != dmLine)
        FPaintContinuousTool->cursorLeave();
}

void TPolygonTool::refreshOperation()
{
    TBrushDrawTool::refreshOperation();
    if (FDrawMode == dmLine)
        FLineTool->refreshOperation();
}

// --- chain -------------------------------------------------------------------------------------------

void TPolygonTool::finishByPress()
{
    finish();
    releaseCanvasCursor();
    // Sent after finish() has reset the mode, so whoever handles it finds the tool idle and
    // getHint() back at the general text.
    dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, getId()));
}

// Ends the chain and keeps the segment in progress as it stands, in contrast to stop(). Without a
// running chain only reset() is carried out.
void TPolygonTool::finish()
{
    if (FInitialDrawAction != cdaNone) {
        releaseCanvasCursor();
        if (FDrawMode == dmLine) {
            FLineTool->cursorEndDraw(FLineTool->currentPosition());
        } else if (FDrawMode == dmFree) {
            FLastStrokeOrLineEndDot = FPaintContinuousTool->lastStrokePos();
            FPaintContinuousTool->cursorEndDraw(FPaintContinuousTool->currentPosition());
        }
        FDrawMode = dmNone;
        // Comes after the last segment is stored, so that segment still belongs to the combined
        // operation, and before reset(), which wipes FChainHistoryStart.
        closeChainOperation();
        postEmptyObjectInfo();
        rewindAnimBrushWhenAsked();
        if (IDrawingFramework *framework = drawingFramework())
            framework->resetStereoDrawingShiftValues();
    }
    reset();
}

// Ends the chain without the unfinished segment. The order matches finish(): settle the segment,
// close the operation, then reset.
void TPolygonTool::stop(bool /*toolSwitch*/)
{
    if (FInitialDrawAction != cdaNone) {
        releaseCanvasCursor();
        // The segment in progress goes; the fixed ones stay in the closed combined operation.
        if (FDrawMode == dmLine)
            FLineTool->revertAllModified();
        else if (FDrawMode == dmFree)
            FPaintContinuousTool->stop(false);
        FDrawMode = dmNone;
        closeChainOperation();
        postEmptyObjectInfo();
        rewindAnimBrushWhenAsked();
    }
    hideBrushPreview();
    reset();
}

void TPolygonTool::processProjectChange()
{
    // A frame or layer change keeps what has been drawn, including the segment in progress.
    finish();
    renderPendingViewUpdates(drawingFramework());
}

void TPolygonTool::closeChainOperation()
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return;
    TOperationHistory &history = *project->operationHistory();
    history.closeCombinedOperation();
    // No merging is done for a chain without a stored start or one that began at a count of 0.
    if (FChainHistoryStart >= 1) {
        // Merges until the chain is a single entry. With a start of 5 and a count of 8, merges
        // take the count to 7 and then 6, which is 5 + 1, and the loop stops. It runs only while
        // the history stands at its last entry, so undone entries are left alone.
        while (history.getCount() > FChainHistoryStart + 1 && history.getPosition() == history.getCount() - 1) {
            const int32_t count = history.getCount();
            history.mergeLastOperation();
            // A merge that did not shorten the history would repeat forever.
            if (history.getCount() == count)
                break;
        }
    }
    FChainHistoryStart = -1;
}

// Sends both events without values, since no segment is left to measure.
void TPolygonTool::postEmptyObjectInfo()
{
    dispatchNow(TObjectStartEndInfoEvent());
    dispatchNow(TObjectSizeInfoEvent());
}

void TPolygonTool::rewindAnimBrushWhenAsked()
{
    // The animated brush runs on through the whole chain, so it is rewound when the chain ends and
    // not after each segment.
    if (appPresets.rewindAnimbrush)
        rewindAnimBrush();
}

void TPolygonTool::postProcessAndStoreChanges()
{
    storeChanges(true);
    if (IDrawingFramework *framework = drawingFramework())
        framework->resetStereoDrawingShiftValues();
    // Unlike the stroke tool's version, storing here also ends the chain state.
    reset();
}

// Clears the chain's state and both inner tools but does not close the history operation. A
// running chain therefore has to go through closeChainOperation() first, as finish() and stop()
// do.
void TPolygonTool::reset()
{
    TBrushDrawTool::reset();
    FDrawMode = dmNone;
    FPaintContinuousTool->reset();
    FPaintContinuousTool->brushMovementLockProcessor().setApplyMoveLock(true);
    FLineTool->reset();
    FLastStrokeOrLineEndDot = TFloatPoint::asEmpty();
    FVeryFirstDot = TFloatPoint::asEmpty();
    FStrokeLeftStartPixel = false;
    FChainHistoryStart = -1;
    // Undoes the setting made at the chain's first press, so the next chain stores its brush frame
    // again.
    FBrushDrawToolCursorActionProcessor->setStoreAnimBrushFrameOnStartDraw(true);
}

bool TPolygonTool::prepare()
{
    const bool result = TBrushDrawTool::prepare();
    // Runs even when the base class reports failure, so no old chain state is carried over.
    reset();
    return result;
}

TToolIdentifier TPolygonTool::getId()
{
    return tlPolygon;
}

QString TPolygonTool::getHint()
{
    if (FDrawMode == dmLine)
        return getTextValue(QStringLiteral("STRING_CONST.tool.polygon.usage.line.hint"));
    return getTextValue(QStringLiteral("STRING_CONST.tool.polygon.usage.hint"));
}

TCursor TPolygonTool::getCursor()
{
    const TCursor cursor = TBrushDrawTool::getCursor();
    // A special cursor chosen by the base class wins; the polygon cursor only replaces the default
    // one.
    return cursor != crDefault ? cursor : polygonCursor;
}

bool TPolygonTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    // Asked before the inner tools, so cancel and finish act on the whole chain and not just on
    // the current segment.
    if (processCancelFinishKeys(key, extraKeys, down))
        return true;
    if (FDrawMode == dmLine)
        return FLineTool->processKeyToggle(key, extraKeys, down);
    return FPaintContinuousTool->processKeyToggle(key, extraKeys, down);
}

bool TPolygonTool::usesPaintMode()
{
    // The stroke tool answers for the whole chain, here and in modifiesPixelSelection().
    return FPaintContinuousTool->usesPaintMode();
}

bool TPolygonTool::modifiesPixelSelection()
{
    return FPaintContinuousTool->modifiesPixelSelection();
}

bool TPolygonTool::mustBeFinishedFirst()
{
    // True from the first press until reset(), also between two segments when neither inner tool
    // is drawing.
    return !FVeryFirstDot.isEmpty();
}
