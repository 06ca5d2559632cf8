/*
 * Feeds a tile selection tool with presses, moves and releases and checks what they leave behind:
 * the project's pixel selection, its undo history and the overlay updates planned in the
 * framework. The fixture switches on a 4 x 4 lock grid and installs a shortcut lookup before the
 * test body runs. Each case then adjusts the grid or project if it needs to, builds its own tool,
 * calls prepare() and sends strokes. Results are read mainly from the project and history, so a
 * case passes on the effect of a stroke.
 */
#include "tools/TileSelectionTool.h"

#include <gtest/gtest.h>

#include <vector>

#include "DrawToolTestSupport.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "image/Stencil.h"
#include "tilemap/ListedOpenProjects.h"
#include "tilemap/TileMapHookWiring.h"

namespace {

constexpr uint16_t vkEscape = 0x1B;

// Binds the cancel operation to Escape and leaves every other name without a key, so the cancel
// case does not depend on configured shortcuts.
class TCancelShortcut : public IKeyboardShortcutLookup {
public:
    TShortCut shortCutOfName(const QString &name) const override
    {
        return name == QLatin1String("shortCutCancelOperation") ? shortCutOfKey(vkEscape, {}) : scNone;
    }
};

// The 16 x 12 project with its lock grid of 4 x 4 cells switched on (unless a case turns it off).
class TileSelectionToolTest : public DrawToolTestBase {
protected:
    void SetUp() override
    {
        // The base goes first, because FProject is used right after it.
        DrawToolTestBase::SetUp();
        TSnapGrid &grid = FProject->lockGrid();
        grid.setWidth(4);
        grid.setHeight(4);
        grid.Enabled = true;
        setKeyboardShortcutLookup(&FShortcuts);
    }
    void TearDown() override
    {
        // The lookup was handed over as a pointer to a member of this fixture, and gtest destroys
        // the fixture after each test, so the pointer must be cleared here.
        setKeyboardShortcutLookup(nullptr);
        DrawToolTestBase::TearDown();
    }

    // Coordinates are project pixels and may be fractional. The default action adds cells;
    // cdaBackground removes them.
    void press(TTileSelectionTool &tool, double x, double y, TCursorDrawAction action = cdaForeground)
    {
        tool.cursorStartDraw(action, TFloatPoint{x, y});
    }
    // The selected pixels as rows of '#' and '.'; all '.' while the selection is off.
    std::vector<std::string> selectionRows() const
    {
        std::vector<std::string> rows;
        // Read once and tested first in the condition below, so the map is not touched while the
        // selection is off.
        const bool on = FProject->isPixelSelectionEnabled();
        for (int32_t y = 0; y < height; ++y) {
            std::string row;
            for (int32_t x = 0; x < width; ++x)
                row += on && FProject->pixelSelection()->map()->getValue(x, y) ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }
    // How often the cell (grown by one pixel for the overlay) was planned for an overlay update.
    int overlayUpdatesOf(const TRectangle &cell) const
    {
        // A copy, because increase() changes the rectangle in place.
        TRectangle grown = cell;
        grown.increase(1);
        int n = 0;
        for (const auto &update : FFramework->allPlannedUpdates())
            n += update.mode == vumOverlaysOnly && update.area == grown ? 1 : 0;
        return n;
    }

    TCancelShortcut FShortcuts;
};

TEST_F(TileSelectionToolTest, StrokeAppliesEachNewlyTouchedCellOnceAndIsOneUndoStep)
{
    TTileSelectionTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());
    const int32_t historyBefore = history().getCount();
    const TRectangle cellA = TRectangle::fromValues(0, 0, 4, 4);
    const TRectangle cellB = TRectangle::fromValues(4, 0, 4, 4);

    press(tool, 1, 1);
    tool.cursorMove(TFloatPoint{2, 3});   // same cell
    // With cells 4 wide, x = 5.5 falls in columns 4 to 7, which is cellB.
    tool.cursorMove(TFloatPoint{5.5, 1}); // next cell
    tool.cursorMove(TFloatPoint{2, 1});   // back: applied again after another cell
    tool.cursorEndDraw(TFloatPoint{2, 1});

    // The press and the return each apply cellA, while the move to (2, 3) stays inside it and adds
    // nothing: two updates, against one for cellB.
    EXPECT_EQ(overlayUpdatesOf(cellA), 2);
    EXPECT_EQ(overlayUpdatesOf(cellB), 1);
    std::vector<std::string> expected(height, std::string(width, '.'));
    for (int32_t y = 0; y < 4; ++y)
        expected[size_t(y)] = "########........";
    EXPECT_EQ(selectionRows(), expected);
    // Three cell applications make a single step. This is an assertion because the undo below
    // needs that step.
    ASSERT_EQ(history().getCount(), historyBefore + 1);
    EXPECT_TRUE(tool.latestTileAreaUsed().isEmpty()) << "the release ends the stroke";

    history().undo();
    EXPECT_EQ(selectionRows(), std::vector<std::string>(height, std::string(width, '.')));
}

TEST_F(TileSelectionToolTest, CellsAtTheEdgeAreClippedToTheProject)
{
    FProject->lockGrid().setWidth(5);
    FProject->lockGrid().setHeight(5);
    TTileSelectionTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());

