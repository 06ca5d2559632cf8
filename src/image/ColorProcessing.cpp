/*
 * Converts colours between RGB and HSB, HSL, CIE L*a*b* and LCh, and builds on these conversions
 * to measure colour distances, reduce channel depths, adjust brightness and contrast, and derive
 * harmonies and ramps. HSB, HSL and LCh values are whole degrees and percentages or similar
 * integers, while L*a*b* stays in floats rounded to two decimals. The L*a*b* conversion and the
 * perceived distance consult one global cache, which exists only between initializeCieLabCache and
 * finalizeCieLabCache; without it they give the same results by computing them each time. RGB2XXX
 * and XXX2RGB select a conversion by colour space, so that ramp can interpolate in whichever space
 * it is given.
 */
#include "image/ColorProcessing.h"

#include "core/MathUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <QString>

namespace {

constexpr double pi = 3.14159265358979323846;
// Serves both as the initial size handed to the two maps and as the count above which a map is
// emptied.
constexpr int32_t cacheLimit = 1000;

// A plain cast from a double outside the int32_t range is undefined in C++, so NaN becomes 0 and
// values that are too large or too small saturate. The fraction is dropped toward zero: 2.9 gives
// 2 and -2.9 gives -2.
int32_t truncSafe(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// n / d rounded half away from zero, exactly, for d > 0. The integer forms of the HSB, HSL and
// brightness formulas go through this so that a result lying exactly on a half is never
// pushed to the wrong side by binary fractions such as 1/3 or 0.2126.
int32_t divRoundAway(int64_t n, int64_t d)
{
    // Adding half the divisor before an integer division rounds to nearest. For 5 / 2 this is (10
    // + 2) / 4 = 3; a negative n is negated first, so -5 / 2 gives -3 rather than -2.
    return static_cast<int32_t>(n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d)));
}

// Two decimal places, ties to even, as the L*a*b* components are stored.
float roundTwoDecimals(double value)
{
    return static_cast<float>(std::nearbyint(value * 100.0) / 100.0);
}

int32_t colorKey(int32_t r, int32_t g, int32_t b)
{
    return TColorProcessing::RGBToColorRGB(r, g, b);
}

// Hue tables of the painters' red-yellow-blue circle, at steps of 15 degrees (index 24 = 360).
constexpr int32_t rgbHueToRybHueTable[25] = {0,   26,  52,  83,  120, 130, 141, 151, 162,
                                             177, 190, 204, 218, 232, 246, 261, 275, 288,
                                             303, 317, 330, 338, 345, 352, 360};
// Roughly the inverse of the table above, but rounding to whole degrees means a round trip is not
// always exact: RGB hue 120 becomes 162, which converts back to 119.
constexpr int32_t rybHueToRgbHueTable[25] = {0,   8,   17,  26,  34,  41,  48,  54,  60,
                                             81,  103, 123, 138, 155, 171, 187, 204, 219,
                                             234, 251, 267, 282, 298, 329, 360};

// Interpolates linearly between the two table entries around the hue. For hue 20 in the RGB to RYB
// table, i is 1 and the remainder 5, so the result is 26 + (52 - 26) * 5 / 15 = 34.67, rounded to
// 35.
int32_t convertHue(const int32_t (&table)[25], int32_t hue)
{
    // A hue of 360 (which RGB2HSL can deliver) or beyond is the same angle as its remainder;
    // reducing it first keeps the table look-up inside the table.
    hue %= 360;
    // The remainder of a negative number is negative in C++, so -30 is brought to 330 here;
    // otherwise the index below would be negative.
    if (hue < 0)
        hue += 360;
    // At most 23 after the reduction, so i + 1 reaches no further than the closing entry 24.
    const int32_t i = hue / 15;
    const double converted = table[i] + static_cast<double>((table[i + 1] - table[i]) * (hue % 15)) / 15.0;
    return roundToInt32(converted) % 360;
}

// Bit masks of 0..8 bits per channel.
constexpr int32_t bitMasks[9] = {0, 128, 192, 224, 240, 248, 252, 254, 255};

// The sRGB transfer curve for a channel in 0..1: a straight segment near black and a power curve
// above it. The L*a*b* matrix needs linear light, so this has to run before it.
double srgbToLinear(double c)
{
    return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92;
}

double linearToSrgb(double c)
{
    // Negative inputs, which colours outside the sRGB gamut produce, take the linear branch, so
    // pow never sees a negative base.
    return c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c;
}

