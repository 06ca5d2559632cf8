/*
 * Pins down double-precision points, vectors and lines in the plane, mostly with tables of inputs
 * and results worked out by hand. The y axis points down, as on a screen, while angles grow
 * counter-clockwise as seen by the viewer, so up is 90 degrees. An empty point stands for a
 * missing result and passes through calculations instead of raising an error. Operations give back
 * new values and leave their operands alone, so the tests share nothing but constants and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/FloatPoint.h"

namespace {

// Much finer than the classes' own tolerance of about one millionth, so expectPoint notices
// deviations that equals would let pass.
constexpr double kEps = 1e-9;

std::string str(TPoint p)
{
    std::ostringstream s;
    s << "(" << p.x << ", " << p.y << ")";
    return s.str();
}

// A NaN coordinate fails EXPECT_NEAR, since comparisons with NaN are false. Empty results
// therefore have to be checked with isEmpty.
void expectPoint(TFloatPoint actual, double x, double y)
{
    EXPECT_NEAR(actual.Fx, x, kEps);
    EXPECT_NEAR(actual.Fy, y, kEps);
}

const TFloatPoint kEmpty = TFloatPoint::asEmpty();

TEST(FloatPointTest, EmptyPointAndIntegerMarker)
{
    EXPECT_TRUE(kEmpty.isEmpty());
    // One NaN coordinate is enough to make the whole point empty.
    EXPECT_TRUE(TFloatPoint::from(std::nan(""), 1.0).isEmpty());
    EXPECT_FALSE(TFloatPoint::from(0, 0).isEmpty());
    // Either coordinate at 2147483647 marks the missing point.
    EXPECT_TRUE(TFloatPoint::from(TPoint(2147483647, 2147483647)).isEmpty());
    EXPECT_TRUE(TFloatPoint::from(TPoint(2147483647, 5)).isEmpty());
    expectPoint(TFloatPoint::from(TPoint(-4, 9)), -4, 9);
    // An empty point has no integer value, so both modes return the marker pair, which from turns
    // back into an empty point.
    EXPECT_EQ(str(kEmpty.intPoint(true)), "(2147483647, 2147483647)");
    EXPECT_EQ(str(kEmpty.intPoint(false)), "(2147483647, 2147483647)");
    EXPECT_TRUE(isPointDefined(TPoint(0, 0)));
    EXPECT_FALSE(isPointDefined(TPoint(3, 2147483647)));
    EXPECT_TRUE(isPointZero(TPoint(0, 0)));
    EXPECT_FALSE(isPointZero(TPoint(0, 1)));
}

TEST(FloatPointTest, IntPointRoundsOrFloors)
{
    // Without rounding the value is floored with a small tolerance: 2.9999999999999 gives 3 and
    // -2.0000001 gives -2 instead of -3, while 7.999 stays 7. With rounding, halves move away from
    // zero, so -2.5 gives -3.
    const struct {
        double x, y;
        bool round;
        const char *expected;
    } cases[] = {
        {-0.5, 2.9999999999999, false, "(-1, 3)"},
        {-2.0000001, 3.5, false, "(-2, 3)"},
        {-2.5, 2.5, true, "(-3, 3)"},
        {-0.4, 0.4, true, "(0, 0)"},
        {-1.5, 7.999, false, "(-2, 7)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(str(TFloatPoint::from(c.x, c.y).intPoint(c.round)), c.expected) << c.x << ", " << c.y;
}

TEST(FloatPointTest, WholeAndHalfValueConversions)
{
    // Each coordinate moves to the middle of its unit interval: 2.7 lies between 2 and 3 and gives
    // 2.5, -0.3 lies between -1 and 0 and gives -0.5.
    expectPoint(TFloatPoint::from(2.7, -0.3).setToHalf(), 2.5, -0.5);
    expectPoint(TFloatPoint::from(2.7, -0.3).setToHalfX(), 2.5, -0.3);
    expectPoint(TFloatPoint::from(2.7, -1.3).setToHalfY(), 2.7, -1.5);
    // The results are the nearest multiples of 0.5: 1.2 is 0.2 from 1 but 0.3 from 1.5, and 1.5
    // stays as it is.
    expectPoint(TFloatPoint::from(1.2, 1.5).snap(), 1, 1.5);
    expectPoint(TFloatPoint::from(1.8, -1.2).snap(), 2, -1);
    // The inputs mirror each other but the results do not, which fits a tiny positive amount being
    // added before the fraction is dropped: it lifts 2.99999999999999 to 3 and keeps the negative
    // value just above -3.
    expectPoint(TFloatPoint::from(-2.99999999999999, 2.99999999999999).truncate(), -2, 3);
    // Halves go away from zero here too, so -2.5 becomes -3 and not -2.
    expectPoint(TFloatPoint::from(-2.5, 2.5).roundHalfUp(), -3, 3);
    EXPECT_TRUE(kEmpty.truncate().isEmpty());
    EXPECT_TRUE(kEmpty.roundHalfUp().isEmpty());
    EXPECT_TRUE(kEmpty.setToHalf().isEmpty());
}

// In the last case y = -1.2 keeps its whole part -1 and gains 1 - 0.75 = 0.25, which gives -0.75.
TEST(FloatPointTest, FractionTransfers)
{
    // Whole parts of the arguments, fractions of the point.
    expectPoint(TFloatPoint::from(2.25, -1.75).replaceInt(7.9, 3.5), 7.25, 2.25);
    // The fraction keeps its sign: y takes 3 from 3.5 and adds -0.75, which makes 2.25.
    expectPoint(TFloatPoint::from(2.25, -1.75).replaceInt(TFloatPoint::from(7.9, 3.5)), 7.25, 2.25);
    EXPECT_TRUE(TFloatPoint::from(1, 1).replaceInt(kEmpty).isEmpty());
    EXPECT_TRUE(kEmpty.replaceInt(1, 1).isEmpty());
    // Negative coordinates take the complement of the other fraction.
    expectPoint(TFloatPoint::from(2.3, -1.2).realignByFraction(TFloatPoint::from(0.25, 0.75)), 2.25, -0.75);
}

TEST(FloatPointTest, ComparisonsAndSigns)
{
    // Two empty points are equal, although a NaN coordinate does not even compare equal to itself.
    EXPECT_TRUE(kEmpty.equals(kEmpty));
    EXPECT_FALSE(kEmpty.equals(TFloatPoint::from(0, 0)));
    EXPECT_FALSE(TFloatPoint::from(0, 0).equals(kEmpty));
    EXPECT_TRUE(TFloatPoint::from(1, 2).equals(TFloatPoint::from(1.0000005, 2)));
    EXPECT_FALSE(TFloatPoint::from(1, 2).equals(TFloatPoint::from(1.000002, 2)));
    // A tolerance passed in replaces the default; 0 demands exact equality, so a difference of one
    // billionth counts.
    EXPECT_TRUE(TFloatPoint::from(1, 2).equals(TFloatPoint::from(1.4, 2), 0.5));
    EXPECT_FALSE(TFloatPoint::from(1, 2).equals(TFloatPoint::from(1.000000001, 2), 0));

    EXPECT_TRUE(TFloatPoint::from(0.0000005, -0.0000005).isZero());
    EXPECT_FALSE(TFloatPoint::from(0.00001, 0).isZero());
    EXPECT_FALSE(kEmpty.isZero());

    // A sign change in one coordinate is enough, and a coordinate starting at 0 counts as a
    // crossing as well. In the last case 1 to 2 and -3 to -1 both keep their sign.
    EXPECT_TRUE(TFloatPoint::from(1, 1).hasZeroCrossing(TFloatPoint::from(-1, 1)));
    EXPECT_TRUE(TFloatPoint::from(0, 1).hasZeroCrossing(TFloatPoint::from(1, 1)));
    EXPECT_FALSE(TFloatPoint::from(1, -3).hasZeroCrossing(TFloatPoint::from(2, -1)));
}

TEST(FloatPointTest, Arithmetic)
{
    const TFloatPoint p = TFloatPoint::from(3, -4);
    // In steps: (3, -4) + (1, 1) = (4, -3), minus (0.5, 2) = (3.5, -5), times (2, -1) = (7, 5).
    expectPoint(p.add(TFloatPoint::from(1, 1)).subtract(0.5, 2).multiply(TFloatPoint::from(2, -1)), 7, 5);
    expectPoint(p.negate().swap(), 4, -3);
    // The median is the point halfway between the two, (3 + 5) / 2 and (-4 + 0) / 2.
    expectPoint(p.median(TFloatPoint::from(5, 0)), 4, -2);
    EXPECT_DOUBLE_EQ(p.getDistance(TFloatPoint::from(0, 0)), 5);
    expectPoint(p.setX(9).addY(1), 9, -3);
}

TEST(FloatPointTest, Angles)
{
    const TFloatPoint origin = TFloatPoint::from(0, 0);
    const struct {
        double x, y, degrees;
    } cases[] = {
        {1, 0, 0}, {0, -1, 90}, {-1, 0, 180}, {0, 1, 270}, {1, 1, 315}, {1, -1, 45}, {-1, -1, 135},
        {0, 0, 90}, // the centre itself
    };
    for (const auto &c : cases)
        EXPECT_NEAR(TFloatPointMath::getAngle(origin, TFloatPoint::from(c.x, c.y)), c.degrees, kEps)
            << c.x << ", " << c.y;
    // An empty point yields 0, the same value as pointing right, so callers that must tell them
    // apart have to check isEmpty first.
    EXPECT_EQ(TFloatPointMath::getAngle(origin, kEmpty), 0);
    EXPECT_NEAR(TVector2::from(-1, 0).getAngle(), 180, kEps);
    EXPECT_EQ(TVector2::from(kEmpty).getAngle(), 0);

    // Positive degrees turn counter-clockwise on the screen: right becomes up.
    expectPoint(TFloatPointMath::rotate(origin, TFloatPoint::from(1, 0), 90), 0, -1);
    // Seen from the centre (5, 5) the point lies at (-5, -5), up and to the left; a quarter turn
    // brings it to (-5, 5), down and to the left, hence (0, 10).
    expectPoint(TFloatPointMath::rotate(TFloatPoint::from(5, 5), TFloatPoint::from(0, 0), 90), 0, 10);
}

TEST(FloatPointTest, CrossPoints)
{
    // All calls below share this output variable, so each one has to overwrite what the previous
    // call left.
    TFloatPoint cross;
    ASSERT_TRUE(TFloatPointMath::getCrossPoint(TFloatPoint::from(0, 0), TFloatPoint::from(2, 2),
                                               TFloatPoint::from(0, 2), TFloatPoint::from(2, 0), cross));
    expectPoint(cross, 1, 1);

    // Unbounded: the crossing lies beyond both segments.
    ASSERT_TRUE(TFloatPointMath::getCrossPoint(TFloatPoint::from(0, 0), TFloatPoint::from(1, 1),
                                               TFloatPoint::from(3, 0), TFloatPoint::from(3, 1), cross));
    expectPoint(cross, 3, 3);

    // Both lines have slope 1 and never meet. The result must be emptied, or the caller would keep
    // the (3, 3) found before.
    EXPECT_FALSE(TFloatPointMath::getCrossPoint(TFloatPoint::from(0, 0), TFloatPoint::from(2, 2),
                                                TFloatPoint::from(0, 1), TFloatPoint::from(2, 3), cross));
    EXPECT_TRUE(cross.isEmpty());

    // A line given as one point stands for the perpendicular through it: the foot on the other line.
    ASSERT_TRUE(TFloatPointMath::getCrossPoint(TFloatPoint::from(1, 1), TFloatPoint::from(1, 1),
                                               TFloatPoint::from(0, 0), TFloatPoint::from(4, 0), cross));
    expectPoint(cross, 1, 0);

    // When both lines are the same single point there is no direction to work with, and that point
    // is the answer.
    ASSERT_TRUE(TFloatPointMath::getCrossPoint(TFloatPoint::from(2, 3), TFloatPoint::from(2, 3),
                                               TFloatPoint::from(2, 3), TFloatPoint::from(2, 3), cross));
    expectPoint(cross, 2, 3);
}

TEST(FloatPointTest, VectorRelations)
{
    // Direction matters for vectors along an axis but not for slanted ones: (2, 0) and (-5, 0) are
    // not parallel, (1, 1) and (-1, -1) are. For slanted pairs the cross product decides: 1 * 4 -
    // 2 * 2 = 0 is parallel, 1 * 3 - 2 * 2 = -1 is not.
    const struct {
        double ax, ay, bx, by;
        bool parallel;
    } cases[] = {
        {0, 1, 0, -1, false}, // both vertical: the y signs decide
        {2, 0, 5, 0, true},
        {2, 0, -5, 0, false},
        {1, 1, -1, -1, true}, // opposite directions count as parallel otherwise
        {1, 2, 2, 4, true},
        {1, 2, 2, 3, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TVector2::from(c.ax, c.ay).isParallel(TVector2::from(c.bx, c.by)), c.parallel)
            << c.ax << "," << c.ay << " / " << c.bx << "," << c.by;

    // The scalar product decides: 1 * -2 + 2 * 1 = 0 here, 2 + 2 = 4 in the next line.
    EXPECT_TRUE(TVector2::from(1, 2).isOrthogonal(TVector2::from(-2, 1)));
    EXPECT_FALSE(TVector2::from(1, 2).isOrthogonal(TVector2::from(2, 1)));
    EXPECT_DOUBLE_EQ(TVector2::from(3, 4).crossMultiply(TVector2::from(1, 2)), 2);
    EXPECT_DOUBLE_EQ(TVector2::from(3, 4).scalarMultiply(TVector2::from(1, 2)), 11);
    // getSlopeX is y / x and getSlopeY is x / y. Where the divisor would be 0 they return 0
    // instead of infinity, as two of the checks below show.
    EXPECT_DOUBLE_EQ(TVector2::from(4, 2).getSlopeX(), 0.5);
    EXPECT_DOUBLE_EQ(TVector2::from(4, 2).getSlopeY(), 2);
    EXPECT_DOUBLE_EQ(TVector2::from(0, 2).getSlopeX(), 0);
    EXPECT_DOUBLE_EQ(TVector2::from(4, 0).getSlopeY(), 0);
    const TVector2 n = TVector2::from(3, -4).normalize();
    EXPECT_NEAR(n.Fx, 0.6, kEps);
    EXPECT_NEAR(n.Fy, -0.8, kEps);
    // A vector of length 0 comes back unchanged, as dividing by its length would give NaN.
    const TVector2 zero = TVector2::from(0, 0).normalize();
    EXPECT_EQ(zero.Fx, 0);
    EXPECT_EQ(zero.Fy, 0);
    // Sizes come from the first vector and signs from the second, so even -0.1 is enough to turn 4
    // into -4.
    const TVector2 oriented = TVector2::from(-3, 4).applyOrientation(TVector2::from(5, -0.1));
    EXPECT_EQ(oriented.Fx, 3);
    EXPECT_EQ(oriented.Fy, -4);

    // Above the line (smaller y on the screen) is the counter-clockwise side.
    const TFloatPoint a = TFloatPoint::from(0, 0), b = TFloatPoint::from(10, 0);
    EXPECT_TRUE(TVector2::isCcw(TFloatPoint::from(5, -5), a, b));
    EXPECT_FALSE(TVector2::isCcw(TFloatPoint::from(5, 5), a, b));
    EXPECT_TRUE(TLine2::from(a, b).isCcw(TFloatPoint::from(5, -5)));
}

// getScaleOfPoint compares distances from the start and does not project. In the last case (-1, 1)
// would project to 0 on the line, yet the result is -0.25, from sqrt(2) / sqrt(32) with a negative
// sign.
TEST(FloatPointTest, LineScaleAndRange)
{
    const TLine2 line = TLine2::from(TFloatPoint::from(0, 0), TFloatPoint::from(4, 0));
    const struct {
        double x;
        double scale;
        bool inRange;
    } cases[] = {
        {2, 0.5, true},    {-2, -0.5, false}, {4, 1, true},  {5, 1.25, false},
        {0, 0, true},      {-0.0000005, -0.000000125, true}, // behind the start within tolerance
    };
    // The line is 4 long, so x = 5 gives 1.25 and lies outside. The last row gives a slightly
    // negative scale but still counts as in range.
    for (const auto &c : cases) {
        EXPECT_NEAR(line.getScaleOfPoint(TFloatPoint::from(c.x, 0)), c.scale, kEps) << c.x;
        EXPECT_EQ(line.isInRange(TFloatPoint::from(c.x, 0)), c.inRange) << c.x;
    }
    EXPECT_EQ(TLine2::asEmpty().getScaleOfPoint(TFloatPoint::from(3, 3)), 0);
    // A point beside the line takes the sign from the quadrant it lies in.
    EXPECT_NEAR(TLine2::from(TFloatPoint::from(0, 0), TFloatPoint::from(4, 4)).getScaleOfPoint(TFloatPoint::from(-1, 1)),
                -std::sqrt(2.0) / std::sqrt(32.0), kEps);
}

TEST(FloatPointTest, LineGeometry)
{
    const TLine2 line = TLine2::from(TFloatPoint::from(0, 0), TFloatPoint::from(4, 2));
    expectPoint(line.getEnd().asPoint(), 4, 2);
    expectPoint(line.getCenter(), 2, 1);
    EXPECT_NEAR(line.getY(2), 1, kEps);
    // A vertical line has no single y for an x, so the answer is NaN and callers must test for it.
    EXPECT_TRUE(std::isnan(TLine2::from(TFloatPoint::from(3, 0), TFloatPoint::from(3, 5)).getY(1)));

    const TLine2 flipped = line.flip();
    expectPoint(flipped.FStart.asPoint(), 4, 2);
    expectPoint(flipped.getEnd().asPoint(), 0, 0);

    const TLine2 scaled = line.scaleLength(2);
    expectPoint(scaled.getEnd().asPoint(), 8, 4);
    EXPECT_NEAR(scaled.getLength(), std::sqrt(80.0), kEps);
    // The line's own scale does not enter getScaledPoint.
    expectPoint(scaled.getScaledPoint(1), 4, 2);
    // The scale of 2 is folded into the new vector and reset to 1; otherwise the length would come
    // out as 10.
    const TLine2 resized = line.setLength(5);
    EXPECT_EQ(resized.FScale, 1);
    EXPECT_NEAR(resized.getLength(), 5, kEps);

    const TLine2 axis = TLine2::from(TFloatPoint::from(0, 0), TFloatPoint::from(10, 0));
    expectPoint(axis.getNearestPoint(TFloatPoint::from(3, 4)), 3, 0);
    EXPECT_NEAR(axis.getDistance(TFloatPoint::from(3, 4)), 4, kEps);
    expectPoint(axis.getCrossPoint(TLine2::from(TFloatPoint::from(7, -1), TFloatPoint::from(7, 1))), 7, 0);
    // The moved copy is parallel to the axis, so no crossing exists and the point is empty.
    EXPECT_TRUE(axis.getCrossPoint(axis.move(TVector2::from(0, 3))).isEmpty());

    EXPECT_TRUE(axis.isHorizontal());
    EXPECT_FALSE(axis.isVertical());
    EXPECT_TRUE(axis.isOrthogonal(axis.getOrthogonalLine(TFloatPoint::from(1, 1))));
    // Unlike the vector check, which rejects opposite horizontal vectors, the line check accepts a
    // reversed line.
    EXPECT_TRUE(axis.isParallel(axis.flip()));
    // A scale of 0 empties a line even though its vector still has a length.
    EXPECT_TRUE(axis.scaleLength(0).isEmpty());
    EXPECT_TRUE(TLine2::from(TPoint(2, 2), TPoint(2, 2)).isEmpty());
    EXPECT_FALSE(axis.isEmpty());
}

TEST(FloatPointTest, EndPositionsCountPixels)
{
    const TFloatPoint start = TFloatPoint::from(0, 0), end = TFloatPoint::from(9, 0);
    // Distance 9 is a line of 10 pixels.
    expectPoint(TFloatPointMath::getEndPosForLength(start, end, 5), 4.5, 0);
    // The change is counted in pixels as well: 10 - 5 = 5 pixels, and 5 / 10 of the distance 9 is
    // 4.5.
    expectPoint(TFloatPointMath::getEndPosForLengthDelta(start, end, -5), 4.5, 0);
    // The factor applies to the distance, not to the pixel count: 9 * 0.5 = 4.5 pixels, and 4.5 /
    // 10 of 9 is 4.05. Scaling by 0.5 is therefore not the same as asking for 5 pixels.
    expectPoint(TFloatPointMath::getEndPosScaled(start, end, 0.5), 4.05, 0);
}

TEST(FloatPointTest, AngleSteps)
{
    // The step is angle / 360 * steps, rounded. For (10, 1) the angle is about 354.3 degrees,
    // which gives 7.87 and so 8, not 0: the result ranges from 0 to steps inclusive, and a caller
    // using it as an index must wrap it. Equal points give 0, although getAngle reports 90 for
    // them.
    const struct {
        int32_t x2, y2, steps, expected;
    } cases[] = {
        {10, 0, 8, 0},  {0, -10, 8, 2}, {-10, 0, 8, 4}, {0, 10, 8, 6}, {10, -10, 8, 1},
        {10, 1, 8, 8},  // just below a full turn
        {0, 0, 8, 0},   // equal points
        {0, -10, 2, 0}, // exactly half a step: to the even neighbour
        {0, 10, 2, 2},  // 1.5 steps: to the even neighbour
        {-10, 0, 2, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(getAngleStep(0, 0, c.x2, c.y2, c.steps), c.expected) << c.x2 << ", " << c.y2 << " / " << c.steps;
    // Only the direction counts, not the distance: straight up is 90 degrees, one step of four.
    EXPECT_EQ(getAngleStep(5, 5, 5, -100, 4), 1);
}

} // namespace
