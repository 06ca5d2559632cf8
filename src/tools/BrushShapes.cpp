/*
 * Traces rectangle and oval outlines, upright or turned, and stamps a brush along them. A shape
 * takes its size, centre and target point; prepare picks the upright or rotated path from the
 * angle, lets a calculator produce dots in its own coordinates, and stores them shifted into place
 * together with the bounding rectangle. The later draw selects dots by the dotting mode and hands
 * each to stampDot, which snaps it, drops repeats and paints through the paint mode handler. The
 * brush has to be set before prepare, because its even or odd size takes part in the shift.
 */
#include "tools/BrushShapes.h"

#include <cmath>

#include "core/Grid.h"
#include "core/MathUtils.h"
#include "core/ShapeCalculator.h"
#include "core/ShapeCalculators.h"
#include "core/Symmetry.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "painting/PaintModeDrawHandler.h"
#include "project/Project.h"
#include "tools/BrushLines.h"

namespace {

// Serves both angles in degrees and point coordinates, through isNear and samePoint.
constexpr double angleTolerance = 1e-6;

bool isNear(double value, double target) { return std::fabs(value - target) <= angleTolerance; }

// The grid the outline's stamps snap to: the lock grid when it snaps dotted drawing, else the
// project's own choice (the tile grid while tiles are placed), else none. Brush lines ask the
// project alone, which puts the tile grid first; outlined shapes let the lock grid decide.
TGrid *dotSnapGridOf(TProject &project)
{
    TSnapGrid &lockGrid = project.lockGrid();
    if (lockGrid.Enabled && lockGrid.dotLines)
        return &lockGrid;
    return project.getActiveDotSnapGrid();
}

bool samePoint(TFloatPoint a, TFloatPoint b) { return isNear(a.Fx, b.Fx) && isNear(a.Fy, b.Fy); }

// Halves are common here, since an odd width halved leaves one: -2.5 becomes -3 and 2.5 becomes 3.
int32_t roundedCoordinate(double value) { return static_cast<int32_t>(roundHalfAwayFromZero(value)); }

} // namespace

// --- TBrushShape -------------------------------------------------------------------------------------

TBrushShape::TBrushShape() = default;

TBrushShape::~TBrushShape() = default;

void TBrushShape::reset()
{
    // Only the result of prepare is dropped. The painting context stays, so a following prepare
    // can work without loading it again.
    FDots.clear();
    FDotCount = 0;
    FBoundingRectangle = TRectangle::emptyRectangle();
}

TPoint TBrushShape::getDot(int32_t index) const
{
    // The negative test has to come before the cast to size_t, which would turn -1 into a huge
    // index.
    if (index < 0 || index >= FDotCount || size_t(index) >= FDots.size())
        return undefinedPoint;
    return FDots[size_t(index)];
}

void TBrushShape::setDots(const TPointArray &dots, int32_t count, TPoint shift)
{
    // The count decides the length, not dots.size(): it must not be negative or exceed the entries
    // in dots, as neither is checked here.
    FDots.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        FDots[size_t(i)] = TPoint(dots[size_t(i)].x + shift.x, dots[size_t(i)].y + shift.y);
    FDotCount = count;
}

