#pragma once

#include <cstdint>
#include <vector>

class QString;

// Small number and text helpers used all over the program.

// --- value swapping -----------------------------------------------------------------------------

// Swaps a and b; with onlyWhenGreater set, only when a > b.
void swapIntegers(int32_t &a, int32_t &b, bool onlyWhenGreater = false);
// Afterwards a <= b.
void orderIntegers(int32_t &a, int32_t &b);
void swapSingles(float &a, float &b);
// text + suffix, or the empty text when text is empty.
QString appendIfNotEmpty(const QString &text, const QString &suffix);

// --- integers -----------------------------------------------------------------------------------

// Euclid's algorithm; greatestCommonDivisor(a, 0) = a.
int32_t greatestCommonDivisor(int32_t a, int32_t b);
// The largest r <= the smaller value that divides both, found by counting down; 1 when none or
// when the smaller value is 0 or less.
int32_t searchGreatestCommonDivisor(int32_t a, int32_t b);
// a when a = b; else the first multiple of the larger value that the smaller divides; the larger
// value when the smaller is 0.
int32_t leastCommonMultiple(int32_t a, int32_t b);
// start, start + 1, ..., start + count - 1.
std::vector<int32_t> createIntegerRange(int32_t start, int32_t count);

// --- real numbers -------------------------------------------------------------------------------

// Whole part toward zero (Trunc), as a 64-bit integer without undefined behaviour: values beyond
// the 64-bit range saturate, NaN gives 0.
int64_t truncToInt64(double v);
// Fractional part with the sign of v (v - Trunc(v)).
double fracOf(double v);
// -1, 0 or 1.
int32_t signOf(double v);

// Trunc(v + 1e-13) for v >= 0, Trunc(v) for v < 0: a non-negative value a hair below a whole
// number counts as that whole number.
int64_t truncWithTolerance(double v);
// Floor that treats negative values within 0.000001 of a whole number as that number.
int64_t floorWithTolerance(double v);
// The program's default rounding: halves away from zero.
int64_t roundHalfAwayFromZero(double v);
// Halves away from zero into the 32-bit range: values beyond it saturate, NaN gives 0.
int32_t roundToInt32(double v);
// Halves to even (the floating-point default), saturating like roundToInt32.
int32_t roundEvenToInt32(double v);
// To whole or half values: fractions below 0.25 (negative ones included) drop, 0.25 up to 0.75
// give .5, 0.75 and more round up.
double roundToHalf(double x);

// abs(v) <= epsilon.
// Cuts the run of count items from start to 0..limit - 1 (sums in 64 bits, so no run wraps);
// skipped, when given, receives how many items were cut at the front. False when nothing is
// left, and the arguments are then unchanged.
inline bool clipRun(int32_t &start, int32_t &count, int32_t limit, int32_t *skipped = nullptr)
{
    int64_t first = start;
    int64_t n = count;
    int64_t cut = 0;
    if (first < 0) {
        cut = -first;
        n += first;
        first = 0;
    }
    if (first + n > limit)
        n = int64_t(limit) - first;
    if (n <= 0)
        return false;
    if (skipped)
        *skipped = int32_t(cut < INT32_MAX ? cut : INT32_MAX);
    start = int32_t(first);
    count = int32_t(n);
    return true;
}

inline bool isNearZero(double v, double epsilon) { return (v < 0 ? -v : v) <= epsilon; }
// abs(a - b) <= epsilon; an epsilon of 0 means max(min(abs(a), abs(b)) * 1e-12, 1e-12).
bool sameValue(double a, double b, double epsilon = 0.0);
