// The tool windows laid out over the work area follow it when the main window is sized: each
// scales with the work area, and the snapping closes what the rounding leaves, so that the windows
// again lie edge to edge inside the work area, with no gap and no overlap.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include "core/ui/ToolingForm.h"

#include <string>
#include <vector>

namespace {

class WorkAreaSnappingTest : public ProgramLifetimeTest {
protected:
    void TearDown() override
    {
        preferences.autoMove = FAutoMoveBefore;
        ProgramLifetimeTest::TearDown();
    }

    std::vector<TToolingForm *> shownToolWindows() const
    {
        std::vector<TToolingForm *> windows;
        for (TToolingForm *window : toolingForms)
            if (window && window->isVisible() && window->isWindow())
                windows.push_back(window);
        return windows;
    }

    // The edges of the shown windows that meet neither the work area's inner line nor another
    // window's edge (a gap), and the windows that overlap; empty when they tile the area.
    std::string looseEdges() const
    {
        const std::vector<TToolingForm *> windows = shownToolWindows();
        const TRectangle area = FForm->getWorkspaceAreaAtScreen();
        // The arrangement leaves the work area's outermost pixels free.
        const QRect inner(area.left + 1, area.top + 1, area.width - 2, area.height - 2);
        std::string text;
        const auto name = [](const QWidget *window) { return std::string(window->metaObject()->className()); };
        for (const TToolingForm *window : windows) {
            const QRect r = window->geometry();
            bool leftMeets = r.left() == inner.left();
            bool rightMeets = r.right() == inner.right();
            bool topMeets = r.top() == inner.top();
            bool bottomMeets = r.bottom() == inner.bottom();
            for (const TToolingForm *other : windows) {
                if (other == window)
                    continue;
                const QRect o = other->geometry();
                if (r.intersects(o))
                    text += name(window) + " overlaps " + name(other) + "\n";
                const bool besideVertically = r.top() <= o.bottom() && o.top() <= r.bottom();
                const bool besideHorizontally = r.left() <= o.right() && o.left() <= r.right();
                leftMeets = leftMeets || (besideVertically && o.right() + 1 == r.left());
                rightMeets = rightMeets || (besideVertically && r.right() + 1 == o.left());
                topMeets = topMeets || (besideHorizontally && o.bottom() + 1 == r.top());
                bottomMeets = bottomMeets || (besideHorizontally && r.bottom() + 1 == o.top());
            }
            const auto at = [&](const char *edge, int value) {
                text += name(window) + " " + edge + " at " + std::to_string(value) + " in " +
                        std::to_string(inner.left()) + "," + std::to_string(inner.top()) + " " +
                        std::to_string(inner.width()) + "x" + std::to_string(inner.height()) + "\n";
            };
            if (!leftMeets)
                at("left", r.left());
            if (!rightMeets)
                at("right", r.right());
            if (!topMeets)
                at("top", r.top());
            if (!bottomMeets)
                at("bottom", r.bottom());
        }
        return text;
    }

    bool FAutoMoveBefore = preferences.autoMove;
};

} // namespace

TEST_F(WorkAreaSnappingTest, SizingTheMainWindowKeepsTheToolWindowsEdgeToEdge)
{
    preferences.autoMove = true;
    ASSERT_NE(openProject(64, 48), nullptr);
    // A main window that is not maximised, sized as a user leaves it, with the tool windows laid
    // out over its work area as the default arrangement lays them.
    FForm->showNormal();
    FForm->setGeometry(40, 30, 1100, 820);
    letTimePass();
    FForm->arrangeToolWindows(false, false);
    letTimePass();
    ASSERT_GE(shownToolWindows().size(), 4u);
    ASSERT_EQ(looseEdges(), "") << "the arrangement itself";

    // Sizes whose scale factors round: smaller, larger, and one direction only.
    const QSize sizes[] = {QSize(1063, 797), QSize(1137, 851), QSize(1001, 851), QSize(1100, 777)};
    for (const QSize &size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const TRectangle before = FForm->getWorkspaceAreaAtScreen();
        FForm->resize(size);
        letTimePass();
        const TRectangle after = FForm->getWorkspaceAreaAtScreen();
        ASSERT_NE(before.width * 10000 + before.height, after.width * 10000 + after.height) << "the work area kept its size";
        EXPECT_EQ(looseEdges(), "");
    }
}
