/*
 * Geometry in doubles: points that can be empty, vectors, and lines held as a start, a direction
 * and a scale factor. Nearest point, distance and the y at a given x all reduce to
 * TFloatPointMath::getCrossPoint, which treats its lines as endless and fails when they are
 * parallel. Angles are in degrees and grow from the positive x axis towards negative y, which is
 * counter-clockwise where y points down. Comparisons mostly allow a small tolerance, because
 * computed coordinates seldom match exactly.
 */
#include "core/FloatPoint.h"

#include <limits>
#include <numbers>

#include "core/GlobalDefinitions.h"
#include "core/MathUtils.h"

namespace {

constexpr double kNullTolerance = 0.000001;

// Whole numbers from the rounding helpers land in 32-bit coordinates; values past the range
// keep their low 32 bits, as an assignment of a 64-bit result to a 32-bit field does.
int32_t toCoordinate(int64_t v)
{
    return static_cast<int32_t>(v);
}

// Moves away from zero to the middle of the unit cell: 2.7 and 2.0 give 2.5, -2.7 gives -2.5. Zero
// itself goes to 0.5.
double halfOf(double v)
{
    return v < 0 ? std::trunc(v) - 0.5 : std::trunc(v) + 0.5;
}

double snapValue(double v)
{
    const double f = std::fabs(fracOf(v));
    const double t = static_cast<double>(truncWithTolerance(v));
    if (f < 0.25)
        return t;
    if (f >= 0.75)
        return t + 1;
    return t + 0.5;
}

// For v from zero up, keeps the whole part of v and takes the fraction of w: 5.7 with 2.25 gives
// 5.25.
double realignValue(double v, double w)
{
    const double t = static_cast<double>(truncWithTolerance(v));
    const double f = std::fabs(fracOf(w));
    return v < 0 ? t + (1 - f) : t + f;
}

} // namespace

// --- TFloatPoint ----------------------------------------------------------------------------------

TFloatPoint TFloatPoint::from(TPoint discretePoint)
{
    // One undefined coordinate is enough to make the whole point empty; intPoint turns an empty
    // point back into undefinedPoint.
    if (discretePoint.x == undefinedPoint.x || discretePoint.y == undefinedPoint.y)
        return asEmpty();
    return TFloatPoint{static_cast<double>(discretePoint.x), static_cast<double>(discretePoint.y)};
}

bool TFloatPoint::isZero() const
{
    return !isEmpty() && isNearZero(Fx, kNullTolerance) && isNearZero(Fy, kNullTolerance);
}

// The two modes differ below zero as well: (2.7, -0.3) gives (3, 0) when rounded and (2, -1) when
// floored.
TPoint TFloatPoint::intPoint(bool round) const
{
    if (isEmpty())
        return undefinedPoint;
    if (round)
        return TPoint(toCoordinate(roundHalfAwayFromZero(Fx)), toCoordinate(roundHalfAwayFromZero(Fy)));
    return TPoint(toCoordinate(floorWithTolerance(Fx)), toCoordinate(floorWithTolerance(Fy)));
}

TFloatPoint TFloatPoint::truncate() const
{
    if (isEmpty())
        return *this;
    return {static_cast<double>(truncWithTolerance(Fx)), static_cast<double>(truncWithTolerance(Fy))};
}

// Halves move away from zero on both sides, so -2.5 becomes -3.
TFloatPoint TFloatPoint::roundHalfUp() const
{
    if (isEmpty())
        return *this;
    return {static_cast<double>(roundHalfAwayFromZero(Fx)), static_cast<double>(roundHalfAwayFromZero(Fy))};
}

TFloatPoint TFloatPoint::setToHalf() const
{
    if (isEmpty())
        return *this;
    return {halfOf(Fx), halfOf(Fy)};
}

TFloatPoint TFloatPoint::setToHalfX() const
{
    if (isEmpty())
        return *this;
    return {halfOf(Fx), Fy};
}

TFloatPoint TFloatPoint::setToHalfY() const
{
    if (isEmpty())
        return *this;
    return {Fx, halfOf(Fy)};
}

TFloatPoint TFloatPoint::snap() const
{
    return {snapValue(Fx), snapValue(Fy)};
}

