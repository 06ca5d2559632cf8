/*
 * Holds an outline as a list of dots with the edges between them and turns it into pixel rows for
 * filling. FLines[i] joins dots i and i + 1; the edge from the last dot back to the first is
 * stored only when the outline was closed with a repeated dot. Changing the dots in bulk rebuilds
 * the edges and empties the cached area, which getOverallArea fills again. Both scan methods read
 * that cache as it is, so call getOverallArea after a move, rotation or clip and before scanning.
 */
#include "core/Polygon2d.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/MathUtils.h"

namespace {

constexpr double kTolerance = 0.000001;

// |dy / dx| below 1: the edge covers several pixels of one row.
bool isShallow(const TLine2 &edge)
{
    return !edge.isVertical() && std::fabs(edge.FDirection.getSlopeX()) < 1;
}

bool rowWithinEdge(const TLine2 &edge, int32_t y)
{
    const double y1 = edge.FStart.Fy;
    const double y2 = edge.getEnd().Fy;
    return y >= std::min(y1, y2) && y <= std::max(y1, y2);
}

} // namespace

void TPolygon2d::reset()
{
    FDots.clear();
    FLines.clear();
    FOverallArea.setEmpty();
}

// With FOptimize set, adding (9,0) to the straight run (0,0), (4,0) leaves (0,0) and (9,0) with
// one edge; force keeps all three dots.
void TPolygon2d::addDot(TFloatPoint dot, bool force)
{
    if (FOptimize && !force && !FDots.empty() && dot.equals(FDots.back()))
        return;
    if (FOptimize && !force && !FLines.empty()) {
        const TLine2 &lastLine = FLines.back();
        // The new dot continues the straight run: it replaces the run's end.
        if (!lastLine.isInRange(dot) && isNearZero(lastLine.getDistance(dot), kTolerance)) {
            FDots.pop_back();
            // lastLine refers into FLines and must not be read after this. An edge implies two
            // dots, so one is left for the new edge to start from.
            FLines.pop_back();
        }
    }
    FDots.push_back(dot);
    FOverallArea.include(dot.intPoint(false));
    if (FDots.size() >= 2)
        FLines.push_back(TLine2::from(FDots[FDots.size() - 2], FDots.back()));
}

void TPolygon2d::addDot(TPoint dot, bool force)
{
    addDot(TFloatPoint::from(dot), force);
}

TFloatPoint TPolygon2d::getFirstDot() const
{
    return FDots.empty() ? TFloatPoint::asEmpty() : FDots.front();
}

TFloatPoint TPolygon2d::getLastDot() const
{
    return FDots.empty() ? TFloatPoint::asEmpty() : FDots.back();
}

TFloatPoint TPolygon2d::getDot(int32_t index) const
{
    if (index < 0 || index >= getDotCount())
        return TFloatPoint::asEmpty();
    return FDots[static_cast<size_t>(index)];
}

TLine2 TPolygon2d::getLine(int32_t index) const
{
    if (index < 0 || index >= getLineCount())
        throw std::out_of_range("Polygon edge index out of range: " + std::to_string(index));
    return FLines[static_cast<size_t>(index)];
}

bool TPolygon2d::isClosed() const
{
    return FDots.size() > 1 && FDots.back().equals(FDots.front(), kTolerance);
}

void TPolygon2d::close()
{
    // Nothing to close; adding "the first dot" of no dots would add an empty point.
    if (FDots.empty())
        return;
    if (isClosed() || (lastDotCloses(0) && !FLines.empty()))
        return;
    // With a single dot there is no edge yet and force is true; otherwise FOptimize would drop the
    // repeated dot. The dot is passed by value, so FDots may grow while its own first element is
    // added.
    addDot(FDots.front(), FLines.empty());
}

bool TPolygon2d::lastDotCloses(int32_t maxDotGap) const
{
    if (FDots.size() < 3)
        return false;
    return dotCloses(FDots.back(), maxDotGap);
}

bool TPolygon2d::dotCloses(TFloatPoint dot, int32_t maxDotGap) const
{
    if (FDots.size() < 3)
        return false;
    return FDots.front().getDistance(dot) <= maxDotGap;
}

// Counts the edges to the right of the dot on its row; an odd number means inside. For the square
// (0,0), (4,0), (4,4), (0,4) and the dot (2,2) only the edge at x = 4 lies to the right, so the
// flag flips once.
bool TPolygon2d::isDotInPolygon(TPoint dot) const
{
    bool inside = false;
    const double x = dot.x;
    const double y = dot.y;
    const size_t n = FDots.size();
    // j trails i by one and starts at the last dot, which brings in the closing edge. Without dots
    // the loop does not run, so the wrapped n - 1 is not used.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const TFloatPoint &pi = FDots[i];
        const TFloatPoint &pj = FDots[j];
        // Half-open in y: a vertex the outline passes through on this row counts for one of its
        // two edges, and horizontal edges drop out, so the division never meets 0.
        if (((pi.Fy <= y && y < pj.Fy) || (pj.Fy <= y && y < pi.Fy)) &&
            x < (pj.Fx - pi.Fx) * (y - pi.Fy) / (pj.Fy - pi.Fy) + pi.Fx)
            inside = !inside;
    }
    return inside || isDotOnLine(dot);
}

