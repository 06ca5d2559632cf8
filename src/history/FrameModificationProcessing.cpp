#include "history/FrameModificationProcessing.h"

#include "core/AppEventQueue.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "history/PaletteOperation.h"
#include "history/PixelSelectionOperation.h"
#include "history/TakeBack.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/PixelAlgorithms.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

#include <new>
#include <vector>

namespace {

TCanvasDrawingProcessorHooks &drawingProcessorHooks()
{
    static TCanvasDrawingProcessorHooks hooks;
    return hooks;
}

TTileMapCanvasHooks &tileMapCanvasHooks()
{
    static TTileMapCanvasHooks hooks;
    return hooks;
}

bool isStereoDrawingEnabled(TProject &project)
{
    const auto &hooks = drawingProcessorHooks();
    return hooks.stereoDrawingEnabled && hooks.applyStereoDrawingAsCopy && hooks.stereoDrawingEnabled(project);
}

bool isTileMapSyncModeEnabled(TProject &project)
{
    const auto &hooks = tileMapCanvasHooks();
    return project.isTileMappingEnabled() && hooks.syncModeEnabled && hooks.syncModeEnabled(project);
}

// Copies area of the backup frame back into frame (both of the project's size).
void restoreFromBackup(TFrame *frame, const TFrame *backup, TRectangle area)
{
    if (!frame || !backup || frame->width() != backup->width() || frame->height() != backup->height())
        return;
    area.clip(frame->getRectangle());
    if (area.isEmpty())
        return;
    std::vector<uint8_t> row(static_cast<size_t>(area.width));
    for (int32_t y = area.top; y <= area.getBottom(); ++y) {
        backup->getPixels(area.left, y, row.data(), area.width);
        frame->setPixels(area.left, y, row.data(), area.width);
    }
}

} // namespace

void registerCanvasDrawingProcessorHooks(TCanvasDrawingProcessorHooks hooks)
{
    drawingProcessorHooks() = std::move(hooks);
}

bool isPatternDrawingEnabled(TProject &project)
{
    const auto &hooks = drawingProcessorHooks();
    return hooks.patternDrawingEnabled && hooks.applyPatternRepeat && hooks.patternDrawingEnabled(project);
}

void registerTileMapCanvasHooks(TTileMapCanvasHooks hooks)
{
    tileMapCanvasHooks() = std::move(hooks);
}

// --- frames ---------------------------------------------------------------------------------------

TFrameModificationProcessing::TFrameModificationProcessing(TProject *project, bool recordUndoData,
                                                           TPlaneTypeSet planesToEdit)
    : FProject(project), FPlanesToEdit(planesToEdit), FRecordUndoData(recordUndoData),
      FRecordFrameUndoData(recordUndoData)
{
    if (FRecordUndoData && FProject)
        FOperation = std::make_unique<TCombinedOperation>(FProject->operationHistory(), QString());
}

TFrameModificationProcessing::~TFrameModificationProcessing() = default;

bool TFrameModificationProcessing::hasRecordedOperation() const
{
    return FOperation && !FOperation->isEmpty();
}

std::unique_ptr<TCombinedOperation> TFrameModificationProcessing::consumeRecordedOperation()
{
    return std::move(FOperation);
}

void TFrameModificationProcessing::restoreOutsideSelection(TFrame *colorFrame, TFrame *alphaFrame,
                                                           const TRectangle &area)
{
    const TBooleanMap *selection = FProject->pixelSelection()->map();
    if (!selection)
        return;
    TRectangle rows = area;
    rows.clip(TRectangle::fromValues(selection->width(), selection->height()));
    if (rows.isEmpty())
        return;
    std::pair<TFrame *, TFrame *> planes[] = {
        {FPlanesToEdit.contains(fctIndexedColor) ? colorFrame : nullptr, FProject->getPlaneBackupFrame(fctIndexedColor)},
        {FPlanesToEdit.contains(fctAlpha) ? alphaFrame : nullptr, FProject->getPlaneBackupFrame(fctAlpha)}};
    // Buffers sized to the row, so any project width works.
    const auto width = static_cast<size_t>(rows.width);
    std::vector<uint8_t> outside(width);
    std::vector<uint8_t> backupRow(width);
    for (int32_t y = rows.top; y <= rows.getBottom(); ++y) {
        selection->getAsBytes(rows.left, y, rows.width, outside.data());
        for (uint8_t &b : outside)
            b = b ? 0 : 1;
        for (auto [frame, backup] : planes) {
            if (!frame || !backup || frame->width() != backup->width() || frame->height() != backup->height() ||
                int64_t(rows.left) + rows.width > frame->width() || int64_t(rows.top) + rows.height > frame->height())
                continue;
            backup->getPixels(rows.left, y, backupRow.data(), rows.width);
            frame->setPixels(rows.left, y, backupRow.data(), rows.width, outside.data());
        }
    }
}

