/*
 * Changes which frames a project has, and in what order, as undoable steps: deleting, inserting,
 * inserting copies and moving. Each operation checks its arguments, stores what undo will need and
 * only then touches the project, so a refused request leaves the frames alone. Deletion is the one
 * step that loses pixels, so it writes them to a data file first and reads them back into freshly
 * inserted empty frames on undo. The insertions are undone by removing the new frames again, the
 * move by replaying its recorded movements backwards. Tile maps are reached through a shared set
 * of hooks, which are tested before they are called.
 */
#include "history/FrameStructureOperation.h"

#include "core/DialogService.h"
#include "core/RleCodec.h"
#include "core/TextTable.h"
#include "history/LayerDataRecords.h"
#include "image/FramePlanes.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"

#include <QFile>

#include <algorithm>
#include <set>

namespace {

// A function-local static is built on first use, so registration works no matter which source file
// is initialised first.
TFrameStructureTileMapHooks &tileMapHooks()
{
    static TFrameStructureTileMapHooks hooks;
    return hooks;
}

// The last frame number a project can hold.
constexpr int32_t maxFrames = TProject::delayCount - 1;

QString notPossibleText()
{
    return getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible"));
}

void reportError(const QString &message)
{
    messageDlg(message, mtError, TMsgDlgButtons{mbOK});
}

// Null covers three cases: tile mapping is off, no engine has registered, or the engine itself has
// no maps. The hook is tested first because calling an empty std::function throws.
ITileMapCellsProvider *tileMapCells(TProject &project)
{
    if (!project.isTileMappingEnabled() || !tileMapHooks().cellsProvider)
        return nullptr;
    return tileMapHooks().cellsProvider(project);
}

// Frame numbers start at 1. The empty list is refused separately, since all_of answers true for
// it.
bool allFramesExist(const TProject &project, const std::vector<int32_t> &frames)
{
    const int32_t count = project.getFrameCount();
    return !frames.empty() &&
           std::all_of(frames.begin(), frames.end(), [count](int32_t f) { return f >= 1 && f <= count; });
}

// The audio track starts later when frames are inserted before it; never for an insertion
// before frame 1 or 2.
void moveAudioOnInsert(TProject &project, int32_t frameToInsertBefore, int32_t count)
{
    TAudioSettings &audio = project.timeLine()->audio();
    // The limit is one below the insertion point. Inserting 2 frames before frame 5 moves a start
    // of 4 to 6 and leaves a start of 3 alone.
    if (frameToInsertBefore > 2 && audio.hasAudioFile() && audio.startFrame >= frameToInsertBefore - 1)
        audio.startFrame += count;
}

// Holds the export range during an undo, so that a failed one can put it back.
struct TExportRange {
    int32_t first;
    int32_t last;
};

// Takes inserted frames out again and puts back what the insertion moved.
void removeInsertedFrames(TProject &project, int32_t firstFrame, int32_t count, int32_t activeFrame,
                          const TBoolArray &selection, int32_t audioStartFrame, int32_t exportFirst,
                          int32_t exportLast)
{
    // Removal has to come first: the saved values count frames as they were before the insertion,
    // and whatever the removal itself shifts is overwritten by them.
    project.removeFrames(firstFrame, count);
    project.setActiveFrameIndex(activeFrame);
    project.timeLine()->selection().setSelections(selection);
    project.timeLine()->audio().startFrame = audioStartFrame;
    project.frameExportSettings.firstFrame = exportFirst;
    project.frameExportSettings.lastFrame = exportLast;
}

} // namespace

void registerFrameStructureTileMapHooks(TFrameStructureTileMapHooks hooks)
{
    // The whole set is exchanged, not merged: a member left empty in the new set switches that
    // step off even if an earlier set had it.
    tileMapHooks() = std::move(hooks);
}

// --- delete ---------------------------------------------------------------------------------------

TFrameDeleteOperation::TFrameDeleteOperation(TOperationHistory *operationHistory)
    : TProcessedOperation(operationHistory, QString()), FProject(getProject()),
      FInitialTimeLine(std::make_unique<TTimeLine>(FProject))
{
}

TFrameDeleteOperation::~TFrameDeleteOperation()
{
    // Without a data file name, mapFileName() would be just "_map", a relative path that does not
    // belong to this operation.
    if (!FDataFileName.isEmpty())
        QFile::remove(mapFileName());
}

