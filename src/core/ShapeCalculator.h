#pragma once

#include <cstdint>

#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"

// Turns a shape into pixels in two forms: the outline as a closed path of dots, and the filled
// area as one horizontal run per row. Coordinates are relative to the shape's own top-left
// corner (0, 0); the caller places the result.
class TPrimitiveShapeCalculator {
public:
    TPrimitiveShapeCalculator() = default;
    virtual ~TPrimitiveShapeCalculator() = default;
    TPrimitiveShapeCalculator(const TPrimitiveShapeCalculator &) = delete;
    TPrimitiveShapeCalculator &operator=(const TPrimitiveShapeCalculator &) = delete;

    virtual void calculateDots() = 0;
    virtual void calculateScanlines() = 0;
    virtual void reset();

    // undefinedPoint for an index outside 0 .. dotCount - 1.
    TPoint getDot(int32_t dotIdx) const;
    // count entries, all (0, 0).
    void initializeScanlineAreas(int32_t count);
    // Drops rows with a width of 0 or less; later rows move up.
    void removeEmptyScanlines();
    // Recomputes both areas, from the dots when there are any, else from the scanline areas.
    void updateAreas();
    // Derives the outline from the scanline areas when there are no dots yet. The content area
    // must be up to date (updateAreas after the scanlines were computed).
    void calculateDotsFromScanlines();

    // May be longer than dotCount.
    const TPointArray &dots() const { return FDots; }
    int32_t dotCount() const { return FDotCount; }
    // One run per row, row 0 first; a width of 0 marks an empty row.
    const TScanlineAreaArray &scanlineAreas() const { return FScanlineAreas; }
    // Bounding box of the result's pixels.
    TRectangle contentArea() const { return FContentArea; }
    // From the origin to the content's far corner.
    TRectangle overallArea() const { return FOverallArea; }

protected:
    // Appends (x, row) for x from s to e, both included, growing the dot array when needed.
    void emitRun(int32_t s, int32_t e, int32_t row);

    TPointArray FDots;
    int32_t FDotCount = 0;
    TScanlineAreaArray FScanlineAreas;
    TRectangle FContentArea;
    TRectangle FOverallArea;
};

// An axis-aligned oval that exactly fills a width x height box.
class TOvalCalculator : public TPrimitiveShapeCalculator {
public:
    TOvalCalculator() = default;

    void setSize(int32_t aWidth, int32_t aHeight);
    void reset() override;
    void calculateDots() override;
    void calculateScanlines() override;
    // The quarter outline from the right end of the middle row to the bottom of the middle
    // column, as offsets from the centre pixel (width div 2, height div 2).
    void calculateFourthQuadrant();

    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }

private:
    void addQuarterPoint(int32_t dx, int32_t dy);

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TPointArray FFourthQuadrant;
    int32_t FFourthQuadrantPixelCount = 0;
};
