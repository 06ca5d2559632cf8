/*
 * Lets a brush or lifted canvas pixels be reshaped through a quad with four corners, previewed
 * live, and then stored as a new brush or as one undo step in the project. A handler owns the quad
 * and its handles; its callbacks rebuild a transformation map, which the preview overlay shows and
 * the final rendering reads. A brush source first follows the cursor in tmPlace and is put down by
 * a click, while canvas pixels have their handles enabled as soon as prepare ends. On finish the
 * result is made before the history or the brush is touched, so a lack of memory leaves the work
 * as it stands. The concrete tools at the end differ only in mode, source and corner snapping.
 */
#include "tools/FourPointPixelTransformationTools.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QStringList>

#include "canvas/CanvasElements.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "history/FourPointTransformationOperation.h"
#include "history/FrameModificationProcessing.h"
#include "history/OperationHistory.h"
#include "history/PixelSelectionOperation.h"
#include "history/ProcessedOperation.h"
#include "history/SelectionUtils.h"
#include "image/Frame.h"
#include "image/FrameFlattener.h"
#include "image/FramePlanes.h"
#include "image/ProjectOverlays.h"
#include "image/Stencil.h"
#include "image/TransformationMap.h"
#include "image/TransformationProviders.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionOperations.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"
#include "tools/ToolUtils.h"

namespace {

using THandler = TFourPointTransformationHandler;
using TFPT = TFourPointTransformation;

// The first layer's frames of the provider; null when it has none.
std::shared_ptr<IFrameProvider> firstLayerFrames(ILayerDataProvider &layerDataProvider)
{
    const QStringList ids = layerDataProvider.getLayerIds();
    return ids.isEmpty() ? nullptr : layerDataProvider.getFrames(ids.front());
}

// The project's stack of canvas elements; without one the handler places no elements and works
// through its element reactions alone.
TCanvasElementStack *canvasElementStackOf(TProject *project)
{
    return project ? project->canvasElementStack() : nullptr;
}

// Binds the project's view-bound canvas elements to the active view; with no view active they
// keep their binding until the cursor enters one.
void bindCanvasElements(TProject *project, IDrawingArea *area)
{
    // The binding needs the project's stack as well as a view that can supply its view
    // information. If any of these is null the call does nothing, so callers pass the active
    // project and area unchecked.
    TCanvasElementStack *stack = canvasElementStackOf(project);
    if (stack && area && area->canvasViewInformation())
        stack->bindElements(area->canvasViewInformation());
}

} // namespace

// Links the application event queue to the tool. The queue takes it over as a unique_ptr and so
// decides its lifetime; the tool only keeps a plain pointer for taking it out again.
class TAbstractFourPointPixelTransformationTool::TLocalAppEventHandler : public TAppEventHandler {
public:
    explicit TLocalAppEventHandler(TAbstractFourPointPixelTransformationTool *tool) : FTool(tool) {}
    // Decides only which events are let through. processAppEvent sorts them again with its own
    // casts, so a new kind of event has to be added in both places to have an effect.
    bool canProcess(TAppEvent &event) override
    {
        return dynamic_cast<TTransformationSettingsChangedEvent *>(&event) != nullptr ||
               dynamic_cast<TBrushActiveFrameChangedEvent *>(&event) != nullptr ||
               dynamic_cast<TBrushModificationEvent *>(&event) != nullptr ||
               dynamic_cast<TBrushRedefinitionEvent *>(&event) != nullptr ||
               dynamic_cast<TTransformationOperationTriggered *>(&event) != nullptr ||
               dynamic_cast<TProjectEvent *>(&event) != nullptr;
    }
    void process(TAppEvent &event) override { FTool->processAppEvent(event); }

private:
    // Borrowed. The tool must outlive its registration, which is why both reset and the destructor
    // remove the handler from the queue.
    TAbstractFourPointPixelTransformationTool *FTool;
};

// --- construction ---------------------------------------------------------------------------------------

TAbstractFourPointPixelTransformationTool::TAbstractFourPointPixelTransformationTool(
    IDrawingFramework *drawingFramework, TFourPointTransformationHandler::TMode mode)
    : TAbstractPixelTransformationTool(drawingFramework),
      FFourPointTransformationHandler(std::make_unique<THandler>(drawingFramework, mode))
{
    FAllowsTemporaryPipette = false;
    FAllowsTemporaryLayerMover = false;
    FAutoScroll = true;

    // The callbacks capture this, which holds because the handler is a member of the tool.
    // Everything the user does to the quad reaches the tool through them, so the tool never polls
    // the handler for changes.
    THandler &handler = *FFourPointTransformationHandler;
    handler.onTransformationChanged = [this](const TFPT &previous, const TFPT &) {
        refreshTransformation(previous);
        postSizeInfo();
    };
    handler.onCursorEnterHandle = [this](TFPT::THandleType) {
        dispatchCanvasOptionsChanged();
        postSizeInfo();
    };
    handler.onCursorLeaveHandle = [](TFPT::THandleType) {};
    handler.onOperationOptionsChanged = [this] {
        dispatchCanvasOptionsChanged();
        postSizeInfo();
    };
    handler.onCanvasCursorMove = [this](TFloatPoint) { postSizeInfo(); };
    handler.onStamp = [this](TFloatPoint projectPos) { return onStamp(projectPos); };
    // Each finished handle drag or key action is one undo step while the tool works.
    handler.OnTansformationChangeFinalized = [this](const TFPT &previous) {
        // The entry holds the new quad and the previous one. Storing the result removes these
        // entries above the bookmark again, so they serve undo only while the tool is working.
        if (TOperationHistory *history = activeHistory())
            history->append(std::make_unique<TFourPointTransformationOperation>(
                history, QString(), FFourPointTransformationHandler->transformation(), previous));
    };
    // A memory failure during a drag is only noted by noteOutOfMemory; the end of the drag is
    // where the message may appear.
    handler.onDragEnded = [this] { reportPendingOutOfMemory(); };

    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
}

TAbstractFourPointPixelTransformationTool::~TAbstractFourPointPixelTransformationTool()
{
    unregisterAppEventHandler();
}

