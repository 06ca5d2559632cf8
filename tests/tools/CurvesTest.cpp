#include "tools/Curves.h"

#include "core/SharedGlobalUIValues.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeDrawHandler.h"
#include "painting/PaintModeSettings.h"
#include "project/Project.h"
#include "tools/BrushStrokeTestProject.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

using TPoints = std::vector<TPoint>;

struct TCurveDot {
    TPoint position;
    int32_t dotNumber;
    bool operator==(const TCurveDot &) const = default;
};

TPoints pathOf(TFourPointCurve &curve)
{
    TPoints path;
    curve.process([&](int32_t x, int32_t y, TFourPointCurve &, int32_t) { path.emplace_back(x, y); });
    return path;
}

// start, end and bend target as the brush curve sets them: P0, P1 = bend, P2 = P3 = end.
TPoints bentPath(TPoint start, TPoint end, TPoint bend)
{
    TFourPointCurve curve(start, end);
    curve.setControlPoint(1, bend);
    return pathOf(curve);
}

std::vector<TCurveDot> dotsOf(TPoint start, TPoint end, TPoint bend, TDottingSettings dotting)
{
    TFourPointCurve curve(start, end);
    curve.setControlPoint(1, bend);
    curve.setDottingSettings(dotting);
    std::vector<TCurveDot> dots;
    curve.process([&](int32_t x, int32_t y, TFourPointCurve &, int32_t n) { dots.push_back({{x, y}, n}); });
    return dots;
}

} // namespace

TEST(FourPointCurveTest, PathsFollowTheCurveWithoutGapsOrRepeats)
{
    struct Case {
        const char *name;
        TPoint start, end, bend;
        TPoints expected; // empty: only the path properties are checked
    };
    const Case cases[] = {
        {"all points on one pixel", {3, 4}, {3, 4}, {3, 4}, {{3, 4}}},
        {"bend on the chord draws the straight line", {0, 0}, {6, 0}, {3, 0},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}},
        {"diagonal chord bent on itself", {4, 4}, {0, 0}, {2, 2}, {{4, 4}, {3, 3}, {2, 2}, {1, 1}, {0, 0}}},
        // The tip where the path turns back is kept, and no dot repeats.
        {"bend target beyond the end", {0, 0}, {4, 0}, {8, 0},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {4, 0}}},
        {"strong bend", {0, 0}, {20, 0}, {10, 15}, {}},
        {"bend back over the start", {5, 5}, {25, 9}, {-10, -12}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TPoints path = bentPath(c.start, c.end, c.bend);
        if (!c.expected.empty()) {
            EXPECT_EQ(path, c.expected);
        }
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path.front(), c.start);
        EXPECT_EQ(path.back(), c.end);
        for (size_t i = 1; i < path.size(); ++i) {
            // Neighbours touch (edge or corner) and are never the same pixel.
            EXPECT_LE(std::abs(path[i].x - path[i - 1].x), 1) << i;
            EXPECT_LE(std::abs(path[i].y - path[i - 1].y), 1) << i;
            EXPECT_NE(path[i], path[i - 1]) << i;
        }
        // No L-shaped step: two dots apart never touch along an edge.
        for (size_t i = 2; i < path.size(); ++i) {
            const int32_t dx = std::abs(path[i].x - path[i - 2].x);
            const int32_t dy = std::abs(path[i].y - path[i - 2].y);
            EXPECT_FALSE(dx + dy == 2 && dx == 1) << i;
        }
    }
}

TEST(FourPointCurveTest, AnLStepLosesItsCornerAlsoAtTheStart)
{
    // Sampled, this curve runs (0,0) (1,0) (1,1): the corner (1,0) goes.
    EXPECT_EQ(bentPath({0, 0}, {1, 1}, {1, 0}), (TPoints{{0, 0}, {1, 1}}));
    // Sampled, this one steps right along y = 0 and turns down at x = 4 onto (4,1): the turn
    // keeps no corner, so (4,0) is not followed by (4,1).
    const TPoints path = bentPath({0, 0}, {4, 1}, {4, 0});
    ASSERT_GE(path.size(), 2u);
    EXPECT_EQ(path.back(), TPoint(4, 1));
    EXPECT_NE(path[path.size() - 2], TPoint(4, 0));
}