TRectangle TBrushShape::draw()
{
    TRectangle result = TRectangle::emptyRectangle();
    // An explicitly set brush wins over the handler's own; stampDot makes the same choice, so both
    // must change together.
    TBitmapBrush *brush = FBrush != nullptr ? FBrush : (FPaintModeDrawHandler ? FPaintModeDrawHandler->brush() : nullptr);
    if (FPaintModeDrawHandler == nullptr || brush == nullptr || FDotCount <= 0)
        return result;
    // A fresh recorder for each draw limits the duplicate check to one pass. With a recorder kept
    // from the last draw, redrawing the same outline would find its positions already recorded.
    FDotRecorder = std::make_unique<TDotRecorder>();
    const uint8_t initialColor = brush->color();
    TGradientCollection *gradients = FProject != nullptr ? FProject->getGradients() : nullptr;
    FGradient = gradients != nullptr ? gradients->selectedGradient() : nullptr;
    const int32_t initialCycleIndex = FGradient != nullptr ? FGradient->currentCycleIndex() : 0;

    if (FDottingSettings.mode == DNDots) {
        // Spreads n stamps evenly over the dot indexes: 100 dots with n = 4 give indexes 0, 25, 50
        // and 75. As a stays below n, the index stays below FDotCount, and the 64-bit product
        // cannot overflow. For n of zero or less the loop does not run, so there is no division by
        // zero. When n exceeds the dot count, indexes repeat and the recorder sorts out repeated
        // positions.
        const int64_t n = FDottingSettings.n;
        for (int64_t a = 0; a < n; ++a) {
            const TPoint dot = getDot(int32_t(a * FDotCount / n));
            result.include(stampDot(dot, int32_t(a), int32_t(n)));
        }
    } else {
        TPoint lastStamped = undefinedPoint;
        for (int32_t i = 0; i < FDotCount; ++i) {
            const TPoint dot = FDots[size_t(i)];
            // The distance counts from the last dot chosen, not from the previous dot in the list.
            // On a horizontal run of adjacent pixels with n = 3, the dots at 0, 3 and 6 are
            // chosen. The first dot is taken unconditionally, which also keeps the undefined
            // starting value of lastStamped out of the distance; modes other than DNthPixel take
            // every dot.
            if (i == 0 || FDottingSettings.mode != DNthPixel || getPointDistance(lastStamped, dot) >= FDottingSettings.n) {
                result.include(stampDot(dot, i, FDotCount));
                lastStamped = dot;
            }
        }
    }

    FDotRecorder.reset();
    // Colour cycling recoloured the brush along the outline; the next draw (the next preview, a
    // symmetric copy) starts from the same colour and cycle position.
    if (brush->color() != initialColor)
        brush->setColors(initialColor, brush->transparentColor());
    if (FGradient != nullptr)
        FGradient->setCycleIndex(initialCycleIndex);
    // Held only while drawing, so no pointer into the project's gradients outlives the pass.
    FGradient = nullptr;
    return result;
}

TRectangle TBrushShape::stampDot(TPoint dot, int32_t dotIndex, int32_t dotCount)
{
    TBitmapBrush *brush = FBrush != nullptr ? FBrush : FPaintModeDrawHandler->brush();
    // getDot answers undefinedPoint for a bad index; such a dot is passed over here.
    if (!isPointDefined(dot))
        return TRectangle::emptyRectangle();
    TGrid *grid = FProject != nullptr ? dotSnapGridOf(*FProject) : nullptr;
    // Adding 0.5 addresses the middle of the pixel: dot (7, 3) asks for the origin at (7.5, 3.5).
    TPoint topLeft = brush->getOrigin(TFloatPoint::from(dot.x + 0.5, dot.y + 0.5), false);
    if (grid != nullptr) {
        // Snapping measures with the handler's brush when it has one, even if FBrush supplied the
        // origin above.
        const TBitmapBrush *stampBrush = FPaintModeDrawHandler->brush() != nullptr ? FPaintModeDrawHandler->brush() : brush;
        topLeft = grid->getSnapPosition(topLeft, stampBrush->width(), stampBrush->height());
    }
    // Recorded after snapping on purpose: several neighbouring dots can snap to one position, and
    // only the first of them may paint. A dot turned away here leaves before the stroke scaling,
    // the frame switch and the brush animation, so those advance only with real stamps.
    if (FDotRecorder != nullptr && !FDotRecorder->recordDot(topLeft))
        return TRectangle::emptyRectangle();
    // The scaling needs the dot's place in the whole outline and must be applied before the paint
    // it affects.
    FPaintModeDrawHandler->applyStrokeScalingOperations(dotIndex, dotCount);
    const TRectangle area = FPaintModeDrawHandler->paintBrush(topLeft);
    if (FAnimPainting && FDrawingFramework != nullptr)
        FDrawingFramework->processAnimPaintingFrameSwitch();
    // Called after painting, so that whatever it changes in the brush affects the next stamp and
    // not this one.
    brush->playAnimBrush();
    return area;
}

