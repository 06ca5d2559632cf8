/*
 * Does the geometry of integer pixel areas: building them from points, growing, shrinking, merging
 * and clipping them. An area is a position plus a size, so code that moves a left or top edge must
 * change the width or height by the same amount to hold the opposite edge still. The sum left +
 * width is the first column outside the area, while getRight gives the last one inside; methods
 * here use both forms. Empty areas are mostly handled by an early return, since their edges have
 * no useful value.
 */
#include "core/Rectangle.h"

#include <algorithm>
#include <cmath>

#include "core/GlobalDefinitions.h"
#include "core/MathUtils.h"

const TRectangle emptyRectangleValue{};

namespace {

// Whole part plus the sign, unless the value lies within 0.000001 of the whole number toward
// zero: a float position counts as touching the pixel it reaches into.
int32_t awayFromZeroWithTolerance(double v)
{
    // Examples: 2.3 gives 3, -2.3 gives -3, and 2.0000001 stays 2.
    const int64_t t = truncToInt64(v);
    if (std::fabs(fracOf(v)) >= 0.000001)
        return static_cast<int32_t>(t + signOf(v));
    return static_cast<int32_t>(t);
}

} // namespace

TRectangle TRectangle::fromPoints(TFloatPoint point1, TFloatPoint point2)
{
    if (point1.isEmpty() || point2.isEmpty())
        return emptyRectangle();
    // Both pixels are part of the area: (1.5, 2.2) and (4.7, 2.9) become pixels (1, 2) and (4, 2),
    // which gives a width of 4 and a height of 1.
    return fromPoints(point1.intPoint(false), point2.intPoint(false));
}

TRectangle TRectangle::fromPoints(TFloatPoint point1)
{
    return fromValues(point1.intPoint(false), 1, 1);
}

TFloatPoint TRectangle::getCenter() const
{
    if (isEmpty())
        return TFloatPoint::asEmpty();
    // Dividing by 2.0 keeps the half pixel: left 0 with width 3 gives 1.5.
    return TFloatPoint{left + width / 2.0, top + height / 2.0};
}

TFloatPoint TRectangle::getRightEdgeCenter() const
{
    if (isEmpty())
        return TFloatPoint::asEmpty();
    // The x is the last column inside, not the exclusive edge: for (0, 0, 4, 4) the result is (3,
    // 2).
    return TFloatPoint{static_cast<double>(getRight()), top + height / 2.0};
}

TPoint TRectangle::getMatchingInArea(TPoint position) const
{
    if (isInArea(position))
        return position;
    // Must come before the clamping, because getRight and getBottom return 2147483647 for an empty
    // area.
    if (isEmpty())
        return undefinedPoint;
    // Each axis is clamped on its own: in (0, 0, 10, 10) the position (15, -3) becomes (9, 0).
    return TPoint(std::min(std::max(left, position.x), getRight()), std::min(std::max(top, position.y), getBottom()));
}

// Only corners are tested, so a bar that crosses this area gives false as well: the bar (-5, 4,
// 20, 2) has its corners in columns -5 and 14, both outside (0, 0, 10, 10).
bool TRectangle::intersectsWith(const TRectangle &rectangle) const
{
    const int32_t right = rectangle.left + rectangle.width - 1;
    const int32_t bottom = rectangle.top + rectangle.height - 1;
    return isInArea(rectangle.left, rectangle.top) || isInArea(right, rectangle.top) ||
           isInArea(rectangle.left, bottom) || isInArea(right, bottom);
}

bool TRectangle::canAttach(const TRectangle &rectangle) const
{
    // The exclusive edge of one must equal the start of the other, so a gap or an overlap fails.
    // (0, 0, 4, 5) and (4, 0, 3, 5) attach and together span 7 columns.
    const bool sameRows = top == rectangle.top && height == rectangle.height;
    const bool sameColumns = left == rectangle.left && width == rectangle.width;
    return (sameRows && int32_t(left + width) == rectangle.left) ||
           (sameColumns && int32_t(top + height) == rectangle.top) ||
           (sameRows && int32_t(rectangle.left + rectangle.width) == left) ||
           (sameColumns && int32_t(rectangle.top + rectangle.height) == top);
}

TRectangle TRectangle::shrink(int32_t borderSize)
{
    // Each axis collapses separately. With a border of 3, width 10 becomes 4 and left moves by 3,
    // but width 5 becomes 0 and left stays where it was.
    if (width < 2 * borderSize) {
        width = 0;
    } else {
        left += borderSize;
        width -= 2 * borderSize;
    }
    if (height < 2 * borderSize) {
        height = 0;
    } else {
        top += borderSize;
        height -= 2 * borderSize;
    }
    return *this;
}

