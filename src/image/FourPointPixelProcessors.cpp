/*
 * Builds a map that gives each target pixel inside a quad the fractional source position to
 * sample, stored as two floats, u then v. A shared frame marks the whole map as having no source,
 * fetches the quad, clips it to the requested area and walks its scan lines. The linear and the
 * perspective variant each plug in a prepare step, run once per quad, and a span step, run for
 * each clipped run of pixels. Both steps read the corners and source size the frame stored in the
 * object, so the order is fixed: store, prepare, then spans. Quads with almost no area skip both
 * steps and are drawn as a line.
 */
#include "image/FourPointPixelProcessors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Polygon2d.h"
#include "image/FourPointTransformation.h"
#include "image/TransformationMap.h"

namespace {

// Setting every byte to 0xFF makes both floats of an entry NaN, which fails every range
// comparison. The span steps rely on this: a pixel they skip keeps the marker. The product is
// widened to 64 bits before multiplying so a large map cannot overflow it.
void fillWithNoSource(TTransFormationMap &map)
{
    if (map.map() && !map.isEmpty())
        std::memset(static_cast<void *>(map.map()), 0xFF, size_t(int64_t(map.width()) * map.height()) * sizeof(TTransFormationMapEntry));
}

// Tables only grow, so after a smaller quad the tail still holds values from an earlier one.
// Readers must stay below the count passed in the latest prepare.
void growTable(std::vector<double> &table, int32_t count)
{
    if (table.size() < size_t(count))
        table.resize(size_t(count));
}

} // namespace

// --- common frame ---------------------------------------------------------------------------------

void TFourPointTransformationProcessor::transform(const TFourPointTransformation &fourPointTransformation,
                                                  TTransFormationMap &targetMap, const TRectangle &targetArea)
{
    if (targetMap.isEmpty() || !targetMap.map())
        return;
    // Whatever the map held before belongs to another quad: start from "no source" everywhere,
    // so an empty source or quad leaves no stale entries behind.
    fillWithNoSource(targetMap);

    std::unique_ptr<TPolygon2d> polygon = fourPointTransformation.getRectanglePolygon();
    polygon->makeDiscrete(false);
    polygon->resetOrigin();
    const TRectangle bounds = polygon->getOverallArea();
    const TPoint sourceSize = fourPointTransformation.getSourceSize();
    if (sourceSize.x <= 0 || sourceSize.y <= 0 || bounds.isEmpty() || polygon->getDotCount() < 4)
        return;

    // Must come before mapFlatQuad and prepare, which take no corners as arguments and read these
    // members instead.
    for (int i = 0; i < 4; ++i)
        FFloatTargetCornerPoints[size_t(i)] = polygon->getDot(i);
    FSourceWidth = sourceSize.x;
    FSourceHeight = sourceSize.y;

    // The map's own size bounds every write, even if it disagrees with the area handed in.
    const int32_t columns = std::min(targetArea.width, targetMap.width());
    const int32_t rows = std::min(targetArea.height, targetMap.height());
    if (mapFlatQuad(targetMap, targetArea, columns, rows))
        return;
    // Receives the full bounds rather than the clipped size, because spans are addressed by the
    // quad's own x and y, not by map position.
    prepare(bounds.width, bounds.height, sourceSize);
    // The loops run in quad coordinates, and entry 0,0 of the map corresponds to targetArea's left
    // and top. With left = -3 and 10 columns, the map covers x from -3 to 6, so x is clipped to
    // 0..6 and lands in map columns 3..9.
    const int32_t firstRow = std::max(0, targetArea.top);
    const int32_t lastRow = std::min(bounds.height - 1, targetArea.top + rows - 1);
    const int32_t firstColumn = std::max(0, targetArea.left);
    const int32_t lastColumn = std::min(bounds.width - 1, targetArea.left + columns - 1);
    std::vector<int32_t> crossPositions;
    crossPositions.reserve(8);
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        polygon->generateScanLineCrossPositions(y, crossPositions);
        float *row = reinterpret_cast<float *>(targetMap.map() + int64_t(y - targetArea.top) * targetMap.width());
        // Crossings are taken in pairs as inclusive start and end; a last one without a partner is
        // ignored.
        for (size_t i = 0; i + 1 < crossPositions.size(); i += 2) {
            const int32_t x1 = std::max(crossPositions[i], firstColumn);
            const int32_t x2 = std::min(crossPositions[i + 1], lastColumn);
            if (x2 < x1)
                continue;
            // The offset is doubled because the pointer counts floats and an entry holds two.
            computeSpan(y, x1, x2, row + int64_t(x1 - targetArea.left) * 2);
        }
    }
}

