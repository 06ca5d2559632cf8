/*
 * Grabs part of the project's picture as the new brush and, for the background draw action, cuts
 * it out of the frames. The tools find the area differently: a dragged rectangle, an entered
 * polygon turned into a mask, or a flood fill from one pixel. They hand it to pickUpArea, which
 * fills a temporary brush, assigns it and calls cutOutPickedArea for a cut. FModifiedArea carries
 * the changed region from there to the view update and storeChanges. Afterwards the tool resets
 * itself, dropping area and mask, and then switches to a drawing tool.
 */
#include "tools/BrushPickupTools.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "canvas/PixelLineOverlays.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Notifications.h"
#include "core/Polygon2d.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "fileio/BrushUtils.h"
#include "history/FrameModificationProcessing.h"
#include "history/OperationHistory.h"
#include "history/ProcessedOperation.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "painting/FloodFillAreaDetector.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapEngineEvents.h"
#include "tilemap/TileMapOperationBroker.h"
#include "tilemap/TileUndoOperations.h"
#include "tools/BoundingRectangleDefinition.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/PolygonEntry.h"
#include "tools/ToolManager.h"
#include "tools/ToolUtils.h"

namespace {

constexpr uint16_t vkShift = 0x10;
// Windows virtual-key code of the Alt key; isAnimBrushShortCut pairs it with ssAlt.
constexpr uint16_t vkMenu = 0x12;
constexpr int32_t pickupErrorDisplayMs = 20000;

// Decides two things further down: a cut may then empty tile cells instead of pixels, and the
// rectangular tool leaves the picked brush untrimmed.
bool isPlacingTiles(const TProject &project)
{
    return project.isTileMappingEnabled() && project.tileMapEngine() &&
           project.tileMapEngine()->updateMode() == tmumPlaceTiles;
}

// Takes the rectangle by value, so the caller's keeps its full extent; assignBrushHandle relies on
// that after finish has clipped. An area wholly outside the project is expected to come back
// empty, which callers test before picking up.
TRectangle clippedToProject(TRectangle area, const TProject &project)
{
    area.clip(project.getSizeAsRectangle(false));
    return area;
}

// Works without a shared broker as well: a local one then does the same update. The event goes out
// in both cases, after the number has been updated.
void updateTileNumberOfBrush(TProject &project, int32_t frame, TBitmapBrush &brush, const TRectangle &area)
{
    if (TTileMapOperationBroker *broker = tileMapOperationBroker()) {
        broker->updateBrushSingleTileNumber(project, frame, &brush, area);
    } else {
        TTileMapOperationBroker local(nullptr);
        local.updateBrushSingleTileNumber(project, frame, &brush, area);
    }
    postAppEventIfRunning(std::make_unique<TTileMapEngineEvent>(TTileMapEngineEventElementsSet{tmBrushTileChanged},
                                                                &project));
}

} // namespace

// --- TBrushPickupTool -----------------------------------------------------------------------------

TBrushPickupTool::TBrushPickupTool(IDrawingFramework *drawingFramework) : TDrawTool(drawingFramework)
{
    FRespectLayerVisibility = true;
    // With false, canApplyOperation does not look at the active layer; the magic wand sets it to
    // true because its fill starts on that layer.
    FRequiresLayerWithFrames = false;
    // Locked layers are still picked from; the cut-out skips them.
    FRespectLayerLock = false;
    FAllowsTemporaryPipette = true;
    FAllowsTemporaryLayerMover = true;
    FAutoScroll = true;
    FSupportsDoubleClick = false;
    FSupportsAlpha = true;
    FSupportsPressure = false;
    FSupportsSmartCopy = false;
}

TBrushPickupTool::~TBrushPickupTool() = default;

// Null without a framework. Code that runs after a successful pickUpArea uses the result
// unchecked, because pickUpArea fails when there is no brush.
TBitmapBrush *TBrushPickupTool::currentBrush() const
{
    IDrawingFramework *framework = drawingFramework();
    return framework ? framework->brush() : nullptr;
}

// Ends the animated-brush mode too, so it has to run after pickUpArea has read FAnimBrushMode.
void TBrushPickupTool::reset()
{
    TDrawTool::reset();
    FAnimBrushMode = false;
}

bool TBrushPickupTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    if (key == vkMenu) {
        // Releasing the key ends the mode, and with the preference off a press does not start it.
        // The key counts as handled either way and does not reach the cancel and finish keys.
        FAnimBrushMode = down && brushPickup.pickAnimBrush;
        return true;
    }
    return processCancelFinishKeys(key, extraKeys, down);
}

bool TBrushPickupTool::canApplyOperation()
{
    TProject *project = getActiveProject();
    if (!project)
        return false;
    const TProjectLayerStack &stack = project->getLayerStack();
    if (FRequiresLayerWithFrames) {
        const TProjectLayer *active = stack.getActiveLayer();
        if (!active || !active->hasFrames())
            return false;
    }
    // At least one visible frame layer must be selected, directly or through a selected group; an
    // empty list means there is nothing to work on.
    return !stack
                .getLayers(flsSelected, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
                           {TProjectLayerStack::foVisible, TProjectLayerStack::foIncludeLayersOfSelectedGroups})
                .empty();
}