// --- TTwoDimensionBrushShape ------------------------------------------------------------------------

void TTwoDimensionBrushShape::setDimensions(int32_t width, int32_t height, TFloatPoint rotationCenter,
                                            TFloatPoint rotationTarget)
{
    if (width == FWidth && height == FHeight && samePoint(rotationCenter, FRotationCenter) &&
        samePoint(rotationTarget, FRotationTarget))
        return;
    FWidth = width;
    FHeight = height;
    FRotationCenter = rotationCenter;
    FRotationTarget = rotationTarget;
    // The angle is derived only here, so centre and target must not be changed without passing
    // through this method.
    FAngle = float(TFloatPointMath::getAngle(rotationCenter, rotationTarget));
}

void TTwoDimensionBrushShape::reset()
{
    // Size, centre, target and angle survive, so prepare can rebuild the same outline without
    // another setDimensions.
    TBrushShape::reset();
}

void TTwoDimensionBrushShape::prepare()
{
    // FAngle is a float, and floats near 90 lie about 0.000008 apart, more than the tolerance. So
    // in practice just the exact values 90, 180 and 270 match; a computed 89.9999999 qualifies
    // because storing it as float already made it 90.
    if (isNear(FAngle, 0) || isNear(FAngle, 90) || isNear(FAngle, 180) || isNear(FAngle, 270))
        prepareAxisAligned();
    else
        prepareRotated();
}

// Tells prepareAxisAligned to swap width and height. A half turn needs no swap, as these outlines
// look the same upside down.
bool TTwoDimensionBrushShape::isQuarterTurned() const
{
    // A target on the centre reads 90 degrees without being turned.
    return !samePoint(FRotationCenter, FRotationTarget) && (isNear(FAngle, 90) || isNear(FAngle, 270));
}

TFloatPoint TTwoDimensionBrushShape::brushCenterOffset() const
{
    // Each axis is judged alone: a brush of 4 by 5 pixels gives (0.5, 0). Without a brush there is
    // no offset.
    const TBitmapBrush *brush = FBrush != nullptr ? FBrush : (FPaintModeDrawHandler ? FPaintModeDrawHandler->brush() : nullptr);
    if (brush == nullptr)
        return TFloatPoint::from(0.0, 0.0);
    return TFloatPoint::from(brush->width() % 2 == 0 ? 0.5 : 0.0, brush->height() % 2 == 0 ? 0.5 : 0.0);
}

// Defined in this source file, so a further shape class that wants to use it has to be implemented
// here too, or the template must move to the header.
template <class TShape>
TBrushShapeList TTwoDimensionBrushShape::createSymmetricCopies(const TSymmetry &symmetry) const
{
    // Centre and target each need their own set of result points, because both sets are read side
    // by side in the loop.
    TMultiSymmetry points(symmetry, 2);
    TSymmetry &centers = *points.entries()[0];
    TSymmetry &targets = *points.entries()[1];
    centers.calculatePoints(FRotationCenter);
    targets.calculatePoints(FRotationTarget);
    TBrushShapeList result;
    const int32_t count = symmetry.getTargetResultPointCount();
    for (int32_t i = 0; i < count; ++i) {
        auto copy = std::make_unique<TShape>();
        // Point i of both sets belongs to the same symmetry step. Passing the pair lets
        // setDimensions derive the copy's own angle, so a mirrored shape also turns the mirrored
        // way.
        copy->setDimensions(FWidth, FHeight, centers.getPoint(i), targets.getPoint(i));
        result.push_back(std::move(copy));
    }
    return result;
}

namespace {

// Sizes the calculator and finds where its outline goes so that it centres on center.
template <class TCalculator>
void placeAxisAligned(TCalculator &calculator, TFloatPoint center, TFloatPoint offset, int32_t w, int32_t h,
                      TRectangle &bounds, TPoint &shift)
{
    // The size must be set before the dots are calculated. The shift then moves the outline's
    // top-left: centre 10 with width 5 and no offset gives 7.5, rounded to 8. The bounds use only
    // the size of the content area and take their position from the shift.
    calculator.setSize(w, h);
    calculator.calculateDots();
    shift = TPoint(roundedCoordinate(center.Fx - w / 2.0 + offset.Fx), roundedCoordinate(center.Fy - h / 2.0 + offset.Fy));
    const TRectangle content = calculator.contentArea();
    bounds = TRectangle::fromValues(shift.x, shift.y, content.width, content.height);
}

} // namespace