TRectangle TFrameModificationProcessing::reachOf(const TRectangle &area,
                                                  TCanvasModificationProcessingOptions options) const
{
    const TRectangle whole = FProject ? FProject->getSizeAsRectangle(false) : area;
    TRectangle reach = area;
    // The project's backups of a frame are the whole frame in pattern drawing.
    if (FProject && FProject->isPatternDrawingEnabled())
        return whole;
    const auto &hooks = drawingProcessorHooks();
    if (FProject && options.contains(cmpoSimpleStereoDrawing) && isStereoDrawingEnabled(*FProject) &&
        hooks.stereoDrawingReach)
        reach.include(hooks.stereoDrawingReach(*FProject, area));
    reach.clip(whole);
    return reach;
}

void TFrameModificationProcessing::takeBack(TFrame *colorFrame, TFrame *alphaFrame, TRectangle area)
{
    if (FBackedUpArea)
        area.clip(*FBackedUpArea);
    if (FPlanesToEdit.contains(fctIndexedColor))
        restoreFromBackup(colorFrame, FProject->getPlaneBackupFrame(fctIndexedColor), area);
    if (FPlanesToEdit.contains(fctAlpha))
        restoreFromBackup(alphaFrame, FProject->getPlaneBackupFrame(fctAlpha), area);
}

TRectangle TFrameModificationProcessing::processModification(const QString &layerId, int32_t frameNumber,
                                                              const TRectangle &area,
                                                              TCanvasModificationProcessingOptions options)
{
    try {
        return processModificationSteps(layerId, frameNumber, area, options);
    } catch (const std::bad_alloc &) {
        // A preview is given up by the stroke it belongs to.
        if (!FOperation)
            throw;
    }
    // The change to be stored could not be finished (the anti-aliasing, the pattern or the stereo
    // copy ran out of memory): it does not stay, on any pixel it may have reached, and the user
    // is told once.
    FRecordFailed = true;
    TProjectLayer *layer = FProject->getLayerStack().getLayerById(layerId);
    TFramePlanes *planes = layer && layer->hasFrames() ? layer->framePlanes() : nullptr;
    if (planes)
        takeBack(planes->getFrame(fctIndexedColor, frameNumber), planes->getFrame(fctAlpha, frameNumber),
                 FProject->getSizeAsRectangle(false));
    messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
    return TRectangle::emptyRectangle();
}

