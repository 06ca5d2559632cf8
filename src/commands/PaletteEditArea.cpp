/*
 * Edits a 256-entry palette of the active frame through a working copy. Binding a project loads
 * that copy and takes a snapshot of the frame's current and backup palettes; mouse drags, colour
 * operations and pasted overlays then change the grid or the working copy, and previews go into
 * the frame without an undo step. A store puts the snapshot back first, records the undo step from
 * that state, writes the edited palette and binds again, which takes the next snapshot. Cancelling
 * writes the snapshot back and clears the grid's pending state. The snapshot's layer, frame and
 * plane are kept with it, so a restore still finds its target after the user has moved on.
 */
#include "commands/PaletteEditArea.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

#include "commands/ClipboardUtils.h"
#include "commands/PaletteEditDisplay.h"
#include "commands/PixelMover.h"
#include "commands/ProcessingUtil.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/BitmapStatistics.h"
#include "image/ColorSorter.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/Stencil.h"
#include "image/FramePlanes.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectLifetime.h"
#include "project/ProjectSettings.h"
#include "tilemap/TileMapHookWiring.h"

namespace {

// The commands' tile-map hooks when registered, else the engine's own answers.
bool allConnectedProjectsLoaded(TProject &project)
{
    // The hook is an optional function: an empty one is skipped, and the engine's answer is asked
    // with the same arguments.
    const TCommandTileMapHooks &hooks = commandTileMapHooks();
    return hooks.isAllConnectedProjectsLoaded ? hooks.isAllConnectedProjectsLoaded(project, false)
                                              : TTileMapHookAnswers::isAllConnectedProjectsLoaded(project, false);
}

bool syncModeEnabled(TProject &project)
{
    const TCommandTileMapHooks &hooks = commandTileMapHooks();
    return hooks.syncModeEnabled ? hooks.syncModeEnabled(project) : TTileMapHookAnswers::syncModeEnabled(project);
}

void postPaletteUpdate(const void *sender, TUiUpdateElementsSet elements)
{
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(sender, elements));
}

void showNoMemory()
{
    TMessageDlgRequest request;
    request.text = getTextValue(QStringLiteral("STRING_CONST.000D"));
    request.dlgType = mtError;
    dialogService().messageDlg(request);
}

} // namespace

// The grid is built in the initialiser list because applyDragMode writes to it at once; with the
// default drag action it starts in ctmMove. The subscription reports freed projects in general, so
// its callback compares addresses and ignores a project that is not the bound one.
TPaletteEditArea::TPaletteEditArea()
    : FGrid(std::make_unique<TPaletteEditDisplay>()), FCurrentPalette(std::make_unique<TColorTable>()),
      FBitmapStatistics(std::make_unique<TBitmapStatistics>())
{
    applyDragMode();
    FProjectFreed = std::make_unique<TProjectFreedSubscription>([this](TProject &project) {
        if (FProject != &project)
            return;
        // Nothing is restored or cancelled here, since that would write into a project that is
        // going away. Frame index 0 turns later calls of restoreUndoPalette into no-ops.
        FProject = nullptr;
        FGrid->setStencil(nullptr);
        FSnapshotFrameIdx = 0;
    });
}

TPaletteEditArea::~TPaletteEditArea() = default;

void TPaletteEditArea::setDragAction(TColorTransportMode mode)
{
    FDragAction = mode;
    applyDragMode();
}

// Also the way out of ctmFloating: a paste sets that mode on the grid directly, and this puts the
// checked action back. A drag action other than copy, swap or move ends up as ctmRemove.
void TPaletteEditArea::applyDragMode()
{
    switch (FDragAction) {
    case ctmCopy:
    case ctmSwap:
    case ctmMove:
        FGrid->setTransportMode(FDragAction);
        break;
    default:
        FGrid->setTransportMode(ctmRemove);
        break;
    }
}

void TPaletteEditArea::notifyPreview()
{
    if (onPreviewChanged)
        onPreviewChanged();
}

QString TPaletteEditArea::activeLayerId() const
{
    if (!FProject)
        return QString();
    TProjectLayer *layer = FProject->getLayerStack().getActiveLayerWithFrames();
    return layer ? layer->id() : QString();
}

int32_t TPaletteEditArea::layerTransparentColor() const
{
    if (!FProject)
        return -1;
    TProjectLayer *layer = FProject->getLayerStack().getActiveLayerWithFrames();
    return layer ? layer->transparentColor() : -1;
}

// --- binding and the working palette