bool TBrushPickupTool::usesPaintMode()
{
    return false;
}

bool TBrushPickupTool::modifiesPixelSelection()
{
    return false;
}

bool TBrushPickupTool::isAnimBrushShortCut(TShortCut shortCut) const
{
    return brushPickup.pickAnimBrush && shortCut == shortCutOfKey(vkMenu, TShiftState{ssAlt});
}

// Returns true once the brush holds the area. The outcome of a cut is not part of the result; it
// shows in FModifiedArea. A null mask takes the full rectangle. Missing layers and a failed copy
// are notified here, so callers need no message of their own. The area is expected to be clipped
// to the project and not empty, as the three tools ensure before they call.
bool TBrushPickupTool::pickUpArea(bool cut, const TRectangle &area, const TBooleanMap *mask,
                                  TBrushPickupTransparencyMode transparencyMode)
{
    TProject *project = getActiveProject();
    TBitmapBrush *brush = currentBrush();
    if (!project || !brush)
        return false;
    const TFrameLayerSelection layerSelection = TBrushUtils::getBrushPickupLayerSelection(brush, project);
    // Layers chosen for the pick-up that hold nothing (an empty group, say) are no lack of memory.
    if (!TBrushUtils::hasFramesToPickUp(*project, layerSelection)) {
        postAppEventIfRunning(std::make_unique<TNotificationDisplayEvent>(
            nkError, getTextValue(QStringLiteral("STRING_CONST.error.noLayersToProcess")), pickupErrorDisplayMs));
        return false;
    }
    int32_t firstFrame = project->getActiveFrameIndex();
    int32_t frameCount = 1;
    if (FAnimBrushMode && project->getFrameCount() > 1) {
        // A range of one frame is only the active frame the timeline keeps selected.
        const TItemSelection &frames = project->timeLine()->selection();
        if (frames.isRange() && frames.getNumSelected() > 1) {
            firstFrame = frames.getFirstSelected();
            // Both ends count: a selection from frame 3 to frame 7 gives 7 - 3 + 1 = 5 frames.
            frameCount = frames.getLastSelected() - firstFrame + 1;
        } else {
            // No usable range is selected, so the preference sets the count, starting at the
            // active frame. The lower bound of 1 covers a preference of zero or less.
            frameCount = std::max(brushPickup.animBrushFramesToGrab, 1);
        }
    }

    // The cut goes through the modification map shaped as the mask: a map that cannot take that
    // shape leaves the brush and the frames as they were.
    if (cut && mask) {
        // cutOutPickedArea assigns the mask again. Trying it here finds a failure while the brush
        // can still be left alone.
        TBooleanMap *modificationMap = project->modificationMap();
        if (!modificationMap || !modificationMap->assign(*mask)) {
            postAppEventIfRunning(std::make_unique<TNotificationDisplayEvent>(
                nkError, getTextValue(QStringLiteral("STRING_CONST.0016")), pickupErrorDisplayMs));
            return false;
        }
    }
    // The pickup works on a copy, so that a brush that cannot take the area stays as it was
    // (a failed resize would leave a blank brush behind).
    TBitmapBrush picked;
    // Gives the copy the brush's settings before the pick-up, so that assigning it back does not
    // bring in those of a newly built brush.
    picked.assignSettings(*brush);
    const bool includeAlpha = project->getLayerStack().planeEditMode() == pemColorAndAlpha;
    // The && order matters: the real brush is assigned only after the copy has taken the area.
    const bool pickedUp = TBrushUtils::getFromRectangleArea(picked, *project, area, firstFrame, frameCount,
                                                            includeAlpha, mask, transparencyMode, layerSelection) &&
                          brush->assign(picked);
    if (!pickedUp) {
        postAppEventIfRunning(std::make_unique<TNotificationDisplayEvent>(
            nkError, getTextValue(QStringLiteral("STRING_CONST.0016")), pickupErrorDisplayMs));
        return false;
    }
    // Left out for a brush of several frames. It runs ahead of the cut, while the area still holds
    // what was picked.
    if (project->isTileMappingEnabled() && frameCount == 1)
        updateTileNumberOfBrush(*project, firstFrame, *brush, area);
    // The transparent colour is read after the assign above, so the cut works with the one the
    // picked brush carries.
    if (cut)
        cutOutPickedArea(firstFrame, frameCount, area, mask, layerSelection, brush->transparentColor(),
                         transparencyMode);
    if (IDrawingFramework *framework = drawingFramework())
        framework->setLatestBrushPickPlacePosition(area.getTopLeft());
    return true;
}

