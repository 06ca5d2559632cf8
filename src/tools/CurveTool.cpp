/*
 * Draws a bent brush stroke by running an embedded line tool first and its own brush stroke
 * handling second. FInitialLineDefinitionMode selects the phase, and the cursor, refresh and key
 * methods route by it. When the line ends, cursorEndDraw copies its end points and switches phase;
 * updateCurve then reverts the preview and draws it again for each new bend position.
 * finalizeCurve draws the last version and stores it, while stop discards everything. Both end in
 * reset, which returns to the line phase. An event handler takes the preview off before a frame or
 * layer change and refreshes it afterwards.
 */
#include "tools/CurveTool.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "painting/PaintModeDrawHandler.h"
#include "project/Project.h"
#include "tools/BoundingRectangleDefinition.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/Curves.h"
#include "tools/LineTool.h"
#include "tools/SymmetryUtils.h"
#include "tools/ToolEvents.h"

namespace {

// Used only for curves drawn on a move; the press and the final drawing skip this processing.
const TCanvasModificationProcessingOptions previewProcessingOptions{cmpoRestorByPixelSelection, cmpoPatternDrawing,
                                                                    cmpoSimpleStereoDrawing, cmpoTileMappingPreview};

} // namespace

// Moves the preview along when the active frame or layer changes while a curve is entered.
class TCurveTool::TLocalAppEventHandler : public TAppEventHandler {
public:
    explicit TLocalAppEventHandler(TCurveTool *tool) : FTool(tool) {}

    // Also guards process, whose static_cast is valid only for the project events accepted here.
    bool canProcess(TAppEvent &event) override
    {
        auto *projectEvent = dynamic_cast<TProjectEvent *>(&event);
        if (projectEvent == nullptr)
            return false;
        const TProjectEventElementsSet elements = projectEvent->elements();
        return elements.contains(peBeforeActiveFrameChange) || elements.contains(peActiveFrameChanged) ||
               elements.contains(peBeforeActiveLayerChange) || elements.contains(peActiveLayerChanged);
    }
    void process(TAppEvent &event) override
    {
        const TProjectEventElementsSet elements = static_cast<TProjectEvent &>(event).elements();
        // An event carrying both a before and an after element counts as before, so the preview is
        // reverted and not refreshed.
        FTool->processProjectChange(elements.contains(peBeforeActiveFrameChange) ||
                                    elements.contains(peBeforeActiveLayerChange));
    }

private:
    TCurveTool *FTool; // the owning tool, not owned
};

TCurveTool::TCurveTool(IDrawingFramework *drawingFramework)
    : TBrushDrawTool(drawingFramework), FLineTool(std::make_unique<TLineTool>(drawingFramework))
{
    FRespectLayerVisibility = true;
    FRequiresLayerWithFrames = true;
    FRespectLayerLock = true;
    FAllowsTemporaryPipette = true;
    FAllowsTemporaryLayerMover = true;
    FAutoScroll = true;
    FSupportsDoubleClick = false;
    FShowBrushSymmentry = true;
    FRewindAnimBrushAfterUse = true;
    FSupportsAlpha = true;
    FSupportsSmartCopy = true;
    FSupportsPressure = false;
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
    auto brushProcessor = std::make_unique<TDefaultBrushDrawToolCursorActionProcessor>(this);
    // The brush frame of the curve is the one at the end of the line phase; the tool stores it.
    brushProcessor->setStoreAnimBrushFrameOnStartDraw(false);
    // The plain pointer is taken before the move, because brushProcessor is empty afterwards.
    FBrushProcessor = brushProcessor.get();
    FCursorActionProcessors.push_back(std::move(brushProcessor));
    registerEventHandler();
}

TCurveTool::~TCurveTool()
{
    // The handler holds a plain pointer to this tool, so it must leave the queue before the tool
    // is gone. Without a queue there is nothing to remove it from.
    if (FEventHandler != nullptr && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FEventHandler);
}

