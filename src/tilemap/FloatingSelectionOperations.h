#pragma once

#include "core/PlaneTypes.h"
#include "core/Rectangle.h"
#include "history/ProcessedOperation.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class TChunkFileCreator;
class TChunkFileReader;
class TFloatingPixelDefinition;
class TFrame;
class TProject;
class TTileMap;

// The undoable changes of a project's floating selection. Each execute builds the operation,
// applies it and hands it to the caller, who appends it to the project's history (or answers
// null when there was nothing to do).

// Lifts the selected pixels of the selected layers and frames into the project's floating
// selection, optionally cutting them out of the layers (locked layers are copied, never cut).
class TFloatingSelectionCreateOperation : public TProcessedOperation {
public:
    TFloatingSelectionCreateOperation(TOperationHistory *operationHistory, const QString &caption);
    ~TFloatingSelectionCreateOperation() override;

    // Always an operation, already redone; overallAffectedArea() is empty when nothing was lifted.
    static std::unique_ptr<TFloatingSelectionCreateOperation> execute(TProject &project, bool cut,
                                                                      bool activateOverlay);

    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    // The block's project area after the first redo (the whole project while pattern drawing is
    // on); empty when nothing was lifted.
    TRectangle overallAffectedArea() const { return FOverallAffectedArea; }
    // Hands the cut's undo operation to the caller, who owns it from then on; null without one.
    std::unique_ptr<TCombinedOperation> extractFrameCutOperation();

    const QStringList &selectedLayerIds() const { return FSelectedLayerIds; }
    const std::vector<int32_t> &selectedFrameIndices() const { return FSelectedFrameIndices; }
    int32_t projectStartFrame() const { return FProjectStartFrame; }
    bool cut() const { return FCut; }
    bool activateOverlay() const { return FActivateOverlay; }

private:
    TProject *FProject;
    QStringList FSelectedLayerIds;
    std::vector<int32_t> FSelectedFrameIndices;
    int32_t FProjectStartFrame = 0;
    bool FCut = false;
    bool FActivateOverlay = false;
    TRectangle FOverallAffectedArea = TRectangle::emptyRectangle();
    uint8_t FAlternativeCutFillColor = 0;
    std::unique_ptr<TCombinedOperation> FFrameCutOperation;
    // The cut is made once; after its operation was handed out it is not made again.
    bool FCutMade = false;
};

// Drops the floating selection. Everything needed to bring it back is kept in the operation's
// undo data file (a chunk file: "SELE", then per layer "LAYR" and per frame "CFRM"/"RGB8",
// "AFRM"/"RGB8" with alpha, "TMAP" with tile maps); the block's position, size, planes and frame
// numbering are kept in fields.
class TFloatingSelectionRemoveOperation : public TProcessedOperation {
public:
    // Bytes of a "LAYR" chunk's data: the zero-terminated id in 256 bytes, the transparent colour.
    static constexpr int32_t layerChunkDataSize = 260;
    static constexpr int32_t maxLayerIdBytes = 255;

    TFloatingSelectionRemoveOperation(TOperationHistory *operationHistory, const QString &caption);
    ~TFloatingSelectionRemoveOperation() override;

    // Null when the project has no floating selection, or when the block could not be stored
    // (the error is shown and the floating selection stays); else the operation, already redone.
    static std::unique_ptr<TFloatingSelectionRemoveOperation> execute(TProject &project, bool keepAsSelection,
                                                                      bool activateOverlay);

    // Brings the block back from the data file. The whole file is read and checked before the
    // definition changes: a damaged file restores nothing, is reported and answers false.
    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    TRectangle area() const { return FArea; }
    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }
    int32_t firstProjectFrameIndex() const { return FFirstProjectFrameIndex; }
    TPlaneTypeSet enabledFramePlanes() const { return FEnabledFramePlanes; }
    const std::vector<int32_t> &frameIndices() const { return FFrameIndices; }
    bool containsTileMaps() const { return FContainsTileMaps; }
    bool pixelSelectionInitiallyActive() const { return FPixelSelectionInitiallyActive; }
    bool keepAsSelection() const { return FKeepAsSelection; }