void TPaletteEditArea::loadDataFromProject(TProject *project)
{
    if (project) {
        const bool alpha = project->getLayerStack().getMainEditPlane() == fctAlpha;
        // A colour edit belongs to the palette it was made on: it goes back there as a step
        // before the window shows a palette anew (another layer's too, which the checks below
        // do not see).
        storeLiveEditOfSnapshotFrame();
        // A pending operation is dropped before the window shows another project's, frame's or
        // plane's palette.
        if (project != FProject || project->getActiveFrameIndex() != FCurrentFrameIdx || alpha != FAlphaPaletteMode) {
            // FProject, the edited plane and the snapshot still describe the old binding here, so
            // the old palette goes back to where it came from. Moved below the assignments, the
            // restore would look for the old layer in the new project.
            cancelPendingOperations();
            // So is a colour adjustment still being previewed on the contrast page.
            if (isHsbcPending())
                cancelHsbc();
        }
        // A quick action waits for a click on the palette it was chosen for.
        FQuickActionPending = qpaNone;
        // The snapshot's layer id and frame number mean nothing in another project. If the new
        // project has no frame to snapshot, the 0 stays and a restore writes nothing.
        if (project != FProject)
            FSnapshotFrameIdx = 0;
        FProject = project;
        // Set before the container is fetched below, because editedPlane() derives its answer from
        // this flag.
        FAlphaPaletteMode = alpha;
        FGrid->setStencil(project->stencil());
        FCurrentFrameIdx = project->getActiveFrameIndex();
        TFrameContainer *container = project->getSelectedLayerFrameContainer(editedPlane());
        TFrame *frame = container ? container->getFrame(FCurrentFrameIdx) : nullptr;
        // Without a frame the working palette keeps the colours it had, and the grid shows those.
        if (frame)
            FCurrentPalette->setPalette(frame->getRgbTablePtr());
        FGrid->setPaletteColors(FCurrentPalette->rgbTable());
        const int32_t transparent = layerTransparentColor();
        // A layer value outside 0..255 cannot mark a slot, so the grid gets -1 for none.
        FGrid->setTransparentColor(transparent >= 0 && transparent <= 255 ? transparent : -1);
        if (!FAlphaPaletteMode && project->projectSettings())
            FCurrentPalette->setChannelBitDepthSettings(project->projectSettings()->channels());
        else
            FCurrentPalette->setChannelBitDepthSettings(TChannelBitDepthSettings{});
        // The alpha palette needs its own snapshot too: a commit compares with it and puts it
        // back before recording, so one taken of the colour palette would be stored over it.
        if (!colorEditingInProgress)
            takeUndoSnapshot();
    } else {
        // The application's table goes to the grid alone; the working palette keeps its colours.
        if (TColorTable *table = getCurrentColorTable())
            FGrid->setPaletteColors(table->rgbTable());
        FCurrentPalette->setChannelBitDepthSettings(TChannelBitDepthSettings{});
        // The stencil belongs to the project: the grid must not mark it once the project goes.
        FGrid->setStencil(nullptr);
        FProject = nullptr;
        FSnapshotFrameIdx = 0;
    }
}

// Copies both palettes of the frame, because a preview or a store can change either and a cancel
// has to bring back the pair. Without a project or frame an earlier snapshot stays as it was. The
// working palette is set to the snapshot, so no live edit can be waiting afterwards.
void TPaletteEditArea::takeUndoSnapshot()
{
    if (!FProject)
        return;
    TFrameContainer *container = FProject->getSelectedLayerFrameContainer(editedPlane());
    TFrame *frame = container ? container->getFrame(FProject->getActiveFrameIndex()) : nullptr;
    if (!frame)
        return;
    FUndoPalette = *frame->getRgbTablePtr();
    FUndoBackupPalette = *frame->getBackupRgbTablePtr();
    FSnapshotLayerId = activeLayerId();
    FSnapshotFrameIdx = FProject->getActiveFrameIndex();
    FSnapshotPlane = editedPlane();
    FCurrentPalette->setPalette(&FUndoPalette);
    FLiveEditWaiting = false;
}

void TPaletteEditArea::restoreUndoPalette()
{
    if (!FProject || FSnapshotFrameIdx < 1)
        return;
    // Into the frame and plane the snapshot came from: when the user has switched frames or
    // planes meanwhile, the active one must not receive the other palette.
    FProject->setPlanePalette(FSnapshotLayerId, FSnapshotFrameIdx, FSnapshotPlane, &FUndoBackupPalette,
                              fpsOverrideBackup, true);
    // The current palette is written last and by itself, so the backup palette put in just before
    // stays in place and the frame ends with the pair the snapshot took.
    FProject->setPlanePalette(FSnapshotLayerId, FSnapshotFrameIdx, FSnapshotPlane, &FUndoPalette, fpsOnlyWriteCurrent,
                              true);
    FCurrentPalette->setPalette(&FUndoPalette);
    FLiveEditWaiting = false;
}

