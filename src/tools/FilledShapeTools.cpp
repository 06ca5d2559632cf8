/*
 * Lets the user drag out an oval or rectangle and fills it into the selected frame or the pixel
 * selection. A press sets the fill handler up for previewing, and a move to a new position takes
 * the last preview back and draws the shape with its copies again. The release either commits or,
 * with extended editing on, hands the rectangle to the shape frame until finish() is called again.
 * The commit runs in two steps: applyFill() draws the shape alone, then
 * postProcessAndStoreChanges() adds the copies and stores. Fill types needing a direction put the
 * prepared shape fill tool between the two. The steps share the fill handler, the project's
 * modification map and the modified area, so their order matters.
 */
#include "tools/FilledShapeTools.h"

#include <memory>

#include "canvas/PixelLineOverlays.h"
#include "canvas/ShapedOverlays.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "image/Stencil.h"
#include "painting/DrawingFramework.h"
#include "painting/FloodFillHandler.h"
#include "painting/StereoDrawProcessor.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "tools/BoundingRectangleDefinition.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/FilledShapes.h"
#include "tools/FloodFillTools.h"
#include "tools/FourPointTransformationHandler.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"
#include "tools/ToolUtils.h"

namespace {

TShapeFillMode settingsFillMode()
{
    return shapeFillModeSettings ? shapeFillModeSettings->fillMode : ftPaintMode;
}

// The options of a preview: no undo records, no anti-aliasing, the tile map only previewed.
const TCanvasModificationProcessingOptions previewProcessingOptions{cmpoRestorByPixelSelection, cmpoPatternDrawing,
                                                                    cmpoSimpleStereoDrawing, cmpoTileMappingPreview};

// An undefined point is passed on as it is, since adding the delta would turn the marker into an
// ordinary coordinate. A defined one simply moves: (10, 4) with delta (6, 0) becomes (16, 4).
TPoint shifted(TPoint point, TPoint delta)
{
    return isPointDefined(point) ? TPoint(point.x + delta.x, point.y + delta.y) : point;
}

} // namespace

// --- TFilledShapeTool ------------------------------------------------------------------------------

TFilledShapeTool::TFilledShapeTool(IDrawingFramework *drawingFramework, TFilledShapeToolMode mode)
    : TDrawTool(drawingFramework), FToolMode(mode), FFillHandler(std::make_unique<TFloodFillHandler>())
{
}

TFilledShapeTool::~TFilledShapeTool() = default;

// False in selection mode too, even with the paint mode fill type set; getEffectivePaintMode()
// therefore tests for selection mode before asking here.
bool TFilledShapeTool::usesPaintMode()
{
    return FToolMode == fsmNormal && settingsFillMode() == ftPaintMode;
}

// Two ways lead to the selection: the tool's own mode, or the selection paint mode together with
// the paint mode fill type. With another fill type the selection paint mode has no effect here and
// the fill goes to the frame's planes.
bool TFilledShapeTool::modifiesPixelSelection()
{
    return FToolMode == fsmSelection || (settingsFillMode() == ftPaintMode && getFrameworkPaintMode() == PMSelection);
}

TPaintMode TFilledShapeTool::getFrameworkPaintMode()
{
    IDrawingFramework *framework = drawingFramework();
    return framework != nullptr ? framework->paintMode() : PMPaint;
}

TPaintMode TFilledShapeTool::getEffectivePaintMode()
{
    if (FToolMode == fsmSelection)
        return PMSelection;
    // PMNone tells the fill handler that the fill type, not a paint mode, decides the pixels.
    return usesPaintMode() ? getFrameworkPaintMode() : PMNone;
}

void TFilledShapeTool::prepareFill(TPaintMode paintMode, TShapeFillMode fillType, bool inverse, bool preview)
{
    TToolUtils::prepareFillHandler(*FFillHandler, getActiveProject(), inverse, paintMode, fillType, preview);
}

