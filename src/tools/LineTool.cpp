/*
 * Paints one straight brush line from the press to the cursor, redrawn as a live preview until it
 * is stored. Press, move and release all lead to updateLine, which computes the line geometry,
 * takes back the pixels of the previous preview and draws the line with its symmetric and stereo
 * copies. Release ends in finish, which removes the preview, draws the line a last time from
 * FCurrentPosition and stores it. FModifiedArea carries the painted region between these steps, so
 * it has to cover a line's pixels before anything reverts or stores them. With Alt held at the
 * end, the final drawing is spread over successive frames and recorded as one combined operation.
 */
#include "tools/LineTool.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "history/OperationHistory.h"
#include "image/Line.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "painting/PaintModeDrawHandler.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "tools/BoundingRectangleDefinition.h"
#include "tools/BrushLines.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/SymmetryUtils.h"
#include "tools/ToolEvents.h"

namespace {

// Windows virtual-key codes, compared with the key that processKeyToggle receives.
constexpr uint16_t vkShift = 16;
constexpr uint16_t vkControl = 17;

// Used when drawLines runs with process set, which happens for redraws during a move; the press
// and the final drawing pass false.
const TCanvasModificationProcessingOptions previewProcessingOptions{cmpoRestorByPixelSelection, cmpoPatternDrawing,
                                                                    cmpoSimpleStereoDrawing, cmpoTileMappingPreview};

} // namespace

TLineTool::TLineTool(IDrawingFramework *drawingFramework)
    : TBrushDrawTool(drawingFramework),
      FBoundingRectangle(std::make_unique<TBoundingRectangleDefinition>(this)),
      FBrushMovementLockProcessor(std::make_unique<TMovementLockProcessor>(drawingFramework))
{
    // FBoundingRectangle and the lock processor already exist here, because the initializer list
    // creates them before the body runs.
    FBoundingRectangle->reset();
    FBrushMovementLockProcessor->setAlignBrush(true);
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
    // The lock processor comes first so that the later processors and the do... methods get the
    // locked and snapped position. The list holds a proxy because the tool itself owns the
    // processor and also calls it directly.
    FCursorActionProcessors.push_back(std::make_unique<TCursorActionProcessorProxy>(FBrushMovementLockProcessor.get()));
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultBrushDrawToolCursorActionProcessor>(this));
}

// Defined here, where the included headers make the types held by the unique_ptr members complete,
// as their deletion requires.
TLineTool::~TLineTool() = default;

// --- stroke ------------------------------------------------------------------------------------------

void TLineTool::doStartDraw(TFloatPoint projectPos)
{
    TProject *project = getActiveProject();
    TBitmapBrush *brush = getBrush();
    if (project == nullptr || brush == nullptr)
        return;
    if (modifiesPixelSelection()) {
        // Selection paint mode needs a pixel selection to draw into. If there is still none
        // afterwards, the stroke is given up before a draw handler is prepared.
        ensureSelectionForDrawing(activeDrawAction() == cdaBackground);
        if (!project->isPixelSelectionEnabled()) {
            reset();
            return;
        }
    }
    IDrawingFramework *framework = drawingFramework();
    if (FHandleStereoDrawingShiftValues && framework != nullptr) {
        framework->resetStereoDrawingShiftValues();
        dispatchNow(TToolEvent(TToolEventElementsSet{teStereoDrawingSettingsChanged}, getId()));
    }
    // Both values are kept in fields because switchAnimPaintingFrame has to prepare the handler
    // again with the same arguments in the middle of a line.
    FHandlerBrushPos = brush->getOrigin(projectPos, true);
    FHandlerInverse = activeDrawAction() == cdaBackground;
    prepareDrawHandler(FHandlerBrushPos, FHandlerInverse, false, framework ? framework->paintMode() : PMPaint);
    FBrushMovementLockProcessor->setStartPosition(projectPos);
    // Lets the finish key end the line before any move has arrived; finish draws to
    // FCurrentPosition.
    FCurrentPosition = projectPos;
    // Passing false skips the unchanged-position test. The hover before the press may have left
    // the same brush area in FPreviousBrushPosition, and the press would then draw nothing.
    updateLine(projectPos, false);
    renderPendingViewUpdates(framework);
    dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, getId()));
}

