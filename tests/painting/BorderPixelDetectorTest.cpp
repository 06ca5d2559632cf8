/*
 * Exercises the search for border pixels in a boolean map and the gradient fills that paint a
 * frame through such a map. Small maps are drawn as text or filled as rectangles, then scanned or
 * filled, and the outcome is compared with hand-worked pixel lists or rows of palette indices. The
 * detector has to scan before it can be asked for a nearest pixel, and a new scan replaces the old
 * result. One randomized test measures the nearest-pixel search against a plain search over the
 * border pixels. The vertical and horizontal fills share their expected values, since one should
 * be the other turned by ninety degrees.
 */
#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/HalftonePattern.h"
#include "painting/BorderPixelDetector.h"
#include "painting/GradientFills.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using TRow = std::vector<uint8_t>;

// '#' sets a pixel; every string is one row.
void setMap(TBooleanMap &map, const std::vector<std::string> &rows)
{
    // The first string sets the width, so there must be at least one row and the others should
    // have the same length.
    map.resize(int32_t(rows[0].size()), int32_t(rows.size()), false);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#')
                map.setValue(int32_t(x), int32_t(y));
}

std::vector<std::pair<int32_t, int32_t>> borderPixels(const TBorderPixelDetector &detector)
{
    // Row numbers count from the top of the scanned area, while the pixels hold map coordinates.
    // Pixels come out row by row, so the expected lists must be written in that order too.
    std::vector<std::pair<int32_t, int32_t>> result;
    for (int32_t row = 0; row < detector.scannedArea().height; ++row)
        for (const auto &pixel : detector.pixelLine(row))
            result.emplace_back(pixel->x, pixel->y);
    return result;
}

// Slots holding the palette indices first .. last.
std::unique_ptr<TGradient> rampGradient(int32_t first, int32_t last)
{
    // Both ends are included: 10 to 14 makes five slots.
    auto gradient = std::make_unique<TGradient>(fctIndexedColor);
    gradient->setRange(first, last);
    return gradient;
}

std::unique_ptr<TFrame> filledFrame(int32_t w, int32_t h, uint8_t value)
{
    auto frame = std::make_unique<TFrame>();
    frame->resize(w, h);
    frame->fill(value);
    return frame;
}

TRow column(const TFrame &frame, int32_t x)
{
    TRow result(size_t(frame.height()));
    for (int32_t y = 0; y < frame.height(); ++y)
        result[size_t(y)] = frame.getPixel(x, y);
    return result;
}

TRow row(const TFrame &frame, int32_t y)
{
    TRow result(size_t(frame.width()));
    for (int32_t x = 0; x < frame.width(); ++x)
        result[size_t(x)] = frame.getPixel(x, y);
    return result;
}

// A two-tone pattern read from a strip of black (0) and white (1) pixels: a row for a horizontal
// pattern, a column for a vertical one.
std::unique_ptr<THalftonePattern> twoTonePattern(bool alongX, const std::vector<int> &tones)
{
    // The image is one pixel thick, and its long side gives the pattern its direction. The zeroed
    // table already makes index 0 black, so only entry 1 needs setting to white.
    TFrame image;
    const auto n = int32_t(tones.size());
    image.resize(alongX ? n : 1, alongX ? 1 : n);
    TRGBTable8 table{};
    table[1] = TRGBTableEntry{255, 255, 255, 0};
    image.setPalette(&table, fpsOverrideBackup);
    for (int32_t i = 0; i < n; ++i)
        image.setPixel(alongX ? i : 0, alongX ? 0 : i, uint8_t(tones[size_t(i)]));
    auto pattern = std::make_unique<THalftonePattern>();
    // An ASSERT cannot stand here because it returns without a value, so a failed apply is
    // recorded and the pattern is handed back anyway.
    EXPECT_TRUE(pattern->apply(image));
    return pattern;
}

} // namespace

// --- scan ------------------------------------------------------------------------------------------

