/*
 * Keeps a linear list of undoable operations and moves the project back and forth along it. Index
 * 0 holds a null entry for the starting state, and FPosition is the index of the last applied
 * operation, so entries above it can be redone. Recording drops those entries first, then adds to
 * the list or to the open bracket. Undo and redo both go through jumpTo, which asks event handlers
 * for permission before each step and settles position, backups and unsaved flag after the last.
 * FSavedPosition follows the list as entries come and go, with -1 for a saved state that can no
 * longer be reached.
 */
#include "history/OperationHistory.h"

#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/TextTable.h"
#include "project/Project.h"

#include <QUuid>

#include <new>

namespace {

// Shared by every history in the process, so a serial is not repeated from one project to another.
// The first bracket gets 1; 0 means none has been opened yet.
int64_t combinedOperationsOpened = 0;

// A function-local static is built on first use, so the check can be set from start-up code
// without depending on initialisation order. It starts out empty, and process then vetoes nothing.
TCommonOperationEventHandler::TConnectedProjectsCheck &connectedProjectsCheck()
{
    static TCommonOperationEventHandler::TConnectedProjectsCheck check;
    return check;
}

void dispatchFullUiUpdate()
{
    if (!isAppEventQueueInitialized())
        return;
    const TUiUpdateElementsSet elements{ueActiveFramePixelDisplay, ueForegroundColorSelector, ueBackgroundColorSelector,
                                        ueDimensions,              ueAnimationSettings,       ueOpacitySelector,
                                        ueQuickSigns,              uePixelSelectionChanged,   ueLayers,
                                        uePlaneEditModeChanged,    ueColorPalettes,           ueProjectAttributes,
                                        ueBrushContainer,          ueTileLibrary};
    appEventQueue().process(std::make_unique<TUiUpdateEvent>(elements));
}

} // namespace

// --- event ----------------------------------------------------------------------------------------

TOperationHistoryEvent::TOperationHistoryEvent(TProject *project, TProcessedOperation *operation,
                                               TOperationEventType operationEventType)
    : TOperationHistoryEvent(project, project ? project->operationHistory() : nullptr, operation, operationEventType)
{
}

// Takes the history separately so that dispatch can name the history that raised the event,
// without asking the project for its own.
TOperationHistoryEvent::TOperationHistoryEvent(TProject *project, TOperationHistory *operationHistory,
                                               TProcessedOperation *operation, TOperationEventType operationEventType)
    : FProject(project), FOperationHistory(operationHistory), FOperationEventType(operationEventType),
      FOperation(operation)
{
}

// Two events count as the same when project, operation and type all match; undoing and then
// redoing one operation therefore gives two distinct events. The history is not compared.
bool TOperationHistoryEvent::canDismiss(const TAppEvent &other) const
{
    const auto *event = dynamic_cast<const TOperationHistoryEvent *>(&other);
    return event && event->FProject == FProject && event->FOperation == FOperation &&
           event->FOperationEventType == FOperationEventType;
}

// --- post-processor -------------------------------------------------------------------------------

void TFullUiUpdateOperationPostProcessor::processEvents(TProcessedOperation *, bool) {}

// jumpTo calls this once with all executed steps, so a jump over ten operations costs one refresh.
// That is why processEvents, called per step, does nothing here.
void TFullUiUpdateOperationPostProcessor::process(const TOperationList &)
{
    dispatchFullUiUpdate();
}

void TFullUiUpdateOperationPostProcessor::process(TProcessedOperation *)
{
    dispatchFullUiUpdate();
}

// --- history --------------------------------------------------------------------------------------

TOperationHistory::TOperationHistory(TProject *hostedProject)
    : FHostedProject(hostedProject), FSaveDirectory(getTempFolder()),
      FUniqueId(QUuid::createUuid().toString(QUuid::WithBraces).toUpper()),
      FDefaultProcessedOperationPostProcessor(std::make_unique<TFullUiUpdateOperationPostProcessor>())
{
    // The null entry stands for the project before any operation. It keeps positions and indices
    // equal: with three operations recorded the count is 4 and the last position is 3. Loops that
    // call an entry start at 1.
    FOperations.push_back(nullptr);
}