void TRectangle::enlarge(int32_t aWidth, int32_t aHeight)
{
    if (isEmpty())
        return;
    // The sign is ignored, so this cannot shrink the area. The amount applies to each side: width
    // 10 with 3 or -3 becomes 16.
    const int32_t w = aWidth < 0 ? -aWidth : aWidth;
    const int32_t h = aHeight < 0 ? -aHeight : aHeight;
    left -= w;
    top -= h;
    width += 2 * w;
    height += 2 * h;
}

void TRectangle::include(const TRectangle &rectangle)
{
    if (rectangle.isEmpty())
        return;
    if (isEmpty()) {
        *this = rectangle;
        return;
    }
    // The top and left edges come first, because the right and bottom tests below use the updated
    // position and size. For example, (2, 2, 3, 3) including (0, 4, 4, 4) becomes (0, 2, 5, 6).
    if (rectangle.top < top) {
        height += top - rectangle.top;
        top = rectangle.top;
    }
    if (rectangle.left < left) {
        width += left - rectangle.left;
        left = rectangle.left;
    }
    const int32_t otherRight = rectangle.left + rectangle.width;
    if (otherRight > int32_t(left + width))
        width = otherRight - left;
    const int32_t otherBottom = rectangle.top + rectangle.height;
    if (otherBottom > int32_t(top + height))
        height = otherBottom - top;
}

void TRectangle::include(TFloatPoint dot)
{
    // No pixel to take in; the conversion of NaN to an integer has no meaning.
    if (dot.isEmpty())
        return;
    include(TPoint(awayFromZeroWithTolerance(dot.Fx), awayFromZeroWithTolerance(dot.Fy)));
}

TRectangle TRectangle::clip(const TRectangle &clipRect)
{
    // An empty area keeps its fields here, whereas clipAndDelta sets it to four zeros.
    if (isEmpty())
        return *this;
    if (isOutOfBounds()) {
        setEmpty();
        return *this;
    }
    if (liesInside(clipRect))
        return *this;
    // Cutting the left side keeps the right edge in place. For (0, 0, 10, 10) clipped to (4, 2, 3,
    // 20), this step and the next give (4, 2, 6, 8), and the right cut then leaves (4, 2, 3, 8).
    if (clipRect.left > left) {
        width -= clipRect.left - left;
        left = clipRect.left;
    }
    if (clipRect.top > top) {
        height -= clipRect.top - top;
        top = clipRect.top;
    }
    const int32_t clipRight = clipRect.left + clipRect.width;
    const int32_t right = left + width;
    if (clipRight < right)
        width -= right - clipRight;
    const int32_t clipBottom = clipRect.top + clipRect.height;
    const int32_t bottom = top + height;
    if (clipBottom < bottom)
        height -= bottom - clipBottom;
    // An area wholly outside ends with a negative size: (0, 0, 3, 3) clipped to an area starting
    // at column 5 has width -2 here.
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    return *this;
}

void TRectangle::clipAndDelta(TRectangle &toDelta, const TRectangle &clipRect)
{
    // An edge past the 32-bit range wraps and would pass the inside test below, handing the
    // caller an area far outside clipRect; like clip, give up on such an area.
    if (isEmpty() || clipRect.isEmpty() || isOutOfBounds()) {
        setEmpty();
        toDelta.setEmpty();
        return;
    }
    if (liesInside(clipRect))
        return;
    // The cuts are passed on one to one, without scaling. With this area (-3, 0, 10, 10), toDelta
    // (20, 5, 10, 10) and clipRect (0, 0, 5, 8), the results are (0, 0, 5, 8) and (23, 5, 5, 8).
    if (clipRect.left > left) {
        const int32_t d = clipRect.left - left;
        left = clipRect.left;
        width -= d;
        toDelta.left += d;
        toDelta.width -= d;
    }
    if (clipRect.top > top) {
        const int32_t d = clipRect.top - top;
        top = clipRect.top;
        height -= d;
        toDelta.top += d;
        toDelta.height -= d;
    }
    const int32_t clipRight = clipRect.left + clipRect.width;
    const int32_t right = left + width;
    if (clipRight < right) {
        const int32_t d = right - clipRight;
        width -= d;
        toDelta.width -= d;
    }
    const int32_t clipBottom = clipRect.top + clipRect.height;
    const int32_t bottom = top + height;
    if (clipBottom < bottom) {
        const int32_t d = bottom - clipBottom;
        height -= d;
        toDelta.height -= d;
    }
    // toDelta may have started with another size than this area, so its limits are tested
    // separately.
    if (toDelta.width < 0)
        toDelta.width = 0;
    if (toDelta.height < 0)
        toDelta.height = 0;
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
}

TRect extendRect(TRect rect, int32_t x, int32_t y)
{
    // Right and Bottom are inclusive, so the coordinate is stored without adding 1.
    if (x < rect.Left)
        rect.Left = x;
    if (x > rect.Right)
        rect.Right = x;
    if (y < rect.Top)
        rect.Top = y;
    if (y > rect.Bottom)
        rect.Bottom = y;
    return rect;
}
