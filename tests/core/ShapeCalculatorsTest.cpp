/*
 * Checks the rectangle, rotated rectangle, rotated oval and polygon calculators by comparing their
 * rows, dots and areas with expected text. Each shape gets its size or polygon first, then a
 * calculate call, and is then read. Where exact dots are not listed, expectOutlineFollowsRows
 * tests the outline against the rows of the same shape. Further tests cover shapes with nothing to
 * draw, reuse of one calculator for a second size, and the rotation centre, which changes once a
 * turned shape has been calculated.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Polygon2d.h"
#include "core/ShapeCalculators.h"

namespace {

std::string rowsOf(const TPrimitiveShapeCalculator &shape)
{
    std::ostringstream s;
    bool first = true;
    for (const TScanlineArea &area : shape.scanlineAreas()) {
        s << (first ? "" : " ") << "(" << area.offset << "," << area.width << ")";
        first = false;
    }
    return s.str();
}

std::string dotsOf(const TPrimitiveShapeCalculator &shape)
{
    std::ostringstream s;
    for (int32_t i = 0; i < shape.dotCount(); ++i) {
        const TPoint dot = shape.getDot(i);
        s << (i ? " " : "") << "(" << dot.x << "," << dot.y << ")";
    }
    return s.str();
}

std::string areaOf(const TRectangle &r)
{
    std::ostringstream s;
    s << "(" << r.left << "," << r.top << "," << r.width << "," << r.height << ")";
    return s.str();
}

// The outline must be a closed chain of neighbouring pixels that stays on the rows and reaches
// both ends of every row; otherwise a brush traced along it leaves gaps or strays outside.
void expectOutlineFollowsRows(const TPrimitiveShapeCalculator &shape)
{
    const TScanlineAreaArray &rows = shape.scanlineAreas();
    ASSERT_GT(shape.dotCount(), 0);
    std::vector<bool> leftSeen(rows.size(), false);
    std::vector<bool> rightSeen(rows.size(), false);
    for (int32_t i = 0; i < shape.dotCount(); ++i) {
        const TPoint dot = shape.getDot(i);
        const TPoint next = shape.getDot((i + 1) % shape.dotCount());
        EXPECT_LE(std::abs(next.x - dot.x), 1) << "gap after dot " << i << ": " << dotsOf(shape);
        EXPECT_LE(std::abs(next.y - dot.y), 1) << "gap after dot " << i << ": " << dotsOf(shape);
        // The row number is used as an index below, so it has to be proved in range before that.
        ASSERT_GE(dot.y, 0);
        ASSERT_LT(dot.y, static_cast<int32_t>(rows.size()));
        const TScanlineArea &row = rows[static_cast<size_t>(dot.y)];
        EXPECT_GE(dot.x, row.offset) << dotsOf(shape) << " / " << rowsOf(shape);
        // The last pixel of a row is offset + width - 1: a row (3,1) covers x = 3 alone. A row of
        // width 0 has no valid x, so a dot on one fails here.
        EXPECT_LE(dot.x, row.offset + row.width - 1) << dotsOf(shape) << " / " << rowsOf(shape);
        leftSeen[static_cast<size_t>(dot.y)] = leftSeen[static_cast<size_t>(dot.y)] || dot.x == row.offset;
        rightSeen[static_cast<size_t>(dot.y)] =
            rightSeen[static_cast<size_t>(dot.y)] || dot.x == row.offset + row.width - 1;
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        // An empty row has no ends that the outline could reach.
        if (rows[r].width <= 0)
            continue;
        EXPECT_TRUE(leftSeen[r] && rightSeen[r]) << "row " << r << " end missing: " << dotsOf(shape);
    }
}

// The dots are added in the order of the list, so they have to be given in the order in which the
// outline passes them.
TPolygon2d polygonOf(std::initializer_list<TFloatPoint> dots)
{
    TPolygon2d polygon;
    for (const TFloatPoint &dot : dots)
        polygon.addDot(dot);
    polygon.close();
    return polygon;
}

} // namespace

TEST(RectangleCalculator, DotsAndRowsBySize)
{
    struct Case {
        int32_t width, height;
        const char *dots;
        const char *rows;
    };
    // A full rectangle visits each border pixel once: 3 x 3 gives 2 * (3 + 3) - 4 = 8 dots.
    // One-row shapes go out and back with both ends doubled, so 3 x 1 has 6 dots, whereas 1 x 3
    // has 4 as its ends are not repeated. A zero or negative side gives nothing.
    const Case cases[] = {
        {3, 3, "(0,0) (1,0) (2,0) (2,1) (2,2) (1,2) (0,2) (0,1)", "(0,3) (0,3) (0,3)"},
        {1, 1, "(0,0) (0,0)", "(0,1)"},
        {3, 1, "(0,0) (1,0) (2,0) (2,0) (1,0) (0,0)", "(0,3)"},
        {1, 3, "(0,0) (0,1) (0,2) (0,1)", "(0,1) (0,1) (0,1)"},
        {0, 3, "", ""},
        {3, 0, "", ""},
        {-2, 2, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        TRectangleCalculator dotted;
        dotted.setSize(c.width, c.height);
        dotted.calculateDots();
        EXPECT_EQ(dotsOf(dotted), c.dots);
        // A second calculator is used so that the rows are shown not to depend on an earlier
        // calculateDots().
        TRectangleCalculator filled;
        filled.setSize(c.width, c.height);
        filled.calculateScanlines();
        EXPECT_EQ(rowsOf(filled), c.rows);
        const bool empty = c.width <= 0 || c.height <= 0;
        const TRectangle expectedArea = empty ? TRectangle() : TRectangle::fromValues(0, 0, c.width, c.height);
        EXPECT_EQ(areaOf(filled.contentArea()), areaOf(expectedArea));
    }
}

TEST(RectangleCalculator, NewSizeReplacesEarlierResult)
{
    TRectangleCalculator shape;
    shape.setSize(3, 3);
    shape.calculateDots();
    shape.calculateScanlines();
    // Both results exist for 3 x 3 by now. The second round has to replace them, not add to them.
    shape.setSize(2, 1);
    shape.calculateDots();
    shape.calculateScanlines();
    EXPECT_EQ(dotsOf(shape), "(0,0) (1,0) (1,0) (0,0)");
    EXPECT_EQ(rowsOf(shape), "(0,2)");
    EXPECT_EQ(areaOf(shape.overallArea()), "(0,0,2,1)");
}

TEST(RotatedRectangleCalculator, RowsAtAngles)
{
    struct Case {
        int32_t width, height;
        float angle;
        const char *rows;
    };
    // A quarter turn swaps the sides exactly: 5 x 3 at 90 becomes five rows of 3 pixels, and 1 x 5
    // at 90 becomes a single row of 5.
    const Case cases[] = {
        {5, 3, 0, "(0,5) (0,5) (0,5)"},
        {5, 3, 90, "(0,3) (0,3) (0,3) (0,3) (0,3)"},
        {5, 3, 45, "(3,1) (2,3) (1,3) (0,3) (1,1)"},
        {10, 4, 90, "(0,4) (0,4) (0,4) (0,4) (0,4) (0,4) (0,4) (0,4) (0,4) (0,4)"},
        {10, 4, 180, "(0,10) (0,10) (0,10) (0,10)"},
        // One-row shapes: every corner lies on the same row.
        {1, 1, 0, "(0,1)"},
        {5, 1, 0, "(0,5)"},
        {1, 5, 90, "(0,5)"},
        {0, 3, 30, ""},
        {3, 0, 30, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.angle);
        TRotatedRectangleCalculator shape;
        shape.setDimensions(c.width, c.height, c.angle);
        shape.calculateScanlines();
        EXPECT_EQ(rowsOf(shape), c.rows);
        shape.calculateDots();
        // The outline helper demands at least one dot, so shapes with a zero side are checked for
        // having none instead.
        if (*c.rows == '\0')
            EXPECT_EQ(shape.dotCount(), 0);
        else
            expectOutlineFollowsRows(shape);
    }
}

TEST(RotatedRectangleCalculator, QuarterTurnSwapsSizeAndCentre)
{
    TRotatedRectangleCalculator shape;
    shape.setDimensions(10, 4, 90);
    // Before any calculation the centre is half the size as set, 10 / 2 and 4 / 2. Calculating
    // switches it to the centre of the turned 4 x 10 box.
    EXPECT_TRUE(shape.rotationCenter().equals(TFloatPoint{5, 2}));
    shape.calculateDots();
    EXPECT_EQ(areaOf(shape.contentArea()), "(0,0,4,10)");
    EXPECT_TRUE(shape.rotationCenter().equals(TFloatPoint{2, 5}));

    std::unique_ptr<TPolygon2d> corners = shape.getAsPolygon();
    // Moves the corners to the origin, so that the area can be compared with one starting at
    // (0,0).
    corners->resetOrigin();
    EXPECT_EQ(areaOf(corners->getOverallArea()), "(0,0,4,10)");
}

TEST(RotatedOvalCalculator, TurnedCircleKeepsItsHeight)
{
    // Covers 12 diameters at 19 angles each. Only the height is held to the diameter; the width
    // may differ, as the 8 x 8 oval at 45 degrees in the next test has rows of 9 pixels.
    for (int32_t diameter = 1; diameter <= 12; ++diameter) {
        for (int32_t angle = 0; angle <= 90; angle += 5) {
            SCOPED_TRACE(testing::Message() << "diameter " << diameter << " at " << angle);
            TRotatedOvalCalculator shape;
            shape.setDimensions(diameter, diameter, static_cast<float>(angle));
            shape.calculateScanlines();
            EXPECT_EQ(shape.contentArea().height, diameter) << rowsOf(shape);
            EXPECT_EQ(static_cast<int32_t>(shape.scanlineAreas().size()), diameter) << rowsOf(shape);
        }
    }
}

TEST(RotatedOvalCalculator, OutlineAndRowsAtAngles)
{
    struct Case {
        int32_t width, height;
        float angle;
        const char *rows;
    };
    // A turned oval need not have the swapped size: 10 x 4 at 90 keeps 10 rows, but they are up to
    // 5 wide, not 4.
    const Case cases[] = {
        {10, 4, 90, "(1,3) (0,5) (0,5) (0,5) (0,5) (0,5) (0,5) (0,5) (0,5) (1,3)"},
        {10, 4, 45, "(5,4) (3,6) (2,6) (2,6) (1,6) (1,6) (0,6) (0,4)"},
        {5, 3, 90, "(1,3) (1,3) (0,5) (1,3) (1,3)"},
        {8, 8, 45, "(1,7) (1,7) (0,9) (0,9) (0,9) (0,9) (1,7) (1,7)"},
        {5, 1, 0, "(0,5)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.angle);
        TRotatedOvalCalculator shape;
        shape.setDimensions(c.width, c.height, c.angle);
        // This one call fills the rows as well as the dots; both are read below.
        shape.calculateDots();
        EXPECT_EQ(rowsOf(shape), c.rows);
        expectOutlineFollowsRows(shape);
    }
}

TEST(RotatedOvalCalculator, ZeroSizeYieldsNothing)
{
    for (auto [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}, std::pair{-3, 4}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        TRotatedOvalCalculator shape;
        shape.setDimensions(width, height, 30);
        shape.calculateDots();
        shape.calculateScanlines();
        EXPECT_EQ(shape.dotCount(), 0);
        EXPECT_TRUE(shape.scanlineAreas().empty());
        EXPECT_TRUE(shape.contentArea().isEmpty());
    }
}

TEST(RotatedOvalCalculator, CentreFollowsTheComputedRows)
{
    TRotatedOvalCalculator shape;
    shape.setDimensions(10, 4, 90);
    EXPECT_TRUE(shape.measuredRotationCenter().equals(TFloatPoint{5, 2}));
    shape.calculateScanlines();
    // The centre is now half of the calculated rows, which are 5 wide and 10 high, hence 2.5 and
    // 5, and not half of the swapped size, which would be 2 and 5.
    EXPECT_TRUE(shape.measuredRotationCenter().equals(TFloatPoint{2.5, 5}));
    // A new size starts over instead of keeping the earlier rows.
    shape.setDimensions(5, 3, 0);
    shape.calculateScanlines();
    EXPECT_EQ(shape.contentArea().height, 3) << rowsOf(shape);
}

TEST(PolygonCalculator, RowsSpanFromLeftmostToRightmostPixel)
{
    struct Case {
        const char *name;
        TPolygon2d polygon;
        const char *rows;
    };
    // Both end pixels count, so x from 0 to 6 gives a width of 7 and y from 0 to 5 gives 6 rows.
    // In the shifted case -3.25 is floored to -4 and 1.75 to 1, which is again 6 rows; cutting off
    // the fraction would start at -3 and give 5.
    const Case cases[] = {
        // A U open at the top: the notch between the arms is filled, one run per row.
        {"u shape", polygonOf({{0, 0}, {2, 0}, {2, 3}, {4, 3}, {4, 0}, {6, 0}, {6, 5}, {0, 5}}),
         "(0,7) (0,7) (0,7) (0,7) (0,7) (0,7)"},
        // The same U away from the origin and off the pixel grid: floored, then moved to (0, 0).
        {"shifted u", polygonOf({{10.5, -3.25}, {12.5, -3.25}, {12.5, -0.25}, {14.5, -0.25}, {14.5, -3.25},
                                 {16.5, -3.25}, {16.5, 1.75}, {10.5, 1.75}}),
         "(0,7) (0,7) (0,7) (0,7) (0,7) (0,7)"},
        {"triangle", polygonOf({{0, 0}, {4, 4}, {0, 4}}), "(0,1) (0,2) (0,3) (0,4) (0,5)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TPolygonCalculator shape;
        shape.setPolygon(c.polygon);
        // In each case the first dot has both the smallest x and the smallest y, so it must land
        // on (0, 0) as soon as the polygon is set.
        EXPECT_TRUE(shape.polygon().getDot(0).equals(TFloatPoint{0, 0}));
        shape.calculateScanlines();
        EXPECT_EQ(rowsOf(shape), c.rows);
        EXPECT_EQ(shape.contentArea().left, 0);
        EXPECT_EQ(shape.contentArea().top, 0);
        shape.calculateDots();
        // This calculator supplies rows only; asking for dots leaves the outline empty.
        EXPECT_EQ(shape.dotCount(), 0);
    }
}

TEST(PolygonCalculator, PolygonWiderThanAnyFixedRowBuffer)
{
    const double right = 40000;
    TPolygonCalculator shape;
    shape.setPolygon(polygonOf({{0, 0}, {right, 2}, {0, 4}}));
    shape.calculateScanlines();
    ASSERT_EQ(shape.scanlineAreas().size(), 5u) << rowsOf(shape);
    EXPECT_EQ(shape.scanlineAreas()[2].offset, 0);
    // Row 2 holds the far corner. It runs from x = 0 to x = 40000 with both ends included, hence
    // 40001.
    EXPECT_EQ(shape.scanlineAreas()[2].width, 40001);
    EXPECT_EQ(shape.contentArea().width, 40001);
}

TEST(PolygonCalculator, EmptyPolygonYieldsNothing)
{
    TPolygonCalculator shape;
    // Setting a polygon moves it to the origin, which has to work without a first dot as well.
    shape.setPolygon(TPolygon2d());
    shape.calculateScanlines();
    shape.calculateDots();
    EXPECT_TRUE(shape.scanlineAreas().empty());
    EXPECT_EQ(shape.dotCount(), 0);
    EXPECT_TRUE(shape.overallArea().isEmpty());
}