TRectangle TFrameModificationProcessing::processModificationSteps(const QString &layerId, int32_t frameNumber,
                                                                   const TRectangle &area,
                                                                   TCanvasModificationProcessingOptions options)
{
    TRectangle result = TRectangle::emptyRectangle();
    if (!FProject)
        return result;
    TRectangle clipped = area;
    clipped.clip(FProject->getSizeAsRectangle(false));
    if (clipped.isEmpty())
        return result;

    TProjectLayer *layer = FProject->getLayerStack().getLayerById(layerId);
    TFramePlanes *planes = layer && layer->hasFrames() ? layer->framePlanes() : nullptr;
    TFrame *colorFrame = planes ? planes->getFrame(fctIndexedColor, frameNumber) : nullptr;
    TFrame *alphaFrame = planes ? planes->getFrame(fctAlpha, frameNumber) : nullptr;
    TFrame *primaryFrame = FPlanesToEdit.contains(fctIndexedColor) ? colorFrame
                           : FPlanesToEdit.contains(fctAlpha)      ? alphaFrame
                                                                   : nullptr;
    TBooleanMap *modificationMap = FProject->modificationMap();

    if (options.contains(cmpoRestorByPixelSelection) && FProject->isPixelSelectionEnabled() &&
        FProject->ensureBackupFrames())
        restoreOutsideSelection(colorFrame, alphaFrame, clipped);

    TRectangle modified = clipped;

    if (appPresets.antiAlias && options.contains(fmpoAntiAliasing) && primaryFrame && modificationMap &&
        FProject->ensureBackupFrames()) {
        // When only the alpha plane is edited it is the frame being smoothed, against its own
        // backup; a colour backup would compare unrelated values.
        const bool alphaIsPrimary = primaryFrame == alphaFrame;
        TFrame *backupPrimary = FProject->getPlaneBackupFrame(alphaIsPrimary ? fctAlpha : fctIndexedColor);
        TFrame *secondAlpha = alphaIsPrimary ? nullptr : alphaFrame;
        TFrame *backupAlpha = secondAlpha ? FProject->getPlaneBackupFrame(fctAlpha) : nullptr;
        if (backupPrimary && (!secondAlpha || backupAlpha)) {
            const TBooleanMap *mask = FProject->isPixelSelectionEnabled() ? FProject->pixelSelection()->map() : nullptr;
            // The smoothing stays within the area it is given, so the modified area stays the same.
            antiAliasModifiedArea(*primaryFrame, secondAlpha, *backupPrimary, backupAlpha, *modificationMap, mask,
                                  modified);
        }
    }

    // The tile steps of this change wait here until its pixel record is written: without that
    // record the change is taken back, and its tile steps with it.
    std::unique_ptr<TCombinedOperation> tileSteps =
        FOperation ? std::make_unique<TCombinedOperation>(FProject->operationHistory(), QString()) : nullptr;
    const bool patternOption = options.contains(cmpoPatternDrawing) || options.contains(cmpoPatternCopy);
    if (patternOption && isPatternDrawingEnabled(*FProject)) {
        drawingProcessorHooks().applyPatternRepeat(*FProject, primaryFrame, alphaFrame,
                                                   options.contains(cmpoPatternCopy) ? nullptr : modificationMap,
                                                   clipped);
        modified.include(FProject->getSizeAsRectangle(false));
    } else if (options.contains(cmpoSimpleStereoDrawing) && isStereoDrawingEnabled(*FProject)) {
        modified.include(
            drawingProcessorHooks().applyStereoDrawingAsCopy(*FProject, primaryFrame, alphaFrame, modificationMap, clipped));
    } else if (isTileMapSyncModeEnabled(*FProject)) {
        const auto &hooks = tileMapCanvasHooks();
        // A tile the change needs cannot be had; the tiles are untouched. The change does not
        // stay, and the user is told once.
        const auto tileCannotBeHad = [&] {
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
            FRecordFailed = true;
            takeBack(colorFrame, alphaFrame, clipped);
        };
        if (options.contains(cmpoTileMappingPreview) && hooks.modifyTilesMode && hooks.propagateCanvasChanges &&
            hooks.modifyTilesMode(*FProject)) {
            // Only a preview: the cells that show the same tiles follow the stroke once it is
            // stored, which makes the tiles again and says so when it cannot. Without the memory
            // for the preview those cells just wait for that.
            try {
                modified.include(hooks.propagateCanvasChanges(*FProject, clipped, FProject->getSizeAsRectangle(false),
                                                              modificationMap, layerId, frameNumber));
            } catch (const std::bad_alloc &) {
            }
        } else if (options.contains(cmpoTileMapping) && hooks.processCanvasChange) {
            TRectangle brokerArea = clipped;
            try {
                hooks.processCanvasChange(*FProject, layerId, frameNumber, FBrushUsed, brokerArea, tileSteps.get());
            } catch (const std::bad_alloc &) {
                tileCannotBeHad();
                return result;
            }
            modified.include(brokerArea);
        }
    }

    if (FRecordFrameUndoData && FOperation) {
        bool stored = false;
        std::unique_ptr<TMultiFrameOperation> record;
        try {
            record = std::make_unique<TMultiFrameOperation>(FProject->operationHistory(), QString(),
                                                            mfotModification, false);
            record->beginStorage();
            stored = record->store(layerId, frameNumber, modified, FPlanesToEdit);
            record->endStorage();
        } catch (const std::bad_alloc &) {
            // A record that cannot be made fails as one that cannot be written, said here.
            record.reset();
            stored = false;
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        }
        if (stored) {
            if (!tileSteps->isEmpty())
                FOperation->addOperation(std::move(tileSteps));
            FOperation->addOperation(std::move(record));
        } else {
            // The failure was reported; without its undo record the change must not stay, nor
            // the tile steps it made.
            FRecordFailed = true;
            takeBack(colorFrame, alphaFrame, modified);
            // The pixels first: taking the tile steps back shows the tiles again and takes the
            // frame's backup afresh.
            if (!tileSteps->isEmpty()) {
                const TTakeBackScope takingBack;
                tileSteps->undo();
                if (isAppEventQueueInitialized())
                    tileSteps->applyEvents(appEventQueue(), true);
            }
            tileSteps.reset();
        }
    }
    if (tileSteps && !tileSteps->isEmpty())
        FOperation->addOperation(std::move(tileSteps));
    result = modified;
    return result;
}

// --- pixel selection ------------------------------------------------------------------------------

TPixelSelectionModificationProcessing::TPixelSelectionModificationProcessing(TProject *project, bool recordUndoData)
    : FProject(project), FRecordUndoData(recordUndoData)
{
}

TPixelSelectionModificationProcessing::~TPixelSelectionModificationProcessing() = default;

TRectangle TPixelSelectionModificationProcessing::processModification(const TRectangle &area,
                                                                      TCanvasModificationProcessingOptions)
{
    TRectangle result = TRectangle::emptyRectangle();
    if (!FProject)
        return result;
    TRectangle clipped = area;
    clipped.clip(FProject->getSizeAsRectangle(false));
    if (clipped.isEmpty())
        return result;
    if (FRecordUndoData) {
        auto operation = std::make_unique<TPixelSelectionOperation>(FProject->operationHistory(), QString());
        if (operation->storeModification(clipped, true)) {
            FPixelSelectionOperation = std::move(operation);
        } else {
            // Reported already; the selection goes back to its state before, which the history
            // still describes.
            FRecordFailed = true;
            FProject->restorePixelSelectionFromBackup(clipped);
        }
    }
    result = clipped;
    return result;
}

std::unique_ptr<TPixelSelectionOperation> TPixelSelectionModificationProcessing::consumeRecordedOperation()
{
    return std::move(FPixelSelectionOperation);
}
