/*
 * Works out where a reference point is repeated under mirror and rotation symmetry.
 * calculatePoints refills the point list from the centre, the kind and the dot count, with the
 * reference point first, so it has to run again after one of these changes before getPoint answers
 * current positions. Copies take over the settings, not the points.
 */
#include "core/Symmetry.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/MathUtils.h"

namespace {

// Moves a centre coordinate a hair below a pixel boundary or a pixel middle, so that flooring
// the mirrored coordinates is exact: near a whole number the axis falls between two pixels,
// near .5 through the middle of a pixel.
double effectiveCoordinate(double v)
{
    // Centre 10.0 becomes 9.9999999999, so x = 10 mirrors to 9.9999999998 and floors to pixel 9.
    // Centre 10.5 becomes 10.4999999999, and x = 10 floors back to 10.
    const double f = std::fabs(fracOf(v));
    const double t = std::trunc(v);
    if (f < 0.2)
        return t - 1 + 0.9999999999;
    if (f > 0.8)
        return t + 0.9999999999;
    return t + 0.4999999999;
}

} // namespace

void TSymmetry::setNumDots(int32_t value)
{
    // At least one dot, as calculatePoints divides the full turn by this count.
    FnumDots = value < 1 ? 1 : value;
}

void TSymmetry::assign(const TSymmetry &right)
{
    FEnabled = right.FEnabled;
    FCenter = right.FCenter;
    FsymmetryType = right.FsymmetryType;
    setNumDots(right.FnumDots);
}

std::unique_ptr<TSymmetry> TSymmetry::clone() const
{
    auto result = std::make_unique<TSymmetry>();
    result->assign(*this);
    return result;
}

void TSymmetry::calculatePoints(TFloatPoint referencePoint)
{
    const TFloatPoint r = referencePoint;
    const TFloatPoint c{effectiveCoordinate(FCenter.Fx), effectiveCoordinate(FCenter.Fy)};
    FPoints.clear();
    FPoints.push_back(r);

    const double radius = c.getDistance(r);
    const double a = TFloatPointMath::getAngle(c, r) * std::numbers::pi / 180;
    const int32_t n = FnumDots;
    const double step = 2 * std::numbers::pi / n;

    switch (FsymmetryType) {
    case stXMirror:
        FPoints.push_back({2 * c.Fx - r.Fx, r.Fy});
        break;
    case stYMirror:
        FPoints.push_back({r.Fx, 2 * c.Fy - r.Fy});
        break;
    case stXYMirror:
        FPoints.push_back({2 * c.Fx - r.Fx, r.Fy});
        FPoints.push_back({r.Fx, 2 * c.Fy - r.Fy});
        FPoints.push_back({2 * c.Fx - r.Fx, 2 * c.Fy - r.Fy});
        break;
    case stMultiDotMirror:
    case stMultiDotCyclic:
        // Starts at 1 because the reference point, at angle a, is already in the list; n = 4 adds
        // three points at quarter turns.
        for (int32_t i = 1; i < n; ++i)
            FPoints.push_back({c.Fx + std::cos(a + i * step) * radius, c.Fy - std::sin(a + i * step) * radius});
        if (FsymmetryType == stMultiDotMirror) {
            // The angle pi - a is the left-right image of a; from it n more points turn the other
            // way, so n = 4 gives 8 in all.
            const double b = std::numbers::pi - a;
            for (int32_t i = 0; i < n; ++i)
                FPoints.push_back({c.Fx + std::cos(b - i * step) * radius, c.Fy - std::sin(b - i * step) * radius});
        }
        break;
    }
}

void TSymmetry::calculatePoints(TPoint referencePoint)
{
    calculatePoints(TFloatPoint::from(referencePoint));
}

void TSymmetry::calculatePoints(TFloatPoint referencePoint, int32_t /*objectWidth*/, int32_t /*objectHeight*/)
{
    calculatePoints(referencePoint);
}

int32_t TSymmetry::getTargetResultPointCount() const
{
    // These counts must agree with what calculatePoints pushes, the reference point included.
    switch (FsymmetryType) {
    case stXMirror:
    case stYMirror:
        return 2;
    case stXYMirror:
        return 4;
    case stMultiDotMirror:
        return 2 * FnumDots;
    case stMultiDotCyclic:
        return FnumDots;
    }
    return 1;
}

TFloatPoint TSymmetry::getPoint(int32_t index) const
{
    if (index < 0)
        throw std::out_of_range("TSymmetry::getPoint: negative index");
    if (index >= getResultPointCount())
        return FCenter;
    return FPoints[static_cast<size_t>(index)];
}

// Two separate clones, so changing one leaves the other and the source alone.
TSymmetryPair::TSymmetryPair(const TSymmetry &symmetry) : FSymmetry1(symmetry.clone()), FSymmetry2(symmetry.clone())
{
}

TMultiSymmetry::TMultiSymmetry(const TSymmetry &symmetry, int32_t numEntries)
{
    for (int32_t i = 0; i < numEntries; ++i)
        FSymmentryEntries.push_back(symmetry.clone());
}
