/*
 * Saves the pixels of changed rectangles in a compressed file and copies them back into the
 * frames. store writes the undo record; the first undo loads it, appends the present pixels as the
 * redo record and only then overwrites the frame, and redo loads that second record. Rectangles,
 * planes and start offsets live in the operation's fields, so a record can be read only with the
 * fields it was written with. TMultiBitmapOperation strings many such records together in one
 * shared file and steps them as a unit.
 */
#include "history/BitmapOperation.h"

#include "core/DialogService.h"
#include "core/RleCodec.h"
#include "core/TextTable.h"
#include "history/FrameModificationProcessing.h"
#include "history/OperationHistory.h"
#include "history/TakeBack.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// This order is part of the record layout: the parts carry no plane label, so writing and reading
// must both follow it.
constexpr TFrameContainerType planeOrder[] = {fctIndexedColor, fctAlpha};

void reportError(const QString &message)
{
    messageDlg(message, mtError, TMsgDlgButtons{mbOK});
}

// The sums are 64-bit so that they cannot wrap: left 2147483600 plus width 100 gives 2147483700,
// which fails the test, where 32 bits would overflow.
bool insideFrame(const TRectangle &area, const TFrame &frame)
{
    return area.left >= 0 && area.top >= 0 && int64_t(area.left) + area.width <= frame.width() &&
           int64_t(area.top) + area.height <= frame.height();
}

// A data file opened for one record: the writer sits on our own file so that positions are
// 64-bit. The writer is declared after the file, so it goes first.
struct TRecordWriter {
    QFile file;
    TCompressedFileWriter writer{TBitmapOperation::blockSize};
    QString error;

    // erase: created anew; else the existing file, positioned at its end.
    bool open(const QString &fileName, bool erase)
    {
        file.setFileName(fileName);
        // With ExistingOnly, appending to a file that is gone fails instead of starting a new file
        // without the earlier records.
        const QIODevice::OpenMode mode = erase ? QIODevice::WriteOnly | QIODevice::Truncate
                                               : QIODevice::ReadWrite | QIODevice::ExistingOnly;
        if (fileName.isEmpty() || !file.open(mode | QIODevice::Unbuffered)) {
            error = fileName + QStringLiteral(": ") + file.errorString();
            return false;
        }
        // A file opened for reading and writing starts at position 0; without the seek the earlier
        // records would be overwritten.
        if (!erase && !file.seek(file.size())) {
            error = fileName + QStringLiteral(": ") + file.errorString();
            return false;
        }
        writer.attachStream(&file);
        return true;
    }

    // One part per plane, each ending with a flush so that it ends on a block boundary.
    bool writePart(const TFrame &source, const TRectangle &area)
    {
        // An empty part adds nothing to the file, and loadRecord reads no rows for it, so writing
        // and reading stay in step.
        if (area.isEmpty())
            return true;
        if (!insideFrame(area, source)) {
            error = getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible"));
            return false;
        }
        const uint8_t *pixels = source.Picture.Address();
        if (area.width == source.width()) {
            // Whole rows lie one after the other: written in large pieces, whole blocks of
            // which the writer encodes without copying them first. The file is the same.
            const uint8_t *next = pixels + int64_t(area.top) * source.width();
            int64_t remaining = int64_t(area.width) * area.height;
            while (remaining > 0) {
                // The writer is given a 32-bit count. An area of 50000 by 50000, 2500000000 bytes,
                // goes out as two pieces of 1073741824 and one of 352516352.
                const auto piece = static_cast<int32_t>(std::min<int64_t>(remaining, int64_t(1) << 30));
                if (!writer.write(next, piece)) {
                    error = writer.getLatestErrorMessage();
                    return false;
                }
                next += piece;
                remaining -= piece;
            }
        }
        // The width test keeps this loop from writing the rows a second time after the branch
        // above.
        for (int32_t y = area.top; area.width != source.width() && y < area.top + area.height; ++y) {
            const int64_t offset = int64_t(y) * source.width() + area.left;
            if (!writer.write(pixels + offset, area.width)) {
                error = writer.getLatestErrorMessage();
                return false;
            }
        }
        if (!writer.flush()) {
            error = writer.getLatestErrorMessage();
            return false;
        }
        return true;
    }
};

} // namespace

// --- single record --------------------------------------------------------------------------------

