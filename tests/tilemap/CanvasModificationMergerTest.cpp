#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "tilemap/CanvasModificationMerger.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"

namespace {

constexpr int32_t tileSize = 4;

// A library of 4 x 4 tiles 1 .. 4, tile i filled with colour i, and a one-row canvas of cells.
class CanvasModificationMergerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FLibrary = std::make_shared<TTileLibrary>();
        FLibrary->initialize(tileSize, tileSize, false);
        for (uint8_t color = 1; color <= 4; ++color) {
            TTile tile(tileSize, tileSize, false);
            tile.colorFrame().fill(color);
            tile.resetHashes();
            FLibrary->addTile(tile);
        }
        FMap.resize(3, 1);
        FCanvas.resize(3 * tileSize, tileSize);
        FCanvas.fill(0);
        FChanges.resize(3 * tileSize, tileSize, false);
        FChanges.clear();
    }

    void paint(int32_t x, int32_t y, uint8_t color)
    {
        FCanvas.setPixel(x, y, color);
        FChanges.setValue(x, y);
    }

    std::shared_ptr<TTileLibrary> FLibrary;
    TTileMap FMap;
    TFrame FCanvas;
    TBooleanMap FChanges;
};

// Two cells show tile 4, the right one mirrored: both changes land in the one merged copy, in
// the tile's own orientation, the later cell winning; the change map stays in the cells' view.
TEST_F(CanvasModificationMergerTest, MergesMirroredCellsOfOneTile)
{
    FMap.setTile(0, 0, 4);
    FMap.setTile(1, 0, 4, makeTileOrientation(true, false));
    paint(1, 1, 9);
    paint(tileSize + 2, 1, 12);

    TCanvasModificationMerger merger(FLibrary);
    merger.mergeModification(FCanvas, nullptr, TRectangle::fromValues(0, 0, 2, 1), FChanges, FMap);

    ASSERT_EQ(merger.modifiedTiles().Count(), 1);
    const TTile *merged = merger.modifiedTiles().getValue(4);
    ASSERT_NE(merged, nullptr);
    const TBooleanMap *changeMap = merger.modifiedTilesChangeMaps().getValue(4);
    ASSERT_NE(changeMap, nullptr);
    for (int32_t y = 0; y < tileSize; ++y) {
        for (int32_t x = 0; x < tileSize; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const bool changed = y == 1 && (x == 1 || x == 2);
            EXPECT_EQ(changeMap->getValue(x, y), changed);
            EXPECT_EQ(merged->colorFrame().getPixel(x, y), (x == 1 && y == 1) ? 12 : 4);
        }
    }
    // The library keeps its tile.
    EXPECT_EQ(FLibrary->getTile(4)->colorFrame().getPixel(1, 1), 4);
}

// Cells of the empty tile, of an index past the library and unchanged cells give nothing; a
// second merge starts afresh; an area reaching past the map is cut to it.
TEST_F(CanvasModificationMergerTest, SkipsCellsWithoutChangesAndStartsAfresh)
{
    FMap.setTile(0, 0, uint16_t(0));
    FMap.setTile(1, 0, 7);
    FMap.setTile(2, 0, 2);
    paint(1, 1, 9);
    paint(tileSize + 1, 1, 9);

    TCanvasModificationMerger merger(FLibrary);
    merger.mergeModification(FCanvas, nullptr, TRectangle::fromValues(0, 0, 3, 1), FChanges, FMap);
    EXPECT_EQ(merger.modifiedTiles().Count(), 0);
    EXPECT_EQ(merger.modifiedTilesChangeMaps().Count(), 0);

    paint(2 * tileSize, 0, 9);
    merger.mergeModification(FCanvas, nullptr, TRectangle::fromValues(-2, -1, 10, 10), FChanges, FMap);
    ASSERT_EQ(merger.modifiedTiles().Count(), 1);
    EXPECT_EQ(merger.modifiedTiles().getValue(2)->colorFrame().getPixel(0, 0), 9);

    FMap.setTile(2, 0, 3);
    merger.mergeModification(FCanvas, nullptr, TRectangle::fromValues(0, 0, 3, 1), FChanges, FMap);
    EXPECT_EQ(merger.modifiedTiles().Count(), 1);
    EXPECT_EQ(merger.modifiedTiles().getValue(2), nullptr);
    EXPECT_NE(merger.modifiedTiles().getValue(3), nullptr);

    merger.mergeModification(FCanvas, nullptr, TRectangle::emptyRectangle(), FChanges, FMap);
    EXPECT_EQ(merger.modifiedTiles().Count(), 0);
}

} // namespace