void TCurveTool::registerEventHandler()
{
    // Safe to repeat: once a handler is registered, further calls do nothing.
    if (FEventHandler == nullptr && isAppEventQueueInitialized())
        FEventHandler = appEventQueue().addHandler(std::make_unique<TLocalAppEventHandler>(this));
}

// --- cursor ------------------------------------------------------------------------------------------

void TCurveTool::cursorStartDraw(TCursorDrawAction drawAction, TFloatPoint projectPos)
{
    // Tools may be made before the event queue exists; the handler joins it by the first curve.
    registerEventHandler();
    IDrawingFramework *framework = drawingFramework();
    // The line phase begins with no stereo shifts left from an earlier curve. The press goes to
    // the line tool, while this tool prepares its own draw handler and remembers the button.
    if (FInitialLineDefinitionMode) {
        if (framework != nullptr)
            framework->resetStereoDrawingShiftValues();
        dispatchNow(TToolEvent(TToolEventElementsSet{teStereoDrawingSettingsChanged}, getId()));
        FLineTool->cursorStartDraw(drawAction, projectPos);
        TBitmapBrush *brush = getBrush();
        if (brush != nullptr && getActiveProject() != nullptr)
            prepareDrawHandler(brush->getOrigin(projectPos, true), drawAction == cdaBackground, false,
                               framework ? framework->paintMode() : PMPaint);
        FActiveDrawAction = drawAction;
        // Kept through the bending phase, where it tells a press that continues the curve from one
        // with the other button, which cancels it.
        FInitialDrawAction = drawAction;
        return;
    }
    if (drawAction == FInitialDrawAction) {
        // The press starts the stroke bookkeeping afresh (modified area and map); the bending
        // preview must go first or its pixels would stay behind.
        revertAllModified();
        dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, getId()));
        TBrushDrawTool::cursorStartDraw(drawAction, projectPos);
    } else {
        stop(false);
        dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, getId()));
    }
}

void TCurveTool::cursorEndDraw(TFloatPoint projectPos)
{
    if (!FInitialLineDefinitionMode) {
        TBrushDrawTool::cursorEndDraw(projectPos);
        return;
    }
    TLineTool &line = *FLineTool;
    // The line tool may have refused the press or already ended its line. There is no chord then,
    // so the whole operation is cancelled, including the draw action recorded at the press.
    if (!line.canApplyOperation() || !line.isDrawActionActive() ||
        line.activeDrawAction() != line.initialDrawAction()) {
        stop(false);
        return;
    }
    // Switched before the cursorMove call below, which would otherwise go to the line tool instead
    // of bending the curve.
    FInitialLineDefinitionMode = false;
    // Both ends are copied before line.stop ends the line operation further down.
    FLineStart = line.boundingRectangle().effectiveStartPosition();
    FLineEnd = line.boundingRectangle().effectiveEndPosition();
    // Rewinding comes before the frame and direction are read, so the curve starts from the
    // rewound state and not from where the line preview left the animation.
    line.rewindAnimBrush();
    if (TBitmapBrush *brush = getBrush()) {
        FStartDrawAnimBrushFrame = brush->currentFrameIndex();
        FStartDrawAnimBrushPlayDirection = brush->playbackDirection();
    }
    // No temporary tool may interrupt the bending phase; reset allows them again.
    FAllowsTemporaryPipette = false;
    FAllowsTemporaryLayerMover = false;
    IDrawingFramework *framework = drawingFramework();
    if (TBitmapBrush *brush = getBrush())
        prepareDrawHandler(brush->getOrigin(projectPos, true), FActiveDrawAction == cdaBackground, false,
                           framework ? framework->paintMode() : PMPaint);
    line.stop(false);
    // updateCurve skips a move whose brush area equals this one. Emptying it makes the first
    // preview appear even if the cursor has not moved since the release.
    FPreviousBrushPosition = TRectangle::emptyRectangle();
    // No button is down while the curve follows the cursor; FInitialDrawAction still remembers
    // which one began it.
    FActiveDrawAction = cdaNone;
    // Held for the whole bending phase and given back by finalizeCurve, stop or
    // postProcessAndStoreChanges.
    captureCanvasCursor();
    // Draws the first preview at the release point without waiting for the next movement.
    cursorMove(projectPos);
    dispatchNow(TToolEvent(TToolEventElementsSet{teStereoDrawingSettingsChanged}, getId()));
    dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, getId()));
}

