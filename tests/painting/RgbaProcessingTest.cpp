#include "painting/RgbaProcessing.h"

#include <gtest/gtest.h>

namespace {

TByteArray8 identityMap()
{
    TByteArray8 map{};
    for (int i = 0; i < 256; ++i)
        map[size_t(i)] = uint8_t(i);
    return map;
}

struct UnionCase {
    uint8_t base, brush, opacity, expected;
};

// Expected values from round(a + b - a * b / 255) with b = round(brush * opacity / 255).
TEST(RgbaProcessing, AlphaUnionRaisesAlphaByBrushAndOpacity)
{
    const UnionCase cases[] = {
        {128, 255, 255, 255}, // a full brush at full opacity
        {128, 255, 128, 192}, // round(128 + 128 - 128 * 128 / 255) = round(191.75)
        {100, 200, 255, 222}, // round(300 - 78.43)
        {0, 255, 255, 255},
        {0, 0, 255, 0},
        {60, 0, 255, 60},     // nothing added
        {60, 255, 0, 60},     // opacity 0 adds nothing
        {255, 0, 255, 255},   // a fully opaque base never changes
    };
    const TByteArray8 map = identityMap();
    for (const UnionCase &c : cases) {
        uint8_t base[1] = {c.base};
        const uint8_t brush[1] = {c.brush};
        const uint8_t mask[1] = {1};
        TRgbaProcessing::applyAlphaUnion(base, brush, mask, 1, c.opacity, map, map);
        EXPECT_EQ(base[0], c.expected) << int(c.base) << " + " << int(c.brush) << " @ " << int(c.opacity);
        // The form without a mask agrees.
        uint8_t unmasked[1] = {c.base};
        TRgbaProcessing::applyAlphaUnion(unmasked, brush, 1, c.opacity, map, map);
        EXPECT_EQ(unmasked[0], c.expected);
    }
}

// Expected values from 255 - round((255 - c) + b - (255 - c) * b / 255).
TEST(RgbaProcessing, InverseAlphaUnionLowersAlpha)
{
    const UnionCase cases[] = {
        {200, 255, 255, 0},   // a full brush removes everything
        {200, 255, 128, 100}, // 255 - round(55 + 128 - 55 * 128 / 255) = 255 - 155
        {255, 128, 255, 127}, // 255 - round(0 + 128 - 0)
        {0, 255, 128, 0},     // a transparent base never changes
        {90, 0, 255, 90},     // nothing removed
    };
    const TByteArray8 map = identityMap();
    for (const UnionCase &c : cases) {
        uint8_t base[1] = {c.base};
        const uint8_t brush[1] = {c.brush};
        const uint8_t mask[1] = {1};
        TRgbaProcessing::applyInverseAlphaUnion(base, brush, mask, 1, c.opacity, map, map);
        EXPECT_EQ(base[0], c.expected) << int(c.base) << " - " << int(c.brush) << " @ " << int(c.opacity);
    }
}

// The rows hold indices that the maps translate; the result is stored as an alpha value.
TEST(RgbaProcessing, MapsTranslateIndicesAndMaskSelectsPixels)
{
    TByteArray8 baseMap{};
    baseMap[5] = 128;
    baseMap[6] = 255;
    baseMap[7] = 200;
    TByteArray8 brushMap{};
    brushMap[9] = 255;

    uint8_t base[4] = {5, 5, 6, 7};
    const uint8_t brush[4] = {9, 9, 9, 9};
    const uint8_t mask[4] = {1, 0, 1, 1};
    TRgbaProcessing::applyAlphaUnion(base, brush, mask, 4, 128, baseMap, brushMap);
    EXPECT_EQ(base[0], 192); // value 128 united with 128
    EXPECT_EQ(base[1], 5);   // not masked: the index stays
    EXPECT_EQ(base[2], 6);   // opaque through the map: untouched
    EXPECT_EQ(base[3], 228); // round(200 + 128 - 200 * 128 / 255) = round(227.61)

    uint8_t inverse[3] = {7, 7, 5};
    const uint8_t inverseMask[3] = {1, 0, 1};
    TRgbaProcessing::applyInverseAlphaUnion(inverse, brush, inverseMask, 3, 128, baseMap, brushMap);
    EXPECT_EQ(inverse[0], 100);
    EXPECT_EQ(inverse[1], 7);
    EXPECT_EQ(inverse[2], 64); // 255 - round(127 + 128 - 127 * 128 / 255) = 255 - round(191.25)
}

} // namespace
