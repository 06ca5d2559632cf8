/*
 * Finds the border pixels of a boolean map and answers which of them lies nearest to a position. A
 * scan slides a window of three rows down the area and stores the hits per row, from left to
 * right. A query starts at the row closest to the position and works outwards in both directions,
 * using that order for a binary search in each visited row. Queries depend on the latest scan,
 * whose area also gives the offset from a map row to its stored line.
 */
#include "painting/BorderPixelDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/BooleanMap.h"

// --- TBorderPixel ---------------------------------------------------------------------------------

int64_t TBorderPixel::getRelativeDistance(int32_t px, int32_t py) const
{
    // Widened before subtracting, so that the difference of two far apart 32-bit coordinates
    // cannot overflow.
    const int64_t dx = int64_t{px} - x;
    const int64_t dy = int64_t{py} - y;
    return dx * dx + dy * dy;
}

double TBorderPixel::getAbsoluteDistance(int32_t px, int32_t py) const
{
    return std::sqrt(double(getRelativeDistance(px, py)));
}

// --- TBorderPixelDetector -------------------------------------------------------------------------

TBorderPixelDetector::TBorderPixelDetector() = default;
TBorderPixelDetector::~TBorderPixelDetector() = default;

void TBorderPixelDetector::clear()
{
    // Destroys the pixels, so pointers returned by earlier queries dangle after the next scan.
    FPixelLines.clear();
    FScannedArea = TRectangle::emptyRectangle();
}

int32_t TBorderPixelDetector::pixelCount() const
{
    size_t count = 0;
    for (const auto &line : FPixelLines)
        count += line.size();
    return int32_t(count);
}

void TBorderPixelDetector::scan(const TBooleanMap &booleanMap, const TRectangle &area, TScanMode scanMode)
{
    clear();
    TRectangle scanned = area;
    // Outline pixels lie just outside the map's shape, so the area grows by one on each side: left
    // 4 and width 3 become left 3 and width 5.
    if (scanMode == smOutline && !scanned.isEmpty())
        scanned = TRectangle::fromValues(area.left - 1, area.top - 1, area.width + 2, area.height + 2);
    // Reading outside the map gives clear pixels anyway; clipping keeps the row lists small.
    scanned.clip(booleanMap.getSize());
    if (scanned.isEmpty())
        return;
    FScannedArea = scanned;

    const int32_t width = scanned.width;
    // Rows outside the scanned area count as empty, so the row buffers carry one spare pixel on
    // each side that is always clear.
    std::vector<uint8_t> above(size_t(width) + 2, 0), current(size_t(width) + 2, 0), below(size_t(width) + 2, 0);
    // Pixel x lands at index x - scanned.left + 1, which lets the loop read i - 1 and i + 1
    // without bounds checks.
    auto readRow = [&](std::vector<uint8_t> &row, int32_t y) {
        std::fill(row.begin(), row.end(), 0);
        if (y >= scanned.top && y < scanned.top + scanned.height)
            booleanMap.getAsBytes(scanned.left, y, width, row.data() + 1);
    };
    readRow(current, scanned.top);
    readRow(below, scanned.top + 1);

    FPixelLines.resize(size_t(scanned.height));
    for (int32_t row = 0; row < scanned.height; ++row) {
        const int32_t y = scanned.top + row;
        auto &line = FPixelLines[size_t(row)];
        const bool edgeRow = row == 0 || row == scanned.height - 1;
        for (int32_t i = 1; i <= width; ++i) {
            bool border;
            if (scanMode == smArea) {
                // A set pixel with a clear neighbour above, below, left or right counts, as does
                // one on the rim of the scanned area, even if the map continues beyond it.
                border = current[i] &&
                         (edgeRow || i == 1 || i == width || !current[i - 1] || !current[i + 1] || !above[i] ||
                          !below[i]);
            } else {
                // A clear pixel touching the map through one of its four edges.
                border = !current[i] && (current[i - 1] || current[i + 1] || above[i] || below[i]);
            }
            if (border)
                line.push_back(std::make_unique<TBorderPixel>(scanned.left + i - 1, y));
        }
        // Rotates the three buffers without copying: the old current row becomes above, the old
        // below becomes current, and the spare buffer is refilled with the row after that.
        std::swap(above, current);
        std::swap(current, below);
        readRow(below, y + 2);
    }
}

TBorderPixel *TBorderPixelDetector::getNearestPixel(int32_t x, int32_t y)
{
    return getNearestPixel(x, y, FScannedArea);
}

TBorderPixel *TBorderPixelDetector::getNearestPixel(int32_t x, int32_t y, const TRectangle &area)
{
    // Limits the search to scanned rows, which keeps the index into FPixelLines in range.
    const TRectangle rows = FScannedArea.getOverlay(area);
    if (rows.isEmpty())
        return nullptr;
    const int32_t firstRow = rows.top;
    const int32_t lastRow = rows.top + rows.height - 1;
    const int32_t minX = rows.left;
    const int32_t maxX = rows.left + rows.width - 1;
    // The pixel of a row nearest in x is the nearest of that row.
    const int32_t targetX = std::clamp(x, minX, maxX);

    TBorderPixel *best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    auto visitRow = [&](int32_t rowY) {
        const auto &line = FPixelLines[size_t(rowY - FScannedArea.top)];
        if (line.empty())
            return;
        // First pixel at or right of targetX; the only other contender in this row is the one just
        // before it.
        auto it = std::lower_bound(line.begin(), line.end(), targetX,
                                   [](const std::unique_ptr<TBorderPixel> &p, int32_t value) { return p->x < value; });
        TBorderPixel *candidate = nullptr;
        int64_t candidateDx = std::numeric_limits<int64_t>::max();
        if (it != line.end() && (*it)->x <= maxX) {
            candidate = it->get();
            candidateDx = std::llabs(int64_t{candidate->x} - x);
        }
        if (it != line.begin()) {
            TBorderPixel *left = std::prev(it)->get();
            const int64_t leftDx = std::llabs(int64_t{left->x} - x);
            // On a tie the left pixel wins: for x = 5 with pixels at 3 and 7, both 2 away, 3 is
            // taken.
            if (left->x >= minX && leftDx <= candidateDx) {
                candidate = left;
                candidateDx = leftDx;
            }
        }
        if (!candidate)
            return;
        const double distance = candidate->getAbsoluteDistance(x, y);
        // Strictly less, so among equally distant rows the one visited first is kept.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    };

    const int32_t startRow = std::clamp(y, firstRow, lastRow);
    visitRow(startRow);
    int32_t up = startRow - 1;
    int32_t down = startRow + 1;
    bool upward = true;
    while (up >= firstRow || down <= lastRow) {
        // No row still to come can hold a nearer pixel.
        const double upGap = up >= firstRow ? std::fabs(double(y) - up) : std::numeric_limits<double>::infinity();
        const double downGap = down <= lastRow ? std::fabs(double(down) - y) : std::numeric_limits<double>::infinity();
        // With y = 10, a best distance of 2.5 and rows 7 and 13 next, both gaps are 3 and the
        // search ends. While nothing is found the best distance is infinite, so the search goes
        // on.
        if (bestDistance < upGap && bestDistance < downGap)
            break;
        // Alternates between up and down, and stays with the remaining side once the other has run
        // out of rows.
        if ((upward && up >= firstRow) || down > lastRow)
            visitRow(up--);
        else
            visitRow(down++);
        upward = !upward;
    }
    if (best)
        best->distance = bestDistance;
    return best;
}
