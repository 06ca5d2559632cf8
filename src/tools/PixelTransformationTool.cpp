/*
 * Carries pixels from a brush or from the lifted canvas selection through a transformation and
 * puts the result into the project's layers, into new floating pixels or over a selection mask.
 * prepare takes an undo bookmark, lifts the selection if needed, then builds the source provider,
 * the transformation provider and the mapper, and hands these three to the overlay that shows the
 * live result. Placing first works out frame ranges and memory, then renders and writes layer by
 * layer inside one combined history operation. Until the tool ends, a history event handler holds
 * undo at the bookmark; stop rolls the history back to it, while finish leaves the history alone.
 */
#include "tools/PixelTransformationTool.h"

#include <algorithm>
#include <cmath>

#include <QStringList>

#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/ToolSettings.h"
#include "history/FourPointTransformationOperation.h"
#include "history/OperationHistory.h"
#include "image/FrameFlattener.h"
#include "image/FramePlanes.h"
#include "image/FrameUtils.h"
#include "image/ProjectOverlays.h"
#include "image/Scaling.h"
#include "image/TransformationMap.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionOperations.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tools/ToolUtils.h"

namespace {

// Key under which getTransformationOverlay finds the live overlay among the project's overlays;
// whoever adds that overlay has to use the same text.
const QString pixelTransformationOverlayId = QStringLiteral("pixelTransformation");

// Halves away from zero, then into 0 .. size - 1.
int32_t sourceIndex(float value, int32_t size)
{
    const double rounded = std::round(double(value));
    // Written as a negation so that a NaN also ends up at 0. apply tests just the x of an entry
    // for NaN, so a NaN in y can reach this point.
    if (!(rounded > 0))
        return 0;
    // Tested before the cast, because converting a double outside the int32_t range is undefined.
    // With size 4, 2.5 rounds to 3 and gives 3, 9.7 is cut to 3, and -0.5 rounds to -1 and gives 0
    // through the test above.
    if (rounded >= size - 1)
        return size - 1;
    return static_cast<int32_t>(rounded);
}

// The first layer's frames of the provider; null when it has none.
std::shared_ptr<IFrameProvider> firstLayerFrames(ILayerDataProvider &layerDataProvider)
{
    const QStringList ids = layerDataProvider.getLayerIds();
    return ids.isEmpty() ? nullptr : layerDataProvider.getFrames(ids.front());
}

} // namespace

// --- TTransformationUtils -----------------------------------------------------------------------------

void TTransformationUtils::apply(ITransformationProvider &transformationProvider, const TBooleanMap &source,
                                 TBooleanMap &target, TPoint targetPosition)
{
    // Comes before the early returns, so an empty source leaves a cleared target and not the flags
    // of an earlier call.
    target.clear();
    TTransFormationMap *map = transformationProvider.getTransFormationMap();
    if (map == nullptr || map->isEmpty() || map->map() == nullptr) {
        // In this branch the targetPosition argument is not used; the provider's own position
        // decides where the copy lands.
        const TPoint position = transformationProvider.getTargetPosition();
        target.setValues(position.x, position.y, source);
        return;
    }
    const int32_t sourceWidth = source.width();
    const int32_t sourceHeight = source.height();
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return;
    const TTransFormationMapEntry *entry = map->map();
    // The entries lie row by row. The pointer advances in the loop header together with x, so a
    // continue in the body cannot put it out of step with the target coordinates.
    for (int32_t y = 0; y < map->height(); ++y)
        for (int32_t x = 0; x < map->width(); ++x, ++entry) {
            // A NaN in x marks a target pixel that no source pixel maps to; its flag stays
            // cleared.
            if (std::isnan(entry->x))
                continue;
            // The map is read backwards, from target to source. With a source of 4 by 4 and
            // targetPosition (10, 20), an entry (1.5, 0.4) at x = 3, y = 1 reads source flag (2,
            // 0) and, if that is set, sets target flag (13, 21).
            if (source.getValue(sourceIndex(entry->x, sourceWidth), sourceIndex(entry->y, sourceHeight)))
                target.setValue(x + targetPosition.x, y + targetPosition.y);
        }
}

