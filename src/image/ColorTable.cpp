#include "image/ColorTable.h"

#include "core/MathUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "image/ColorProcessing.h"
#include "image/ColorSorter.h"

namespace {

constexpr int32_t cacheLimit = 10000;

constexpr uint64_t kindNearestRGB = 1;
constexpr uint64_t kindNearestHSL = 2;
constexpr uint64_t kindBrighter = 1;
constexpr uint64_t kindHueShift = 2;
constexpr uint64_t kindSaturationShift = 3;
constexpr uint64_t kindTranslucent = 4;

// Percentages beyond this answer the same as at this bound (every shift is clamped and every
// translucent channel saturates long before), so clamping keeps keys distinct and sums small.
constexpr int32_t percentLimit = 32767;

bool isPaletteIndex(int32_t value)
{
    return value >= 0 && value <= 255;
}

// An index to skip outside 0..255 can never match an entry: it skips nothing, like -1, and
// shares -1's key so that it cannot alias a real index.
uint64_t skipCode(int32_t colorToSkip)
{
    return isPaletteIndex(colorToSkip) ? static_cast<uint64_t>(colorToSkip) : 0x8001u;
}

// Sign and magnitude in 16 bits; wide enough for hue shifts of a full circle.
uint64_t percentCode(int32_t percent)
{
    return percent >= 0 ? static_cast<uint64_t>(percent) : (static_cast<uint64_t>(-percent) | 0x8000u);
}

// n / d for d > 0, rounded exactly: the ramps and blends below are fractions of integers, and a
// result lying exactly on a half must not be pushed aside by binary rounding of the quotient.
int32_t divRoundAway(int64_t n, int64_t d)
{
    return static_cast<int32_t>(n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d)));
}

int32_t divRoundEven(int64_t n, int64_t d)
{
    int64_t q = n / d;
    int64_t r = n % d;
    if (r < 0) { // floor division
        --q;
        r += d;
    }
    if (2 * r > d || (2 * r == d && (q & 1) != 0))
        ++q;
    return static_cast<int32_t>(q);
}

uint8_t toByte(int32_t value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

} // namespace

TColorTable::TColorTable() = default;

TColorTable::~TColorTable() = default;

// ---------------------------------------------------------------------------------------------
// Loading and access

void TColorTable::setPalette(const TRGBTable8 *rgbTable)
{
    if (!rgbTable || std::memcmp(rgbTable->data(), FRGBTable.data(), sizeof(TRGBTable8)) == 0)
        return;
    FRGBTable = *rgbTable;
    if (FGrayOnly)
        for (TRGBTableEntry &entry : FRGBTable) {
            entry.green = entry.red;
            entry.blue = entry.red;
        }
    invalidateCaches();
}

void TColorTable::invalidateCaches()
{
    FProcessingCache.Clear();
    FNearestColorCache.Clear();
}

void TColorTable::rebitChannels(int32_t redBits, int32_t greenBits, int32_t blueBits)
{
    TColorProcessing::rebitTableChannels(&FRGBTable, redBits, greenBits, blueBits);
    // The entries changed, so earlier answers may no longer hold.
    invalidateCaches();
}

void TColorTable::setColorRGB(uint8_t index, int32_t r, int32_t g, int32_t b)
{
    if (!FChannelBitDepthSettings.isDefault() && !FGrayOnly)
        TColorProcessing::rebit(FChannelBitDepthSettings, r, g, b);
    TRGBTableEntry &entry = FRGBTable[index];
    entry.red = static_cast<uint8_t>(r);
    entry.green = static_cast<uint8_t>(g);
    entry.blue = static_cast<uint8_t>(b);
    entry.padder = 0;
    invalidateCaches();
}

void TColorTable::setColorRGB(uint8_t index, int32_t colorRGB)
{
    setColorRGB(index, (colorRGB >> 16) & 0xFF, (colorRGB >> 8) & 0xFF, colorRGB & 0xFF);
}

void TColorTable::setColorEntry(uint8_t index, TRGBTableEntry entry)
{
    setColorRGB(index, entry.red, entry.green, entry.blue);
}

void TColorTable::setColorHSB(uint8_t index, int32_t h, int32_t s, int32_t v)
{
    int32_t r, g, b;
    if (FGrayOnly) {
        TColorProcessing::HSB2RGB(0, 0, v, r, g, b);
        setColorRGB(index, r, r, r);
    } else {
        TColorProcessing::HSB2RGB(h, s, v, r, g, b);
        setColorRGB(index, r, g, b);
    }
}