// Shared by execute and redo, so a redo is refused under the same conditions as the first run. An
// empty text means the list is acceptable.
QString TFrameDeleteOperation::validate() const
{
    if (!FProject || !allFramesExist(*FProject, FFramesToDelete))
        return notPossibleText();
    // Undo puts back one frame per entry: a frame named twice, or the last frame of the project
    // (which stays), would come back as a frame too many.
    const std::set<int32_t> distinct(FFramesToDelete.begin(), FFramesToDelete.end());
    // In a project of 5 frames {2, 4} passes. {2, 2} fails with 1 distinct number for 2 entries,
    // and a list of all 5 frames fails because none would remain.
    if (distinct.size() != FFramesToDelete.size() || int32_t(distinct.size()) >= FProject->getFrameCount())
        return notPossibleText();
    return QString();
}

// Must run while the frames still exist, because the records are written under the numbers in
// FFramesToDelete, which hold only before the first removal. Any error text returned from here
// stops the caller from deleting.
QString TFrameDeleteOperation::writeUndoData()
{
    const TRectangle area = FProject->getSizeAsRectangle(false);
    {
        // The block ends this writer's life before the map file is begun.
        TCompressedFileWriter writer(blockSize);
        if (!writer.openFile(FDataFileName, true))
            return writer.getLatestErrorMessage();
        TLayerDataSerializer serializer(writer);
        for (const auto &layer : FProject->getLayerStack().layers()) {
            if (!layer->hasFrames())
                continue;
            for (int32_t frame : FFramesToDelete) {
                const QString error =
                    serializer.write(*layer, layer->framePlanes()->enabledPlaneTypes(), area, frame);
                if (!error.isEmpty())
                    return error;
            }
        }
        // The flush is asked for explicitly because its failure must reach the caller while the
        // deletion can still be called off.
        if (!writer.flush())
            return writer.getLatestErrorMessage();
    }

    ITileMapCellsProvider *maps = tileMapCells(*FProject);
    if (!maps || !tileMapHooks().getTileArea) {
        // A map file left from an earlier run must not be replayed into another state.
        QFile::remove(mapFileName());
        return QString();
    }
    TCompressedFileWriter writer(blockSize);
    if (!writer.openFile(mapFileName(), true))
        return writer.getLatestErrorMessage();
    TTileMapDataSerializer serializer(writer);
    const TRectangle tileArea = tileMapHooks().getTileArea(*FProject, area);
    for (const auto &layer : FProject->getLayerStack().layers()) {
        for (int32_t frame : FFramesToDelete) {
            TTileMapCells cells;
            // A layer without cells for this frame gets no record, which is not an error.
            if (!maps->getTileMapCells(layer->id(), frame, cells))
                continue;
            // A fresh copy for each map, since clipping changes the rectangle and maps may differ
            // in size. Only cells inside both the canvas area and the map are recorded.
            TRectangle inMap = tileArea;
            inMap.clip(TRectangle::fromValues(cells.width, cells.height));
            if (inMap.isEmpty())
                continue;
            const QString error = serializer.write(layer->id(), cells, inMap, frame);
            if (!error.isEmpty())
                return error;
        }
    }
    if (!writer.flush())
        return writer.getLatestErrorMessage();
    return QString();
}

// Removes the frames one at a time and notes the number each had at that moment. Frames {2, 5, 3}
// are removed as 2, 4, 2: taking out 2 turns 5 into 4 and 3 into 2. FFramesToInsert then holds {2,
// 4, 2}, which undo walks backwards. recordState must have run before, because the selection is
// cleared and the audio start changed here.
void TFrameDeleteOperation::deleteFrames()
{
    TTimeLine &timeLine = *FProject->timeLine();
    timeLine.selection().clear();
    std::vector<int32_t> work = FFramesToDelete;
    FFramesToInsert.assign(work.size(), 0);
    for (size_t p = 0; p < work.size(); ++p) {
        const int32_t frame = work[p];
        TAudioSettings &audio = timeLine.audio();
        // Both numbers already reflect the earlier removals. With the audio at 5, deleting {2, 3}
        // compares 2 with 5, then 2 with 4, and ends at 3. Deleting the start frame itself or a
        // later one does not move it.
        if (audio.hasAudioFile() && frame < audio.startFrame)
            --audio.startFrame;
        FProject->removeFrames(frame, 1);
        FFramesToInsert[p] = frame;
        // Only entries still to come are renumbered, and only those behind the removed frame.
        for (size_t q = p + 1; q < work.size(); ++q)
            if (work[q] > frame)
                --work[q];
    }
}

