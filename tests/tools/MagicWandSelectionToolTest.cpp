/*
 * Checks what a click of the magic wand selects, how that result joins a selection already there,
 * and what it leaves in the undo history. The fixture paints known rectangles into the active
 * frame, so an expected selection can be given as rectangles to add and, in a second list,
 * rectangles to take away. A typical test prepares the selection and the history, activates the
 * wand, clicks at one fixed point and compares the selected rows. Undo is then used to show that a
 * click counts as one step.
 */
#include "tools/MagicWandSelectionTool.h"

#include "core/Symmetry.h"
#include "history/OperationHistory.h"
#include "tools/SelectionTools.h"
#include "tools/SelectionToolsTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The active frame: colour 0 everywhere, two separate blobs of colour 7 and, on the right, a
// block of colour 9.
class MagicWandSelectionToolTest : public SelectionToolTestBase {
protected:
    void SetUp() override
    {
        SelectionToolTestBase::SetUp();
        paintPicture();
    }

    void paintPicture()
    {
        // Every pattern tile gets the picture (one tile while pattern drawing is off).
        TFrame *frame = project->getLayerStack().getActiveLayer()->framePlanes()->getFrame(fctIndexedColor, 1);
        // Steps by whole tiles and stops before one that would not fit. With a project as large as
        // one tile the body runs once, at (0, 0).
        for (int32_t top = 0; top + height <= project->getHeight(); top += height)
            for (int32_t left = 0; left + width <= project->getWidth(); left += width) {
                fill(*frame, TRectangle{left, top, width, height}, 0);
                for (const TRectangle &area : {blobA, blobB})
                    fill(*frame, TRectangle{left + area.left, top + area.top, area.width, area.height}, 7);
                fill(*frame, TRectangle{left + block9.left, top + block9.top, block9.width, block9.height}, 9);
            }
        // The pixels were written straight into the frame, so the backup is refreshed to hold the
        // same picture before a tool works on it.
        project->backupActiveFrameData();
    }
    static void fill(TFrame &frame, const TRectangle &area, uint8_t color)
    {
        for (int32_t y = area.top; y < area.top + area.height; ++y)
            for (int32_t x = area.left; x < area.left + area.width; ++x)
                frame.setPixel(x, y, color);
    }
    TMagicWandSelectionTool &wand() { return activate<TMagicWandSelectionTool>(tlMagicWandSelection); }

    const TRectangle blobA{2, 2, 3, 2};
    // Has the colour of blobA but does not touch it: rows 4 to 7 lie between them, so a search for
    // connected pixels from blobA cannot get here.
    const TRectangle blobB{5, 8, 2, 2};
    const TRectangle block9{10, 0, 6, 6};
    const TFloatPoint onBlobA{3.5, 2.5};
};

TEST_F(MagicWandSelectionToolTest, IsolatedSelectsTheConnectedAreaElseEveryMatchingPixel)
{
    for (bool isolated : {true, false}) {
        SCOPED_TRACE(isolated);
        project->enablePixelSelection(false);
        magicWandSelection.isolated = isolated;
        click(wand(), onBlobA);
        EXPECT_EQ(selectionRows(), isolated ? rowsOf({blobA}) : rowsOf({blobA, blobB}));
    }
}

TEST_F(MagicWandSelectionToolTest, ModifiersAndRightButtonAndOneUndoPerClick)
{
    const TRectangle old{0, 0, 3, 4}; // overlaps the blob, though not the clicked pixel
    const struct {
        const char *name;
        Qt::Key heldKey; // Qt::Key_unknown: none
        uint16_t vk;
        TCursorDrawAction button;
        TCursor cursor;
        std::vector<std::string> expected;
    } cases[] = {
        {"plain click replaces", Qt::Key_unknown, 0, cdaForeground, 46, rowsOf({blobA})},
        {"Shift adds", Qt::Key_Shift, vkShift, cdaForeground, 47, rowsOf({old, blobA})},
        {"Alt subtracts", Qt::Key_Alt, vkMenu, cdaForeground, 48, rowsOf({old}, {blobA})},
        {"right button subtracts", Qt::Key_unknown, 0, cdaBackground, 46, rowsOf({old}, {blobA})},
    };
    // The overlap of old and blobA is column 2 in rows 2 and 3, so the two subtracting cases
    // expect old without those two pixels.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        select({old});
        // Cleared after the starting selection is made, so the step counted below is the click's
        // own and one undo leads back to old.
        project->operationHistory()->clear();
        TMagicWandSelectionTool &tool = wand();
        if (c.heldKey != Qt::Key_unknown)
            toolKey(c.vk, c.heldKey, true);
        EXPECT_EQ(tool.getCursor(), c.cursor);
        click(tool, onBlobA, c.button);
        if (c.heldKey != Qt::Key_unknown)
            toolKey(c.vk, c.heldKey, false);

        EXPECT_EQ(selectionRows(), c.expected);
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
        EXPECT_EQ(undoSteps(), 1);
        project->operationHistory()->undo();
        EXPECT_EQ(selectionRows(), rowsOf({old}));
    }
}

