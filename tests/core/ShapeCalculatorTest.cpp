/*
 * Checks how a shape is described both as rows (an offset and a width per scanline) and as an
 * outline path of dots. Ovals are sized, calculated and then compared as text, or tested for
 * closure and symmetry over a range of sizes. TRowShape feeds hand-written rows into the shared
 * base class, so that deriving areas and outlines from rows is tested apart from the oval. A new
 * size discards earlier results, so a calculate call has to come between setSize and reading rows
 * or dots.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

#include "core/ShapeCalculator.h"

namespace {

std::string str(const TRectangle &r)
{
    std::ostringstream s;
    s << "(" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << ")";
    return s.str();
}

// Writes the rows from top to bottom. The expected strings in the tests depend on this exact
// spacing, with one blank between pairs and one after each comma.
std::string rows(const TPrimitiveShapeCalculator &shape)
{
    std::ostringstream s;
    bool first = true;
    for (const TScanlineArea &area : shape.scanlineAreas()) {
        s << (first ? "" : " ") << "(" << area.offset << ", " << area.width << ")";
        first = false;
    }
    return s.str();
}

std::string path(const TPrimitiveShapeCalculator &shape)
{
    std::ostringstream s;
    for (int32_t i = 0; i < shape.dotCount(); ++i) {
        const TPoint p = shape.getDot(i);
        s << (i ? " " : "") << "(" << p.x << "," << p.y << ")";
    }
    return s.str();
}

// A shape given directly by its rows; its outline is derived from them.
class TRowShape : public TPrimitiveShapeCalculator {
public:
    // The rows are only stored here. Nothing shows up in scanlineAreas() until one of the
    // calculate methods has run.
    explicit TRowShape(std::initializer_list<std::pair<int32_t, int32_t>> rowList)
    {
        for (const auto &[offset, width] : rowList)
            FRows.push_back(TScanlineArea{offset, width});
    }
    // Copies the stored rows afresh on each call, so a repeated calculation starts from the same
    // input even after a test has changed the calculated rows. The areas are derived from the
    // rows, so updateAreas() has to follow the copy.
    void calculateScanlines() override
    {
        FScanlineAreas = FRows;
        updateAreas();
    }
    // The outline is built from the calculated rows, so these must be in place first.
    void calculateDots() override
    {
        calculateScanlines();
        calculateDotsFromScanlines();
    }

private:
    TScanlineAreaArray FRows;
};

TEST(ShapeCalculatorTest, OvalRowsAndDotCounts)
{
    // The dot count is the length of the path, not the number of distinct pixels. The 1 x 4 oval
    // has just 4 pixels but 6 dots, because the path goes along the line and comes back.
    const struct {
        int32_t w, h;
        const char *rows;
        int32_t dotCount;
    } cases[] = {
        {1, 1, "(0, 1)", 1},
        {2, 2, "(0, 2) (0, 2)", 4},
        {3, 3, "(1, 1) (0, 3) (1, 1)", 4},
        {4, 4, "(1, 2) (0, 4) (0, 4) (1, 2)", 8},
        {5, 5, "(1, 3) (0, 5) (0, 5) (0, 5) (1, 3)", 12},
        {6, 6, "(2, 2) (1, 4) (0, 6) (0, 6) (1, 4) (2, 2)", 12},
        {7, 3, "(1, 5) (0, 7) (1, 5)", 12},
        {8, 5, "(2, 4) (1, 6) (0, 8) (1, 6) (2, 4)", 14},
        {1, 4, "(0, 1) (0, 1) (0, 1) (0, 1)", 6},
        {4, 1, "(0, 4)", 6},
        {3, 8, "(1, 1) (1, 1) (0, 3) (0, 3) (0, 3) (0, 3) (1, 1) (1, 1)", 14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        TOvalCalculator oval;
        oval.setSize(c.w, c.h);
        oval.calculateScanlines();
        EXPECT_EQ(rows(oval), c.rows);
        // For ovals, calculating the rows alone already makes the dots available; calculateDots()
        // is not called here.
        EXPECT_EQ(oval.dotCount(), c.dotCount);
        EXPECT_EQ(str(oval.contentArea()), str(TRectangle::fromValues(c.w, c.h)));
        EXPECT_EQ(str(oval.overallArea()), str(TRectangle::fromValues(c.w, c.h)));
    }
}

TEST(ShapeCalculatorTest, OvalOutlinePaths)
{
    // Paths start on the right side in the upper half and run over the top, down the left side and
    // back along the bottom.
    const struct {
        int32_t w, h;
        const char *path;
    } cases[] = {
        {4, 4, "(3,1) (2,0) (1,0) (0,1) (0,2) (1,3) (2,3) (3,2)"},
        {3, 3, "(2,1) (1,0) (0,1) (1,2)"},
        // Narrow odd widths pass over the tips of the middle column twice.
        {3, 8, "(2,3) (2,2) (1,1) (1,0) (1,1) (0,2) (0,3) (0,4) (0,5) (1,6) (1,7) (1,6) (2,5) (2,4)"},
        {1, 1, "(0,0)"},
    };
    for (const auto &c : cases) {
        TOvalCalculator oval;
        oval.setSize(c.w, c.h);
        oval.calculateDots();
        EXPECT_EQ(path(oval), c.path) << c.w << " x " << c.h;
    }
}

// Every outline is one closed path of touching dots, symmetric in both axes, filling its box.
TEST(ShapeCalculatorTest, OvalOutlineIsClosedSymmetricAndFillsTheBox)
{
    for (int32_t w = 1; w <= 24; ++w) {
        for (int32_t h = 1; h <= 24; ++h) {
            SCOPED_TRACE(testing::Message() << w << " x " << h);
            TOvalCalculator oval;
            oval.setSize(w, h);
            oval.calculateDots();
            const int32_t n = oval.dotCount();
            // At least one dot is needed, or the remainder by n below would divide by zero.
            ASSERT_GE(n, 1);
            EXPECT_EQ(str(oval.contentArea()), str(TRectangle::fromValues(w, h)));
            for (int32_t i = 0; i < n; ++i) {
                const TPoint a = oval.getDot(i);
                // The index wraps, so the last dot is compared with the first and the path is
                // proved closed. A single dot is compared with itself.
                const TPoint b = oval.getDot((i + 1) % n);
                ASSERT_LE(std::abs(a.x - b.x), 1) << "dots " << i << " and " << (i + 1) % n;
                ASSERT_LE(std::abs(a.y - b.y), 1) << "dots " << i << " and " << (i + 1) % n;
            }
            oval.calculateScanlines();
            const TScanlineAreaArray &areas = oval.scanlineAreas();
            ASSERT_EQ(static_cast<int32_t>(areas.size()), h);
            for (int32_t r = 0; r < h; ++r) {
                const TScanlineArea &row = areas[static_cast<size_t>(r)];
                const TScanlineArea &mirror = areas[static_cast<size_t>(h - 1 - r)];
                // The gap on the left must equal the gap on the right: for 8 x 5 the first row is
                // (2, 4), and 8 - (2 + 4) = 2.
                EXPECT_EQ(row.offset, w - (row.offset + row.width)) << "row " << r;
                EXPECT_EQ(row.offset, mirror.offset) << "row " << r;
                EXPECT_EQ(row.width, mirror.width) << "row " << r;
            }
        }
    }
}

TEST(ShapeCalculatorTest, EmptyOvalsAndOutOfRangeDots)
{
    // One side of zero is enough to leave the oval without rows, dots or area.
    for (const auto &[w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
        TOvalCalculator oval;
        oval.setSize(w, h);
        oval.calculateScanlines();
        EXPECT_EQ(oval.dotCount(), 0);
        EXPECT_TRUE(oval.scanlineAreas().empty());
        EXPECT_TRUE(oval.contentArea().isEmpty());
    }
    TOvalCalculator oval;
    oval.setSize(4, 4);
    oval.calculateDots();
    // An index below zero or at dotCount() gives a point with both coordinates at the largest
    // signed 32-bit value instead of failing.
    const TPoint undefined(2147483647, 2147483647);
    EXPECT_EQ(oval.getDot(-1), undefined);
    EXPECT_EQ(oval.getDot(oval.dotCount()), undefined);
    EXPECT_EQ(oval.getDot(0), TPoint(3, 1));
}

TEST(ShapeCalculatorTest, SetSizeStartsOver)
{
    TOvalCalculator oval;
    oval.setSize(8, 5);
    oval.calculateScanlines();
    oval.setSize(3, 3);
    // These checks come before the next calculation on purpose: setSize itself must drop the 8 x 5
    // result.
    EXPECT_EQ(oval.dotCount(), 0);
    EXPECT_TRUE(oval.scanlineAreas().empty());
    EXPECT_TRUE(oval.contentArea().isEmpty());
    oval.calculateScanlines();
    EXPECT_EQ(rows(oval), "(1, 1) (0, 3) (1, 1)");
    EXPECT_EQ(oval.width(), 3);
    EXPECT_EQ(oval.height(), 3);
}

TEST(ShapeCalculatorTest, OutlineFromRows)
{
    TRowShape rectangle{{0, 4}, {0, 4}, {0, 4}};
    rectangle.calculateDots();
    // The path goes clockwise from the top left corner and passes each border pixel once: 2 * (4 +
    // 3) - 4 = 10 dots.
    EXPECT_EQ(path(rectangle), "(0,0) (1,0) (2,0) (3,0) (3,1) (3,2) (2,2) (1,2) (0,2) (0,1)");
    EXPECT_EQ(str(rectangle.contentArea()), "(0, 0, 4, 3)");

    // Offset shape: the overall area runs from the origin to the far corner.
    TRowShape step{{2, 2}, {1, 4}, {2, 2}};
    step.calculateDots();
    EXPECT_EQ(path(step), "(2,0) (3,0) (4,1) (3,2) (2,2) (1,1)");
    // The leftmost row start is 1 and the furthest row end is 1 + 4 = 5, so the content is 4 wide,
    // while the overall area counts all 5 columns from 0.
    EXPECT_EQ(str(step.contentArea()), "(1, 0, 4, 3)");
    EXPECT_EQ(str(step.overallArea()), "(0, 0, 5, 3)");

    // Dots already there are kept.
    step.calculateDotsFromScanlines();
    EXPECT_EQ(step.dotCount(), 6);
}

// Rows whose right ends jump back and forth make an outline longer than the 2 * (width + height)
// + 8 places first reserved for it.
TEST(ShapeCalculatorTest, LongOutlinesFromJaggedRows)
{
    TRowShape jagged{{0, 10}, {0, 1}, {0, 1}, {0, 10}, {0, 1}, {0, 1}, {0, 10}, {0, 1}, {0, 1}};
    jagged.calculateDots();
    // Right edge: 10 + 8 + 10 + 1 + 8 + 10 + 1 + 8 dots, left edge: 8 dots.
    ASSERT_EQ(jagged.dotCount(), 64);
    EXPECT_GT(jagged.dotCount(), 2 * 10 + 2 * 9 + 8);
    // Row 0 takes dots 0 to 9. The step from its right end at x = 9 to the one-pixel row below is
    // filled with x = 8 down to 1, which are dots 10 to 17.
    EXPECT_EQ(jagged.getDot(10), TPoint(8, 1));
    EXPECT_EQ(jagged.getDot(17), TPoint(1, 1));
    EXPECT_EQ(jagged.getDot(55), TPoint(1, 7));
    EXPECT_EQ(jagged.getDot(56), TPoint(0, 8));
    EXPECT_EQ(jagged.getDot(63), TPoint(0, 1));
    EXPECT_EQ(str(jagged.contentArea()), "(0, 0, 10, 9)");
}

TEST(ShapeCalculatorTest, RowHelpers)
{
    TRowShape shape{{3, 2}, {0, 0}, {4, 1}};
    shape.calculateScanlines();
    // Empty rows do not enter the areas but keep their place.
    EXPECT_EQ(str(shape.contentArea()), "(3, 0, 2, 3)");
    // The right edge is 3 + 2 = 5, which is also 4 + 1. Had the empty row counted, the content
    // would have started at 0 instead of 3.
    EXPECT_EQ(str(shape.overallArea()), "(0, 0, 5, 3)");

    TRowShape withEmptyRows{{3, 2}, {0, 0}, {1, -2}, {4, 1}};
    withEmptyRows.calculateScanlines();
    withEmptyRows.removeEmptyScanlines();
    // A negative width counts as empty just like zero, so two of the four rows go and the others
    // keep their order.
    EXPECT_EQ(rows(withEmptyRows), "(3, 2) (4, 1)");
    withEmptyRows.initializeScanlineAreas(3);
    EXPECT_EQ(rows(withEmptyRows), "(0, 0) (0, 0) (0, 0)");
    withEmptyRows.reset();
    EXPECT_TRUE(withEmptyRows.scanlineAreas().empty());
    EXPECT_TRUE(withEmptyRows.overallArea().isEmpty());
}

} // namespace
