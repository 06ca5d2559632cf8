#include <gtest/gtest.h>

#include <vector>

#include "core/WidgetTestApplication.h"
#include "core/ShortCut.h"
#include "core/TemporaryShortcutProcessor.h"

namespace {

struct TRollbackCase {
    const char *name;
    bool allowToggle;
    bool heldLongEnough;
    bool expectRollback;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TRollbackCase &c, std::ostream *out)
{
    *out << c.name;
}

// The check timer needs the application's event loop to exist.
class TemporaryShortcutRelease : public testing::TestWithParam<TRollbackCase> {
protected:
    void SetUp() override { ASSERT_NE(widgetTestApplication(), nullptr); }
};

class TemporaryShortcutProcessorTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(widgetTestApplication(), nullptr); }
};

// A tap keeps the new mode only when toggling is allowed; a held key always rolls back.
TEST_P(TemporaryShortcutRelease, RollsBackAsTheRuleSays)
{
    const TRollbackCase &c = GetParam();
    TTemporaryShortcutProcessor processor;
    int previousMode = 7;
    std::vector<int> restored;
    processor.activate(TShortCut('T'), [&](void *data) { restored.push_back(*static_cast<int *>(data)); },
                       c.allowToggle, &previousMode);
    EXPECT_EQ(processor.activeShortcut(), TShortCut('T'));
    EXPECT_TRUE(processor.isCheckTimerActive());
    if (c.heldLongEnough) {
        processor.checkTimerTimer();
        EXPECT_TRUE(processor.shortcutOnlyTemporary());
        EXPECT_FALSE(processor.isCheckTimerActive());
    }

    processor.processKeyUp();
    EXPECT_EQ(restored, c.expectRollback ? std::vector<int>{7} : std::vector<int>{});
    EXPECT_EQ(processor.activeShortcut(), TShortCut(0));
    EXPECT_FALSE(processor.shortcutOnlyTemporary());
    EXPECT_FALSE(processor.isCheckTimerActive());

    // The activation is over: a further release restores nothing.
    processor.processKeyUp();
    EXPECT_EQ(restored.size(), c.expectRollback ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Rules, TemporaryShortcutRelease,
                         testing::Values(TRollbackCase{"tapToggle", true, false, false},
                                         TRollbackCase{"tapNoToggle", false, false, true},
                                         TRollbackCase{"heldToggle", true, true, true},
                                         TRollbackCase{"heldNoToggle", false, true, true}),
                         [](const testing::TestParamInfo<TRollbackCase> &info) { return info.param.name; });

TEST_F(TemporaryShortcutProcessorTest, ReleaseWithNothingActivatedDoesNothing)
{
    TTemporaryShortcutProcessor processor;
    processor.processKeyUp();
    processor.checkTimerTimer();
    // The timer alone stores no method: the release still has nothing to call.
    processor.processKeyUp();
    EXPECT_EQ(processor.activeShortcut(), TShortCut(0));
    EXPECT_FALSE(processor.shortcutOnlyTemporary());
}

TEST_F(TemporaryShortcutProcessorTest, SecondActivationReplacesTheFirst)
{
    TTemporaryShortcutProcessor processor;
    int first = 1, second = 2;
    std::vector<int> restored;
    auto remember = [&](void *data) { restored.push_back(*static_cast<int *>(data)); };
    processor.activate(TShortCut('A'), remember, false, &first);
    processor.checkTimerTimer();
    // A second shortcut before the release: only the latest is rolled back, and the held state
    // of the first carries over.
    processor.activate(TShortCut('B'), remember, true, &second);
    EXPECT_EQ(processor.activeShortcut(), TShortCut('B'));
    EXPECT_TRUE(processor.shortcutOnlyTemporary());
    processor.processKeyUp();
    EXPECT_EQ(restored, std::vector<int>{2});
}

TEST_F(TemporaryShortcutProcessorTest, RollbackMayActivateAgain)
{
    TTemporaryShortcutProcessor processor;
    int calls = 0;
    std::function<void(void *)> rollback = [&](void *) {
        ++calls;
        // The mode handler switching back goes through the shortcut path again.
        processor.activate(TShortCut('C'), rollback, false, nullptr);
    };
    processor.activate(TShortCut('C'), rollback, false, nullptr);
    processor.processKeyUp();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(processor.activeShortcut(), TShortCut(0));
}

} // namespace
