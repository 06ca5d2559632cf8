/*
 * Turns two end dots into a sequence of pixel positions, tests dots against the line and snaps end
 * points to preferred directions. The constructor goes through setFirstLastDot, which derives the
 * spans, directions, slopes and bounds that the other members read, so those fields are valid as
 * soon as a line exists. process picks one enumerator by dotting mode, and each dot goes straight
 * to the callback without being stored. The static helpers work on coordinates alone and can
 * adjust an end point before a line is built from it.
 */
#include "image/Line.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "core/GlobalDefinitions.h"
#include "core/MathUtils.h"
#include "core/Symmetry.h"

namespace {

// Floor division for a positive divisor.
int64_t floorDiv(int64_t n, int64_t d)
{
    // Integer division truncates toward zero, so a negative quotient with a remainder is one too
    // high: -7 / 2 gives -3 and is lowered to -4.
    int64_t q = n / d;
    if (n % d != 0 && n < 0)
        --q;
    return q;
}

// n / d (d > 0) rounded to the nearest integer, a tie going up when the line's slope is
// positive and down otherwise. Worked in integers so that a tie is a tie in either direction.
int64_t roundTowardTravel(int64_t n, int64_t d, bool positiveSlope)
{
    const int64_t q = floorDiv(n, d);
    // After a floor division the rest lies in 0 to d - 1 even for negative n, so one comparison
    // with d finds the half. For n = -3, d = 2 the floor is -2 and the doubled rest is 2, a tie:
    // -1 for a positive slope, -2 otherwise.
    const int64_t twiceRest = 2 * (n - q * d);
    if (twiceRest > d || (twiceRest == d && positiveSlope))
        return q + 1;
    return q;
}

// n / d (d > 0) rounded to the nearest integer, halves away from zero.
int64_t roundHalfAway(int64_t n, int64_t d)
{
    // Negative n is mirrored because truncation would otherwise pull its halves the wrong way: 3 /
    // 2 gives (6 + 2) / 4 = 2, and -3 / 2 gives -2.
    if (n >= 0)
        return (2 * n + d) / (2 * d);
    return -((-2 * n + d) / (2 * d));
}

// Gives 0 for no movement, unlike FDirectionX and FDirectionY, which are 1 then.
int32_t signOfInt(int32_t v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

} // namespace

TLine::TLine(TPoint firstDot, TPoint lastDot)
{
    setFirstLastDot(firstDot, lastDot);
}

std::unique_ptr<TLine> TLine::clone() const
{
    return std::make_unique<TLine>(FFirstDot, FLastDot);
}

// Compares the dots in order, so a line and its reverse are not equal; the line settings take no
// part.
bool TLine::equals(const TLine &other) const
{
    return FFirstDot == other.FFirstDot && FLastDot == other.FLastDot;
}

void TLine::setFirstLastDot(TPoint firstDot, TPoint lastDot)
{
    FFirstDot = firstDot;
    FLastDot = lastDot;
    FDiffX = lastDot.x - firstDot.x;
    FDiffY = lastDot.y - firstDot.y;
    // Width and height count dots, not distances, so they are at least 1 and a single dot is 1 x
    // 1.
    FWidth = std::abs(FDiffX) + 1;
    FHeight = std::abs(FDiffY) + 1;
    FDirectionX = FDiffX < 0 ? -1 : 1;
    FDirectionY = FDiffY < 0 ? -1 : 1;
    // These slopes are ratios of dot counts and carry the sign of the axis they move along. From
    // (0, 0) to (7, 3) the line is 8 x 4 dots, so FSlopeY is 0.5 and FSlopeX is 2. The tests for
    // zero differences leave a slope at 0 where its axis has no steps to spread over.
    FSlopeX = FDiffY != 0 ? double(FWidth) / FHeight * FDirectionX : 0.0;
    FSlopeY = FDiffX != 0 ? double(FHeight) / FWidth * FDirectionY : 0.0;
    FSlopeXScaled = FDiffY != 0 ? double(FDiffX) / std::abs(FDiffY) : 0.0;
    FSlopeYScaled = FDiffX != 0 ? double(FDiffY) / std::abs(FDiffX) : 0.0;
    FMinX = std::min(firstDot.x, lastDot.x);
    FMaxX = std::max(firstDot.x, lastDot.x);
    FMinY = std::min(firstDot.y, lastDot.y);
    FMaxY = std::max(firstDot.y, lastDot.y);
}

TRectangle TLine::getArea() const
{
    return TRectangle::fromValues(FMinX, FMinY, FWidth, FHeight);
}

bool TLine::coversArea(const TRectangle &area) const
{
    // The right and bottom edges of area are exclusive, while the line's own maximum is a dot that
    // belongs to it, hence the mix of strict and non-strict comparisons.
    return FMaxY >= area.top && FMinY < int32_t(area.top + area.height) && FMaxX >= area.left &&
           FMinX < int32_t(area.left + area.width);
}

// The callback receives this line as a mutable reference. The enumerators fix their step count at
// the start but read the first dot and the directions for every dot, so a callback that moves the
// line would mix two geometries.
void TLine::process(const TLineProcessCallback &callback)
{
    switch (FLineSettings.dottingSettings.mode) {
    case DContinous:
        processContinuous(callback);
        break;
    case DNthPixel:
        processNthPixel(callback);
        break;
    case DNDots:
        processNDots(callback);
        break;
    }
}

void TLine::processContinuous(const TLineProcessCallback &callback)
{
    const bool evenStep = FLineSettings.snapType == stEvenStep;
    // The longer axis advances by one dot per step, which leaves no gaps; the shorter one is
    // computed afresh from f each time, so no error builds up.
    if (FWidth > FHeight) {
        const int32_t steps = std::abs(FDiffX);
        // With even stepping every run holds FWidth / FHeight dots; counted in integers, as a
        // product with the reciprocal slope can fall a hair short of a whole run.
        const bool evenRuns = evenStep && FWidth % FHeight == 0;
        // For 9 x 3 dots this gives runs of 3, 3 and 3, where rounding f * 2 / 8 would give 2, 4
        // and 3. The last dot is still hit: 8 / 3 = 2, the full height difference.
        const int32_t runLength = FWidth / FHeight;
        for (int32_t f = 0; f <= steps; ++f) {
            const int32_t x = FFirstDot.x + f * FDirectionX;
            int32_t y;
            if (evenRuns)
                y = FFirstDot.y + FDirectionY * (f / runLength);
            else
                y = FFirstDot.y + int32_t(roundTowardTravel(int64_t(f) * FDiffY, steps, FDiffY > 0));
            callback(x, y, *this, f);
        }
    } else if (FHeight > FWidth) {
        const int32_t steps = std::abs(FDiffY);
        const bool evenRuns = evenStep && FHeight % FWidth == 0;
        const int32_t runLength = FHeight / FWidth;
        for (int32_t f = 0; f <= steps; ++f) {
            const int32_t y = FFirstDot.y + f * FDirectionY;
            int32_t x;
            if (evenRuns)
                x = FFirstDot.x + FDirectionX * (f / runLength);
            else
                x = FFirstDot.x + int32_t(roundTowardTravel(int64_t(f) * FDiffX, steps, FDiffX > 0));
            callback(x, y, *this, f);
        }
    } else {
        // Equal spans need no rounding. A line of no length also lands here, with steps 0, and
        // yields its one dot.
        const int32_t steps = std::abs(FDiffX);
        for (int32_t f = 0; f <= steps; ++f)
            callback(FFirstDot.x + f * FDirectionX, FFirstDot.y + f * FDirectionY, *this, f);
    }
}

void TLine::processNthPixel(const TLineProcessCallback &callback)
{
    const int32_t n = FLineSettings.dottingSettings.n;
    TPoint lastDelivered;
    // The first dot is always delivered, and later ones are measured from the last delivered dot
    // rather than from the start. The number passed on is the position along the full line, so it
    // skips values where dots are left out.
    const auto deliver = [&](TPoint dot, int32_t f) {
        if (f == 0 || getPointDistance(lastDelivered, dot) >= n) {
            lastDelivered = dot;
            callback(dot.x, dot.y, *this, f);
        }
    };
    if (FWidth > FHeight) {
        const int32_t steps = std::abs(FDiffX);
        for (int32_t f = 0; f <= steps; ++f) {
            // The whole coordinate is rounded here, not the offset from the first dot, so a tie
            // moves away from coordinate zero. From (0, 5) to (2, 4) the middle dot is 4.5 and
            // becomes 5, where processContinuous gives 4. The 64-bit product keeps large
            // coordinates from overflowing.
            const int64_t y = roundHalfAway(int64_t(FFirstDot.y) * steps + int64_t(f) * FDiffY, steps);
            deliver(TPoint(FFirstDot.x + f * FDirectionX, int32_t(y)), f);
        }
    } else if (FHeight > FWidth) {
        const int32_t steps = std::abs(FDiffY);
        for (int32_t f = 0; f <= steps; ++f) {
            const int64_t x = roundHalfAway(int64_t(FFirstDot.x) * steps + int64_t(f) * FDiffX, steps);
            deliver(TPoint(int32_t(x), FFirstDot.y + f * FDirectionY), f);
        }
    } else {
        const int32_t steps = std::abs(FDiffX);
        for (int32_t f = 0; f <= steps; ++f)
            deliver(TPoint(FFirstDot.x + f * FDirectionX, FFirstDot.y + f * FDirectionY), f);
    }
}

void TLine::processNDots(const TLineProcessCallback &callback)
{
    const int32_t n = FLineSettings.dottingSettings.n;
    if (n <= 0)
        return;
    // A single dot has no spacing; without this exit the division by n - 1 below would be by zero.
    if (n == 1) {
        callback(FFirstDot.x, FFirstDot.y, *this, 0);
        return;
    }
    // Spreads n dots evenly with both ends included: 3 dots from (0, 0) to (7, 3) are (0, 0), (4,
    // 2) and (7, 3). If n exceeds the dots of the line, positions repeat.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = FFirstDot.x + int32_t(roundHalfAway(int64_t(i) * FDiffX, n - 1));
        const int32_t y = FFirstDot.y + int32_t(roundHalfAway(int64_t(i) * FDiffY, n - 1));
        callback(x, y, *this, i);
    }
}