TOperationHistory::~TOperationHistory()
{
    // Without a project the removals below raise no events: nobody may look at a project that
    // is being torn down.
    FHostedProject = nullptr;
    clear();
}

void TOperationHistory::dispatch(TProcessedOperation *operation, TOperationEventType type)
{
    if (FHostedProject && isAppEventQueueInitialized())
        appEventQueue().process(std::make_unique<TOperationHistoryEvent>(FHostedProject, this, operation, type));
}

// The project counts as unsaved unless the position is exactly the saved one, so undoing past a
// save marks it as changed and redoing back to the save clears the mark.
void TOperationHistory::updateUnsavedFlag()
{
    if (FHostedProject)
        FHostedProject->setUnsavedChangesByHistory(FSavedPosition < 0 || FPosition != FSavedPosition);
}

// Records the position only; the project's unsaved flag is not touched here.
void TOperationHistory::markSaved()
{
    FSavedPosition = FPosition;
}

// Takes ownership; a null operation is ignored and leaves the redo entries alone. While a bracket
// is open the operation goes into it, and neither the count nor FPosition changes, so the whole
// bracket later undoes as one step.
void TOperationHistory::append(std::unique_ptr<TProcessedOperation> operation)
{
    if (!operation)
        return;
    removeRedoOperations();
    // Kept because the unique_ptr is empty after the move below, while the oetAdded event still
    // needs the operation.
    TProcessedOperation *appended = operation.get();
    const bool modification = appended->isProjectModification();
    if (FOpenCombinedOperation) {
        FOpenCombinedOperation->addOperation(std::move(operation));
    } else {
        FOperations.push_back(std::move(operation));
        FPosition = getCount() - 1;
    }
    // A change recorded inside a bracket changes the project as much as one recorded alone;
    // without the mark, closing or quitting would drop it without asking.
    if (modification && FHostedProject)
        FHostedProject->setUnsavedChangesByHistory(true);
    // What was recorded may have changed the active frame or the selection.
    if (FHostedProject) {
        FHostedProject->invalidateActiveFrameBackup();
        FHostedProject->invalidatePixelSelectionBackup();
    }
    dispatch(appended, oetAdded);
}

void TOperationHistory::appendAll(TOwnedOperationList operations)
{
    for (auto &operation : operations)
        append(std::move(operation));
}

TProcessedOperation *TOperationHistory::getOperation(int32_t idx) const
{
    if (idx < 0 || idx >= getCount())
        return nullptr;
    return FOperations[static_cast<size_t>(idx)].get();
}

void TOperationHistory::undo(TAbstractOperationPostProcessor *processedOperationUiConnector)
{
    if (FPosition > 0)
        jumpTo(FPosition - 1, processedOperationUiConnector);
}

void TOperationHistory::redo(TAbstractOperationPostProcessor *processedOperationUiConnector)
{
    if (FPosition < getCount() - 1)
        jumpTo(FPosition + 1, processedOperationUiConnector);
}

