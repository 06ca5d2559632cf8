#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/Point.h"

// Positions between pixels (cursor, handles, corners, symmetry centres) as doubles.
// The empty point has NaN coordinates; arithmetic does not test for it, NaN simply propagates.
// Screen orientation: x to the right, y downwards; angles in degrees, counter-clockwise as seen
// on the screen from the positive x axis ("up" is 90).

struct TFloatPoint {
    double Fx = 0.0;
    double Fy = 0.0;

    static constexpr TFloatPoint from(double x, double y) { return TFloatPoint{x, y}; }
    // The integer "no point" marker (either coordinate 2147483647) gives the empty point.
    static TFloatPoint from(TPoint discretePoint);
    static constexpr TFloatPoint asEmpty()
    {
        // Quiet NaN with the sign bit set, the same pattern the empty point is stored with.
        constexpr double emptyCoordinate = std::bit_cast<double>(uint64_t(0xFFF8000000000000ull));
        return TFloatPoint{emptyCoordinate, emptyCoordinate};
    }

    bool isEmpty() const { return std::isnan(Fx) || std::isnan(Fy); }
    bool isZero() const;
    // round: halves away from zero; otherwise floored with a small tolerance.
    // The empty point gives (2147483647, 2147483647).
    TPoint intPoint(bool round) const;

    TFloatPoint add(TFloatPoint pointToAdd) const { return {Fx + pointToAdd.Fx, Fy + pointToAdd.Fy}; }
    TFloatPoint add(double x, double y) const { return {Fx + x, Fy + y}; }
    TFloatPoint addX(double x) const { return {Fx + x, Fy}; }
    TFloatPoint addY(double y) const { return {Fx, Fy + y}; }
    TFloatPoint subtract(TFloatPoint pointToSubtract) const
    {
        return {Fx - pointToSubtract.Fx, Fy - pointToSubtract.Fy};
    }
    TFloatPoint subtract(double x, double y) const { return {Fx - x, Fy - y}; }
    TFloatPoint multiply(TFloatPoint other) const { return {Fx * other.Fx, Fy * other.Fy}; }
    TFloatPoint negate() const { return {-Fx, -Fy}; }
    TFloatPoint setX(double x) const { return {x, Fy}; }
    TFloatPoint setY(double y) const { return {Fx, y}; }
    TFloatPoint swap() const { return {Fy, Fx}; }
    TFloatPoint median(TFloatPoint other) const { return {(Fx + other.Fx) / 2, (Fy + other.Fy) / 2}; }
    double getDistance(TFloatPoint other) const
    {
        const double dx = other.Fx - Fx;
        const double dy = other.Fy - Fy;
        return std::sqrt(dx * dx + dy * dy);
    }

    TFloatPoint truncate() const;
    TFloatPoint roundHalfUp() const;
    // Moves each coordinate to the centre of its pixel, counting from zero.
    TFloatPoint setToHalf() const;
    TFloatPoint setToHalfX() const;
    TFloatPoint setToHalfY() const;
    // Each coordinate to the nearest whole or half value (quarter steps decide).
    TFloatPoint snap() const;
    // The whole parts of the arguments with this point's fractional parts.
    TFloatPoint replaceInt(double intX, double intY) const;
    TFloatPoint replaceInt(TFloatPoint intSource) const;
    TFloatPoint realignByFraction(TFloatPoint fractionedValue) const;
    bool hasZeroCrossing(TFloatPoint other) const;
    // Two empty points are equal; an empty and a non-empty one are not.
    // A precision of 0 means a relative tolerance of 1e-12 (at least 1e-12).
    bool equals(TFloatPoint other, double precision) const;
    bool equals(TFloatPoint other) const { return equals(other, 0.000001); }
};

struct TVector2 {
    double Fx = 0.0;
    double Fy = 0.0;

    // The offset from firstPos to lastPos.
    static constexpr TVector2 from(TFloatPoint firstPos, TFloatPoint lastPos)
    {
        return TVector2{lastPos.Fx - firstPos.Fx, lastPos.Fy - firstPos.Fy};
    }
    static constexpr TVector2 from(double x, double y) { return TVector2{x, y}; }
    static constexpr TVector2 from(TFloatPoint position) { return TVector2{position.Fx, position.Fy}; }

    TFloatPoint asPoint() const { return TFloatPoint{Fx, Fy}; }
    double getLength() const { return std::sqrt(Fx * Fx + Fy * Fy); }
    TVector2 add(TVector2 other) const { return {Fx + other.Fx, Fy + other.Fy}; }
    TVector2 subtract(TVector2 other) const { return {Fx - other.Fx, Fy - other.Fy}; }
    TVector2 scale(double factor) const { return {Fx * factor, Fy * factor}; }
    TVector2 negate() const { return {-Fx, -Fy}; }
    double crossMultiply(TVector2 otherVector) const { return Fx * otherVector.Fy - otherVector.Fx * Fy; }
    double scalarMultiply(TVector2 otherVector) const { return Fx * otherVector.Fx + Fy * otherVector.Fy; }