// Called again by redo, so the following undo returns to the state just before that redo, not to
// the one before the first execute.
void TFrameDeleteOperation::recordState()
{
    FInitialActiveFrame = FProject->getActiveFrameIndex();
    FInitialFocusedFrame = FProject->timeLine()->selection().focused();
    FInitialTimeLine->assign(*FProject->timeLine());
    FInitialPlaybackStart = FProject->timeLine()->playbackStartFrame();
    FInitialPlaybackEnd = FProject->timeLine()->playbackEndFrame();
    FInitialExportFirst = FProject->frameExportSettings.firstFrame;
    FInitialExportLast = FProject->frameExportSettings.lastFrame;
    FInitialDelays = FProject->delays;
}

QString TFrameDeleteOperation::execute(const std::vector<int32_t> &framesToDelete)
{
    FFramesToDelete = framesToDelete;
    // Only a starting value; deleteFrames replaces it with the numbers that held at each step.
    FFramesToInsert = framesToDelete;
    QString error = validate();
    if (!error.isEmpty())
        return error;
    recordState();
    // Frames whose pixels could not be kept are not deleted.
    error = writeUndoData();
    if (!error.isEmpty())
        return error;
    deleteFrames();
    FContainsChanges = true;
    return QString();
}

// Collects object addresses instead of frame numbers, since insertion renumbers frames but the new
// ones can be told by addresses that were not there before. The objects are only compared, never
// changed, through this set.
std::unordered_set<const TFrame *> TFrameDeleteOperation::allFrames() const
{
    std::unordered_set<const TFrame *> frames;
    TProjectLayerStack &stack = FProject->getLayerStack();
    for (int32_t l = 0; l < stack.count(); ++l) {
        const TProjectLayer *layer = stack.layerAt(l);
        if (!layer || !layer->hasFrames())
            continue;
        const TFramePlanes *planes = layer->framePlanes();
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
            if (planes->contains(plane))
                for (int32_t i = 1; i <= planes->getFrameCount(); ++i)
                    frames.insert(planes->getFrame(plane, i));
    }
    return frames;
}

// Goes through the removals from last to first, so each number is valid again when used. For {2,
// 4, 2} it inserts before 2, then 4, then 2, and the empty frames end up at 2, 3 and 5, where the
// deleted ones were. A result below the list's size tells undo that an insertion failed.
size_t TFrameDeleteOperation::insertEmptyFrames()
{
    size_t inserted = 0;
    for (auto it = FFramesToInsert.rbegin(); it != FFramesToInsert.rend(); ++it, ++inserted)
        if (!FProject->insertFrame(*it, false))
            break;
    return inserted;
}

// With 3 entries and 2 insertions made, entries 2 and 1 were used in that order, so the loop
// starts at index 1 and leaves entry 0 alone.
void TFrameDeleteOperation::removeInsertedFrames(size_t inserted)
{
    // The insertions ran last to first; taking them out first to last undoes them exactly.
    for (size_t p = FFramesToInsert.size() - inserted; p < FFramesToInsert.size(); ++p)
        FProject->removeFrames(FFramesToInsert[p], 1);
}

// Expects the empty frames to be in place and FInsertedFrames to name them. It may fail after
// filling some of them, which is harmless to the user's frames because undo then removes the new
// ones.
QString TFrameDeleteOperation::readUndoData()
{
    {
        TCompressedFileReader reader(blockSize);
        if (!reader.openFile(FDataFileName))
            return reader.getLatestErrorMessage();
        const QString error = TLayerDataDeserializer(reader).read(FProject->getLayerStack(), FInsertedFrames);
        if (!error.isEmpty())
            return error;
    }
    ITileMapCellsProvider *maps = tileMapCells(*FProject);
    // The same condition as in writeUndoData: without maps none were recorded, so there is no file
    // to open. With maps, a file that does not open makes the whole undo fail.
    if (!maps || !tileMapHooks().getTileArea)
        return QString();
    TCompressedFileReader reader(blockSize);
    if (!reader.openFile(mapFileName()))
        return reader.getLatestErrorMessage();
    return TTileMapDataDeserializer(reader).read(*maps);
}