// Called from the bodies of the concrete constructors, not from the constructor of this class: it
// ends in reset, which sends an event with getId(), and virtual calls reach the concrete class
// only by then.
void TAbstractFourPointPixelTransformationTool::configureTool(TSourceType sourceType,
                                                              TFourPointTransformationHandler::TCornerSnapMode snapMode)
{
    FSourceType = sourceType;
    FFourPointTransformationHandler->setCornerSnapMode(snapMode);
    // The brush is taken onto the active layer, which must be able to show it; the canvas
    // pixels carry their own layers.
    FRespectLayerVisibility = sourceType == stBrush;
    FRequiresLayerWithFrames = sourceType == stBrush;
    FRespectLayerLock = false;
    FAllowsTemporaryPipette = false;
    FAllowsTemporaryLayerMover = false;
    FAutoScroll = true;
    FSupportsDoubleClick = false;
    FWorkSpaceRestrictions = TWorkspaceRestrictions{};
    reset();
}

// May be called repeatedly, since the pointer is cleared each time: reset and the destructor both
// come here. When the queue no longer exists its handlers are not touched and only the pointer is
// dropped.
void TAbstractFourPointPixelTransformationTool::unregisterAppEventHandler()
{
    if (FAppEventHandler != nullptr && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FAppEventHandler);
    FAppEventHandler = nullptr;
}

void TAbstractFourPointPixelTransformationTool::dispatchCanvasOptionsChanged()
{
    dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, getId()));
}

// --- lifecycle ------------------------------------------------------------------------------------------

void TAbstractFourPointPixelTransformationTool::reset()
{
    // Results that were prepared but not stored are discarded here, and the elements are hidden
    // while the handler is still set up, before tearDown. A later prepare registers the event
    // handler anew.
    TAbstractPixelTransformationTool::reset();
    FPreparedPlacement.reset();
    FPreparedBrush.reset();
    FOutOfMemoryPending = false;
    hideTransformationElements();
    FFourPointTransformationHandler->tearDown();
    unregisterAppEventHandler();
    dispatchCanvasOptionsChanged();
    dispatchNow(TObjectSizeInfoEvent());
}

// Sets the quad from the source, then builds the mapper, provider and overlay from that quad. If
// the base class refuses, everything is reset and false is returned, so no half-prepared state
// stays behind.
bool TAbstractFourPointPixelTransformationTool::prepare()
{
    if (!TAbstractPixelTransformationTool::prepare()) {
        reset();
        return false;
    }
    THandler &handler = *FFourPointTransformationHandler;
    // The handles come back at each start, even if they were switched off during an earlier use of
    // the tool.
    transformationSettings.showHandles = true;
    handler.setRelativeReferencePoint(transformationSettings.relativeReferencePoint);
    // Registered once only: a second prepare without a reset in between keeps the existing
    // handler, so events are not processed twice.
    if (FAppEventHandler == nullptr && isAppEventQueueInitialized())
        FAppEventHandler = appEventQueue().addHandler(std::make_unique<TLocalAppEventHandler>(this));

    TProject *project = getActiveProject();
    if (FSourceType == stBrush) {
        const TPoint brushSize = FBrush ? FBrush->getSizeAsPoint() : getSourceSize();
        // Outside every view the brush waits beyond the top-left corner until the first move.
        const TFloatPoint position = FCurrentPosition.isEmpty()
                                         ? TFloatPoint{double(-brushSize.x), double(-brushSize.y)}
                                         : FCurrentPosition;
        // Source size and covered size are passed apart because they can differ. With Scale3x, a
        // 16 by 8 brush has a 48 by 24 source but still covers 16 by 8 pixels on the canvas.
        handler.setup(canvasElementStackOf(project), position, getSourceSize(), brushSize);
        dockReferencePointToBrushHandle();
    } else {
        const TRectangle area =
            FFloatingPixelDefinition ? FFloatingPixelDefinition->projectArea() : TRectangle::emptyRectangle();
        handler.setup(canvasElementStackOf(project), TFloatPoint{double(area.left), double(area.top)},
                      getSourceSize(), area.getSizeAsPoint());
        // Canvas pixels already have a place, the area they were lifted from, so there is no
        // placing click to wait for.
        enterTransformMode();
    }
    // Has to follow handler.setup, because the provider is created from the handler's
    // transformation.
    updateProcessing(true, true);
    if (IDrawingFramework *framework = drawingFramework()) {
        framework->cursorRefresh(false);
        framework->processPendingViewUpdates();
    }
    return true;
}

void TAbstractFourPointPixelTransformationTool::stop(bool toolSwitch)
{
    // Read before the base call, after which FActive may no longer tell whether the tool was
    // running. Without this guard a stop of an idle tool would reset it and switch tools.
    const bool wasActive = FActive;
    TAbstractPixelTransformationTool::stop(toolSwitch);
    if (!wasActive)
        return;
    reset();
    refreshCursor();
    // On a tool switch the next tool is already chosen, and going back to the previous one would
    // override that choice.
    if (!toolSwitch)
        returnToPreviousTool();
}

// Puts the transformation down. prepareResult leaves its outcome in FPreparedPlacement or
// FPreparedBrush, and postProcessAndStoreChanges takes it from there, so the costly and fallible
// part is over before the base class ends the operation.
void TAbstractFourPointPixelTransformationTool::finish()
{
    const bool wasActive = FActive;
    // The result is made before anything ends: without the memory for it the transformation
    // waits on with the pixels it holds, for another try or a cancel.
    if (wasActive && FMode == tmTransform && !prepareResult()) {
        // The failure is reported directly on the next line, so a message still pending from a
        // drag is dropped to avoid showing the same one twice.
        FOutOfMemoryPending = false;
        TToolUtils::reportOutOfMemory();
        return;
    }
    // A shape the handles were held back from is what is put down: said first.
    reportPendingOutOfMemory();
    TAbstractPixelTransformationTool::finish();
    if (!wasActive)
        return;
    // A brush that still follows the cursor in tmPlace was never put down, so nothing is stored
    // for it.
    if (FMode == tmTransform)
        postProcessAndStoreChanges();
    // The storing routines set the bookmark to -1 once they take over the history entries. The
    // call therefore follows the storing; before it, the bookmark would still point below the
    // entries that are to be merged.
    revertToBookmark();
    reset();
    refreshCursor();
    returnToPreviousTool();
}