// --- TAbstractPixelTransformationTool -------------------------------------------------------------------

TAbstractPixelTransformationTool::TAbstractPixelTransformationTool(IDrawingFramework *drawingFramework)
    : TCanvasTool(drawingFramework)
{
    FAllowsTemporaryPipette = false;
    FAllowsTemporaryLayerMover = false;
    FAutoScroll = true;
    FWorkSpaceRestrictions = TWorkspaceRestrictions{wsrReinitOnProjectSwitch};
    // May do nothing here when the event queue is not up yet; prepare calls it again.
    registerEventHandler();
}

TAbstractPixelTransformationTool::~TAbstractPixelTransformationTool()
{
    // The handler keeps a raw pointer to this tool, so it must leave the queue before the tool is
    // gone. The queue is checked first because the tool may outlive it.
    if (FLocalAppEventHandler != nullptr && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FLocalAppEventHandler);
}

void TAbstractPixelTransformationTool::registerEventHandler()
{
    // The null test makes repeated calls harmless: the handler is added once, even though the
    // constructor and each prepare come through here. The queue owns the handler, and the pointer
    // kept is needed just for removing it.
    if (FLocalAppEventHandler == nullptr && isAppEventQueueInitialized())
        FLocalAppEventHandler = appEventQueue().addHandler(std::make_unique<TLocalAppEventHandler>(this));
}

bool TAbstractPixelTransformationTool::TLocalAppEventHandler::canProcess(TAppEvent &event)
{
    // This type check is what permits the static_cast in process.
    return dynamic_cast<TOperationHistoryEvent *>(&event) != nullptr;
}

void TAbstractPixelTransformationTool::TLocalAppEventHandler::process(TAppEvent &event)
{
    auto &historyEvent = static_cast<TOperationHistoryEvent &>(event);
    // A bookmark of -1 means that no state is being guarded, which is the case after reset and
    // after a completed revertToBookmark.
    if (!FTool->active() || historyEvent.operationEventType() != oetBeforeUndo || FTool->FUndoHistoryBookmark == -1)
        return;
    // Only the history the bookmark belongs to: positions of another project's history say
    // nothing about this one.
    TOperationHistory *history = historyEvent.operationHistory();
    if (history == nullptr || history != FTool->activeHistory())
        return;
    // The later of the two positions is the limit, so the lifting itself cannot be undone singly.
    // With a bookmark of 5 and the lifting at 6, an undo from position 7 passes, and one from
    // position 6 is aborted. Without a lifting the second value is -1 and the bookmark alone
    // counts.
    const int32_t bookmark = std::max(FTool->FUndoHistoryBookmark, FTool->FUndoHistoryBookmarkInitialCutOperation);
    if (bookmark >= history->getPosition())
        historyEvent.setAbortOperation(true);
}

TOperationHistory *TAbstractPixelTransformationTool::activeHistory() const
{
    TProject *project = getActiveProject();
    return project ? project->operationHistory() : nullptr;
}

// Drops the tool's state and references but does not roll back the history or enable the floating
// selection again; that is the work of stop and finish. FSourceType is not assigned here, so the
// choice between brush and canvas carries over to the next prepare.
void TAbstractPixelTransformationTool::reset()
{
    TCanvasTool::reset();
    FMode = tmNone;
    FUndoHistoryBookmark = -1;
    FUndoHistoryBookmarkInitialCutOperation = -1;
    FLayerDataProvider.reset();
    FTransformationProvider.reset();
    FTransformationMapper.reset();
    FBrush = nullptr;
    FFloatingPixelDefinition = nullptr;
    FFloatingSelectionCreateOperation = nullptr;
    FFloatingPixelInitiallyActive = false;
    FPlacementOrGenerationInProgress = false;
    if (TFloatingPixelsOverlay *overlay = getTransformationOverlay())
        overlay->tearDown();
}