    press(tool, 15, 11);
    // Pixel (15, 11) lies in the 5 x 5 cell starting at (15, 10). The project ends at 16 x 12,
    // which leaves 1 x 2 of it. The check comes before the release, which empties this area.
    EXPECT_EQ(tool.latestTileAreaUsed(), TRectangle::fromValues(15, 10, 1, 2));
    tool.cursorEndDraw(TFloatPoint{15, 11});

    EXPECT_EQ(FProject->pixelSelection()->map()->getMinArea(), TRectangle::fromValues(15, 10, 1, 2));
}

TEST_F(TileSelectionToolTest, RightButtonRemovesCellsAndSwitchesAnEmptySelectionOff)
{
    TTileSelectionTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());
    press(tool, 1, 1);
    tool.cursorMove(TFloatPoint{5, 1});
    tool.cursorEndDraw(TFloatPoint{5, 1});

    // Pixel (6, 2) is in the second cell, so columns 4 to 7 go and the first cell keeps the
    // selection on.
    press(tool, 6, 2, cdaBackground);
    tool.cursorEndDraw(TFloatPoint{6, 2});
    EXPECT_TRUE(FProject->isPixelSelectionEnabled());
    EXPECT_EQ(selectionRows()[0], "####............");

    press(tool, 1, 1, cdaBackground);
    tool.cursorEndDraw(TFloatPoint{1, 1});
    EXPECT_FALSE(FProject->isPixelSelectionEnabled());
    // Clearing the last cell is undoable like any other stroke.
    history().undo();
    EXPECT_TRUE(FProject->isPixelSelectionEnabled());
    EXPECT_EQ(selectionRows()[0], "####............");
    history().redo();
    EXPECT_FALSE(FProject->isPixelSelectionEnabled());

    // A right press without a selection changes nothing.
    const int32_t historyBefore = history().getCount();
    press(tool, 1, 1, cdaBackground);
    tool.cursorEndDraw(TFloatPoint{1, 1});
    EXPECT_FALSE(FProject->isPixelSelectionEnabled());
    EXPECT_EQ(history().getCount(), historyBefore);
}

TEST_F(TileSelectionToolTest, CancelDuringAStrokePutsTheSelectionBack)
{
    TTileSelectionTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());
    // A finished stroke comes first, selecting the cell at (8, 8). The state to restore is
    // therefore not empty, and a cancel that merely cleared the selection would fail.
    press(tool, 9, 9);
    tool.cursorEndDraw(TFloatPoint{9, 9});
    const auto before = selectionRows();
    const int32_t historyBefore = history().getCount();

    press(tool, 1, 1);
    tool.cursorMove(TFloatPoint{5, 5});
    EXPECT_TRUE(tool.processKeyToggle(vkEscape, {}, false));
    // The button is still released after the cancel; this must neither bring cells back nor record
    // a step.
    tool.cursorEndDraw(TFloatPoint{5, 5});

    EXPECT_EQ(selectionRows(), before);
    EXPECT_EQ(history().getCount(), historyBefore);
}

TEST_F(TileSelectionToolTest, InATileMapProjectTheCellsAreTheTiles)
{
    // The engine goes before the hooks it was made with.
    struct TTileMaps {
        // The list has to hold the project before it is registered, and it stays registered by
        // address for as long as this object lives.
        explicit TTileMaps(TProject &project) : project(project)
        {
            open.open.push_back(&project);
            registerOpenProjects(&open);
            registerTileMapEngineHooks();
        }
        ~TTileMaps()
        {
            // The type is reset before the engine goes, so the project is never marked as a tile
            // map without one. Being a destructor, this also runs when an ASSERT leaves the test
            // early, and after the later declared tool is destroyed.
            project.projectType = ptUnspecified;
            project.removeTileMapEngine();
            unregisterTileMapEngineHooks();
            registerOpenProjects(nullptr);
        }
        TProject &project;
        TListedOpenProjects open;
    } tileMaps(*FProject);
    ASSERT_TRUE(FProject->initTileMappingEnine(8, 6));
    FProject->projectType = ptTileMap;
    // With the lock grid off, only the 8 x 6 tiles can supply the cells.
    FProject->lockGrid().Enabled = false;
    TTileSelectionTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());
    const int32_t historyBefore = history().getCount();

    press(tool, 9, 7);
    tool.cursorEndDraw(TFloatPoint{9, 7});

    // Pixel (9, 7) is in the second tile across and down, which starts at (8, 6) and reaches the
    // project's far corner.
    EXPECT_EQ(FProject->pixelSelection()->map()->getMinArea(), TRectangle::fromValues(8, 6, 8, 6));
    EXPECT_EQ(history().getCount(), historyBefore + 1);
}

TEST_F(TileSelectionToolTest, WithoutASnapGridAPressShowsTheErrorAndChangesNothing)
{
    FProject->lockGrid().Enabled = false;
    TTileSelectionTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());
    const int32_t historyBefore = history().getCount();

    press(tool, 1, 1);
    tool.cursorMove(TFloatPoint{5, 1});
    tool.cursorEndDraw(TFloatPoint{5, 1});

    // One message for the whole stroke: the move and release after the refused press stay silent.
    EXPECT_EQ(FEnvironment.dialogs().callCount(TScriptedDialogService::ckMessageDlg), 1u);
    EXPECT_FALSE(FProject->isPixelSelectionEnabled());
    EXPECT_EQ(history().getCount(), historyBefore);
}

} // namespace
