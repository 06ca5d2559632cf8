#include "core/ShapeCalculators.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/MathUtils.h"

namespace {

int32_t rounded(double value)
{
    return static_cast<int32_t>(roundHalfAwayFromZero(value));
}

} // namespace

// --- TTurnedShapeCalculator -----------------------------------------------------------------------

void TTurnedShapeCalculator::traceSingleRow()
{
    // Tracing the outline pairs each row with its neighbour, so a shape of one row would get
    // no dots at all and its outline would not be drawn.
    if (FDotCount > 0 || FScanlineAreas.size() != 1 || FScanlineAreas[0].width <= 0)
        return;
    const TScanlineArea &row = FScanlineAreas[0];
    // Forwards and back, as for a one-row rectangle, so that the path closes on its start.
    emitRun(row.offset, row.offset + row.width - 1, 0);
    emitRun(row.offset + row.width - 1, row.offset, 0);
    updateAreas();
}

// --- TRectangleCalculator -------------------------------------------------------------------------

void TRectangleCalculator::setSize(int32_t aWidth, int32_t aHeight)
{
    reset();
    FWidth = aWidth;
    FHeight = aHeight;
}

void TRectangleCalculator::reset()
{
    TPrimitiveShapeCalculator::reset();
}

void TRectangleCalculator::calculateDots()
{
    if (FDotCount > 0 || FWidth <= 0 || FHeight <= 0)
        return;
    const int32_t w = FWidth;
    const int32_t h = FHeight;
    FDots.assign(static_cast<size_t>(2 * w + 2 * h), TPoint());
    FDotCount = 0;
    auto put = [&](int32_t x, int32_t y) { FDots[static_cast<size_t>(FDotCount++)] = TPoint(x, y); };
    for (int32_t x = 0; x < w; ++x)
        put(x, 0);
    for (int32_t y = 1; y <= h - 2; ++y)
        put(w - 1, y);
    for (int32_t x = w - 1; x >= 0; --x)
        put(x, h - 1);
    for (int32_t y = h - 2; y >= 1; --y)
        put(0, y);
    updateAreas();
}

void TRectangleCalculator::calculateScanlines()
{
    if (!FScanlineAreas.empty() || FWidth <= 0 || FHeight <= 0)
        return;
    initializeScanlineAreas(FHeight);
    for (TScanlineArea &area : FScanlineAreas)
        area = TScanlineArea{0, FWidth};
    updateAreas();
}

// --- TRotatedRectangleCalculator ------------------------------------------------------------------

void TRotatedRectangleCalculator::setDimensions(int32_t aWidth, int32_t aHeight, float anAngle)
{
    reset();
    FWidth = aWidth;
    FHeight = aHeight;
    FAngle = anAngle;
    FRotationCenter = TFloatPoint{aWidth / 2.0, aHeight / 2.0};
}

std::unique_ptr<TPolygon2d> TRotatedRectangleCalculator::getAsPolygon() const
{
    auto polygon = std::make_unique<TPolygon2d>();
    const double dx = (FWidth - 1) / 2.0;
    const double dy = (FHeight - 1) / 2.0;
    polygon->addDot(FRotationCenter.add(-dx, -dy));
    polygon->addDot(FRotationCenter.add(dx, -dy));
    polygon->addDot(FRotationCenter.add(dx, dy));
    polygon->addDot(FRotationCenter.add(-dx, dy));
    polygon->close();
    polygon->rotate(FRotationCenter, FAngle);
    polygon->makeDiscrete(false);
    return polygon;
}

void TRotatedRectangleCalculator::calculateScanlines()
{
    if (FWidth <= 0 || FHeight <= 0 || !FScanlineAreas.empty())
        return;
    std::unique_ptr<TPolygon2d> polygon = getAsPolygon();
    polygon->resetOrigin();
    const TRectangle area = polygon->getOverallArea();
    initializeScanlineAreas(area.height);
    std::vector<int32_t> crossings;
    if (area.height == 1) {
        // All corners on one row: no edge crosses it, yet the row is the whole shape.
        FScanlineAreas[0] = TScanlineArea{0, area.width};
    }
    for (int32_t i = 0; i < area.height && area.height > 1; ++i) {
        polygon->generateScanLineCrossPositions(area.top + i, crossings);
        if (crossings.empty())
            continue;
        const int32_t offset = crossings.front() - area.left;
        const int32_t width = crossings.size() == 1 ? 1 : crossings.back() - crossings.front() + 1;
        FScanlineAreas[static_cast<size_t>(i)] = TScanlineArea{offset, width};
    }
    updateAreas();
    FRotationCenter = TFloatPoint{area.width / 2.0, area.height / 2.0};
}

void TRotatedRectangleCalculator::calculateDots()
{
    calculateScanlines();
    if (FScanlineAreas.empty())
        return;
    calculateDotsFromScanlines();
    traceSingleRow();
}