void TAbstractFourPointPixelTransformationTool::removeAndStop()
{
    // Only canvas pixels being transformed can be removed from the project. In any other state,
    // such as a brush source, this is an ordinary cancel.
    if (!FActive || FMode != tmTransform || FSourceType != stCanvas) {
        stop(false);
        return;
    }
    // With place false no result is rendered, so removing works without the memory a placement
    // would need.
    applyToCanvas(false, true);
    reset();
    refreshCursor();
    returnToPreviousTool();
}

void TAbstractFourPointPixelTransformationTool::returnToPreviousTool()
{
    TToolManager *manager = toolManager();
    // Only the manager's own active tool hands over; a tool driven on its own stays where it is.
    if (manager == nullptr || manager->getActiveTool(true) != this)
        return;
    // Brush tools go back to the last tool that draws with a brush, where the transformed brush
    // can be used at once; canvas tools go back to whichever tool came before.
    if (FSourceType == stBrush)
        manager->gotoLastBrushDrawTool(false);
    else
        manager->gotoPreviousTool();
}

// --- cursor ---------------------------------------------------------------------------------------------

void TAbstractFourPointPixelTransformationTool::doStartDraw(TFloatPoint) {}

void TAbstractFourPointPixelTransformationTool::doMove(TFloatPoint projectPos)
{
    followCursor(projectPos);
    postSizeInfo();
    renderPendingViewUpdates(drawingFramework());
}

void TAbstractFourPointPixelTransformationTool::doEndDraw(TFloatPoint)
{
    // The release of the button is what puts the brush down. Releases in tmTransform change
    // nothing here, since the handler has its own drag handling by then.
    if (FMode != tmPlace)
        return;
    FMode = tmTransform;
    // Done once more before the handles appear, so that rotating starts around the brush's own
    // handle at the place where the brush was put down.
    dockReferencePointToBrushHandle();
    enterTransformMode();
}

void TAbstractFourPointPixelTransformationTool::cursorEnter(TFloatPoint projectPos)
{
    TAbstractPixelTransformationTool::cursorEnter(projectPos);
    // The cursor may enter at a very different place from where it left, so a waiting brush is
    // moved at once instead of at the next move.
    if (FMode != tmNone && canApplyOperation())
        followCursor(projectPos);
}

void TAbstractFourPointPixelTransformationTool::cursorLeave()
{
    TAbstractPixelTransformationTool::cursorLeave();
    // A waiting brush belongs to the cursor and vanishes with it. In tmTransform the quad has a
    // fixed place and has to stay visible while the cursor is outside.
    if (FMode == tmPlace)
        hideTransformationElements();
}

void TAbstractFourPointPixelTransformationTool::followCursor(TFloatPoint projectPos)
{
    // The quad follows the cursor only until it is put down; afterwards this function just keeps
    // the elements shown. An empty position leaves the quad where it was.
    if (FMode == tmPlace && FBrush != nullptr && !projectPos.isEmpty()) {
        const TPoint origin = FBrush->getOrigin(projectPos, true);
        THandler &handler = *FFourPointTransformationHandler;
        // Half a pixel is added so that the corner lies inside its pixel and not on the border. An
        // origin of (10, 4) becomes (10.5, 4.5), and targetTopLeft floors it to (10, 4) again,
        // with room for small rounding errors.
        handler.setTopLeft(TFloatPoint{origin.x + 0.5, origin.y + 0.5});
        // Needed after each move: a custom brush handle is set as an absolute position and would
        // otherwise stay behind at the old place.
        dockReferencePointToBrushHandle();
        handler.refresh();
    }
    showTransformationElements();
}

void TAbstractFourPointPixelTransformationTool::dockReferencePointToBrushHandle()
{
    THandler &handler = *FFourPointTransformationHandler;
    // Only the free and rotating modes take their reference point from the brush. In the skewing
    // and resizing modes, and without a brush, the current reference point is kept.
    if (FBrush == nullptr || (handler.mode() != THandler::fptmFree && handler.mode() != THandler::fptmRotateOnly))
        return;
    switch (FBrush->handle.handleType) {
    case bhtTopLeft:
        handler.setReferencePoint(TFPT::rpdTopLeft);
        break;
    case bhtCenter:
        handler.setReferencePoint(TFPT::rpdCenter);
        break;
    case bhtBottomRight:
        handler.setReferencePoint(TFPT::rpdBottomRight);
        break;
    case bhtTopRight:
        handler.setReferencePoint(TFPT::rpdTopRight);
        break;
    case bhtBottomLeft:
        handler.setReferencePoint(TFPT::rpdBottomLeft);
        break;
    case bhtCustom: {
        // The custom offset counts from the top-left corner of the target area. With the corner at
        // (10, 4) and an offset of (3, 2) the reference point is put at (13, 6), tied to none of
        // the docking positions.
        const TFloatPoint topLeft = handler.transformation().getTargetAreaTopLeft();
        const TPoint offset = FBrush->handle.customCenterOffset;
        handler.setReferencePointUndocked(TFloatPoint{topLeft.Fx + offset.x, topLeft.Fy + offset.y});
        break;
    }
    }
}

// --- elements and preview -------------------------------------------------------------------------------

void TAbstractFourPointPixelTransformationTool::enterTransformMode()
{
    THandler &handler = *FFourPointTransformationHandler;
    // The elements are enabled before they are shown, so that they can react to the cursor from
    // the first moment they are visible.
    handler.enableElements();
    handler.showCanvasElements();
    dispatchCanvasOptionsChanged();
    renderPendingViewUpdates(drawingFramework());
}

void TAbstractFourPointPixelTransformationTool::showTransformationElements()
{
    // An overlay that has not been set up has no source or provider yet, so it is left hidden
    // until updateProcessing has run.
    if (TFloatingPixelsOverlay *overlay = getTransformationOverlay())
        if (overlay->isSetUp())
            overlay->setVisible(true);
    bindCanvasElements(getActiveProject(), getActiveDrawingArea());
    FFourPointTransformationHandler->showCanvasElements();
    // Comes last so that the showHandles setting has the final word over what showCanvasElements
    // has just made visible.
    applyHandlesVisibility();
}

