/*
 * Makes undoable steps of rotating and reversing frame ranges, setting the playback range,
 * changing the stencil and scrolling pixels. Rotation, reversal and plain scrolling save no
 * pixels: undo applies the inverse movement, so it depends on the layer ids, frames and direction
 * recorded at the start. The playback range and the stencil keep the values before and after
 * instead. Layers are held by id and looked up on each run, so one that cannot be found is
 * skipped. Tile maps take part through hooks that are registered separately and may be unset.
 */
#include "history/FrameSequenceOperation.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/ItemMovement.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// Built on first use, so hooks can be registered at any point of start-up. Each hook is tested
// before it is called, as it may not be set.
TFrameSequenceTileMapHooks &tileMapHooks()
{
    static TFrameSequenceTileMapHooks hooks;
    return hooks;
}

// Answers null when the layer is not in the stack or has no planes; callers then skip that layer.
TFramePlanes *framePlanesOf(const TProject &project, const QString &layerId)
{
    TProjectLayer *layer = project.getLayerStack().getLayerById(layerId);
    return layer ? layer->framePlanes() : nullptr;
}

TFramePlanes::TScrollMode oppositeScrollMode(TFramePlanes::TScrollMode mode)
{
    switch (mode) {
    case TFramePlanes::smLeft:
        return TFramePlanes::smRight;
    case TFramePlanes::smRight:
        return TFramePlanes::smLeft;
    case TFramePlanes::smUp:
        return TFramePlanes::smDown;
    case TFramePlanes::smDown:
        return TFramePlanes::smUp;
    }
    // Reached just for a value outside the four modes, which is handed back unchanged.
    return mode;
}

} // namespace

void registerFrameSequenceTileMapHooks(TFrameSequenceTileMapHooks hooks)
{
    tileMapHooks() = std::move(hooks);
}

void registerHistoryRecorders()
{
    registerFrameRevertRecorder(
        [](TProject &project, const QStringList &layerIds, int32_t firstFrame, int32_t lastFrame) {
            TOperationHistory *history = project.operationHistory();
            if (!history)
                return;
            auto operation =
                std::make_unique<TFrameRevertOperation>(history, QString(), layerIds, firstFrame, lastFrame);
            // store() has to come before append(), because the move leaves the pointer null.
            operation->store();
            history->append(std::move(operation));
        });
}

// --- frame position rotate ------------------------------------------------------------------------

TFramePositionRotateOperation::TFramePositionRotateOperation(TOperationHistory *operationHistory)
    : TProcessedOperation(operationHistory, QString()), FProject(getProject())
{
    // The range is fixed here from the timeline's selection; a selection change between
    // construction and execute() has no effect.
    if (FProject && FProject->timeLine()) {
        FFirstFrame = FProject->timeLine()->getSelectedRangeStart();
        FLastFrame = FProject->timeLine()->getSelectedRangeEnd();
    }
}

