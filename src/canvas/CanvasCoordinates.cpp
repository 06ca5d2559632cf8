/*
 * Converts positions, areas and pixel counts between project and canvas pixels from a snapshot of
 * one view's geometry, and records project areas to redraw per canvas id. A calculator is built
 * from a view or from plain values and does not follow later changes of that view. Project to
 * canvas subtracts the project origin, multiplies by scale and pixel size and adds the canvas
 * origin; the way back undoes these steps in reverse, which is why it needs the check for a zero
 * divisor.
 */
#include "canvas/CanvasCoordinates.h"

#include <cmath>
#include <limits>

#include "core/MathUtils.h"
#include "painting/DrawingFramework.h"

namespace {

constexpr int32_t maxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t minInt = std::numeric_limits<int32_t>::min();

// Toward zero into the 32-bit range: a huge zoom or position must not overflow the conversion.
int32_t truncToInt32(double v)
{
    // NaN would fail both range checks below and reach the cast, whose result is then undefined.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return maxInt;
    if (v <= -2147483648.0)
        return minInt;
    return static_cast<int32_t>(v);
}

} // namespace

TCanvasCoordinateCalculator TCanvasCoordinateCalculator::build(const TRectangle &viewPortCanvas,
                                                               const TRectangle &viewPortProject, double scale,
                                                               TPoint pixelSize)
{
    TCanvasCoordinateCalculator calculator;
    calculator.FViewPortCanvas = viewPortCanvas;
    calculator.FViewPortProject = viewPortProject;
    calculator.FScale = scale;
    calculator.FPixelSize = pixelSize;
    return calculator;
}

TCanvasCoordinateCalculator TCanvasCoordinateCalculator::build(const ICanvasViewInformation &canvasInformation)
{
    const TRectangle viewPortCanvas = canvasInformation.getViewPortCanvas();
    const TRectangle viewPortProject = canvasInformation.getViewPortProject();
    const double scale = canvasInformation.getScale();
    return build(viewPortCanvas, viewPortProject, scale, canvasInformation.getPixelSize());
}

bool TCanvasCoordinateCalculator::isDegenerate() const
{
    return FPixelSize.x == 0 || FPixelSize.y == 0 || std::fabs(FScale) <= 1e-6;
}

TPoint TCanvasCoordinateCalculator::projectToCanvas(TPoint position) const
{
    // Computed in double, so that two far-apart 32-bit values cannot overflow when subtracted.
    // With project origin 10, scale 2, pixel size 1 and canvas origin 5, project 13 gives (13 -
    // 10) * 2 + 5 = 11.
    const double x = (double(position.x) - FViewPortProject.left) * FScale * FPixelSize.x + FViewPortCanvas.left;
    const double y = (double(position.y) - FViewPortProject.top) * FScale * FPixelSize.y + FViewPortCanvas.top;
    return TPoint(roundToInt32(x), roundToInt32(y));
}

TPoint TCanvasCoordinateCalculator::projectToCanvas(TFloatPoint position, bool round) const
{
    if (position.isEmpty())
        return TPoint(maxInt, maxInt);
    // Held as single precision before the conversion to whole pixels.
    const float x =
        static_cast<float>((position.Fx - FViewPortProject.left) * FScale * FPixelSize.x + FViewPortCanvas.left);
    const float y =
        static_cast<float>((position.Fy - FViewPortProject.top) * FScale * FPixelSize.y + FViewPortCanvas.top);
    if (round)
        return TPoint(roundToInt32(x), roundToInt32(y));
    return TPoint(truncToInt32(x), truncToInt32(y));
}