void TOperationHistory::jumpTo(int32_t position, TAbstractOperationPostProcessor *processedOperationPostProcessor)
{
    if (position == FPosition || position < 0 || position >= getCount())
        return;
    // Has to come before the target is fixed: an open bracket must not go on collecting operations
    // once the position moves, and an empty one is taken out of the list here.
    closeCombinedOperation();
    // Rolling back an empty bracket may have shortened the list or moved the position.
    if (position >= getCount())
        position = getCount() - 1;
    TAbstractOperationPostProcessor *postProcessor = processedOperationPostProcessor
                                                         ? processedOperationPostProcessor
                                                         : FDefaultProcessedOperationPostProcessor.get();
    TOperationList executed;
    int32_t target = position;
    // A step stops at an operation when a handler asks for it or when the operation cannot be
    // carried out (it reported why); that operation keeps its state.
    auto stopRequested = [this](TProcessedOperation *operation, TOperationEventType type) {
        if (!FHostedProject || !isAppEventQueueInitialized())
            return false;
        // The event lives on the stack and is passed by reference, so the abort flag a handler
        // sets can be read straight afterwards. With no project or no event queue nobody is asked
        // and the step goes ahead.
        TOperationHistoryEvent event(FHostedProject, this, operation, type);
        appEventQueue().process(event);
        return event.abortOperation();
    };
    // A step that runs out of memory part way stops the jump there, as one that cannot be carried
    // out does: the position stays where the pictures are, and the user hears of it once.
    bool outOfMemory = false;
    // A step that cannot be carried out says why; one that did not is said here, once.
    bool unsaid = false;
    const auto carriedOut = [&outOfMemory, &unsaid](TProcessedOperation *operation, bool undo) {
        // Comparing the count of shown messages before and after tells whether the failing step
        // already explained itself; the general message below is then left out.
        const int64_t saidBefore = failureMessagesShownCount();
        try {
            if (undo ? operation->undo() : operation->redo())
                return true;
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
            return false;
        }
        unsaid = failureMessagesShownCount() == saidBefore;
        return false;
    };
    if (target < FPosition) {
        for (int32_t i = FPosition; i > target; --i) {
            TProcessedOperation *operation = getOperation(i);
            if (stopRequested(operation, oetBeforeUndo) || !carriedOut(operation, true)) {
                // The refused operation is still applied, so the position stays on it. Jumping
                // from 5 to 2 when operation 4 refuses undoes 5 alone and ends at 4.
                target = i;
                break;
            }
            executed.push_back(operation);
            dispatch(operation, oetUndone);
            postProcessor->processEvents(operation, true);
        }
    } else if (target > FPosition) {
        for (int32_t i = FPosition + 1; i <= target; ++i) {
            TProcessedOperation *operation = getOperation(i);
            if (stopRequested(operation, oetBeforeRedo) || !carriedOut(operation, false)) {
                // Here the refused operation is not applied, so the position ends just below it.
                // Jumping from 2 to 5 when operation 4 refuses redoes 3 and ends there.
                target = i - 1;
                break;
            }
            executed.push_back(operation);
            dispatch(operation, oetRedone);
            postProcessor->processEvents(operation, false);
        }
    }
    // Set once after the loop, so handlers of oetUndone and oetRedone still find the old position
    // in the history.
    FPosition = target;
    // Undo and redo write frames, the active one among them, and the selection past the backups
    // (a step that takes them afresh on the way may be followed by another that changes them
    // again).
    if (FHostedProject) {
        FHostedProject->invalidateActiveFrameBackup();
        FHostedProject->invalidatePixelSelectionBackup();
    }
    // Runs after the position has moved and the backups are dropped, so a refresh does not draw
    // from stale ones. The list is in order of execution and may be empty when the first step was
    // refused.
    postProcessor->process(executed);
    updateUnsavedFlag();
    if (outOfMemory)
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
    else if (unsaid)
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.history.error.stepNotCarriedOut")), mtError,
                   TMsgDlgButtons{mbOK});
}

// Brackets do not nest: false means one is already open and the caller has opened nothing.
bool TOperationHistory::openCombinedOperation()
{
    if (FOpenCombinedOperation)
        return false;
    auto combined = std::make_unique<TCombinedOperation>(this, QString());
    TCombinedOperation *bracket = combined.get();
    // Must come before FOpenCombinedOperation is set; otherwise append would put the bracket into
    // itself instead of into the list.
    append(std::move(combined));
    FOpenCombinedOperation = bracket;
    FCombinedOperationSerial = ++combinedOperationsOpened;
    FCombinedOperationKept = false;
    return true;
}

bool TOperationHistory::openKeptCombinedOperation()
{
    if (!openCombinedOperation())
        return false;
    keepCombinedOperationOpen();
    return true;
}

void TOperationHistory::keepCombinedOperationOpen()
{
    if (FOpenCombinedOperation)
        FCombinedOperationKept = true;
}

int64_t TOperationHistory::lastCombinedOperationSerial()
{
    return combinedOperationsOpened;
}

// A bracket with content simply stays in the list as an ordinary entry; an empty one is removed so
// that it does not become an undo step without effect.
void TOperationHistory::closeCombinedOperation()
{
    if (FOpenCombinedOperation && FOpenCombinedOperation->isEmpty())
        rollbackCombinedOperation();
    FOpenCombinedOperation = nullptr;
}