TEST(BorderPixelDetectorTest, ScanFindsTheEdgePixelsOfTheMapWithinTheArea)
{
    TBooleanMap square;
    setMap(square, {"......", ".####.", ".####.", ".####.", ".####.", "......"});
    // The 4 by 4 square less its inner 2 by 2 block leaves 16 - 4 = 12 edge pixels.
    const std::vector<std::pair<int32_t, int32_t>> squareEdge = {
        {1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}, {4, 2}, {1, 3}, {4, 3}, {1, 4}, {2, 4}, {3, 4}, {4, 4}};
    TBooleanMap full;
    setMap(full, {"######", "######", "######", "######", "######", "######"});

    struct Case {
        const char *name;
        // Held by reference, so the maps have to outlive the case table.
        const TBooleanMap &map;
        TRectangle area;
        std::vector<std::pair<int32_t, int32_t>> expected;
    };
    const Case cases[] = {
        {"square over its own area", square, TRectangle::fromValues(1, 1, 4, 4), squareEdge},
        {"square over a larger area", square, TRectangle::fromValues(0, 0, 6, 6), squareEdge},
        {"area reaching past the map", square, TRectangle::fromValues(-3, -3, 20, 20), squareEdge},
        // Inside a full map the scanned area's own edge is the border.
        {"full map over an inner area", full, TRectangle::fromValues(1, 1, 4, 4), squareEdge},
        {"empty area", square, TRectangle::fromValues(1, 1, 0, 4), {}},
        {"area outside the map", square, TRectangle::fromValues(10, 10, 4, 4), {}},
    };
    for (const Case &c : cases) {
        TBorderPixelDetector detector;
        detector.scan(c.map, c.area, smArea);
        EXPECT_EQ(borderPixels(detector), c.expected) << c.name;
    }
}

TEST(BorderPixelDetectorTest, OutlineScanFindsTheClearPixelsTouchingTheMap)
{
    TBooleanMap map;
    setMap(map, {".....", ".....", "..#..", ".....", "....."});
    TBorderPixelDetector detector;
    detector.scan(map, TRectangle::fromValues(2, 2, 1, 1), smOutline);
    // Only the four side neighbours count, not the diagonal ones. They lie outside the 1 by 1 area
    // passed in, so the scanned area that borderPixels walks has to be larger than the requested
    // one.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{2, 1}, {1, 2}, {3, 2}, {2, 3}};
    EXPECT_EQ(borderPixels(detector), expected);
}

TEST(BorderPixelDetectorTest, RescanForgetsThePreviousResult)
{
    TBooleanMap map;
    setMap(map, {"###", "###", "###"});
    TBorderPixelDetector detector;
    detector.scan(map, map.getSize(), smArea);
    // Of the nine pixels only the centre has set neighbours on every side, which leaves eight. The
    // empty scan that follows must drop them, and a query then finds nothing.
    EXPECT_EQ(detector.pixelCount(), 8);
    detector.scan(map, TRectangle::emptyRectangle(), smArea);
    EXPECT_EQ(detector.pixelCount(), 0);
    EXPECT_EQ(detector.getNearestPixel(1, 1), nullptr);
}

// --- nearest pixel ---------------------------------------------------------------------------------

