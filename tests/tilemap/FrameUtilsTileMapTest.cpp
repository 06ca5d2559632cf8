/*
 * Runs TFrameUtils clearing and colour swapping on projects whose pixels come from tile maps. The
 * tests build their project through prepare(), call one utility, then compare map cells, library
 * tiles and the history count with what was there before. Clearing acts on cells, while swapping
 * acts on the tiles the cells refer to, so the two are checked in different places.
 */
#include <gtest/gtest.h>

#include "TileUndoTestProject.h"
#include "history/OperationHistory.h"
#include "image/FrameUtils.h"
#include "project/ItemSelection.h"

namespace {

// Tile-map projects whose library holds a tile of colour 5 and one of colour 6, the first cell
// of every map showing the colour-5 tile.
class FrameUtilsTileMapTest : public TileUndoTestBase {
protected:
    TProject &prepare(int32_t frames)
    {
        TProject &project = *makeProject(QStringLiteral("a"), frames);
        FTile5 = addSolidTile(project, 5);
        FTile6 = addSolidTile(project, 6);
        for (int32_t f = 1; f <= frames; ++f)
            map(project, f).setTile(0, 0, FTile5);
        project.tileMapEngine()->renderMaps(false);
        project.backupActiveFrameData();
        // Reset last, because placing tiles and rendering come before it; a flag found set later
        // then stems from the call under test.
        project.setUnsavedChanges(false);
        return project;
    }
    int32_t FTile5 = 0;
    int32_t FTile6 = 0;
};

TEST_F(FrameUtilsTileMapTest, ClearFramesWithoutUndoEmptiesEveryMap)
{
    TProject &project = prepare(2);
    // Frames count from 1, so two frames need a selection of size 3 to make index 2 usable.
    TItemSelection onlyFrame1(3);
    onlyFrame1.select(1, true);
    const int32_t historyBefore = project.operationHistory()->getCount();

    TFrameUtils::clearFrames(&project, onlyFrame1, flsAll, 0, false);

    EXPECT_EQ(map(project, 1).getTile(0, 0)->tileIndex, 0);
    EXPECT_EQ(map(project, 2).getTile(0, 0)->tileIndex, 0) << "the frame selection does not matter";
    EXPECT_EQ(project.operationHistory()->getCount(), historyBefore);
}

TEST_F(FrameUtilsTileMapTest, ClearFramesWithUndoClearsTheMapsOfTheSelectedFrames)
{
    TProject &project = prepare(2);
    TItemSelection onlyFrame2(3);
    onlyFrame2.select(2, true);

    TFrameUtils::clearFrames(&project, onlyFrame2, flsAll, 0, true);

    EXPECT_EQ(map(project, 1).getTile(0, 0)->tileIndex, FTile5);
    EXPECT_EQ(map(project, 2).getTile(0, 0)->tileIndex, 0);
    project.operationHistory()->undo();
    EXPECT_EQ(map(project, 2).getTile(0, 0)->tileIndex, FTile5);
}

TEST_F(FrameUtilsTileMapTest, SwapColorsChangesTheTilesAsOneUndoStep)
{
    TProject &project = prepare(1);
    TOperationHistory &history = *project.operationHistory();
    const int32_t historyBefore = history.getCount();

    TFrameUtils::swapForegroundBackgroundColors(&project, 5, 6);

    EXPECT_EQ(library(project).getTile(FTile5)->colorFrame().getPixel(0, 0), 6);
    EXPECT_EQ(library(project).getTile(FTile6)->colorFrame().getPixel(0, 0), 5);
    // Cell (0, 0) still refers to FTile5, which now holds colour 6; had the cell been switched to
    // FTile6 as well, this pixel would read 5.
    EXPECT_EQ(frame(project).getPixel(0, 0), 6) << "the maps are rendered again";
    EXPECT_TRUE(project.unsavedChanges());
    // Fatal on purpose: the single undo below restores both tiles only if the swap added exactly
    // one step.
    ASSERT_EQ(history.getCount(), historyBefore + 1);

    history.undo();
    EXPECT_EQ(library(project).getTile(FTile5)->colorFrame().getPixel(0, 0), 5);
    EXPECT_EQ(frame(project).getPixel(0, 0), 5);
}

} // namespace
