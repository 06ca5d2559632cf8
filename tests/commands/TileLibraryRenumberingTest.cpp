/*
 * Renumbers colours in a small tile-map project and checks that the library's tiles follow. One
 * test hands the pixel mover an explicit map and a combined operation; the other lets the colour
 * remover pack the used colours together. Both compare the tiles' top-left pixels before and
 * after, then undo once and expect the old numbers back.
 */
#include "commands/ColorRemover.h"
#include "commands/PixelMover.h"
#include "history/OperationHistory.h"
#include "history/ProcessedOperation.h"
#include "tilemap/TileUndoTestProject.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace {

// Tile-map projects in sync mode: the palette changes reach the pixels through the tile library.
class TileLibraryRenumberingTest : public TileUndoTestBase {
protected:
    // The library already has a tile of colour 0 in front, so {3, 5, 9} reads back as {0, 3, 5,
    // 9}.
    TProject &makeSyncedProject(std::initializer_list<uint8_t> tileColors)
    {
        TProject &project = *makeProject(QStringLiteral("a"));
        project.tileMapEngine()->setSyncModeEnabled(true);
        TRGBTable8 palette{};
        // Red equals the index, so a moved entry can be recognised, and green 100 keeps every
        // entry from being black.
        for (int32_t i = 0; i < 256; ++i)
            palette[size_t(i)] = TRGBTableEntry{uint8_t(i), 100, uint8_t(255 - i), 0};
        project.setColorPalette(QString(), -1, &palette, fpsOverrideBackup, false);
        for (uint8_t color : tileColors)
            addSolidTile(project, color);
        return project;
    }
    // The top-left pixel of every tile of the library, in order.
    static std::vector<int> tileColors(TProject &project)
    {
        std::vector<int> colors;
        for (int32_t i = 0; i < library(project).getTileCount(); ++i)
            colors.push_back(library(project).getTile(i)->colorFrame().getPixel(0, 0));
        return colors;
    }
};

TEST_F(TileLibraryRenumberingTest, theMoverRenumbersEveryTileInOneRecord)
{
    TProject &project = makeSyncedProject({3, 5, 9});
    const std::vector<int> before = tileColors(project);
    ASSERT_EQ(before, (std::vector<int>{0, 3, 5, 9}));

    auto operation = std::make_unique<TCombinedOperation>(project.operationHistory(), QString());
    TPixelMover mover(&project.getLayerStack(), operation.get());
    TIntArray8 map;
    // Entries left at -1 keep their colour, as 9 does here.
    map.fill(-1);
    // A swap shows that each pixel is mapped once: 3 to 5 and then 5 to 3 in succession would
    // leave both tiles at 3.
    map[3] = 5;
    map[5] = 3;
    mover.setRepositionMap(map);
    mover.applyMovementToTileLibrary(project);

    EXPECT_EQ(tileColors(project), (std::vector<int>{0, 5, 3, 9}));
    // Counted before the append, which moves the operation away.
    EXPECT_EQ(operation->operations().size(), 1u);
    project.operationHistory()->append(std::move(operation));
    project.operationHistory()->undo();
    EXPECT_EQ(tileColors(project), before);
}

TEST_F(TileLibraryRenumberingTest, theRemoverCompactsTheLibraryAndThePaletteAsOneStep)
{
    TProject &project = makeSyncedProject({7, 20});
    // A copy, since the removal changes the frame's own table.
    const TRGBTable8 palette = *frame(project).getRgbTablePtr();
    const int32_t steps = project.operationHistory()->getCount();

    TColorRemover remover(&project);
    ASSERT_TRUE(remover.removeColors(crmCompact, crdUnused));

    EXPECT_EQ(tileColors(project), (std::vector<int>{0, 1, 2}));
    const TRGBTable8 &now = *frame(project).getRgbTablePtr();
    EXPECT_EQ(now[1].red, palette[7].red);
    EXPECT_EQ(now[2].red, palette[20].red);
    // Entry 3 was (3, 100, 252), so a sum of 0 shows that it was cleared.
    EXPECT_EQ(now[3].red + now[3].green + now[3].blue, 0);
    EXPECT_EQ(project.operationHistory()->getCount(), steps + 1);

    project.operationHistory()->undo();
    EXPECT_EQ(tileColors(project), (std::vector<int>{0, 7, 20}));
    EXPECT_EQ(frame(project).getRgbTablePtr()->at(7).red, palette[7].red);
    // Entry 1 had been overwritten with colour 7.
    EXPECT_EQ(frame(project).getRgbTablePtr()->at(1).red, palette[1].red);
}

} // namespace