void TOperationHistory::rollbackCombinedOperation()
{
    if (!FOpenCombinedOperation || getCount() <= 0)
        return;
    // Cleared before jumpTo, which calls closeCombinedOperation: with an empty bracket still
    // marked open, the two would call each other without end.
    FOpenCombinedOperation = nullptr;
    // The open bracket is the last entry, since append fills it instead of the list. With a count
    // of 4 it sits at 3 and the jump goes to 2. If its undo is refused, the position stays at 3
    // and the removal below leaves it in place.
    jumpTo(getCount() - 2, nullptr);
    removeRedoOperations();
}

void TOperationHistory::mergeLastOperation()
{
    const int32_t count = getCount();
    // Needs two real operations besides the null entry at index 0.
    if (count < 3)
        return;
    auto combined = std::make_unique<TCombinedOperation>(this, QString());
    // The older operation goes in first, keeping the recorded order. With a count of 5, entries 3
    // and 4 become one entry at 3; a save at 4 moves to 3, while a save at 3 lay between the two
    // and is lost.
    combined->addOperation(std::move(FOperations[static_cast<size_t>(count - 2)]));
    combined->addOperation(std::move(FOperations[static_cast<size_t>(count - 1)]));
    FOperations.resize(static_cast<size_t>(count - 2));
    FOperations.push_back(std::move(combined));
    // The state between the two merged steps no longer exists.
    if (FSavedPosition == count - 1)
        FSavedPosition = count - 2;
    else if (FSavedPosition == count - 2)
        FSavedPosition = -1;
    FPosition = std::max(FPosition - 1, 0);
}

// Looks at applied operations only; those waiting for redo do not count, nor does one with exactly
// the given time.
bool TOperationHistory::hasNewerActive(uint32_t creationTime) const
{
    for (int32_t i = 1; i <= FPosition; ++i)
        if (getOperation(i)->creationTime() > creationTime)
            return true;
    return false;
}

void TOperationHistory::removeRedoOperations()
{
    // Goes from the end down, so erasing an entry does not shift those still to be visited.
    for (int32_t i = getCount() - 1; i > FPosition; --i)
        remove(i);
}

void TOperationHistory::remove(int32_t idx)
{
    if (idx <= 0 || idx >= getCount())
        return;
    TProcessedOperation *operation = getOperation(idx);
    // Sent before the erase below, because the event carries a plain pointer to the operation.
    dispatch(operation, oetRemoved);
    // The list owns the bracket and this member merely points at it, so it must be cleared
    // wherever the entry is freed or handed out.
    if (operation == FOpenCombinedOperation)
        FOpenCombinedOperation = nullptr;
    // Removing an applied entry keeps the project as it is, so the saved state moves down with
    // the entries; removing a not-applied entry at or below the saved state makes it unreachable.
    if (idx <= FSavedPosition)
        FSavedPosition = idx <= FPosition ? FSavedPosition - 1 : -1;
    FOperations.erase(FOperations.begin() + idx); // frees it, which deletes its data file
    if (idx < FPosition)
        --FPosition;
    if (FPosition >= getCount())
        FPosition = getCount() - 1;
}

// Drops entries from idx to the end, idx included, without undoing them: the effects of applied
// ones stay in the project.
void TOperationHistory::removeFrom(int32_t idx)
{
    if (idx <= 0)
        return;
    for (int32_t i = getCount() - 1; i >= idx; --i)
        remove(i);
}

void TOperationHistory::removeFrom(int32_t idx, TOperationClass clazz)
{
    if (idx <= 0)
        return;
    // Backwards, so that an erase leaves the indices still to be checked valid. An empty clazz
    // matches nothing and removes nothing.
    for (int32_t i = getCount() - 1; i >= idx; --i)
        if (clazz && clazz(*getOperation(i)))
            remove(i);
}

// Hands the entries to the caller in list order, without undoing them and without oetRemoved
// events, since they live on. Position 0 is refused because the null entry must stay.
TOwnedOperationList TOperationHistory::extractFrom(int32_t position)
{
    TOwnedOperationList result;
    if (position <= 0 || position >= getCount())
        return result;
    for (int32_t i = position; i < getCount(); ++i) {
        if (FOperations[static_cast<size_t>(i)].get() == FOpenCombinedOperation)
            FOpenCombinedOperation = nullptr;
        result.push_back(std::move(FOperations[static_cast<size_t>(i)]));
    }
    FOperations.resize(static_cast<size_t>(position));
    if (FSavedPosition >= position)
        FSavedPosition = -1;
    return result;
}

