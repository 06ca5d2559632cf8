/*
 * Records the colour tables of frames, alone or beside their pixels, so that a palette change can
 * be stepped back and forth. Each record takes its undo side in store() and its redo side once, at
 * the first undo, before its tables are overwritten. The combined operation runs pixels before
 * tables and stops when the pixel step fails, since that step can fail and the palette step
 * cannot. Frames are looked up anew by layer id and frame number at each step, so a record can
 * outlive its layer and then changes nothing.
 */
#include "history/PaletteOperation.h"

#include "history/BitmapOperation.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

#include <cstring>

namespace {

// The frame of a plane of a layer; null when the layer, its frames, the plane or that frame are
// gone.
TFrame *planeFrameOf(TProject *project, const QString &layerId, int32_t frameNumber, TFrameContainerType planeType,
                     TProjectLayer **layerOut = nullptr)
{
    // The layer is handed out before the other checks, so it can be set although the result is
    // null. Callers test the frame first; a frame that was found implies a layer that is not null.
    TProjectLayer *layer = project ? project->getLayerStack().getLayerById(layerId) : nullptr;
    if (layerOut)
        *layerOut = layer;
    if (!layer || !layer->hasFrames())
        return nullptr;
    const TFramePlanes *planes = layer->framePlanes();
    // Frame numbers count from 1: with 10 frames, 1 to 10 are accepted while 0 and 11 give null.
    if (!planes->contains(planeType) || frameNumber < 1 || frameNumber > planes->getFrameCount())
        return nullptr;
    return planes->getFrame(planeType, frameNumber);
}

bool tablesDiffer(const TRGBTable8 &a, const TRGBTable8 &b)
{
    return std::memcmp(a.data(), b.data(), sizeof(TRGBTable8)) != 0;
}

} // namespace

// --- one frame ------------------------------------------------------------------------------------

TPaletteOperation::TPaletteOperation(TOperationHistory *operationHistory, const QString &caption, int32_t frameNumber,
                                     const QString &layerId, TFrameContainerType planeType)
    : TProcessedOperation(operationHistory, caption), FProject(getProject()), FFrameNumber(frameNumber),
      FLayerId(layerId), FPlaneType(planeType)
{
}

TPaletteOperation::~TPaletteOperation() = default;

void TPaletteOperation::store(bool useBackupData)
{
    // An earlier record is dropped first, so both early returns below leave no colour data, and
    // undo and redo then change nothing.
    FColorData.reset();
    FContainsChanges = false;
    TProjectLayer *layer = nullptr;
    TFrame *frame = planeFrameOf(FProject, FLayerId, FFrameNumber, FPlaneType, &layer);
    if (!frame)
        return;
    // The backup frame is looked up by plane alone, not by layer or frame number. The caller must
    // therefore store while it still holds the earlier state of this very frame.
    const TFrame *source = useBackupData ? FProject->getPlaneBackupFrame(FPlaneType) : frame;
    if (!source)
        return;
    auto data = std::make_unique<TPaletteOperationData>();
    // The flags are read from the live project in both modes, because the backup frame supplies
    // just the tables. A change of a flag has to come after store() to be undone.
    data->undoGlobalPalette = FProject->getLayerStack().isLayerColorPalettesEqual();
    data->undoLayerPalette = layer->isIndexedColorTablesEqual();
    data->undoPalette = *source->getRgbTablePtr();
    data->undoBackupPalette = *source->getBackupRgbTablePtr();
    // Without backup data, source is the frame itself, so both comparisons come out equal and
    // FContainsChanges remains false.
    FContainsChanges = tablesDiffer(data->undoPalette, *frame->getRgbTablePtr()) ||
                       tablesDiffer(data->undoBackupPalette, *frame->getBackupRgbTablePtr());
    FColorData = std::move(data);
}

