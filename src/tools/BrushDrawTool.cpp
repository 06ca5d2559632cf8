/*
 * Drives the press, move and release cycle of tools that stamp the brush, and holds the state
 * those steps share. The cursor processor at the end of the chain accepts or refuses a press, and
 * only an accepted one reaches the tool's start and end of drawing. Between them the tool loads
 * its draw handler, and may store a segment and step to the next frame while anim painting. The
 * release then closes the combined operation, rewinds the brush if wanted, and clears the active
 * draw action last.
 */
#include "tools/BrushDrawTool.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/ToolSettings.h"
#include "history/OperationHistory.h"
#include "image/GradientCollection.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "painting/PaintModeDrawHandler.h"
#include "painting/PaintModeSettings.h"
#include "painting/PenPressureTranslator.h"
#include "painting/StereoDrawProcessor.h"
#include "project/Project.h"
#include "project/TimeLine.h"
#include "tools/BrushLines.h"

#include <climits>
#include <memory>

TBrushDrawTool::TBrushDrawTool(IDrawingFramework *drawingFramework)
    : TDrawTool(drawingFramework), FPaintModeDrawHandler(std::make_unique<TPaintModeDrawHandler>())
{
}

TBrushDrawTool::~TBrushDrawTool() = default;

void TBrushDrawTool::reset()
{
    TDrawTool::reset();
    FPreviousBrushPosition = TRectangle::emptyRectangle();
}

// The handler gets the current opacity before the base refresh runs, so whatever that refresh
// draws through the handler already uses it. Without the shared values the opacity is 255.
void TBrushDrawTool::refreshOperation()
{
    FPreviousBrushPosition = TRectangle::emptyRectangle();
    FPaintModeDrawHandler->setOpacity255(sharedGlobalUIValues ? sharedGlobalUIValues->getOpacity255(false) : 255);
    TDrawTool::refreshOperation();
}

TBitmapBrush *TBrushDrawTool::getBrush()
{
    IDrawingFramework *framework = drawingFramework();
    return framework ? framework->brush() : nullptr;
}

bool TBrushDrawTool::modifiesPixelSelection()
{
    IDrawingFramework *framework = drawingFramework();
    return framework && framework->paintMode() == PMSelection;
}

// The setters come first because prepare and prepareStroke close the sequence and work on a loaded
// handler. A missing brush or missing shared values give colour 0 rather than a null access.
void TBrushDrawTool::prepareDrawHandler(TPoint initialBrushPos, bool inverseOperation, bool usePressure,
                                        TPaintMode mode)
{
    TPaintModeDrawHandler &handler = *FPaintModeDrawHandler;
    TBitmapBrush *brush = getBrush();
    handler.setPaintModeSettings(paintModeSettings.get());
    handler.setOpacity255(sharedGlobalUIValues ? sharedGlobalUIValues->getOpacity255(false) : 255);
    handler.setForegroundColor(brush ? brush->color() : 0);
    handler.setBackgroundColor(
        sharedGlobalUIValues ? static_cast<uint8_t>(sharedGlobalUIValues->backgroundDrawingColor()) : 0);
    handler.setPenPressureTranslator(penPressureTranslator());
    handler.prepare(getActiveProject(), brush, initialBrushPos, mode, inverseOperation, usePressure);
    handler.prepareStroke();
}

TRectangle TBrushDrawTool::getBrushArea(TFloatPoint projectPos)
{
    TBitmapBrush *brush = getBrush();
    if (projectPos.isEmpty() || !brush)
        return TRectangle::emptyRectangle();
    return brush->getArea(brush->getOrigin(projectPos, true));
}

TRectangle TBrushDrawTool::getBrushAreaAt(TPoint brushTopLeft)
{
    TBitmapBrush *brush = getBrush();
    if (brushTopLeft.x == INT32_MAX || brushTopLeft.y == INT32_MAX || !brush)
        return TRectangle::emptyRectangle();
    return brush->getArea(brushTopLeft);
}