void TPaletteEditArea::storeLiveEditOfSnapshotFrame()
{
    // A movement, an overlay or an adjustment still previewed is dropped, not kept. The colour
    // editor's edit is stored or dropped when its dialog closes.
    if (!FLiveEditWaiting || !FProject || FSnapshotFrameIdx < 1 || isEditPending() || isHsbcPending()
        || colorEditingInProgress)
        return;
    // Cleared before the checks below, so an edit whose frame is gone or whose colours equal the
    // snapshot is not tried again.
    FLiveEditWaiting = false;
    // The layer is looked up by its id because it may have been deleted since the snapshot. The
    // frame number is checked as well: frames count from 1, so with 8 frames 8 is still valid and
    // 9 gives no frame.
    TProjectLayer *layer = FProject->getLayerStack().getLayerById(FSnapshotLayerId);
    TFramePlanes *planes = layer && layer->hasFrames() ? layer->framePlanes() : nullptr;
    TFrame *frame = planes && planes->contains(FSnapshotPlane) && FSnapshotFrameIdx <= planes->frameCount()
                        ? planes->getFrame(FSnapshotPlane, FSnapshotFrameIdx)
                        : nullptr;
    // The colours as the window holds them: a typed colour reaches the frame only with the
    // preview timer, which may not have run yet.
    const TRGBTable8 edited = *FCurrentPalette->rgbTable();
    if (!frame || rgbTablesEqual(edited, FUndoPalette))
        return;
    // The step records the palette from before the edit; the edit then goes back in.
    restoreUndoPalette();
    // Without a history the edit is still written back below, just with no undo step.
    if (FProject->operationHistory())
        TOperationUtil::savePaletteOperation(*FProject, FSnapshotLayerId, FSnapshotFrameIdx, false, FSnapshotPlane);
    FProject->setPlanePalette(FSnapshotLayerId, FSnapshotFrameIdx, FSnapshotPlane, &edited, fpsBackupCurrent, true);
    // The stored colours become the new base for comparison, so a second call finds no difference
    // and records no second step.
    FUndoPalette = edited;
    FCurrentPalette->setPalette(&edited);
}

// The flag alone is not enough: a colour changed and then set back to its old value leaves the
// palettes equal, and nothing waits.
bool TPaletteEditArea::isLiveEditWaiting() const
{
    return FLiveEditWaiting && FProject && !isEditPending() && !isHsbcPending()
           && !rgbTablesEqual(*FCurrentPalette->rgbTable(), FUndoPalette);
}

// Frame, plane and layer must all match. Frame 3 of one layer is not frame 3 of another, and the
// alpha palette of a frame is not its colour palette.
bool TPaletteEditArea::isSnapshotOfActiveFrame() const
{
    return FProject && FSnapshotFrameIdx >= 1 && FSnapshotFrameIdx == FProject->getActiveFrameIndex()
           && FSnapshotPlane == editedPlane() && FSnapshotLayerId == activeLayerId();
}

void TPaletteEditArea::applyLiveColorChange()
{
    if (!FProject)
        return;
    writePreviewPalette();
    FGrid->setPaletteColors(FCurrentPalette->rgbTable());
}

// Writes to the frame that is active at the time of the call, not to the snapshot's frame. The
// backup palette is left alone, so a later store or cancel still has the state from before the
// preview.
void TPaletteEditArea::writePreviewPalette()
{
    if (!FProject)
        return;
    FProject->setPlanePalette(activeLayerId(), FProject->getActiveFrameIndex(), editedPlane(),
                              FCurrentPalette->rgbTable(), fpsOnlyWriteCurrent, true);
}

// --- commit and cancel

bool TPaletteEditArea::checkConnectedProjects()
{
    if (!FProject || !FProject->isTileMappingEnabled())
        return true;
    if (allConnectedProjectsLoaded(*FProject))
        return true;
    // The cancel comes before the message, so the old palette is already back in the frame while
    // the dialog is open.
    cancelEditOperations();
    TMessageDlgRequest request;
    request.text = getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.connectedProjectsNotLoaded"));
    request.dlgType = mtError;
    dialogService().messageDlg(request);
    return false;
}

