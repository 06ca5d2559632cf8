#pragma once

#include <memory>
#include <vector>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"

class TBitmapBrush;
class TMovementLockProcessor;
class TPolygon2d;
class TSymmetry;

// Turns one line, curve or polygon into the copies the drawing symmetry asks for. Every result has
// one element while the symmetry is disabled, else getTargetResultPointCount elements; element 0
// is the given, unmirrored shape. Brush-based results are brush top-left corners; the mirrored
// copies are snapped through movementLockProcessor when one is given (may be null), so that they
// land on the grid as the given positions (already snapped by the tool) do.
class TSymmetryUtils {
public:
    static TLinePointsArray getSymmetryLines(const TBitmapBrush &brush, const TSymmetry &symmetry,
                                             TMovementLockProcessor *movementLockProcessor, TFloatPoint startPosition,
                                             TFloatPoint endPosition);
    static TCurvePointsArray getSymmetryCurves(const TBitmapBrush &brush, const TSymmetry &symmetry,
                                               TMovementLockProcessor *movementLockProcessor, TFloatPoint startPosition,
                                               TFloatPoint endPosition, TFloatPoint curvingPoint);
    // Pixel positions without a brush.
    static TLinePointsArray getSymmetryLines(const TSymmetry &symmetry, TFloatPoint startPosition,
                                             TFloatPoint endPosition);
    // One polygon per copy, as many as the symmetry type asks for even while it is disabled.
    static std::vector<std::unique_ptr<TPolygon2d>> getSymmetryPolygons(const TPolygon2d &polygon,
                                                                        const TSymmetry &symmetry);
};
