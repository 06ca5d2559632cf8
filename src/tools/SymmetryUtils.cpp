/*
 * Computes where the symmetry copies of a line, curve or polygon lie, without drawing them. For
 * lines and curves the given shape goes in first and copies follow only if the symmetry is
 * enabled; polygons are copied regardless. calculatePoints fills a symmetry object with the copies
 * of one point and getPoint reads them back by index, so points whose copies are read together
 * need an object each. These are clones or the two of a TSymmetryPair, as the caller's symmetry is
 * const.
 */
#include "tools/SymmetryUtils.h"

#include "core/Polygon2d.h"
#include "core/Symmetry.h"
#include "painting/BitmapBrush.h"
#include "tools/CursorMovementProcessors.h"

namespace {

// The top-left corner of the brush with its handle at the symmetry copy's point, snapped first.
TPoint brushCornerOfCopy(const TBitmapBrush &brush, const TSymmetry &copy, int32_t index,
                         TMovementLockProcessor *movementLockProcessor)
{
    TFloatPoint point = copy.getPoint(index);
    // Snapping changes the point in place and has to come before getArea: the handle belongs on
    // the grid, and the corner follows from it.
    if (movementLockProcessor != nullptr)
        movementLockProcessor->processGridLock(point);
    return brush.getArea(point).getTopLeft();
}

} // namespace

TLinePointsArray TSymmetryUtils::getSymmetryLines(const TBitmapBrush &brush, const TSymmetry &symmetry,
                                                  TMovementLockProcessor *movementLockProcessor,
                                                  TFloatPoint startPosition, TFloatPoint endPosition)
{
    TLinePointsArray result;
    result.push_back({brush.getArea(startPosition).getTopLeft(), brush.getArea(endPosition).getTopLeft()});
    if (!symmetry.enabled())
        return result;
    // Start and end copies of one index are read together in the loop, so each end has its own
    // object; a second calculatePoints on a shared one would replace the start's copies.
    TSymmetryPair pair(symmetry);
    pair.symmetry1().calculatePoints(startPosition, brush.width(), brush.height());
    pair.symmetry2().calculatePoints(endPosition, brush.width(), brush.height());
    const int32_t count = symmetry.getTargetResultPointCount();
    // Index 0 is the unmirrored line added above. A count of 4 therefore adds three lines, from
    // copies 1, 2 and 3.
    for (int32_t i = 1; i < count; ++i) {
        const TPoint start = brushCornerOfCopy(brush, pair.symmetry1(), i, movementLockProcessor);
        const TPoint end = brushCornerOfCopy(brush, pair.symmetry2(), i, movementLockProcessor);
        result.push_back({start, end});
    }
    return result;
}

TCurvePointsArray TSymmetryUtils::getSymmetryCurves(const TBitmapBrush &brush, const TSymmetry &symmetry,
                                                    TMovementLockProcessor *movementLockProcessor,
                                                    TFloatPoint startPosition, TFloatPoint endPosition,
                                                    TFloatPoint curvingPoint)
{
    TCurvePointsArray result;
    result.push_back({brush.getArea(startPosition).getTopLeft(), brush.getArea(endPosition).getTopLeft(),
                      brush.getArea(curvingPoint).getTopLeft()});
    if (!symmetry.enabled())
        return result;
    TSymmetryPair pair(symmetry);
    // The pair covers only the start and the end, so the curving point needs a third object.
    std::unique_ptr<TSymmetry> curving = symmetry.clone();
    pair.symmetry1().calculatePoints(startPosition, brush.width(), brush.height());
    pair.symmetry2().calculatePoints(endPosition, brush.width(), brush.height());
    curving->calculatePoints(curvingPoint, brush.width(), brush.height());
    const int32_t count = symmetry.getTargetResultPointCount();
    for (int32_t i = 1; i < count; ++i) {
        const TPoint start = brushCornerOfCopy(brush, pair.symmetry1(), i, movementLockProcessor);
        const TPoint end = brushCornerOfCopy(brush, pair.symmetry2(), i, movementLockProcessor);
        const TPoint curve = brushCornerOfCopy(brush, *curving, i, movementLockProcessor);
        // Using one index for all three objects keeps the points of a copy together; mixed indices
        // would join the start of one mirror image to the end of another.
        result.push_back({start, end, curve});
    }
    return result;
}

TLinePointsArray TSymmetryUtils::getSymmetryLines(const TSymmetry &symmetry, TFloatPoint startPosition,
                                                  TFloatPoint endPosition)
{
    TLinePointsArray result;
    // Reduced to whole pixels before mirroring, so the copies follow from the pixels in element 0
    // and not from the fractions of the given positions.
    const TPoint start = startPosition.intPoint(false);
    const TPoint end = endPosition.intPoint(false);
    result.push_back({start, end});
    if (!symmetry.enabled())
        return result;
    TSymmetryPair pair(symmetry);
    pair.symmetry1().calculatePoints(start);
    pair.symmetry2().calculatePoints(end);
    const int32_t count = symmetry.getTargetResultPointCount();
    for (int32_t i = 1; i < count; ++i)
        result.push_back({pair.symmetry1().getPoint(i).intPoint(false), pair.symmetry2().getPoint(i).intPoint(false)});
    return result;
}

// Builds all copies side by side, one dot at a time. For a triangle and a count of 2, each of the
// three rounds adds one dot to both polygons, so both end with three dots in the original order. A
// polygon without dots gives that many empty polygons, not an empty vector.
std::vector<std::unique_ptr<TPolygon2d>> TSymmetryUtils::getSymmetryPolygons(const TPolygon2d &polygon,
                                                                             const TSymmetry &symmetry)
{
    const int32_t count = symmetry.getTargetResultPointCount();
    std::vector<std::unique_ptr<TPolygon2d>> result;
    result.reserve(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
        result.push_back(std::make_unique<TPolygon2d>());
    // One clone is enough here, because all copies of a dot are read before the next
    // calculatePoints.
    std::unique_ptr<TSymmetry> copy = symmetry.clone();
    for (int32_t d = 0; d < polygon.getDotCount(); ++d) {
        copy->calculatePoints(polygon.getDot(d));
        for (int32_t k = 0; k < count; ++k)
            result[static_cast<size_t>(k)]->addDot(copy->getPoint(k), false);
    }
    return result;
}