void TLine::processPixelPrecise(const TLineProcessCallback &callback)
{
    int32_t x = FFirstDot.x;
    int32_t y = FFirstDot.y;
    const bool xMajor = FWidth >= FHeight;
    const double slope = xMajor ? FSlopeY : FSlopeX;
    const int32_t count = xMajor ? FWidth : FHeight;
    // References let one loop serve both orientations while the callback still gets x and y in
    // their usual order.
    int32_t &major = xMajor ? x : y;
    int32_t &minor = xMajor ? y : x;
    const int32_t majorStep = xMajor ? FDirectionX : FDirectionY;
    const int32_t minorStep = xMajor ? FDirectionY : FDirectionX;
    double accumulator = fracOf(slope) / 2;
    for (int32_t i = 0; i < count; ++i) {
        callback(x, y, *this, i);
        major += majorStep;
        accumulator += slope;
        // The sign of the slope only affects the size test; the direction of the move comes from
        // minorStep. A sum that should be exactly 1 may fall just short in floating point, so the
        // second test accepts it within 1e-12 and drops the residue.
        if (std::fabs(accumulator) > 1) {
            accumulator = fracOf(accumulator);
            minor += minorStep;
        } else if (std::fabs(std::fabs(accumulator) - 1) <= 1e-12) {
            accumulator = 0;
            minor += minorStep;
        }
    }
}

