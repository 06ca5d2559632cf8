/*
 * Checks that placing pixels, clearing frames and swapping two colours change just the layers,
 * frames and pixels they are given, and that undo restores the rest of the state. A typical test
 * builds a project, takes a snapshot, calls one TFrameUtils function and compares the result with
 * the snapshot, with original() for untouched pixels and with sourceValue() for placed ones. The
 * snapshot has to be taken after the project is fully set up, because undo is expected to lead
 * back to exactly that state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FloatingTestProject.h"
#include "history/OperationHistory.h"
#include "image/FrameUtils.h"
#include "painting/DrawingProcessorHooks.h"
#include "painting/StereoDrawProcessor.h"
#include "project/ItemSelection.h"

namespace {

class FrameUtilsOperationsTest : public FloatingTestProject {
protected:
    // frames x (w x h) colour planes; pixel (x, y) of frame f holds 100 + 10 * f + x, except
    // index 0 at (0, 0), which serves as the transparent colour.
    static std::unique_ptr<TFramePlanes> makeSource(int32_t w, int32_t h, int32_t frames)
    {
        auto planes = std::make_unique<TFramePlanes>(false);
        EXPECT_TRUE(planes->setDimensions(TPlaneTypeSet{fctIndexedColor}, w, h, frames));
        for (int32_t f = 1; f <= frames; ++f) {
            TFrame *frame = planes->getFrame(fctIndexedColor, f);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    frame->setPixel(x, y, sourceValue(f, x));
            // Set after the loop, which would otherwise leave 110 here in frame 1.
            frame->setPixel(0, 0, 0);
        }
        return planes;
    }
    // Frame 2, column 1 gives 121. The row plays no part, and frames stay distinct only up to a
    // width of 10: frame 1, column 10 would equal frame 2, column 0.
    static uint8_t sourceValue(int32_t f, int32_t x) { return uint8_t(100 + 10 * f + x); }
    static TOperationHistory &history(TProject &project) { return *project.operationHistory(); }
};

// --- placePixels --------------------------------------------------------------------------------

TEST_F(FrameUtilsOperationsTest, PlacePixelsCopiesOnlyTheOverlapAndIsOneUndoStep)
{
    // The arguments are layers, frames, width and height, in that order.
    TProject &project = makeProject(1, 3, 16, 8);
    const auto before = snapshot(project);
    auto source = makeSource(4, 4, 2);
    // Compared as a difference, so the test does not depend on what setting up the project
    // records.
    const int32_t historyBefore = history(project).getCount();

    // Two columns and two rows reach past the right and bottom edges.
    const TRectangle changed = TFrameUtils::placePixels(&layer(project, 0), 1, TPoint(14, 6), *source, {1, 2}, 1, 2,
                                                        TRectangle::fromValues(0, 0, 4, 4), -1, false, &project);

    // The 4 x 4 block at (14, 6) would end at (18, 10), but the layer ends at (16, 8), so 2 x 2
    // pixels remain and the returned area is the clipped one.
    EXPECT_EQ(changed, TRectangle::fromValues(14, 6, 2, 2));
    for (int32_t f = 1; f <= 2; ++f) {
        EXPECT_EQ(pixel(project, 0, f, 14, 6), 0) << f; // no transparent colour: copied as well
        // Target (15, 7) is source (1, 1): 111 in frame 1 and 121 in frame 2.
        EXPECT_EQ(pixel(project, 0, f, 15, 7), sourceValue(f, 1)) << f;
        // The neighbours to the left and above show that nothing spills over the near edges of the
        // block.
        EXPECT_EQ(pixel(project, 0, f, 13, 6), original(0, f, 13, 6)) << f;
        EXPECT_EQ(pixel(project, 0, f, 14, 5), original(0, f, 14, 5)) << f;
    }
    EXPECT_EQ(pixels(project, 0, 3), before[2]);
    // Two frames changed but one operation was added, so the single undo below must restore both.
    ASSERT_EQ(history(project).getCount(), historyBefore + 1);

    history(project).undo();
    EXPECT_EQ(snapshot(project), before);
    history(project).redo();
    EXPECT_EQ(pixel(project, 0, 2, 15, 7), sourceValue(2, 1));
}

TEST_F(FrameUtilsOperationsTest, PlacePixelsLeavesOutTheTransparentColourAndStopsPastTheLastFrame)
{
    TProject &project = makeProject(1, 3, 16, 8);
    auto source = makeSource(3, 2, 3);
    const auto frame1 = pixels(project, 0, 1);

    // Frames 2, 3 and (beyond the layer) 4.
    const TRectangle changed = TFrameUtils::placePixels(&layer(project, 0), 2, TPoint(5, 3), *source, {1, 2, 3}, 1, 3,
                                                        TRectangle::fromValues(0, 0, 3, 2), 0, false, &project);

    // The area is the full 3 x 2 block although the third source frame found no target; running
    // past the last frame drops that frame and does not fail the call.
    EXPECT_EQ(changed, TRectangle::fromValues(5, 3, 3, 2));
    EXPECT_EQ(pixels(project, 0, 1), frame1);
    // Target frame 2 took source frame 1, frame 3 source frame 2.
    for (int32_t target = 2; target <= 3; ++target) {
        const int32_t f = target - 1;
        // The source holds 0 here and the call names 0 as transparent, so the target keeps its own
        // pixel. The tests that pass -1 instead have no transparent colour and copy the 0.
        EXPECT_EQ(pixel(project, 0, target, 5, 3), original(0, target, 5, 3)) << "transparent pixel left out";
        EXPECT_EQ(pixel(project, 0, target, 6, 3), sourceValue(f, 1));
        // Target (7, 4) is source (2, 1), which gives 112 in frame 2 and 122 in frame 3.
        EXPECT_EQ(pixel(project, 0, target, 7, 4), sourceValue(f, 2));
    }
}

TEST_F(FrameUtilsOperationsTest, PlacePixelsOutsideTheLayerChangesNothingAndRecordsNothing)
{
    TProject &project = makeProject(1, 2, 16, 8);
    const auto before = snapshot(project);
    auto source = makeSource(4, 4, 1);
    const int32_t historyBefore = history(project).getCount();

    // Only x lies outside: 40 is past the width of 16 while row 2 exists, so a miss along one axis
    // must be enough to leave no overlap.
    const TRectangle changed = TFrameUtils::placePixels(&layer(project, 0), 1, TPoint(40, 2), *source, {1}, 1, 1,
                                                        TRectangle::fromValues(0, 0, 4, 4), -1, false, &project);

    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(snapshot(project), before);
    // A call without effect must not leave an empty undo step.
    EXPECT_EQ(history(project).getCount(), historyBefore);
}

TEST_F(FrameUtilsOperationsTest, PlacePixelsFromASourceAreaPartlyOutsideItsFramesKeepsPixelsAligned)
{
    TProject &project = makeProject(1, 1, 16, 8);
    auto source = makeSource(4, 4, 1);

    // The source area starts two columns left of the source frame: those columns do not exist.
    const TRectangle changed = TFrameUtils::placePixels(&layer(project, 0), 1, TPoint(4, 1), *source, {1}, 1, 1,
                                                        TRectangle::fromValues(-2, 1, 4, 2), -1, false, &project);

    // Source columns -2 to 1 were asked for and only 0 and 1 exist. The target start moves along
    // by the two missing columns, from 4 to 6, and the rows stay as they were.
    EXPECT_EQ(changed, TRectangle::fromValues(6, 1, 2, 2));
    EXPECT_EQ(pixel(project, 0, 1, 5, 1), original(0, 1, 5, 1));
    // Column 0 of the source, read from row 1, so it is 110 and not the 0 at (0, 0). Without the
    // shift it would land at x = 4.
    EXPECT_EQ(pixel(project, 0, 1, 6, 1), sourceValue(1, 0));
    EXPECT_EQ(pixel(project, 0, 1, 7, 2), sourceValue(1, 1));
}

TEST_F(FrameUtilsOperationsTest, PlacePixelsWithPatternDrawingRepeatsIntoAnInactiveFrameAndUndoesExactly)
{
    // A local object, so the hooks are unregistered even when a failed ASSERT leaves the test
    // early.
    struct THooks {
        THooks() { registerDrawingProcessorHooks(); }
        ~THooks() { unregisterDrawingProcessorHooks(); }
    } hooks;
    TProject &project = makeProject(1, 2, 8, 4);
    ASSERT_TRUE(project.enablePatternDrawing(true));
    const int32_t cellWidth = 8;
    // The project was made 8 wide, so a greater width shows that there is room for a repeat beside
    // the first cell.
    ASSERT_GT(project.getWidth(), cellWidth);
    // The backups hold the active frame 1; the pixels go into frame 2.
    project.backupActiveFrameData();
    // Taken with pattern drawing already on, since the undo below takes back the placing alone.
    const auto before = snapshot(project);
    auto source = makeSource(2, 2, 1);

    const TRectangle changed = TFrameUtils::placePixels(&layer(project, 0), 2, TPoint(2, 1), *source, {1}, 1, 1,
                                                        TRectangle::fromValues(0, 0, 2, 2), -1, false, &project);

    // The returned area has to cover the repeat at (10, 1) too, not just the 2 x 2 block that was
    // passed in.
    EXPECT_TRUE(changed.isInArea(2 + cellWidth, 1));
    EXPECT_EQ(pixel(project, 0, 2, 3, 2), sourceValue(1, 1));
    EXPECT_EQ(pixel(project, 0, 2, 3 + cellWidth, 2), sourceValue(1, 1)) << "the pattern repeats the change";
    // Frame 1 is the one in the backups; it must not receive pixels meant for frame 2.
    EXPECT_EQ(pixels(project, 0, 1), before[0]);
    project.operationHistory()->undo();
    // Would fail if undo filled frame 2 from the backed-up pixels of frame 1.
    EXPECT_EQ(snapshot(project), before);
}

TEST_F(FrameUtilsOperationsTest, PlacePixelsWithAStereoCopyIntoAnInactiveFrameUndoesExactly)
{
    struct THooks {
        THooks() { registerDrawingProcessorHooks(); }
        ~THooks() { unregisterDrawingProcessorHooks(); }
    } hooks;
    TProject &project = makeProject(1, 2, 16, 8);
    TStereoDrawProcessor *stereo = project.stereoDrawProcessor();
    ASSERT_TRUE(stereo);
    // With a base offset of 8 and no delta, the copy of a pixel at x = 3 is expected at x = 11,
    // still inside the width of 16.
    stereo->settings().baseOffset = 8;
    stereo->settings().offsetDelta = 0;
    stereo->settings().mode = tdmCopy;
    // The backups hold the active frame 1; the pixels go into frame 2.
    project.backupActiveFrameData();
    const auto before = snapshot(project);
    auto source = makeSource(2, 2, 1);

    const TRectangle changed = TFrameUtils::placePixels(&layer(project, 0), 2, TPoint(2, 1), *source, {1}, 1, 1,
                                                        TRectangle::fromValues(0, 0, 2, 2), -1, false, &project);

    // The far corner of the copy: the block ends at (3, 2), and 8 further on is (11, 2).
    EXPECT_TRUE(changed.isInArea(11, 2));
    EXPECT_EQ(pixel(project, 0, 2, 3, 2), sourceValue(1, 1));
    EXPECT_EQ(pixel(project, 0, 2, 11, 2), sourceValue(1, 1)) << "the stereo copy";
    EXPECT_EQ(pixels(project, 0, 1), before[0]);
    project.operationHistory()->undo();
    EXPECT_EQ(snapshot(project), before);
}

// --- clearFrames --------------------------------------------------------------------------------

struct ClearCase {
    const char *name;
    std::vector<int32_t> selectedFrames; // empty: nothing selected
    // -1 for none; 0 to 255 is an index and takes precedence over fillColor.
    int32_t layerTransparentColor;       // of layer 0
    // Used when the layer has no transparent colour; if this is -1 as well, index 0 is expected.
    int32_t fillColor;
    std::vector<int32_t> clearedFrames;
    uint8_t expectedIndex;
};

TEST_F(FrameUtilsOperationsTest, ClearFramesTakesTheSelectedFramesAndTheRightIndex)
{
    // The index is chosen in steps: transparent 9 with fill 7 gives 9, no transparent colour with
    // fill 7 gives 7, and neither gives 0. The 255 row guards against taking that index for -1
    // once it is cut to eight bits.
    const ClearCase cases[] = {
        {"empty selection clears the active frame", {}, -1, 7, {2}, 7},
        {"selected frames", {1, 3}, -1, 7, {1, 3}, 7},
        {"layer transparent colour wins", {1}, 9, 7, {1}, 9},
        {"no fill colour gives 0", {1}, -1, -1, {1}, 0},
        {"index 255 is an index", {1}, 255, 7, {1}, 255},
    };
    for (const ClearCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProject &project = makeProject(1, 3, 8, 4);
        // Frame 2 is in none of the selections below, so clearing the active frame by mistake
        // would show in each case that has a selection.
        project.setActiveFrameIndex(2);
        layer(project, 0).setTransparentColor(c.layerTransparentColor);
        TItemSelection selection(4);
        for (int32_t f : c.selectedFrames)
            selection.select(f, true);
        const auto before = snapshot(project);

        TFrameUtils::clearFrames(&project, selection, flsAll, c.fillColor, true);

        for (int32_t f = 1; f <= 3; ++f) {
            const bool cleared = std::find(c.clearedFrames.begin(), c.clearedFrames.end(), f) != c.clearedFrames.end();
            // 32 is the whole 8 x 4 frame.
            if (cleared)
                EXPECT_EQ(pixels(project, 0, f), std::vector<uint8_t>(32, c.expectedIndex)) << f;
            else
                EXPECT_EQ(pixels(project, 0, f), before[size_t(f - 1)]) << f;
        }
        // One undo also has to restore the case with two cleared frames, so they must share a
        // step.
        history(project).undo();
        EXPECT_EQ(snapshot(project), before);
        // The reference to the project is dead after this; the next case makes its own.
        dropProjects();
    }
}

TEST_F(FrameUtilsOperationsTest, ClearFramesRangeSkipsLockedLayersAndFramesPastTheEnd)
{
    TProject &project = makeProject(2, 2, 8, 4);
    layer(project, 1).setLocked(true);
    const auto lockedBefore = pixels(project, 1, 1);
    const int32_t historyBefore = history(project).getCount();

    // Frames 3 to 5 do not exist.
    TFrameUtils::clearFrames(&project, 1, 5, flsAll, 4, false);

    EXPECT_EQ(pixels(project, 0, 1), std::vector<uint8_t>(32, 4));
    EXPECT_EQ(pixels(project, 0, 2), std::vector<uint8_t>(32, 4));
    EXPECT_EQ(pixels(project, 1, 1), lockedBefore);
    // The last argument was false, so the pixels changed without a history entry. The calls that
    // pass true can be undone.
    EXPECT_EQ(history(project).getCount(), historyBefore);
}

TEST_F(FrameUtilsOperationsTest, ClearFramesStaysInsideThePixelSelection)
{
    TProject &project = makeProject(1, 1, 8, 4);
    selectPixels(project, {TPoint(2, 1), TPoint(5, 3)});

    TFrameUtils::clearFrames(&project, 1, 1, flsAll, 3, true);

    EXPECT_EQ(pixel(project, 0, 1, 2, 1), 3);
    EXPECT_EQ(pixel(project, 0, 1, 5, 3), 3);
    // Lies inside the bounding box of the two selected pixels but is not selected itself, so
    // clearing the whole box would fail here.
    EXPECT_EQ(pixel(project, 0, 1, 3, 1), original(0, 1, 3, 1));
}

// --- swapForegroundBackgroundColors -------------------------------------------------------------

TEST_F(FrameUtilsOperationsTest, SwapColorsTouchesSelectedLayersFramesAndPixelsOnly)
{
    TProject &project = makeProject(2, 3, 8, 4);
    // Colours 1 and 2 alternate in every frame of both layers.
    fillPixels(project, [](int32_t, int32_t, int32_t x, int32_t) { return uint8_t(1 + x % 2); });
    // Each of the three selections leaves something out, and the checks below look at one excluded
    // pixel, frame and layer in turn.
    selectLayers(project, {0});
    selectFrames(project, {1, 3});
    selectPixels(project, {TPoint(0, 0), TPoint(1, 0)});
    const auto before = snapshot(project);
    const int32_t historyBefore = history(project).getCount();

    TFrameUtils::swapForegroundBackgroundColors(&project, 1, 2);

    for (int32_t f : {1, 3}) {
        // Index 1 becomes 2 here while 2 becomes 1 at (1, 0). Replacing one colour after the other
        // in place would leave both pixels alike.
        EXPECT_EQ(pixel(project, 0, f, 0, 0), 2) << f;
        EXPECT_EQ(pixel(project, 0, f, 1, 0), 1) << f;
        EXPECT_EQ(pixel(project, 0, f, 0, 1), 1) << "outside the pixel selection";
    }
    EXPECT_EQ(pixels(project, 0, 2), before[1]);
    // The snapshot lists layer 0 first with its three frames, so layer 1 starts at entry 3.
    for (int32_t f = 1; f <= 3; ++f)
        EXPECT_EQ(pixels(project, 1, f), before[size_t(3 + f - 1)]) << "unselected layer, frame " << f;
    ASSERT_EQ(history(project).getCount(), historyBefore + 1);
    history(project).undo();
    EXPECT_EQ(snapshot(project), before);
}

TEST_F(FrameUtilsOperationsTest, SwapColorsWithoutFrameSelectionTakesTheActiveFrame)
{
    TProject &project = makeProject(1, 2, 8, 4);
    fillPixels(project, [](int32_t, int32_t, int32_t x, int32_t) { return uint8_t(1 + x % 2); });
    // With no frame selected the swap falls back to the active frame, which is set to 2 so that it
    // differs from the first.
    project.timeLine()->selection().clear();
    project.setActiveFrameIndex(2);
    const auto frame1 = pixels(project, 0, 1);

    TFrameUtils::swapForegroundBackgroundColors(&project, 1, 2);

    // Frame 1 holds the same two colours, so a swap that reached it would show.
    EXPECT_EQ(pixels(project, 0, 1), frame1);
    // Without a pixel selection a lower row is swapped as well: column 0 held 1 and now holds 2.
    EXPECT_EQ(pixel(project, 0, 2, 0, 2), 2);
    EXPECT_EQ(pixel(project, 0, 2, 1, 2), 1);
}

} // namespace