// Inserts empty frames, fills them from the files and only then restores the recorded state. Until
// the data has been read completely, everything done can be rolled back.
bool TFrameDeleteOperation::undo()
{
    if (!FProject || FFramesToInsert.empty())
        return true;
    // What the rollback needs beyond the frames themselves: insertion shifts delays, timeline
    // entries and the export range, and removing the frames again does not give all of them back.
    TTimeLine timeLineBefore(FProject);
    timeLineBefore.assign(*FProject->timeLine());
    const TDelays delaysBefore = FProject->delays;
    const TExportRange exportBefore{FProject->frameExportSettings.firstFrame, FProject->frameExportSettings.lastFrame};

    // The frames the insertion makes hold nothing of the user's: the undo data may fill them
    // while it is checked (they go again on an error).
    const std::unordered_set<const TFrame *> framesBefore = allFrames();
    const size_t inserted = insertEmptyFrames();
    FInsertedFrames.clear();
    for (const TFrame *frame : allFrames())
        if (framesBefore.count(frame) == 0)
            FInsertedFrames.insert(frame);
    // After an incomplete insertion the data is not read at all, as the recorded frame numbers
    // would not match the project.
    const QString error = inserted == FFramesToInsert.size() ? readUndoData() : notPossibleText();
    FInsertedFrames.clear();
    if (!error.isEmpty()) {
        // The frames go first, because their removal shifts the same values that the next lines
        // put back.
        removeInsertedFrames(inserted);
        FProject->timeLine()->assign(timeLineBefore);
        FProject->delays = delaysBefore;
        FProject->frameExportSettings.firstFrame = exportBefore.first;
        FProject->frameExportSettings.lastFrame = exportBefore.last;
        reportError(error);
        return false;
    }

    TTimeLine &timeLine = *FProject->timeLine();
    // Restored after the insertion, which would otherwise shift the recorded entries once more.
    timeLine.assign(*FInitialTimeLine);
    FProject->setActiveFrameIndex(FInitialActiveFrame);
    // Compared after the active frame is set, so a focus changed by the lines above is still
    // corrected.
    if (timeLine.selection().focused() != FInitialFocusedFrame)
        timeLine.selection().setFocused(FInitialFocusedFrame);
    timeLine.setPlaybackStartFrame(FInitialPlaybackStart);
    timeLine.setPlaybackEndFrame(FInitialPlaybackEnd);
    FProject->delays = FInitialDelays;
    FProject->frameExportSettings.firstFrame = FInitialExportFirst;
    FProject->frameExportSettings.lastFrame = FInitialExportLast;
    return true;
}

// Starts from the original list in FFramesToDelete, whose numbers hold again after an undo. State
// and files are written anew, so pixels changed in the meantime are what the next undo brings
// back. The project is not touched until both have succeeded.
bool TFrameDeleteOperation::redo()
{
    if (!FProject || FFramesToDelete.empty())
        return true;
    QString error = validate();
    if (error.isEmpty()) {
        recordState();
        error = writeUndoData();
    }
    if (!error.isEmpty()) {
        reportError(error);
        return false;
    }
    deleteFrames();
    return true;
}

// --- insert ---------------------------------------------------------------------------------------

TFrameInsertOperation::TFrameInsertOperation(TOperationHistory *operationHistory)
    : TProcessedOperation(operationHistory, QString()), FProject(getProject())
{
}

// Stores the request, checks it, then takes the state undo needs before process changes it.
bool TFrameInsertOperation::execute(int32_t frameToInsertBefore, int32_t numberOfFrames, bool createCopies)
{
    FFrameToInsertBefore = frameToInsertBefore;
    FNumFramesToInsert = numberOfFrames;
    FCreateCopies = createCopies;
    if (!FProject)
        return false;
    const int32_t count = FProject->getFrameCount();
    // An insertion point of count + 1 appends at the end. The sum is formed in 64 bits so that a
    // huge number cannot overflow and slip past the limit.
    if (numberOfFrames < 1 || frameToInsertBefore < 1 || frameToInsertBefore > count + 1 ||
        int64_t(count) + numberOfFrames > maxFrames)
        return false;
    FInitialFramePosition = FProject->getActiveFrameIndex();
    FInitialAudioStartFrame = FProject->timeLine()->audio().startFrame;
    FInitialSelection = FProject->timeLine()->selection().getSelections();
    FInitialExportFirst = FProject->frameExportSettings.firstFrame;
    FInitialExportLast = FProject->frameExportSettings.lastFrame;
    FContainsChanges = process();
    return FContainsChanges;
}

