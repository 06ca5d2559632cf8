#include "commands/ProjectCommands.h"
#include "commands/CommandEvents.h"

#include <QScopeGuard>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "commands/LayerMerging.h"
#include "commands/ProcessingUtil.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/Notifications.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "history/PixelSelectionOperation.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/WaitingEdits.h"

namespace {
int32_t historyAnimationFrameLimit = 0;
} // namespace

void setHistoryAnimationFrameLimitForTests(int32_t frames)
{
    historyAnimationFrameLimit = frames;
}

namespace {

TProjectCommandHooks &hooks()
{
    static TProjectCommandHooks installed;
    return installed;
}

const TCommandTileMapHooks &tileMapHooks()
{
    return commandTileMapHooks();
}

using TLayerList = TProjectLayer::TLayerList;

const TUiUpdateElementsSet projectChangeElements{
    ueActiveFramePixelDisplay, ueForegroundColorSelector, ueBackgroundColorSelector, ueDimensions,
    ueAnimationSettings,       ueOpacitySelector,         ueQuickSigns,              uePixelSelectionChanged,
    ueLayers,                  uePlaneEditModeChanged,    ueColorPalettes,           ueProjectAttributes,
    ueBrushContainer,          ueTileLibrary};
const TUiUpdateElementsSet spareFrameSwapElements{ueActiveFramePixelDisplay, ueQuickSigns, ueColorPalettes};
const TUiUpdateElementsSet spareFrameCopyElements{ueQuickSigns};

// The window or service a command needs is not part of the program (yet).
void reportUnavailable()
{
    showCommandError("STRING_CONST.general.error.functionUnavailable");
}

bool isSyncModeEnabled(TProject &project)
{
    return tileMapHooks().syncModeEnabled && tileMapHooks().syncModeEnabled(project);
}

// Without the engine there are no connected projects to miss.
bool isAllConnectedProjectsLoaded(TProject &project, bool sendMissingProjectsErrorEvent)
{
    return !tileMapHooks().isAllConnectedProjectsLoaded ||
           tileMapHooks().isAllConnectedProjectsLoaded(project, sendMissingProjectsErrorEvent);
}

bool isConnectedProjectsInUse(TProject &project)
{
    return tileMapHooks().connectedProjectsInUse && tileMapHooks().connectedProjectsInUse(project);
}

// The visible picture layers of the source, frames first..last, into destination from frame
// firstDestFrame on.
bool mergeVisibleLayers(TProject &source, TProjectLayer &destination, int32_t firstFrame, int32_t lastFrame,
                        int32_t firstDestFrame, TLayerFlatteningOptions options)
{
    const TLayerList layers = source.getLayerStack().getLayers(
        flsVisible, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame}, {});
    TProjectLayerProcessing processing(source);
    return processing.mergeLayers(layers, &destination, firstFrame, lastFrame, firstDestFrame, options);
}

// Every frame of source (the merged temporary layer) into frame 1 of target, frame f at column
// (f - 1) mod columns and row (f - 1) div columns; clipped to the target.
void placeFrames(const TFramePlanes &source, TFramePlanes &target, TFrameContainerType plane, int32_t rows,
                 int32_t columns)
{
    TFrame *targetFrame = target.getFrame(plane, 1);
    if (!targetFrame)
        return;
    const int32_t width = source.width();
    const int32_t height = source.height();
    std::vector<uint8_t> line(size_t(std::max(width, 0)));
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            const TFrame *frame = source.getFrame(plane, r * columns + c + 1);
            if (!frame)
                continue;
            const int32_t left = c * width;
            const int32_t count = std::min(width, targetFrame->width() - left);
            if (count <= 0)
                continue;
            for (int32_t y = 0; y < height; ++y) {
                const int32_t targetY = r * height + y;
                if (targetY >= targetFrame->height())
                    break;
                frame->getPixels(0, y, line.data(), count);
                targetFrame->setPixels(left, targetY, line.data(), count);
            }
        }
}

} // namespace

void registerProjectCommandHooks(TProjectCommandHooks value)
{
    hooks() = std::move(value);
}

const TProjectCommandHooks &projectCommandHooks()
{
    return hooks();
}