// Must run before drawPreparedShape() for the shape itself and again for each copy, as every shape
// object carries its own handler, map and mask.
void TFilledShapeTool::prepareShape(TFilledShape &shape)
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return;
    // Comes before the pixel selection is looked up, so that the mask below is taken from the
    // selection as this call leaves it.
    ensureSelectionForDrawing(FInitialDrawAction == cdaBackground);
    shape.setFillHandler(FFillHandler.get());
    shape.setFillMap(project->modificationMap());
    shape.setPlaneEditMode(project->getLayerStack().planeEditMode());
    TBooleanMap *mask = nullptr;
    // The selection confines painting only. A tool that changes the selection gets no mask, or it
    // could never add pixels outside the present one. The null is passed on explicitly so that a
    // mask from an earlier call does not stay in the shape.
    if (project->isPixelSelectionEnabled() && !modifiesPixelSelection() && project->pixelSelection() != nullptr)
        mask = project->pixelSelection()->map();
    shape.setMask(mask);
    shape.prepare();
}

void TFilledShapeTool::drawPreparedShape(TFilledShape &shape)
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return;
    // The destination follows the same test that decided on the mask in prepareShape(), so the two
    // must keep agreeing.
    if (modifiesPixelSelection()) {
        if (project->pixelSelection() != nullptr)
            shape.drawSelection(project->pixelSelection()->map());
        return;
    }
    shape.draw(project->getSelectedFramePlane(fctIndexedColor), project->getSelectedFramePlane(fctAlpha));
}

// Returns false only when the modification map could not be saved, in which case no copy has been
// drawn. Having nothing to copy counts as success. Enabled symmetry takes precedence: the stereo
// copy is not considered then, even if it is switched on as well.
bool TFilledShapeTool::drawCopies(TFilledShape &shape, TRectangle &area)
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return true;
    if (project->symmetry() != nullptr && project->symmetry()->enabled())
        return drawSymmetricCopies(shape, area);
    if (FSupportsSmartCopy && isStereoDrawingEnabled({tdmSmartCopy}))
        return drawStereoCopy(shape, area);
    return true;
}

// Expects the shape itself to be drawn already, with its pixels marked in the modification map.
// The fill handler is used as the last prepareFill() left it, so after a chosen direction the
// copies get the real fill type and not the plain one.
bool TFilledShapeTool::drawSymmetricCopies(TFilledShape &shape, TRectangle &area)
{
    TProject *project = getActiveProject();
    TBooleanMap *modificationMap = project->modificationMap();
    if (modificationMap == nullptr)
        return true;
    TBooleanMap saved;
    // Keeps the marks of the original shape while the project's map is reused for the copies. This
    // is tried before any copy is drawn, so a failure leaves nothing half done.
    if (!saved.assign(*modificationMap))
        return false;
    // Two tracked points, the start and the end of the fill direction, are put through the same
    // symmetry as the shape. Entry i of both then belongs to copy i.
    TMultiSymmetry orientations(*project->symmetry(), 2);
    orientations.entries()[0]->calculatePoints(TFloatPoint::from(FFillOrientationStart));
    orientations.entries()[1]->calculatePoints(TFloatPoint::from(FFillOrientationEnd));
    TFilledShapeList copies = shape.createSymmetricShapes(*project->symmetry());
    // Index 0 stands for the original, which is already drawn, so a list of four shapes gives
    // three fills here.
    for (size_t i = 1; i < copies.size(); ++i) {
        TFilledShape &copy = *copies[i];
        // Without this, the marks of the previous shape would still be in the map where copies
        // overlap, and the fill of this copy would meet them as its own.
        modificationMap->clear();
        FFillHandler->setDirectionStartPosition(orientations.entries()[0]->getPoint(int32_t(i)).intPoint(false));
        FFillHandler->setDirectionEndPosition(orientations.entries()[1]->getPoint(int32_t(i)).intPoint(false));
        prepareShape(copy);
        drawPreparedShape(copy);
        area = unionOf(area, copy.boundingRectangle());
        // Merging just the copy's bounds is enough, because the map was cleared beforehand and
        // this copy is the only thing drawn since.
        saved.logicOr(copy.boundingRectangle(), *modificationMap);
    }
    // The store that follows sees the pixels of the shape and of every copy.
    modificationMap->swapContents(saved);
    return true;
}

