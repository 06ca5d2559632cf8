/*
 * Carries out the editing commands that change a project as a whole: flipping, rotating,
 * scrolling, adding and removing pixel lines and frames, and resizing the canvas. A command
 * typically checks its guards, ends the running tool, lets an operation change the pixels and
 * record them, appends that operation to the project's history and then refreshes backups and
 * display. Tools and tile maps are reached through two sets of function hooks that other code
 * registers; an empty hook switches its step off. Where a command can run out of memory it
 * prepares or records first, so that a failure does not leave a half-changed project.
 */
#include "commands/ProcessingUtil.h"
#include "commands/CommandEvents.h"
#include "commands/FrameFlipOperation.h"

#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/Notifications.h"
#include "core/TextTable.h"
#include "history/BitmapOperation.h"
#include "history/CanvasOperation.h"
#include "history/FrameModificationProcessing.h"
#include "history/FrameSequenceOperation.h"
#include "history/FrameStructureOperation.h"
#include "history/LayerOperation.h"
#include "history/MultiLayerOperation.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "history/PaletteOperation.h"
#include "image/ColorQuantization.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "project/CurrentProject.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/TransparentColorGuess.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/FrameRotateOperation.h"

namespace {

TProcessingToolHooks &toolHooks()
{
    // A function-local static is built on first use, so hooks can be registered during start-up
    // whatever the order of static initialisation.
    static TProcessingToolHooks hooks;
    return hooks;
}

TCommandTileMapHooks &tileMapHooks()
{
    static TCommandTileMapHooks hooks;
    return hooks;
}

using TLayerType = TProjectLayer::TLayerType;

const TUiUpdateElementsSet frameStructureChangeElements{ueActiveFramePixelDisplay, ueDimensions,
                                                        ueAnimationSettings,       uePixelSelectionChanged,
                                                        ueColorPalettes,           ueProjectAttributes,
                                                        ueTileLibrary};

// Commands documented to act on the program's current project fall back to the one they were
// given while none is current (start-up, tests, hidden projects).
TProject *commandProject(TProject *project)
{
    return currentProject ? currentProject : project;
}

void showErrorNotification(const char *key)
{
    // Without an event queue the message is dropped and the command still ends normally.
    if (!isAppEventQueueInitialized())
        return;
    appEventQueue().process(
        std::make_unique<TNotificationDisplayEvent>(nkError, getTextValue(QString::fromLatin1(key)), 5000));
}

void postUiUpdate(TUiUpdateElementsSet elements)
{
    if (isAppEventQueueInitialized())
        appEventQueue().enqueue(std::make_unique<TUiUpdateEvent>(elements));
}

void applyEventsOf(TProcessedOperation &operation)
{
    if (isAppEventQueueInitialized())
        operation.applyEvents(appEventQueue(), false);
}

void refreshCursor()
{
    TOperationUtil::refreshCursor(false);
}

bool isFloatingSelectionActive(const TProject &project)
{
    const TFloatingPixelDefinition *definition = project.floatingPixelDefinition();
    return definition && definition->isActive();
}

TToolIdentifier activeTool()
{
    // Without the hook the answer is tlUndefined, which isTransformationTool does not count, so
    // the frame commands then go through the normal cancelling.
    return toolHooks().activeTool ? toolHooks().activeTool() : tlUndefined;
}

// The selected, unlocked image layers (members of selected groups included) that the frame
// commands change.
QStringList modifiableLayerIds(const TProject &project)
{
    // Visibility is not asked for, so hidden layers that are selected and unlocked are changed as
    // well; the guard ensureSelectedLayersCanBeModifiedOrComplain does count visible layers only.
    return project.getLayerStack().getLayerIds(
        flsSelected, TProjectLayer::TLayerTypes{TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
        TProjectLayerStack::TFilterOptions{TProjectLayerStack::foNotLocked,
                                           TProjectLayerStack::foIncludeLayersOfSelectedGroups});
}

// Sets the tile engine's "modify tiles" update mode for its lifetime and puts the previous mode
// back on every way out.
class TTileUpdateModeScope {
public:
    explicit TTileUpdateModeScope(TProject &project) : FProject(project)
    {
        const TCommandTileMapHooks &hooks = tileMapHooks();
        // Both hooks must be there: a mode that was set but could not be put back would outlive
        // the command.
        if (project.isTileMappingEnabled() && hooks.beginModifyTiles && hooks.restoreUpdateMode) {
            FPreviousMode = hooks.beginModifyTiles(project);
            FActive = true;
        }
    }
    ~TTileUpdateModeScope() { restore(); }
    TTileUpdateModeScope(const TTileUpdateModeScope &) = delete;
    TTileUpdateModeScope &operator=(const TTileUpdateModeScope &) = delete;

    // Can be called before the scope ends, as modifyPixelLine does. Clearing FActive makes the
    // later call from the destructor do nothing.
    void restore()
    {
        if (!FActive)
            return;
        FActive = false;
        tileMapHooks().restoreUpdateMode(FProject, FPreviousMode);
    }

private:
    TProject &FProject;
    int32_t FPreviousMode = 0;
    bool FActive = false;
};

// The frame commands leave a running transformation tool alone; otherwise they end the running
// tool action first and close the bracket that ending it may have opened.
class TFrameCommandToolBracket {
public:
    explicit TFrameCommandToolBracket(TProject *project) : FProject(project)
    {
        // The decision is taken once, before cancelling can switch the tool, and the destructor
        // follows the same decision.
        FActive = !TProcessingUtil::isTransformationTool(activeTool());
        // Passing true lets the anchoring of floating pixels open a combined operation. It stays
        // open until the destructor, so the record that the command appends in between belongs to
        // the same undo step. The bracket therefore has to be created before the command's
        // operation.
        if (FActive)
            TProcessingUtil::cancelAnyTooling(FProject, true, false, false);
    }
    ~TFrameCommandToolBracket()
    {
        if (FActive && FProject && FProject->operationHistory())
            FProject->operationHistory()->closeCombinedOperation();
    }
    TFrameCommandToolBracket(const TFrameCommandToolBracket &) = delete;
    TFrameCommandToolBracket &operator=(const TFrameCommandToolBracket &) = delete;

private:
    TProject *FProject;
    bool FActive = false;
};

// A palette of at most 256 colours over every frame of the colour planes, sorted.
TRGBTable8 sortedCommonPalette(const std::vector<TFrameContainer *> &colorPlanes, int32_t frameCount)
{
    TRGBTable8 palette{};
    // Frame numbers start at 1, so 1 to frameCount covers the whole animation of each plane.
    calculateCommonPalette(colorPlanes, 1, frameCount, 256, &palette);
    TColorTable table;
    table.setPalette(&palette);
    table.sort();
    // The table is returned by value, since the TColorTable that holds it ends with this function.
    return *table.rgbTable();
}

// Every frame of the colour plane takes the palette, its pixels follow to the nearest colour,
// the transparent index staying put.
void applyPlanePalette(TFrameContainer &colorPlane, const TRGBTable8 &palette, int32_t transparentColor)
{
    // The palette is set first with the current one kept as backup: remapColors needs the old
    // colours to find the nearest new one for each index.
    colorPlane.setPalette(-1, &palette, fpsBackupCurrent);
    colorPlane.remapColors(transparentColor);
}

} // namespace

void registerProcessingToolHooks(TProcessingToolHooks hooks)
{
    // The whole set is replaced, so a hook left empty in a later registration is switched off even
    // if an earlier one had filled it.
    toolHooks() = std::move(hooks);
}

void registerCommandTileMapHooks(TCommandTileMapHooks hooks)
{
    tileMapHooks() = std::move(hooks);
}

const TCommandTileMapHooks &commandTileMapHooks()
{
    return tileMapHooks();
}

void registerProcessingUtilWithOperationUtil()
{
    // The history code receives these as callbacks, so it can end a tool or refresh the cursor
    // without knowing the tools itself.
    TOperationUtil::registerCancelAnyTooling(
        [](TProject &project, bool startCombinedOperation, bool resetToDefaultTool, bool keepFloatingSelection) {
            TProcessingUtil::cancelAnyTooling(&project, startCombinedOperation, resetToDefaultTool,
                                              keepFloatingSelection);
        });
    // Undo, redo and the frame commands change what lies under a resting cursor: the tool
    // overlays and the brush preview follow at once, not at the next mouse move.
    TOperationUtil::registerCursorRefresh([](bool allowMidOperation) {
        if (IDrawingFramework *framework = getDrawingFramework())
            framework->cursorRefresh(allowMidOperation);
    });
}

// --- tooling ---------------------------------------------------------------------------------------

bool TProcessingUtil::isTransformationTool(TToolIdentifier toolId)
{
    // The answer has two uses: TFrameCommandToolBracket leaves such a tool running, while
    // cancelAnyTooling replaces it with the painting tool.
    switch (toolId) {
    case tlRotateBrush:
    case tlSkewBrush:
    case tlFourPointBrushTransformation:
    case tlFourPointPixelTransformation:
    case tlRotatePixels:
    case tlScalePixels:
    case tlSkewPixels:
        return true;
    default:
        return false;
    }
}

void TProcessingUtil::cancelAnyTooling(TProject *project, bool startCombinedOperation, bool resetToDefaultTool,
                                       bool keepFloatingSelection)
{
    TProcessingToolHooks &hooks = toolHooks();
    // Read before the tool is stopped, because stopping it may change which tool is active.
    const TToolIdentifier toolBefore = activeTool();
    if (hooks.stopActiveTool)
        hooks.stopActiveTool();
    // A transformation tool is replaced even when resetToDefaultTool is false; other tools stay
    // chosen and just lose their running action.
    if ((resetToDefaultTool || isTransformationTool(toolBefore)) && hooks.setActiveTool)
        hooks.setActiveTool(tlPaintContinuous);
    // Anchoring comes last, after the tool has let go of the floating pixels. The final false
    // drops the selection, whereas finishAnyTooling may keep it.
    if (project && !keepFloatingSelection)
        TFloatingSelectionUtils::fixate(*project, startCombinedOperation, false);
}

bool TProcessingUtil::finishAnyTooling(TProject *project, bool startCombinedOperation)
{
    // A refused finish (no memory for the result) leaves the tool holding the lifted pixels: put
    // down here, they would land untransformed under the running transformation.
    if (toolHooks().finishActiveTool && !toolHooks().finishActiveTool())
        return false;
    // Without a project there is nothing to anchor, and finishing the tool alone counts as
    // success.
    if (!project)
        return true;
    // A pasted block leaves no selection behind; a lifted one keeps its shape selected.
    const TFloatingPixelDefinition *definition = project->floatingPixelDefinition();
    // When no floating definition exists the value is true; just a definition created by pasting
    // turns it to false.
    const bool keepAsSelection = !(definition && definition->createdByPaste());
    TFloatingSelectionUtils::fixate(*project, startCombinedOperation, keepAsSelection);
    return true;
}

// --- guards ----------------------------------------------------------------------------------------

bool TProcessingUtil::ensureSelectionForPatternDrawingOrComplain(TProject *project)
{
    // True means that the command may go on. That includes the case without a project and the case
    // where pattern drawing is off, so callers have to check for a project themselves.
    TProject *target = commandProject(project);
    if (!target || !isPatternDrawingEnabled(*target))
        return true;
    // Floating pixels count as a selection here, even when no pixel selection is enabled.
    if (target->isPixelSelectionEnabled() || isFloatingSelectionActive(*target))
        return true;
    showCommandError("STRING_CONST.patternDrawing.error.needSelectionForFunction");
    return false;
}

bool TProcessingUtil::ensureSelectedLayersCanBeModifiedOrComplain(TProject *project)
{
    TProject *target = commandProject(project);
    if (!target)
        return false;
    // Floating pixels can be changed whatever the state of the selected layers, so the layer test
    // is skipped for them.
    if (isFloatingSelectionActive(*target))
        return true;
    const int32_t count = target->getLayerStack().getLayerCount(
        flsSelected, TProjectLayer::TLayerTypes{TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
        TProjectLayerStack::TFilterOptions{TProjectLayerStack::foNotLocked, TProjectLayerStack::foVisible,
                                           TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    // One selected layer that is unlocked and visible is enough; locked or hidden ones beside it
    // do not make the command fail.
    if (count > 0)
        return true;
    showErrorNotification("STRING_CONST.layerModification.error.allLayersLockedOrInvisible");
    return false;
}

bool TProcessingUtil::denyFunctionAndComplainIfPatternDrawingEnabled(TProject *project)
{
    // Despite the name, true means that the function may run, and false that it was refused with a
    // message.
    TProject *target = commandProject(project);
    if (!target || !isPatternDrawingEnabled(*target))
        return true;
    showCommandError("STRING_CONST.patternDrawing.error.functionCurrentlyNotSupported");
    return false;
}

// --- canvas rotation and flip ----------------------------------------------------------------------

namespace {

// Turns or mirrors the whole canvas as one recorded step; refused while connected map projects
// use the tile maps, which would no longer fit.
template <typename TOperation, typename TMode>
void changeCanvasGeometry(TProject *project, TMode mode, const char *connectedProjectsErrorKey)
{
    TProject *target = commandProject(project);
    if (!target)
        return;
    // Without the hook, or with tile mapping off, no connected project can hold the command back.
    if (target->isTileMappingEnabled() && tileMapHooks().connectedProjectsInUse &&
        tileMapHooks().connectedProjectsInUse(*target)) {
        showCommandError(connectedProjectsErrorKey);
        return;
    }
    // This comes after the refusal above, so a refused command leaves the running tool and the
    // floating pixels untouched.
    TProcessingUtil::cancelAnyTooling(target, false, false, false);
    std::unique_ptr<TOperation> operation = TOperation::execute(target, mode);
    // An empty result means that nothing is to be recorded, so neither events nor history are
    // touched.
    if (!operation)
        return;
    // The events are applied first, because the next line gives the operation away.
    applyEventsOf(*operation);
    target->operationHistory()->append(std::move(operation));
}

} // namespace

// --- frame rotation and flip -----------------------------------------------------------------------

namespace {

// The floating selection is kept: the operation turns it rather than anchoring it.
template <typename TOperation, typename TMode>
void changeFrameGeometry(TProject *project, TMode mode)
{
    TProject *target = commandProject(project);
    if (!target || !target->operationHistory())
        return;
    // The first guard that fails ends the test, so the user sees one message at most.
    if (!TProcessingUtil::ensureSelectedLayersCanBeModifiedOrComplain(target) ||
        !TProcessingUtil::ensureSelectionForPatternDrawingOrComplain(target))
        return;
    // The tool is reset to the painting tool, while the last argument keeps the floating pixels
    // from being anchored.
    TProcessingUtil::cancelAnyTooling(target, false, true, true);
    std::unique_ptr<TOperation> operation = TOperation::execute(*target, mode);
    if (!operation)
        return;
    applyEventsOf(*operation);
    target->operationHistory()->append(std::move(operation));
}

} // namespace

void TProcessingUtil::flipFrames(TProject *project, TFlipMode mode)
{
    changeFrameGeometry<TFrameFlipOperation>(project, mode);
}

void TProcessingUtil::rotateFrames(TProject *project, TRotationMode mode)
{
    changeFrameGeometry<TFrameRotateOperation>(project, mode);
}

void TProcessingUtil::flipCanvas(TProject *project, TFlipMode mode)
{
    changeCanvasGeometry<TCanvasFlipOperation>(
        project, mode, "STRING_CONST.tileMapping.error.canvasFlipNotAvailableWhenUsingConnectedProjects");
}

void TProcessingUtil::rotateCanvas(TProject *project, TRotationMode mode)
{
    changeCanvasGeometry<TCanvasRotateOperation>(
        project, mode, "STRING_CONST.tileMapping.error.canvasRotationNotAvailableWhenUsingConnectedProjects");
}

// --- scrolling -------------------------------------------------------------------------------------

void TProcessingUtil::scrollFrames(TProject &project, const std::vector<int32_t> &frameIndexes,
                                   TFramePlanes::TScrollMode mode)
{
    // The whole canvas is scrolled unless a pixel selection narrows the area to its own rectangle.
    TRectangle area = project.getSizeAsRectangle(false);
    if (project.isPixelSelectionEnabled()) {
        const TBooleanMap *map = project.pixelSelection()->map();
        // A selection of another shape is refused, because the scroll operation takes a single
        // rectangle.
        if (!map || !map->isRectangle()) {
            showErrorNotification("STRING_CONST.frameScrolling.error.invalidSelection");
            return;
        }
        area = map->getMinArea();
        if (area.isEmpty()) {
            showErrorNotification("STRING_CONST.frameScrolling.error.invalidSelection");
            return;
        }
    }
    {
        // The surrounding block ends the tile update mode before the active frame is backed up
        // below.
        TTileUpdateModeScope updateMode(project);
        std::unique_ptr<TFrameScrollOperation> operation =
            TFrameScrollOperation::execute(&project, modifiableLayerIds(project), frameIndexes, mode, area);
        if (!operation)
            return;
        // append takes ownership, so this plain pointer is how the operation is reached afterwards
        // for its events.
        TFrameScrollOperation *scrolled = operation.get();
        project.operationHistory()->append(std::move(operation));
        applyEventsOf(*scrolled);
    }
    project.backupActiveFrameData();
    if (TProject *current = commandProject(&project))
        current->setUnsavedChanges(true);
}

// --- pixel rows and columns ------------------------------------------------------------------------

void TProcessingUtil::modifyPixelColumn(TProject &project, int32_t x, bool insert, int32_t defaultBackgroundColor)
{
    // Rows and columns share one routine; the third argument says which of the two position refers
    // to.
    modifyPixelLine(project, x, true, insert, defaultBackgroundColor);
}

void TProcessingUtil::modifyPixelRow(TProject &project, int32_t y, bool insert, int32_t defaultBackgroundColor)
{
    modifyPixelLine(project, y, false, insert, defaultBackgroundColor);
}

void TProcessingUtil::modifyPixelLine(TProject &project, int32_t position, bool column, bool insert,
                                      int32_t defaultBackgroundColor)
{
    const int32_t width = project.getWidth(false);
    const int32_t height = project.getHeight(false);
    // A line can be inserted before an existing one but not behind the last: with a width of 32,
    // columns 0 to 31 are accepted and 32 is ignored.
    if (position < 0 || position >= (column ? width : height))
        return;
    const QStringList layerIds = modifiableLayerIds(project);
    if (layerIds.isEmpty())
        return;
    TProjectLayerStack &stack = project.getLayerStack();
    // In sync mode the tiles are brought up to date from the changed canvas, and the record comes
    // from that update. The frame-by-frame record is then not created, and operation stays null
    // throughout.
    const bool syncMode =
        project.isTileMappingEnabled() && tileMapHooks().syncModeEnabled && tileMapHooks().syncModeEnabled(project);
    TTileUpdateModeScope updateMode(project);

    std::unique_ptr<TMultiFrameOperation> operation;
    if (!syncMode)
        operation = std::make_unique<TMultiFrameOperation>(project.operationHistory(), QString(), mfotModification,
                                                           false);
    // Everything behind the line shifts, so the area reaches to the far edge: column 10 of a
    // canvas 32 wide gives left 10 and width 22.
    const TRectangle area = column ? TRectangle::fromValues(position, 0, width - position, height)
                                   : TRectangle::fromValues(0, position, width, height - position);
    const TRectangle projectArea = project.getSizeAsRectangle(false);
    const TPlaneTypeSet editablePlanes = stack.getEditablePlanes();
    // The transparent colour of a layer is used as fill only if the active layer has one too;
    // otherwise the new pixels take defaultBackgroundColor.
    const bool activeLayerHasTransparency = stack.getActiveLayer() && stack.getActiveLayer()->transparentColor() >= 0;

    std::vector<int32_t> frames;
    // Selected frame numbers outside the project are dropped, so that the loops below can use
    // frames without further checks.
    for (int32_t frame : project.timeLine()->getSelectedFrames())
        if (frame >= 1 && frame <= project.getFrameCount())
            frames.push_back(frame);

    // Whatever the loop did is recorded, also when it ends early.
    auto finish = [&]() {
        // The storage is closed before the operation moves to the history further down.
        if (operation)
            operation->endStorage();
        // The previous tile mode has to be back before the tiles are updated from the canvas; the
        // scope's destructor then finds nothing left to do.
        updateMode.restore();
        std::unique_ptr<TProcessedOperation> toAppend;
        if (syncMode) {
            try {
                if (tileMapHooks().updateFromCanvasChanges)
                    toAppend = tileMapHooks().updateFromCanvasChanges(project, area, layerIds, frames);
            } catch (const std::bad_alloc &) {
                // The tiles could not follow (said): the pixels show the tiles as before.
            }
            if (toAppend)
                applyEventsOf(*toAppend);
        } else {
            toAppend = std::move(operation);
        }
        project.operationHistory()->append(std::move(toAppend));
    };

    if (operation)
        operation->beginStorage();
    try {
        bool failed = false;
        for (const QString &layerId : layerIds) {
            TProjectLayer *layer = stack.getLayerById(layerId);
            if (!layer || !layer->hasFrames())
                continue;
            // A single image is one frame shared by every frame number: change it once.
            const bool singleImage = layer->framePlanes()->singleFrameInstance();
            const int32_t colorFill = activeLayerHasTransparency && layer->transparentColor() >= 0
                                          ? (layer->transparentColor() & 0xFF)
                                          : defaultBackgroundColor;
            for (int32_t frameIndex : frames) {
                // The backup has to be taken before the edit, since a failed record further down
                // copies the old pixels back from it.
                project.backupFrameData(layer, frameIndex);
                for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
                    if (!editablePlanes.contains(plane))
                        continue;
                    TFrame *frame = layer->framePlanes()->getFrame(plane, frameIndex);
                    if (!frame)
                        continue;
                    // In the alpha plane new pixels always get 0, whatever colour fills the index
                    // plane.
                    const int32_t fill = plane == fctAlpha ? 0 : colorFill;
                    if (column)
                        insert ? frame->insertColumn(position, fill) : frame->removeColumn(position, fill);
                    else
                        insert ? frame->insertRow(position, fill) : frame->removeRow(position, fill);
                }
                // The edit shifts complete lines, so pixels outside the pixel selection are put
                // back afterwards. The record is stored after this step and therefore sees the
                // final content of the frame.
                project.restoreNotInPixelSelection(layer, frameIndex, projectArea);
                if (operation && !operation->store(layerId, frameIndex, area, editablePlanes)) {
                    // The record could not be written (reported): the change is taken back from
                    // the backup frames, and nothing further is changed.
                    for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
                        TFrame *frame = layer->framePlanes()->getFrame(plane, frameIndex);
                        TFrame *backup = project.getPlaneBackupFrame(plane);
                        if (frame && backup && editablePlanes.contains(plane))
                            frame->assign(*backup);
                    }
                    // The flag carries the stop from the frame loop to the layer loop. Frames
                    // finished earlier keep their change and are recorded by finish.
                    failed = true;
                    break;
                }
                if (singleImage)
                    break;
            }
            if (failed)
                break;
        }
    } catch (...) {
        // Changes made before the exception are recorded first, so that they can still be undone.
        finish();
        throw;
    }
    finish();
    project.backupActiveFrameData(area);
    project.setUnsavedChanges(true);
}

// --- frames ----------------------------------------------------------------------------------------

void TProcessingUtil::insertFramesAfterActiveFrame(TProject &project, int32_t numberOfFrames, bool createCopies)
{
    TFrameCommandToolBracket bracket(commandProject(&project));
    auto operation = std::make_unique<TFrameInsertOperation>(project.operationHistory());
    // The new frames start right behind the active one: with frame 3 active the first of them is
    // number 4. On failure the operation is dropped without reaching the history.
    if (!operation->execute(project.getActiveFrameIndex() + 1, numberOfFrames, createCopies))
        return;
    project.operationHistory()->append(std::move(operation));
    project.setUnsavedChanges(true);
    project.backupActiveFrameData();
    postUiUpdate(frameStructureChangeElements);
    refreshCursor();
}

void TProcessingUtil::deleteSelectedFrames(TProject &project)
{
    const int32_t frameCount = project.getFrameCount();
    // A project keeps at least one frame, so with a single frame there is nothing to delete.
    if (frameCount <= 1)
        return;
    const TItemSelection &selection = project.timeLine()->selection();
    std::vector<int32_t> frames;
    for (int32_t index : selection.getSelectionIndexes(false))
        if (index >= 1 && index <= frameCount)
            frames.push_back(index);
    // A selection that covers all frames is ignored without a message. The test comes before the
    // fallback below, which adds one frame and cannot empty a project that has two or more.
    if (static_cast<int32_t>(frames.size()) >= frameCount)
        return;
    // Without a usable selection the active frame is deleted.
    if (frames.empty())
        frames.push_back(project.getActiveFrameIndex());

    TFrameCommandToolBracket bracket(commandProject(&project));
    auto operation = std::make_unique<TFrameDeleteOperation>(project.operationHistory());
    const QString error = operation->execute(frames);
    if (!error.isEmpty()) {
        // The failed operation is released before the dialog waits for the user.
        operation.reset();
        messageDlg(error, mtError, TMsgDlgButtons{mbOK});
        return;
    }
    project.operationHistory()->append(std::move(operation));
    project.setUnsavedChanges(true);
    project.backupActiveFrameData();
    postUiUpdate(frameStructureChangeElements);
    refreshCursor();
}

void TProcessingUtil::appendBrushAsFrameToActiveProject(TBitmapBrush &brush)
{
    TProject *project = currentProject;
    if (!project || !brush.framePlanes())
        return;
    TFrameCommandToolBracket bracket(project);
    TOperationHistory *history = project->operationHistory();
    // Both values are read before the insert, which changes the frame count and may move the
    // active frame.
    const int32_t frameCountBefore = project->getFrameCount();
    const int32_t activeFrame = project->getActiveFrameIndex();
    const int32_t brushFrames = brush.getFrameCount();

    auto insertOperation = std::make_unique<TFrameInsertOperation>(history);
    if (!insertOperation->execute(frameCountBefore + 1, brushFrames, false))
        return;
    // combined takes the operation over, and this pointer stays good as long as combined lives. It
    // is needed to undo the insert if a record fails.
    TFrameInsertOperation *inserted = insertOperation.get();
    auto combined = std::make_unique<TCombinedOperation>(history, QString());
    combined->addOperation(std::move(insertOperation));
    auto bitmapOperation = std::make_unique<TMultiBitmapOperation>(history, QString());
    bitmapOperation->beginStorage();

    TProjectLayerStack &stack = project->getLayerStack();
    TProjectLayer *layer = stack.getActiveLayer();
    TFramePlanes &brushPlanes = *brush.framePlanes();
    bool stored = true;
    // Without an active layer that has frames the loop is skipped; the new frames are still
    // inserted, without pixels from the brush.
    if (layer && layer->hasFrames()) {
        TFramePlanes &layerPlanes = *layer->framePlanes();
        // One working frame of the brush's size takes each brush frame in turn, so that remapping
        // its colours leaves the brush itself unchanged.
        TFramePlanes work(false);
        if (!work.setDimensions(brushPlanes.enabledPlaneTypes(), brushPlanes.width(), brushPlanes.height(), 1)) {
            showCommandError("STRING_CONST.000D");
            stored = false;
        }
        const TRectangle brushArea = brushPlanes.getSizeAsRectangle();
        TRectangle storeArea = brushArea;
        // Parts of the brush beyond the canvas are cut off: a 40 x 20 brush on a 32 x 32 canvas
        // stores and copies 32 x 20.
        storeArea.clip(project->getSizeAsRectangle(false));
        const int32_t transparent = brush.transparentColor();
        // The map of the brush's opaque pixels is made before any frame changes: a copy that
        // could not get it would leave the new frames blank.
        TBooleanMap opaque;
        if (stored && !storeArea.isEmpty() && !opaque.resize(storeArea.width, storeArea.height, false)) {
            showCommandError("STRING_CONST.000D");
            stored = false;
        }
        for (int32_t i = 1; stored && i <= brushFrames; ++i) {
            // With 5 frames before and a brush of 3, the targets are frames 6, 7 and 8.
            const int32_t target = frameCountBefore + i;
            brushPlanes.copyFrame(i, work, 1);
            TFrame *workColor = work.getFrame(fctIndexedColor, 1);
            TFrame *targetColor = layerPlanes.getFrame(fctIndexedColor, target);
            // With equal palettes the indices are copied as they are; otherwise they are first
            // matched to the colours of the target frame.
            if (workColor && targetColor &&
                !rgbTablesEqual(*workColor->getRgbTablePtr(), *targetColor->getRgbTablePtr())) {
                workColor->setPalette(targetColor->getRgbTablePtr(), fpsBackupCurrent);
                workColor->remapColors(transparent);
            }
            // Recorded before the pixels change, so that a record that cannot be written stops
            // the command with the project as it was.
            if (!storeArea.isEmpty() &&
                !bitmapOperation->store(layer->id(), target, storeArea, stack.enabledPlanes(), false)) {
                stored = false;
                break;
            }
            if (!storeArea.isEmpty()) {
                // The mask is built after the remapping, from the indices that will be copied. The
                // copy then leaves the target's own pixels wherever the brush is transparent.
                work.fillMask(1, storeArea, transparent, opaque);
                work.copyFrame(1, layerPlanes, target, storeArea, storeArea.getTopLeft(), opaque);
            }
        }
    }
    // The storage is closed on success and on failure alike, before the insert may be undone.
    bitmapOperation->endStorage();
    if (!stored) {
        // The frames written so far lie in the inserted run, which goes again.
        inserted->undo();
        return;
    }
    // This record follows the insert inside the combined operation, because it refers to frames
    // that exist only once the insert has run.
    combined->addOperation(std::move(bitmapOperation));
    history->append(std::move(combined));
    // The frame that was active before the command becomes active again, not one of the appended
    // frames.
    project->setActiveFrameIndex(activeFrame);
    project->setUnsavedChanges(true);
    project->backupActiveFrameData();
    postUiUpdate(frameStructureChangeElements);
    refreshCursor();
}

// --- canvas size -----------------------------------------------------------------------------------

bool TProcessingUtil::resize(TProject &project, int32_t width, int32_t height, TScaling::TResizeMode resizeMode,
                             TSampleMode sampleMode, bool dither, int32_t defaultFillColor, bool saveUndo,
                             bool *failureShown)
{
    // Cleared first, so that the caller can rely on it after every return: false with the flag set
    // means that the user has already been told.
    if (failureShown)
        *failureShown = false;
    project.releaseFixedBackground();
    // The tool is ended before the size is checked, so a refused size also leaves no tool action
    // running.
    cancelAnyTooling(&project, true, false, false);
    if (width <= 0 || height <= 0)
        return false;

    TPoint block(1, 1);
    if (project.isTileMappingEnabled() && tileMapHooks().tileSize) {
        block = tileMapHooks().tileSize(project);
        // At least 1, because width and height are divided by the block below.
        block.x = std::max(block.x, 1);
        block.y = std::max(block.y, 1);
    }
    TRectangle sourceArea;
    TPoint targetPosition;
    // Fills sourceArea and targetPosition, which say which part of the old canvas goes where in
    // the new one; the block sizes pass on the tile grid.
    TScaling::getAreas(project.getSizeAsRectangle(false), TPoint(width, height), resizeMode, sourceArea,
                       targetPosition, block.x, block.y);

    TProjectLayerStack &stack = project.getLayerStack();
    const int32_t frameCount = project.getFrameCount();
    const bool optimizing = resizeMode == TScaling::rsmResampleOptimize ||
                            resizeMode == TScaling::rsmResampleOptimizeSinglePalette;

    // Every layer's new planes exist, filled, before any layer is touched: running out of memory
    // half-way must not leave some layers at a size the stack does not know. So do the maps and
    // the spare frame of the new size.
    std::vector<std::unique_ptr<TFramePlanes>> newPlanes(static_cast<size_t>(stack.count()));
    auto modificationMap = std::make_unique<TBooleanMap>();
    std::unique_ptr<TFramePlanes> spareFrame;
    // Holds the final step of the tile map resize: it is prepared below, where failing is still
    // possible, and called once the layers have their new planes.
    std::function<void()> placeTileMaps;
    bool prepared = true;
    try {
        for (int32_t i = 0; prepared && i < stack.count(); ++i) {
            TProjectLayer *layer = stack.layerAt(i);
            if (!layer->hasFrames())
                continue;
            TFramePlanes &oldPlanes = *layer->framePlanes();
            auto planes = std::make_unique<TFramePlanes>(oldPlanes.singleFrameInstance());
            // One refused layer or failed allocation ends the preparation for all layers, since
            // the canvas has a single size.
            prepared = !stack.refuses(*layer) &&
                       planes->setDimensions(oldPlanes.enabledPlaneTypes(), width, height, frameCount);
            if (!prepared)
                break;
            if (project.isAlphaEnabled() && planes->contains(fctAlpha))
                planes->setAlphaBitDepth(project.projectSettings()->channels().alphaBits);
            // A negative value means that no colour is set, so the choice falls through: with
            // layer colour -1 and default 7 the fill is 7, and with both negative the layer is
            // asked for a guess.
            int32_t fill = layer->transparentColor();
            if (fill < 0)
                fill = defaultFillColor;
            if (fill < 0)
                fill = layer->guessTransparentColor(false);
            // The old planes are the source and the new ones the target, so the layer still shows
            // its old content if a later step fails.
            project.resizePlanes(oldPlanes, *planes, resizeMode, sampleMode, dither, uint8_t(fill & 0xFF),
                                 layer->transparentColor());
            newPlanes[static_cast<size_t>(i)] = std::move(planes);
        }
        prepared = prepared && modificationMap->resize(width, height, false);
        // The tile maps too, or they would keep a size the canvas no longer has.
        if (prepared && project.isTileMappingEnabled() && tileMapHooks().prepareResizeMaps) {
            // The maps count in tiles: a width of 130 with tiles 8 wide gives 16 columns, as
            // integer division drops the rest. An empty function in return means that the
            // preparation failed.
            placeTileMaps = tileMapHooks().prepareResizeMaps(project, width / block.x, height / block.y);
            prepared = bool(placeTileMaps);
        }
        // The spare frame is sized as the project's own resize does (its content is in the undo
        // record): cleared, with its colour tables.
        if (prepared && project.spareFrame()) {
            const TFramePlanes &spare = *project.spareFrame();
            spareFrame = std::make_unique<TFramePlanes>(spare.singleFrameInstance());
            prepared = spareFrame->setDimensions(spare.enabledPlaneTypes(), width, height, 1);
            for (const TFrameContainerType type : {fctIndexedColor, fctAlpha})
                if (prepared && spare.contains(type) && spare.getFrame(type, 1))
                    spareFrame->getFrame(type, 1)->setPalettes(*spare.getFrame(type, 1));
        }
    } catch (const std::exception &) {
        // Allocation failures from the containers and planes end up here too; what was prepared is
        // held by local owners and is freed on return.
        prepared = false;
    }
    if (!prepared) {
        // The caller says so, in its own words.
        project.backupActiveFrameData();
        return false;
    }

    TOperationHistory *history = project.operationHistory();

    // The optimising modes give the new frames new palettes. Those are computed and applied to
    // the new planes here, before any layer takes them: running out of memory half-way must not
    // leave some layers resized and others not.
    const bool singlePaletteAll =
        resizeMode == TScaling::rsmResampleOptimizeSinglePalette && stack.scanIfLayerColorPalettesEqual();
    // At most one of the two flags is set. The single-palette mode works on all layers together if
    // their palettes are equal now, and otherwise falls back to one palette for each layer.
    const bool palettePerLayer = resizeMode == TScaling::rsmResampleOptimize ||
                                 (resizeMode == TScaling::rsmResampleOptimizeSinglePalette && !singlePaletteAll);
    // -1 cannot serve as the marker, because it is itself a valid result meaning that there is no
    // transparent colour.
    constexpr int32_t keepTransparentColor = -2;
    std::vector<int32_t> newTransparentColors(static_cast<size_t>(stack.count()), keepTransparentColor);
    std::vector<std::unique_ptr<TLayerOperation>> settingsRecords(static_cast<size_t>(stack.count()));
    try {
        for (int32_t i = 0; i < stack.count(); ++i) {
            TProjectLayer *layer = stack.layerAt(i);
            const size_t n = static_cast<size_t>(i);
            if (!layer->hasFrames() || !newPlanes[n])
                continue;
            // A new guess is made only for a layer that had a transparent colour, and only where
            // no alpha channel carries the transparency.
            bool guessAnew = optimizing && layer->transparentColor() >= 0 && !project.isAlphaEnabled();
            if (guessAnew && saveUndo) {
                // Without its record the layer keeps its transparent colour (the failure was
                // reported).
                auto settings = std::make_unique<TLayerOperation>(history, QString(), layer, lotChangeSettings);
                // The settings are stored while the layer still has its old transparent colour.
                // The record waits in settingsRecords until the layers are really changed.
                guessAnew = settings->store();
                if (guessAnew)
                    settingsRecords[n] = std::move(settings);
            }
            // The guess looks at the new pixels: the resampling gave the frames new indices.
            if (guessAnew)
                newTransparentColors[n] = guessTransparentColorOf(*newPlanes[n]);
        }
        // Gives the index that remapping must leave in place: the new guess if there is one, else
        // the colour the layer has now.
        const auto transparentColorOf = [&](size_t n) {
            return newTransparentColors[n] != keepTransparentColor ? newTransparentColors[n]
                                                                    : stack.layerAt(int32_t(n))->transparentColor();
        };
        std::vector<TFrameContainer *> commonPlanes;
        for (size_t n = 0; n < newPlanes.size(); ++n) {
            TFrameContainer *colorPlane = newPlanes[n] ? newPlanes[n]->getPlane(fctIndexedColor) : nullptr;
            if (!colorPlane)
                continue;
            // Each colour plane gets a palette computed from its own frames alone.
            if (palettePerLayer)
                applyPlanePalette(*colorPlane, sortedCommonPalette({colorPlane}, frameCount), transparentColorOf(n));
            else if (singlePaletteAll)
                commonPlanes.push_back(colorPlane);
        }
        if (singlePaletteAll && !commonPlanes.empty()) {
            // The palette is computed over the planes of all layers together, which is why they
            // are collected first and remapped in a second loop.
            const TRGBTable8 palette = sortedCommonPalette(commonPlanes, frameCount);
            for (size_t n = 0; n < newPlanes.size(); ++n) {
                if (!newPlanes[n])
                    continue;
                if (TFrameContainer *colorPlane = newPlanes[n]->getPlane(fctIndexedColor))
                    applyPlanePalette(*colorPlane, palette, transparentColorOf(n));
                // The guess is repeated here because the shared palette has given the pixels new
                // indices.
                newTransparentColors[n] = guessTransparentColorOf(*newPlanes[n]);
            }
        }
    } catch (const std::exception &) {
        // The caller says so, in its own words.
        project.backupActiveFrameData();
        return false;
    }

    bool openedBracket = false;
    {
        // A bracket of our own is closed on every way out, before the active frame is backed up
        // below; after a rollback there is nothing left to close.
        const auto bracketEnd = qScopeGuard([&openedBracket, history] {
            if (openedBracket)
                history->closeCombinedOperation();
        });
        if (saveUndo) {
            // The result tells whether this call opened the combined operation; one that was
            // already open is used but not closed here.
            openedBracket = history->openCombinedOperation();
            auto operation = std::make_unique<TMultiLayerOperation>(history, QString(), -1, -1, mlotResize);
            // Stored while the layers still hold their old planes, since the record has to bring
            // those back.
            if (!operation->store()) {
                // Reported by the operation; without its undo data the resize does not happen.
                if (failureShown)
                    *failureShown = true;
                if (openedBracket)
                    history->rollbackCombinedOperation();
                project.backupActiveFrameData();
                return false;
            }
            history->append(std::move(operation));
        }

        TPixelSelection *selection = project.pixelSelection();
        if (resizeMode <= TScaling::rsmResampleOptimize)
            selection->scale(TPoint(width, height));
        else
            selection->cut(sourceArea, targetPosition, TPoint(width, height));
        // Swapping with the map sized earlier needs no allocation; the old map is freed with the
        // local one.
        project.modificationMap()->swapContents(*modificationMap);

        // Nothing below needs memory: the layers take their new planes, colours and records.
        for (int32_t i = 0; i < stack.count(); ++i) {
            TProjectLayer *layer = stack.layerAt(i);
            const size_t n = static_cast<size_t>(i);
            if (!layer->hasFrames() || !newPlanes[n])
                continue;
            // The settings record goes to the history before the layer's transparent colour
            // changes. It is null without saveUndo or when no new guess was made.
            if (settingsRecords[n])
                history->append(std::move(settingsRecords[n]));
            // Read before the planes are moved, because newPlanes[n] is null after the next line.
            const bool colorPlane = newPlanes[n]->getPlane(fctIndexedColor) != nullptr;
            layer->replaceFramePlanes(std::move(newPlanes[n]));
            if (newTransparentColors[n] != keepTransparentColor)
                layer->setTransparentColor(newTransparentColors[n]);
            // In the optimising modes all frames of a layer were just given the same palette, so
            // the answer is known; otherwise the layer's tables are compared.
            if ((palettePerLayer || singlePaletteAll) && colorPlane)
                layer->setIndexedColorTablesEqual(true);
            else
                layer->setIndexedColorTablesEqual(layer->scanIfIndexedColorTablesEqual());
        }
        // The stack learns the new size after its layers have taken their new planes, so the two
        // do not disagree once this step is done.
        stack.updateSizeInfo(width, height);
        // A spare frame of the old size would be swapped into a layer of the new size.
        if (TFramePlanes *spare = project.spareFrame(); spare && spareFrame)
            spare->swapContents(*spareFrame);

        // The layers may have received different palettes above, so the flag for the whole stack
        // is worked out again after they are all in place.
        stack.setLayerColorPalettesEqual(stack.scanIfLayerColorPalettesEqual());

        if (project.isTileMappingEnabled()) {
            // Carries out the tile map step prepared earlier; without the hook there is none and
            // the maps are left alone.
            if (placeTileMaps)
                placeTileMaps();
        } else {
            project.initializeStereoDrawing();
        }
        // The view is centred on the new canvas. Dividing by 2.0 keeps the half: a width of 33
        // gives 16.5.
        project.zoomCenter = TFloatPoint{width / 2.0, height / 2.0};
    }
    // The active frame is backed up last, when layers, tile maps and sizes agree and a combined
    // operation opened here is closed.
    project.backupActiveFrameData();
    return true;
}
