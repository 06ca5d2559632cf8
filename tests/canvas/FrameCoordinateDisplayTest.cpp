/*
 * Feeds cursor, size and start/end events through the application event queue and checks the
 * texts, visibility and widths of the coordinate display's panels. The labels are read straight
 * after each dispatch, so the tests count on the queue delivering within the call. Tile mode
 * reaches the display through a query that returns the fixture's FTileMode, and counting from one
 * comes from the global preferences, so a test sets both before it sends an event. The display
 * needs a live queue from its initialize call until it is torn down or freed.
 */
#include "canvas/ui/FrameCoordinateDisplay.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>

#include <memory>

#include "../core/WidgetTestApplication.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Preferences.h"

namespace {

class FrameCoordinateDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        FSavedLocale = QLocale();
        // The C locale fixes the number format, so expected texts such as 3.25 and 1e+16 do not
        // depend on the machine's settings.
        QLocale::setDefault(QLocale::c());
        FSavedStartWithOne = preferences.coordinatesStartWithOne;
        preferences.coordinatesStartWithOne = false;
        initializeAppEventQueue();
        FDisplay = std::make_unique<TFrameCoordinateDisplay>();
        // The lambda reads FTileMode at the time of the call, so assigning the member is enough to
        // change the mode for later events.
        FDisplay->tileModeQuery = [this] { return FTileMode; };
        FDisplay->initialize();
    }
    void TearDown() override
    {
        // The display leaves the queue before the queue is finalized. It can already be null here,
        // because the last test frees it itself.
        if (FDisplay)
            FDisplay->tearDown();
        FDisplay.reset();
        finalizeAppEventQueue();
        preferences.coordinatesStartWithOne = FSavedStartWithOne;
        QLocale::setDefault(FSavedLocale);
    }

    void dispatch(std::unique_ptr<TAppEvent> event) { appEventQueue().process(std::move(event)); }
    void cursorAt(double x, double y, bool fraction = false)
    {
        dispatch(std::make_unique<TCursorPositionInfoEvent>(TFloatPoint::from(x, y), fraction));
    }
    std::unique_ptr<TObjectSizeInfoEvent> sizeEvent(int32_t width, int32_t height, double angle,
                                                    TObjectSizeInfoElements elements)
    {
        auto event = std::make_unique<TObjectSizeInfoEvent>(width, height, angle);
        event->setElements(elements);
        return event;
    }
    // The display is never put on screen, so isVisible would be false for every panel; isVisibleTo
    // asks whether the panel would show if the display did.
    bool shown(QWidget *panel) const { return panel->isVisibleTo(FDisplay.get()); }

    std::unique_ptr<TFrameCoordinateDisplay> FDisplay;
    TCoordinateTileMode FTileMode;

private:
    QLocale FSavedLocale;
    bool FSavedStartWithOne = false;
};

