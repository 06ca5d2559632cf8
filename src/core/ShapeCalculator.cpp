/*
 * Computes pixel shapes in two forms, an ordered outline of dots and one run of pixels per row,
 * together with the rectangles that enclose them. The base calculator traces an outline from rows
 * that are already filled in; the oval calculator goes the other way, building dots from one
 * quarter of an ellipse and rows from the dots. Both share the dot array, the row array and the
 * two rectangles, and updateAreas brings the rectangles up to date after a change. An oval needs
 * setSize first, since the quarter is kept until the next reset.
 */
#include "core/ShapeCalculator.h"

#include <algorithm>

namespace {

// The last column inside the run, not the one after it: offset 3 and width 4 give 6.
int32_t rightOf(const TScanlineArea &area)
{
    return area.offset + area.width - 1;
}

bool rowHasPixels(const TScanlineArea &area)
{
    return area.width > 0;
}

// Stretches from the origin to the far edges of the content, so the gap before the shape counts
// too: left 2 and width 5 give a width of 7.
TRectangle overallFromContent(const TRectangle &content)
{
    return TRectangle::fromValues(0, 0, content.left + content.width, content.top + content.height);
}

} // namespace

// --- TPrimitiveShapeCalculator --------------------------------------------------------------------

void TPrimitiveShapeCalculator::reset()
{
    FDotCount = 0;
    FDots.clear();
    FScanlineAreas.clear();
    FContentArea.setEmpty();
    FOverallArea.setEmpty();
}

TPoint TPrimitiveShapeCalculator::getDot(int32_t dotIdx) const
{
    // The bound is FDotCount, not the array's size, because the array can hold spare places past
    // the last dot.
    if (dotIdx < 0 || dotIdx >= FDotCount)
        return undefinedPoint;
    return FDots[static_cast<size_t>(dotIdx)];
}

void TPrimitiveShapeCalculator::initializeScanlineAreas(int32_t count)
{
    FScanlineAreas.assign(static_cast<size_t>(std::max(count, 0)), TScanlineArea{});
}

// Rows after a removed one move up, and updateAreas takes the index as y: with widths 3, 0, 5 the
// last row is then measured at y 1 instead of 2.
void TPrimitiveShapeCalculator::removeEmptyScanlines()
{
    std::erase_if(FScanlineAreas, [](const TScanlineArea &area) { return area.width <= 0; });
}

void TPrimitiveShapeCalculator::updateAreas()
{
    FContentArea.setEmpty();
    FOverallArea.setEmpty();
    if (!FScanlineAreas.empty()) {
        for (size_t i = 0; i < FScanlineAreas.size(); ++i) {
            const TScanlineArea &area = FScanlineAreas[i];
            if (area.width == 0)
                continue;
            const int32_t row = static_cast<int32_t>(i);
            FContentArea.include(TPoint(area.offset, row));
            FContentArea.include(TPoint(rightOf(area), row));
        }
        FOverallArea = overallFromContent(FContentArea);
    }
    // Dots take precedence: when there are any, the rectangles worked out from the rows above are
    // thrown away.
    if (FDotCount > 0) {
        FContentArea.setEmpty();
        FOverallArea.setEmpty();
        for (int32_t i = 0; i < FDotCount; ++i)
            FContentArea.include(FDots[static_cast<size_t>(i)]);
        FOverallArea = overallFromContent(FContentArea);
    }
}

// Appends the dots from s to e on one row, both ends included and in either direction: 5 to 3
// gives 5, 4, 3, and equal ends give one dot.
void TPrimitiveShapeCalculator::emitRun(int32_t s, int32_t e, int32_t row)
{
    const int32_t step = s <= e ? 1 : -1;
    for (int32_t x = s;; x += step) {
        // The initial size fits outlines of convex shapes; rows whose ends jump far from row to
        // row make longer paths, so the array grows instead of being written past its end.
        if (static_cast<size_t>(FDotCount) >= FDots.size())
            FDots.resize(std::max<size_t>(FDots.size() * 2, 16));
        FDots[static_cast<size_t>(FDotCount)] = TPoint(x, row);
        ++FDotCount;
        if (x == e)
            break;
    }
}