TEST(FourPointCurveTest, DotsAreHandedOutAfterTheDottingMode)
{
    // The straight 7-dot path (0,0)..(6,0) and the 3-dot path (0,0)..(2,0).
    const TPoint s{0, 0};
    struct Case {
        const char *name;
        TPoint end;
        TDottingSettings dotting;
        std::vector<TCurveDot> expected;
    };
    const Case cases[] = {
        {"continuous", {2, 0}, {0, DContinous}, {{{0, 0}, 0}, {{1, 0}, 1}, {{2, 0}, 2}}},
        {"every third pixel keeps the path index", {6, 0}, {3, DNthPixel}, {{{0, 0}, 0}, {{3, 0}, 3}, {{6, 0}, 6}}},
        {"spacing beyond the path gives the start only", {6, 0}, {10, DNthPixel}, {{{0, 0}, 0}}},
        {"three dots include both ends", {6, 0}, {3, DNDots}, {{{0, 0}, 0}, {{3, 0}, 1}, {{6, 0}, 2}}},
        {"four dots", {6, 0}, {4, DNDots}, {{{0, 0}, 0}, {{2, 0}, 1}, {{4, 0}, 2}, {{6, 0}, 3}}},
        {"more dots than pixels repeat, halves rounded up", {2, 0}, {5, DNDots},
         {{{0, 0}, 0}, {{1, 0}, 1}, {{1, 0}, 2}, {{2, 0}, 3}, {{2, 0}, 4}}},
        {"one dot is the start", {6, 0}, {1, DNDots}, {{{0, 0}, 0}}},
        {"no dots", {6, 0}, {0, DNDots}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TPoint bend{c.end.x / 2, 0};
        EXPECT_EQ(dotsOf(s, c.end, bend, c.dotting), c.expected);
    }
    // Diagonal spacing is measured as a distance: (1,1) is nearer than 2.
    EXPECT_EQ(dotsOf({0, 0}, {4, 4}, {2, 2}, {2, DNthPixel}),
              (std::vector<TCurveDot>{{{0, 0}, 0}, {{2, 2}, 2}, {{4, 4}, 4}}));
}

TEST(FourPointCurveTest, ControlPointChangesDiscardThePathAndWidenTheArea)
{
    TFourPointCurve curve({2, 3}, {6, 3});
    EXPECT_EQ(curve.getArea(), TRectangle::fromValues(2, 3, 5, 1));
    EXPECT_EQ(pathOf(curve).size(), 5u);
    EXPECT_EQ(curve.dotCount(), 5);

    // Out of range indices change nothing.
    curve.setControlPoint(4, {50, 50});
    curve.setControlPoint(-1, {50, 50});
    EXPECT_EQ(curve.dotCount(), 5);
    EXPECT_EQ(curve.getArea(), TRectangle::fromValues(2, 3, 5, 1));

    curve.setControlPoint(3, {2, 7});
    EXPECT_EQ(curve.dotCount(), 0);
    EXPECT_EQ(curve.getArea(), TRectangle::fromValues(2, 3, 5, 5));
    // The recalculated path ends at the new P3 and does not carry dots of the old one.
    const TPoints path = pathOf(curve);
    EXPECT_EQ(path.front(), TPoint(2, 3));
    EXPECT_EQ(path.back(), TPoint(2, 7));
    EXPECT_EQ(int32_t(path.size()), curve.dotCount());
}

class BrushCurveTest : public BrushStrokeTestProject {
protected:
    void SetUp() override
    {
        BrushStrokeTestProject::SetUp();
        brush = solidBrush(1, 1, 9);
        prepareHandler(*brush);
    }

    std::unique_ptr<TBitmapBrush> brush;
};

TEST_F(BrushCurveTest, StampsTheCurvePathWithDotNumbersAndTheDottingOfItsSettings)
{
    struct Case {
        const char *name;
        TDottingSettings dotting;
        TPoints painted;
        std::vector<std::pair<int32_t, int32_t>> placements; // dot number, dot count
    };
    const Case cases[] = {
        {"continuous", {0, DContinous}, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}},
         {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}}},
        {"two dots", {2, DNDots}, {{1, 2}, {5, 2}}, {{0, 5}, {1, 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        color()->fill(50);
        TBrushCurve curve;
        TLineSettings lineSettings;
        lineSettings.dottingSettings = c.dotting;
        curve.setLineSettings(lineSettings);
        curve.setPaintModeDrawHandler(&handler);
        curve.setProcessingMode(TAbstractBrushLine::pmIndividual);
        std::vector<std::pair<int32_t, int32_t>> placements;
        curve.onBeforeDotPlacement = [&](int32_t dotIdx, int32_t dotCount) {
            placements.emplace_back(dotIdx, dotCount);
        };
        curve.prepare();
        // The bend target lies on the chord: the curve is the straight line.
        curve.draw({1, 2}, {5, 2}, {3, 2});
        curve.finish();

        EXPECT_EQ(paintedPixels(), c.painted);
        EXPECT_EQ(placements, c.placements);
    }
}

TEST_F(BrushCurveTest, TheBendTargetPullsTheCurveTowardsIt)
{
    TBrushCurve curve;
    curve.setPaintModeDrawHandler(&handler);
    curve.prepare();
    curve.draw({0, 0}, {10, 0}, {5, 7});
    curve.finish();

    const TPoints painted = paintedPixels();
    TPoints path = bentPath({0, 0}, {10, 0}, {5, 7});
    std::sort(path.begin(), path.end(), [](TPoint a, TPoint b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    EXPECT_EQ(painted, path);
    int32_t lowest = 0;
    for (const TPoint &dot : painted)
        lowest = std::max(lowest, dot.y);
    // The curve bulges towards the target but stays short of it (P1 is pulled, not reached).
    EXPECT_GT(lowest, 0);
    EXPECT_LT(lowest, 7);
}