// Follows the same save, clear, fill and merge sequence as the symmetric copies, for a single copy
// moved sideways.
bool TFilledShapeTool::drawStereoCopy(TFilledShape &shape, TRectangle &area)
{
    TProject *project = getActiveProject();
    TBooleanMap *modificationMap = project->modificationMap();
    const TStereoDrawProcessor *stereo = project->stereoDrawProcessor();
    if (modificationMap == nullptr || stereo == nullptr)
        return true;
    TBooleanMap saved;
    if (!saved.assign(*modificationMap))
        return false;
    const TPoint shift(stereo->getXShift(), 0);
    std::unique_ptr<TFilledShape> copy = shape.createShiftedShape(shift);
    modificationMap->clear();
    // The direction travels with the shape, so the copy looks the same as the original: with a
    // shift of 8, a start at (20, 5) becomes (28, 5).
    FFillHandler->setDirectionStartPosition(shifted(FFillOrientationStart, shift));
    FFillHandler->setDirectionEndPosition(shifted(FFillOrientationEnd, shift));
    prepareShape(*copy);
    copy->draw(project->getSelectedFramePlane(fctIndexedColor), project->getSelectedFramePlane(fctAlpha));
    area = unionOf(area, copy->boundingRectangle());
    saved.logicOr(copy->boundingRectangle(), *modificationMap);
    modificationMap->swapContents(saved);
    return true;
}

// Sets up the handler for previews only; applyFill() prepares it again for the commit. The
// position is not used, which lets a settings change call this without a real press.
void TFilledShapeTool::doStartDraw(TFloatPoint)
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return;
    prepareFill(getEffectivePaintMode(), project->getProposedShapeFillType(), FInitialDrawAction == cdaBackground,
                true);
}

// Draws the final shape and either stores it at once or leaves it waiting for a direction. The
// position serves as both start and end of the direction until the user has chosen one.
void TFilledShapeTool::applyFill(TPoint position)
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return;
    // The preview was drawn into the real pixels, so it has to go before the final fill is laid
    // over them.
    revertAllModified();
    FInverseOperationToApply = FInitialDrawAction == cdaBackground;
    FFillOrientationStart = position;
    FFillOrientationEnd = position;
    const TShapeFillMode proposed = project->getProposedShapeFillType();
    // Three cases. A selection change is always recorded as a paint mode fill. A directional type
    // is remembered in FFillTypeToApply while the handler is set to plain painting. Anything else
    // is prepared with its final settings straight away. The ToApply fields keep the choice for
    // onDirectionChosen(), which runs later.
    if (modifiesPixelSelection()) {
        FPaintModeToApply = PMSelection;
        FFillTypeToApply = ftPaintMode;
        prepareFill(getEffectivePaintMode(), proposed, FInverseOperationToApply, false);
    } else if (!usesPaintMode() && directionalShapeFillModes.contains(proposed)) {
        // Filled plainly first; the prepared shape fill tool replaces it once the direction is
        // chosen.
        FPaintModeToApply = getFrameworkPaintMode();
        FFillTypeToApply = proposed;
        prepareFill(PMPaint, ftPaintMode, FInverseOperationToApply, false);
        FPostFillToolRequired = true;
    } else {
        FPaintModeToApply = getFrameworkPaintMode();
        FFillTypeToApply = proposed;
        prepareFill(getEffectivePaintMode(), proposed, FInverseOperationToApply, false);
    }
    TRectangle area;
    // Part 0 draws the shape without its copies, since their directions can only be mirrored once
    // the direction itself is settled.
    drawShape(area, 0);
    setModifiedArea(unionOf(modifiedArea(), area));
    planViewUpdate(modifiedArea());

    // The flag stays set while the tools are switched, because stop() would otherwise revert the
    // plain fill and reset the operation. If the prepared tool cannot be found or does not start,
    // the flag is cleared and the plain fill is stored right below.
    if (FPostFillToolRequired) {
        TToolManager *manager = toolManager();
        auto *prepared =
            manager ? dynamic_cast<TPreparedShapeFillTool *>(manager->findTool(tlPreparedShapeFill)) : nullptr;
        if (prepared != nullptr &&
            prepared->start(modifiedArea(), FFillOrientationStart, FInverseOperationToApply, getActiveDrawingArea(),
                            false, getId(), [this](TPoint start, TPoint end) { onDirectionChosen(start, end); },
                            [this] { reset(); }))
            manager->setActiveTool(tlPreparedShapeFill);
        else
            FPostFillToolRequired = false;
    }
    if (!FPostFillToolRequired)
        postProcessAndStoreChanges();
    renderPendingViewUpdates(drawingFramework());
}