// Empties the picked area in the editable planes of the unlocked layers, for the frames the brush
// was taken from. Tile cells or pixels are cleared, and the changes are appended to the history
// inside one combined operation. The project's modification map serves as the working mask and is
// cleared at the end, so its earlier content is lost.
void TBrushPickupTool::cutOutPickedArea(int32_t firstFrame, int32_t frameCount, const TRectangle &area,
                                        const TBooleanMap *mask, TFrameLayerSelection layerSelection,
                                        uint8_t transparentColor, TBrushPickupTransparencyMode transparencyMode)
{
    // Emptied before the checks, so that an early return leaves no region for the view update or
    // for storeChanges.
    FModifiedArea = TRectangle::emptyRectangle();
    TProject *project = getActiveProject();
    TBooleanMap *modificationMap = project ? project->modificationMap() : nullptr;
    if (!project || !modificationMap)
        return;
    TProjectLayerStack &stack = project->getLayerStack();
    const TPlaneTypeSet planes = stack.getEditablePlanes();
    const TProjectLayer::TLayerList layers =
        stack.getLayers(layerSelection, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
                        {TProjectLayerStack::foIncludeLayersOfSelectedGroups});

    if (mask) {
        // Nothing is cut when the mask cannot be copied: the map keeps what it had.
        if (!modificationMap->assign(*mask)) {
            TToolUtils::reportOutOfMemory();
            return;
        }
    } else {
        // Without a mask the map marks the full area, while the fills below get a null mask and
        // cover the rectangle directly.
        modificationMap->clear();
        modificationMap->fill(area, true);
    }
    const TBooleanMap *cutMask = mask ? modificationMap : nullptr;
    TStencil *stencil = project->stencil();
    // Narrowing needs a mask to start from and an editable colour plane, since the stencil is
    // applied to the colour frame. It also needs the stencil enabled and the automatic update
    // preset on.
    const bool narrowByStencil = mask && planes.contains(fctIndexedColor) && stencil && stencil->isEnabled(true) &&
                                 appPresets.autoUpdateStencilOnSwitch;
    // The mask may be the pixel selection itself, which the frame backups below rebuild from the
    // stencil; the narrowing has to start from the pixels that were picked.
    const std::unique_ptr<TBooleanMap> pickedCopy = narrowByStencil ? mask->createCopy() : nullptr;
    const TBooleanMap *picked = pickedCopy ? pickedCopy.get() : mask;

    TFrameModificationProcessing processing(project, true, planes);
    // The cut does not wrap past the last frame as the grabbed brush does.
    const int32_t lastFrame = std::min(firstFrame + frameCount - 1, project->getFrameCount());
    TOperationHistory *history = project->operationHistory();
    // Stays open until closeCombinedOperation after the loop. The loop body therefore skips with
    // continue; a return in there would leave the operation open.
    history->openCombinedOperation();
    TTileMapEngine *engine = project->tileMapEngine();
    const bool cutTiles = isPlacingTiles(*project) && engine && engine->syncModeEnabled();

    for (TProjectLayer *layer : layers) {
        if (layer->isEffectivelyLocked() || !layer->hasFrames())
            continue;
        TFramePlanes *layerPlanes = layer->framePlanes();
        // The bound is taken per layer as well: if lastFrame is 10 and a layer's planes hold 6
        // frames, its loop ends after frame 6.
        for (int32_t f = firstFrame; f <= std::min(lastFrame, layerPlanes->frameCount()); ++f) {
            if (cutTiles) {
                auto operation = std::make_unique<TTileMapOperation>(history, QString(), layer->id(), f);
                // The old cells have to be stored before the fill below overwrites them, and the
                // operation joins the history only when that worked.
                if (!operation->store(area))
                    continue; // reported; the cells stay
                history->append(std::move(operation));
                // The map is addressed in cells, so the pixel area is converted first. renderMap
                // then redraws the area from the emptied cells, and the continue leaves out the
                // pixel path for this frame.
                if (TTileMap *map = engine->getTileMap(layer->id(), f))
                    map->fill(engine->getTileArea(area), 0);
                engine->renderMap(area, layer->id(), f);
                FModifiedArea.include(area);
                continue;
            }
            // The whole frame: pattern drawing may change pixels beyond the area, and the record
            // compares against the backup there too.
            project->backupFrameData(layer, f);
            if (planes.contains(fctIndexedColor)) {
                TFrame *colorFrame = layerPlanes->getFrame(fctIndexedColor, f);
                if (narrowByStencil && colorFrame) {
                    // Exactly the picked pixels go: those the stencil protects stay.
                    modificationMap->assign(*picked);
                    // The map was loaded afresh from picked just above, because the stencil result
                    // depends on the frame's colours and the previous frame has already narrowed
                    // the map.
                    stencil->applyToMask(*modificationMap, *colorFrame, area);
                    // Holds the result to the picked shape, whatever applyToMask has set elsewhere
                    // in the area.
                    modificationMap->logicAnd(area, *picked);
                }
                // The fill colour is asked for per layer, because it depends on the layer as well
                // as on the transparency mode and the brush's transparent colour.
                if (colorFrame)
                    colorFrame->fillArea(
                        TBrushUtils::getColorToUseOnCutOutArea(*project, transparencyMode, layer, transparentColor),
                        area, cutMask);
            }
            // cutMask points to the modification map, so where the stencil narrowed it for the
            // colour plane, the alpha fill is narrowed in the same way.
            if (planes.contains(fctAlpha))
                if (TFrame *alphaFrame = layerPlanes->getFrame(fctAlpha, f))
                    alphaFrame->fillArea(0, area, cutMask);
            // The returned region can reach beyond area, since pattern drawing may change pixels
            // outside it; FModifiedArea gathers these regions over the layers and frames.
            FModifiedArea.include(processing.processModification(
                layer->id(), f, area, TCanvasModificationProcessingOptions{cmpoPatternDrawing, cmpoTileMapping,
                                                                           fmpoAntiAliasing}));
        }
    }

    // The pixel changes of the layers and frames are collected in processing and appended here
    // once, before the combined operation closes.
    if (processing.hasRecordedOperation())
        if (std::unique_ptr<TCombinedOperation> recorded = processing.consumeRecordedOperation())
            history->append(std::move(recorded));
    history->closeCombinedOperation();
    project->clearModificationMap();
    // The backup has to follow the cut, or it would still show the removed pixels. The union
    // covers changes beyond area as well as an empty FModifiedArea.
    project->backupActiveFrameData(unionOf(FModifiedArea, area));
}

