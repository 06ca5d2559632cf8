/*
 * Derives a tool's working rectangle from two stroke positions. updateBoundingRectangle stores the
 * raw stroke, then bends whole-pixel copies of it through square or ratio, centring, line lock and
 * snap grid, in that order, and keeps the result as effective positions and a rectangle. The modes
 * are only read during that call, so a changed mode takes effect with the next update. Some
 * getters answer from the raw stroke, others from the corrected rectangle.
 */
#include "tools/BoundingRectangleDefinition.h"

#include <cstdlib>

#include "image/Line.h"
#include "tools/CanvasTool.h"
#include "tools/ToolUtils.h"

namespace {

// The pixel with the fraction of fractionSource. realignByFraction moves a negative whole
// coordinate one pixel to the right when the fraction is zero; the corner must stay on its pixel.
TFloatPoint withFraction(TPoint pixel, TFloatPoint fractionSource)
{
    TFloatPoint result = TFloatPoint::from(pixel).realignByFraction(fractionSource);
    const TPoint floored = result.intPoint(false);
    // If the fraction pushed an axis onto another pixel, that axis gives up its fraction and takes
    // the plain pixel coordinate.
    if (floored.x != pixel.x)
        result.Fx = pixel.x;
    if (floored.y != pixel.y)
        result.Fy = pixel.y;
    return result;
}

} // namespace

TBoundingRectangleDefinition::TBoundingRectangleDefinition(TCanvasTool *canvasTool) : FCanvasTool(canvasTool) {}

// Lock type, offset and automatic snap grid enlargement survive a reset. The dot sizes start at 0
// in a new object and become 1 here, which is why a reset has to come before first use.
void TBoundingRectangleDefinition::reset()
{
    FTopLeftAlignedRectangle = TRectangle::emptyRectangle();
    FDotWidth = 1;
    FDotHeight = 1;
    FSquareMode = false;
    FCenteredMode = false;
    FStrokeStartPosition = TFloatPoint::asEmpty();
    FStrokeEndPosition = TFloatPoint::asEmpty();
    FEffectiveStartPosition = TFloatPoint::asEmpty();
    FEffectiveEndPosition = TFloatPoint::asEmpty();
    FAspectRatio = TPoint(0, 0);
}

void TBoundingRectangleDefinition::setDotSizes(int32_t width, int32_t height)
{
    FDotWidth = width;
    FDotHeight = height;
}

