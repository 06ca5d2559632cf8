/*
 * Draws ovals and rectangles as brush outlines that are previewed while they are dragged and
 * stored once they are finished. A press prepares the draw handler, each move reverts the last
 * preview and paints a new one, and the release either commits or enters the extended mode, where
 * the shape frame calls back for redraws. A commit paints the shape, then its symmetric copies,
 * and stores them together. These steps share the brush shape, the modification map and the
 * modified area, so a preview has to be reverted before the next painting. The concrete tools
 * supply the shape, its dimensions, a cursor and a hint.
 */
#include "tools/OutlinedShapeTools.h"


#include "canvas/ShapedOverlays.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "painting/PaintModeDrawHandler.h"
#include "project/Project.h"
#include "tools/BoundingRectangleDefinition.h"
#include "tools/BrushShapes.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/FourPointTransformationHandler.h"
#include "tools/ToolEvents.h"
#include "tools/ToolUtils.h"

#include <optional>

namespace {

// Post-processing of a preview: nothing of it is recorded for undo.
const TCanvasModificationProcessingOptions previewProcessingOptions{cmpoRestorByPixelSelection, cmpoPatternDrawing,
                                                                    cmpoSimpleStereoDrawing, cmpoTileMappingPreview};

} // namespace

// --- THollowBrushShapeTool ---------------------------------------------------------------------------

THollowBrushShapeTool::THollowBrushShapeTool(IDrawingFramework *drawingFramework) : TBrushDrawTool(drawingFramework)
{
    auto movementLock = std::make_unique<TMovementLockProcessor>(drawingFramework);
    movementLock->setAlignBrush(true);
    FCursorActionProcessors.push_back(std::move(movementLock));
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultBrushDrawToolCursorActionProcessor>(this));
}

THollowBrushShapeTool::~THollowBrushShapeTool() = default;

void THollowBrushShapeTool::reset()
{
    TBrushDrawTool::reset();
    if (FBrushShape != nullptr)
        FBrushShape->reset();
}

// Abandons the shape. The preview is reverted before reset drops the state, and rendering comes
// last so that the views show the restored pixels. reset is virtual, so a derived tool's own
// clean-up runs from here too.
void THollowBrushShapeTool::stop(bool /*toolSwitch*/)
{
    revertAllModified();
    hideBrushPreview();
    reset();
    renderPendingViewUpdates(drawingFramework());
}

void THollowBrushShapeTool::doStartDraw(TFloatPoint projectPos)
{
    TBitmapBrush *brush = getBrush();
    if (brush == nullptr || getActiveProject() == nullptr)
        return;
    IDrawingFramework *framework = drawingFramework();
    // The handler has to be ready before doMove, which may already paint with it. Calling doMove
    // right away makes the press count as the first step of the drag.
    prepareDrawHandler(brush->getOrigin(projectPos, true), activeDrawAction() == cdaBackground, false,
                       framework != nullptr ? framework->paintMode() : PMPaint);
    doMove(projectPos);
}

// Second half of a commit: commitShape has painted the shape itself as part 0, and part 1 adds the
// symmetric copies here. Their area joins the modified area before storeChanges, so that the store
// covers them. The colour is cycled for foreground strokes alone, and only after the store.
void THollowBrushShapeTool::postProcessAndStoreChanges()
{
    TRectangle area;
    drawShape(area, 1);
    setModifiedArea(unionOf(modifiedArea(), area));
    storeChanges(true);
    if (initialDrawAction() == cdaForeground)
        cycleDrawingColor(false);
    reset();
}

// Runs before each draw, for the main shape and for each copy, because the copies are separate
// objects that need the same links. prepare comes last, once brush, project and handler are set.
// The handler is lent as a plain pointer, so after prepareDrawHandler a shape has to pass through
// here again before it draws.
void THollowBrushShapeTool::prepareShape(TBrushShape &shape)
{
    ensureSelectionForDrawing(activeDrawAction() == cdaBackground);
    shape.setDrawingFramework(drawingFramework());
    shape.setPaintModeDrawHandler(FPaintModeDrawHandler.get());
    shape.setDottingSettings(lineSettings.dottingSettings);
    shape.setAnimPainting(FAnimPaintingActive);
    shape.setBrush(getBrush());
    shape.setProject(getActiveProject());
    shape.prepare();
}

// --- THollowBoundingRectangleShapeTool ---------------------------------------------------------------

class THollowBoundingRectangleShapeTool::TFrameOwner : public IBoundingRectangleShapeOwner {
public:
    explicit TFrameOwner(THollowBoundingRectangleShapeTool *tool) : FTool(tool) {}