// True also covers the cases with nothing to advance: no anim painting, no project, no time line
// or a range of one frame. False therefore means only that storing failed.
bool TBrushDrawTool::advanceAnimPaintingFrame()
{
    TProject *project = getActiveProject();
    if (!FAnimPaintingActive || !project)
        return true;
    // Storing comes before the frame switch, so the segment is recorded while the frame it was
    // painted on is still active.
    const bool stored = storeChanges(false);
    // The segment is in the history now (or was taken back); what the next frame gets is a new
    // area.
    FModifiedArea = TRectangle::emptyRectangle();
    if (!stored)
        return false;
    const TTimeLine *timeLine = project->timeLine();
    if (!timeLine)
        return true;
    const int32_t rangeStart = timeLine->getPlaybackRangeStart();
    const int32_t rangeEnd = timeLine->getPlaybackRangeEnd();
    // Both ends belong to the range: 3 to 3 gives 0 and stays on its frame, 3 to 4 gives 1 and
    // goes on.
    if (rangeEnd - rangeStart < 1)
        return true;
    int32_t next = project->getActiveFrameIndex() + 1;
    // Past the end the range starts over: with 2 to 5, frame 5 gives 6, which becomes 2. Only the
    // upper end is tested, so a frame before the range moves up by one.
    if (next > rangeEnd)
        next = rangeStart;
    project->setActiveFrameIndex(next);
    postAppEventIfRunning(std::make_unique<TUiUpdateEvent>(
        TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueAnimationSettings, ueColorPalettes}));
    return true;
}

// The flag makes a repeated call do nothing, so one stroke closes its combined operation only
// once.
void TBrushDrawTool::finishAnimPainting()
{
    if (!FAnimPaintingActive)
        return;
    FAnimPaintingActive = false;
    if (TProject *project = getActiveProject())
        project->operationHistory()->closeCombinedOperation();
}

void TBrushDrawTool::rewindAnimBrush()
{
    TBitmapBrush *brush = getBrush();
    if (!brush)
        return;
    // The change event goes out only if the frame really differs. The direction is put back in
    // either case, since playing can alter it independently of the frame.
    if (brush->currentFrameIndex() != FStartDrawAnimBrushFrame) {
        brush->setCurrentFrameIndex(FStartDrawAnimBrushFrame);
        dispatchAppEventIfRunning(std::make_unique<TBrushActiveFrameChangedEvent>(brush));
    }
    brush->setPlaybackDirection(FStartDrawAnimBrushPlayDirection);
}

void advanceAnimBrush()
{
    IDrawingFramework *framework = getDrawingFramework();
    TBitmapBrush *brush = framework ? framework->brush() : bitmapBrush();
    if (!brush || !brush->isAnimBrush())
        return;
    const TPenPressureTranslator *translator = penPressureTranslator();
    if (translator && translator->canApplyAnimBrush(brush, true))
        return;
    brush->playAnimBrush();
    postAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueBrushAttributes}));
}

// --- TDefaultBrushDrawToolCursorActionProcessor -----------------------------------------------------

TDefaultBrushDrawToolCursorActionProcessor::TDefaultBrushDrawToolCursorActionProcessor(TBrushDrawTool *brushDrawTool)
    : FBrushDrawTool(brushDrawTool)
{
}

void TDefaultBrushDrawToolCursorActionProcessor::process(TCursorAction cursorAction, TCursorDrawAction drawAction,
                                                         TFloatPoint &projectPos)
{
    TBrushDrawTool &tool = *FBrushDrawTool;
    switch (cursorAction) {
    case caMove:
        // Moves pass while no draw action is active, or during an accepted stroke. FCanContinue
        // keeps its value after the release; only startStroke changes it.
        if (FCanContinue || tool.activeDrawAction() == cdaNone)
            tool.doMove(projectPos);
        break;
    case caStartDraw:
        // A second button pressed during a stroke is ignored here, before startStroke could clear
        // FCanContinue and cut off the running stroke.
        if (tool.initialDrawAction() != cdaNone && tool.initialDrawAction() != drawAction)
            return;
        tool.setInitialDrawAction(drawAction);
        startStroke(drawAction);
        if (FCanContinue)
            tool.doStartDraw(projectPos);
        break;
    case caEndDraw:
        // If the tool does not stop on the other button, the release of either button ends an
        // accepted stroke.
        if (drawAction != tool.initialDrawAction() && tool.stopOnOtherMouseButton()) {
            tool.stop(false);
            // A cancelled anim-painting stroke gets no stroke end; its open combined operation
            // would otherwise swallow whatever the user does next.
            tool.finishAnimPainting();
        } else if (FCanContinue) {
            // The tool finishes first, while anim painting and the active draw action are still
            // set; endStroke clears both.
            tool.doEndDraw(projectPos);
            endStroke(projectPos);
        }
        break;
    case caAny:
        break;
    }
}