double TLine::getDegree(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const double dx = double(x2) - x1;
    const double dy = double(y2) - y1;
    // The angle is first found in one quadrant and then mirrored. Screen y grows downward, so a
    // positive dy means below the start: (0, 0) to (-1, 1) goes 45, 135, 225. The test for dx = 0
    // avoids a division by zero and gives 270 for straight down.
    double angle = dx == 0 ? 90.0 : std::atan(std::fabs(dy) / std::fabs(dx)) * 180 / std::numbers::pi;
    if (dx < 0)
        angle = 180 - angle;
    if (dy > 0)
        angle = 360 - angle;
    return angle;
}

double TLine::getDegree(TPoint dot1, TPoint dot2)
{
    return getDegree(dot1.x, dot1.y, dot2.x, dot2.y);
}

int32_t TLine::getNearestDegree(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::span<const int32_t> targets)
{
    const int32_t a = int32_t(std::trunc(getDegree(x1, y1, x2, y2)));
    int32_t best = -1;
    int32_t bestDistance = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        const int32_t t = targets[i];
        const int32_t distance = std::min(std::abs(t - a), std::abs(t - a + 360));
        // Strictly smaller is required, so the earlier of two equally near targets wins.
        if (best < 0 || distance < bestDistance) {
            best = int32_t(i);
            bestDistance = distance;
        }
    }
    return best;
}