void TBrushPickupTool::planModifiedAreaUpdate()
{
    if (!FModifiedArea.isEmpty())
        planViewUpdate(FModifiedArea);
}

// Called as the last step, after reset, because it makes another tool the active one. Without a
// tool manager the pickup tool simply stays active.
void TBrushPickupTool::switchToDrawingTool()
{
    TToolManager *manager = toolManager();
    if (!manager)
        return;
    if (preferences.SingleDot)
        manager->setActiveTool(tlPaintDotted);
    else
        manager->gotoLastBrushDrawTool(false);
}

// --- TRectangularBrushPickupTool -----------------------------------------------------------------

TRectangularBrushPickupTool::TRectangularBrushPickupTool(IDrawingFramework *drawingFramework)
    : TBrushPickupTool(drawingFramework),
      FBoundingRectangleDefinition(std::make_unique<TBoundingRectangleDefinition>(this))
{
    FCursorActionProcessors.push_back(std::make_unique<TMovementLockProcessor>(drawingFramework));
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
    // In a constructor this call resolves to this class's own reset, which uses
    // FBoundingRectangleDefinition; the member therefore has to be built in the initialiser list.
    reset();
}

TRectangularBrushPickupTool::~TRectangularBrushPickupTool() = default;

void TRectangularBrushPickupTool::doStartDraw(TFloatPoint projectPos)
{
    updatePickupRectangle(projectPos);
}

void TRectangularBrushPickupTool::doMove(TFloatPoint projectPos)
{
    // Moves inside the same pixel do not change the rectangle. An empty previous position has
    // nothing to compare with and goes on to the update.
    if (!FPreviousPosition.isEmpty() && projectPos.intPoint(false) == FPreviousPosition.intPoint(false))
        return;
    updatePickupRectangle(projectPos);
}

void TRectangularBrushPickupTool::doEndDraw(TFloatPoint)
{
    finish();
}

// Recomputes the rectangle from the stroke start to position, then reports and shows it. A
// non-empty rectangle gets two crosses, one at each effective end, and is scrolled into view;
// before that there is one cross under the cursor.
void TRectangularBrushPickupTool::updatePickupRectangle(TFloatPoint position)
{
    TBoundingRectangleDefinition &definition = *FBoundingRectangleDefinition;
    definition.updateBoundingRectangle(FStrokeStartPosition, position);
    dispatchNow(TCursorPositionInfoEvent(position, false));
    const TRectangle &rectangle = definition.topLeftAlignedRectangle();
    if (!rectangle.isEmpty()) {
        ensureAreaVisible(rectangle);
        dispatchNow(TObjectStartEndInfoEvent(definition.strokeStartPosition(), definition.strokeEndPosition()));
        dispatchNow(TObjectSizeInfoEvent(rectangle.width, rectangle.height));
        showCrossDot(1, definition.effectiveStartPosition());
        showCrossDot(2, definition.effectiveEndPosition());
    } else {
        showCrossDot(1, position);
    }
    renderPendingViewUpdates(drawingFramework());
}

// Runs after a successful pick-up and needs FStrokeEndPosition, which finish sets beforehand.
void TRectangularBrushPickupTool::assignBrushHandle()
{
    TBitmapBrush *brush = currentBrush();
    if (!brush)
        return;
    if (brushPickup.assignHandleOnBrushPickup) {
        // The unclipped rectangle, so the handle stays where it was released on a partial pickup.
        const TRectangle &rectangle = FBoundingRectangleDefinition->topLeftAlignedRectangle();
        brush->handle.handleType = bhtCustom;
        // The offset runs from the rectangle's top left to the release point: with left = 20 and a
        // release at x = 130.4 it is 130 - 20 = 110. The lower bound of 0 holds when the release
        // point lies left of or above the rectangle.
        brush->handle.customCenterOffset =
            TPoint(std::max(int32_t(std::trunc(FStrokeEndPosition.Fx)) - rectangle.left, 0),
                   std::max(int32_t(std::trunc(FStrokeEndPosition.Fy)) - rectangle.top, 0));
    } else if (brush->handle.handleType == bhtCustom) {
        // A custom offset belonged to the previous brush and means nothing for the new one; the
        // other handle types are kept.
        brush->handle.handleType = bhtCenter;
    }
}