bool TAbstractPixelTransformationTool::prepare()
{
    const bool result = TCanvasTool::prepare();
    registerEventHandler();
    TOperationHistory *history = activeHistory();
    // Taken before prepareFloatingSelection appends its operation, so that going back to this
    // position also undoes the lifting.
    FUndoHistoryBookmark = history ? history->getPosition() : -1;
    FMode = FSourceType == stCanvas ? tmTransform : tmPlace;
    if (FSourceType == stCanvas && !prepareFloatingSelection()) {
        reset();
        return false;
    }
    // The order matters from here on: setUpSource fills the provider made here, the frame
    // processor is attached to that provider, and the overlay needs source, transformation and
    // mapper together.
    createLayerDataProvider();
    setUpSource();
    // A brush source without a brush has nothing to transform.
    if (!FLayerDataProvider) {
        reset();
        return false;
    }
    setUpPreprocessing(true);
    // The base version makes nothing, so the overlay below is set up only if an override has
    // supplied a provider.
    createTransformationProvider();
    createTransformationMapper(true);
    if (TFloatingPixelsOverlay *overlay = getTransformationOverlay())
        if (FTransformationProvider && FTransformationMapper)
            overlay->setUp(FLayerDataProvider, FTransformationProvider, FTransformationMapper);
    return result;
}

bool TAbstractPixelTransformationTool::prepareFloatingSelection()
{
    TProject *project = getActiveProject();
    if (project == nullptr || project->floatingPixelDefinition() == nullptr)
        return false;
    TFloatingPixelDefinition *definition = project->floatingPixelDefinition();
    if (definition->isActive()) {
        // Pixels that were already floating need no new operation. The lifting bookmark then stays
        // at -1, and the flag lets others tell this case from a lifting by the tool.
        FFloatingPixelInitiallyActive = true;
    } else {
        std::unique_ptr<TFloatingSelectionCreateOperation> operation =
            TFloatingSelectionUtils::createFromSelection(*project, true, true);
        // Leaves before anything has been appended, hidden or disabled, so the caller has no
        // project change to take back.
        if (!operation)
            return false;
        TOperationHistory &history = *project->operationHistory();
        // The raw pointer is taken before the move, since ownership passes to the history on the
        // next line. It is valid for as long as the history keeps the operation.
        FFloatingSelectionCreateOperation = operation.get();
        history.append(std::move(operation));
        // Read after the append, so it is the position with the lifting applied, and the undo
        // guard stops there.
        FUndoHistoryBookmarkInitialCutOperation = history.getPosition();
        dispatchNow(TUiUpdateEvent(TUiUpdateElementsSet{uePixelSelectionChanged}));
    }
    // The transformation overlay shows the pixels instead.
    if (TFloatingPixelsOverlay *overlay = TFloatingSelectionUtils::floatingOverlay(*project))
        overlay->setVisible(false);
    // Stays disabled while the tool works on the pixels; restoreFloatingSelection and finish
    // enable it again.
    definition->setEnabled(false);
    return true;
}

void TAbstractPixelTransformationTool::restoreFloatingSelection()
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return;
    TFloatingPixelDefinition *definition = project->floatingPixelDefinition();
    if (definition == nullptr)
        return;
    // After a revert behind the tool's own lifting no floating selection is left to show.
    if (definition->isActive())
        if (TFloatingPixelsOverlay *overlay = TFloatingSelectionUtils::floatingOverlay(*project))
            overlay->setVisible(true);
    // Done even when no floating pixels are left, because prepareFloatingSelection disabled the
    // definition itself and a later selection has to find it enabled.
    definition->setEnabled(true);
}

