#include "tools/Curves.h"

#include <cmath>

#include "image/Line.h"

// --- TFourPointCurve -----------------------------------------------------------------------------

TFourPointCurve::TFourPointCurve()
{
    FPixelPerfectDrawProcessor.onPixelPerfectDrawRevertPixel = [this](TPoint position) { revertCurveDot(position); };
}

TFourPointCurve::TFourPointCurve(TPoint firstControlPoint, TPoint lastControlPoint) : TFourPointCurve()
{
    FControlPoints = {firstControlPoint, lastControlPoint, lastControlPoint, lastControlPoint};
}

void TFourPointCurve::setControlPoint(int32_t dotIndex, TPoint dot)
{
    if (dotIndex < 0 || dotIndex > 3)
        return;
    FControlPoints[size_t(dotIndex)] = dot;
    FDots.clear();
    FDotCount = 0;
}

TRectangle TFourPointCurve::getArea() const
{
    TRectangle area = TRectangle::emptyRectangle();
    for (const TPoint &point : FControlPoints)
        area.include(point);
    return area;
}

void TFourPointCurve::process(const TFourPointCurveProcessCallback &callback)
{
    if (FDotCount == 0)
        calculateDots();
    FPixelPerfectDrawProcessor.reset();
    switch (FDottingSettings.mode) {
    case DNthPixel:
        processSpacedDots(callback);
        break;
    case DNDots:
        processEvenlySpreadDots(callback);
        break;
    default:
        processAllDots(callback);
        break;
    }
}

void TFourPointCurve::calculateDots()
{
    // Pixels recorded for an earlier path must not take part in the corner rule of this one.
    FPixelPerfectDrawProcessor.reset();
    const TPoint &p0 = FControlPoints[0];
    const TPoint &p1 = FControlPoints[1];
    const TPoint &p2 = FControlPoints[2];
    const TPoint &p3 = FControlPoints[3];
    // About 1.2 samples per pixel of the control polygon, which is never shorter than the curve.
    int64_t sampleCount = 1;
    for (size_t leg = 0; leg < 3; ++leg)
        sampleCount += int64_t(TLine::getLength(FControlPoints[leg], FControlPoints[leg + 1]) * 1.2);

    FDots.assign(size_t(2 * sampleCount), TPoint());
    FDots[0] = p0;
    FDotCount = 1;
    // The start takes part in the corner rule too, or an L-step at the start would keep its corner.
    FPixelPerfectDrawProcessor.processPixel(p0);
    // Appends the pixel line from the last dot to point, the last dot itself left out.
    const auto reach = [this](TPoint point) {
        if (point == FDots[size_t(FDotCount - 1)])
            return;
        TLine line(FDots[size_t(FDotCount - 1)], point);
        line.process([this](int32_t px, int32_t py, TLine &, int32_t) {
            const TPoint pixel(px, py);
            if (pixel == FDots[size_t(FDotCount - 1)])
                return;
            addCurveDot(pixel);
            FPixelPerfectDrawProcessor.processPixel(pixel);
        });
    };
    const double step = 1.0 / double(sampleCount);
    double t = 0;
    for (int64_t k = 1; k < sampleCount; ++k) {
        t += step;
        const double u = 1 - t;
        const double x = p0.x * u * u * u + 3 * p1.x * t * u * u + 3 * p2.x * t * t * u + p3.x * t * t * t;
        const double y = p0.y * u * u * u + 3 * p1.y * t * u * u + 3 * p2.y * t * t * u + p3.y * t * t * t;
        reach(TPoint(int32_t(std::round(x)), int32_t(std::round(y))));
    }
    // The samples stop short of t = 1; unless P2 = P3 the last of them can miss the end point.
    reach(p3);
}

void TFourPointCurve::addCurveDot(TPoint dot)
{
    if (size_t(FDotCount) < FDots.size())
        FDots[size_t(FDotCount)] = dot;
    else
        FDots.push_back(dot);
    ++FDotCount;
}

void TFourPointCurve::revertCurveDot(TPoint dot)
{
    if (FDotCount < 2 || FDots[size_t(FDotCount - 2)] != dot)
        return;
    // Where the path turns back onto the pixel it came from, the turning pixel is the tip of the
    // curve, not the corner of a step: dropping it would shorten the curve and repeat a dot.
    if (FDotCount >= 3 && FDots[size_t(FDotCount - 3)] == FDots[size_t(FDotCount - 1)])
        return;
    FDots[size_t(FDotCount - 2)] = FDots[size_t(FDotCount - 1)];
    --FDotCount;
}

void TFourPointCurve::processAllDots(const TFourPointCurveProcessCallback &callback)
{
    for (int32_t i = 0; i < FDotCount; ++i)
        callback(FDots[size_t(i)].x, FDots[size_t(i)].y, *this, i);
}

void TFourPointCurve::processSpacedDots(const TFourPointCurveProcessCallback &callback)
{
    if (FDotCount == 0)
        return;
    TPoint last = FDots[0];
    callback(last.x, last.y, *this, 0);
    for (int32_t i = 1; i < FDotCount; ++i) {
        const TPoint dot = FDots[size_t(i)];
        if (TLine::getLength(last, dot) >= FDottingSettings.n) {
            last = dot;
            callback(dot.x, dot.y, *this, i);
        }
    }
}

void TFourPointCurve::processEvenlySpreadDots(const TFourPointCurveProcessCallback &callback)
{
    const int64_t n = FDottingSettings.n;
    if (n <= 0 || FDotCount == 0)
        return;
    // One dot has no spacing to spread over (and n - 1 would divide by zero): it is the start.
    if (n == 1) {
        callback(FDots[0].x, FDots[0].y, *this, 0);
        return;
    }
    const int64_t last = FDotCount - 1;
    for (int64_t c = 0; c < n; ++c) {
        // c / (n - 1) * last, rounded half away from zero, in whole numbers.
        const int64_t index = (2 * c * last + (n - 1)) / (2 * (n - 1));
        const TPoint dot = FDots[size_t(index)];
        callback(dot.x, dot.y, *this, int32_t(c));
    }
}

// --- TBrushCurve ---------------------------------------------------------------------------------

void TBrushCurve::setPositions(TPoint startPosition, TPoint endPosition, TPoint curvingPosition)
{
    FStartPosition = startPosition;
    FEndPosition = endPosition;
    FCurvingPosition = curvingPosition;
}

void TBrushCurve::draw()
{
    TFourPointCurve curve(FStartPosition, FEndPosition);
    curve.setDottingSettings(FLineSettings.dottingSettings);
    curve.setControlPoint(1, FCurvingPosition);
    curve.process([this](int32_t x, int32_t y, TFourPointCurve &processed, int32_t dotNumber) {
        processDot(TPoint(x, y), dotNumber, processed.dotCount());
    });
}

void TBrushCurve::draw(TPoint startPosition, TPoint endPosition, TPoint curvingPosition)
{
    setPositions(startPosition, endPosition, curvingPosition);
    draw();
}
