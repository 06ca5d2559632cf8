/*
 * Checks a grid of tile references and the layer that holds one such grid per frame. The map tests
 * fill a grid with cells that are all different, run one operation and compare each cell with the
 * value computed for its source position, so misplaced cells and lost orientations both show. The
 * layer tests mark whole maps with one number and follow these marks as entries are added,
 * removed, moved or shared. Entry 0 of a layer stays null, so frames count from 1. Much of the
 * checking concerns the two layer modes, in which frames either own separate maps or share a
 * single one.
 */
#include "tilemap/TileMap.h"

#include "core/ItemMovement.h"
#include "core/Memory.h"
#include "tilemap/TileModificationRecorders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <numeric>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

const TTileOrientation noMirror{};
const TTileOrientation mirrorX = makeTileOrientation(true, false);
const TTileOrientation mirrorY = makeTileOrientation(false, true);
const TTileOrientation mirrorXY = makeTileOrientation(true, true);

// Every cell gets a distinct index (1 + y * width + x) and an orientation that varies with x, so
// that a cell moved to the wrong place or with its orientation lost is noticed.
void fillDistinct(TTileMap &map)
{
    // The orientation repeats after four columns, so column 4 is unmirrored again. Indexes start
    // at 1, which keeps a filled cell from being mistaken for an empty one.
    const TTileOrientation orientations[] = {noMirror, mirrorX, mirrorY, mirrorXY};
    for (int32_t y = 0; y < map.height(); ++y)
        for (int32_t x = 0; x < map.width(); ++x)
            map.setTile(x, y, uint16_t(1 + y * map.width() + x), orientations[x % 4]);
}

// A missing cell is reported as a failure and replaced by notFound(), so the test goes on instead
// of dereferencing null.
TTileReference cell(const TTileMap &map, int32_t x, int32_t y)
{
    const TTileReference *reference = map.getTile(x, y);
    EXPECT_NE(reference, nullptr) << x << "," << y;
    return reference != nullptr ? *reference : TTileReference::notFound();
}

// Computes what fillDistinct() put at (x, y), and must use the same orientation table. The width
// is that of the map that was filled, not of the one being examined: for width 6, cell (4, 2)
// holds 1 + 2 * 6 + 4 = 17, unmirrored.
TTileReference distinctCell(int32_t width, int32_t x, int32_t y)
{
    const TTileOrientation orientations[] = {noMirror, mirrorX, mirrorY, mirrorXY};
    return TTileReference{uint16_t(1 + y * width + x), orientations[x % 4]};
}

// Compares the whole stored value, so a cell with index 0 but a mirror flag does not pass. A map
// without cells does.
bool allZero(const TTileMap &map)
{
    for (int32_t y = 0; y < map.height(); ++y)
        for (int32_t x = 0; x < map.width(); ++x)
            if (map.getTile(x, y)->asLongWord() != 0)
                return false;
    return true;
}

// The sizes are compared first, which keeps memcmp within both buffers at four bytes a cell. Name
// and opacity take no part.
bool sameCells(const TTileMap &a, const TTileMap &b)
{
    return a.width() == b.width() && a.height() == b.height() &&
           std::memcmp(a.memory().Address(), b.memory().Address(), size_t(a.width()) * a.height() * 4) == 0;
}

// ---------------------------------------------------------------------------------------------
// TTileMap

TEST(TileMapTest, NewMapAndResize)
{
    TTileMap map;
    EXPECT_EQ(map.width(), 16);
    EXPECT_EQ(map.height(), 16);
    EXPECT_EQ(map.opacity(), 0);
    EXPECT_TRUE(map.name().isEmpty());
    EXPECT_TRUE(allZero(map));

    fillDistinct(map);
    ASSERT_TRUE(map.resize(16, 16));
    EXPECT_EQ(cell(map, 5, 3), distinctCell(16, 5, 3)) << "same size keeps the cells";

    // One more column is enough to empty the map: a real change of size does not carry any cells
    // over.
    ASSERT_TRUE(map.resize(17, 16));
    EXPECT_EQ(map.width(), 17);
    EXPECT_TRUE(allZero(map));

    // The same number of cells in another shape still counts as a new size.
    fillDistinct(map);
    ASSERT_TRUE(map.resize(16, 17));
    EXPECT_TRUE(allZero(map));
}

