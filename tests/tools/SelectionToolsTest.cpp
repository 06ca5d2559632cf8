/*
 * Tests the selection tools and the tool that moves a selection, by feeding cursor and key input
 * and comparing the selected pixels and the undo history. A shape tool clears or keeps the old
 * selection at the press, depending on the modifier key and button, and applies the new shape when
 * the drag is committed. Both changes sit in one combined operation, so a single undo or a cancel
 * brings the old selection back whole. The later tests cover how hovering over selected pixels
 * lends another tool through the tool manager, and how a moved selection is placed. Many cases
 * clear the history after preparing a selection so that step counts cover only the action under
 * test.
 */
#include "tools/SelectionTools.h"

#include "history/OperationHistory.h"
#include "tilemap/FloatingSelectionOperations.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"
#include "tools/SelectionToolsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr TShortCut altAlone = 0x8012;

class SelectionToolsTest : public SelectionToolTestBase {
protected:
    // The old selection and the dragged rectangle of most cases; the drag spans (9, 7) to (4, 3).
    // It starts off the old selection: a press on selected pixels would move the selection.
    const TRectangle oldArea{1, 1, 6, 5};
    // Both end pixels count: x from 4 to 9 gives width 6 and y from 3 to 7 gives height 5. It
    // overlaps oldArea in x 4 to 6 and y 3 to 5, so replacing, adding and subtracting each give a
    // different result.
    const TRectangle dragged{4, 3, 6, 5};
    const TFloatPoint dragFrom{9.5, 7.5};
    const TFloatPoint dragTo{4.5, 3.5};
};

