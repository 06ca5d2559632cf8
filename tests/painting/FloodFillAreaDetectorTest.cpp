/*
 * Runs TFloodFillAreaDetector over tiny layers written as digit pictures and checks both of its
 * results, the rectangle returned by process() and the pixels marked in the map. A typical test
 * builds a layer and a map of the same size, hands raw pointers to them to a detector, sets the
 * start and the options, and calls process() last. The tests own the layers, maps and masks and
 * keep them alive past that call. The last test repeats this on a thread with a small stack, to
 * bound the depth of the search.
 */
#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "painting/FloodFillAreaDetector.h"
#include "project/ProjectLayer.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using TPicture = std::vector<std::string>;

// Index i of the test palette; 1 is the start colour of the tolerance cases, 2 and 4 lie at a
// mean channel difference of 10 from it, 3 at 11.
TRGBTable8 testPalette()
{
    TRGBTable8 p{};
    // The entries outside 1 to 4 stay at a mean difference of at least 66 from entry 1, so
    // tolerances of 10 and 11 cannot reach them. Entry 5 is (5, 0, 200): (95 + 100 + 100) div 3 =
    // 98.
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = {uint8_t(i), 0, 200, 0};
    p[1] = {100, 100, 100, 0};
    p[2] = {112, 110, 109, 0}; // (12 + 10 + 9) div 3 = 10
    p[3] = {112, 112, 109, 0}; // (12 + 12 + 9) div 3 = 11
    p[4] = {88, 90, 91, 0};    // the same distances below
    return p;
}

// A detached layer of one frame; each character of the picture is a digit, the palette index.
// Alpha pictures give alpha indices: '0' is 0, '9' is 255, other digits d are d * 25.
std::unique_ptr<TProjectLayer> makeLayer(const TPicture &colors, const TPicture &alphas = {}, int32_t frames = 1)
{
    auto layer = std::make_unique<TProjectLayer>(nullptr, TProjectLayer::ltMultiFrame);
    // The first row sets the width, so there must be one, and later rows must not be shorter or
    // the loops below read past their end.
    const int32_t width = int32_t(colors[0].size());
    const int32_t height = int32_t(colors.size());
    TPlaneTypeSet planes{fctIndexedColor};
    if (!alphas.empty())
        planes.include(fctAlpha);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(layer->framePlanes()->setDimensions(planes, width, height, frames));
    const TRGBTable8 palette = testPalette();
    for (int32_t f = 1; f <= frames; ++f) {
        TFrame *color = layer->framePlanes()->getFrame(fctIndexedColor, f);
        // A tolerance compares colours and not indices, so each frame needs the palette as well as
        // its pixels.
        color->setPalette(&palette, fpsOverrideBackup);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                color->setPixel(x, y, uint8_t(colors[size_t(y)][size_t(x)] - '0'));
        if (alphas.empty())
            continue;
        TFrame *alpha = layer->framePlanes()->getFrame(fctAlpha, f);
        alpha->setGrayPalette(8);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const int d = alphas[size_t(y)][size_t(x)] - '0';
                // By the plain rule 9 would give 225, so it is mapped to 255 to reach full alpha.
                // A 5 gives 125, which is 130 below that; the alpha test relies on this distance.
                alpha->setPixel(x, y, uint8_t(d == 9 ? 255 : d * 25));
            }
    }
    return layer;
}