// Picks up the dragged rectangle. Without a started stroke or a project it just stops and keeps
// the tool active; otherwise it ends by switching to a drawing tool, even when the area was empty
// or the pick-up failed.
void TRectangularBrushPickupTool::finish()
{
    TProject *project = getActiveProject();
    if (FInitialDrawAction == cdaNone || !project) {
        stop(false);
        return;
    }
    FStrokeEndPosition = FCurrentPosition;
    const TRectangle area = clippedToProject(FBoundingRectangleDefinition->topLeftAlignedRectangle(), *project);
    const bool cut = FInitialDrawAction == cdaBackground;
    // A null mask makes pickUpArea take the full rectangle; with a pixel selection, the picked
    // pixels are limited to it.
    const TBooleanMap *mask = project->isPixelSelectionEnabled() ? project->pixelSelection()->map() : nullptr;
    if (!area.isEmpty() && pickUpArea(cut, area, mask, brushPickup.brushPickupTransparencyMode)) {
        assignBrushHandle();
        if (cut)
            planModifiedAreaUpdate();
        // Trimming changes the brush's size, so it is left out while a lock grid or tile placing
        // is in use.
        if (brushPickup.trimOnBrushPickup && !project->lockGrid().Enabled && !isPlacingTiles(*project))
            currentBrush()->trim();
        postAppEventIfRunning(std::make_unique<TBrushRedefinitionEvent>(currentBrush()));
    }
    dispatchNow(TObjectSizeInfoEvent());
    dispatchNow(TObjectStartEndInfoEvent());
    // Drops the rectangle and the animated-brush mode, so it has to come after the pick-up and the
    // handle, which read them.
    reset();
    renderPendingViewUpdates(drawingFramework());
    switchToDrawingTool();
}

void TRectangularBrushPickupTool::postProcessAndStoreChanges()
{
    // An empty area means that nothing was cut, and a plain pick-up has no changes to store.
    if (!FModifiedArea.isEmpty())
        storeChanges(true);
    reset();
}

void TRectangularBrushPickupTool::reset()
{
    TBrushPickupTool::reset();
    FBoundingRectangleDefinition->reset();
    // Set after the definition's own reset, so that the next rectangle is measured for a dot of
    // one pixel whatever that reset leaves behind.
    FBoundingRectangleDefinition->setDotSizes(1, 1);
}

bool TRectangularBrushPickupTool::prepare()
{
    const bool prepared = TBrushPickupTool::prepare();
    reset();
    return prepared;
}

// Discards the rectangle without picking up, whichever argument is passed.
void TRectangularBrushPickupTool::stop(bool)
{
    reset();
    if (getActiveProject()) {
        hideCrossDots();
        renderPendingViewUpdates(drawingFramework());
    }
}

TToolIdentifier TRectangularBrushPickupTool::getId()
{
    return tlRectangularBrushPickup;
}

QString TRectangularBrushPickupTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.rectangularBrushPickup.usage.hint"));
}

TCursor TRectangularBrushPickupTool::getCursor()
{
    const TCursor cursor = TBrushPickupTool::getCursor();
    // A cursor chosen by the base class wins; the tool's own stands in for the default one. The
    // other two tools follow the same rule.
    return cursor != crDefault ? cursor : rectangularPickupCursor;
}

bool TRectangularBrushPickupTool::isShortCutUsed(TShortCut shortCut)
{
    return isAnimBrushShortCut(shortCut);
}

// The rectangle itself is kept, so a drag that comes back shows the crosses again with its next
// update.
void TRectangularBrushPickupTool::cursorLeave()
{
    TBrushPickupTool::cursorLeave();
    hideCrossDots();
    renderPendingViewUpdates(drawingFramework());
}

void TRectangularBrushPickupTool::showCrossDot(int32_t number, TFloatPoint position)
{
    if (TSelectionCrossCanvasOverlay *crosses = projectSelectionCrosses(getActiveProject()))
        crosses->showCrossDot(number, position.intPoint(false));
}

void TRectangularBrushPickupTool::hideCrossDots()
{
    if (TSelectionCrossCanvasOverlay *crosses = projectSelectionCrosses(getActiveProject()))
        crosses->hideCrossDots();
}

// --- TPolygonalBrushPickupTool -------------------------------------------------------------------