void TLineTool::doMove(TFloatPoint projectPos)
{
    // The position as the lock and snap processors left it, so that the release draws the line
    // the preview showed.
    FCurrentPosition = projectPos;
    updateLine(projectPos, true);
    renderPendingViewUpdates(drawingFramework());
}

void TLineTool::doEndDraw(TFloatPoint projectPos)
{
    FCurrentPosition = projectPos;
    finish();
}

void TLineTool::updateLine(TFloatPoint position, bool isMove)
{
    // Runs before the early return, so the definition and the position display follow the cursor
    // even when the brush stays on the same pixels.
    updateLineDefinition(position);
    const TRectangle brushArea = getBrushArea(position);
    // Applies to moves alone. The press and finish have to draw even at an unchanged position, and
    // finish has just reverted the preview.
    if (isMove && brushArea == FPreviousBrushPosition)
        return;
    if (isDrawActionActive()) {
        ensureAreaVisible(brushArea);
        // Each redraw starts from the unpainted canvas; otherwise the lines of earlier cursor
        // positions would pile up.
        revertAllModified();
        if (!FBoundingRectangle->topLeftAlignedRectangle().isEmpty()) {
            const TLinePointsArray lines = createSymmetryLines(FBoundingRectangle->effectiveStartPosition(),
                                                               FBoundingRectangle->effectiveEndPosition());
            TRectangle area;
            drawLines(area, isMove, lines);
            // Takes over the area as processing returned it, which may differ from the plain line
            // area that drawLines added. The stereo copies are included afterwards, since this
            // assignment would drop them.
            FModifiedArea = area;
            if (isStereoDrawingEnabled({tdmSmartCopy})) {
                TRectangle stereoArea;
                drawStereoSmartCopy(stereoArea, isMove, lines);
                FModifiedArea.include(stereoArea);
            }
        }
        hideBrushPreview();
    } else {
        showBrushPreview(position);
    }
    FPreviousBrushPosition = brushArea;
    planViewUpdate(getAffectedArea(FModifiedArea));
}

void TLineTool::updateLineDefinition(TFloatPoint position)
{
    TBoundingRectangleDefinition &definition = *FBoundingRectangle;
    if (TBitmapBrush *brush = getBrush()) {
        definition.setDotSizes(brush->width(), brush->height());
        definition.setOffset(brush->handle.getObjectOffset(brush->width(), brush->height()));
    }
    // Ctrl sets FCenteredMode, but it has an effect only while FAllowCenteredMode permits it.
    definition.setCenteredMode(FCenteredMode && FAllowCenteredMode);
    TBoundingRectangleDefinition::TLockType lockType = TBoundingRectangleDefinition::ltNone;
    if (FApplyIsomentricLock)
        lockType = lineSettings.snapType == stEvenStep ? TBoundingRectangleDefinition::ltEvenStep
                                                       : TBoundingRectangleDefinition::ltIsometric;
    definition.setLockType(lockType);
    definition.updateBoundingRectangle(FStrokeStartPosition, position);

    dispatchNow(TCursorPositionInfoEvent(position, false));
    const TRectangle &rectangle = definition.topLeftAlignedRectangle();
    if (rectangle.isEmpty()) {
        // Events without values clear the displayed ends and size when there is no line to
        // describe.
        dispatchNow(TObjectStartEndInfoEvent());
        dispatchNow(TObjectSizeInfoEvent());
        return;
    }
    const TPoint start = definition.effectiveStartPosition().intPoint(false);
    const TPoint end = definition.effectiveEndPosition().intPoint(false);
    dispatchNow(TObjectStartEndInfoEvent(start, end));
    // At once, like the clearing when the line ends: a queued size would arrive after it.
    dispatchNow(TObjectSizeInfoEvent(rectangle.width, rectangle.height, TLine::getDegree(start, end)));
}