// Leaves FLayerDataProvider null when there is no usable source, which prepare takes as the sign
// to give up. A canvas source shares the floating definition's own pixel data, while a brush
// source gets a new provider whose frames are still to be filled by setUpSource.
void TAbstractPixelTransformationTool::createLayerDataProvider()
{
    FLayerDataProvider.reset();
    if (FSourceType == stCanvas) {
        TProject *project = getActiveProject();
        TFloatingPixelDefinition *definition = project ? project->floatingPixelDefinition() : nullptr;
        if (definition && definition->isActive())
            FLayerDataProvider = definition->pixelDataRef();
        // Returns with a null provider if the floating definition is missing or inactive.
        return;
    }
    IDrawingFramework *framework = drawingFramework();
    if (framework == nullptr || framework->brush() == nullptr || framework->brush()->framePlanes() == nullptr)
        return;
    auto provider = std::make_shared<TSingleLayerDataProvider>(std::make_shared<TStandardFrameProvider>());
    provider->setUseActiveLayer(true);
    TProject *project = getActiveProject();
    // Placing looks up its target layer by the id this provider reports, so the provider needs the
    // project's layer stack.
    provider->setLayerStack(project ? &project->getLayerStack() : nullptr);
    FLayerDataProvider = provider;
}

void TAbstractPixelTransformationTool::setUpSource()
{
    if (!FLayerDataProvider)
        return;
    if (FSourceType == stCanvas) {
        TProject *project = getActiveProject();
        // The canvas frames already came with the provider, so just the definition is remembered,
        // for its frame range and selection map.
        FFloatingPixelDefinition = project ? project->floatingPixelDefinition() : nullptr;
        return;
    }
    IDrawingFramework *framework = drawingFramework();
    TBitmapBrush *brush = framework ? framework->brush() : nullptr;
    std::shared_ptr<IFrameProvider> frames = firstLayerFrames(*FLayerDataProvider);
    if (brush == nullptr || !frames)
        return;
    // The frames refer to the brush's planes, colour index and current frame as they are now; a
    // change of the brush's current frame or transparent colour afterwards does not arrive here by
    // itself.
    frames->setSourceFramePlanes(brush->framePlanes(), false);
    frames->setTransparentColorIndex(brush->transparentColor());
    frames->setActiveFrameIndex(brush->currentFrameIndex());
    FBrush = brush;
}

TPoint TAbstractPixelTransformationTool::getSourceSize()
{
    if (!FLayerDataProvider)
        return TPoint(0, 0);
    std::shared_ptr<IFrameProvider> frames = firstLayerFrames(*FLayerDataProvider);
    TFramePlanes *planes = frames ? frames->getSourceFramePlanes() : nullptr;
    return planes ? TPoint(planes->width(), planes->height()) : TPoint(0, 0);
}

bool TAbstractPixelTransformationTool::isProcessingActive() const
{
    // True also means that the preview already runs with the configured processing, which is why
    // beginFinalProcessing then has nothing to switch.
    return transformationSettings.previewProcessing || FPlacementOrGenerationInProgress;
}

void TAbstractPixelTransformationTool::setUpPreprocessing(bool preview)
{
    if (!FLayerDataProvider)
        return;
    TTransformationPreProcessing preprocessing = transformationSettings.preprocessing;
    // The cheaper preview is used only if the caller asks for a preview and processing is not
    // active. A final result keeps the configured choice in either case.
    if (preview && !isProcessingActive())
        preprocessing = tprNone;
    if (preprocessing == tprScale3x)
        FLayerDataProvider->setFrameProcessor(std::make_shared<TScale3xFrameProcessor>());
    else
        FLayerDataProvider->setFrameProcessor(nullptr);
    // Needed after the processor has changed, so that the provider does not go on serving frames
    // made with the previous one.
    FLayerDataProvider->refresh();
}

std::shared_ptr<ITransformationMapper> TAbstractPixelTransformationTool::createTransformationMapper(bool preview)
{
    // With bilinear chosen and processing inactive, preview = true gives nearest neighbour and
    // preview = false gives bilinear. With processing active both give bilinear.
    if (transformationSettings.postprocessing == tpoBilinear && !(preview && !isProcessingActive()))
        FTransformationMapper = std::make_shared<TBilinearTransformationMapper>();
    else
        FTransformationMapper = std::make_shared<TNearestNeighbourTransformationMapper>();
    return FTransformationMapper;
}