TEST(TileMapTest, ResizeRefusesNegativeAndUnaddressableSizes)
{
    // Each pair defeats a check of the product alone: -16 x -16 gives a plausible 256 cells, and
    // the pairs with the extreme values overflow 32 bits when multiplied.
    const struct {
        int32_t width;
        int32_t height;
    } cases[] = {{-1, 4}, {4, -1}, {-16, -16}, {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
                 {std::numeric_limits<int32_t>::min(), -1}};
    for (const auto &c : cases) {
        TTileMap map;
        ASSERT_TRUE(map.resize(3, 2));
        fillDistinct(map);
        EXPECT_FALSE(map.resize(c.width, c.height)) << c.width << " x " << c.height;
        EXPECT_EQ(map.width(), 3);
        EXPECT_EQ(map.height(), 2);
        EXPECT_EQ(cell(map, 2, 1), distinctCell(3, 2, 1)) << "a refused resize keeps the cells";
    }
    TTileMap empty;
    // Zero is an allowed size, unlike a negative one. The map then has no cells, and even position
    // (0, 0) is outside.
    EXPECT_TRUE(empty.resize(0, 5));
    EXPECT_EQ(empty.getTile(0, 0), nullptr);
    EXPECT_TRUE(empty.getSizeAsRectangle().isEmpty());
}

TEST(TileMapTest, SetAndGetTileIgnoreOutsidePositions)
{
    TTileMap map;
    ASSERT_TRUE(map.resize(4, 3));
    // This is the last cell of the 4 x 3 map, number 2 * 4 + 3 = 11 in row order. Its four bytes
    // start at offset 44 of 48.
    map.setTile(3, 2, 7, mirrorXY);
    EXPECT_EQ(cell(map, 3, 2), (TTileReference{7, mirrorXY}));
    // The cell's bytes are the reference as stored: index little-endian, then mirrorX, mirrorY.
    const uint8_t *bytes = map.memory().Address() + (2 * 4 + 3) * 4;
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[3], 1);

    const TTileReference reference{9, mirrorX};
    map.setTile(0, 0, &reference);
    EXPECT_EQ(cell(map, 0, 0), reference);
    // A null reference empties the cell instead of being ignored. The cast names the pointer
    // overload explicitly.
    map.setTile(1, 0, static_cast<const TTileReference *>(nullptr));
    EXPECT_EQ(cell(map, 1, 0).asLongWord(), 0u);

    // Each coordinate needs its own check. In a row-order calculation (4, 0) would land on cell 4,
    // which is (0, 1), while (0, 3) would be cell 12, just past the end.
    const TPoint outside[] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {std::numeric_limits<int32_t>::min(), 0}};
    for (const TPoint p : outside) {
        map.setTile(p.x, p.y, 5);
        map.setTile(p.x, p.y, 5, mirrorX);
        map.setTile(p.x, p.y, reference);
        EXPECT_EQ(map.getTile(p.x, p.y), nullptr) << p.x << "," << p.y;
    }
    EXPECT_EQ(cell(map, 3, 2), (TTileReference{7, mirrorXY})) << "writes outside touch no cell";
    EXPECT_EQ(cell(map, 0, 0), reference);
}

TEST(TileMapTest, FillClipsAndClearsMirroring)
{
    TTileMap map;
    ASSERT_TRUE(map.resize(5, 4));
    fillDistinct(map);
    // Columns 3 to 12 and rows -2 to 1 are cut to columns 3 and 4 and rows 0 and 1, so four cells
    // change. Column 3 was mirrored both ways before, which shows that fill resets the
    // orientation.
    map.fill(TRectangle::fromValues(3, -2, 10, 4), 42);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            const TTileReference expected = (x >= 3 && y < 2) ? TTileReference{42, noMirror} : distinctCell(5, x, y);
            EXPECT_EQ(cell(map, x, y), expected) << x << "," << y;
        }
    map.fill(TRectangle::fromValues(-10, -10, 5, 5), 1);
    EXPECT_EQ(cell(map, 0, 0), distinctCell(5, 0, 0)) << "an area wholly outside changes nothing";
    map.clear();
    EXPECT_TRUE(allZero(map));
}

TEST(TileMapTest, AssignCloneAndCopyKeepNameAndOpacity)
{
    TTileMap source;
    ASSERT_TRUE(source.resize(3, 5));
    fillDistinct(source);
    source.setName("ground");
    source.setOpacity(80);

    TTileMap target;
    target.setName("own");
    target.setOpacity(20);
    // The target starts at the default 16 x 16 and takes over the size together with the cells,
    // while its own name and opacity stay.
    ASSERT_TRUE(target.assign(&source));
    EXPECT_TRUE(sameCells(target, source));
    EXPECT_EQ(target.name(), "own");
    EXPECT_EQ(target.opacity(), 20);
    // Assigning null counts as success and leaves the cells alone.
    EXPECT_TRUE(target.assign(nullptr));
    EXPECT_TRUE(sameCells(target, source));

    // Unlike assign(), clone() and the copy constructor make a new map, which starts without a
    // name; the clone's opacity is 0 as well.
    std::unique_ptr<TTileMap> clone = source.clone();
    ASSERT_TRUE(clone);
    EXPECT_TRUE(sameCells(*clone, source));
    EXPECT_TRUE(clone->name().isEmpty());
    EXPECT_EQ(clone->opacity(), 0);
    clone->setTile(0, 0, 99);
    EXPECT_EQ(cell(source, 0, 0), distinctCell(3, 0, 0)) << "the clone has its own cells";

    const TTileMap copied(source);
    EXPECT_TRUE(sameCells(copied, source));
    EXPECT_TRUE(copied.name().isEmpty());
}

