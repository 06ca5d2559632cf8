/*
 * Exercises an undo history end to end: appending, stepping, jumping, bracketing, trimming and
 * merging operations, plus the events and the unsaved flag that go with them. The fixture builds a
 * project and a history in a temporary home and hooks a handler into the application event queue
 * to record what the history sends. Test operations write their steps to a shared log and can own
 * a small data file, so step order shows in the log, event order in the event list, and freeing in
 * a file's absence. Many tests first build entries, then call resetRecords(), so that the records
 * hold only the results of the action under test.
 */
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "history/ProcessedOperation.h"
#include "project/Project.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

// An operation that logs its steps and owns a real data file, so that freeing can be seen.
class TLoggedOperation : public TProcessedOperation {
public:
    // With writeFile false the operation has a file name but no file on disk, which suits
    // operations that are never appended to the history.
    TLoggedOperation(TOperationHistory *history, std::string name, std::vector<std::string> *log,
                     bool writeFile = true)
        : TProcessedOperation(history, QString()), FName(std::move(name)), FLog(log)
    {
        // trim() drops a last entry that has this flag unset, so test operations must set it to
        // stay in the history.
        FContainsChanges = true;
        if (writeFile) {
            QFile file(dataFileName());
            if (file.open(QIODevice::WriteOnly))
                file.write("x");
        }
    }
    // A failing step returns before it logs, so FLog holds only the steps that really ran. redo()
    // works the same way.
    bool undo() override
    {
        if (failUndo)
            return false;
        FLog->push_back("undo " + FName);
        return true;
    }
    bool redo() override
    {
        if (failRedo)
            return false;
        FLog->push_back("redo " + FName);
        return true;
    }
    // Logs "eu" for events after an undo and "er" after a redo, which keeps them apart from the
    // steps themselves.
    void applyEvents(TAppEventQueue &, bool undo) override { FLog->push_back((undo ? "eu " : "er ") + FName); }
    bool isProjectModification() const override { return projectModification; }

    bool failUndo = false;
    bool failRedo = false;
    bool projectModification = true;

private:
    std::string FName;
    // Borrowed from the creator, which must keep the log alive for as long as steps can run.
    std::vector<std::string> *FLog;
};

// Adds no behaviour; it exists to be a distinct class that the class filters can tell apart from
// its base.
class TOtherOperation : public TLoggedOperation {
public:
    using TLoggedOperation::TLoggedOperation;
};

// The pointer may outlive its operation, for example after oetRemoved, so tests compare it as an
// address and must not dereference it.
struct TSeenEvent {
    TOperationEventType type;
    TProcessedOperation *operation;
};

class OperationHistoryTest : public ::testing::Test {
protected:
    // The order matters: the home must be prepared before the project is created, and the history
    // is built on a raw pointer to that project.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FProject = std::make_unique<TProject>();
        FHistory = std::make_unique<TOperationHistory>(FProject.get());
        // The queue takes ownership of the handler; the raw pointer is kept only to remove it
        // later. The first lambda accepts every event and the second sorts them by dynamic type.
        FHandler = appEventQueue().addHandler(std::make_unique<TEmbeddedAppEventHandler>(
            [](TAppEvent &) { return true; },
            [this](TAppEvent &e) {
                if (auto *h = dynamic_cast<TOperationHistoryEvent *>(&e)) {
                    FEvents.push_back({h->operationEventType(), h->operation()});
                    EXPECT_EQ(h->operationHistory(), FHistory.get());
                    // An abort is requested only on the events sent before a step, while the step
                    // can still be held back.
                    if (h->operation() == FStopAt &&
                        (h->operationEventType() == oetBeforeUndo || h->operationEventType() == oetBeforeRedo))
                        h->setAbortOperation(true);
                } else if (dynamic_cast<TUiUpdateEvent *>(&e)) {
                    ++FUiUpdates;
                }
            }));
    }
    // The history goes before the project it points to. The handler captures this fixture, so it
    // must leave the queue before the fixture dies; removing it last means that events sent during
    // destruction would still be recorded.
    void TearDown() override
    {
        FHistory.reset();
        FProject.reset();
        appEventQueue().removeHandler(FHandler);
    }

    // The raw pointer is taken before ownership moves to the history. It stays usable only until
    // the history frees the entry, through trimming, clearing or a new append after undos.
    TLoggedOperation *add(const std::string &name)
    {
        auto op = std::make_unique<TLoggedOperation>(FHistory.get(), name, &FLog);
        TLoggedOperation *raw = op.get();
        FHistory->append(std::move(op));
        return raw;
    }
    void resetRecords()
    {
        FEvents.clear();
        FLog.clear();
        FUiUpdates = 0;
    }
    std::vector<TOperationEventType> eventTypes() const
    {
        std::vector<TOperationEventType> types;
        for (const auto &e : FEvents)
            types.push_back(e.type);
        return types;
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TOperationHistory> FHistory;
    TAppEventHandler *FHandler = nullptr;
    std::vector<TSeenEvent> FEvents;
    std::vector<std::string> FLog;
    int FUiUpdates = 0;
    // Operation whose next undo or redo the handler refuses; null while no stop is wanted.
    TProcessedOperation *FStopAt = nullptr;
};