void TPaletteOperation::storeRedoData()
{
    if (FRedoDataStored)
        return;
    // Set even when nothing was recorded. After an undo and a redo, the second undo keeps the redo
    // side of the first.
    FRedoDataStored = true;
    if (!FColorData)
        return;
    TProjectLayer *layer = nullptr;
    const TFrame *frame = planeFrameOf(FProject, FLayerId, FFrameNumber, FPlaneType, &layer);
    if (!frame) {
        // Nothing to take the redo side from: redo puts the recorded state back as it is.
        FColorData->redoGlobalPalette = FColorData->undoGlobalPalette;
        FColorData->redoLayerPalette = FColorData->undoLayerPalette;
        FColorData->redoPalette = FColorData->undoPalette;
        FColorData->redoBackupPalette = FColorData->undoBackupPalette;
        return;
    }
    FColorData->redoGlobalPalette = FProject->getLayerStack().isLayerColorPalettesEqual();
    FColorData->redoLayerPalette = layer->isIndexedColorTablesEqual();
    FColorData->redoPalette = *frame->getRgbTablePtr();
    FColorData->redoBackupPalette = *frame->getBackupRgbTablePtr();
}

void TPaletteOperation::apply(bool globalPalette, bool layerPalette, const TRGBTable8 &palette,
                              const TRGBTable8 &backupPalette)
{
    TProjectLayer *layer = nullptr;
    if (!planeFrameOf(FProject, FLayerId, FFrameNumber, FPlaneType, &layer))
        return;
    if (FPlaneType == fctIndexedColor) {
        // The flags go back before the tables, so that the tables are written under the recorded
        // sharing.
        FProject->getLayerStack().setLayerColorPalettesEqual(globalPalette);
        layer->setIndexedColorTablesEqual(layerPalette);
    }
    // The backup table first, overriding both; then the current one alone, so that the frame (and
    // every frame sharing its table) ends with both tables as recorded.
    FProject->setPlanePalette(FLayerId, FFrameNumber, FPlaneType, &backupPalette, fpsOverrideBackup, true);
    FProject->setPlanePalette(FLayerId, FFrameNumber, FPlaneType, &palette, fpsOnlyWriteCurrent, true);
}

bool TPaletteOperation::undo()
{
    // This has to precede apply(), which overwrites the tables the redo side is copied from.
    storeRedoData();
    if (FColorData)
        apply(FColorData->undoGlobalPalette, FColorData->undoLayerPalette, FColorData->undoPalette,
              FColorData->undoBackupPalette);
    return true;
}

bool TPaletteOperation::redo()
{
    // Before the first undo the redo fields still hold their zero defaults; the test keeps those
    // from being written into the frame.
    if (FColorData && FRedoDataStored)
        apply(FColorData->redoGlobalPalette, FColorData->redoLayerPalette, FColorData->redoPalette,
              FColorData->redoBackupPalette);
    return true;
}

// --- several frames -------------------------------------------------------------------------------