TEST(TileMapTest, GetCopyClipsToTheMap)
{
    TTileMap map;
    ASSERT_TRUE(map.resize(6, 4));
    fillDistinct(map);
    // Of the 5 x 5 area only columns 4 and 5 and rows 2 and 3 lie on the map, so the copy is 2 x 2
    // and its cell (0, 0) is the map's (4, 2).
    std::unique_ptr<TTileMap> part = map.getCopy(TRectangle::fromValues(4, 2, 5, 5));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->width(), 2);
    EXPECT_EQ(part->height(), 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x)
            EXPECT_EQ(cell(*part, x, y), distinctCell(6, 4 + x, 2 + y));
    // Nothing left after clipping gives a null result, not an empty map: column 6 is one past the
    // last, and the second area has no width.
    EXPECT_FALSE(map.getCopy(TRectangle::fromValues(6, 0, 2, 2)));
    EXPECT_FALSE(map.getCopy(TRectangle::fromValues(0, 0, 0, 3)));
}

TEST(TileMapTest, CopyToNeedsAMapOfTheSameSize)
{
    TTileMap source;
    ASSERT_TRUE(source.resize(6, 4));
    fillDistinct(source);
    TTileMap destination;
    ASSERT_TRUE(destination.resize(6, 4));
    // Cells go to the same position in the destination. After clipping, just (4, 3) and (5, 3) are
    // copied.
    source.copyTo(destination, TRectangle::fromValues(4, 3, 10, 10));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const TTileReference expected = (x >= 4 && y >= 3) ? distinctCell(6, x, y) : TTileReference{};
            EXPECT_EQ(cell(destination, x, y), expected) << x << "," << y;
        }
    // A smaller destination would be written past its end.
    TTileMap small;
    ASSERT_TRUE(small.resize(2, 2));
    source.copyTo(small, source.getSizeAsRectangle());
    EXPECT_TRUE(allZero(small));
}

TEST(TileMapTest, SetDataClipsBothMaps)
{
    TTileMap source;
    ASSERT_TRUE(source.resize(4, 4));
    fillDistinct(source);

    // x and y say where the corner of sourceArea goes in the destination. The remaining numbers
    // describe the block that survives clipping on both sides.
    struct Case {
        const char *name;
        int32_t x, y;
        TRectangle sourceArea;
        // Destination cell of source cell (0, 0) of the area, and the copied size.
        int32_t firstX, firstY, sourceLeft, sourceTop, columns, rows;
    };
    // At (-1, -1) the first source row and column fall off, so (1, 1) lands on (0, 0) and 3 x 3
    // cells remain. At (6, 5) in an 8 x 8 map there is room for 2 columns and 3 rows. The area
    // starting at (-1, -2) placed at (2, 2) puts source cell (0, 0) at (3, 4), because the lacking
    // column and rows still take up room.
    const Case cases[] = {
        {"cut at top-left of the destination", -1, -1, source.getSizeAsRectangle(), 0, 0, 1, 1, 3, 3},
        {"cut at bottom-right of the destination", 6, 5, source.getSizeAsRectangle(), 6, 5, 0, 0, 2, 3},
        {"inner source area", 2, 3, TRectangle::fromValues(1, 2, 2, 2), 2, 3, 1, 2, 2, 2},
        // Cells keep their places relative to (x, y) when the area reaches past the source.
        {"area past the source's top-left", 2, 2, TRectangle::fromValues(-1, -2, 3, 4), 3, 4, 0, 0, 2, 2},
        {"area past the source's bottom-right", 0, 0, TRectangle::fromValues(2, 3, 5, 5), 0, 0, 2, 3, 2, 1},
        {"wholly outside the destination", 8, 0, source.getSizeAsRectangle(), 0, 0, 0, 0, 0, 0},
        {"wholly outside the source", 0, 0, TRectangle::fromValues(4, 0, 2, 2), 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        TTileMap map;
        ASSERT_TRUE(map.resize(8, 8));
        map.setData(c.x, c.y, source, c.sourceArea);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                // Position within the surviving block. With zero columns and rows no position
                // qualifies, so the cases wholly outside expect an untouched map.
                const int32_t dx = x - c.firstX;
                const int32_t dy = y - c.firstY;
                const bool copied = dx >= 0 && dy >= 0 && dx < c.columns && dy < c.rows;
                const TTileReference expected =
                    copied ? distinctCell(4, c.sourceLeft + dx, c.sourceTop + dy) : TTileReference{};
                EXPECT_EQ(cell(map, x, y), expected) << c.name << " at " << x << "," << y;
            }
    }
}