// Decides whether there is a change and whether pixels must follow it, then leaves the writing to
// storePaletteChange. A false result leaves the grid's movement in place unless the
// connected-project check cancelled it, so callers that end an edit also call resetEditState.
bool TPaletteEditArea::commitPaletteChange()
{
    if (!FProject)
        return false;
    TFrameContainer *container = FProject->getSelectedLayerFrameContainer(editedPlane());
    TFrame *frame = container ? container->getFrame(FProject->getActiveFrameIndex()) : nullptr;
    if (!frame)
        return false;
    // Three comparisons are needed because a preview may have reached the frame. If the user sets
    // a colour back before the timer runs again, the working palette equals the snapshot while the
    // frame still holds the previewed colour, and that must be stored too.
    if (rgbTablesEqual(*FCurrentPalette->rgbTable(), FUndoPalette) && rgbTablesEqual(*frame->getRgbTablePtr(), FUndoPalette)
        && rgbTablesEqual(*frame->getBackupRgbTablePtr(), FUndoBackupPalette))
        return false;
    if (!checkConnectedProjects())
        return false;
    // Mode and map are read before the store, which sets the drag mode anew and reloads the grid.
    const TColorTransportMode mode = FGrid->getTransportMode();
    const bool movePixels = autoApplyColorMovementsToPixels && FGrid->isMovementActive() && mode != ctmCopy
                            && mode != ctmFloating;
    // A copy rather than a reference into the grid, since the pointer to it is used throughout the
    // store.
    const TIntArray8 moveMap = FGrid->overallMoveMap();
    return storePaletteChange(movePixels ? &moveMap : nullptr);
}

// Puts the old palette back, records it together with the renumbered pixels as one combined
// operation, and then writes the new palette. pixelMap may be null, meaning that the pixels keep
// their indices. The new colours are taken from the working palette, so callers must have put them
// there first.
bool TPaletteEditArea::storePaletteChange(const TIntArray8 *pixelMap)
{
    if (!FProject)
        return false;
    TProject &project = *FProject;
    const TFrameContainerType plane = editedPlane();
    // The pixel mover renumbers colour indices; an alpha palette's entries move alone.
    if (plane != fctIndexedColor)
        pixelMap = nullptr;
    // Copied now because restoreUndoPalette overwrites the working palette with the snapshot.
    const TRGBTable8 kept = *FCurrentPalette->rgbTable();
    // Pixels that were renumbered already match the new palette: the old one must not stay as
    // the backup, or a later remap would move them a second time.
    const bool overrideBackup = pixelMap != nullptr
                                || (autoApplyColorMovementsToPixels && FGrid->isMovementActive()
                                    && FGrid->getTransportMode() != ctmFloating);
    // The undo record reads the palette from the frame, so a preview still in there would be
    // recorded as the old state.
    restoreUndoPalette();
    const QString layerId = activeLayerId();
    const int32_t frameIndex = project.getActiveFrameIndex();
    TOperationHistory *history = project.operationHistory();
    bool moved = false;
    {
        // The operation is closed here only if this call opened it. The guard closes it at the end
        // of the block, also when the pixel move fails.
        const bool opened = history && history->openCombinedOperation();
        const auto bracketEnd = qScopeGuard([history, opened] {
            if (opened)
                history->closeCombinedOperation();
        });
        // The pixels go first: if they cannot be renumbered, no palette record is made.
        moved = !pixelMap || movePixels(*pixelMap);
        if (moved && history)
            TOperationUtil::savePaletteOperation(project, layerId, frameIndex, false, plane);
    }
    if (!moved) {
        // The pixels stay as they were, so the palette must too: the edit is dropped whole.
        cancelEditOperations();
        // Binding again reloads the grid and the snapshot from the unchanged frame.
        loadDataFromProject(&project);
        return false;
    }
    project.setPlanePalette(layerId, frameIndex, plane, &kept, overrideBackup ? fpsOverrideBackup : fpsBackupCurrent,
                            true);
    applyDragMode();
    postPaletteUpdate(this, TUiUpdateElementsSet{ueColorPalettes});
    // Takes a fresh snapshot, so the next edit is compared with the palette just stored. The
    // restore above cleared the live-edit flag, so this does not record the same change twice.
    loadDataFromProject(&project);
    return true;
}

