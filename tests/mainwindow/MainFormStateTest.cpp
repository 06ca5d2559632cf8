// The main window's bookkeeping without widgets: tool windows following the work area, the
// free-memory panel and the frame-delay box.

#include <gtest/gtest.h>

#include "mainwindow/MainFormState.h"

namespace {

TEST(MainFormState, ToolWindowsFollowTheWorkArea)
{
    // Spans 100 to 900 across and 50 to 650 down; the expected positions are worked out from these
    // edges.
    const TRectangle oldArea = TRectangle::fromValues(100, 50, 800, 600);
    struct TCase {
        const char *what;
        TRectangle newArea;
        TRectangle window;
        bool floating;
        TRectangle expected;
    };
    // Scaling is measured from the area's corner: at double width, left is 100 + (300 - 100) * 2 =
    // 500. A window at 950 lies beyond the right edge, so it moves with that edge from 900 to 1100
    // and keeps its width. At half height, top is 50 + 2.5, rounded to 53, and 50.5 becomes 51.
    const TCase cases[] = {
        {"unchanged", oldArea, TRectangle::fromValues(120, 60, 200, 100), true, TRectangle::fromValues(120, 60, 200, 100)},
        {"moved: a floating window moves along", TRectangle::fromValues(110, 70, 800, 600),
         TRectangle::fromValues(120, 60, 200, 100), true, TRectangle::fromValues(130, 80, 200, 100)},
        {"moved: a docked one stays", TRectangle::fromValues(110, 70, 800, 600), TRectangle::fromValues(120, 60, 200, 100),
         false, TRectangle::fromValues(120, 60, 200, 100)},
        {"twice as wide: position and width scale", TRectangle::fromValues(100, 50, 1600, 600),
         TRectangle::fromValues(300, 60, 200, 100), true, TRectangle::fromValues(500, 60, 400, 100)},
        {"wider: a window right of the area keeps its distance to the right edge",
         TRectangle::fromValues(100, 50, 1000, 600), TRectangle::fromValues(950, 60, 100, 100), true,
         TRectangle::fromValues(1150, 60, 100, 100)},
        {"half as high, halves rounded away from zero", TRectangle::fromValues(100, 50, 800, 300),
         TRectangle::fromValues(120, 55, 200, 101), true, TRectangle::fromValues(120, 53, 200, 51)},
        {"an empty new area changes nothing", TRectangle::fromValues(100, 50, 0, 600),
         TRectangle::fromValues(120, 60, 200, 100), true, TRectangle::fromValues(120, 60, 200, 100)},
    };
    for (const TCase &entry : cases) {
        SCOPED_TRACE(entry.what);
        const TRectangle result = adaptToolWindowPosition(oldArea, entry.newArea, entry.window, entry.floating);
        EXPECT_EQ(result.left, entry.expected.left);
        EXPECT_EQ(result.top, entry.expected.top);
        EXPECT_EQ(result.width, entry.expected.width);
        EXPECT_EQ(result.height, entry.expected.height);
    }
    // An empty old area (nothing seen yet) changes nothing either.
    const TRectangle window = TRectangle::fromValues(5, 5, 50, 50);
    // An old width or height of 0 gives no scale to work with, so the window is returned as it
    // was.
    EXPECT_EQ(adaptToolWindowPosition(TRectangle(), oldArea, window, true), window);
}

TEST(MainFormState, MemoryPanel)
{
    // A megabyte is 1000000 bytes here, and the rest is cut off, not rounded.
    EXPECT_EQ(memoryUsageText(1999999999), QStringLiteral("1999 MB free"));
    EXPECT_EQ(memoryUsageText(999999), QStringLiteral("0 MB free"));
    // The values are total, then available. Less than 5 percent is low: 49 of 1000 is, 50 is not.
    // An unknown total of -1 never counts as low.
    EXPECT_TRUE(isMemoryLow({1000, 49}));
    EXPECT_FALSE(isMemoryLow({1000, 50}));
    EXPECT_FALSE(isMemoryLow({-1, 0}));
    // MemAvailable is used, not the smaller MemFree, and a kB is 1024 bytes.
    const TPhysicalMemoryStatus parsed =
        physicalMemoryStatusFromMeminfo("MemTotal:       16000 kB\nMemFree:  10 kB\nMemAvailable:    800 kB\n");
    EXPECT_EQ(parsed.total, 16000 * 1024);
    EXPECT_EQ(parsed.available, 800 * 1024);
    EXPECT_EQ(physicalMemoryStatusFromMeminfo("garbage").total, -1);
}

TEST(MainFormState, FrameDelayInFramesPerSecond)
{
    // The rate is 1000 / delay in whole numbers: 1000 / 3 gives 333 and 1000 / 64000 gives 0. A
    // delay of 0 cannot be divided by and gives 100.
    EXPECT_EQ(frameDelayAsFps(40), 25);
    EXPECT_EQ(frameDelayAsFps(0), 100);
    EXPECT_EQ(frameDelayAsFps(3), 333);
    EXPECT_EQ(frameDelayAsFps(64000), 0);
}

} // namespace