void TBoundingRectangleDefinition::updateBoundingRectangle(TFloatPoint newStrokeStartPosition,
                                                           TFloatPoint newStrokeEndPosition)
{
    if (newStrokeStartPosition.isEmpty()) {
        reset();
        return;
    }
    FStrokeStartPosition = newStrokeStartPosition;
    FStrokeEndPosition = newStrokeEndPosition.isEmpty() ? newStrokeStartPosition : newStrokeEndPosition;

    TPoint s = FStrokeStartPosition.intPoint(false);
    TPoint e = FStrokeEndPosition.intPoint(false);
    // The signs keep the end on the side it was dragged to; a distance of zero counts as right or
    // down.
    const int64_t sx = e.x < s.x ? -1 : 1;
    const int64_t sy = e.y < s.y ? -1 : 1;
    // Widened to 64 bits before subtracting, so coordinates far apart cannot overflow.
    const int64_t dx = std::llabs(int64_t(e.x) - s.x);
    const int64_t dy = std::llabs(int64_t(e.y) - s.y);
    // The longer side wins. From (10,10) to (14,7), dx is 4 and dy is 3, so the end becomes
    // (14,6).
    if (FSquareMode) {
        if (dy > dx)
            e.x = int32_t(s.x + sx * dy);
        else
            e.y = int32_t(s.y + sy * dx);
    } else if (FAspectRatio.x != 0 || FAspectRatio.y != 0) {
        // The ratio's larger side is taken from the drag and the other one computed, rounding
        // toward zero. With ratio 2:4 and dy = 8, the end lies 8 * 2 / 4 = 4 pixels from the start
        // in x, whatever dx was.
        const int64_t ax = FAspectRatio.x;
        const int64_t ay = FAspectRatio.y;
        // A ratio with a zero divisor (only possible with a negative side) has no shape to keep.
        if (ay > ax) {
            if (ay != 0)
                e.x = int32_t(s.x + sx * dy * ax / ay);
        } else if (ax != 0) {
            e.y = int32_t(s.y + sy * dx * ay / ax);
        }
    }
    // Mirrors the already constrained end through the start: start (10,10) and end (14,12) move
    // the start to (6,8).
    if (FCenteredMode)
        s = TPoint(2 * s.x - e.x, 2 * s.y - e.y);

    if (FLockType == ltIsometric) {
        // The end is locked against the pressed pixel, then the start against the locked end,
        // because centring may have moved the start.
        e = TLine::applyIsomentricLock(FStrokeStartPosition.intPoint(false), e);
        s = TLine::applyIsomentricLock(e, s);
    } else if (FLockType == ltEvenStep) {
        e = TLine::applyEvenSteppingLock(FStrokeStartPosition.intPoint(false), e);
        s = TLine::applyEvenSteppingLock(e, s);
    }

    TProject *project = FCanvasTool ? FCanvasTool->getActiveProject() : nullptr;
    if (TToolUtils::projectRequiresSnapGridAction(project)) {
        // The grid correction works on coordinates without the offset, so it is taken off before
        // and put back afterwards.
        s = TPoint(s.x - FOffset.x, s.y - FOffset.y);
        e = TPoint(e.x - FOffset.x, e.y - FOffset.y);
        TToolUtils::correctSnapGridBounds(project, s, e, FDotWidth, FDotHeight, FAutoEnlargeSnapGrid);
        s = TPoint(s.x + FOffset.x, s.y + FOffset.y);
        e = TPoint(e.x + FOffset.x, e.y + FOffset.y);
    }

    FEffectiveStartPosition = withFraction(s, FStrokeStartPosition);
    // Under a lock both ends take the start's fraction, so differing fractions cannot disturb the
    // locked line.
    FEffectiveEndPosition = withFraction(e, FLockType != ltNone ? FStrokeStartPosition : FStrokeEndPosition);
    FTopLeftAlignedRectangle = TRectangle::fromPoints(FEffectiveStartPosition, FEffectiveEndPosition);
}

void TBoundingRectangleDefinition::updateBoundingRectangle(TPoint strokeStartPosition, TPoint strokePosition)
{
    updateBoundingRectangle(TFloatPoint::from(strokeStartPosition), TFloatPoint::from(strokePosition));
}

TPoint TBoundingRectangleDefinition::getOpposite(TPoint position) const
{
    const TRectangle &r = FTopLeftAlignedRectangle;
    if (r.isEmpty())
        return position;
    if (position == r.getTopLeft())
        return r.getBottomRight();
    if (position == r.getBottomRight())
        return r.getTopLeft();
    if (position == r.getTopRight())
        return r.getBottomLeft();
    if (position == r.getBottomLeft())
        return r.getTopRight();
    return position;
}

// Works on the raw stroke, so square, ratio, lock and snap corrections do not show in the result.
TFloatPoint TBoundingRectangleDefinition::diagonalStartPosition() const
{
    if (FCenteredMode && !FStrokeStartPosition.isEmpty() && !FStrokeEndPosition.isEmpty())
        return TFloatPoint{2 * FStrokeStartPosition.Fx - FStrokeEndPosition.Fx,
                           2 * FStrokeStartPosition.Fy - FStrokeEndPosition.Fy};
    return FStrokeStartPosition;
}

TFloatPoint TBoundingRectangleDefinition::getCenterPosition() const
{
    if (FTopLeftAlignedRectangle.isEmpty())
        return FStrokeEndPosition;
    return FTopLeftAlignedRectangle.getCenter();
}

// Also taken from the raw stroke: (2,4) to (10,8) gives (10,6).
TFloatPoint TBoundingRectangleDefinition::getRightEdgeCenter() const
{
    if (FStrokeStartPosition.isEmpty() || FStrokeEndPosition.isEmpty())
        return TFloatPoint::asEmpty();
    return TFloatPoint{FStrokeStartPosition.Fx > FStrokeEndPosition.Fx ? FStrokeStartPosition.Fx
                                                                       : FStrokeEndPosition.Fx,
                       (FStrokeStartPosition.Fy + FStrokeEndPosition.Fy) / 2};
}
