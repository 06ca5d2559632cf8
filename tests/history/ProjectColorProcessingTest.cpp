/*
 * Runs colour changes over whole projects and checks the pixels, the palettes and what the history
 * recorded. A test builds a small project, copies its state, makes one change, looks at the pixel
 * records of the last operation and then undoes and redoes it. The state is compared in two parts,
 * a layer stack snapshot and a separate list of backup palettes, and both must be taken right
 * before the change. The last test makes the undo data unwritable and expects each change to fail
 * without a trace.
 */
#include "history/BitmapOperation.h"
#include "history/OperationHistory.h"
#include "history/PaletteOperation.h"
#include "history/ProcessedOperation.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "FileSizeLimit.h"
#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

class ProjectColorProcessingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FEnv.isValid()); }
    void TearDown() override { FProject.reset(); }

    // Can be called again within a test. The old project is then destroyed, and layer and frame
    // pointers taken from it are no longer valid.
    void makeProject(int32_t layers, int32_t frames, bool alpha)
    {
        FProject = createHistoryTestProject(layers, frames, 6, 4, alpha);
        ASSERT_TRUE(FProject);
        FProject->setActiveFrameIndex(1);
    }
    TProjectLayer *layer(int32_t position) const { return FProject->getLayerStack().layerAt(position); }
    // Layer positions count from 0 but frame numbers from 1, so frame(0, 1) is the first frame of
    // the first layer.
    TFrame *frame(int32_t position, int32_t index, TFrameContainerType plane = fctIndexedColor) const
    {
        return layer(position)->framePlanes()->getFrame(plane, index);
    }
    TOperationHistory &history() const { return *FProject->operationHistory(); }
    // The pixel records of the multi-frame part of the last recorded operation.
    const std::vector<std::unique_ptr<TBitmapOperation>> *lastPixelRecords() const
    {
        TProcessedOperation *last = history().getOperation(history().getPosition());
        const TMultiFrameOperation *frames = dynamic_cast<TMultiFrameOperation *>(last);
        // In a combined operation the pixel part is expected as the last item. The check for
        // emptiness must come first, since back() on an empty list is undefined.
        if (const auto *combined = dynamic_cast<TCombinedOperation *>(last))
            frames = combined->isEmpty() ? nullptr
                                         : dynamic_cast<TMultiFrameOperation *>(combined->operations().back().get());
        return frames ? &frames->multiBitmapOperation()->bitmapOperations() : nullptr;
    }
    // The backup tables too, which the snapshot does not compare.
    std::vector<TRGBTable8> backupTables() const
    {
        // The tables are ordered by layer and then by frame, so two lists match by position only
        // while the layers and frame count stay the same. Each layer must have frame planes.
        std::vector<TRGBTable8> tables;
        const TProjectLayerStack &stack = FProject->getLayerStack();
        for (int32_t i = 0; i < stack.count(); ++i)
            for (int32_t f = 1; f <= FProject->getFrameCount(); ++f)
                tables.push_back(*frame(i, f)->getBackupRgbTablePtr());
        return tables;
    }
    static bool tablesEqual(const std::vector<TRGBTable8> &a, const std::vector<TRGBTable8> &b)
    {
        if (a.size() != b.size())
            return false;
        // Whole tables are compared byte by byte, so a difference in any field of any entry
        // counts.
        for (size_t i = 0; i < a.size(); ++i)
            if (std::memcmp(a[i].data(), b[i].data(), sizeof(TRGBTable8)) != 0)
                return false;
        return true;
    }
    // Undo brings back `before`, redo brings back the state after the change.
    void expectUndoRedoExact(const TLayerStackSnapshot &before, const std::vector<TRGBTable8> &backupsBefore)
    {
        // The state after the change is taken here, so this has to be called before anything else
        // alters the project. It ends with a redo, which leaves the change applied.
        const TLayerStackSnapshot after(*FProject);
        const std::vector<TRGBTable8> backupsAfter = backupTables();
        history().undo();
        EXPECT_TRUE(before.matches(*FProject));
        EXPECT_TRUE(tablesEqual(backupTables(), backupsBefore));
        history().redo();
        EXPECT_TRUE(after.matches(*FProject));
        EXPECT_TRUE(tablesEqual(backupTables(), backupsAfter));
        EXPECT_EQ(FEnv.takeErrorCount(), 0u);
    }

    THistoryTestEnvironment FEnv;
    std::unique_ptr<TProject> FProject;
};

// --- reduceColors ----------------------------------------------------------------------------------

