#pragma once

#include "core/Rectangle.h"
#include "history/ProcessedOperation.h"
#include "image/FramePlanes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TAppEventQueue;
class TItemMovement;
class TProject;
class TStencil;

enum TRotateDirection : uint8_t { rdLeft, rdRight };

// The tile-map steps of the frame order and scroll operations. The tile-map engine sits above the
// history and registers them at start-up; without them a project has no maps to keep in step.
struct TFrameSequenceTileMapHooks {
    // Moves the maps of one layer like its frames; nothing for a layer without maps.
    std::function<void(TProject &project, const QString &layerId, const TItemMovement &movement, bool reverse)>
        moveLayerMaps;
    // Brings tiles and maps in line with scrolled canvas pixels when the engine's synchronised mode
    // is on, and answers the recorded change (which then undoes and redoes canvas and tiles
    // together); null when the mode is off or nothing was recorded. Throws std::bad_alloc (said)
    // when a tile cannot be made: the pixels in the area then show the unchanged tiles again.
    std::function<std::unique_ptr<TProcessedOperation>(TProject &project, const TRectangle &area,
                                                       const QStringList &layerIds,
                                                       const std::vector<int32_t> &frameIndexes)>
        updateFromCanvasChanges;
};
// Replaces the hooks; empty hooks remove them.
void registerFrameSequenceTileMapHooks(TFrameSequenceTileMapHooks hooks);

// Installs the recorders the project uses for changes it makes itself (the frame reversal), so that
// they land in the project's history. Called once at start-up; tests call it themselves.
void registerHistoryRecorders();

// Moves the frames of the timeline's selected range one place on the selected, unlocked animation
// layers: rdRight brings the last frame to the front, rdLeft the first frame to the end. Delays
// and the timeline stay where they are.
class TFramePositionRotateOperation : public TProcessedOperation {
public:
    // Takes the timeline's selected range now.
    explicit TFramePositionRotateOperation(TOperationHistory *operationHistory);

    // False, with nothing changed, for a range of one frame or without a layer to process.
    bool execute(TRotateDirection direction);
    bool undo() override;
    bool redo() override;

    int32_t firstFrame() const { return FFirstFrame; }
    int32_t lastFrame() const { return FLastFrame; }
    const QStringList &layersToProcess() const { return FLayersToProcess; }

private:
    void rotate(TRotateDirection direction);

    TProject *FProject;
    TRotateDirection FDirection = rdRight;
    int32_t FFirstFrame = 0;
    int32_t FLastFrame = 0;
    QStringList FLayersToProcess;
};

// A change of the timeline's playback range.
class TFrameRangeSelectionChange : public TProcessedOperation {
public:
    TFrameRangeSelectionChange(TOperationHistory *operationHistory, const QString &caption);

    // Sets start, then end (the timeline may adjust them); the range before is kept for undo.
    void execute(int32_t newFirstFrame, int32_t newLastFrame);
    bool undo() override;
    bool redo() override;

private:
    void setRange(int32_t firstFrame, int32_t lastFrame);

    TProject *FProject;
    int32_t FPreviousFirstFrame = 1;
    int32_t FPreviousLastFrame = 1;
    int32_t FNewFirstFrame = 1;
    int32_t FNewLastFrame = 1;
};

// A reversal of frames first..last on the given layers, and of the delays and timeline entries
// when every layer of the stack took part. Reversing again restores the order, so undo and redo
// are the same step. The caller has already reversed the frames.
class TFrameRevertOperation : public TProcessedOperation {
public:
    TFrameRevertOperation(TOperationHistory *operationHistory, const QString &caption, const QStringList &layerIds,
                          int32_t firstFrame, int32_t lastFrame);

    void store() {}
    bool undo() override;
    bool redo() override;

    const QStringList &layerIds() const { return FLayerIds; }

private:
    void revert();

    TProject *FProject;
    int32_t FFirstFrame;
    int32_t FLastFrame;
    QStringList FLayerIds;
};

// A change of the project's stencil, with the selection mask it derives.
class TStencilChangeOperation : public TProcessedOperation {
public:
    TStencilChangeOperation(TOperationHistory *operationHistory, const QString &caption);
    ~TStencilChangeOperation() override;

    void store(bool maskInitiallyEnabled, const TStencil &stencilBeforeChange, const TStencil &stencilAfterChange);
    bool undo() override;
    bool redo() override;

private:
    // Makes stencil the project's and, with the mask on, derives the mask from it on the
    // selected colour frame.
    void applyStencil(const TStencil &stencil, bool enableMask);

    TProject *FProject;
    std::unique_ptr<TStencil> FUndoStencil;
    std::unique_ptr<TStencil> FRedoStencil;
    bool FMaskInitiallyEnabled = false;
};

// One scroll step of chosen frames of chosen layers inside an area; undone by the opposite step
// (scrolling wraps around). In a synchronised tile-map project the tile engine's recorded change
// carries canvas and tiles instead.
class TFrameScrollOperation : public TProcessedOperation {
public:
    TFrameScrollOperation(TOperationHistory *operationHistory, const QString &caption);
    ~TFrameScrollOperation() override;

    // Made on the project's history and performed once; the caller appends it. Frame numbers
    // outside the project's frames are left out. Null without a project.
    static std::unique_ptr<TFrameScrollOperation> execute(TProject *project, const QStringList &layerIds,
                                                          const std::vector<int32_t> &frameIndexes,
                                                          TFramePlanes::TScrollMode mode, const TRectangle &area);
    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    TProcessedOperation *tileLibraryOperation() const { return FTileLibraryOperation.get(); }

private:
    void scroll(TFramePlanes::TScrollMode mode);

    TProject *FProject;
    QStringList FLayerIds;
    TFramePlanes::TScrollMode FMode = TFramePlanes::smLeft;
    TRectangle FArea;
    std::vector<int32_t> FFrameIndexes;
    std::unique_ptr<TProcessedOperation> FTileLibraryOperation;
};
