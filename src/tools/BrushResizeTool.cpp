/*
 * Resizes the current brush by a drag on the canvas and previews the result in the project's
 * floating-pixels overlay. The tool hands the overlay a frame provider and a transformation
 * provider and keeps references to both, so each cursor move only updates these shared objects.
 * Text and picture brushes stay untouched during the drag and are resampled through a coordinate
 * map at the release; other brushes are drawn anew at every size. Calls run from prepare() through
 * doStartDraw(), doMove() and doEndDraw() to finish(), which must store the result before reset()
 * drops the providers.
 */
#include "tools/BrushResizeTool.h"

#include <cmath>
#include <exception>
#include <optional>

#include "core/AppEvents.h"
#include "core/Crc32.h"
#include "core/Log.h"
#include "core/TextTable.h"
#include "image/FrameFlattener.h"
#include "image/FramePlanes.h"
#include "image/ProjectOverlays.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "tools/BoundingRectangleDefinition.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/ToolManager.h"
#include "tools/ToolUtils.h"

namespace {

constexpr uint16_t vkShift = 0x10;
constexpr uint16_t vkMenu = 0x12; // the Alt key

// Each value is written lowest byte first, so a left of 258 becomes the bytes 2, 1, 0, 0. The cast
// to unsigned gives negative coordinates a defined bit pattern before the shift.
uint32_t rectangleHash(const TRectangle &area)
{
    // Fixed little-endian layout, so the hash does not depend on the record's memory layout.
    const int32_t values[4] = {area.left, area.top, area.width, area.height};
    uint8_t bytes[16];
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = uint8_t(uint32_t(values[i]) >> (8 * b));
    return crc32FromMemory(bytes, int32_t(sizeof(bytes)));
}

// The cursor reached another pixel, crossed an axis, or the drag has no rectangle yet.
bool hasPositionChanged(TFloatPoint previous, TFloatPoint current, bool emptyWhileDrawing)
{
    // An empty previous position counts as a change, so the first move after a start always gets
    // through.
    return previous.isEmpty() || previous.intPoint(false) != current.intPoint(false) ||
           previous.hasZeroCrossing(current) || emptyWhileDrawing;
}

} // namespace

// --- TScaleTransformationProvider ---------------------------------------------------------------

TScaleTransformationProvider::TScaleTransformationProvider() : FTransformationMap(std::make_unique<TTransFormationMap>())
{
}

TScaleTransformationProvider::~TScaleTransformationProvider() = default;

TTransFormationMap *TScaleTransformationProvider::getTransFormationMap()
{
    return FTransformationMap.get();
}

TPoint TScaleTransformationProvider::getTargetPosition()
{
    return FTargetArea.getTopLeft();
}

// The limit of the last successful update(); a failed or skipped one leaves it as it was.
TRectangle TScaleTransformationProvider::getTargetLimit()
{
    return FTargetLimit;
}

TRectangle TScaleTransformationProvider::getEffectiveTargetArea()
{
    // Works on a copy, so the stored target area keeps its full size. An empty limit means no
    // clipping, not an empty result.
    TRectangle area = FTargetArea;
    if (!FTargetLimit.isEmpty())
        area.clip(FTargetLimit);
    return area;
}

// Returns true only when the map was rebuilt. False means either that nothing had to be done or
// that memory ran out, and isOutOfMemory() tells the two apart for the latest call. The source
// size is not part of the comparison, so after changing it a caller has to pass force.
bool TScaleTransformationProvider::update(const TRectangle &targetLimit, bool force)
{
    FOutOfMemory = false;
    // Map entries are relative to the target's top-left corner, so a target that merely moved can
    // keep its map.
    if (!force && targetLimit.equals(FTargetLimit) && FPreviousTargetArea.sizeEquals(FTargetArea)) {
        FPreviousTargetArea = FTargetArea;
        return false;
    }
    if (!rebuildMap()) {
        // Target area and source size go back to the values of the last successful build, so that
        // they don't describe a size for which there is no map.
        FTargetArea = FPreviousTargetArea;
        FSourceSize = FMappedSourceSize;
        FOutOfMemory = true;
        return false;
    }
    FTargetLimit = targetLimit;
    FPreviousTargetArea = FTargetArea;
    FMappedSourceSize = FSourceSize;
    return true;
}