TBitmapOperation::TBitmapOperation(TOperationHistory *operationHistory, const QString &caption, int32_t frameNumber,
                                   const QString &layerId)
    : TProcessedOperation(operationHistory, caption), FProject(getProject()), FFrameNumber(frameNumber),
      FLayerId(layerId)
{
}

bool TBitmapOperation::store(const TRectangle &area, TPlaneTypeSet planesToStore, bool useBackupData)
{
    // Cleared first, so that each early return leaves an empty record, which undo, redo and
    // takeBack pass over as a success.
    FAffectedPlanes.clear();
    FContainsChanges = false;
    if (!FProject)
        return true;
    TRectangle clipped = area;
    clipped.clip(TRectangle::fromValues(FProject->getWidth(true), FProject->getHeight(true)));
    TProjectLayer *layer = FProject->getLayerStack().getLayerById(FLayerId);
    if (!layer || !layer->hasFrames())
        return true;
    TFramePlanes *planes = layer->framePlanes();
    // The planes' own size limits the rectangle too, because writePart refuses one that reaches
    // past the frame.
    clipped.clip(planes->getSizeAsRectangle());

    TPlaneTypeSet toWrite;
    TFrame *sources[2] = {nullptr, nullptr};
    for (TFrameContainerType plane : planeOrder) {
        if (!planesToStore.contains(plane))
            continue;
        // A reference to the field: the rectangle found here is the one that loadRecord later uses
        // to size its reads.
        TRectangle &affected = plane == fctIndexedColor ? FAffectedColorArea : FAffectedAlphaArea;
        TFrame *current = planes->getFrame(plane, FFrameNumber);
        // After the change, the old pixels exist only in the backup frame, so that is the source.
        // If only 10 by 5 pixels differ within an area of 200 by 200, 50 bytes are recorded
        // instead of 40000. A plane without a difference is left out.
        if (useBackupData) {
            TFrame *backup = FProject->getPlaneBackupFrame(plane);
            if (!current || !backup)
                continue;
            TRectangle inBoth = clipped;
            inBoth.clip(TRectangle::fromValues(backup->width(), backup->height()));
            affected = current->getMinDifference(*backup, inBoth);
            if (affected.isEmpty())
                continue;
            sources[plane] = backup;
        } else {
            affected = clipped;
            sources[plane] = current; // null for a missing alpha plane: that part is left out
        }
        toWrite.include(plane);
    }
    // This is about what was asked for, not what gets written: without backup data a missing plane
    // counts here but never enters FAffectedPlanes.
    FContainsChanges = !toWrite.isEmpty();
    if (!FContainsChanges)
        return true;

    // Start 0 means a file of its own, created anew. With -1 the record is appended, and the file
    // is created only when no earlier record has made it.
    const bool erase = FUndoStartPosition == 0 || (FUndoStartPosition == -1 && !QFile::exists(FDataFileName));
    TRecordWriter out;
    bool written = out.open(FDataFileName, erase);
    // The real offset replaces the -1: 0 for the first record of a new shared file, 4096 for the
    // next one if the first took 4096 bytes.
    if (written && FUndoStartPosition == -1)
        FUndoStartPosition = out.file.pos();
    for (TFrameContainerType plane : planeOrder) {
        if (!written || !toWrite.contains(plane) || !sources[plane])
            continue;
        written = out.writePart(*sources[plane], plane == fctIndexedColor ? FAffectedColorArea : FAffectedAlphaArea);
        // Entered only once the part is complete, since undo expects to read a part for every
        // plane listed.
        if (written)
            FAffectedPlanes.include(plane);
    }
    if (!written) {
        // A change that cannot be undone must not go ahead: record nothing and say so.
        FAffectedPlanes.clear();
        FContainsChanges = false;
        reportError(out.error);
        return false;
    }
    return true;
}

// Has to run before applyRecord, which overwrites the pixels saved here. One redo record is
// enough, because further undo and redo calls switch between the same two states.
bool TBitmapOperation::storeRedoData()
{
    // A step being taken back is thrown away afterwards: nothing will redo it.
    if (FAffectedPlanes.isEmpty() || FRedoDataStored || TTakeBackScope::active())
        return true;
    TProjectLayer *layer = FProject ? FProject->getLayerStack().getLayerById(FLayerId) : nullptr;
    if (!layer || !layer->hasFrames())
        return true;
    TRecordWriter out;
    bool written = out.open(FDataFileName, false);
    if (written)
        FRedoStartPosition = out.file.pos();
    for (TFrameContainerType plane : planeOrder) {
        if (!written || !FAffectedPlanes.contains(plane))
            continue;
        const TFrame *frame = layer->framePlanes()->getFrame(plane, FFrameNumber);
        // Leaving the part out is not possible: loadRecord would look for this plane's pixels in
        // the redo record and read whatever follows.
        if (!frame) {
            out.error = getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible"));
            written = false;
            break;
        }
        written = out.writePart(*frame, plane == fctIndexedColor ? FAffectedColorArea : FAffectedAlphaArea);
    }
    if (!written) {
        FRedoStartPosition = 0;
        reportError(out.error);
        return false;
    }
    FRedoDataStored = true;
    return true;
}

