#pragma once

#include "core/GlobalDefinitions.h"

#include <cstdint>
#include <vector>

// Fills a 256-entry palette with a ramp of greys followed by one colour ramp per hue, each ramp
// running through a series of luminosities, every colour reduced to the channel bit depths and,
// on request, without repeated colours within a ramp. Also answers the index range of every ramp
// (the grey ramp first), from which gradients can be made.

struct TGradientRange {
    int32_t start = 0;
    int32_t end = 0; // below start for a ramp that added nothing
    constexpr bool operator==(const TGradientRange &other) const = default;
};
using TGradientRangesArray = std::vector<TGradientRange>;

class TPaletteGenerator {
public:
    TPaletteGenerator() = default;

    // Fills all 256 entries; answers the number of entries the ramps filled.
    int32_t generate(TRGBTable8 &rgbTable, TGradientRangesArray &gradientRanges, int32_t &numGradients) const;
    int32_t generate(TRGBTable8 &rgbTable) const;

    int32_t FRedBits = 8;
    int32_t FGreenBits = 8;
    int32_t FBlueBits = 8;
    int32_t FNumGraysWanted = 16; // black included
    int32_t FMinLuminosity = 10;  // per cent; may be the larger of the two
    int32_t FMaxLuminosity = 90;
    int32_t FLuminositySteps = 8; // colours per hue ramp
    int32_t FMinHue = 0;          // degrees
    int32_t FMaxHue = 350;
    int32_t FHueSteps = 20;       // number of hue ramps
    int32_t FSaturation = 100;    // per cent
    bool FPreventDuplicates = true;
    int32_t FSaturationDelta = 30; // how far the saturation may move to avoid a refused colour
    int32_t FHueDelta = 3;         // how far the hue may move, in degrees
};