// The step shared by execute and redo. Nothing else is changed when the project refuses the
// frames.
bool TFrameInsertOperation::process()
{
    if (!FProject->insertFrames(FFrameToInsertBefore, FNumFramesToInsert, FCreateCopies))
        return false;
    // The last new frame becomes active: 3 frames inserted before frame 5 occupy 5 to 7, and 7 is
    // chosen.
    FProject->setActiveFrameIndex(FFrameToInsertBefore + FNumFramesToInsert - 1);
    moveAudioOnInsert(*FProject, FFrameToInsertBefore, FNumFramesToInsert);
    return true;
}

bool TFrameInsertOperation::undo()
{
    // Nothing was inserted, so there is nothing to take out, and that counts as success.
    if (!FProject || !FContainsChanges)
        return true;
    removeInsertedFrames(*FProject, FFrameToInsertBefore, FNumFramesToInsert, FInitialFramePosition,
                         FInitialSelection, FInitialAudioStartFrame, FInitialExportFirst, FInitialExportLast);
    return true;
}

bool TFrameInsertOperation::redo()
{
    if (!FProject || !FContainsChanges)
        return true;
    if (process())
        return true;
    // The user is told here, whereas a refused execute only answers false and leaves the message
    // to its caller.
    reportError(notPossibleText());
    return false;
}

// --- insert copies --------------------------------------------------------------------------------

TFrameInsertCopyOperation::TFrameInsertCopyOperation(TOperationHistory *operationHistory)
    : TProcessedOperation(operationHistory, QString()), FProject(getProject())
{
}

// The list may name a frame twice and in any order; each entry gives one copy, in list order.
// sourceFrameIndex takes no part in the copying: it is the frame undo makes active again.
bool TFrameInsertCopyOperation::execute(const std::vector<int32_t> &framesToCopy, int32_t destinationFrameIndex,
                                        int32_t sourceFrameIndex)
{
    FFramesToCopy = framesToCopy;
    FDestinationFrameIndex = destinationFrameIndex;
    FSourceFrameIndex = sourceFrameIndex;
    if (!FProject || !allFramesExist(*FProject, framesToCopy))
        return false;
    const int32_t count = FProject->getFrameCount();
    if (destinationFrameIndex < 1 || destinationFrameIndex > count + 1 ||
        int64_t(count) + int64_t(framesToCopy.size()) > maxFrames)
        return false;
    FInitialSelection = FProject->timeLine()->selection().getSelections();
    FInitialAudioStartFrame = FProject->timeLine()->audio().startFrame;
    FInitialExportFirst = FProject->frameExportSettings.firstFrame;
    FInitialExportLast = FProject->frameExportSettings.lastFrame;
    FContainsChanges = process();
    return FContainsChanges;
}

// Makes room with empty frames first and then fills them one by one. Copying {2, 5} before frame 4
// gives n = 2: frame 5 has become 7, so 2 goes to 4 and 7 goes to 5. A source lies before the new
// run or behind it, never inside, so a copy is never taken from another copy.
bool TFrameInsertCopyOperation::process()
{
    const auto n = static_cast<int32_t>(FFramesToCopy.size());
    if (!FProject->insertFrames(FDestinationFrameIndex, n, false))
        return false;
    TProjectLayerStack &stack = FProject->getLayerStack();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t entry = FFramesToCopy[size_t(i)];
        // Frames at or behind the insertion point have moved back by the new frames.
        const int32_t source = entry >= FDestinationFrameIndex ? entry + n : entry;
        const int32_t target = FDestinationFrameIndex + i;
        stack.copyFrame(source, target);
        // The delays are indexed by frame number, so the copy shows for as long as its source.
        FProject->delays[size_t(target)] = FProject->delays[size_t(source)];
        if (FProject->isTileMappingEnabled() && tileMapHooks().copyMaps)
            tileMapHooks().copyMaps(*FProject, source, target);
    }
    FProject->timeLine()->selection().move(FDestinationFrameIndex);
    // The first copy becomes active, unlike a plain insertion, which chooses its last new frame.
    FProject->setActiveFrameIndex(FDestinationFrameIndex);
    moveAudioOnInsert(*FProject, FDestinationFrameIndex, n);
    return true;
}

