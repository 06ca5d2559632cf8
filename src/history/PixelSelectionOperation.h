#pragma once

#include "core/Rectangle.h"
#include "history/ProcessedOperation.h"

#include <QString>

#include <cstdint>
#include <memory>

class TProject;
class TStencil;

// A change of the project's pixel selection: the selected-pixel map of an area, one byte per pixel
// (0 or 255) in the operation's undo data file, block-compressed; together with the colour stencil
// and whether a selection was active at all. The redo side is taken at the first undo and goes
// after the undo record in the same file.
//
// A step whose data cannot be written or read is reported at once and changes nothing: undo and
// redo then answer false.
class TPixelSelectionOperation : public TProcessedOperation {
public:
    static constexpr int32_t blockSize = 1000000;

    TPixelSelectionOperation(TOperationHistory *operationHistory, const QString &caption);
    ~TPixelSelectionOperation() override;

    // With mask backup data the selection was already changed and its backup map still holds the
    // state before: only the rectangle where the two differ is recorded, from the backup map.
    // Without, the caller records before changing the selection. False when the undo data could
    // not be written (reported): the change must not go ahead.
    [[nodiscard]] bool storeModification(const TRectangle &area, bool useMaskBackupData);
    [[nodiscard]] bool storeModification(bool useMaskBackupData);
    // The whole project area, also on redo.
    [[nodiscard]] bool storeFullBackup();
    // Takes the redo side once; false (reported) when it cannot be written.
    [[nodiscard]] bool storeSelectionRedoData();
    bool undo() override;
    bool redo() override;

    TStencil *undoStencil() const { return FUndoStencil.get(); }
    TRectangle affectedArea() const { return FUndoAreaStored; }
    bool undoRemovesMask() const { return FUndoRemovesMask; }
    bool redoRemovesMask() const { return FRedoRemovesMask; }
    bool pixelSelectionUndoDataStored() const { return FPixelSelectionUndoDataStored; }
    bool pixelSelectionRedoDataStored() const { return FPixelSelectionRedoDataStored; }
    int64_t pixelSelectionUndoDataFileEndPosition() const { return FPixelSelectionUndoDataFileEndPosition; }

private:
    bool readRecord(int64_t startPosition, const TRectangle &area, std::unique_ptr<uint8_t[]> &rows);
    void applyRecord(const TRectangle &area, const uint8_t *rows);
    void followUp();

    TProject *FProject;
    std::unique_ptr<TStencil> FUndoStencil;
    std::unique_ptr<TStencil> FRedoStencil;
    bool FPixelSelectionUndoDataStored = false;
    bool FPixelSelectionRedoDataStored = false;
    bool FRedoRemovesMask = false;
    bool FUndoRemovesMask = false;
    TRectangle FUndoAreaStored = TRectangle::emptyRectangle();
    // The area of the redo record: the undo area, or the whole project at the first undo for a
    // full backup.
    TRectangle FRedoAreaStored = TRectangle::emptyRectangle();
    int64_t FPixelSelectionUndoDataFileEndPosition = 0;
    bool FFullBackup = false;
};

enum TSimpleOperationType : uint8_t { sotSpareFrameSwap, sotEnableMask, sotDisableMask };

// Switches that need no data: swapping a frame with the spare frame (its own inverse), switching
// the selection on, switching it off.
class TSimpleOperation : public TProcessedOperation {
public:
    TSimpleOperation(TOperationHistory *operationHistory, const QString &caption, const QString &layerId,
                     int32_t firstFrame, int32_t lastFrame, TSimpleOperationType operationType);

    void store() {}
    bool undo() override;
    bool redo() override;

    int32_t firstFrame() const { return FFirstFrame; }
    int32_t lastFrame() const { return FLastFrame; }
    const QString &layerId() const { return FLayerId; }
    TSimpleOperationType operationType() const { return FOperationType; }

private:
    bool swapSpareFrame();

    TProject *FProject;
    int32_t FFirstFrame;
    int32_t FLastFrame;
    QString FLayerId;
    TSimpleOperationType FOperationType;
};