TEST(BorderPixelDetectorTest, NearestPixelOfABorderPixelIsItself)
{
    TBooleanMap map;
    setMap(map, {".......", ".#####.", ".#####.", ".#####.", ".#####.", ".#####.", "......."});
    TBorderPixelDetector detector;
    detector.scan(map, map.getSize(), smArea);

    TBorderPixel *pixel = detector.getNearestPixel(5, 3);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel->x, 5);
    EXPECT_EQ(pixel->y, 3);
    EXPECT_EQ(pixel->distance, 0.0);

    // The centre lies two pixels from every side.
    pixel = detector.getNearestPixel(3, 3);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel->distance, 2.0);

    // Far outside: the nearest corner.
    pixel = detector.getNearestPixel(20, 3);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel->x, 5);
    EXPECT_EQ(pixel->distance, 15.0);

    // Restricted to the left three columns the right side does not count: the nearest is the
    // top corner of column 2 (the first of two at the same distance).
    pixel = detector.getNearestPixel(5, 3, TRectangle::fromValues(0, 0, 3, 7));
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel->x, 2);
    EXPECT_EQ(pixel->y, 1);
    // From (5, 3) to (2, 1) is 3 across and 2 up, so 9 + 4 = 13. The pixel (1, 3) on the same row
    // is 4 away, squared 16, and loses: the nearest pixel need not be on the query's own row.
    EXPECT_DOUBLE_EQ(pixel->distance, std::sqrt(13.0));

    // The area holds just the centre of the square, which is no border pixel, so there is no
    // candidate and the result is null.
    EXPECT_EQ(detector.getNearestPixel(3, 3, TRectangle::fromValues(3, 3, 1, 1)), nullptr);
}

// The row walk stops early; on irregular maps it must still find the true nearest pixel.
TEST(BorderPixelDetectorTest, NearestPixelAgreesWithAFullSearch)
{
    // The fixed seed gives the same maps on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 4; ++round) {
        TBooleanMap map;
        map.resize(23, 17, false);
        for (int32_t y = 0; y < map.height(); ++y)
            for (int32_t x = 0; x < map.width(); ++x)
                if (random() % 3 != 0)
                    map.setValue(x, y);
        // Odd rounds scan the whole map and even rounds an inner part, where the area's own edge
        // also makes border pixels.
        const TRectangle area = round % 2 ? map.getSize() : TRectangle::fromValues(3, 2, 15, 11);
        TBorderPixelDetector detector;
        detector.scan(map, area, smArea);
        const auto all = borderPixels(detector);
        // With no border pixels the best distance below would stay infinite and the comparison
        // would mean nothing.
        ASSERT_FALSE(all.empty());
        // Queries reach two pixels past the map on every side, so points outside both the map and
        // the scanned area are covered: 27 by 21 points a round.
        for (int32_t y = -2; y < map.height() + 2; ++y)
            for (int32_t x = -2; x < map.width() + 2; ++x) {
                double best = std::numeric_limits<double>::infinity();
                for (auto [px, py] : all)
                    best = std::min(best, std::hypot(double(px - x), double(py - y)));
                const TBorderPixel *pixel = detector.getNearestPixel(x, y);
                ASSERT_NE(pixel, nullptr);
                // Distances are compared rather than coordinates, because several border pixels
                // can be equally near.
                ASSERT_DOUBLE_EQ(pixel->distance, best) << "round " << round << " at " << x << "," << y;
            }
    }
}

// --- vertical and horizontal gradient fills -------------------------------------------------------

TEST(GradientFillTest, CentredGradientsRunOutwardToTheAreaEdges)
{
    const auto gradient = rampGradient(10, 14);
    struct Case {
        const char *name;
        int32_t centre;
        bool inverse;
        TRow expected;
    };
    // With centre 3, row 0 has t = 1 and slot 5, which is held at the last slot, 14. Row 1 gives 5
    // * 2/3 = 3.3, so 13. Row 6 gives 5 * 3/4 = 3.75, so 13 as well: the lower half stops short of
    // the last slot. Centre -7 starts at t = 7/14, slot 2.5, so 12.
    const Case cases[] = {
        // Above the centre t = (3 - y) / 3, from it down t = (y - 3) / 4; slot = trunc(5 t).
        {"centre in the middle", 3, false, {14, 13, 11, 10, 11, 12, 13}},
        {"inverse", 3, true, {10, 11, 13, 14, 13, 12, 11}},
        {"centre on the top row runs one way", 0, false, {10, 10, 11, 12, 12, 13, 14}},
        {"centre outside the area", -7, false, {12, 12, 13, 13, 13, 14, 14}},
    };
    for (const Case &c : cases) {
        // A column for the vertical fill, a row for the horizontal one: the same values.
        TBooleanMap columnMap;
        setMap(columnMap, {"#", "#", "#", "#", "#", "#", "#"});
        // The background 50 lies outside the ramp 10 to 14, so a pixel the fill skipped cannot
        // pass for a written one.
        auto columnFrame = filledFrame(1, 7, 50);
        TVerticalGradientFill(columnMap.getSize(), columnMap, c.centre).fill(*columnFrame, *gradient, nullptr, c.inverse);
        EXPECT_EQ(column(*columnFrame, 0), c.expected) << c.name;

        TBooleanMap rowMap;
        setMap(rowMap, {"#######"});
        auto rowFrame = filledFrame(7, 1, 50);
        THorizontalGradientFill(rowMap.getSize(), rowMap, c.centre).fill(*rowFrame, *gradient, nullptr, c.inverse);
        EXPECT_EQ(row(*rowFrame, 0), c.expected) << c.name;
    }
}