bool TAbstractPixelTransformationTool::beginFinalProcessing()
{
    // Mapper and processor already match the settings, so they are kept, and false tells
    // endFinalProcessing to leave them as well.
    if (isProcessingActive())
        return false;
    createTransformationMapper(false);
    setUpPreprocessing(false);
    return true;
}

// Takes the result of beginFinalProcessing and must follow it on every path, or the preview would
// go on with the final processing. The way back leads through the virtual updateProcessing, so an
// override takes part in it.
void TAbstractPixelTransformationTool::endFinalProcessing(bool switched)
{
    if (switched)
        updateProcessing(true, false);
}

std::shared_ptr<ITransformationProvider> TAbstractPixelTransformationTool::createTransformationProvider()
{
    // The base answers what is stored, possibly null; a derived tool overrides this to build its
    // own provider.
    return FTransformationProvider;
}

bool TAbstractPixelTransformationTool::renderTransformedBrush(TBitmapBrush &)
{
    return false;
}

void TAbstractPixelTransformationTool::updateProcessing(bool preview, bool)
{
    setUpPreprocessing(preview);
}

TFloatingPixelsOverlay *TAbstractPixelTransformationTool::getTransformationOverlay() const
{
    TProject *project = getActiveProject();
    if (project == nullptr || project->getLayerStack().overlays() == nullptr)
        return nullptr;
    // Gives null for a missing overlay and for one of another type, so callers have to test the
    // result.
    return dynamic_cast<TFloatingPixelsOverlay *>(
        project->getLayerStack().overlays()->find(pixelTransformationOverlayId));
}

TAbstractPixelTransformationTool::TPlacement::TPlacement()
    : planes(std::make_unique<TFramePlanes>(false)), mask(std::make_unique<TBooleanMap>())
{
}

TAbstractPixelTransformationTool::TPlacement::~TPlacement() = default;