// applyFill() left the handler on plain painting, so it is prepared again with the remembered type
// before the copies are drawn. The values saved at the commit are used, not the current settings,
// which may differ by now.
void TFilledShapeTool::onDirectionChosen(TPoint start, TPoint end)
{
    FFillOrientationStart = start;
    FFillOrientationEnd = end;
    prepareFill(FPaintModeToApply, FFillTypeToApply, FInverseOperationToApply, false);
    postProcessAndStoreChanges();
}

// Second half of the commit: part 1 adds only the copies, and their area is joined to the shape's
// before storing so that both go into the same store. reset() comes last because the steps before
// it still read the state of the operation.
void TFilledShapeTool::postProcessAndStoreChanges()
{
    TRectangle area;
    drawShape(area, 1);
    setModifiedArea(unionOf(modifiedArea(), area));
    storeChanges(true);
    // A stroke begun with the background button leaves the drawing colour where it is.
    if (FInitialDrawAction == cdaForeground)
        cycleDrawingColor(false);
    if (IDrawingFramework *framework = drawingFramework())
        framework->resetStereoDrawingShiftValues();
    reset();
}

// Also runs from the constructors of the concrete tools. Clearing the two direction points keeps a
// direction chosen for one shape from reaching the previews of the next.
void TFilledShapeTool::reset()
{
    TDrawTool::reset();
    if (FFilledShape != nullptr)
        FFilledShape->reset();
    FPostFillToolRequired = false;
    FFillOrientationStart = undefinedPoint;
    FFillOrientationEnd = undefinedPoint;
}

void TFilledShapeTool::stop(bool)
{
    // The prepared shape fill tool is working on the plain fill at this point. Reverting would
    // remove it, and a reset would lose what onDirectionChosen() needs.
    if (FPostFillToolRequired)
        return;
    revertAllModified();
    reset();
    renderPendingViewUpdates(drawingFramework());
}

// --- TFilledBoundingRectangleShapeTool -------------------------------------------------------------

class TFilledBoundingRectangleShapeTool::TFrameOwner : public IBoundingRectangleShapeOwner {
public:
    explicit TFrameOwner(TFilledBoundingRectangleShapeTool *tool) : FTool(tool) {}

    // The frame reports a change of size, position or rotation, and the shape is measured anew
    // from it before the preview is drawn.
    void frameTransformationChanged() override
    {
        FTool->updateShapeDimensions();
        FTool->redrawPreview();
        renderPendingViewUpdates(FTool->drawingFramework());
    }
    void frameBeforePaintModeChange() override
    {
        FTool->revertAllModified();
        FTool->planViewUpdate(FTool->modifiedArea());
    }
    void frameSettingsChanged() override { FTool->onSettingsChanged(); }
    // The preview consists of pixels in the selected frame, so it is taken back while that frame
    // is still the selected one. The callback after the change draws it again in the new one.
    void frameBeforeActiveFrameOrLayerChange() override { FTool->revertAllModified(); }
    void frameActiveFrameOrLayerChanged() override { FTool->redrawPreview(); }
    void frameRenderViews() override { renderPendingViewUpdates(FTool->drawingFramework()); }
    std::optional<TRectangle> frameShapeBounds() override
    {
        if (FTool->FFilledShape == nullptr)
            return std::nullopt;
        return FTool->FFilledShape->boundingRectangle();
    }

private:
    TFilledBoundingRectangleShapeTool *FTool; // the owning tool, not owned
};

// The shape frame is handed the raw pointer of FFrameOwner. Members are initialised in the order
// of their declaration, so FFrameOwner has to be declared before FShapeFrame.
TFilledBoundingRectangleShapeTool::TFilledBoundingRectangleShapeTool(IDrawingFramework *drawingFramework,
                                                                     TFilledShapeToolMode mode)
    : TFilledShapeTool(drawingFramework, mode), FFrameOwner(std::make_unique<TFrameOwner>(this)),
      FShapeFrame(std::make_unique<TBoundingRectangleShapeFrame>(this, FFrameOwner.get(), drawingFramework,
                                                                 ueFillSettings, false))
{
    FCursorActionProcessors.push_back(std::make_unique<TMovementLockProcessor>(drawingFramework));
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
    FShapeFrame->registerEventHandler();
}