// The map as rows of '#' (set) and '.'.
TPicture mapPicture(const TBooleanMap &map)
{
    TPicture rows;
    for (int32_t y = 0; y < map.height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < map.width(); ++x)
            row += map.getValue(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// The map must have the size of the layer under test, otherwise process() gives up with an empty
// result. Tests that use it as a mask set the pixels that may be filled.
std::unique_ptr<TBooleanMap> makeMap(int32_t width, int32_t height)
{
    auto map = std::make_unique<TBooleanMap>();
    EXPECT_TRUE(map->resize(width, height, false));
    return map;
}

// Two regions of 1 split by a cross of 2, a 3 in the bottom row.
const TPicture regions = {
    "11211",
    "11211",
    "22222",
    "11311",
};

} // namespace

// An isolated detection spreads from the start through touching pixels, a global one takes each
// match within the clip. In the picture above, the column and the row of 2s cut the isolated fill
// from (0, 0) down to a 2 x 2 block, while the global one also finds the other 1s.
TEST(FloodFillAreaDetectorTest, IsolatedGlobalClipAndStopColour)
{
    struct Case {
        const char *name;
        bool isolate;
        TPoint start;
        // With -1 a pixel has to match the start colour. With a stop colour the start colour no
        // longer counts: for 2, the whole bottom row 11311 is taken, the 3 included.
        int32_t stopColor;
        // An empty rectangle means no clipping.
        TRectangle clip;
        TPicture expected;
        TRectangle area;
    };
    // In the clip case, the 3 x 3 rectangle at (1, 1) covers columns 1 to 3 and rows 1 to 3, which
    // leaves the 1s at (1, 1), (3, 1), (1, 3) and (3, 3).
    const Case cases[] = {
        {"isolated: the region around the start", true, {0, 0}, -1, {}, {"##...", "##...", ".....", "....."},
         TRectangle::fromValues(0, 0, 2, 2)},
        {"isolated from the other side", true, {4, 3}, -1, {}, {".....", ".....", ".....", "...##"},
         TRectangle::fromValues(3, 3, 2, 1)},
        {"global: every matching pixel", false, {0, 0}, -1, {}, {"##.##", "##.##", ".....", "##.##"},
         TRectangle::fromValues(0, 0, 5, 4)},
        {"global within a clip", false, {1, 1}, -1, TRectangle::fromValues(1, 1, 3, 3),
         {".....", ".#.#.", ".....", ".#.#."}, TRectangle::fromValues(1, 1, 3, 3)},
        {"isolated within a one-column clip", true, {0, 1}, -1, TRectangle::fromValues(0, 0, 1, 4),
         {"#....", "#....", ".....", "....."}, TRectangle::fromValues(0, 0, 1, 2)},
        {"stop colour: whatever is not 2", true, {0, 3}, 2, {}, {".....", ".....", ".....", "#####"},
         TRectangle::fromValues(0, 3, 5, 1)},
        {"stop colour, global", false, {2, 3}, 2, {}, {"##.##", "##.##", ".....", "#####"},
         TRectangle::fromValues(0, 0, 5, 4)},
    };
    for (const Case &c : cases) {
        auto layer = makeLayer(regions);
        auto map = makeMap(5, 4);
        TFloodFillAreaDetector detector;
        detector.setStartLayer(layer.get());
        // Frames are counted from 1; 0 is rejected as invalid.
        detector.setFrameIndex(1);
        detector.setStartPosition(c.start);
        detector.setIsolate(c.isolate);
        detector.setStopColor(c.stopColor);
        detector.setClipRect(c.clip);
        detector.setMap(map.get());
        EXPECT_EQ(detector.process(), c.area) << c.name;
        EXPECT_EQ(mapPicture(*map), c.expected) << c.name;
    }
}

// A uniform frame offers no colour border, so in the first run just the frame edge ends the fill,
// and in the second the mask does.
TEST(FloodFillAreaDetectorTest, OneColourFrameFillsTheClipAndMaskLimitsIt)
{
    auto layer = makeLayer({"1111", "1111", "1111"});
    auto map = makeMap(4, 3);
    {
        TFloodFillAreaDetector detector;
        detector.setStartLayer(layer.get());
        detector.setFrameIndex(1);
        detector.setStartPosition({2, 1});
        detector.setIsolate(true);
        detector.setMap(map.get());
        EXPECT_EQ(detector.process(), TRectangle::fromValues(4, 3));
        EXPECT_TRUE(map->isSet());
    }
    // A mask with a gap splitting the frame: the isolated fill stays on its side.
    auto mask = makeMap(4, 3);
    // Set mask pixels admit the fill and clear ones block it, so the mask starts full and then
    // loses column 1. From (3, 0) the fill reaches columns 2 and 3 in three rows, and column 0
    // stays cut off.
    mask->fill();
    for (int32_t y = 0; y < 3; ++y)
        mask->clearValue(1, y);
    TFloodFillAreaDetector detector;
    detector.setStartLayer(layer.get());
    detector.setFrameIndex(1);
    detector.setStartPosition({3, 0});
    detector.setIsolate(true);
    detector.setMask(mask.get());
    // The map still holds the full fill of the first run. The expected picture therefore also
    // shows that process() clears old marks before it sets new ones.
    detector.setMap(map.get());
    EXPECT_EQ(detector.process(), TRectangle::fromValues(2, 0, 2, 3));
    EXPECT_EQ(mapPicture(*map), (TPicture{"..##", "..##", "..##"}));
}

TEST(FloodFillAreaDetectorTest, ToleranceComparesTheMeanChannelDifference)
{
    struct Case {
        int32_t tolerance;
        // -1 stands for no transparent colour.
        int32_t transparentColor;
        std::string expected;
    };
    const Case cases[] = {
        {0, -1, "#...."},
        {10, -1, "##.#."}, // 12, 10, 9 match at 10; 12, 12, 9 do not
        {11, -1, "####."},
        {10, 2, "#..#."}, // the layer's transparent colour never matches by tolerance
    };
    for (const Case &c : cases) {
        auto layer = makeLayer({"12345"});
        layer->setTransparentColor(c.transparentColor);
        auto map = makeMap(5, 1);
        // Isolation is left at its default, the global mode. A row such as ##.#. needs that, since
        // its fourth pixel lies behind one that does not match.
        TFloodFillAreaDetector detector;
        detector.setStartLayer(layer.get());
        detector.setFrameIndex(1);
        detector.setStartPosition({0, 0});
        detector.setTolerance(c.tolerance);
        detector.setMap(map.get());
        detector.process();
        EXPECT_EQ(mapPicture(*map), TPicture{c.expected}) << "tolerance " << c.tolerance;
    }
}

// A layer that is transparent at a pixel is skipped there, and the pixel is marked when the layers
// left over match the start colour. If none is left over, as at x = 0 in the first case, it stays
// unmarked.
TEST(FloodFillAreaDetectorTest, SeveralLayersSkipTransparentPixels)
{
    // Both layers have 0 as transparent colour. Where the start layer is transparent the start
    // colour comes from the layer below; where every layer is transparent the start layer's own
    // pixel counts, and then its transparent pixels are tested like any other.
    struct Case {
        const char *name;
        int32_t startX;
        int32_t startColorIndex;
        std::string expected;
    };
    // When both layers are transparent at the start, index 0 is compared in both. Then x = 1 fails
    // because the lower layer holds 2, x = 3 fails because the upper one holds 1, and x = 0 and x
    // = 4 pass.
    const Case cases[] = {
        {"start colour from the lower layer", 1, 2, ".##.."},
        {"every layer transparent at the start", 0, 0, "#...#"},
        {"start on the upper layer's colour", 3, 1, "...#."},
    };
    for (const Case &c : cases) {
        auto upper = makeLayer({"00010"});
        auto lower = makeLayer({"02200"});
        upper->setTransparentColor(0);
        lower->setTransparentColor(0);
        auto map = makeMap(5, 1);
        TFloodFillAreaDetector detector;
        detector.setStartLayer(upper.get());
        // The start layer has to be listed too if its pixels are to be tested. Listed layers must
        // have its size, or the result is empty.
        detector.layersToTest() = {upper.get(), lower.get()};
        detector.setFrameIndex(1);
        detector.setStartPosition({c.startX, 0});
        detector.setMap(map.get());
        detector.process();
        // Read after process(). It tells which layer supplied the start colour, which the map
        // alone would not show.
        EXPECT_EQ(detector.startColorIndex(), c.startColorIndex) << c.name;
        EXPECT_EQ(mapPicture(*map), TPicture{c.expected}) << c.name;
    }
}

// A pixel has to match in each of the planes to process. The last one has the start's alpha but
// another colour, so it passes with the alpha plane alone and fails an exact comparison of both.
TEST(FloodFillAreaDetectorTest, AlphaPlaneTakesPart)
{
    struct Case {
        const char *name;
        TPlaneTypeSet planes;
        int32_t startX;
        // One number serves both planes. At 130 the alpha of 125 just passes, as 255 - 125 = 130,
        // while the alpha of 0 is 255 away; the last pixel passes with its colour difference of
        // 10.
        int32_t tolerance;
        std::string expected;
    };
    // Alpha indices 255, 255, 125, 0, 255; the last pixel's colour lies at a mean difference of 10.
    const Case cases[] = {
        {"both planes, exact alpha", TPlaneTypeSet{fctIndexedColor, fctAlpha}, 0, 0, "##..."},
        {"both planes, alpha within the tolerance", TPlaneTypeSet{fctIndexedColor, fctAlpha}, 0, 130, "###.#"},
        {"alpha plane alone", TPlaneTypeSet{fctAlpha}, 0, 0, "##..#"},
        {"colour plane alone", TPlaneTypeSet{fctIndexedColor}, 0, 0, "####."},
    };
    for (const Case &c : cases) {
        auto layer = makeLayer({"11112"}, {"99509"});
        auto map = makeMap(5, 1);
        TFloodFillAreaDetector detector;
        detector.setStartLayer(layer.get());
        detector.setFrameIndex(1);
        detector.setPlanesToProcess(c.planes);
        detector.setStartPosition({c.startX, 0});
        detector.setTolerance(c.tolerance);
        detector.setMap(map.get());
        detector.process();
        EXPECT_EQ(mapPicture(*map), TPicture{c.expected}) << c.name;
    }
}

// Each case breaks a single precondition and leaves the rest valid, so it fails by itself if that
// check is lost. All of the checks have to come before the map is cleared.
TEST(FloodFillAreaDetectorTest, InvalidStartGivesEmptyResultAndLeavesTheMap)
{
    struct Case {
        const char *name;
        bool noLayer;
        bool noMap;
        int32_t frameIndex;
        int32_t mapWidth;
        TPoint start;
        // The case with the start at x = 5 uses a 9 x 9 clip that contains the start, so the size
        // of the layer has to reject it and not the clip.
        TRectangle clip;
        bool otherSizedLayerToTest;
        bool alphaWithoutPlane;
    };
    const Case cases[] = {
        {"no layer", true, false, 1, 5, {0, 0}, {}, false, false},
        {"no map", false, true, 1, 5, {0, 0}, {}, false, false},
        {"frame 0", false, false, 0, 5, {0, 0}, {}, false, false},
        {"frame above the count", false, false, 3, 5, {0, 0}, {}, false, false},
        {"map of another size", false, false, 1, 6, {0, 0}, {}, false, false},
        {"start outside the clip", false, false, 1, 5, {0, 0}, TRectangle::fromValues(2, 0, 2, 2), false, false},
        {"default start", false, false, 1, 5, {-1, -1}, {}, false, false},
        {"start beyond the layer", false, false, 1, 5, {5, 0}, TRectangle::fromValues(0, 0, 9, 9), false, false},
        {"a layer to test of another size", false, false, 1, 5, {0, 0}, {}, true, false},
        {"both planes without an alpha plane", false, false, 1, 5, {0, 0}, {}, false, true},
    };
    for (const Case &c : cases) {
        // Two frames, which makes index 3 the first one above the count.
        auto layer = makeLayer(regions, {}, 2);
        auto other = makeLayer({"11", "11"});
        auto map = makeMap(c.mapWidth, 4);
        // This marker would vanish if process() cleared the map before it found the input invalid.
        // An isolated fill from (0, 0) would not set it again, because (4, 3) belongs to another
        // region.
        map->setValue(4, 3);
        TFloodFillAreaDetector detector;
        // The setter is left out instead of being given null, so this covers a detector that never
        // got a layer.
        if (!c.noLayer)
            detector.setStartLayer(layer.get());
        if (!c.noMap)
            detector.setMap(map.get());
        if (c.otherSizedLayerToTest)
            detector.layersToTest() = {layer.get(), other.get()};
        if (c.alphaWithoutPlane)
            detector.setPlanesToProcess(TPlaneTypeSet{fctIndexedColor, fctAlpha});
        detector.setFrameIndex(c.frameIndex);
        detector.setStartPosition(c.start);
        detector.setClipRect(c.clip);
        detector.setIsolate(true);
        EXPECT_TRUE(detector.process().isEmpty()) << c.name;
        EXPECT_TRUE(map->getValue(4, 3)) << c.name;
        // The smallest area around the set pixels is the marker itself, so nothing was added
        // either.
        EXPECT_EQ(map->getMinArea(), TRectangle::fromValues(4, 3, 1, 1)) << c.name;
    }
}

// Unlike after an invalid start, the map is cleared here: the input is sound and there is just
// nothing, or little, to mark.
TEST(FloodFillAreaDetectorTest, EmptyResultsOfValidStarts)
{
    auto layer = makeLayer(regions);
    auto map = makeMap(5, 4);
    auto mask = makeMap(5, 4);
    // The pixel at (4, 0) has the start colour, but a column of 2s lies between it and the start.
    mask->setValue(4, 0);
    for (bool isolate : {true, false}) {
        // Filled beforehand so that a map left untouched would show.
        map->fill();
        TFloodFillAreaDetector detector;
        detector.setStartLayer(layer.get());
        detector.setFrameIndex(1);
        detector.setStartPosition({0, 0});
        detector.setMask(mask.get());
        detector.setIsolate(isolate);
        detector.setMap(map.get());
        const TRectangle area = detector.process();
        if (isolate) {
            // The start lies outside the mask.
            EXPECT_TRUE(area.isEmpty());
            EXPECT_TRUE(map->isEmpty());
        } else {
            // The one masked pixel matches; the area reaches from the start to it.
            EXPECT_EQ(area, TRectangle::fromValues(0, 0, 5, 1));
            EXPECT_EQ(mapPicture(*map), (TPicture{"....#", ".....", ".....", "....."}));
        }
    }
    // Global, no pixel matches: the start's own pixel as area, nothing marked.
    mask->clear();
    TFloodFillAreaDetector detector;
    detector.setStartLayer(layer.get());
    detector.setFrameIndex(1);
    detector.setStartPosition({2, 1});
    detector.setMask(mask.get());
    // The map comes from the global pass with (4, 0) still set, so finding it empty proves that it
    // was cleared again.
    detector.setMap(map.get());
    EXPECT_EQ(detector.process(), TRectangle::fromValues(2, 1, 1, 1));
    EXPECT_TRUE(map->isEmpty());
}

TEST(FloodFillAreaDetectorTest, LongRowsStopAtTheFirstBlockedPixel)
{
    // Rows are scanned several pixels at a time where they can be: a blocking pixel (another
    // colour, or a gap in the mask) at any offset within or at the edge of such a block stops the
    // span right there.
    struct Case {
        int32_t blocked;
        bool byMask;
    };
    const Case cases[] = {{1, false},  {7, false},  {8, false}, {15, false}, {16, false}, {23, false},
                          {36, false}, {8, true},   {9, true},  {31, true},  {36, true}};
    for (const Case &c : cases) {
        // 37 is no multiple of 8, 16 or 32, so a scan in blocks of such a size has 5 pixels left
        // over at the end, and offset 36 tests the last of them.
        std::string row(37, '1');
        if (!c.byMask)
            row[size_t(c.blocked)] = '2';
        auto layer = makeLayer({row, row});
        auto map = makeMap(37, 2);
        auto mask = makeMap(37, 2);
        mask->fill();
        // The gap is cut in every case but matters only where the mask is handed over below.
        mask->clearValue(c.blocked, 0);
        // Both rows need the gap at the same column. With one row open, the fill would run past
        // the gap there and come back behind it.
        mask->clearValue(c.blocked, 1);
        TFloodFillAreaDetector detector;
        detector.setStartLayer(layer.get());
        detector.setFrameIndex(1);
        detector.setStartPosition({0, 0});
        detector.setIsolate(true);
        if (c.byMask)
            detector.setMask(mask.get());
        detector.setMap(map.get());
        // The span starts at 0 and ends before the blocked pixel, so its width equals the offset:
        // blocked at 8 gives columns 0 to 7.
        EXPECT_EQ(detector.process(), TRectangle::fromValues(0, 0, c.blocked, 2))
            << "blocked at " << c.blocked << (c.byMask ? " by the mask" : "");
        EXPECT_EQ(map->getMinArea(), TRectangle::fromValues(0, 0, c.blocked, 2)) << c.blocked;
        EXPECT_FALSE(map->getValue(c.blocked, 0)) << c.blocked;
    }
}

// The clip covers columns 3 to 102 and rows -2 to 97. Cut to the 5 x 4 layer, columns 3 and 4 and
// rows 0 to 3 remain, hence the area (3, 0, 2, 4). Row 2 stays unmarked because it holds 2s.
TEST(FloodFillAreaDetectorTest, ClipBeyondTheLayerIsCutToIt)
{
    auto layer = makeLayer(regions);
    auto map = makeMap(5, 4);
    TFloodFillAreaDetector detector;
    detector.setStartLayer(layer.get());
    detector.setFrameIndex(1);
    detector.setStartPosition({3, 3});
    detector.setClipRect(TRectangle::fromValues(3, -2, 100, 100));
    detector.setMap(map.get());
    EXPECT_EQ(detector.process(), TRectangle::fromValues(3, 0, 2, 4));
    EXPECT_EQ(mapPicture(*map), (TPicture{"...##", "...##", ".....", "...##"}));
}

namespace {

// A 4096 x 4096 frame whose 1s form one corridor a pixel wide that winds up and down the columns:
// every even column is open from top to bottom, and the odd columns open a single pixel at the
// bottom or the top in turn. Every horizontal span of it is one pixel, so a detection that
// recursed per span would go millions of calls deep.
struct TCorridorRun {
    // Both pointers are borrowed from the test, which must keep the objects alive until the thread
    // is joined.
    TProjectLayer *layer = nullptr;
    TBooleanMap *map = nullptr;
    // Written by the thread and read by the test after the join, so it needs no lock.
    TRectangle result;
};

// Has the signature that pthread_create asks for. It makes no assertions itself and passes the
// outcome back through the run.
void *runCorridorDetection(void *argument)
{
    auto *run = static_cast<TCorridorRun *>(argument);
    TFloodFillAreaDetector detector;
    detector.setStartLayer(run->layer);
    detector.setFrameIndex(1);
    detector.setStartPosition({0, 0});
    // Isolation is essential, as a global detection would find the same pixels without having to
    // follow the corridor.
    detector.setIsolate(true);
    detector.setMap(run->map);
    run->result = detector.process();
    return nullptr;
}

} // namespace

// The corridor has 2048 open columns of 4096 pixels, more than 8 million spans of one pixel. A
// stack of 256 KiB could not hold even one byte for each, so recursion per span would crash here
// instead of passing by luck on a large default stack.
TEST(FloodFillAreaDetectorTest, WindingCorridorOnASmallStack)
{
    constexpr int32_t size = 4096;
    auto layer = std::make_unique<TProjectLayer>(nullptr, TProjectLayer::ltMultiFrame);
    ASSERT_TRUE(layer->framePlanes()->setDimensions(TPlaneTypeSet{fctIndexedColor}, size, size, 1));
    TFrame *frame = layer->framePlanes()->getFrame(fctIndexedColor, 1);
    frame->fill(0);
    for (int32_t x = 0; x < size; x += 2)
        frame->fill(TRectangle::fromValues(x, 0, 1, size), 1);
    // x = 1 gives 0, even, and opens at the bottom; x = 3 gives 1, odd, and opens at the top. The
    // way leads down column 0, across, up column 2, across and so on. The last column, 4095, gives
    // 2047 and opens at the top, so the corridor touches the right edge.
    for (int32_t x = 1; x < size; x += 2)
        frame->setPixel(x, (x / 2) % 2 == 0 ? size - 1 : 0, 1);
    auto map = makeMap(size, size);

    // Lives on the stack of the test, which is sound because the thread is joined before the
    // function returns.
    TCorridorRun run{layer.get(), map.get(), {}};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, &runCorridorDetection, &run), 0);
    // The join has to come before the result and the map are read, since the thread writes both.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);

    // Every corridor pixel (index 1) is marked, and nothing else.
    EXPECT_EQ(run.result, TRectangle::fromValues(size, size));
    TBooleanMap corridor;
    // The frame holds nothing but 0 and 1, so the map made from it serves as the expected
    // corridor.
    corridor.assign(*frame);
    EXPECT_TRUE(map->equalsOther(corridor));
}