    void frameTransformationChanged() override
    {
        FTool->updateShapeDimensions();
        FTool->redrawPreview();
    }
    // The preview was painted in the old paint mode, so it is taken off before the mode changes.
    // The view update is only planned here; frameRenderViews or a later redraw carries it out.
    void frameBeforePaintModeChange() override
    {
        FTool->revertAllModified();
        FTool->planViewUpdate(FTool->getAffectedArea(FTool->modifiedArea()));
    }
    void frameSettingsChanged() override { FTool->onSettingsChanged(); }
    // The preview has to be reverted while the frame or layer that carries it is still the active
    // one. The callback after the change then paints it on the new one.
    void frameBeforeActiveFrameOrLayerChange() override { FTool->revertAllModified(); }
    void frameActiveFrameOrLayerChanged() override { FTool->redrawPreview(); }
    void frameRenderViews() override { renderPendingViewUpdates(FTool->drawingFramework()); }
    // Returning no value, instead of an empty rectangle, tells the frame that there is no shape to
    // measure.
    std::optional<TRectangle> frameShapeBounds() override
    {
        if (FTool->FBrushShape == nullptr)
            return std::nullopt;
        return FTool->FBrushShape->boundingRectangle();
    }

private:
    THollowBoundingRectangleShapeTool *FTool; // the owning tool, not owned
};

// The frame takes the adapter's pointer while it is being constructed. Members are initialised in
// the order of their declaration, so FFrameOwner must stay declared before FShapeFrame.
THollowBoundingRectangleShapeTool::THollowBoundingRectangleShapeTool(IDrawingFramework *drawingFramework)
    : THollowBrushShapeTool(drawingFramework), FFrameOwner(std::make_unique<TFrameOwner>(this)),
      FShapeFrame(std::make_unique<TBoundingRectangleShapeFrame>(this, FFrameOwner.get(), drawingFramework,
                                                                 ueLineSettings, true))
{
    FShapeFrame->registerEventHandler();
}

THollowBoundingRectangleShapeTool::~THollowBoundingRectangleShapeTool() = default;

// The old preview is reverted before the handler is set up anew, and the shape is reset so that it
// is built again from the new settings. The initial draw action decides the colour, not the active
// one, because in extended mode settings can change with no button down.
void THollowBoundingRectangleShapeTool::onSettingsChanged()
{
    revertAllModified();
    IDrawingFramework *framework = drawingFramework();
    prepareDrawHandler(TPoint(0, 0), initialDrawAction() == cdaBackground, false,
                       framework != nullptr ? framework->paintMode() : PMPaint);
    if (FBrushShape != nullptr)
        FBrushShape->reset();
    redrawPreview();
}

// The pipette may step in only before a press and outside the extended mode, so it cannot
// interrupt a shape in progress. getAllowsTemporaryLayerMover follows the same rule.
bool THollowBoundingRectangleShapeTool::getAllowsTemporaryPipette()
{
    return FAllowsTemporaryPipette && modificationMode() == mmInitialAreaSelection && initialDrawAction() == cdaNone;
}

bool THollowBoundingRectangleShapeTool::getAllowsTemporaryLayerMover()
{
    return FAllowsTemporaryLayerMover && modificationMode() == mmInitialAreaSelection &&
           initialDrawAction() == cdaNone;
}

void THollowBoundingRectangleShapeTool::doStartDraw(TFloatPoint projectPos)
{
    THollowBrushShapeTool::doStartDraw(projectPos);
}

bool THollowBoundingRectangleShapeTool::hasPositionChanged(TFloatPoint position) const
{
    // Movement within one pixel is ignored, which spares a full revert and repaint. A zero
    // crossing counts as a change even if both positions give the same integer pixel.
    const TFloatPoint previous = previousPosition();
    if (previous.isEmpty() || previous.intPoint(false) != position.intPoint(false) ||
        previous.hasZeroCrossing(position))
        return true;
    // The press arrives on the pixel of the last hover and must still start the rectangle.
    return FShapeFrame->definition().topLeftAlignedRectangle().isEmpty() && isDrawActionActive();
}

