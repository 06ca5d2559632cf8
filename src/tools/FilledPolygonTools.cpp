/*
 * Turns a polygon entered corner by corner into a filled shape stored as one operation. Cursor
 * events go to the polygon processor; once it is finalized, or finish closes it early,
 * applyPolygonFill marks the polygon in the modification map and paints it. The result is then
 * either committed at once or handed to the prepared shape fill tool, which calls back with a
 * direction or resets the operation. The commit adds the symmetric copies, stores the changes,
 * cycles the colour and resets. The paint mode, fill type, inverse flag and orientation are kept
 * in fields because the copies need them after that possible detour.
 */
#include "tools/FilledPolygonTools.h"

#include <vector>

#include <QString>

#include "core/BooleanMap.h"
#include "core/Polygon2d.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "image/Stencil.h"
#include "painting/DrawingFramework.h"
#include "painting/FloodFillHandler.h"
#include "project/Project.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/FloodFillTools.h"
#include "tools/PolygonEntry.h"
#include "tools/ToolManager.h"
#include "tools/ToolUtils.h"

namespace {

constexpr uint16_t vkShift = 0x10;

// Without settings the answer is ftPaintMode, so TFilledPolygonTool then follows the framework's
// paint mode.
TShapeFillMode settingsFillMode()
{
    return shapeFillModeSettings ? shapeFillModeSettings->fillMode : ftPaintMode;
}

} // namespace

// --- TAbstractFilledPolygonTool ------------------------------------------------------------------

TAbstractFilledPolygonTool::TAbstractFilledPolygonTool(IDrawingFramework *drawingFramework)
    : TDrawTool(drawingFramework),
      FPolygonCanvasSelectionProcessor(std::make_unique<TPolygonCanvasSelectionProcessor>(this)),
      FMovementLockProcessor(std::make_unique<TMovementLockProcessor>(drawingFramework))
{
    FPolygonCanvasSelectionProcessor->setSupportsSymmetry(true);
    FMovementLockProcessor->setAlignBrush(true);
    // The list gets a proxy because the tool itself owns the lock processor and switches it
    // directly in processKeyToggle.
    FCursorActionProcessors.push_back(std::make_unique<TCursorActionProcessorProxy>(FMovementLockProcessor.get()));
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
}

TAbstractFilledPolygonTool::~TAbstractFilledPolygonTool() = default;

// FInitialDrawAction is tested because FActiveDrawAction falls back to cdaNone after each release.
// Between two corners no button is down, yet the polygon is still open and must not be
// interrupted.
bool TAbstractFilledPolygonTool::getAllowsTemporaryPipette()
{
    return FAllowsTemporaryPipette && FInitialDrawAction == cdaNone;
}

bool TAbstractFilledPolygonTool::getAllowsTemporaryLayerMover()
{
    return FAllowsTemporaryLayerMover && FInitialDrawAction == cdaNone;
}

// The first press decides for the whole polygon, so closing it with the other button does not flip
// the fill.
bool TAbstractFilledPolygonTool::isInverseOperation()
{
    return FPolygonCanvasSelectionProcessor->firstDrawAction() == cdaBackground;
}

TPaintMode TAbstractFilledPolygonTool::frameworkPaintMode() const
{
    IDrawingFramework *framework = drawingFramework();
    return framework != nullptr ? framework->paintMode() : PMPaint;
}

void TAbstractFilledPolygonTool::doStartDraw(TFloatPoint projectPos)
{
    if (FInitialDrawAction == cdaNone)
        FInitialDrawAction = FActiveDrawAction;
    // The setting is read again at each press, so a change made while a polygon is open takes
    // effect with the next corner.
    FPolygonCanvasSelectionProcessor->setAutoClose(getAutoClose());
    FPolygonCanvasSelectionProcessor->cursorStartDraw(FActiveDrawAction, projectPos);
    renderPendingViewUpdates(drawingFramework());
}

void TAbstractFilledPolygonTool::doMove(TFloatPoint projectPos)
{
    FPolygonCanvasSelectionProcessor->cursorMove(projectPos);
    // In the line preview the next edge follows the cursor with no button held, so the canvas has
    // to keep up then as well as during a drag. Only the single pixel under the cursor is
    // requested.
    if (FPolygonCanvasSelectionProcessor->state() == TPolygonCanvasSelectionProcessor::stLinePreview ||
        FActiveDrawAction != cdaNone) {
        const TPoint pixel = projectPos.intPoint(false);
        ensureAreaVisible(TRectangle{pixel.x, pixel.y, 1, 1});
    }
    renderPendingViewUpdates(drawingFramework());
}