// Does the checks and allocations of a placement without touching layers or history. A null result
// with outOfMemory false means that there is nothing to place; with true it means that the map or
// the buffers could not be had.
std::unique_ptr<TAbstractPixelTransformationTool::TPlacement>
TAbstractPixelTransformationTool::preparePlacement(bool allFrames, bool &outOfMemory)
{
    outOfMemory = false;
    TProject *project = getActiveProject();
    if (project == nullptr || !FLayerDataProvider)
        return nullptr;
    // The first layer stands for all of them here: its planes supply the frame count, the size and
    // the format of the buffers.
    std::shared_ptr<IFrameProvider> firstFrames = firstLayerFrames(*FLayerDataProvider);
    TFramePlanes *sourcePlanes = firstFrames ? firstFrames->getSourceFramePlanes() : nullptr;
    if (sourcePlanes == nullptr)
        return nullptr;
    TFloatingPixelData *pixelData = FFloatingPixelDefinition ? FFloatingPixelDefinition->pixelData() : nullptr;
    if (FSourceType == stCanvas && pixelData == nullptr)
        return nullptr;

    auto placement = std::make_unique<TPlacement>();
    placement->allFrames = allFrames;
    if (allFrames) {
        // The brush's current frame lands on the project's active frame.
        placement->targetStart = FSourceType == stCanvas
                                     ? pixelData->firstProjectFrameIndex()
                                     : project->getActiveFrameIndex() - (FBrush ? FBrush->currentFrameIndex() : 1) + 1;
        // Source frames that would land before project frame 1 are skipped. With the project on
        // frame 2 and the brush on frame 4, targetStart is 2 - 4 + 1 = -1, so firstSourceFrame
        // becomes 3 and targetStart 1; brush frame 4 still lands on project frame 2.
        if (placement->targetStart < 1) {
            placement->firstSourceFrame += 1 - placement->targetStart;
            placement->targetStart = 1;
        }
        // Frame numbers start at 1, so a count equal to firstSourceFrame still leaves one frame to
        // place.
        const int32_t sourceFrameCount = sourcePlanes->frameCount();
        if (sourceFrameCount < placement->firstSourceFrame)
            return nullptr;
        // Limited by what is left on both sides. With 6 source frames starting at 3 and a project
        // of 3 frames starting at 1, this is min(4, 3) = 3.
        placement->count = std::min(sourceFrameCount - placement->firstSourceFrame + 1,
                                    project->getFrameCount() - placement->targetStart + 1);
        if (placement->count < 1)
            return nullptr;
    } else {
        // Frame numbers start at 1, so a lower active index is raised to 1. The count keeps its
        // default of 1.
        placement->firstSourceFrame = std::max(firstFrames->getActiveFrameIndex(), 1);
        placement->targetStart = project->getActiveFrameIndex();
    }

    // A map an earlier update found no memory for is tried once more: placing through the map
    // kept, or without one, would put down another shape than the one shown.
    if (FTransformationProvider && FTransformationProvider->isOutOfMemory()) {
        FTransformationProvider->update(TRectangle::emptyRectangle(), true);
        if (FTransformationProvider->isOutOfMemory()) {
            outOfMemory = true;
            return nullptr;
        }
    }
    // Without a map the result has the source's size; with one, the map's size, since each map
    // entry stands for one target pixel.
    TPoint targetSize(sourcePlanes->width(), sourcePlanes->height());
    if (FTransformationProvider) {
        TTransFormationMap *map = FTransformationProvider->getTransFormationMap();
        if (map && !map->isEmpty())
            targetSize = TPoint(map->width(), map->height());
    }
    // Both buffers are sized before anything is placed, so a failure here leaves the project as it
    // was.
    if (!placement->planes->setDimensions(sourcePlanes->getFramePlanes(), targetSize.x, targetSize.y,
                                          placement->count) ||
        !placement->mask->resize(targetSize.x, targetSize.y, false)) {
        outOfMemory = true;
        return nullptr;
    }
    return placement;
}

// Expects a placement from preparePlacement, with source and project unchanged since. Its planes
// and mask serve as working buffers, and the area returned covers the changes in all layers.
TRectangle TAbstractPixelTransformationTool::placePrepared(TPlacement &placement, TPoint targetPosition)
{
    TProject *project = getActiveProject();
    if (project == nullptr || !FLayerDataProvider)
        return TRectangle::emptyRectangle();
    TFloatingPixelData *pixelData = FFloatingPixelDefinition ? FFloatingPixelDefinition->pixelData() : nullptr;
    TFramePlanes &planes = *placement.planes;

    // Has to come before the first transformFrames, which renders with the mapper and processor
    // set at that moment.
    const bool switched = beginFinalProcessing();
    TOperationHistory &history = *project->operationHistory();
    // Remembers whether this call opened the group. If it did not, the group belongs to a caller
    // and must stay open for the caller's further operations.
    const bool opened = history.openCombinedOperation();

    std::vector<int32_t> sourceFrameIndices;
    // A canvas source brings its own list of frame indices, which may have gaps. In the other
    // cases the frames run from 1 to count, numbered within the rendered planes and not within the
    // source.
    if (FSourceType == stCanvas && placement.allFrames && pixelData != nullptr) {
        sourceFrameIndices = pixelData->frameIndices();
    } else {
        for (int32_t i = 1; i <= placement.count; ++i)
            sourceFrameIndices.push_back(i);
    }
    // A canvas source may list fewer frames than the count allows.
    const int32_t count = std::min<int32_t>(placement.count, int32_t(sourceFrameIndices.size()));
    FModifiedArea = TRectangle::emptyRectangle();
    const TRectangle planesArea = TRectangle::fromValues(planes.width(), planes.height());
    for (const QString &layerId : FLayerDataProvider->getLayerIds()) {
        std::shared_ptr<IFrameProvider> frames = FLayerDataProvider->getFrames(layerId);
        // A layer may have no match in the project's stack; it is skipped and the others are still
        // placed.
        TProjectLayer *targetLayer = project->getLayerStack().getLayerById(layerId);
        if (!frames || targetLayer == nullptr)
            continue;
        // The same planes are overwritten for each layer, so the result has to be placed before
        // the loop goes on.
        transformFrames(*frames, placement.firstSourceFrame, planes);
        const TRectangle changed = TFrameUtils::placePixels(
            targetLayer, placement.targetStart, targetPosition, planes, sourceFrameIndices, 1, count, planesArea,
            frames->getTransparentColorIndex(), true, project, placement.mask.get());
        FModifiedArea.include(changed);
    }

    // Closed after the last layer, so that one undo takes back the changes of all layers together.
    if (opened)
        history.closeCombinedOperation();
    endFinalProcessing(switched);
    if (IDrawingFramework *framework = drawingFramework())
        framework->includeForViewUpdate(vumAll, FModifiedArea);
    return FModifiedArea;
}

