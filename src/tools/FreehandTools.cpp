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

namespace {

constexpr uint16_t vkMenu = 18; // the Alt key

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
    FCursorActionProcessors.push_back(std::make_unique<TCursorActionProcessorProxy>(FBrushMovementLockProcessor.get()));
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultBrushDrawToolCursorActionProcessor>(this));
}

TPaintFreehandTool::~TPaintFreehandTool() = default;

bool TPaintFreehandTool::prepare()
{
    const bool result = TBrushDrawTool::prepare();
    reset();
    return result;
}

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
    if (initialDrawAction() == cdaNone) {
        reset();
        return;
    }
    if (isDrawActionActive())
        postProcessAndStoreChanges();
    renderPendingViewUpdates(drawingFramework());
    reset();
    hideBrushPreview();
    renderPendingViewUpdates(drawingFramework());
    dispatchNow(TObjectStartEndInfoEvent());
    reset();
}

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
    return false;
}

void TPaintFreehandTool::cursorLeave()
{
    TBrushDrawTool::cursorLeave();
    dispatchNow(TObjectStartEndInfoEvent());
    hideBrushPreview();
    renderPendingViewUpdates(drawingFramework());
}

bool TPaintFreehandTool::isMultiFrameStampPossible()
{
    TProject *project = getActiveProject();
    TBitmapBrush *brush = getBrush();
    if (project == nullptr || brush == nullptr || !globalMiscToolSettings.stampAnimBrush)
        return false;
    return brush->getFrameCount() > 1 || (project->timeLine() && !project->timeLine()->selection().isEmpty());
}

bool TPaintFreehandTool::isMultiFrameStampRequested()
{
    return getActiveProject() != nullptr && getBrush() != nullptr && TInputUtils::isAltDown() &&
           TInputUtils::isCtrlDown() && isMultiFrameStampPossible();
}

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

void TPaintFreehandTool::paintMultiFrameStamp(TCursorDrawAction /*drawAction*/, TFloatPoint projectPos)
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return;
    const TRectangle brushArea = getBrushArea(projectPos);
    if (project->getSizeAsRectangle().getOverlay(brushArea).isEmpty())
        return;
    paintMultiFrameFrames(brushArea.getTopLeft());
    planViewUpdate(getAffectedArea(brushArea));
    setModifiedArea(TRectangle::emptyRectangle());
}

void TPaintFreehandTool::paintMultiFrameFrames(TPoint brushTopLeft)
{
    TProject *project = getActiveProject();
    TBitmapBrush *brush = getBrush();
    if (project == nullptr || brush == nullptr || project->getFrameCount() < 1)
        return;
    const int32_t brushFrame = brush->currentFrameIndex();
    const TAnimBrushPlaybackMode playbackMode = brush->playbackMode();
    brush->setPlaybackMode(abpForward);
    const int32_t start = project->getActiveFrameIndex();
    int32_t count = brush->getFrameCount();
    if (count == 1 && project->timeLine())
        count = std::max(1, project->timeLine()->getSelectedRangeEnd() - start + 1);

    const bool inverse = activeDrawAction() == cdaBackground;
    TOperationHistory *history = project->operationHistory();
    if (history)
        history->openCombinedOperation();
    int32_t frame = start;
    for (int32_t n = 0; n < count; ++n) {
        project->setActiveFrameIndex(frame);
        project->clearModificationMap();
        // The draw handler reaches the frame it was loaded with: load it for each frame.
        prepareStrokeHandler(brushTopLeft, inverse, false, PMPaint);
        setModifiedArea(FPaintModeDrawHandler->paintBrush(brushTopLeft));
        storeChanges(false);
        brush->playAnimBrush();
        frame = frame >= project->getFrameCount() ? 1 : frame + 1;
    }
    brush->setCurrentFrameIndex(brushFrame);
    brush->setPlaybackMode(playbackMode);
    project->setActiveFrameIndex(start);
    project->backupFrameData(start);
    project->clearModificationMap();
    if (history)
        history->closeCombinedOperation();
}

TLinePointsArray TPaintFreehandTool::getBrushSymmetryLines(TFloatPoint startPosition, TFloatPoint endPosition)
{
    TProject *project = getActiveProject();
    TBitmapBrush *brush = getBrush();
    if (brush == nullptr)
        return {};
    TMovementLockProcessor snapper(drawingFramework());
    snapper.setAlignBrush(true);
    if (project == nullptr || project->symmetry() == nullptr) {
        TSymmetry none;
        return TSymmetryUtils::getSymmetryLines(*brush, none, &snapper, startPosition, endPosition);
    }
    return TSymmetryUtils::getSymmetryLines(*brush, *project->symmetry(), &snapper, startPosition, endPosition);
}

void TPaintFreehandTool::startAnimPainting()
{
    FAnimPaintingActive = true;
    if (TProject *project = getActiveProject(); project && project->operationHistory())
        project->operationHistory()->openCombinedOperation();
}

void TPaintFreehandTool::prepareStrokeHandler(TPoint initialBrushPos, bool inverseOperation, bool usePressure,
                                              TPaintMode mode)
{
    FHandlerBrushPos = initialBrushPos;
    FHandlerInverse = inverseOperation;
    FHandlerUsesPressure = usePressure;
    FHandlerMode = mode;
    prepareDrawHandler(initialBrushPos, inverseOperation, usePressure, mode);
}

void TPaintFreehandTool::advanceAnimPaintingFrameAndReload()
{
    TProject *project = getActiveProject();
    const int32_t frameBefore = project != nullptr ? project->getActiveFrameIndex() : 0;
    advanceAnimPaintingFrame();
    if (project != nullptr && project->getActiveFrameIndex() != frameBefore)
        prepareDrawHandler(FHandlerBrushPos, FHandlerInverse, FHandlerUsesPressure, FHandlerMode);
}