void TColorTable::setColorHSL(uint8_t index, int32_t h, int32_t s, int32_t v)
{
    int32_t r, g, b;
    if (FGrayOnly) {
        TColorProcessing::HSL2RGB(0, 0, v, r, g, b);
        setColorRGB(index, r, r, r);
    } else {
        TColorProcessing::HSL2RGB(h, s, v, r, g, b);
        setColorRGB(index, r, g, b);
    }
}

void TColorTable::getColorHSB(uint8_t index, int32_t &h, int32_t &s, int32_t &v) const
{
    const TRGBTableEntry &e = FRGBTable[index];
    TColorProcessing::RGB2HSB(e.red, e.green, e.blue, h, s, v);
}

void TColorTable::getColorHSL(uint8_t index, int32_t &h, int32_t &s, int32_t &l) const
{
    const TRGBTableEntry &e = FRGBTable[index];
    TColorProcessing::RGB2HSL(e.red, e.green, e.blue, h, s, l);
}

void TColorTable::getColorLAB(uint8_t index, float &cieL, float &cieA, float &cieB) const
{
    const TRGBTableEntry &e = FRGBTable[index];
    TColorProcessing::RGB2CIELAB(e.red, e.green, e.blue, cieL, cieA, cieB);
}

// ---------------------------------------------------------------------------------------------
// Nearest-colour questions

void TColorTable::storeNearest(int64_t key, uint8_t answer)
{
    FNearestColorCache.putValue(key, answer);
    if (FNearestColorCache.Count() > cacheLimit)
        FNearestColorCache.Clear();
}

void TColorTable::storeProcessed(int64_t key, uint8_t answer)
{
    FProcessingCache.putValue(key, answer);
    if (FProcessingCache.Count() > cacheLimit)
        FProcessingCache.Clear();
}

// ---------------------------------------------------------------------------------------------
// The RGB search
//
// The answer is the entry of smallest CIEDE2000 distance, lowest index on a tie, exactly as a
// scan of every entry finds it. CIEDE2000 costs a dozen transcendental functions, so the
// search measures one likely entry first and then passes over every entry whose lower bound
// of the distance already lies beyond the best distance found, computing the real distance
// only for the few left. The bounds use arithmetic and square roots only. They come from the
// form of the distance:
//   dE^2 = (dL'/SL)^2 + x^2 + y^2 + RT x y,   x = dC'/SC,  y = dH'/SH,
// where dC'^2 + dH'^2 is the squared distance of the two colours in the a'b' plane,
// SH = 1 + 0.015 C' T with the hue weight T between 0.362 and 1.573, and RT = -sin(2 dTheta) RC
// with dTheta in [0, 30] degrees, so |RT| <= RC sin 60deg <= 1.7321. Only the hue-dependent
// T and dTheta are left open; everything else is the distance's own formula.

