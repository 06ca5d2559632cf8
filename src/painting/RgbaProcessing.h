#pragma once

#include <cstdint>

#include "core/GlobalDefinitions.h"
#include "core/Set.h"

using TPaintModeSet = TSet<TPaintMode, paintModeCount>;

// Paint modes whose strokes leave the alpha plane alone: they change colours, the selection or
// nothing that the brush's alpha should add to.
inline const TPaintModeSet noAlphaUnionPaintModes{PMRub, PMShade, PMMultiShade, PMSelection};

// Raising and lowering an alpha plane by a brush's alpha and the opacity. The rows hold alpha
// indices; the maps translate them into alpha values (the grey tables of the alpha planes). The
// result is written back as an alpha value.
class TRgbaProcessing {
public:
    TRgbaProcessing() = delete;

    // For each pixel whose mask byte is not 0: the union of its alpha with the brush alpha scaled
    // by the opacity. A fully opaque pixel stays.
    static void applyAlphaUnion(uint8_t *baseAlphaIndexes, const uint8_t *alphaIndexesToUnion, const uint8_t *mask,
                                int32_t Count, uint8_t opacity, const TByteArray8 &baseAlphaMap,
                                const TByteArray8 &alphaMapToUnion);
    // The same for every pixel.
    static void applyAlphaUnion(uint8_t *baseAlphaIndexes, const uint8_t *alphaIndexesToUnion, int32_t Count,
                                uint8_t opacity, const TByteArray8 &baseAlphaMap, const TByteArray8 &alphaMapToUnion);
    // Removes the scaled brush alpha from each masked pixel's alpha. A fully transparent pixel
    // stays.
    static void applyInverseAlphaUnion(uint8_t *baseAlphaIndexes, const uint8_t *alphaIndexesToUnion,
                                       const uint8_t *mask, int32_t Count, uint8_t opacity,
                                       const TByteArray8 &baseAlphaMap, const TByteArray8 &alphaMapToUnion);
};