void THollowBoundingRectangleShapeTool::updateBoundingRectangleDefinition(TFloatPoint position)
{
    TBoundingRectangleDefinition &definition = FShapeFrame->definition();
    // Dot sizes, offset and the square and centred modes are inputs of updateBoundingRectangle and
    // are set before it. Reading them at each move lets a key pressed during the drag take effect
    // at the next one. Without a brush the previous sizes stay in force.
    if (const TBitmapBrush *brush = getBrush()) {
        definition.setDotSizes(brush->width(), brush->height());
        definition.setOffset(brush->handle.getObjectOffset(brush->width(), brush->height()));
    }
    definition.setSquareMode(FShapeFrame->squareMode());
    definition.setCenteredMode(FShapeFrame->centeredMode());
    definition.updateBoundingRectangle(strokeStartPosition(), position);
    dispatchNow(TCursorPositionInfoEvent(position, false));
    const TRectangle &rectangle = definition.topLeftAlignedRectangle();
    if (rectangle.isEmpty()) {
        dispatchNow(TObjectStartEndInfoEvent());
        dispatchNow(TObjectSizeInfoEvent());
    } else {
        dispatchNow(TObjectStartEndInfoEvent(strokeStartPosition(), position));
        dispatchNow(TObjectSizeInfoEvent(rectangle));
    }
}

// Serves hovering and dragging alike: the brush preview follows the pointer until a draw action is
// active, then gives way to the shape.
void THollowBoundingRectangleShapeTool::doMove(TFloatPoint projectPos)
{
    if (!hasPositionChanged(projectPos))
        return;
    updateBoundingRectangleDefinition(projectPos);
    if (isDrawActionActive())
        hideBrushPreview();
    else
        showBrushPreview(projectPos);

    // The old outline goes before the new one is painted, or the outlines of earlier moves would
    // pile up on the canvas.
    revertAllModified();
    const TRectangle &rectangle = FShapeFrame->definition().topLeftAlignedRectangle();
    if (rectangle.isEmpty()) {
        dispatchNow(TCursorPositionInfoEvent(projectPos, false));
    } else {
        TRectangle area;
        drawShape(area, 2);
        // Post-processing can report an area other than the drawn one, so the recorded area is the
        // union of both.
        setModifiedArea(unionOf(area, processModifiedArea(area, previewProcessingOptions)));
        const TPoint pixel = projectPos.intPoint(false);
        // Only the pixel under the pointer is scrolled into view, not the whole shape, which may
        // be larger than the view.
        ensureAreaVisible(TRectangle::fromValues(pixel, 1, 1));
        dispatchNow(TObjectSizeInfoEvent(getShapeWidth(), getShapeHeight()));
        planViewUpdate(getAffectedArea(modifiedArea()));
    }
    renderPendingViewUpdates(drawingFramework());
}

// In extended mode a release ends one adjustment and the shape stays open for more; outside it the
// release finishes the drag.
void THollowBoundingRectangleShapeTool::doEndDraw(TFloatPoint /*projectPos*/)
{
    if (modificationMode() != mmExtended)
        finish();
}

void THollowBoundingRectangleShapeTool::reset()
{
    THollowBrushShapeTool::reset();
    hideDirectionLine();
    FShapeFrame->reset();
}

bool THollowBoundingRectangleShapeTool::prepare()
{
    const bool result = THollowBrushShapeTool::prepare();
    reset();
    return result;
}

void THollowBoundingRectangleShapeTool::stop(bool toolSwitch)
{
    THollowBrushShapeTool::stop(toolSwitch);
}

// Can run twice for one shape: the release after the initial drag enters the extended mode, and
// the next call finds mmExtended and commits. With the extended mode switched off, the first call
// commits at once. A drag that canApplyOperation rejects is dropped through stop, which takes its
// preview back.
void THollowBoundingRectangleShapeTool::finish()
{
    if (initialDrawAction() == cdaNone) {
        reset();
        return;
    }
    if (modificationMode() == mmExtended) {
        FShapeFrame->handler().hideCanvasElements();
        commitShape();
        return;
    }
    if (canApplyOperation()) {
        if (isExtendedEditModeEnabled())
            FShapeFrame->enterExtendedMode();
        else
            commitShape();
        renderPendingViewUpdates(drawingFramework());
        return;
    }
    stop(false);
}

// The preview is reverted first, since it holds copies and post-processing that must not be
// painted over. Part 0 then paints the shape alone, and postProcessAndStoreChanges adds the copies
// as part 1, stores the result and resets. The area is planned for update before that call because
// of the reset at its end.
void THollowBoundingRectangleShapeTool::commitShape()
{
    revertAllModified();
    TRectangle area;
    drawShape(area, 0);
    setModifiedArea(unionOf(modifiedArea(), area));
    planViewUpdate(getAffectedArea(modifiedArea()));
    postProcessAndStoreChanges();
    renderPendingViewUpdates(drawingFramework());
}

