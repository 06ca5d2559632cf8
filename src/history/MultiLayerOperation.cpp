/*
 * Keeps undo and redo data for changes that touch the same run of frames in many layers: deleting
 * or inserting frames, a complete backup, or a resize. The state before the change is taken by
 * store; the state after it is taken at the start of the first undo, so redo answers false until
 * an undo has run. Frame pixels travel through files written by the frame store, while delays,
 * time line and frame indexes stay in memory. Restoring reads the files into loose planes first,
 * changes the project next, and sets the frame state last.
 */
#include "history/MultiLayerOperation.h"

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "history/FramePlanesStore.h"
#include "history/OperationHistory.h"
#include "history/PixelSelectionOperation.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"

#include <QFile>

#include <algorithm>
#include <new>

namespace {

// Shared by all operations and empty until registered. While it is empty, writeSide leaves the
// tile map part of its records null and restoreTileMaps skips them.
TMultiLayerTileMapCopier tileMapCopier;

void reportError(const QString &message)
{
    messageDlg(message, mtError, TMsgDlgButtons{mbOK});
}

QString notPossibleText()
{
    return getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible"));
}

void removeFiles(const QStringList &fileNames)
{
    for (const QString &name : fileNames)
        QFile::remove(name);
}

// The backup table is the frame's working state (what remapping compares against), not part of
// the stored frame: the frame that takes a place keeps the table of the frame it replaces.
void keepBackupTables(const TFramePlanes &target, int32_t targetIndex, TFramePlanes &source, int32_t sourceIndex)
{
    // Must run before the frames are exchanged, while target still holds the frame whose table is
    // to survive. A plane missing on either side is skipped.
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
        const TFrame *old = target.getFrame(type, targetIndex);
        TFrame *replacement = source.getFrame(type, sourceIndex);
        if (old && replacement)
            *replacement->getBackupRgbTablePtr() = *old->getBackupRgbTablePtr();
    }
}

} // namespace

void registerMultiLayerTileMapCopier(TMultiLayerTileMapCopier copier)
{
    tileMapCopier = std::move(copier);
}

// Frames read from files and waiting to be put into the project. The backup pointer refers into
// the side being restored, so that side must not be changed or discarded while the list is in use.
struct TMultiLayerOperation::TLoadedLayer {
    TProjectLayer *layer = nullptr; // null for the spare frame
    const TLayerBackup *backup = nullptr;
    std::unique_ptr<TFramePlanes> planes;
};

// Both time lines are built from FProject, so the class must declare FProject ahead of them:
// members are initialised in declaration order, not in the order written here.
TMultiLayerOperation::TMultiLayerOperation(TOperationHistory *operationHistory, const QString &caption,
                                           int32_t firstFrame, int32_t frameCount,
                                           TMultiLayerOperationType operationType)
    : TProcessedOperation(operationHistory, caption), FProject(getProject()), FFirstFrame(firstFrame),
      FFrameCount(frameCount), FOperationType(operationType),
      FUndoTimeLine(std::make_unique<TTimeLine>(FProject)), FRedoTimeLine(std::make_unique<TTimeLine>(FProject))
{
    // A resize touches the whole project, so the range passed in is replaced. With 10 frames it
    // becomes first 1, count 10; with the spare frame enabled, first 0, count 11.
    if (FOperationType == mlotResize && FProject) {
        FFirstFrame = 1;
        FFrameCount = FProject->getFrameCount();
        if (FProject->isSpareFrameEnabled()) {
            FFirstFrame = 0;
            ++FFrameCount;
        }
    }
}

// The operation owns its backup files, so they go when it is freed, whichever of the two states
// the project is in.
TMultiLayerOperation::~TMultiLayerOperation()
{
    removeFiles(FUndoFileNames);
    removeFiles(FRedoFileNames);
}

QString TMultiLayerOperation::backupBaseName(bool undoSide, const QString &name) const
{
    // The data file name only lends its stem; nothing is written to it.
    QString stem = FDataFileName;
    // Only a dot after the last slash starts an extension. With "/tmp/v1.2/data" the dot lies in a
    // folder name and the stem stays whole; "/tmp/op.dat" with undo side and layer "a1" gives
    // "/tmp/op_undo_a1.$$$".
    if (const qsizetype dot = stem.lastIndexOf(QLatin1Char('.')); dot > stem.lastIndexOf(QLatin1Char('/')))
        stem.truncate(dot);
    return stem + (undoSide ? QStringLiteral("_undo_") : QStringLiteral("_redo_")) + name + QStringLiteral(".$$$");
}

