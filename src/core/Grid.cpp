#include "core/Grid.h"

#include <algorithm>

void TGrid::assign(const TGrid &other)
{
    FWidth = other.FWidth;
    FHeight = other.FHeight;
    FAlignLeft = other.FAlignLeft;
    FAlignTop = other.FAlignTop;
    FInbound = other.FInbound;
}

int32_t TGrid::gridLine(int32_t align, int32_t step, int32_t c)
{
    // A grid without a cell size has no lines to snap to (and would divide by zero).
    if (step < 1)
        return c;
    // 64 bits: the shift below must not wrap for coordinates near the 32-bit limits.
    const int64_t a = align;
    const int64_t s = step;
    auto nonNegativeLine = [a, s](int64_t value) { return a + s * ((value - a) / s); };
    if (c >= 0)
        return static_cast<int32_t>(nonNegativeLine(c));
    // A whole number of steps that brings c to 0 or above; the line found there is shifted back.
    int64_t e = s * ((static_cast<int64_t>(c) - s - 1) / s);
    e = e < 0 ? -e : e;
    return static_cast<int32_t>(nonNegativeLine(c + e) - e);
}

std::vector<TPoint> TGrid::getSurroundingSnapPoints(TPoint position, int32_t objectWidth, int32_t objectHeight) const
{
    const int32_t gx = gridLine(FAlignLeft, FWidth, position.x);
    const int32_t gy = gridLine(FAlignTop, FHeight, position.y);
    std::vector<TPoint> points;
    points.reserve(FInbound ? 16 : 4);
    for (int32_t i = 0; i <= 1; ++i) {
        for (int32_t j = 0; j <= 1; ++j) {
            const int32_t cx = gx + j * FWidth;
            const int32_t cy = gy + i * FHeight;
            points.emplace_back(cx, cy);
            if (FInbound) {
                points.emplace_back(cx + FWidth - objectWidth, cy);
                points.emplace_back(cx + FWidth - objectWidth, cy + FHeight - objectHeight);
                points.emplace_back(cx, cy + FHeight - objectHeight);
            }
        }
    }
    return points;
}

TPoint TGrid::getSnapPosition(TPoint position, int32_t objectWidth, int32_t objectHeight) const
{
    return getSnapPosition(position, TRectangle(), objectWidth, objectHeight);
}

TPoint TGrid::getSnapPosition(TPoint position, const TRectangle &allowedArea, int32_t objectWidth,
                              int32_t objectHeight) const
{
    const bool restricted = !allowedArea.isEmpty();
    // The bound takes the object width in both terms; it only has to exceed every candidate's
    // distance, which it does.
    const int64_t sumX = static_cast<int64_t>(FWidth) + objectWidth;
    const int64_t sumY = static_cast<int64_t>(FHeight) + objectWidth;
    int64_t best = 2 * (sumX * sumX + sumY * sumY);
    TPoint result = position;
    for (const TPoint &candidate : getSurroundingSnapPoints(position, objectWidth, objectHeight)) {
        if (restricted && !allowedArea.isInArea(candidate))
            continue;
        const int64_t dx = static_cast<int64_t>(candidate.x) - position.x;
        const int64_t dy = static_cast<int64_t>(candidate.y) - position.y;
        const int64_t d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            result = candidate;
        }
    }
    return result;
}

void TGrid::correctAxis(int32_t c1, int32_t c2, int32_t &s1, int32_t &s2, int32_t align, int32_t step,
                        int32_t objectSize, bool autoEnlarge)
{
    // An object the size of a cell already lands on cell bounds.
    if (objectSize == step || step < 1)
        return;
    if (c2 < c1 && gridLine(align, step, c1) == s1)
        s1 -= objectSize;
    else if (c1 < c2 && gridLine(align, step, c2) == s2)
        s2 = std::max(s2 + objectSize - objectSize % step, s1);

    if (autoEnlarge) {
        s1 = gridLine(align, step, s1);
        const int32_t line2 = gridLine(align, step, s2);
        if (line2 < s2 || s1 == line2)
            s2 = line2 + step - objectSize;
    }

    int32_t &nearValue = s2 < s1 ? s2 : s1;
    int32_t &farValue = s2 < s1 ? s1 : s2;
    if (nearValue == farValue)
        return;
    if (gridLine(align, step, farValue) == farValue)
        farValue -= objectSize;
    if (nearValue == step + gridLine(align, step, nearValue) - objectSize)
        nearValue += objectSize;
}

void TGrid::snapRectangle(int32_t &x1, int32_t &y1, int32_t &x2, int32_t &y2, int32_t objectWidth,
                          int32_t objectHeight, bool autoEnlarge) const
{
    const TPoint p1 = getSnapPosition(TPoint{x1, y1}, objectWidth, objectHeight);
    const TPoint p2 = getSnapPosition(TPoint{x2, y2}, objectWidth, objectHeight);
    int32_t sx1 = p1.x;
    int32_t sy1 = p1.y;
    int32_t sx2 = p2.x;
    int32_t sy2 = p2.y;
    if (FInbound) {
        correctAxis(x1, x2, sx1, sx2, FAlignLeft, FWidth, objectWidth, autoEnlarge);
        correctAxis(y1, y2, sy1, sy2, FAlignTop, FHeight, objectHeight, autoEnlarge);
    }
    x1 = sx1;
    y1 = sy1;
    x2 = sx2;
    y2 = sy2;
}

namespace {

// The line at or before c: gridLine answers the alignment line itself for a c between 0 and it,
// which starts the cell after c.
int32_t cellStart(int32_t align, int32_t step, int32_t c)
{
    const int32_t line = TGrid::gridLine(align, step, c);
    return line > c ? line - step : line;
}

} // namespace

TRectangle TGrid::getRectangle(TPoint position) const
{
    return TRectangle::fromValues(cellStart(FAlignLeft, FWidth, position.x), cellStart(FAlignTop, FHeight, position.y),
                                  FWidth, FHeight);
}
