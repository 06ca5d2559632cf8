/*
 * Drives the panning and magnifying tools with simulated drags, clicks and keys and checks what
 * becomes of the view. Mouse drags start as canvas pixels, are converted by the view and reach the
 * tool as project positions; other tests pass project positions directly. Since the tools change
 * the very view that does the conversion, positions are read again after each step. The tests of
 * temporary activation also follow which tool the manager has in charge.
 */
#include "tools/ViewTools.h"

#include "tools/FreehandTools.h"
#include "tools/ViewToolTestSupport.h"

#include <gtest/gtest.h>

namespace {

class ViewToolsTest : public ViewToolTestBase {
protected:
    // Moves the mouse on the canvas and tells the tool where that is in the project now.
    void moveTo(TCanvasTool &tool, TPoint canvas)
    {
        area.moveMouseToCanvas(canvas);
        tool.cursorMove(area.getMouseProjectPos());
    }
    // The tool sees a move to the spot before the press, as with a real mouse. The button stays
    // down, so the caller has to finish with cursorEndDraw.
    void pressAt(TCanvasTool &tool, TPoint canvas, TCursorDrawAction action = cdaForeground)
    {
        area.moveMouseToCanvas(canvas);
        tool.cursorMove(area.getMouseProjectPos());
        tool.cursorStartDraw(action, area.getMouseProjectPos());
    }
};

// --- move canvas --------------------------------------------------------------------------------

TEST_F(ViewToolsTest, PanningKeepsTheGrabbedPointUnderTheCursorAtEveryZoom)
{
    auto &mover = tool<TMoveCanvasTool>(tlMoveCanvas);
    for (int32_t zoom : {1, 3, 8}) {
        SCOPED_TRACE(zoom);
        area.zoom = zoom;
        // The previous round left the view panned, so the centre is put back. Canvas (100, 80)
        // then shows project point (8, 6) at each of the zooms.
        area.center = TFloatPoint{8, 6};
        pressAt(mover, TPoint(100, 80));
        const TFloatPoint grabbed = area.getMouseProjectPos();
        for (TPoint canvas : {TPoint(131, 80), TPoint(90, 47), TPoint(5, 150)}) {
            // Emptied before the move, so the companion view checks below can be met only by this
            // move.
            framework->clearViewRecords();
            moveTo(mover, canvas);
            // At zoom 8 the move to canvas x 131 must shift the centre from 8 to 8 - 31 / 8 =
            // 4.125, which puts project x 8 under the cursor again. The tolerance is there because
            // thirds, at zoom 3, have no exact floating-point value.
            EXPECT_NEAR(area.getMouseProjectPos().Fx, grabbed.Fx, 1e-9);
            EXPECT_NEAR(area.getMouseProjectPos().Fy, grabbed.Fy, 1e-9);
            // The companion views are centred on the same point.
            ASSERT_FALSE(framework->ensuredAreas.empty());
            EXPECT_EQ(framework->ensuredAreas.back(), TRectangle::fromPoints(area.center));
            EXPECT_TRUE(framework->lastRepositionForcedCenter);
        }
        mover.cursorEndDraw(area.getMouseProjectPos());
        // Without the button the view stays where it is.
        const TFloatPoint center = area.center;
        moveTo(mover, TPoint(20, 20));
        // Exact comparison is right here: the centre must not be touched at all, not just come out
        // nearly equal.
        EXPECT_EQ(area.center.Fx, center.Fx);
        EXPECT_EQ(area.center.Fy, center.Fy);
    }
}

TEST_F(ViewToolsTest, RightButtonDragDoesNotPan)
{
    auto &mover = tool<TMoveCanvasTool>(tlMoveCanvas);
    pressAt(mover, TPoint(100, 80), cdaBackground);
    moveTo(mover, TPoint(140, 100));
    // If this drag panned, the 40 by 20 pixels at zoom 1 would have taken the centre to (-32,
    // -14).
    EXPECT_EQ(area.center.Fx, 8);
    EXPECT_EQ(area.center.Fy, 6);
    mover.cursorEndDraw(area.getMouseProjectPos());
}

TEST_F(ViewToolsTest, TemporaryCanvasMoverLivesWhileItsKeyIsHeld)
{
    auto &mover = tool<TMoveCanvasTool>(tlMoveCanvas);
    mover.setTemporaryActivationShortCut(shortCutOfKey(vkSpace, {}));
    TCanvasTool *painter = toolManager()->getActiveTool(false);
    ASSERT_NE(painter, nullptr);
    ASSERT_EQ(painter->getId(), tlPaintContinuous);

    // A key other than the configured shortcut is turned down and leaves the painter in charge.
    EXPECT_FALSE(mover.activateTemporaryOnKeyStroke('A'));
    EXPECT_TRUE(mover.activateTemporaryOnKeyStroke(vkSpace));
    EXPECT_EQ(toolManager()->temporaryTool(), &mover);
    // The interrupted tool is only put aside.
    EXPECT_FALSE(painter->active());
    EXPECT_FALSE(mover.activateTemporaryOnKeyStroke(vkSpace)); // already the one in charge

    // Modifiers and the activation key's repeat keep it; the release hands back.
    EXPECT_FALSE(mover.processKeyToggle(vkShift, {}, true));
    EXPECT_FALSE(mover.processKeyToggle(vkSpace, {}, true));
    // The true result reports that the temporary tool has ended; the false ones above mean that it
    // goes on.
    EXPECT_TRUE(mover.processKeyToggle(vkSpace, {}, false));
    EXPECT_EQ(toolManager()->temporaryTool(), nullptr);
    EXPECT_TRUE(painter->active());

    // Another key while it is held hands back as well.
    ASSERT_TRUE(mover.activateTemporaryOnKeyStroke(vkSpace));
    EXPECT_TRUE(mover.processKeyToggle('B', {}, true));
    EXPECT_EQ(toolManager()->temporaryTool(), nullptr);
}

TEST_F(ViewToolsTest, CanvasMoverIsRefusedWhileTheActiveToolDraws)
{
    auto &mover = tool<TMoveCanvasTool>(tlMoveCanvas);
    mover.setTemporaryActivationShortCut(shortCutOfKey(vkSpace, {}));
    TCanvasTool *painter = toolManager()->getActiveTool(false);
    // The stroke is left open on purpose: switching tools now would interrupt it, so the
    // activation must be refused although the key is the right one.
    painter->cursorStartDraw(cdaForeground, TFloatPoint{2, 2});
    EXPECT_FALSE(mover.activateTemporaryOnKeyStroke(vkSpace));
    painter->cursorEndDraw(TFloatPoint{2, 2});

    // With no shortcut assigned no key may activate the mover, not even key code 0, which a
    // careless comparison could take for a match.
    mover.setTemporaryActivationShortCut(scNone);
    EXPECT_FALSE(mover.activateTemporaryOnKeyStroke(0));
}

// --- magnify ------------------------------------------------------------------------------------

TEST_F(ViewToolsTest, ClickZoomsOneStepAroundTheClickedPoint)
{
    auto &magnify = tool<TMagnifyTool>(tlMagnify);
    const struct {
        TCursorDrawAction button;
        int32_t zoom;
    } cases[] = {{cdaForeground, 5}, {cdaBackground, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.button));
        area.zoom = 4;
        click(magnify, TFloatPoint{3.5, 9.25}, c.button);
        EXPECT_EQ(area.zoom, c.zoom);
        EXPECT_EQ(area.center.Fx, 3.5);
        EXPECT_EQ(area.center.Fy, 9.25);
        EXPECT_TRUE(area.zoomedTo.empty());
        EXPECT_EQ(magnify.initialDrawAction(), cdaNone);
    }
}

