#pragma once

#include <cstdint>
#include <vector>

#include "core/FloatPoint.h"
#include "core/Point.h"

// Integer pixel area: left/top plus width/height, never right/bottom. Empty when width or height
// is 0 or less. Edge sums (left + width, top + height) are 32-bit and wrap around (-fwrapv), which
// is how areas reaching past the 32-bit range are detected (isOutOfBounds).
//
// Changing methods modify the rectangle and, where noted, also return the changed value (a copy),
// so they can be used as expressions.
struct TRectangle {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;

    // --- construction -------------------------------------------------------------------------

    static constexpr TRectangle fromValues(int32_t aLeft, int32_t aTop, int32_t aWidth, int32_t aHeight)
    {
        return TRectangle{aLeft, aTop, aWidth, aHeight};
    }
    static constexpr TRectangle fromValues(int32_t aWidth, int32_t aHeight) { return TRectangle{0, 0, aWidth, aHeight}; }
    static constexpr TRectangle fromValues(TPoint topLeft, int32_t aWidth, int32_t aHeight)
    {
        return TRectangle{topLeft.x, topLeft.y, aWidth, aHeight};
    }
    // Two inclusive corners in any order.
    static constexpr TRectangle fromDots(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
    {
        const int32_t minX = x1 < x2 ? x1 : x2;
        const int32_t maxX = x1 < x2 ? x2 : x1;
        const int32_t minY = y1 < y2 ? y1 : y2;
        const int32_t maxY = y1 < y2 ? y2 : y1;
        return TRectangle{minX, minY, maxX - minX + 1, maxY - minY + 1};
    }
    static constexpr TRectangle fromPoints(TPoint point1, TPoint point2)
    {
        const int32_t dx = point1.x - point2.x;
        const int32_t dy = point1.y - point2.y;
        return TRectangle{point1.x < point2.x ? point1.x : point2.x, point1.y < point2.y ? point1.y : point2.y,
                          (dx < 0 ? -dx : dx) + 1, (dy < 0 ? -dy : dy) + 1};
    }
    // Empty (0, 0, 0, 0) when either point is empty; else both floored with tolerance.
    static TRectangle fromPoints(TFloatPoint point1, TFloatPoint point2);
    // A 1 x 1 area at the floored point (the empty point is not tested).
    static TRectangle fromPoints(TFloatPoint point1);
    // Right and Bottom of the TRect are inclusive; each pair is put in order first.
    static constexpr TRectangle fromRect(TRect rect) { return fromDots(rect.Left, rect.Top, rect.Right, rect.Bottom); }
    static constexpr TRectangle emptyRectangle() { return TRectangle{}; }

    // --- queries ------------------------------------------------------------------------------

    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool hasPositiveSize() const { return width > 0 && height > 0; }
    // A right or bottom edge beyond the 32-bit range (the sum wrapped to 0 or less).
    bool isOutOfBounds() const
    {
        return (left > 0 && int32_t(left + width) <= 0) || (top > 0 && int32_t(top + height) <= 0);
    }
    // All four fields equal: two empty rectangles with different fields are not equal.
    bool equals(const TRectangle &other) const { return *this == other; }
    bool operator==(const TRectangle &other) const = default;
    bool sizeEquals(const TRectangle &other) const { return width == other.width && height == other.height; }
    TRectangle clone() const { return *this; }
    int32_t getSize() const { return isEmpty() ? 0 : int32_t(width * height); }
    TPoint getSizeAsPoint() const { return TPoint(width, height); }
    TPoint getTopLeft() const { return TPoint(left, top); }
    // Inclusive right column / bottom row; 2147483647 for an empty rectangle.
    int32_t getRight() const { return isEmpty() ? 2147483647 : int32_t(left + width - 1); }
    int32_t getBottom() const { return isEmpty() ? 2147483647 : int32_t(top + height - 1); }
    TPoint getTopRight() const { return TPoint(getRight(), top); }
    TPoint getBottomLeft() const { return TPoint(left, getBottom()); }
    // (0, 0) for an empty rectangle.
    TPoint getBottomRight() const
    {
        return isEmpty() ? TPoint(0, 0) : TPoint(left + width - 1, top + height - 1);
    }
    TFloatPoint getCenter() const;
    TFloatPoint getRightEdgeCenter() const;
    // Inclusive corners, without a test for emptiness.
    void getPositions(int32_t &aLeft, int32_t &aTop, int32_t &aRight, int32_t &aBottom) const
    {
        aLeft = left;
        aTop = top;
        aRight = left + width - 1;
        aBottom = top + height - 1;
    }
    void getPositions(TPoint &topLeft, TPoint &bottomRight) const
    {
        topLeft = TPoint(left, top);
        bottomRight = TPoint(left + width - 1, top + height - 1);
    }
    // innerBounds: Right/Bottom inclusive, else exclusive. All 2147483647 when empty.
    TRect asRect(bool innerBounds) const
    {
        if (isEmpty())
            return TRect(2147483647, 2147483647, 2147483647, 2147483647);
        const int32_t extra = innerBounds ? 1 : 0;
        return TRect(left, top, left + width - extra, top + height - extra);
    }
    bool isInArea(int32_t x, int32_t y) const
    {
        return left <= x && x < int32_t(left + width) && top <= y && y < int32_t(top + height);
    }
    bool isInArea(TPoint position) const { return isInArea(position.x, position.y); }
    bool isInArea(TFloatPoint position) const { return isInArea(position.intPoint(false)); }
    // The position itself when inside, else the nearest point inside; undefinedPoint when empty.
    TPoint getMatchingInArea(TPoint position) const;
    // A copy of `rectangle` clipped by this one.
    TRectangle getOverlay(const TRectangle &rectangle) const
    {
        TRectangle result = rectangle;
        result.clip(*this);
        return result;
    }
    bool overlapsWith(const TRectangle &rectangle) const { return !getOverlay(rectangle).isEmpty(); }
    // An empty argument is always covered.
    bool isCovering(const TRectangle &rectangle) const
    {
        const TRectangle overlay = getOverlay(rectangle);
        return overlay.width >= rectangle.width && overlay.height >= rectangle.height;
    }
    // True when one of the argument's inclusive corners lies inside this rectangle (so an
    // argument that encloses this one does not intersect; see overlapsWith).
    bool intersectsWith(const TRectangle &rectangle) const;
    // True when the two share a whole edge and together form one rectangle.
    bool canAttach(const TRectangle &rectangle) const;

    // --- changes ------------------------------------------------------------------------------

    void setTopLeft(TPoint p)
    {
        left = p.x;
        top = p.y;
    }
    void setBottomRight(TPoint p)
    {
        width = p.x - left + 1;
        height = p.y - top + 1;
    }
    TRectangle setEmpty()
    {
        *this = TRectangle{};
        return *this;
    }
    // Grows by one pixel on every side; an empty rectangle stays as it is.
    TRectangle increase()
    {
        if (!isEmpty())
            increase(1, 1);
        return *this;
    }
    TRectangle increase(int32_t borderSize) { return increase(borderSize, borderSize); }
    TRectangle increase(int32_t leftRight, int32_t topBottom)
    {
        left -= leftRight;
        width += 2 * leftRight;
        top -= topBottom;
        height += 2 * topBottom;
        return *this;
    }
    TRectangle shrink(int32_t borderSize);
    void enlarge(int32_t aWidth, int32_t aHeight);
    // The new size is 0 when the sum is negative.
    void addWidth(int32_t size)
    {
        width += size;
        if (width < 0)
            width = 0;
    }
    void addHeight(int32_t size)
    {
        height += size;
        if (height < 0)
            height = 0;
    }
    TRectangle addWidthHeight(int32_t aWidth, int32_t aHeight)
    {
        if (!isEmpty()) {
            width += aWidth;
            height += aHeight;
        }
        return *this;
    }
    TRectangle move(int32_t x, int32_t y)
    {
        left += x;
        top += y;
        return *this;
    }
    // Grows to the bounding box of both; empty arguments change nothing.
    void include(const TRectangle &rectangle);
    void include(TPoint dot) { include(dot.x, dot.y, dot.x, dot.y); }
    // Coordinates are rounded away from zero unless within 0.000001 of the whole number toward
    // zero. An empty point changes nothing.
    void include(TFloatPoint dot);
    void include(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { include(fromDots(x1, y1, x2, y2)); }
    // Cuts this rectangle to clipRect. A rectangle wholly outside keeps its position near
    // clipRect with a width or height of 0.
    TRectangle clip(const TRectangle &clipRect);
    // Clips this rectangle and makes the same cuts to toDelta (e.g. the matching source area).
    void clipAndDelta(TRectangle &toDelta, const TRectangle &clipRect);

private:
    // clipRect contains this rectangle (compared by exclusive edges, 32-bit sums).
    bool liesInside(const TRectangle &clipRect) const
    {
        return clipRect.left <= left && clipRect.top <= top &&
               int32_t(clipRect.left + clipRect.width) >= int32_t(left + width) &&
               int32_t(clipRect.top + clipRect.height) >= int32_t(top + height);
    }
};

using TRectangleArray = std::vector<TRectangle>;

// Four zeros: passed where an empty area is meant.
extern const TRectangle emptyRectangleValue;

// A copy of rect (Right and Bottom inclusive) widened so that it contains (x, y).
TRect extendRect(TRect rect, int32_t x, int32_t y);