void TAbstractFourPointPixelTransformationTool::hideTransformationElements()
{
    FFourPointTransformationHandler->hideCanvasElements();
    if (TFloatingPixelsOverlay *overlay = getTransformationOverlay())
        overlay->setVisible(false);
}

void TAbstractFourPointPixelTransformationTool::applyHandlesVisibility()
{
    FFourPointTransformationHandler->setHandlesVisibility(transformationSettings.showHandles);
    renderPendingViewUpdates(drawingFramework());
}

void TAbstractFourPointPixelTransformationTool::markOverlayChanged()
{
    if (TFloatingPixelsOverlay *overlay = getTransformationOverlay()) {
        // Setting the flag anew is what marks the overlay changed.
        if (overlay->forceTransformation())
            overlay->setForceTransformation(false);
        overlay->setForceTransformation(true);
    }
    renderPendingViewUpdates(drawingFramework());
}

// Runs at each change of the quad, also in the middle of a drag. previous is the quad before this
// change and is what the tool falls back to when there is no memory for the new map.
void TAbstractFourPointPixelTransformationTool::refreshTransformation(const TFPT &previous)
{
    TFloatingPixelsOverlay *overlay = getTransformationOverlay();
    if (overlay)
        overlay->setFreeze(false);
    if (!FTransformationProvider)
        return;
    // The result tells whether there is a new map to show, which spares the overlay a repaint. The
    // callers that have exchanged the source pixels pass true and mark the overlay regardless,
    // because the quad alone would not reveal their change.
    const bool updated = FTransformationProvider->update(TRectangle::emptyRectangle(), false);
    if (FTransformationProvider->isOutOfMemory()) {
        // The quad goes back to the last one whose map could be made (the handler shows it),
        // so that the preview and the result stay what the handles show.
        FFourPointTransformationHandler->transformation().assign(previous);
        noteOutOfMemory();
        return;
    }
    if (updated)
        markOverlayChanged();
}

void TAbstractFourPointPixelTransformationTool::noteOutOfMemory()
{
    // Said once for a drag, after its release: a window opened in the middle of the drag would
    // take the release from the canvas.
    FOutOfMemoryPending = true;
    if (!FFourPointTransformationHandler->isDragging())
        reportPendingOutOfMemory();
}

void TAbstractFourPointPixelTransformationTool::reportPendingOutOfMemory()
{
    // The flag is cleared before the message is shown, so a nested call while the message is open
    // finds nothing pending and cannot report it a second time.
    if (std::exchange(FOutOfMemoryPending, false))
        TToolUtils::reportOutOfMemory();
}

// Returns false when the result could not be made. True with an empty FPreparedPlacement or
// FPreparedBrush is a valid outcome and means there is nothing to put down, for example when there
// is no brush.
bool TAbstractFourPointPixelTransformationTool::prepareResult()
{
    // Results of an earlier attempt are dropped first: the quad may have changed since, and their
    // memory is free for the new attempt.
    FPreparedPlacement.reset();
    FPreparedBrush.reset();
    if (FSourceType == stCanvas) {
        bool outOfMemory = false;
        FPreparedPlacement = preparePlacement(true, outOfMemory);
        return !outOfMemory;
    }
    if (FSourceType == stBrush && FBrush != nullptr) {
        // Rendered into a new brush first: a result that cannot be made leaves the brush as it was.
        auto brush = std::make_unique<TBitmapBrush>();
        if (!renderTransformedBrushInto(*brush))
            return false;
        FPreparedBrush = std::move(brush);
    }
    return true;
}

void TAbstractFourPointPixelTransformationTool::postSizeInfo()
{
    const THandler &handler = *FFourPointTransformationHandler;
    const TFPT &transformation = handler.transformation();
    // Lengths are truncated and one is added, so 15.0 and 15.9 are both shown as 16, and an edge
    // that has shrunk to length 0 still counts as one pixel.
    dispatchNow(TObjectSizeInfoEvent(int32_t(std::trunc(transformation.getMaxHorizontalEdgeLength())) + 1,
                                     int32_t(std::trunc(transformation.getMaxVerticalEdgeLength())) + 1,
                                     transformation.getRotationAngleToRightEdgeCenter()));
    dispatchNow(TCursorPositionInfoEvent(handler.currentCursorPos(), false));
}

// Builds the mapper and provider anew for the preview or for the final rendering. updateOverlay is
// false when only the rendering needs them; the overlay then keeps the objects it was given
// before.
void TAbstractFourPointPixelTransformationTool::updateProcessing(bool preview, bool updateOverlay)
{
    TAbstractPixelTransformationTool::updateProcessing(preview, updateOverlay);
    // Without source data there is nothing to map, and the existing mapper and provider stay as
    // they are.
    if (!FLayerDataProvider)
        return;
    // With Scale3x the source is three times larger.
    FFourPointTransformationHandler->transformation().resizeSource(getSourceSize());
    createTransformationMapper(preview);
    createTransformationProvider();
    FTransformationProvider->update(TRectangle::emptyRectangle(), true);
    if (!updateOverlay)
        return;
    // Noted only on the preview path. A caller that leaves the overlay alone has to ask the
    // provider itself whether memory ran out.
    if (FTransformationProvider->isOutOfMemory())
        noteOutOfMemory();
    if (TFloatingPixelsOverlay *overlay = getTransformationOverlay()) {
        // The visibility is carried over setUp, so that a rebuild after a settings change does not
        // show a preview that was hidden because the cursor is outside.
        const bool visible = overlay->visible();
        overlay->setUp(FLayerDataProvider, FTransformationProvider, FTransformationMapper);
        overlay->setVisible(visible);
    }
    FTransformationProvider->update(TRectangle::emptyRectangle(), true);
    markOverlayChanged();
}

std::shared_ptr<ITransformationProvider> TAbstractFourPointPixelTransformationTool::createTransformationProvider()
{
    // Each call replaces the provider instead of changing it. The overlay shares ownership of the
    // one it was given, so it has to be set up again before it shows the new one.
    FTransformationProvider = std::make_shared<TFreeFourPointTransformationProvider>(
        FFourPointTransformationHandler->transformation(), transformationSettings.transformationMode);
    return FTransformationProvider;
}

// --- transforming frames --------------------------------------------------------------------------------