TEST(TileMapTest, SetDataWithinOneMapMovesAreasIntact)
{
    // The 3 x 3 area at (1, 1) overlaps each of its targets. For (0, 2), row 1 is written over row
    // 2 before row 2 has moved on, so a plain top-down copy would read cells already overwritten.
    const struct {
        int32_t x, y;
    } targets[] = {{1, 1}, {0, 0}, {2, 0}, {0, 2}};
    for (const auto &t : targets) {
        TTileMap map;
        ASSERT_TRUE(map.resize(5, 5));
        fillDistinct(map);
        // The expected cells come from a copy made before the move, since the source area itself
        // is partly overwritten.
        const TTileMap before(map);
        const TRectangle area = TRectangle::fromValues(1, 1, 3, 3);
        map.setData(t.x, t.y, map, area);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 3; ++x)
                EXPECT_EQ(cell(map, t.x + x, t.y + y), cell(before, 1 + x, 1 + y)) << t.x << "," << t.y;
    }
}

TEST(TileMapTest, RotateMovesCellsAndKeepsTheirContent)
{
    const int32_t w = 3;
    const int32_t h = 2;
    struct Case {
        TRotationMode mode;
        int32_t newWidth, newHeight;
        // Gives the new position of the old cell (x, y), so the loop below walks the map as it was
        // before turning.
        TPoint (*target)(int32_t x, int32_t y);
    };
    // A quarter turn swaps width and height. With rm90, old cell (2, 0) goes to (0, 0), so the
    // right column becomes the top row, a counter-clockwise turn; with rm270, (0, 0) goes to (1,
    // 0), which is clockwise. The references move with their mirror flags unchanged.
    const Case cases[] = {
        {rm90, h, w, [](int32_t x, int32_t y) { return TPoint(y, w - 1 - x); }},
        {rm180, w, h, [](int32_t x, int32_t y) { return TPoint(w - 1 - x, h - 1 - y); }},
        {rm270, h, w, [](int32_t x, int32_t y) { return TPoint(h - 1 - y, x); }},
    };
    for (const Case &c : cases) {
        TTileMap map;
        ASSERT_TRUE(map.resize(w, h));
        fillDistinct(map);
        map.rotate(c.mode);
        ASSERT_EQ(map.width(), c.newWidth) << int(c.mode);
        ASSERT_EQ(map.height(), c.newHeight) << int(c.mode);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const TPoint p = c.target(x, y);
                EXPECT_EQ(cell(map, p.x, p.y), distinctCell(w, x, y)) << int(c.mode) << " old " << x << "," << y;
            }
    }

    // The cases named for a 3 x 2 map, and four quarter turns giving the map back.
    TTileMap map;
    ASSERT_TRUE(map.resize(w, h));
    fillDistinct(map);
    const TTileMap original(map);
    map.rotate(rm90);
    EXPECT_EQ(cell(map, 0, 0), distinctCell(w, 2, 0));
    EXPECT_EQ(cell(map, 0, 2), distinctCell(w, 0, 0));
    map.rotate(rm90);
    map.rotate(rm90);
    map.rotate(rm90);
    EXPECT_TRUE(sameCells(map, original));
    map.rotate(rm90);
    map.rotate(rm270);
    EXPECT_TRUE(sameCells(map, original));
}

TEST(TileMapTest, FlipMirrorsColumnsOrRows)
{
    TTileMap map;
    ASSERT_TRUE(map.resize(5, 3));
    fillDistinct(map);
    // Column x receives column 4 - x, so the middle column 2 stays. Only positions are mirrored; a
    // cell's own orientation is not toggled.
    map.flip(fmHorizontal);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(cell(map, x, y), distinctCell(5, 4 - x, y));
    // The second horizontal flip takes back the first, so the vertical flip is compared with the
    // original filling.
    map.flip(fmHorizontal);
    map.flip(fmVertical);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(cell(map, x, y), distinctCell(5, x, 2 - y));
}

