#pragma once

#include "core/GlobalDefinitions.h"
#include "history/ProcessedOperation.h"
#include "image/FrameContainer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TBitmapOperation;
class TFramePlanes;
class TGradient;
class TPaletteOperation;
class TProject;

// One frame of one layer kept completely: the pixels of the stack's enabled planes over the whole
// canvas and the colour table. Frame 0 is the project's spare frame, which belongs to no layer:
// its planes are kept as a copy in memory.
class TFrameOperation : public TProcessedOperation {
public:
    TFrameOperation(TOperationHistory *operationHistory, const QString &caption, int32_t frameNumber,
                    const QString &layerId);
    ~TFrameOperation() override;

    // Records the frame before the caller changes it (with useBackupData: after the change, from
    // the project's backup frames). False when the pixels could not be recorded (reported): the
    // change must not go ahead.
    [[nodiscard]] bool store();
    [[nodiscard]] bool storeRedoData();
    bool undo() override;
    bool redo() override;

    int32_t frameNumber() const { return FFrameNumber; }
    bool useBackupData() const { return FUseBackupData; }
    void setUseBackupData(bool value) { FUseBackupData = value; }

private:
    bool isSpareFrame() const { return FFrameNumber == 0; }
    std::unique_ptr<TFramePlanes> copySpareFrame(bool fromBackup) const;
    bool restoreSpareFrame(const TFramePlanes &planes);

    TProject *FProject;
    int32_t FFrameNumber;
    std::unique_ptr<TBitmapOperation> FBitmapOperation;
    std::unique_ptr<TPaletteOperation> FPaletteOperation;
    bool FUseBackupData = false;
    // The spare frame's planes (frame 0 only).
    std::unique_ptr<TFramePlanes> FUndoSpareFrame;
    std::unique_ptr<TFramePlanes> FRedoSpareFrame;
    bool FSpareStored = false;
    bool FRedoSpareStored = false;
};

// The frame delays: entry 0 (the seed delay) and one per frame.
class TDelayChangeOperation : public TProcessedOperation {
public:
    TDelayChangeOperation(TOperationHistory *operationHistory, const QString &caption);

    void store();
    bool undo() override;
    bool redo() override;

    const std::vector<uint16_t> &undoDelays() const { return FUndoDelays; }

private:
    void copyDelays(std::vector<uint16_t> &target) const;
    void writeDelays(const std::vector<uint16_t> &source) const;

    TProject *FProject;
    std::vector<uint16_t> FUndoDelays;
    std::vector<uint16_t> FRedoDelays;
    bool FRedoDataStored = false;
};

enum TGradientOperationType : uint8_t { gopModification, gopAdd, gopDelete };

// A change, addition or removal of one gradient of a plane's gradient collection, found by id.
class TGradientOperation : public TProcessedOperation {
public:
    TGradientOperation(TOperationHistory *operationHistory, const QString &caption, const QString &gradientId,
                       TFrameContainerType plane, TGradientOperationType operationType);
    ~TGradientOperation() override;

    // gopAdd: after the gradient was added; gopModification and gopDelete: before the change.
    void store();
    void storeRedoData();
    bool undo() override;
    bool redo() override;

    const QString &gradientId() const { return FGradientId; }
    TGradientOperationType operationType() const { return FOperationType; }

    // Passes the project's gradients on to its tile maps after undo and redo. Installed by the
    // tile-map engine; without it the step is skipped.
    using TForwardGradients = std::function<void(TProject &project)>;
    static void setForwardGradients(TForwardGradients forwardGradients);
    // The same step for a gradient the palette window just added.
    static void forwardProjectGradients(TProject &project);

private:
    void addFrom(const TGradient &data);
    void removeCurrent();
    void forwardGradients();

    TProject *FProject;
    TFrameContainerType FPlane;
    QString FGradientId;
    int32_t FGradientIndex = 0;
    std::unique_ptr<TGradient> FUndoData;
    std::unique_ptr<TGradient> FRedoData;
    TGradientOperationType FOperationType;
};

// The project's bits per colour channel.
class TChannelBitDepthOperation : public TProcessedOperation {
public:
    TChannelBitDepthOperation(TOperationHistory *operationHistory, const QString &caption);

    void store();
    bool undo() override;
    bool redo() override;

    const TChannelBitDepthSettings &undoChannels() const { return FUndoChannels; }

private:
    void apply(const TChannelBitDepthSettings &channels);

    TProject *FProject;
    TChannelBitDepthSettings FUndoChannels;
    TChannelBitDepthSettings FRedoChannels;
};