void TAbstractFourPointPixelTransformationTool::transformFrames(IFrameProvider &sourceFrames, int32_t firstSourceFrame,
                                                                TFramePlanes &targetFrames)
{
    if (!FTransformationProvider || !FTransformationMapper)
        return;
    // No map, or an empty one, stands for a quad that changes nothing; the pixels are then copied
    // directly and not sent through the mapper.
    TTransFormationMap *map = FTransformationProvider->getTransFormationMap();
    if (map == nullptr || map->isEmpty()) {
        // An untransformed quad: the source frames as they are, from firstSourceFrame on into the
        // target's frames from 1 on (the provider's store keeps frame numbers, which would leave
        // the first target frames empty when the source starts later).
        TFramePlanes *sourcePlanes = sourceFrames.getSourceFramePlanes();
        if (sourcePlanes == nullptr)
            return;
        // Both counters advance together and the loop ends with the shorter side. From source
        // frame 3 of 5 into a target of 2 frames, it copies 3 to 1 and 4 to 2. A start below 1 is
        // raised to 1, the first frame number.
        for (int32_t t = 1, s = std::max(firstSourceFrame, 1);
             t <= targetFrames.frameCount() && s <= sourcePlanes->frameCount(); ++t, ++s)
            sourcePlanes->getFramePlanes().forEach([&](TFrameContainerType planeType) {
                const TFrame *source = sourcePlanes->getFrame(planeType, s);
                TFrame *target = targetFrames.getFrame(planeType, t);
                if (source == nullptr || target == nullptr)
                    return;
                target->setPalettes(*source);
                source->copyTo(target, 0, 0);
            });
        return;
    }
    // The frames handed in may have another size than the source the quad was last used with, so
    // the quad is told the size and the map is made again before any frame is mapped.
    FFourPointTransformationHandler->transformation().resizeSource(
        TPoint(sourceFrames.getFrameWidth(), sourceFrames.getFrameHeight()));
    FTransformationProvider->update(TRectangle::emptyRectangle(), true);
    // The mapper reads the provider's active frame, so the loop has to move it. The old index is
    // kept and is put back below when the target has several frames.
    const int32_t activeFrame = sourceFrames.getActiveFrameIndex();
    for (int32_t t = 1, s = firstSourceFrame; t <= targetFrames.frameCount() && s <= sourceFrames.getFrameCount();
         ++t, ++s) {
        sourceFrames.setActiveFrameIndex(s);
        // Loads the content of the frame just selected; without it the mapper could read the
        // pixels of the frame before.
        sourceFrames.refresh();
        TFrame *sourceColor = sourceFrames.getFrame(fctIndexedColor);
        TFrame *targetColor = targetFrames.getFrame(fctIndexedColor, t);
        // Indexed colours mean nothing without their palettes, so the target gets those of its own
        // source frame; each frame may have different ones.
        if (sourceColor && targetColor)
            targetColor->setPalettes(*sourceColor);
        FTransformationMapper->transform(*FTransformationProvider, sourceFrames, targetFrames, t);
    }
    if (targetFrames.frameCount() > 1) {
        sourceFrames.setActiveFrameIndex(activeFrame);
        sourceFrames.refresh();
    }
}

bool TAbstractFourPointPixelTransformationTool::renderTransformedBrush(TBitmapBrush &brush)
{
    return renderTransformedBrushInto(brush);
}

// Renders all frames of the first source layer through the current map into the given brush. False
// means that a source is missing or memory ran out. A caller that must keep its brush on failure
// passes a new one, as prepareResult and applyToBrush do.
bool TAbstractFourPointPixelTransformationTool::renderTransformedBrushInto(TBitmapBrush &brush)
{
    // The settings come from the brush being transformed, or for canvas pixels from the current brush.
    IDrawingFramework *framework = drawingFramework();
    TBitmapBrush *settings = FBrush != nullptr ? FBrush : framework ? framework->brush() : nullptr;
    if (settings == nullptr || !FLayerDataProvider || !FTransformationProvider)
        return false;
    // A map an earlier update found no memory for is tried once more; the brush as it is would
    // not be what the handles show.
    if (FTransformationProvider->isOutOfMemory()) {
        FTransformationProvider->update(TRectangle::emptyRectangle(), true);
        if (FTransformationProvider->isOutOfMemory())
            return false;
    }
    // An empty map means the shape is unchanged, so the brush is copied as a whole and no pixels
    // are recalculated.
    TTransFormationMap *map = FTransformationProvider->getTransFormationMap();
    if (map == nullptr || map->isEmpty())
        return brush.assign(*settings);
    std::shared_ptr<IFrameProvider> frames = firstLayerFrames(*FLayerDataProvider);
    TFramePlanes *sourcePlanes = frames ? frames->getSourceFramePlanes() : nullptr;
    if (sourcePlanes == nullptr)
        return false;
    TFramePlanes planes(false);
    // The target takes its size from the map, which covers the transformed shape, but its planes
    // and its number of frames from the source. An animated brush thus keeps all its frames.
    if (!planes.setDimensions(sourcePlanes->getFramePlanes(), map->width(), map->height(), sourcePlanes->frameCount()))
        return false;
    // Switches from preview to final processing. There must be no return before
    // endFinalProcessing, or the tool would go on with the final mapper and provider; this is why
    // applied is kept and returned at the end.
    const bool switched = beginFinalProcessing();
    brush.assignSettings(*settings);
    transformFrames(*frames, 1, planes);
    const bool applied = brush.applyFrames(planes);
    endFinalProcessing(switched);
    return applied;
}

// --- storing --------------------------------------------------------------------------------------------

TPoint TAbstractFourPointPixelTransformationTool::targetTopLeft() const
{
    const TFloatPoint topLeft = FFourPointTransformationHandler->transformation().getTargetAreaTopLeft();
    // Floor and not a cast, because the quad may lie left of or above the project: -2.5 has to
    // become -3, while a cast would give -2 and shift the result by one pixel.
    return TPoint(int32_t(std::floor(topLeft.Fx)), int32_t(std::floor(topLeft.Fy)));
}

void TAbstractFourPointPixelTransformationTool::postProcessAndStoreChanges()
{
    if (FSourceType == stBrush)
        applyToBrush();
    else if (FSourceType == stCanvas)
        applyToCanvas(true, false);
}