// Position 0 is the state before any operation and holds a null entry, so a history with n entries
// reports a count of n + 1. With only that position, -1 and 1 lie just outside the range on either
// side, and a null append is ignored.
TEST_F(OperationHistoryTest, NewHistoryIgnoresUndoRedoAndOutOfRangeJumps)
{
    EXPECT_EQ(FHistory->getCount(), 1);
    EXPECT_EQ(FHistory->getPosition(), 0);
    EXPECT_EQ(FHistory->getOperation(0), nullptr);
    EXPECT_EQ(FHistory->uniqueId().size(), 38);
    EXPECT_EQ(FHistory->saveDirectory(), getTempFolder());
    FHistory->undo();
    FHistory->redo();
    FHistory->jumpTo(-1);
    FHistory->jumpTo(1);
    EXPECT_TRUE(FEvents.empty());
    EXPECT_EQ(FUiUpdates, 0);
    FHistory->append(nullptr);
    EXPECT_EQ(FHistory->getCount(), 1);
    EXPECT_TRUE(FEvents.empty());
}

// Two undos move from position 3 to 1. Appending D there frees C first and then B, from the top
// down, and only then reports D, which takes position 2. The count of 3 is the start state, A and
// D.
TEST_F(OperationHistoryTest, AppendAfterUndosDropsRedoEntriesAndTheirFiles)
{
    add("A");
    TLoggedOperation *b = add("B");
    TLoggedOperation *c = add("C");
    // The names are copied now because the later append frees both operations; after that, b and c
    // serve only for address comparison.
    const QString fileB = b->dataFileName();
    const QString fileC = c->dataFileName();
    ASSERT_TRUE(QFile::exists(fileB));
    FHistory->undo();
    FHistory->undo();
    EXPECT_EQ(FLog, (std::vector<std::string>{"undo C", "undo B"}));
    resetRecords();
    TLoggedOperation *d = add("D");
    ASSERT_EQ(FEvents.size(), 3u);
    EXPECT_EQ(FEvents[0].type, oetRemoved);
    EXPECT_EQ(FEvents[0].operation, c);
    EXPECT_EQ(FEvents[1].type, oetRemoved);
    EXPECT_EQ(FEvents[1].operation, b);
    EXPECT_EQ(FEvents[2].type, oetAdded);
    EXPECT_EQ(FEvents[2].operation, d);
    EXPECT_FALSE(QFile::exists(fileB));
    EXPECT_FALSE(QFile::exists(fileC));
    EXPECT_EQ(FHistory->getCount(), 3);
    EXPECT_EQ(FHistory->getPosition(), 2);
    EXPECT_TRUE(FLog.empty()); // append never applies the operation
}

