#pragma once

#include <cstdint>
#include <memory>

#include "core/FloatPoint.h"
#include "core/Polygon2d.h"
#include "core/ShapeCalculator.h"

// Calculators for rectangles, turned rectangles, turned ovals and free polygons. They compute
// lazily and keep their result until reset (which setSize and setDimensions call): a second
// calculateScanlines or calculateDots does nothing. A width or height of 0 or less yields nothing.

// An axis-aligned rectangle of width x height pixels.
class TRectangleCalculator : public TPrimitiveShapeCalculator {
public:
    TRectangleCalculator() = default;

    void setSize(int32_t aWidth, int32_t aHeight);
    void reset() override;
    // Clockwise from (0, 0): top row, right column, bottom row backwards, left column upwards. A
    // one-row rectangle gets its row twice (forwards and back), a one-column one its column twice.
    void calculateDots() override;
    void calculateScanlines() override;

    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }

private:
    int32_t FWidth = 0;
    int32_t FHeight = 0;
};

// Shared by the turned shapes, whose outline is traced from their rows.
class TTurnedShapeCalculator : public TPrimitiveShapeCalculator {
protected:
    // A shape of a single row gets that row, forwards and back, as its outline.
    void traceSingleRow();
};

// A rectangle turned by an angle in degrees (counter-clockwise on the screen) about its centre.
class TRotatedRectangleCalculator : public TTurnedShapeCalculator {
public:
    TRotatedRectangleCalculator() = default;

    void setDimensions(int32_t aWidth, int32_t aHeight, float anAngle);
    // The four turned corners (centres of the corner pixels), floored to whole pixels.
    std::unique_ptr<TPolygon2d> getAsPolygon() const;
    void calculateDots() override;
    void calculateScanlines() override;

    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }
    float angle() const { return FAngle; }
    // The centre of the unturned box after setDimensions; the centre of the computed rows after
    // calculateScanlines.
    TFloatPoint rotationCenter() const { return FRotationCenter; }

private:
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    float FAngle = 0;
    TFloatPoint FRotationCenter{0, 0};
};

// An ellipse filling a width x height box, turned by an angle in degrees about its centre.
class TRotatedOvalCalculator : public TTurnedShapeCalculator {
public:
    TRotatedOvalCalculator() = default;

    void setDimensions(int32_t aWidth, int32_t aHeight, float anAngle);
    void calculateDots() override;
    void calculateScanlines() override;

    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }
    float angle() const { return FAngle; }
    // (width div 2, height div 2) after setDimensions; the content's centre after
    // calculateScanlines.
    TFloatPoint measuredRotationCenter() const { return FMeasuredRotationCenter; }

private:
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    float FAngle = 0;
    TFloatPoint FMeasuredRotationCenter{0, 0};
};

// The filled area of a free polygon, one run per row from its leftmost to its rightmost pixel.
// It has no outline dots.
class TPolygonCalculator : public TPrimitiveShapeCalculator {
public:
    TPolygonCalculator();

    // Copies the polygon, floored to whole pixels and moved so that its area starts at (0, 0).
    // Does not reset: meant for a fresh calculator.
    void setPolygon(const TPolygon2d &polygon);
    void calculateDots() override;
    void calculateScanlines() override;

    const TPolygon2d &polygon() const { return *FPolygon; }

private:
    std::unique_ptr<TPolygon2d> FPolygon;
};