void TAbstractFourPointPixelTransformationTool::applyToBrush()
{
    TOperationHistory *history = activeHistory();
    // The handle steps describe a quad that is about to disappear, so undoing them later would
    // have no meaning. Entries of other kinds above the bookmark are left alone here.
    if (history && FUndoHistoryBookmark >= 0)
        history->removeFrom(FUndoHistoryBookmark + 1, operationClass<TFourPointTransformationOperation>());
    FUndoHistoryBookmark = -1;
    if (FBrush == nullptr)
        return;
    // Filled by finish. When storing is called without it, the brush is rendered here instead and
    // a failure is reported here.
    std::unique_ptr<TBitmapBrush> brush = std::move(FPreparedBrush);
    if (!brush) {
        // Rendered into a new brush first: a result that cannot be made leaves the brush as it was.
        brush = std::make_unique<TBitmapBrush>();
        if (!renderTransformedBrushInto(*brush)) {
            TToolUtils::reportOutOfMemory();
            return;
        }
    }
    // Taken over rather than copied: once the result is made, putting it in place needs no memory.
    FBrush->takeOver(*brush);
    // Sent only after the new content is in place, so that listeners read the finished brush.
    dispatchNow(TBrushModificationEvent(FBrush, true));
}

// Ends the floating pixels. place puts the transformed pixels into the frames, remove discards
// them together with the selection. finish uses the first and removeAndStop the second. What
// remains in the history is a single combined entry.
void TAbstractFourPointPixelTransformationTool::applyToCanvas(bool place, bool remove)
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return;
    TOperationHistory &history = *project->operationHistory();
    // What is placed is made before the history is touched: without the memory for it nothing
    // changes, and the lifted pixels stay lifted.
    std::unique_ptr<TPlacement> placement = std::move(FPreparedPlacement);
    if (place && !placement) {
        bool outOfMemory = false;
        placement = preparePlacement(true, outOfMemory);
        if (outOfMemory) {
            TToolUtils::reportOutOfMemory();
            return;
        }
    }

    // The tool's own lifting and its later steps become one undo step with the result: the cut
    // of the pixels first, then what was recorded after it.
    std::unique_ptr<TCombinedOperation> frameCut;
    // Has to be taken out before the entry is removed below: the create operation belongs to the
    // history and is freed with that entry.
    if (FFloatingSelectionCreateOperation != nullptr && FUndoHistoryBookmark >= 0)
        frameCut = FFloatingSelectionCreateOperation->extractFrameCutOperation();
    TOwnedOperationList taken;
    // Unwanted kinds are removed first so that extractFrom takes only what should last. With the
    // bookmark at 4 and entries 5 (lifting), 6 (handle step) and 7 (another edit), 5 and 6 go, and
    // the edit moves up to 5 and is extracted.
    if (FUndoHistoryBookmark >= 0) {
        history.removeFrom(FUndoHistoryBookmark + 1, operationClass<TFourPointTransformationOperation>());
        history.removeFrom(FUndoHistoryBookmark + 1, operationClass<TFloatingSelectionCreateOperation>());
        taken = history.extractFrom(FUndoHistoryBookmark + 1);
    }
    FUndoHistoryBookmark = -1;
    FUndoHistoryBookmarkInitialCutOperation = -1;
    FFloatingSelectionCreateOperation = nullptr; // freed with its history entry

    // False when no combined operation was opened by this call; closeCombinedOperation is then
    // skipped, so that one opened elsewhere is not closed too early.
    const bool opened = history.openCombinedOperation();
    if (frameCut)
        history.append(std::move(frameCut));
    history.appendAll(std::move(taken));

    TFloatingPixelDefinition *definition = project->floatingPixelDefinition();
    TRectangle changed = TRectangle::emptyRectangle();
    bool selectionReplaced = false;
    if (place) {
        // No placement without a memory failure means there was nothing to place, and changed
        // stays empty.
        if (placement)
            changed = placePrepared(*placement, targetTopLeft());
        TPixelSelection *selection = project->pixelSelection();
        // The selection outline takes the same transformation as the pixels, so that it still
        // surrounds them afterwards. This needs an enabled selection with a map and the outline
        // the pixels were lifted with.
        if (project->isPixelSelectionEnabled() && selection != nullptr && selection->map() != nullptr &&
            definition != nullptr && definition->selectionMap() != nullptr && FTransformationProvider) {
            // The area has to cover the old outline as well as the new one. If pixels lifted from
            // columns 0 to 9 end at 20 to 29, handling the target alone would leave the old
            // outline standing at 0 to 9.
            TRectangle selectionArea = changed;
            if (selection->mapBackup() != nullptr)
                selectionArea.include(selection->mapBackup()->getMinArea());
            selectionArea.include(definition->projectArea());
            selectionArea.include(FTransformationProvider->getEffectiveTargetArea());
            TTransformationUtils::apply(*FTransformationProvider, *definition->selectionMap(), *selection->map(),
                                        FTransformationProvider->getTargetPosition());
            TPixelSelectionModificationProcessing processing(project, true);
            changed.include(processing.processModification(
                selectionArea, TCanvasModificationProcessingOptions{cmpoPatternDrawing}));
            if (processing.hasRecordedOperation())
                history.append(processing.consumeRecordedOperation());
            // Comes after the operation is recorded, so that the backup still holds the old
            // selection while the processing runs. From here on the new outline is the reference
            // for later changes.
            selection->backup();
            selectionReplaced = true;
        }
    }
    if (remove && project->isPixelSelectionEnabled()) {
        if (!FFloatingPixelInitiallyActive && definition != nullptr)
            definition->release();
        TSelectionUtils::removeSelection(*project);
    }
    if (definition != nullptr) {
        // Pixels that this tool lifted itself, or that are being removed, only need their
        // definition released and the change announced. Pixels that were floating before the tool
        // started are ended by the general routine for floating selections.
        if (!FFloatingPixelInitiallyActive || remove) {
            definition->release();
            dispatchNow(TProjectEvent(TProjectEventElementsSet{peFloatingSelectionStateChanged}, project));
        } else {
            // The outline of the floating pixels is kept as a selection only if they had one and
            // the transformed outline has not been written above; otherwise the untransformed
            // shape would replace it.
            const bool keepAsSelection = definition->selectionMapGiven() && !selectionReplaced;
            TFloatingSelectionUtils::remove(*project, keepAsSelection);
        }
    }
    if (opened)
        history.closeCombinedOperation();
    if (IDrawingFramework *framework = drawingFramework()) {
        framework->includeForViewUpdate(vumAll, changed);
        framework->processPendingViewUpdates();
    }
}