TEST(TileMapTest, TileUsage)
{
    TTileMap map;
    ASSERT_TRUE(map.resize(3, 2));
    map.setTile(0, 0, 2, mirrorX);
    map.setTile(1, 0, 2);
    map.setTile(2, 1, 40);
    std::vector<int32_t> counters(8, 0);
    // The three cells never set count for index 0, and mirrored and plain uses of tile 2 are added
    // together. Index 40 has no counter among the eight and is skipped, which leaves 5 of the 6
    // cells counted.
    map.updateTileUsage(counters);
    EXPECT_EQ(counters[0], 3);
    EXPECT_EQ(counters[2], 2);
    EXPECT_EQ(std::accumulate(counters.begin(), counters.end(), 0), 5) << "index 40 lies past the array";
    EXPECT_TRUE(map.isTileUsed(2));
    // A search for one tile has no array to fit into, so index 40 is found here although the
    // counters skipped it.
    EXPECT_TRUE(map.isTileUsed(40));
    EXPECT_FALSE(map.isTileUsed(3));
}

TEST(TileMapTest, RelocateTileIndexesRecordsEachChange)
{
    TTileMap map;
    ASSERT_TRUE(map.resize(3, 2));
    map.setTile(2, 0, 3, mirrorX);
    map.setTile(0, 1, 3, mirrorY);
    map.setTile(1, 1, 5);
    TTileIndexRemap remap;
    remap.putValue(3, 1);
    remap.putValue(5, 6);
    remap.putValue(0, 0);
    TMapEntriesModification entries(nullptr, "layer", 1);
    // Only the index is replaced; the mirror flags of the cell are kept. Cells are visited row by
    // row, so in this map of width 3 entry 2 is cell (2, 0) and entry 4 is cell (1, 1).
    map.relocateTileIndexes(remap, &entries);
    EXPECT_EQ(cell(map, 2, 0), (TTileReference{1, mirrorX}));
    EXPECT_EQ(cell(map, 0, 1), (TTileReference{1, mirrorY}));
    EXPECT_EQ(cell(map, 1, 1), (TTileReference{6, noMirror}));
    // Every cell the remap holds is recorded, 0 -> 0 too: six in row order.
    ASSERT_EQ(entries.tileInMapEntriesCount(), 6);
    const TTileInMapEntry &first = entries.tileInMapEntry(2);
    EXPECT_EQ(first.x, 2);
    EXPECT_EQ(first.y, 0);
    EXPECT_EQ(first.previousState, (TTileReference{3, mirrorX}));
    EXPECT_EQ(first.newState, (TTileReference{1, mirrorX}));
    EXPECT_EQ(entries.tileInMapEntry(4).newState, (TTileReference{6, noMirror}));

    // A null recorder means the change is made without a record. Index 1 is not in the remap, so
    // the cells changed before keep it.
    map.relocateTileIndexes(remap, nullptr);
    EXPECT_EQ(cell(map, 2, 0), (TTileReference{1, mirrorX}));
}

