/*
 * Checks the integer arithmetic of TRectangle by turning results into short texts and comparing
 * them with literals, so that one assertion covers all fields of a value. A rectangle is a corner
 * plus a width and a height, its right and bottom edges are the last cells inside it, and a width
 * or height of 0 or less makes it empty. Many expectations pin down emptiness and the ends of the
 * 32-bit range, which the methods treat differently.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "core/Rectangle.h"

namespace {

constexpr int32_t kMax = 2147483647;

std::string str(const TRectangle &r)
{
    std::ostringstream s;
    s << "(" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << ")";
    return s.str();
}

std::string str(TPoint p)
{
    std::ostringstream s;
    s << "(" << p.x << ", " << p.y << ")";
    return s.str();
}

std::string str(TRect r)
{
    std::ostringstream s;
    s << "[" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << "]";
    return s.str();
}

TRectangle rect(int32_t l, int32_t t, int32_t w, int32_t h)
{
    return TRectangle::fromValues(l, t, w, h);
}

TEST(RectangleTest, Construction)
{
    EXPECT_EQ(str(TRectangle::fromValues(7, 9)), "(0, 0, 7, 9)");
    EXPECT_EQ(str(TRectangle::fromValues(TPoint(-2, 3), 4, 5)), "(-2, 3, 4, 5)");
    // The corners may come in either order and both belong to the rectangle: columns 1 to 3 give
    // width 3, rows 2 to 7 give height 6.
    EXPECT_EQ(str(TRectangle::fromDots(3, 7, 1, 2)), "(1, 2, 3, 6)");
    EXPECT_EQ(str(TRectangle::fromPoints(TPoint(3, 7), TPoint(1, 2))), "(1, 2, 3, 6)");
    EXPECT_EQ(str(TRectangle::fromRect(TRect(0, 0, 10, 10))), "(0, 0, 11, 11)");
    EXPECT_EQ(str(TRectangle::fromRect(TRect(10, 10, 0, 0))), "(0, 0, 11, 11)");
    // Float corners are floored with tolerance; an empty corner gives the empty rectangle.
    EXPECT_EQ(str(TRectangle::fromPoints(TFloatPoint::from(1.5, 2.2), TFloatPoint::from(-0.5, 4))), "(-1, 2, 3, 3)");
    EXPECT_EQ(str(TRectangle::fromPoints(TFloatPoint::from(1, 2), TFloatPoint::asEmpty())), "(0, 0, 0, 0)");
    EXPECT_EQ(str(TRectangle::fromPoints(TFloatPoint::from(2.9, -0.1))), "(2, -1, 1, 1)");
    // With a single point, the empty point does not give the empty rectangle as in the two-corner
    // form; it becomes a 1 by 1 cell at the largest coordinates.
    EXPECT_EQ(str(TRectangle::fromPoints(TFloatPoint::asEmpty())), "(2147483647, 2147483647, 1, 1)");
    EXPECT_EQ(str(TRectangle::emptyRectangle()), "(0, 0, 0, 0)");
    EXPECT_EQ(str(emptyRectangleValue), "(0, 0, 0, 0)");
}

TEST(RectangleTest, EmptyRectangleQueries)
{
    const TRectangle r = rect(5, 5, 0, 3);
    EXPECT_TRUE(r.isEmpty());
    EXPECT_FALSE(r.hasPositiveSize());
    EXPECT_TRUE(rect(5, 5, 4, -1).isEmpty());
    EXPECT_EQ(r.getRight(), kMax);
    EXPECT_EQ(r.getBottom(), kMax);
    // The corner of an empty rectangle is (0, 0), while getRight and getBottom give kMax, so the
    // two do not agree.
    EXPECT_EQ(str(r.getBottomRight()), "(0, 0)");
    EXPECT_EQ(r.getSize(), 0);
    EXPECT_EQ(str(r.getSizeAsPoint()), "(0, 3)");
    EXPECT_EQ(str(r.asRect(true)), "[2147483647, 2147483647, 2147483647, 2147483647]");
    EXPECT_EQ(str(r.asRect(false)), "[2147483647, 2147483647, 2147483647, 2147483647]");
    EXPECT_TRUE(r.getCenter().isEmpty());
    EXPECT_TRUE(r.getRightEdgeCenter().isEmpty());
    // Empty rectangles are equal only field by field.
    EXPECT_FALSE(r.equals(rect(0, 0, 0, 0)));
    EXPECT_TRUE(r.equals(rect(5, 5, 0, 3)));
}

TEST(RectangleTest, EdgesAndCorners)
{
    const TRectangle r = TRectangle::fromRect(TRect(0, 0, 10, 10));
    EXPECT_EQ(str(r.asRect(true)), "[0, 0, 10, 10]");
    // The flag picks the meaning of the far edges: true gives the last cell, 10, and false the
    // position just after it, 11.
    EXPECT_EQ(str(r.asRect(false)), "[0, 0, 11, 11]");

    const TRectangle s = rect(2, 3, 5, 4);
    EXPECT_EQ(s.getRight(), 6);
    EXPECT_EQ(s.getBottom(), 6);
    EXPECT_EQ(str(s.getTopRight()), "(6, 3)");
    EXPECT_EQ(str(s.getBottomLeft()), "(2, 6)");
    EXPECT_EQ(str(s.getBottomRight()), "(6, 6)");
    EXPECT_EQ(s.getSize(), 20);
    // The centre is the corner plus half the size, 2 + 5 / 2 = 4.5, whereas the centre of the
    // right edge takes its x from the last column, 6.
    EXPECT_DOUBLE_EQ(s.getCenter().Fx, 4.5);
    EXPECT_DOUBLE_EQ(s.getCenter().Fy, 5);
    EXPECT_DOUBLE_EQ(s.getRightEdgeCenter().Fx, 6);
    EXPECT_DOUBLE_EQ(s.getRightEdgeCenter().Fy, 5);
    int32_t l, t, rr, b;
    rect(1, 1, 0, 0).getPositions(l, t, rr, b); // no emptiness test
    EXPECT_EQ(rr, 0);
    EXPECT_EQ(b, 0);
    // The product wraps at 32 bits.
    EXPECT_EQ(rect(0, 0, 65536, 65537).getSize(), 65536);
}

TEST(RectangleTest, AreaMembership)
{
    const TRectangle r = rect(0, 0, 10, 10);
    EXPECT_TRUE(r.isInArea(0, 0));
    EXPECT_TRUE(r.isInArea(TPoint(9, 9)));
    EXPECT_FALSE(r.isInArea(10, 5));
    EXPECT_FALSE(r.isInArea(5, -1));
    EXPECT_TRUE(r.isInArea(TFloatPoint::from(9.999, 0.2)));
    EXPECT_FALSE(r.isInArea(TFloatPoint::from(-0.5, 0.2)));
    EXPECT_FALSE(r.isInArea(TFloatPoint::asEmpty()));

    EXPECT_EQ(str(r.getMatchingInArea(TPoint(50, -3))), "(9, 0)");
    EXPECT_EQ(str(r.getMatchingInArea(TPoint(4, 5))), "(4, 5)");
    EXPECT_EQ(str(r.getMatchingInArea(TPoint(-4, 15))), "(0, 9)");
    // An empty rectangle has no cell to clamp to, so the answer is the kMax pair and not a point
    // near (3, 3).
    EXPECT_EQ(str(rect(3, 3, 0, 0).getMatchingInArea(TPoint(4, 5))), "(2147483647, 2147483647)");
}

// intersectsWith asks whether a corner of its argument lies in the receiver, so swapping the two
// can change the answer; overlapsWith compares the areas.
TEST(RectangleTest, OverlapCoverAndCornerIntersection)
{
    const TRectangle r = rect(0, 0, 10, 10);
    // No corner of the larger rectangle lies inside, but they overlap.
    EXPECT_FALSE(r.intersectsWith(rect(-5, -5, 20, 20)));
    EXPECT_TRUE(r.overlapsWith(rect(-5, -5, 20, 20)));
    EXPECT_TRUE(r.intersectsWith(rect(8, 8, 5, 5)));
    EXPECT_TRUE(r.intersectsWith(rect(-3, 9, 4, 4))); // only the top-right corner lies inside
    EXPECT_FALSE(r.overlapsWith(rect(10, 0, 5, 5)));

    EXPECT_TRUE(r.isCovering(rect(50, 50, 0, 0)));
    EXPECT_TRUE(rect(0, 0, 0, 0).isCovering(rect(50, 50, -3, 4)));
    EXPECT_TRUE(r.isCovering(rect(2, 2, 3, 3)));
    EXPECT_TRUE(r.isCovering(r));
    EXPECT_FALSE(r.isCovering(rect(5, 5, 10, 10)));
    EXPECT_EQ(str(r.getOverlay(rect(5, 5, 10, 10))), "(5, 5, 5, 5)");
    EXPECT_EQ(str(r), "(0, 0, 10, 10)");
}

TEST(RectangleTest, CanAttach)
{
    // Two rectangles attach when they share one whole edge, so that together they form a rectangle
    // again: (0, 0, 10, 5) with (10, 0, 4, 5) makes (0, 0, 14, 5).
    const TRectangle r = rect(0, 0, 10, 5);
    const struct {
        TRectangle other;
        bool attaches;
    } cases[] = {
        {rect(10, 0, 4, 5), true},  // to the right
        {rect(0, 5, 10, 3), true},  // below
        {rect(-4, 0, 4, 5), true},  // to the left
        {rect(0, -3, 10, 3), true}, // above
        {rect(10, 1, 4, 5), false}, // edge shifted
        {rect(11, 0, 4, 5), false}, // gap
        {rect(0, 5, 9, 3), false},  // narrower
        {rect(5, 0, 10, 5), false}, // overlapping
    };
    for (const auto &c : cases)
        EXPECT_EQ(r.canAttach(c.other), c.attaches) << str(c.other);
}

TEST(RectangleTest, OutOfBounds)
{
    // What matters is the corner plus the size: kMax - 1 + 1 still fits, while 2000000000 +
    // 200000000 wraps to -2094967296. The last two rows pin down a corner at 0 and a negative
    // width, where nothing overflows.
    const struct {
        TRectangle r;
        bool outOfBounds;
    } cases[] = {
        {rect(kMax, 0, 1, 1), true},
        {rect(0, kMax, 1, 1), true},
        {rect(kMax - 1, 0, 1, 1), false}, // right edge exactly at the limit
        {rect(2000000000, 0, 200000000, 1), true},
        {rect(-5, -5, 10, 10), false},
        {rect(0, 0, kMax, kMax), false}, // left 0 is never out of bounds
        {rect(1, 1, -5, 3), true},       // a negative width reaching back to 0 counts as well
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.r.isOutOfBounds(), c.outOfBounds) << str(c.r);
}

TEST(RectangleTest, Clip)
{
    // Each axis is cut by itself, so a rectangle beside the area loses its width but keeps its
    // height. For (90, 95, 20, 20) the space left up to 100 is 10 and 5. An empty rectangle comes
    // back unchanged, while one that is out of bounds becomes all zeros.
    const TRectangle area = rect(0, 0, 100, 100);
    const struct {
        TRectangle r, clipRect;
        const char *expected;
    } cases[] = {
        {rect(-5, -5, 10, 10), area, "(0, 0, 5, 5)"},
        {rect(200, 10, 10, 10), area, "(200, 10, 0, 10)"}, // wholly right: position kept
        {rect(-50, 10, 10, 10), area, "(0, 10, 0, 10)"},   // wholly left: moved to the edge
        {rect(10, 10, 20, 20), area, "(10, 10, 20, 20)"},
        {rect(90, 95, 20, 20), area, "(90, 95, 10, 5)"},
        {rect(-10, -10, 200, 200), area, "(0, 0, 100, 100)"},
        {rect(0, 0, 10, 10), rect(20, 20, 5, 5), "(20, 20, 0, 0)"},
        {rect(kMax, 0, 1, 1), area, "(0, 0, 0, 0)"},        // out of bounds
        {rect(0, 2147483600, 5, 100), area, "(0, 0, 0, 0)"}, // out of bounds
        {rect(5, 5, 10, 10), rect(0, 0, 0, 0), "(5, 5, 0, 0)"}, // empty clip area
        {rect(3, 3, 0, 5), area, "(3, 3, 0, 5)"},           // empty: unchanged
        {rect(-3, 200, -4, 5), area, "(-3, 200, -4, 5)"},
    };
    for (const auto &c : cases) {
        TRectangle r = c.r;
        const TRectangle returned = r.clip(c.clipRect);
        EXPECT_EQ(str(r), c.expected) << str(c.r) << " by " << str(c.clipRect);
        EXPECT_EQ(str(returned), c.expected);
    }
}

TEST(RectangleTest, ClipAndDelta)
{
    // The second rectangle follows the first: cutting 5 from the left moves 100 to 105, cutting on
    // the right leaves its corner alone, and it takes over the clipped size. Unlike with clip, an
    // empty rectangle or clip area sets both to zeros.
    const TRectangle area = rect(0, 0, 100, 100);
    const struct {
        TRectangle r, delta, clipRect;
        const char *expectedR;
        const char *expectedDelta;
    } cases[] = {
        {rect(-5, -5, 10, 10), rect(100, 200, 10, 10), area, "(0, 0, 5, 5)", "(105, 205, 5, 5)"},
        {rect(95, 0, 10, 10), rect(0, 0, 10, 10), area, "(95, 0, 5, 10)", "(0, 0, 5, 10)"},
        {rect(0, 97, 10, 10), rect(40, 40, 10, 10), area, "(0, 97, 10, 3)", "(40, 40, 10, 3)"},
        // inside: the second rectangle is not touched, even when it does not match
        {rect(10, 10, 5, 5), rect(7, 7, 3, 3), area, "(10, 10, 5, 5)", "(7, 7, 3, 3)"},
        {rect(200, 0, 10, 10), rect(0, 0, 10, 10), area, "(200, 0, 0, 10)", "(0, 0, 0, 10)"},
        {rect(5, 5, 10, 10), rect(1, 1, 10, 10), rect(0, 0, 0, 0), "(0, 0, 0, 0)", "(0, 0, 0, 0)"},
        {rect(5, 5, 0, 10), rect(1, 1, 10, 10), area, "(0, 0, 0, 0)", "(0, 0, 0, 0)"},
        // a right edge past the 32-bit range wraps and would pass the inside test
        {rect(kMax, 0, 1, 1), rect(0, 0, 1, 1), area, "(0, 0, 0, 0)", "(0, 0, 0, 0)"},
    };
    for (const auto &c : cases) {
        TRectangle r = c.r;
        TRectangle delta = c.delta;
        r.clipAndDelta(delta, c.clipRect);
        EXPECT_EQ(str(r), c.expectedR) << str(c.r) << " by " << str(c.clipRect);
        EXPECT_EQ(str(delta), c.expectedDelta) << str(c.r) << " by " << str(c.clipRect);
    }
}

TEST(RectangleTest, IncludeRectangles)
{
    const struct {
        TRectangle r, other;
        const char *expected;
    } cases[] = {
        {rect(0, 0, 10, 10), rect(5, 5, 10, 10), "(0, 0, 15, 15)"},
        {rect(5, 5, 10, 10), rect(0, 0, 2, 2), "(0, 0, 15, 15)"},
        {rect(0, 0, 10, 10), rect(-5, 3, 2, 2), "(-5, 0, 15, 10)"},
        {rect(0, 0, 10, 10), rect(2, 2, 3, 3), "(0, 0, 10, 10)"},
        {rect(0, 0, 10, 10), rect(50, 50, 0, 3), "(0, 0, 10, 10)"}, // empty argument: no change
        {rect(7, 7, 0, 0), rect(1, 2, 3, 4), "(1, 2, 3, 4)"},       // empty rectangle: copy
        {rect(7, 7, -2, 5), rect(50, 60, 1, 1), "(50, 60, 1, 1)"},
    };
    for (const auto &c : cases) {
        TRectangle r = c.r;
        r.include(c.other);
        EXPECT_EQ(str(r), c.expected) << str(c.r) << " + " << str(c.other);
    }

    // A new rectangle is empty, so the first point replaces it and (0, 0) does not count as a
    // member. In the end columns 1 to 4 and rows -2 to 6 are included, which gives 4 by 9.
    TRectangle dots;
    dots.include(TPoint(4, 4));
    dots.include(TPoint(1, 6));
    dots.include(3, -2, 2, 0);
    EXPECT_EQ(str(dots), "(1, -2, 4, 9)");
}

TEST(RectangleTest, IncludeFloatPointRoundsAwayFromZero)
{
    // Unlike fromPoints, which floors, include takes 2.3 to 3, and -0.5 to -1. The tolerance keeps
    // 2.0000001 at 2, but 0.000002 is beyond it and becomes 1.
    const struct {
        double x, y;
        const char *expected;
    } cases[] = {
        {2.3, -0.5, "(3, -1, 1, 1)"},
        {2.0000001, 4, "(2, 4, 1, 1)"},  // within 0.000001 of the whole number
        {-2.0000001, -4, "(-2, -4, 1, 1)"},
        {-2.5, 0.000002, "(-3, 1, 1, 1)"},
    };
    for (const auto &c : cases) {
        TRectangle r;
        r.include(TFloatPoint::from(c.x, c.y));
        EXPECT_EQ(str(r), c.expected) << c.x << ", " << c.y;
    }
    TRectangle r = rect(1, 1, 2, 2);
    r.include(TFloatPoint::asEmpty());
    EXPECT_EQ(str(r), "(1, 1, 2, 2)");
}

TEST(RectangleTest, GrowAndShrink)
{
    TRectangle r = rect(4, 0, 5, 10);
    EXPECT_EQ(str(r.shrink(3)), "(4, 3, 0, 4)"); // too narrow: width 0, left stays
    r = rect(1, 1, 2, 2);
    EXPECT_EQ(str(r.increase()), "(0, 0, 4, 4)");
    EXPECT_EQ(str(r), "(0, 0, 4, 4)");
    r = rect(1, 1, 0, 2);
    EXPECT_EQ(str(r.increase()), "(1, 1, 0, 2)");
    EXPECT_EQ(str(r.increase(2)), "(-1, -1, 4, 6)"); // no emptiness test
    EXPECT_EQ(str(r.increase(1, -1)), "(-2, 0, 6, 4)");

    r = rect(10, 10, 5, 5);
    // The sign of the amount is ignored here, unlike in increase: -2 adds 2 columns on either
    // side, so 5 becomes 9 and the left edge moves from 10 to 8.
    r.enlarge(-2, 3);
    EXPECT_EQ(str(r), "(8, 7, 9, 11)");
    r = rect(10, 10, 0, 5);
    r.enlarge(2, 2);
    EXPECT_EQ(str(r), "(10, 10, 0, 5)");

    r = rect(0, 0, 10, 10);
    // Taking 20 from a width of 10 stops at 0 instead of going negative, which leaves the
    // rectangle empty for addWidthHeight below.
    r.addWidth(-20);
    r.addHeight(5);
    EXPECT_EQ(str(r), "(0, 0, 0, 15)");
    EXPECT_EQ(str(r.addWidthHeight(3, 3)), "(0, 0, 0, 15)"); // empty: unchanged
    r = rect(0, 0, 10, 10);
    EXPECT_EQ(str(r.addWidthHeight(-3, 2)), "(0, 0, 7, 12)");
}

TEST(RectangleTest, MoveAndCorners)
{
    TRectangle r = rect(1, 2, 3, 4);
    EXPECT_EQ(str(r.move(-1, 5)), "(0, 7, 3, 4)");
    r.setTopLeft(TPoint(10, 10));
    EXPECT_EQ(str(r), "(10, 10, 3, 4)");
    // setTopLeft moved the rectangle with its size; this call holds the top left corner and
    // resizes, 19 - 10 + 1 = 10 by 12 - 10 + 1 = 3.
    r.setBottomRight(TPoint(19, 12));
    EXPECT_EQ(str(r), "(10, 10, 10, 3)");
    EXPECT_EQ(str(r.setEmpty()), "(0, 0, 0, 0)");
}

TEST(RectangleTest, ExtendRect)
{
    // The edges move just far enough to reach the point, each axis by itself; a point already
    // within them changes nothing.
    EXPECT_EQ(str(extendRect(TRect(0, 0, 10, 10), 12, -3)), "[0, -3, 12, 10]");
    EXPECT_EQ(str(extendRect(TRect(0, 0, 10, 10), -1, 11)), "[-1, 0, 10, 11]");
    EXPECT_EQ(str(extendRect(TRect(0, 0, 10, 10), 5, 5)), "[0, 0, 10, 10]");
}

} // namespace