TEST_F(ViewToolsTest, DraggedRectangleZoomsOnlyFromFiveByFivePixels)
{
    auto &magnify = tool<TMagnifyTool>(tlMagnify);
    const struct {
        TFloatPoint from, to;
        TRectangle zoomedTo; // empty: counts as a click
    } cases[] = {
        {{2, 2}, {6, 6}, {2, 2, 5, 5}},
        {{2, 1}, {5, 40}, {}},       // 4 wide
        {{12, 8}, {20, 15}, {}},     // 4 x 4 once clipped to the project
        {{10.9, 6.2}, {15.1, 11.7}, {10, 6, 6, 6}},
    };
    for (const auto &c : cases) {
        area.zoomedTo.clear();
        area.zoom = 2;
        magnify.cursorMove(c.from);
        magnify.cursorStartDraw(cdaForeground, c.from);
        magnify.cursorMove(c.to);
        // While the button is down even a rectangle that is too small is reported; the size limit
        // is applied only on release.
        EXPECT_FALSE(magnify.getZoomRectangle().isEmpty());
        magnify.cursorEndDraw(c.to);
        if (c.zoomedTo.isEmpty()) {
            EXPECT_TRUE(area.zoomedTo.empty());
            // A rectangle that is too small acts as a foreground click, one step from 2 to 3. An
            // accepted one leaves the zoom at 2, because the test view merely records zoomTo.
            EXPECT_EQ(area.zoom, 3);
        } else {
            ASSERT_EQ(area.zoomedTo.size(), 1u);
            EXPECT_EQ(area.zoomedTo.front(), c.zoomedTo);
            EXPECT_EQ(area.zoom, 2);
        }
    }
}