void TLine::snapBestRatio(int32_t x1, int32_t y1, int32_t &x2, int32_t &y2, std::span<const TPoint> targetRatios)
{
    // Without targets the index found below would be -1, and a line of no length has no direction
    // to snap.
    if ((x1 == x2 && y1 == y2) || targetRatios.empty())
        return;
    std::vector<int32_t> angles;
    angles.reserve(targetRatios.size());
    // Ratios use screen coordinates and are truncated to whole degrees just as the line's angle
    // is, so (2, -1) becomes 26.
    for (const TPoint &ratio : targetRatios)
        angles.push_back(int32_t(std::trunc(getDegree(0, 0, ratio.x, ratio.y))));
    const TPoint target = targetRatios[size_t(getNearestDegree(x1, y1, x2, y2, angles))];
    const int32_t rx = std::abs(target.x);
    const int32_t ry = std::abs(target.y);
    const int32_t w = std::abs(x2 - x1) + 1;
    const int32_t h = std::abs(y2 - y1) + 1;
    const int32_t sx = signOfInt(x2 - x1);
    const int32_t sy = signOfInt(y2 - y1);
    if (rx == 0) {
        x2 = x1;
    } else if (ry == 0) {
        y2 = y1;
    } else if (std::abs(x2 - x1) >= std::abs(y2 - y1)) {
        // Only whole steps that fit are kept, with one dot on the shorter axis per step. From (0,
        // 0) to (10, 4) with target (2, 1), w is 11, so a is 5 and the end becomes (9, 4): five
        // runs of two dots.
        const int32_t a = w / rx;
        x2 = x1 + sx * (a * rx - 1);
        y2 = y1 + sy * (a - 1);
    } else {
        const int32_t a = h / ry;
        y2 = y1 + sy * (a * ry - 1);
        x2 = x1 + sx * (a - 1);
    }
}

void TLine::snapBestRatio(TPoint startPosition, TPoint &endPosition, std::span<const TPoint> targetRatios)
{
    snapBestRatio(startPosition.x, startPosition.y, endPosition.x, endPosition.y, targetRatios);
}

TPoint TLine::applyIsomentricLock(TPoint startPos, TPoint endPos)
{
    // Negative y points up, so the entries run counter-clockwise from the right.
    static constexpr TPoint isometricRatios[] = {{1, 0},  {2, -1}, {1, -1}, {1, -2}, {0, -1}, {-1, -2},
                                                 {-1, -1}, {-2, -1}, {-1, 0}, {-2, 1}, {-1, 1}, {-1, 2},
                                                 {0, 1},  {1, 2},  {1, 1},  {2, 1}};
    if (isPointDefined(startPos) && isPointDefined(endPos))
        snapBestRatio(startPos, endPos, isometricRatios);
    return endPos;
}

TPoint TLine::applyEvenSteppingLock(TPoint startPosition, TPoint endPosition)
{
    // Horizontal, vertical and single-dot lines already have one run and stay as they are.
    if (startPosition.x == endPosition.x || startPosition.y == endPosition.y)
        return endPosition;
    const int32_t dx = endPosition.x - startPosition.x;
    const int32_t dy = endPosition.y - startPosition.y;
    int32_t w = std::abs(dx) + 1;
    int32_t h = std::abs(dy) + 1;
    const int32_t sx = dx < 0 ? -1 : 1;
    const int32_t sy = dy < 0 ? -1 : 1;
    if (std::abs(dx) > std::abs(dy)) {
        int32_t e = int32_t(roundHalfAway(w, h));
        // The rounded run length can ask for more dots than there are. Either the number of runs
        // or their length is then reduced, and both results fit: 10 x 4 gives e = 3, needing 12
        // dots, and ends as 3 runs of 3.
        if (e * h > w) {
            const int32_t c = w / e;
            if (w - c * h < e * h - w)
                h = c;
            else
                e = e - 1;
        }
        return TPoint(startPosition.x + sx * (e * h - 1), startPosition.y + sy * (h - 1));
    }
    int32_t e = int32_t(roundHalfAway(h, w));
    if (e * w > h) {
        const int32_t c = h / e;
        if (h - c * w < e * w - h)
            w = c;
        else
            e = e - 1;
    }
    return TPoint(startPosition.x + sx * (w - 1), startPosition.y + sy * (e * w - 1));
}