// The mode is shown by the key alone, before any button is pressed, and falls back to smReset once
// the key is up. The key used for subtracting depends on whether Alt is taken by the temporary
// layer mover: if so, Ctrl subtracts instead.
TEST_F(SelectionToolsTest, ModifierKeysChooseReplaceAddOrSubtract)
{
    const struct {
        const char *name;
        Qt::Key heldKey; // Qt::Key_unknown: none
        uint16_t vk;
        TShortCut layerMoverShortCut;
        TCursorDrawAction button;
        TSelectionModificationMode mode;
        // The cursor follows the mode: 37 with smReset, 38 with smAdd and 39 with smSubtract. The
        // right button case keeps smReset and cursor 37 although its drag subtracts, because the
        // button is known only at the press.
        TCursor cursor;
        std::vector<std::string> expected;
    } cases[] = {
        {"plain press replaces", Qt::Key_unknown, 0, scNone, cdaForeground, smReset, 37, rowsOf({dragged})},
        {"Shift adds", Qt::Key_Shift, vkShift, scNone, cdaForeground, smAdd, 38, rowsOf({oldArea, dragged})},
        {"Alt subtracts", Qt::Key_Alt, vkMenu, scNone, cdaForeground, smSubtract, 39, rowsOf({oldArea}, {dragged})},
        {"Ctrl is no modifier", Qt::Key_Control, vkControl, scNone, cdaForeground, smReset, 37, rowsOf({dragged})},
        {"Ctrl subtracts while Alt moves layers", Qt::Key_Control, vkControl, altAlone, cdaForeground, smSubtract, 39,
         rowsOf({oldArea}, {dragged})},
        {"Alt then replaces", Qt::Key_Alt, vkMenu, altAlone, cdaForeground, smReset, 37, rowsOf({dragged})},
        {"right button subtracts without clearing", Qt::Key_unknown, 0, scNone, cdaBackground, smReset, 37,
         rowsOf({oldArea}, {dragged})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written for each case, scNone included, so that a shortcut from an earlier case does not
        // stay in the shared table.
        FShortcuts.table["shortCutTemporaryLayerMover"] = c.layerMoverShortCut;
        select({oldArea});
        // Preparing the selection may leave history of its own. Clearing it makes the count below
        // stand for the drag alone.
        project->operationHistory()->clear();
        auto &tool = activate<TRectangleSelectionTool>(tlRectangleSelection);
        if (c.heldKey != Qt::Key_unknown)
            toolKey(c.vk, c.heldKey, true);
        EXPECT_EQ(tool.selectionToolsExtraBehavior().selectionModificationMode(), c.mode);
        EXPECT_EQ(tool.getCursor(), c.cursor);

        drag(tool, dragFrom, dragTo, c.button);
        // The key is let go only after the drag has been committed, so the mode stays in force
        // from press to release.
        if (c.heldKey != Qt::Key_unknown)
            toolKey(c.vk, c.heldKey, false);

        EXPECT_EQ(selectionRows(), c.expected);
        EXPECT_EQ(tool.selectionToolsExtraBehavior().selectionModificationMode(), smReset);
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
        // The whole change, clearing included, is one step.
        EXPECT_EQ(undoSteps(), 1);
        project->operationHistory()->undo();
        EXPECT_EQ(selectionRows(), rowsOf({oldArea}));
    }
}

// One key has two jobs: before the press it picks the mode, during the drag it shapes the
// rectangle. The second job starts only after a release, so that a key still held from choosing
// the mode does not also change the shape.
TEST_F(SelectionToolsTest, ShapeOptionKeysActOnlyOnceTheModeKeyWasReleased)
{
    auto &tool = activate<TRectangleSelectionTool>(tlRectangleSelection);
    select({oldArea});

    // Shift chose "add" at the press: holding it (key repeat) does not square the shape.
    toolKey(vkShift, Qt::Key_Shift, true);
    tool.cursorMove(dragFrom);
    tool.cursorStartDraw(cdaForeground, dragFrom);
    tool.cursorMove(dragTo);
    // A second key-down without a key-up stands for key repeat and must not count as a new press.
    toolKey(vkShift, Qt::Key_Shift, true);
    EXPECT_FALSE(tool.squareMode());
    toolKey(vkShift, Qt::Key_Shift, false);
    EXPECT_FALSE(tool.squareMode());
    // The first release has now been seen, so this press is a fresh one and turns squaring on.
    toolKey(vkShift, Qt::Key_Shift, true);
    EXPECT_TRUE(tool.squareMode());
    // The mode chosen at the press stays for the whole drag.
    EXPECT_EQ(tool.selectionToolsExtraBehavior().selectionModificationMode(), smAdd);
    toolKey(vkShift, Qt::Key_Shift, false);
    tool.cursorEndDraw(dragTo);

    // A drag started plainly (off the selection): Ctrl, not the subtract key, does not centre
    // until Shift was pressed.
    const TFloatPoint offSelection{13.5, 10.5};
    tool.cursorMove(offSelection);
    tool.cursorStartDraw(cdaForeground, offSelection);
    tool.cursorMove(TFloatPoint{11.5, 9.5});
    // No modifier was held at this press, yet Ctrl has no effect on the shape at first. Shift
    // works at once, and after it Ctrl centres as well.
    toolKey(vkControl, Qt::Key_Control, true);
    EXPECT_FALSE(tool.centeredMode());
    toolKey(vkControl, Qt::Key_Control, false);
    toolKey(vkShift, Qt::Key_Shift, true);
    EXPECT_TRUE(tool.squareMode());
    toolKey(vkShift, Qt::Key_Shift, false);
    toolKey(vkControl, Qt::Key_Control, true);
    EXPECT_TRUE(tool.centeredMode());
    toolKey(vkControl, Qt::Key_Control, false);
    tool.cursorEndDraw(TFloatPoint{11.5, 9.5});
    // The permission belongs to one drag. If it lasted, a key held to choose the mode of the next
    // drag would also alter its shape.
    EXPECT_FALSE(tool.selectionToolsExtraBehavior().allowExtraKeysForShapeOptions());
}

// Each shape tool: how a drag is entered, and how it is committed.
struct TShapeToolCase {
    const char *name;
    TToolIdentifier id;
    // Applied by the plain shape test. It makes the polygon close at the first release, so the
    // same single drag commits all three tools.
    bool autoClose;
};
const TShapeToolCase shapeTools[] = {
    {"rectangle", tlRectangleSelection, false},
    {"oval", tlOvalSelection, false},
    {"polygon", tlPolygonSelection, true},
};

// Runs the same drag through each shape tool by way of the tool manager, using only the common
// TCanvasTool calls. The press clears the old selection and the release adds the shape, and both
// must be undone together.
TEST_F(SelectionToolsTest, PlainShapeReplacesTheSelectionAsOneUndoStep)
{
    for (const auto &c : shapeTools) {
        SCOPED_TRACE(c.name);
        selectionToolSettings.autoClose = c.autoClose;
        select({oldArea});
        project->operationHistory()->clear();
        toolManager()->setActiveTool(c.id);
        TCanvasTool &tool = *toolManager()->getActiveTool(false);

        tool.cursorMove(dragFrom);
        tool.cursorStartDraw(cdaForeground, dragFrom);
        // This corner gives the polygon an area: (9, 7), (4, 7) and (4, 3) form a triangle. The
        // rectangle and the oval depend on the start and end of the drag and still span the same
        // box.
        tool.cursorMove(TFloatPoint{4.5, 7.5});
        tool.cursorMove(dragTo);
        tool.cursorEndDraw(dragTo);

        // Nothing of the old selection outside the new shape is left.
        EXPECT_FALSE(project->pixelSelection()->map()->getValue(1, 1));
        // Pixel (5, 6) lies inside the rectangle, the oval and the triangle, and outside oldArea,
        // so it can be selected only by the new shape.
        EXPECT_TRUE(project->pixelSelection()->map()->getValue(5, 6));
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
        EXPECT_EQ(undoSteps(), 1);
        project->operationHistory()->undo();
        EXPECT_EQ(selectionRows(), rowsOf({oldArea}));
    }
}

// The press has already cleared the old selection when the cancel comes. Cancelling therefore has
// to restore pixels and close the open operation as well, leaving the history at its starting
// position.
TEST_F(SelectionToolsTest, CancelPutsTheReplacedSelectionBackAndClosesTheStep)
{
    for (const auto &c : shapeTools) {
        SCOPED_TRACE(c.name);
        select({oldArea});
        project->operationHistory()->clear();
        toolManager()->setActiveTool(c.id);
        TCanvasTool &tool = *toolManager()->getActiveTool(false);

        tool.cursorMove(dragFrom);
        tool.cursorStartDraw(cdaForeground, dragFrom);
        tool.cursorMove(dragTo);
        // The polygon is left waiting for its next point; the others are cancelled mid-drag.
        if (c.id == tlPolygonSelection)
            tool.cursorEndDraw(dragTo);
        EXPECT_FALSE(project->pixelSelection()->map()->getValue(1, 1)) << "the press cleared the old selection";
        // Both the key-down and the key-up are sent, so the cancel is tried with the full sequence
        // of a real key stroke.
        toolKey(vkEscape, Qt::Key_Escape, true);
        toolKey(vkEscape, Qt::Key_Escape, false);
        if (c.id != tlPolygonSelection)
            tool.cursorEndDraw(dragTo);

        EXPECT_EQ(selectionRows(), rowsOf({oldArea}));
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
        // Position 0 means the cancelled shape left no applied step behind it.
        EXPECT_EQ(historyPosition(), 0);
        // The next shape is a step of its own, not part of the cancelled one.
        toolKey(vkShift, Qt::Key_Shift, true);
        drag(tool, TFloatPoint{12.5, 9.5}, TFloatPoint{14.5, 10.5});
        toolKey(vkShift, Qt::Key_Shift, false);
        project->operationHistory()->undo();
        EXPECT_EQ(selectionRows(), rowsOf({oldArea}));
        EXPECT_EQ(historyPosition(), 0);
    }
}

// In extended edit mode the release does not commit the shape: it stays adjustable until Return or
// Escape. The replacement remains pending for that time and must be kept or dropped as a whole.
TEST_F(SelectionToolsTest, ExtendedEditModeCommitsOrCancelsTheReplacementWhole)
{
    selectionToolSettings.extendedEditMode = true;
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "finish" : "cancel");
        select({oldArea});
        project->operationHistory()->clear();
        auto &tool = activate<TRectangleSelectionTool>(tlRectangleSelection);
        drag(tool, dragFrom, dragTo);
        // An ASSERT, because the keys sent next have a shape to finish or cancel only in this
        // mode.
        ASSERT_EQ(tool.modificationMode(), TFilledBoundingRectangleShapeTool::mmExtended);

        toolKey(commit ? vkReturn : vkEscape, commit ? Qt::Key_Return : Qt::Key_Escape, true);
        toolKey(commit ? vkReturn : vkEscape, commit ? Qt::Key_Return : Qt::Key_Escape, false);

        EXPECT_EQ(tool.modificationMode(), TFilledBoundingRectangleShapeTool::mmInitialAreaSelection);
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
        // After a commit, one undo is needed to get back. After a cancel the old selection is
        // already there, so both paths meet in the same two checks below.
        if (commit) {
            EXPECT_EQ(selectionRows(), rowsOf({dragged}));
            EXPECT_EQ(undoSteps(), 1);
            project->operationHistory()->undo();
        }
        EXPECT_EQ(selectionRows(), rowsOf({oldArea}));
        EXPECT_EQ(historyPosition(), 0);
    }
}