// Takes the whole parts from the arguments and the fractions from this point: a 3.25 here with
// intX 10.8 gives 10.25.
TFloatPoint TFloatPoint::replaceInt(double intX, double intY) const
{
    if (isEmpty())
        return asEmpty();
    return {intX - fracOf(intX) + fracOf(Fx), intY - fracOf(intY) + fracOf(Fy)};
}

TFloatPoint TFloatPoint::replaceInt(TFloatPoint intSource) const
{
    if (isEmpty() || intSource.isEmpty())
        return asEmpty();
    return replaceInt(intSource.Fx, intSource.Fy);
}

TFloatPoint TFloatPoint::realignByFraction(TFloatPoint fractionedValue) const
{
    return {realignValue(Fx, fractionedValue.Fx), realignValue(Fy, fractionedValue.Fy)};
}

bool TFloatPoint::hasZeroCrossing(TFloatPoint other) const
{
    // A sign change on one axis is enough: (3, 4) and (3, -1) answer true.
    return signOf(Fx) != signOf(other.Fx) || signOf(Fy) != signOf(other.Fy);
}

bool TFloatPoint::equals(TFloatPoint other, double precision) const
{
    const bool empty = isEmpty();
    const bool otherEmpty = other.isEmpty();
    // Two empty points are equal and an empty one differs from any other, so the numeric
    // comparison below sees real coordinates only.
    if (empty || otherEmpty)
        return empty && otherEmpty;
    return sameValue(Fx, other.Fx, precision) && sameValue(Fy, other.Fy, precision);
}

// --- TVector2 -------------------------------------------------------------------------------------

bool TVector2::isXNull() const
{
    return isNearZero(Fx, kNullTolerance);
}

bool TVector2::isYNull() const
{
    return isNearZero(Fy, kNullTolerance);
}

bool TVector2::isOrthogonal(TVector2 otherVector) const
{
    return isNearZero(scalarMultiply(otherVector), kNullTolerance);
}

bool TVector2::isParallel(TVector2 otherVector) const
{
    if (isXNull() && otherVector.isXNull())
        return signOf(Fy) == signOf(otherVector.Fy);
    if (isYNull() && otherVector.isYNull())
        return signOf(Fx) == signOf(otherVector.Fx);
    const TVector2 a = normalize();
    const TVector2 b = otherVector.normalize();
    if (sameValue(a.Fx, b.Fx, kNullTolerance) && sameValue(a.Fy, b.Fy, kNullTolerance))
        return true;
    // Opposite directions count too: (3, 4) and (-6, -8) normalize to (0.6, 0.8) and (-0.6, -0.8),
    // which match once one is negated.
    const TVector2 c = b.negate();
    return sameValue(a.Fx, c.Fx, kNullTolerance) && sameValue(a.Fy, c.Fy, kNullTolerance);
}

double TVector2::getAngle() const
{
    if (isEmpty())
        return 0.0;
    return TFloatPointMath::getAngle(TFloatPoint{0, 0}, TFloatPoint{Fx, Fy});
}

TVector2 TVector2::normalize() const
{
    const double length = getLength();
    // Avoids a division by zero; a null vector stays null, so TLine2::setLength cannot give a
    // length to a line without direction.
    if (length == 0)
        return TVector2{0, 0};
    return TVector2{Fx / length, Fy / length};
}

// Magnitudes come from this vector and signs from direction: (3, -4) oriented by (-1, -1) gives
// (-3, -4).
TVector2 TVector2::applyOrientation(TVector2 direction) const
{
    return TVector2{std::fabs(Fx) * signOf(direction.Fx), std::fabs(Fy) * signOf(direction.Fy)};
}

bool TVector2::isCcw(TFloatPoint point, TFloatPoint lineStart, TFloatPoint lineEnd)
{
    // The order of the factors fixes the side, as swapping them flips the sign. A point on the
    // line gives 0 and so answers false.
    return from(lineStart, point).crossMultiply(from(lineStart, lineEnd)) > 0;
}

// --- TLine2 ---------------------------------------------------------------------------------------