TEST_F(MagicWandSelectionToolTest, WithoutSelectionRightClickKeepsAllButTheAreaAndSubtractKeepsNothing)
{
    // With no selection, the right button subtracts from the whole picture. Alt with the left
    // button, tried next, starts from nothing instead and so ends without a selection.
    click(wand(), onBlobA, cdaBackground);
    EXPECT_EQ(selectionRows(), rowsOf({TRectangle{0, 0, width, height}}, {blobA}));

    project->enablePixelSelection(false);
    TMagicWandSelectionTool &tool = wand();
    toolKey(vkMenu, Qt::Key_Alt, true);
    click(tool, onBlobA);
    toolKey(vkMenu, Qt::Key_Alt, false);
    EXPECT_FALSE(project->isPixelSelectionEnabled());
}

TEST_F(MagicWandSelectionToolTest, ClickOutsideThePictureLeavesNoSelection)
{
    // The points lie left of, right of and below the picture.
    for (TFloatPoint outside : {TFloatPoint{-3.5, 2.5}, TFloatPoint{40.5, 5.5}, TFloatPoint{3.5, 12.0}}) {
        SCOPED_TRACE(testing::Message() << outside.Fx << "," << outside.Fy);
        click(wand(), outside);
        EXPECT_FALSE(project->isPixelSelectionEnabled());
        EXPECT_EQ(undoSteps(), 0);
    }
}

TEST_F(MagicWandSelectionToolTest, CancelDuringThePressRestoresTheReplacedSelection)
{
    const TRectangle old{0, 0, 3, 4}; // overlaps the blob, though not the clicked pixel
    select({old});
    project->operationHistory()->clear();
    TMagicWandSelectionTool &tool = wand();
    tool.cursorMove(onBlobA);
    tool.cursorStartDraw(cdaForeground, onBlobA);
    ASSERT_EQ(selectionRows(), rowsOf({blobA})) << "the change shows from the press";

    // The key's release is what is sent here, while the button is still down. The cursorEndDraw
    // that follows must not bring the cancelled selection back.
    toolKey(vkEscape, Qt::Key_Escape, false);
    tool.cursorEndDraw(onBlobA);

    EXPECT_EQ(selectionRows(), rowsOf({old}));
    EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
    EXPECT_EQ(historyPosition(), 0);
}

TEST_F(MagicWandSelectionToolTest, PatternDrawingKeepsTheDetectionInTheClickedTile)
{
    ASSERT_TRUE(project->enablePatternDrawing(true));
    ASSERT_GT(project->getWidth(), width);
    // Pattern drawing has enlarged the project, so the picture is painted again to give the other
    // tiles matching colours that a search beyond the clicked tile would find.
    paintPicture();
    magicWandSelection.isolated = false;

    click(wand(), onBlobA);

    EXPECT_EQ(selectionRows(), rowsOf({blobA, blobB}));
    // Nothing of the other tiles, though they hold the same colours.
    const TBooleanMap &map = *project->pixelSelection()->map();
    EXPECT_EQ(map.getMinArea(), TRectangle::fromValues(2, 2, 5, 8));
}

TEST_F(MagicWandSelectionToolTest, SymmetrySelectsAtEveryCopyAndUndoesThemTogether)
{
    TSymmetry &symmetry = *project->symmetry();
    symmetry.setSymmetryType(stXMirror);
    // Mirroring x about 8 turns 3.5 into 16 - 3.5 = 12.5, while y stays 2.5. That is inside
    // block9, which covers columns 10 to 15 and rows 0 to 5.
    symmetry.setCenter(TFloatPoint{8, 6});
    symmetry.setEnabled(true);
    project->operationHistory()->clear();

    // The click's mirror image lands in the block of colour 9.
    click(wand(), onBlobA);

    EXPECT_EQ(selectionRows(), rowsOf({blobA, block9}));
    EXPECT_EQ(undoSteps(), 1);
    project->operationHistory()->undo();
    EXPECT_FALSE(project->isPixelSelectionEnabled());
}

} // namespace