std::vector<std::unique_ptr<TLine>> TLine::getSymmetricLines(const TSymmetry &symmetry) const
{
    std::vector<std::unique_ptr<TLine>> result;
    result.push_back(clone());
    if (!symmetry.enabled())
        return result;
    // Each end dot gets its own copy of the symmetry because the calculated points are read back
    // from the object. Equal settings make image i of both ends belong together.
    TSymmetry firstImages;
    TSymmetry lastImages;
    firstImages.assign(symmetry);
    lastImages.assign(symmetry);
    firstImages.calculatePoints(FFirstDot);
    lastImages.calculatePoints(FLastDot);
    // Starts at 1 because the clone pushed above stands in for entry 0.
    for (int32_t i = 1; i < firstImages.getResultPointCount(); ++i)
        result.push_back(std::make_unique<TLine>(firstImages.getPoint(i).intPoint(false),
                                                 lastImages.getPoint(i).intPoint(false)));
    return result;
}

bool TLine::isOnLine(TPoint dot) const
{
    // The range test confines the match to the segment. The distance is absolute because the slope
    // already carries the direction.
    if (std::abs(FDiffX) > std::abs(FDiffY))
        return isXinRange(dot.x) &&
               dot.y == roundHalfAwayFromZero(FFirstDot.y + std::abs(double(FFirstDot.x) - dot.x) * FSlopeY);
    return isYinRange(dot.y) &&
           dot.x == roundHalfAwayFromZero(FFirstDot.x + std::abs(double(FFirstDot.y) - dot.y) * FSlopeX);
}

bool TLine::isOnLinePixelPrecise(TPoint dot) const
{
    constexpr double precision = 1e-12;
    // Accepts only dots where the unrounded line meets a whole coordinate: with slope 0.5 from (0,
    // 0), (2, 1) passes and (3, 1) does not.
    if (FHeight < FWidth)
        return isXinRange(dot.x) &&
               std::fabs(FFirstDot.y + std::abs(double(FFirstDot.x) - dot.x) * std::fabs(FSlopeY) * FDirectionY - dot.y) <=
                   precision;
    if (FWidth < FHeight)
        return isYinRange(dot.y) &&
               std::fabs(FFirstDot.x + std::abs(double(FFirstDot.y) - dot.y) * std::fabs(FSlopeX) * FDirectionX - dot.x) <=
                   precision;
    return isYinRange(dot.y) &&
           std::fabs(FFirstDot.x + std::abs(double(FFirstDot.y) - dot.y) * FDirectionX - dot.x) <= precision;
}

double TLine::getLength(TPoint dot1, TPoint dot2)
{
    const double dx = double(dot2.x) - dot1.x;
    const double dy = double(dot2.y) - dot1.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Measures the distance between the end dots, so (0, 0) to (7, 0) gives 7 although the line has 8
// dots.
int32_t TLine::getLength() const
{
    return int32_t(roundHalfAwayFromZero(getLength(FFirstDot, FLastDot)));
}

TPoint TLine::getRatio(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Works on dot counts: (0, 0) to (7, 3) is 8 by 4 and reduces to 2 by 1.
    int32_t rx = x2 - x1 + 1;
    int32_t ry = y2 - y1 + 1;
    const int32_t divisor = greatestCommonDivisor(rx, ry);
    if (divisor != 0) {
        rx /= divisor;
        ry /= divisor;
    }
    return TPoint(rx, ry);
}

int32_t TLine::getNearestRatio(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::span<const TPoint> targets)
{
    const TPoint ratio = getRatio(x1, y1, x2, y2);
    const float quotient = float(ratio.x) / float(ratio.y);
    int32_t best = -1;
    float bestDistance = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        const float targetQuotient = float(targets[i].x) / float(targets[i].y);
        // Equal quotients (also two infinite ones) are no distance apart.
        const float distance = targetQuotient == quotient ? 0.0f : std::fabs(targetQuotient - quotient);
        // A vanishing y makes a quotient infinite, and the difference of two infinities would be
        // NaN, which never compares as smaller; hence the equality test before it.
        if (best < 0 || distance < bestDistance) {
            best = int32_t(i);
            bestDistance = distance;
        }
    }
    return best;
}
