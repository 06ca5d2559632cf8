#pragma once

#include "core/Point.h"
#include "core/PlaneTypes.h"
#include "history/ProcessedOperation.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TFramePlanes;
class TPixelSelectionOperation;
class TProject;
class TTimeLine;

enum TMultiLayerOperationType : uint8_t { mlotCompleteBackup, mlotDeleteFrame, mlotInsertFrame, mlotResize };

// Copies of the tile maps that a tile-map project keeps for one layer and a run of frames. The
// tile-map engine sits above the history; it registers the copier at start-up. Without one the
// maps are not part of the backup.
class IMultiLayerTileMapCopy {
public:
    virtual ~IMultiLayerTileMapCopy() = default;
    // Gives every map of the layer and frame that still exists the cells it had when copied.
    virtual void restore(TProject &project) = 0;
};
// Null when the engine holds no map of the layer for those frames.
using TMultiLayerTileMapCopier = std::function<std::unique_ptr<IMultiLayerTileMapCopy>(
    TProject &project, const QString &layerId, int32_t firstFrame, int32_t frameCount)>;
// Replaces the copier; an empty function removes it.
void registerMultiLayerTileMapCopier(TMultiLayerTileMapCopier copier);

// A change that touches every layer at once (a complete backup, a deleted or inserted run of
// frames, a new canvas size). The frames of every layer go into frame files through the
// installed frame store, one set for the undo side and, taken at the first undo, one for the
// redo side; delays, timeline, active frame, playback range, canvas size, tile maps and (for a
// resize) the pixel selection are kept in memory.
//
// The caller stores, appends and then changes the project itself; the operation never makes
// the change the first time. A backup that cannot be written is reported and store answers
// false: the caller must not make the change. An undo or redo whose files cannot be read is
// reported, answers false and leaves the project as it was: every file is read into spare planes
// before anything in the project is replaced.
class TMultiLayerOperation : public TProcessedOperation {
public:
    // For mlotResize the range is ignored: every frame, and the spare frame (as frame 0) when the
    // project has one. Callers of the resize pass -1 for both.
    TMultiLayerOperation(TOperationHistory *operationHistory, const QString &caption, int32_t firstFrame,
                         int32_t frameCount, TMultiLayerOperationType operationType);
    // Deletes every backup file.
    ~TMultiLayerOperation() override;

    // Takes the undo side; true at once when it is already taken.
    [[nodiscard]] bool store();
    bool undo() override;
    bool redo() override;

    TMultiLayerOperationType operationType() const { return FOperationType; }
    bool copyPreviousFrameOnRedoInsert() const { return FCopyPreviousFrameOnRedoInsert; }
    void setCopyPreviousFrameOnRedoInsert(bool value) { FCopyPreviousFrameOnRedoInsert = value; }
    int32_t firstFrame() const { return FFirstFrame; }
    int32_t frameCount() const { return FFrameCount; }
    const QStringList &undoFileNames() const { return FUndoFileNames; }
    const QStringList &redoFileNames() const { return FRedoFileNames; }
    bool undoDataStored() const { return FUndoDataStored; }
    bool redoDataStored() const { return FRedoDataStored; }
    TPoint undoProjectSize() const { return FUndoProjectSize; }
    TPoint redoProjectSize() const { return FRedoProjectSize; }
    const std::vector<uint16_t> &undoDelays() const { return FUndoDelays; }
    TPixelSelectionOperation *pixelSelectionOperation() const { return FPixelSelectionOperation.get(); }

private:
    // What one side holds of one layer (or of the spare frame, with an empty id).
    struct TLayerBackup {
        QString layerId;
        QString baseName;
        TPlaneTypeSet planeTypes;
        bool hasFrames = false;
        std::unique_ptr<IMultiLayerTileMapCopy> tileMaps;
    };
    struct TSide {
        std::vector<TLayerBackup> layers;
        std::unique_ptr<TLayerBackup> spareFrame;
    };
    // A side's frames read back, waiting to replace the project's.
    struct TLoadedLayer;

    bool storesSpareFrame() const { return FFirstFrame == 0; }
    // The layer frames of the range (the spare frame is not among them).
    int32_t layerFirstFrame() const { return storesSpareFrame() ? 1 : FFirstFrame; }
    int32_t layerFrameCount() const { return storesSpareFrame() ? FFrameCount - 1 : FFrameCount; }

    QString backupBaseName(bool undoSide, const QString &name) const;
    // Every layer (and the spare frame when asked); false (reported, files removed) on a failure.
    bool writeSide(bool undoSide, TSide &side, QStringList &fileNames);
    bool writeLayer(bool undoSide, const QString &layerId, TFramePlanes *planes, int32_t firstFrame,
                    int32_t frameCount, TLayerBackup &backup, QStringList &fileNames, QString &error);
    static void discardSide(TSide &side, QStringList &fileNames);
    bool captureRedoSide();
    // Reads every file of the side into new planes of the given size; false with error set.
    bool loadSide(const TSide &side, int32_t width, int32_t height, std::vector<TLoadedLayer> &loaded,
                  QString &error) const;
    // Puts loaded frames in place; cannot fail.
    void applyLoaded(std::vector<TLoadedLayer> &loaded);
    // Canvas size, layer frames, spare frame and tile maps of one side (complete backup, resize).
    bool restoreGeometrySide(bool undoSide);
    void restoreTileMaps(const TSide &side, bool onlyLayersWithFrames);
    void writeBackDelays(int32_t firstFrame);
    void restoreFrameState(bool undoSide);

    TProject *FProject;
    QStringList FUndoFileNames;
    QStringList FRedoFileNames;
    TPoint FUndoProjectSize{0, 0};
    TPoint FRedoProjectSize{0, 0};
    bool FRedoDataStored = false;
    bool FUndoDataStored = false;
    int32_t FFirstFrame;
    int32_t FFrameCount;
    std::vector<uint16_t> FUndoDelays;
    TMultiLayerOperationType FOperationType;
    bool FCopyPreviousFrameOnRedoInsert = false;
    int32_t FUndoActiveFrame = 0;
    int32_t FRedoActiveFrame = 0;
    int32_t FUndoStartFrame = 0;
    int32_t FRedoStartFrame = 0;
    int32_t FUndoEndFrame = 0;
    int32_t FRedoEndFrame = 0;
    std::unique_ptr<TTimeLine> FUndoTimeLine;
    std::unique_ptr<TTimeLine> FRedoTimeLine;
    TSide FUndoSide;
    TSide FRedoSide;
    std::unique_ptr<TPixelSelectionOperation> FPixelSelectionOperation;
};