namespace {

// sin 60 degrees = 0.8660254..., the most the rotation term can take of RC.
constexpr double rotationShareMax = 0.8661;
// Over the whole hue circle the hue weight T stays within [0.36206, 1.57248]; widened a little.
constexpr double hueWeightMin = 0.36;
constexpr double hueWeightMax = 1.58;
constexpr double pow25To7 = 6103515625.0;
// The bounds and the distance are both computed with rounding, with errors far below 1e-4 for
// colour distances (which stay under 200); an entry is only passed over when its bound lies
// beyond the best distance by more than this.
constexpr double boundSlackRelative = 1e-6;
constexpr double boundSlackAbsolute = 1e-3;

double pow7(double x)
{
    const double x3 = x * x * x;
    return x3 * x3 * x;
}

// A lower bound of CIEDE2000 between (l1, a1, b1) and (l2, a2, b2), c1 and c2 being their chromas.
double distanceLowerBound(double l1, double a1, double b1, double c1, double l2, double a2, double b2, double c2)
{
    const double cBar7 = pow7((c1 + c2) / 2);
    const double gFactor = 1.5 - 0.5 * std::sqrt(cBar7 / (cBar7 + pow25To7)); // 1 + G
    const double a1p = gFactor * a1;
    const double a2p = gFactor * a2;
    const double c1p = std::sqrt(a1p * a1p + b1 * b1);
    const double c2p = std::sqrt(a2p * a2p + b2 * b2);
    const double deltaCp = c2p - c1p;
    const double cBarp = (c1p + c2p) / 2;
    const double cBarp7 = pow7(cBarp);
    const double rotationMax = rotationShareMax * 2 * std::sqrt(cBarp7 / (cBarp7 + pow25To7));
    const double lBarMinus50 = (l1 + l2) / 2 - 50;
    const double lBarMinus50Sq = lBarMinus50 * lBarMinus50;
    const double sl = 1 + 0.015 * lBarMinus50Sq / std::sqrt(20 + lBarMinus50Sq);
    const double sc = 1 + 0.045 * cBarp;
    const double da = a1p - a2p;
    const double db = b1 - b2;
    const double deltaHp = std::sqrt(std::max(da * da + db * db - deltaCp * deltaCp, 0.0));
    const double termL = (l2 - l1) / sl;
    const double x = std::fabs(deltaCp) / sc;
    const double yMin = deltaHp / (1 + 0.015 * hueWeightMax * cBarp);
    const double yMax = deltaHp / (1 + 0.015 * hueWeightMin * cBarp);
    // x^2 + y^2 - rotationMax x y for y in [yMin, yMax]: a parabola in y, smallest at its
    // vertex or at the end of the range nearest to it.
    const double y = std::clamp(rotationMax * x / 2, yMin, yMax);
    return std::sqrt(termL * termL + x * x + y * (y - rotationMax * x));
}

// Coarser and cheaper (no square root, no division): whether the distance surely exceeds
// `limit`. From SL <= 1 + 0.015 |L' - 50|, C' <= 1.5 C (so SC <= 1 + 0.03375 (C1 + C2)),
// SH < SC, a'b' distance >= ab distance, and x^2 + y^2 + RT x y >= (1 - |RT| / 2)(x^2 + y^2).
bool surelyFartherThan(double limit, double l1, double a1, double b1, double c1, double l2, double a2, double b2,
                       double c2)
{
    const double dl = l2 - l1;
    const double da = a2 - a1;
    const double db = b2 - b1;
    const double sl = 1 + 0.015 * std::fabs((l1 + l2) / 2 - 50);
    const double sc = 1 + 0.03375 * (c1 + c2);
    const double sl2 = sl * sl;
    const double sc2 = sc * sc;
    // dl^2 / sl^2 + 0.1338 (da^2 + db^2) / sc^2 > limit^2, multiplied out.
    return dl * dl * sc2 + 0.1338 * (da * da + db * db) * sl2 > limit * limit * sl2 * sc2;
}

} // namespace

struct TColorTable::TLabPalette {
    TRGBTable8 source{}; // the entries the values below belong to
    bool valid = false;
    // The entries' L*a*b* values (single-precision values widened) and chromas.
    double l[256];
    double a[256];
    double b[256];
    double chroma[256];
};

TColorTable::TLabPalette &TColorTable::labPalette()
{
    if (!FLabPalette)
        FLabPalette = std::make_unique<TLabPalette>();
    TLabPalette &p = *FLabPalette;
    // Compared by content: entries may change behind the table's back (getRGBTablePtr), and
    // a search must always see the entries as they are.
    if (p.valid && std::memcmp(p.source.data(), FRGBTable.data(), sizeof(TRGBTable8)) == 0)
        return p;
    for (size_t i = 0; i < 256; ++i) {
        const TRGBTableEntry &e = FRGBTable[i];
        if (p.valid && p.source[i] == e)
            continue;
        float l, a, b;
        TColorProcessing::RGB2CIELAB(e.red, e.green, e.blue, l, a, b);
        p.l[i] = l;
        p.a[i] = a;
        p.b[i] = b;
        p.chroma[i] = std::sqrt(p.a[i] * p.a[i] + p.b[i] * p.b[i]);
    }
    p.source = FRGBTable;
    p.valid = true;
    return p;
}