// Answers false, with nothing moved, when there is no project, no layer qualifies or the range is
// unusable. A range needs at least two frames: 3 to 3 is refused, 3 to 4 is accepted if the
// project has 4 frames.
bool TFramePositionRotateOperation::execute(TRotateDirection direction)
{
    if (!FProject)
        return false;
    // The ids are kept because undo and redo must treat these same layers even if the selection
    // has changed since.
    FLayersToProcess = FProject->getLayerStack().getLayerIds(
        flsSelected, {TProjectLayer::ltMultiFrame},
        {TProjectLayerStack::foNotLocked, TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    // A range outside the frames would move nothing sensible (or be refused half-way).
    if (FFirstFrame >= FLastFrame || FFirstFrame < 1 || FLastFrame > FProject->getFrameCount() ||
        FLayersToProcess.isEmpty())
        return false;
    FDirection = direction;
    rotate(direction);
    return true;
}

void TFramePositionRotateOperation::rotate(TRotateDirection direction)
{
    TItemMovement movement;
    // One frame jumps to the other end of the range and the rest close up: for frames 2 to 5,
    // right registers 5 to 2 and left registers 2 to 5. Each is the inverse of the other, which is
    // what undo builds on.
    if (direction == rdRight)
        movement.addMovement(FLastFrame, FFirstFrame);
    else
        movement.addMovement(FFirstFrame, FLastFrame);
    const bool withMaps = FProject->isTileMappingEnabled() && tileMapHooks().moveLayerMaps;
    for (const QString &id : FLayersToProcess) {
        TFramePlanes *planes = framePlanesOf(*FProject, id);
        if (!planes)
            continue;
        planes->moveFrames(movement, false);
        // The layer's tile maps get the same movement so that they stay matched to its frames.
        if (withMaps)
            tileMapHooks().moveLayerMaps(*FProject, id, movement, false);
    }
}

bool TFramePositionRotateOperation::undo()
{
    if (FProject)
        rotate(FDirection == rdRight ? rdLeft : rdRight);
    return true;
}

bool TFramePositionRotateOperation::redo()
{
    if (FProject)
        rotate(FDirection);
    return true;
}

// --- playback range -------------------------------------------------------------------------------

TFrameRangeSelectionChange::TFrameRangeSelectionChange(TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

void TFrameRangeSelectionChange::setRange(int32_t firstFrame, int32_t lastFrame)
{
    TTimeLine *timeLine = FProject->timeLine();
    timeLine->setPlaybackStartFrame(firstFrame);
    timeLine->setPlaybackEndFrame(lastFrame);
}

void TFrameRangeSelectionChange::execute(int32_t newFirstFrame, int32_t newLastFrame)
{
    if (!FProject || !FProject->timeLine())
        return;
    // The old range must be read before setRange replaces it, as undo has no other source for it.
    FPreviousFirstFrame = FProject->timeLine()->playbackStartFrame();
    FPreviousLastFrame = FProject->timeLine()->playbackEndFrame();
    FNewFirstFrame = newFirstFrame;
    FNewLastFrame = newLastFrame;
    setRange(newFirstFrame, newLastFrame);
}

bool TFrameRangeSelectionChange::undo()
{
    if (!FProject || !FProject->timeLine())
        return true;
    // What the timeline made of the new range is what redo must give back.
    FNewFirstFrame = FProject->timeLine()->playbackStartFrame();
    FNewLastFrame = FProject->timeLine()->playbackEndFrame();
    setRange(FPreviousFirstFrame, FPreviousLastFrame);
    return true;
}

bool TFrameRangeSelectionChange::redo()
{
    if (FProject && FProject->timeLine())
        setRange(FNewFirstFrame, FNewLastFrame);
    return true;
}

// --- frame revert ---------------------------------------------------------------------------------

TFrameRevertOperation::TFrameRevertOperation(TOperationHistory *operationHistory, const QString &caption,
                                             const QStringList &layerIds, int32_t firstFrame, int32_t lastFrame)
    : TProcessedOperation(operationHistory, caption), FProject(getProject()), FFirstFrame(firstFrame),
      FLastFrame(lastFrame), FLayerIds(layerIds)
{
}

// Reversing is its own inverse, so undo and redo both come here: for frames 3 to 6, 3 swaps with 6
// and 4 with 5, and a second run puts them back.
void TFrameRevertOperation::revert()
{
    // The project reverses only ranges inside its frames; an operation never holds another.
    if (!FProject || FFirstFrame < 1 || FLastFrame <= FFirstFrame || FLastFrame > FProject->getFrameCount())
        return;
    for (const QString &id : FLayerIds)
        if (TFramePlanes *planes = framePlanesOf(*FProject, id))
            planes->revertFrames(FFirstFrame, FLastFrame);
    // Bookmarks and delays belong to the project rather than to a layer, so they are reversed only
    // when the step names as many layers as the stack holds. Reversing 2 of 3 layers leaves them
    // alone.
    if (FLayerIds.size() == FProject->getLayerStack().count())
        FProject->revertFrameBookmarksAndDelays(FFirstFrame, FLastFrame);
}

bool TFrameRevertOperation::undo()
{
    revert();
    return true;
}

bool TFrameRevertOperation::redo()
{
    revert();
    return true;
}

// --- stencil --------------------------------------------------------------------------------------

TStencilChangeOperation::TStencilChangeOperation(TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject()),
      FUndoStencil(std::make_unique<TStencil>()), FRedoStencil(std::make_unique<TStencil>())
{
}

TStencilChangeOperation::~TStencilChangeOperation() = default;

void TStencilChangeOperation::store(bool maskInitiallyEnabled, const TStencil &stencilBeforeChange,
                                    const TStencil &stencilAfterChange)
{
    FUndoStencil->assign(stencilBeforeChange);
    FRedoStencil->assign(stencilAfterChange);
    FMaskInitiallyEnabled = maskInitiallyEnabled;
}

// Mask off before: the stencil is restored and the pixel selection switched off. Mask on with an
// empty old stencil: just the stencil is restored, as there is nothing to derive a mask from. Mask
// on with a filled one: the mask is derived from it again.
bool TStencilChangeOperation::undo()
{
    if (!FProject || !FProject->stencil())
        return true;
    if (!FMaskInitiallyEnabled) {
        FProject->stencil()->assign(*FUndoStencil);
        FProject->enablePixelSelection(false);
        return true;
    }
    // The mask was on before: with a stencil it was the stencil's mask, which must come back
    // (the change may have switched it off or derived another one).
    if (FUndoStencil->isEmpty())
        FProject->stencil()->assign(*FUndoStencil);
    else
        applyStencil(*FUndoStencil, true);
    return true;
}

bool TStencilChangeOperation::redo()
{
    if (!FProject || !FProject->stencil())
        return true;
    // An empty new stencil switches the pixel selection off; one with content switches it on.
    applyStencil(*FRedoStencil, !FRedoStencil->isEmpty());
    return true;
}

void TStencilChangeOperation::applyStencil(const TStencil &stencil, bool enableMask)
{
    FProject->enablePixelSelection(enableMask);
    FProject->stencil()->assign(stencil);
    TPixelSelection *selection = FProject->pixelSelection();
    const TFrame *frame = FProject->getSelectedFramePlane(fctIndexedColor);
    // Without a selection map or a selected frame plane the stencil is still restored, but no mask
    // is derived.
    if (selection && selection->map() && frame) {
        FProject->stencil()->applyToMask(*selection->map(), *frame);
        // Later selection changes record from the backup map: it must match what is shown now.
        FProject->backupPixelSelection();
    }
}

// --- frame scroll ---------------------------------------------------------------------------------

TFrameScrollOperation::TFrameScrollOperation(TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

TFrameScrollOperation::~TFrameScrollOperation() = default;

// Builds the step and performs it by calling redo(), so the first run and later ones share one
// path. The caller owns the result; null means there is no step to record.
std::unique_ptr<TFrameScrollOperation> TFrameScrollOperation::execute(TProject *project, const QStringList &layerIds,
                                                                      const std::vector<int32_t> &frameIndexes,
                                                                      TFramePlanes::TScrollMode mode,
                                                                      const TRectangle &area)
{
    if (!project || !project->operationHistory())
        return nullptr;
    auto operation = std::make_unique<TFrameScrollOperation>(project->operationHistory(), QString());
    operation->FLayerIds = layerIds;
    operation->FMode = mode;
    operation->FArea = area;
    // A frame the layers do not have would stop the scroll half-way through the layers.
    const int32_t frameCount = project->getFrameCount();
    // With 4 frames, indexes 0, 2 and 5 leave just 2.
    for (int32_t frame : frameIndexes)
        if (frame >= 1 && frame <= frameCount)
            operation->FFrameIndexes.push_back(frame);
    // Tiles that cannot follow the pixels (memory) leave everything as it was: there is no step.
    if (!operation->redo())
        return nullptr;
    return operation;
}

void TFrameScrollOperation::scroll(TFramePlanes::TScrollMode mode)
{
    for (const QString &id : FLayerIds)
        if (TFramePlanes *planes = framePlanesOf(*FProject, id))
            planes->scroll(mode, FArea, FFrameIndexes);
}

bool TFrameScrollOperation::redo()
{
    // Set once the tile engine has made a record. That record then replays pixels and tiles
    // together, and scrolling here as well would move the pixels twice.
    if (FTileLibraryOperation)
        return FTileLibraryOperation->redo();
    if (!FProject)
        return true;
    scroll(FMode);
    if (FProject->isTileMappingEnabled() && tileMapHooks().updateFromCanvasChanges) {
        try {
            // The pixels have to be scrolled already, since the hook works from the changed
            // canvas. If it answers no record, undo falls back on the opposite scroll.
            FTileLibraryOperation = tileMapHooks().updateFromCanvasChanges(*FProject, FArea, FLayerIds, FFrameIndexes);
        } catch (const std::bad_alloc &) {
            // The tiles could not follow; the pixels show the tiles again, as before the scroll.
            return false;
        }
    }
    return true;
}

bool TFrameScrollOperation::undo()
{
    // The tile engine's record restores canvas and tiles together.
    if (FTileLibraryOperation)
        return FTileLibraryOperation->undo();
    // No pixels were kept, so this depends on the opposite scroll over the same area and frames
    // bringing them back: smLeft is undone by smRight.
    if (FProject)
        scroll(oppositeScrollMode(FMode));
    return true;
}

void TFrameScrollOperation::applyEvents(TAppEventQueue &queue, bool undo)
{
    // The tile record reports its own changes in both directions; the redraw event below is for
    // steps that moved pixels alone.
    if (FTileLibraryOperation) {
        FTileLibraryOperation->applyEvents(queue, undo);
        return;
    }
    queue.process(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueActiveFramePixelDisplay}));
}