TRectangle TAbstractPixelTransformationTool::placeTransformedPixels(TPoint targetPosition, bool allFrames,
                                                                    bool *outOfMemory)
{
    bool noMemory = false;
    std::unique_ptr<TPlacement> placement = preparePlacement(allFrames, noMemory);
    // Also written with false, so a caller's flag does not keep an old value.
    if (outOfMemory != nullptr)
        *outOfMemory = noMemory;
    if (!placement)
        return TRectangle::emptyRectangle();
    return placePrepared(*placement, targetPosition);
}

// Builds a separate definition and leaves the project and its own floating pixels as they are.
// Null covers both a wrong state and a failed build.
std::unique_ptr<TFloatingPixelDefinition> TAbstractPixelTransformationTool::createFloatingPixelsFromTransformation()
{
    TProject *project = getActiveProject();
    if (project == nullptr || FSourceType != stCanvas || FMode != tmTransform || !FTransformationProvider ||
        !FLayerDataProvider || FFloatingPixelDefinition == nullptr || FFloatingPixelDefinition->pixelData() == nullptr)
        return nullptr;
    TFloatingPixelData &sourceData = *FFloatingPixelDefinition->pixelData();
    // Not registered under the project's uid: the project's own definition stays the one found
    // by it (a second registration would take its place and drop it when freed).
    auto result = std::make_unique<TFloatingPixelDefinition>(QString());
    // The new pixels cover the transformed area but keep the frame list and project frame range of
    // the source, so they stay on the same frames. This runs before the switch to final
    // processing, so its early return has nothing to switch back.
    if (!result->setup(FTransformationProvider->getEffectiveTargetArea(), sourceData.frameIndices(),
                       sourceData.enabledFramePlanes(), sourceData.firstProjectFrameIndex(),
                       sourceData.projectFrameCount()) ||
        result->pixelData() == nullptr)
        return nullptr;

    const bool switched = beginFinalProcessing();
    bool built = true;
    for (const QString &layerId : FLayerDataProvider->getLayerIds()) {
        std::shared_ptr<IFrameProvider> frames = FLayerDataProvider->getFrames(layerId);
        if (!frames)
            continue;
        TFloatingPixelLayer *layer = nullptr;
        if (result->pixelData()->addLayer(layerId, frames->getTransparentColorIndex()))
            layer = result->pixelData()->getLayer(layerId);
        TFramePlanes *targetPlanes =
            layer && layer->frameProvider() ? layer->frameProvider()->getSourceFramePlanes() : nullptr;
        // Reached with null when the layer could not be added or has no frames. The loop is left
        // with a flag and not with a return, so that endFinalProcessing still runs.
        if (targetPlanes == nullptr) {
            built = false;
            break;
        }
        transformFrames(*frames, 1, *targetPlanes);
    }
    // The selection goes through the same transformation as the pixels, so that mask and frames
    // keep matching.
    if (built && FFloatingPixelDefinition->selectionMap() && result->selectionMap())
        TTransformationUtils::apply(*FTransformationProvider, *FFloatingPixelDefinition->selectionMap(),
                                    *result->selectionMap(), TPoint(0, 0));
    endFinalProcessing(switched);
    if (!built)
        return nullptr;
    return result;
}