// Fills the map with one source coordinate per target pixel. False is returned only when the map
// cannot get its size.
bool TScaleTransformationProvider::rebuildMap()
{
    // Without a source or target the map is emptied and this counts as success; resampleBrush()
    // then finds nothing to do.
    if (FSourceSize.x <= 0 || FSourceSize.y <= 0 || FTargetArea.isEmpty()) {
        FTransformationMap->reset();
        return true;
    }
    const int32_t w = FTargetArea.width;
    const int32_t h = FTargetArea.height;
    if (!FTransformationMap->setSize(w, h))
        return false;
    TTransFormationMapEntry *entry = FTransformationMap->map();
    // Integer quotients in 64 bits: the same values as the truncated real quotient, without
    // overflowing for wide targets.
    for (int32_t i = 0; i < h; ++i) {
        const float y = float(int64_t(i) * FSourceSize.y / h);
        for (int32_t j = 0; j < w; ++j, ++entry) {
            // A source width of 3 on a target width of 6 gives the columns 0, 0, 1, 1, 2, 2. As j
            // stays below w, the quotient stays below the source width and never points outside
            // the source.
            entry->x = float(int64_t(j) * FSourceSize.x / w);
            entry->y = y;
        }
    }
    return true;
}

uint32_t TScaleTransformationProvider::getHash(bool)
{
    // Position counts as well as size, so moving the target changes the hash even though the map
    // stays the same.
    return rectangleHash(FTargetArea);
}

// --- TNullTransformationProvider -------------------------------------------------------------------

uint32_t TNullTransformationProvider::getHash(bool)
{
    return rectangleHash(FTargetArea);
}

// --- TBrushTransformationPreview -------------------------------------------------------------------

TFloatingPixelsOverlay *TBrushTransformationPreview::commonFloatingPixelsOverlay(TProject *project)
{
    if (project == nullptr || project->getLayerStack().overlays() == nullptr)
        return nullptr;
    // The cast also yields null when the overlay is missing or of another type, so callers have to
    // check the result.
    return dynamic_cast<TFloatingPixelsOverlay *>(
        project->getLayerStack().overlays()->find(QStringLiteral("commonFloatingPixels")));
}

std::shared_ptr<IFrameProvider> TBrushTransformationPreview::createBrushFrameProvider(TBitmapBrush &brush)
{
    auto provider = std::make_shared<TStandardFrameProvider>();
    refreshBrushFrameProvider(*provider, brush);
    return provider;
}

// Has to be called again whenever the brush gets new pixels, as doMove() does after drawing a new
// shape; the planes, transparent colour and current frame are handed over afresh each time.
void TBrushTransformationPreview::refreshBrushFrameProvider(IFrameProvider &frameProvider, TBitmapBrush &brush)
{
    frameProvider.setSourceFramePlanes(brush.framePlanes(), false);
    frameProvider.setTransparentColorIndex(brush.transparentColor());
    frameProvider.setActiveFrameIndex(brush.currentFrameIndex());
    frameProvider.refresh();
}

// Both providers come in as shared pointers by value, so the caller's own references survive the
// moves below and can still be used to steer the preview.
void TBrushTransformationPreview::setUpOverlay(TFloatingPixelsOverlay &overlay, TProject &project,
                                               std::shared_ptr<IFrameProvider> brushFrameProvider,
                                               std::shared_ptr<ITransformationProvider> transformationProvider)
{
    auto layerData = std::make_shared<TSingleLayerDataProvider>(std::move(brushFrameProvider));
    layerData->setUseActiveLayer(true);
    layerData->setLayerStack(&project.getLayerStack());
    overlay.setUp(layerData, std::move(transformationProvider),
                  std::make_shared<TNearestNeighbourTransformationMapper>());
}

// Scales all frames of the brush into separate planes and hands them over only at the end. A stop
// or a lack of memory on the way therefore leaves the brush with its old frames. The provider's
// active frame is moved along and is not put back.
TBrushTransformationPreview::TResampleResult TBrushTransformationPreview::resampleBrush(
    TBitmapBrush &brush, IFrameProvider &brushFrameProvider, ITransformationProvider &transformationProvider)
{
    TTransFormationMap *map = transformationProvider.getTransFormationMap();
    if (map == nullptr || map->isEmpty() || brush.framePlanes() == nullptr)
        return rrNothingToDo;
    const int32_t frameCount = brush.getFrameCount();
    TFramePlanes planes(false);
    try {
        if (!planes.setDimensions(brush.framePlanes()->getFramePlanes(), map->width(), map->height(), frameCount))
            return rrOutOfMemory;
    } catch (const std::exception &) {
        // Frames too large to allocate leave the brush as it is.
        return rrOutOfMemory;
    }
    std::optional<TProgressScope> progress;
    // The product is formed in 64 bits, since large maps with many frames would overflow 32.
    // Smaller jobs run without progress display and, as the Escape check depends on it, cannot be
    // stopped.
    if (int64_t(map->width()) * map->height() * frameCount >= longWorkPixels)
        progress.emplace(progressId(), frameCount);
    TNearestNeighbourTransformationMapper mapper;
    // Frames are numbered from 1.
    for (int32_t i = 1; i <= frameCount; ++i) {
        brushFrameProvider.setActiveFrameIndex(i);
        brushFrameProvider.refresh();
        mapper.transform(transformationProvider, brushFrameProvider, planes, i);
        if (progress) {
            progress->row(i);
            // After the last frame all the work is done, so Escape no longer discards it.
            if (i < frameCount && TInputUtils::isEscapeDown())
                return rrStopped;
        }
    }
    return brush.applyFrames(planes) ? rrResampled : rrOutOfMemory;
}