uint8_t TColorTable::searchRGB(uint8_t r, uint8_t g, uint8_t b, uint8_t startIndex, uint8_t endIndex,
                               int32_t colorToSkip)
{
    if (startIndex > endIndex)
        return startIndex;
    const TLabPalette &p = labPalette();
    float queryL, queryA, queryB;
    TColorProcessing::RGB2CIELAB(r, g, b, queryL, queryA, queryB);
    const double l1 = queryL, a1 = queryA, b1 = queryB;
    const double c1 = std::sqrt(a1 * a1 + b1 * b1);
    const int32_t first = startIndex;
    const int32_t last = endIndex;

    uint8_t answer = startIndex;
    double bestDistance = 100000.0;
    double limit = std::numeric_limits<double>::infinity();
    // The order of visits does not change the answer: the smallest distance wins, and of
    // equal distances the lowest index.
    auto measure = [&](int32_t i) {
        const double distance = TColorProcessing::getDistanceDeltaE2000(
            queryL, queryA, queryB, static_cast<float>(p.l[i]), static_cast<float>(p.a[i]), static_cast<float>(p.b[i]));
        if (distance < bestDistance || (distance == bestDistance && i < answer)) {
            bestDistance = distance;
            answer = static_cast<uint8_t>(i);
            limit = bestDistance * (1 + boundSlackRelative) + boundSlackAbsolute;
        }
    };

    // First the entry nearest in plain L*a*b* distance: mostly the answer or close to it, so
    // that its distance rules out nearly all others.
    int32_t seed = -1;
    double seedDistance = std::numeric_limits<double>::infinity();
    for (int32_t i = first; i <= last; ++i) {
        const double dl = p.l[i] - l1, da = p.a[i] - a1, db = p.b[i] - b1;
        const double d = dl * dl + da * da + db * db;
        if (d < seedDistance && i != colorToSkip) {
            seedDistance = d;
            seed = i;
        }
    }
    if (seed < 0)
        return answer; // every entry of the range is skipped
    measure(seed);

    for (int32_t i = first; i <= last; ++i) {
        if (i == seed || i == colorToSkip)
            continue;
        // Each test is written so that a result that is not a number passes the entry on.
        if (surelyFartherThan(limit, l1, a1, b1, c1, p.l[i], p.a[i], p.b[i], p.chroma[i]))
            continue;
        if (distanceLowerBound(l1, a1, b1, c1, p.l[i], p.a[i], p.b[i], p.chroma[i]) > limit)
            continue;
        measure(i);
    }
    return answer;
}

uint8_t TColorTable::getNearestColor(uint8_t r, uint8_t g, uint8_t b, uint8_t startIndex, uint8_t endIndex,
                                     int32_t colorToSkip)
{
    const int64_t key = static_cast<int64_t>((kindNearestRGB << 56) | (static_cast<uint64_t>(startIndex) << 48) |
                                             (static_cast<uint64_t>(endIndex) << 40) |
                                             (skipCode(colorToSkip) << 24) | (static_cast<uint64_t>(r) << 16) |
                                             (static_cast<uint64_t>(g) << 8) | b);
    uint8_t answer;
    if (FNearestColorCache.TryGetValue(key, answer))
        return answer;
    answer = searchRGB(r, g, b, startIndex, endIndex, colorToSkip);
    storeNearest(key, answer);
    return answer;
}

void TColorTable::hsbToBytes(int32_t h, int32_t s, int32_t v, uint8_t &r, uint8_t &g, uint8_t &b)
{
    int32_t red, green, blue;
    TColorProcessing::HSB2RGB(h, s, v, red, green, blue);
    r = static_cast<uint8_t>(red);
    g = static_cast<uint8_t>(green);
    b = static_cast<uint8_t>(blue);
}

uint8_t TColorTable::getNearestColorHsb(int32_t h, int32_t s, int32_t b, uint8_t startIndex, uint8_t endIndex,
                                        int32_t colorToSkip)
{
    uint8_t red, green, blue;
    hsbToBytes(h, s, b, red, green, blue);
    return getNearestColor(red, green, blue, startIndex, endIndex, colorToSkip);
}

uint8_t TColorTable::getNearestColorHSL(int32_t h, int32_t s, int32_t l, int32_t colorToSkip)
{
    // Hue 0..360 in 9 bits, saturation and lightness 0..100 in 7 bits each.
    const uint64_t hsl = (static_cast<uint64_t>(h & 0x1FF) << 14) | (static_cast<uint64_t>(s & 0x7F) << 7) |
                         static_cast<uint64_t>(l & 0x7F);
    const int64_t key = static_cast<int64_t>((kindNearestHSL << 56) | (uint64_t{0} << 48) |
                                             (uint64_t{255} << 40) | (skipCode(colorToSkip) << 24) | hsl);
    uint8_t answer;
    if (FNearestColorCache.TryGetValue(key, answer))
        return answer;
    answer = 0;
    double bestDistance = 1000000.0;
    for (int32_t i = 0; i <= 255; ++i) {
        if (i == colorToSkip)
            continue;
        int32_t eh, es, el;
        getColorHSL(static_cast<uint8_t>(i), eh, es, el);
        const double dh = h - eh;
        const double ds = s - es;
        const double dl = l - el;
        const double distance = std::sqrt(dh * dh + ds * ds + dl * dl);
        if (distance < bestDistance) {
            bestDistance = distance;
            answer = static_cast<uint8_t>(i);
        }
    }
    storeNearest(key, answer);
    return answer;
}