private:
    // Layer details the data file does not carry, kept so that an undo gives the layers back as
    // they were.
    struct TLayerDetails {
        QString caption;
        QString blendModeId;
        int32_t opacity = -1;
    };

    // Error text, empty on success. The restore answers selectionRefused (and restores nothing)
    // when the pixel selection that was on could not be switched on again.
    QString storeFloatingSelection();
    QString restoreFloatingSelection(bool &selectionRefused);

    TProject *FProject;
    TRectangle FArea = TRectangle::emptyRectangle();
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FFirstProjectFrameIndex = 0;
    TPlaneTypeSet FEnabledFramePlanes;
    std::vector<int32_t> FFrameIndices;
    bool FContainsTileMaps = false;
    bool FPixelSelectionInitiallyActive = false;
    bool FKeepAsSelection = false;
    bool FActivateOverlay = false;
    bool FCreatedByPaste = false;
    std::vector<TLayerDetails> FLayerDetails;
};

// Places the floating selection onto the layers and drops it, as one step.
class TFloatingSelectionFixateOperation : public TProcessedOperation {
public:
    TFloatingSelectionFixateOperation(TOperationHistory *operationHistory, const QString &caption);
    ~TFloatingSelectionFixateOperation() override;

    // Null when the project has no floating selection, or when the block could not be placed
    // or stored (reported): then nothing changed and the block still floats. A block wholly
    // off the canvas is dropped without a frame operation.
    static std::unique_ptr<TFloatingSelectionFixateOperation> execute(TProject &project, bool keepAsSelection);

    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    TCombinedOperation *frameOperation() const { return FFrameOperation.get(); }
    TFloatingSelectionRemoveOperation *floatingSelectionRemoveOperation() const
    {
        return FFloatingSelectionRemoveOperation.get();
    }

private:
    TProject *FProject;
    bool FKeepAsSelection = false;
    std::unique_ptr<TCombinedOperation> FFrameOperation;
    std::unique_ptr<TFloatingSelectionRemoveOperation> FFloatingSelectionRemoveOperation;
};

// Records a move of the floating selection; the caller moves the block itself.
class TFloatingSelectionPositionStoreOperation : public TProcessedOperation {
public:
    TFloatingSelectionPositionStoreOperation(TOperationHistory *operationHistory, const QString &caption);

    // Null when the project has no floating selection; else the operation holding the current
    // area as its undo area (not redone).
    static std::unique_ptr<TFloatingSelectionPositionStoreOperation> execute(TProject &project);

    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    TRectangle undoArea() const { return FUndoArea; }
    TRectangle redoArea() const { return FRedoArea; }

private:
    void moveTo(const TRectangle &area);

    TProject *FProject;
    TRectangle FUndoArea = TRectangle::emptyRectangle();
    TRectangle FRedoArea = TRectangle::emptyRectangle();
};

// Chunk helpers of the undo data file; each answers an error text, empty on success.
// The frame's RLE-encoded pixel block as chunk `name`, then its palette as "RGB8" (1024 bytes).
QString writeFrameChunks(TChunkFileCreator &creator, const QByteArray &name, const TFrame &frame);
// Reads the current chunk (its name already read): its data must decode to exactly the frame's
// pixel block; then the following "RGB8" chunk of 1032 bytes into the frame's current palette.
QString readFrameChunks(TChunkFileReader &reader, TFrame &frame);
// The map's RLE-encoded cell block as one chunk.
QString writeTileMapChunk(TChunkFileCreator &creator, const QByteArray &name, const TTileMap &tileMap);
// Reads the current chunk (its name already read): its data must decode to exactly the map's
// cell block.
QString readTileMapChunk(TChunkFileReader &reader, TTileMap &tileMap);

// Lets the history reach these operations: the anchoring of a floating selection before a change
// of the pixel selection, and the UI refresh of a fixate step. Called from the floating
// selection's start-up hooks.
void registerFloatingSelectionOperationHooks();
void unregisterFloatingSelectionOperationHooks();
