/*
 * Turns the geometry of ovals, rectangles and polygons into rows of pixels, sets them in the fill
 * map and lets the fill handler paint them or apply them to the pixel selection. Each prepare
 * obtains its scanlines, places them about the rotation centre or at the polygon's own position,
 * and ends in rasterise, which stores the covered area and passes it on to the handler. Drawing
 * relies on that state, so prepare has to come first. The symmetric and shifted copies are built
 * from geometry alone and need a handler and a map of their own before they can be prepared.
 */
#include "tools/FilledShapes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/BooleanMap.h"
#include "core/MathUtils.h"
#include "core/Polygon2d.h"
#include "core/ShapeCalculators.h"
#include "core/Symmetry.h"
#include "image/PixelAlgorithms.h"
#include "painting/FloodFillHandler.h"
#include "tools/SymmetryUtils.h"

namespace {

// The angle is stored as a float, whose steps near 90 are wider than this tolerance, so there only
// the exact value matches; close to 0 the tolerance does admit tiny deviations.
bool angleNear(double angle, double value)
{
    return std::fabs(angle - value) <= 1e-6;
}

int32_t roundedPosition(double value)
{
    return roundToInt32(value);
}

} // namespace

// --- TFilledShape ---------------------------------------------------------------------------------

void TFilledShape::draw(TFrame *colorFrame, TFrame *alphaFrame)
{
    // A copy that was given no handler draws nothing.
    if (FFillHandler)
        FFillHandler->applyFilling(colorFrame, alphaFrame, FPlaneEditMode, false);
}

void TFilledShape::drawSelection(TBooleanMap *selection)
{
    if (FFillHandler)
        FFillHandler->applySelectionFill(selection);
}

void TFilledShape::rasterise(const TRectangle &area, const TScanlineAreaArray &rows)
{
    FBoundingRectangle = FFillMap ? fillMapFromScanlineAreas(area, rows, *FFillMap, FMask) : TRectangle();
    // Drops whatever position an empty result still carries, so that empty areas look the same to
    // later code.
    if (FBoundingRectangle.isEmpty())
        FBoundingRectangle = TRectangle();
    // Runs for an empty area as well, so the handler is given this shape's result and not left
    // with that of an earlier prepare.
    if (FFillHandler)
        FFillHandler->prepareFillArea(FFillMap, FBoundingRectangle);
}

// --- TFilledTwoDimensionShape ---------------------------------------------------------------------

void TFilledTwoDimensionShape::setDimensions(int32_t width, int32_t height, TFloatPoint rotationCenter,
                                             TFloatPoint rotationTarget)
{
    if (width == FWidth && height == FHeight && rotationCenter.equals(FRotationCenter) &&
        rotationTarget.equals(FRotationTarget))
        return;
    FWidth = width;
    FHeight = height;
    FRotationCenter = rotationCenter;
    FRotationTarget = rotationTarget;
    // The angle is derived from the two points here and nowhere else, so they must be changed
    // through this method to stay in step with it.
    FAngle = static_cast<float>(TFloatPointMath::getAngle(rotationCenter, rotationTarget));
}

void TFilledTwoDimensionShape::reset()
{
    FWidth = 0;
    FHeight = 0;
    FAngle = 0.0f;
    FRotationCenter = TFloatPoint::asEmpty();
    FRotationTarget = TFloatPoint::asEmpty();
}

void TFilledTwoDimensionShape::prepare()
{
    // At quarter angles the edges run along the pixel grid and no rotation is needed. 180 can
    // share the path of 0 because ovals and rectangles look the same after half a turn.
    if (angleNear(FAngle, 0) || angleNear(FAngle, 90) || angleNear(FAngle, 180) || angleNear(FAngle, 270))
        prepareAxisAligned();
    else
        prepareRotated();
}

bool TFilledTwoDimensionShape::isQuarterTurned() const
{
    // A target on the centre reads 90 degrees without being turned.
    return !FRotationCenter.equals(FRotationTarget) && (angleNear(FAngle, 90) || angleNear(FAngle, 270));
}