// Needs no pointer position, unlike doMove: drawShape takes the dimensions as they stand, so
// changed settings or a transformed frame can be shown at once.
void THollowBoundingRectangleShapeTool::redrawPreview()
{
    revertAllModified();
    TRectangle area;
    drawShape(area, 2);
    setModifiedArea(unionOf(modifiedArea(), unionOf(area, processModifiedArea(area, previewProcessingOptions))));
    planViewUpdate(getAffectedArea(modifiedArea()));
    renderPendingViewUpdates(drawingFramework());
}

QString THollowBoundingRectangleShapeTool::getHint()
{
    // The concrete tools name their shape while it is dragged.
    return FShapeFrame->getHint();
}

TCursor THollowBoundingRectangleShapeTool::getCursor()
{
    const TCursor cursor = THollowBrushShapeTool::getCursor();
    return cursor == crDefault ? FShapeFrame->getCursor() : cursor;
}

// The frame's handler comes first and can consume the key. A toggled shape option refreshes the
// operation but does not end the method, so the result still depends on processCancelFinishKeys.
bool THollowBoundingRectangleShapeTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    if (FShapeFrame->processHandlerKeyToggle(key, extraKeys, down))
        return true;
    if (FShapeFrame->toggleShapeOption(key, down, true))
        refreshOperation();
    return processCancelFinishKeys(key, extraKeys, down);
}

void THollowBoundingRectangleShapeTool::cursorLeave()
{
    THollowBrushShapeTool::cursorLeave();
    hideDirectionLine();
    hideBrushPreview();
    renderPendingViewUpdates(drawingFramework());
}

// The shape is reset before the base class refreshes, so that nothing kept from the old options is
// used again.
void THollowBoundingRectangleShapeTool::refreshOperation()
{
    if (FBrushShape != nullptr)
        FBrushShape->reset();
    THollowBrushShapeTool::refreshOperation();
}

bool THollowBoundingRectangleShapeTool::isShortCutUsed(TShortCut shortCut)
{
    // Only the extended mode's handler claims shortcuts.
    return FShapeFrame->isShortCutUsed(shortCut);
}

// The part selects what is painted: 0 the shape alone, 1 only its symmetric copies, 2 both.
// Previews use 2, while a commit calls 0 and then 1. Without a brush shape or project the area
// comes back empty, which leaves the callers' unions unchanged.
void THollowBoundingRectangleShapeTool::drawShape(TRectangle &area, int32_t part)
{
    area = TRectangle::emptyRectangle();
    TProject *project = getActiveProject();
    if (FBrushShape == nullptr || project == nullptr)
        return;
    updateShapeDimensions();
    const TSymmetry *symmetry = project->symmetry();
    TBooleanMap *modificationMap = project->modificationMap();
    const bool withCopies = (part == 1 || part == 2) && symmetry != nullptr && symmetry->enabled() && modificationMap;
    // Each copy paints against a cleared modification map, so paint modes that touch a pixel once
    // per stroke treat the copies as strokes of their own; the bits of every copy are gathered in
    // the saved map so that the store sees all of them. Its block is had before anything is
    // drawn.
    std::optional<TBooleanMap> saved;
    if (withCopies)
        saved.emplace();
    // True only if copies are wanted and the map could be sized. The later steps test this value,
    // so they also rely on the symmetry and the modification map not being null.
    const bool savedHad = withCopies && saved->resize(modificationMap->width(), modificationMap->height(), false);
    if (withCopies && !savedHad && part == 1) {
        // The shape without its copies would be half the stroke: it is taken back whole.
        revertAllModified();
        TToolUtils::reportOutOfMemory();
        return;
    }
    // Part 1 skips this block, as the shape was painted by the earlier part 0 call and its bits
    // are still in the modification map.
    if (part == 0 || part == 2) {
        rewindAnimBrush();
        FPaintModeDrawHandler->prepareStroke();
        prepareShape(*FBrushShape);
        area = FBrushShape->draw();
    }
    // A preview that cannot have the map shows the shape alone; the commit says why it fails.
    if (savedHad) {
        // Takes over the bits of the main shape before the loop clears the map for the first time;
        // without this they would be lost to the store.
        saved->assign(*modificationMap);
        TBrushShapeList copies = FBrushShape->createSymmetricShapes(*symmetry);
        // Starts at 1 because the original shape is already painted. With four entries the loop
        // runs for 1, 2 and 3: each pass clears the map, paints one copy, and merges its bits into
        // the saved map.
        for (size_t i = 1; i < copies.size(); ++i) {
            TBrushShape &copy = *copies[i];
            modificationMap->clear();
            prepareShape(copy);
            rewindAnimBrush();
            FPaintModeDrawHandler->prepareStroke();
            const TRectangle copyArea = copy.draw();
            area.include(copyArea);
            FPaintModeDrawHandler->finalizeStroke();
            // The area the draw returns covers every stamped pixel; the copy's dot rectangle
            // would leave out the outer part of each stamp.
            saved->logicOr(copyArea, *modificationMap);
        }
        // After the swap the project's map holds the bits of the shape and all copies, while the
        // last copy's own bits go out of scope with the saved map.
        modificationMap->swapContents(*saved);
    }
}

