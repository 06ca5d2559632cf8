/*
 * Checks how a grid of cells snaps points and drag rectangles. The tests build up from single grid
 * lines to the candidate points around a position, then to the choice of the nearest candidate and
 * to whole rectangles made from two snapped points. Candidates also include places where the
 * object touches the far edges of a cell when the grid is inbound. Negative coordinates, shifted
 * grids and cell sizes of zero get cases of their own, because plain integer division would go
 * wrong there.
 */
#include <gtest/gtest.h>

#include <climits>

#include "core/Grid.h"

namespace {

// Sets every property explicitly, so the expectations do not depend on the grid's defaults.
TGrid makeGrid(int32_t width, int32_t height, int32_t alignLeft, int32_t alignTop, bool inbound)
{
    TGrid grid;
    grid.setWidth(width);
    grid.setHeight(height);
    grid.setAlignLeft(alignLeft);
    grid.setAlignTop(alignTop);
    grid.setInbound(inbound);
    return grid;
}

} // namespace

TEST(GridTest, GridLineIsTheLineAtOrBeforeTheCoordinate)
{
    // Lines lie at align plus multiples of step. With align 4 and step 16, -1 falls back to 4 - 16
    // = -12 and 21 to 4 + 16 = 20. Rounding goes down, not towards zero, so -17 gives -32.
    struct Case {
        int32_t align, step, c, expected;
    };
    const Case cases[] = {
        {0, 16, 17, 16},
        {0, 16, 16, 16},
        {0, 16, 15, 0},
        {0, 16, -5, -16},
        {0, 16, -16, -16},
        {0, 16, -17, -32},
        {4, 16, -1, -12},
        // Between 0 and the alignment line the alignment line itself (the one after c).
        {4, 16, 2, 4},
        {4, 16, 21, 20},
        // The shift for negative coordinates must not wrap at the 32-bit limit.
        {0, 16, INT_MIN, INT_MIN},
        // No cell size: no line to snap to, and no division by zero.
        {0, 0, 7, 7},
        {3, -8, -7, -7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TGrid::gridLine(c.align, c.step, c.c), c.expected)
            << "align " << c.align << " step " << c.step << " c " << c.c;
}

TEST(GridTest, SurroundingSnapPointsInOrder)
{
    // The cell around (21, 9) runs from (16, 0) to (32, 16). For a 4 by 2 object the far
    // alignments of the first corner are 16 + 16 - 4 = 28 and 0 + 16 - 2 = 14. Four corners with
    // four points each make 16.
    const TGrid inbound = makeGrid(16, 16, 0, 0, true);
    const std::vector<TPoint> points = inbound.getSurroundingSnapPoints(TPoint{21, 9}, 4, 2);
    ASSERT_EQ(points.size(), 16u);
    // Each corner is followed by the right, right-bottom and bottom alignments of the object.
    EXPECT_EQ(points[0], (TPoint{16, 0}));
    EXPECT_EQ(points[1], (TPoint{28, 0}));
    EXPECT_EQ(points[2], (TPoint{28, 14}));
    EXPECT_EQ(points[3], (TPoint{16, 14}));
    EXPECT_EQ(points[4], (TPoint{32, 0}));
    EXPECT_EQ(points[8], (TPoint{16, 16}));
    EXPECT_EQ(points[12], (TPoint{32, 16}));

    // Without inbound only the corners remain, row by row; this order decides ties in
    // getSnapPosition.
    const TGrid corners = makeGrid(16, 16, 0, 0, false);
    const std::vector<TPoint> four = corners.getSurroundingSnapPoints(TPoint{21, 9}, 4, 2);
    const std::vector<TPoint> expected = {{16, 0}, {32, 0}, {16, 16}, {32, 16}};
    EXPECT_EQ(four, expected);
}

TEST(GridTest, SnapPositionPicksTheNearestCandidate)
{
    // Distances compare as sums of squares. From (21, 9), the point (16, 15) scores 25 + 36 = 61
    // and the corner (16, 16) scores 25 + 49 = 74, so the inbound setting changes the result. From
    // (24, 8) all four corners score 128 and the first one wins.
    struct Case {
        const char *name;
        TGrid grid;
        TPoint position;
        int32_t objectWidth, objectHeight;
        TPoint expected;
    };
    const Case cases[] = {
        {"inbound: right-bottom aligned point at distance 61", makeGrid(16, 16, 0, 0, true), {21, 9}, 1, 1, {16, 15}},
        {"corners only", makeGrid(16, 16, 0, 0, false), {21, 9}, 1, 1, {16, 16}},
        {"equal distances keep the first corner", makeGrid(16, 16, 0, 0, false), {24, 8}, 1, 1, {16, 0}},
        {"negative coordinates", makeGrid(16, 16, 0, 0, true), {-3, -20}, 1, 1, {-1, -17}},
        {"aligned grid", makeGrid(8, 8, 4, 2, false), {13, 5}, 1, 1, {12, 2}},
        {"object aligned to the cell's right edge", makeGrid(16, 16, 0, 0, true), {13, 2}, 4, 4, {12, 0}},
        {"position on a corner stays", makeGrid(16, 16, 0, 0, true), {32, 48}, 3, 3, {32, 48}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.grid.getSnapPosition(c.position, c.objectWidth, c.objectHeight), c.expected) << c.name;
}

TEST(GridTest, AllowedAreaRestrictsTheCandidates)
{
    // With the left column excluded, (31, 15) wins at 100 + 36 = 136, ahead of (31, 16) at 149 and
    // (32, 16) at 170.
    const TGrid grid = makeGrid(16, 16, 0, 0, true);
    // x from 17 to 36: the nearest candidates (16, 15) and (16, 16) are left out.
    EXPECT_EQ(grid.getSnapPosition(TPoint{21, 9}, TRectangle::fromValues(17, 0, 20, 20), 1, 1), (TPoint{31, 15}));
    // No candidate inside: the position stays.
    EXPECT_EQ(grid.getSnapPosition(TPoint{21, 9}, TRectangle::fromValues(100, 100, 5, 5), 1, 1), (TPoint{21, 9}));
    // An empty area does not restrict.
    EXPECT_EQ(grid.getSnapPosition(TPoint{21, 9}, TRectangle(), 1, 1), (TPoint{16, 15}));
}

TEST(GridTest, SnapRectangleCoversWholeCells)
{
    // Both ends are snapped first. With an inbound grid and an object smaller than the cell, the
    // end that lies further right or down then steps back one pixel: (20, 35) snaps to (16, 32)
    // and becomes (15, 31). In a reverse drag that end is the start.
    struct Case {
        const char *name;
        bool inbound;
        TRect drag; // start (Left, Top), end (Right, Bottom)
        int32_t objectWidth, objectHeight;
        bool autoEnlarge;
        TRect expected;
    };
    const Case cases[] = {
        {"object of cell size: the snapped positions", true, {21, 9, 50, 40}, 16, 16, false, {16, 16, 48, 32}},
        {"no inbound: the snapped positions", false, {21, 9, 50, 40}, 1, 1, false, {16, 16, 48, 32}},
        {"end pulled back to the last pixel of its cell", true, {2, 3, 20, 35}, 1, 1, false, {0, 0, 15, 31}},
        {"reverse drag: start pulled back", true, {20, 35, 2, 3}, 1, 1, false, {15, 31, 0, 0}},
        {"a click inside one cell stays a dot", true, {2, 3, 5, 6}, 1, 1, false, {0, 0, 0, 0}},
        {"auto-enlarge grows a click to its cell", true, {2, 3, 5, 6}, 1, 1, true, {0, 0, 15, 15}},
    };
    for (const Case &c : cases) {
        const TGrid grid = makeGrid(16, 16, 0, 0, c.inbound);
        // snapRectangle changes its coordinates in place, so it works on copies of the constant
        // case.
        int32_t x1 = c.drag.Left, y1 = c.drag.Top, x2 = c.drag.Right, y2 = c.drag.Bottom;
        grid.snapRectangle(x1, y1, x2, y2, c.objectWidth, c.objectHeight, c.autoEnlarge);
        EXPECT_EQ((TRect{x1, y1, x2, y2}), c.expected) << c.name;
    }
}

TEST(GridTest, SnapRectangleWithoutCellSizeDoesNotDivideByZero)
{
    // Auto-enlarge is on as well, and still the coordinates must come back unchanged; the cell at
    // a position shrinks to an empty rectangle there.
    const TGrid grid = makeGrid(0, 0, 0, 0, true);
    int32_t x1 = 3, y1 = 4, x2 = 9, y2 = 10;
    grid.snapRectangle(x1, y1, x2, y2, 2, 2, true);
    EXPECT_EQ((TRect{x1, y1, x2, y2}), (TRect{3, 4, 9, 10}));
    EXPECT_EQ(grid.getRectangle(TPoint{5, 5}), TRectangle::fromValues(5, 5, 0, 0));
}

TEST(GridTest, RectangleIsTheCellContainingThePosition)
{
    // With width 8 and left alignment 3, x = 12 lies in the cell starting at 3 + 8 = 11. For x = 2
    // and alignment 4, gridLine gives 4, which is past the position, so the cell has to start one
    // width earlier, at -12.
    struct Case {
        TGrid grid;
        TPoint position;
        TRectangle expected;
    };
    const Case cases[] = {
        {makeGrid(16, 16, 0, 0, true), {17, 40}, TRectangle::fromValues(16, 32, 16, 16)},
        {makeGrid(16, 16, 0, 0, true), {-1, -16}, TRectangle::fromValues(-16, -16, 16, 16)},
        {makeGrid(8, 4, 3, 1, true), {12, 9}, TRectangle::fromValues(11, 9, 8, 4)},
        // Before the alignment line the cell ends at that line; it still contains the position.
        {makeGrid(16, 16, 4, 6, true), {2, 5}, TRectangle::fromValues(-12, -10, 16, 16)},
    };
    for (const Case &c : cases) {
        const TRectangle cell = c.grid.getRectangle(c.position);
        EXPECT_EQ(cell, c.expected) << c.position.x << ", " << c.position.y;
        // Tested apart from the expected values, so a wrong entry in the table cannot hide a cell
        // that misses its position.
        EXPECT_TRUE(cell.isInArea(c.position));
    }
}

TEST(GridTest, CopyAndAssignTakeTheGeometry)
{
    // The four numbers differ from each other, and the sizes and the inbound flag differ from the
    // defaults below, so a field that is swapped or left out in copying shows up.
    const TGrid source = makeGrid(7, 9, 2, 3, false);
    const TGrid copy(source);
    TGrid assigned;
    assigned.assign(source);
    const TGrid *grids[] = {&copy, &assigned};
    for (const TGrid *grid : grids) {
        EXPECT_EQ(grid->width(), 7);
        EXPECT_EQ(grid->height(), 9);
        EXPECT_EQ(grid->alignLeft(), 2);
        EXPECT_EQ(grid->alignTop(), 3);
        EXPECT_FALSE(grid->inbound());
    }
    const TGrid defaults;
    EXPECT_EQ(defaults.width(), 16);
    EXPECT_EQ(defaults.height(), 16);
    EXPECT_TRUE(defaults.inbound());
}