void TCurveTool::cursorMove(TFloatPoint projectPos)
{
    if (FInitialLineDefinitionMode)
        FLineTool->cursorMove(projectPos);
    else
        TBrushDrawTool::cursorMove(projectPos);
}

void TCurveTool::cursorLeave()
{
    if (FInitialLineDefinitionMode) {
        FLineTool->cursorLeave();
        return;
    }
    // Only the brush preview is hidden here explicitly, and the phase does not change, so bending
    // can go on when the cursor returns.
    TBrushDrawTool::cursorLeave();
    hideBrushPreview();
    renderPendingViewUpdates(drawingFramework());
}

void TCurveTool::refreshOperation()
{
    if (FInitialLineDefinitionMode)
        FLineTool->refreshOperation();
    else
        TBrushDrawTool::refreshOperation();
}

void TCurveTool::doStartDraw(TFloatPoint projectPos)
{
    // Passing false redraws even if the brush area is unchanged, and leaves out the preview
    // processing.
    updateCurve(projectPos, false);
    renderPendingViewUpdates(drawingFramework());
}

void TCurveTool::doMove(TFloatPoint projectPos)
{
    updateCurve(projectPos, true);
    renderPendingViewUpdates(drawingFramework());
}

void TCurveTool::doEndDraw(TFloatPoint projectPos)
{
    finalizeCurve(projectPos);
}

// --- curve -------------------------------------------------------------------------------------------

void TCurveTool::updateCurve(TFloatPoint position, bool isMove)
{
    // Sent before the checks below, so listeners also hear of an empty position.
    dispatchNow(TCursorPositionInfoEvent(position, false));
    // Outside the canvas there is no bend target; the curve stays as it was.
    if (position.isEmpty() || FLineStart.isEmpty() || FLineEnd.isEmpty())
        return;
    const TRectangle brushArea = getBrushArea(position);
    // Movement that leaves the brush on the same pixels would give the same curve, so the costly
    // revert and redraw are skipped. Presses and the final drawing pass false and are never
    // skipped.
    if (isMove && brushArea == FPreviousBrushPosition)
        return;
    ensureAreaVisible(brushArea);
    // The old preview must be gone before the new one is drawn, or the two would mix on the
    // canvas.
    revertAllModified();
    const TCurvePointsArray curves = createSymmetryCurves(FLineStart, FLineEnd, position);
    TRectangle area;
    drawCurves(area, isMove, curves);
    // drawCurves has already added its unprocessed areas to FModifiedArea; the area it returns
    // replaces them, and the stereo copies are added next.
    FModifiedArea = area;
    if (isStereoDrawingEnabled({tdmSmartCopy})) {
        TRectangle stereoArea;
        drawCurveStereoSmartCopy(stereoArea, isMove, curves);
        FModifiedArea.include(stereoArea);
    }
    FPreviousBrushPosition = brushArea;
    planViewUpdate(getAffectedArea(FModifiedArea));
}

void TCurveTool::finalizeCurve(TFloatPoint position)
{
    releaseCanvasCursor();
    // updateCurve returns before its own revert when the position is empty, so the preview is
    // taken off here first.
    revertAllModified();
    // Must run before anything resets the tool, because it needs the chord ends that reset
    // empties. Without isMove the curve is drawn free of preview processing.
    updateCurve(position, false);
    postProcessAndStoreChanges();
    reset();
    renderPendingViewUpdates(drawingFramework());
}