// Gives the line and its symmetric copies as brush positions. A fresh snapper is used, so the
// stroke's own lock state does not affect the copies. Without a project symmetry, a default one
// takes the same path; without a brush the result is empty and nothing is drawn.
TLinePointsArray TLineTool::createSymmetryLines(TFloatPoint start, TFloatPoint end)
{
    TBitmapBrush *brush = getBrush();
    if (brush == nullptr)
        return {};
    TMovementLockProcessor snapper(drawingFramework());
    snapper.setAlignBrush(true);
    TProject *project = getActiveProject();
    if (project == nullptr || project->symmetry() == nullptr) {
        const TSymmetry none;
        return TSymmetryUtils::getSymmetryLines(*brush, none, &snapper, start, end);
    }
    return TSymmetryUtils::getSymmetryLines(*brush, *project->symmetry(), &snapper, start, end);
}

void TLineTool::drawLines(TRectangle &area, bool process, const TLinePointsArray &lines)
{
    area = TRectangle::emptyRectangle();
    for (const TLinePoints &line : lines) {
        // Every line restarts the animated brush, so symmetric copies and repeated previews show
        // the same sequence of brush frames.
        rewindAnimBrush();
        FPaintModeDrawHandler->prepareStroke();
        // The dots of a straight line lie within the box around its two end dots. A 4x4 brush
        // going from corner (0, 0) to (10, 6) gives an area 14 wide and 10 high.
        TRectangle lineArea = unionOf(getBrushAreaAt(line.startPosition), getBrushAreaAt(line.endPosition));
        // Added before drawing, because a frame switch inside drawBrushLine already relies on the
        // area being known.
        FModifiedArea.include(lineArea);
        FCurrentLineArea = lineArea;
        drawBrushLine(line.startPosition, line.endPosition);
        if (process)
            lineArea = processModifiedArea(lineArea, previewProcessingOptions);
        area.include(lineArea);
        FPaintModeDrawHandler->finalizeStroke();
    }
    FCurrentLineArea = TRectangle::emptyRectangle();
}

void TLineTool::drawStereoSmartCopy(TRectangle &area, bool process, const TLinePointsArray &lines)
{
    area = TRectangle::emptyRectangle();
    drawStereoSmartCopyShifted(2, [&](const std::vector<int32_t> &shifts) {
        TLinePointsArray shifted = lines;
        // Start and end shift separately, so a copy can differ in slope from its source. With
        // shifts 2 and 5, a line from x 10 to 40 becomes 12 to 45. The work is done on a copy; the
        // caller's lines stay as they were.
        for (TLinePoints &line : shifted) {
            line.startPosition.x += shifts[0];
            line.endPosition.x += shifts[1];
        }
        drawLines(area, process, shifted);
    });
}

void TLineTool::drawBrushLine(TPoint start, TPoint end)
{
    TStraightBrushLine line;
    // The callback lets the line switch frames while it is being drawn; it reaches
    // switchAnimPaintingFrame.
    prepareBrushLine(line, [this] { switchAnimPaintingFrame(); });
    line.draw(start, end);
    line.finish();
}

void TLineTool::switchAnimPaintingFrame()
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return;
    // The dots of this frame lie within the line's area; without it the frames between the first
    // and the last would keep their paint without an undo record.
    FModifiedArea.include(FCurrentLineArea);
    const int32_t frameBefore = project->getActiveFrameIndex();
    advanceAnimPaintingFrame();
    // The handler is bound to the frame it was prepared for, so it is loaded again only when the
    // active frame really changed.
    if (project->getActiveFrameIndex() != frameBefore) {
        IDrawingFramework *framework = drawingFramework();
        prepareDrawHandler(FHandlerBrushPos, FHandlerInverse, false, framework ? framework->paintMode() : PMPaint);
    }
}

// --- operation ---------------------------------------------------------------------------------------