void remapProjectColors(TProject *project, bool dither, const TGradient *gradient)
{
    if (!project)
        return;
    TProcessingUtil::cancelAnyTooling(project, false, false, false);
    if (!project->isTileMappingEnabled()) {
        if (!hooks().showFrameRangeDialog) {
            reportUnavailable();
            return;
        }
        TFrameRangeDialogRequest request;
        request.allowLayerSelectionChange = true;
        request.autoSelectRange = true;
        request.preferCurrentFrame = true;
        request.registryClassifier = QStringLiteral("remapColors");
        request.project = project;
        request.firstFrame = project->getActiveFrameIndex();
        request.lastFrame = project->getActiveFrameIndex();
        if (hooks().showFrameRangeDialog(request) == mrOk)
            project->remapColors(request.firstFrame, request.lastFrame, request.layerSelection, gradient, dither);
        return;
    }

    if (!isAllConnectedProjectsLoaded(*project, false)) {
        showCommandError("STRING_CONST.tileMapping.error.connectedProjectsNotLoaded");
        return;
    }
    const bool syncMode = isSyncModeEnabled(*project);
    if (!syncMode && isConnectedProjectsInUse(*project)) {
        showCommandError("STRING_CONST.tileMapping.error.syncModeRequired");
        return;
    }
    // The tiles have to follow the canvas; without the engine they cannot.
    if (!tileMapHooks().remapTileLibrary) {
        showCommandError("STRING_CONST.general.error.thisFunctionCantBeUsedWithTileMapping");
        return;
    }
    TOperationHistory *history = project->operationHistory();
    history->openCombinedOperation();
    const auto bracketEnd = qScopeGuard([history] { history->closeCombinedOperation(); });
    // Tiles that could not all be remapped leave the frames as they are too.
    if (tileMapHooks().remapTileLibrary(*project, gradient) && !syncMode)
        project->remapColors(1, project->getFrameCount(), flsAll, gradient, false);
}

void reduceProjectColors(TFrameLayerSelection layerSelection, int32_t firstFrame, int32_t lastFrame,
                         bool allowLayerSelectionChange, bool allowFrameRangeChange, bool allowIndividualPalettes)
{
    TProject *project = currentProject;
    if (!project)
        return;
    TProcessingUtil::cancelAnyTooling(project, false, false, false);
    if (project->isTileMappingEnabled()) {
        layerSelection = flsAll;
        allowLayerSelectionChange = false;
    }
    if (!hooks().showReduceColorsDialog) {
        reportUnavailable();
        return;
    }
    TReduceColorsDialogRequest request;
    request.layerSelection = layerSelection;
    request.allowLayerSelectionChange = allowLayerSelectionChange;
    request.allowFrameRangeChange = allowFrameRangeChange;
    request.allowIndividualPalettes = allowIndividualPalettes;
    request.firstFrame = firstFrame;
    request.lastFrame = lastFrame;
    if (hooks().showReduceColorsDialog(request) != mrOk)
        return;

    TProjectLayerStack &stack = project->getLayerStack();
    const bool palettesWereEqual = stack.isLayerColorPalettesEqual();
    project->reduceColors(request.layerSelection, request.firstFrame, request.lastFrame,
                          request.colorPaletteSelectionMode, request.dither, request.numColorsToReduceTo);
    stack.setLayerColorPalettesEqual(stack.scanIfLayerColorPalettesEqual());
    if (stack.isLayerColorPalettesEqual() && !palettesWereEqual)
        showNotification(getTextValue(QStringLiteral("STRING_CONST.hint.globalPaletteEnabled")), nkInfo, false,
                         QStringLiteral("globalPalEnabled"), QString(), 20000);
}

bool convertFramesToSpriteSheet()
{
    TProject *project = currentProject;
    if (!project)
        return false;
    const int32_t frameCount = project->getFrameCount();
    if (frameCount <= 1) {
        showCommandError("STRING_CONST.1004");
        return false;
    }
    if (!hooks().showAnimStripLayoutDialog) {
        reportUnavailable();
        return false;
    }
    TAnimStripLayoutDialogRequest request;
    request.frameCount = frameCount;
    if (hooks().showAnimStripLayoutDialog(request) != mrOk)
        return false;
    // A layout without a whole row of frames has nothing to place.
    const int32_t rows = request.frameRows;
    if (rows < 1 || rows > frameCount)
        return false;
    TProcessingUtil::cancelAnyTooling(project, false, false, false);
    const int32_t columns = frameCount / rows;

    if (!hooks().createNewProject) {
        showCommandError("STRING_CONST.general.error.cannotCreateProject");
        return false;
    }
    const int32_t width = project->getWidth();
    const int32_t height = project->getHeight();
    TProject *sheet = hooks().createNewProject(width * columns, height * rows, 1, project->isAlphaEnabled(), true);
    if (!sheet)
        return false;

    sheet->setFileName(TProject::generateUntitledProjectName());
    if (project->isAlphaEnabled()) {
        const int32_t alphaBits = project->projectSettings()->channels().alphaBits;
        if (sheet->isAlphaEnabled())
            sheet->setAlphaBitDepth(alphaBits);
        else
            sheet->enableAlpha(true, alphaBits);
    } else {
        sheet->setTransparentColorIndex(project->transparentColorIndex());
    }

    TProjectLayerProcessing processing(*project);
    std::unique_ptr<TProjectLayer> merged = processing.createTemporaryLayer(frameCount);
    if (!merged || !mergeVisibleLayers(*project, *merged, 1, frameCount, 1,
                                       {lfoUseOptimizedPalette, lfoFlattenEffects, lfoUseEffectsOfAllLayers}))
        return false;

    TProjectLayer *target = sheet->getLayerStack().getActiveLayerWithFrames();
    if (!target)
        return false;
    sheet->setColorPalette(target->id(), 1, merged->framePlanes()->getRootRGBTablePtr(), fpsOverrideBackup, true);
    for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
        if (merged->framePlanes()->contains(plane) && target->framePlanes()->contains(plane))
            placeFrames(*merged->framePlanes(), *target->framePlanes(), plane, rows, columns);
    merged.reset();

    sheet->setUnsavedChanges(true);
    sheet->backupActiveFrameData();
    if (hooks().switchProject)
        hooks().switchProject(sheet);
    return true;
}