TFilledBoundingRectangleShapeTool::~TFilledBoundingRectangleShapeTool() = default;

// Replaces the preview with one in the new settings while keeping the rectangle. The base version
// of doStartDraw() is named explicitly, because the override in this class would go on to doMove()
// with an empty position.
void TFilledBoundingRectangleShapeTool::onSettingsChanged()
{
    revertAllModified();
    // The preview fill set-up of a press; the position plays no part in it.
    TFilledShapeTool::doStartDraw(TFloatPoint::asEmpty());
    if (FFilledShape != nullptr)
        FFilledShape->reset();
    redrawPreview();
    renderPendingViewUpdates(drawingFramework());
}

// Allowed only between operations. During a drag or in extended mode a temporary tool would come
// upon a canvas that carries the preview.
bool TFilledBoundingRectangleShapeTool::getAllowsTemporaryPipette()
{
    return FAllowsTemporaryPipette && modificationMode() == mmInitialAreaSelection && FInitialDrawAction == cdaNone;
}

bool TFilledBoundingRectangleShapeTool::getAllowsTemporaryLayerMover()
{
    return FAllowsTemporaryLayerMover && modificationMode() == mmInitialAreaSelection && FInitialDrawAction == cdaNone;
}

void TFilledBoundingRectangleShapeTool::setPaintingToolFlags()
{
    FRespectLayerVisibility = true;
    FRequiresLayerWithFrames = true;
    FRespectLayerLock = true;
    FAllowsTemporaryPipette = true;
    FAllowsTemporaryLayerMover = true;
    FAutoScroll = true;
    FSupportsAlpha = true;
    FSupportsDoubleClick = false;
    FSupportsPressure = false;
    // Makes drawCopies() skip the stereo copy, leaving symmetry as the only source of copies.
    FSupportsSmartCopy = false;
    FWorkSpaceRestrictions = TWorkspaceRestrictions{};
}

bool TFilledBoundingRectangleShapeTool::allowsShapeOptionKeys()
{
    return true;
}

// From here a release no longer commits, as doEndDraw() holds back in this mode. The cross dots
// mark the drag, which is over.
void TFilledBoundingRectangleShapeTool::enterExtendedMode()
{
    hideCrossDots();
    FShapeFrame->enterExtendedMode();
    renderPendingViewUpdates(drawingFramework());
}

// --- drawing

void TFilledBoundingRectangleShapeTool::drawShape(TRectangle &area, int32_t part)
{
    // Set first so that callers can join the area to theirs even when there is no shape or
    // project.
    area = TRectangle::emptyRectangle();
    if (FFilledShape == nullptr || getActiveProject() == nullptr)
        return;
    updateShapeDimensions();
    // Part 0 is the shape alone, 1 the copies alone and 2 both, as the preview needs. Part 1
    // relies on an earlier part 0, whose marks must still be in the modification map. In the
    // condition below the part is tested last, so the copies are attempted for part 2 as well and
    // only their failure is ignored.
    if (part == 0 || part == 2) {
        prepareShape(*FFilledShape);
        drawPreparedShape(*FFilledShape);
        area = FFilledShape->boundingRectangle();
    }
    // A preview that cannot have the map shows the shape alone; at the commit the shape without
    // its copies would be half the stroke, so it is taken back whole and the user told.
    if ((part == 1 || part == 2) && !drawCopies(*FFilledShape, area) && part == 1) {
        revertAllModified();
        area = TRectangle::emptyRectangle();
        TToolUtils::reportOutOfMemory();
    }
}

void TFilledBoundingRectangleShapeTool::redrawPreview()
{
    // The old preview is reverted before the modified area is overwritten below, and the map is
    // cleared so that marks from the old position do not mix with the new shape.
    revertAllModified();
    if (TProject *project = getActiveProject())
        project->clearModificationMap();
    setModifiedArea(FShapeFrame->definition().topLeftAlignedRectangle());
    if (modifiedArea().isEmpty())
        return;
    TRectangle area;
    drawShape(area, 2);
    const TRectangle processed = processModifiedArea(area, previewProcessingOptions);
    // The rectangle alone is not enough: mirrored copies can lie far outside it, and the
    // processing may report an area of its own. Pixels left out here would miss the view update.
    setModifiedArea(unionOf(unionOf(modifiedArea(), area), processed));
    planViewUpdate(modifiedArea());
}