TEST_F(ProjectColorProcessingTest, ReduceToCurrentPaletteRecordsOnlyFramesWithAnotherPalette)
{
    makeProject(2, 3, false);
    // A copy, not a reference, because the palettes of the frames are replaced below.
    const TRGBTable8 active = *FProject->getSelectedFramePlane(fctIndexedColor)->getRgbTablePtr();
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t f = 1; f <= 3; ++f)
            frame(i, f)->setPalette(&active, fpsOverrideBackup);
    FProject->getLayerStack().setLayerColorPalettesEqual(true);

    // Every frame has the palette already: no frame is recorded or changed (the layers' settings
    // are, since their transparent colours are guessed anew).
    std::vector<std::unique_ptr<TFramePlanes>> unchanged;
    // A full snapshot would also see the layer settings, which do change here, so only copies of
    // the frame planes are compared.
    for (int32_t i = 0; i < 2; ++i)
        unchanged.push_back(layer(i)->framePlanes()->clone());
    ASSERT_TRUE(FProject->reduceColors(flsAll, 1, 3, cpsCurrent, false, 0));
    ASSERT_NE(lastPixelRecords(), nullptr);
    EXPECT_TRUE(lastPixelRecords()->empty());
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_TRUE(TLayerStackSnapshot::framesEqual(*unchanged[size_t(i)], *layer(i)->framePlanes())) << i;

    // One frame with a palette of its own: only it is recorded, and it ends with the palette.
    TRGBTable8 other = active;
    // 255 - red never equals red, as 255 is odd: 0 becomes 255 and 100 becomes 155. Every entry
    // therefore differs from the active palette.
    for (TRGBTableEntry &entry : other)
        entry.red = uint8_t(255 - entry.red);
    frame(1, 2)->setPalette(&other, fpsOverrideBackup);
    // The flags have to agree with the palettes, which now differ within layer 1 and between the
    // layers. The reduction must set the stack's flag again.
    layer(1)->setIndexedColorTablesEqual(false);
    FProject->getLayerStack().setLayerColorPalettesEqual(false);
    const TLayerStackSnapshot before(*FProject);
    const std::vector<TRGBTable8> backupsBefore = backupTables();
    ASSERT_TRUE(FProject->reduceColors(flsAll, 1, 3, cpsCurrent, false, 0));
    ASSERT_NE(lastPixelRecords(), nullptr);
    // Of the six frames only frame 2 of layer 1 needs a change, so the other five must not cost
    // undo data.
    ASSERT_EQ(lastPixelRecords()->size(), 1u);
    EXPECT_EQ(lastPixelRecords()->front()->layerId(), layer(1)->id());
    EXPECT_EQ(lastPixelRecords()->front()->frameNumber(), 2);
    EXPECT_EQ(std::memcmp(frame(1, 2)->getRgbTablePtr(), active.data(), sizeof(TRGBTable8)), 0);
    EXPECT_TRUE(FProject->getLayerStack().isLayerColorPalettesEqual());
    EXPECT_TRUE(FProject->unsavedChanges());
    expectUndoRedoExact(before, backupsBefore);
}

TEST_F(ProjectColorProcessingTest, ReduceToFewerColoursUndoesExactly)
{
    struct Case {
        const char *name;
        TColorPaletteSelectionMode mode;
        bool dither;
    };
    const Case cases[] = {
        {"single palette, remapped", cpsSingleOptimized, false},
        {"single palette, dithered", cpsSingleOptimized, true},
        {"palette per frame", cpsIndividualOptimized, false},
    };
    for (const Case &c : cases) {
        // Each case needs a fresh project, since the final redo of the case before leaves its
        // colours already reduced.
        makeProject(2, 2, false);
        const TLayerStackSnapshot before(*FProject);
        const std::vector<TRGBTable8> backupsBefore = backupTables();
        ASSERT_TRUE(FProject->reduceColors(flsAll, 1, 2, c.mode, c.dither, 4)) << c.name;
        for (int32_t i = 0; i < 2; ++i)
            for (int32_t f = 1; f <= 2; ++f) {
                // RGBCount is read only after this call has counted the pixels for the current
                // frame contents.
                frame(i, f)->countColorsUsed();
                int used = 0;
                // Adds one for each palette entry that at least one pixel uses, however many
                // pixels that is.
                for (int32_t count : frame(i, f)->RGBCount)
                    used += count > 0;
                // The limit holds for each frame, also when every frame gets its own palette.
                // Fewer than four colours are allowed, as a frame need not use them all.
                EXPECT_LE(used, 4) << c.name << " layer " << i << " frame " << f;
            }
        expectUndoRedoExact(before, backupsBefore);
    }
}

// --- remapColors -----------------------------------------------------------------------------------

TEST_F(ProjectColorProcessingTest, RemapColorsFollowsThePaletteAndUndoesExactly)
{
    makeProject(2, 2, false);
    // A new palette whose entries are those of the old one in reverse: remapping moves every
    // pixel to the index that now holds its old colour.
    const TRGBTable8 old = *frame(0, 1)->getRgbTablePtr();
    TRGBTable8 reversed;
    for (size_t i = 0; i < 256; ++i)
        reversed[i] = old[255 - i];
    // The pixels keep their indices here, so until the remap they show other colours. The old
    // palette stays behind as the backup table.
    frame(0, 1)->setPalette(&reversed, fpsBackupCurrent);
    const uint8_t pixel = frame(0, 1)->getPixel(2, 1);
    const TLayerStackSnapshot before(*FProject);
    const std::vector<TRGBTable8> backupsBefore = backupTables();

    ASSERT_TRUE(FProject->remapColors(1, 2, flsAll, nullptr, false));
    // A pixel of index 10 had the colour old[10], which is now at reversed[245], so it must become
    // 245.
    EXPECT_EQ(frame(0, 1)->getPixel(2, 1), 255 - pixel);
    // Frames whose palette did not change are not recorded.
    ASSERT_NE(lastPixelRecords(), nullptr);
    // Only frame 1 of layer 0 was given another palette, so one record is enough for the four
    // frames.
    EXPECT_EQ(lastPixelRecords()->size(), 1u);
    expectUndoRedoExact(before, backupsBefore);
}