TRectangle TCanvasCoordinateCalculator::projectToCanvas(const TRectangle &projectArea) const
{
    const TPoint topLeft = projectToCanvas(TPoint(projectArea.left, projectArea.top));
    TRectangle result{topLeft.x, topLeft.y, 0, 0};
    if (FScale <= 1) {
        // At or below 1:1 several project pixels share a canvas pixel: the last one keeps the
        // displayed size of one project pixel.
        const TPoint last = projectToCanvas(projectArea.getBottomRight());
        // 64-bit sums, as the converted corner may already be saturated. At scale 0.5 and pixel
        // size 2, with the left edge at 0 and the last project pixel at 3, the last one lands on
        // canvas 3, right becomes 4 and the width 5.
        const int64_t right = int64_t(last.x) + FPixelSize.x - 1;
        const int64_t bottom = int64_t(last.y) + FPixelSize.y - 1;
        result.width = static_cast<int32_t>(std::clamp<int64_t>(right - topLeft.x + 1, minInt, maxInt));
        result.height = static_cast<int32_t>(std::clamp<int64_t>(bottom - topLeft.y + 1, minInt, maxInt));
    } else {
        // Above 1:1 the size runs to the start of the next project pixel, so neighbouring areas
        // share a rounded edge and leave no gap. Left 0 and width 3 at scale 1.5 and pixel size 1
        // end at 4.5, rounded to 5.
        const TPoint exclusive = projectToCanvas(TPoint(projectArea.left + projectArea.width,
                                                        projectArea.top + projectArea.height));
        result.width = static_cast<int32_t>(std::clamp<int64_t>(int64_t(exclusive.x) - topLeft.x, minInt, maxInt));
        result.height = static_cast<int32_t>(std::clamp<int64_t>(int64_t(exclusive.y) - topLeft.y, minInt, maxInt));
    }
    return result;
}

int32_t TCanvasCoordinateCalculator::projectToCanvas(int32_t projectPixelCount,
                                                     TPixelCountOrientation orientation) const
{
    const int32_t pixelSize = orientation == pcoHorizontal ? FPixelSize.x : FPixelSize.y;
    return roundToInt32(double(projectPixelCount) * pixelSize * FScale);
}

TFloatPoint TCanvasCoordinateCalculator::canvasToProject(TPoint position) const
{
    if (isDegenerate())
        return TFloatPoint{0, 0};
    return TFloatPoint{(double(position.x) - FViewPortCanvas.left) / FScale / FPixelSize.x + FViewPortProject.left,
                       (double(position.y) - FViewPortCanvas.top) / FScale / FPixelSize.y + FViewPortProject.top};
}

TRectangle TCanvasCoordinateCalculator::canvasToProject(const TRectangle &canvasArea) const
{
    // Flooring both corners takes in project pixels that are covered in part: at scale 4 with both
    // origins 0, canvas 5 to 10 gives 1.25 and 2.5, so project pixels 1 to 2.
    const TPoint topLeft = canvasToProject(TPoint(canvasArea.left, canvasArea.top)).intPoint(false);
    const TPoint bottomRight = canvasToProject(canvasArea.getBottomRight()).intPoint(false);
    return TRectangle::fromPoints(topLeft, bottomRight);
}

int32_t TCanvasCoordinateCalculator::canvasToProject(int32_t canvasPixelCount,
                                                     TPixelCountOrientation orientation) const
{
    if (isDegenerate())
        return 0;
    const int32_t pixelSize = orientation == pcoHorizontal ? FPixelSize.x : FPixelSize.y;
    // Truncated, unlike the opposite direction, so just whole project pixels count: 5 canvas
    // pixels at scale 2 and pixel size 1 give 2.
    return truncToInt32(double(canvasPixelCount) / (double(pixelSize) * FScale));
}

void TCanvasUpdateAreaRecorder::clear()
{
    // Lists obtained from get() belong to the recorder and must not be used after this.
    FCanvasAreasMap.Clear();
}

void TCanvasUpdateAreaRecorder::add(const TRectangle &area)
{
    getOrCreate(QString()).add(area);
}

void TCanvasUpdateAreaRecorder::add(const QString &canvasId, const TRectangle &area)
{
    getOrCreate(canvasId).add(area);
}

void TCanvasUpdateAreaRecorder::add(const TRectangleList &areas)
{
    getOrCreate(QString()).append(areas);
}

const TRectangleList *TCanvasUpdateAreaRecorder::get() const
{
    return get(QString());
}

const TRectangleList *TCanvasUpdateAreaRecorder::get(const QString &canvasId) const
{
    return FCanvasAreasMap.getValue(canvasId);
}

TRectangleList &TCanvasUpdateAreaRecorder::getOrCreate(const QString &canvasId)
{
    if (TRectangleList *list = FCanvasAreasMap.getValue(canvasId))
        return *list;
    auto list = std::make_unique<TRectangleList>();
    // The reference is taken before the move, which leaves the local pointer null; the list itself
    // stays where it is on the heap.
    TRectangleList &result = *list;
    FCanvasAreasMap.putValue(canvasId, std::move(list));
    return result;
}
