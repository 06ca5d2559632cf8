/*
 * Checks that edits of a four-point transformation can be stepped back and forth through the
 * history, and that each step announces itself. The fixture holds one live transformation;
 * recordChange() copies its state, moves a corner and appends an operation made from the live
 * object and the copy. Undo and redo then write into that same live object, which the tests
 * compare with copies taken on the way.
 */
#include "core/AppEventQueue.h"
#include "history/FourPointTransformationOperation.h"
#include "history/OperationHistory.h"
#include "image/FourPointTransformation.h"
#include "project/Project.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

using T = TFourPointTransformation;

class FourPointTransformationOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(8, 6, 1));
        FHistory = std::make_unique<TOperationHistory>(FProject.get());
        // Setting the size may mark the project as changed; clearing the mark lets the test tie a
        // later one to the transformation edits.
        FProject->setUnsavedChanges(false);
        FTarget.initialize(TFloatPoint{1, 1}, TPoint(4, 3), TPoint(4, 3));
    }
    void TearDown() override
    {
        // The operations in the history work on FTarget, so the history goes while FTarget still
        // exists. As the last member, FTarget would otherwise be destroyed first.
        FHistory.reset();
        FProject.reset();
    }

    // Changes the live transformation as a handler drag would and records the step.
    void recordChange(TFloatPoint bottomRight)
    {
        // The copy has to be taken before the corner moves; it is the state that undo returns to.
        T before;
        before.assign(FTarget);
        FTarget.moveCornerPointFreely(T::hetBottomRight, bottomRight);
        FHistory->append(
            std::make_unique<TFourPointTransformationOperation>(FHistory.get(), QString(), FTarget, before));
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TOperationHistory> FHistory;
    T FTarget;
};

// Walks initial, first and second with full comparisons. The last two redos in a row show that the
// undos and redos before them left both steps usable.
TEST_F(FourPointTransformationOperationTest, UndoAndRedoWalkTheRecordedStates)
{
    T initial;
    initial.assign(FTarget);
    recordChange(TFloatPoint{9, 7});
    T first;
    first.assign(FTarget);
    recordChange(TFloatPoint{12, 2});
    T second;
    second.assign(FTarget);
    EXPECT_FALSE(FProject->unsavedChanges()) << "editing the quad does not change the project";

    FHistory->undo();
    EXPECT_TRUE(FTarget.equals(first));
    FHistory->undo();
    EXPECT_TRUE(FTarget.equals(initial));
    FHistory->redo();
    EXPECT_TRUE(FTarget.equals(first));
    // The redo state was taken at the first undo: a second undo after the redo comes back to the
    // same state, and redo again to the same later state.
    FHistory->undo();
    EXPECT_TRUE(FTarget.equals(initial));
    FHistory->redo();
    FHistory->redo();
    EXPECT_TRUE(FTarget.equals(second));
}

TEST_F(FourPointTransformationOperationTest, UndoTellsTheHandlerItsStateChanged)
{
    class TRecorder : public TAppEventHandler {
    public:
        explicit TRecorder(std::vector<int> *operations) : FOperations(operations) {}
        bool canProcess(TAppEvent &event) override
        {
            // Lets only transformation events through, which the static cast in process() depends
            // on.
            return dynamic_cast<TTransformationOperationTriggered *>(&event) != nullptr;
        }
        void process(TAppEvent &event) override
        {
            FOperations->push_back(static_cast<TTransformationOperationTriggered &>(event).operation());
        }

    private:
        std::vector<int> *FOperations;
    };
    std::vector<int> operations;
    TAppEventQueue queue;
    queue.addHandler(std::make_unique<TRecorder>(&operations));
    T before;
    before.assign(FTarget);
    // Built directly and never appended, because only its events matter here. The state before
    // equals the live one, and the events come all the same.
    TFourPointTransformationOperation operation(FHistory.get(), QString(), FTarget, before);
    operation.applyEvents(queue, true);
    operation.applyEvents(queue, false);
    // One event per call, and the same one for either value of the flag.
    EXPECT_EQ(operations, (std::vector<int>{TTransformationOperationTriggered::opTransformationModifiedSeparately,
                                            TTransformationOperationTriggered::opTransformationModifiedSeparately}));
}

} // namespace