TPolygonalBrushPickupTool::TPolygonalBrushPickupTool(IDrawingFramework *drawingFramework)
    : TBrushPickupTool(drawingFramework),
      FPolygonCanvasSelectionProcessor(std::make_unique<TPolygonCanvasSelectionProcessor>(this)),
      FOverallMask(std::make_unique<TBooleanMap>())
{
    // A release of the other button reaches the polygon entry, which closes the polygon.
    FStopOnOtherMouseButton = false;
    FSupportsAlpha = false;
    auto lock = std::make_unique<TMovementLockProcessor>(drawingFramework);
    // The raw pointer is taken before the move empties lock. FCursorActionProcessors owns the
    // object, so the pointer is good for as long as the list keeps it; processKeyToggle uses it.
    FMovementLockProcessor = lock.get();
    FCursorActionProcessors.push_back(std::move(lock));
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
    reset();
}

TPolygonalBrushPickupTool::~TPolygonalBrushPickupTool() = default;

void TPolygonalBrushPickupTool::doStartDraw(TFloatPoint projectPos)
{
    // Read at the press, so a changed preference takes effect with the next point entered.
    FPolygonCanvasSelectionProcessor->setAutoClose(brushPickup.autoClose);
    FPolygonCanvasSelectionProcessor->cursorStartDraw(FActiveDrawAction, projectPos);
    // The pipette or layer mover must not take over a polygon half entered.
    FAllowsTemporaryPipette = false;
    // Both flags stay off across the presses and releases of one polygon, until reset turns them
    // on again.
    FAllowsTemporaryLayerMover = false;
    renderPendingViewUpdates(drawingFramework());
}

void TPolygonalBrushPickupTool::doMove(TFloatPoint projectPos)
{
    FPolygonCanvasSelectionProcessor->cursorMove(projectPos);
    // The preview line follows the cursor between presses too, so the view scrolls along even when
    // no button is held.
    if (FPolygonCanvasSelectionProcessor->state() == TPolygonCanvasSelectionProcessor::stLinePreview ||
        FActiveDrawAction != cdaNone) {
        const TPoint pixel = projectPos.intPoint(false);
        ensureAreaVisible(TRectangle{pixel.x, pixel.y, 1, 1});
    }
    renderPendingViewUpdates(drawingFramework());
}

void TPolygonalBrushPickupTool::doEndDraw(TFloatPoint projectPos)
{
    TPolygonCanvasSelectionProcessor &processor = *FPolygonCanvasSelectionProcessor;
    // No draw action is active, so the polygon entered so far is discarded and not picked up.
    if (FActiveDrawAction == cdaNone) {
        stop(false);
        return;
    }
    if (processor.state() != TPolygonCanvasSelectionProcessor::stFinalized)
        processor.cursorEndDraw(projectPos);
    // The state is asked again because cursorEndDraw may just have closed the polygon. Otherwise
    // the entry goes on with the next press.
    if (processor.state() == TPolygonCanvasSelectionProcessor::stFinalized)
        pickUpPolygon();
    renderPendingViewUpdates(drawingFramework());
}

// Rasterises the polygon into FOverallMask and returns its bounding box clipped to the project.
// The mask has the project's size, so it is addressed in project coordinates. An empty result,
// also after a failed resize, makes pickUpPolygon skip the pick-up.
TRectangle TPolygonalBrushPickupTool::buildPolygonMask()
{
    TProject *project = getActiveProject();
    TPolygon2d &polygon = FPolygonCanvasSelectionProcessor->polygon();
    if (!project)
        return TRectangle::emptyRectangle();
    const TRectangle area = clippedToProject(polygon.getOverallArea(), *project);
    const TRectangle size = project->getSizeAsRectangle(false);
    if (!FOverallMask->resize(size.width, size.height, false)) {
        TToolUtils::reportOutOfMemory();
        return TRectangle::emptyRectangle();
    }
    FOverallMask->clear();
    if (area.isEmpty())
        return area;
    std::vector<uint8_t> scanLine(size_t(area.width));
    for (int32_t y = area.top; y <= area.getBottom(); ++y) {
        // The buffer is shared by the rows and index 0 stands for x = area.left. Without zeroing
        // it, pixels of the row above could be carried into this one by logicOr.
        std::fill(scanLine.begin(), scanLine.end(), uint8_t(0));
        polygon.generateScanLine(y, area.left, area.getRight(), scanLine.data());
        FOverallMask->logicOr(area.left, y, area.width, scanLine.data());
    }
    // Removes the pixels outside the selection from the mask; the returned area is not shrunk to
    // match.
    if (project->isPixelSelectionEnabled())
        FOverallMask->logicAnd(area, *project->pixelSelection()->map());
    return area;
}