TLine2 TLine2::from(TFloatPoint firstPos, TFloatPoint lastPos)
{
    // The direction is the full offset between the points, not a unit vector: (1, 2) to (4, 6)
    // stores (3, 4) with scale 1.
    return TLine2{TVector2::from(firstPos), TVector2::from(firstPos, lastPos), 1.0};
}

TLine2 TLine2::from(TPoint firstPos, TPoint lastPos)
{
    return from(TFloatPoint::from(firstPos), TFloatPoint::from(lastPos));
}

TLine2 TLine2::from(TFloatPoint start, TVector2 direction)
{
    return TLine2{TVector2::from(start), direction, 1.0};
}

TLine2 TLine2::setLength(double length) const
{
    // The length goes into the direction and the scale returns to 1, so an earlier scaleLength has
    // no further effect.
    return TLine2{FStart, FDirection.normalize().scale(length), 1.0};
}

TLine2 TLine2::scaleLength(double factor) const
{
    return TLine2{FStart, FDirection, FScale * factor};
}

TFloatPoint TLine2::getScaledPoint(double scale) const
{
    // Counts in units of FDirection and leaves FScale out, so the result does not change after
    // scaleLength.
    return FStart.add(FDirection.scale(scale)).asPoint();
}

TLine2 TLine2::move(TVector2 delta) const
{
    return TLine2{FStart.add(delta), FDirection, FScale};
}

TLine2 TLine2::setStart(TFloatPoint start) const
{
    // Moves the whole line, since direction and scale stay; the old end is not kept.
    return TLine2{TVector2::from(start), FDirection, FScale};
}

TLine2 TLine2::setEnd(TFloatPoint newEnd) const
{
    return TLine2{FStart, TVector2::from(newEnd), 1.0};
}

TLine2 TLine2::applyOrientation(TVector2 direction) const
{
    return TLine2{FStart, FDirection.applyOrientation(direction), 1.0};
}

TLine2 TLine2::flip() const
{
    return from(getEnd().asPoint(), FStart.asPoint());
}

TLine2 TLine2::getOrthogonalLine(TFloatPoint startPoint) const
{
    // A quarter turn: (3, 4) becomes (-4, 3), whose scalar product with it is -12 + 12 = 0.
    return TLine2{TVector2::from(startPoint), TVector2{-FDirection.Fy, FDirection.Fx}, 1.0};
}

bool TLine2::isHorizontal() const
{
    return isNearZero(FDirection.Fy, kNullTolerance);
}

bool TLine2::isVertical() const
{
    return isNearZero(FDirection.Fx, kNullTolerance);
}

bool TLine2::isEmpty() const
{
    // Either factor near zero collapses the line to its start, so both are tested.
    return FDirection.isNull() || isNearZero(FScale, kNullTolerance);
}

bool TLine2::isParallel(TLine2 other) const
{
    // The axis tests come first because two vertical or two horizontal lines are parallel even
    // when they run in opposite directions, while TVector2::isParallel also compares signs for
    // such pairs.
    return (isHorizontal() && other.isHorizontal()) || (isVertical() && other.isVertical()) ||
           FDirection.isParallel(other.FDirection);
}

bool TLine2::isCcw(TFloatPoint position) const
{
    return TVector2::isCcw(position, FStart.asPoint(), getEnd().asPoint());
}

// The crossing may lie outside both stretches between start and end; isInRange tells whether it
// falls within one.
bool TLine2::getCrossPoint(TLine2 other, TFloatPoint &crossPoint) const
{
    return TFloatPointMath::getCrossPoint(FStart.asPoint(), getEnd().asPoint(), other.FStart.asPoint(),
                                          other.getEnd().asPoint(), crossPoint);
}

TFloatPoint TLine2::getCrossPoint(TLine2 other) const
{
    TFloatPoint crossPoint;
    if (!getCrossPoint(other, crossPoint))
        return TFloatPoint::asEmpty();
    return crossPoint;
}

// The foot of the perpendicular from position: for the line (0, 0) to (10, 0) and position (3, 4)
// it is (3, 0). A line without direction has no such foot, and position itself comes back.
TFloatPoint TLine2::getNearestPoint(TFloatPoint position) const
{
    TFloatPoint crossPoint;
    if (!getCrossPoint(getOrthogonalLine(position), crossPoint))
        return position;
    return crossPoint;
}