bool TFrameInsertCopyOperation::undo()
{
    if (!FProject || !FContainsChanges)
        return true;
    // The copies form one unbroken run from the destination, however scattered their sources were,
    // so a single removal takes them all out.
    removeInsertedFrames(*FProject, FDestinationFrameIndex, static_cast<int32_t>(FFramesToCopy.size()),
                         FSourceFrameIndex, FInitialSelection, FInitialAudioStartFrame, FInitialExportFirst,
                         FInitialExportLast);
    return true;
}

bool TFrameInsertCopyOperation::redo()
{
    if (!FProject || !FContainsChanges)
        return true;
    // The stored numbers can be used unchanged, since undo has brought back the numbering they
    // were given in.
    if (process())
        return true;
    reportError(notPossibleText());
    return false;
}

// --- move -----------------------------------------------------------------------------------------

TFrameMoveOperation::TFrameMoveOperation(TOperationHistory *operationHistory)
    : TProcessedOperation(operationHistory, QString()), FProject(getProject()),
      FItemMovement(std::make_unique<TItemMovement>())
{
}

// The movements are worked out once here and then replayed by every undo and redo. The destination
// must be an existing frame, so count + 1 is refused, unlike for the insertions.
bool TFrameMoveOperation::execute(const std::vector<int32_t> &framesToMove, int32_t destinationFrameIndex,
                                  int32_t sourceFrameIndex)
{
    FSourceFrameIndex = sourceFrameIndex;
    FDestinationFrameIndex = destinationFrameIndex;
    if (!FProject || !allFramesExist(*FProject, framesToMove) || destinationFrameIndex < 1 ||
        destinationFrameIndex > FProject->getFrameCount())
        return false;
    FItemMovement->prepare(framesToMove, destinationFrameIndex, true);
    // Has to be taken before process runs, because the timeline step changes the selection.
    FInitialSelection = FProject->timeLine()->selection().getSelections();
    // No recorded movement means the order would stay the same, and the project is left untouched.
    FContainsChanges = !FItemMovement->movements().empty();
    if (FContainsChanges)
        process(false);
    return FContainsChanges;
}

// Each layer keeps its own list of frames, so all of them must replay the same movements or the
// layers would no longer match frame by frame.
void TFrameMoveOperation::processLayers(bool reverse)
{
    for (const auto &layer : FProject->getLayerStack().layers())
        if (layer->hasFrames())
            layer->framePlanes()->moveFrames(*FItemMovement, reverse);
}

void TFrameMoveOperation::processTileMaps(bool reverse)
{
    if (FProject->isTileMappingEnabled() && tileMapHooks().moveMaps)
        tileMapHooks().moveMaps(*FProject, *FItemMovement, reverse);
}

void TFrameMoveOperation::processDelays(bool reverse)
{
    // Only the slots of existing frames take part, so a position past the last frame is clamped
    // to the same frame as in the frame lists and every delay stays with its frame.
    const size_t slotCount = size_t(FProject->getFrameCount()) + 1;
    TWordArray words(FProject->delays.begin(), FProject->delays.begin() + std::ptrdiff_t(slotCount));
    if (reverse)
        FItemMovement->applyReverse(words);
    else
        FItemMovement->apply(words);
    // Writes back just the slots taken out; those behind the last frame keep their values.
    std::copy(words.begin(), words.end(), FProject->delays.begin());
}

void TFrameMoveOperation::processTimeline(bool reverse)
{
    TTimeLine &timeLine = *FProject->timeLine();
    timeLine.applyMovement(*FItemMovement, reverse);
    // Set from the saved copy after the movement, so undo gives exactly the selection the user
    // had.
    if (reverse)
        timeLine.selection().setSelections(FInitialSelection);
}

// Applies one recorded movement to layers, maps, delays and timeline, which must all change
// together or a frame would lose its delay or map. Only valid once execute has prepared the
// movement.
void TFrameMoveOperation::process(bool reverse)
{
    processLayers(reverse);
    processTileMaps(reverse);
    processDelays(reverse);
    processTimeline(reverse);
    // Comes last, when the frames stand in their final order. Undo returns to the frame the caller
    // named as source, not to one recorded here.
    FProject->setActiveFrameIndex(reverse ? FSourceFrameIndex : FDestinationFrameIndex);
}

bool TFrameMoveOperation::undo()
{
    // Replaying needs no file and makes no new frames, so there is no failure to report and the
    // answer is true even when nothing was moved.
    if (FProject && FContainsChanges)
        process(true);
    return true;
}

bool TFrameMoveOperation::redo()
{
    if (FProject && FContainsChanges)
        process(false);
    return true;
}