TEST(GradientFillTest, CentredGradientWritesOnlyMapPixelsOfTheClippedArea)
{
    const auto gradient = rampGradient(10, 14);
    TBooleanMap map;
    setMap(map, {"#.##", "####", "##.#"});
    auto frame = filledFrame(4, 3, 50);
    // The area reaches past the map; it is clipped to (0, 0, 4, 3) and centred on row 1.
    TVerticalGradientFill(TRectangle::fromValues(0, 0, 9, 9), map, 1).fill(*frame, *gradient, nullptr, false);
    EXPECT_EQ(row(*frame, 0), (TRow{14, 50, 14, 14}));
    EXPECT_EQ(row(*frame, 1), (TRow{10, 10, 10, 10}));
    // Row 2 proves the clipping: t = (2 - 1) / (3 - 1) = 0.5 gives slot 2, so 12. Measured over
    // the unclipped height of 9, t would be 1/8 and the row would hold 10.
    EXPECT_EQ(row(*frame, 2), (TRow{12, 12, 50, 12}));

    auto untouched = filledFrame(4, 3, 50);
    // This area misses the 4 by 3 map entirely, so clipping leaves nothing to fill.
    TVerticalGradientFill(TRectangle::fromValues(5, 5, 2, 2), map, 1).fill(*untouched, *gradient, nullptr, false);
    EXPECT_EQ(row(*untouched, 1), TRow(4, 50));
}

// A fixed pattern carries its own direction: the part above the centre runs the gradient inverted
// over its own rows, so both halves fall off alike from the centre and the inverse flag changes
// nothing.
TEST(GradientFillTest, FixedPatternMirrorsTheHalvesAboutTheCentreWhateverTheInverseFlag)
{
    const auto gradient = rampGradient(10, 12);
    // 12 pixels per half and three slots: cells of 4, a 4-pixel dither band on each boundary.
    const TRow lower = {10, 10, 10, 11, 10, 11, 11, 12, 11, 12, 12, 12};
    const TRow upper(lower.rbegin(), lower.rend());
    TRow whole = upper;
    whole.insert(whole.end(), lower.begin(), lower.end());
    // The extra 50 at each end stands for the map pixels outside the inset area, which must keep
    // the background.
    TRow inset = whole;
    inset.insert(inset.begin(), 50);
    inset.push_back(50);

    struct Case {
        const char *name;
        int32_t length; // of the map line
        int32_t areaStart;
        int32_t centre;
        TRow expected;
    };
    const Case cases[] = {
        {"whole line", 24, 0, 12, whole},
        // The halves are measured from the area, not from the map's edge.
        {"area inset by one", 26, 1, 13, inset},
    };
    for (const Case &c : cases) {
        // Both flag values are held to the same expected line, unlike the fills without a pattern
        // above, where the flag reverses the slots.
        for (const bool inverse : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (inverse ? ", inverse" : ""));
            TBooleanMap columnMap;
            columnMap.resize(1, c.length, false);
            columnMap.fill(columnMap.getSize(), true);
            auto columnFrame = filledFrame(1, c.length, 50);
            const auto vertical = twoTonePattern(false, {0, 1, 0, 1});
            ASSERT_EQ(vertical->patternType(), ptFixed);
            // The area is shortened at both ends: 26 - 2 * 1 = 24 pixels from index 1, so centre
            // 13 again leaves 12 on each side.
            TVerticalGradientFill(TRectangle::fromValues(0, c.areaStart, 1, c.length - 2 * c.areaStart), columnMap,
                                  c.centre)
                .fill(*columnFrame, *gradient, vertical.get(), inverse);
            const TRow columnResult = column(*columnFrame, 0);
            EXPECT_EQ(columnResult, c.expected);
            // Checks the symmetry on its own, so it does not depend on the expected table being
            // right.
            EXPECT_EQ(columnResult, TRow(columnResult.rbegin(), columnResult.rend())) << "halves mirror";

            TBooleanMap rowMap;
            rowMap.resize(c.length, 1, false);
            rowMap.fill(rowMap.getSize(), true);
            auto rowFrame = filledFrame(c.length, 1, 50);
            const auto horizontal = twoTonePattern(true, {0, 1, 0, 1});
            // The strip's direction must have been recognised, or the row fill would not be tested
            // with a pattern running along x.
            ASSERT_EQ(horizontal->orientation(), pdHorizontal);
            THorizontalGradientFill(TRectangle::fromValues(c.areaStart, 0, c.length - 2 * c.areaStart, 1), rowMap,
                                    c.centre)
                .fill(*rowFrame, *gradient, horizontal.get(), inverse);
            EXPECT_EQ(row(*rowFrame, 0), c.expected);
        }
    }
}