int32_t TBrushTransformationPreview::progressId()
{
    // Created at the first call and then kept, so all resampling runs report under the same id.
    static const int32_t id = newProgressId();
    return id;
}

// --- TBrushResizeTool -------------------------------------------------------------------------------

TBrushResizeTool::TBrushResizeTool(IDrawingFramework *drawingFramework)
    : TCanvasTool(drawingFramework),
      FBoundingRectangleDefinition(std::make_unique<TBoundingRectangleDefinition>(this))
{
    FRespectLayerVisibility = true;
    FRequiresLayerWithFrames = true;
    FRespectLayerLock = false;
    FAllowsTemporaryPipette = false;
    FAllowsTemporaryLayerMover = false;
    FAutoScroll = true;
    FSupportsDoubleClick = false;
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TCanvasToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
    // reset() dereferences the bounding rectangle definition, which therefore has to exist by now.
    reset();
}

TBrushResizeTool::~TBrushResizeTool()
{
    // The queue owns the handler, but the handler keeps a plain pointer to this tool, so it must
    // be gone before the tool is.
    unregisterEventHandler();
}

TBitmapBrush *TBrushResizeTool::currentBrush() const
{
    IDrawingFramework *framework = drawingFramework();
    return framework ? framework->brush() : nullptr;
}

// Both parts are needed: doStartDraw() sets no start position when there is no brush, and such a
// drag must not count as one.
bool TBrushResizeTool::isDragStarted() const
{
    return FInitialDrawAction != cdaNone && !FStrokeStartPosition.isEmpty();
}

void TBrushResizeTool::setUpPreview()
{
    TProject *project = getActiveProject();
    TBitmapBrush *brush = currentBrush();
    TFloatingPixelsOverlay *overlay = TBrushTransformationPreview::commonFloatingPixelsOverlay(project);
    if (overlay == nullptr || brush == nullptr)
        return;
    // Text and picture brushes have pixels that must be scaled, so they get the provider with a
    // map. The others can be drawn at any size and only need a target position.
    if (brush->brushType() == BtText || brush->brushType() == BtPicture)
        FTransformationProvider = std::make_shared<TScaleTransformationProvider>();
    else
        FTransformationProvider = std::make_shared<TNullTransformationProvider>();
    FBrushFrameProvider = TBrushTransformationPreview::createBrushFrameProvider(*brush);
    TBrushTransformationPreview::setUpOverlay(*overlay, *project, FBrushFrameProvider, FTransformationProvider);
}

void TBrushResizeTool::unregisterEventHandler()
{
    // The queue may not exist, at shutdown for example; the pointer is cleared either way so that
    // prepare() can register again.
    if (FAppEventHandler != nullptr && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FAppEventHandler);
    FAppEventHandler = nullptr;
}

bool TBrushResizeTool::prepare()
{
    const bool result = TCanvasTool::prepare();
    // Must come before the preview and the handler are set up, because reset() tears down the one
    // and unregisters the other.
    reset();
    setUpPreview();
    if (FAppEventHandler == nullptr && isAppEventQueueInitialized())
        FAppEventHandler = appEventQueue().addHandler(std::make_unique<TLocalAppEventHandler>(this));
    return result;
}