// --- TRotatedOvalCalculator -----------------------------------------------------------------------

void TRotatedOvalCalculator::setDimensions(int32_t aWidth, int32_t aHeight, float anAngle)
{
    reset();
    FWidth = aWidth;
    FHeight = aHeight;
    FAngle = anAngle;
    FMeasuredRotationCenter = TFloatPoint{double(aWidth / 2), double(aHeight / 2)};
}

void TRotatedOvalCalculator::calculateScanlines()
{
    if (FWidth <= 0 || FHeight <= 0 || !FScanlineAreas.empty())
        return;
    // Solve P*x^2 + Q*x*y + R*y^2 = 1 for x on each row of the turned ellipse.
    const double angle = static_cast<float>((180.0 - FAngle) / 180.0 * std::numbers::pi);
    const double a = FWidth / 2.0;
    const double b = FHeight / 2.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double p = c * c / (a * a) + s * s / (b * b);
    const double q = 2 * c * s * (1 / (a * a) - 1 / (b * b));
    const double r = s * s / (a * a) + c * c / (b * b);
    const double cos2 = std::cos(2 * angle);
    const double ry = std::sqrt(std::max(0.0, (a * a + b * b - (a * a - b * b) * cos2) / 2));
    const double rx = std::sqrt(std::max(0.0, (a * a + b * b + (a * a - b * b) * cos2) / 2));

    const int32_t g = rounded(2 * ry);
    const int32_t rowCount = g + 2;
    initializeScanlineAreas(rowCount);
    const int32_t h = rounded(rx);
    const int32_t l = rounded(ry);
    // The upper half is solved about row l and mirrored through the centre pixel column h. An
    // even height has its centre between two rows, so its mirror sits one row lower; this keeps
    // a turned circle as tall as the unturned one at every angle.
    const int32_t mirrorBase = (FHeight % 2 == 0) ? 2 * l + 1 : 2 * l;
    for (int32_t i = 0; i <= rowCount / 2; ++i) {
        const double m = i - l;
        const double d = (q * m) * (q * m) - 4 * p * (r * m * m - 1);
        if (std::abs(d) <= 1e-6 || d <= 0)
            continue;
        const double root = std::sqrt(d);
        const int32_t offset = rounded(h + (-q * m - root) / (2 * p));
        const int32_t width = rounded(h + (-q * m + root) / (2 * p) - offset) + 1;
        FScanlineAreas[static_cast<size_t>(i)] = TScanlineArea{offset, width};
        // Rounding of g and l apart can put the mirror just past the rows.
        const int32_t mirror = mirrorBase - i;
        if (mirror >= 0 && mirror < rowCount)
            FScanlineAreas[static_cast<size_t>(mirror)] = TScanlineArea{2 * h - (offset + width - 1), width};
    }
    removeEmptyScanlines();
    updateAreas();
    if (!FContentArea.isEmpty())
        FMeasuredRotationCenter = TFloatPoint{FContentArea.left + FContentArea.width / 2.0,
                                              FContentArea.top + FContentArea.height / 2.0};
}

void TRotatedOvalCalculator::calculateDots()
{
    calculateScanlines();
    if (FScanlineAreas.empty())
        return;
    calculateDotsFromScanlines();
    traceSingleRow();
}

// --- TPolygonCalculator ---------------------------------------------------------------------------

TPolygonCalculator::TPolygonCalculator()
    : FPolygon(std::make_unique<TPolygon2d>())
{
}

void TPolygonCalculator::setPolygon(const TPolygon2d &polygon)
{
    FPolygon->assign(polygon);
    FPolygon->makeDiscrete(false);
    const TRectangle area = FPolygon->getOverallArea();
    FPolygon->shift(TPoint(-area.left, -area.top));
}

void TPolygonCalculator::calculateDots()
{
    updateAreas();
}

void TPolygonCalculator::calculateScanlines()
{
    if (FPolygon->isEmpty() || !FScanlineAreas.empty())
        return;
    const TRectangle area = FPolygon->getOverallArea();
    initializeScanlineAreas(area.height);
    // One byte per column of the polygon's own width, so a polygon of any width fits.
    std::vector<uint8_t> row(static_cast<size_t>(std::max(area.width, 0)));
    for (int32_t i = 0; i < area.height; ++i) {
        std::fill(row.begin(), row.end(), uint8_t{0});
        FPolygon->generateScanLine(area.top + i, area.left, area.getRight(), row.data());
        const auto first = std::find(row.begin(), row.end(), uint8_t{1});
        if (first == row.end())
            continue;
        const auto last = std::find(row.rbegin(), row.rend(), uint8_t{1});
        const int32_t offset = static_cast<int32_t>(first - row.begin());
        const int32_t end = static_cast<int32_t>(row.rend() - last) - 1;
        FScanlineAreas[static_cast<size_t>(i)] = TScanlineArea{offset, end - offset + 1};
    }
    updateAreas();
}