TEST(TileMapTest, MinDifference)
{
    TTileMap a;
    ASSERT_TRUE(a.resize(16, 16));
    fillDistinct(a);
    TTileMap b(a);
    EXPECT_TRUE(a.getMinDifference(b, a.getSizeAsRectangle()).isEmpty());

    b.setTile(5, 7, 900);
    EXPECT_EQ(a.getMinDifference(b, a.getSizeAsRectangle()), TRectangle::fromValues(5, 7, 1, 1));
    // An orientation alone is a difference.
    b.setTile(10, 2, cell(a, 10, 2).tileIndex, mirrorXY);
    // Column 10 was filled with mirrorY, so mirrorXY differs from it. The result is the box around
    // both differences: columns 5 to 10 and rows 2 to 7, hence 6 x 6.
    EXPECT_EQ(a.getMinDifference(b, a.getSizeAsRectangle()), TRectangle::fromValues(5, 2, 6, 6));
    // The area covers rows 4 to 11 and so leaves out the difference in row 2; only cell (5, 7)
    // remains.
    EXPECT_EQ(a.getMinDifference(b, TRectangle::fromValues(4, 4, 8, 8)), TRectangle::fromValues(5, 7, 1, 1));
    EXPECT_TRUE(a.getMinDifference(b, TRectangle::fromValues(0, 8, 16, 8)).isEmpty());
    // An area reaching past the maps is read only inside them.
    EXPECT_EQ(a.getMinDifference(b, TRectangle::fromValues(-4, -4, 40, 40)), TRectangle::fromValues(5, 2, 6, 6));

    TTileMap other;
    ASSERT_TRUE(other.resize(16, 15));
    // Maps of different size also give an empty rectangle, so an empty result alone does not mean
    // that two maps are equal.
    EXPECT_TRUE(a.getMinDifference(other, a.getSizeAsRectangle()).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// TTileMapLayer

void markMap(TTileMap &map, uint16_t index) { map.fill(map.getSizeAsRectangle(), index); }

uint16_t mark(const TTileMap *map) { return map != nullptr ? map->getTile(0, 0)->tileIndex : 0xFFFF; }

TEST(TileMapLayerTest, EntriesAndBounds)
{
    // A new layer already counts one entry, the null entry 0. A count of 4 therefore means three
    // frames.
    TTileMapLayer layer(4, 3, false);
    EXPECT_EQ(layer.getCount(), 1);
    EXPECT_EQ(layer.getMap(0), nullptr);
    ASSERT_TRUE(layer.setMapCount(4));
    for (int32_t i = 1; i < 4; ++i) {
        ASSERT_NE(layer.getMap(i), nullptr);
        EXPECT_EQ(layer.getMap(i)->width(), 4);
        EXPECT_EQ(layer.getMap(i)->height(), 3);
    }
    EXPECT_NE(layer.getMap(1), layer.getMap(2));
    // Reading outside the entries throws, while deleting outside them, or deleting entry 0, is
    // ignored below.
    EXPECT_THROW(layer.getMap(4), std::out_of_range);
    EXPECT_THROW(layer.getMap(-1), std::out_of_range);

    markMap(*layer.getMap(2), 2);
    layer.deleteMap(0);
    layer.deleteMap(4);
    layer.deleteMap(-1);
    EXPECT_EQ(layer.getCount(), 4);
    // The later entries move down by one, so the map marked 2 is now found at entry 1.
    layer.deleteMap(1);
    EXPECT_EQ(layer.getCount(), 3);
    EXPECT_EQ(mark(layer.getMap(1)), 2);
    EXPECT_EQ(layer.getMap(0), nullptr);

    ASSERT_TRUE(layer.setMapCount(2));
    EXPECT_EQ(layer.getCount(), 2);
    layer.clear();
    EXPECT_EQ(layer.getCount(), 1);
    EXPECT_EQ(layer.getMap(0), nullptr);
}

TEST(TileMapLayerTest, SingleMapModeSharesOneMap)
{
    // The third argument selects the mode in which all frames point to the same map.
    TTileMapLayer layer(4, 4, true);
    ASSERT_TRUE(layer.setMapCount(4));
    EXPECT_TRUE(layer.singleMapInstance());
    EXPECT_EQ(layer.getMap(1), layer.getMap(3));

    markMap(*layer.getMap(1), 1);
    // Every frame gets its own map with the shared cells, so nothing visible changes until one of
    // them is edited.
    ASSERT_TRUE(layer.turnIntoMultipleMaps());
    EXPECT_FALSE(layer.singleMapInstance());
    EXPECT_NE(layer.getMap(1), layer.getMap(2));
    EXPECT_NE(layer.getMap(2), layer.getMap(3));
    for (int32_t i = 1; i < 4; ++i)
        EXPECT_EQ(mark(layer.getMap(i)), 1);

    markMap(*layer.getMap(3), 3);
    // The cells of the named entry win and those of the other frames are given up: all three
    // entries show mark 3 afterwards.
    layer.turnIntoSingleMap(3);
    EXPECT_TRUE(layer.singleMapInstance());
    for (int32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(layer.getMap(i), layer.getMap(1));
        EXPECT_EQ(mark(layer.getMap(i)), 3);
    }

    // Deleting entries of a single-map layer leaves the shared map to the others.
    layer.deleteMap(1);
    ASSERT_EQ(layer.getCount(), 3);
    EXPECT_EQ(mark(layer.getMap(1)), 3);
    ASSERT_TRUE(layer.setMapCount(5));
    EXPECT_EQ(layer.getMap(4), layer.getMap(1));

    // A layer that lost all its maps gets a new shared one.
    ASSERT_TRUE(layer.setMapCount(1));
    ASSERT_TRUE(layer.setMapCount(3));
    EXPECT_EQ(layer.getMap(1), layer.getMap(2));
    EXPECT_EQ(mark(layer.getMap(1)), 0);
}

TEST(TileMapLayerTest, TurnIntoSingleMapWithAnIndexOutsideChangesNothing)
{
    TTileMapLayer layer(2, 2, false);
    ASSERT_TRUE(layer.setMapCount(3));
    markMap(*layer.getMap(2), 2);
    // With three entries, index 5 is refused before any map is released; otherwise the layer would
    // be left half converted.
    EXPECT_THROW(layer.turnIntoSingleMap(5), std::out_of_range);
    EXPECT_FALSE(layer.singleMapInstance());
    EXPECT_NE(layer.getMap(1), layer.getMap(2));
    EXPECT_EQ(mark(layer.getMap(2)), 2);
}

TEST(TileMapLayerTest, InsertMap)
{
    struct Case {
        const char *name;
        bool single;
        int32_t before;
        bool copyPrevious;
        std::vector<uint16_t> marks; // entries 1 .. count-1 afterwards
    };
    // With copying, a new map takes its cells from the entry in front of it: marks 1, 2, 3 with a
    // copy before entry 2 become 1, 1, 2, 3. Before entry 1 there is only the null entry, so the
    // new map stays blank. Position 4 equals the count and appends, and so does any larger
    // position such as 9.
    const Case cases[] = {
        {"copy of frame 1 at frame 2", false, 2, true, {1, 1, 2, 3}},
        {"blank before frame 2", false, 2, false, {1, 0, 2, 3}},
        {"before frame 1 never copies", false, 1, true, {0, 1, 2, 3}},
        {"appended copy of the last", false, 4, true, {1, 2, 3, 3}},
        {"past the end appends", false, 9, false, {1, 2, 3, 0}},
        {"single map is shared again", true, 2, true, {1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        TTileMapLayer layer(3, 3, c.single);
        ASSERT_TRUE(layer.setMapCount(4));
        if (!c.single)
            for (int32_t i = 1; i < 4; ++i)
                markMap(*layer.getMap(i), uint16_t(i));
        else
            markMap(*layer.getMap(1), 1);
        ASSERT_TRUE(layer.insertMap(c.before, c.copyPrevious)) << c.name;
        ASSERT_EQ(layer.getCount(), 5) << c.name;
        EXPECT_EQ(layer.getMap(0), nullptr) << c.name;
        for (int32_t i = 1; i < 5; ++i) {
            EXPECT_EQ(mark(layer.getMap(i)), c.marks[size_t(i) - 1]) << c.name << " entry " << i;
            EXPECT_EQ(layer.getMap(i)->width(), 3) << c.name;
        }
        // Equal marks are not enough, so pointers are compared too: without sharing, a copied
        // frame must be a separate map, or drawing in one would change the other.
        for (int32_t i = 2; i < 5; ++i) {
            if (c.single)
                EXPECT_EQ(layer.getMap(i), layer.getMap(1)) << c.name;
            else
                for (int32_t j = 1; j < i; ++j)
                    EXPECT_NE(layer.getMap(i), layer.getMap(j)) << c.name << " entries " << j << ", " << i;
        }
    }

    // Appending at the count works only if a frame exists. Here position 1 equals the count as
    // well, yet the call throws and adds nothing.
    TTileMapLayer noFrames(3, 3, false);
    EXPECT_THROW(noFrames.insertMap(1, false), std::out_of_range);
    EXPECT_EQ(noFrames.getCount(), 1);
    TTileMapLayer layer(3, 3, false);
    ASSERT_TRUE(layer.setMapCount(2));
    EXPECT_THROW(layer.insertMap(0, false), std::out_of_range) << "entry 0 stays the empty entry";
    EXPECT_THROW(layer.insertMap(-3, false), std::out_of_range);
    EXPECT_EQ(layer.getCount(), 2);
}

TEST(TileMapLayerTest, SetMapSizeResizesEveryMapOnce)
{
    for (const bool single : {false, true}) {
        TTileMapLayer layer(4, 4, single);
        ASSERT_TRUE(layer.setMapCount(3));
        markMap(*layer.getMap(1), 7);
        markMap(*layer.getMap(2), 7);
        ASSERT_TRUE(layer.setMapSize(4, 4));
        EXPECT_EQ(mark(layer.getMap(1)), 7) << "the same size keeps the cells";
        // Despite the area's offset no cells are carried over: old cell (2, 1) was marked 7, but
        // the new top-left cell reads 0. What is taken from the area is its size of 6 x 2.
        ASSERT_TRUE(layer.cropMaps(TRectangle::fromValues(2, 1, 6, 2)));
        EXPECT_EQ(layer.mapWidth(), 6);
        EXPECT_EQ(layer.mapHeight(), 2);
        for (int32_t i = 1; i < 3; ++i) {
            EXPECT_EQ(layer.getMap(i)->width(), 6) << single;
            EXPECT_EQ(layer.getMap(i)->height(), 2) << single;
            EXPECT_EQ(mark(layer.getMap(i)), 0) << single;
        }
        ASSERT_TRUE(layer.setMapCount(4));
        EXPECT_EQ(layer.getMap(3)->width(), 6) << "new maps take the layer's size";
        // A negative size is reported by the return value, not by an exception.
        EXPECT_FALSE(layer.setMapSize(-1, 2));
    }
}

TEST(TileMapLayerTest, AssignTakesModeAndCells)
{
    TTileMapLayer multi(2, 2, false);
    ASSERT_TRUE(multi.setMapCount(4));
    for (int32_t i = 1; i < 4; ++i)
        markMap(*multi.getMap(i), uint16_t(10 + i));

    TTileMapLayer single(2, 2, true);
    ASSERT_TRUE(single.setMapCount(3));
    // The target takes over the mode of the source and copies as many frames as it has entries for
    // itself, here 1 and 2 of the source's three.
    single.assign(multi);
    EXPECT_FALSE(single.singleMapInstance());
    EXPECT_EQ(single.getCount(), 3) << "the entry count stays";
    EXPECT_EQ(mark(single.getMap(1)), 11);
    EXPECT_EQ(mark(single.getMap(2)), 12);
    EXPECT_NE(single.getMap(1), multi.getMap(1));

    TTileMapLayer shared(2, 2, true);
    ASSERT_TRUE(shared.setMapCount(2));
    markMap(*shared.getMap(1), 5);
    // A source with a shared map may have fewer entries than the target, since its one map serves
    // all of them: two entries fill a layer of four.
    multi.assign(shared);
    EXPECT_TRUE(multi.singleMapInstance());
    EXPECT_EQ(multi.getCount(), 4);
    EXPECT_EQ(multi.getMap(3), multi.getMap(1));
    EXPECT_EQ(mark(multi.getMap(3)), 5);

    // A source with fewer frames is refused before anything changes.
    TTileMapLayer longer(2, 2, true);
    ASSERT_TRUE(longer.setMapCount(5));
    markMap(*longer.getMap(1), 4);
    TTileMapLayer shorter(2, 2, false);
    ASSERT_TRUE(shorter.setMapCount(3));
    // The source has separate maps for two frames only, and the target needs four.
    EXPECT_THROW(longer.assign(shorter), std::out_of_range);
    EXPECT_TRUE(longer.singleMapInstance());
    EXPECT_EQ(mark(longer.getMap(4)), 4);
}

TEST(TileMapLayerTest, UsageCountsTheSharedMapOnce)
{
    for (const bool single : {false, true}) {
        TTileMapLayer layer(2, 1, single);
        ASSERT_TRUE(layer.setMapCount(4));
        layer.getMap(1)->setTile(0, 0, 3);
        // In single-map mode this is the same map as entry 1, so both tiles end up side by side in
        // one 2 x 1 map.
        layer.getMap(3)->setTile(1, 0, 4, mirrorX);
        std::vector<int32_t> counters(8, 0);
        // Separate maps have 3 * 2 = 6 cells, two of them set, which leaves 4 for index 0. The
        // shared map has just two cells, both set, so counting it once per frame would give 3 for
        // each tile and not 1.
        layer.updateTileUsage(counters);
        if (single) {
            EXPECT_EQ(counters[3], 1);
            EXPECT_EQ(counters[4], 1);
            EXPECT_EQ(counters[0], 0);
        } else {
            EXPECT_EQ(counters[3], 1);
            EXPECT_EQ(counters[4], 1);
            EXPECT_EQ(counters[0], 4);
        }
        EXPECT_TRUE(layer.isTileUsed(4));
        EXPECT_FALSE(layer.isTileUsed(5));
    }
}

TEST(TileMapLayerTest, MoveMapsAndBack)
{
    TTileMapLayer layer(2, 2, false);
    ASSERT_TRUE(layer.setMapCount(5));
    for (int32_t i = 1; i < 5; ++i)
        markMap(*layer.getMap(i), uint16_t(i));
    // Movements apply one after another, each to the order left by the one before. From 1, 2, 3,
    // 4, moving 1 to 4 gives 2, 3, 4, 1, and moving position 3 to 2 then gives 2, 4, 3, 1.
    TItemMovement movement;
    movement.addMovement(1, 4);
    movement.addMovement(3, 2);
    layer.moveMaps(movement, false);
    const std::vector<uint16_t> moved = {2, 4, 3, 1};
    for (int32_t i = 1; i < 5; ++i)
        EXPECT_EQ(mark(layer.getMap(i)), moved[size_t(i) - 1]) << i;
    // Going back takes the movements in reverse order and direction: 2 to 3 first, then 4 to 1.
    layer.moveMaps(movement, true);
    for (int32_t i = 1; i < 5; ++i)
        EXPECT_EQ(mark(layer.getMap(i)), i);
    EXPECT_EQ(layer.getMap(0), nullptr);
}

TEST(TileMapLayerTest, LayersByIdOwnTheirLayers)
{
    TTileMapLayers layers;
    EXPECT_TRUE(layers.isEmpty());
    layers.putValue("a", std::make_unique<TTileMapLayer>(2, 2, false));
    // A second layer under the same id replaces the first. Their different modes show which of the
    // two is found, and an unknown id gives null.
    layers.putValue("a", std::make_unique<TTileMapLayer>(3, 3, true));
    ASSERT_NE(layers.getValue("a"), nullptr);
    EXPECT_TRUE(layers.getValue("a")->singleMapInstance());
    EXPECT_EQ(layers.getValue("b"), nullptr);
    EXPECT_FALSE(layers.isEmpty());
}

} // namespace
