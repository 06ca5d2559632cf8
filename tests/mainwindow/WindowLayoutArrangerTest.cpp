// The window arranger: columns decided or given, their widths, the heights within a column, and
// the windows it must leave where they are.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../core/WidgetTestApplication.h"
#include "core/ui/ToolingForm.h"
#include "mainwindow/ui/WindowArranger.h"

namespace {

// A tool window with a chosen preferred height (0: none) and minimum width.
class TTestToolWindow : public TToolingForm {
public:
    explicit TTestToolWindow(int32_t preferredHeight = 0, int32_t minWidth = 0) : FPreferredHeight(preferredHeight)
    {
        setBorderStyle(bsSizeToolWin);
        setMinimumSize(minWidth, 0);
    }
    int32_t getPreferredHeight(int32_t precalculated) override
    {
        FProposed = precalculated;
        return FPreferredHeight;
    }
    int32_t FPreferredHeight;
    int32_t FProposed = -1;
};

// Stands for the main window among the snap targets: one-pixel lines just inside its work area,
// as the main window's own snap areas are.
class TTestMainSnapTarget : public TBaseForm {
public:
    TTestMainSnapTarget(QRect workArea, QRect window) : FWorkArea(workArea)
    {
        setSnapTarget(true);
        setGeometry(window);
    }
    TRectangle getSnapToArea(TFormSide formSide) override
    {
        const int32_t bottom = FWorkArea.y() + FWorkArea.height() - 1;
        const int32_t right = FWorkArea.x() + FWorkArea.width() - 1;
        switch (formSide) {
        case fsTop: return TRectangle::fromValues(FWorkArea.x(), bottom - 1, width(), 1);
        case fsLeft: return TRectangle::fromValues(right - 1, FWorkArea.y(), 1, height());
        case fsBottom: return TRectangle::fromValues(FWorkArea.x(), FWorkArea.y() + 1, width(), 1);
        case fsRight: return TRectangle::fromValues(FWorkArea.x() + 1, FWorkArea.y(), 1, height());
        }
        return TRectangle::emptyRectangle();
    }

private:
    QRect FWorkArea;
};

class WindowArrangerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(widgetTestApplication(), nullptr); }

    TTestToolWindow *window(int32_t preferredHeight = 0, int32_t minWidth = 0, QRect place = QRect(10, 10, 120, 120))
    {
        FWindows.push_back(std::make_unique<TTestToolWindow>(preferredHeight, minWidth));
        TTestToolWindow *w = FWindows.back().get();
        w->setGeometry(place);
        w->show();
        return w;
    }

    static QRect rect(int x, int y, int w, int h) { return QRect(x, y, w, h); }

    std::vector<std::unique_ptr<TTestToolWindow>> FWindows;
};