// Planes that are null (a layer without frames) or an empty range succeed without writing a file:
// the record then has an empty baseName, which loadSide relies on. On failure the error text is
// set but not shown; the caller reports it and cleans up.
bool TMultiLayerOperation::writeLayer(bool undoSide, const QString &layerId, TFramePlanes *planes,
                                      int32_t firstFrame, int32_t frameCount, TLayerBackup &backup,
                                      QStringList &fileNames, QString &error)
{
    backup.layerId = layerId;
    backup.hasFrames = planes != nullptr;
    if (!planes || frameCount <= 0)
        return true;
    // Frames count from 1 here. First 3 with count 4 ends at frame 6, so the planes need at least
    // 6 frames; the sum is made in 64 bits so that a large range cannot wrap around.
    if (firstFrame < 1 || int64_t(firstFrame) + frameCount - 1 > planes->getFrameCount()) {
        error = notPossibleText();
        return false;
    }
    IFramePlanesStore *store = framePlanesStore();
    if (!store) {
        error = framePlanesStoreMissingError();
        return false;
    }
    backup.baseName = backupBaseName(undoSide, layerId.isEmpty() ? QStringLiteral("spare") : layerId);
    backup.planeTypes = planes->enabledPlaneTypes();
    QStringList written;
    // The store takes a zero-based start, hence the minus one: frame 3 is passed as 2. An empty
    // answer means success.
    error = store->writePlanes(backup.baseName, *planes, backup.planeTypes, firstFrame - 1, frameCount, written);
    // Recorded before the error is looked at, so that files written ahead of a failure are also
    // deleted by discardSide.
    fileNames.append(written);
    if (!error.isEmpty()) {
        // A half-written set may have left files the list does not name.
        QFile::remove(backup.baseName);
        return false;
    }
    return true;
}

// Makes one record per layer, with or without frames, then one for the spare frame where the
// operation keeps it. The first failure stops the run, drops what was written for this side and
// reports the error, so callers only pass the false on.
bool TMultiLayerOperation::writeSide(bool undoSide, TSide &side, QStringList &fileNames)
{
    QString error;
    bool ok = true;
    const bool tileMaps = FProject->isTileMappingEnabled() && tileMapCopier;
    for (const auto &layer : FProject->getLayerStack().layers()) {
        TLayerBackup backup;
        ok = writeLayer(undoSide, layer->id(), layer->hasFrames() ? layer->framePlanes() : nullptr,
                        layerFirstFrame(), layerFrameCount(), backup, fileNames, error);
        // The undo side keeps the maps of layers with frames only; the redo side those of every
        // layer, as the tile engine may have given a group maps in the meantime.
        if (tileMaps && (!undoSide || layer->hasFrames()))
            backup.tileMaps = tileMapCopier(*FProject, layer->id(), layerFirstFrame(), layerFrameCount());
        side.layers.push_back(std::move(backup));
        if (!ok)
            break;
    }
    if (ok && storesSpareFrame() && FProject->isSpareFrameEnabled()) {
        side.spareFrame = std::make_unique<TLayerBackup>();
        ok = writeLayer(undoSide, QString(), FProject->spareFrame(), 1, 1, *side.spareFrame, fileNames, error);
    }
    if (!ok) {
        discardSide(side, fileNames);
        reportError(error);
    }
    return ok;
}

// Leaves the side as if it had never been written, so a later attempt starts from nothing and the
// destructor has no stale names to delete.
void TMultiLayerOperation::discardSide(TSide &side, QStringList &fileNames)
{
    removeFiles(fileNames);
    fileNames.clear();
    side.layers.clear();
    side.spareFrame.reset();
}

