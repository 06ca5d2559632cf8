/*
 * Raises or lowers rows of alpha pixels in place, one byte per pixel. Each pixel that is not
 * skipped takes the same path: its index and the brush's are translated to alpha values by their
 * maps, the brush alpha is scaled by the opacity, and a shared lookup table joins or removes it.
 * The rows, and the mask where there is one, must hold at least Count bytes.
 */
#include "painting/RgbaProcessing.h"

namespace {

// The shared alpha tables keep entry (i, j) at j * 256 + i.
inline uint8_t alphaProduct(uint8_t a, uint8_t b)
{
    return alphaMultiplyTable[size_t(b) * 256 + a];
}

inline uint8_t alphaUnion(uint8_t a, uint8_t b)
{
    return alphaUnionTable[size_t(b) * 256 + a];
}

// 0 for a transparent base or a fully removing alpha, else 255 - union(255 - base, removed).
inline uint8_t alphaInverseUnion(uint8_t base, uint8_t removed)
{
    return alphaSubtractTable[size_t(removed) * 256 + base];
}

// The shortcut for 255 skips the table: joining any alpha with full alpha gives full alpha.
inline uint8_t unitedAlpha(uint8_t base, uint8_t added)
{
    return added == 255 ? 255 : alphaUnion(base, added);
}

} // namespace

void TRgbaProcessing::applyAlphaUnion(uint8_t *baseAlphaIndexes, const uint8_t *alphaIndexesToUnion,
                                      const uint8_t *mask, int32_t Count, uint8_t opacity,
                                      const TByteArray8 &baseAlphaMap, const TByteArray8 &alphaMapToUnion)
{
    for (int32_t i = 0; i < Count; ++i) {
        if (!mask[i])
            continue;
        const uint8_t a = baseAlphaMap[baseAlphaIndexes[i]];
        // Skipping leaves the stored index itself untouched, which matters when an index other
        // than 255 maps to 255.
        if (a == 255)
            continue;
        baseAlphaIndexes[i] = unitedAlpha(a, alphaProduct(alphaMapToUnion[alphaIndexesToUnion[i]], opacity));
    }
}

void TRgbaProcessing::applyAlphaUnion(uint8_t *baseAlphaIndexes, const uint8_t *alphaIndexesToUnion, int32_t Count,
                                      uint8_t opacity, const TByteArray8 &baseAlphaMap,
                                      const TByteArray8 &alphaMapToUnion)
{
    for (int32_t i = 0; i < Count; ++i) {
        const uint8_t a = baseAlphaMap[baseAlphaIndexes[i]];
        if (a == 255)
            continue;
        baseAlphaIndexes[i] = unitedAlpha(a, alphaProduct(alphaMapToUnion[alphaIndexesToUnion[i]], opacity));
    }
}

void TRgbaProcessing::applyInverseAlphaUnion(uint8_t *baseAlphaIndexes, const uint8_t *alphaIndexesToUnion,
                                             const uint8_t *mask, int32_t Count, uint8_t opacity,
                                             const TByteArray8 &baseAlphaMap, const TByteArray8 &alphaMapToUnion)
{
    for (int32_t i = 0; i < Count; ++i) {
        if (!mask[i])
            continue;
        const uint8_t c = baseAlphaMap[baseAlphaIndexes[i]];
        if (c == 0)
            continue;
        const uint8_t b = alphaProduct(alphaMapToUnion[alphaIndexesToUnion[i]], opacity);
        // A scaled alpha of 255 takes everything away, so the result is 0 without a table lookup.
        baseAlphaIndexes[i] = b == 255 ? 0 : alphaInverseUnion(c, b);
    }
}