TEST_F(ViewToolsTest, RelativeZoomStepsGrowFasterThanTheDrag)
{
    const struct {
        int32_t dx, screenWidth, steps;
    } cases[] = {
        {0, 1000, 0},   {19, 1000, 0},  {20, 1000, 1},    {200, 1000, 15}, {-200, 1000, -15},
        {210, 1000, 15}, {40, 1000, 2},  {2, 30, 2},       {5, 0, 6},       {-1, 49, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << " on " << c.screenWidth);
        EXPECT_EQ(TMagnifyTool::relativeZoomSteps(c.dx, c.screenWidth), c.steps);
    }
}

TEST_F(ViewToolsTest, RelativeZoomFollowsTheDragAndKeepsThePressPointInPlace)
{
    magnifier.relativeZoom = true;
    area.screenWidth = 1000; // 20 screen pixels per unit
    area.zoom = 20;
    auto &magnify = tool<TMagnifyTool>(tlMagnify);
    pressAt(magnify, TPoint(60, 50));
    const TFloatPoint pressed = area.getMouseProjectPos();
    EXPECT_TRUE(magnify.getZoomRectangle().isEmpty());

    const struct {
        int32_t dx, zoom;
    } drags[] = {{200, 35}, {-200, 5}, {0, 20}, {19, 20}};
    for (const auto &d : drags) {
        SCOPED_TRACE(d.dx);
        moveTo(magnify, TPoint(60 + d.dx, 50));
        EXPECT_EQ(area.zoom, d.zoom);
        // The press point is still under the place of the press.
        EXPECT_NEAR(area.canvasToProject(TPoint(60, 50)).Fx, pressed.Fx, 1e-9);
        EXPECT_NEAR(area.canvasToProject(TPoint(60, 50)).Fy, pressed.Fy, 1e-9);
    }
    // Never with the zoom-in shift, which moves a view zoomed near its edge towards that edge and
    // so away from the press point.
    EXPECT_EQ(area.alignedZoomingIn, std::vector<bool>(area.alignedZoomingIn.size(), false));
    // Needed beside the comparison above, which an empty record would also pass.
    EXPECT_FALSE(area.alignedZoomingIn.empty());
    const int calls = area.alignedZoomCalls;
    magnify.cursorEndDraw(area.getMouseProjectPos());
    // The last drag of 19 pixels made no step, so the zoom is 20 before the release. Were the
    // release taken for a click, it would now be 21.
    EXPECT_EQ(area.zoom, 20);
    EXPECT_EQ(area.alignedZoomCalls, calls);
    EXPECT_EQ(area.zoomAndCenterCalls, 0);
}

