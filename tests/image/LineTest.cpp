#include <gtest/gtest.h>

#include <vector>

#include "core/GlobalDefinitions.h"
#include "core/Symmetry.h"
#include "image/Line.h"

namespace {

struct Dot {
    int32_t x;
    int32_t y;
    int32_t number;
    bool operator==(const Dot &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Dot &d)
{
    return os << "(" << d.x << ", " << d.y << " #" << d.number << ")";
}

std::vector<Dot> collect(TLine &line, bool pixelPrecise = false)
{
    std::vector<Dot> dots;
    const TLineProcessCallback callback = [&dots](int32_t x, int32_t y, TLine &, int32_t number) {
        dots.push_back({x, y, number});
    };
    if (pixelPrecise)
        line.processPixelPrecise(callback);
    else
        line.process(callback);
    return dots;
}

std::vector<Dot> lineDots(TPoint first, TPoint last, TLineSettings settings)
{
    TLine line(first, last);
    line.setLineSettings(settings);
    return collect(line);
}

TLineSettings settingsWith(TDotMode mode, int32_t n, TLineSnapType snap = stIsometric)
{
    TLineSettings settings;
    settings.dottingSettings.mode = mode;
    settings.dottingSettings.n = n;
    settings.snapType = snap;
    return settings;
}

// Continuous dots along the major axis numbered by step: only the minor coordinates vary.
std::vector<Dot> xMajor(int32_t firstX, int32_t direction, std::vector<int32_t> ys)
{
    std::vector<Dot> dots;
    for (size_t f = 0; f < ys.size(); ++f)
        dots.push_back({firstX + int32_t(f) * direction, ys[f], int32_t(f)});
    return dots;
}

std::vector<Dot> yMajor(int32_t firstY, int32_t direction, std::vector<int32_t> xs)
{
    std::vector<Dot> dots;
    for (size_t f = 0; f < xs.size(); ++f)
        dots.push_back({xs[f], firstY + int32_t(f) * direction, int32_t(f)});
    return dots;
}

} // namespace

// --- continuous dotting -------------------------------------------------------------------------

struct ContinuousCase {
    const char *name;
    TPoint first;
    TPoint last;
    TLineSnapType snap;
    std::vector<Dot> expected;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const ContinuousCase &c, std::ostream *out)
{
    *out << c.name;
}

class LineContinuousTest : public testing::TestWithParam<ContinuousCase> {};

TEST_P(LineContinuousTest, DeliversTheDots)
{
    const ContinuousCase &c = GetParam();
    TLine line(c.first, c.last);
    line.setLineSettings(settingsWith(DContinous, 0, c.snap));
    EXPECT_EQ(collect(line), c.expected);
    EXPECT_EQ(line.getDotCount(), int32_t(c.expected.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineContinuousTest,
    testing::Values(
        // Ties at 0.5 and 1.5 round up for the positive slope.
        ContinuousCase{"forward", {0, 0}, {8, 2}, stIsometric, xMajor(0, 1, {0, 0, 1, 1, 1, 1, 2, 2, 2})},
        // Drawn backwards the ties round down: the same run lengths 2, 4, 3 from the first dot.
        ContinuousCase{"backward", {8, 2}, {0, 0}, stIsometric, xMajor(8, -1, {2, 2, 1, 1, 1, 1, 0, 0, 0})},
        ContinuousCase{"steepForward", {0, 0}, {2, 8}, stIsometric, yMajor(0, 1, {0, 0, 1, 1, 1, 1, 2, 2, 2})},
        ContinuousCase{"steepBackward", {2, 8}, {0, 0}, stIsometric, yMajor(8, -1, {2, 2, 1, 1, 1, 1, 0, 0, 0})},
        ContinuousCase{"diagonal", {0, 0}, {4, 4}, stIsometric,
                       {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}},
        ContinuousCase{"antiDiagonal", {3, 0}, {0, 3}, stIsometric, {{3, 0, 0}, {2, 1, 1}, {1, 2, 2}, {0, 3, 3}}},
        ContinuousCase{"singleDot", {5, 7}, {5, 7}, stIsometric, {{5, 7, 0}}},
        ContinuousCase{"evenSteps", {0, 0}, {8, 2}, stEvenStep, xMajor(0, 1, {0, 0, 0, 1, 1, 1, 2, 2, 2})},
        ContinuousCase{"evenStepsBackward", {8, 2}, {0, 0}, stEvenStep, xMajor(8, -1, {2, 2, 2, 1, 1, 1, 0, 0, 0})},
        ContinuousCase{"evenStepsSteep", {0, 0}, {1, 5}, stEvenStep, yMajor(0, 1, {0, 0, 0, 1, 1, 1})},
        // 10 is no multiple of 3: even stepping falls back to the rounding of a plain line.
        ContinuousCase{"evenStepsNotAMultiple", {0, 0}, {9, 2}, stEvenStep,
                       xMajor(0, 1, {0, 0, 0, 1, 1, 1, 1, 2, 2, 2})}),
    [](const testing::TestParamInfo<ContinuousCase> &info) { return std::string(info.param.name); });

TEST(LineTest, EvenStepsHoldWholeRunsOnLongLines)
{
    // 98 dots on 2 rows: every run 49 dots long. A product with the reciprocal slope falls a
    // hair below 1 at dot 49 and would leave that dot on the first row.
    const std::vector<Dot> dots = lineDots({0, 0}, {97, 1}, settingsWith(DContinous, 0, stEvenStep));
    ASSERT_EQ(dots.size(), 98u);
    for (const Dot &d : dots)
        EXPECT_EQ(d.y, d.x < 49 ? 0 : 1) << d;
}

// --- other dotting modes ------------------------------------------------------------------------

struct DottingCase {
    const char *name;
    TPoint first;
    TPoint last;
    TDotMode mode;
    int32_t n;
    std::vector<Dot> expected;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const DottingCase &c, std::ostream *out)
{
    *out << c.name;
}

class LineDottingTest : public testing::TestWithParam<DottingCase> {};

TEST_P(LineDottingTest, DeliversTheDots)
{
    const DottingCase &c = GetParam();
    EXPECT_EQ(lineDots(c.first, c.last, settingsWith(c.mode, c.n)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LineDottingTest,
    testing::Values(
        DottingCase{"nthPixel2", {0, 0}, {6, 0}, DNthPixel, 2, {{0, 0, 0}, {2, 0, 2}, {4, 0, 4}, {6, 0, 6}}},
        // The last dot is left out when it is too near the previous one.
        DottingCase{"nthPixel4", {0, 0}, {6, 0}, DNthPixel, 4, {{0, 0, 0}, {4, 0, 4}}},
        // Minor coordinates rounded half away from zero, not by the direction of travel:
        // steps 2 and 6 (y = 0.5, 1.5) go up.
        DottingCase{"nthPixelRounding", {0, 0}, {8, 2}, DNthPixel, 1,
                    xMajor(0, 1, {0, 0, 1, 1, 1, 1, 2, 2, 2})},
        // Backwards the ties still round away from zero (2 - 0.5 = 1.5 gives 2).
        DottingCase{"nthPixelRoundingBackward", {8, 2}, {0, 0}, DNthPixel, 1,
                    xMajor(8, -1, {2, 2, 2, 1, 1, 1, 1, 0, 0})},
        DottingCase{"nthPixelNegative", {0, 0}, {-4, 1}, DNthPixel, 1,
                    {{0, 0, 0}, {-1, 0, 1}, {-2, 1, 2}, {-3, 1, 3}, {-4, 1, 4}}},
        // 2.5 rounds away from zero to 3.
        DottingCase{"nDots3", {0, 0}, {5, 0}, DNDots, 3, {{0, 0, 0}, {3, 0, 1}, {5, 0, 2}}},
        DottingCase{"nDotsBackward", {0, 0}, {-5, 2}, DNDots, 3, {{0, 0, 0}, {-3, 1, 1}, {-5, 2, 2}}},
        DottingCase{"nDotsOne", {3, 4}, {9, 9}, DNDots, 1, {{3, 4, 0}}},
        DottingCase{"nDotsNone", {3, 4}, {9, 9}, DNDots, 0, {}},
        DottingCase{"nDotsNegative", {3, 4}, {9, 9}, DNDots, -2, {}},
        DottingCase{"nDotsOnOnePoint", {2, 2}, {2, 2}, DNDots, 3, {{2, 2, 0}, {2, 2, 1}, {2, 2, 2}}}),
    [](const testing::TestParamInfo<DottingCase> &info) { return std::string(info.param.name); });

TEST(LineTest, PixelPreciseEnumeration)
{
    TLine line({0, 0}, {8, 2});
    EXPECT_EQ(collect(line, true), xMajor(0, 1, {0, 0, 0, 1, 1, 1, 2, 2, 2}));
    TLine diagonal({0, 3}, {3, 0});
    EXPECT_EQ(collect(diagonal, true), (std::vector<Dot>{{0, 3, 0}, {1, 2, 1}, {2, 1, 2}, {3, 0, 3}}));
}

// --- geometry -----------------------------------------------------------------------------------

TEST(LineTest, DerivedValuesFollowTheDots)
{
    TLine line({5, 9}, {2, 3});
    EXPECT_EQ(line.firstDot(), TPoint(5, 9));
    EXPECT_EQ(line.lastDot(), TPoint(2, 3));
    EXPECT_EQ(line.getArea(), TRectangle::fromValues(2, 3, 4, 7));
    EXPECT_EQ(line.getDotCount(), 7);
    EXPECT_TRUE(line.isXinRange(2));
    EXPECT_TRUE(line.isXinRange(5));
    EXPECT_FALSE(line.isXinRange(6));
    EXPECT_FALSE(line.isYinRange(2));
    EXPECT_EQ(line.getLength(), 7); // sqrt(9 + 36) = 6.7

    line.setFirstLastDot({0, 0}, {3, 4});
    EXPECT_EQ(line.getArea(), TRectangle::fromValues(0, 0, 4, 5));
    EXPECT_EQ(line.getLength(), 5);

    const auto copy = line.clone();
    EXPECT_TRUE(copy->equals(line));
    TLine other({0, 0}, {3, 5});
    EXPECT_FALSE(other.equals(line));
}

TEST(LineTest, CloneHasTheSettingsOfANewLine)
{
    TLine line({0, 0}, {6, 0});
    line.setLineSettings(settingsWith(DNDots, 2));
    const auto copy = line.clone();
    EXPECT_EQ(collect(*copy).size(), 7u);
}

TEST(LineTest, CoversAreaTestsTheBoundingBox)
{
    const TLine line({0, 0}, {10, 0});
    EXPECT_TRUE(line.coversArea(TRectangle::fromValues(10, 0, 5, 5)));
    EXPECT_FALSE(line.coversArea(TRectangle::fromValues(11, 0, 5, 5)));
    EXPECT_TRUE(line.coversArea(TRectangle::fromValues(-4, -4, 5, 5)));
    EXPECT_FALSE(line.coversArea(TRectangle::fromValues(-4, -5, 5, 5)));
    EXPECT_FALSE(line.coversArea(TRectangle::fromValues(0, 1, 5, 5)));
}

TEST(LineTest, IsOnLine)
{
    const TLine line({0, 0}, {8, 2});
    EXPECT_TRUE(line.isOnLine({0, 0}));
    EXPECT_TRUE(line.isOnLine({2, 1})); // 2 x 3 / 9 = 0.67 rounds to 1
    EXPECT_FALSE(line.isOnLine({2, 0}));
    EXPECT_FALSE(line.isOnLine({9, 2}));
    const TLine diagonal({0, 0}, {4, 4});
    EXPECT_TRUE(diagonal.isOnLinePixelPrecise({2, 2}));
    EXPECT_FALSE(diagonal.isOnLinePixelPrecise({2, 3}));
}

struct DegreeCase {
    TPoint to;
    double degree;
};

TEST(LineTest, GetDegreeCountsCounterClockwiseOnTheScreen)
{
    const DegreeCase cases[] = {{{1, 0}, 0},   {{1, -1}, 45}, {{0, -1}, 90},  {{-1, 0}, 180},
                                {{-1, 1}, 225}, {{0, 1}, 270}, {{1, 1}, 315}, {{0, 0}, 90}};
    for (const DegreeCase &c : cases)
        EXPECT_DOUBLE_EQ(TLine::getDegree({0, 0}, c.to), c.degree) << c.to.x << ", " << c.to.y;
}

TEST(LineTest, GetNearestDegree)
{
    const int32_t targets[] = {0, 90, 180, 270};
    EXPECT_EQ(TLine::getNearestDegree(0, 0, 10, -3, targets), 0);
    EXPECT_EQ(TLine::getNearestDegree(0, 0, -3, 10, targets), 3);
    EXPECT_EQ(TLine::getNearestDegree(0, 0, 10, 1, targets), 0); // 354 is 6 below a full turn
    EXPECT_EQ(TLine::getNearestDegree(0, 0, 1, 1, std::span<const int32_t>()), -1);
    // A line at 10 degrees measures a target of 350 only upwards (340), not the 20 round the circle.
    const int32_t wrapped[] = {350, 40};
    EXPECT_EQ(TLine::getNearestDegree(0, 0, 100, -18, wrapped), 1);
}

struct LockCase {
    TPoint start;
    TPoint end;
    TPoint expected;
};

TEST(LineTest, IsometricLockSnapsToWholeSteps)
{
    const LockCase cases[] = {
        {{0, 0}, {10, 3}, {9, 4}},    // 2:1 downwards, five steps of two
        {{0, 0}, {10, 0}, {10, 0}},   // already horizontal
        {{0, 0}, {3, 10}, {4, 9}},    // 1:2, five steps of two rows
        {{0, 0}, {-3, -10}, {-4, -9}},
        {{0, 0}, {1, 9}, {0, 9}},     // vertical target: x back to the start
        {{5, 5}, {9, 8}, {9, 9}},     // 1:1, as many steps as the longer side
        {{2, 2}, {2, 2}, {2, 2}},     // no length: unchanged
        {undefinedPoint, {3, 4}, {3, 4}},
    };
    for (const LockCase &c : cases)
        EXPECT_EQ(TLine::applyIsomentricLock(c.start, c.end), c.expected) << c.end.x << ", " << c.end.y;
}

TEST(LineTest, EvenSteppingLockMakesAllStepsEqual)
{
    const LockCase cases[] = {
        {{0, 0}, {9, 3}, {8, 2}},    // runs of 3 on 3 rows
        {{0, 0}, {9, 0}, {9, 0}},    // straight: unchanged
        {{0, 0}, {3, 9}, {2, 8}},    // steep
        {{0, 0}, {-9, -3}, {-8, -2}},
        {{0, 0}, {5, 1}, {5, 1}},    // runs of 3 on 2 rows fit already
        {{0, 0}, {10, 3}, {8, 2}},   // runs of 3: 3 rows fit closer than 4
    };
    for (const LockCase &c : cases)
        EXPECT_EQ(TLine::applyEvenSteppingLock(c.start, c.end), c.expected) << c.end.x << ", " << c.end.y;
}

TEST(LineTest, RatiosAreReduced)
{
    EXPECT_EQ(TLine::getRatio(0, 0, 3, 1), TPoint(2, 1));
    EXPECT_EQ(TLine::getRatio(0, 0, 4, 6), TPoint(5, 7));
    const TPoint targets[] = {{1, 1}, {2, 1}, {3, 1}};
    EXPECT_EQ(TLine::getNearestRatio(0, 0, 5, 1, targets), 2); // 6 / 2 = 3
    EXPECT_EQ(TLine::getNearestRatio(0, 0, 3, 1, targets), 1);
    EXPECT_DOUBLE_EQ(TLine::getLength({0, 0}, {3, 4}), 5.0);
}

TEST(LineTest, SymmetricLinesFollowTheSymmetry)
{
    const TLine line({12, 5}, {14, 6});
    TSymmetry symmetry;
    symmetry.setCenter(TFloatPoint::from(10, 0));
    symmetry.setSymmetryType(stXMirror);

    auto single = line.getSymmetricLines(symmetry);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_TRUE(single[0]->equals(line));

    symmetry.setEnabled(true);
    auto lines = line.getSymmetricLines(symmetry);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0]->equals(line));
    EXPECT_EQ(lines[1]->firstDot(), TPoint(7, 5));
    EXPECT_EQ(lines[1]->lastDot(), TPoint(5, 6));
    // The given symmetry is only read.
    EXPECT_EQ(symmetry.getResultPointCount(), 0);

    symmetry.setSymmetryType(stXYMirror);
    EXPECT_EQ(line.getSymmetricLines(symmetry).size(), 4u);
}
