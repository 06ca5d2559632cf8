#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ToolSettings.h"
#include "tools/BrushLines.h"

class TFourPointCurve;

// Called once per dot handed out, with its position and dot number.
using TFourPointCurveProcessCallback =
    std::function<void(int32_t x, int32_t y, TFourPointCurve &curve, int32_t dotNumber)>;

// A cubic Bezier curve of four control points and the one-pixel path sampled from it. The path
// keeps no corner pixel of an L-shaped step, so a thin curve has no doubled corners.
class TFourPointCurve {
public:
    // No control points set: all four at (0, 0).
    TFourPointCurve();
    // P0 = firstControlPoint; P1, P2 and P3 = lastControlPoint.
    TFourPointCurve(TPoint firstControlPoint, TPoint lastControlPoint);
    TFourPointCurve(const TFourPointCurve &) = delete;
    TFourPointCurve &operator=(const TFourPointCurve &) = delete;

    // For an index 0 to 3 sets the point and discards the path; other indices are ignored.
    void setControlPoint(int32_t dotIndex, TPoint dot);
    TPoint controlPoint(int32_t dotIndex) const { return FControlPoints.at(size_t(dotIndex)); }
    // The bounding box of the control points; the curve lies within it.
    TRectangle getArea() const;
    // Calculates the path when needed and hands its dots out after the dotting settings.
    void process(const TFourPointCurveProcessCallback &callback);

    // Valid path entries; 0 while the path is not calculated.
    int32_t dotCount() const { return FDotCount; }
    const TDottingSettings &dottingSettings() const { return FDottingSettings; }
    void setDottingSettings(const TDottingSettings &value) { FDottingSettings = value; }

private:
    void calculateDots();
    void addCurveDot(TPoint dot);
    void revertCurveDot(TPoint dot);
    void processAllDots(const TFourPointCurveProcessCallback &callback);
    void processSpacedDots(const TFourPointCurveProcessCallback &callback);
    void processEvenlySpreadDots(const TFourPointCurveProcessCallback &callback);

    std::array<TPoint, 4> FControlPoints{};
    std::vector<TPoint> FDots;
    int32_t FDotCount = 0;
    TDottingSettings FDottingSettings;
    TPixelPerfectDrawProcessor FPixelPerfectDrawProcessor;
};

// Stamps the brush along the curve from the start over the bend target to the end
// (P0 = start, P1 = curving position, P2 = P3 = end).
class TBrushCurve : public TAbstractBrushLine {
public:
    void setPositions(TPoint startPosition, TPoint endPosition, TPoint curvingPosition);
    void draw() override;
    void draw(TPoint startPosition, TPoint endPosition, TPoint curvingPosition);

private:
    TPoint FStartPosition;
    TPoint FEndPosition;
    TPoint FCurvingPosition;
};
