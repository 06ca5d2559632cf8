/*
 * Feeds small frames, animations and a tile sheet with known pixels to TBitmapStatistics and
 * checks the counts per palette index. Counts build up over calls to update until reset clears
 * them, and null input leaves them alone. Free runs and sorted counts come from
 * detectedUnusedBlocks and sort, which have to follow the counting. Tile libraries go through a
 * provider registered outside the statistics object, so the last test has to take its own provider
 * out again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "image/FrameContainer.h"
#include "image/BitmapStatistics.h"
#include "image/Frame.h"

namespace {

// Fills row by row: with width 3, value 4 goes to column 4 % 3 = 1, row 4 / 3 = 1. The vector must
// hold at least width * height values, as the index is not checked.
std::unique_ptr<TFrame> frameOf(int32_t width, int32_t height, const std::vector<int> &pixels)
{
    auto frame = std::make_unique<TFrame>();
    EXPECT_TRUE(frame->resize(width, height));
    for (int32_t i = 0; i < width * height; ++i)
        frame->setPixel(i % width, i / width, uint8_t(pixels[size_t(i)]));
    return frame;
}

TEST(BitmapStatisticsTest, FreshStatisticsHaveEveryIndexUnused)
{
    TBitmapStatistics statistics;
    EXPECT_EQ(statistics.usedColorCount(), 0);
    EXPECT_EQ(statistics.transparentColor(), -1);
    EXPECT_FALSE(statistics.ignoreTransparentColor());
    EXPECT_FALSE(statistics.upToDate);
    for (int i = 0; i < 256; ++i) {
        EXPECT_TRUE(statistics.unusedColors()[size_t(i)]);
        EXPECT_EQ(statistics.sortedIndices()[size_t(i)], i);
    }
    // Blocks are first index, last index and length. This call builds the list, so it has to come
    // before unusedBlocks.
    statistics.detectedUnusedBlocks();
    EXPECT_EQ(statistics.unusedBlocks(), (TBlockArray{{0, 255, 256}}));
}

TEST(BitmapStatisticsTest, UnusedRunsLongestFirst)
{
    struct Case {
        std::vector<int> pixels;
        TBlockArray expected;
    };
    // Longer runs come first, and of the two runs of 9 in the second case the higher one leads: 11
    // to 19 before 1 to 9. In the third, 8 to 255 makes 255 - 8 + 1 = 248.
    const Case cases[] = {
        {{0, 255, 0, 255}, {{1, 254, 254}}},
        {{0, 10, 20, 10}, {{21, 255, 235}, {11, 19, 9}, {1, 9, 9}}},
        {{5, 7, 6, 7}, {{8, 255, 248}, {0, 4, 5}}},
    };
    for (const Case &c : cases) {
        TBitmapStatistics statistics;
        statistics.update(frameOf(2, 2, c.pixels).get());
        statistics.detectedUnusedBlocks();
        EXPECT_EQ(statistics.unusedBlocks(), c.expected);
    }
}

TEST(BitmapStatisticsTest, CountsAddUpAndTheTransparentIndexCanBeLeftOut)
{
    const auto frame = frameOf(3, 2, {5, 5, 3, 5, 0, 3});
    TBitmapStatistics statistics;
    statistics.update(frame.get());
    EXPECT_EQ(statistics.colorCounts()[5], 3);
    EXPECT_EQ(statistics.colorCounts()[3], 2);
    EXPECT_EQ(statistics.usedColorCount(), 3);
    statistics.update(frame.get()); // twice: counts double, the used count does not
    EXPECT_EQ(statistics.colorCounts()[5], 6);
    EXPECT_EQ(statistics.colorCounts()[0], 2);
    EXPECT_EQ(statistics.usedColorCount(), 3);
    EXPECT_TRUE(statistics.usedColors()[0]);
    EXPECT_FALSE(statistics.unusedColors()[3]);
    statistics.update(static_cast<const TFrame *>(nullptr));
    EXPECT_EQ(statistics.colorCounts()[5], 6);

    // Passing an index to the constructor turns ignoring on. The three pixels of 5 go uncounted,
    // which leaves 3 and 0 as the used indices.
    TBitmapStatistics ignoring(5);
    EXPECT_TRUE(ignoring.ignoreTransparentColor());
    ignoring.update(frame.get());
    EXPECT_EQ(ignoring.colorCounts()[5], 0);
    EXPECT_EQ(ignoring.colorCounts()[3], 2);
    EXPECT_EQ(ignoring.usedColorCount(), 2);
    EXPECT_TRUE(ignoring.unusedColors()[5]);

    TBitmapStatistics onlyTransparent(7);
    onlyTransparent.update(frameOf(2, 1, {7, 7}).get());
    EXPECT_EQ(onlyTransparent.usedColorCount(), 0);
    EXPECT_EQ(onlyTransparent.colorCounts()[7], 0);

    statistics.upToDate = true;
    statistics.reset();
    EXPECT_EQ(statistics.colorCounts()[5], 0);
    EXPECT_EQ(statistics.usedColorCount(), 0);
    EXPECT_TRUE(statistics.unusedColors()[5]);
    EXPECT_FALSE(statistics.upToDate);
}

TEST(BitmapStatisticsTest, ContainerCountsEveryFrameNumber)
{
    TFrameContainer animation(false);
    // 2 x 1 pixels in 3 frames, numbered from 1. Index 1 fills two frames, so its count is 2 * 2 =
    // 4.
    ASSERT_TRUE(animation.setDimensions(2, 1, 3));
    animation.getFrame(1)->fill(1);
    animation.getFrame(2)->fill(2);
    animation.getFrame(3)->fill(1);
    TBitmapStatistics statistics;
    statistics.update(&animation);
    EXPECT_EQ(statistics.colorCounts()[1], 4);
    EXPECT_EQ(statistics.colorCounts()[2], 2);
    EXPECT_EQ(statistics.usedColorCount(), 2);

    // One shared picture shown for three frame numbers counts three times.
    TFrameContainer single(true);
    ASSERT_TRUE(single.setDimensions(2, 1, 3));
    single.fillFrames(9);
    TBitmapStatistics shared;
    shared.update(&single);
    EXPECT_EQ(shared.colorCounts()[9], 6);

    shared.update(static_cast<const TFrameContainer *>(nullptr));
    EXPECT_EQ(shared.colorCounts()[9], 6);
}

TEST(BitmapStatisticsTest, SortOrdersCountsAndKeepsTheirIndices)
{
    TBitmapStatistics statistics;
    TIntArray8 counts{};
    counts[0] = 5;
    counts[1] = 9;
    counts[2] = 9;
    counts[200] = 1;
    statistics.setColorCounts(counts);
    // Sorting moves the counts, so a position in colorCounts is then a rank and sortedIndices
    // gives the palette index behind it. The equal counts of 9 keep index 1 before 2.
    statistics.sort();
    EXPECT_EQ(statistics.colorCounts()[0], 9);
    EXPECT_EQ(statistics.colorCounts()[1], 9);
    EXPECT_EQ(statistics.colorCounts()[2], 5);
    EXPECT_EQ(statistics.colorCounts()[3], 1);
    EXPECT_EQ(statistics.colorCounts()[4], 0);
    EXPECT_EQ(statistics.sortedIndices()[0], 1);
    EXPECT_EQ(statistics.sortedIndices()[1], 2);
    EXPECT_EQ(statistics.sortedIndices()[2], 0);
    EXPECT_EQ(statistics.sortedIndices()[3], 200);
}

TEST(BitmapStatisticsTest, SwapMapMovesTheCounts)
{
    TBitmapStatistics statistics;
    statistics.update(frameOf(3, 1, {0, 0, 4}).get());
    TIntArray8 swapMap;
    // -1 leaves an index as it is. Otherwise entry i names the index whose old count i receives,
    // so an exchange needs an entry in both directions.
    swapMap.fill(-1);
    swapMap[0] = 4; // index 0 now holds the old colour of 4
    swapMap[4] = 0;
    swapMap[9] = 9;
    swapMap[10] = 300; // not an index: ignored
    // Reads must come from the counts before the swap, where 0 has 2 and 4 has 1. Changing them in
    // place would give 0 the 1 and then copy that same 1 back to 4.
    statistics.applySwap(swapMap);
    EXPECT_EQ(statistics.colorCounts()[0], 1);
    EXPECT_EQ(statistics.colorCounts()[4], 2);
    EXPECT_TRUE(statistics.usedColors()[4]);
    EXPECT_EQ(statistics.colorCounts()[10], 0);
    EXPECT_EQ(statistics.usedColorCount(), 2);

    swapMap.fill(-1);
    swapMap[7] = 0; // a used count moves to an unused index, 0 becomes unused
    swapMap[0] = 7;
    statistics.applySwap(swapMap);
    EXPECT_TRUE(statistics.usedColors()[7]);
    EXPECT_TRUE(statistics.unusedColors()[0]);
    EXPECT_EQ(statistics.usedColorCount(), 2); // not recounted by a swap
}

// Lays any library out as the sheet it was given; hands out no project library.
class SheetProvider : public ITileSheetProvider {
public:
    // Makes a new frame per call, or returns null to play a sheet that could not be made. A sheet
    // that is set needs 3 values.
    std::unique_ptr<TFrame> createTileColorSheet(ITileLibrary &) override
    {
        ++calls;
        return sheet ? frameOf(3, 1, *sheet) : nullptr;
    }
    ITileLibrary *getProjectTileLibrary(const TProject &) override { return nullptr; }

    const std::vector<int> *sheet = nullptr;
    int calls = 0;
};

TEST(BitmapStatisticsTest, TileLibraryIsCountedThroughTheRegisteredSheet)
{
    int token = 0; // stands for a library: only handed on to the provider
    ITileLibrary *library = reinterpret_cast<ITileLibrary *>(&token);
    ASSERT_EQ(tileSheetProvider(), nullptr);

    // No tile maps yet: nothing counted, and the earlier counts stay.
    TBitmapStatistics statistics(4);
    statistics.update(frameOf(1, 1, {9}).get());
    statistics.update(library);
    EXPECT_EQ(statistics.usedColorCount(), 1);

    const std::vector<int> sheetPixels{4, 6, 6};
    SheetProvider provider;
    provider.sheet = &sheetPixels;
    EXPECT_EQ(setTileSheetProvider(&provider), nullptr);
    statistics.update(library);
    EXPECT_EQ(provider.calls, 1);
    EXPECT_EQ(statistics.colorCounts()[6], 2);
    EXPECT_EQ(statistics.colorCounts()[4], 0); // the ignored index stays ignored in a sheet
    EXPECT_EQ(statistics.usedColorCount(), 2);

    // A null library is turned away before the provider is asked, so calls stays at 1.
    statistics.update(static_cast<ITileLibrary *>(nullptr));
    EXPECT_EQ(provider.calls, 1);
    provider.sheet = nullptr; // the sheet could not be made
    statistics.update(library);
    EXPECT_EQ(statistics.colorCounts()[6], 2);

    // The provider lives on the stack, so it must be unregistered before the test returns. The
    // checks since its registration are EXPECTs, so a failed one still gets here.
    EXPECT_EQ(setTileSheetProvider(nullptr), &provider);
}

} // namespace