// Called from storePaletteChange, which has checked FProject and tried to open the combined
// operation that the mover writes its records to. Without a history the mover gets null.
bool TPaletteEditArea::movePixels(const TIntArray8 &pixelMap)
{
    TProject &project = *FProject;
    TOperationHistory *history = project.operationHistory();
    TPixelMover mover(&project.getLayerStack(), history ? history->combinedOperation() : nullptr);
    mover.setRepositionMap(pixelMap);
    bool moved = true;
    // In sync mode the map is applied to the tile library instead of the active layer's frame.
    if (project.isTileMappingEnabled() && syncModeEnabled(project)) {
        if (allConnectedProjectsLoaded(project)) {
            moved = mover.applyMovementToTileLibrary(project);
            if (!moved)
                showNoMemory();
        } else {
            TMessageDlgRequest request;
            request.text = getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.connectedProjectsNotLoaded"));
            request.dlgType = mtError;
            dialogService().messageDlg(request);
        }
    } else {
        // A record that cannot be written says why itself.
        moved = mover.applyMovement(activeLayerId(), project.getActiveFrameIndex());
    }
    project.backupActiveFrameData();
    return moved;
}

void TPaletteEditArea::cancelEditOperations()
{
    FQuickActionPending = qpaNone;
    applyDragMode();
    // Must precede resetEditState, which fills the grid from the working palette; the other way
    // round the grid would keep showing the dropped colours.
    restoreUndoPalette();
    resetEditState();
    notifyPreview();
}

// Clears what an edit leaves on the grid, whether it was stored or dropped. The colours shown come
// from the working palette, so that must already hold the final result. The usage counts are
// dropped too, because the pixels may have been renumbered.
void TPaletteEditArea::resetEditState()
{
    applyDragMode();
    FBitmapStatistics->reset();
    FGrid->setPaletteColors(FCurrentPalette->rgbTable());
    FGrid->resetOverlayPalette();
    // The selection is shifted while the grid still knows the movement; after resetMovement the
    // distance would be lost and the selection would stay at the old slots.
    FGrid->applyMovementToSelection();
    FGrid->resetMovement();
    FColorDragMode = cdmSelect;
}

void TPaletteEditArea::actionFinalizePendingCEOperations()
{
    // A movement or overlay exists just in the grid until it is rendered. The commit compares and
    // stores the working palette, so the rendered colours are copied there first.
    FCurrentPalette->setPalette(FGrid->renderPalette().rgbTable());
    commitPaletteChange();
    resetEditState();
}

bool TPaletteEditArea::isEditPending() const
{
    return FGrid->isMovementActive() || FGrid->overlayPalette() != nullptr;
}

void TPaletteEditArea::cancelPendingOperations()
{
    // The mode is tested as well because the grid can be in ctmFloating with neither a movement
    // nor an overlay left, and the cancel then brings back the checked drag action.
    if (isEditPending() || FGrid->getTransportMode() == ctmFloating)
        cancelEditOperations();
}

// A movement or overlay has to be rendered from the grid first. Other changes, such as a typed
// colour, are already in the working palette and are committed as they stand.
void TPaletteEditArea::finalizePendingOperations()
{
    if (!FProject)
        return;
    if (isEditPending()) {
        actionFinalizePendingCEOperations();
        return;
    }
    commitPaletteChange();
    applyDragMode();
    resetEditState();
}

// --- edit page mouse input

void TPaletteEditArea::mouseDownLeft(int32_t slot, const TShiftState &shift)
{
    slot = std::clamp(slot, 0, 255);
    FColorDragMode = cdmSelect;
    FDragStartColor = slot;
    auto startDrag = [this] {
        FColorDragMode = cdmDrag;
        // A pending movement may be picked up a second time, so the drag continues from the
        // distance already reached instead of from 0.
        FDragStartMovement = FGrid->getMovement();
    };
    if (FGrid->isMovementActive() || FGrid->getTransportMode() == ctmFloating) {
        if (FGrid->inSelection(slot)) {
            startDrag();
            return;
        }
        // A press outside the pending selection stores the edit and then goes on below as an
        // ordinary press on that slot.
        actionFinalizePendingCEOperations();
    }
    const TColorSelectionMode mode = FGrid->getSelectionMode();
    if (mode == csmFloating || mode == csmRectangle) {
        if (FGrid->inSelection(slot))
            startDrag();
        else
            FGrid->selectRange(slot, slot);
    } else if (shift.contains(ssShift) || shift.contains(ssCtrl)) {
        // With Shift or Ctrl a press on a selected slot asks for deselecting, and on another slot
        // for selecting. No drag begins until the mouse moves.
        FGrid->selectSingle(shift, !FGrid->inSelection(slot), slot);
    } else {
        // A press on a selected slot keeps the whole selection, so that several colours can be
        // dragged together; a press elsewhere replaces it.
        if (!FGrid->inSelection(slot)) {
            FGrid->clearSelection();
            FGrid->selectSingle(TShiftState{}, true, slot);
        }
        startDrag();
    }
}