TEST_F(OperationHistoryTest, JumpRunsEveryStepInOrderWithEventsAndOneUiUpdate)
{
    std::vector<TProcessedOperation *> ops;
    for (const char *name : {"1", "2", "3", "4", "5"})
        ops.push_back(add(name));
    resetRecords();
    FHistory->jumpTo(0);
    EXPECT_EQ(FLog, (std::vector<std::string>{"undo 5", "undo 4", "undo 3", "undo 2", "undo 1"}));
    // Five steps with one event before and one after each give 10. Indexes 0 and 1 belong to
    // operation "5", indexes 8 and 9 to operation "1".
    ASSERT_EQ(FEvents.size(), 10u);
    EXPECT_EQ(FEvents[0].type, oetBeforeUndo);
    EXPECT_EQ(FEvents[0].operation, ops[4]);
    EXPECT_EQ(FEvents[1].type, oetUndone);
    EXPECT_EQ(FEvents[9].operation, ops[0]);
    EXPECT_EQ(FUiUpdates, 1);
    EXPECT_EQ(FHistory->getPosition(), 0);
    // A history that was never marked saved treats position 0 as the saved state, so returning
    // there clears the flag the appends had set.
    EXPECT_FALSE(FProject->unsavedChanges());

    resetRecords();
    FHistory->jumpTo(3);
    EXPECT_EQ(FLog, (std::vector<std::string>{"redo 1", "redo 2", "redo 3"}));
    EXPECT_EQ(FEvents.front().type, oetBeforeRedo);
    EXPECT_EQ(FEvents.back().type, oetRedone);
    EXPECT_TRUE(FProject->unsavedChanges());
}

// The refused operation keeps its state. Going from 5 to 0 with a stop at 3, operations 5 and 4
// are undone and 3 stays applied, so the position is 3. Going from 1 to 5 with a stop at 4,
// operations 2 and 3 are redone and 4 is not, so the position is 3 again. Both ways run two steps.
TEST_F(OperationHistoryTest, AStopRequestOrAFailedStepEndsTheJumpThere)
{
    struct TCase {
        const char *what;
        int32_t from;
        int32_t to;
        int32_t stopAt; // 1-based operation index
        bool byFailure;
        int32_t expectedPosition;
    };
    const TCase cases[] = {
        {"handler stops undo", 5, 0, 3, false, 3},
        {"handler stops redo", 1, 5, 4, false, 3},
        {"undo data unreadable", 5, 0, 3, true, 3},
        {"redo data unreadable", 1, 5, 4, true, 3},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts every case from an empty history, so that operation k sits at position k again.
        FHistory->clear();
        std::vector<TLoggedOperation *> ops;
        for (const char *name : {"1", "2", "3", "4", "5"})
            ops.push_back(add(name));
        // Brings the history to the starting position before any stop is armed; for 5 it is
        // already there. The records are reset afterwards so that this jump does not count.
        FHistory->jumpTo(c.from);
        resetRecords();
        TLoggedOperation *stopper = ops[static_cast<size_t>(c.stopAt - 1)];
        // The conditional yields a reference to one of the two flags: a target below the start
        // means undo, otherwise redo.
        if (c.byFailure)
            (c.to < c.from ? stopper->failUndo : stopper->failRedo) = true;
        else
            FStopAt = stopper;
        FHistory->jumpTo(c.to);
        // Must be disarmed before the next case: clear() frees these operations, and a new one
        // could be allocated at the same address and be stopped during set-up.
        FStopAt = nullptr;
        EXPECT_EQ(FHistory->getPosition(), c.expectedPosition);
        // Only the steps before the stop ran.
        EXPECT_EQ(FLog.size(), static_cast<size_t>(std::abs(c.from - c.expectedPosition)));
        // A jump that breaks off still refreshes the user interface exactly once.
        EXPECT_EQ(FUiUpdates, 1);
    }
}