TCurvePointsArray TCurveTool::createSymmetryCurves(TFloatPoint start, TFloatPoint end, TFloatPoint curving)
{
    TBitmapBrush *brush = getBrush();
    // An empty list makes drawCurves draw nothing and return an empty area.
    if (brush == nullptr)
        return {};
    // A new snapper for each call starts without an axis lock or reference point, so nothing
    // carries over from the previous preview.
    TMovementLockProcessor snapper(drawingFramework());
    snapper.setAlignBrush(true);
    TProject *project = getActiveProject();
    if (project == nullptr || project->symmetry() == nullptr) {
        // A default symmetry stands in when the project has none, so both cases go through the
        // same curve builder.
        const TSymmetry none;
        return TSymmetryUtils::getSymmetryCurves(*brush, none, &snapper, start, end, curving);
    }
    return TSymmetryUtils::getSymmetryCurves(*brush, *project->symmetry(), &snapper, start, end, curving);
}

void TCurveTool::drawCurves(TRectangle &area, bool process, const TCurvePointsArray &curves)
{
    area = TRectangle::emptyRectangle();
    for (const TCurvePoints &curve : curves) {
        // Each curve in the list starts from a rewound brush animation, so a mirrored copy does
        // not continue the frames of the one before.
        rewindAnimBrush();
        // Each curve is a stroke of its own, closed by finalizeStroke after its pixels have been
        // processed.
        FPaintModeDrawHandler->prepareStroke();
        // The curve lies within the triangle of its three points.
        TRectangle curveArea = unionOf(getBrushAreaAt(curve.startPosition), getBrushAreaAt(curve.endPosition));
        curveArea.include(getBrushAreaAt(curve.curvingPosition));
        FModifiedArea.include(curveArea);
        drawBrushCurve(curve.startPosition, curve.endPosition, curve.curvingPosition);
        // Processing may return a different area than the one drawn, so the result, not the input,
        // goes into the total.
        if (process)
            curveArea = processModifiedArea(curveArea, previewProcessingOptions);
        area.include(curveArea);
        FPaintModeDrawHandler->finalizeStroke();
    }
}

void TCurveTool::drawCurveStereoSmartCopy(TRectangle &area, bool process, const TCurvePointsArray &curves)
{
    area = TRectangle::emptyRectangle();
    // Asks for three shifts per copy: start, end and bend point, in that order. With shifts 2, 0
    // and 5, the x values 10, 20 and 15 become 12, 20 and 20; y never changes.
    drawStereoSmartCopyShifted(3, [&](const std::vector<int32_t> &shifts) {
        // Shifts are applied to a fresh copy, so they do not add up if this runs more than once.
        TCurvePointsArray shifted = curves;
        for (TCurvePoints &curve : shifted) {
            curve.startPosition.x += shifts[0];
            curve.endPosition.x += shifts[1];
            curve.curvingPosition.x += shifts[2];
        }
        drawCurves(area, process, shifted);
    });
}

void TCurveTool::drawBrushCurve(TPoint start, TPoint end, TPoint curving)
{
    TBrushCurve curve;
    // The callback lets an animated brush advance its frame while the curve is being drawn.
    prepareBrushLine(curve, [this] { advanceAnimPaintingFrame(); });
    curve.draw(start, end, curving);
    curve.finish();
}

void TCurveTool::processProjectChange(bool before)
{
    // An inactive tool ignores the change.
    if (!FActive)
        return;
    // The line tool keeps a preview of its own during the first phase, so reverting only this tool
    // would leave the line on the old frame. After the change, the current phase refreshes itself.
    if (before) {
        // The backup still holds the old frame: put back whatever preview is on it.
        if (FInitialLineDefinitionMode)
            FLineTool->revertAllModified();
        revertAllModified();
    } else {
        refreshOperation();
    }
    renderPendingViewUpdates(drawingFramework());
}

// --- operation ---------------------------------------------------------------------------------------