// --- cursor reactions

void TFilledBoundingRectangleShapeTool::doStartDraw(TFloatPoint projectPos)
{
    if (!canApplyOperation())
        return;
    TFilledShapeTool::doStartDraw(projectPos);
    // The press counts as the first move, so a tool that may start with a single pixel shows it
    // immediately.
    doMove(projectPos);
}

// Spares the redraw while the pointer stays within one pixel. Missing positions count as a change,
// and so do positions on opposite sides of zero that yield the same pixel.
bool TFilledBoundingRectangleShapeTool::hasPositionChanged(TFloatPoint position) const
{
    const TFloatPoint previous = previousPosition();
    if (previous.isEmpty() || position.isEmpty())
        return true;
    const bool samePixel = previous.intPoint(false) == position.intPoint(false) && !previous.hasZeroCrossing(position);
    // During a drag that has no rectangle yet, even an unmoved pointer must get through. After a
    // press at (12, 5), a second position in that pixel returns true until a rectangle exists.
    const bool settled = !FShapeFrame->definition().topLeftAlignedRectangle().isEmpty() || !isDrawActionActive();
    return !(samePixel && settled);
}

void TFilledBoundingRectangleShapeTool::updateBoundingRectangleDefinition(TFloatPoint position)
{
    TBoundingRectangleDefinition &definition = FShapeFrame->definition();
    definition.setDotSizes(1, 1);
    definition.setOffset(TPoint(0, 0));
    // The square and centred modes have to be in place before updateBoundingRectangle() derives
    // the rectangle from the two stroke positions.
    definition.setSquareMode(FShapeFrame->squareMode());
    definition.setCenteredMode(FShapeFrame->centeredMode());
    setStrokeEndPosition(position);
    definition.updateBoundingRectangle(strokeStartPosition(), position);
    dispatchNow(TCursorPositionInfoEvent(position, false));
    // Without a rectangle the events are sent without values, so the figures of an earlier one are
    // not repeated.
    if (definition.topLeftAlignedRectangle().isEmpty()) {
        dispatchNow(TObjectStartEndInfoEvent());
        dispatchNow(TObjectSizeInfoEvent());
    } else {
        dispatchNow(TObjectStartEndInfoEvent(strokeStartPosition(), position));
        dispatchNow(TObjectSizeInfoEvent(definition.topLeftAlignedRectangle()));
    }
}

void TFilledBoundingRectangleShapeTool::doMove(TFloatPoint projectPos)
{
    if (!hasPositionChanged(projectPos))
        return;
    // A drag must leave its first pixel before anything is drawn, unless single pixels are
    // allowed. From (10, 10), moves within that pixel are dropped and (11, 10) sets the flag.
    // Going back to (10, 10) then still updates the shape. A plain click therefore spans nothing,
    // and finish() discards it.
    if (isDrawActionActive() && !FInitialStrokeBeyondSinglePixelDone && !FStartWithSinglePixel) {
        if (projectPos.intPoint(false) == strokeStartPosition().intPoint(false))
            return;
        FInitialStrokeBeyondSinglePixelDone = true;
    }
    updateBoundingRectangleDefinition(projectPos);
    redrawPreview();
    if (modifiedArea().isEmpty()) {
        dispatchNow(TCursorPositionInfoEvent(projectPos, false));
    } else {
        ensureAreaVisible(TRectangle::fromPoints(projectPos));
        dispatchNow(TObjectSizeInfoEvent(getShapeWidth(), getShapeHeight()));
    }
    if (modificationMode() != mmExtended)
        showCrossDot(projectPos.intPoint(false));
    renderPendingViewUpdates(drawingFramework());
}

void TFilledBoundingRectangleShapeTool::doEndDraw(TFloatPoint)
{
    if (modificationMode() != mmExtended)
        finish();
}

// --- operation