bool TPolygon2d::isDotInPolygon(TFloatPoint dot) const
{
    return isDotInPolygon(dot.intPoint(false));
}

bool TPolygon2d::isDotOnLine(TPoint /*dot*/) const
{
    return false;
}

TRectangle TPolygon2d::getOverallArea()
{
    if (FOverallArea.isEmpty())
        for (const TFloatPoint &dot : FDots)
            FOverallArea.include(dot);
    return FOverallArea;
}

TLine2 TPolygon2d::ringEdge(size_t index) const
{
    return TLine2::from(FDots[index], FDots[(index + 1) % FDots.size()]);
}

// The result is sorted and even in number: entries 0 and 1 are the first and last pixel of one
// span, 2 and 3 of the next. For the square from (0,0) to (4,4), row 2 gives 0 and 4.
void TPolygon2d::generateScanLineCrossPositions(int32_t y, std::vector<int32_t> &crossPositions) const
{
    crossPositions.clear();
    if (FDots.size() < 3 || y < FOverallArea.top || y > FOverallArea.getBottom())
        return;
    const TLine2 scanLine = TLine2::from(TFloatPoint{0, double(y)}, TFloatPoint{double(FOverallArea.width), double(y)});
    const size_t n = FDots.size();
    for (size_t i = 0; i < n; ++i) {
        const TLine2 edge = ringEdge(i);
        if (!rowWithinEdge(edge, y) || edge.isHorizontal())
            continue;
        const TFloatPoint p = edge.getCrossPoint(scanLine);
        if (p.equals(FDots[i], kTolerance)) {
            // A vertex the outline passes straight through counts once (for the edge ending
            // there); a top or bottom vertex counts for both edges.
            const TLine2 previous = ringEdge((i + n - 1) % n);
            if (!previous.isHorizontal() && signOf(previous.FDirection.Fy) == signOf(edge.FDirection.Fy))
                continue;
        }
        crossPositions.push_back(static_cast<int32_t>(roundHalfAwayFromZero(p.Fx)));
    }
    // A position left without a partner is doubled, since the widening below tells span starts
    // from ends by even and odd index.
    if (crossPositions.size() % 2 != 0)
        crossPositions.push_back(crossPositions.back());
    std::sort(crossPositions.begin(), crossPositions.end());

    // Shallow edges cover several pixels of the row: widen the spans to take them in.
    for (size_t i = 0; i < n; ++i) {
        TLine2 edge = ringEdge(i);
        if (!rowWithinEdge(edge, y) || edge.isHorizontal() || edge.isVertical() ||
            !(std::fabs(edge.FDirection.getSlopeX()) < 1))
            continue;
        if (edge.FStart.Fx > edge.getEnd().Fx)
            edge = edge.flip();
        const double slope = edge.FDirection.getSlopeX();
        const double startX = edge.FStart.Fx;
        const double startY = edge.FStart.Fy;
        const double endX = edge.getEnd().Fx;
        auto rowAt = [&](int32_t x) { return roundHalfAwayFromZero(startY + (x - startX) * slope); };
        for (size_t k = 0; k < crossPositions.size(); ++k) {
            int32_t &position = crossPositions[k];
            if (k % 2 == 0) {
                // For the edge (0,0) to (10,2) on row 1, a span start at 5 moves to 3, where the
                // height 0.6 still rounds to 1; at x = 2 it is 0.4. A span end at 5 moves to 7.
                while (position > startX && rowAt(position - 1) == y)
                    --position;
            } else {
                while (position < endX && rowAt(position + 1) == y)
                    ++position;
            }
        }
    }
}