// Call before the change is made, and do not make the change on false. FUndoDataStored is set only
// at the end, after the steps that can fail, so a failed call can be repeated and undo refuses to
// run on half a backup. Once stored, further calls answer true and capture nothing.
bool TMultiLayerOperation::store()
{
    if (FUndoDataStored)
        return true;
    if (!FProject)
        return false;
    // Inserting needs no frame files, since its undo merely removes the inserted frames.
    const bool layerFiles =
        FOperationType == mlotCompleteBackup || FOperationType == mlotDeleteFrame || FOperationType == mlotResize;
    if (FOperationType == mlotCompleteBackup || FOperationType == mlotResize)
        FUndoProjectSize = TPoint(FProject->getWidth(false), FProject->getHeight(false));
    if (layerFiles && !writeSide(true, FUndoSide, FUndoFileNames))
        return false;
    // The selection's backup is kept in the member only once it succeeded; from then on a non-null
    // member is what tells undo and redo to handle the selection too.
    if (FOperationType == mlotResize && FProject->isPixelSelectionEnabled()) {
        auto selectionOperation = std::make_unique<TPixelSelectionOperation>(FOperationHistory, QString());
        if (!selectionOperation->storeFullBackup()) {
            discardSide(FUndoSide, FUndoFileNames);
            return false;
        }
        FPixelSelectionOperation = std::move(selectionOperation);
    }
    FUndoDelays.clear();
    // Deleting 2 frames from frame 5 stores the delays of 5, 6 and 7. A negative first frame
    // starts at 0, which is also where undo begins writing them back.
    if (FOperationType == mlotDeleteFrame)
        // The deleted frames and the one after them; never past the delay table.
        for (int32_t i = std::max(FFirstFrame, 0); i <= FFirstFrame + FFrameCount && i < TProject::delayCount; ++i)
            FUndoDelays.push_back(FProject->delays[size_t(i)]);
    if (FOperationType != mlotResize)
        FUndoTimeLine->assign(*FProject->timeLine());
    FUndoActiveFrame = FProject->getActiveFrameIndex();
    FUndoStartFrame = FProject->timeLine()->playbackStartFrame();
    FUndoEndFrame = FProject->timeLine()->playbackEndFrame();
    FUndoDataStored = true;
    FContainsChanges = true;
    return true;
}

// Runs from undo while the project still shows the result of the change; any later moment would
// record the wrong state. Only the first successful call captures. Deleting and inserting write no
// files here, because redo repeats them on the project itself.
bool TMultiLayerOperation::captureRedoSide()
{
    if (FRedoDataStored)
        return true;
    if (FOperationType == mlotCompleteBackup || FOperationType == mlotResize) {
        FRedoProjectSize = TPoint(FProject->getWidth(false), FProject->getHeight(false));
        if (!writeSide(false, FRedoSide, FRedoFileNames))
            return false;
    }
    if (FPixelSelectionOperation && !FPixelSelectionOperation->storeSelectionRedoData()) {
        discardSide(FRedoSide, FRedoFileNames);
        return false;
    }
    // For an insertion FUndoDelays serves redo instead of undo. Inserting 2 frames at 5 keeps the
    // delays of 4, 5 and 6, and redo writes them back starting at 4.
    if (FOperationType == mlotInsertFrame) {
        // The frame before the inserted run and the inserted frames.
        FUndoDelays.clear();
        for (int32_t i = std::max(FFirstFrame - 1, 0); i <= FFirstFrame + FFrameCount - 1 && i < TProject::delayCount;
             ++i)
            FUndoDelays.push_back(FProject->delays[size_t(i)]);
    }
    FRedoActiveFrame = FProject->getActiveFrameIndex();
    FRedoStartFrame = FProject->timeLine()->playbackStartFrame();
    FRedoEndFrame = FProject->timeLine()->playbackEndFrame();
    if (FOperationType != mlotResize)
        FRedoTimeLine->assign(*FProject->timeLine());
    FRedoDataStored = true;
    return true;
}