void TFilledBoundingRectangleShapeTool::finish()
{
    // Nothing was pressed, so there is nothing to commit.
    if (FInitialDrawAction == cdaNone) {
        reset();
        return;
    }
    // This is the second finish, after the frame has been adjusted. Its handles are hidden before
    // the fill, and the centre is passed on as the provisional direction point.
    if (modificationMode() == mmExtended) {
        FShapeFrame->handler().hideCanvasElements();
        applyFill(getShapeCenter().intPoint(false));
        return;
    }
    // The operation may have become impossible since the press; stop() then takes the preview back
    // without storing.
    if (!canApplyOperation()) {
        stop(false);
        return;
    }
    hideCrossDots();
    // With extended editing on, the first finish stores nothing. The preview stays up and the
    // frame takes over.
    if (isExtendedEditModeEnabled() && !FShapeFrame->definition().topLeftAlignedRectangle().isEmpty()) {
        enterExtendedMode();
    } else if (!FShapeFrame->definition().topLeftAlignedRectangle().isEmpty()) {
        applyFill(getShapeCenter().intPoint(false));
    } else {
        // Nothing was spanned: nothing to store, and no preview may stay behind.
        revertAllModified();
        reset();
    }
    renderPendingViewUpdates(drawingFramework());
}

// The base call has already reverted and reset, unless a direction is awaited. The checks after it
// protect that waiting state.
void TFilledBoundingRectangleShapeTool::stop(bool toolSwitch)
{
    TFilledShapeTool::stop(toolSwitch);
    if (isDrawActionActive()) {
        hideCrossDots();
        renderPendingViewUpdates(drawingFramework());
        return;
    }
    TToolManager *manager = toolManager();
    // The switch to the prepared shape fill tool is part of the commit. A reset here would clear
    // the shape and the pending flag before the direction arrives.
    if (toolSwitch && manager != nullptr && manager->toolToActivate() == tlPreparedShapeFill)
        return;
    reset();
}

void TFilledBoundingRectangleShapeTool::reset()
{
    TFilledShapeTool::reset();
    hideCrossDots();
    hideDirectionLine();
    FShapeFrame->reset();
    // The next drag has to leave its starting pixel again before it draws.
    FInitialStrokeBeyondSinglePixelDone = false;
}

bool TFilledBoundingRectangleShapeTool::prepare()
{
    const bool result = TFilledShapeTool::prepare();
    // Activation starts without a leftover rectangle or overlay; the base result is returned
    // unchanged.
    reset();
    return result;
}

QString TFilledBoundingRectangleShapeTool::getHint()
{
    // The concrete tools name their shape while it is dragged.
    return FShapeFrame->getHint();
}

// A cursor set by the base class wins over the frame's. crDefault means neither has one, and the
// concrete tools then supply their own.
TCursor TFilledBoundingRectangleShapeTool::getCursor()
{
    const TCursor cursor = TFilledShapeTool::getCursor();
    return cursor == crDefault ? FShapeFrame->getCursor() : cursor;
}

// The frame's handler has first claim on a key. A shape option only refreshes the operation and
// does not use the key up, so it still reaches the cancel and finish check.
bool TFilledBoundingRectangleShapeTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    if (FShapeFrame->processHandlerKeyToggle(key, extraKeys, down))
        return true;
    if (FShapeFrame->toggleShapeOption(key, down, allowsShapeOptionKeys()))
        refreshOperation();
    return processCancelFinishKeys(key, extraKeys, down);
}

void TFilledBoundingRectangleShapeTool::cursorLeave()
{
    TFilledShapeTool::cursorLeave();
    hideCrossDots();
    hideDirectionLine();
    renderPendingViewUpdates(drawingFramework());
}

void TFilledBoundingRectangleShapeTool::refreshOperation()
{
    // In extended mode the frame defines the shape, so the preview is redrawn from it. Otherwise
    // the shape is reset first and the base class carries out the refresh.
    if (modificationMode() == mmExtended) {
        updateShapeDimensions();
        redrawPreview();
        renderPendingViewUpdates(drawingFramework());
        return;
    }
    if (FFilledShape != nullptr)
        FFilledShape->reset();
    TFilledShapeTool::refreshOperation();
}

bool TFilledBoundingRectangleShapeTool::isShortCutUsed(TShortCut shortCut)
{
    // Only the extended mode's handler claims shortcuts.
    return FShapeFrame->isShortCutUsed(shortCut);
}

void TFilledBoundingRectangleShapeTool::showCrossDot(TPoint position)
{
    if (TSelectionCrossCanvasOverlay *crosses = projectSelectionCrosses(getActiveProject()))
        crosses->showCrossDot(1, position);
}