void TCurveTool::postProcessAndStoreChanges()
{
    // Storing comes before the reset and before the stereo shifts are cleared, since both discard
    // state of the finished curve.
    storeChanges(true);
    reset();
    releaseCanvasCursor();
    if (IDrawingFramework *framework = drawingFramework())
        framework->resetStereoDrawingShiftValues();
    dispatchNow(TToolEvent(TToolEventElementsSet{teStereoDrawingSettingsChanged}, tlCurve));
    dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, tlCurve));
}

// Returns to the line phase and empties the chord, which also turns updateCurve into a no-op until
// a new line is drawn. The embedded line tool is reset along with it, so the two cannot disagree
// about the phase.
void TCurveTool::reset()
{
    TBrushDrawTool::reset();
    FInitialLineDefinitionMode = true;
    FLineStart = TFloatPoint::asEmpty();
    FLineEnd = TFloatPoint::asEmpty();
    FAllowsTemporaryPipette = true;
    FAllowsTemporaryLayerMover = true;
    FLineTool->reset();
}

bool TCurveTool::prepare()
{
    const bool result = TBrushDrawTool::prepare();
    // Drops a half-entered curve whatever the inherited step returned; the result is still passed
    // on.
    reset();
    return result;
}

// Cancels in either phase and stores nothing; a tool switch is treated like any other cancel. The
// previews are reverted before reset forgets the operation.
void TCurveTool::stop(bool /*toolSwitch*/)
{
    hideBrushPreview();
    FLineTool->stop(false);
    revertAllModified();
    renderPendingViewUpdates(drawingFramework());
    releaseCanvasCursor();
    reset();
}

void TCurveTool::finish()
{
    // Without a recorded press there is nothing to finish. A line still being dragged has no bend
    // yet and is cancelled, while a bending curve is stored with the latest cursor position as its
    // target.
    if (FInitialDrawAction == cdaNone)
        reset();
    else if (FInitialLineDefinitionMode)
        stop(false);
    else
        finalizeCurve(FCurrentPosition);
}

TToolIdentifier TCurveTool::getId()
{
    return tlCurve;
}

QString TCurveTool::getHint()
{
    if (!FInitialLineDefinitionMode)
        return getTextValue(QStringLiteral("STRING_CONST.tool.curve.usage.curveTarget.hint"));
    // During the drag the line tool's own hint applies; the last text is for the idle tool.
    if (isDrawActionActive())
        return FLineTool->getHint();
    return getTextValue(QStringLiteral("STRING_CONST.tool.curve.usage.straightLine.hint"));
}

TCursor TCurveTool::getCursor()
{
    const TCursor cursor = TBrushDrawTool::getCursor();
    // A special cursor chosen by the inherited code takes precedence over the curve cursor.
    return cursor != crDefault ? cursor : curveCursor;
}

bool TCurveTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    if (FInitialLineDefinitionMode) {
        const bool handled = FLineTool->processKeyToggle(key, extraKeys, down);
        // The line tool cancelled or finished its line on its own: the curve has no chord.
        if (handled && FInitialDrawAction != cdaNone && !FLineTool->isDrawActionActive())
            stop(false);
        return handled;
    }
    // Checked before the shared cancel and finish keys, so this shortcut stores the curve at the
    // latest cursor position.
    if (matchesNamedShortCut(QStringLiteral("shortCutFinishOperation"), key, extraKeys)) {
        finalizeCurve(FCurrentPosition);
        return true;
    }
    return processCancelFinishKeys(key, extraKeys, down);
}

bool TCurveTool::usesPaintMode()
{
    return true;
}

bool TCurveTool::modifiesPixelSelection()
{
    // Follows the current paint mode at each call, and is false without a framework.
    IDrawingFramework *framework = drawingFramework();
    return framework != nullptr && framework->paintMode() == PMSelection;
}

bool TCurveTool::mustBeFinishedFirst()
{
    return !FInitialLineDefinitionMode;
}