void TAbstractPixelTransformationTool::revertToBookmark()
{
    TOperationHistory *history = activeHistory();
    if (FUndoHistoryBookmark >= 0 && history != nullptr) {
        // Cleared first: the history guard would stop the jump at the tool's own lifting.
        FUndoHistoryBookmarkInitialCutOperation = -1;
        // The history may have become shorter than the bookmark. With a bookmark of 7 and 5
        // operations left, the target is index 4, the last one.
        const int32_t bookmark = std::min(FUndoHistoryBookmark, history->getCount() - 1);
        // Handle moves are not undone one by one: the tool's transformation goes with the tool.
        history->removeFrom(bookmark + 1, operationClass<TFourPointTransformationOperation>());
        // The jump comes before the general removal, because the operations after the bookmark
        // must still exist to be undone. Removing them afterwards leaves nothing to redo from the
        // cancelled transformation.
        history->jumpTo(bookmark);
        history->removeFrom(bookmark + 1);
    }
    // A further call then finds nothing to revert, and the undo guard is off.
    FUndoHistoryBookmark = -1;
}

void TAbstractPixelTransformationTool::stop(bool)
{
    if (!FActive)
        return;
    // Comes before restoreFloatingSelection, which asks whether floating pixels are still active
    // and would otherwise see the state before the revert.
    revertToBookmark();
    if (TFloatingPixelsOverlay *overlay = getTransformationOverlay())
        overlay->tearDown();
    if (FSourceType == stCanvas && FMode == tmTransform)
        restoreFloatingSelection();
}

// Ends the tool with its history kept: unlike stop, there is no revert, just the removal of the
// live overlay and the enabling of the floating definition.
void TAbstractPixelTransformationTool::finish()
{
    if (!FActive)
        return;
    if (TFloatingPixelsOverlay *overlay = getTransformationOverlay())
        overlay->tearDown();
    if (TProject *project = getActiveProject())
        if (TFloatingPixelDefinition *definition = project->floatingPixelDefinition())
            definition->setEnabled(true);
}

bool TAbstractPixelTransformationTool::mustBeFinishedFirst()
{
    return FMode == tmTransform;
}

// Cancel and finish are claimed in whatever mode the tool is in, the others only while
// transforming. Removing the floating object also needs a canvas source, since a brush source has
// no floating pixels.
bool TAbstractPixelTransformationTool::isShortCutUsed(TShortCut shortCut)
{
    if (matchesNamedShortCut(QStringLiteral("shortCutCancelOperation"), shortCut) ||
        matchesNamedShortCut(QStringLiteral("shortCutFinishOperation"), shortCut))
        return true;
    if (FMode != tmTransform)
        return false;
    if (matchesNamedShortCut(QStringLiteral("shortCutSendBrushToContainer"), shortCut))
        return true;
    return FSourceType == stCanvas && matchesNamedShortCut(QStringLiteral("shortCutRemoveFloatingObject"), shortCut);
}

bool TAbstractPixelTransformationTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    // Cancel and finish are passed on when the key is released, sending the brush when it is
    // pressed.
    if (!down)
        return processCancelFinishKeys(key, extraKeys, down);
    if (FMode == tmTransform && matchesNamedShortCut(QStringLiteral("shortCutSendBrushToContainer"), key, extraKeys)) {
        // Only a brush that was made goes to the container: a blank one would be taken for it.
        auto brush = std::make_unique<TBitmapBrush>();
        // The event carries a raw pointer to a brush that is freed at the end of this block, so it
        // is dispatched at once and not queued.
        if (renderTransformedBrush(*brush))
            dispatchNow(TBrushAddToCurrentContainerEvent(brush.get(), false));
        else
            TToolUtils::reportOutOfMemory();
    }
    return false;
}
