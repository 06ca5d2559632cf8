#pragma once

#include "image/FrameContainer.h"
#include "core/GlobalDefinitions.h"
#include "core/Rectangle.h"
#include "history/ProcessedOperation.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TMultiBitmapOperation;
class TProject;

// The colour tables of one frame and the two palette-sharing flags, as recorded (undo) and as
// they were just before the first undo (redo).
struct TPaletteOperationData {
    bool undoGlobalPalette = false;
    bool undoLayerPalette = false;
    TRGBTable8 undoPalette{};
    TRGBTable8 undoBackupPalette{};
    bool redoGlobalPalette = false;
    bool redoLayerPalette = false;
    TRGBTable8 redoPalette{};
    TRGBTable8 redoBackupPalette{};
};

// The colour tables of one frame of one layer, with the layer's and the stack's palette-sharing
// flags, kept in memory. Palette steps copy memory only, so they never fail.
// Made for the alpha plane it keeps that plane's table instead, which every frame and layer
// shares (the sharing flags do not apply to it).
class TPaletteOperation : public TProcessedOperation {
public:
    TPaletteOperation(TOperationHistory *operationHistory, const QString &caption, int32_t frameNumber,
                      const QString &layerId, TFrameContainerType planeType = fctIndexedColor);
    ~TPaletteOperation() override;

    // With backup data the change is already made and the tables come from the project's colour
    // backup frame; without, they come from the frame itself (the change is still to come).
    // Records nothing when the layer, its colour frame or the backup frame is missing.
    void store(bool useBackupData);
    // Takes the redo side once.
    void storeRedoData();
    bool undo() override;
    bool redo() override;

    int32_t frameNumber() const { return FFrameNumber; }
    const QString &layerId() const { return FLayerId; }
    TFrameContainerType planeType() const { return FPlaneType; }
    // Null until something was recorded.
    const TPaletteOperationData *colorData() const { return FColorData.get(); }

private:
    void apply(bool globalPalette, bool layerPalette, const TRGBTable8 &palette, const TRGBTable8 &backupPalette);

    TProject *FProject;
    int32_t FFrameNumber;
    QString FLayerId;
    TFrameContainerType FPlaneType;
    std::unique_ptr<TPaletteOperationData> FColorData;
    bool FRedoDataStored = false;
};

// Palette records of several frames and layers. A record that a table shared by all layers, or
// by all frames of its layer, already covers is not stored again.
class TMultiPaletteOperation : public TProcessedOperation {
public:
    TMultiPaletteOperation(TOperationHistory *operationHistory, const QString &caption);
    ~TMultiPaletteOperation() override;

    void beginStorage() {}
    void endStorage() {}
    void store(const QString &layerId, int32_t frameNumber, bool useBackupData);
    void storeRedoData();
    // Undo runs the records last to first, redo first to last.
    bool undo() override;
    bool redo() override;

    bool skipGlobalPaletteRecognition() const { return FSkipGlobalPaletteRecognition; }
    void setSkipGlobalPaletteRecognition(bool value) { FSkipGlobalPaletteRecognition = value; }
    const std::vector<std::unique_ptr<TPaletteOperation>> &paletteOperations() const { return FPaletteOperations; }

private:
    TProject *FProject;
    std::vector<std::unique_ptr<TPaletteOperation>> FPaletteOperations;
    bool FSkipGlobalPaletteRecognition = false;
};

enum TMultiFrameOperationType : uint8_t { mfotModification, mfotCompleteBackup };

// The operation most pixel changes go through: the pixels of any number of frames and layers,
// optionally with their colour tables.
// - mfotModification: the caller has already changed the active frame and the project's backup
//   frames still hold the state before; only what differs is recorded.
// - mfotCompleteBackup: the caller stores before changing anything; the whole areas are recorded.
class TMultiFrameOperation : public TProcessedOperation {
public:
    TMultiFrameOperation(TOperationHistory *operationHistory, const QString &caption,
                         TMultiFrameOperationType operationType, bool includePalette);
    ~TMultiFrameOperation() override;

    void beginStorage();
    // False when the pixels could not be recorded (the failure has been reported): the change
    // must not go ahead, or must be taken back.
    [[nodiscard]] bool store(const QString &layerId, int32_t frameNumber, const TRectangle &area, TPlaneTypeSet planesToStore);
    void endStorage();
    [[nodiscard]] bool storeRedoData();
    // Pixels first, then colour tables, in both directions. When the pixels cannot be stepped
    // the colour tables are left too, so the project stays as it was.
    bool undo() override;
    bool redo() override;
    // Pixels and colour tables put back without a redo record (see TBitmapOperation::takeBack).
    bool takeBack();

    bool isSingleFrameBitmapModification() const;
    // The frame of the first pixel record; -1 without one.
    int32_t getModifiedFrameIndex() const;

    TMultiBitmapOperation *multiBitmapOperation() const { return FMultiBitmapOperation.get(); }
    TMultiPaletteOperation *multiPaletteOperation() const { return FMultiPaletteOperation.get(); }
    TMultiFrameOperationType operationType() const { return FOperationType; }
    bool skipGlobalPaletteRecognition() const { return FSkipGlobalPaletteRecognition; }
    void setSkipGlobalPaletteRecognition(bool value) { FSkipGlobalPaletteRecognition = value; }
    TRectangle overallArea() const { return FOverallArea; }
    bool switchToFrameWanted() const { return FSwitchToFrameWanted; }
    void setSwitchToFrameWanted(bool value) { FSwitchToFrameWanted = value; }

private:
    TProject *FProject;
    std::unique_ptr<TMultiBitmapOperation> FMultiBitmapOperation;
    std::unique_ptr<TMultiPaletteOperation> FMultiPaletteOperation;
    TMultiFrameOperationType FOperationType;
    bool FSkipGlobalPaletteRecognition = false;
    TRectangle FOverallArea = TRectangle::emptyRectangle();
    bool FSwitchToFrameWanted = true;
};
