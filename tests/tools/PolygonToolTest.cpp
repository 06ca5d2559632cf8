/*
 * Tests TPolygonTool by what it paints on the canvas and what it leaves in the undo history. A
 * chain alternates freehand strokes, drawn with the button held, and straight lines, which follow
 * the cursor after a release until a press fixes them. All segments of a chain share one combined
 * operation, which stays open until the chain is finished, closed, cancelled or ended by a frame
 * change. The tests compare sets of inked pixels built from rows and columns, then check that the
 * operation was closed and how many history steps remain.
 */
#include "tools/PolygonTool.h"

#include "tools/LineToolsTestSupport.h"

using namespace linetools;

namespace {

class PolygonToolTest : public LineToolsTestBase {
protected:
    // Creates the tool on first use, prepares it and then activates it. After FTool.reset() the
    // next call builds a new one, which is how the looping tests get a tool with no state from the
    // round before.
    TPolygonTool &polygonTool()
    {
        if (!FTool) {
            FTool = std::make_unique<TPolygonTool>(nullptr);
            FTool->prepare();
            FTool->setActive(true);
        }
        return *FTool;
    }
    // The tool is destroyed before the base class takes down what the tool worked on.
    void TearDown() override
    {
        FTool.reset();
        LineToolsTestBase::TearDown();
    }

