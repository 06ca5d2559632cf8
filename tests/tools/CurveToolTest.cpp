/*
 * Tests the curve tool's two phases: a press, move and release define the chord, drawn by an inner
 * line tool, then moves without a button bend it until a second click or the finish key stores it.
 * The tests compare the inked pixels with the history count, so a preview must show on the canvas
 * without adding a step, and a cancel must restore both. The mouse stays captured while bending,
 * and the tool is back in its line phase after storing or cancelling.
 */
#include "tools/CurveTool.h"

#include "painting/StereoDrawProcessor.h"
#include "tools/LineTool.h"
#include "tools/LineToolsTestSupport.h"

#include <algorithm>

using namespace linetools;

namespace {

class CurveToolTest : public LineToolsTestBase {
protected:
    // Built on first use, so that a test can replace the project with makeProject() beforehand.
    // After FTool.reset() the next call builds a fresh tool.
    TCurveTool &curveTool()
    {
        if (!FTool) {
            FTool = std::make_unique<TCurveTool>(nullptr);
            FTool->prepare();
            FTool->setActive(true);
        }
        return *FTool;
    }
    void TearDown() override
    {
        FTool.reset();
        LineToolsTestBase::TearDown();
    }

    // Drags the chord and releases it: the tool then bends the curve.
    void dragChord(TCurveTool &tool, TFloatPoint start, TFloatPoint end)
    {
        tool.cursorStartDraw(cdaForeground, start);
        tool.cursorMove(end);
        tool.cursorEndDraw(end);
    }
    static TPoints joined(TPoints a, const TPoints &b)
    {
        // The points are sorted by row and then by column, so that the union can be compared as a
        // whole list with the result of inked().
        a.insert(a.end(), b.begin(), b.end());
        std::sort(a.begin(), a.end(), [](TPoint p, TPoint q) { return p.y != q.y ? p.y < q.y : p.x < q.x; });
        return a;
    }
    static bool contains(const TPoints &points, TPoint point)
    {
        return std::find(points.begin(), points.end(), point) != points.end();
    }