    bool isXNull() const;
    bool isYNull() const;
    bool isNull() const { return isXNull() && isYNull(); }
    bool isEmpty() const { return std::isnan(Fx) || std::isnan(Fy); }
    bool isOrthogonal(TVector2 otherVector) const;
    bool isParallel(TVector2 otherVector) const;
    double getSlopeY() const { return Fy != 0 ? Fx / Fy : 0.0; }
    double getSlopeX() const { return Fx != 0 ? Fy / Fx : 0.0; }
    double getAngle() const;
    TVector2 normalize() const;
    // The magnitudes of this vector with the signs of direction.
    TVector2 applyOrientation(TVector2 direction) const;

    // True when point lies on the counter-clockwise side of the line from lineStart to lineEnd
    // in the sense of the cross product (x right, y down).
    static bool isCcw(TFloatPoint point, TFloatPoint lineStart, TFloatPoint lineEnd);
};

// The line from FStart to FStart + FDirection * FScale; the direction is not normalised.
struct TLine2 {
    TVector2 FStart;
    TVector2 FDirection;
    double FScale = 0.0;

    static TLine2 from(TFloatPoint firstPos, TFloatPoint lastPos);
    static TLine2 from(TPoint firstPos, TPoint lastPos);
    static TLine2 from(TFloatPoint start, TVector2 direction);
    static TLine2 asEmpty() { return TLine2{}; }

    TVector2 getEnd() const { return FStart.add(FDirection.scale(FScale)); }
    double getLength() const { return FDirection.scale(FScale).getLength(); }
    TLine2 setLength(double length) const;
    TLine2 scaleLength(double factor) const;
    // Start + direction * scale; the line's own scale is not applied.
    TFloatPoint getScaledPoint(double scale) const;
    TFloatPoint getCenter() const { return getScaledPoint(0.5); }
    TLine2 move(TVector2 delta) const;
    TLine2 setStart(TFloatPoint start) const;
    // Keeps the start; newEnd becomes the direction (callers pass the new direction).
    TLine2 setEnd(TFloatPoint newEnd) const;
    TLine2 applyOrientation(TVector2 direction) const;
    TLine2 flip() const;
    TLine2 getOrthogonalLine(TFloatPoint startPoint) const;

    bool isHorizontal() const;
    bool isVertical() const;
    bool isEmpty() const;
    bool isOrthogonal(TLine2 other) const { return FDirection.isOrthogonal(other.FDirection); }
    bool isParallel(TLine2 other) const;
    bool isCcw(TFloatPoint position) const;

    // The lines are unbounded: a crossing beyond either segment still counts.
    bool getCrossPoint(TLine2 other, TFloatPoint &crossPoint) const;
    TFloatPoint getCrossPoint(TLine2 other) const;
    TFloatPoint getNearestPoint(TFloatPoint position) const;
    double getDistance(TFloatPoint position) const;
    // Where pointOnVector lies along the line: 0 at the start, 1 at the end, negative behind.
    double getScaleOfPoint(TFloatPoint pointOnVector) const;
    bool isInRange(TFloatPoint position) const;
    // The y of the line at x, NaN when the line is vertical elsewhere.
    double getY(double x) const;
};

class TFloatPointMath {
public:
    TFloatPointMath() = delete;

    // A positive degree turns counter-clockwise on the screen.
    static TFloatPoint rotate(TFloatPoint rotationCenter, TFloatPoint pointToRotate, double degree);
    // In [0, 360); 0 when either point is empty, 90 for a point equal to the centre.
    static double getAngle(TFloatPoint rotationCenter, TFloatPoint pointToGetAngleFrom);
    // Crossing of the unbounded lines p1-p2 and p3-p4; false and the empty point when parallel.
    static bool getCrossPoint(TFloatPoint p1, TFloatPoint p2, TFloatPoint p3, TFloatPoint p4,
                              TFloatPoint &crossPoint);
    static double getDistance(TFloatPoint p1, TFloatPoint p2) { return p1.getDistance(p2); }
    // Lengths count pixels: a line of distance + 1 pixels ends at endPoint.
    static TFloatPoint getEndPosForLength(TFloatPoint startPoint, TFloatPoint endPoint, double newLength);
    static TFloatPoint getEndPosForLengthDelta(TFloatPoint startPoint, TFloatPoint endPoint, double lengthDelta);
    static TFloatPoint getEndPosScaled(TFloatPoint startPoint, TFloatPoint endPoint, double scale);
};

// Integer point helpers.
inline bool isPointDefined(TPoint p) { return p.x != 2147483647 && p.y != 2147483647; }
inline bool isPointZero(TPoint p) { return p.x == 0 && p.y == 0; }
// Quantises the direction from (x1, y1) to (x2, y2) to one of `steps` equal sectors, counted
// counter-clockwise from "right"; the result lies in 0 .. steps (a direction just below a full
// turn gives steps).
int32_t getAngleStep(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t steps);
