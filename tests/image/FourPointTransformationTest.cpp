/*
 * Pins down how a quad's corners, edge centres and reference point react to dragging, scaling,
 * rotating, flipping and snapping. A test usually builds an upright quad, applies an operation and
 * compares the resulting corners with hand-computed ones. The reference point ties many of these
 * together: it is the fixed point of flips, rotation and centre scaling, and while docked it
 * follows the corners. A dock chosen before an operation therefore changes its result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "image/FourPointTransformation.h"

namespace {

using T = TFourPointTransformation;

// Leaves room for rounding in double arithmetic, far below the 0.00001 shift that one comparison
// test must be able to notice.
constexpr double kTolerance = 1e-9;

// Failures are reported at these lines rather than in the test, so the label has to say which
// point was wrong. EXPECT lets the remaining points be checked as well.
void expectPoint(TFloatPoint actual, double x, double y, const char *what)
{
    EXPECT_NEAR(actual.Fx, x, kTolerance) << what;
    EXPECT_NEAR(actual.Fy, y, kTolerance) << what;
}

// The arguments belong to named handles, clockwise from the top-left of an untouched quad. After a
// rotation or flip they no longer describe where a corner appears on the screen.
void expectCorners(const T &t, TFloatPoint tl, TFloatPoint tr, TFloatPoint br, TFloatPoint bl)
{
    expectPoint(t.getPosition(T::hetTopLeft), tl.Fx, tl.Fy, "top-left");
    expectPoint(t.getPosition(T::hetTopRight), tr.Fx, tr.Fy, "top-right");
    expectPoint(t.getPosition(T::hetBottomRight), br.Fx, br.Fy, "bottom-right");
    expectPoint(t.getPosition(T::hetBottomLeft), bl.Fx, bl.Fy, "bottom-left");
}

// Guards the scaling tests, where a zero distance to the reference point could turn into a
// division by zero. One infinite or NaN coordinate in the nine handles is enough to fail.
bool allFinite(const T &t)
{
    for (T::THandleType h : {T::hetTopLeft, T::hetTopCenter, T::hetTopRight, T::hetRightCenter, T::hetBottomRight,
                             T::hetBottomCenter, T::hetBottomLeft, T::hetLeftCenter, T::hetReferencePoint})
        if (!std::isfinite(t.getPosition(h).Fx) || !std::isfinite(t.getPosition(h).Fy))
            return false;
    return true;
}

// An upright quad with corners (0, 0) and (w - 1, h - 1).
T upright(int32_t w, int32_t h)
{
    // Source and target size are equal and the reference point starts docked at the centre. A size
    // of 11 x 5 thus gives corners 10 and 4 apart and a centre at (5, 2), the numbers many
    // expectations start from.
    T t;
    t.initialize(TFloatPoint{0, 0}, TPoint(w, h), TPoint(w, h));
    return t;
}

TEST(FourPointTransformationTest, InitializePlacesCornersCentresAndReferencePoint)
{
    T t;
    // Four pixels span three steps, so the right edge is at 10.5 + 3 = 13.5 and the top centre
    // halfway, at 12.
    t.initialize(TFloatPoint{10.5, 20.5}, TPoint(4, 3), TPoint(4, 3));
    expectCorners(t, {10.5, 20.5}, {13.5, 20.5}, {13.5, 22.5}, {10.5, 22.5});
    expectPoint(t.getPosition(T::hetTopCenter), 12, 20.5, "top centre");
    expectPoint(t.getPosition(T::hetRightCenter), 13.5, 21.5, "right centre");
    expectPoint(t.getPosition(T::hetBottomCenter), 12, 22.5, "bottom centre");
    expectPoint(t.getPosition(T::hetLeftCenter), 10.5, 21.5, "left centre");
    expectPoint(t.getPosition(T::hetReferencePoint), 12, 21.5, "reference point");
    // The area is in whole pixels: the start 10.5 falls in pixel 10, and the width counts both end
    // pixels, giving 4 instead of the corner distance 3.
    EXPECT_EQ(t.getTargetArea(), TRectangle::fromValues(10, 20, 4, 3));
    EXPECT_EQ(t.referencePointDock(), T::rpdCenter);
    EXPECT_TRUE(t.isInitial());
    EXPECT_FALSE(t.isFlipped());

    t.moveCorners(TFloatPoint{0.5, 0});
    EXPECT_FALSE(t.isInitial());
    // Resetting is not a way back to the initial state: it clears the source size and the handles,
    // and isInitial stays false.
    t.reset();
    EXPECT_FALSE(t.isInitial());
    EXPECT_EQ(t.getSourceSize(), TPoint(0, 0));
    expectPoint(t.getPosition(T::hetBottomRight), 0, 0, "a reset handle reads as (0, 0)");
}

TEST(FourPointTransformationTest, SnapDistanceDecidesTheDock)
{
    // 41 x 41: corners 40 apart, centre (20, 20); a second quad 11 wide puts the top centre 5
    // from the top-left corner.
    struct Case {
        const char *name;
        int32_t width;
        TFloatPoint position;
        double snapDistance;
        T::TReferencePointDock dock;
    };
    // Places the point (2.5, h) exactly 5 from both (0, 0) and (5, 0), since 6.25 + 18.75 = 25.
    // The tie shows that handle order decides.
    const double h = std::sqrt(25.0 - 6.25);
    // Zero leaves the dock alone, a negative distance removes it, and a positive one searches the
    // handles. (38, 21) is about 2.2 from the right centre (40, 20) and docks there; (10, 10) is
    // over 14 from its closest handles and docks nowhere.
    const Case cases[] = {
        {"zero snap keeps the dock", 41, {3, 4}, 0, T::rpdCenter},
        {"5 from top-left, 23 from centre", 41, {3, 4}, 8, T::rpdTopLeft},
        {"5 from top-left and top centre: first in order", 11, {2.5, h}, 8, T::rpdTopLeft},
        {"negative snap undocks", 41, {20, 20}, -1, T::rpdNone},
        {"near the centre", 41, {21, 19}, 8, T::rpdCenter},
        {"right centre (fourth handle, sixth dock)", 41, {38, 21}, 8, T::rpdRightCenter},
        {"left centre", 41, {1, 19}, 8, T::rpdLeftCenter},
        {"bottom centre", 41, {20, 39}, 8, T::rpdBottomCenter},
        {"bottom-right", 41, {39, 39}, 8, T::rpdBottomRight},
        {"nothing in reach", 41, {10, 10}, 8, T::rpdNone},
    };
    for (const Case &c : cases) {
        // A fresh quad per case matters because the zero-snap case expects the centre dock that
        // initialize sets; a dock left by an earlier case would change it.
        T t = upright(c.width, 41);
        t.setReferencePoint(c.position, c.snapDistance);
        EXPECT_EQ(t.referencePointDock(), c.dock) << c.name;
        // The position is stored as given; only the next corner change moves it onto the dock.
        expectPoint(t.getPosition(T::hetReferencePoint), c.position.Fx, c.position.Fy, c.name);
    }
}

TEST(FourPointTransformationTest, DockedReferencePointFollowsCornersAndUndockedStays)
{
    T docked = upright(41, 41);
    // Snap distance 0 keeps the centre dock although (3, 4) is stored. The next move recomputes
    // the point from the dock: centre (20, 20) plus 10 gives (30, 20), and (3, 4) is forgotten.
    docked.setReferencePoint(TFloatPoint{3, 4}, 0);
    docked.moveCorners(TFloatPoint{10, 0});
    expectPoint(docked.getPosition(T::hetReferencePoint), 30, 20, "docked at the centre");

    // Unlike the overload taking a position, choosing a dock directly moves the point at once, to
    // the shifted bottom-left corner.
    docked.setReferencePoint(T::rpdBottomLeft);
    expectPoint(docked.getPosition(T::hetReferencePoint), 10, 40, "dock by value");

    T free = upright(41, 41);
    free.setReferencePoint(TFloatPoint{3, 4}, -1);
    free.moveCorners(TFloatPoint{10, 0});
    expectPoint(free.getPosition(T::hetReferencePoint), 3, 4, "undocked, not relative");
    // The flag acts on later moves and does not catch up on earlier ones: x becomes 13, not 23.
    free.setRelativeReferencePoint(true);
    free.moveCorners(TFloatPoint{10, 0});
    expectPoint(free.getPosition(T::hetReferencePoint), 13, 4, "undocked, relative");
}

TEST(FourPointTransformationTest, ScalingAnUprightQuadKeepsTheOppositeCornerAndStaysUpright)
{
    struct Case {
        T::THandleType handle;
        TFloatPoint target;
    };
    // The second target lies beyond the fixed top-left corner, so the quad is turned over in both
    // directions. Scaling must hold through that as well, not just for growing or shrinking.
    const Case cases[] = {{T::hetBottomRight, {20, 7}},  {T::hetBottomRight, {-6, -3}}, {T::hetTopLeft, {-2, 3}},
                          {T::hetTopRight, {12.5, -4}}, {T::hetBottomLeft, {3, 15}}};
    for (const Case &c : cases) {
        T t = upright(10, 6);
        const T::THandleType opposite = T::getOppositeHandle(c.handle);
        // Taken as a copy before the drag, so that it still holds the old position when compared
        // afterwards.
        const TFloatPoint fixed = t.getPosition(opposite);
        t.moveCornerPointScaling(c.handle, c.target);
        expectPoint(t.getPosition(opposite), fixed.Fx, fixed.Fy, "opposite corner");
        expectPoint(t.getPosition(c.handle), c.target.Fx, c.target.Fy, "dragged corner");
        // Upright: top and bottom edges horizontal, left and right vertical.
        EXPECT_NEAR(t.getPosition(T::hetTopLeft).Fy, t.getPosition(T::hetTopRight).Fy, kTolerance);
        EXPECT_NEAR(t.getPosition(T::hetBottomLeft).Fy, t.getPosition(T::hetBottomRight).Fy, kTolerance);
        EXPECT_NEAR(t.getPosition(T::hetTopLeft).Fx, t.getPosition(T::hetBottomLeft).Fx, kTolerance);
        EXPECT_NEAR(t.getPosition(T::hetTopRight).Fx, t.getPosition(T::hetBottomRight).Fx, kTolerance);
    }
}

TEST(FourPointTransformationTest, ProportionalScalingHoldsTheCornerOnItsDiagonal)
{
    T t = upright(11, 5); // 10 x 4 between corners
    // The target is off the diagonal on purpose. Where on the diagonal the corner lands is left
    // open; only its slope of 4 / 10 and the agreement of the other corners with it are fixed.
    t.moveCornerPointProportionalScaling(T::hetBottomRight, TFloatPoint{25, 3});
    const TFloatPoint br = t.getPosition(T::hetBottomRight);
    EXPECT_NEAR(br.Fy / br.Fx, 0.4, kTolerance);
    expectCorners(t, {0, 0}, {br.Fx, 0}, br, {0, br.Fy});
}

TEST(FourPointTransformationTest, DiagonalInvertedMovesTheOppositeCornerTheOtherWay)
{
    T t = upright(10, 6);
    // The corner goes from (9, 0) by (3, 2), so the bottom-left goes from (0, 5) by (-3, -2) to
    // (-3, 3). The other two stay.
    t.moveCornerPointDiagonalInverted(T::hetTopRight, TFloatPoint{12, 2});
    expectCorners(t, {0, 0}, {12, 2}, {9, 5}, {-3, 3});
}

TEST(FourPointTransformationTest, RotationAndFlipsAboutTheReferencePoint)
{
    T t = upright(5, 5);
    t.rotate(90);
    // Counter-clockwise on the screen: each corner takes the place of its counter-clockwise one.
    expectCorners(t, {0, 4}, {0, 0}, {4, 0}, {4, 4});
    EXPECT_FALSE(t.isFlipped());
    // The right edge's centre is now at (2, 0), straight above the quad's centre (2, 2). Upwards
    // counts as +90 although y grows downwards.
    EXPECT_NEAR(t.getRotationAngleToRightEdgeCenter(), 90, kTolerance);

    T h = upright(10, 6);
    // With this dock x is mirrored about 0, so 9 becomes -9 while the left corners stay put. A
    // second flip must restore the quad exactly.
    h.setReferencePoint(T::rpdTopLeft);
    h.flipHorizontal();
    expectCorners(h, {0, 0}, {-9, 0}, {-9, 5}, {0, 5});
    EXPECT_TRUE(h.isHorizontallyFlipped());
    EXPECT_FALSE(h.isVerticallyFlipped());
    EXPECT_TRUE(h.isFlipped());
    h.flipHorizontal();
    expectCorners(h, {0, 0}, {9, 0}, {9, 5}, {0, 5});

    T v = upright(10, 6);
    // The default centre dock mirrors y about 2.5, which swaps 0 and 5 and keeps the quad in its
    // place.
    v.flipVertical();
    expectCorners(v, {0, 5}, {9, 5}, {9, 0}, {0, 0});
    EXPECT_TRUE(v.isVerticallyFlipped());
    EXPECT_TRUE(v.isFlipped());
}

TEST(FourPointTransformationTest, CentreScalingStaysFiniteWhenTheCornerLiesOnAnAxis)
{
    // Reference point at the centre: dragging a corner to twice its distance doubles the quad.
    T centred = upright(11, 5);
    // From the centre (5, 2) the corner is (5, 2) away and the target (10, 4), which gives a
    // factor of 2 both ways.
    centred.moveCornerPointCenterScaled(T::hetBottomRight, TFloatPoint{15, 6}, false);
    expectCorners(centred, {-5, -2}, {15, -2}, {15, 6}, {-5, 6});

    // Docked at the top-left, the top-right corner lies on the horizontal axis: the vertical
    // scale stays 1 and only the width changes.
    T corner = upright(11, 5);
    corner.setReferencePoint(T::rpdTopLeft);
    corner.moveCornerPointCenterScaled(T::hetTopRight, TFloatPoint{20, 3}, false);
    ASSERT_TRUE(allFinite(corner));
    expectCorners(corner, {0, 0}, {20, 0}, {20, 4}, {0, 4});

    T locked = upright(11, 5);
    locked.setReferencePoint(T::rpdTopLeft);
    // With proportions locked, the usable horizontal factor 20 / 10 = 2 also applies vertically,
    // so the height goes from 4 to 8. The target's y of 3 has no influence.
    locked.moveCornerPointCenterScaled(T::hetTopRight, TFloatPoint{20, 3}, true);
    ASSERT_TRUE(allFinite(locked));
    expectCorners(locked, {0, 0}, {20, 0}, {20, 8}, {0, 8});

    // The dragged corner is the reference point itself: both scales stay 1.
    T onBoth = upright(11, 5);
    onBoth.setReferencePoint(T::rpdBottomRight);
    onBoth.moveCornerPointCenterScaled(T::hetBottomRight, TFloatPoint{3, 3}, false);
    ASSERT_TRUE(allFinite(onBoth));
    expectCorners(onBoth, {0, 0}, {10, 0}, {10, 4}, {0, 4});
}

TEST(FourPointTransformationTest, EdgeOperationsMoveTheRightCorners)
{
    T scaled = upright(11, 5);
    // The right edge moves by 12 - 10 = 2 and the left one by the same amount outwards. The y of 9
    // is ignored, as the edge stays parallel to itself.
    scaled.moveEdgesCenterPointScaled(T::hetRightCenter, TFloatPoint{12, 9});
    expectCorners(scaled, {-2, 0}, {12, 0}, {12, 4}, {-2, 4});

    T skewed = upright(11, 5);
    // The top centre slides from x = 5 to 8 along its own line, ignoring y = 7. With true the
    // bottom edge goes 3 the other way, shearing the quad about its centre.
    skewed.moveEdgeCenterOnEdge(T::hetTopCenter, TFloatPoint{8, 7}, true);
    expectCorners(skewed, {3, 0}, {13, 0}, {7, 4}, {-3, 4});

    T shifted = upright(11, 5);
    // The edge centre goes from (0, 2) by (-2, 1), and both left corners follow by that step. With
    // false the right edge stays.
    shifted.moveEdgeCenterFreely(T::hetLeftCenter, TFloatPoint{-2, 3}, false);
    expectCorners(shifted, {-2, 1}, {10, 0}, {10, 4}, {-2, 5});

    T diagonal = upright(11, 5);
    diagonal.moveEdgeOnDiagonal(T::hetBottomCenter, TFloatPoint{5, 9});
    expectCorners(diagonal, {0, 0}, {10, 0}, {10, 9}, {0, 9});
}

TEST(FourPointTransformationTest, SnappingAgainstAPreviousStateKeepsSmallMoves)
{
    T previous = upright(10, 6);
    T current;
    current.assign(previous);
    current.moveCornerPointFreely(T::hetTopLeft, TFloatPoint{0.5, -0.7});
    current.moveCornerPointFreely(T::hetBottomRight, TFloatPoint{11.2, 5.3});
    // Compares each coordinate with its previous value. A change of half a pixel or less is
    // undone, so 0.5 returns to 0 and 5.3 to 5; a larger one goes to a pixel middle, as 11.2 does
    // to 11.5.
    current.snapCornersToMiddles(previous);
    // 0.5 is kept, -0.7 snaps to -0.5, 2.2 further snaps to 11.5, 0.3 is kept.
    expectPoint(current.getPosition(T::hetTopLeft), 0, -0.5, "top-left");
    expectPoint(current.getPosition(T::hetBottomRight), 11.5, 5, "bottom-right");
    expectPoint(current.getPosition(T::hetTopCenter), 4.5, -0.25, "edge centres follow");

    // Without a previous state even an unmoved 0 goes to the middle 0.5, while -0.5 already is
    // one.
    current.snapCornersToMiddles();
    expectPoint(current.getPosition(T::hetTopLeft), 0.5, -0.5, "plain snap");
}

TEST(FourPointTransformationTest, ComparisonsOfTwoStates)
{
    T a = upright(10, 6);
    T b;
    b.initialize(TFloatPoint{0, 0}, TPoint(99, 99), TPoint(10, 6));
    // The same position with a negative snap distance makes the docks differ while the points
    // agree, which isolates what equals looks at.
    b.setReferencePoint(a.getPosition(T::hetReferencePoint), -1);
    EXPECT_NE(a.referencePointDock(), b.referencePointDock());
    EXPECT_TRUE(a.equals(b)) << "source size and dock do not count";
    // A tiny shift separates the strict comparisons from the tolerant one: passing true to
    // isCornersDifferent makes it overlook this difference.
    b.moveCorners(TFloatPoint{0.00001, 0});
    EXPECT_FALSE(a.equals(b));
    EXPECT_TRUE(a.isCornersDifferent(b, false));
    EXPECT_FALSE(a.isCornersDifferent(b, true));

    T moved;
    moved.assign(a);
    moved.moveCorners(TFloatPoint{3, -2});
    EXPECT_TRUE(a.isIntTranslationOnly(moved));
    // The extra step is whole too, but one corner takes it alone, so no common translation is
    // left.
    moved.moveCornerPointFreely(T::hetBottomLeft, moved.getPosition(T::hetBottomLeft).add(1, 0));
    EXPECT_FALSE(a.isIntTranslationOnly(moved));

    T centreOnly;
    centreOnly.assign(a);
    centreOnly.setReferencePoint(TFloatPoint{1, 1}, -1);
    EXPECT_TRUE(a.isObjectCenterChangeOnly(centreOnly));
    EXPECT_FALSE(a.isObjectCenterChangeOnly(moved));
}

TEST(FourPointTransformationTest, HandleQueriesAndCollapsedEdges)
{
    // For the first query the top centre is 1 away and the top-left corner 4. The corner is still
    // the answer, so the order of handles outranks closeness.
    T t = upright(11, 5);
    // Both the top-left corner and the top centre are within reach: the first in order wins.
    EXPECT_EQ(t.getNearestSizeHandle(TFloatPoint{4, 0}, 6), T::hetTopLeft);
    EXPECT_EQ(t.getNearestSizeHandle(TFloatPoint{5, 2}, 2), T::hetNone) << "strictly below the distance";
    // The right centre and the bottom-right corner are both 1 away; the centre comes earlier in
    // the order.
    EXPECT_EQ(t.getNearestSizeHandle(TFloatPoint{10, 3}, 2), T::hetRightCenter);

    T thin = upright(1, 5); // left and right edges coincide
    thin.moveCornerPointFreely(T::hetTopRight, TFloatPoint{0, 0});
    // Top-left and top-right coincide, so their difference has no direction. getEdge supplies a
    // tiny horizontal one of 0.001, which keeps later line intersections usable.
    const TLine2 top = thin.getEdge(T::hetTopCenter);
    EXPECT_FALSE(top.isEmpty());
    EXPECT_NEAR(top.FDirection.Fx, 0.001, kTolerance);
    expectPoint(top.FStart.asPoint(), 0, 0, "starts at the common corner");
    EXPECT_TRUE(std::isfinite(thin.getEdgeCenterDiagonalsCrossPoint().Fx));
}

TEST(FourPointTransformationTest, CornerMovesAlongTheNearerEdge)
{
    // Corners (0, 0) to (10, 6); the target (12, 5) is 1 from the bottom edge's line and 2 from
    // the right edge's, (11, 2) is nearer the right edge.
    T onEdge = upright(11, 7);
    onEdge.moveCornerPointOnNearesNeibourEdge(T::hetBottomRight, TFloatPoint{12, 5});
    expectPoint(onEdge.getPosition(T::hetBottomRight), 12, 6, "slides along the bottom edge");
    T onOtherEdge = upright(11, 7);
    onOtherEdge.moveCornerPointOnNearesNeibourEdge(T::hetBottomRight, TFloatPoint{11, 2});
    expectPoint(onOtherEdge.getPosition(T::hetBottomRight), 10, 2, "slides along the right edge");

    // The bottom edge grows: the corner lands where the line from the top-right corner through
    // the target meets the bottom edge (x = 12.4), and the bottom-left corner is scaled by the
    // same factor 1.48 from the edge centre as it is after the move (6.2).
    T symmetric = upright(11, 7);
    // The line from (10, 0) through (12, 5) meets y = 6 at 10 + 2 * 6 / 5 = 12.4. The factor is
    // the new distance from the old edge centre over the old one, (12.4 - 5) / 5 = 1.48, which
    // puts the bottom-left at x = -2.976.
    symmetric.moveCornerPointEdgeSymmetric(T::hetBottomRight, TFloatPoint{12, 5});
    expectCorners(symmetric, {0, 0}, {10, 0}, {12.4, 6}, {6.2 - 1.48 * 6.2, 6});
}

} // namespace