void TPaletteEditArea::mouseMoveLeft(int32_t clampedSlot, int32_t unclampedSlot)
{
    const TColorSelectionMode mode = FGrid->getSelectionMode();
    if (FColorDragMode == cdmSelect) {
        if (mode == csmFloating || mode == csmRectangle) {
            FGrid->selectRange(FDragStartColor, std::clamp(clampedSlot, 0, 255));
        } else {
            // Outside the two range modes a move cannot extend a range, so it turns the press into
            // a drag.
            FColorDragMode = cdmDrag;
            FDragStartMovement = FGrid->getMovement();
        }
    }
    if (FColorDragMode == cdmDrag) {
        FGrid->setCompactWhenMoving(mode == csmSingle);
        // The pointer's distance from the pressed slot is added to the earlier movement: pressed
        // at slot 20 with a movement of 5 and now at slot 23, the result is 23 + 5 - 20 = 8. The
        // slot is not clamped, so dragging past the edge of the palette still counts.
        FGrid->setMovement(unclampedSlot + FDragStartMovement - FDragStartColor);
        notifyPreview();
    }
    // Keeps the working palette equal to what the grid shows, which is what the preview timer
    // writes into the frame.
    FCurrentPalette->setPalette(FGrid->renderPalette().rgbTable());
}

// Takes slots out of a single-colour selection as the pointer passes over them. The slot may lie
// outside the palette, hence the range test.
void TPaletteEditArea::mouseMoveMiddle(int32_t slot)
{
    if (FGrid->getSelectionMode() == csmSingle && FColorDragMode != cdmDrag && slot >= 0 && slot <= 255)
        FGrid->selectSingle(TShiftState{}, false, slot);
}

void TPaletteEditArea::mouseUp()
{
    const bool dragged = FColorDragMode == cdmDrag;
    FColorDragMode = cdmSelect;
    // A press without movement stores nothing, and a pasted overlay stays afloat after the drag so
    // that it can be moved again.
    if (dragged && autoCommitMovement && FGrid->isMovementActive() && FGrid->getTransportMode() != ctmFloating)
        actionFinalizePendingCEOperations();
}

// --- selection commands

void TPaletteEditArea::selectionModeChanged(TColorSelectionMode mode)
{
    // A pending movement or overlay belongs to the present selection, so it is dropped before the
    // mode changes.
    cancelPendingOperations();
    FGrid->setSelectionMode(mode);
}

void TPaletteEditArea::selectAll()
{
    FGrid->selectAll();
}

void TPaletteEditArea::selectNone()
{
    cancelPendingOperations();
    FGrid->clearSelection();
}

void TPaletteEditArea::invertSelection()
{
    FGrid->invertSelection();
}

void TPaletteEditArea::selectColor(int32_t index, bool select)
{
    if (index < 0 || index > 255)
        return;
    cancelPendingOperations();
    TBoolArray8 selection = FGrid->getBooleanSelection();
    selection[size_t(index)] = select;
    FGrid->setBooleanSelection(selection);
}

// --- operations

bool TPaletteEditArea::storeMappedChange(const TIntArray8 &map)
{
    // Checked before anything is stored: a pixel move refused half-way would leave the stored
    // palette and the pixels disagreeing.
    if (!checkConnectedProjects())
        return false;
    // The caller has already rearranged the working palette. The map tells where the entries went
    // and is passed on just when the pixels are to follow; otherwise they keep their indices and
    // change colour.
    return storePaletteChange(autoApplyColorMovementsToPixels ? &map : nullptr);
}

bool TPaletteEditArea::flipColors()
{
    if (!FProject || FGrid->isMovementActive() || FGrid->firstSelected() < 0)
        return false;
    TIntArray8 map;
    // A floating selection is flipped as one run from first to last; other selections go through
    // the mask in rows of 16. Both return the map of the entries' moves.
    if (FGrid->getSelectionMode() == csmFloating)
        map = FCurrentPalette->flip(FGrid->firstSelected(), FGrid->lastSelected());
    else
        map = FCurrentPalette->flipHorizontal(FGrid->getBooleanSelection(), 16);
    return storeMappedChange(map);
}

bool TPaletteEditArea::grayColors()
{
    if (!FProject || !FGrid->isSelectionActive())
        return false;
    // Colours change in place here and no entry moves, so the ordinary commit is enough and no map
    // is needed. Inverting and blackening work the same way.
    FCurrentPalette->gray(FGrid->getBooleanSelection());
    return commitPaletteChange();
}

bool TPaletteEditArea::invertColors()
{
    if (!FProject || !FGrid->isSelectionActive())
        return false;
    FCurrentPalette->Invert(FGrid->getBooleanSelection());
    return commitPaletteChange();
}

