// The one place where the edits windows hold are settled: the project asks it before another
// frame is shown and when its unsaved state is asked; a settlement set off inside another one (a
// holder's step switching the frame) and a holder that goes meanwhile are handled.

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "project/Project.h"
#include "project/WaitingEdits.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A window holding an edit of one project, noting each settlement with the project's active
// frame at that moment.
class TTestHolder : public IWaitingEditHolder {
public:
    explicit TTestHolder(TProject *project) : FProject(project) { registerWaitingEditHolder(*this); }
    ~TTestHolder() override { unregisterWaitingEditHolder(*this); }

    bool holdsWaitingEdit(const TProject &project) const override { return waiting && &project == FProject; }
    void settleWaitingEdit(TProject *project) override
    {
        if (project && project != FProject)
            return;
        settledAtFrame.push_back(FProject->getActiveFrameIndex());
        waiting = false;
        if (onSettle)
            onSettle();
    }

    bool waiting = false;
    std::vector<int32_t> settledAtFrame;
    std::function<void()> onSettle;

private:
    TProject *FProject;
};

class WaitingEditsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setFrameCount(3));
        FProject->setUnsavedChanges(false);
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> FProject;
};

// The edit belongs to the frame it was made on: it is settled while that frame is still active,
// and counts as an unsaved change until then.
TEST_F(WaitingEditsTest, AFrameSwitchSettlesOnTheOldFrameAndTheUnsavedQuestionSeesTheEdit)
{
    TTestHolder holder(FProject.get());
    TProject other;
    TTestHolder otherHolder(&other);
    otherHolder.waiting = true;
    EXPECT_FALSE(FProject->unsavedChanges());
    holder.waiting = true;
    EXPECT_TRUE(FProject->unsavedChanges());
    EXPECT_TRUE(holdsWaitingEdit(*FProject));

    FProject->setActiveFrameIndex(3);
    EXPECT_EQ(holder.settledAtFrame, (std::vector<int32_t>{1}));
    EXPECT_FALSE(FProject->unsavedChanges());
    EXPECT_TRUE(otherHolder.waiting) << "another project's edit was settled by this project's switch";
    // No switch, nothing settled.
    FProject->setActiveFrameIndex(3);
    EXPECT_EQ(holder.settledAtFrame.size(), 1u);
}

// A holder's settling switches the frame (which settles again) and closes the window of another
// holder: every holder still there is asked once, the one gone not at all.
TEST_F(WaitingEditsTest, ASettlementInsideASettlementAndAHolderGoneMeanwhile)
{
    auto first = std::make_unique<TTestHolder>(FProject.get());
    auto second = std::make_unique<TTestHolder>(FProject.get());
    auto third = std::make_unique<TTestHolder>(FProject.get());
    first->onSettle = [this, &second] {
        FProject->setActiveFrameIndex(2);
        second.reset();
    };
    settleWaitingEdits(FProject.get());
    EXPECT_EQ(first->settledAtFrame, (std::vector<int32_t>{1}));
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(third->settledAtFrame, (std::vector<int32_t>{2}));
    EXPECT_EQ(FProject->getActiveFrameIndex(), 2);

    // And the next settlement runs again.
    first->onSettle = nullptr;
    settleWaitingEdits(nullptr);
    EXPECT_EQ(first->settledAtFrame.size(), 2u);
    EXPECT_EQ(third->settledAtFrame.size(), 2u);
}

} // namespace