// Returns true when the quad was handled here, even if every pixel of its line fell outside the
// map; false leaves the map untouched for the normal scan.
bool TFourPointTransformationProcessor::mapFlatQuad(TTransFormationMap &targetMap, const TRectangle &targetArea,
                                                    int32_t columns, int32_t rows)
{
    const std::array<TFloatPoint, 4> &c = FFloatTargetCornerPoints;
    // Shoelace sum, giving twice the signed area. The quad counts as flat below 1.0, that is,
    // under half a pixel of area.
    double twiceArea = 0;
    for (size_t i = 0; i < 4; ++i) {
        const TFloatPoint &p = c[i];
        const TFloatPoint &q = c[(i + 1) % 4];
        twiceArea += p.Fx * q.Fy - q.Fx * p.Fy;
    }
    if (std::fabs(twiceArea) >= 1.0)
        return false;
    // A quad without an inside (a one-pixel-high or -wide source stretched or turned onto a line)
    // gives the scan nothing to fill: its pixels are the line itself, each taking the source pixel
    // at its place along the line, so a thin brush does not vanish.
    const TFloatPoint a = c[0];
    const TFloatPoint alongWidth = c[1];
    const TFloatPoint alongHeight = c[3];
    const double widthLength = std::hypot(alongWidth.Fx - a.Fx, alongWidth.Fy - a.Fy);
    const double heightLength = std::hypot(alongHeight.Fx - a.Fx, alongHeight.Fy - a.Fy);
    // The line follows the longer of the two edges leaving corner 0, and only that edge's source
    // coordinate varies; the other stays 0. A tie goes to the width.
    const bool byWidth = widthLength >= heightLength;
    const TFloatPoint end = byWidth ? alongWidth : alongHeight;
    // Stepping by the larger axis distance leaves no gaps. For an edge of (6, 2) there are 6 steps
    // and 7 pixels; at i = 3, t is 0.5, the pixel is (3, 1) from the corner, and a source 13 wide
    // gives u = 6.
    const int32_t steps = int32_t(std::lround(std::max(std::fabs(end.Fx - a.Fx), std::fabs(end.Fy - a.Fy))));
    const double maxU = FSourceWidth - 1;
    const double maxV = FSourceHeight - 1;
    for (int32_t i = 0; i <= steps; ++i) {
        // With zero steps the quad is a single pixel, which takes source position 0,0 instead of
        // dividing by zero.
        const double t = steps == 0 ? 0.0 : double(i) / steps;
        const int32_t x = int32_t(std::lround(a.Fx + (end.Fx - a.Fx) * t)) - targetArea.left;
        const int32_t y = int32_t(std::lround(a.Fy + (end.Fy - a.Fy) * t)) - targetArea.top;
        if (x < 0 || y < 0 || x >= columns || y >= rows)
            continue;
        float *entry = reinterpret_cast<float *>(targetMap.map() + int64_t(y) * targetMap.width() + x);
        entry[0] = float(byWidth ? maxU * t : 0.0);
        entry[1] = float(byWidth ? 0.0 : maxV * t);
    }
    return true;
}

// --- linear ---------------------------------------------------------------------------------------

