#pragma once

#include "core/GlobalDefinitions.h"
#include "core/ItemMovement.h"
#include "core/Rectangle.h"
#include "history/ProcessedOperation.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

class ITileMapCellsProvider;
class TFrame;
class TProject;
class TTimeLine;

// What the frame structure operations need of a tile-map project's maps beyond what the project
// itself keeps in step (inserting and removing maps with frames). The tile-map engine installs
// it; a missing member means the project has no maps to record, copy or move.
struct TFrameStructureTileMapHooks {
    // The engine's maps by layer id and frame; null when the project has none.
    std::function<ITileMapCellsProvider *(TProject &project)> cellsProvider;
    // The tiles covering a canvas area (left, top, width, height counted in tiles).
    std::function<TRectangle(TProject &project, const TRectangle &area)> getTileArea;
    // Every layer's map of frame source onto frame target.
    std::function<void(TProject &project, int32_t sourceFrame, int32_t targetFrame)> copyMaps;
    // Replays recorded frame moves on every layer's list of maps.
    std::function<void(TProject &project, const TItemMovement &movement, bool reverse)> moveMaps;
};
// Replaces the hooks; empty hooks remove them.
void registerFrameStructureTileMapHooks(TFrameStructureTileMapHooks hooks);

// Deletes any set of frames from every layer. The pixels and colour tables of the deleted frames
// go to the operation's data file as FRAM records, a tile-map project's cells to the "_map" file
// beside it as TMAP records; timeline, delays, playback and export range are kept in memory.
class TFrameDeleteOperation : public TProcessedOperation {
public:
    static constexpr int32_t blockSize = 2000000;

    explicit TFrameDeleteOperation(TOperationHistory *operationHistory);
    // Deletes the "_map" file; the base deletes the data file.
    ~TFrameDeleteOperation() override;

    // Deletes the frames (project numbers, in the given order). Empty on success; otherwise the
    // error text and nothing was deleted: the list is not a set of existing frames that leaves
    // at least one, or the undo data could not be written.
    QString execute(const std::vector<int32_t> &framesToDelete);
    // All or nothing: a file that cannot be read (or written, for redo) is reported, the
    // project stays as it was and the answer is false.
    bool undo() override;
    bool redo() override;

    const std::vector<int32_t> &framesToDelete() const { return FFramesToDelete; }
    // The number actually removed at each step (later steps see earlier removals).
    const std::vector<int32_t> &framesToInsert() const { return FFramesToInsert; }
    QString mapFileName() const { return FDataFileName + QStringLiteral("_map"); }

private:
    QString validate() const;
    void recordState();
    QString writeUndoData();
    void deleteFrames();
    // Puts the deleted frames back as empty frames (stopping at the first that cannot be made;
    // answers how many were) and takes them out again.
    size_t insertEmptyFrames();
    void removeInsertedFrames(size_t inserted);
    QString readUndoData();
    // Every frame object of the layers' planes.
    std::unordered_set<const TFrame *> allFrames() const;

    TProject *FProject;
    // While an undo reads its data: the frames its insertion made.
    std::unordered_set<const TFrame *> FInsertedFrames;
    std::vector<int32_t> FFramesToDelete;
    std::vector<int32_t> FFramesToInsert;
    int32_t FInitialActiveFrame = 0;
    // The timeline copy leaves out the focused frame, which removal and insertion shift apart
    // from the active frame.
    int32_t FInitialFocusedFrame = -1;
    std::unique_ptr<TTimeLine> FInitialTimeLine;
    int32_t FInitialPlaybackStart = 1;
    int32_t FInitialPlaybackEnd = 1;
    int32_t FInitialExportFirst = -1;
    int32_t FInitialExportLast = -1;
    TDelays FInitialDelays{};
};

// Inserts a run of new frames (empty, or copies of the frame before them) into every layer.
class TFrameInsertOperation : public TProcessedOperation {
public:
    explicit TFrameInsertOperation(TOperationHistory *operationHistory);

    // False, with nothing changed, when the insertion point lies outside 1 .. frame count + 1,
    // the number is not positive, or the project would hold more than 9,999 frames.
    bool execute(int32_t frameToInsertBefore, int32_t numberOfFrames, bool createCopies);
    bool process();
    bool undo() override;
    bool redo() override;

private:
    TProject *FProject;
    int32_t FFrameToInsertBefore = 1;
    int32_t FNumFramesToInsert = 0;
    bool FCreateCopies = false;
    TBoolArray FInitialSelection;
    int32_t FInitialFramePosition = 0;
    int32_t FInitialAudioStartFrame = 1;
    int32_t FInitialExportFirst = -1;
    int32_t FInitialExportLast = -1;
};

// Inserts copies of chosen frames (pixels, colour tables, delays, tile maps) before a frame.
class TFrameInsertCopyOperation : public TProcessedOperation {
public:
    explicit TFrameInsertCopyOperation(TOperationHistory *operationHistory);

    // False, with nothing changed, when the list is empty or names a frame that does not exist,
    // the destination lies outside 1 .. frame count + 1, or the copies would exceed 9,999 frames.
    bool execute(const std::vector<int32_t> &framesToCopy, int32_t destinationFrameIndex, int32_t sourceFrameIndex);
    bool process();
    bool undo() override;
    bool redo() override;

private:
    TProject *FProject;
    int32_t FSourceFrameIndex = 0;
    std::vector<int32_t> FFramesToCopy;
    int32_t FDestinationFrameIndex = 1;
    TBoolArray FInitialSelection;
    int32_t FInitialAudioStartFrame = 1;
    int32_t FInitialExportFirst = -1;
    int32_t FInitialExportLast = -1;
};

// Moves chosen frames to another position in every layer, with their delays, timeline entries
// and tile maps.
class TFrameMoveOperation : public TProcessedOperation {
public:
    explicit TFrameMoveOperation(TOperationHistory *operationHistory);

    // False when nothing moves (the frames are at the destination already) or the list names a
    // frame that does not exist.
    bool execute(const std::vector<int32_t> &framesToMove, int32_t destinationFrameIndex, int32_t sourceFrameIndex);
    void process(bool reverse);
    bool undo() override;
    bool redo() override;

    const TItemMovement &itemMovement() const { return *FItemMovement; }

private:
    void processLayers(bool reverse);
    void processTileMaps(bool reverse);
    void processDelays(bool reverse);
    void processTimeline(bool reverse);

    TProject *FProject;
    std::unique_ptr<TItemMovement> FItemMovement;
    int32_t FSourceFrameIndex = 0;
    int32_t FDestinationFrameIndex = 1;
    TBoolArray FInitialSelection;
};