// The cube root with a linear piece near zero, where the root would be infinitely steep. For t = 0
// it returns 16 / 116, which makes 116 * f - 16 come out as L = 0 for black.
double labF(double t)
{
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

double labFInverse(double t)
{
    const double t3 = t * t * t;
    // The threshold is compared with the cube because it is defined on the input of labF, not on
    // its result. Keep both functions on the same constants, or dark colours will not convert
    // back.
    return t3 > 0.008856 ? t3 : (t - 16.0 / 116.0) / 7.787;
}

// Owns the one shared cache. The static sits inside a function so that it is constructed at first
// use, whatever order other globals are initialised in; it holds null until initializeCieLabCache
// fills it.
std::unique_ptr<TCieLabCache> &globalCieLabCache()
{
    static std::unique_ptr<TCieLabCache> cache;
    return cache;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TCieLabCache

TCieLabCache::TCieLabCache() : FRgbToCieLabHashMap(cacheLimit), FCieLabDistanceHashMap(cacheLimit) {}

// On a miss the three outputs are left as they were, so the caller must look at the result before
// using them.
bool TCieLabCache::getCieLABValue(int32_t r, int32_t g, int32_t b, float &cieL, float &cieA, float &cieB) const
{
    TLABTableEntry entry;
    if (!FRgbToCieLabHashMap.TryGetValue(colorKey(r, g, b), entry))
        return false;
    cieL = entry.l;
    cieA = entry.a;
    cieB = entry.b;
    return true;
}

void TCieLabCache::setCieLABValue(int32_t r, int32_t g, int32_t b, float cieL, float cieA, float cieB)
{
    // The whole map is dropped rather than single old entries, which needs no record of age. The
    // test comes before the insertion, so a map can grow to 1001 entries before the next store
    // empties it.
    if (FRgbToCieLabHashMap.Count() > cacheLimit)
        FRgbToCieLabHashMap.Clear();
    FRgbToCieLabHashMap.putValue(colorKey(r, g, b), TLABTableEntry{cieL, cieA, cieB});
}

namespace {
int64_t distanceKey(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2)
{
    // The first colour fills the upper 32 bits and the second the lower ones. The widening cast
    // must come before the shift, since shifting a 32-bit value by 32 is undefined. The key
    // depends on the order, so A to B and B to A are stored separately.
    return (static_cast<int64_t>(colorKey(r1, g1, b1)) << 32) + colorKey(r2, g2, b2);
}
} // namespace

bool TCieLabCache::getCieLABDistance(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2,
                                     double &distance) const
{
    return FCieLabDistanceHashMap.TryGetValue(distanceKey(r1, g1, b1, r2, g2, b2), distance);
}

void TCieLabCache::setCieLABDistance(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2,
                                     double distance)
{
    // Emptied by the same rule as the colour map, but independently of it.
    if (FCieLabDistanceHashMap.Count() > cacheLimit)
        FCieLabDistanceHashMap.Clear();
    FCieLabDistanceHashMap.putValue(distanceKey(r1, g1, b1, r2, g2, b2), distance);
}

void initializeCieLabCache()
{
    // Calling this again replaces the cache with an empty one and destroys the old one, so
    // pointers obtained from cieLabCache before that must not be used any more.
    globalCieLabCache() = std::make_unique<TCieLabCache>();
}

void finalizeCieLabCache()
{
    // Conversions may still run afterwards: they find a null cache and compute every value.
    globalCieLabCache().reset();
}

// Null before initialisation and after finalisation, which callers have to check. The pointer is
// borrowed; ownership stays with the global.
TCieLabCache *cieLabCache()
{
    return globalCieLabCache().get();
}

// ---------------------------------------------------------------------------------------------
// HSB

void TColorProcessing::HSB2RGB(int32_t h, int32_t s, int32_t v, int32_t &r, int32_t &g, int32_t &b)
{
    // With s' = s / 100, v' = v / 100 and f = (h - 60 i) / 60, every channel value is a fraction
    // with denominator 600000; it is rounded from that fraction exactly.
    constexpr int64_t denominator = 600000;
    int64_t red, green, blue;
    // Without saturation the hue has no effect, so the grey is taken from v alone.
    if (s == 0) {
        red = green = blue = int64_t{v} * 6000;
    } else {
        // The sextant of the hue circle. Hues are expected in 0..359: 360 would give i = 6 and end
        // in the default branch, which yields black.
        const int32_t i = h / 60;                          // truncates toward zero, as trunc(h / 60)
        const int64_t f60 = int64_t{h} - int64_t{60} * i; // f * 60
        const int64_t val = int64_t{v} * 6000;
        const int64_t p = int64_t{v} * (100 - s) * 60;
        // q is the channel that falls within a sextant and t the one that rises. For h = 30, s =
        // 100, v = 100, f60 is 30 and t = 100 * (6000 - 3000) = 300000, half the denominator, so
        // green becomes 127.5 and rounds to 128, next to red 255 and blue 0.
        const int64_t q = int64_t{v} * (6000 - int64_t{s} * f60);
        const int64_t t = int64_t{v} * (6000 - int64_t{s} * (60 - f60));
        switch (i) {
        case 0: red = val; green = t; blue = p; break;
        case 1: red = q; green = val; blue = p; break;
        case 2: red = p; green = val; blue = t; break;
        case 3: red = p; green = q; blue = val; break;
        case 4: red = t; green = p; blue = val; break;
        case 5: red = val; green = p; blue = q; break;
        default: red = green = blue = 0; break;
        }
    }
    r = divRoundAway(red * 255, denominator);
    g = divRoundAway(green * 255, denominator);
    b = divRoundAway(blue * 255, denominator);
}

void TColorProcessing::RGB2HSB(int32_t r, int32_t g, int32_t b, int32_t &h, int32_t &s, int32_t &v)
{
    h = getRGBHue(r, g, b);
    s = getSaturation(r, g, b);
    // Truncated, not rounded: a maximum of 128 gives 50, and 254 gives 99, so within 0..255 only a
    // full channel reaches 100.
    v = getMaxRGB(r, g, b) * 100 / 255;
}

// Finds the sextant from the largest channel, then places the hue inside it by the difference of
// the other two. Red is tested first, then green, which decides the case when two channels share
// the maximum.
int32_t TColorProcessing::getRGBHue(int32_t r, int32_t g, int32_t b)
{
    const int32_t maxValue = getMaxRGB(r, g, b);
    const int32_t minValue = getMinRGB(r, g, b);
    // Greys have no hue and return 0; this also keeps the divisor below from being zero.
    if (maxValue == minValue)
        return 0;
    const double d = maxValue - minValue;
    float sector;
    if (r == maxValue)
        sector = static_cast<float>((g - b) / d);
    else if (g == maxValue)
        sector = static_cast<float>((b - r) / d + 2);
    else
        sector = static_cast<float>((r - g) / d + 4);
    // The sector stays in single precision, as the hue always has been computed.
    float hue = sector * 60.0f;
    // Happens when red is the largest and blue exceeds green, that is, for hues between magenta
    // and red.
    if (hue < 0)
        hue += 360.0f;
    // The remainder catches hues that round up to a full turn: (255, 0, 1) gives 359.76, which
    // rounds to 360 and is returned as 0.
    return roundToInt32(hue) % 360;
}

// The share of the largest channel that is not grey, in percent. Black returns 0 early because the
// maximum is the divisor.
int32_t TColorProcessing::getSaturation(int32_t r, int32_t g, int32_t b)
{
    const int32_t maxValue = getMaxRGB(r, g, b);
    const int32_t minValue = getMinRGB(r, g, b);
    if (maxValue == 0)
        return 0;
    // The factor 102400 is 100 * 1024, so the first division keeps a fraction that the second one
    // cuts off. For 200 and 50 this is 15360000 / 200 / 1024 = 75; both divisions truncate.
    return (maxValue * 102400 - minValue * 102400) / maxValue / 1024;
}

// ---------------------------------------------------------------------------------------------
// HSL

void TColorProcessing::HSL2RGB(int32_t h, int32_t s, int32_t l, int32_t &r, int32_t &g, int32_t &b)
{
    // Exact integer form: m1 and m2 in 1/10000, hue positions in degrees (x = degrees / 360),
    // channel values in 1/600000 before the final rounding.
    if (s == 0) {
        r = g = b = std::min(255, divRoundAway(int64_t{l} * 255, 100));
        return;
    }
    // m2 is the upper and m1 the lower level between which the channels move; their mean is the
    // lightness. For s = 100 and l = 50, m2 is 10000 and m1 is 0, the full range.
    const int64_t m2 = l < 50 ? int64_t{l} * (100 + s) : int64_t{l} * 100 + int64_t{s} * 100 - int64_t{l} * s;
    const int64_t m1 = int64_t{l} * 200 - m2;
    // One trapezoid curve serves all three channels, read 120 degrees apart. A single wrap in each
    // direction is enough for hues of 0..360. For h = 0, s = 100, l = 50, red reads at 120 and
    // gets 255, green at 0 and blue at 240 both get 0.
    auto channel = [m1, m2](int64_t degrees) {
        if (degrees < 0)
            degrees += 360;
        else if (degrees > 360)
            degrees -= 360;
        int64_t value; // in 1/600000
        if (degrees < 60) // 6x < 1
            value = m1 * 60 + (m2 - m1) * degrees;
        else if (degrees < 180) // 2x < 1
            value = m2 * 60;
        else if (degrees < 240) // 3x < 2
            value = m1 * 60 + (m2 - m1) * (240 - degrees);
        else
            value = m1 * 60;
        return std::min(255, divRoundAway(value * 255, 600000));
    };
    r = channel(int64_t{h} + 120);
    g = channel(h);
    b = channel(int64_t{h} - 120);
}

// Works on the sums and differences of the extreme channels. For (200, 100, 50), d is 150 and sum
// 250, so l is 25000 / 510, rounded to 49, s is 15000 / 250 = 60 and h is 3000 / 150 = 20.
void TColorProcessing::RGB2HSL(int32_t r, int32_t g, int32_t b, int32_t &h, int32_t &s, int32_t &l)
{
    // The channels' common factor 1/255 cancels out of hue and saturation, so all three come
    // out as exact fractions of integers.
    const int32_t maxValue = getMaxRGB(r, g, b);
    const int32_t minValue = getMinRGB(r, g, b);
    const int32_t d = maxValue - minValue;
    const int32_t sum = maxValue + minValue;
    l = divRoundAway(int64_t{sum} * 100, 510);
    // Greys leave here with hue and saturation 0. Past this point d is positive, so for channels
    // in 0..255 neither sum nor 510 - sum can be zero as a divisor.
    if (d == 0) {
        h = 0;
        s = 0;
        return;
    }
    // L <= 0.5 exactly when max + min <= 255.
    s = divRoundAway(int64_t{d} * 100, sum <= 255 ? sum : 510 - sum);
    int64_t hue; // degrees, in units of 1/d
    if (r == maxValue)
        hue = int64_t{60} * (g - b);
    else if (g == maxValue)
        hue = int64_t{60} * (b - r) + int64_t{120} * d;
    else
        hue = int64_t{60} * (r - g) + int64_t{240} * d;
    if (hue < 0)
        hue += int64_t{360} * d;
    else if (hue > int64_t{360} * d)
        hue -= int64_t{360} * d;
    // Not reduced after rounding, so a hue just below a full turn comes out as 360, unlike in
    // getRGBHue: (255, 0, 1) gives 360 here and 0 there.
    h = divRoundAway(hue, d);
}

int32_t TColorProcessing::HSLToColorRGB(int32_t h, int32_t s, int32_t l)
{
    int32_t r, g, b;
    HSL2RGB(h, s, l, r, g, b);
    return RGBToColorRGB(r, g, b);
}

// ---------------------------------------------------------------------------------------------
// CIE L*a*b* and L*C*h (D65, 2 degree observer)

void TColorProcessing::RGB2CIELAB(int32_t r, int32_t g, int32_t b, float &cieL, float &cieA, float &cieB)
{
    TCieLabCache *cache = cieLabCache();
    // A hit has already filled the three outputs.
    if (cache && cache->getCieLABValue(r, g, b, cieL, cieA, cieB))
        return;

    const double red = srgbToLinear(r / 255.0);
    const double green = srgbToLinear(g / 255.0);
    const double blue = srgbToLinear(b / 255.0);
    // Each tristimulus value is divided by that of the white point, so white comes out close to 1
    // on all three axes and therefore close to a = b = 0.
    const double x = (0.4124 * red + 0.3576 * green + 0.1805 * blue) / 0.95047;
    const double y = (0.2126 * red + 0.7152 * green + 0.0722 * blue) / 1.0;
    const double z = (0.0193 * red + 0.1192 * green + 0.9505 * blue) / 1.08883;
    const double fx = labF(x);
    const double fy = labF(y);
    const double fz = labF(z);
    // Rounded before being stored, so a cached answer equals a freshly computed one.
    cieL = roundTwoDecimals(116 * fy - 16);
    cieA = roundTwoDecimals(500 * (fx - fy));
    cieB = roundTwoDecimals(200 * (fy - fz));

    if (cache)
        cache->setCieLABValue(r, g, b, cieL, cieA, cieB);
}

void TColorProcessing::CIELAB2RGB(float cieL, float cieA, float cieB, int32_t &r, int32_t &g, int32_t &b)
{
    // The forward formulas solved backwards: fy follows from L alone, then a and b give the
    // offsets of fx and fz from it.
    const double fy = (cieL + 16.0) / 116.0;
    const double fx = cieA / 500.0 + fy;
    const double fz = fy - cieB / 200.0;
    const double x = labFInverse(fx) * 0.95047;
    const double y = labFInverse(fy);
    const double z = labFInverse(fz) * 1.08883;
    const double red = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    const double green = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    const double blue = 0.0557 * x - 0.2040 * y + 1.0570 * z;
    // L*a*b* covers more colours than sRGB can show, so each channel is cut to 0..1 on its own. An
    // out-of-gamut colour therefore lands on the edge of the gamut, possibly with a shifted hue.
    auto channel = [](double c) { return roundEvenToInt32(std::clamp(linearToSrgb(c), 0.0, 1.0) * 255); };
    r = channel(red);
    g = channel(green);
    b = channel(blue);
}

void TColorProcessing::RGB2CIELCh(int32_t r, int32_t g, int32_t b, int32_t &cieL, int32_t &cieC, int32_t &cieH)
{
    float labL, labA, labB;
    RGB2CIELAB(r, g, b, labL, labA, labB);
    cieL = std::clamp(roundToInt32(labL), 0, 100);
    const double a = labA;
    const double bb = labB;
    // The limit of 145 is also the largest chroma returned, so stronger values are flattened to
    // it.
    cieC = std::clamp(roundToInt32(std::sqrt(a * a + bb * bb)), 0, 145);
    // Only an exact zero in both axes counts as hueless. The rounded matrix leaves white with a =
    // 0.01 and b = -0.01, so its chroma rounds to 0 while its hue is 315.
    if (a == 0 && bb == 0)
        cieH = 0;
    else
        cieH = (roundToInt32(std::atan2(bb, a) * 180.0 / pi) + 360) % 360;
}

void TColorProcessing::CIELCh2RGB(int32_t cieL, int32_t cieC, int32_t cieH, int32_t &r, int32_t &g, int32_t &b)
{
    const double angle = cieH * pi / 180.0;
    // Clamped to the extent of the sRGB gamut in a and b.
    const double a = std::clamp(cieC * std::cos(angle), -86.18, 98.25);
    // a and b are cut separately, which can turn the hue. For chroma 145 at 45 degrees both would
    // be about 102.5 and become 98.25 and 94.48.
    const double bb = std::clamp(cieC * std::sin(angle), -107.86, 94.48);
    CIELAB2RGB(static_cast<float>(cieL), static_cast<float>(a), static_cast<float>(bb), r, g, b);
}

int32_t TColorProcessing::CIELCh2ColorRGB(int32_t cieL, int32_t cieC, int32_t cieH)
{
    int32_t r, g, b;
    CIELCh2RGB(cieL, cieC, cieH, r, g, b);
    return RGBToColorRGB(r, g, b);
}

// The order of the three components follows the colour space: hue comes first for HSB and HSL but
// last for LCh. XXX2RGB expects the same order.
void TColorProcessing::RGB2XXX(int32_t r, int32_t g, int32_t b, float &x1, float &x2, float &x3,
                               TColorSpace colorSpace)
{
    int32_t i1 = r, i2 = g, i3 = b;
    switch (colorSpace) {
    case csRGB:
        break;
    case csHSB:
        RGB2HSB(r, g, b, i1, i2, i3);
        break;
    case csHSL:
        RGB2HSL(r, g, b, i1, i2, i3);
        break;
    case csCIELab:
        RGB2CIELAB(r, g, b, x1, x2, x3);
        // L*a*b* already writes floats into the outputs, so it must skip the integer copy at the
        // end, which would overwrite them with the RGB values.
        return;
    case csCIELCh:
        RGB2CIELCh(r, g, b, i1, i2, i3);
        break;
    }
    x1 = static_cast<float>(i1);
    x2 = static_cast<float>(i2);
    x3 = static_cast<float>(i3);
}

void TColorProcessing::XXX2RGB(float x1, float x2, float x3, int32_t &r, int32_t &g, int32_t &b,
                               TColorSpace colorSpace)
{
    // Handled before the rounding below, which would discard the decimals of L*a*b*; the other
    // spaces take whole numbers.
    if (colorSpace == csCIELab) {
        CIELAB2RGB(x1, x2, x3, r, g, b);
        return;
    }
    const int32_t i1 = roundToInt32(x1);
    const int32_t i2 = roundToInt32(x2);
    const int32_t i3 = roundToInt32(x3);
    switch (colorSpace) {
    case csRGB:
        r = i1;
        g = i2;
        b = i3;
        break;
    case csHSB:
        HSB2RGB(i1, i2, i3, r, g, b);
        break;
    case csHSL:
        HSL2RGB(i1, i2, i3, r, g, b);
        break;
    case csCIELCh:
    default:
        CIELCh2RGB(i1, i2, i3, r, g, b);
        break;
    }
}

// Moves a hue to the painters' circle, where yellow lies at 120 instead of 60 degrees and green at
// 162 instead of 120.
int32_t TColorProcessing::RGBHueToRYBHue(int32_t rgbHue)
{
    return convertHue(rgbHueToRybHueTable, rgbHue);
}

int32_t TColorProcessing::RYBHueToRGBHue(int32_t rybHue)
{
    return convertHue(rybHueToRgbHueTable, rybHue);
}

// ---------------------------------------------------------------------------------------------
// Texts

QString TColorProcessing::getHexColor(int32_t r, int32_t g, int32_t b)
{
    const uint32_t value = (static_cast<uint32_t>(r) << 16) + (static_cast<uint32_t>(g) << 8) + static_cast<uint32_t>(b);
    // Six digits padded with zeros, then upper case because Qt writes hexadecimal digits in lower
    // case: (255, 0, 10) becomes FF000A.
    return QStringLiteral("%1").arg(value, 6, 16, QLatin1Char('0')).toUpper();
}

QString TColorProcessing::getColorDetailsText(int32_t rgbColor, int32_t paletteIndex)
{
    int32_t r, g, b;
    colorRGBToRGB(rgbColor, r, g, b);
    QString text;
    // A negative index means that the colour has no palette entry, and the number is left out.
    // With index 3, (255, 0, 10) reads "#3  FF000A 255,0,10".
    if (paletteIndex >= 0)
        text = QStringLiteral("#%1 ").arg(paletteIndex);
    text += QStringLiteral(" %1 %2,%3,%4").arg(getHexColor(r, g, b)).arg(r).arg(g).arg(b);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Channel bit depth

int32_t TColorProcessing::rebit(int32_t value, int32_t numBits)
{
    // Counts from 8 up keep the full channel (there is no mask beyond 8 bits).
    if (numBits < 1 || numBits >= 8)
        return value;
    const int32_t mask = bitMasks[numBits];
    // Keeps the top bits and stretches the result so that the highest level is 255 again. With 3
    // bits, 200 is masked to 192 and becomes 192 * 255 / 224 = 218. The minimum guards values
    // above 255, whose masked low bits could otherwise turn a bright channel dark: 256 would
    // become 0.
    return (std::min(value, mask) & mask) * 255 / mask;
}

void TColorProcessing::rebit(int32_t redBits, int32_t greenBits, int32_t blueBits, int32_t r, int32_t g,
                             int32_t b, int32_t &rebitR, int32_t &rebitG, int32_t &rebitB)
{
    rebitR = rebit(r, redBits);
    rebitG = rebit(g, greenBits);
    rebitB = rebit(b, blueBits);
}

void TColorProcessing::rebit(const TChannelBitDepthSettings &channelBits, int32_t &r, int32_t &g, int32_t &b)
{
    // The channels are passed by value as inputs and by reference as outputs, so writing back into
    // the same variables does not disturb the values still to be read.
    rebit(channelBits.redBits, channelBits.greenBits, channelBits.blueBits, r, g, b, r, g, b);
}

TRGBEntry TColorProcessing::rebit(const TChannelBitDepthSettings &channelBits, const TRGBEntry &rgbEntry)
{
    // Starts from a copy, so the caller's entry stays untouched and default depths return it
    // unchanged.
    TRGBEntry result = rgbEntry;
    if (!channelBits.isDefault())
        rebit(channelBits, result.red, result.green, result.blue);
    return result;
}

void TColorProcessing::rebitTableChannels(PRGBTable8 RGBTable, const TChannelBitDepthSettings &channelBits)
{
    rebitTableChannels(RGBTable, channelBits.redBits, channelBits.greenBits, channelBits.blueBits);
}

void TColorProcessing::rebitTableChannels(PRGBTable8 RGBTable, int32_t redBits, int32_t greenBits,
                                          int32_t blueBits)
{
    if (!RGBTable)
        return;
    // The same rule as one channel: a count of 0 leaves the channel alone rather than
    // dividing by a zero mask.
    for (TRGBTableEntry &entry : *RGBTable) {
        entry.red = static_cast<uint8_t>(rebit(entry.red, redBits));
        entry.green = static_cast<uint8_t>(rebit(entry.green, greenBits));
        entry.blue = static_cast<uint8_t>(rebit(entry.blue, blueBits));
    }
}

int32_t TColorProcessing::getChannelBitStepSize(int32_t numBits)
{
    // Limits the exponent so that the power of two fits into int32_t: at -20 the result is 2^28.
    // In the usual range it is 2^(8 - bits), so 3 bits give 32; from 9 bits on the fraction
    // truncates to 0.
    const int32_t bits = std::clamp(numBits, -20, 40);
    return truncSafe(std::ldexp(256.0, -bits));
}

// ---------------------------------------------------------------------------------------------
// Distances

double TColorProcessing::getPerceivedDistance(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2,
                                              int32_t b2)
{
    TCieLabCache *cache = cieLabCache();
    double distance;
    if (cache && cache->getCieLABDistance(r1, g1, b1, r2, g2, b2, distance))
        return distance;
    float l1, a1, bb1, l2, a2, bb2;
    RGB2CIELAB(r1, g1, b1, l1, a1, bb1);
    RGB2CIELAB(r2, g2, b2, l2, a2, bb2);
    distance = getDistanceDeltaE2000(l1, a1, bb1, l2, a2, bb2);
    if (cache)
        cache->setCieLABDistance(r1, g1, b1, r2, g2, b2, distance);
    return distance;
}

// The CIEDE2000 formula with all three parametric weights at 1: lightness, chroma and hue
// differences are each scaled by how sensitive the eye is around the mean colour, with an extra
// term coupling chroma and hue.
double TColorProcessing::getDistanceDeltaE2000(float cieL1, float cieA1, float cieB1, float cieL2, float cieA2,
                                               float cieB2)
{
    const double l1 = cieL1, a1 = cieA1, b1 = cieB1;
    const double l2 = cieL2, a2 = cieA2, b2 = cieB2;
    const double deg = 180.0 / pi;
    const double rad = pi / 180.0;
    const double pow25To7 = 6103515625.0; // 25^7

    const double c1 = std::sqrt(a1 * a1 + b1 * b1);
    const double c2 = std::sqrt(a2 * a2 + b2 * b2);
    const double cBar = (c1 + c2) / 2;
    const double cBar7 = std::pow(cBar, 7);
    // Stretches the a axis for weakly coloured pairs: the factor is 0.5 at zero chroma, so a grows
    // by half, and falls toward 0 as the chroma rises well above 25. The chroma and hue values
    // below must use the stretched a.
    const double gFactor = 0.5 * (1 - std::sqrt(cBar7 / (cBar7 + pow25To7)));
    const double a1p = (1 + gFactor) * a1;
    const double a2p = (1 + gFactor) * a2;
    const double c1p = std::sqrt(a1p * a1p + b1 * b1);
    const double c2p = std::sqrt(a2p * a2p + b2 * b2);
    auto hueAngle = [deg](double b, double ap) {
        if (b == 0 && ap == 0)
            return 0.0;
        double h = std::atan2(b, ap) * deg;
        if (h < 0)
            h += 360;
        return h;
    };
    const double h1p = hueAngle(b1, a1p);
    const double h2p = hueAngle(b2, a2p);

    const double deltaLp = l2 - l1;
    const double deltaCp = c2p - c1p;
    double deltahp = 0;
    // A neutral colour has no hue, so the difference stays 0 when either chroma is zero.
    if (c1p * c2p != 0) {
        deltahp = h2p - h1p;
        // Takes the shorter way round the circle: from 350 to 10 degrees the plain difference is
        // -340, which becomes 20.
        if (deltahp > 180)
            deltahp -= 360;
        else if (deltahp < -180)
            deltahp += 360;
    }
    const double deltaHp = 2 * std::sqrt(c1p * c2p) * std::sin(deltahp / 2 * rad);

    const double lBarp = (l1 + l2) / 2;
    const double cBarp = (c1p + c2p) / 2;
    // When either colour is neutral, its angle is 0, so the plain sum already is the hue of the
    // other one and must not be halved.
    double hBarp = h1p + h2p;
    if (c1p * c2p != 0) {
        // Angles more than 180 degrees apart need their mean on the shorter arc. For 350 and 10
        // the plain mean would be 180, while the last branch gives (360 - 360) / 2 = 0.
        if (std::fabs(h1p - h2p) <= 180)
            hBarp = (h1p + h2p) / 2;
        else if (h1p + h2p < 360)
            hBarp = (h1p + h2p + 360) / 2;
        else
            hBarp = (h1p + h2p - 360) / 2;
    }

    const double t = 1 - 0.17 * std::cos((hBarp - 30) * rad) + 0.24 * std::cos(2 * hBarp * rad) +
                     0.32 * std::cos((3 * hBarp + 6) * rad) - 0.20 * std::cos((4 * hBarp - 63) * rad);
    // A bell curve around a mean hue of 275 degrees, so the coupling term rt matters only for blue
    // tones and fades out elsewhere.
    const double deltaTheta = 30 * std::exp(-std::pow((hBarp - 275) / 25, 2));
    const double cBarp7 = std::pow(cBarp, 7);
    const double rc = 2 * std::sqrt(cBarp7 / (cBarp7 + pow25To7));
    const double lBarMinus50Sq = (lBarp - 50) * (lBarp - 50);
    // Smallest at a mean lightness of 50, where it is 1; differences between very dark or very
    // light colours therefore count for less.
    const double sl = 1 + 0.015 * lBarMinus50Sq / std::sqrt(20 + lBarMinus50Sq);
    const double sc = 1 + 0.045 * cBarp;
    const double sh = 1 + 0.015 * cBarp * t;
    const double rt = -std::sin(2 * deltaTheta * rad) * rc;

    const double termL = deltaLp / sl;
    const double termC = deltaCp / sc;
    const double termH = deltaHp / sh;
    return std::sqrt(termL * termL + termC * termC + termH * termH + rt * termC * termH);
}

double TColorProcessing::getDistanceDeltaE94(float cieL1, float cieA1, float cieB1, float cieL2, float cieA2,
                                             float cieB2)
{
    const double deltaL = static_cast<double>(cieL1) - cieL2;
    const double c1 = std::sqrt(static_cast<double>(cieA1) * cieA1 + static_cast<double>(cieB1) * cieB1);
    const double c2 = std::sqrt(static_cast<double>(cieA2) * cieA2 + static_cast<double>(cieB2) * cieB2);
    const double deltaC = c1 - c2;
    const double deltaA = static_cast<double>(cieA1) - cieA2;
    const double deltaB = static_cast<double>(cieB1) - cieB2;
    // The hue part is what remains of the a and b difference once the chroma difference is taken
    // out. Rounding can push it slightly below zero when the hues agree, hence the clamp.
    double deltaH2 = deltaA * deltaA + deltaB * deltaB - deltaC * deltaC;
    if (deltaH2 < 0)
        deltaH2 = 0;
    // Both weights use the chroma of the first colour only, so that one acts as the reference and
    // swapping the arguments can change the result.
    const double sc = 1 + 0.045 * c1;
    const double sh = 1 + 0.015 * c1;
    return std::sqrt(deltaL * deltaL + (deltaC / sc) * (deltaC / sc) + deltaH2 / (sh * sh));
}

double TColorProcessing::getDistanceRGB(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2)
{
    const double dr = r1 - r2;
    const double dg = g1 - g2;
    const double db = b1 - b2;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

int32_t TColorProcessing::getSimpleDistanceRGB255(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2,
                                                  int32_t b2)
{
    // The mean channel difference, 0..255 for channels in that range. The division truncates, so a
    // total difference of 2 still counts as 0.
    return (std::abs(r1 - r2) + std::abs(g1 - g2) + std::abs(b1 - b2)) / 3;
}

// Compares the colour with all 256 entries by perceived distance. A null table yields index 0, the
// same as a match on the first entry.
int32_t TColorProcessing::nearestColorIndex(const TRGBTable8 *RGBTable, int32_t r, int32_t g, int32_t b)
{
    if (!RGBTable)
        return 0;
    int32_t best = 0;
    double bestDistance = 1000000000.0;
    for (int32_t i = 0; i < 256; ++i) {
        const TRGBTableEntry &entry = (*RGBTable)[static_cast<size_t>(i)];
        // Each comparison may add a pair to the distance cache, so a handful of different colours
        // is enough to reach its limit and empty it.
        const double distance = getPerceivedDistance(r, g, b, entry.red, entry.green, entry.blue);
        // The strict comparison keeps the lowest index when several entries are equally near, as
        // with duplicate colours.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Brightness and channel adjustments

int32_t TColorProcessing::getPerceivedBrightness(int32_t r, int32_t g, int32_t b)
{
    // The weights add up to 10000, so greys keep their value and white stays 255. Pure green gives
    // 7152 * 255 / 10000 = 182.4, rounded to 182.
    const int32_t luma = divRoundAway(int64_t{2126} * r + int64_t{7152} * g + int64_t{722} * b, 10000);
    return luma >= 256 ? 255 : luma;
}

int32_t TColorProcessing::getPerceivedBrightness(uint32_t colorBGR)
{
    int32_t r, g, b;
    colorBGRToRGB(static_cast<int32_t>(colorBGR), r, g, b);
    return getPerceivedBrightness(r, g, b);
}

void TColorProcessing::makeGray(PRGBTable8 RGBTable)
{
    if (!RGBTable)
        return;
    for (TRGBTableEntry &entry : *RGBTable) {
        const auto v = static_cast<uint8_t>(getPerceivedBrightness(entry.red, entry.green, entry.blue));
        entry.red = v;
        entry.green = v;
        entry.blue = v;
    }
}

int32_t TColorProcessing::contrastChannel(int32_t channel, int32_t contrastDelta)
{
    // The factor is 1 for a delta of 0 and 0 for -255, where every channel becomes 128, and it
    // grows steeply toward the pole at 259. With delta 128 it is about 2.97, so channel 100 moves
    // to 44.85 and is returned as 44.
    const double factor = (259.0 * contrastDelta + 66045.0) / (66045.0 - 255.0 * contrastDelta);
    // Clamped before the conversion so that a factor blown up near the pole stays defined.
    const double value = factor * (channel - 128) + 128;
    // Written as a negation so that NaN, which an infinite factor times zero produces, also ends
    // here as 0.
    if (!(value > 0))
        return 0;
    if (value >= 255)
        return 255;
    return static_cast<int32_t>(value);
}

int32_t TColorProcessing::brightenChannel(int32_t channel, int32_t brightenDelta)
{
    // The room left in the direction of the change: down to 0 for darkening, up to 255 for
    // brightening. Channel 100 with 50 gives 100 + 77 = 177 and with -50 gives 50. The result is
    // not clamped, so it stays within 0..255 only for deltas of -100..100.
    const int32_t k = brightenDelta < 0 ? channel : 255 - channel;
    return channel + truncSafe(static_cast<double>(k) * brightenDelta / 100.0);
}

int32_t TColorProcessing::getMaxRGB(int32_t r, int32_t g, int32_t b)
{
    return std::max({r, g, b});
}

int32_t TColorProcessing::getMinRGB(int32_t r, int32_t g, int32_t b)
{
    return std::min({r, g, b});
}

int32_t TColorProcessing::getMaxMinDeltaRGB(int32_t r, int32_t g, int32_t b)
{
    return getMaxRGB(r, g, b) - getMinRGB(r, g, b);
}

// ---------------------------------------------------------------------------------------------
// Derived colour sets

std::vector<int32_t> TColorProcessing::getHarmonies(int32_t r, int32_t g, int32_t b, THarmonyHueMode hueMode,
                                                    THueHarmonyType harmonyType)
{
    // Hue offsets in degrees, starting with the base colour itself. The analogous neighbour below
    // the base is written as 330 rather than -30, so the remainder taken later cannot turn
    // negative.
    std::vector<int32_t> offsets;
    switch (harmonyType) {
    case htOposite: offsets = {0, 180}; break;
    case htAnalogous: offsets = {0, 330, 30}; break;
    case htTriadic: offsets = {0, 120, 240}; break;
    case htSplitComplementary: offsets = {0, 150, 210}; break;
    case htRectangular: offsets = {0, 60, 180, 240}; break;
    case htSquare: offsets = {0, 90, 180, 270}; break;
    }

    // Only the hue is turned; c2 and c3 carry the other two components unchanged, and their
    // meaning depends on the mode, as noted at each conversion.
    int32_t baseHue = 0, c2 = 0, c3 = 0;
    if (hueMode == hmLChHue) {
        RGB2CIELCh(r, g, b, c2, c3, baseHue); // c2 = L, c3 = C
    } else {
        RGB2HSL(r, g, b, baseHue, c2, c3); // c2 = saturation, c3 = lightness
        if (hueMode == hmRYBHue)
            baseHue = RGBHueToRYBHue(baseHue);
    }

    std::vector<int32_t> result;
    result.reserve(offsets.size());
    for (int32_t offset : offsets) {
        const int32_t hue = (baseHue + offset) % 360;
        int32_t red, green, blue;
        switch (hueMode) {
        // The offset was applied on the painters' circle, so the hue has to return to the RGB
        // circle before the conversion. Opposite to red at 0 lies 180, which maps to RGB hue 138,
        // a green rather than cyan. As every result passes through whole-number components, even
        // the base colour may differ slightly from the input.
        case hmRYBHue: HSL2RGB(RYBHueToRGBHue(hue), c2, c3, red, green, blue); break;
        case hmRGBHue: HSL2RGB(hue, c2, c3, red, green, blue); break;
        case hmLChHue:
        default: CIELCh2RGB(c2, c3, hue, red, green, blue); break;
        }
        result.push_back(RGBToColorRGB(red, green, blue));
    }
    return result;
}

// Negative entries mark gaps, which are filled between the nearest colours on either side; the
// given colours stay as they are. The first entry serves as a start without being tested, so it
// should hold a colour.
std::vector<int32_t> TColorProcessing::ramp(const std::vector<int32_t> &rgbColors, TColorSpace colorSpace)
{
    std::vector<int32_t> result = rgbColors;
    const int32_t count = static_cast<int32_t>(result.size());
    int32_t i = 0;
    while (true) {
        int32_t j = i + 1;
        while (j < count && result[static_cast<size_t>(j)] < 0)
            ++j;
        // No further colour follows, so negative entries at the end are left alone. An empty list
        // also leaves here at once.
        if (j >= count)
            break;
        const int32_t span = j - i;
        // Neighbouring colours have a span of 1 and nothing between them to fill.
        if (span >= 2) {
            int32_t r, g, b;
            float start[3], end[3];
            colorRGBToRGB(result[static_cast<size_t>(i)], r, g, b);
            RGB2XXX(r, g, b, start[0], start[1], start[2], colorSpace);
            colorRGBToRGB(result[static_cast<size_t>(j)], r, g, b);
            RGB2XXX(r, g, b, end[0], end[1], end[2], colorSpace);
            for (int32_t k = 1; k < span; ++k) {
                // For channel values 0 and 100 with two gaps between them, span is 3 and the gaps
                // receive 33 and 67. Hues are interpolated as plain numbers too, so a ramp from
                // 350 to 10 passes through 180.
                const float t = static_cast<float>(k) / static_cast<float>(span);
                float x[3];
                for (int c = 0; c < 3; ++c)
                    x[c] = start[c] + (end[c] - start[c]) * t;
                XXX2RGB(x[0], x[1], x[2], r, g, b, colorSpace);
                result[static_cast<size_t>(i + k)] = RGBToColorRGB(r, g, b);
            }
        }
        // The end of this section becomes the start of the next, so each given colour is met
        // exactly by both sides.
        i = j;
    }
    return result;
}

// Opacity is the share of the second colour: 0 returns the channels of color1 and 1 those of
// color2, and values beyond are clamped. Mixing 0 and 200 at 0.25 gives 50.
TRGBEntry TColorProcessing::mix(const TRGBEntry &color1, const TRGBEntry &color2, float opacity)
{
    const double o = std::clamp(static_cast<double>(opacity), 0.0, 1.0);
    TRGBEntry result;
    result.red = roundToInt32((1 - o) * color1.red + o * color2.red);
    result.green = roundToInt32((1 - o) * color1.green + o * color2.green);
    result.blue = roundToInt32((1 - o) * color1.blue + o * color2.blue);
    return result;
}
