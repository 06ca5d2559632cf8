/*
 * Checks TTransFormationMap, a grid that gives each target pixel a position in the source, and the
 * two mappers that read it, nearest neighbour and bilinear. A fake provider hands them a map, or
 * none for a plain copy, together with a position and a limit. Source frames carry indices
 * computed from the pixel's position or picked singly, so the value found in the target tells
 * which source pixels it came from. Each test fills the map, calls transform for one frame of the
 * target planes and reads back indices, alpha and palette.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "AllocationFailure.h"
#include "image/TransformationMap.h"
#include "image/Frame.h"
#include "image/FrameFlattener.h"
#include "image/FramePlanes.h"

namespace {

// Marks a target pixel without source. NaN is unequal to everything, itself included, so it can be
// recognised only by a NaN test and not with ==.
constexpr float noSource = std::numeric_limits<float>::quiet_NaN();

// A provider whose answers the tests set directly through its public fields. It keeps the map by
// value, so the pointer it hands out is good as long as the object lives.
class FakeTransformation : public ITransformationProvider {
public:
    // Null instead of a map sends the mappers down their copying path, where position and limit
    // come into play.
    TTransFormationMap *getTransFormationMap() override { return withMap ? &map : nullptr; }
    TPoint getTargetPosition() override { return position; }
    TRectangle getTargetLimit() override { return limit; }
    TRectangle getEffectiveTargetArea() override { return TRectangle::fromValues(position, map.width(), map.height()); }
    bool update(const TRectangle &, bool) override { return false; }
    uint32_t getHash(bool) override { return 0; }

    // A map of width x height entries, all without source.
    void resetMap(int32_t width, int32_t height)
    {
        // The entries exist only after setSize. A failed ASSERT leaves this helper, not the test
        // that called it.
        ASSERT_TRUE(map.setSize(width, height));
        for (int32_t i = 0; i < width * height; ++i)
            map.map()[i] = TTransFormationMapEntry{noSource, 0};
    }
    void setEntry(int32_t x, int32_t y, float sx, float sy)
    {
        // Entries lie row by row. Nothing checks the position, so x and y must be inside the size
        // given to resetMap.
        map.map()[y * map.width() + x] = TTransFormationMapEntry{sx, sy};
    }

    TTransFormationMap map;
    bool withMap = true;
    TPoint position;
    // Left at its default, it does not cut anything: the pure move test copies a whole 5 x 5
    // source with it.
    TRectangle limit;
};

// A provider over one frame of width x height: colour index x + 10 * y, alpha index 100 + x + y.
std::shared_ptr<TStandardFrameProvider> sourceFrames(int32_t width, int32_t height, bool alpha,
                                                     const TRGBTable8 &palette, int32_t transparent = -1)
{
    auto planes = std::make_unique<TFramePlanes>(false);
    TPlaneTypeSet set{fctIndexedColor};
    if (alpha)
        set.include(fctAlpha);
    EXPECT_TRUE(planes->setDimensions(set, width, height, 1));
    TFrame *color = planes->getFrame(fctIndexedColor, 1);
    color->setPalette(&palette, fpsOverrideBackup);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Tens give the row and units the column, so index 43 can only come from (3, 4). This
            // holds for widths up to 10.
            color->setPixel(x, y, uint8_t(x + 10 * y));
            if (alpha)
                planes->getFrame(fctAlpha, 1)->setPixel(x, y, uint8_t(100 + x + y));
        }
    if (alpha) {
        TRGBTable8 alphaTable{};
        // One marked entry is enough to see later that the alpha plane's palette reached the
        // target too.
        alphaTable[3] = TRGBTableEntry{3, 3, 3, 0};
        planes->getFrame(fctAlpha, 1)->setPalette(&alphaTable, fpsOverrideBackup);
    }
    auto provider = std::make_shared<TStandardFrameProvider>();
    // release() ends the unique_ptr's ownership, so this function no longer deletes the planes.
    provider->setSourceFramePlanes(planes.release(), true);
    provider->setTransparentColorIndex(transparent);
    // Comes after both setters, so that it finds the planes and the transparent index in place.
    provider->refresh();
    return provider;
}

std::unique_ptr<TFramePlanes> targetPlanes(int32_t width, int32_t height, bool alpha)
{
    auto planes = std::make_unique<TFramePlanes>(false);
    TPlaneTypeSet set{fctIndexedColor};
    if (alpha)
        set.include(fctAlpha);
    // Two frames, so that a test can write to the second and show that the frame number is
    // respected. Frames count from 1.
    EXPECT_TRUE(planes->setDimensions(set, width, height, 2));
    return planes;
}

// A palette that can be recognised: each entry carries the given red, and its green equals its own
// index.
TRGBTable8 markedTable(uint8_t red)
{
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{red, uint8_t(i), 0, 0};
    return table;
}

} // namespace

// --- map ------------------------------------------------------------------------------------------

TEST(TransFormationMap, SizeAndRelease)
{
    TTransFormationMap map;
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.map(), nullptr);
    ASSERT_TRUE(map.setSize(3, 2));
    ASSERT_NE(map.map(), nullptr);
    // 5 is the last entry of a 3 x 2 map, at column 2 of row 1.
    map.map()[5] = TTransFormationMapEntry{1.5f, 2.5f};
    const TTransFormationMapEntry *entries = map.map();
    ASSERT_TRUE(map.setSize(3, 2)); // same size: the entries stay
    EXPECT_EQ(map.map(), entries);
    EXPECT_EQ(map.map()[5].x, 1.5f);

    map.reset();
    EXPECT_EQ(map.map(), nullptr);
    EXPECT_EQ(map.width(), 0);
    EXPECT_EQ(map.height(), 0);

    // A zero or negative size is not a failure: setSize returns true and the map is empty, with a
    // null pointer for its entries.
    ASSERT_TRUE(map.setSize(0, 5));
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.map(), nullptr);
    ASSERT_TRUE(map.setSize(-4, 2));
    EXPECT_TRUE(map.isEmpty());
}

// A size whose entries cannot be had, refused by memory or beyond any address space, leaves the
// map with its size and its entries.
TEST(TransFormationMap, ASizeWithoutTheMemoryKeepsTheMap)
{
    TTransFormationMap map;
    ASSERT_TRUE(map.setSize(3, 2));
    map.map()[5] = TTransFormationMapEntry{1.5f, 2.5f};
    const TTransFormationMapEntry *entries = map.map();
    TAllocationFailure failure;
    // The first round makes the allocation fail for a harmless size. The second needs no help:
    // 2147483647 squared is about 4.6e18 entries, and at two floats each their byte count does not
    // even fit into 64 bits.
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "too large");
        failure.arm(refused ? 0 : -1);
        EXPECT_FALSE(refused ? map.setSize(400, 300)
                             : map.setSize(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()));
        // Done before the expectations, since these may allocate memory themselves.
        failure.disarm();
        EXPECT_EQ(map.width(), 3);
        EXPECT_EQ(map.height(), 2);
        // The same pointer as before: the old entries may be given up only once the new ones have
        // been obtained.
        EXPECT_EQ(map.map(), entries);
        EXPECT_EQ(map.map()[5].y, 2.5f);
    }
    // A failed attempt must not spoil the map for later ones; the size refused above works now.
    ASSERT_TRUE(map.setSize(400, 300));
    EXPECT_EQ(map.width(), 400);
    EXPECT_NE(map.map(), nullptr);
}

// --- nearest neighbour ----------------------------------------------------------------------------

TEST(NearestNeighbourMapper, RoundsAndClampsSourcePositions)
{
    auto source = sourceFrames(5, 6, true, markedTable(50), 7);
    auto target = targetPlanes(4, 2, true);
    FakeTransformation transformation;
    transformation.resetMap(4, 2);
    struct Case {
        int32_t x, y;
        float sx, sy;
        int expectedColor; // -1: no source
    };
    // Positions are rounded first and clamped to the 5 x 6 source afterwards: 2.5 and 3.5 become
    // column 3 and row 4, index 43, and -0.6 becomes -1 and then 0. Infinity and 1e30 fit no
    // integer, so they must be limited while still floating point; they end at the last column and
    // row. NaN alone means no source.
    const Case cases[] = {
        {0, 0, 2.5f, 3.5f, 3 + 40},  // halves away from zero
        {1, 0, -0.6f, 0.0f, 0},      // clamped to the left edge
        {2, 0, 1.49f, 0.51f, 1 + 10},
        {3, 0, 100.0f, -100.0f, 4},  // right edge, top row
        {0, 1, 4.5f, 5.5f, 4 + 50},  // rounded past the last column and row, then clamped
        {1, 1, noSource, 1.0f, -1},
        {2, 1, std::numeric_limits<float>::infinity(), 1e30f, 4 + 50},
    };
    for (const Case &c : cases)
        transformation.setEntry(c.x, c.y, c.sx, c.sy);

    TNearestNeighbourTransformationMapper().transform(transformation, *source, *target, 2);
    const TFrame &color = *target->getFrame(fctIndexedColor, 2);
    const TFrame &alpha = *target->getFrame(fctAlpha, 2);
    for (const Case &c : cases) {
        if (c.expectedColor < 0) {
            // Pixels without source get the provider's transparent index, 7 here, and alpha index
            // 0.
            EXPECT_EQ(color.getPixel(c.x, c.y), 7) << c.x << "," << c.y;
            EXPECT_EQ(alpha.getPixel(c.x, c.y), 0) << c.x << "," << c.y;
        } else {
            EXPECT_EQ(color.getPixel(c.x, c.y), c.expectedColor) << c.x << "," << c.y;
            // The alpha index of that source pixel: 100 + x + y.
            const int sx = c.expectedColor % 10;
            // Takes the index apart again: 43 gives column 3 and row 4, so the alpha index must be
            // 107.
            const int sy = c.expectedColor / 10;
            EXPECT_EQ(alpha.getPixel(c.x, c.y), 100 + sx + sy) << c.x << "," << c.y;
        }
    }
    EXPECT_EQ(color.getPixel(3, 1), 7); // unset entry
    // The target frame takes over the source palette, marked with red 50, because the copied
    // indices have a meaning only there.
    EXPECT_EQ(color.getRgbTableEntry(9).red, 50);
    EXPECT_EQ(alpha.getRgbTableEntry(3).red, 3);
}

TEST(NearestNeighbourMapper, WithoutTransparentIndexTheBackgroundIs255AndAlphaIsLeftOut)
{
    auto source = sourceFrames(2, 2, true, markedTable(1));
    // The source has an alpha plane and the target has none, so the mapper must not try to write
    // one.
    auto target = targetPlanes(2, 1, false);
    FakeTransformation transformation;
    transformation.resetMap(2, 1);
    transformation.setEntry(0, 0, 1, 1);
    TNearestNeighbourTransformationMapper().transform(transformation, *source, *target, 1);
    EXPECT_EQ(target->getFrame(fctIndexedColor, 1)->getPixel(0, 0), 11);
    // The entry was left without source and the provider has no transparent index (-1), so 255 is
    // used as background.
    EXPECT_EQ(target->getFrame(fctIndexedColor, 1)->getPixel(1, 0), 255);
}

TEST(NearestNeighbourMapper, PureMoveCopiesThePartInsideTheLimit)
{
    auto source = sourceFrames(5, 5, false, markedTable(60));
    FakeTransformation transformation;
    transformation.withMap = false;

    auto whole = targetPlanes(5, 5, false);
    TNearestNeighbourTransformationMapper().transform(transformation, *source, *whole, 1);
    EXPECT_EQ(whole->getFrame(fctIndexedColor, 1)->getPixel(4, 4), 44);

    // Placed at (-1, -2) and limited to 2 x 2 pixels: the source part from (1, 2) is visible.
    transformation.position = TPoint(-1, -2);
    // The limit is in target coordinates. With the source placed at (-1, -2), target (0, 0) shows
    // source (1, 2), index 21, and target (1, 1) shows source (2, 3), index 32.
    transformation.limit = TRectangle::fromValues(0, 0, 2, 2);
    auto limited = targetPlanes(3, 3, false);
    TNearestNeighbourTransformationMapper().transform(transformation, *source, *limited, 1);
    const TFrame &frame = *limited->getFrame(fctIndexedColor, 1);
    EXPECT_EQ(frame.getPixel(0, 0), 21);
    EXPECT_EQ(frame.getPixel(1, 1), 32);
    EXPECT_EQ(frame.getPixel(2, 0), 255); // background outside the copied block
    EXPECT_EQ(frame.getRgbTableEntry(0).red, 60);
}

// --- bilinear -------------------------------------------------------------------------------------

class BilinearMapperTest : public ::testing::Test {
protected:
    // Source 2 x 1: index 1 black, index 2 (100, 200, 50); alpha indices 10 and 210.
    void SetUp() override
    {
        sourcePalette[0] = TRGBTableEntry{255, 255, 255, 0};
        sourcePalette[1] = TRGBTableEntry{0, 0, 0, 0};
        sourcePalette[2] = TRGBTableEntry{100, 200, 50, 0};
        // Magenta fills the entries that matter to no test and is far from the colours expected
        // here, so they are not picked as nearest. The fill must come first, as it overwrites the
        // whole table.
        targetPalette.fill(TRGBTableEntry{255, 0, 255, 0});
        targetPalette[0] = TRGBTableEntry{50, 100, 25, 0};
        // Black and (100, 200, 50) sit at 4 and 6 here but at 1 and 2 in the source, so an index
        // copied without matching its colour would be noticed.
        targetPalette[4] = TRGBTableEntry{0, 0, 0, 0};
        targetPalette[6] = TRGBTableEntry{100, 200, 50, 0};
        // Next to the exact midpoint at index 0 with a red only 2 lower, this is the second choice
        // when index 0 may not be used.
        targetPalette[9] = TRGBTableEntry{48, 100, 25, 0};
    }

    // Two pixels side by side with alpha 10 and 210, far enough apart that the alpha found in the
    // target shows the weights used.
    std::shared_ptr<TStandardFrameProvider> makeSource(uint8_t left, uint8_t right, int32_t transparent)
    {
        auto planes = std::make_unique<TFramePlanes>(false);
        EXPECT_TRUE(planes->setDimensions(TPlaneTypeSet{fctIndexedColor, fctAlpha}, 2, 1, 1));
        TFrame *color = planes->getFrame(fctIndexedColor, 1);
        color->setPalette(&sourcePalette, fpsOverrideBackup);
        color->setPixel(0, 0, left);
        color->setPixel(1, 0, right);
        planes->getFrame(fctAlpha, 1)->setPixel(0, 0, 10);
        planes->getFrame(fctAlpha, 1)->setPixel(1, 0, 210);
        auto provider = std::make_shared<TStandardFrameProvider>();
        provider->setSourceFramePlanes(planes.release(), true);
        provider->setTransparentColorIndex(transparent);
        provider->refresh();
        return provider;
    }

    std::unique_ptr<TFramePlanes> makeTarget()
    {
        auto planes = targetPlanes(4, 1, true);
        // Only frame 1 gets the palette, so the tests transform into that frame.
        planes->getFrame(fctIndexedColor, 1)->setPalette(&targetPalette, fpsOverrideBackup);
        return planes;
    }

    TRGBTable8 sourcePalette{};
    TRGBTable8 targetPalette{};
};

TEST_F(BilinearMapperTest, InterpolatesInTheSourcePaletteAndMatchesIntoTheTarget)
{
    auto source = makeSource(1, 2, -1);
    auto target = makeTarget();
    FakeTransformation transformation;
    transformation.resetMap(4, 1);
    transformation.setEntry(0, 0, 0.5f, 0.0f);  // halfway: (50, 100, 25), alpha 110
    transformation.setEntry(1, 0, 1.0f, 0.0f);  // exactly on pixel 1
    transformation.setEntry(2, 0, 1.4f, 0.3f);  // last column and row: that pixel alone
    transformation.setEntry(3, 0, -2.0f, 0.0f); // clamped to the first column

    // Colours are blended first and then matched: the mean of black and (100, 200, 50) is (50,
    // 100, 25), which the target has at index 0. Alpha is blended as a number, 10 + 0.5 * 200 =
    // 110.
    TBilinearTransformationMapper().transform(transformation, *source, *target, 1);
    const TFrame &color = *target->getFrame(fctIndexedColor, 1);
    const TFrame &alpha = *target->getFrame(fctAlpha, 1);
    EXPECT_EQ(color.getPixel(0, 0), 0);
    EXPECT_EQ(alpha.getPixel(0, 0), 110);
    EXPECT_EQ(color.getPixel(1, 0), 6);
    EXPECT_EQ(alpha.getPixel(1, 0), 210);
    // There is no column right of 1 and no row below 0, so the fractions 0.4 and 0.3 have nothing
    // to blend with.
    EXPECT_EQ(color.getPixel(2, 0), 6);
    EXPECT_EQ(alpha.getPixel(2, 0), 210);
    EXPECT_EQ(color.getPixel(3, 0), 4);
    EXPECT_EQ(alpha.getPixel(3, 0), 10);
    // The target keeps its own palette.
    EXPECT_EQ(color.getRgbTableEntry(9).red, 48);
}

TEST_F(BilinearMapperTest, TransparentSamplesBorrowTheirNeighboursAndTheIndexIsSkipped)
{
    // Index 0 is transparent (white in the source palette); a quarter of the way from the
    // transparent pixel to index 2 the colour is index 2's, not a blend with white.
    auto source = makeSource(0, 2, 0);
    auto target = makeTarget();
    FakeTransformation transformation;
    transformation.resetMap(4, 1);
    transformation.setEntry(0, 0, 0.25f, 0.0f);
    transformation.setEntry(1, 0, 0.0f, 0.0f);
    // No source gives the transparent index, which is 0 in this test, together with alpha 0.
    transformation.setEntry(2, 0, noSource, 0.0f);

    TBilinearTransformationMapper().transform(transformation, *source, *target, 1);
    const TFrame &color = *target->getFrame(fctIndexedColor, 1);
    const TFrame &alpha = *target->getFrame(fctAlpha, 1);
    EXPECT_EQ(color.getPixel(0, 0), 6);
    // Alpha blends the samples as read: 0.75 * 10 + 0.25 * 210.
    EXPECT_EQ(alpha.getPixel(0, 0), 60);
    // On the transparent pixel itself: its right neighbour stands in.
    EXPECT_EQ(color.getPixel(1, 0), 6);
    EXPECT_EQ(color.getPixel(2, 0), 0);
    EXPECT_EQ(alpha.getPixel(2, 0), 0);

    // Halfway between black and index 2 lies target index 0 exactly; being the transparent
    // index it is skipped for the next nearest.
    auto opaqueSource = makeSource(1, 2, 0);
    transformation.setEntry(0, 0, 0.5f, 0.0f);
    // Writes into the same target again, so the reference taken above now shows the new result.
    TBilinearTransformationMapper().transform(transformation, *opaqueSource, *target, 1);
    EXPECT_EQ(color.getPixel(0, 0), 9);
}

TEST_F(BilinearMapperTest, AllSamplesTransparentGiveTheTransparentIndex)
{
    auto source = makeSource(3, 3, 3);
    auto target = makeTarget();
    FakeTransformation transformation;
    // The map covers only the first of the four target pixels, and only that one is checked.
    transformation.resetMap(1, 1);
    transformation.setEntry(0, 0, 0.5f, 0.0f);
    TBilinearTransformationMapper().transform(transformation, *source, *target, 1);
    EXPECT_EQ(target->getFrame(fctIndexedColor, 1)->getPixel(0, 0), 3);
    // With no opaque sample to borrow from, the alpha is 0 too and not the blend of 10 and 210,
    // which would be 110.
    EXPECT_EQ(target->getFrame(fctAlpha, 1)->getPixel(0, 0), 0);
}

TEST_F(BilinearMapperTest, WithoutMapTheWholeSourceIsCopiedWithItsPalette)
{
    auto source = makeSource(1, 2, -1);
    auto target = makeTarget();
    FakeTransformation transformation;
    transformation.withMap = false;
    TBilinearTransformationMapper().transform(transformation, *source, *target, 1);
    const TFrame &color = *target->getFrame(fctIndexedColor, 1);
    EXPECT_EQ(color.getPixel(0, 0), 1);
    EXPECT_EQ(color.getPixel(1, 0), 2);
    // The source is two pixels wide and the target four; what the copy does not cover becomes 255.
    EXPECT_EQ(color.getPixel(2, 0), 255);
    // Unlike the mapped case, where the target keeps its palette, the copy carries indices over
    // unchanged and must bring their palette along.
    EXPECT_EQ(color.getRgbTableEntry(2), sourcePalette[2]);
    EXPECT_EQ(target->getFrame(fctAlpha, 1)->getPixel(1, 0), 210);
}
