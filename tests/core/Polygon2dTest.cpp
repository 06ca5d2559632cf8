/*
 * Checks a polygon made of floating-point dots, the edges between neighbouring dots and the area
 * that encloses them. Shapes are built dot by dot, then their dots, edge counts and areas are
 * compared after merging, closing, moving, rotating, clipping and copying. For filling, a row is
 * first reduced to the x positions where it crosses the outline, and the scan line marks bytes
 * from these spans and from the edges themselves. Areas count pixels, so a shape from 0 to 4 is 5
 * wide.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/Polygon2d.h"

namespace {

std::string str(const TRectangle &r)
{
    std::ostringstream s;
    s << "(" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << ")";
    return s.str();
}

// The dots as "(x, y) (x, y) ...".
std::string dots(const TPolygon2d &polygon)
{
    std::ostringstream s;
    for (int32_t i = 0; i < polygon.getDotCount(); ++i) {
        const TFloatPoint d = polygon.getDot(i);
        s << (i ? " " : "") << "(" << d.Fx << ", " << d.Fy << ")";
    }
    return s.str();
}

// Adds one dot at a time through addDot, so merging applies just as it does for any other caller.
void addDots(TPolygon2d &polygon, std::initializer_list<std::pair<double, double>> list)
{
    for (const auto &[x, y] : list)
        polygon.addDot(TFloatPoint::from(x, y));
}

std::vector<int32_t> crossings(TPolygon2d &polygon, int32_t y)
{
    std::vector<int32_t> result{99}; // cleared by the call
    // The area itself is not used; both scan helpers ask for it before they scan, and this order
    // should be kept.
    polygon.getOverallArea();
    polygon.generateScanLineCrossPositions(y, result);
    return result;
}

// The marked bytes of one row, as '#' and '.'.
std::string scanLine(TPolygon2d &polygon, int32_t y, int32_t limitXMin, int32_t limitXMax)
{
    polygon.getOverallArea();
    // Both limits belong to the row, hence the + 1: from -2 to 12 it has 15 bytes. The first byte
    // stands for limitXMin, not for x = 0.
    std::vector<uint8_t> row(static_cast<size_t>(limitXMax - limitXMin + 1), 0);
    polygon.generateScanLine(y, limitXMin, limitXMax, row.data());
    std::string s;
    for (uint8_t b : row)
        s += b ? '#' : '.';
    return s;
}

class Polygon2dShapes : public testing::Test {
protected:
    void SetUp() override
    {
        // The shapes are left open, without a repeated first dot. Tests that need the last side as
        // a real edge close them first.
        addDots(square, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
        addDots(triangle, {{5, 0}, {10, 10}, {0, 10}});
        // A flat triangle whose upper edge covers several pixels per row.
        addDots(wedge, {{0, 0}, {10, 2}, {0, 2}});
    }

    TPolygon2d square;
    TPolygon2d triangle;
    TPolygon2d wedge;
};

TEST(Polygon2dTest, OptimizeMergesStraightRuns)
{
    TPolygon2d polygon;
    polygon.setOptimize(true);
    // Each further dot on the same straight line replaces the last one, so the edge grows from (1,
    // 0) to (3, 0) and stays a single edge.
    addDots(polygon, {{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    EXPECT_EQ(dots(polygon), "(0, 0) (3, 0)");
    EXPECT_EQ(polygon.getLineCount(), 1);
    // A repeated dot is dropped while optimizing, unless the second argument forces it in, as in
    // the next call.
    polygon.addDot(TFloatPoint::from(3, 0));
    EXPECT_EQ(polygon.getDotCount(), 2);
    polygon.addDot(TFloatPoint::from(3, 0), true);
    EXPECT_EQ(dots(polygon), "(0, 0) (3, 0) (3, 0)");
    EXPECT_EQ(polygon.getLineCount(), 2);

    // A turn keeps the corner; without optimize every dot stays.
    TPolygon2d corner;
    corner.setOptimize(true);
    addDots(corner, {{0, 0}, {2, 0}, {2, 2}});
    EXPECT_EQ(dots(corner), "(0, 0) (2, 0) (2, 2)");
    TPolygon2d plain;
    addDots(plain, {{0, 0}, {1, 0}, {1, 0}, {2, 0}});
    EXPECT_EQ(plain.getDotCount(), 4);
    EXPECT_EQ(plain.getLineCount(), 3);
}

TEST(Polygon2dTest, CloseAddsTheFirstDotOnce)
{
    TPolygon2d polygon;
    addDots(polygon, {{0, 0}, {10, 0}, {10, 10}});
    EXPECT_FALSE(polygon.isClosed());
    polygon.close();
    EXPECT_EQ(dots(polygon), "(0, 0) (10, 0) (10, 10) (0, 0)");
    EXPECT_TRUE(polygon.isClosed());
    // The outline already ends on its first dot, so a second call adds nothing.
    polygon.close();
    EXPECT_EQ(polygon.getDotCount(), 4);
    EXPECT_EQ(polygon.getLineCount(), 3);

    // One dot: two equal dots joined by a zero-length edge.
    TPolygon2d single;
    // Optimizing would normally drop an equal dot, so this shows that close adds it all the same.
    single.setOptimize(true);
    addDots(single, {{4, 4}});
    single.close();
    EXPECT_EQ(dots(single), "(4, 4) (4, 4)");
    EXPECT_EQ(single.getLineCount(), 1);

    // Nothing to close: no empty point is added.
    TPolygon2d empty;
    empty.close();
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.getOverallArea().isEmpty());
}

TEST(Polygon2dTest, ClosingDistance)
{
    TPolygon2d polygon;
    addDots(polygon, {{0, 0}, {10, 0}});
    EXPECT_FALSE(polygon.dotCloses(TFloatPoint::from(0, 0), 5)); // fewer than 3 dots
    polygon.addDot(TFloatPoint::from(3, 4));
    // The dot (3, 4) lies exactly 5 from the first dot, so the limit itself still closes and 4
    // does not.
    EXPECT_TRUE(polygon.lastDotCloses(5));
    EXPECT_FALSE(polygon.lastDotCloses(4));
    EXPECT_TRUE(polygon.dotCloses(TFloatPoint::from(-3, -4), 5));
}

TEST(Polygon2dTest, DotAccessOutsideTheList)
{
    TPolygon2d polygon;
    EXPECT_TRUE(polygon.getFirstDot().isEmpty());
    EXPECT_TRUE(polygon.getLastDot().isEmpty());
    addDots(polygon, {{1, 2}, {3, 4}});
    // Dots and edges differ outside their range: getDot answers an empty point, while getLine
    // throws.
    EXPECT_TRUE(polygon.getDot(-1).isEmpty());
    EXPECT_TRUE(polygon.getDot(2).isEmpty());
    EXPECT_EQ(polygon.getLastDot().Fx, 3);
    EXPECT_EQ(polygon.getLine(0).getEnd().Fy, 4);
    EXPECT_THROW(polygon.getLine(1), std::out_of_range);
    EXPECT_THROW(polygon.getLine(-1), std::out_of_range);
}

TEST_F(Polygon2dShapes, DotInPolygonEvenOdd)
{
    // Left and top sides belong to the polygon, right and bottom sides do not: (0, 5) is inside
    // and (10, 5) outside. Two squares sharing a side therefore never both claim a pixel on it.
    const struct {
        int32_t x, y;
        bool inside;
    } cases[] = {
        {5, 5, true},  {10, 5, false}, {5, 10, false}, {0, 5, true},
        {5, 0, true},  {-1, 5, false}, {0, 0, true},   {10, 10, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(square.isDotInPolygon(TPoint(c.x, c.y)), c.inside) << c.x << ", " << c.y;
    // Float positions are floored first.
    EXPECT_TRUE(square.isDotInPolygon(TFloatPoint::from(9.9, 5.5)));
    // Flooring turns -0.1 into -1, which is outside. Cutting off the fraction would give 0, which
    // counts as inside.
    EXPECT_FALSE(square.isDotInPolygon(TFloatPoint::from(-0.1, 5)));
    EXPECT_FALSE(TPolygon2d().isDotInPolygon(TPoint(0, 0)));
}

TEST_F(Polygon2dShapes, CrossPositions)
{
    // The square is still open, yet its left side at x = 0 is found, so crossings treat the
    // outline as closed. The rows of the horizontal sides, 0 and 10, count too.
    for (int32_t y = 0; y <= 10; ++y)
        EXPECT_EQ(crossings(square, y), (std::vector<int32_t>{0, 10})) << "row " << y;
    EXPECT_TRUE(crossings(square, 11).empty());
    EXPECT_TRUE(crossings(square, -1).empty());

    EXPECT_EQ(crossings(triangle, 0), (std::vector<int32_t>{5, 5})); // the apex counts twice
    // The sides cross row 5 at 2.5 and 7.5, which are rounded to 3 and 8.
    EXPECT_EQ(crossings(triangle, 5), (std::vector<int32_t>{3, 8}));
    EXPECT_EQ(crossings(triangle, 10), (std::vector<int32_t>{0, 10}));

    // The shallow edge widens the spans to the pixels it covers on the row.
    EXPECT_EQ(crossings(wedge, 0), (std::vector<int32_t>{0, 2}));
    // The upper edge follows y = x / 5. The pixels 3 to 7 lie nearest to row 1, so the span
    // reaches 7 and not just 5, where the edge meets the row exactly.
    EXPECT_EQ(crossings(wedge, 1), (std::vector<int32_t>{0, 7}));
    EXPECT_EQ(crossings(wedge, 2), (std::vector<int32_t>{0, 10}));

    TPolygon2d line;
    addDots(line, {{0, 0}, {4, 2}});
    // Two dots enclose nothing, so there are no crossings even though the edge passes through the
    // row.
    EXPECT_TRUE(crossings(line, 1).empty());
}

TEST_F(Polygon2dShapes, ScanLineFillsOutlineAndInside)
{
    wedge.close();
    EXPECT_EQ(scanLine(wedge, 0, 0, 10), "###........");
    EXPECT_EQ(scanLine(wedge, 1, 0, 10), "########...");
    EXPECT_EQ(scanLine(wedge, 2, 0, 10), "###########");
    EXPECT_EQ(scanLine(wedge, 3, 0, 10), "...........");
    // Limits: crossings left of the range clamp to it when the pixel there is inside.
    EXPECT_EQ(scanLine(wedge, 1, 4, 6), "###");

    square.close();
    // Eleven pixels are marked, x = 10 among them. Filling includes the right side, which
    // isDotInPolygon leaves out.
    EXPECT_EQ(scanLine(square, 4, -2, 12), "..###########..");
}

TEST(Polygon2dTest, ScanLineOfAnOpenTwoDotPolygonDrawsItsEdge)
{
    TPolygon2d line;
    // With no crossings for two dots, the marks come from the edge alone. Along y = x / 2 the
    // pixels 1 and 2 fall on row 1, and 3 and 4 on row 2.
    addDots(line, {{0, 0}, {4, 2}});
    EXPECT_EQ(scanLine(line, 0, 0, 4), "#....");
    EXPECT_EQ(scanLine(line, 1, 0, 4), ".##..");
    EXPECT_EQ(scanLine(line, 2, 0, 4), "...##");
}

TEST(Polygon2dTest, TransformationsRebuildEdgesAndArea)
{
    TPolygon2d polygon;
    addDots(polygon, {{7.5, -3}, {10, -1}});
    EXPECT_EQ(str(polygon.getOverallArea()), "(7, -3, 4, 3)"); // dots added are floored
    // Subtracts the corner (7, -3) of the area and not the smallest dot, so 7.5 becomes 0.5
    // instead of 0.
    polygon.resetOrigin();
    EXPECT_EQ(dots(polygon), "(0.5, 0) (3, 2)");
    // An edge holds its own end points, so moving the dots alone would leave it at the old place.
    EXPECT_EQ(polygon.getLine(0).FStart.Fx, 0.5);
    // Recomputed areas round away from zero instead.
    EXPECT_EQ(str(polygon.getOverallArea()), "(1, 0, 3, 3)");

    polygon.shift(TPoint(-1, 1));
    EXPECT_EQ(dots(polygon), "(-0.5, 1) (2, 3)");
    // With false the values are floored, -0.5 to -1. With true they are rounded, halves away from
    // zero, as 2.5 to 3 and -1.5 to -2 below.
    polygon.makeDiscrete(false);
    EXPECT_EQ(dots(polygon), "(-1, 1) (2, 3)");

    TPolygon2d halves;
    addDots(halves, {{2.5, -1.5}});
    halves.makeDiscrete(true);
    EXPECT_EQ(dots(halves), "(3, -2)");

    TPolygon2d square;
    addDots(square, {{0, 0}, {10, 0}});
    square.rotate(TFloatPoint::from(5, 5), 90);
    const TFloatPoint first = square.getDot(0);
    // Sine and cosine are not exact at 90 degrees, so the results are compared with a small
    // tolerance.
    EXPECT_NEAR(first.Fx, 0, 1e-9);
    EXPECT_NEAR(first.Fy, 10, 1e-9);
    EXPECT_NEAR(square.getLine(0).getEnd().Fy, 0, 1e-9); // (10, 0) turned to (0, 0)

    TPolygon2d clipped;
    addDots(clipped, {{0, 0}, {5, 5}, {20, 20}, {6, 6}});
    // Drops the dot outside whole and joins its neighbours (5, 5) and (6, 6); no new dot is made
    // where the outline crosses the border.
    clipped.clip(TRectangle::fromValues(10, 10));
    EXPECT_EQ(dots(clipped), "(0, 0) (5, 5) (6, 6)");
    EXPECT_EQ(clipped.getLineCount(), 2);
    EXPECT_EQ(str(clipped.getOverallArea()), "(0, 0, 7, 7)");
}

TEST(Polygon2dTest, CopiesAndEquality)
{
    TPolygon2d polygon;
    polygon.setOptimize(true);
    addDots(polygon, {{0, 0}, {4, 0}, {4, 3}});
    const auto copy = polygon.clone();
    EXPECT_TRUE(copy->equals(polygon));
    EXPECT_TRUE(copy->optimize());
    EXPECT_EQ(copy->getLineCount(), 2);
    EXPECT_EQ(str(copy->getOverallArea()), "(0, 0, 5, 4)");

    // Changing the copy must leave the source alone, which the unequal result confirms.
    copy->addDot(TFloatPoint::from(0, 3));
    EXPECT_FALSE(copy->equals(polygon));
    TPolygon2d moved;
    moved.assign(polygon);
    moved.shift(TFloatPoint::from(0.0000001, 0));
    EXPECT_TRUE(moved.equals(polygon)); // within the tolerance
    // Clears dots, edges and area together; a stale area would still describe the old shape.
    moved.reset();
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_EQ(moved.getLineCount(), 0);
    EXPECT_TRUE(moved.getOverallArea().isEmpty());
}

} // namespace
