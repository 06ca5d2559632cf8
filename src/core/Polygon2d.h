#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/FloatPoint.h"
#include "core/Point.h"
#include "core/Rectangle.h"

// A polygon of float dots, built dot by dot (lasso, polygon outline) and rasterised row by row.
// Edge i runs from dot i to dot i + 1; there is no stored edge back to the first dot (close()
// adds the first dot again), while the inside test and generateScanLineCrossPositions treat the
// dots as a ring anyway.
class TPolygon2d {
public:
    TPolygon2d() = default;

    void reset();
    // With optimize on and force off, a repeated dot is dropped and a dot that continues the
    // last edge's straight line beyond its end replaces that edge's end dot.
    void addDot(TFloatPoint dot, bool force = false);
    void addDot(TPoint dot, bool force = false);

    // The empty point for an empty polygon or an index outside the list.
    TFloatPoint getFirstDot() const;
    TFloatPoint getLastDot() const;
    TFloatPoint getDot(int32_t index) const;
    int32_t getDotCount() const { return static_cast<int32_t>(FDots.size()); }
    int32_t getLineCount() const { return static_cast<int32_t>(FLines.size()); }
    // Throws std::out_of_range for an index outside the list.
    TLine2 getLine(int32_t index) const;

    bool isEmpty() const { return FDots.empty(); }
    bool isClosed() const;
    void close();
    bool lastDotCloses(int32_t maxDotGap) const;
    bool dotCloses(TFloatPoint dot, int32_t maxDotGap) const;

    // Even-odd rule over the dot ring, the pixel's integer position against the float outline.
    bool isDotInPolygon(TPoint dot) const;
    bool isDotInPolygon(TFloatPoint dot) const;
    bool isDotOnLine(TPoint dot) const;

    // The integer bounding area, recomputed when not known (empty).
    TRectangle getOverallArea();

    // Both scan-line operations read the cached area as it stands: call getOverallArea first.
    //
    // The sorted x positions where the outline crosses row y; consecutive pairs are the inclusive
    // spans of the row.
    void generateScanLineCrossPositions(int32_t y, std::vector<int32_t> &crossPositions) const;
    // Sets to 1 the bytes of row y that belong to the polygon (outline and inside); byte i stands
    // for x = limitXMin + i. The caller clears limitXMax - limitXMin + 1 bytes beforehand.
    void generateScanLine(int32_t y, int32_t limitXMin, int32_t limitXMax, uint8_t *scanLine) const;

    void makeDiscrete(bool roundHalfUp);
    void shift(TFloatPoint delta);
    void shift(TPoint delta);
    // Moves the polygon so that its bounding area starts at (0, 0).
    void resetOrigin();
    // Degrees, counter-clockwise on the screen.
    void rotate(TFloatPoint center, double angle);
    // Keeps only the dots inside area, in order.
    void clip(const TRectangle &area);

    void assign(const TPolygon2d &other);
    std::unique_ptr<TPolygon2d> clone() const;
    bool equals(const TPolygon2d &other) const;

    bool optimize() const { return FOptimize; }
    void setOptimize(bool value) { FOptimize = value; }

private:
    void rebuildLines();
    // The edge from dot index to the next dot of the ring.
    TLine2 ringEdge(size_t index) const;

    std::vector<TFloatPoint> FDots;
    std::vector<TLine2> FLines;
    TRectangle FOverallArea;
    bool FOptimize = false;
};