void TAbstractFilledPolygonTool::doEndDraw(TFloatPoint projectPos)
{
    FPostFillToolRequired = false;
    TPolygonCanvasSelectionProcessor &processor = *FPolygonCanvasSelectionProcessor;
    // The press may already have finalized the polygon, in which case the release must not reach
    // the processor again. Otherwise the release itself can finalize it, which is why the state is
    // read a second time below.
    if (processor.state() != TPolygonCanvasSelectionProcessor::stFinalized)
        processor.cursorEndDraw(projectPos);
    if (processor.state() == TPolygonCanvasSelectionProcessor::stFinalized)
        applyPolygonFill();
    renderPendingViewUpdates(drawingFramework());
    FActiveDrawAction = cdaNone;
}

// Marks the polygon's pixels in the modification map, limited by the mask, and then paints what
// was marked. The area parameter is output only: it is emptied first and stays empty without a
// project or map, or when the polygon covers nothing that may be filled.
void TAbstractFilledPolygonTool::fillPolygon(TRectangle &area, TPolygon2d &polygon, TPaintMode paintMode,
                                             TShapeFillMode fillMode, bool inverse, TPoint directionStart,
                                             TPoint directionEnd)
{
    area = TRectangle::emptyRectangle();
    TProject *project = getActiveProject();
    if (project == nullptr || project->modificationMap() == nullptr)
        return;
    const TBooleanMap *mask = nullptr;
    // The selection limits the fill only while the frame is painted. When the selection is itself
    // the target, masking with it would keep a new polygon from extending it.
    if (project->isPixelSelectionEnabled() && project->pixelSelection() != nullptr && !modifiesPixelSelection())
        mask = project->pixelSelection()->map();
    area = TFloodFillHandler::detectAreaToFill(*project->modificationMap(), mask, polygon);
    if (area.isEmpty())
        return;
    IDrawingFramework *framework = drawingFramework();
    TToolUtils::applyShapeFill(project, framework != nullptr ? framework->brush() : nullptr,
                               project->modificationMap(), area, directionStart, directionEnd, paintMode, fillMode,
                               inverse, true);
}

void TAbstractFilledPolygonTool::applyPolygonFill()
{
    TProject *project = getActiveProject();
    if (project == nullptr) {
        reset();
        return;
    }
    FInverseOperationToApply = isInverseOperation();
    TPolygon2d &polygon = FPolygonCanvasSelectionProcessor->polygon();
    // finish can arrive here with an open polygon, so the outline is closed before its area is
    // measured or filled.
    polygon.close();
    const TPoint center = polygon.getOverallArea().getCenter().intPoint(false);
    // Start and end coincide at the centre until a direction is chosen, so fills without a
    // direction use this single point for both.
    FFillOrientationStart = center;
    FFillOrientationEnd = center;

    TRectangle filled = TRectangle::emptyRectangle();
    const TShapeFillMode proposed = project->getProposedShapeFillType();
    if (modifiesPixelSelection()) {
        FPaintModeToApply = PMSelection;
        FFillTypeToApply = ftPaintMode;
        fillPolygon(filled, polygon, FPaintModeToApply, FFillTypeToApply, FInverseOperationToApply,
                    FFillOrientationStart, FFillOrientationEnd);
    } else if (!usesPaintMode() && directionalShapeFillModes.contains(proposed)) {
        // A plain fill shows the shape while the user drags the direction.
        FPaintModeToApply = frameworkPaintMode();
        // The proposed type is remembered although the polygon is drawn with ftPaintMode below;
        // fillSymmetricCopies reads it once the direction is known.
        FFillTypeToApply = proposed;
        fillPolygon(filled, polygon, PMPaint, ftPaintMode, FInverseOperationToApply, FFillOrientationStart,
                    FFillOrientationEnd);
        FPostFillToolRequired = true;
    } else {
        FPaintModeToApply = frameworkPaintMode();
        FFillTypeToApply = proposed;
        fillPolygon(filled, polygon, FPaintModeToApply, FFillTypeToApply, FInverseOperationToApply,
                    FFillOrientationStart, FFillOrientationEnd);
    }
    // The commit and the prepared fill tool both work from modifiedArea, so the fill has to be
    // added before either of them starts.
    setModifiedArea(unionOf(modifiedArea(), filled));

    if (FPostFillToolRequired) {
        TToolManager *manager = toolManager();
        // A missing manager or a tool of another type gives null, and the operation is then
        // committed right away, just as when start refuses.
        auto *prepared =
            manager ? dynamic_cast<TPreparedShapeFillTool *>(manager->findTool(tlPreparedShapeFill)) : nullptr;
        if (prepared != nullptr &&
            prepared->start(modifiedArea(), FFillOrientationStart, FInverseOperationToApply, getActiveDrawingArea(),
                            false, getId(), [this](TPoint start, TPoint end) { onDirectionChosen(start, end); },
                            [this] { reset(); })) {
            FPolygonCanvasSelectionProcessor->removeVisualSelection(true);
            renderPendingViewUpdates(drawingFramework());
            manager->setActiveTool(tlPreparedShapeFill);
            // The operation stays open here with FPostFillToolRequired still set, which makes stop
            // leave it alone. It ends through onDirectionChosen or through the reset callback.
            return;
        }
        // With no handover the flag must go, or stop would go on treating the operation as owned
        // by the other tool.
        FPostFillToolRequired = false;
    }
    postProcessAndStoreChanges();
}