// --- applyTransparentColorForZeroAlpha ---------------------------------------------------------

TEST_F(ProjectColorProcessingTest, ZeroAlphaPixelsTakeTheTransparentColourAndUndoExactly)
{
    makeProject(2, 2, true);
    layer(0)->setTransparentColor(5);
    layer(1)->setTransparentColor(-1); // no colour to give: left alone
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t f = 1; f <= 2; ++f) {
            // All pixels start opaque, then one is made transparent at a place that depends on the
            // frame: (1,2) in frame 1 and (2,2) in frame 2. Its index 77 differs from the
            // transparent colour 5, so a replacement is visible.
            frame(i, f, fctAlpha)->fill(255);
            frame(i, f, fctAlpha)->setPixel(f, 2, 0);
            frame(i, f)->setPixel(f, 2, 77);
        }
    // This place is transparent in frame 2 but opaque in frame 1, so using the alpha plane of the
    // wrong frame would be noticed.
    const uint8_t opaquePixel = frame(0, 1)->getPixel(2, 2);
    const TLayerStackSnapshot before(*FProject);
    const std::vector<TRGBTable8> backupsBefore = backupTables();
    const int32_t position = history().getPosition();

    ASSERT_TRUE(FProject->applyTransparentColorForZeroAlpha(true));
    // All frames together make one undo step.
    EXPECT_EQ(history().getPosition(), position + 1);
    EXPECT_EQ(frame(0, 1)->getPixel(1, 2), 5);
    EXPECT_EQ(frame(0, 2)->getPixel(2, 2), 5);
    EXPECT_EQ(frame(0, 1)->getPixel(2, 2), opaquePixel);
    EXPECT_EQ(frame(1, 1)->getPixel(1, 2), 77);
    expectUndoRedoExact(before, backupsBefore);

    // Without undo nothing is recorded; with alpha off nothing happens.
    frame(0, 1)->setPixel(1, 2, 9);
    // The pixel was set to 9 while its alpha is still 0, so it turns into 5 again, but the history
    // position must not move.
    ASSERT_TRUE(FProject->applyTransparentColorForZeroAlpha(false));
    EXPECT_EQ(frame(0, 1)->getPixel(1, 2), 5);
    EXPECT_EQ(history().getPosition(), position + 1);
}

// --- failures --------------------------------------------------------------------------------------

TEST_F(ProjectColorProcessingTest, UndoDataThatCannotBeWrittenLeavesTheProjectAsItWas)
{
    makeProject(1, 2, true);
    layer(0)->setTransparentColor(5);
    // Each change needs something to do, or it could succeed without writing. This pixel serves
    // the zero alpha case, and the reversed palette below serves the remap.
    frame(0, 1, fctAlpha)->setPixel(1, 1, 0);
    TRGBTable8 reversed;
    const TRGBTable8 old = *frame(0, 2)->getRgbTablePtr();
    for (size_t i = 0; i < 256; ++i)
        reversed[i] = old[255 - i];
    frame(0, 2)->setPalette(&reversed, fpsBackupCurrent);
    // One copy serves all cases, because a failed change must leave the project as the next case
    // expects it.
    const TLayerStackSnapshot before(*FProject);
    const std::vector<TRGBTable8> backupsBefore = backupTables();
    const int32_t count = history().getCount();

    struct Case {
        const char *name;
        std::function<bool()> change;
    };
    const Case cases[] = {
        {"reduceColors", [&] { return FProject->reduceColors(flsAll, 1, 2, cpsSingleOptimized, false, 2); }},
        {"remapColors", [&] { return FProject->remapColors(1, 2, flsAll, nullptr, false); }},
        {"applyTransparentColorForZeroAlpha", [&] { return FProject->applyTransparentColorForZeroAlpha(true); }},
    };
    for (const Case &c : cases) {
        bool result = true;
        {
            // The limit of zero bytes applies only inside this block, so the checks and the next
            // case run with files writable again.
            FileSizeLimit full(0);
            // Without an active limit the changes would succeed and the test would say nothing
            // about failed writes.
            ASSERT_TRUE(full.isActive());
            result = c.change();
        }
        EXPECT_FALSE(result) << c.name;
        EXPECT_GE(FEnv.takeErrorCount(), 1u) << c.name;
        EXPECT_TRUE(before.matches(*FProject)) << c.name;
        EXPECT_TRUE(tablesEqual(backupTables(), backupsBefore)) << c.name;
        // The count also shows that no half-recorded operation stays in the history.
        EXPECT_EQ(history().getCount(), count) << c.name;
    }
}

} // namespace