// Brackets do not nest: a second open returns false and leaves the first one open. The appended
// operations report their own oetAdded events, closing a filled bracket adds none, and the whole
// bracket takes one position. The count of 3 is the start state, "before" and the bracket.
TEST_F(OperationHistoryTest, BracketGathersAppendsIntoOneUndoStep)
{
    add("before");
    ASSERT_TRUE(FHistory->openCombinedOperation());
    EXPECT_FALSE(FHistory->openCombinedOperation());
    EXPECT_TRUE(FHistory->isCombinedOperationOpen());
    // Cleared after opening, so that the flag checked below can come only from the appends inside
    // the bracket or from closing it.
    FProject->setUnsavedChanges(false);
    resetRecords();
    TProcessedOperation *inner[3] = {add("a"), add("b"), add("c")};
    FHistory->closeCombinedOperation();
    EXPECT_FALSE(FHistory->isCombinedOperationOpen());
    EXPECT_EQ(FHistory->getCount(), 3);
    ASSERT_EQ(FEvents.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FEvents[i].type, oetAdded);
        EXPECT_EQ(FEvents[i].operation, inner[i]);
    }
    EXPECT_TRUE(FProject->unsavedChanges()); // a change inside a bracket is a change all the same
    // One undo runs the children in reverse order and moves a single position, from 2 to 1.
    FHistory->undo();
    EXPECT_EQ(FLog, (std::vector<std::string>{"undo c", "undo b", "undo a"}));
    EXPECT_EQ(FHistory->getPosition(), 1);
}

// Opening appends the bracket like any other entry, which first drops the undone B. Closing it
// empty undoes the bracket and removes it, hence the five events. The log stays empty because B
// was dropped without a step and the bracket had no children to undo.
TEST_F(OperationHistoryTest, EmptyBracketIsRolledBack)
{
    add("A");
    add("B");
    FHistory->undo();
    resetRecords();
    ASSERT_TRUE(FHistory->openCombinedOperation());
    // Fetched while the bracket is open, since closing it empty frees it; later it is only
    // compared as an address.
    TProcessedOperation *bracket = FHistory->combinedOperation();
    FHistory->closeCombinedOperation();
    EXPECT_EQ(eventTypes(), (std::vector<TOperationEventType>{oetRemoved, oetAdded, oetBeforeUndo, oetUndone,
                                                              oetRemoved}));
    EXPECT_EQ(FEvents[1].operation, bracket);
    EXPECT_EQ(FEvents[4].operation, bracket);
    EXPECT_EQ(FUiUpdates, 1);
    EXPECT_EQ(FHistory->getCount(), 2); // the dropped redo entry stays dropped
    EXPECT_EQ(FHistory->getPosition(), 1);
    EXPECT_TRUE(FLog.empty());
    EXPECT_TRUE(FProject->unsavedChanges());
}

// Unlike closing, a rollback undoes the children, last one first, and removes the bracket entry,
// leaving just the start state and A.
TEST_F(OperationHistoryTest, RollbackUndoesTheBracketsOperations)
{
    add("A");
    FHistory->openCombinedOperation();
    add("b1");
    add("b2");
    resetRecords();
    FHistory->rollbackCombinedOperation();
    EXPECT_EQ(FLog, (std::vector<std::string>{"undo b2", "undo b1"}));
    EXPECT_EQ(FHistory->getCount(), 2);
    EXPECT_EQ(FHistory->getPosition(), 1);
    EXPECT_FALSE(FHistory->isCombinedOperationOpen());
}

// trimTo(2) keeps positions 0 to 2 and moves the position down from 5.
TEST_F(OperationHistoryTest, TrimToFreesEntriesAboveWithoutEvents)
{
    std::vector<QString> files;
    for (const char *name : {"1", "2", "3", "4", "5"})
        files.push_back(add(name)->dataFileName());
    ASSERT_EQ(FHistory->getCount(), 6);
    resetRecords();
    FHistory->trimTo(2);
    EXPECT_TRUE(FEvents.empty());
    EXPECT_EQ(FHistory->getCount(), 3);
    EXPECT_EQ(FHistory->getPosition(), 2);
    // The vector counts from 0 but operations start at position 1, so files[1] belongs to the last
    // kept entry, and files[2] to files[4] belong to the freed ones.
    EXPECT_TRUE(QFile::exists(files[1]));
    for (size_t i = 2; i < 5; ++i)
        EXPECT_FALSE(QFile::exists(files[i]));
}

