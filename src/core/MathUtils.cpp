/*
 * Provides stateless helpers for swapping values, finding divisors and multiples, and turning
 * doubles into integers. The integer conversions go through truncToInt64 or saturateToInt32, which
 * check the range before casting, because casting a double that does not fit is undefined. The
 * tolerant and rounding forms add their correction around that step.
 */
#include "core/MathUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <QString>

namespace {

// a mod b with the sign of a; -1 handled apart because INT32_MIN % -1 traps on x86.
int32_t remainderOf(int32_t a, int32_t b)
{
    return b == -1 ? 0 : a % b;
}

} // namespace

void swapIntegers(int32_t &a, int32_t &b, bool onlyWhenGreater)
{
    if (!onlyWhenGreater || a > b)
        std::swap(a, b);
}

void orderIntegers(int32_t &a, int32_t &b)
{
    if (a > b)
        std::swap(a, b);
}

void swapSingles(float &a, float &b)
{
    std::swap(a, b);
}

QString appendIfNotEmpty(const QString &text, const QString &suffix)
{
    return text.isEmpty() ? QString() : text + suffix;
}

int32_t greatestCommonDivisor(int32_t a, int32_t b)
{
    // For 12 and 18 the pairs run (12, 18), (18, 12), (12, 6), (6, 0), giving 6. The remainder
    // keeps the sign of its left operand, so negative inputs can give a negative result.
    while (b != 0) {
        const int32_t r = remainderOf(a, b);
        a = b;
        b = r;
    }
    return a;
}

int32_t searchGreatestCommonDivisor(int32_t a, int32_t b)
{
    const int32_t smaller = std::min(a, b);
    const int32_t larger = std::max(a, b);
    for (int32_t r = smaller; r > 0; --r)
        if (larger % r == 0 && smaller % r == 0)
            return r;
    return 1;
}

int32_t leastCommonMultiple(int32_t a, int32_t b)
{
    if (a == b)
        return a;
    const int32_t smaller = std::min(a, b);
    const int32_t larger = std::max(a, b);
    if (smaller == 0)
        return larger;
    // Multiples are formed in 64 bits so that the search ends (at the latest after |smaller|
    // steps) even where the product leaves the 32-bit range; such a result wraps like any other
    // 32-bit sum.
    const int64_t steps = smaller < 0 ? -int64_t(smaller) : int64_t(smaller);
    // For 4 and 6 the multiples tried are 6 and 12, and 12 is the first that 4 divides.
    for (int64_t k = 1; k <= steps; ++k) {
        const int64_t multiple = k * larger;
        if (multiple % smaller == 0)
            return static_cast<int32_t>(multiple);
    }
    return static_cast<int32_t>(steps * larger);
}

std::vector<int32_t> createIntegerRange(int32_t start, int32_t count)
{
    std::vector<int32_t> result;
    if (count <= 0)
        return result;
    result.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        result.push_back(start + i);
    return result;
}

int64_t truncToInt64(double v)
{
    // NaN compares false with both limits and would reach the cast, so it is sorted out first.
    if (std::isnan(v))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (v >= limit)
        return std::numeric_limits<int64_t>::max();
    if (v <= -limit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

double fracOf(double v)
{
    return v - std::trunc(v);
}

int32_t signOf(double v)
{
    if (v > 0)
        return 1;
    if (v < 0)
        return -1;
    return 0;
}

int64_t truncWithTolerance(double v)
{
    // The nudge comes before truncation: 2.99999999999995 becomes 3, while 2.9 stays 2.
    if (v >= 0)
        return truncToInt64(v + 0.0000000000001);
    return truncToInt64(v);
}

int64_t floorWithTolerance(double v)
{
    const int64_t t = truncWithTolerance(v);
    // Truncation moves negative values up, so a real fraction needs one step down: -2.5 gives -3.
    // With -2.0000001 the fraction is within the tolerance and the result stays -2.
    if (v < 0 && !isNearZero(fracOf(v), 0.000001))
        return t - 1;
    return t;
}

int64_t roundHalfAwayFromZero(double v)
{
    // The step by one cannot overflow, since doubles near the 64-bit limits have no fraction left.
    const int64_t t = truncToInt64(v);
    const double f = fracOf(v);
    if (v >= 0)
        return f >= 0.5 ? t + 1 : t;
    return f <= -0.5 ? t - 1 : t;
}

namespace {

// Expects a value already rounded to a whole number; the cast would simply drop a fraction.
int32_t saturateToInt32(double wholeValue)
{
    if (std::isnan(wholeValue))
        return 0;
    if (wholeValue >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (wholeValue <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(wholeValue);
}

} // namespace

int32_t roundToInt32(double v)
{
    return saturateToInt32(std::round(v));
}

int32_t roundEvenToInt32(double v)
{
    // Uses the current floating-point rounding mode; in the default one 2.5 gives 2 and 3.5 gives
    // 4.
    return saturateToInt32(std::nearbyint(v));
}

double roundToHalf(double x)
{
    // 2.3 gives 2.5 and 2.8 gives 3; -1.9 has the fraction -0.9, which is below 0.25, and gives
    // -1.
    const double t = std::trunc(x);
    const double f = x - t;
    if (f < 0.25)
        return t;
    if (f < 0.75)
        return t + 0.5;
    return t + 1;
}

bool sameValue(double a, double b, double epsilon)
{
    // The tolerance grows with the smaller magnitude: around 1000000 it is 0.000001. The floor of
    // 1e-12 keeps comparisons with zero from demanding equality.
    if (epsilon == 0)
        epsilon = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
    return std::fabs(a - b) <= epsilon;
}