// scanLine must hold limitXMax - limitXMin + 1 bytes, with limitXMin at index 0. The method only
// sets bytes to 1 and reads them back as outline marks, so the caller clears them first. Only
// stored edges are marked, so close the outline before.
void TPolygon2d::generateScanLine(int32_t y, int32_t limitXMin, int32_t limitXMax, uint8_t *scanLine) const
{
    if (FLines.empty() || y < FOverallArea.top || y > FOverallArea.getBottom())
        return;
    auto mark = [&](int32_t x) { scanLine[int64_t(x) - limitXMin] = 1; };
    auto isMarked = [&](int32_t x) { return scanLine[int64_t(x) - limitXMin] != 0; };

    const TLine2 scanRow = TLine2::from(TFloatPoint{double(FOverallArea.left) - 1, double(y)},
                                        TFloatPoint{double(FOverallArea.getRight()) + 1, double(y)});
    for (const TLine2 &edge : FLines) {
        if (!rowWithinEdge(edge, y))
            continue;
        const double x1 = edge.FStart.Fx;
        const double x2 = edge.getEnd().Fx;
        if (edge.isHorizontal()) {
            int64_t l = roundHalfAwayFromZero(std::min(x1, x2));
            int64_t r = roundHalfAwayFromZero(std::max(x1, x2));
            if (l < limitXMin && r < limitXMin) {
                if (isDotInPolygon(TPoint(limitXMin, y)))
                    mark(limitXMin);
                continue;
            }
            l = std::clamp<int64_t>(l, limitXMin, limitXMax);
            r = std::clamp<int64_t>(r, limitXMin, limitXMax);
            for (int64_t x = l; x <= r; ++x)
                mark(static_cast<int32_t>(x));
            continue;
        }
        const TFloatPoint p = edge.getCrossPoint(scanRow);
        if (p.isEmpty())
            continue;
        int64_t g = roundHalfAwayFromZero(p.Fx);
        if (g < limitXMin) {
            // A crossing left of the window is moved to the first column when that column is
            // inside, so the fill has a mark to start from. With limits 10 to 20 and crossings at
            // 4 and 15, the marks are 10 and 15.
            if (!isDotInPolygon(TPoint(limitXMin, y)))
                continue;
            g = limitXMin;
        } else if (g > limitXMax) {
            if (!isDotInPolygon(TPoint(limitXMax, y)))
                continue;
            g = limitXMax;
        }
        mark(static_cast<int32_t>(g));
        if (!isShallow(edge))
            continue;
        // The run of pixels this shallow edge covers on the row.
        auto onRow = [&](int64_t x) {
            const double edgeY = edge.getY(double(x));
            return !std::isnan(edgeY) && roundHalfAwayFromZero(edgeY) == y;
        };
        const double minX = std::min(x1, x2);
        const double maxX = std::max(x1, x2);
        for (int64_t x = g; x >= limitXMin && x >= minX && onRow(x); --x)
            mark(static_cast<int32_t>(x));
        for (int64_t x = g; x <= limitXMax && x <= maxX && onRow(x); ++x)
            mark(static_cast<int32_t>(x));
    }

    // Fill between marks where the middle of the gap lies inside.
    int64_t x = limitXMin;
    while (x <= limitXMax) {
        if (!isMarked(static_cast<int32_t>(x))) {
            ++x;
            continue;
        }
        const int64_t j = x;
        int64_t k = j + 1;
        while (k <= limitXMax && !isMarked(static_cast<int32_t>(k)))
            ++k;
        // For marks 10 and 15 the middle is 12; if it is inside, 10 to 14 are set. When no further
        // mark follows, k is limitXMax + 1, so a shape cut off by the window can still be filled
        // up to the limit.
        if (isDotInPolygon(TPoint(static_cast<int32_t>((j + k) / 2), y)))
            for (int64_t m = j; m < k; ++m)
                mark(static_cast<int32_t>(m));
        x = k;
    }
}

void TPolygon2d::rebuildLines()
{
    FLines.clear();
    for (size_t i = 1; i < FDots.size(); ++i)
        FLines.push_back(TLine2::from(FDots[i - 1], FDots[i]));
}

void TPolygon2d::makeDiscrete(bool roundHalfUp)
{
    for (TFloatPoint &dot : FDots)
        dot = TFloatPoint::from(dot.intPoint(roundHalfUp));
    rebuildLines();
    FOverallArea.setEmpty();
}

void TPolygon2d::shift(TFloatPoint delta)
{
    for (TFloatPoint &dot : FDots)
        dot = dot.add(delta);
    rebuildLines();
    FOverallArea.setEmpty();
}

void TPolygon2d::shift(TPoint delta)
{
    shift(TFloatPoint{double(delta.x), double(delta.y)});
}

void TPolygon2d::resetOrigin()
{
    // Taken before the shift, which empties the cached area. An area starting at (3,5) is moved by
    // (-3,-5).
    const TRectangle area = getOverallArea();
    shift(TFloatPoint{-double(area.left), -double(area.top)});
}

void TPolygon2d::rotate(TFloatPoint center, double angle)
{
    for (TFloatPoint &dot : FDots)
        dot = TFloatPointMath::rotate(center, dot, angle);
    rebuildLines();
    FOverallArea.setEmpty();
}

// Drops dots instead of cutting edges: the neighbours of a dropped corner are joined directly, so
// a square with one corner outside becomes a triangle.
void TPolygon2d::clip(const TRectangle &area)
{
    std::erase_if(FDots, [&](const TFloatPoint &dot) { return !area.isInArea(dot); });
    rebuildLines();
    FOverallArea.setEmpty();
}

void TPolygon2d::assign(const TPolygon2d &other)
{
    FDots = other.FDots;
    FLines = other.FLines;
    FOverallArea = other.FOverallArea;
    FOptimize = other.FOptimize;
}

std::unique_ptr<TPolygon2d> TPolygon2d::clone() const
{
    auto result = std::make_unique<TPolygon2d>();
    result->assign(*this);
    return result;
}

// Dots are compared in order from the first, so the same outline started at another corner is not
// equal.
bool TPolygon2d::equals(const TPolygon2d &other) const
{
    if (FDots.size() != other.FDots.size())
        return false;
    for (size_t i = 0; i < FDots.size(); ++i)
        if (!FDots[i].equals(other.FDots[i], kTolerance))
            return false;
    return true;
}