void TFourPointTransformationLinearProcessor::prepare(int32_t columns, int32_t rows, TPoint)
{
    const TFloatPoint a = FFloatTargetCornerPoints[0];
    const TFloatPoint b = FFloatTargetCornerPoints[1];
    const TFloatPoint c = FFloatTargetCornerPoints[2];
    const TFloatPoint d = FFloatTargetCornerPoints[3];
    FTargetTopLeftX = a.Fx, FTargetTopLeftY = a.Fy;
    FTargetTopRightX = b.Fx, FTargetTopRightY = b.Fy;
    FTargetBottomRightX = c.Fx, FTargetBottomRightY = c.Fy;
    FTargetBottomLeftX = d.Fx, FTargetBottomLeftY = d.Fy;

    const TVector2 ab = TVector2::from(a, b), bc = TVector2::from(b, c), cd = TVector2::from(c, d),
                   da = TVector2::from(d, a);
    FABLength = ab.getLength(), FBCLength = bc.getLength(), FCDLength = cd.getLength(), FDALength = da.getLength();
    const TVector2 nab = ab.normalize(), nbc = bc.normalize(), ncd = cd.normalize(), nda = da.normalize();
    FVectorABNormalizedX = nab.Fx, FVectorABNormalizedY = nab.Fy;
    FVectorBCNormalizedX = nbc.Fx, FVectorBCNormalizedY = nbc.Fy;
    FVectorCDNormalizedX = ncd.Fx, FVectorCDNormalizedY = ncd.Fy;
    FVectorDANormalizedX = nda.Fx, FVectorDANormalizedY = nda.Fy;

    for (auto *table : {&FxPrecalcDab, &FxPrecalcDbc, &FxPrecalcDcd, &FxPrecalcCda})
        growTable(*table, columns);
    for (auto *table : {&FyPrecalcDab, &FyPrecalcDbc, &FyPrecalcDcd, &FyPrecalcCda})
        growTable(*table, rows);
    FPrecalcSize = TPoint(columns, rows);

    // The signed distance from a pixel to an edge line is a cross product with the edge's unit
    // vector. It splits into a part depending only on x and a part depending only on y, so each is
    // tabulated once and computeSpan merely subtracts them.
    for (int32_t x = 0; x < columns; ++x) {
        FxPrecalcDab[size_t(x)] = (x - a.Fx) * nab.Fy;
        FxPrecalcDbc[size_t(x)] = (x - b.Fx) * nbc.Fy;
        FxPrecalcDcd[size_t(x)] = (x - c.Fx) * ncd.Fy;
        FxPrecalcCda[size_t(x)] = (x - d.Fx) * nda.Fy;
    }
    for (int32_t y = 0; y < rows; ++y) {
        FyPrecalcDab[size_t(y)] = nab.Fx * (y - a.Fy);
        FyPrecalcDbc[size_t(y)] = nbc.Fx * (y - b.Fy);
        FyPrecalcDcd[size_t(y)] = ncd.Fx * (y - c.Fy);
        FyPrecalcCda[size_t(y)] = nda.Fx * (y - d.Fy);
    }
}

// Each coordinate is the pixel's distance to one edge as a share of its distances to both opposite
// edges. In a 10 by 10 square, x = 2 lies 2 from the left and 8 from the right, so u = 0.2 * maxU.
// Absolute distances make the result independent of the corners' winding.
void TFourPointTransformationLinearProcessor::computeSpan(int32_t y, int32_t x1, int32_t x2, float *rowEntries)
{
    const double maxU = FSourceWidth - 1;
    const double maxV = FSourceHeight - 1;
    const double width = FSourceWidth;
    const double height = FSourceHeight;
    const double yAb = FyPrecalcDab[size_t(y)];
    const double yBc = FyPrecalcDbc[size_t(y)];
    const double yCd = FyPrecalcDcd[size_t(y)];
    const double yDa = FyPrecalcCda[size_t(y)];
    const double *xAb = FxPrecalcDab.data();
    const double *xBc = FxPrecalcDbc.data();
    const double *xCd = FxPrecalcDcd.data();
    const double *xDa = FxPrecalcCda.data();
    for (int32_t x = x1; x <= x2; ++x, rowEntries += 2) {
        const double dAb = std::fabs(xAb[x] - yAb);
        const double dBc = std::fabs(xBc[x] - yBc);
        const double dCd = std::fabs(xCd[x] - yCd);
        const double dDa = std::fabs(xDa[x] - yDa);
        const double horizontalSum = dDa + dBc;
        const double verticalSum = dAb + dCd;
        // The sum is zero only where the pixel lies on both opposite edge lines at once; 0 is used
        // there to avoid dividing by zero.
        const double u = horizontalSum == 0 ? 0.0 : maxU * dDa / horizontalSum;
        const double v = verticalSum == 0 ? 0.0 : maxV * dAb / verticalSum;
        if (u >= 0 && u < width && v >= 0 && v < height) {
            rowEntries[0] = float(u);
            rowEntries[1] = float(v);
        }
    }
}

