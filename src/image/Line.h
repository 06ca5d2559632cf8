#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ToolSettings.h"

class TSymmetry;
class TLine;

// Called once per dot with its position and number.
using TLineProcessCallback = std::function<void(int32_t x, int32_t y, TLine &line, int32_t dotNumber)>;

// A straight line of pixels between two integer dots, as the line tool paints it. Both end dots
// belong to a continuous line, and rounding ties go in the direction of travel, so the same line
// drawn backwards shows the same run lengths counted from its first dot.
class TLine {
public:
    TLine(TPoint firstDot, TPoint lastDot);
    TLine(const TLine &) = delete;
    TLine &operator=(const TLine &) = delete;

    // Same dots; the settings of a new line.
    std::unique_ptr<TLine> clone() const;
    bool equals(const TLine &other) const;
    void setFirstLastDot(TPoint firstDot, TPoint lastDot);

    TPoint firstDot() const { return FFirstDot; }
    TPoint lastDot() const { return FLastDot; }
    void setLineSettings(const TLineSettings &value) { FLineSettings = value; }

    bool isXinRange(int32_t x) const { return FMinX <= x && x <= FMaxX; }
    bool isYinRange(int32_t y) const { return FMinY <= y && y <= FMaxY; }

    // Enumerates the dots in the dotting mode of the line settings.
    void process(const TLineProcessCallback &callback);
    // Number of dots of a continuous line.
    int32_t getDotCount() const { return FWidth > FHeight ? FWidth : FHeight; }
    TRectangle getArea() const;
    // The bounding box overlaps area.
    bool coversArea(const TRectangle &area) const;

    // Direction in degrees, 0 to under 360, counter-clockwise on the screen; 90 for no length.
    static double getDegree(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    static double getDegree(TPoint dot1, TPoint dot2);
    // Index of the target angle (whole degrees) nearest to the line's direction; -1 without targets.
    static int32_t getNearestDegree(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::span<const int32_t> targets);
    // Moves the end point onto the nearest target direction, a whole number of target steps long,
    // never longer than the given line.
    static void snapBestRatio(int32_t x1, int32_t y1, int32_t &x2, int32_t &y2, std::span<const TPoint> targetRatios);
    static void snapBestRatio(TPoint startPosition, TPoint &endPosition, std::span<const TPoint> targetRatios);
    // The end point snapped to the 16 directions of 0°, 2:1, 1:1, 1:2 and 90° steps.
    static TPoint applyIsomentricLock(TPoint startPos, TPoint endPos);
    // The end point moved so that every step of the line has the same length.
    static TPoint applyEvenSteppingLock(TPoint startPosition, TPoint endPosition);

    // This line and its images under the symmetry (only this line while it is disabled).
    std::vector<std::unique_ptr<TLine>> getSymmetricLines(const TSymmetry &symmetry) const;

    bool isOnLine(TPoint dot) const;
    bool isOnLinePixelPrecise(TPoint dot) const;
    void processPixelPrecise(const TLineProcessCallback &callback);
    static double getLength(TPoint dot1, TPoint dot2);
    // Rounded half away from zero.
    int32_t getLength() const;
    static TPoint getRatio(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    static int32_t getNearestRatio(int32_t x1, int32_t y1, int32_t x2, int32_t y2, std::span<const TPoint> targets);

private:
    void processContinuous(const TLineProcessCallback &callback);
    void processNthPixel(const TLineProcessCallback &callback);
    void processNDots(const TLineProcessCallback &callback);

    int32_t FDiffX = 0;
    int32_t FDiffY = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FDirectionX = 1;
    int32_t FDirectionY = 1;
    double FSlopeX = 0;
    double FSlopeY = 0;
    double FSlopeXScaled = 0;
    double FSlopeYScaled = 0;
    int32_t FMinX = 0;
    int32_t FMaxX = 0;
    int32_t FMinY = 0;
    int32_t FMaxY = 0;
    TPoint FFirstDot;
    TPoint FLastDot;
    TLineSettings FLineSettings;
};