// The class filters look inside combined entries as well as at plain ones. The test walks one
// history through searching, merging, trimming by class and removing by class, so each part
// depends on the positions left by the one before.
TEST_F(OperationHistoryTest, ClassFiltersTrimAndMerge)
{
    FHistory->mergeLastOperation(); // nothing to merge
    add("A");
    FHistory->mergeLastOperation(); // one operation: nothing
    EXPECT_EQ(FHistory->getCount(), 2);
    EXPECT_EQ(FHistory->findLastPosition(operationClass<TOtherOperation>()), -1);
    // Without a matching entry, trimming by class returns false and leaves the history as it is.
    EXPECT_FALSE(FHistory->trimTo(operationClass<TOtherOperation>()));
    EXPECT_EQ(FHistory->getCount(), 2);

    FHistory->append(std::make_unique<TOtherOperation>(FHistory.get(), "O", &FLog));
    add("C");
    EXPECT_EQ(FHistory->findLastPosition(operationClass<TOtherOperation>()), 2);
    EXPECT_EQ(FHistory->findLastPosition(operationClass<TLoggedOperation>()), 3);

    resetRecords();
    // Before the merge A, O and C sit at 1, 2 and 3. Afterwards O and C share position 2 as one
    // undo step, and the count falls from 4 to 3 without any event.
    FHistory->mergeLastOperation();
    EXPECT_TRUE(FEvents.empty());
    EXPECT_EQ(FHistory->getCount(), 3);
    EXPECT_EQ(FHistory->getPosition(), 2);
    // Merged children still answer for their class.
    EXPECT_EQ(FHistory->findLastPosition(operationClass<TOtherOperation>()), 2);
    FHistory->undo();
    EXPECT_EQ(FLog, (std::vector<std::string>{"undo C", "undo O"}));

    // Returns to position 2. The merged entry there is the last match through its child O, so
    // trimming to it keeps it and removes nothing.
    FHistory->redo();
    EXPECT_TRUE(FHistory->trimTo(operationClass<TOtherOperation>()));
    EXPECT_EQ(FHistory->getPosition(), 2);

    FHistory->append(std::make_unique<TOtherOperation>(FHistory.get(), "O2", &FLog));
    add("D");
    // O2 is at 3 and D at 4. Only matching entries from position 3 upwards go, so D moves down to
    // 3, while the merged entry at 2 stays although it matches too.
    FHistory->removeFrom(3, operationClass<TOtherOperation>());
    EXPECT_EQ(FHistory->getCount(), 4);
    EXPECT_EQ(FHistory->findLastPosition(operationClass<TLoggedOperation>()), 3);
}

TEST_F(OperationHistoryTest, TrimRemovesOnlyALastEntryWithoutChanges)
{
    // On a history with only its start state, trim() has nothing to remove.
    FHistory->trim();
    add("A");
    FHistory->trim();
    EXPECT_EQ(FHistory->getCount(), 2);
    TLoggedOperation *b = add("B");
    b->setContainsChanges(false);
    FHistory->trim();
    EXPECT_EQ(FHistory->getCount(), 2);
    EXPECT_EQ(FHistory->getPosition(), 1);
}

// extractFrom(2) passes ownership of B and C to the caller in history order, so appendAll() can
// put them back as they were. A stays behind, giving a count of 2, and after reappending the
// position is 3 again.
TEST_F(OperationHistoryTest, ExtractFromHandsEntriesOverForReappending)
{
    add("A");
    TProcessedOperation *b = add("B");
    add("C");
    resetRecords();
    TOwnedOperationList extracted = FHistory->extractFrom(2);
    EXPECT_TRUE(FEvents.empty());
    ASSERT_EQ(extracted.size(), 2u);
    EXPECT_EQ(extracted[0].get(), b);
    EXPECT_EQ(FHistory->getCount(), 2);
    FHistory->appendAll(std::move(extracted));
    EXPECT_EQ(FHistory->getCount(), 4);
    EXPECT_EQ(FHistory->getPosition(), 3);
}