// --- TBrushOval --------------------------------------------------------------------------------------

TBrushShapeList TBrushOval::createSymmetricShapes(const TSymmetry &symmetry) const
{
    return createSymmetricCopies<TBrushOval>(symmetry);
}

void TBrushOval::prepareAxisAligned()
{
    // A quarter turn is done by swapping the sides instead of rotating dots: 20 by 10 is
    // calculated as 10 by 20.
    const bool exchange = isQuarterTurned();
    TOvalCalculator calculator;
    TPoint shift;
    placeAxisAligned(calculator, FRotationCenter, brushCenterOffset(), exchange ? FHeight : FWidth,
                     exchange ? FWidth : FHeight, FBoundingRectangle, shift);
    setDots(calculator.dots(), calculator.dotCount(), shift);
    // placeAxisAligned fills the bounds even when no dot came out, so they are cleared to match.
    if (FDotCount == 0)
        FBoundingRectangle = TRectangle::emptyRectangle();
}

void TBrushOval::prepareRotated()
{
    TRotatedOvalCalculator calculator;
    calculator.setDimensions(FWidth, FHeight, FAngle);
    calculator.calculateDots();
    const TFloatPoint offset = brushCenterOffset();
    // The calculator places the turned oval in its own coordinates; the shift carries the centre
    // it measured there onto the requested centre.
    const TFloatPoint measured = calculator.measuredRotationCenter();
    const TPoint shift(roundedCoordinate(FRotationCenter.Fx - measured.Fx + offset.Fx),
                       roundedCoordinate(FRotationCenter.Fy - measured.Fy + offset.Fy));
    TRectangle bounds = calculator.overallArea();
    FBoundingRectangle = calculator.dotCount() > 0 ? bounds.move(shift.x, shift.y) : TRectangle::emptyRectangle();
    // Dots and bounds take the same shift; using different ones would detach the bounding
    // rectangle from the outline.
    setDots(calculator.dots(), calculator.dotCount(), shift);
}

// --- TBrushRectangle ---------------------------------------------------------------------------------

TBrushShapeList TBrushRectangle::createSymmetricShapes(const TSymmetry &symmetry) const
{
    return createSymmetricCopies<TBrushRectangle>(symmetry);
}

void TBrushRectangle::prepareAxisAligned()
{
    // The same swap as for the oval, here with the rectangle calculator.
    const bool exchange = isQuarterTurned();
    TRectangleCalculator calculator;
    TPoint shift;
    placeAxisAligned(calculator, FRotationCenter, brushCenterOffset(), exchange ? FHeight : FWidth,
                     exchange ? FWidth : FHeight, FBoundingRectangle, shift);
    setDots(calculator.dots(), calculator.dotCount(), shift);
    if (FDotCount == 0)
        FBoundingRectangle = TRectangle::emptyRectangle();
}

void TBrushRectangle::prepareRotated()
{
    TRotatedRectangleCalculator calculator;
    calculator.setDimensions(FWidth, FHeight, FAngle);
    calculator.calculateDots();
    const TFloatPoint offset = brushCenterOffset();
    // Unlike the oval, the turned rectangle is centred by half the size of its content area, not
    // by a measured centre.
    const TRectangle content = calculator.contentArea();
    const TPoint shift(roundedCoordinate(FRotationCenter.Fx - content.width / 2.0 + offset.Fx),
                       roundedCoordinate(FRotationCenter.Fy - content.height / 2.0 + offset.Fy));
    TRectangle bounds = calculator.overallArea();
    FBoundingRectangle = calculator.dotCount() > 0 ? bounds.move(shift.x, shift.y) : TRectangle::emptyRectangle();
    setDots(calculator.dots(), calculator.dotCount(), shift);
}