void TBrushResizeTool::doStartDraw(TFloatPoint projectPos)
{
    TBitmapBrush *brush = currentBrush();
    if (brush == nullptr)
        return;
    // Kept for the aspect ratio: oval and rectangular brushes change size during the drag, so the
    // brush itself no longer tells the proportions it started with.
    FInitialBrushSize = brush->getSizeAsPoint();
    // The brush's top-left pixel becomes the fixed corner. With it at x = 10 and a width of 8 the
    // cursor goes to 17.5, the middle of pixel 17, so the drag begins at the current size.
    const TPoint topLeft = brush->getOrigin(projectPos, true);
    FStrokeStartPosition = TFloatPoint::from(topLeft);
    // The drag sizes the brush from its bottom-right pixel.
    if (IDrawingArea *area = getActiveDrawingArea())
        area->setMouseCursorTo(topLeft.x + brush->width() - 1 + 0.5, topLeft.y + brush->height() - 1 + 0.5);
}

// Serves both hovering and dragging. An empty rectangle means no size has been dragged yet, and
// the preview then shows the brush at its own size under the cursor.
void TBrushResizeTool::doMove(TFloatPoint projectPos)
{
    TBitmapBrush *brush = currentBrush();
    if (brush == nullptr)
        return;
    TBoundingRectangleDefinition &bounds = *FBoundingRectangleDefinition;
    bounds.setSquareMode(FSquareMode);
    bounds.setAspectRatio(FKeepAspectRatio ? FInitialBrushSize : TPoint(0, 0));
    bounds.updateBoundingRectangle(FStrokeStartPosition, projectPos);
    const TRectangle rectangle = bounds.topLeftAlignedRectangle();
    dispatchNow(TCursorPositionInfoEvent(projectPos, false));
    if (rectangle.isEmpty()) {
        dispatchNow(TObjectStartEndInfoEvent());
        dispatchNow(TObjectSizeInfoEvent(brush->getArea(projectPos)));
    } else {
        dispatchNow(TObjectStartEndInfoEvent(rectangle));
        dispatchNow(TObjectSizeInfoEvent(rectangle));
    }

    // The info events above go out on every move; the costlier preview work below is skipped while
    // the cursor stays within the same pixel.
    if (!hasPositionChanged(FPreviousPosition, projectPos, rectangle.isEmpty() && isDrawActionActive()))
        return;
    TFloatingPixelsOverlay *overlay = TBrushTransformationPreview::commonFloatingPixelsOverlay(getActiveProject());
    if (overlay)
        overlay->setVisible(true);

    // At most one of these is set, according to the brush type; both are null when no preview
    // could be set up.
    auto *scale = dynamic_cast<TScaleTransformationProvider *>(FTransformationProvider.get());
    auto *plain = dynamic_cast<TNullTransformationProvider *>(FTransformationProvider.get());
    if (!rectangle.isEmpty()) {
        if (scale)
            scale->setTargetArea(rectangle);
        if (plain) {
            plain->setTargetArea(rectangle);
            // The brush itself is replaced here, during the drag, which is why the release has
            // nothing to resample for these types.
            if (brush->brushType() == BtOval)
                brush->createCircle(rectangle.width, rectangle.height);
            else
                brush->createRectangle(rectangle.width, rectangle.height);
            // The provider still refers to the frames from before the redraw, so the preview needs
            // the new ones.
            if (FBrushFrameProvider)
                TBrushTransformationPreview::refreshBrushFrameProvider(*FBrushFrameProvider, *brush);
        }
        // Without the memory for the map the preview keeps the last size that could be made.
        if (FTransformationProvider)
            FTransformationProvider->update(TRectangle::emptyRectangle(), true);
        ensurePositionVisible(projectPos);
    } else {
        const TRectangle brushArea = brush->getArea(projectPos);
        if (scale) {
            // Taken while no rectangle exists. The size stays valid during the drag, as a text or
            // picture brush is not changed before the release.
            scale->setSourceSize(brush->getSizeAsPoint());
            scale->setTargetArea(brushArea);
        }
        if (plain)
            plain->setTargetArea(brushArea);
        dispatchNow(TCursorPositionInfoEvent(projectPos, false));
    }
    renderPendingViewUpdates(drawingFramework());
}

// The release position is not used; the size is the one set by the last doMove().
void TBrushResizeTool::doEndDraw(TFloatPoint)
{
    finish();
}