TEST_F(WindowArrangerTest, ColumnWidthsFollowTheTargetAndTheWindowsMinimumWidths)
{
    struct TCase {
        const char *name;
        int32_t targetWidth;
        int32_t leftMinWidth;
        bool withMiddle;
        QRect left, middle, right;
    };
    const TCase cases[] = {
        {"2000 wide", 2000, 0, true, rect(0, 0, 350, 900), rect(350, 0, 1300, 900), rect(1650, 0, 350, 900)},
        {"1000 wide", 1000, 0, true, rect(0, 0, 200, 900), rect(200, 0, 600, 900), rect(800, 0, 200, 900)},
        {"wide left window", 1000, 400, true, rect(0, 0, 400, 900), rect(400, 0, 400, 900), rect(800, 0, 200, 900)},
        // Without a middle column the left one reaches the right one.
        {"no middle", 1000, 0, false, rect(0, 0, 800, 900), QRect(), rect(800, 0, 200, 900)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        FWindows.clear();
        TTestToolWindow *left = window(0, c.leftMinWidth);
        TTestToolWindow *middle = window();
        TTestToolWindow *right = window();
        TWindowArranger arranger;
        arranger.registerWindows({left}, c.withMiddle ? std::vector<TToolingForm *>{middle} : std::vector<TToolingForm *>{},
                                 {right}, false);
        arranger.arrangeWindows(TRectangle::fromValues(0, 0, c.targetWidth, 900));
        EXPECT_EQ(left->geometry(), c.left);
        EXPECT_EQ(right->geometry(), c.right);
        if (c.withMiddle)
            EXPECT_EQ(middle->geometry(), c.middle);
        else
            EXPECT_EQ(middle->geometry(), rect(10, 10, 120, 120));
    }
}

TEST_F(WindowArrangerTest, HeightsWithinAColumn)
{
    // One window takes the full height whatever it prefers.
    TTestToolWindow *single = window(100);
    TWindowArranger one;
    one.registerWindows({}, {single}, {}, false);
    one.arrangeWindows(TRectangle::fromValues(5, 20, 600, 900));
    EXPECT_EQ(single->geometry(), rect(5, 20, 600, 900));

    // Three windows in 900 pixels, the second preferring 100 of the proposed 300.
    TTestToolWindow *a = window();
    TTestToolWindow *b = window(100);
    TTestToolWindow *c = window();
    TWindowArranger three;
    three.registerWindows({a, b, c}, {}, {}, false);
    three.arrangeWindows(TRectangle::fromValues(0, 50, 1000, 900));
    EXPECT_EQ(b->FProposed, 300);
    EXPECT_EQ(a->geometry(), rect(0, 50, 1000, 400));
    EXPECT_EQ(b->geometry(), rect(0, 450, 1000, 100));
    EXPECT_EQ(c->geometry(), rect(0, 550, 1000, 400));

    // The last window ends at the bottom even when it prefers another height.
    TTestToolWindow *d = window();
    TTestToolWindow *e = window(50);
    TWindowArranger last;
    last.registerWindows({}, {}, {d, e}, false);
    last.arrangeWindows(TRectangle::fromValues(0, 0, 1000, 700));
    EXPECT_EQ(e->geometry().bottom(), 699);
    EXPECT_EQ(d->geometry().height() + e->geometry().height(), 700);
}

TEST_F(WindowArrangerTest, ColumnsAreDecidedFromThePlacesAndHiddenOrPinnedWindowsStay)
{
    const QRect target(0, 0, 1000, 800);
    TTestToolWindow *nearLeft = window(0, 0, rect(20, 300, 150, 100));
    TTestToolWindow *nearRight = window(0, 0, rect(850, 100, 100, 100));
    TTestToolWindow *centre = window(0, 0, rect(400, 200, 200, 200));
    TTestToolWindow *upperLeft = window(0, 0, rect(30, 10, 150, 100));
    TTestToolWindow *outside = window(0, 0, rect(2000, 10, 100, 100));
    TTestToolWindow *hidden = window(0, 0, rect(40, 500, 100, 100));
    hidden->hide();
    TTestToolWindow *pinned = window(0, 0, rect(50, 600, 100, 100));
    pinned->setPinnedWindow(true);

    TWindowArranger arranger;
    arranger.registerWindows({nearLeft, nearRight, centre, upperLeft, outside, hidden, pinned}, true);
    // Sorted from the top (equal tops keep their order); the hidden and the pinned window are out.
    EXPECT_EQ(arranger.allWindows(),
              (std::vector<TToolingForm *>{upperLeft, outside, nearRight, centre, nearLeft}));
    arranger.arrangeWindows(TRectangle::fromValues(target.x(), target.y(), target.width(), target.height()));
    EXPECT_EQ(arranger.leftWindows(), (std::vector<TToolingForm *>{upperLeft, nearLeft}));
    EXPECT_EQ(arranger.middleWindows(), (std::vector<TToolingForm *>{centre}));
    EXPECT_EQ(arranger.rightWindows(), (std::vector<TToolingForm *>{nearRight}));
    EXPECT_EQ(upperLeft->geometry(), rect(0, 0, 200, 400));
    EXPECT_EQ(nearLeft->geometry(), rect(0, 400, 200, 400));
    EXPECT_EQ(centre->geometry(), rect(200, 0, 600, 800));
    EXPECT_EQ(nearRight->geometry(), rect(800, 0, 200, 800));
    EXPECT_EQ(outside->geometry(), rect(2000, 10, 100, 100));
    EXPECT_EQ(hidden->geometry(), rect(40, 500, 100, 100));
    EXPECT_EQ(pinned->geometry(), rect(50, 600, 100, 100));

    // Without ignorePinned the pinned window is arranged too.
    TWindowArranger withPinned;
    withPinned.registerWindows({pinned}, {}, {}, false);
    withPinned.arrangeWindows(TRectangle::fromValues(0, 0, 1000, 800));
    EXPECT_EQ(pinned->geometry(), rect(0, 0, 1000, 800));
}

// Windows a few pixels off after the work area changed snap to its edges and to each other: the
// tops to the work area's first row inside, the right column to the largest window's right edge,
// the bottoms and right edges out to the work area and to their neighbours; windows farther off
// than the snap distance stay, unless they reach past the work area.
TEST_F(WindowArrangerTest, SnappingClosesTheGapsToTheWorkAreaAndTheNeighbours)
{
    struct TCase {
        const char *name;
        QRect left, middle, right;
        QRect leftSnapped, middleSnapped, rightSnapped;
        int32_t rightMinWidth = 0;
    };
    const TCase cases[] = {
        {"gaps", rect(3, 4, 198, 790), rect(205, 6, 590, 790), rect(802, 2, 200, 796),
         rect(1, 1, 204, 798), rect(205, 1, 590, 798), rect(795, 1, 204, 798)},
        {"overlaps", rect(0, 0, 210, 800), rect(205, 0, 590, 796), rect(790, 0, 210, 801),
         rect(1, 1, 204, 798), rect(205, 1, 590, 798), rect(795, 1, 204, 798)},
        // More than the snap distance away from everything: left where they are.
        {"far off", rect(30, 40, 100, 600), rect(300, 40, 300, 600), rect(700, 60, 150, 500),
         rect(30, 40, 100, 600), rect(300, 40, 300, 600), rect(700, 60, 150, 500)},
        // Wider than the room beside the middle window by its minimum width: it comes back inside
        // the work area, and the middle window gives up the room.
        {"held at its minimum width", rect(3, 4, 198, 790), rect(205, 6, 590, 790), rect(790, 0, 260, 800),
         rect(1, 1, 204, 798), rect(205, 1, 534, 798), rect(739, 1, 260, 798), 260},
        // Only wider than the room: it narrows to the work area's edge.
        {"wider than the room", rect(3, 4, 198, 790), rect(205, 6, 590, 790), rect(790, 0, 260, 800),
         rect(1, 1, 204, 798), rect(205, 1, 590, 798), rect(795, 1, 204, 798)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        FWindows.clear();
        // The work area (0, 0) to (999, 799) of a main window that is larger than it.
        TTestMainSnapTarget main(rect(0, 0, 1000, 800), rect(0, -50, 1000, 870));
        TTestToolWindow *left = window(0, 0, c.left);
        TTestToolWindow *middle = window(0, 0, c.middle);
        TTestToolWindow *right = window(0, c.rightMinWidth, c.right);
        TWindowArranger arranger(&main);
        arranger.autoSnapWindows({left, middle, right});
        EXPECT_EQ(left->geometry(), c.leftSnapped);
        EXPECT_EQ(middle->geometry(), c.middleSnapped);
        EXPECT_EQ(right->geometry(), c.rightSnapped);
    }
}

} // namespace
