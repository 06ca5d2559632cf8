/*
 * Checks the orders in which the sorters arrange the selected entries of a colour table. A test
 * loads a table, gives the sorter a selection, and compares the map that sort returns with one
 * written out by hand. In such a map the index is the slot to fill, the value is the old index
 * whose colour goes there, and -1 marks a slot that takes no part. Sorting only answers the map;
 * the table changes when the map is handed to applySwapMap. The selection has to be applied before
 * sort is called.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "image/BitmapStatistics.h"
#include "image/ColorProcessing.h"
#include "image/ColorSorter.h"
#include "image/ColorTable.h"
#include "image/Frame.h"

namespace {

TRGBTableEntry rgb(int r, int g, int b)
{
    return TRGBTableEntry{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 0};
}

TBoolArray8 selectionOf(std::initializer_list<int> indices)
{
    TBoolArray8 selection{};
    for (int i : indices)
        selection[static_cast<size_t>(i)] = true;
    return selection;
}

// The swap map that puts the old colours of `order` into the ascending `selected` slots.
TIntArray8 mapOf(std::initializer_list<std::pair<int, int>> moves)
{
    // Slots that are not listed must hold -1, since the tests compare whole maps and not just the
    // selected slots.
    TIntArray8 map;
    map.fill(-1);
    for (const auto &[slot, from] : moves)
        map[static_cast<size_t>(slot)] = from;
    return map;
}

// The test framework builds a new fixture for each test, so FTable starts fresh. The Lab cache is
// set up before the test body and released after it, around the colour distances that the body
// asks for.
class ColorSorterTest : public ::testing::Test {
protected:
    void SetUp() override { initializeCieLabCache(); }
    void TearDown() override { finalizeCieLabCache(); }

    void load(std::initializer_list<std::pair<int, TRGBTableEntry>> entries)
    {
        // Indices that are not listed stay black with padder 0. The array ends with this call, so
        // the tests rely on setPalette copying it.
        TRGBTable8 table{};
        for (const auto &[index, entry] : entries)
            table[static_cast<size_t>(index)] = entry;
        FTable.setPalette(&table);
    }

    TColorTable FTable;
};

TEST_F(ColorSorterTest, SelectionOfNoneOrOneMeansAll)
{
    TColorSorterByBrightness sorter;
    for (bool flag : sorter.selection())
        ASSERT_TRUE(flag); // everything at first

    // Two entries are the smallest selection taken literally, because there is nothing to reorder
    // in fewer.
    sorter.applySelection(selectionOf({3, 4}));
    EXPECT_TRUE(sorter.selection()[3]);
    EXPECT_FALSE(sorter.selection()[5]);

    struct TCase {
        const char *name;
        TBoolArray8 selection;
    } cases[] = {{"none", TBoolArray8{}}, {"one", selectionOf({7})}};
    for (const TCase &c : cases) {
        // The same sorter is used again, so the first case also shows that the earlier choice of 3
        // and 4 is replaced.
        sorter.applySelection(c.selection);
        for (bool flag : sorter.selection())
            ASSERT_TRUE(flag) << c.name;
    }
}

TEST_F(ColorSorterTest, SingleSelectionSortsAllEntries)
{
    FTable.fillWithGrayRamp();
    TColorSorterByBrightness sorter;
    sorter.applySelection(selectionOf({5}));
    // Selecting just entry 5 counts as selecting everything, so slot 0 takes the old 255 and slot
    // 255 the old 0.
    const TIntArray8 map = sorter.sort(FTable);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(map[static_cast<size_t>(i)], 255 - i) << i;
}

TEST_F(ColorSorterTest, ByColorBlackAndWhiteGivesWhiteFirst)
{
    load({{0, rgb(0, 0, 0)}, {1, rgb(255, 255, 255)}});
    TColorSorterByColor sorter;
    sorter.applySelection(selectionOf({0, 1}));
    // The chain starts from white and not from the first selected entry, so entry 1 is picked
    // before entry 0.
    const TIntArray8 map = sorter.sort(FTable);
    EXPECT_EQ(map, mapOf({{0, 1}, {1, 0}}));
    FTable.applySwapMap(map);
    EXPECT_EQ(FTable.getColorRGB(0), 0xFFFFFF);
    EXPECT_EQ(FTable.getColorRGB(1), 0x000000);
}

TEST_F(ColorSorterTest, ByColorRestartsFromWhiteAfterBlack)
{
    // Distances (CIEDE2000): from white, grey 60 is 63.3 and blue 64.2 away; from grey, black
    // (16.3) is nearer than navy (29.9) or blue (33.8). After black the chain starts again from
    // white, where blue (64.2) beats navy (85.5); from black, navy (29.7) would have won.
    load({{10, rgb(0, 0, 0)}, {11, rgb(60, 60, 60)}, {12, rgb(0, 0, 255)}, {13, rgb(0, 0, 128)}});
    TColorSorterByColor sorter;
    sorter.applySelection(selectionOf({10, 11, 12, 13}));
    // The chain visits 11, 10, 12, 13, and these fill the slots 10 to 13 in ascending order.
    EXPECT_EQ(sorter.sort(FTable), mapOf({{10, 11}, {11, 10}, {12, 12}, {13, 13}}));
}

TEST_F(ColorSorterTest, ByBrightnessPutsTheBrightestFirst)
{
    load({{1, rgb(0, 0, 255)}, {2, rgb(255, 255, 255)}, {3, rgb(255, 0, 0)}}); // 18, 255, 54
    TColorSorterByBrightness sorter;
    sorter.applySelection(selectionOf({1, 2, 3}));
    EXPECT_EQ(sorter.sort(FTable), mapOf({{1, 2}, {2, 3}, {3, 1}}));
}

// HSL values: 0 (120, 100, 50), 1 (0, 100, 50), 2 (3, 50, 50), 3 (2, 100, 30), 4 (200, 20, 50).
class HslSorterTest : public ColorSorterTest {
protected:
    void SetUp() override
    {
        // This override replaces the base version, so the base must be called here or the Lab
        // cache would not be set up.
        ColorSorterTest::SetUp();
        load({{0, rgb(0, 255, 0)},
              {1, rgb(255, 0, 0)},
              {2, rgb(191, 70, 64)},
              {3, rgb(153, 5, 0)},
              {4, rgb(102, 136, 153)}});
    }
};

TEST_F(HslSorterTest, ByHueTreatsCloseHuesAsEqual)
{
    // Hues 0, 2 and 3 count as equal: saturation 50 first, then lightness 50 before 30;
    // then hue 120 and 200.
    TColorSorterByHue sorter;
    sorter.applySelection(selectionOf({0, 1, 2, 3, 4}));
    // Entry 2 with hue 3 comes before entry 1 with hue 0, which a strict comparison of hues would
    // turn round.
    EXPECT_EQ(sorter.sort(FTable), mapOf({{0, 2}, {1, 1}, {2, 3}, {3, 0}, {4, 4}}));
}

TEST_F(HslSorterTest, BySaturationThenHueThenLightness)
{
    // Saturation 20, 50, then the three at 100 by hue (0 and 2 equal: lightness 50 first), 120.
    TColorSorterBySaturation sorter;
    sorter.applySelection(selectionOf({0, 1, 2, 3, 4}));
    // Entries 1 and 3 have hues 0 and 2; a strict hue order would agree here, so the deciding
    // lightness is not visible from this pair alone.
    EXPECT_EQ(sorter.sort(FTable), mapOf({{0, 4}, {1, 2}, {2, 1}, {3, 3}, {4, 0}}));
}

TEST_F(ColorSorterTest, ByAppearanceFollowsTheFirstOccurrence)
{
    TFrame frame;
    ASSERT_TRUE(frame.resize(3, 2));
    // Read row by row the first occurrences are 5, 7, 9, 3, 4; read by columns they would start 5,
    // 9, 7. The second 5 adds nothing.
    const uint8_t pixels[2][3] = {{5, 7, 5}, {9, 3, 4}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            frame.setPixel(x, y, pixels[y][x]);

    // 4 appears but is not selected; 8 is selected but does not appear.
    TColorSorterByAppearance sorter(&frame);
    sorter.applySelection(selectionOf({3, 5, 7, 8, 9}));
    // The used entries 5, 7, 9, 3 fill the slots 3, 5, 7, 8, and the unused 8 goes last into slot
    // 9.
    EXPECT_EQ(sorter.sort(FTable), mapOf({{3, 5}, {5, 7}, {7, 9}, {8, 3}, {9, 8}}));

    // None of the selected indices used: ascending order, nothing moves.
    TColorSorterByAppearance unused(&frame);
    unused.applySelection(selectionOf({100, 101, 102}));
    EXPECT_EQ(unused.sort(FTable), mapOf({{100, 100}, {101, 101}, {102, 102}}));

    // Without a frame there are no occurrences to follow, so the selection keeps its ascending
    // order.
    TColorSorterByAppearance noFrame(nullptr);
    noFrame.applySelection(selectionOf({1, 2}));
    EXPECT_EQ(noFrame.sort(FTable), mapOf({{1, 1}, {2, 2}}));
}

TEST_F(ColorSorterTest, ByPopularityPutsTheMostUsedFirst)
{
    TBitmapStatistics statistics;
    TIntArray8 counts{};
    counts[3] = 10;
    counts[5] = 50;
    counts[7] = 0;
    counts[9] = 50;
    statistics.setColorCounts(counts);
    TColorSorterByPopularity sorter(&statistics);
    sorter.applySelection(selectionOf({3, 5, 7, 9}));
    // Entries 5 and 9 tie at 50 uses and the lower index goes first; 3 follows with 10 uses and
    // the unused 7 is last.
    EXPECT_EQ(sorter.sort(FTable), mapOf({{3, 5}, {5, 9}, {7, 3}, {9, 7}}));
}

TEST_F(ColorSorterTest, NearestColorAnswersAPositionInTheSelection)
{
    load({{10, rgb(0, 0, 0)}, {20, rgb(255, 0, 0)}, {30, rgb(255, 255, 255)}, {40, rgb(250, 0, 0)}});
    TColorSorterByColor sorter;
    sorter.applySelection(selectionOf({10, 20, 30}));
    // Entry 40 matches exactly but is not selected. The answer 1 is the position of entry 20
    // within 10, 20, 30, not its table index.
    EXPECT_EQ(sorter.getNearestColor(250, 0, 0, FTable), 1);
    EXPECT_EQ(sorter.getNearestColor(250, 250, 250, FTable), 2);
}

} // namespace