    // A press and release at one place without a move in between.
    static void click(TCanvasTool &tool, TFloatPoint position, TCursorDrawAction action = cdaForeground)
    {
        tool.cursorStartDraw(action, position);
        tool.cursorEndDraw(position);
    }
    // Builds an expected pixel set from overlapping parts. Sorting by row and then column puts
    // equal points side by side, which std::unique needs since it drops only adjacent duplicates.
    // Example: a row of 3 and a column of 3 sharing a corner give 5 points.
    static TPoints joined(std::initializer_list<TPoints> parts)
    {
        TPoints result;
        for (const TPoints &part : parts)
            result.insert(result.end(), part.begin(), part.end());
        std::sort(result.begin(), result.end(), [](TPoint a, TPoint b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        result.erase(std::unique(result.begin(), result.end()), result.end());
        return result;
    }
    // Both ends are included, so column(3, 1, 3) has three pixels. If y0 is greater than y1, the
    // result is empty.
    static TPoints column(int32_t x, int32_t y0, int32_t y1)
    {
        TPoints result;
        for (int32_t y = y0; y <= y1; ++y)
            result.emplace_back(x, y);
        return result;
    }
    // Paints a freehand stroke (1, 1) - (3, 1) - (3, 3); its release starts a line from (3, 3).
    void startChainWithStroke(TPolygonTool &tool)
    {
        tool.cursorStartDraw(cdaForeground, at(1, 1));
        tool.cursorMove(at(3, 1));
        tool.cursorMove(at(3, 3));
        tool.cursorEndDraw(at(3, 3));
    }
    // The row helper takes y first and then the x range, while column takes x first. The two parts
    // meet at (3, 1), which joined counts once.
    TPoints stroke() const { return joined({row(1, 1, 3), column(3, 1, 3)}); }

    std::unique_ptr<TPolygonTool> FTool;
};

// Builds stroke, line, line, stroke in one go and ends it with Return. The history must then hold
// a single step that undo removes and redo restores as a whole.
TEST_F(PolygonToolTest, ChainOfStrokeAndLinesIsOneUndoStep)
{
    TPolygonTool &tool = polygonTool();
    startChainWithStroke(tool);
    EXPECT_EQ(tool.drawMode(), TPolygonTool::dmLine);
    EXPECT_TRUE(area.view.captured);
    EXPECT_FALSE(tool.allowsTemporaryPipette());
    EXPECT_EQ(inked(), stroke());

    // The line follows the cursor without a button; a press fixes it, the release starts the next.
    tool.cursorMove(at(8, 3));
    // The line in progress is already visible in the canvas pixels, so the expected set includes
    // it before any press has fixed it.
    EXPECT_EQ(inked(), joined({stroke(), row(3, 3, 8)}));
    click(tool, at(8, 3));
    EXPECT_EQ(tool.drawMode(), TPolygonTool::dmLine);
    tool.cursorMove(at(8, 8));
    click(tool, at(8, 8));
    tool.cursorMove(at(12, 8));
    EXPECT_EQ(inked(), joined({stroke(), row(3, 3, 8), column(8, 3, 8), row(8, 8, 12)}));

    // A drag from a fixed line end paints a stroke from there.
    tool.cursorMove(at(10, 8));
    tool.cursorStartDraw(cdaForeground, at(10, 8));
    tool.cursorMove(at(10, 10));
    tool.cursorMove(at(12, 10));
    EXPECT_EQ(tool.drawMode(), TPolygonTool::dmFree);
    tool.cursorMove(at(13, 10));
    tool.cursorEndDraw(at(13, 10));
    EXPECT_EQ(tool.drawMode(), TPolygonTool::dmLine);
    // The operation stays open between segments. If it closed at a release, each segment would
    // become an undo step of its own.
    EXPECT_TRUE(project->operationHistory()->isCombinedOperationOpen());

    // The finish key also fixes a line in progress. Here that line has no length yet, because the
    // cursor has not moved since the stroke ended at (13, 10).
    EXPECT_TRUE(tool.processKeyToggle(vkReturn, {}, false));
    const TPoints chain = joined({stroke(), row(3, 3, 8), column(8, 3, 8), row(8, 8, 10), column(10, 8, 10),
                                  row(10, 10, 13)});
    EXPECT_EQ(inked(), chain);
    EXPECT_EQ(tool.drawMode(), TPolygonTool::dmNone);
    EXPECT_FALSE(area.view.captured);
    EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
    EXPECT_EQ(historyCount(), 1);

    project->operationHistory()->undo();
    EXPECT_TRUE(inked().empty());
    project->operationHistory()->redo();
    EXPECT_EQ(inked(), chain);
}

// Covers the first click of a chain: it paints no dot of its own, closing is measured from it, and
// it is told apart from a stroke that merely ends where it began.
TEST_F(PolygonToolTest, ClickStartsALineWithoutADotAndAReleaseNearTheFirstPointCloses)
{
    TPolygonTool &tool = polygonTool();
    click(tool, at(2, 2));
    EXPECT_EQ(tool.drawMode(), TPolygonTool::dmLine);
    // Only the line's preview dot is there; cancelling leaves nothing.
    EXPECT_EQ(inked(), (TPoints{{2, 2}}));
    EXPECT_TRUE(tool.processKeyToggle(vkEscape, {}, false));
    EXPECT_TRUE(inked().empty());
    EXPECT_EQ(historyCount(), 0);

    // A triangle closed by a release within 2 pixels of the first point.
    click(tool, at(2, 2));
    tool.cursorMove(at(8, 2));
    click(tool, at(8, 2));
    tool.cursorMove(at(8, 8));
    click(tool, at(8, 8));
    tool.cursorMove(at(3, 3));
    click(tool, at(3, 3));
    EXPECT_EQ(tool.drawMode(), TPolygonTool::dmNone);
    EXPECT_TRUE(tool.veryFirstDot().isEmpty());
    EXPECT_FALSE(area.view.captured);
    EXPECT_EQ(historyCount(), 1);
    const TPoints triangle = inked();
    // Eighteen different pixels: 7 in row 2 from x = 2 to 8, 6 more down column 8, and 5 more on
    // the diagonal from (7, 7) to (3, 3). The corners are counted once.
    EXPECT_EQ(triangle.size(), 7u + 6u + 5u);
    // Moves after the close draw nothing.
    tool.cursorMove(at(12, 4));
    EXPECT_EQ(inked(), triangle);

    // A first stroke that comes back to its first pixel is a stroke, not a click.
    makeProject(1);
    tool.cursorStartDraw(cdaForeground, at(2, 5));
    tool.cursorMove(at(5, 5));
    tool.cursorMove(at(2, 5));
    tool.cursorEndDraw(at(2, 5));
    EXPECT_EQ(inked(), row(5, 2, 5));
    EXPECT_EQ(tool.drawMode(), TPolygonTool::dmLine);
    // The cancel takes away only the line that began at the release. The stroke before it was
    // already fixed and remains as one step.
    EXPECT_TRUE(tool.processKeyToggle(vkEscape, {}, false));
    EXPECT_EQ(inked(), row(5, 2, 5));
    EXPECT_EQ(historyCount(), 1);
}

// A press with Ctrl or with the other button fixes the line that follows the cursor and ends the
// chain there, with no new line after the release.
TEST_F(PolygonToolTest, PressWithCtrlOrAnotherButtonEndsTheChainWithTheLine)
{
    enum TEnd { ctrlPress, otherButton };
    for (TEnd end : {ctrlPress, otherButton}) {
        SCOPED_TRACE(int(end));
        makeProject(1);
        // The tool is dropped after the new project is made, so the second way of ending starts
        // with a clean chain.
        FTool.reset();
        TPolygonTool &tool = polygonTool();
        startChainWithStroke(tool);
        tool.cursorMove(at(9, 3));
        if (end == ctrlPress) {
            key(Qt::Key_Control, true);
            click(tool, at(9, 3));
            key(Qt::Key_Control, false);
        } else {
            click(tool, at(9, 3), cdaBackground);
        }
        EXPECT_EQ(inked(), joined({stroke(), row(3, 3, 9)}));
        EXPECT_EQ(tool.drawMode(), TPolygonTool::dmNone);
        EXPECT_FALSE(area.view.captured);
        EXPECT_EQ(historyCount(), 1);
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
        // A line still alive would be drawn towards (9, 9). Unchanged pixels show that the chain
        // really ended.
        tool.cursorMove(at(9, 9));
        EXPECT_EQ(inked(), joined({stroke(), row(3, 3, 9)}));
    }
}

// What was fixed before the cancel stays as one step, and only the open segment is removed. With
// nothing fixed, no step is left at all.
TEST_F(PolygonToolTest, CancelDropsOnlyTheSegmentInProgress)
{
    enum TCancel { escapeDuringFirstStroke, escapeWhileLineFollows, toolSwitchWhileLineFollows };
    for (TCancel cancel : {escapeDuringFirstStroke, escapeWhileLineFollows, toolSwitchWhileLineFollows}) {
        SCOPED_TRACE(int(cancel));
        makeProject(1);
        FTool.reset();
        TPolygonTool &tool = polygonTool();
        if (cancel == escapeDuringFirstStroke) {
            tool.cursorStartDraw(cdaForeground, at(1, 1));
            tool.cursorMove(at(5, 1));
            ASSERT_FALSE(inked().empty());
            EXPECT_TRUE(tool.processKeyToggle(vkEscape, {}, false));
            // The button comes up after Escape, as it would for a user. This late release must
            // neither paint nor start a line.
            tool.cursorEndDraw(at(5, 1));
            // Nothing was fixed: canvas and history as before the press.
            EXPECT_TRUE(inked().empty());
            EXPECT_EQ(historyCount(), 0);
        } else {
            startChainWithStroke(tool);
            tool.cursorMove(at(9, 7));
            if (cancel == escapeWhileLineFollows)
                EXPECT_TRUE(tool.processKeyToggle(vkEscape, {}, false));
            else
                tool.stop(true);
            // The stroke was fixed and stays, one step; the line in progress is gone.
            EXPECT_EQ(inked(), stroke());
            EXPECT_EQ(historyCount(), 1);
        }
        // However the chain was cancelled, the tool must be idle: no open operation, no capture,
        // no mode and no first point that a later chain could close on.
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
        EXPECT_FALSE(area.view.captured);
        EXPECT_EQ(tool.drawMode(), TPolygonTool::dmNone);
        EXPECT_TRUE(tool.veryFirstDot().isEmpty());
    }
}

// An undo during a chain would take back the earlier step beneath pixels that are still being
// drawn. Both attempts must leave the canvas as it was and the chain running.
TEST_F(PolygonToolTest, UndoIsRefusedWhileASegmentIsInProgress)
{
    // An earlier step that an undo would take back.
    TPolygonTool &tool = polygonTool();
    click(tool, at(0, 11));
    tool.cursorMove(at(2, 11));
    EXPECT_TRUE(tool.processKeyToggle(vkReturn, {}, false));
    ASSERT_EQ(historyCount(), 1);
    const TPoints earlier = inked();

    tool.cursorStartDraw(cdaForeground, at(1, 1));
    tool.cursorMove(at(4, 1));
    project->operationHistory()->undo(); // during the freehand stroke
    EXPECT_EQ(inked(), joined({earlier, row(1, 1, 4)}));
    tool.cursorEndDraw(at(4, 1));
    tool.cursorMove(at(4, 5));
    project->operationHistory()->undo(); // while the line follows the cursor
    EXPECT_EQ(inked(), joined({earlier, row(1, 1, 4), column(4, 1, 5)}));
    EXPECT_EQ(tool.drawMode(), TPolygonTool::dmLine);

    // Ended, the chain is still one step, and the earlier step is still there.
    EXPECT_TRUE(tool.processKeyToggle(vkReturn, {}, false));
    EXPECT_EQ(inked(), joined({earlier, row(1, 1, 4), column(4, 1, 5)}));
    // The refused undos cost nothing: one earlier step plus one for the chain. Two undos then
    // remove them, newest first.
    EXPECT_EQ(historyCount(), 2);
    project->operationHistory()->undo();
    EXPECT_EQ(inked(), earlier);
    project->operationHistory()->undo();
    EXPECT_TRUE(inked().empty());
}

// Frames count from 1 here. Switching from frame 1 to frame 2 fixes the line in progress on frame
// 1 and closes the step, so no part of the chain carries over.
TEST_F(PolygonToolTest, FrameChangeEndsTheChainOnTheFrameItWasDrawnOn)
{
    makeProject(2);
    TPolygonTool &tool = polygonTool();
    startChainWithStroke(tool);
    tool.cursorMove(at(9, 3));
    project->setActiveFrameIndex(2);
    EXPECT_EQ(inked(1), joined({stroke(), row(3, 3, 9)}));
    EXPECT_TRUE(inked(2).empty());
    EXPECT_EQ(tool.drawMode(), TPolygonTool::dmNone);
    EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
    EXPECT_EQ(historyCount(), 1);
    // A chain that survived the switch would now draw its line on frame 2.
    tool.cursorMove(at(12, 9));
    EXPECT_TRUE(inked(2).empty());
}

} // namespace