// The save is tied to position 2, so the flag depends on where the history stands, not on how it
// got there: 1 is unsaved, 2 is saved, 0 is unsaved.
TEST_F(OperationHistoryTest, UnsavedFlagFollowsThePositionOfTheLastSave)
{
    add("A");
    add("B");
    FHistory->markSaved();
    FProject->setUnsavedChanges(false);
    FHistory->undo();
    EXPECT_TRUE(FProject->unsavedChanges()); // undoing past a save changes the project
    FHistory->redo();
    EXPECT_FALSE(FProject->unsavedChanges());
    FHistory->jumpTo(0);
    EXPECT_TRUE(FProject->unsavedChanges());

    // Once the saved state's entries are dropped, no position matches it any more.
    add("C");
    // C was appended at position 0, which dropped A and B along with saved position 2. C now sits
    // at 1, and neither 0 nor 1 counts as saved.
    FHistory->jumpTo(0);
    EXPECT_TRUE(FProject->unsavedChanges());
    FHistory->jumpTo(1);
    EXPECT_TRUE(FProject->unsavedChanges());
}

TEST_F(OperationHistoryTest, AppendMarksUnsavedOnlyForProjectModifications)
{
    // Alone and inside a bracket alike.
    for (const bool bracket : {false, true}) {
        SCOPED_TRACE(bracket ? "inside a bracket" : "alone");
        if (bracket) {
            ASSERT_TRUE(FHistory->openCombinedOperation());
        }
        FProject->setUnsavedChanges(false);
        auto op = std::make_unique<TLoggedOperation>(FHistory.get(), "view", &FLog);
        // Set before the append, because that is when the history decides whether the project has
        // changed.
        op->projectModification = false;
        FHistory->append(std::move(op));
        EXPECT_FALSE(FProject->unsavedChanges());
        add("A");
        EXPECT_TRUE(FProject->unsavedChanges());
        // In the first pass no bracket is open, and the call then leaves the flag as it was.
        FHistory->closeCombinedOperation();
        EXPECT_TRUE(FProject->unsavedChanges());
    }
}

// The comparison is strict: A is not newer than its own creation time, but it is newer than one
// unit earlier. Once undone, A no longer counts, even against the earlier time.
TEST_F(OperationHistoryTest, HasNewerActiveLooksOnlyAtAppliedOperations)
{
    TLoggedOperation *a = add("A");
    const uint32_t created = a->creationTime();
    EXPECT_FALSE(FHistory->hasNewerActive(created));
    EXPECT_TRUE(FHistory->hasNewerActive(created - 1));
    FHistory->undo();
    EXPECT_FALSE(FHistory->hasNewerActive(created - 1));
}

TEST_F(OperationHistoryTest, DestroyingTheHistoryFreesEverythingWithoutEvents)
{
    // The name is copied out because A is freed together with the history.
    const QString file = add("A")->dataFileName();
    resetRecords();
    FHistory.reset();
    EXPECT_TRUE(FEvents.empty());
    EXPECT_FALSE(QFile::exists(file));
}

// The handler aborts a step only when three things hold: the event comes before a step, the
// project is a tile map, and the check reports its connected projects as not loaded. The events
// are built by hand and passed directly to the handler, so no operation is needed.
TEST_F(OperationHistoryTest, CommonHandlerStopsStepsWhileConnectedProjectsAreMissing)
{
    TCommonOperationEventHandler handler;
    TOperationHistoryEvent before(FProject.get(), FHistory.get(), nullptr, oetBeforeUndo);
    ASSERT_TRUE(handler.canProcess(before));
    bool loaded = false;
    // The check is static, shared by all handlers, and captures a local by reference, so it has to
    // be reset before this test returns. The checks that follow are EXPECT rather than ASSERT, so
    // a failed one does not skip the reset.
    TCommonOperationEventHandler::setConnectedProjectsCheck([&loaded](TProject &) { return loaded; });
    handler.process(before);
    EXPECT_FALSE(before.abortOperation()); // not a tile-mapping project
    FProject->projectType = ptTileMap;
    handler.process(before);
    EXPECT_TRUE(before.abortOperation());
    // A new event is needed because the previous one already carries its abort flag.
    TOperationHistoryEvent next(FProject.get(), FHistory.get(), nullptr, oetBeforeRedo);
    loaded = true;
    handler.process(next);
    EXPECT_FALSE(next.abortOperation());
    TOperationHistoryEvent added(FProject.get(), FHistory.get(), nullptr, oetAdded);
    loaded = false;
    handler.process(added);
    EXPECT_FALSE(added.abortOperation());
    TCommonOperationEventHandler::setConnectedProjectsCheck(nullptr);
}

