#include <gtest/gtest.h>

#include <cmath>

#include <cstdint>
#include <limits>
#include <vector>

#include <QString>

#include "core/MathUtils.h"

namespace {

struct RoundingCase {
    double value;
    int64_t trunc;  // truncWithTolerance
    int64_t floor;  // floorWithTolerance
    int64_t round;  // roundHalfAwayFromZero
};

// Each row worked out by hand from the rules: trunc adds 1e-13 to non-negative values, floor
// steps down only for negative values whose fraction is more than 0.000001 away from zero,
// rounding sends halves away from zero.
const RoundingCase kRoundingCases[] = {
    {0.0, 0, 0, 0},
    {7.0, 7, 7, 7},
    {-7.0, -7, -7, -7},
    {2.5, 2, 2, 3},
    {-2.5, -2, -3, -3},
    {2.4999, 2, 2, 2},
    {-2.4999, -2, -3, -2},
    {-0.5, 0, -1, -1},
    {0.5, 0, 0, 1},
    {2.99999999999999, 3, 3, 3},   // within 1e-13 below 3 counts as 3
    {-2.99999999999999, -2, -3, -3},
    {2.9999999999999, 3, 3, 3},
    {2.999999, 2, 2, 3},            // too far below 3 for the tolerance
    {-2.0000001, -2, -2, -2},       // fraction within 0.000001: no step down
    {-2.000002, -2, -3, -2},
    {1e-14, 0, 0, 0},
};

TEST(MathUtilsTest, RoundingRules)
{
    for (const RoundingCase &c : kRoundingCases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        EXPECT_EQ(truncWithTolerance(c.value), c.trunc);
        EXPECT_EQ(floorWithTolerance(c.value), c.floor);
        EXPECT_EQ(roundHalfAwayFromZero(c.value), c.round);
    }
}

TEST(MathUtilsTest, RoundToHalf)
{
    const struct {
        double value;
        double expected;
    } cases[] = {
        {2.2, 2.0}, {2.25, 2.5}, {2.5, 2.5}, {2.74, 2.5}, {2.75, 3.0},
        {-2.6, -2.0}, // negative fractions are below 0.25: the whole part stays
        {-2.3, -2.0}, {-0.9, 0.0}, {0.0, 0.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(roundToHalf(c.value), c.expected) << "value " << c.value;
}

TEST(MathUtilsTest, ConversionsOfValuesOutsideTheIntegerRangeAreDefined)
{
    EXPECT_EQ(truncToInt64(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(truncToInt64(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(truncToInt64(-1e300), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(truncToInt64(-3.9), -3);
}

TEST(MathUtilsTest, SameValueTolerance)
{
    EXPECT_TRUE(sameValue(1.0, 1.0000005, 0.000001));
    EXPECT_FALSE(sameValue(1.0, 1.000002, 0.000001));
    // Epsilon 0: relative 1e-12, but never below 1e-12.
    EXPECT_TRUE(sameValue(1e12, 1e12 + 0.5));
    EXPECT_FALSE(sameValue(1e12, 1e12 + 2));
    EXPECT_FALSE(sameValue(1.0, 1.0 + 4e-12));
    EXPECT_TRUE(sameValue(0.0, 5e-13));
    EXPECT_TRUE(isNearZero(-0.000001, 0.000001));
    EXPECT_FALSE(isNearZero(0.0000011, 0.000001));
}

TEST(MathUtilsTest, DivisorsAndMultiples)
{
    const struct {
        int32_t a, b, gcd, searchedGcd, lcm;
    } cases[] = {
        {12, 18, 6, 6, 36},
        {18, 12, 6, 6, 36},
        {4, 6, 2, 2, 12},
        {5, 5, 5, 5, 5},
        {17, 5, 1, 1, 85},
        {7, 0, 7, 1, 7},  // search: smaller value 0 gives 1; multiple: the larger value
        {0, 7, 7, 1, 7},
        {1, 9, 1, 1, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(greatestCommonDivisor(c.a, c.b), c.gcd);
        EXPECT_EQ(searchGreatestCommonDivisor(c.a, c.b), c.searchedGcd);
        EXPECT_EQ(leastCommonMultiple(c.a, c.b), c.lcm);
    }
}

TEST(MathUtilsTest, DivisorEdgeValues)
{
    EXPECT_EQ(greatestCommonDivisor(-12, 18), 6);
    // The remainder of the smallest integer by -1 must not trap.
    EXPECT_EQ(greatestCommonDivisor(std::numeric_limits<int32_t>::min(), -1), -1);
    EXPECT_EQ(searchGreatestCommonDivisor(-3, 6), 1);
    // 65536 * 65537 = 4295032832 does not fit: the search still ends and the result keeps the
    // low 32 bits (65536).
    EXPECT_EQ(leastCommonMultiple(65536, 65537), 65536);
}

TEST(MathUtilsTest, SwapAndOrder)
{
    int32_t a = 5, b = 3;
    swapIntegers(a, b, true);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 5);
    swapIntegers(a, b, true); // already in order: no swap
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 5);
    swapIntegers(a, b, false);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 3);
    orderIntegers(a, b);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 5);
    float f = 1.5f, g = -2.0f;
    swapSingles(f, g);
    EXPECT_EQ(f, -2.0f);
    EXPECT_EQ(g, 1.5f);
}

TEST(MathUtilsTest, TextAndRanges)
{
    EXPECT_EQ(appendIfNotEmpty(QStringLiteral("Layer"), QStringLiteral(", ")), QStringLiteral("Layer, "));
    EXPECT_EQ(appendIfNotEmpty(QString(), QStringLiteral(", ")), QString());
    EXPECT_EQ(createIntegerRange(5, 3), (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(createIntegerRange(-2, 2), (std::vector<int32_t>{-2, -1}));
    EXPECT_TRUE(createIntegerRange(4, 0).empty());
}

} // namespace

namespace {

TEST(MathUtilsRounding, ToInt32HalvesAndSaturation)
{
    struct Case {
        double value;
        int32_t away;
        int32_t even;
    };
    const Case cases[] = {
        {2.5, 3, 2},
        {-2.5, -3, -2},
        {3.5, 4, 4},
        {0.49999, 0, 0},
        {-0.5, -1, 0},
        {1e12, 2147483647, 2147483647},
        {-1e12, -2147483647 - 1, -2147483647 - 1},
        {std::nan(""), 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(roundToInt32(c.value), c.away) << c.value;
        EXPECT_EQ(roundEvenToInt32(c.value), c.even) << c.value;
    }
}

} // namespace