TOperationHistory::TSetAsideSteps TOperationHistory::setRedoOperationsAside()
{
    TSetAsideSteps steps;
    // Must be read before extractFrom, which resets FSavedPosition to -1 when the save lies among
    // the extracted entries.
    steps.savedPosition = FSavedPosition;
    steps.operations = extractFrom(FPosition + 1);
    return steps;
}

// When the check below refuses, the operations are destroyed together with the steps argument.
void TOperationHistory::putBackRedoOperations(TSetAsideSteps steps)
{
    // Only where they were taken from: after the position, with nothing recorded since.
    if (steps.operations.empty() || FOpenCombinedOperation || FPosition != getCount() - 1)
        return;
    const int32_t from = getCount();
    for (auto &operation : steps.operations)
        FOperations.push_back(std::move(operation));
    // A save below this point was not disturbed by the extraction and needs no restoring. With the
    // position at 3 and the save at 5, setting aside gave -1; here from is 4, so 5 is put back.
    if (steps.savedPosition >= from)
        FSavedPosition = steps.savedPosition;
}

void TOperationHistory::clear()
{
    // Every caller clears because it just changed the project (planes, tiles, connections) in a
    // way the dropped steps cannot undo: what was saved is not where undo leads any more.
    while (getCount() > 1)
        remove(1);
    FPosition = 0;
    FSavedPosition = -1;
}

// Drops the last entry if it recorded no changes; earlier ones are not examined.
void TOperationHistory::trim()
{
    const int32_t last = getCount() - 1;
    if (last > 0 && !getOperation(last)->containsChanges())
        remove(last);
}

// Keeps entries up to and including position. Unlike removeFrom it raises no oetRemoved events, so
// handlers do not hear of the dropped operations.
void TOperationHistory::trimTo(int32_t position)
{
    if (position < 0)
        return;
    if (getCount() - 1 > position) {
        for (int32_t i = position + 1; i < getCount(); ++i)
            if (FOperations[static_cast<size_t>(i)].get() == FOpenCombinedOperation)
                FOpenCombinedOperation = nullptr;
        FOperations.resize(static_cast<size_t>(position + 1));
        if (FSavedPosition > position)
            FSavedPosition = -1;
    }
    FPosition = std::min(position, getCount() - 1);
}

bool TOperationHistory::trimTo(TOperationClass clazz)
{
    // A result of -1 means no entry matches, and the list is then left whole. Otherwise the
    // matching operation itself is kept as the last entry.
    const int32_t position = findLastPosition(clazz);
    if (position <= 0)
        return false;
    trimTo(position);
    return true;
}

int32_t TOperationHistory::findLastPosition(TOperationClass clazz) const
{
    for (int32_t i = getCount() - 1; i >= 1; --i)
        if (getOperation(i)->isOperation(clazz))
            return i;
    return -1;
}

// --- common event handler -------------------------------------------------------------------------

void TCommonOperationEventHandler::setConnectedProjectsCheck(TConnectedProjectsCheck check)
{
    connectedProjectsCheck() = std::move(check);
}

bool TCommonOperationEventHandler::canProcess(TAppEvent &event)
{
    return dynamic_cast<TOperationHistoryEvent *>(&event) != nullptr;
}

void TCommonOperationEventHandler::process(TAppEvent &event)
{
    // The unchecked cast relies on canProcess having accepted the event first.
    auto &historyEvent = static_cast<TOperationHistoryEvent &>(event);
    switch (historyEvent.operationEventType()) {
    case oetBeforeUndo:
    case oetUndone:
    case oetBeforeRedo:
    case oetRedone:
        break;
    default:
        return;
    }
    TProject *project = historyEvent.project();
    const auto &check = connectedProjectsCheck();
    // A check that answers false vetoes the step. jumpTo reads the flag for oetBeforeUndo and
    // oetBeforeRedo only; setting it on oetUndone or oetRedone does not stop the jump.
    if (project && project->isTileMappingEnabled() && check && !check(*project))
        historyEvent.setAbortOperation(true);
}