// An event dismisses another only if that one is a history event too and its operation and type
// match; a user interface event never qualifies.
TEST_F(OperationHistoryTest, EventDismissesOnlyTheSameProjectOperationAndType)
{
    TLoggedOperation op(FHistory.get(), "A", &FLog, false);
    TOperationHistoryEvent a(FProject.get(), FHistory.get(), &op, oetUndone);
    TOperationHistoryEvent same(FProject.get(), FHistory.get(), &op, oetUndone);
    TOperationHistoryEvent otherType(FProject.get(), FHistory.get(), &op, oetRedone);
    TUiUpdateEvent other(TUiUpdateElementsSet{ueLayers});
    EXPECT_TRUE(a.canDismiss(same));
    EXPECT_FALSE(a.canDismiss(otherType));
    EXPECT_FALSE(a.canDismiss(other));
}

// --- operation base and combined operation ------------------------------------------------------

TEST_F(OperationHistoryTest, DataFilesGetConsecutiveNumbersInThePrivateFolder)
{
    TLoggedOperation first(FHistory.get(), "A", &FLog, false);
    TCombinedOperation second(FHistory.get(), QString());
    // The counter is shared by all operations in the process, so the test works back from the
    // latest number instead of expecting fixed ones. If n is 8, the second operation has 8 and the
    // first has 7; both were taken at construction.
    const uint32_t n = TProcessedOperation::lastFileNumber();
    EXPECT_EQ(first.dataFileName(), getTempFolder() + "kl_undo_" + QString::number(n - 1) + ".$$$");
    EXPECT_EQ(second.dataFileName(), getTempFolder() + "kl_undo_" + QString::number(n) + ".$$$");
    const QFileInfo folder(getTempFolder());
    // Masks out the read and write bits for group and others; none of them may be set.
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_FALSE(QFile::exists(first.dataFileName())); // construction creates no file
}

// Undo runs children last to first and redo first to last, while events go the opposite way in
// each case: A to C after an undo, C to A after a redo. An empty combined operation is no project
// modification and matches no child class.
TEST_F(OperationHistoryTest, CombinedOperationOrdersAndRollsBackAFailedChild)
{
    auto combined = std::make_unique<TCombinedOperation>(FHistory.get(), QString());
    EXPECT_TRUE(combined->isEmpty());
    EXPECT_FALSE(combined->isProjectModification());
    EXPECT_FALSE(combined->isOperationOf<TLoggedOperation>());
    std::vector<TLoggedOperation *> children;
    for (const char *name : {"A", "B", "C"}) {
        auto child = std::make_unique<TLoggedOperation>(FHistory.get(), name, &FLog, false);
        children.push_back(child.get());
        EXPECT_TRUE(combined->addOperation(std::move(child)));
    }
    EXPECT_FALSE(combined->addOperation(nullptr));
    EXPECT_TRUE(combined->isProjectModification());

    EXPECT_TRUE(combined->undo());
    EXPECT_TRUE(combined->redo());
    combined->applyEvents(appEventQueue(), true);
    combined->applyEvents(appEventQueue(), false);
    EXPECT_EQ(FLog, (std::vector<std::string>{"undo C", "undo B", "undo A", "redo A", "redo B", "redo C", "eu A",
                                              "eu B", "eu C", "er C", "er B", "er A"}));

    FLog.clear();
    // A is undone last, so C and B are already undone when it fails. They are redone in the order
    // B, C, which leaves the combined operation fully applied and not half undone.
    children[0]->failUndo = true;
    EXPECT_FALSE(combined->undo());
    EXPECT_EQ(FLog, (std::vector<std::string>{"undo C", "undo B", "redo B", "redo C"}));

    TCombinedOperation outer(FHistory.get(), QString());
    // Class queries go through nested combined operations, so the outer one finds the logged
    // operations two levels down.
    outer.addOperation(std::move(combined));
    EXPECT_TRUE(outer.isOperationOf<TLoggedOperation>());
    EXPECT_TRUE(outer.isOperationOf<TCombinedOperation>());
    EXPECT_FALSE(outer.isOperationOf<TOtherOperation>());
}

} // namespace
