#include <gtest/gtest.h>

#include <vector>

#include "core/BooleanMap.h"
#include "core/BooleanMapOperations.h"

namespace {

int32_t countSet(const TBooleanMap &map)
{
    int32_t n = 0;
    for (int32_t y = 0; y < map.height(); ++y)
        for (int32_t x = 0; x < map.width(); ++x)
            n += map.getValue(x, y) ? 1 : 0;
    return n;
}

struct TBorderCase {
    const char *name;
    int32_t mapWidth, mapHeight;
    std::vector<TRectangle> selected;
    TSelectionBorderModifcationMode mode;
    int32_t size;
    TShapeType shape;
    int32_t expectedCount;
    TRectangle expectedBounds;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TBorderCase &c, std::ostream *out)
{
    *out << c.name;
}

class BooleanMapBorderOperation : public testing::TestWithParam<TBorderCase> {};

TEST_P(BooleanMapBorderOperation, GivesTheExpectedPixels)
{
    const TBorderCase &c = GetParam();
    TBooleanMap map;
    ASSERT_TRUE(map.resize(c.mapWidth, c.mapHeight, false));
    for (const TRectangle &r : c.selected)
        map.fill(r, true);

    auto operation = createSelectionBorderOperation(c.mode, c.size, c.shape);
    ASSERT_TRUE(TBooleanMapOperations().process(map, operation.get()));

    EXPECT_EQ(map.width(), c.mapWidth);
    EXPECT_EQ(map.height(), c.mapHeight);
    EXPECT_EQ(countSet(map), c.expectedCount);
    EXPECT_EQ(map.getMinArea(), c.expectedBounds);
}

const TRectangle square10 = TRectangle::fromValues(10, 10, 10, 10);
const TRectangle none = TRectangle::emptyRectangle();

INSTANTIATE_TEST_SUITE_P(
    Shapes, BooleanMapBorderOperation,
    testing::Values(
        // A single pixel: size 1 follows the direct neighbours only (a plus), size 2 reaches the corners.
        TBorderCase{"dotGrow1Square", 21, 21, {TRectangle::fromValues(10, 10, 1, 1)}, sbmmGrow, 1, stSquare, 5,
                    TRectangle::fromValues(9, 9, 3, 3)},
        TBorderCase{"dotGrow1Round", 21, 21, {TRectangle::fromValues(10, 10, 1, 1)}, sbmmGrow, 1, stCircle, 5,
                    TRectangle::fromValues(9, 9, 3, 3)},
        TBorderCase{"dotGrow2Square", 21, 21, {TRectangle::fromValues(10, 10, 1, 1)}, sbmmGrow, 2, stSquare, 25,
                    TRectangle::fromValues(8, 8, 5, 5)},
        // The square grown by 2: square corners with the square stamp, rounded ones with the round stamp.
        TBorderCase{"squareGrow2Square", 30, 30, {square10}, sbmmGrow, 2, stSquare, 196,
                    TRectangle::fromValues(8, 8, 14, 14)},
        TBorderCase{"squareGrow2Round", 30, 30, {square10}, sbmmGrow, 2, stCircle, 192,
                    TRectangle::fromValues(8, 8, 14, 14)},
        TBorderCase{"squareShrink1", 30, 30, {square10}, sbmmShrink, 1, stSquare, 64,
                    TRectangle::fromValues(11, 11, 8, 8)},
        TBorderCase{"squareShrink2", 30, 30, {square10}, sbmmShrink, 2, stSquare, 36,
                    TRectangle::fromValues(12, 12, 6, 6)},
        TBorderCase{"squareShrink5Vanishes", 30, 30, {square10}, sbmmShrink, 5, stSquare, 0, none},
        // Bands: the one-pixel ring inside, the ring outside without its corners.
        TBorderCase{"squareInside1", 30, 30, {square10}, sbmmInsideBorder, 1, stSquare, 36, square10},
        TBorderCase{"squareOutside1", 30, 30, {square10}, sbmmOutsideBorder, 1, stSquare, 40,
                    TRectangle::fromValues(9, 9, 12, 12)},
        TBorderCase{"squareInside2", 30, 30, {square10}, sbmmInsideBorder, 2, stSquare, 64, square10},
        TBorderCase{"squareOutside2", 30, 30, {square10}, sbmmOutsideBorder, 2, stSquare, 96,
                    TRectangle::fromValues(8, 8, 14, 14)},
        // Two shapes far apart are both treated; a shape touching the border grows inside the map only.
        TBorderCase{"twoDotsGrow1", 40, 10, {TRectangle::fromValues(2, 2, 1, 1), TRectangle::fromValues(30, 5, 1, 1)},
                    sbmmGrow, 1, stSquare, 10, TRectangle::fromValues(1, 1, 31, 6)},
        TBorderCase{"cornerGrow1", 10, 10, {TRectangle::fromValues(0, 0, 3, 3)}, sbmmGrow, 1, stSquare, 15,
                    TRectangle::fromValues(0, 0, 4, 4)},
        TBorderCase{"cornerGrow2", 10, 10, {TRectangle::fromValues(0, 0, 1, 1)}, sbmmGrow, 2, stSquare, 9,
                    TRectangle::fromValues(0, 0, 3, 3)},
        TBorderCase{"fullMapShrink1", 6, 4, {TRectangle::fromValues(0, 0, 6, 4)}, sbmmShrink, 1, stSquare, 8,
                    TRectangle::fromValues(1, 1, 4, 2)},
        // Sizes outside 1..256 are brought to the nearest limit: 0 acts as 1 (a stamp of side -1
        // stamped nothing), a huge size covers the map without running off it.
        TBorderCase{"sizeZeroActsAsOne", 21, 21, {TRectangle::fromValues(10, 10, 1, 1)}, sbmmGrow, 0, stSquare, 5,
                    TRectangle::fromValues(9, 9, 3, 3)},
        TBorderCase{"sizeNegativeActsAsOne", 30, 30, {square10}, sbmmShrink, -4, stSquare, 64,
                    TRectangle::fromValues(11, 11, 8, 8)},
        TBorderCase{"sizeHugeFillsMap", 21, 21, {TRectangle::fromValues(10, 10, 1, 1)}, sbmmGrow, 100000, stSquare,
                    441, TRectangle::fromValues(21, 21)},
        TBorderCase{"emptyStaysEmpty", 10, 10, {}, sbmmGrow, 3, stSquare, 0, none},
        TBorderCase{"emptyShrinkStaysEmpty", 10, 10, {}, sbmmShrink, 3, stCircle, 0, none}),
    [](const testing::TestParamInfo<TBorderCase> &info) { return std::string(info.param.name); });

TEST(BooleanMapOperations, RoundStampIsTheOvalOfTwiceTheSizeLessOne)
{
    TOperationGrow operation(3, stCircle);
    TBooleanMap map;
    map.resize(9, 9, false);
    map.setValue(4, 4);
    ASSERT_TRUE(TBooleanMapOperations().process(map, &operation));

    const TBooleanMap &shape = operation.shape();
    ASSERT_EQ(shape.width(), 5);
    ASSERT_EQ(shape.height(), 5);
    // A filled disc: the corners clear, the middle cross full, mirror symmetric.
    const char *expected[] = {".###.", "#####", "#####", "#####", ".###."};
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(shape.getValue(x, y), expected[y][x] == '#') << x << "," << y;
}

TEST(BooleanMapOperations, NoOperationLeavesTheMap)
{
    TBooleanMap map;
    map.resize(8, 8, false);
    map.fill(TRectangle::fromValues(2, 2, 3, 3), true);
    EXPECT_TRUE(TBooleanMapOperations().process(map, nullptr));
    EXPECT_EQ(countSet(map), 9);
}

// The line buffers follow the map's width: a pixel in the last column of the widest map grows
// inside the map only.
TEST(BooleanMapOperations, WidestMapGrowsAtItsRightEdge)
{
    TBooleanMap map;
    ASSERT_TRUE(map.resize(TBooleanMap::maxBooleanMapSize, 3, false));
    map.setValue(TBooleanMap::maxBooleanMapSize - 1, 1);
    TOperationGrow operation(1, stSquare);
    ASSERT_TRUE(TBooleanMapOperations().process(map, &operation));
    EXPECT_EQ(countSet(map), 4);
    EXPECT_EQ(map.getMinArea(), TRectangle::fromValues(TBooleanMap::maxBooleanMapSize - 2, 0, 2, 3));
}

} // namespace