// --- stamping -------------------------------------------------------------------------------------------

bool TAbstractFourPointPixelTransformationTool::onStamp(TFloatPoint)
{
    const THandler &handler = *FFourPointTransformationHandler;
    // The key for all frames wins when both stamping keys are held. With neither, false tells the
    // handler that nothing was placed.
    const bool allFrames = handler.isPlaceAllFramesKeyActive();
    if (!handler.isPlaceSingleFrameKeyActive() && !allFrames)
        return false;
    bool outOfMemory = false;
    // The stamp goes where the quad lies and not to the cursor, whose position is ignored: the
    // cursor may be holding any of the handles.
    placeTransformedPixels(targetTopLeft(), allFrames, &outOfMemory);
    if (outOfMemory) {
        // Nothing was placed (the handler asks again at the next move of the drag).
        noteOutOfMemory();
        return false;
    }
    return true;
}

// --- texts, cursor and keys ----------------------------------------------------------------------------

QString TAbstractFourPointPixelTransformationTool::getHint()
{
    if (FMode == tmPlace)
        return getTextValue(QStringLiteral("STRING_CONST.tool.fourPointBrushTransformations.place.usage.hint"));
    if (FMode != tmTransform)
        return QString();
    // The handler's own hint comes first, as it knows what is under the cursor or being dragged.
    // The general text, with the shortcut for finishing filled in, is used only when it has none.
    const QString hint = FFourPointTransformationHandler->getHint();
    if (!hint.isEmpty())
        return hint;
    const QString key =
        FSourceType == stCanvas
            ? QStringLiteral("STRING_CONST.tool.fourPointFloatingSelectionTransformations.transform.usage.hint")
            : QStringLiteral("STRING_CONST.tool.fourPointBrushTransformations.transform.usage.hint");
    return getTextValueWithShortCut(key, findNamedShortCut(QStringLiteral("shortCutFinishOperation")).shortCut);
}

TCursor TAbstractFourPointPixelTransformationTool::getCursor()
{
    const TCursor cursor = TAbstractPixelTransformationTool::getCursor();
    // A special cursor of the base class takes priority; the handler is asked only when the base
    // class has no wish of its own.
    if (cursor != crDefault)
        return cursor;
    if (FMode == tmTransform)
        return FFourPointTransformationHandler->getCursor();
    return crDefault;
}

bool TAbstractFourPointPixelTransformationTool::isShortCutUsed(TShortCut shortCut)
{
    if (TAbstractPixelTransformationTool::isShortCutUsed(shortCut) ||
        matchesNamedShortCut(QStringLiteral("shortCutToggleObjectTransformationHandles"), shortCut))
        return true;
    // The handler's shortcuts are claimed only while it receives keys, which is in tmTransform. In
    // tmPlace they stay free for the rest of the program.
    return FMode == tmTransform && FFourPointTransformationHandler->isShortCutUsed(shortCut);
}

bool TAbstractFourPointPixelTransformationTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    const bool baseResult = TAbstractPixelTransformationTool::processKeyToggle(key, extraKeys, down);
    // A key the base class has used must not act a second time on the quad, and without a running
    // operation there is nothing to act on.
    if (baseResult || FMode == tmNone)
        return baseResult;
    bool result = false;
    if (FMode == tmTransform) {
        result = FFourPointTransformationHandler->processKeyToggle(key, extraKeys, down);
        if (result) {
            renderPendingViewUpdates(drawingFramework());
            postSizeInfo();
        }
    }
    // The handler gets presses and releases, because it tracks keys being held. The shortcuts
    // below are single actions and must run on the press only.
    if (!down)
        return result;
    if (matchesNamedShortCut(QStringLiteral("shortCutToggleObjectTransformationHandles"), key, extraKeys)) {
        transformationSettings.showHandles = !transformationSettings.showHandles;
        applyHandlesVisibility();
        dispatchNow(TTransformationSettingsChangedEvent(transformationSettings,
                                                        TTransformationSettingsElements{tsHandlesVisibility}));
    }
    // Has to stay the last action: removeAndStop resets the tool and may activate another one, so
    // nothing after it may rely on the tool's state.
    if (FMode == tmTransform && FSourceType == stCanvas &&
        matchesNamedShortCut(QStringLiteral("shortCutRemoveFloatingObject"), key, extraKeys))
        removeAndStop();
    return result;
}

// --- application events ---------------------------------------------------------------------------------

void TAbstractFourPointPixelTransformationTool::processAppEvent(TAppEvent &event)
{
    // Events still arrive while the tool is registered but not working, and are dropped here so
    // that no handler touches a quad that is not set up.
    if (!FActive || FMode == tmNone)
        return;
    if (auto *settingsEvent = dynamic_cast<TTransformationSettingsChangedEvent *>(&event)) {
        const TTransformationSettingsElements changed = settingsEvent->changedElements();
        // The sets are compared as a whole, so the two cheap paths are taken only when that one
        // element changed alone. Any other setting, or several at once, rebuilds the mapper and
        // provider.
        if (changed == TTransformationSettingsElements{tsReferencePoint})
            FFourPointTransformationHandler->setRelativeReferencePoint(settingsEvent->settings().relativeReferencePoint);
        else if (changed == TTransformationSettingsElements{tsHandlesVisibility})
            applyHandlesVisibility();
        else
            updateProcessing(true, true);
        return;
    }
    if (dynamic_cast<TBrushEvent *>(&event) != nullptr) {
        if (FSourceType == stBrush)
            onBrushChanged();
        return;
    }
    // Only canvas pixels depend on the project's active frame. A brush keeps its own pixels when
    // the frame changes.
    if (auto *projectEvent = dynamic_cast<TProjectEvent *>(&event)) {
        if (FSourceType == stCanvas && projectEvent->elements().contains(peActiveFrameChanged))
            onActiveFrameChanged();
        return;
    }
    if (auto *triggered = dynamic_cast<TTransformationOperationTriggered *>(&event)) {
        // In tmPlace the quad is still tied to the cursor and would be moved on at the next step,
        // so flips and rotations wait until it is put down.
        if (FMode == tmTransform) {
            onTransformationOperationTriggered(triggered->operation());
            renderPendingViewUpdates(drawingFramework());
        }
    }
}

