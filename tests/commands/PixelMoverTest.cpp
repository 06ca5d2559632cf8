/*
 * Checks how palette indexes in pixels are renumbered after palette entries have been moved. The
 * first part looks only at the lookup table built from a reposition map and needs no project. The
 * second applies a map to the frames of a small project, where the sharing of palettes decides
 * which frames have to change with the addressed one. Most of these tests go through one helper,
 * which swaps 3 and 5, counts the records made and appends them to the history as one operation,
 * so that undo can be compared with an earlier snapshot.
 */
#include "commands/PixelMover.h"
#include "history/OperationHistory.h"
#include "history/ProcessedOperation.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "FileSizeLimit.h"
#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- the lookup table -------------------------------------------------------------------------

struct TMapCase {
    const char *name;
    // (new index j, old index map[j]); every other entry -1.
    std::vector<std::pair<int32_t, int32_t>> map;
    // (old value, expected new value); every other value keeps its number.
    std::vector<std::pair<int32_t, int32_t>> expected;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TMapCase &c, std::ostream *out)
{
    *out << c.name;
}

class PixelMoverMapTest : public ::testing::TestWithParam<TMapCase> {};

// The map is read from new to old, while the table runs from old to new. For "sameOldIndexTwice",
// map[10] = 4 and map[20] = 4 give table[4] = 20, and values 10 and 20 keep their numbers.
TEST_P(PixelMoverMapTest, sendsEveryOldIndexWhereTheMapSays)
{
    const TMapCase &c = GetParam();
    TIntArray8 map;
    map.fill(-1);
    for (const auto &[j, old] : c.map)
        map[size_t(j)] = old;
    // Building the table needs neither layers nor an operation, so both may be null here.
    TPixelMover mover(nullptr, nullptr);
    mover.setRepositionMap(map);
    TByteArray8 expected;
    // The expectation starts as the identity and is then overwritten with the listed exceptions,
    // so an entry changed by mistake is noticed as well.
    for (size_t i = 0; i < 256; ++i)
        expected[i] = uint8_t(i);
    for (const auto &[old, now] : c.expected)
        expected[size_t(old)] = uint8_t(now);
    for (size_t i = 0; i < 256; ++i)
        EXPECT_EQ(mover.getRepositionLookupTable()[i], expected[i]) << "old value " << i;
}

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixelMoverMapTest,
    ::testing::Values(TMapCase{"empty", {}, {}},
                      TMapCase{"swap", {{3, 5}, {5, 3}}, {{3, 5}, {5, 3}}},
                      // The same old index named twice: the later position wins.
                      TMapCase{"sameOldIndexTwice", {{10, 4}, {20, 4}}, {{4, 20}}},
                      TMapCase{"moveToTheEnd", {{255, 0}, {0, 255}}, {{0, 255}, {255, 0}}},
                      // Values that are no palette index are ignored.
                      TMapCase{"outOfRangeIgnored", {{1, 300}, {2, -7}, {3, 256}, {4, 9}}, {{9, 4}}}),
    [](const ::testing::TestParamInfo<TMapCase> &info) { return std::string(info.param.name); });

// --- over a project ---------------------------------------------------------------------------

class PixelMoverTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FEnvironment.isValid()); }
    // The project is released while the environment it was created in is still there.
    void TearDown() override { FProject.reset(); }

    // Each frame gets the same 4 x 2 pixels, which hold 3 once and 5 twice. Layers count from 0
    // and frames from 1, here and in frame().
    void makeProject(int32_t layerCount, int32_t frameCount)
    {
        FProject = createHistoryTestProject(layerCount, frameCount, 4, 2, false);
        ASSERT_TRUE(FProject);
        for (int32_t l = 0; l < layerCount; ++l)
            for (int32_t f = 1; f <= frameCount; ++f)
                setPixels(frame(l, f), {0, 1, 2, 3, 5, 5, 9, 9});
    }
    TProjectLayerStack &stack() { return FProject->getLayerStack(); }
    TFrame &frame(int32_t layer, int32_t index)
    {
        return *stack().layerAt(layer)->framePlanes()->getFrame(fctIndexedColor, index);
    }
    // Fills row by row: in a frame 4 wide, value number 5 lands at x = 1, y = 1. pixelsOf() reads
    // in the same order, so its result can be compared with such a list.
    static void setPixels(TFrame &frame, std::initializer_list<int> pixels)
    {
        int32_t i = 0;
        for (int pixel : pixels) {
            frame.setPixel(i % frame.width(), i / frame.width(), uint8_t(pixel));
            ++i;
        }
    }
    static std::vector<int> pixelsOf(const TFrame &frame)
    {
        std::vector<int> pixels;
        for (int32_t y = 0; y < frame.height(); ++y)
            for (int32_t x = 0; x < frame.width(); ++x)
                pixels.push_back(frame.getPixel(x, y));
        return pixels;
    }
    void sharePalettes(bool allLayers)
    {
        // Taken as a copy, because the frame it comes from is itself given a palette in the loop.
        const TRGBTable8 palette = *frame(0, 1).getRgbTablePtr();
        for (int32_t l = 0; l < stack().count(); ++l) {
            TProjectLayer *layer = stack().layerAt(l);
            for (int32_t f = 1; f <= layer->framePlanes()->frameCount(); ++f)
                layer->framePlanes()->getFrame(fctIndexedColor, f)->setPalette(&palette, fpsOverrideBackup);
            // The flag only states that the tables are equal, so it is set after they have been
            // made so.
            layer->setIndexedColorTablesEqual(true);
        }
        stack().setLayerColorPalettesEqual(allLayers);
    }
    // Applies the swap of 3 and 5 recorded in a combined operation appended to the history.
    bool swapThreeAndFive(const QString &layerId, int32_t frameIndex)
    {
        // The operation is created first because the mover writes its records into it.
        auto operation = std::make_unique<TCombinedOperation>(FProject->operationHistory(), QString());
        TPixelMover mover(&stack(), operation.get());
        TIntArray8 map;
        map.fill(-1);
        // Position 3 takes old entry 5 and position 5 takes old entry 3, so pixels of value 5
        // become 3 and those of value 3 become 5.
        map[3] = 5;
        map[5] = 3;
        mover.setRepositionMap(map);
        const bool done = mover.applyMovement(layerId, frameIndex);
        // Counted before the move below, which gives the operation away. It is appended whatever
        // applyMovement() answered.
        FRecords = operation->operations().size();
        FProject->operationHistory()->append(std::move(operation));
        return done;
    }

    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
    size_t FRecords = 0;
};

// Has to match the pixels makeProject() writes.
const std::vector<int> original{0, 1, 2, 3, 5, 5, 9, 9};
const std::vector<int> swapped{0, 1, 2, 5, 3, 3, 9, 9};

