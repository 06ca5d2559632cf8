#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Rectangle.h"

class TBooleanMap;

// A pixel at the edge of a map, found by TBorderPixelDetector.
class TBorderPixel {
public:
    TBorderPixel(int32_t aX, int32_t aY) : x(aX), y(aY) {}

    // Squared Euclidean distance to (px, py).
    int64_t getRelativeDistance(int32_t px, int32_t py) const;
    double getAbsoluteDistance(int32_t px, int32_t py) const;

    int32_t x = 0;
    int32_t y = 0;
    // The distance measured by the last nearest-pixel query that answered this pixel.
    double distance = 0.0;
};

// smArea: border pixels are map pixels at the map's edge (or at the scanned area's edge).
// smOutline: border pixels are the clear pixels right next to the map.
enum TScanMode : uint8_t { smArea, smOutline };

// Collects the border pixels of a map, kept per row in increasing x so that a nearest-pixel query
// costs one binary search per visited row and stops as soon as no further row can hold a nearer
// pixel.
class TBorderPixelDetector {
public:
    TBorderPixelDetector();
    ~TBorderPixelDetector();
    TBorderPixelDetector(const TBorderPixelDetector &) = delete;
    TBorderPixelDetector &operator=(const TBorderPixelDetector &) = delete;

    // Forgets the previous scan and collects the border pixels of area (clipped to the map).
    void scan(const TBooleanMap &booleanMap, const TRectangle &area, TScanMode scanMode);
    // The nearest border pixel of the scanned area, its distance stored in it; null when none.
    // The pixel belongs to the detector.
    TBorderPixel *getNearestPixel(int32_t x, int32_t y);
    // Only border pixels within area's rows and columns are considered.
    TBorderPixel *getNearestPixel(int32_t x, int32_t y, const TRectangle &area);

    const TRectangle &scannedArea() const { return FScannedArea; }
    // The border pixels of one row of the scanned area (0 = its top row).
    const std::vector<std::unique_ptr<TBorderPixel>> &pixelLine(int32_t rowIndex) const
    {
        return FPixelLines[size_t(rowIndex)];
    }
    int32_t pixelCount() const;

private:
    void clear();

    std::vector<std::vector<std::unique_ptr<TBorderPixel>>> FPixelLines;
    TRectangle FScannedArea;
};
