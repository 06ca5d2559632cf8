/*
 * Fills a 256-entry colour table with a grey ramp followed by one luminosity ramp per hue, and
 * records the index range of each ramp. A single running index, k, carries through all stages, so
 * entries are packed without gaps and filling stops when the table is full. Colours are reduced to
 * the configured bit depths before they are compared or stored.
 */
#include "image/PaletteGenerator.h"

#include "image/ColorProcessing.h"

#include <algorithm>
#include <cmath>

namespace {

// The offsets 0, -1, +1, -2, +2, ... while the offset is at most limit; the negative offset of a
// size comes first, so the last one tried is -(limit + 1).
int32_t nextOffset(int32_t offset)
{
    return offset >= 0 ? -(offset + 1) : -offset;
}

int32_t truncToInt(double value)
{
    return static_cast<int32_t>(std::trunc(value));
}

} // namespace

// For callers that need only the table and the count; the ranges are discarded.
int32_t TPaletteGenerator::generate(TRGBTable8 &rgbTable) const
{
    TGradientRangesArray gradientRanges;
    int32_t numGradients = 0;
    return generate(rgbTable, gradientRanges, numGradients);
}

int32_t TPaletteGenerator::generate(TRGBTable8 &rgbTable, TGradientRangesArray &gradientRanges,
                                    int32_t &numGradients) const
{
    for (TRGBTableEntry &entry : rgbTable)
        entry = TRGBTableEntry{};
    gradientRanges.clear();

    // Grey ramp: black at 0, white at 1, darkening towards n - 1. The count is kept within the
    // table, whatever the bit depths ask for.
    const int32_t maxBits = std::clamp(std::max({FRedBits, FGreenBits, FBlueBits}), 0, 8);
    // The grey count includes entry 0, which stays as cleared above. With 0 or 1 the loop does not
    // run, so n - 1 is never a zero divisor.
    const int32_t n = std::clamp(std::min(FNumGraysWanted, int32_t{1} << maxBits), 0, 256);
    for (int32_t i = n - 1; i >= 1; --i) {
        // For n = 5, entries 1 to 4 start from 255, 191, 128 and 64 before the bit reduction.
        const auto v = static_cast<int32_t>(std::round(255.0 / (n - 1) * i));
        TRGBTableEntry &entry = rgbTable[static_cast<size_t>(n - i)];
        entry.red = static_cast<uint8_t>(TColorProcessing::rebit(v, FRedBits));
        entry.green = static_cast<uint8_t>(TColorProcessing::rebit(v, FGreenBits));
        entry.blue = static_cast<uint8_t>(TColorProcessing::rebit(v, FBlueBits));
    }
    int32_t k = n;
    gradientRanges.push_back({1, n - 1});

    std::vector<TRGBTableEntry> rampColors;
    for (int32_t h = 0; h < FHueSteps && k <= 255; ++h) {
        // Both ends of the hue range are reached: 0 to 300 in 4 steps gives 0, 100, 200 and 300. A
        // single step would divide by zero, so it takes the minimum.
        const int32_t hue = FHueSteps < 2 ? FMinHue
                                          : truncToInt(FMinHue + static_cast<double>((FMaxHue - FMinHue) * h) /
                                                                     (FHueSteps - 1));
        // Duplicates are looked for within one ramp only.
        rampColors.clear();
        const int32_t rangeStart = k;
        for (int32_t s = 0; s < FLuminositySteps && k <= 255; ++s) {
            const int32_t lum =
                FLuminositySteps < 2
                    ? FMinLuminosity
                    : truncToInt(FMinLuminosity +
                                 static_cast<double>((FMaxLuminosity - FMinLuminosity) * s) / (FLuminositySteps - 1));
            bool taken = false;
            // Every saturation offset is tried before the hue moves on, so the hue strays as
            // little as possible. A negative delta tries nothing.
            for (int32_t e = 0; e <= FHueDelta && !taken; e = nextOffset(e)) {
                int32_t tryHue = hue + e;
                if (tryHue < 0)
                    tryHue += 360;
                else if (tryHue > 360)
                    tryHue -= 360;
                for (int32_t f = 0; f <= FSaturationDelta && !taken; f = nextOffset(f)) {
                    const int32_t saturation = std::clamp(FSaturation + f, 0, 100);
                    int32_t r, g, b;
                    TColorProcessing::HSL2RGB(tryHue, saturation, lum, r, g, b);
                    TRGBTableEntry color;
                    color.red = static_cast<uint8_t>(TColorProcessing::rebit(r, FRedBits));
                    color.green = static_cast<uint8_t>(TColorProcessing::rebit(g, FGreenBits));
                    color.blue = static_cast<uint8_t>(TColorProcessing::rebit(b, FBlueBits));
                    // A dark colour can drop to black after the bit reduction; it is passed over
                    // in favour of the next offset.
                    if (color.red == 0 && color.green == 0 && color.blue == 0)
                        continue;
                    if (FPreventDuplicates && std::find(rampColors.begin(), rampColors.end(), color) != rampColors.end())
                        continue;
                    rampColors.push_back(color);
                    rgbTable[static_cast<size_t>(k)] = color;
                    // At most one colour is added per luminosity step, so checking k in the step
                    // loop is enough to stay inside the table. A step without a usable colour adds
                    // nothing and the ramp gets shorter.
                    ++k;
                    taken = true;
                }
            }
        }
        // A ramp that found no colour is still recorded, with its end one below its start.
        gradientRanges.push_back({rangeStart, k - 1});
    }
    numGradients = static_cast<int32_t>(gradientRanges.size());
    // The number of entries used, which is also the first free index; 256 means the table is full.
    return k;
}