void TDefaultBrushDrawToolCursorActionProcessor::startStroke(TCursorDrawAction drawAction)
{
    TBrushDrawTool &tool = *FBrushDrawTool;
    // Cleared before the checks, so a refused press leaves no acceptance behind from an earlier
    // stroke.
    FCanContinue = false;
    if ((drawAction != cdaForeground && drawAction != cdaBackground) || !tool.canApplyOperation())
        return;
    tool.setActiveDrawAction(drawAction);
    FStrokeDrawAction = drawAction;
    if (TProject *project = tool.getActiveProject())
        project->clearModificationMap();
    tool.preProcessCanvasChanges();
    tool.setModifiedArea(TRectangle::emptyRectangle());
    // Recorded before doStartDraw, because drawing may already advance the brush. With the switch
    // off, the values of the earlier press stay and remain the target of the rewind.
    if (FStoreAnimBrushFrameOnStartDraw) {
        if (TBitmapBrush *brush = tool.getBrush()) {
            tool.FStartDrawAnimBrushFrame = brush->currentFrameIndex();
            tool.FStartDrawAnimBrushPlayDirection = brush->playbackDirection();
        }
    }
    FCanContinue = true;
}

void TDefaultBrushDrawToolCursorActionProcessor::endStroke(TFloatPoint projectPos)
{
    TBrushDrawTool &tool = *FBrushDrawTool;
    tool.finishAnimPainting();
    if (appPresets.rewindAnimbrush && tool.rewindAnimBrushAfterUse())
        tool.rewindAnimBrush();
    IDrawingFramework *framework = tool.drawingFramework();
    if (framework && framework->paintMode() == PMCycle && FStrokeDrawAction == cdaForeground)
        dispatchAppEventIfRunning(std::make_unique<TDrawingColorChangedEvent>());
    const TRectangle brushArea = tool.getBrushArea(projectPos);
    // Without a brush area the last remembered position is kept.
    if (framework && !brushArea.isEmpty())
        framework->setLatestBrushPickPlacePosition(brushArea.getTopLeft());
    // An event without values clears the size display.
    dispatchAppEventIfRunning(std::make_unique<TObjectSizeInfoEvent>());
    if (framework)
        framework->processPendingViewUpdates();
    tool.setActiveDrawAction(cdaNone);
}

// FAnimPaintingActive is read here, so it must be set before this call. The line receives a plain
// pointer to the handler, which the tool still owns, so the line must not use it after the tool is
// destroyed.
void TBrushDrawTool::prepareBrushLine(TAbstractBrushLine &line, std::function<void()> onFrameSwitch)
{
    TProject *project = getActiveProject();
    TGradientCollection *gradients = project != nullptr ? project->getGradients() : nullptr;
    line.setLineSettings(lineSettings);
    line.setGradient(gradients != nullptr ? gradients->selectedGradient() : nullptr);
    line.setPaintModeDrawHandler(FPaintModeDrawHandler.get());
    line.setSnapGrid(project != nullptr ? project->getActiveDotSnapGrid() : nullptr);
    line.onFrameSwitch = std::move(onFrameSwitch);
    line.setAnimPainting(FAnimPaintingActive);
    line.prepare();
}

void TBrushDrawTool::drawStereoSmartCopyShifted(size_t pointCount,
                                                const std::function<void(const std::vector<int32_t> &shifts)> &draw)
{
    TProject *project = getActiveProject();
    IDrawingFramework *framework = drawingFramework();
    if (pointCount == 0 || !isStereoDrawingEnabled({tdmSmartCopy}) || project == nullptr || framework == nullptr ||
        project->stereoDrawProcessor() == nullptr)
        return;
    const TStereoDrawSettings &settings = project->stereoDrawProcessor()->settings();
    // Must precede reading the shift values, which would otherwise lack the latest offset. The
    // argument is the index of the last point: 3 points give 2. The check for zero points above
    // keeps it from becoming -1.
    framework->applyLatestOffsetToStereoDrawingShiftValue(int32_t(pointCount) - 1);
    const std::vector<int32_t> shiftValues = framework->stereoDrawingShiftValues();
    std::vector<int32_t> shifts(pointCount);
    // Points beyond the known shift values get the base offset alone: base 4 with values 1 and 2
    // gives three points the shifts 5, 6 and 4.
    for (size_t i = 0; i < pointCount; ++i)
        shifts[i] = settings.baseOffset + (i < shiftValues.size() ? shiftValues[i] : 0);
    if (paintModeSettings)
        paintModeSettings->applyStereoDrawingDeltaToHalftonePatternOffset(settings, shiftValues);
    draw(shifts);
    // The pattern offset belongs to this copy only; left in place, it would displace the halftone
    // of later drawing.
    if (paintModeSettings)
        paintModeSettings->resetHalftonePatternOffset();
}