bool TPaletteEditArea::blackenColors()
{
    if (!FProject || !FGrid->isSelectionActive())
        return false;
    FCurrentPalette->fillRgb(FGrid->getBooleanSelection(), 0, 0, 0);
    return commitPaletteChange();
}

bool TPaletteEditArea::rampSelection(bool hsl)
{
    if (!FProject || FGrid->isMovementActive() || FGrid->firstSelected() < 0)
        return false;
    auto rampRange = [this, hsl](int32_t index, int32_t length) {
        if (hsl)
            FCurrentPalette->RampHSL(index, length, 1);
        else
            FCurrentPalette->ramp(index, length, 1);
    };
    const TColorSelectionMode mode = FGrid->getSelectionMode();
    const bool consecutive = FGrid->isConsecutiveRangeSelected();
    const int32_t first = FGrid->firstSelected();
    const int32_t last = FGrid->lastSelected();
    // A run without gaps is ramped from end to end, so slots 8 to 15 give a length of 15 - 8 + 1 =
    // 8. It is tested before the single mode, where neighbouring keys would form pairs with
    // nothing between them to fill.
    if (mode == csmFloating || consecutive) {
        rampRange(first, last - first + 1);
    } else if (mode == csmSingle) {
        // The selected entries are key colours; the runs between two of them are filled.
        int32_t previous = first;
        // Both keys belong to their run: with 10, 14 and 20 selected the calls are (10, 5) and
        // (14, 7), and entry 14 ends the first run and starts the second.
        for (int32_t i = first + 1; i <= last; ++i) {
            if (!FGrid->inSelection(i))
                continue;
            rampRange(previous, i - previous + 1);
            previous = i;
        }
    } else if (hsl) {
        FCurrentPalette->RampHSL(FGrid->getBooleanSelection());
    } else {
        FCurrentPalette->ramp(FGrid->getBooleanSelection());
    }
    return commitPaletteChange();
}

// Computes the new order as a map, applies it to the working palette and stores it with the same
// map for the pixels. An unknown kind returns false before anything is touched.
bool TPaletteEditArea::sortSelection(int32_t kind)
{
    if (!FProject || FGrid->isMovementActive())
        return false;
    std::unique_ptr<TColorSorter> sorter;
    switch (kind) {
    case 0:
        sorter = std::make_unique<TColorSorterByBrightness>();
        break;
    case 1:
        sorter = std::make_unique<TColorSorterByHue>();
        break;
    case 2:
        sorter = std::make_unique<TColorSorterBySaturation>();
        break;
    case 3:
        sorter = std::make_unique<TColorSorterByColor>();
        break;
    case 4:
        // This order depends on how often the colours are used, so the counts must be current
        // before the sorter gets them.
        updateStatistics();
        sorter = std::make_unique<TColorSorterByPopularity>(FBitmapStatistics.get());
        break;
    case 5:
        sorter = std::make_unique<TColorSorterByAppearance>(FProject->getSelectedFramePlane());
        break;
    default:
        return false;
    }
    TBoolArray8 selection = FGrid->getBooleanSelection();
    const int32_t transparent = layerTransparentColor();
    // The transparent entry is taken out of the sort, since the layer refers to it by index and
    // another colour in that slot would become the transparent one.
    if (transparent >= 0 && transparent <= 255)
        selection[size_t(transparent)] = false;
    sorter->applySelection(selection);
    const TIntArray8 swapMap = sorter->sort(*FCurrentPalette);
    if (!checkConnectedProjects())
        return false;
    FCurrentPalette->applySwapMap(swapMap);
    if (!storePaletteChange(autoApplyColorMovementsToPixels ? &swapMap : nullptr))
        return false;
    // The counts are renumbered with the same map, which avoids counting the project's pixels
    // again.
    FBitmapStatistics->applySwap(swapMap);
    return true;
}

// Counting is done once and reused while upToDate is set.
void TPaletteEditArea::updateStatistics()
{
    if (FBitmapStatistics->upToDate || !FProject)
        return;
    FBitmapStatistics->reset();
    FBitmapStatistics->upToDate = true;
    FBitmapStatistics->update(FProject);
}

void TPaletteEditArea::showUnusedColors(bool show)
{
    if (show) {
        updateStatistics();
        FGrid->setMarks(FBitmapStatistics->unusedColors());
    } else {
        FGrid->removeMarks();
    }
}

void TPaletteEditArea::selectUnusedColors()
{
    // Comes before the count, because cancelling a pending edit resets the statistics.
    selectionModeChanged(csmSingle);
    updateStatistics();
    FGrid->setBooleanSelection(FBitmapStatistics->unusedColors());
}