// Walks clockwise around the rows and does nothing when dots exist already. The downward pass
// leaves out the last row and the upward pass the first, so each of these is emitted by one pass
// only. Between rows, e carries the column where the previous run ended.
void TPrimitiveShapeCalculator::calculateDotsFromScanlines()
{
    if (FDotCount > 0)
        return;
    FDots.assign(static_cast<size_t>(std::max(0, 2 * FContentArea.width + 2 * FContentArea.height + 8)), TPoint());
    const int32_t n = static_cast<int32_t>(FScanlineAreas.size());
    auto row = [&](int32_t r) -> const TScanlineArea & { return FScanlineAreas[static_cast<size_t>(r)]; };

    // Down the right edge; the first row taking part is emitted whole, left to right.
    bool first = true;
    int32_t e = 0;
    for (int32_t r = 0; r <= n - 2; ++r) {
        if (!rowHasPixels(row(r)) || !rowHasPixels(row(r + 1)))
            continue;
        int32_t s;
        if (first) {
            s = row(r).offset;
            e = rightOf(row(r));
            first = false;
        } else if (rightOf(row(r)) > e) {
            s = e + 1;
            e = rightOf(row(r));
        } else if (rightOf(row(r)) == e) {
            s = e;
        } else {
            // The edge moves inwards, so the run heads for the next row's right end and stops one
            // short of it. With e at 9 and the next end at 5, it emits 8, 7, 6, and the next row
            // begins at 5.
            s = e - 1;
            e = rightOf(row(r + 1));
            if (rightOf(row(r + 1)) < s)
                e += 1;
        }
        emitRun(s, e, r);
    }

    // Up the left edge; the first row taking part (the bottom one) is emitted whole, right to left.
    first = true;
    for (int32_t r = n - 1; r >= 1; --r) {
        if (!rowHasPixels(row(r)) || !rowHasPixels(row(r - 1)))
            continue;
        int32_t s;
        if (first) {
            s = rightOf(row(r));
            e = row(r).offset;
            first = false;
        } else if (row(r).offset < e) {
            s = e - 1;
            e = row(r).offset;
        } else if (row(r).offset == e) {
            s = e;
        } else {
            // Mirror of the right edge: with e at 2 and the row above starting at 6, the run is 3,
            // 4, 5.
            s = e + 1;
            e = row(r - 1).offset;
            if (row(r - 1).offset > s)
                e -= 1;
        }
        emitRun(s, e, r);
    }
    updateAreas();
}

// --- TOvalCalculator ------------------------------------------------------------------------------

void TOvalCalculator::setSize(int32_t aWidth, int32_t aHeight)
{
    reset();
    FWidth = aWidth;
    FHeight = aHeight;
}

void TOvalCalculator::reset()
{
    TPrimitiveShapeCalculator::reset();
    FFourthQuadrant.clear();
    FFourthQuadrantPixelCount = 0;
}

void TOvalCalculator::addQuarterPoint(int32_t dx, int32_t dy)
{
    // The count, not the array's size, tells how many points are valid, as the array grows ahead
    // of it.
    if (static_cast<size_t>(FFourthQuadrantPixelCount) >= FFourthQuadrant.size())
        FFourthQuadrant.resize(std::max<size_t>(FFourthQuadrant.size() * 2, 16));
    FFourthQuadrant[static_cast<size_t>(FFourthQuadrantPixelCount)] = TPoint(dx, dy);
    ++FFourthQuadrantPixelCount;
}

// Points are offsets from the centre, ordered from the right end of the middle row down to the
// bottom; calculateDots relies on this order to join the four mirrored quarters.
void TOvalCalculator::calculateFourthQuadrant()
{
    FFourthQuadrant.clear();
    FFourthQuadrantPixelCount = 0;
    const int32_t w = FWidth;
    const int32_t h = FHeight;
    if (w <= 0 || h <= 0)
        return;
    if (w == 1 && h == 1) {
        addQuarterPoint(0, 0);
        return;
    }
    if (w < 3) {
        for (int32_t k = 0; k < (h + 1) / 2; ++k)
            addQuarterPoint(0, k);
        return;
    }
    if (h < 3) {
        for (int32_t k = (w + 1) / 2 - 1; k >= 0; --k)
            addQuarterPoint(k, 0);
        return;
    }

    // Integer ellipse in the box (0, 0)-(w - 1, h - 1); only the lower right quarter is kept.
    const int64_t a = w - 1;
    // The error terms grow with the cube of the size: at 1000 by 1000 they reach about
    // 4,000,000,000, too much for a signed 32-bit number.
    const int64_t b = h - 1;
    const int64_t b1 = b & 1;
    int64_t dx = 4 * (1 - a) * b * b;
    int64_t dy = 4 * (b1 + 1) * a * a;
    int64_t err = dx + dy + b1 * a * a;
    int64_t x0 = 0;
    int64_t x1 = a;
    int64_t y0 = (b + 1) / 2;
    const int64_t stepA = 8 * a * a;
    const int64_t stepB = 8 * b * b;
    do {
        addQuarterPoint(static_cast<int32_t>(x1 - w / 2), static_cast<int32_t>(y0 - h / 2));
        // Taken before the vertical step so that both tests judge the same position; when both
        // pass, the step is diagonal.
        const int64_t e2 = 2 * err;
        if (e2 <= dy) {
            ++y0;
            dy += stepA;
            err += dy;
        }
        if (e2 >= dx || 2 * err > dy) {
            ++x0;
            --x1;
            dx += stepB;
            err += dx;
        }
    } while (x0 <= x1);
    // Very flat ovals stop before reaching the tip of the middle column.
    while (FFourthQuadrant[static_cast<size_t>(FFourthQuadrantPixelCount - 1)].y < (h + 1) / 2 - 1)
        addQuarterPoint(0, FFourthQuadrant[static_cast<size_t>(FFourthQuadrantPixelCount - 1)].y + 1);
}