// The polygon itself is not filled again here; the new orientation reaches the symmetric copies
// through the commit.
void TAbstractFilledPolygonTool::onDirectionChosen(TPoint start, TPoint end)
{
    FFillOrientationStart = start;
    FFillOrientationEnd = end;
    postProcessAndStoreChanges();
}

// Fills the mirrored polygons one by one and leaves the union of all touched pixels in the
// project's modification map. It does nothing unless the project's symmetry is enabled.
void TAbstractFilledPolygonTool::fillSymmetricCopies()
{
    TProject *project = getActiveProject();
    if (project == nullptr || project->symmetry() == nullptr || !project->symmetry()->enabled())
        return;
    TBooleanMap *map = project->modificationMap();
    if (map == nullptr)
        return;
    TBooleanMap saved;
    if (!saved.assign(*map)) {
        // The polygon without its copies would be half the stroke: it is taken back whole.
        revertAllModified();
        TToolUtils::reportOutOfMemory();
        // The revert emptied modifiedArea, so the storeChanges that follows records nothing and
        // just clears the map and closes the combined operation.
        return;
    }
    std::vector<std::unique_ptr<TPolygon2d>> polygons = FPolygonCanvasSelectionProcessor->getPolygonsToRender();
    // Each clone holds the points for one reference position, so the start and the end of the
    // direction need one each.
    std::unique_ptr<TSymmetry> startSymmetry = project->symmetry()->clone();
    std::unique_ptr<TSymmetry> endSymmetry = project->symmetry()->clone();
    startSymmetry->calculatePoints(TFloatPoint::from(FFillOrientationStart));
    endSymmetry->calculatePoints(TFloatPoint::from(FFillOrientationEnd));
    // Entry 0 is the polygon applyPolygonFill has already painted. With four polygons the loop
    // fills entries 1, 2 and 3, and copy 2 runs from point 2 of the start symmetry to point 2 of
    // the end symmetry.
    for (size_t i = 1; i < polygons.size(); ++i) {
        // Each copy starts with an empty map, so fillPolygon does not paint the pixels of earlier
        // polygons again with this copy's direction. Those pixels are held in saved meanwhile.
        map->clear();
        TRectangle area = TRectangle::emptyRectangle();
        fillPolygon(area, *polygons[i], FPaintModeToApply, FFillTypeToApply, FInverseOperationToApply,
                    startSymmetry->getPoint(int32_t(i)).intPoint(false),
                    endSymmetry->getPoint(int32_t(i)).intPoint(false));
        setModifiedArea(unionOf(modifiedArea(), area));
        if (!area.isEmpty())
            saved.logicOr(area, *map);
    }
    // The project's map receives the union again before storeChanges runs; without this it would
    // hold the last copy alone.
    map->swapContents(saved);
}

void TAbstractFilledPolygonTool::postProcessAndStoreChanges()
{
    // The copies come before storing so that they share the polygon's undo step, and the colour is
    // cycled only afterwards so that they are painted in the same colour.
    fillSymmetricCopies();
    storeChanges(true);
    // The initial action is tested and false is passed because FActiveDrawAction is already
    // cdaNone when the prepared fill tool calls back.
    if (FInitialDrawAction == cdaForeground)
        cycleDrawingColor(false);
    reset();
}

void TAbstractFilledPolygonTool::reset()
{
    TDrawTool::reset();
    FPolygonCanvasSelectionProcessor->setCloseOnOtherButton(!FStopOnOtherMouseButton);
    FPolygonCanvasSelectionProcessor->reset();
    FPostFillToolRequired = false;
}

bool TAbstractFilledPolygonTool::prepare()
{
    const bool prepared = TDrawTool::prepare();
    // The reset runs even if the inherited preparation fails, so no old corners remain; the caller
    // still gets the inherited result.
    reset();
    return prepared;
}