void TPolygonalBrushPickupTool::pickUpPolygon()
{
    TPolygon2d &polygon = FPolygonCanvasSelectionProcessor->polygon();
    polygon.close();
    if (!polygon.isEmpty()) {
        // The action that started the polygon decides about the cut, since the other button may
        // have closed it.
        const bool cut =
            FPolygonCanvasSelectionProcessor->firstDrawAction() == cdaBackground && canApplyOperation();
        // The corners of a polygon's bounding box tell nothing about its background.
        const TBrushPickupTransparencyMode mode =
            brushPickup.brushPickupTransparencyMode == bptAuto ? bptLayer : brushPickup.brushPickupTransparencyMode;
        const TRectangle area = buildPolygonMask();
        // Only a pickup that took the area changes the brush any further.
        if (!area.isEmpty() && pickUpArea(cut, area, FOverallMask.get(), mode)) {
            TBitmapBrush *brush = currentBrush();
            if (brushPickup.trimOnBrushPickup)
                brush->trim();
            // A polygon has no release corner to take a handle from, so the centre replaces any
            // handle type, after trimming has settled the size.
            brush->handle.handleType = bhtCenter;
            postAppEventIfRunning(std::make_unique<TBrushRedefinitionEvent>(brush));
            planModifiedAreaUpdate();
        }
    }
    // Comes after the pick-up because it shrinks FOverallMask, which pickUpArea was reading, and
    // resets the entry that holds polygon.
    reset();
    switchToDrawingTool();
}

void TPolygonalBrushPickupTool::postProcessAndStoreChanges()
{
    if (!FModifiedArea.isEmpty())
        storeChanges(true);
    reset();
}

void TPolygonalBrushPickupTool::reset()
{
    TBrushPickupTool::reset();
    // Gives up the project-sized mask between uses; buildPolygonMask resizes it again.
    FOverallMask->resize(1, 1, false);
    FPolygonCanvasSelectionProcessor->reset();
    FAllowsTemporaryPipette = true;
    FAllowsTemporaryLayerMover = true;
}

bool TPolygonalBrushPickupTool::prepare()
{
    const bool prepared = TBrushPickupTool::prepare();
    reset();
    return prepared;
}

void TPolygonalBrushPickupTool::stop(bool)
{
    FPolygonCanvasSelectionProcessor->stop();
    reset();
    renderPendingViewUpdates(drawingFramework());
}

// Closes and picks up the polygon as far as it has been entered. With no polygon begun, nothing is
// picked and the tool stays active.
void TPolygonalBrushPickupTool::finish()
{
    if (FPolygonCanvasSelectionProcessor->state() != TPolygonCanvasSelectionProcessor::stNone) {
        // Closing here skips the entry's own close, which gives the mouse back.
        releaseCanvasCursor();
        pickUpPolygon();
    }
    renderPendingViewUpdates(drawingFramework());
}

TToolIdentifier TPolygonalBrushPickupTool::getId()
{
    return tlPolygonalBrushPickup;
}

QString TPolygonalBrushPickupTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.polygonalBrushPickup.usage.hint"));
}

TCursor TPolygonalBrushPickupTool::getCursor()
{
    const TCursor cursor = TBrushPickupTool::getCursor();
    return cursor != crDefault ? cursor : polygonalPickupCursor;
}

// The base class gets the key first, for the animated-brush, cancel and finish keys. Shift has two
// meanings: during a line preview it locks the line to isometric directions, otherwise it locks
// the cursor movement. The lock that does not apply is switched off, so the two are not left on
// together when the state changes while Shift is held.
bool TPolygonalBrushPickupTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    if (TBrushPickupTool::processKeyToggle(key, extraKeys, down))
        return true;
    const bool handled = FPolygonCanvasSelectionProcessor->processKeyToggle(key, extraKeys, down);
    if (key == vkShift) {
        if (FPolygonCanvasSelectionProcessor->state() == TPolygonCanvasSelectionProcessor::stLinePreview) {
            FMovementLockProcessor->setApplyMoveLock(false);
            FPolygonCanvasSelectionProcessor->setIsometricLineLock(down);
        } else {
            FPolygonCanvasSelectionProcessor->setIsometricLineLock(false);
            FMovementLockProcessor->setApplyMoveLock(down);
        }
        refreshOperation();
    }
    return handled;
}

bool TPolygonalBrushPickupTool::isShortCutUsed(TShortCut shortCut)
{
    return isAnimBrushShortCut(shortCut);
}

// True from the first point on, until the entry is back in its initial state.
bool TPolygonalBrushPickupTool::mustBeFinishedFirst()
{
    return !FPolygonCanvasSelectionProcessor->isInitial();
}

void TPolygonalBrushPickupTool::cursorLeave()
{
    TBrushPickupTool::cursorLeave();
    FPolygonCanvasSelectionProcessor->cursorLeave();
    renderPendingViewUpdates(drawingFramework());
}

// --- TMagicWandBrushPickupTool -------------------------------------------------------------------

TMagicWandBrushPickupTool::TMagicWandBrushPickupTool(IDrawingFramework *drawingFramework)
    : TBrushPickupTool(drawingFramework), FOverallMask(std::make_unique<TBooleanMap>())
{
    FRequiresLayerWithFrames = true;
    FAutoScroll = false;
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TCanvasToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
    reset();
}

TMagicWandBrushPickupTool::~TMagicWandBrushPickupTool() = default;

// Nothing happens on the press; the pick-up runs on release, from the position the cursor has by
// then.
void TMagicWandBrushPickupTool::doStartDraw(TFloatPoint) {}