uint8_t TColorTable::halftoneChoice(uint8_t r, uint8_t g, uint8_t b, bool hasPattern, double level)
{
    const uint8_t nearest = getNearestColor(r, g, b, -1);
    if (!hasPattern)
        return nearest;
    const uint8_t second = getNearestColor(r, g, b, nearest);
    const TRGBTableEntry &e1 = FRGBTable[nearest];
    const TRGBTableEntry &e2 = FRGBTable[second];
    const double d = TColorProcessing::getDistanceRGB(e1.red, e1.green, e1.blue, e2.red, e2.green, e2.blue) /
                     441.6729559300637;
    return d > level ? second : nearest;
}

uint8_t TColorTable::getNearestColorAlphaResolve(int32_t backgroundColorIndex, int32_t r, int32_t g, int32_t b,
                                                 uint8_t alpha, uint8_t maxAlphaToBeTransparent,
                                                 int32_t colorToSkip)
{
    if (colorToSkip == -1 || alpha == 255)
        return getNearestColor(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                               colorToSkip);
    if (alpha <= maxAlphaToBeTransparent)
        return static_cast<uint8_t>(backgroundColorIndex);
    // The background index is a palette index; only its low byte can name an entry.
    const TRGBTableEntry &bg = FRGBTable[static_cast<uint8_t>(backgroundColorIndex)];
    const float a = static_cast<float>(alpha) / 255.0f;
    auto over = [a](int32_t background, int32_t color) {
        return static_cast<uint8_t>(roundToInt32(background * (1.0f - a) + color * a));
    };
    return getNearestColor(over(bg.red, r), over(bg.green, g), over(bg.blue, b), colorToSkip);
}