// Reads the side's files into new planes and leaves the project alone, so a failure costs nothing
// but the list. Width and height must be the size the side was written at, which for a resize
// differs from the project's present size.
bool TMultiLayerOperation::loadSide(const TSide &side, int32_t width, int32_t height,
                                    std::vector<TLoadedLayer> &loaded, QString &error) const
{
    IFramePlanesStore *store = framePlanesStore();
    TProjectLayerStack &stack = FProject->getLayerStack();
    auto load = [&](TProjectLayer *layer, const TLayerBackup &backup, bool singleFrame, int32_t frameCount) {
        if (!store) {
            error = framePlanesStoreMissingError();
            return false;
        }
        TLoadedLayer entry;
        entry.layer = layer;
        entry.backup = &backup;
        // Running out of memory may show as false or as an exception such as std::bad_alloc; both
        // become the same error answer.
        try {
            entry.planes = std::make_unique<TFramePlanes>(singleFrame);
            if (!entry.planes->setDimensions(backup.planeTypes, width, height, frameCount)) {
                error = notPossibleText();
                return false;
            }
        } catch (const std::exception &) {
            error = notPossibleText();
            return false;
        }
        // The files hold just the stored run and the planes are sized to it, so reading starts at
        // 0 wherever the run lies in the project.
        error = store->readPlanes(backup.baseName, *entry.planes, backup.planeTypes, 0);
        if (!error.isEmpty())
            return false;
        loaded.push_back(std::move(entry));
        return true;
    };
    // Every layer that holds frames now must have its files: a layer missing from the side would
    // keep frames that no longer belong to the project's state.
    for (const auto &layer : stack.layers()) {
        if (!layer->hasFrames())
            continue;
        const auto it = std::find_if(side.layers.begin(), side.layers.end(),
                                     [&](const TLayerBackup &b) { return b.layerId == layer->id(); });
        // Records are matched by layer id, not by position. An empty baseName is accepted only
        // when the layer range is empty, as writeLayer then had nothing to write.
        if (it == side.layers.end() || !it->hasFrames || (it->baseName.isEmpty() && layerFrameCount() > 0)) {
            error = notPossibleText();
            return false;
        }
        if (layerFrameCount() <= 0)
            continue;
        const bool singleFrame = layer->framePlanes()->singleFrameInstance();
        if (!load(layer.get(), *it, singleFrame, layerFrameCount()))
            return false;
    }
    if (side.spareFrame && !side.spareFrame->baseName.isEmpty())
        return load(nullptr, *side.spareFrame, false, 1);
    return true;
}

// Call after the project has its final size and frame count, because the target planes are looked
// up here and must already have places for the run. With first at 5, loaded frame 1 goes to frame
// 5 and loaded frame 2 to frame 6.
void TMultiLayerOperation::applyLoaded(std::vector<TLoadedLayer> &loaded)
{
    const int32_t first = layerFirstFrame();
    for (TLoadedLayer &entry : loaded) {
        TFramePlanes *target = nullptr;
        if (entry.layer) {
            target = entry.layer->framePlanes();
        } else {
            // The spare frame: back as it was, also when the resize had to drop it.
            if (!FProject->createSpareFrame())
                continue;
            target = FProject->spareFrame();
        }
        if (!target)
            continue;
        if (entry.layer && !target->singleFrameInstance()) {
            // The frame objects change hands; no pixel is copied.
            for (int32_t i = 1; i <= entry.planes->getFrameCount(); ++i) {
                keepBackupTables(*target, first + i - 1, *entry.planes, i);
                target->swapFrames(first + i - 1, *entry.planes, i);
            }
        } else {
            // Layers with a single frame instance and the spare frame are copied into, so their
            // frame objects stay where they are.
            entry.planes->copyFrame(1, *target, entry.layer ? first : 1);
        }
    }
    // After the swaps these planes hold the frames that were replaced, which are freed here.
    loaded.clear();
}

void TMultiLayerOperation::restoreTileMaps(const TSide &side, bool onlyLayersWithFrames)
{
    for (const TLayerBackup &backup : side.layers)
        if (backup.tileMaps && (!onlyLayersWithFrames || backup.hasFrames))
            backup.tileMaps->restore(*FProject);
}

// Brings back size, frames and tile maps of one side. The range check and the file reading come
// before setSize, so a missing file is found while the old size and frames are still in place. The
// selection's own data is left to the caller, which runs it afterwards.
bool TMultiLayerOperation::restoreGeometrySide(bool undoSide)
{
    const TSide &side = undoSide ? FUndoSide : FRedoSide;
    const TPoint size = undoSide ? FUndoProjectSize : FRedoProjectSize;
    std::vector<TLoadedLayer> loaded;
    QString error;
    if (layerFirstFrame() + layerFrameCount() - 1 > FProject->getFrameCount() ||
        !loadSide(side, size.x, size.y, loaded, error)) {
        // The error is empty when the range check failed, as loadSide was then not called.
        reportError(error.isEmpty() ? notPossibleText() : error);
        return false;
    }
    bool ok = false;
    try {
        ok = FProject->setSize(size.x, size.y, FProject->getFrameCount());
    } catch (const std::exception &) {
        ok = false;
    }
    if (!ok) {
        reportError(notPossibleText());
        return false;
    }
    if (FPixelSelectionOperation)
        FProject->enablePixelSelection(true);
    applyLoaded(loaded);
    restoreTileMaps(side, undoSide);
    return true;
}