// The path starts at the right of the middle row and runs over the top, the left and the bottom.
// Odd sizes share their middle column or row between quarters, so the duplicates are subtracted: 3
// by 3 has n = 2 and 8 - 2 - 2 = 4 dots, (2,1), (1,0), (0,1), (1,2).
void TOvalCalculator::calculateDots()
{
    if (FFourthQuadrantPixelCount == 0)
        calculateFourthQuadrant();
    const int32_t n = FFourthQuadrantPixelCount;
    if (n == 0)
        return;
    const int32_t w = FWidth;
    const int32_t h = FHeight;
    const int32_t oddW = w & 1;
    const int32_t oddH = h & 1;
    FDotCount = std::max(1, 4 * n - 2 * oddW - 2 * oddH);
    // With an odd height the last mirrored index of the middle row lands one past the count
    // (on the same pixel as dot 0), so the array holds all 4n places.
    FDots.assign(static_cast<size_t>(std::max(4 * n, FDotCount)), TPoint());
    const int32_t centerX = w / 2;
    const int32_t centerY = h / 2;
    // An even size has two middle columns or rows, so the mirrored side shifts by one: at width 4,
    // q.x = 0 gives columns 2 and 1.
    const int32_t evenW = oddW ? 0 : 1;
    const int32_t evenH = oddH ? 0 : 1;
    for (int32_t i = 0; i < n; ++i) {
        const TPoint q = FFourthQuadrant[static_cast<size_t>(i)];
        const int32_t rightX = centerX + q.x;
        const int32_t leftX = centerX - q.x - evenW;
        const int32_t bottomY = centerY + q.y;
        const int32_t topY = centerY - q.y - evenH;
        FDots[static_cast<size_t>(i)] = TPoint(rightX, topY);
        FDots[static_cast<size_t>(2 * n - oddW - i - 1)] = TPoint(leftX, topY);
        FDots[static_cast<size_t>(2 * n + i - oddW - oddH)] = TPoint(leftX, bottomY);
        FDots[static_cast<size_t>(4 * n - 2 * oddW - oddH - i - 1)] = TPoint(rightX, bottomY);
    }
    updateAreas();
}

void TOvalCalculator::calculateScanlines()
{
    calculateDots();
    initializeScanlineAreas(FHeight);
    std::vector<int32_t> minX(FScanlineAreas.size(), 0);
    std::vector<int32_t> maxX(FScanlineAreas.size(), 0);
    // A separate flag is needed because column 0 is a valid minimum and cannot mark an untouched
    // row.
    std::vector<bool> seen(FScanlineAreas.size(), false);
    for (int32_t i = 0; i < FDotCount; ++i) {
        const TPoint dot = FDots[static_cast<size_t>(i)];
        if (dot.y < 0 || dot.y >= static_cast<int32_t>(FScanlineAreas.size()))
            continue;
        const size_t r = static_cast<size_t>(dot.y);
        if (!seen[r]) {
            seen[r] = true;
            minX[r] = maxX[r] = dot.x;
        } else {
            minX[r] = std::min(minX[r], dot.x);
            maxX[r] = std::max(maxX[r], dot.x);
        }
    }
    for (size_t r = 0; r < FScanlineAreas.size(); ++r)
        if (seen[r])
            FScanlineAreas[r] = TScanlineArea{minX[r], maxX[r] - minX[r] + 1};
    removeEmptyScanlines();
    updateAreas();
}