// Checks everything that can fail before a pixel changes: file, frame size, memory and
// decompression. The parts hold plain frame pointers, so they are to be applied at once and not
// kept.
bool TBitmapOperation::loadRecord(int64_t startPosition, std::vector<TRecordPart> &parts)
{
    parts.clear();
    TProjectLayer *layer = FProject ? FProject->getLayerStack().getLayerById(FLayerId) : nullptr;
    if (!layer || !layer->hasFrames())
        return true;
    QFile file(FDataFileName);
    if (FDataFileName.isEmpty() || !file.open(QIODevice::ReadOnly) || !file.seek(startPosition)) {
        reportError(FDataFileName + QStringLiteral(": ") + file.errorString());
        return false;
    }
    TCompressedFileReader reader(blockSize);
    reader.attachStream(&file, false);

    for (TFrameContainerType plane : planeOrder) {
        if (!FAffectedPlanes.contains(plane))
            continue;
        TFrame *frame = layer->framePlanes()->getFrame(plane, FFrameNumber);
        // Skipping is possible only because alpha is last in planeOrder; its unread pixels do not
        // stand before another part.
        if (!frame && plane == fctAlpha)
            continue;
        const TRectangle area = plane == fctIndexedColor ? FAffectedColorArea : FAffectedAlphaArea;
        if (!frame || (!area.isEmpty() && !insideFrame(area, *frame))) {
            reportError(getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible")));
            return false;
        }
        const int64_t size = int64_t(area.width) * area.height;
        // With nothrow, a lack of memory is reported like the other failures instead of leaving as
        // an exception.
        std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[static_cast<size_t>(std::max<int64_t>(size, 1))]);
        if (!pixels) {
            reportError(getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible")));
            return false;
        }
        // The rows are packed without gaps, so row 2 of an area 30 wide starts at byte 60 of the
        // buffer.
        for (int32_t row = 0; row < area.height; ++row) {
            if (!reader.read(pixels.get() + int64_t(row) * area.width, area.width)) {
                reportError(reader.getLatestErrorMessage());
                return false;
            }
        }
        parts.push_back(TRecordPart{frame, area, std::move(pixels)});
    }
    return true;
}

// Makes no checks of its own and relies on those in loadRecord. For an area at left 10, top 20 in
// a frame 100 wide, row 2 goes to offset (20 + 2) * 100 + 10 = 2210.
void TBitmapOperation::applyRecord(const std::vector<TRecordPart> &parts)
{
    for (const TRecordPart &part : parts) {
        uint8_t *target = part.frame->Picture.Address();
        for (int32_t row = 0; row < part.area.height; ++row)
            std::memcpy(target + int64_t(part.area.top + row) * part.frame->width() + part.area.left,
                        part.pixels.get() + int64_t(row) * part.area.width, static_cast<size_t>(part.area.width));
    }
}

void TBitmapOperation::followUp()
{
    if (!FProject)
        return;
    // With pattern drawing on, the restored pixels are repeated over the pattern again.
    if (isPatternDrawingEnabled(*FProject)) {
        TFrameModificationProcessing processing(FProject, false, FAffectedPlanes);
        processing.processModification(FLayerId, FFrameNumber, getAffectedOverallArea(),
                                       TCanvasModificationProcessingOptions{cmpoPatternCopy});
    }
    // Runs after the pattern step. store with useBackupData compares frames with these backups, so
    // they are refreshed for the restored rectangles.
    for (TFrameContainerType plane : planeOrder)
        if (FAffectedPlanes.contains(plane))
            FProject->backupActiveFrameData(plane, plane == fctIndexedColor ? FAffectedColorArea : FAffectedAlphaArea);
}

bool TBitmapOperation::undo()
{
    if (FAffectedPlanes.isEmpty())
        return true;
    // The whole record is read before anything is written or any pixel is touched, so a damaged
    // file leaves the frames as they are; without the redo record the undo could not be taken
    // back, so it does not go ahead either.
    std::vector<TRecordPart> parts;
    if (!loadRecord(FUndoStartPosition, parts) || !storeRedoData())
        return false;
    applyRecord(parts);
    followUp();
    return true;
}

// Differs from undo only in leaving out storeRedoData, so it needs no disk space, and no redo
// record comes from it.
bool TBitmapOperation::takeBack()
{
    if (FAffectedPlanes.isEmpty())
        return true;
    std::vector<TRecordPart> parts;
    if (!loadRecord(FUndoStartPosition, parts))
        return false;
    applyRecord(parts);
    followUp();
    return true;
}

bool TBitmapOperation::redo()
{
    if (FAffectedPlanes.isEmpty())
        return true;
    // Before the first undo there is no redo record and the frame still holds the changed pixels,
    // so only the follow-up runs.
    if (FRedoDataStored) {
        std::vector<TRecordPart> parts;
        if (!loadRecord(FRedoStartPosition, parts))
            return false;
        applyRecord(parts);
    }
    followUp();
    return true;
}

// Asks FAffectedPlanes first, because a failed store clears the planes but leaves their rectangles
// in the fields.
TRectangle TBitmapOperation::getAffectedOverallArea() const
{
    TRectangle result = TRectangle::emptyRectangle();
    if (FAffectedPlanes.contains(fctIndexedColor))
        result.include(FAffectedColorArea);
    if (FAffectedPlanes.contains(fctAlpha))
        result.include(FAffectedAlphaArea);
    return result;
}

// Has to be called before store, which reads the -1 to choose how to open the file and then
// replaces it with the offset.
void TBitmapOperation::setAppendToFile(const QString &fileName)
{
    FDataFileName = fileName;
    FUndoStartPosition = -1;
}

// --- several records ------------------------------------------------------------------------------

TMultiBitmapOperation::TMultiBitmapOperation(TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

TMultiBitmapOperation::~TMultiBitmapOperation() = default;

bool TMultiBitmapOperation::store(const QString &layerId, int32_t frameNumber, const TRectangle &area,
                                  TPlaneTypeSet planesToStore, bool useBackupDelta)
{
    TRectangle clipped = area;
    if (FProject)
        clipped.clip(FProject->getSizeAsRectangle());
    auto record = std::make_unique<TBitmapOperation>(FOperationHistory, FCaption, frameNumber, layerId);
    record->setAppendToFile(FDataFileName);
    const bool stored = record->store(clipped, planesToStore, useBackupDelta);
    // Kept even when storing failed: such a record has no planes, so stepping it changes nothing
    // and succeeds.
    FBitmapOperations.push_back(std::move(record));
    return stored;
}

// Stops at the first failure. Records already written are marked as stored and are skipped by a
// later call.
bool TMultiBitmapOperation::storeRedoData()
{
    for (const auto &record : FBitmapOperations)
        if (!record->storeRedoData())
            return false;
    return true;
}

bool TMultiBitmapOperation::undo()
{
    const auto count = static_cast<int64_t>(FBitmapOperations.size());
    for (int64_t i = 0; i < count; ++i) {
        if (FBitmapOperations[i]->undo())
            continue;
        // If record 3 fails, records 2, 1 and 0 are redone in that order, using redo records saved
        // by the undo just made.
        for (int64_t j = i - 1; j >= 0; --j)
            FBitmapOperations[j]->redo();
        return false;
    }
    return true;
}

// Goes last to first, so that where records overlap the oldest pixels are written last and remain.
bool TMultiBitmapOperation::takeBack()
{
    bool all = true;
    // The call stands before the && so that it runs even after an earlier failure; as many records
    // as possible are put back.
    for (auto it = FBitmapOperations.rbegin(); it != FBitmapOperations.rend(); ++it)
        all = (*it)->takeBack() && all;
    return all;
}

bool TMultiBitmapOperation::redo()
{
    const auto count = static_cast<int64_t>(FBitmapOperations.size());
    for (int64_t i = 0; i < count; ++i) {
        if (FBitmapOperations[i]->redo())
            continue;
        // The records already redone are undone again, newest first, from the undo data that is
        // still in the file.
        for (int64_t j = i - 1; j >= 0; --j)
            FBitmapOperations[j]->undo();
        return false;
    }
    return true;
}
