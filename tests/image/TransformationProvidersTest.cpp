/*
 * Checks how a four-point transformation provider turns a quad into a map of source coordinates,
 * one entry per target pixel. Each test sets up a quad, gives it to a provider and, except in the
 * hash test, calls update before reading the map, position or area. The provider follows later
 * changes to the quad, so the tests move corners between updates and watch whether the map is
 * rebuilt or kept. Corners are inclusive pixel positions: a width of 12 puts the right corner 11
 * past the left one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/Crc32.h"
#include "image/FourPointTransformation.h"
#include "image/TransformationProviders.h"

namespace {

using T = TFourPointTransformation;

// A 6 x 4 source stretched to 12 x 4 at (20, 10): transformed, not initial.
void stretched(T &quad)
{
    quad.initialize(TFloatPoint{20, 10}, TPoint(6, 4), TPoint(12, 4));
}

const TTransFormationMapEntry &entryAt(TTransFormationMap &map, int32_t x, int32_t y)
{
    // Entries lie row by row, so the row is multiplied by the map's current width, which a limit
    // can make smaller than the quad's. There is no range check: x and y must lie inside the map.
    return map.map()[y * map.width() + x];
}

TEST(TransformationProvidersTest, UpdateRecomputesOnlyWhenTheQuadChangesOnThePixelGrid)
{
    T quad;
    stretched(quad);
    TFreeFourPointTransformationProvider provider(quad, ttLinear);
    const TRectangle noLimit;

    EXPECT_TRUE(provider.update(noLimit, false)) << "the empty previous state differs";
    TTransFormationMap *map = provider.getTransFormationMap();
    ASSERT_EQ(map->width(), 12);
    ASSERT_EQ(map->height(), 4);
    EXPECT_FALSE(provider.update(noLimit, false)) << "nothing changed";

    // The corner goes from x = 31 to 31.3, which still floors to 31.
    quad.moveCornerPointFreely(T::hetTopRight, quad.getPosition(T::hetTopRight).add(0.3, 0));
    EXPECT_FALSE(provider.update(noLimit, false)) << "a move within the same pixel";

    // Whole-pixel shift: the map stays, only the position moves.
    const uint32_t shapeHash = provider.getHash(true);
    // Both hashes are taken before the shift: the relative one must survive it, the absolute one
    // must not.
    const uint32_t placeHash = provider.getHash(false);
    map->map()[0] = TTransFormationMapEntry{5, 3}; // marks the map: a recomputation would overwrite it
    quad.moveCorners(TFloatPoint{3, 0});
    EXPECT_FALSE(provider.update(noLimit, false));
    EXPECT_EQ(provider.getTargetPosition(), TPoint(23, 10));
    EXPECT_EQ(provider.getTransFormationMap()->map()[0].x, 5);
    EXPECT_EQ(provider.getHash(true), shapeHash);
    EXPECT_NE(provider.getHash(false), placeHash);
    EXPECT_EQ(provider.getEffectiveTargetArea(), TRectangle::fromValues(23, 10, 12, 4));

    EXPECT_TRUE(provider.update(noLimit, true)) << "force always recomputes";
    EXPECT_EQ(provider.getTransFormationMap()->map()[0].x, 0);

    // The corner moves from (34, 13) to (36, 14), so the area spans x 23 to 36 and y 10 to 14,
    // giving 14 x 5.
    quad.moveCornerPointFreely(T::hetBottomRight, quad.getPosition(T::hetBottomRight).add(2, 1));
    EXPECT_TRUE(provider.update(noLimit, false)) << "a change of shape";
    EXPECT_EQ(provider.getTransFormationMap()->width(), 14);
    EXPECT_EQ(provider.getTransFormationMap()->height(), 5);
}

TEST(TransformationProvidersTest, InitialQuadGivesAnEmptyMap)
{
    T quad;
    // Equal source and target sizes leave the quad untransformed. The forced update still returns
    // true, yet there is no map to build, and the area comes from the quad alone.
    quad.initialize(TFloatPoint{4, 5}, TPoint(6, 4), TPoint(6, 4));
    TFreeFourPointTransformationProvider provider(quad, ttPerspective);
    EXPECT_EQ(provider.tranformationType(), ttPerspective);
    EXPECT_TRUE(provider.update(TRectangle(), true));
    EXPECT_TRUE(provider.getTransFormationMap()->isEmpty());
    EXPECT_EQ(provider.getEffectiveTargetArea(), TRectangle::fromValues(4, 5, 6, 4));
    EXPECT_EQ(provider.getTargetPosition(), TPoint(4, 5));
}

TEST(TransformationProvidersTest, LinearAndPerspectiveAgreeOnAnEnlargedUprightQuad)
{
    T quad;
    quad.initialize(TFloatPoint{-3, 2}, TPoint(5, 4), TPoint(13, 10));
    TFreeFourPointTransformationProvider linear(quad, ttLinear);
    TFreeFourPointTransformationProvider perspective(quad, ttPerspective);
    linear.update(TRectangle(), true);
    perspective.update(TRectangle(), true);
    TTransFormationMap &a = *linear.getTransFormationMap();
    TTransFormationMap &b = *perspective.getTransFormationMap();
    ASSERT_EQ(a.width(), 13);
    ASSERT_EQ(b.width(), 13);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 13; ++x) {
            EXPECT_NEAR(entryAt(a, x, y).x, entryAt(b, x, y).x, 1e-4) << x << "," << y;
            EXPECT_NEAR(entryAt(a, x, y).y, entryAt(b, x, y).y, 1e-4) << x << "," << y;
        }
}

TEST(TransformationProvidersTest, LimitCutsTheMapAndTheEffectiveArea)
{
    // The quad reaches 5 pixels past the project's left side.
    T quad;
    // Columns -5 to 6 are covered, so clipping at 0 leaves 7 of the 12.
    quad.initialize(TFloatPoint{-5, 3}, TPoint(6, 4), TPoint(12, 4));
    const TRectangle project = TRectangle::fromValues(0, 0, 40, 30);
    TRectangle limit = quad.getTargetArea();
    limit.clip(project);
    ASSERT_EQ(limit, TRectangle::fromValues(0, 3, 7, 4));

    TFreeFourPointTransformationProvider provider(quad, ttLinear);
    EXPECT_TRUE(provider.update(limit, true));
    TTransFormationMap &map = *provider.getTransFormationMap();
    EXPECT_EQ(map.width(), 7);
    EXPECT_EQ(map.height(), 4);
    EXPECT_EQ(provider.getTargetLimit(), limit);
    // The first entry belongs to the clipped area's top-left, relative column 5 of the quad.
    EXPECT_NEAR(entryAt(map, 0, 0).x, 5.0 * 5 / 11, 1e-4);
    // Column 6 of the clipped map is column 11 of the quad, its last, and so reaches the last
    // source column: 11 * 5 / 11 = 5.
    EXPECT_NEAR(entryAt(map, 6, 3).x, 5, 1e-4);
    EXPECT_EQ(provider.getEffectiveTargetArea(), TRectangle::fromValues(0, 3, 7, 4));

    // Dropping the limit while the quad only moved still needs the whole quad's map.
    quad.moveCorners(TFloatPoint{1, 0});
    // True without force: the stored map has just 7 columns, so the changed limit alone makes it
    // unusable.
    EXPECT_TRUE(provider.update(TRectangle(), false));
    EXPECT_EQ(provider.getTransFormationMap()->width(), 12);
    EXPECT_EQ(provider.getEffectiveTargetArea(), TRectangle::fromValues(-4, 3, 12, 4));
}

TEST(TransformationProvidersTest, HashCoversTheFlooredCornersInOrder)
{
    T quad;
    // The fractions show that corners are floored, not truncated: -1.5 becomes -2, while the
    // top-right corner at -1.5 + 2 = 0.5 becomes 0.
    quad.initialize(TFloatPoint{-1.5, 2.25}, TPoint(3, 3), TPoint(3, 3));
    quad.moveCornerPointFreely(T::hetBottomRight, TFloatPoint{4.75, 6.5});
    TFreeFourPointTransformationProvider provider(quad, ttLinear);
    // Floored corners: top-left (-2, 2), top-right (0, 2), bottom-right (4, 6), bottom-left (-2, 4);
    // as 32-bit little-endian x, y pairs.
    const uint8_t placed[32] = {0xFE, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
                                4,    0,    0,    0,    6, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0};
    // Relative to the floored top-left of the area (-2, 2).
    const uint8_t shape[32] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                               6, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(provider.getHash(false), crc32FromMemory(placed, 32));
    // Subtracting (-2, 2) from each corner makes this hash independent of position; bottom-right
    // (4, 6), for example, becomes (6, 4).
    EXPECT_EQ(provider.getHash(true), crc32FromMemory(shape, 32));
}

} // namespace