// --- perspective ----------------------------------------------------------------------------------

void TFourPointTransformationPerspectiveProcessor::prepare(int32_t, int32_t, TPoint)
{
    const double x0 = FFloatTargetCornerPoints[0].Fx, y0 = FFloatTargetCornerPoints[0].Fy;
    const double x1 = FFloatTargetCornerPoints[1].Fx, y1 = FFloatTargetCornerPoints[1].Fy;
    const double x2 = FFloatTargetCornerPoints[2].Fx, y2 = FFloatTargetCornerPoints[2].Fy;
    const double x3 = FFloatTargetCornerPoints[3].Fx, y3 = FFloatTargetCornerPoints[3].Fy;
    // The third differences vanish for a parallelogram. Then g and h become 0 and the mapping is
    // affine, with the same w for every pixel.
    const double dx1 = x1 - x2, dx2 = x3 - x2, dx3 = x0 - x1 + x2 - x3;
    const double dy1 = y1 - y2, dy2 = y3 - y2, dy3 = y0 - y1 + y2 - y3;
    double den = dx1 * dy2 - dy1 * dx2;
    // The denominator is zero when corners 1, 2 and 3 lie on one line; the tiny substitute keeps
    // the divisions defined.
    if (std::fabs(den) <= 1e-20)
        den = 1e-20;
    const double g = (dx3 * dy2 - dx2 * dy3) / den;
    const double h = (dx1 * dy3 - dy1 * dx3) / den;
    // These coefficients map the unit square onto the quad, with (0,0), (1,0), (1,1) and (0,1)
    // going to corners 0 to 3.
    const double a = x1 - x0 + g * x1, b = x3 - x0 + h * x3, c = x0;
    const double d = y1 - y0 + g * y1, e = y3 - y0 + h * y3, f = y0;
    // The reverse mapping, from target to unit square, is the adjugate of that matrix. Dividing by
    // the determinant is unnecessary, since the factor cancels when computeSpan divides by w. A 10
    // by 10 square at the origin gives FA = FE = 10 and FI = 100, so x = 5 yields 50 / 100 = 0.5.
    FA = e - f * h;
    FB = c * h - b;
    FC = b * f - c * e;
    FD = f * g - d;
    FE = a - c * g;
    FF = c * d - a * f;
    FG = d * h - e * g;
    FH = b * g - a * h;
    FI = a * e - b * d;
}

void TFourPointTransformationPerspectiveProcessor::computeSpan(int32_t y, int32_t x1, int32_t x2, float *rowEntries)
{
    const double maxU = FSourceWidth - 1;
    const double maxV = FSourceHeight - 1;
    const double width = FSourceWidth;
    const double height = FSourceHeight;
    // The y terms are constant along a span, so they are summed once per row.
    const double wRow = FH * y + FI;
    const double uRow = FB * y + FC;
    const double vRow = FE * y + FF;
    for (int32_t x = x1; x <= x2; ++x, rowEntries += 2) {
        // The negated comparison below also skips a NaN w, which a plain "less or equal" test
        // would let through.
        const double w = FG * x + wRow;
        // On the quad's horizon the mapping has no finite source.
        if (!(std::fabs(w) > 1e-6))
            continue;
        const double r = 1 / w;
        const double u = maxU * (FA * x + uRow) * r;
        const double v = maxV * (FD * x + vRow) * r;
        // Positions slightly past the last source pixel are kept: with width 8, maxU is 7, so 7.5
        // passes and 8 does not. Anything below 0 is rejected, and the entry keeps its no-source
        // marker.
        if (u >= 0 && u < width && v >= 0 && v < height) {
            rowEntries[0] = float(u);
            rowEntries[1] = float(v);
        }
    }
}