TMultiPaletteOperation::TMultiPaletteOperation(TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

TMultiPaletteOperation::~TMultiPaletteOperation() = default;

void TMultiPaletteOperation::store(const QString &layerId, int32_t frameNumber, bool useBackupData)
{
    if (!FSkipGlobalPaletteRecognition) {
        // If the one record so far is frame 1 of a layer, with undoLayerPalette true and
        // undoGlobalPalette false, frame 2 of that layer is skipped, while frame 2 of another
        // layer is still recorded. The skip flag turns this test off, so each frame gets its own
        // record.
        for (const auto &record : FPaletteOperations) {
            const TPaletteOperationData *data = record->colorData();
            if (data && (data->undoGlobalPalette || (record->layerId() == layerId && data->undoLayerPalette)))
                return;
        }
    }
    auto record = std::make_unique<TPaletteOperation>(FOperationHistory, QString(), frameNumber, layerId);
    record->store(useBackupData);
    if (record->containsChanges())
        FContainsChanges = true;
    FPaletteOperations.push_back(std::move(record));
}

void TMultiPaletteOperation::storeRedoData()
{
    for (const auto &record : FPaletteOperations)
        record->storeRedoData();
}

bool TMultiPaletteOperation::undo()
{
    if (FPaletteOperations.empty())
        return true;
    // All redo sides are taken before any record is undone. Taken one by one, a record could read
    // a table that the undo of another had already put back through sharing.
    storeRedoData();
    // Last to first, so that when two records touch the same table the oldest state is written
    // last and wins.
    for (auto it = FPaletteOperations.rbegin(); it != FPaletteOperations.rend(); ++it)
        (*it)->undo();
    return true;
}

bool TMultiPaletteOperation::redo()
{
    for (const auto &record : FPaletteOperations)
        record->redo();
    return true;
}

// --- pixels and palettes of several frames --------------------------------------------------------

TMultiFrameOperation::TMultiFrameOperation(TOperationHistory *operationHistory, const QString &caption,
                                           TMultiFrameOperationType operationType, bool includePalette)
    : TProcessedOperation(operationHistory, caption), FProject(getProject()),
      FMultiBitmapOperation(std::make_unique<TMultiBitmapOperation>(operationHistory, QString())),
      FMultiPaletteOperation(includePalette ? std::make_unique<TMultiPaletteOperation>(operationHistory, QString())
                                            : nullptr),
      FOperationType(operationType)
{
}

TMultiFrameOperation::~TMultiFrameOperation() = default;

void TMultiFrameOperation::beginStorage()
{
    FMultiBitmapOperation->beginStorage();
    if (FMultiPaletteOperation)
        FMultiPaletteOperation->beginStorage();
    FOverallArea = TRectangle::emptyRectangle();
}

bool TMultiFrameOperation::store(const QString &layerId, int32_t frameNumber, const TRectangle &area,
                                 TPlaneTypeSet planesToStore)
{
    TRectangle clipped = area;
    if (FProject)
        clipped.clip(FProject->getSizeAsRectangle(false));
    FOverallArea.include(clipped);
    const bool useBackupData = FOperationType == mfotModification;
    if (!FMultiBitmapOperation->store(layerId, frameNumber, clipped, planesToStore, useBackupData))
        return false;
    if (FMultiPaletteOperation) {
        // Passed on at each call, so a change of the flag between two frames takes effect from the
        // next one.
        FMultiPaletteOperation->setSkipGlobalPaletteRecognition(FSkipGlobalPaletteRecognition);
        FMultiPaletteOperation->store(layerId, frameNumber, useBackupData);
    }
    return true;
}

void TMultiFrameOperation::endStorage()
{
    FMultiBitmapOperation->endStorage();
    if (FMultiPaletteOperation)
        FMultiPaletteOperation->endStorage();
}

bool TMultiFrameOperation::storeRedoData()
{
    // When the pixel side fails, the palettes must not take theirs yet: they take it once and
    // would keep that state for a later attempt.
    if (!FMultiBitmapOperation->storeRedoData())
        return false;
    if (FMultiPaletteOperation)
        FMultiPaletteOperation->storeRedoData();
    return true;
}

bool TMultiFrameOperation::undo()
{
    if (!storeRedoData() || !FMultiBitmapOperation->undo())
        return false;
    if (FMultiPaletteOperation)
        FMultiPaletteOperation->undo();
    return true;
}

bool TMultiFrameOperation::takeBack()
{
    if (!FMultiBitmapOperation->takeBack())
        return false;
    if (FMultiPaletteOperation)
        FMultiPaletteOperation->undo();
    return true;
}

bool TMultiFrameOperation::redo()
{
    if (!FMultiBitmapOperation->redo())
        return false;
    if (FMultiPaletteOperation)
        FMultiPaletteOperation->redo();
    return true;
}

bool TMultiFrameOperation::isSingleFrameBitmapModification() const
{
    // Palette records without a difference do not count against this; a second pixel record does.
    return FOperationType == mfotModification &&
           (!FMultiPaletteOperation || !FMultiPaletteOperation->containsChanges()) &&
           FMultiBitmapOperation->bitmapOperations().size() == 1;
}

int32_t TMultiFrameOperation::getModifiedFrameIndex() const
{
    const auto &records = FMultiBitmapOperation->bitmapOperations();
    return records.empty() ? -1 : records.front()->frameNumber();
}