// --- outline gradient ------------------------------------------------------------------------------

TEST(GradientFillTest, OutlineGradientStepsOneSlotPerPixelOfDistance)
{
    TBooleanMap band;
    band.resize(11, 21, false);
    // The band covers columns 1 to 9 and rows 1 to 19. On row 10 the top and bottom borders are
    // nine rows away, so the distance comes from the sides: min(x - 1, 9 - x), at most 4 at column
    // 5.
    band.fill(TRectangle::fromValues(1, 1, 9, 19), true);
    struct Case {
        const char *name;
        int32_t first;
        int32_t last;
        TRow expectedMiddleRow;
    };
    // The border takes the last slot and each pixel inward steps one back. With 20 to 22,
    // distances 0, 1 and 2 give 22, 21 and 20, and the value then stays at 20.
    const Case cases[] = {
        {"five slots", 10, 14, {50, 14, 13, 12, 11, 10, 11, 12, 13, 14, 50}},
        // Distance 2 and more reach the first slot.
        {"three slots", 20, 22, {50, 22, 21, 20, 20, 20, 20, 20, 21, 22, 50}},
        {"one slot", 30, 30, {50, 30, 30, 30, 30, 30, 30, 30, 30, 30, 50}},
    };
    for (const Case &c : cases) {
        const auto gradient = rampGradient(c.first, c.last);
        auto frame = filledFrame(11, 21, 50);
        TContourGradientFill(band.getSize(), band).fillOutlineGradient(*frame, *gradient, nullptr);
        EXPECT_EQ(row(*frame, 10), c.expectedMiddleRow) << c.name;
        // The band's top row is border throughout.
        TRow topRow(11, uint8_t(c.last));
        // Columns 0 and 10 lie outside the band and keep the background.
        topRow.front() = topRow.back() = 50;
        EXPECT_EQ(row(*frame, 1), topRow) << c.name;
    }

    // An empty gradient writes index 0.
    TGradient empty(fctIndexedColor);
    auto frame = filledFrame(11, 21, 50);
    TContourGradientFill(band.getSize(), band).fillOutlineGradient(*frame, empty, nullptr);
    // The pixel inside the band is overwritten with 0 even without slots, while the one outside
    // keeps its 50.
    EXPECT_EQ(frame->getPixel(5, 10), 0);
    EXPECT_EQ(frame->getPixel(0, 10), 50);
}