double TLine2::getDistance(TFloatPoint position) const
{
    TFloatPoint crossPoint;
    if (!getCrossPoint(getOrthogonalLine(position), crossPoint))
        return 0.0;
    return position.getDistance(crossPoint);
}

// The position along the line as a signed factor: on (0, 0) to (10, 0) with scale 1, (3, 0) gives
// 0.3 and (-3, 0) gives -0.3. The point must lie on the line, because its plain distance from the
// start is used.
double TLine2::getScaleOfPoint(TFloatPoint pointOnVector) const
{
    const TFloatPoint start = FStart.asPoint();
    const double length = getLength();
    const double distance = start.getDistance(pointOnVector);
    if (length == 0 || distance == 0)
        return 0.0;
    const double s = distance / length / FScale;
    const TVector2 d = TVector2::from(start, pointOnVector);
    if (signOf(d.Fx) == signOf(FDirection.Fx) && signOf(d.Fy) == signOf(FDirection.Fy))
        return s;
    return -s;
}

bool TLine2::isInRange(TFloatPoint position) const
{
    const double s = getScaleOfPoint(position);
    // The tolerance keeps the start in range when rounding puts it slightly before 0, as the test
    // below does for the end.
    if (s < 0 && !sameValue(s, 0, kNullTolerance))
        return false;
    if (s > 1 && !sameValue(s, 1))
        return false;
    return true;
}

// Crosses the line with a vertical one through x, also beyond its ends: (0, 0) to (10, 5) gives 2
// at x = 4. On a horizontal line both helper points coincide, and getCrossPoint replaces them with
// the perpendicular, which is again vertical. A vertical line gives NaN.
double TLine2::getY(double x) const
{
    const TVector2 end = getEnd();
    TFloatPoint crossPoint;
    if (!TFloatPointMath::getCrossPoint(FStart.asPoint(), end.asPoint(), TFloatPoint{x, FStart.Fy},
                                        TFloatPoint{x, end.Fy}, crossPoint))
        return std::numeric_limits<double>::quiet_NaN();
    return crossPoint.Fy;
}

// --- TFloatPointMath ------------------------------------------------------------------------------

TFloatPoint TFloatPointMath::rotate(TFloatPoint rotationCenter, TFloatPoint pointToRotate, double degree)
{
    // The reversed angle makes the turn agree with getAngle: (1, 0) turned by 90 about the origin
    // lands on (0, -1), for which getAngle answers 90.
    const double a = (360 - degree) * std::numbers::pi / 180;
    const double dx = pointToRotate.Fx - rotationCenter.Fx;
    const double dy = pointToRotate.Fy - rotationCenter.Fy;
    const double c = std::cos(a);
    const double s = std::sin(a);
    return TFloatPoint{dx * c - dy * s + rotationCenter.Fx, dx * s + dy * c + rotationCenter.Fy};
}

double TFloatPointMath::getAngle(TFloatPoint rotationCenter, TFloatPoint pointToGetAngleFrom)
{
    if (rotationCenter.isEmpty() || pointToGetAngleFrom.isEmpty())
        return 0.0;
    const double dx = pointToGetAngleFrom.Fx - rotationCenter.Fx;
    const double dy = pointToGetAngleFrom.Fy - rotationCenter.Fy;
    // The angle is first found within one quadrant and then mirrored by the signs below: dx = -1,
    // dy = 1 goes from 45 to 135 to 225. A zero dx is taken apart to avoid the division, so
    // coinciding points give 90.
    double angle = isNearZero(dx, kNullTolerance) ? 90.0 : std::atan(std::fabs(dy) / std::fabs(dx)) * 180 / std::numbers::pi;
    if (dx < 0)
        angle = 180 - angle;
    if (dy > 0)
        angle = 360 - angle;
    // Brings a full turn, and values just short of it, back to about 0.
    if (!(360 - angle > kNullTolerance))
        angle -= 360;
    return angle;
}