int32_t TColorTable::findBestMatchFromTail(int32_t r, int32_t g, int32_t b) const
{
    int32_t best = 255;
    double bestDistance = 1000000000.0;
    for (int32_t i = 255; i >= 0; --i) {
        const TRGBTableEntry &e = FRGBTable[static_cast<size_t>(i)];
        const double distance = TColorProcessing::getPerceivedDistance(r, g, b, e.red, e.green, e.blue);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Derived colours

namespace {
int64_t shiftKey(uint64_t kind, uint8_t index, int32_t percent, int32_t colorToSkip)
{
    return static_cast<int64_t>((kind << 56) | (percentCode(percent) << 24) | (static_cast<uint64_t>(index) << 16) |
                                skipCode(colorToSkip));
}
} // namespace

template <typename TAdjust>
uint8_t TColorTable::getShiftedColor(uint64_t kind, uint8_t index, int32_t Percent, int32_t colorToSkip,
                                     TAdjust adjust)
{
    Percent = std::clamp(Percent, -percentLimit, percentLimit);
    const int64_t key = shiftKey(kind, index, Percent, colorToSkip);
    uint8_t answer;
    if (FProcessingCache.TryGetValue(key, answer))
        return answer;
    int32_t h, s, l;
    getColorHSL(index, h, s, l);
    adjust(h, s, l, Percent);
    answer = getNearestColorHSL(h, s, l, colorToSkip);
    storeProcessed(key, answer);
    return answer;
}

uint8_t TColorTable::getBrighterColor(uint8_t index, int32_t Percent, int32_t colorToSkip)
{
    return getShiftedColor(kindBrighter, index, Percent, colorToSkip,
                           [](int32_t &, int32_t &, int32_t &l, int32_t percent) {
                               l = std::clamp(l + percent, 0, 100);
                           });
}

uint8_t TColorTable::getHueShiftedColor(uint8_t index, int32_t Percent, int32_t colorToSkip)
{
    return getShiftedColor(kindHueShift, index, Percent, colorToSkip,
                           [](int32_t &h, int32_t &, int32_t &, int32_t percent) {
                               h = std::clamp(h + percent, 0, 360);
                           });
}

uint8_t TColorTable::getSaturationShiftedColor(uint8_t index, int32_t Percent, int32_t colorToSkip)
{
    return getShiftedColor(kindSaturationShift, index, Percent, colorToSkip,
                           [](int32_t &, int32_t &s, int32_t &, int32_t percent) {
                               s = std::clamp(s + percent, 0, 100);
                           });
}

uint8_t TColorTable::getTranslucentColor(uint8_t Index1, uint8_t Index2, int32_t Percent, int32_t colorToSkip)
{
    if (Percent == 100)
        return Index1;
    Percent = std::clamp(Percent, -percentLimit, percentLimit);
    const int64_t key = static_cast<int64_t>((kindTranslucent << 56) | (percentCode(Percent) << 32) |
                                             (static_cast<uint64_t>(Index1) << 24) |
                                             (static_cast<uint64_t>(Index2) << 16) | skipCode(colorToSkip));
    uint8_t answer;
    if (FProcessingCache.TryGetValue(key, answer))
        return answer;
    const TRGBTableEntry &e1 = FRGBTable[Index1];
    const TRGBTableEntry &e2 = FRGBTable[Index2];
    // p * first + (1 - p) * second with p = Percent / 100, as an exact fraction of 100.
    auto blend = [Percent](int32_t first, int32_t second) {
        return toByte(divRoundAway(int64_t{Percent} * first + int64_t{100 - Percent} * second, 100));
    };
    answer = getNearestColor(blend(e1.red, e2.red), blend(e1.green, e2.green), blend(e1.blue, e2.blue),
                             colorToSkip);
    storeProcessed(key, answer);
    return answer;
}

uint8_t TColorTable::getGrayColor(uint8_t Index1, int32_t colorToSkip)
{
    const TRGBTableEntry &e = FRGBTable[Index1];
    const auto v = static_cast<uint8_t>(TColorProcessing::getPerceivedBrightness(e.red, e.green, e.blue));
    return getNearestColor(v, v, v, colorToSkip);
}

uint8_t TColorTable::getInvertedColor(uint8_t Index1, int32_t colorToSkip)
{
    const TRGBTableEntry &e = FRGBTable[Index1];
    return getNearestColor(static_cast<uint8_t>(255 - e.red), static_cast<uint8_t>(255 - e.green),
                           static_cast<uint8_t>(255 - e.blue), colorToSkip);
}

uint8_t TColorTable::getDifferenceColor(uint8_t Index1, uint8_t Index2, int32_t colorToSkip)
{
    const TRGBTableEntry &e1 = FRGBTable[Index1];
    const TRGBTableEntry &e2 = FRGBTable[Index2];
    return getNearestColor(static_cast<uint8_t>(std::abs(e1.red - e2.red)),
                           static_cast<uint8_t>(std::abs(e1.green - e2.green)),
                           static_cast<uint8_t>(std::abs(e1.blue - e2.blue)), colorToSkip);
}

uint8_t TColorTable::getBetweenColor(uint8_t Index1, uint8_t Index2, double scale, int32_t colorToSkip)
{
    const TRGBTableEntry &e1 = FRGBTable[Index1];
    const TRGBTableEntry &e2 = FRGBTable[Index2];
    // A scale beyond 0..1 leaves the range of a channel; it is held at the channel's limit
    // rather than wrapped round to the other end.
    auto between = [scale](int32_t first, int32_t second) {
        const double value = first + (second - first) * scale;
        return static_cast<uint8_t>(roundEvenToInt32(std::clamp(value, 0.0, 255.0)));
    };
    return getNearestColor(between(e1.red, e2.red), between(e1.green, e2.green), between(e1.blue, e2.blue),
                           colorToSkip);
}

// ---------------------------------------------------------------------------------------------
// Table edits

void TColorTable::fillWithGrayRamp()
{
    for (int32_t i = 0; i < 256; ++i)
        setColorRGB(static_cast<uint8_t>(i), i, i, i);
    invalidateCaches();
}

void TColorTable::createGrayRamp(int32_t channelBits)
{
    for (TRGBTableEntry &entry : FRGBTable)
        entry = TRGBTableEntry{};
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t v = TColorProcessing::rebit(i, channelBits);
        setColorRGB(static_cast<uint8_t>(i), v, v, v);
    }
    invalidateCaches();
}

void TColorTable::Invert()
{
    for (int32_t i = 0; i < 256; ++i)
        setColorRGB(static_cast<uint8_t>(i), getColorRGB(static_cast<uint8_t>(i)) ^ 0xFFFFFF);
    invalidateCaches();
}

void TColorTable::Invert(const TBoolArray8 &selection)
{
    for (int32_t i = 0; i < 256; ++i)
        if (selection[static_cast<size_t>(i)])
            setColorRGB(static_cast<uint8_t>(i), getColorRGB(static_cast<uint8_t>(i)) ^ 0xFFFFFF);
    invalidateCaches();
}

void TColorTable::gray(int32_t startIndex, int32_t endIndex)
{
    if (startIndex == -1) {
        startIndex = 0;
        endIndex = 255;
    }
    startIndex = std::max(startIndex, 0);
    endIndex = std::min(endIndex, 255);
    for (int32_t i = startIndex; i <= endIndex; ++i) {
        TRGBTableEntry &e = FRGBTable[static_cast<size_t>(i)];
        const auto v = static_cast<uint8_t>(TColorProcessing::getPerceivedBrightness(e.red, e.green, e.blue));
        e.red = e.green = e.blue = v;
    }
    invalidateCaches();
}

void TColorTable::gray(const TBoolArray8 &selection)
{
    for (int32_t i = 0; i < 256; ++i)
        if (selection[static_cast<size_t>(i)]) {
            TRGBTableEntry &e = FRGBTable[static_cast<size_t>(i)];
            const auto v = static_cast<uint8_t>(TColorProcessing::getPerceivedBrightness(e.red, e.green, e.blue));
            e.red = e.green = e.blue = v;
        }
    invalidateCaches();
}

void TColorTable::fillRgb(const TBoolArray8 &selection, int32_t r, int32_t g, int32_t b)
{
    for (int32_t i = 0; i < 256; ++i)
        if (selection[static_cast<size_t>(i)]) {
            TRGBTableEntry &e = FRGBTable[static_cast<size_t>(i)];
            e.red = static_cast<uint8_t>(r);
            e.green = static_cast<uint8_t>(g);
            e.blue = static_cast<uint8_t>(b);
        }
    invalidateCaches();
}

void TColorTable::copy(int32_t source, int32_t dest)
{
    // Only palette indices name entries; anything else would reach outside the table.
    if (isPaletteIndex(source) && isPaletteIndex(dest))
        FRGBTable[static_cast<size_t>(dest)] = FRGBTable[static_cast<size_t>(source)];
    invalidateCaches();
}

void TColorTable::swap(int32_t source, int32_t dest)
{
    if (isPaletteIndex(source) && isPaletteIndex(dest))
        std::swap(FRGBTable[static_cast<size_t>(source)], FRGBTable[static_cast<size_t>(dest)]);
    invalidateCaches();
}

void TColorTable::insertColor(uint8_t index, TRGBTableEntry rgbTableEntry)
{
    for (int32_t i = 255; i > index; --i)
        FRGBTable[static_cast<size_t>(i)] = FRGBTable[static_cast<size_t>(i - 1)];
    FRGBTable[index] = rgbTableEntry;
    invalidateCaches();
}

TRGBTableEntry TColorTable::deleteColor(uint8_t index)
{
    const TRGBTableEntry removed = FRGBTable[index];
    for (int32_t i = index; i < 255; ++i)
        FRGBTable[static_cast<size_t>(i)] = FRGBTable[static_cast<size_t>(i + 1)];
    invalidateCaches();
    return removed;
}

void TColorTable::getColor(uint8_t index, int32_t &c1, int32_t &c2, int32_t &c3, TRampSpace space) const
{
    switch (space) {
    case rsRGB: getColorRGB(index, c1, c2, c3); break;
    case rsHSB: getColorHSB(index, c1, c2, c3); break;
    case rsHSL: getColorHSL(index, c1, c2, c3); break;
    }
}

void TColorTable::setColor(uint8_t index, int32_t c1, int32_t c2, int32_t c3, TRampSpace space)
{
    switch (space) {
    case rsRGB: setColorRGB(index, c1, c2, c3); break;
    case rsHSB: setColorHSB(index, c1, c2, c3); break;
    case rsHSL: setColorHSL(index, c1, c2, c3); break;
    }
}

void TColorTable::rampRange(int32_t index, int32_t Length, int32_t step, TRampSpace space)
{
    if (index + Length - 1 >= 256)
        Length = 256 - index;
    // A start outside the table or a step that does not advance would never end or would
    // write outside the table.
    if (Length > 2 && isPaletteIndex(index) && step >= 1) {
        int32_t first[3], last[3];
        getColor(static_cast<uint8_t>(index), first[0], first[1], first[2], space);
        getColor(static_cast<uint8_t>(index + Length - 1), last[0], last[1], last[2], space);
        for (int32_t s = step; s < Length - 1; s += step) {
            // t * (last - first) with t = s / (Length - 1), as an exact fraction.
            int32_t c[3];
            for (int k = 0; k < 3; ++k) {
                const int64_t numerator = int64_t{s} * (last[k] - first[k]);
                c[k] = first[k] + (space == rsRGB ? divRoundEven(numerator, Length - 1)
                                                  : static_cast<int32_t>(numerator / (Length - 1)));
            }
            setColor(static_cast<uint8_t>(index + s), c[0], c[1], c[2], space);
        }
    }
    invalidateCaches();
}

void TColorTable::ramp(int32_t index, int32_t Length, int32_t step)
{
    rampRange(index, Length, step, rsRGB);
}

void TColorTable::RampHSV(int32_t index, int32_t Length, int32_t step)
{
    rampRange(index, Length, step, rsHSB);
}

void TColorTable::RampHSL(int32_t index, int32_t Length, int32_t step)
{
    rampRange(index, Length, step, rsHSL);
}

void TColorTable::rampSelection(const TBoolArray8 &selection, TRampSpace space)
{
    std::array<uint8_t, 256> selected;
    int32_t n = 0;
    for (int32_t i = 0; i < 256; ++i)
        if (selection[static_cast<size_t>(i)])
            selected[static_cast<size_t>(n++)] = static_cast<uint8_t>(i);
    if (n == 0)
        return;
    int32_t first[3], last[3];
    getColor(selected[0], first[0], first[1], first[2], space);
    getColor(selected[static_cast<size_t>(n - 1)], last[0], last[1], last[2], space);
    for (int32_t k = 1; k < n - 1; ++k) {
        int32_t c[3];
        for (int j = 0; j < 3; ++j)
            c[j] = divRoundAway(int64_t{first[j]} * (n - 1) + int64_t{last[j] - first[j]} * k, n - 1);
        setColor(selected[static_cast<size_t>(k)], c[0], c[1], c[2], space);
    }
    invalidateCaches();
}

void TColorTable::ramp(const TBoolArray8 &selection)
{
    rampSelection(selection, rsRGB);
}

void TColorTable::RampHSV(const TBoolArray8 &selection)
{
    rampSelection(selection, rsHSB);
}

void TColorTable::RampHSL(const TBoolArray8 &selection)
{
    rampSelection(selection, rsHSL);
}

TIntArray8 TColorTable::flip(int32_t startIndex, int32_t endIndex)
{
    TIntArray8 swapMap;
    swapMap.fill(-1);
    if (startIndex == -1) {
        startIndex = 0;
        endIndex = 255;
    }
    startIndex = std::max(startIndex, 0);
    endIndex = std::min(endIndex, 255);
    if (startIndex <= endIndex) {
        std::reverse(FRGBTable.begin() + startIndex, FRGBTable.begin() + endIndex + 1);
        for (int32_t i = startIndex; i <= endIndex; ++i)
            swapMap[static_cast<size_t>(i)] = startIndex + endIndex - i;
    }
    invalidateCaches();
    return swapMap;
}

TIntArray8 TColorTable::flipHorizontal(const TBoolArray8 &selection, int32_t lineWidth)
{
    TIntArray8 swapMap;
    swapMap.fill(-1);
    if (lineWidth < 1) {
        invalidateCaches();
        return swapMap;
    }
    TRGBTable8 flipped = FRGBTable;
    const int32_t rows = 256 / lineWidth;
    for (int32_t row = 0; row < rows; ++row) {
        const int32_t rowStart = row * lineWidth;
        const int32_t rowEnd = rowStart + lineWidth; // exclusive
        int32_t first = rowStart;
        while (first < rowEnd && !selection[static_cast<size_t>(first)])
            ++first;
        if (first == rowEnd)
            continue;
        int32_t last = first;
        while (last + 1 < rowEnd && selection[static_cast<size_t>(last + 1)])
            ++last;
        for (int32_t i = first; i <= last; ++i) {
            const int32_t sourceIndex = first + last - i;
            flipped[static_cast<size_t>(i)] = FRGBTable[static_cast<size_t>(sourceIndex)];
            swapMap[static_cast<size_t>(i)] = sourceIndex;
        }
    }
    setPalette(&flipped);
    invalidateCaches();
    return swapMap;
}

void TColorTable::sort()
{
    TColorSorterByColor sorter;
    applySwapMap(sorter.sort(*this));
    invalidateCaches();
}

void TColorTable::applySwapMap(const TIntArray8 &swapMap)
{
    const TRGBTable8 old = FRGBTable;
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t from = swapMap[static_cast<size_t>(i)];
        // Entries that name no palette index would read outside the table.
        if (from != i && isPaletteIndex(from))
            setColorEntry(static_cast<uint8_t>(i), old[static_cast<size_t>(from)]);
    }
    invalidateCaches();
}

bool TColorTable::includes(const TRGBTable8 *rgbTable, int32_t colorCount)
{
    if (!rgbTable)
        return false;
    const int32_t count = std::min(colorCount, 256);
    for (int32_t i = 0; i < count; ++i) {
        const TRGBTableEntry &wanted = (*rgbTable)[static_cast<size_t>(i)];
        const uint8_t found = getNearestColor(wanted.red, wanted.green, wanted.blue, -1);
        if (!(FRGBTable[found] == wanted))
            return false;
    }
    return true;
}