// Has three outcomes: with no operation begun it just resets, after a handover it touches nothing,
// and otherwise it drops the open polygon without filling it.
void TAbstractFilledPolygonTool::stop(bool /*toolSwitch*/)
{
    if (FInitialDrawAction == cdaNone) {
        reset();
        return;
    }
    // The prepared shape fill tool owns the operation now; it calls back when it ends.
    if (FPostFillToolRequired)
        return;
    reset();
    FPolygonCanvasSelectionProcessor->stop();
    renderPendingViewUpdates(drawingFramework());
}

void TAbstractFilledPolygonTool::finish()
{
    // A polygon that has been started is filled as it stands; in any other state finishing amounts
    // to a reset.
    if (FInitialDrawAction != cdaNone && !FPolygonCanvasSelectionProcessor->isInitial()) {
        // Closing here skips the entry's own close, which gives the mouse back.
        releaseCanvasCursor();
        applyPolygonFill();
        renderPendingViewUpdates(drawingFramework());
        return;
    }
    reset();
}

bool TAbstractFilledPolygonTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    FPolygonCanvasSelectionProcessor->processKeyToggle(key, extraKeys, down);
    // A key that cancels or finishes the operation is consumed here and never reaches the Shift
    // handling.
    if (processCancelFinishKeys(key, extraKeys, down))
        return true;
    if (modifiesPixelSelection() || key != vkShift)
        return false;
    // Shift drives one of two locks, and the other is released each time so that they never act
    // together. Pressed during the line preview it locks the edge to isometric lines, and pressed
    // at other times it locks the cursor movement. If it is released after the preview has ended,
    // the second branch still clears the line lock.
    if (FPolygonCanvasSelectionProcessor->state() == TPolygonCanvasSelectionProcessor::stLinePreview) {
        FMovementLockProcessor->setApplyMoveLock(false);
        FPolygonCanvasSelectionProcessor->setIsometricLineLock(down);
    } else {
        FPolygonCanvasSelectionProcessor->setIsometricLineLock(false);
        FMovementLockProcessor->setApplyMoveLock(down);
    }
    refreshOperation();
    return false;
}

bool TAbstractFilledPolygonTool::mustBeFinishedFirst()
{
    return !FPolygonCanvasSelectionProcessor->isInitial();
}

void TAbstractFilledPolygonTool::cursorLeave()
{
    TDrawTool::cursorLeave();
    FPolygonCanvasSelectionProcessor->cursorLeave();
    renderPendingViewUpdates(drawingFramework());
}

// --- TFilledPolygonTool ----------------------------------------------------------------------------

TFilledPolygonTool::TFilledPolygonTool(IDrawingFramework *drawingFramework)
    : TAbstractFilledPolygonTool(drawingFramework)
{
    FRespectLayerVisibility = true;
    FRequiresLayerWithFrames = true;
    FRespectLayerLock = true;
    FAllowsTemporaryPipette = true;
    FAllowsTemporaryLayerMover = true;
    FAutoScroll = true;
    FSupportsAlpha = true;
    FSupportsDoubleClick = false;
    FStopOnOtherMouseButton = false;
    FSupportsPressure = false;
    FSupportsSmartCopy = false;
    // The base constructor ran before these flags were set, so the reset here passes the final
    // FStopOnOtherMouseButton to the processor: false means the other button closes the polygon.
    reset();
}

TFilledPolygonTool::~TFilledPolygonTool() = default;

TToolIdentifier TFilledPolygonTool::getId()
{
    return tlFilledPolygon;
}

TCursor TFilledPolygonTool::getCursor()
{
    // The polygon cursor replaces only the default one, so any special cursor chosen by the base
    // class stays visible.
    const TCursor inherited = TAbstractFilledPolygonTool::getCursor();
    return inherited == crDefault ? polygonCursor : inherited;
}

QString TFilledPolygonTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.filledPolygon.usage.hint"));
}

// With any other fill mode this is false, which opens the way to directional fills in
// applyPolygonFill and stops colour cycling.
bool TFilledPolygonTool::usesPaintMode()
{
    return settingsFillMode() == ftPaintMode;
}

bool TFilledPolygonTool::modifiesPixelSelection()
{
    IDrawingFramework *framework = drawingFramework();
    // PMSelection counts only together with ftPaintMode; with another fill mode the polygon goes
    // into the frame even though the framework is set to selection.
    return settingsFillMode() == ftPaintMode && framework != nullptr && framework->paintMode() == PMSelection;
}

bool TFilledPolygonTool::getAutoClose()
{
    return shapeFillModeSettings != nullptr && shapeFillModeSettings->autoClose;
}