// --- TFilledRotatedOval ---------------------------------------------------------------------------

void TFilledRotatedOval::prepareRotated()
{
    TRotatedOvalCalculator calculator;
    calculator.setDimensions(FWidth, FHeight, FAngle);
    calculator.calculateScanlines();
    TRectangle area = calculator.overallArea();
    const TFloatPoint measured = calculator.measuredRotationCenter();
    // Puts the centre the calculator measured onto the rotation centre: with a centre at x 50.5
    // and a measured 12.5 the area starts at 38. Its size stays as calculated.
    area.left = roundedPosition(FRotationCenter.Fx - measured.Fx);
    area.top = roundedPosition(FRotationCenter.Fy - measured.Fy);
    rasterise(area, calculator.scanlineAreas());
}

void TFilledRotatedOval::prepareAxisAligned()
{
    int32_t w = FWidth;
    int32_t h = FHeight;
    // A 40 by 10 shape turned by 90 degrees covers 10 by 40 pixels.
    if (isQuarterTurned())
        std::swap(w, h);
    TOvalCalculator calculator;
    calculator.setSize(w, h);
    calculator.calculateScanlines();
    const TRectangle content = calculator.contentArea();
    // Centres the pixels really covered, not the nominal size: a content width of 9 about x 20.5
    // starts at 16 and ends at 24.
    const TRectangle area = TRectangle::fromValues(roundedPosition(FRotationCenter.Fx - content.width / 2.0),
                                                   roundedPosition(FRotationCenter.Fy - content.height / 2.0),
                                                   content.width, content.height);
    rasterise(area, calculator.scanlineAreas());
}

TFilledShapeList TFilledRotatedOval::createSymmetricShapes(const TSymmetry &symmetry)
{
    // Centre and target need a symmetry each because the loop reads both point lists side by side.
    // Points of the same index belong to one copy, and setDimensions derives its turned angle from
    // them; width and height never change.
    TMultiSymmetry multiSymmetry(symmetry, 2);
    TSymmetry &centers = *multiSymmetry.entries()[0];
    TSymmetry &targets = *multiSymmetry.entries()[1];
    centers.calculatePoints(FRotationCenter);
    targets.calculatePoints(FRotationTarget);
    TFilledShapeList result;
    const int32_t count = centers.getTargetResultPointCount();
    for (int32_t i = 0; i < count; ++i) {
        auto oval = std::make_unique<TFilledRotatedOval>();
        oval->setDimensions(FWidth, FHeight, centers.getPoint(i), targets.getPoint(i));
        result.push_back(std::move(oval));
    }
    return result;
}

std::unique_ptr<TFilledShape> TFilledRotatedOval::createShiftedShape(TPoint delta)
{
    auto oval = std::make_unique<TFilledRotatedOval>();
    // Moving both points by the same delta keeps size and angle.
    oval->setDimensions(FWidth, FHeight, FRotationCenter.add(delta.x, delta.y),
                        FRotationTarget.add(delta.x, delta.y));
    return oval;
}

// --- TFilledRotatedRectangle ----------------------------------------------------------------------

void TFilledRotatedRectangle::prepareRotated()
{
    TRotatedRectangleCalculator calculator;
    calculator.setDimensions(FWidth, FHeight, FAngle);
    calculator.calculateScanlines();
    const TRectangle content = calculator.contentArea();
    // The content of a turned rectangle lies evenly about its centre, so half its extent is enough
    // to place it.
    const TRectangle area = TRectangle::fromValues(roundedPosition(FRotationCenter.Fx - content.width / 2.0),
                                                   roundedPosition(FRotationCenter.Fy - content.height / 2.0),
                                                   content.width, content.height);
    rasterise(area, calculator.scanlineAreas());
}