TEST_F(PixelMoverTest, whichFramesAreRenumbered)
{
    struct TCase {
        const char *name;
        bool layerPalettesShared; // all frames of a layer
        bool allLayersShared;
        // frames (layer, index) expected swapped; all others untouched
        std::vector<std::pair<int32_t, int32_t>> moved;
    };
    const TCase cases[] = {
        {"ownPalettes", false, false, {{1, 2}}},
        {"framesShareTheLayerPalette", true, false, {{1, 1}, {1, 2}}},
        {"allLayersShareOnePalette", true, true, {{0, 1}, {0, 2}, {1, 1}, {1, 2}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(2, 2);
        if (c.layerPalettesShared)
            sharePalettes(c.allLayersShared);
        // Taken after the palettes were shared, so that it differs from the later state by the
        // swap alone.
        const TLayerStackSnapshot before(*FProject);

        // The call names layer 1, frame 2 in each case; only the sharing differs. Own palettes
        // change that frame alone, a shared layer palette brings in frame 1 of the layer, and one
        // palette for all layers reaches layer 0 too.
        ASSERT_TRUE(swapThreeAndFive(stack().layerAt(1)->id(), 2));

        EXPECT_EQ(FRecords, c.moved.size()) << "one record per changed frame";
        for (int32_t l = 0; l < 2; ++l)
            for (int32_t f = 1; f <= 2; ++f) {
                const bool moved = std::find(c.moved.begin(), c.moved.end(), std::make_pair(l, f)) != c.moved.end();
                EXPECT_EQ(pixelsOf(frame(l, f)), moved ? swapped : original) << l << "/" << f;
            }
        // A single step has to bring back all changed frames, since their records lie in one
        // combined operation.
        FProject->operationHistory()->undo();
        EXPECT_TRUE(before.matches(*FProject));
    }
}

TEST_F(PixelMoverTest, aFrameWithoutPixelsToMoveAddsNoRecord)
{
    makeProject(1, 1);
    // Neither 3 nor 5 occurs, so the swap succeeds with nothing to change.
    setPixels(frame(0, 1), {0, 1, 2, 4, 4, 9, 9, 9});
    ASSERT_TRUE(swapThreeAndFive(stack().layerAt(0)->id(), 1));
    EXPECT_EQ(FRecords, 0u);
}

TEST_F(PixelMoverTest, aSingleImageIsRenumberedOnce)
{
    makeProject(1, 3);
    TProjectLayer *single = stack().appendLayer(TProjectLayer::ltSingleFrame);
    ASSERT_NE(single, nullptr);
    setPixels(frame(1, 1), {3, 5, 3, 5, 0, 0, 0, 0});
    sharePalettes(true);

    ASSERT_TRUE(swapThreeAndFive(stack().layerAt(0)->id(), 1));

    // The image was written through index 1 and is read here through index 2. Swapping it three
    // times would give these same pixels, so it is the record count below that shows it was
    // handled once.
    EXPECT_EQ(pixelsOf(frame(1, 2)), (std::vector<int>{5, 3, 5, 3, 0, 0, 0, 0}));
    EXPECT_EQ(FRecords, 4u) << "three animation frames and the image once";
}

TEST_F(PixelMoverTest, withoutAnUndoOperationNothingIsRecorded)
{
    makeProject(1, 1);
    const int32_t steps = FProject->operationHistory()->getCount();
    TPixelMover mover(&stack(), nullptr);
    TIntArray8 map;
    map.fill(-1);
    map[9] = 0;
    map[0] = 9;
    mover.setRepositionMap(map);
    ASSERT_TRUE(mover.applyMovement(stack().layerAt(0)->id(), 1));
    // Old 0 moved to position 9 and old 9 to position 0, so the first pixel becomes 9 and the last
    // two become 0.
    EXPECT_EQ(pixelsOf(frame(0, 1)), (std::vector<int>{9, 1, 2, 3, 5, 5, 0, 0}));
    EXPECT_EQ(FProject->operationHistory()->getCount(), steps);
}

// A record that cannot be written stops the whole renumbering: not a frame changes, although
// the record of the frame before it could be written (a small one fits, the large one after it
// does not).
TEST_F(PixelMoverTest, aRecordThatCannotBeWrittenLeavesEveryFrameAsItWas)
{
    FProject = createHistoryTestProject(1, 2, 64, 64, false);
    ASSERT_TRUE(FProject);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            // Frame 1 has a single pixel to move, while frame 2 is a checkerboard of 3 and 5 in
            // which all 4096 pixels change. That makes the first record small and the second
            // large.
            frame(0, 1).setPixel(x, y, uint8_t(x == 0 && y == 0 ? 3 : 0));
            frame(0, 2).setPixel(x, y, uint8_t((x + y) % 2 ? 3 : 5));
        }
    sharePalettes(true);
    const TLayerStackSnapshot before(*FProject);
    // Starts as true, so that only an answer from the call can make the check for failure pass.
    bool done = true;
    {
        // The limit lasts for this block only and is lifted before the results are examined.
        FileSizeLimit full(1000);
        ASSERT_TRUE(full.isActive());
        done = swapThreeAndFive(stack().layerAt(0)->id(), 1);
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(FRecords, 0u);
    EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
    EXPECT_TRUE(before.matches(*FProject));
    // A completed swap would have made this pixel 5.
    EXPECT_EQ(frame(0, 1).getPixel(0, 0), 3);
}

} // namespace