void TBrushResizeTool::postProcessAndStoreChanges()
{
    TBitmapBrush *brush = currentBrush();
    if (brush == nullptr)
        return;
    // Said at the release, not in the middle of the drag (a window opened then would take the
    // release from the canvas): the brush was sized as far as memory allowed.
    const bool mapRefused = FTransformationProvider && FTransformationProvider->isOutOfMemory();
    if ((brush->brushType() == BtText || brush->brushType() == BtPicture) && FBrushFrameProvider &&
        FTransformationProvider &&
        TBrushTransformationPreview::resampleBrush(*brush, *FBrushFrameProvider, *FTransformationProvider) ==
            TBrushTransformationPreview::rrOutOfMemory) {
        // The brush stays as it was.
        TToolUtils::reportOutOfMemory();
        // Leaves before the handle is changed, and before the second report below, so the user is
        // told only once.
        return;
    }
    brush->handle.handleType = bhtCenter;
    // Reached when the last map was refused but resampling with the remaining one did not run out
    // of memory.
    if (mapRefused)
        TToolUtils::reportOutOfMemory();
}

void TBrushResizeTool::reset()
{
    TCanvasTool::reset();
    FSquareMode = false;
    FKeepAspectRatio = false;
    if (TFloatingPixelsOverlay *overlay = TBrushTransformationPreview::commonFloatingPixelsOverlay(getActiveProject()))
        overlay->tearDown();
    FTransformationProvider.reset();
    FBrushFrameProvider.reset();
    FBoundingRectangleDefinition->reset();
    unregisterEventHandler();
}

void TBrushResizeTool::stop(bool toolSwitch)
{
    // During a drag this cancels only the drag and the tool stays selected; a second call without
    // a drag then leaves the tool.
    if (isDragStarted()) {
        // The drag is dropped; the tool starts over.
        prepare();
        renderPendingViewUpdates(drawingFramework());
        return;
    }
    if (FActive && !toolSwitch)
        if (TToolManager *manager = toolManager())
            manager->gotoLastBrushDrawTool(false);
    reset();
}

void TBrushResizeTool::finish()
{
    // Without a drag there is nothing to store, so the tool is merely made ready again.
    if (!isDragStarted()) {
        reset();
        prepare();
        return;
    }
    // Needs the transformation and frame providers, which the reset() that follows releases.
    postProcessAndStoreChanges();
    reset();
    dispatchNow(TObjectStartEndInfoEvent());
    dispatchNow(TObjectSizeInfoEvent());
    // Sent after reset() has unregistered the tool's own handler, so the tool does not rebuild its
    // preview in answer to its own change.
    dispatchNow(TBrushModificationEvent(currentBrush(), true));
    if (TToolManager *manager = toolManager())
        manager->gotoLastBrushDrawTool(false);
    renderPendingViewUpdates(drawingFramework());
}

TToolIdentifier TBrushResizeTool::getId()
{
    return tlResizeBrush;
}

QString TBrushResizeTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.brushResize.usage.hint"));
}

TCursor TBrushResizeTool::getCursor()
{
    // A special cursor chosen by the base class takes precedence over the resize cursor.
    const TCursor cursor = TCanvasTool::getCursor();
    return cursor != crDefault ? cursor : brushResizeCursor;
}

bool TBrushResizeTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    // Each mode lasts only while its key is held; doMove() passes it on to the bounding rectangle.
    // The key then still goes to the cancel and finish handling, which alone decides the return
    // value.
    if (key == vkMenu) {
        FSquareMode = down;
        refreshOperation();
    } else if (key == vkShift) {
        FKeepAspectRatio = down;
        refreshOperation();
    }
    return processCancelFinishKeys(key, extraKeys, down);
}

void TBrushResizeTool::cursorLeave()
{
    TCanvasTool::cursorLeave();
    // Only hidden, not torn down: the next doMove() that gets past its position check shows it
    // again.
    if (TFloatingPixelsOverlay *overlay = TBrushTransformationPreview::commonFloatingPixelsOverlay(getActiveProject()))
        overlay->setVisible(false);
    renderPendingViewUpdates(drawingFramework());
}

// --- TBrushResizeTool::TLocalAppEventHandler --------------------------------------------------------

bool TBrushResizeTool::TLocalAppEventHandler::canProcess(TAppEvent &event)
{
    return dynamic_cast<TBrushActiveFrameChangedEvent *>(&event) != nullptr ||
           dynamic_cast<TBrushModificationEvent *>(&event) != nullptr ||
           dynamic_cast<TBrushRedefinitionEvent *>(&event) != nullptr;
}

void TBrushResizeTool::TLocalAppEventHandler::process(TAppEvent &)
{
    if (!FTool->active())
        return;
    // Everything is set up anew because the changed brush may be of another type and need the
    // other transformation provider. Calling prepare() instead would unregister this handler while
    // it is running.
    FTool->setUpPreview();
    FTool->refreshOperation();
    renderPendingViewUpdates(FTool->drawingFramework());
}