void THollowBoundingRectangleShapeTool::hideDirectionLine()
{
    if (TDirectionLineCanvasOverlay *line = projectDirectionLine(getActiveProject()))
        line->hideDirectionLine();
}

// --- TOvalTool ---------------------------------------------------------------------------------------

TOvalTool::TOvalTool(IDrawingFramework *drawingFramework)
    : THollowBoundingRectangleShapeTool(drawingFramework), FRotatedOval(std::make_unique<TBrushOval>())
{
    // FBrushShape points to an object that FRotatedOval owns. Derived members are destroyed before
    // the base destructor runs, so the base classes must not use the pointer during destruction.
    FBrushShape = FRotatedOval.get();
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
    FSupportsPressure = false;
    FSupportsSmartCopy = false;
}

TOvalTool::~TOvalTool() = default;

TToolIdentifier TOvalTool::getId()
{
    return tlOval;
}

TCursor TOvalTool::getCursor()
{
    const TCursor cursor = THollowBoundingRectangleShapeTool::getCursor();
    return cursor == crDefault ? ovalCursor : cursor;
}

QString TOvalTool::getHint()
{
    if (modificationMode() == mmInitialAreaSelection)
        return getTextValue(QStringLiteral("STRING_CONST.tool.oval.usage.hint"));
    return THollowBoundingRectangleShapeTool::getHint();
}

// Passes the frame's size, centre and rotation target to the oval. drawShape calls it before
// painting, so each part is drawn with the current geometry.
void TOvalTool::updateShapeDimensions()
{
    FRotatedOval->setDimensions(getShapeWidth(), getShapeHeight(), getShapeCenter(), getRotationTarget());
}

// Read from the line settings at the moment finish asks, so a change made during the drag still
// decides what the release does.
bool TOvalTool::isExtendedEditModeEnabled()
{
    return lineSettings.extendedEditMode;
}

// --- TRectangleTool ----------------------------------------------------------------------------------

TRectangleTool::TRectangleTool(IDrawingFramework *drawingFramework)
    : THollowBoundingRectangleShapeTool(drawingFramework), FRotatedRectangle(std::make_unique<TBrushRectangle>())
{
    // As with the oval, the base class works through a pointer to an object owned here. Alpha is
    // turned off, unlike for the oval, and options not set here keep the values of the base
    // classes.
    FBrushShape = FRotatedRectangle.get();
    FRespectLayerVisibility = true;
    FRequiresLayerWithFrames = true;
    FRespectLayerLock = true;
    FAllowsTemporaryPipette = true;
    FAllowsTemporaryLayerMover = true;
    FAutoScroll = true;
    FSupportsAlpha = false;
    FSupportsSmartCopy = false;
}

TRectangleTool::~TRectangleTool() = default;

TToolIdentifier TRectangleTool::getId()
{
    return tlRectangle;
}

TCursor TRectangleTool::getCursor()
{
    const TCursor cursor = THollowBoundingRectangleShapeTool::getCursor();
    return cursor == crDefault ? rectangleCursor : cursor;
}

// The usage text is shown until the initial drag is over; after that the frame's own hint applies.
QString TRectangleTool::getHint()
{
    if (modificationMode() == mmInitialAreaSelection)
        return getTextValue(QStringLiteral("STRING_CONST.tool.rectangle.usage.hint"));
    return THollowBoundingRectangleShapeTool::getHint();
}

// Must set the same four values as the oval does, since the shared drawing code relies on this
// call alone to bring the shape up to date.
void TRectangleTool::updateShapeDimensions()
{
    FRotatedRectangle->setDimensions(getShapeWidth(), getShapeHeight(), getShapeCenter(), getRotationTarget());
}

bool TRectangleTool::isExtendedEditModeEnabled()
{
    return lineSettings.extendedEditMode;
}