TEST_F(FrameCoordinateDisplayTest, CursorPositionTexts)
{
    struct TCase {
        const char *name;
        TFloatPoint position;
        bool fraction;
        bool startWithOne;
        TCoordinateTileMode mode;
        const char *text;
    };
    // A mode lists placing, modifying, tile width and tile height. Positions are floored, so -0.2
    // gives -1, or 0 when counting from one. Modifying 8 x 8 tiles at 17:9 adds the tile (17 / 8 =
    // 2, 9 / 8 = 1) and the pixel within it (remainders 1 and 1); counting from one raises each
    // number by one. Placing 8 x 4 tiles shows only the tile, 17.9 / 8 and 9 / 4 giving 2:2, even
    // with the fraction flag set. A tile size of zero leaves out the tile part.
    const TCase cases[] = {
        {"floored", TFloatPoint::from(3.7, -0.2), false, false, {}, "3:-1"},
        {"counted from one", TFloatPoint::from(3.7, -0.2), false, true, {}, "4:0"},
        {"with fraction", TFloatPoint::from(3.25, 0.1), true, false, {}, "3.25:0.1"},
        {"large with fraction", TFloatPoint::from(1234567.5, 1e16), true, false, {}, "1234567.5:1e+16"},
        {"modifying 8 x 8 tiles", TFloatPoint::from(17, 9), false, false, {false, true, 8, 8}, "17:9 (2:1, 1:1)"},
        {"modifying tiles from one", TFloatPoint::from(17, 9), false, true, {false, true, 8, 8}, "18:10 (3:2, 2:2)"},
        {"placing tiles", TFloatPoint::from(17.9, 9), true, false, {true, false, 8, 4}, "2:2"},
        {"tiles without a size", TFloatPoint::from(17, 9), false, false, {false, true, 0, 0}, "17:9"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        preferences.coordinatesStartWithOne = c.startWithOne;
        FTileMode = c.mode;
        cursorAt(c.position.Fx, c.position.Fy, c.fraction);
        EXPECT_EQ(FDisplay->labelCanvasPosition->text(), QString::fromLatin1(c.text));
        EXPECT_TRUE(shown(FDisplay->panelCanvasPosition));
    }
    // An event built without a position hides the panel, as when there is no cursor position to
    // show.
    dispatch(std::make_unique<TCursorPositionInfoEvent>());
    EXPECT_FALSE(shown(FDisplay->panelCanvasPosition));
}

TEST_F(FrameCoordinateDisplayTest, SizeAngleAndStartEndPanels)
{
    dispatch(sizeEvent(12, 5, 45, TObjectSizeInfoElements{osieSize, osieAngle}));
    EXPECT_EQ(FDisplay->labelObjectSize->text(), QStringLiteral("12x5"));
    EXPECT_EQ(FDisplay->lableAngle->text(), QStringLiteral("45.00°"));

    // The empty end point hides only its own panel, and 2.5 is shown as the whole number 2.
    dispatch(std::make_unique<TObjectStartEndInfoEvent>(TFloatPoint::from(2.5, 3), TFloatPoint::asEmpty()));
    EXPECT_EQ(FDisplay->labelStartPosition->text(), QStringLiteral("2:3"));
    EXPECT_TRUE(shown(FDisplay->panelStartPosition));
    EXPECT_FALSE(shown(FDisplay->panelEndPosition));

    // While placing 4 x 4 tiles, sizes and positions are given in whole tiles: 12 x 5 becomes 3x1,
    // with the partial second row dropped, and (9, 4) becomes 2:1.
    FTileMode = TCoordinateTileMode{true, false, 4, 4};
    dispatch(sizeEvent(12, 5, 0, TObjectSizeInfoElements{osieSize}));
    EXPECT_EQ(FDisplay->labelObjectSize->text(), QStringLiteral("3x1"));
    // The second size event no longer names the angle element, so the angle shown earlier must
    // disappear.
    EXPECT_FALSE(shown(FDisplay->panelAngle));
    dispatch(std::make_unique<TObjectStartEndInfoEvent>(TPoint(9, 4), TPoint(17, 8)));
    EXPECT_EQ(FDisplay->labelStartPosition->text(), QStringLiteral("2:1"));
    EXPECT_EQ(FDisplay->labelEndPosition->text(), QStringLiteral("4:2"));
}

TEST_F(FrameCoordinateDisplayTest, VisiblePanelsArePackedAndGrowOnly)
{
    // Walks the panels in their order from left to right, expects each visible one to start where
    // the previous one ended, and returns the width the display should have, including 4 extra
    // pixels. Hidden panels must leave no gap.
    const auto packedWidth = [this] {
        int32_t x = 0;
        for (QWidget *panel : {FDisplay->panelCanvasPosition, FDisplay->panelStartPosition, FDisplay->panelEndPosition,
                               FDisplay->panelObjectSize, FDisplay->panelAngle}) {
            if (!shown(panel))
                continue;
            EXPECT_EQ(panel->x(), x);
            x += panel->width();
        }
        return x + 4;
    };
    cursorAt(123456, 654321);
    const int32_t wide = FDisplay->panelCanvasPosition->width();
    // Equal last digits mean that the width beyond the label's left edge is a multiple of ten; a
    // label at 24 could go with a panel width of 94 or 104.
    EXPECT_EQ(wide % 10, (FDisplay->labelCanvasPosition->x()) % 10);
    cursorAt(1, 2);
    EXPECT_EQ(FDisplay->labelCanvasPosition->text(), QStringLiteral("1:2"));
    // The shorter text keeps the width reached by the longer one, so the panels to the right do
    // not jump as the cursor moves.
    EXPECT_EQ(FDisplay->panelCanvasPosition->width(), wide);

    dispatch(sizeEvent(10, 20, 30, TObjectSizeInfoElements{osieSize, osieAngle}));
    const int32_t withSize = FDisplay->width();
    EXPECT_EQ(withSize, packedWidth());
    // Asking for the length alone drops both the size and the angle panel. Grow-only holds for a
    // single panel; the display itself gets narrower when panels vanish.
    dispatch(sizeEvent(0, 0, 0, TObjectSizeInfoElements{osieLength}));
    EXPECT_FALSE(shown(FDisplay->panelObjectSize));
    EXPECT_FALSE(shown(FDisplay->panelAngle));
    EXPECT_EQ(FDisplay->width(), packedWidth());
    EXPECT_LT(FDisplay->width(), withSize);
}

TEST_F(FrameCoordinateDisplayTest, TornDownDisplayNoLongerListens)
{
    cursorAt(5, 6);
    FDisplay->tearDown();
    cursorAt(7, 8);
    // The label keeps the text from before tearDown, which shows that the 7:8 event did not reach
    // it.
    EXPECT_EQ(FDisplay->labelCanvasPosition->text(), QStringLiteral("5:6"));
    // Freed without tearDown: the queue must not call into the freed panel.
    FDisplay->initialize();
    // There is nothing left to compare after this; the test passes if the following dispatch runs
    // without touching the freed display.
    FDisplay.reset();
    cursorAt(9, 10);
}

} // namespace