// --- TPaintContinuousTool --------------------------------------------------------------------------

TPaintContinuousTool::TPaintContinuousTool(IDrawingFramework *drawingFramework, bool selectionDrawMode)
    : TPaintFreehandTool(drawingFramework), FSelectionDrawMode(selectionDrawMode)
{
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

void TPaintContinuousTool::reset()
{
    TPaintFreehandTool::reset();
    FSelectionDrawingWasUsed = false;
    FLastStrokePos = TFloatPoint::asEmpty();
    FRefreshRequired = false;
}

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
    if (shortCut == altKeyShortCut(false) && FAllowAnimPainting && globalMiscToolSettings.animPainting)
        return true;
    return shortCut == altKeyShortCut(true) && isMultiFrameStampPossible();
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

bool TPaintContinuousTool::modifiesPixelSelection()
{
    if (FSelectionDrawMode)
        return true;
    IDrawingFramework *framework = drawingFramework();
    return framework != nullptr && framework->paintMode() == PMSelection;
}

void TPaintContinuousTool::postProcessAndStoreChanges()
{
    storeChanges(true);
    setModifiedArea(TRectangle::emptyRectangle());
}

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
    if (!FSelectionDrawMode && FAllowAnimPainting && globalMiscToolSettings.animPainting && isOnlyAltOfAltCtrlDown()) {
        startAnimPainting();
    } else {
        const TSymmetry *symmetry = project->symmetry();
        const int32_t copies = symmetry != nullptr && symmetry->enabled() ? symmetry->getTargetResultPointCount() : 1;
        for (int32_t i = 0; i < copies; ++i)
            FPixelPerfectDrawProcessors.push_back(
                std::make_unique<TBitmapPixelPerfectDrawProcessor>(project->modificationMap()));
    }
    if (modifiesPixelSelection()) {
        ensureSelectionForDrawing(activeDrawAction() == cdaBackground);
        if (!project->isPixelSelectionEnabled()) {
            reset();
            return;
        }
    }
    hideBrushPreview();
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
        selectionChanged = FSelectionDrawMode && !modifiedArea().isEmpty();
        postProcessAndStoreChanges();
        if (!FSelectionDrawMode) {
            cycleDrawingColor(true);
            advanceAnimBrush();
            advanceAnimPaintingFrame();
        }
    }
    FSkipMoveLockReset = true;
    reset();
    FSelectionDrawingWasUsed = selectionChanged;
    renderPendingViewUpdates(drawingFramework());
}

void TPaintContinuousTool::paintTo(TFloatPoint projectPos, bool skipSamePixel, bool isStrokeStart)
{
    TProject *project = getActiveProject();
    if (project == nullptr || getBrush() == nullptr)
        return;
    ensureAreaVisible(getBrushArea(projectPos));
    if (skipSamePixel && !FLastStrokePos.isEmpty() && !FRefreshRequired &&
        FLastStrokePos.intPoint(false) == projectPos.intPoint(false))
        return;
    FRefreshRequired = false;
    if (!FSelectionDrawMode && !isStrokeStart) {
        FPaintModeDrawHandler->finalizeStroke();
        cycleDrawingColor(true);
        advanceAnimPaintingFrameAndReload();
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
        if (pixelPerfect && i < FPixelPerfectDrawProcessors.size())
            line.setPixelPerfectDrawProcessor(FPixelPerfectDrawProcessors[i].get());
        line.setSnapGrid(snapGrid);
        line.prepare();
        line.draw(lines[i].startPosition, lines[i].endPosition);
        line.finish();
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

void TPaintDottedTool::postProcessAndStoreChanges()
{
    storeChanges(true);
    setModifiedArea(TRectangle::emptyRectangle());
    advanceAnimBrush();
    cycleDrawingColor(true);
    advanceAnimPaintingFrame();
}

void TPaintDottedTool::refreshOperation()
{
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

void TPaintDottedTool::paintDot(TFloatPoint projectPos, bool checkSpacing)
{
    TProject *project = getActiveProject();
    TBitmapBrush *brush = getBrush();
    if (project == nullptr || brush == nullptr)
        return;
    const TFloatPoint unsnapped = projectPos;
    const uint8_t mode = dottedPainting.mode;
    if (mode == 1) {
        // Cells of the brush's size, aligned to the brush at the stroke start.
        TGrid cells;
        cells.setWidth(brush->width());
        cells.setHeight(brush->height());
        const TPoint origin = brush->getOrigin(strokeStartPosition(), true);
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
        if (mode == 1 && area == FLastDotPaintPos)
            return;
        if (mode == 0) {
            const TPoint a = FLastDotPaintPos.getTopLeft();
            const TPoint b = area.getTopLeft();
            const double distance = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
            if (roundHalfAwayFromZero(distance) < dottedPainting.dotSpace)
                return;
        }
    }
    if (!FLastDotPaintPos.isEmpty()) {
        FPaintModeDrawHandler->finalizeStroke();
        advanceAnimBrush();
        cycleDrawingColor(true);
        advanceAnimPaintingFrameAndReload();
    }
    FLastDotPaintPos = area;

    std::vector<TRectangle> dotAreas{area};
    const TSymmetry *symmetry = project->symmetry();
    if (symmetry != nullptr && symmetry->enabled()) {
        std::unique_ptr<TSymmetry> copy = symmetry->clone();
        copy->calculatePoints(projectPos, brush->width(), brush->height());
        TMovementLockProcessor snapper(drawingFramework());
        snapper.setAlignBrush(true);
        for (int32_t i = 1; i < symmetry->getTargetResultPointCount(); ++i) {
            TFloatPoint point = copy->getPoint(i);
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