void TLineTool::finish()
{
    // The finish key can arrive with no stroke running; then there is nothing to draw or store.
    if (FInitialDrawAction == cdaNone) {
        reset();
        return;
    }
    // Must precede the switch to anim painting: the preview lies wholly on the current frame,
    // while the final line is distributed over several.
    revertAllModified();
    // Exactly Alt, not Alt with Ctrl. The combined operation opened here gathers the records of
    // all frames into one undo step.
    if (FAllowAnimPainting && TInputUtils::isAltDown() && !TInputUtils::isCtrlDown()) {
        FAnimPaintingActive = true;
        if (TProject *project = getActiveProject())
            project->operationHistory()->openCombinedOperation();
    }
    updateLine(FCurrentPosition, false);
    postProcessAndStoreChanges();
    // Anim painting ends with the stored line, also when the finish key ended it without a release.
    finishAnimPainting();
    reset();
    renderPendingViewUpdates(drawingFramework());
    dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, getId()));
}

void TLineTool::postProcessAndStoreChanges()
{
    // The flag is also set for anim painting, so that storing the line closes the combined
    // operation opened in finish.
    storeChanges(FCloseCombinedOperationOnStore || FAnimPaintingActive);
    reset();
    // The shift values belong to a single line. They are cleared here and at the next press, so
    // none carry over.
    if (FHandleStereoDrawingShiftValues) {
        if (IDrawingFramework *framework = drawingFramework())
            framework->resetStereoDrawingShiftValues();
        dispatchNow(TToolEvent(TToolEventElementsSet{teStereoDrawingSettingsChanged}, tlline));
    }
}

// Also drops the modifier modes. A key still held from the last line takes effect again only when
// processKeyToggle reports it as down.
void TLineTool::reset()
{
    TBrushDrawTool::reset();
    FCenteredMode = false;
    FApplyIsomentricLock = false;
}

bool TLineTool::prepare()
{
    const bool result = TBrushDrawTool::prepare();
    reset();
    return result;
}

// An unfinished line is discarded, not stored: its pixels are put back first, then the state is
// reset.
void TLineTool::stop(bool /*toolSwitch*/)
{
    revertAllModified();
    hideBrushPreview();
    renderPendingViewUpdates(drawingFramework());
    reset();
}

TToolIdentifier TLineTool::getId()
{
    return tlline;
}

QString TLineTool::getHint()
{
    if (isDrawActionActive())
        return getTextValue(QStringLiteral("STRING_CONST.tool.line.usage.lineActive.hint"));
    return getTextValue(QStringLiteral("STRING_CONST.tool.line.usage.hint"));
}

TCursor TLineTool::getCursor()
{
    // A cursor chosen by the base class takes precedence; the line cursor replaces only the
    // default one.
    const TCursor cursor = TBrushDrawTool::getCursor();
    return cursor != crDefault ? cursor : lineCursor;
}

bool TLineTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    // Comparing with the current state filters out key repeat, so a held key does not redraw the
    // line again and again.
    if (key == vkControl && FCenteredMode != down) {
        FCenteredMode = down;
        refreshOperation();
    }
    if (key == vkShift && FApplyIsomentricLock != down) {
        // Before a stroke Shift locks the cursor movement; during one it locks the line's
        // direction instead, and the cursor moves freely.
        FBrushMovementLockProcessor->setApplyMoveLock(down && !isDrawActionActive());
        FApplyIsomentricLock = down;
        refreshOperation();
    }
    return processCancelFinishKeys(key, extraKeys, down);
}

void TLineTool::cursorLeave()
{
    TBrushDrawTool::cursorLeave();
    hideBrushPreview();
    renderPendingViewUpdates(drawingFramework());
}

bool TLineTool::usesPaintMode()
{
    return true;
}

// In selection paint mode the line changes the pixel selection, which makes doStartDraw ensure
// that one exists.
bool TLineTool::modifiesPixelSelection()
{
    IDrawingFramework *framework = drawingFramework();
    return framework != nullptr && framework->paintMode() == PMSelection;
}