    std::unique_ptr<TCurveTool> FTool;
};

TEST_F(CurveToolTest, ChordThenBendFollowingTheCursorStoredAsOneStep)
{
    TCurveTool &tool = curveTool();
    tool.cursorStartDraw(cdaForeground, at(1, 1));
    tool.cursorMove(at(9, 1));
    EXPECT_TRUE(tool.initialLineDefinitionMode());
    EXPECT_EQ(inked(), row(1, 1, 9)); // the line tool's preview
    tool.cursorEndDraw(at(9, 1));

    // The release makes the line the chord; the bend target starts on it, so the curve is straight.
    EXPECT_FALSE(tool.initialLineDefinitionMode());
    EXPECT_TRUE(area.view.captured);
    EXPECT_FALSE(tool.allowsTemporaryPipette());
    EXPECT_EQ(inked(), row(1, 1, 9));
    EXPECT_EQ(historyCount(), 0);

    // Moves without a button bend the curve; keep the shape for a bend target of (5, 9).
    tool.cursorMove(at(5, 9));
    // Kept as the reference for the press below: after the preview has moved on to (5, 5), a press
    // at (5, 9) must give exactly this shape, with no pixels left over from the other one.
    const TPoints bentFurther = inked();
    EXPECT_TRUE(contains(bentFurther, {1, 1}));
    EXPECT_TRUE(contains(bentFurther, {9, 1}));
    EXPECT_TRUE(std::any_of(bentFurther.begin(), bentFurther.end(), [](TPoint p) { return p.y >= 3; }));
    tool.cursorMove(at(5, 5));
    const TPoints bent = inked();
    EXPECT_NE(bent, bentFurther);

    // A press elsewhere than the last move draws the curve for the press only, none of the old one.
    tool.cursorStartDraw(cdaForeground, at(5, 9));
    EXPECT_EQ(inked(), bentFurther);
    tool.cursorEndDraw(at(5, 9));
    EXPECT_EQ(inked(), bentFurther);
    EXPECT_EQ(historyCount(), 1);
    EXPECT_FALSE(area.view.captured);
    EXPECT_TRUE(tool.initialLineDefinitionMode());
    EXPECT_TRUE(tool.allowsTemporaryPipette());

    project->operationHistory()->undo();
    EXPECT_TRUE(inked().empty());
}

TEST_F(CurveToolTest, CancelInEitherPhaseLeavesCanvasAndHistoryAsBefore)
{
    enum TCancel { lineKey, bendKey, bendOtherButton, bendToolSwitch };
    struct Case {
        const char *name;
        TCancel cancel;
    };
    const Case cases[] = {{"cancel key while dragging the chord", lineKey},
                          {"cancel key while bending", bendKey},
                          {"other button while bending", bendOtherButton},
                          {"tool switch while bending", bendToolSwitch}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(1);
        FTool.reset();
        TCurveTool &tool = curveTool();
        // Stores one straight curve first, so that the canvas and the history are not empty. A
        // cancel that wiped everything, or removed the earlier step, would then be noticed.
        dragChord(tool, at(0, 0), at(3, 0));
        tool.cursorStartDraw(cdaForeground, at(3, 0));
        tool.cursorEndDraw(at(3, 0));
        ASSERT_EQ(historyCount(), 1);
        const TPoints before = inked();

        tool.cursorStartDraw(cdaForeground, at(2, 5));
        tool.cursorMove(at(12, 5));
        // The chord case keeps its button down and is cancelled by the key in the middle of the
        // drag. The others release first and move on to bending.
        if (c.cancel != lineKey) {
            tool.cursorEndDraw(at(12, 5));
            tool.cursorMove(at(7, 10));
            ASSERT_FALSE(tool.initialLineDefinitionMode());
            EXPECT_TRUE(tool.mustBeFinishedFirst()) << "the bent curve waits for its click";
        }
        // Without a visible preview here, finding the old pixels after the cancel would prove
        // nothing.
        ASSERT_NE(inked(), before);
        switch (c.cancel) {
        case lineKey:
        case bendKey:
            EXPECT_TRUE(tool.processKeyToggle(vkEscape, {}, false));
            break;
        case bendOtherButton:
            // A press with the other button abandons the curve. The release that follows must
            // neither store it nor start a new chord.
            tool.cursorStartDraw(cdaBackground, at(7, 10));
            tool.cursorEndDraw(at(7, 10));
            break;
        case bendToolSwitch:
            tool.stop(true);
            break;
        }
        EXPECT_EQ(inked(), before);
        EXPECT_EQ(historyCount(), 1);
        EXPECT_FALSE(area.view.captured);
        EXPECT_TRUE(tool.initialLineDefinitionMode());
        EXPECT_FALSE(tool.mustBeFinishedFirst());
        EXPECT_EQ(tool.activeDrawAction(), cdaNone);
        // The inner line tool has an action of its own while the chord is dragged, so it has to be
        // idle as well, not just the curve tool.
        EXPECT_EQ(tool.lineTool().activeDrawAction(), cdaNone);
    }
}

TEST_F(CurveToolTest, FrameChangeMovesThePreviewInEitherPhase)
{
    makeProject(3);
    TCurveTool &tool = curveTool();
    tool.cursorStartDraw(cdaForeground, at(1, 1));
    tool.cursorMove(at(9, 1));
    ASSERT_EQ(inked(1), row(1, 1, 9));
    // While the chord is dragged the line preview moves along.
    project->setActiveFrameIndex(2);
    EXPECT_TRUE(inked(1).empty());
    EXPECT_EQ(inked(2), row(1, 1, 9));
    tool.cursorEndDraw(at(9, 1));

    tool.cursorMove(at(5, 8));
    const TPoints curve = inked(2);
    ASSERT_TRUE(std::any_of(curve.begin(), curve.end(), [](TPoint p) { return p.y > 2; }));
    // Changing the frame must remove the preview from the old frame and draw the same shape in the
    // new one, with no cursor movement. The later click then stores it in frame 3 alone.
    project->setActiveFrameIndex(3);
    EXPECT_TRUE(inked(2).empty());
    EXPECT_EQ(inked(3), curve);

    tool.cursorStartDraw(cdaForeground, at(5, 8));
    tool.cursorEndDraw(at(5, 8));
    EXPECT_EQ(inked(3), curve);
    EXPECT_TRUE(inked(1).empty());
    EXPECT_TRUE(inked(2).empty());
    EXPECT_EQ(historyCount(), 1);
    project->operationHistory()->undo();
    EXPECT_TRUE(inked(3).empty());
}

TEST_F(CurveToolTest, FinishKeyWhileBendingStoresTheCurveAtTheCursor)
{
    TCurveTool &tool = curveTool();
    dragChord(tool, at(1, 1), at(9, 1));
    tool.cursorMove(at(5, 6));
    const TPoints preview = inked();
    // No press has happened since the chord's release, so the bend target is the last hovered
    // position and the stored curve equals the preview.
    EXPECT_TRUE(tool.processKeyToggle(vkReturn, {}, false));
    EXPECT_EQ(inked(), preview);
    EXPECT_EQ(historyCount(), 1);
    EXPECT_FALSE(area.view.captured);
    EXPECT_TRUE(tool.initialLineDefinitionMode());
}

TEST_F(CurveToolTest, StereoCopyShiftsStartEndAndBendByTheirOwnValues)
{
    TStereoDrawProcessor *stereo = project->stereoDrawProcessor();
    ASSERT_NE(stereo, nullptr);
    stereo->settings().mode = tdmSmartCopy;
    // With an offset of 8 and a delta of 0, the chord from column 1 to 5 gets a copy from column 9
    // to 13.
    stereo->settings().baseOffset = 8;
    stereo->settings().offsetDelta = 0;
    TCurveTool &tool = curveTool();
    dragChord(tool, at(1, 1), at(5, 1));
    EXPECT_EQ(inked(), joined(row(1, 1, 5), row(1, 9, 13)));
    // A new depth reaches only the value of the bend target, recorded last.
    stereo->settings().offsetDelta = 3;
    tool.cursorMove(at(3, 6));
    // One value each for start, end and bend. The first two were recorded with a delta of 0, so
    // the copy still begins at 9 and ends at 13; had the end taken the new delta, it would lie at
    // 16.
    EXPECT_EQ(framework->shiftValues, (std::vector<int32_t>{0, 0, 3}));
    const TPoints result = inked();
    EXPECT_TRUE(contains(result, {9, 1}));
    EXPECT_TRUE(contains(result, {13, 1}));
    EXPECT_FALSE(contains(result, {16, 1}));
    tool.cursorStartDraw(cdaForeground, at(3, 6));
    tool.cursorEndDraw(at(3, 6));
    EXPECT_EQ(inked(), result);
    EXPECT_EQ(historyCount(), 1);
    // Storing empties the recorded values, so the next curve does not inherit the shifts of this
    // one.
    EXPECT_TRUE(framework->shiftValues.empty());
}

} // namespace