// The first frame must be the one the delays were collected from: the first deleted frame for
// undoing a deletion, the frame before the run for redoing an insertion. Frames outside the delay
// table are skipped.
void TMultiLayerOperation::writeBackDelays(int32_t firstFrame)
{
    for (size_t i = 0; i < FUndoDelays.size(); ++i) {
        const int64_t frame = int64_t(firstFrame) + int64_t(i);
        if (frame >= 0 && frame < TProject::delayCount)
            FProject->delays[size_t(frame)] = FUndoDelays[i];
    }
}

// Runs after frames were added or removed, since the stored indexes belong to the frame count of
// the state being restored. A resize has no stored time line, so only its active frame and
// playback range are set.
void TMultiLayerOperation::restoreFrameState(bool undoSide)
{
    if (FOperationType != mlotResize)
        FProject->timeLine()->assign(undoSide ? *FUndoTimeLine : *FRedoTimeLine);
    FProject->setActiveFrameIndex(undoSide ? FUndoActiveFrame : FRedoActiveFrame);
    FProject->timeLine()->setPlaybackStartFrame(undoSide ? FUndoStartFrame : FRedoStartFrame);
    FProject->timeLine()->setPlaybackEndFrame(undoSide ? FUndoEndFrame : FRedoEndFrame);
}

// The state after the change is captured before anything is altered; if that fails, undo answers
// false with the project untouched.
bool TMultiLayerOperation::undo()
{
    if (!FProject || !FUndoDataStored)
        return false;
    if (!captureRedoSide())
        return false;
    switch (FOperationType) {
    case mlotDeleteFrame: {
        std::vector<TLoadedLayer> loaded;
        QString error;
        if (!loadSide(FUndoSide, FProject->getWidth(false), FProject->getHeight(false), loaded, error)) {
            reportError(error);
            return false;
        }
        // Makes empty places for the deleted frames, which applyLoaded then fills. The files are
        // read beforehand, so an unreadable one stops the undo before the frame count changes.
        if (!FProject->insertFrames(FFirstFrame, FFrameCount, false)) {
            reportError(notPossibleText());
            return false;
        }
        applyLoaded(loaded);
        restoreTileMaps(FUndoSide, true);
        writeBackDelays(std::max(FFirstFrame, 0));
        break;
    }
    case mlotInsertFrame:
        FProject->removeFrames(FFirstFrame, FFrameCount);
        break;
    case mlotCompleteBackup:
    case mlotResize:
        if (!restoreGeometrySide(true))
            return false;
        if (FPixelSelectionOperation && !FPixelSelectionOperation->undo()) {
            // The selection's data is broken (already reported): go back to the state after
            // the change, which was written just before.
            restoreGeometrySide(false);
            FProject->backupActiveFrameData();
            return false;
        }
        FProject->backupActiveFrameData();
        break;
    }
    restoreFrameState(true);
    return true;
}

// Deletion and insertion are carried out anew, with insertFrames making the frames and only the
// delays written back; the other two types read the files captured by the first undo.
bool TMultiLayerOperation::redo()
{
    if (!FProject || !FRedoDataStored)
        return false;
    switch (FOperationType) {
    case mlotDeleteFrame:
        FProject->removeFrames(FFirstFrame, FFrameCount);
        break;
    case mlotInsertFrame:
        if (!FProject->insertFrames(FFirstFrame, FFrameCount, FCopyPreviousFrameOnRedoInsert)) {
            reportError(notPossibleText());
            return false;
        }
        writeBackDelays(std::max(FFirstFrame - 1, 0));
        break;
    case mlotCompleteBackup:
    case mlotResize:
        if (!restoreGeometrySide(false))
            return false;
        // Mirrors undo: when the selection cannot follow, the project returns to the stored state
        // before the change, and the early return leaves the time line and active frame as they
        // were.
        if (FPixelSelectionOperation && !FPixelSelectionOperation->redo()) {
            restoreGeometrySide(true);
            FProject->backupActiveFrameData();
            return false;
        }
        FProject->backupActiveFrameData();
        break;
    }
    restoreFrameState(false);
    return true;
}
