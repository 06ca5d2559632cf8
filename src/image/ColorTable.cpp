#include "image/ColorTable.h"

#include "core/MathUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

uint8_t TColorTable::searchRGB(uint8_t r, uint8_t g, uint8_t b, uint8_t startIndex, uint8_t endIndex,
                               int32_t colorToSkip) const
{
    uint8_t answer = startIndex;
    double bestDistance = 100000.0;
    for (int32_t i = startIndex; i <= endIndex; ++i) {
        if (i == colorToSkip)
            continue;
        const TRGBTableEntry &e = FRGBTable[static_cast<size_t>(i)];
        const double distance = TColorProcessing::getPerceivedDistance(r, g, b, e.red, e.green, e.blue);
        if (distance < bestDistance) {
            bestDistance = distance;
            answer = static_cast<uint8_t>(i);
        }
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
