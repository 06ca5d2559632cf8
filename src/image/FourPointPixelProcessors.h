#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/FloatPoint.h"
#include "core/Point.h"
#include "core/Rectangle.h"

class TFourPointTransformation;
class TTransFormationMap;

// Turns the quad of a four-point transformation into a transformation map: for every target pixel
// inside the quad the source position its colour comes from (inverse mapping, so no holes).
// targetArea is relative to the quad's bounding area (the floored corners, top-left at (0, 0));
// the map has the target area's size and entry (x - left, y - top) belongs to relative pixel (x, y).
// Every entry outside the quad, or without a source, holds the no-source marker (all bits set).
class TFourPointTransformationProcessor {
public:
    virtual ~TFourPointTransformationProcessor() = default;

    void transform(const TFourPointTransformation &fourPointTransformation, TTransFormationMap &targetMap,
                   const TRectangle &targetArea);

protected:
    // Corners are the floored corner positions relative to the bounding area; called once per
    // transform before any computeRow.
    virtual void prepare(int32_t columns, int32_t rows, TPoint sourceSize) = 0;
    // Writes the entries of relative row y for the columns x1..x2 (already clipped to the target
    // area) into rowEntries (entry of column x at rowEntries[x - x1]).
    virtual void computeSpan(int32_t y, int32_t x1, int32_t x2, float *rowEntries) = 0;
    // Maps a quad of (almost) no area along its longer side; answers false for a quad with an inside.
    bool mapFlatQuad(TTransFormationMap &targetMap, const TRectangle &targetArea, int32_t columns, int32_t rows);

    // Top-left, top-right, bottom-right, bottom-left.
    std::array<TFloatPoint, 4> FFloatTargetCornerPoints{};
    double FTargetTopLeftX = 0, FTargetTopLeftY = 0, FTargetTopRightX = 0, FTargetTopRightY = 0;
    double FTargetBottomRightX = 0, FTargetBottomRightY = 0, FTargetBottomLeftX = 0, FTargetBottomLeftY = 0;
    double FABLength = 0, FBCLength = 0, FCDLength = 0, FDALength = 0;
    double FVectorABNormalizedX = 0, FVectorABNormalizedY = 0, FVectorBCNormalizedX = 0, FVectorBCNormalizedY = 0;
    double FVectorCDNormalizedX = 0, FVectorCDNormalizedY = 0, FVectorDANormalizedX = 0, FVectorDANormalizedY = 0;
    // Source width and height.
    int32_t FSourceWidth = 0;
    int32_t FSourceHeight = 0;
};

// Interpolates by the distances to the four edge lines: exact for parallelograms, bends lines in
// other quads. All multiplications live in per-column and per-row tables.
class TFourPointTransformationLinearProcessor : public TFourPointTransformationProcessor {
protected:
    void prepare(int32_t columns, int32_t rows, TPoint sourceSize) override;
    void computeSpan(int32_t y, int32_t x1, int32_t x2, float *rowEntries) override;

private:
    std::vector<double> FxPrecalcDab, FxPrecalcDbc, FxPrecalcDcd, FxPrecalcCda;
    std::vector<double> FyPrecalcDab, FyPrecalcDbc, FyPrecalcDcd, FyPrecalcCda;
    TPoint FPrecalcSize;
};

// Inverts the projective mapping of the unit square onto the quad.
class TFourPointTransformationPerspectiveProcessor : public TFourPointTransformationProcessor {
protected:
    void prepare(int32_t columns, int32_t rows, TPoint sourceSize) override;
    void computeSpan(int32_t y, int32_t x1, int32_t x2, float *rowEntries) override;

private:
    // Adjoint coefficients of the current call.
    double FA = 0, FB = 0, FC = 0, FD = 0, FE = 0, FF = 0, FG = 0, FH = 0, FI = 0;
};
