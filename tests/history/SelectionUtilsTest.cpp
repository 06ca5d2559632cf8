#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "history/OperationHistory.h"
#include "history/ProcessedOperation.h"
#include "history/SelectionUtils.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QStringList>

#include <memory>

namespace {

constexpr int32_t projectWidth = 8;
constexpr int32_t projectHeight = 5;

// Counts the selection-changed updates.
class TSelectionUpdateCounter : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TUiUpdateEvent *>(&event) != nullptr; }
    void process(TAppEvent &event) override
    {
        if (static_cast<TUiUpdateEvent &>(event).elements().contains(uePixelSelectionChanged))
            ++count;
    }
    int count = 0;
};

class SelectionUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        FProject = createHistoryTestProject(1, 1, projectWidth, projectHeight, false);
        ASSERT_TRUE(FProject);
        FCounter = static_cast<TSelectionUpdateCounter *>(
            appEventQueue().addHandler(std::make_unique<TSelectionUpdateCounter>()));
    }
    void TearDown() override
    {
        appEventQueue().removeHandler(FCounter);
        FProject.reset();
    }

    TOperationHistory &history() { return *FProject->operationHistory(); }
    void select(std::initializer_list<TPoint> pixels)
    {
        ASSERT_TRUE(FProject->enablePixelSelection(true));
        FProject->pixelSelection()->map()->clear();
        for (TPoint p : pixels)
            FProject->pixelSelection()->map()->setValue(p.x, p.y);
        FProject->backupPixelSelection();
    }
    // "off", or one character per pixel.
    QByteArray selectionState() const
    {
        if (!FProject->isPixelSelectionEnabled())
            return "off";
        QByteArray text;
        const TBooleanMap &map = *FProject->pixelSelection()->map();
        for (int32_t y = 0; y < projectHeight; ++y) {
            for (int32_t x = 0; x < projectWidth; ++x)
                text.append(map.getValue(x, y) ? '#' : '.');
            text.append('\n');
        }
        return text;
    }

    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
    TSelectionUpdateCounter *FCounter = nullptr; // owned by the event queue
};

// Removing is one undo step that brings back exactly the selection, also pixels far apart, and
// redo removes it again.
TEST_F(SelectionUtilsTest, RemoveIsOneUndoStep)
{
    select({{1, 1}, {6, 3}, {2, 4}});
    const QByteArray before = selectionState();
    const int32_t position = history().getPosition();

    EXPECT_TRUE(TSelectionUtils::removeSelection(*FProject));
    EXPECT_EQ(selectionState(), "off");
    EXPECT_EQ(FProject->pixelSelection()->map(), nullptr);
    EXPECT_EQ(history().getPosition(), position + 1);
    EXPECT_EQ(FCounter->count, 1);

    history().undo();
    EXPECT_EQ(selectionState(), before);
    history().redo();
    EXPECT_EQ(selectionState(), "off");
}

// An empty but active selection and an inactive one (no map at all): nothing to record, the
// update goes out either way.
TEST_F(SelectionUtilsTest, EmptyOrInactiveSelection)
{
    select({});
    ASSERT_NE(selectionState(), "off");
    EXPECT_TRUE(TSelectionUtils::removeSelection(*FProject));
    EXPECT_EQ(selectionState(), "off");
    EXPECT_EQ(FCounter->count, 1);

    FProject->pixelSelection()->reset();
    ASSERT_EQ(FProject->pixelSelection()->map(), nullptr);
    EXPECT_TRUE(TSelectionUtils::removeSelection(*FProject));
    EXPECT_EQ(selectionState(), "off");
    EXPECT_EQ(FCounter->count, 2);
}

// When the undo record cannot be written the selection stays: it is never lost without a way back.
TEST_F(SelectionUtilsTest, UnwritableUndoDataKeepsTheSelection)
{
    select({{3, 2}, {4, 2}});
    const QByteArray before = selectionState();
    const int32_t count = history().getCount();
    // The data file names of the next operations (the bracket and the record) are taken by
    // folders.
    QStringList blocked;
    for (uint32_t next = 1; next <= 2; ++next) {
        blocked << QDir(history().saveDirectory())
                       .filePath(QStringLiteral("kl_undo_%1.$$$").arg(TProcessedOperation::lastFileNumber() + next));
        ASSERT_TRUE(QDir().mkpath(blocked.back()));
    }

    EXPECT_FALSE(TSelectionUtils::removeSelection(*FProject));
    for (const QString &folder : blocked)
        QDir(folder).removeRecursively();
    EXPECT_EQ(selectionState(), before);
    EXPECT_EQ(history().getCount(), count);
    EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
}

} // namespace
