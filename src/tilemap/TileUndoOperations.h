#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

#include "core/GlobalDefinitions.h"
#include "core/Rectangle.h"
#include "history/ProcessedOperation.h"
#include "tilemap/Tile.h"

class TProject;
class TTileLibraryModificationRecorder;
class TTileMapModificationRecorder;
class TTileMap;

// A change of maps and tile library recorded while the engine made it; undo replays the
// recorders backwards, redo forwards (through the operation broker), for every open project of
// the connection set.
class TTileEngineOperation : public TProcessedOperation {
public:
    // Takes ownership of both recorders; either may be null.
    TTileEngineOperation(TOperationHistory *operationHistory, const QString &caption,
                         std::unique_ptr<TTileMapModificationRecorder> tileMapModificationRecorder,
                         std::unique_ptr<TTileLibraryModificationRecorder> tileLibraryModificationRecorder);
    ~TTileEngineOperation() override;

    bool undo() override;
    bool redo() override;
    // Processes at once one UI update of the active frame's pixels, the tile edit options and the
    // tile library, for undo and redo alike.
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    TTileMapModificationRecorder *tileMapModificationRecorder() const { return FTileMapModificationRecorder.get(); }
    TTileLibraryModificationRecorder *tileLibraryModificationRecorder() const
    {
        return FTileLibraryModificationRecorder.get();
    }
    bool renderMap() const { return FRenderMap; }
    void setRenderMap(bool value) { FRenderMap = value; }

protected:
    std::unique_ptr<TTileMapModificationRecorder> FTileMapModificationRecorder;
    std::unique_ptr<TTileLibraryModificationRecorder> FTileLibraryModificationRecorder;
    // Re-render what the replay touched; the sync-mode switches leave the canvas alone.
    bool FRenderMap = true;

private:
    bool replay(bool reverse);
};

// Sync mode switched on: the recorders hold what the engine changed to match the canvas. Undo
// also switches sync mode off again, redo on (the flag only: no rebuild, no event).
class TTileEngineSyncEnableOperation : public TTileEngineOperation {
public:
    TTileEngineSyncEnableOperation(TOperationHistory *operationHistory, const QString &caption,
                                   std::unique_ptr<TTileMapModificationRecorder> tileMapModificationRecorder,
                                   std::unique_ptr<TTileLibraryModificationRecorder> tileLibraryModificationRecorder);
    bool undo() override;
    bool redo() override;
};

// Sync mode switched off: no tile data changes; undo switches it on again, redo off.
class TTileEngineSyncDisableOperation : public TTileEngineOperation {
public:
    TTileEngineSyncDisableOperation(TOperationHistory *operationHistory, const QString &caption);
    bool undo() override;
    bool redo() override;
};

// A snapshot of the cells of one map over a pixel area: the cells before the change (store) and,
// taken at the first undo, the cells after it. Both live block-compressed in memory. A step whose
// data cannot be written or read in full changes nothing, reports the error through the dialog
// service and answers false.
class TTileMapOperation : public TProcessedOperation {
public:
    // frameNumber is the map number, from 1.
    TTileMapOperation(TOperationHistory *operationHistory, const QString &caption, const QString &layerId,
                      int32_t frameNumber);
    ~TTileMapOperation() override;

    // Call once, before the map changes: keeps pixelArea clipped to the canvas and records the
    // cells of every tile it touches. False (after the message) when they could not be written.
    [[nodiscard]] bool store(const TRectangle &pixelArea);
    bool undo() override;
    bool redo() override;

    const QString &layerId() const { return FLayerId; }
    int32_t frameNumber() const { return FFrameNumber; }
    const TRectangle &pixelArea() const { return FPixelArea; }
    int32_t undoEndPosition() const { return FUndoEndPosition; }
    bool redoDataStored() const { return FRedoDataStored; }
    // The compressed undo data followed by the redo data.
    QByteArray &data() { return FData; }

private:
    // The map the operation addresses; null when the engine or map is gone.
    TTileMap *targetMap() const;
    // Appends the cells of FTileArea at position; false (after the message) when writing failed.
    bool writeMapData(int32_t position);
    // Decodes the undo or the redo data whole; false (after the message) when it is short,
    // damaged or no longer fits the map. Nothing is written to the map.
    bool decodeMapData(bool redoData, std::vector<TTileReference> &cells);
    void applyMapData(const std::vector<TTileReference> &cells);
    bool storeRedoData();
    void backupIfActive();

    TProject *FProject;
    QString FLayerId;
    int32_t FFrameNumber;
    TRectangle FPixelArea;
    int32_t FUndoEndPosition = 0;
    bool FRedoDataStored = false;
    // The tile area the data covers (cells), clipped to the map when stored.
    TRectangle FTileArea;
    QByteArray FData;
};

// Clears maps firstMap to lastMap of the selected layers, keeping one snapshot per map.
class TClearTileMapsOperation : public TProcessedOperation {
public:
    TClearTileMapsOperation(TOperationHistory *operationHistory, const QString &caption,
                            TFrameLayerSelection layerSelection, int32_t firstMap, int32_t lastMap);
    ~TClearTileMapsOperation() override;

    // Clears and records; call once before appending the operation. False when a snapshot could
    // not be written: what was cleared up to then is put back and nothing stays recorded.
    bool apply();
    bool undo() override;
    bool redo() override;

    TCombinedOperation &combinedOperation() const { return *FCombinedOperation; }

private:
    TFrameLayerSelection FLayerSelection;
    int32_t FFirstMap;
    int32_t FLastMap;
    std::unique_ptr<TCombinedOperation> FCombinedOperation;
};