void TFilledRotatedRectangle::prepareAxisAligned()
{
    int32_t w = FWidth;
    int32_t h = FHeight;
    if (isQuarterTurned())
        std::swap(w, h);
    TScanlineAreaArray rows;
    // All rows are alike, so no calculator is needed: 4 by 3 gives three rows of {0, 4}. A zero or
    // negative size leaves the rows empty and is clamped to 0 in the area below, and a negative
    // height never reaches the cast.
    if (w > 0 && h > 0)
        rows.assign(size_t(h), TScanlineArea{0, w});
    const TRectangle area = TRectangle::fromValues(roundedPosition(FRotationCenter.Fx - w / 2.0),
                                                   roundedPosition(FRotationCenter.Fy - h / 2.0), std::max(w, 0),
                                                   std::max(h, 0));
    rasterise(area, rows);
}

std::unique_ptr<TPolygon2d> TFilledRotatedRectangle::getAsPolygon(TPoint delta) const
{
    TRotatedRectangleCalculator calculator;
    calculator.setDimensions(FWidth, FHeight, FAngle);
    std::unique_ptr<TPolygon2d> polygon = calculator.getAsPolygon();
    // Moves the polygon from the calculator's own centre to this shape's: from (10, 5) to (30, 25)
    // with a delta of (2, 0) it shifts by (22, 20). Rounding comes afterwards, since doing it
    // first would lose the fractional part of the shift.
    polygon->shift(FRotationCenter.subtract(calculator.rotationCenter()).add(delta.x, delta.y));
    polygon->makeDiscrete(true);
    return polygon;
}

TFilledShapeList TFilledRotatedRectangle::createSymmetricShapes(const TSymmetry &symmetry)
{
    // Mirrored rectangles are no longer described by centre and target alone: their copies are
    // polygons.
    TFilledPolygonShape asPolygon;
    asPolygon.setPolygon(*getAsPolygon(TPoint(0, 0)));
    // The temporary may go out of scope after this, as each resulting shape holds its own polygon.
    return asPolygon.createSymmetricShapes(symmetry);
}

std::unique_ptr<TFilledShape> TFilledRotatedRectangle::createShiftedShape(TPoint delta)
{
    auto shape = std::make_unique<TFilledPolygonShape>();
    shape->setPolygon(*getAsPolygon(delta));
    return shape;
}

// --- TFilledPolygonShape --------------------------------------------------------------------------

TFilledPolygonShape::TFilledPolygonShape() : FPolygon(std::make_unique<TPolygon2d>()) {}

TFilledPolygonShape::~TFilledPolygonShape() = default;

void TFilledPolygonShape::setPolygon(const TPolygon2d &polygon)
{
    if (!FPolygon->equals(polygon))
        FPolygon->assign(polygon);
}

void TFilledPolygonShape::reset() {}

void TFilledPolygonShape::prepare()
{
    if (FPolygon->isEmpty()) {
        // Without dots this still empties the stored area and tells the handler.
        rasterise(TRectangle(), TScanlineAreaArray());
        return;
    }
    TPolygonCalculator calculator;
    calculator.setPolygon(*FPolygon);
    calculator.calculateScanlines();
    // The rows are placed by the polygon's overall area, so both must come from the same polygon.
    rasterise(FPolygon->getOverallArea(), calculator.scanlineAreas());
}

TFilledShapeList TFilledPolygonShape::createSymmetricShapes(const TSymmetry &symmetry)
{
    TFilledShapeList result;
    for (std::unique_ptr<TPolygon2d> &polygon : TSymmetryUtils::getSymmetryPolygons(*FPolygon, symmetry)) {
        auto shape = std::make_unique<TFilledPolygonShape>();
        shape->setPolygon(*polygon);
        result.push_back(std::move(shape));
    }
    return result;
}

std::unique_ptr<TFilledShape> TFilledPolygonShape::createShiftedShape(TPoint delta)
{
    auto shape = std::make_unique<TFilledPolygonShape>();
    std::unique_ptr<TPolygon2d> shifted = FPolygon->clone();
    // Only the clone moves; this shape keeps its place.
    shifted->shift(delta);
    shape->setPolygon(*shifted);
    return shape;
}