void TMagicWandBrushPickupTool::doMove(TFloatPoint projectPos)
{
    dispatchNow(TCursorPositionInfoEvent(projectPos, false));
}

void TMagicWandBrushPickupTool::doEndDraw(TFloatPoint)
{
    finish();
}

// Flood-fills from position into a mask of the project's size and picks up what was found. With no
// layer, position or matching area, and also after a failed pick-up, the tool still resets and
// switches to a drawing tool.
void TMagicWandBrushPickupTool::pickUpAt(TFloatPoint position)
{
    // pickUpArea sets this only for a cut, so a plain pick-up has to start from an empty area or
    // planModifiedAreaUpdate would see an older one.
    FModifiedArea = TRectangle::emptyRectangle();
    TProject *project = getActiveProject();
    TProjectLayer *activeLayer = project ? project->getLayerStack().getActiveLayer() : nullptr;
    if (!project || !activeLayer || position.isEmpty()) {
        reset();
        switchToDrawingTool();
        return;
    }
    const TRectangle size = project->getSizeAsRectangle(false);
    auto map = std::make_unique<TBooleanMap>();
    TRectangle area = TRectangle::emptyRectangle();
    // If the resize fails, area stays empty and the pick-up below is skipped.
    if (map->resize(size.width, size.height, false)) {
        map->clear();
        TFloodFillAreaDetector detector;
        detector.setStartLayer(activeLayer);
        detector.setFrameIndex(project->getActiveFrameIndex());
        detector.setStartPosition(position.intPoint(false));
        detector.setTolerance(magicWandBrushPickup.tolerance);
        detector.setIsolate(magicWandBrushPickup.isolated);
        // The pixel selection goes into the detector here, so there is no later narrowing of the
        // mask as buildPolygonMask does.
        detector.setMask(project->isPixelSelectionEnabled() ? project->pixelSelection()->map() : nullptr);
        detector.setMap(map.get());
        // The fill looks at one plane, the alpha plane when that is the main edit plane and the
        // colour plane otherwise, even if both are editable.
        detector.setPlanesToProcess(project->getLayerStack().getMainEditPlane() == fctAlpha
                                        ? TPlaneTypeSet{fctAlpha}
                                        : TPlaneTypeSet{fctIndexedColor});
        switch (magicWandBrushPickup.limitType) {
        case 0:
            // -1 lies outside the range of 8-bit colour indexes, so no pixel colour equals it.
            detector.setStopColor(-1);
            break;
        case 1:
            detector.setStopColor(sharedGlobalUIValues ? sharedGlobalUIValues->getBackgroundDrawingColor() : 0);
            break;
        default:
            detector.setStopColor(activeLayer->transparentColor());
            break;
        }
        area = detector.process();
    }
    if (!area.isEmpty()) {
        // The mode follows limitType here, and the brushPickupTransparencyMode preference used by
        // the other two tools is not consulted.
        const TBrushPickupTransparencyMode mode = magicWandBrushPickup.limitType == 1 ? bptSecondColor : bptLayer;
        if (pickUpArea(FInitialDrawAction == cdaBackground, area, map.get(), mode)) {
            TBitmapBrush *brush = currentBrush();
            if (brushPickup.trimOnBrushPickup)
                brush->trim();
            brush->handle.handleType = bhtCenter;
            postAppEventIfRunning(std::make_unique<TBrushRedefinitionEvent>(brush));
            planModifiedAreaUpdate();
        }
    }
    reset();
    switchToDrawingTool();
}

void TMagicWandBrushPickupTool::postProcessAndStoreChanges()
{
    if (!FModifiedArea.isEmpty())
        storeChanges(true);
    reset();
}

void TMagicWandBrushPickupTool::reset()
{
    TBrushPickupTool::reset();
    FOverallMask->resize(1, 1, false);
}

bool TMagicWandBrushPickupTool::prepare()
{
    const bool prepared = TBrushPickupTool::prepare();
    reset();
    return prepared;
}

void TMagicWandBrushPickupTool::stop(bool)
{
    reset();
}

void TMagicWandBrushPickupTool::finish()
{
    // A release without a started stroke only resets; unlike pickUpAt, it leaves this tool active.
    if (FInitialDrawAction == cdaNone) {
        reset();
        return;
    }
    pickUpAt(FCurrentPosition);
    renderPendingViewUpdates(drawingFramework());
}

TToolIdentifier TMagicWandBrushPickupTool::getId()
{
    return tlMagicWandBrushPickup;
}

QString TMagicWandBrushPickupTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.magicWandBrushPickup.usage.hint"));
}

TCursor TMagicWandBrushPickupTool::getCursor()
{
    const TCursor cursor = TBrushPickupTool::getCursor();
    return cursor != crDefault ? cursor : magicWandPickupCursor;
}

void TMagicWandBrushPickupTool::cursorLeave()
{
    TBrushPickupTool::cursorLeave();
    renderPendingViewUpdates(drawingFramework());
}
