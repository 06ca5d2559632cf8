#pragma once

#include "image/FrameContainer.h"
#include "core/Rectangle.h"
#include "history/ProcessedOperation.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TFrame;
class TProject;

// The pixel change of one frame of one layer. For the colour plane and the alpha plane
// separately it keeps the smallest changed rectangle and writes that rectangle's pixels, row by
// row, block-compressed into its undo data file. The first undo appends the pixels as they are
// then (the redo record) to the same file. File offsets are 64-bit: records of large frames go
// far beyond 2 GiB.
class TBitmapOperation : public TProcessedOperation {
public:
    static constexpr int32_t blockSize = 1000000;

    TBitmapOperation(TOperationHistory *operationHistory, const QString &caption, int32_t frameNumber,
                     const QString &layerId);

    // Records the undo data of area. Without backup data the caller calls this before changing
    // the pixels; with backup data after the change, while the project's backup frames still hold
    // the pixels from before it (only the rectangle that differs is recorded).
    // False when the data could not be written: the failure has been reported, nothing is
    // recorded, and the caller must not apply the change (or must take it back).
    [[nodiscard]] bool store(const TRectangle &area, TPlaneTypeSet planesToStore, bool useBackupData);
    // Writes the redo record once; false (reported) when it cannot be written.
    [[nodiscard]] bool storeRedoData();
    bool undo() override;
    bool redo() override;
    // Puts the recorded pixels back without writing a redo record: a change whose recording
    // failed half-way is taken back where the disk is full. The record is spent afterwards.
    bool takeBack();
    TRectangle getAffectedOverallArea() const;
    // Makes the record go to the end of fileName, shared with other records.
    void setAppendToFile(const QString &fileName);

    int32_t frameNumber() const { return FFrameNumber; }
    const QString &layerId() const { return FLayerId; }
    TPlaneTypeSet affectedPlanes() const { return FAffectedPlanes; }
    TRectangle affectedColorArea() const { return FAffectedColorArea; }
    TRectangle affectedAlphaArea() const { return FAffectedAlphaArea; }
    int64_t undoStartPosition() const { return FUndoStartPosition; }
    int64_t redoStartPosition() const { return FRedoStartPosition; }
    bool redoDataStored() const { return FRedoDataStored; }

private:
    struct TRecordPart {
        TFrame *frame;
        TRectangle area;
        std::unique_ptr<uint8_t[]> pixels;
    };
    // Reads a whole record into memory (reporting a failure); applyRecord then writes it into the frames.
    bool loadRecord(int64_t startPosition, std::vector<TRecordPart> &parts);
    static void applyRecord(const std::vector<TRecordPart> &parts);
    void followUp();

    TProject *FProject;
    int32_t FFrameNumber;
    QString FLayerId;
    TRectangle FAffectedColorArea;
    TRectangle FAffectedAlphaArea;
    // 0: a file of its own; -1: to be appended to a shared file until written.
    int64_t FUndoStartPosition = 0;
    int64_t FRedoStartPosition = 0;
    bool FRedoDataStored = false;
    // The planes whose record was completely written; undo and redo act on these only.
    TPlaneTypeSet FAffectedPlanes;
};

// Any number of bitmap records (several layers, several frames) as one operation; all records
// write into this operation's data file. Undo and redo run the records first to last; when one
// fails, the records already stepped are stepped back.
class TMultiBitmapOperation : public TProcessedOperation {
public:
    TMultiBitmapOperation(TOperationHistory *operationHistory, const QString &caption);
    ~TMultiBitmapOperation() override;

    void beginStorage() {}
    void endStorage() {}
    // False when the record could not be written (reported); the caller must not apply the change.
    [[nodiscard]] bool store(const QString &layerId, int32_t frameNumber, const TRectangle &area, TPlaneTypeSet planesToStore,
               bool useBackupDelta);
    [[nodiscard]] bool storeRedoData();
    bool undo() override;
    bool redo() override;
    // Every record taken back, last to first (see TBitmapOperation::takeBack).
    bool takeBack();
    bool isEmpty() const { return FBitmapOperations.empty(); }
    const std::vector<std::unique_ptr<TBitmapOperation>> &bitmapOperations() const { return FBitmapOperations; }

private:
    TProject *FProject;
    std::vector<std::unique_ptr<TBitmapOperation>> FBitmapOperations;
};