bool TFloatPointMath::getCrossPoint(TFloatPoint p1, TFloatPoint p2, TFloatPoint p3, TFloatPoint p4,
                                    TFloatPoint &crossPoint)
{
    if (p1.equals(p2, kNullTolerance) && p2.equals(p3, kNullTolerance) && p3.equals(p4, kNullTolerance)) {
        crossPoint = p1;
        return true;
    }
    // A line given as a single point stands for the perpendicular through it.
    if (p1.equals(p2, kNullTolerance))
        p2 = TLine2::from(p3, p4).getOrthogonalLine(p1).getEnd().asPoint();
    // Uses p2 as possibly replaced above. When both lines are single, different points, neither
    // gains a direction and the parallel test below answers false.
    if (p3.equals(p4, kNullTolerance))
        p4 = TLine2::from(p1, p2).getOrthogonalLine(p3).getEnd().asPoint();
    // Must precede the division, since n is 0 for parallel lines.
    if (TLine2::from(p1, p2).isParallel(TLine2::from(p3, p4))) {
        crossPoint = TFloatPoint::asEmpty();
        return false;
    }
    const double c12 = p2.Fx * p1.Fy - p1.Fx * p2.Fy;
    const double c34 = p4.Fx * p3.Fy - p3.Fx * p4.Fy;
    const double n = (p4.Fy - p3.Fy) * (p2.Fx - p1.Fx) - (p2.Fy - p1.Fy) * (p4.Fx - p3.Fx);
    crossPoint.Fx = ((p4.Fx - p3.Fx) * c12 - (p2.Fx - p1.Fx) * c34) / n;
    crossPoint.Fy = ((p1.Fy - p2.Fy) * c34 - (p3.Fy - p4.Fy) * c12) / n;
    return true;
}

// Lengths count both end points, so d + 1 is the present length and passing it returns endPoint
// unchanged. The + 1 also keeps coinciding points from dividing by zero; they give startPoint.
TFloatPoint TFloatPointMath::getEndPosForLength(TFloatPoint startPoint, TFloatPoint endPoint, double newLength)
{
    const double d = startPoint.getDistance(endPoint);
    return TFloatPoint{startPoint.Fx + (endPoint.Fx - startPoint.Fx) / (d + 1) * newLength,
                       startPoint.Fy + (endPoint.Fy - startPoint.Fy) / (d + 1) * newLength};
}

TFloatPoint TFloatPointMath::getEndPosForLengthDelta(TFloatPoint startPoint, TFloatPoint endPoint, double lengthDelta)
{
    const double d = startPoint.getDistance(endPoint);
    // A delta of 0 keeps the end. From 0 to 9 on one axis, a delta of 5 asks for length 15 and
    // gives 9 / 10 * 15 = 13.5.
    return getEndPosForLength(startPoint, endPoint, d + 1 + lengthDelta);
}

TFloatPoint TFloatPointMath::getEndPosScaled(TFloatPoint startPoint, TFloatPoint endPoint, double scale)
{
    const double d = startPoint.getDistance(endPoint);
    return getEndPosForLength(startPoint, endPoint, d * scale);
}

// --- integer points -------------------------------------------------------------------------------

int32_t getAngleStep(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t steps)
{
    // Coinciding points keep this 0 and give step 0, unlike TFloatPointMath::getAngle.
    double g = 0.0;
    if (x1 != x2 || y1 != y2) {
        // Converted before subtracting, as the difference of two int32_t values can overflow.
        const double dx = double(x2) - double(x1);
        const double dy = double(y2) - double(y1);
        const double h = std::sqrt(dx * dx + dy * dy);
        const double v = dy / h;
        // The vertical case is separate because the square root in the divisor would be 0. With 8
        // steps, straight towards negative y gives 2. The result can also equal steps: (0, 0) to
        // (100, 1) comes to about 7.99 and rounds to 8, the same direction as 0.
        g = v * v == 1 ? std::numbers::pi / 2 : std::atan(std::fabs(v) / std::sqrt(1 - v * v));
        if (dx / h < 0)
            g = std::numbers::pi - g;
        if (v > 0)
            g = 2 * std::numbers::pi - g;
    }
    // Halves go to the even neighbour (the default rounding mode).
    return static_cast<int32_t>(std::nearbyint(g * steps / (2 * std::numbers::pi)));
}
