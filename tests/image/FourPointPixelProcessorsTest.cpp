/*
 * Runs quads through the linear and the perspective processor and reads back the map they fill, in
 * which a target pixel holds a source position, or NaN as x where it has none. A test shapes the
 * quad first, sizes the map to the target area and then calls transform, which writes into that
 * map. The parameterised tests run once per processor; the last two concern the perspective
 * mapping alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "image/FourPointPixelProcessors.h"
#include "image/FourPointTransformation.h"
#include "image/TransformationMap.h"

namespace {

using T = TFourPointTransformation;

// NaN compares unequal even to itself, so a plain == could not find this marker. Looking at x
// decides it; y is not examined.
bool isNoSource(const TTransFormationMapEntry &entry)
{
    return std::isnan(entry.x);
}

// Entries lie row after row: in a map 5 wide, (2, 3) is element 3 * 5 + 2 = 17. There is no bounds
// check, so callers must stay inside the map's size.
const TTransFormationMapEntry &entryAt(const TTransFormationMap &map, int32_t x, int32_t y)
{
    return map.map()[y * map.width() + x];
}

// The map of the whole bounding area of the quad.
void transformWhole(TFourPointTransformationProcessor &processor, const T &quad, TTransFormationMap &map)
{
    // Just the size of this area goes into the target rectangle, which counts from the quad's own
    // top-left. A quad placed at (10.5, 20.5) is therefore still addressed from (0, 0).
    const TRectangle area = quad.getTargetArea();
    // A failed ASSERT leaves this helper but not the calling test. It also requires a void
    // function, so the map comes back through a reference.
    ASSERT_TRUE(map.setSize(area.width, area.height));
    processor.transform(quad, map, TRectangle::fromValues(area.width, area.height));
}

// The flag must keep the meaning it has in the suite's name generator below: true is perspective,
// false is linear. Otherwise a failure would be reported under the wrong processor.
std::unique_ptr<TFourPointTransformationProcessor> makeProcessor(bool perspective)
{
    if (perspective)
        return std::make_unique<TFourPointTransformationPerspectiveProcessor>();
    return std::make_unique<TFourPointTransformationLinearProcessor>();
}

class FourPointPixelProcessorsTest : public testing::TestWithParam<bool> {};

TEST_P(FourPointPixelProcessorsTest, SameSizeQuadMapsEveryPixelOntoItself)
{
    auto processor = makeProcessor(GetParam());
    T quad;
    // The half-pixel start must not leak into the map: entry (0, 0) has to read 0, not 0.5.
    // Corners lie size minus one apart, here 10.5 to 14.5, and the area counts both end pixels,
    // giving a width of 5.
    quad.initialize(TFloatPoint{10.5, 20.5}, TPoint(5, 4), TPoint(5, 4));
    TTransFormationMap map;
    transformWhole(*processor, quad, map);
    ASSERT_EQ(map.width(), 5);
    ASSERT_EQ(map.height(), 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            EXPECT_NEAR(entryAt(map, x, y).x, x, 1e-4) << x << "," << y;
            EXPECT_NEAR(entryAt(map, x, y).y, y, 1e-4) << x << "," << y;
        }
}

TEST_P(FourPointPixelProcessorsTest, DoubleWidthQuadSpansTheSourceColumns)
{
    auto processor = makeProcessor(GetParam());
    T quad;
    // Four source columns are stretched over eight target columns, so the ends must hit columns 0
    // and 3. Between them the test asks for order alone, and equal neighbours are allowed.
    quad.initialize(TFloatPoint{0, 0}, TPoint(4, 3), TPoint(8, 3));
    TTransFormationMap map;
    transformWhole(*processor, quad, map);
    ASSERT_EQ(map.width(), 8);
    for (int32_t y = 0; y < 3; ++y) {
        EXPECT_NEAR(entryAt(map, 0, y).x, 0, 1e-4);
        EXPECT_NEAR(entryAt(map, 7, y).x, 3, 1e-4);
        EXPECT_NEAR(entryAt(map, 7, y).y, y, 1e-4);
        for (int32_t x = 1; x < 8; ++x)
            EXPECT_GE(entryAt(map, x, y).x, entryAt(map, x - 1, y).x) << "columns run left to right";
    }
}

TEST_P(FourPointPixelProcessorsTest, StaleEntriesAreResetAndPixelsOutsideTheQuadHaveNoSource)
{
    auto processor = makeProcessor(GetParam());
    // A diamond: the corners of its bounding area lie outside it.
    T quad;
    // The 8 x 8 source size is what remains of this call, because the four corners are overwritten
    // next.
    quad.initialize(TFloatPoint{0, 0}, TPoint(8, 8), TPoint(8, 8));
    quad.setPosition(T::hetTopLeft, TFloatPoint{5, 0});
    quad.setPosition(T::hetTopRight, TFloatPoint{10, 5});
    quad.setPosition(T::hetBottomRight, TFloatPoint{5, 10});
    quad.setPosition(T::hetBottomLeft, TFloatPoint{0, 5});
    TTransFormationMap map;
    // The corners run from 0 to 10 in both directions, both ends included, hence 11 x 11.
    ASSERT_TRUE(map.setSize(11, 11));
    // A plausible position is written everywhere first, so a pixel that transform skipped would
    // differ from one it marked as having no source.
    for (int32_t i = 0; i < 11 * 11; ++i)
        map.map()[i] = TTransFormationMapEntry{1, 1};
    processor->transform(quad, map, TRectangle::fromValues(11, 11));
    // The diamond holds points with |x - 5| + |y - 5| up to 5; (1, 1) gives 8 and is well outside.
    // The first pair fixes the element type for the braced ones after it.
    for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {0, 10}, {10, 10}, {1, 1}})
        EXPECT_TRUE(isNoSource(entryAt(map, x, y))) << x << "," << y;
    EXPECT_FALSE(isNoSource(entryAt(map, 5, 5)));
    // The exact middle of columns 0 to 7 is 3.5; the wide tolerance also accepts a neighbouring
    // whole column, 3 or 4.
    EXPECT_NEAR(entryAt(map, 5, 5).x, 3.5, 0.6);
    // Every written entry lies within the source.
    for (int32_t i = 0; i < 11 * 11; ++i) {
        const TTransFormationMapEntry e = map.map()[i];
        if (!isNoSource(e)) {
            EXPECT_TRUE(e.x >= 0 && e.x < 8 && e.y >= 0 && e.y < 8) << i;
        }
    }
}

TEST_P(FourPointPixelProcessorsTest, PartialTargetAreaIsAddressedFromItsTopLeft)
{
    auto processor = makeProcessor(GetParam());
    T quad;
    quad.initialize(TFloatPoint{3, 7}, TPoint(6, 5), TPoint(6, 5));
    TTransFormationMap map;
    ASSERT_TRUE(map.setSize(3, 2));
    // The rectangle is relative to the quad, not to its position (3, 7): map entry (0, 0) stands
    // for quad pixel (2, 1) and must read that source pixel. Its 3 x 2 size matches the map.
    processor->transform(quad, map, TRectangle::fromValues(2, 1, 3, 2));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            EXPECT_NEAR(entryAt(map, x, y).x, x + 2, 1e-4);
            EXPECT_NEAR(entryAt(map, x, y).y, y + 1, 1e-4);
        }
}

TEST_P(FourPointPixelProcessorsTest, EmptySourceOrDegenerateQuadLeavesNoStaleEntries)
{
    auto processor = makeProcessor(GetParam());
    T noSource;
    // The source has no columns, yet the target is 4 x 4, so there are pixels to write and no
    // position to give them.
    noSource.initialize(TFloatPoint{0, 0}, TPoint(0, 4), TPoint(4, 4));
    T collinear;
    collinear.initialize(TFloatPoint{0, 0}, TPoint(4, 4), TPoint(4, 4));
    // With the top-left at (0, 0), the corners now lie on the line y = x and enclose no surface.
    collinear.setPosition(T::hetTopRight, TFloatPoint{3, 3});
    collinear.setPosition(T::hetBottomRight, TFloatPoint{6, 6});
    collinear.setPosition(T::hetBottomLeft, TFloatPoint{2, 2});
    for (const T *quad : {&noSource, &collinear}) {
        TTransFormationMap map;
        const TRectangle area = quad->getTargetArea();
        ASSERT_TRUE(map.setSize(area.width, area.height));
        for (int32_t i = 0; i < area.width * area.height; ++i)
            map.map()[i] = TTransFormationMapEntry{0, 0};
        processor->transform(*quad, map, TRectangle::fromValues(area.width, area.height));
        for (int32_t i = 0; i < area.width * area.height; ++i) {
            const TTransFormationMapEntry e = map.map()[i];
            EXPECT_TRUE(isNoSource(e) || (e.x >= 0 && e.x < 4 && e.y >= 0 && e.y < 4)) << i;
        }
        // An empty source permits no position at all, whereas the collinear quad may map pixels as
        // long as they stay within its 4 x 4 source.
        if (quad == &noSource) {
            for (int32_t i = 0; i < area.width * area.height; ++i)
                EXPECT_TRUE(isNoSource(map.map()[i])) << i;
        }
    }
}

// A one-pixel-high or -wide source laid along a line has a quad without an inside: its pixels
// must still land on the line, in order, instead of vanishing.
TEST_P(FourPointPixelProcessorsTest, FlatQuadsMapTheirSourceAlongTheLine)
{
    struct Case {
        const char *name;
        TPoint sourceSize;
        TFloatPoint topRight, bottomRight, bottomLeft; // the top-left stays at (0, 0)
        TPoint step;                                    // map pixel of source pixel i: i * step
        // Selects the source coordinate that counts from 0 to 4; the other one must stay 0.
        bool alongWidth;
    };
    const Case cases[] = {
        {"row kept", TPoint(5, 1), {4, 0}, {4, 0}, {0, 0}, TPoint(1, 0), true},
        {"row turned down", TPoint(5, 1), {0, 4}, {0, 4}, {0, 0}, TPoint(0, 1), true},
        {"row turned diagonally", TPoint(5, 1), {4, 4}, {4, 4}, {0, 0}, TPoint(1, 1), true},
        {"column kept", TPoint(1, 5), {0, 0}, {0, 4}, {0, 4}, TPoint(0, 1), false},
    };
    for (const Case &c : cases) {
        auto processor = makeProcessor(GetParam());
        T quad;
        quad.initialize(TFloatPoint{0, 0}, c.sourceSize, c.sourceSize);
        quad.setPosition(T::hetTopRight, c.topRight);
        quad.setPosition(T::hetBottomRight, c.bottomRight);
        quad.setPosition(T::hetBottomLeft, c.bottomLeft);
        TTransFormationMap map;
        transformWhole(*processor, quad, map);
        // Counting over the whole map catches stray pixels beside the line. The diagonal case has
        // a 5 x 5 map, of which 20 entries must have no source.
        int32_t mapped = 0;
        for (int32_t i = 0; i < map.width() * map.height(); ++i)
            mapped += isNoSource(map.map()[i]) ? 0 : 1;
        EXPECT_EQ(mapped, 5) << c.name;
        for (int32_t i = 0; i < 5; ++i) {
            const int32_t x = i * c.step.x, y = i * c.step.y;
            // Needed before entryAt, which would read outside the map if the area came out too
            // small.
            ASSERT_TRUE(x < map.width() && y < map.height()) << c.name << " " << i;
            const TTransFormationMapEntry e = entryAt(map, x, y);
            EXPECT_NEAR(e.x, c.alongWidth ? i : 0, 1e-4) << c.name << " " << i;
            EXPECT_NEAR(e.y, c.alongWidth ? 0 : i, 1e-4) << c.name << " " << i;
        }
    }
}

// The generated names become part of the test names, so they must differ from each other.
INSTANTIATE_TEST_SUITE_P(BothProcessors, FourPointPixelProcessorsTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Perspective") : std::string("Linear");
                         });

TEST(FourPointPerspectiveProcessorTest, TrapezoidKeepsStraightRowsStraight)
{
    // Top edge narrower than the bottom one: source rows stay on the quad's horizontal rows and
    // are compressed towards the top.
    T quad;
    // The corners span 0 to 20 and 0 to 10. Moving just the top ones inwards keeps the bottom
    // edge, and with it the 21 x 11 area.
    quad.initialize(TFloatPoint{0, 0}, TPoint(5, 5), TPoint(21, 11));
    quad.setPosition(T::hetTopLeft, TFloatPoint{5, 0});
    quad.setPosition(T::hetTopRight, TFloatPoint{15, 0});
    TFourPointTransformationPerspectiveProcessor processor;
    TTransFormationMap map;
    transformWhole(processor, quad, map);
    ASSERT_EQ(map.width(), 21);
    ASSERT_EQ(map.height(), 11);
    EXPECT_NEAR(entryAt(map, 10, 0).y, 0, 1e-4);
    EXPECT_NEAR(entryAt(map, 10, 10).y, 4, 1e-4);
    // The quad's diagonals cross at (10, 10/3), which is where source row 2 lies. At map row 5 a
    // true projection is therefore already at row 2.67, while the column stays 2.
    EXPECT_NEAR(entryAt(map, 10, 5).x, 2, 1e-4) << "the middle column stays in the middle";
    // The narrow top is the far side: its half of the quad shows more than half of the source
    // rows (a distance-based map would give exactly 2 here).
    EXPECT_GT(entryAt(map, 10, 5).y, 2.1f);
    EXPECT_NEAR(entryAt(map, 5, 0).x, 0, 1e-4);
    EXPECT_NEAR(entryAt(map, 20, 10).x, 4, 1e-4);
}

TEST(FourPointPerspectiveProcessorTest, PixelsOnTheHorizonGetNoSource)
{
    // A concave quad whose horizon (the line x + y = 3 of the inverse mapping) crosses its
    // inside: there the mapping has no finite source, so those pixels must not take the first
    // source pixel.
    T quad;
    // A 7 x 7 target already puts corners at (6, 0) and (0, 6); the one real change below is the
    // bottom-right corner pulled in to (2, 2).
    quad.initialize(TFloatPoint{0, 0}, TPoint(4, 4), TPoint(7, 7));
    quad.setPosition(T::hetTopRight, TFloatPoint{6, 0});
    quad.setPosition(T::hetBottomRight, TFloatPoint{2, 2});
    quad.setPosition(T::hetBottomLeft, TFloatPoint{0, 6});
    TFourPointTransformationPerspectiveProcessor processor;
    TTransFormationMap map;
    transformWhole(processor, quad, map);
    // Rules out the simpler explanation that (2, 1) has no source because it lies outside the
    // quad.
    ASSERT_TRUE(quad.isInArea(TFloatPoint{2, 1}));
    for (auto [x, y] : {std::pair{3, 0}, {2, 1}, {1, 2}, {0, 3}})
        EXPECT_TRUE(isNoSource(entryAt(map, x, y))) << x << "," << y;
    // The top-left corner is off the horizon, so a processor that gave up on the entire quad would
    // fail here.
    EXPECT_FALSE(isNoSource(entryAt(map, 0, 0)));
}

} // namespace