TEST_F(ViewToolsTest, TemporaryRelativeZoomStartsOnlyWithoutMouseButtonsOverTheProject)
{
    const TShortCut shortCut = shortCutOfKey('Z', {});
    auto &magnify = tool<TMagnifyTool>(tlMagnify);
    magnify.setTemporaryRelativeActivationShortCut(shortCut);
    area.screenWidth = 1000;
    area.zoom = 4;

    // A position left of the project is refused even with no button down.
    magnify.activateTemporaryRelativeZoom(TFloatPoint{-1, 3});
    EXPECT_EQ(toolManager()->temporaryTool(), nullptr);
    mouseButton(true);
    magnify.activateTemporaryRelativeZoom(TFloatPoint{3, 3});
    EXPECT_EQ(toolManager()->temporaryTool(), nullptr);
    // The tracker has to see the button released, or the activation below would be refused for the
    // same reason as the one just tried.
    mouseButton(false);

    // The key is marked as held first, because the temporary tool stays only as long as the
    // tracker reports its key down.
    key(Qt::Key_Z, true);
    magnify.activateTemporaryRelativeZoom(TFloatPoint{3, 3});
    ASSERT_EQ(toolManager()->temporaryTool(), &magnify);
    EXPECT_TRUE(magnify.temporaryRelativeZoomEnabled());
    EXPECT_FALSE(magnify.autoScroll());

    // Relative even though the setting is off, and the release of the mouse keeps the tool.
    for (int drag = 0; drag < 2; ++drag) {
        pressAt(magnify, TPoint(50, 50));
        moveTo(magnify, TPoint(90, 50));
        // 40 pixels on a screen 1000 wide are 2 units and 2 steps, so 4 becomes 6. The zoom is set
        // back to 4 below so that the second drag starts alike.
        EXPECT_EQ(area.zoom, 6);
        magnify.cursorEndDraw(area.getMouseProjectPos());
        EXPECT_EQ(toolManager()->temporaryTool(), &magnify);
        area.zoom = 4;
    }

    // A key event once its key is no longer held hands back.
    EXPECT_FALSE(magnify.processKeyToggle('Z', {}, true));
    EXPECT_EQ(toolManager()->temporaryTool(), &magnify);
    key(Qt::Key_Z, false);
    EXPECT_TRUE(magnify.processKeyToggle('Z', {}, false));
    EXPECT_EQ(toolManager()->temporaryTool(), nullptr);
    EXPECT_FALSE(magnify.temporaryRelativeZoomEnabled());
}

TEST_F(ViewToolsTest, CancelKeyDropsTheDragWithoutZooming)
{
    auto &magnify = tool<TMagnifyTool>(tlMagnify);
    area.zoom = 4;
    magnify.cursorStartDraw(cdaForeground, TFloatPoint{2, 2});
    magnify.cursorMove(TFloatPoint{9, 9});
    // The fixture's table makes Escape the cancel key, and it takes effect here on its release.
    EXPECT_TRUE(magnify.processKeyToggle(vkEscape, {}, false));
    // The button still comes up after the cancel and must do nothing. The 8 x 8 pixels from 2 to 9
    // would otherwise be large enough for a rectangle zoom.
    magnify.cursorEndDraw(TFloatPoint{9, 9});
    EXPECT_EQ(area.zoom, 4);
    EXPECT_TRUE(area.zoomedTo.empty());
}

} // namespace