// Press and release at one point make no shape, so just the clearing done at the press remains. It
// still counts as a step, and undo brings the old selection back.
TEST_F(SelectionToolsTest, ClickWithoutShapeDeselectsAsOneStep)
{
    auto &tool = activate<TRectangleSelectionTool>(tlRectangleSelection);
    select({oldArea});
    project->operationHistory()->clear();

    tool.cursorMove(dragFrom);
    tool.cursorStartDraw(cdaForeground, dragFrom);
    tool.cursorEndDraw(dragFrom);

    EXPECT_FALSE(project->isPixelSelectionEnabled());
    EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
    EXPECT_EQ(undoSteps(), 1);
    project->operationHistory()->undo();
    EXPECT_EQ(selectionRows(), rowsOf({oldArea}));
}

// With no selection active there is nothing to take pixels from. The right button then starts from
// the whole canvas and cuts the shape out, while the subtract key leaves the selection off.
TEST_F(SelectionToolsTest, WithoutSelectionRightButtonLeavesAllButTheShapeAndSubtractLeavesNothing)
{
    const struct {
        const char *name;
        bool alt;
        TCursorDrawAction button;
        bool selectionOn;
    } cases[] = {
        {"right button", false, cdaBackground, true},
        {"subtract key", true, cdaForeground, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The right button case leaves a selection on, so it is switched off again before each
        // case.
        project->enablePixelSelection(false);
        auto &tool = activate<TRectangleSelectionTool>(tlRectangleSelection);
        if (c.alt)
            toolKey(vkMenu, Qt::Key_Alt, true);
        drag(tool, dragFrom, dragTo, c.button);
        if (c.alt)
            toolKey(vkMenu, Qt::Key_Alt, false);

        EXPECT_EQ(project->isPixelSelectionEnabled(), c.selectionOn);
        if (c.selectionOn) {
            // The second list given to rowsOf holds the areas taken away from the first, here the
            // dragged rectangle out of the full canvas.
            EXPECT_EQ(selectionRows(), rowsOf({TRectangle{0, 0, width, height}}, {dragged}));
        }
    }
}

// Hovering over a selected pixel makes the move tool the temporary tool, and it gets the input
// from then on. The test tries three ways of leaving for each of four selection tools and expects
// the original tool back each time.
TEST_F(SelectionToolsTest, HoverOverSelectedPixelsLendsTheMoveSelectionTool)
{
    select({oldArea});
    auto &mover = tool<TMoveSelectionTool>(tlMoveSelection);
    const TFloatPoint onSelection{2.5, 2.5};
    const TFloatPoint offSelection{12.5, 10.5};

    const struct {
        const char *name;
        // Each way sends its input to mover, since the temporary tool is the one that has to
        // decide to hand control back.
        std::function<void()> leave;
    } ways[] = {
        {"moving off", [&] { mover.cursorMove(offSelection); }},
        {"releasing a key", [&] { mover.processKeyToggle('X', {}, false); }},
        {"holding a key combination",
         [&] {
             // The framework reports a shortcut only for the length of this call. Resetting it to
             // scNone keeps the combination from showing up in the next round.
             framework->shortCut = shortCutOfKey('X', {ssCtrl});
             mover.processKeyToggle('X', {ssCtrl}, true);
             framework->shortCut = scNone;
         }},
    };
    for (TToolIdentifier id : {tlRectangleSelection, tlOvalSelection, tlPolygonSelection, tlMagicWandSelection}) {
        toolManager()->setActiveTool(id);
        TCanvasTool &selectionTool = *toolManager()->getActiveTool(false);
        for (const auto &way : ways) {
            SCOPED_TRACE(testing::Message() << int(id) << " " << way.name);
            // Starting off the selection makes sure no temporary tool is left over, so the next
            // move is what brings the mover in.
            selectionTool.cursorMove(offSelection);
            ASSERT_EQ(toolManager()->temporaryTool(), nullptr);
            selectionTool.cursorMove(onSelection);
            ASSERT_EQ(toolManager()->temporaryTool(), &mover);
            EXPECT_EQ(toolManager()->getActiveTool(false)->getCursor(), TMoveSelectionTool::moveSelectionCursor);
            mover.cursorMove(TFloatPoint{3.5, 2.5});
            EXPECT_EQ(toolManager()->temporaryTool(), &mover) << "still on the selection";
            way.leave();
            EXPECT_EQ(toolManager()->temporaryTool(), nullptr);
            EXPECT_EQ(toolManager()->getActiveTool(false), &selectionTool);
        }
    }
    // Other tools do not lend it.
    toolManager()->setActiveTool(tlPaintContinuous);
    // The position is on the selection, so the refusal comes from the active paint tool and not
    // from the place of the cursor.
    EXPECT_FALSE(mover.controlTemporaryMoveTool(project->pixelSelection(), onSelection));
    EXPECT_EQ(toolManager()->temporaryTool(), nullptr);
}

// Two situations in which hovering over selected pixels must not bring in the selection mover: a
// polygon that still needs its next point, and pixels that already float, which belong to the
// layer mover.
TEST_F(SelectionToolsTest, HoverDoesNotLendTheMoverDuringAPolygonOrOverFloatingPixels)
{
    select({oldArea});
    auto &polygon = activate<TPolygonSelectionTool>(tlPolygonSelection);
    // A polygon under way: its first point was set (with Shift, so the selection stays).
    toolKey(vkShift, Qt::Key_Shift, true);
    polygon.cursorMove(TFloatPoint{12.5, 10.5});
    polygon.cursorStartDraw(cdaForeground, TFloatPoint{12.5, 10.5});
    polygon.cursorEndDraw(TFloatPoint{12.5, 10.5});
    toolKey(vkShift, Qt::Key_Shift, false);
    // Without a started polygon the hover below would lend the mover, so the check after it
    // depends on this state.
    ASSERT_TRUE(polygon.hasStarted());
    polygon.cursorMove(TFloatPoint{2.5, 2.5});
    EXPECT_EQ(toolManager()->temporaryTool(), nullptr);
    // The unfinished polygon is ended before the floating selection is made, so that its state
    // does not affect the second half.
    polygon.stop(false);

    // Floating pixels: the layer mover takes over instead, and hands back off them.
    auto created = TFloatingSelectionUtils::createFromSelection(*project, true, true);
    ASSERT_TRUE(created);
    // Ownership of the created operation passes to the history, so created must not be used after
    // this line.
    project->operationHistory()->append(std::move(created));
    auto &rectangle = activate<TRectangleSelectionTool>(tlRectangleSelection);
    rectangle.cursorMove(TFloatPoint{2.5, 2.5});
    EXPECT_EQ(toolManager()->temporaryTool(), toolManager()->findTool(tlMoveLayer));
}

// The offset is measured from the press and applied to the selection as it was then, not to what
// the last move left. Pixels pushed over the edge therefore come back when the cursor does.
TEST_F(SelectionToolsTest, MovingTheSelectionPastTheEdgeAndBackKeepsItWhole)
{
    const TRectangle start{12, 5, 3, 2};
    select({start});
    project->operationHistory()->clear();
    auto &mover = activate<TMoveSelectionTool>(tlMoveSelection);

    mover.cursorMove(TFloatPoint{12.5, 5.5});
    mover.cursorStartDraw(cdaForeground, TFloatPoint{12.5, 5.5});
    mover.cursorMove(TFloatPoint{15.6, 5.5}); // three pixels right: two columns fall off
    // The cursor moved 3.1 pixels, which floors to 3, so columns 12 to 14 become 15 to 17. On a
    // canvas 16 wide only column 15 is left.
    EXPECT_EQ(selectionRows(), rowsOf({TRectangle{15, 5, 1, 2}}));
    mover.cursorMove(TFloatPoint{20.5, 5.5}); // wholly outside
    EXPECT_EQ(selectionRows(), rowsOf({}));
    mover.cursorMove(TFloatPoint{10.2, 6.9}); // back: offset (-2.3, 1.4) floors to (-3, 1)
    mover.cursorEndDraw(TFloatPoint{10.2, 6.9});

    // From the start at (12, 5), the offset (-3, 1) gives (9, 6) with the full size of 3 by 2,
    // although the selection was empty one move earlier.
    EXPECT_EQ(selectionRows(), rowsOf({TRectangle{9, 6, 3, 2}}));
    EXPECT_EQ(undoSteps(), 1);
    project->operationHistory()->undo();
    EXPECT_EQ(selectionRows(), rowsOf({start}));
}

// Three drags that must end with the selection where it was and no undo step: one too short, one
// with the wrong button and one cancelled midway.
TEST_F(SelectionToolsTest, MoveSelectionIgnoresSubPixelDragsTheRightButtonAndACancel)
{
    const TRectangle start{4, 4, 2, 2};
    select({start});
    project->operationHistory()->clear();
    auto &mover = activate<TMoveSelectionTool>(tlMoveSelection);

    // Less than a pixel, even across a pixel border.
    drag(mover, TFloatPoint{4.6, 4.6}, TFloatPoint{5.3, 5.2});
    // The drag covers 0.7 and 0.6 pixels, and both floor to 0. Comparing whole pixels instead
    // would have seen a step from pixel 4 to pixel 5.
    EXPECT_EQ(selectionRows(), rowsOf({start}));
    EXPECT_EQ(undoSteps(), 0);

    drag(mover, TFloatPoint{4.5, 4.5}, TFloatPoint{8.5, 8.5}, cdaBackground);
    EXPECT_EQ(selectionRows(), rowsOf({start}));

    mover.cursorMove(TFloatPoint{4.5, 4.5});
    mover.cursorStartDraw(cdaForeground, TFloatPoint{4.5, 4.5});
    mover.cursorMove(TFloatPoint{8.5, 8.5});
    EXPECT_EQ(selectionRows(), rowsOf({TRectangle{8, 8, 2, 2}}));
    // Only the key-up is sent, and that is enough for the mover to cancel.
    toolKey(vkEscape, Qt::Key_Escape, false);
    // The button is released at the moved position after the cancel. It must not apply the move
    // again.
    mover.cursorEndDraw(TFloatPoint{8.5, 8.5});
    EXPECT_EQ(selectionRows(), rowsOf({start}));
    EXPECT_EQ(undoSteps(), 0);
}

// In tmumPlaceTiles mode the moved selection snaps to the tile grid. The test works on a tile map
// project of its own and lends it to the fixture for the time being.
TEST_F(SelectionToolsTest, MovedSelectionLandsOnTilesWhileTilesArePlaced)
{
    registerTileMapEngineHooks();
    auto tileProject = std::make_unique<TProject>();
    ASSERT_TRUE(tileProject->setSize(16, 12, 1));
    ASSERT_TRUE(tileProject->initTileMappingEnine(4, 4));
    tileProject->projectType = ptTileMap;
    tileProject->tileMapEngine()->setUpdateMode(tmumPlaceTiles);
    framework->project = tileProject.get();
    // The fixture's helpers work on project, so the tile project is swapped in there and the
    // original waits in tileProject. The framework got its pointer just before, and both must name
    // the same project.
    std::swap(project, tileProject);
    select({TRectangle{4, 4, 2, 2}});
    auto &mover = activate<TMoveSelectionTool>(tlMoveSelection);

    mover.cursorMove(TFloatPoint{4.5, 4.5});
    mover.cursorStartDraw(cdaForeground, TFloatPoint{4.5, 4.5});
    // The offset is (3, 1), which puts the corner at (7, 5). With tiles of 4 by 4 both coordinates
    // round down to 4, so the selection seems not to move.
    mover.cursorMove(TFloatPoint{7.5, 5.5}); // (7, 5) snaps back to the tile at (4, 4)
    EXPECT_EQ(selectionRows(), rowsOf({TRectangle{4, 4, 2, 2}}));
    mover.cursorMove(TFloatPoint{10.5, 9.5}); // (10, 9) lands on (8, 8)
    mover.cursorEndDraw(TFloatPoint{10.5, 9.5});
    EXPECT_EQ(selectionRows(), rowsOf({TRectangle{8, 8, 2, 2}}));

    // The mover is deactivated while the tile project still exists. Then the original project and
    // the framework's pointer are put back, and only after that is the tile project destroyed, so
    // the framework does not point to a deleted project.
    toolManager()->setActiveTool(tlRectangleSelection);
    std::swap(project, tileProject);
    framework->project = project.get();
    tileProject.reset();
    // The hooks are global, so they are removed for the tests that follow, and only once the
    // project that needed them is gone.
    unregisterTileMapEngineHooks();
}

} // namespace