// Also reached from the constructors through reset(), so the presence of an overlay is not taken
// for granted.
void TFilledBoundingRectangleShapeTool::hideCrossDots()
{
    if (TSelectionCrossCanvasOverlay *crosses = projectSelectionCrosses(getActiveProject()))
        crosses->hideCrossDots();
}

void TFilledBoundingRectangleShapeTool::hideDirectionLine()
{
    if (TDirectionLineCanvasOverlay *line = projectDirectionLine(getActiveProject()))
        line->hideDirectionLine();
}

// --- TFilledOvalTool --------------------------------------------------------------------------------

TFilledOvalTool::TFilledOvalTool(IDrawingFramework *drawingFramework)
    : TFilledBoundingRectangleShapeTool(drawingFramework, fsmNormal),
      FFilledRotatedOval(std::make_unique<TFilledRotatedOval>())
{
    setPaintingToolFlags();
    FFilledRotatedOval->setFillHandler(FFillHandler.get());
    // FFilledShape only borrows the oval, which FFilledRotatedOval owns; the base classes draw
    // through it. It is set before reset(), which passes the reset on to the shape.
    FFilledShape = FFilledRotatedOval.get();
    reset();
}

// The oval is destroyed before the base class parts, so base destructors must not use
// FFilledShape.
TFilledOvalTool::~TFilledOvalTool() = default;

TToolIdentifier TFilledOvalTool::getId()
{
    return tlFilledOval;
}

TCursor TFilledOvalTool::getCursor()
{
    const TCursor cursor = TFilledBoundingRectangleShapeTool::getCursor();
    return cursor != crDefault ? cursor : ovalCursor;
}

QString TFilledOvalTool::getHint()
{
    if (modificationMode() != mmInitialAreaSelection)
        return TFilledBoundingRectangleShapeTool::getHint();
    return getTextValue(QStringLiteral("STRING_CONST.tool.filledOval.usage.hint"));
}

// Called at the start of drawShape(), so the oval and the copies derived from it follow the
// frame's current size, centre and rotation.
void TFilledOvalTool::updateShapeDimensions()
{
    FFilledRotatedOval->setDimensions(getShapeWidth(), getShapeHeight(), getShapeCenter(), getRotationTarget());
}

bool TFilledOvalTool::isExtendedEditModeEnabled()
{
    // Without settings the answer is false, and the release commits directly.
    return shapeFillModeSettings && shapeFillModeSettings->extendedEditMode;
}

// --- TFilledRectangleTool ---------------------------------------------------------------------------

TFilledRectangleTool::TFilledRectangleTool(IDrawingFramework *drawingFramework)
    : TFilledBoundingRectangleShapeTool(drawingFramework, fsmNormal),
      FFilledRotatedRectangle(std::make_unique<TFilledRotatedRectangle>())
{
    setPaintingToolFlags();
    FFilledRotatedRectangle->setFillHandler(FFillHandler.get());
    // Borrowed from FFilledRotatedRectangle, which keeps ownership, and set before reset() makes
    // use of it.
    FFilledShape = FFilledRotatedRectangle.get();
    reset();
}

TFilledRectangleTool::~TFilledRectangleTool() = default;

TToolIdentifier TFilledRectangleTool::getId()
{
    return tlFilledRectangle;
}

TCursor TFilledRectangleTool::getCursor()
{
    const TCursor cursor = TFilledBoundingRectangleShapeTool::getCursor();
    return cursor != crDefault ? cursor : rectangleCursor;
}

QString TFilledRectangleTool::getHint()
{
    if (modificationMode() != mmInitialAreaSelection)
        return TFilledBoundingRectangleShapeTool::getHint();
    return getTextValue(QStringLiteral("STRING_CONST.tool.filledRectangle.usage.hint"));
}

// The frame stays the single source of the measurements; the rectangle just takes them over before
// each drawing.
void TFilledRectangleTool::updateShapeDimensions()
{
    FFilledRotatedRectangle->setDimensions(getShapeWidth(), getShapeHeight(), getShapeCenter(), getRotationTarget());
}

bool TFilledRectangleTool::isExtendedEditModeEnabled()
{
    // Read at the release, so a change of the option during a drag still counts for that shape.
    return shapeFillModeSettings && shapeFillModeSettings->extendedEditMode;
}