// --- the palette-selection text

QString TPaletteEditArea::getSelectionClipboardText() const
{
    return TClipboardUtils::paletteSelectionText(*FCurrentPalette->rgbTable(), FGrid->getBooleanSelection());
}

bool TPaletteEditArea::pastePaletteSelection(const QString &text)
{
    // The text is parsed into local values first, so a failure leaves the grid as it was.
    TRGBTable8 pasted{};
    TBoolArray8 selection{};
    if (!TClipboardUtils::parsePaletteSelection(text, *FCurrentPalette->rgbTable(), pasted, selection))
        return false;
    auto overlay = std::make_unique<TColorTable>();
    overlay->setPalette(&pasted);
    FGrid->setTransportMode(ctmFloating);
    // The grid takes ownership of the overlay. Neither the working palette nor the project changes
    // yet: the colours wait until the edit is finalised, for instance by a press outside the
    // selection, or cancelled.
    FGrid->setOverlayPalette(std::move(overlay));
    FGrid->setBooleanSelection(selection);
    return true;
}

void TPaletteEditArea::copyColorsToClipboard() const
{
    if (FGrid->isMovementActive())
        return;
    TClipboardUtils::putText(getSelectionClipboardText());
}

bool TPaletteEditArea::pasteColorsFromClipboard()
{
    // Text that holds no palette colours pastes nothing, without a word.
    return pastePaletteSelection(TClipboardUtils::clipboardText());
}

// --- contrast page

void TPaletteEditArea::setHsbcPreview(int32_t hue, int32_t saturation, int32_t brightness, int32_t contrast)
{
    TPaletteEditDisplay &grid = *FGrid;
    // The values replace the previous ones rather than adding to them, so moving a slider from 10
    // to 15 leaves a delta of 15, not 25.
    grid.hueDelta = hue;
    grid.saturationDelta = saturation;
    grid.brightnessDelta = brightness;
    grid.contrastDelta = contrast;
    grid.applyHsbc();
    FCurrentPalette->setPalette(grid.renderPalette().rgbTable());
    notifyPreview();
}

// With all four deltas back at 0 nothing is pending, even if a preview was shown before.
bool TPaletteEditArea::isHsbcPending() const
{
    return FGrid->hueDelta != 0 || FGrid->saturationDelta != 0 || FGrid->brightnessDelta != 0
           || FGrid->contrastDelta != 0;
}

void TPaletteEditArea::commitHsbc()
{
    // setHsbcPreview has already rendered the adjusted colours into the working palette, so they
    // can be committed directly.
    commitPaletteChange();
    FGrid->clearHSBC();
}

void TPaletteEditArea::cancelHsbc()
{
    FGrid->clearHSBC();
    // Brings the old colours back into the frame and the working palette, from which the grid is
    // then filled.
    restoreUndoPalette();
    FGrid->setPaletteColors(FCurrentPalette->rgbTable());
    notifyPreview();
}

// --- stencil page

void TPaletteEditArea::stencilPress(int32_t slot, bool add, int32_t tolerance)
{
    if (!FProject || !FProject->stencil() || slot < 0 || slot > 255)
        return;
    // Without its undo record (which says why) the stencil stays as it is until the next press.
    FStencilPressRefused = !TOperationUtil::savePixelSelectionData(*FProject, false, false);
    if (FStencilPressRefused)
        return;
    TStencil &stencil = *FProject->stencil();
    // Removing from an empty stencil would have no effect, so it is filled first and the colour is
    // then taken out of it.
    if (stencil.isEmpty() && !add)
        stencil.invert();
    // The press itself counts as the first step of the drag, so a click without movement still
    // changes the pressed colour.
    stencilMove(slot, add, tolerance);
}

// Also checks the refusal of the press, since mouse moves keep arriving after it and would
// otherwise change the stencil with no undo record.
void TPaletteEditArea::stencilMove(int32_t slot, bool add, int32_t tolerance)
{
    if (!FProject || !FProject->stencil() || slot < 0 || slot > 255 || FStencilPressRefused)
        return;
    const TFrame *frame = FProject->getSelectedFramePlane();
    if (!frame)
        return;
    FProject->stencil()->applyByTolerance(add, slot, *frame, tolerance);
}

void TPaletteEditArea::applyStencilToPixelSelection()
{
    if (!FProject)
        return;
    // The mask is updated before the event is posted, so listeners find the new selection.
    FProject->applyStencilToMask();
    postPaletteUpdate(this, TUiUpdateElementsSet{uePixelSelectionChanged});
}