void toggleAlphaChannel(TProject *project)
{
    if (!project)
        return;
    if (project->isTileMappingEnabled()) {
        if (!isAllConnectedProjectsLoaded(*project, true))
            return;
        if (!isSyncModeEnabled(*project)) {
            showCommandError("STRING_CONST.tileMapping.error.syncModeRequired");
            return;
        }
    }
    if (messageDlg(getTextValue(QStringLiteral("STRING_CONST.general.warning.functionErasesUndoHistory")),
                   mtWarning, TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    TProcessingUtil::cancelAnyTooling(project, false, false, false);
    if (project->isAlphaEnabled())
        project->disableAlpha();
    else if (!project->enableAlpha(true, project->projectSettings()->channels().alphaBits))
        showCommandError("STRING_CONST.000D");
    dispatchUiUpdate(projectChangeElements);
}

void swapWithSpareFrame(TProject *project)
{
    if (!project)
        return;
    TProjectLayer *layer = project->getLayerStack().getActiveLayer();
    if (!layer || !layer->hasFrames())
        return;
    if (layer->isEffectivelyLocked()) {
        showCommandError("STRING_CONST.layers.error.functionSkippedBecauseLayerIsLocked");
        return;
    }
    if (!project->createSpareFrame())
        return;
    // The last step decides below whether this swap takes the previous one back.
    settleWaitingEdits(project);

    const int32_t frameIndex = project->getActiveFrameIndex();
    TOperationHistory *history = project->operationHistory();
    if (history->getPosition() > 0) {
        const auto *previous = dynamic_cast<const TSimpleOperation *>(history->getOperation(history->getPosition()));
        if (previous && previous->operationType() == sotSpareFrameSwap && previous->lastFrame() == frameIndex &&
            previous->layerId() == layer->id()) {
            // Swapping the same frame back is the undo of the first swap.
            if (hooks().undo)
                hooks().undo(project);
            else
                TOperationUtil::executeStandardUndo(project);
            return;
        }
    }

    if (!project->isSpareFrameEnabled()) {
        showCommandError("STRING_CONST.0162");
        return;
    }
    TOperationUtil::saveSimpleOperation(*project, sotSpareFrameSwap, 0, frameIndex);
    project->swapFrameWithSpareFrame(layer, frameIndex);
    project->backupActiveFrameData();
    project->setUnsavedChanges(true);
    dispatchCommandEvent(TFrameModificationEvent::createForActiveFrame(project));
    dispatchUiUpdate(spareFrameSwapElements);
}

void copyToSpareFrame(TProject *project)
{
    if (!project)
        return;
    TProjectLayer *layer = project->getLayerStack().getActiveLayer();
    if (!layer || !layer->hasFrames())
        return;
    if (!project->copyFrameToSpareFrame(layer, project->getActiveFrameIndex())) {
        showCommandError("STRING_CONST.0162");
        return;
    }
    dispatchUiUpdate(spareFrameCopyElements);
}

TProject *createAnimationFromUndoHistory(TProject &source, bool *outOfMemory)
{
    if (outOfMemory)
        *outOfMemory = false;
    if (!hooks().createNewProject) {
        showCommandError("STRING_CONST.general.error.cannotCreateProject");
        return nullptr;
    }
    // The position to come back to includes an edit still waiting in a window.
    settleWaitingEdits(&source);
    TOperationHistory *history = source.operationHistory();
    const int32_t position = history->getPosition();
    // Back to the position on every way out. A step that cannot be redone (it said why) leaves
    // the source at an earlier step with its later steps still to redo: the user must know, or
    // the next change would drop them.
    const auto returnToPosition = [&] {
        history->jumpTo(position);
        if (history->getPosition() != position)
            showCommandError("STRING_CONST.error.createFromModificationHistory.notBackAtLatestStep");
    };
    TProject *animation = nullptr;
    bool noMemory = false;
    try {
        // The undo to the first step can run short of memory as well (a tile-map project); the
        // source then goes back to its step like when the project cannot be made.
        history->jumpTo(0);
        // An undo that stopped on the way (it said why) would make the first frame a later
        // picture; the creator says why when it makes no project.
        if (history->getPosition() == 0)
            animation =
                hooks().createNewProject(source.getWidth(), source.getHeight(), 1, source.isAlphaEnabled(), false);
    } catch (const std::exception &) {
        // An undo that ran short or a project that cannot even get its first layer: the source
        // must not stay undone.
        noMemory = true;
    }
    if (!animation) {
        if (noMemory)
            showCommandError("STRING_CONST.000D");
        if (outOfMemory)
            *outOfMemory = noMemory;
        returnToPosition();
        return nullptr;
    }
    // A frame that cannot be added, sized or drawn ends the whole animation: one that silently
    // lacks the later steps would pass for the complete history.
    struct TNoMemory : std::runtime_error {
        TNoMemory() : std::runtime_error("not enough memory for the next frame") {}
    };
    // A step of the source that could not be redone; it has said why.
    struct TStepNotRedone : std::runtime_error {
        TStepNotRedone() : std::runtime_error("a step could not be redone") {}
    };
    bool frameLimitReached = false;
    try {
        animation->setFileName(TProject::generateUntitledProjectName());
        animation->setUnsavedChanges(true);
        TProjectLayer *destination = animation->getLayerStack().getActiveLayerWithFrames();
        if (!destination || !mergeVisibleLayers(source, *destination, 1, 1, animation->getFrameCount(), {}))
            throw TNoMemory();

        while (history->getPosition() < position) {
            // A project holds delayCount - 1 frames: the pictures up to there are kept, and the
            // user is told why the later steps are missing.
            const int32_t limit =
                historyAnimationFrameLimit > 0 ? historyAnimationFrameLimit : TProject::delayCount - 1;
            if (animation->getFrameCount() >= limit) {
                frameLimitReached = true;
                break;
            }
            const int32_t before = history->getPosition();
            history->redo();
            // A step that cannot be redone would be tried again for ever, and the frames after
            // it would be missing.
            if (history->getPosition() == before)
                throw TStepNotRedone();
            if (!animation->insertFrame(animation->getFrameCount() + 1, false))
                throw TNoMemory();
            if (source.getWidth() != animation->getWidth() || source.getHeight() != animation->getHeight()) {
                if (!TProcessingUtil::resize(*animation, source.getWidth(), source.getHeight(),
                                             TScaling::rsmTopLeft, smNone, false, destination->transparentColor(),
                                             false))
                    throw TNoMemory();
            }
            const int32_t last = animation->getFrameCount();
            if (!mergeVisibleLayers(source, *destination, 1, 1, last, {}))
                throw TNoMemory();
            // A step that left the picture as it was gives no frame. Dropped at once rather than
            // after the loop, so that the frame limit counts pictures, not steps.
            if (destination->framePlanes()->isFramesEqual(last - 1, last))
                animation->removeFrames(last, 1);
        }
        destination->setIndexedColorTablesEqual(destination->scanIfIndexedColorTablesEqual());
        // The backups of its active frame are part of a project that can be worked on.
        animation->backupActiveFrameData();
        if (!animation->isActiveFrameBackupCurrent())
            throw TNoMemory();
    } catch (const std::exception &error) {
        // One message per failure: a step that was not redone has given its own.
        const bool told = dynamic_cast<const TStepNotRedone *>(&error) != nullptr;
        noMemory = dynamic_cast<const TNoMemory *>(&error) != nullptr ||
                   dynamic_cast<const std::bad_alloc *>(&error) != nullptr;
        if (hooks().deleteProject)
            hooks().deleteProject(animation);
        animation = nullptr;
        if (!told)
            showCommandError(noMemory ? "STRING_CONST.000D" : "STRING_CONST.error.createFromModificationHistory.failed");
    }
    if (outOfMemory)
        *outOfMemory = noMemory;
    returnToPosition();
    if (animation && frameLimitReached)
        showCommandError("STRING_CONST.error.createFromModificationHistory.frameLimitReached");
    return animation;
}