void TAbstractFourPointPixelTransformationTool::onTransformationOperationTriggered(uint8_t operation)
{
    THandler &handler = *FFourPointTransformationHandler;
    switch (operation) {
    case TTransformationOperationTriggered::opFlipX:
        handler.flipHorizontal();
        break;
    case TTransformationOperationTriggered::opFlipY:
        handler.flipVertical();
        break;
    case TTransformationOperationTriggered::opRotate90Ccw:
        handler.rotate90Ccw();
        break;
    case TTransformationOperationTriggered::opRotate90Cw:
        handler.rotate90Cw();
        break;
    case TTransformationOperationTriggered::opRotate180:
        handler.rotate180();
        break;
    case TTransformationOperationTriggered::opTransformationModifiedSeparately:
        // The quad was changed outside the handler, so its derived values are brought up to date
        // before the change is announced.
        handler.updateTransformation();
        handler.fireChangeEvent();
        return;
    default:
        // The range check matters because the number is converted to a docking position by its
        // offset: the first operation gives rpdTopLeft, the next the one after it. A number
        // outside the range is ignored.
        if (operation >= TTransformationOperationTriggered::opSetReferencePointTopLeft &&
            operation <= TTransformationOperationTriggered::opSetReferencePointBottomRight)
            // Both lists run top-left to bottom-right in the same order.
            handler.setReferencePoint(TFPT::TReferencePointDock(
                TFPT::rpdTopLeft + (operation - TTransformationOperationTriggered::opSetReferencePointTopLeft)));
        return;
    }
    refreshCursor();
}

void TAbstractFourPointPixelTransformationTool::onBrushChanged()
{
    // Comes first, since the source size and the data used below depend on the new brush.
    setUpSource();
    THandler &handler = *FFourPointTransformationHandler;
    if (FMode == tmPlace && FBrush != nullptr) {
        const TPoint brushSize = FBrush->getSizeAsPoint();
        const TPoint origin = FCurrentPosition.isEmpty() ? TPoint(-brushSize.x, -brushSize.y)
                                                         : FBrush->getOrigin(FCurrentPosition, true);
        // A waiting brush gets a fresh quad in its own size, placed at the cursor or, with no
        // position, beyond the top-left corner.
        handler.resetTransformation(TFloatPoint{double(origin.x), double(origin.y)}, getSourceSize(), brushSize);
        dockReferencePointToBrushHandle();
    } else if (FMode == tmTransform) {
        // Once the brush is put down the user's quad is kept and only the source size changes. A
        // 16 by 16 brush replaced by a 32 by 32 one is therefore fitted into the same shape.
        handler.transformation().resizeSource(getSourceSize());
    }
    // The order matters: the data provider fetches the new pixels, the map is made for them, and
    // only then is the overlay told to draw.
    if (FLayerDataProvider)
        FLayerDataProvider->refresh();
    if (FTransformationProvider)
        FTransformationProvider->update(TRectangle::emptyRectangle(), true);
    markOverlayChanged();
}

void TAbstractFourPointPixelTransformationTool::onActiveFrameChanged()
{
    // The quad stays as it is and only the pixels under it change, so the source is read again and
    // the preview is marked changed without asking whether the map differs.
    if (FLayerDataProvider)
        FLayerDataProvider->refresh();
    if (FTransformationProvider)
        FTransformationProvider->update(TRectangle::emptyRectangle(), true);
    markOverlayChanged();
}

// --- the seven tools --------------------------------------------------------------------------------------

TFreeFourPointBrushTransformationTool::TFreeFourPointBrushTransformationTool(IDrawingFramework *drawingFramework)
    : TAbstractFourPointPixelTransformationTool(drawingFramework, THandler::fptmFree)
{
    // Corner snapping is used only by the two free tools, where single corners can be dragged; the
    // others pass csmNone.
    configureTool(stBrush, THandler::csmOnCornerMove);
}

TBrushRotationTool::TBrushRotationTool(IDrawingFramework *drawingFramework)
    : TAbstractFourPointPixelTransformationTool(drawingFramework, THandler::fptmRotateOnly)
{
    configureTool(stBrush, THandler::csmNone);
}

// In this mode dockReferencePointToBrushHandle returns early, so the brush's handle has no
// influence on the reference point.
TBrushSkewTool::TBrushSkewTool(IDrawingFramework *drawingFramework)
    : TAbstractFourPointPixelTransformationTool(drawingFramework, THandler::fptmSkewOnly)
{
    configureTool(stBrush, THandler::csmNone);
}

TFreeFourPointFloatingSelectionTransformationTool::TFreeFourPointFloatingSelectionTransformationTool(
    IDrawingFramework *drawingFramework)
    : TAbstractFourPointPixelTransformationTool(drawingFramework, THandler::fptmFree)
{
    // With stCanvas the tool does without the demand for a visible layer with frames, since the
    // lifted pixels carry their own layers.
    configureTool(stCanvas, THandler::csmOnCornerMove);
}

TPixelRotationTool::TPixelRotationTool(IDrawingFramework *drawingFramework)
    : TAbstractFourPointPixelTransformationTool(drawingFramework, THandler::fptmRotateOnly)
{
    configureTool(stCanvas, THandler::csmNone);
}

// Resizing alone is offered here for canvas pixels only; a brush is resized through the free tool.
TPixelScaleTool::TPixelScaleTool(IDrawingFramework *drawingFramework)
    : TAbstractFourPointPixelTransformationTool(drawingFramework, THandler::fptmResizeOnly)
{
    configureTool(stCanvas, THandler::csmNone);
}

TPixelSkewTool::TPixelSkewTool(IDrawingFramework *drawingFramework)
    : TAbstractFourPointPixelTransformationTool(drawingFramework, THandler::fptmSkewOnly)
{
    configureTool(stCanvas, THandler::csmNone);
}
