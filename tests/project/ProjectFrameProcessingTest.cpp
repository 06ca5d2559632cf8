/*
 * Verifies that operations on whole frames keep layers, delays, timeline and export range of a
 * project in step. The fixture marks each frame in several places, frames() turns those marks into
 * one string per frame, and a test compares the list before and after an operation. Tests that
 * need several fresh projects call SetUp() again in their body, which replaces the project and its
 * layer pointers. Tile-map behaviour is simulated by registered hooks, which live outside the
 * project and are cleared in TearDown().
 */
#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

using L = TProjectLayer;

// A five-frame project of two animation layers. Every frame carries its number: pixel (0, 0) of
// both layers, delay 10 x number, timeline key frame titled "k<number>". So a frame that moves
// shows where it went in all four places at once.
class ProjectFrameProcessingTest : public ::testing::Test {
protected:
    // Also called from within tests to start over. It replaces the project, which destroys the old
    // one, so both layer pointers have to be fetched again here.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        project = std::make_unique<TProject>();
        TProjectLayerStack &stack = project->getLayerStack();
        // A new project already has one layer, and it is the active one.
        top = stack.getActiveLayer();
        bottom = stack.appendLayer(L::ltMultiFrame);
        ASSERT_TRUE(top && bottom);
        ASSERT_TRUE(project->setSize(4, 2, 5));
        // Frames count from 1, and the delay table is indexed by the same number.
        for (int f = 1; f <= 5; ++f) {
            frameOf(top, f)->fill(0);
            frameOf(bottom, f)->fill(0);
            frameOf(top, f)->setPixel(0, 0, uint8_t(f));
            // The offset of 100 keeps the layers apart: 103 can only be frame 3 of the bottom
            // layer.
            frameOf(bottom, f)->setPixel(0, 0, uint8_t(100 + f));
            project->delays[size_t(f)] = uint16_t(10 * f);
            // Passing true creates the key frame if there is none yet.
            project->timeLine()->getKeyFrame(f, true)->title = QStringLiteral("k%1").arg(f);
        }
        // With both layers selected, flsSelected covers the whole project unless a test changes
        // the selection.
        stack.selectAll();
    }
    // The hooks of the tests capture local variables by reference, and those are gone by now, so
    // they are unregistered before the project is destroyed. Running this twice does no harm, as
    // happens after tests that call it themselves.
    void TearDown() override
    {
        registerTileMapFrameHooks({});
        registerFrameRevertRecorder({});
        project.reset();
    }
    // Looks the frame up on each call, which matters because an operation may replace frames and
    // leave an earlier pointer stale.
    static TFrame *frameOf(L *layer, int frame) { return layer->framePlanes()->getFrame(fctIndexedColor, frame); }
    static int pixel(L *layer, int frame) { return frameOf(layer, frame)->getPixel(0, 0); }

    // "<pixel of top>/<pixel of bottom>/<delay>/<key frame title>" per frame.
    std::vector<std::string> frames() const
    {
        // For an untouched frame 2 the entry is "2/102/20/k2".
        std::vector<std::string> result;
        for (int f = 1; f <= project->getFrameCount(); ++f) {
            // Passing false only looks: creating the key frame here would hide that an inserted
            // frame has none, which is shown as "-".
            TTimeLineKeyFrame *key = project->timeLine()->getKeyFrame(f, false);
            result.push_back(std::to_string(pixel(top, f)) + "/" + std::to_string(pixel(bottom, f)) + "/" +
                             std::to_string(project->delays[size_t(f)]) + "/" +
                             (key ? key->title.toStdString() : std::string("-")));
        }
        return result;
    }
    // First and last frame of the export range, as a pair for comparing; -1 for both stands for no
    // range in these tests.
    std::pair<int, int> range() const
    {
        return {project->frameExportSettings.firstFrame, project->frameExportSettings.lastFrame};
    }
    void setRange(int first, int last)
    {
        project->frameExportSettings.firstFrame = first;
        project->frameExportSettings.lastFrame = last;
    }

    QTemporaryDir FHome;
    // Owns the layers to which the pointers below refer; these are good only until the project is
    // replaced.
    std::unique_ptr<TProject> project;
    L *top = nullptr, *bottom = nullptr;
};

// What frames() returns right after SetUp(), for operations that must change nothing.
const std::vector<std::string> untouched{"1/101/10/k1", "2/102/20/k2", "3/103/30/k3", "4/104/40/k4",
                                         "5/105/50/k5"};

// Pixels, delays, key frames and export range are kept in separate places, so each has to be
// shifted by the insertion; one left behind would show as a mixed entry.
TEST_F(ProjectFrameProcessingTest, InsertFrameKeepsPerFrameDataInStep)
{
    // The position p is the number the new frame will have, from 1 to 6 with five frames.
    struct Case {
        int p;
        std::pair<int, int> rangeBefore, rangeAfter;
        std::vector<std::string> expected; // the new frame: copied pixels, delay of frame p - 1
    };
    // With p = 3 the range 3 to 5 moves to 4 to 6, since its first frame is pushed back. With p =
    // 6 a range ending at 4 stays as it is, and an unset range of -1 stays unset in the last case.
    const std::vector<Case> cases{
        // Before frame 1: nothing to copy (cleared to 0) and the seed delay.
        {1, {1, 3}, {2, 4}, {"0/0/20/-", "1/101/10/k1", "2/102/20/k2", "3/103/30/k3", "4/104/40/k4", "5/105/50/k5"}},
        {3, {3, 5}, {4, 6}, {"1/101/10/k1", "2/102/20/k2", "2/102/20/-", "3/103/30/k3", "4/104/40/k4", "5/105/50/k5"}},
        // Appended after a range that ended on the last frame: the range takes the new frame.
        {6, {2, 5}, {2, 6}, {"1/101/10/k1", "2/102/20/k2", "3/103/30/k3", "4/104/40/k4", "5/105/50/k5", "5/105/50/-"}},
        {6, {2, 4}, {2, 4}, {"1/101/10/k1", "2/102/20/k2", "3/103/30/k3", "4/104/40/k4", "5/105/50/k5", "5/105/50/-"}},
        {2, {-1, -1}, {-1, -1}, {"1/101/10/k1", "1/101/10/-", "2/102/20/k2", "3/103/30/k3", "4/104/40/k4", "5/105/50/k5"}},
    };
    for (const Case &c : cases) {
        // Each case needs the five original frames, not the six left by the case before.
        SetUp();
        SCOPED_TRACE(c.p);
        setRange(c.rangeBefore.first, c.rangeBefore.second);
        // With true the pixels of the frame before the new one are copied, while the key frame is
        // not.
        ASSERT_TRUE(project->insertFrame(c.p, true));
        EXPECT_EQ(project->getFrameCount(), 6);
        EXPECT_EQ(project->timeLine()->getFrameCount(), 6);
        EXPECT_EQ(frames(), c.expected);
        EXPECT_EQ(range(), c.rangeAfter);
        TearDown();
    }
}

// The same rules for several frames at once: each new frame takes its delay, and its pixels if
// asked for, from the frame before the gap.
TEST_F(ProjectFrameProcessingTest, InsertFramesKeepsPerFrameDataInStep)
{
    setRange(1, 3);
    // With false the new frames are cleared. They go in before frame 1, so there is no earlier
    // delay to take over either.
    ASSERT_TRUE(project->insertFrames(1, 3, false));
    // A range starting at frame 1 keeps its start.
    EXPECT_EQ(range(), std::make_pair(1, 6));
    EXPECT_EQ(frames(), (std::vector<std::string>{"0/0/20/-", "0/0/20/-", "0/0/20/-", "1/101/10/k1", "2/102/20/k2",
                                                  "3/103/30/k3", "4/104/40/k4", "5/105/50/k5"}));

    SetUp();
    setRange(2, 5);
    // The range ended on the last frame, so appending two frames extends its end from 5 to 7.
    ASSERT_TRUE(project->insertFrames(6, 2, true));
    EXPECT_EQ(range(), std::make_pair(2, 7));
    EXPECT_EQ(frames(), (std::vector<std::string>{"1/101/10/k1", "2/102/20/k2", "3/103/30/k3", "4/104/40/k4",
                                                  "5/105/50/k5", "5/105/50/-", "5/105/50/-"}));

    SetUp();
    setRange(3, 4);
    ASSERT_TRUE(project->insertFrames(3, 2, true));
    EXPECT_EQ(range(), std::make_pair(5, 6));
    // The new frames 3 and 4 repeat the 20 of frame 2, and the 30 of the old frame 3 has moved to
    // place 5.
    EXPECT_EQ(project->delays[3], 20);
    EXPECT_EQ(project->delays[4], 20);
    EXPECT_EQ(project->delays[5], 30);
}

// With five frames the valid positions are 1 to 6, so 0 and 7 are the nearest ones outside. A
// refused call must leave every part alone.
TEST_F(ProjectFrameProcessingTest, InsertOutsideTheFramesChangesNothing)
{
    setRange(2, 4);
    EXPECT_FALSE(project->insertFrame(0, false));
    EXPECT_FALSE(project->insertFrame(7, false));
    EXPECT_FALSE(project->insertFrames(0, 2, false));
    EXPECT_FALSE(project->insertFrames(7, 2, false));
    EXPECT_FALSE(project->insertFrames(2, -1, false));
    // Inserting no frames is a success that does nothing, whereas a negative count is refused.
    EXPECT_TRUE(project->insertFrames(2, 0, false));
    // The delay table has room for delayCount - 1 frames only.
    EXPECT_FALSE(project->insertFrames(2, TProject::delayCount, false));
    EXPECT_EQ(frames(), untouched);
    EXPECT_EQ(range(), std::make_pair(2, 4));
}

// If the tile maps cannot take the new frames, the layers must not keep theirs, or the two would
// differ in frame count.
TEST_F(ProjectFrameProcessingTest, RefusedTileMapsTakeTheNewLayerFramesBack)
{
    project->projectType = ptTileMap;
    std::vector<std::pair<int, int>> calls;
    bool accept = false;
    TTileMapFrameHooks hooks;
    // The answer is read through a reference, so setting accept later changes the reply of the
    // hook already registered.
    hooks.insertTileMaps = [&](TProject &, int p, int n) {
        calls.emplace_back(p, n);
        return accept;
    };
    registerTileMapFrameHooks(hooks);
    setRange(2, 4);

    EXPECT_FALSE(project->insertFrame(2, true));
    EXPECT_FALSE(project->insertFrames(1, 3, true));
    // The hook is asked once per call, with position and count; a single insertion passes a count
    // of 1.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{2, 1}, {1, 3}}));
    EXPECT_EQ(project->getFrameCount(), 5);
    EXPECT_EQ(frames(), untouched);
    EXPECT_EQ(range(), std::make_pair(2, 4));

    // The same calls succeed once the hook agrees, so its refusal was the reason for the failures
    // above.
    accept = true;
    EXPECT_TRUE(project->insertFrames(6, 2, true));
    EXPECT_EQ(project->getFrameCount(), 7);
    EXPECT_EQ(calls.back(), std::make_pair(6, 2));
}

// The reverse of inserting: what follows the gap moves up in all places, and the range shrinks by
// the removed frames it contained.
TEST_F(ProjectFrameProcessingTest, RemoveFramesKeepsPerFrameDataInStep)
{
    struct Case {
        int f, n;
        std::pair<int, int> rangeBefore, rangeAfter;
        std::vector<std::string> expected;
    };
    // In the first case frames 2 and 3 go. The range 3 to 5 loses its start, which moves to 2, the
    // place now taken by the old frame 4; its end falls from 5 to 3.
    const std::vector<Case> cases{
        {2, 2, {3, 5}, {2, 3}, {"1/101/10/k1", "4/104/40/k4", "5/105/50/k5"}},
        {1, 1, {3, 4}, {2, 3}, {"2/102/20/k2", "3/103/30/k3", "4/104/40/k4", "5/105/50/k5"}},
        // The whole range removed: it falls back to all frames.
        {2, 2, {2, 3}, {1, 3}, {"1/101/10/k1", "4/104/40/k4", "5/105/50/k5"}},
        {4, 2, {-1, -1}, {-1, -1}, {"1/101/10/k1", "2/102/20/k2", "3/103/30/k3"}},
    };
    for (const Case &c : cases) {
        SetUp();
        SCOPED_TRACE(c.f);
        setRange(c.rangeBefore.first, c.rangeBefore.second);
        // The active frame is the last one, so its index would lie past the end after the removal
        // and has to come down to the new last frame.
        project->setActiveFrameIndex(5);
        project->removeFrames(c.f, c.n);
        EXPECT_EQ(project->getFrameCount(), 5 - c.n);
        EXPECT_EQ(project->timeLine()->getFrameCount(), 5 - c.n);
        EXPECT_EQ(frames(), c.expected);
        EXPECT_EQ(range(), c.rangeAfter);
        EXPECT_EQ(project->getActiveFrameIndex(), 5 - c.n);
        TearDown();
    }
}

TEST_F(ProjectFrameProcessingTest, RemoveFramesOutsideTheFramesOrAllOfThemChangesNothing)
{
    setRange(2, 4);
    // The span 4,3 would reach frame 6, and 1,5 would leave the project without a frame; both are
    // refused as a whole and not shortened.
    for (auto [f, n] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {4, 3}, {1, 5}, {6, 1}, {2, -1}}) {
        project->removeFrames(f, n);
        EXPECT_EQ(frames(), untouched) << f << "," << n;
    }
    EXPECT_EQ(range(), std::make_pair(2, 4));
}

// Delays and key frames belong to the project and not to a layer, so they turn round only if the
// frames of every layer do.
TEST_F(ProjectFrameProcessingTest, RevertFramesOfAllLayersReversesDelaysAndTimeline)
{
    QStringList recordedIds;
    std::pair<int, int> recordedRange;
    // The recorder is told which layers and which span were reversed, the facts needed to repeat
    // the reversal.
    registerFrameRevertRecorder([&](TProject &, const QStringList &ids, int first, int last) {
        recordedIds = ids;
        recordedRange = {first, last};
    });

    // Within 1 to 4, frame f changes places with frame 5 - f; frame 5 lies outside and stays.
    project->revertFrames(1, 4, flsSelected);
    EXPECT_EQ(frames(), (std::vector<std::string>{"4/104/40/k4", "3/103/30/k3", "2/102/20/k2", "1/101/10/k1",
                                                  "5/105/50/k5"}));
    EXPECT_EQ(recordedIds, (QStringList{top->id(), bottom->id()}));
    EXPECT_EQ(recordedRange, std::make_pair(1, 4));

    // An odd number of frames leaves the middle one, frame 3, where it is.
    SetUp();
    project->revertFrames(1, 5, flsSelected);
    EXPECT_EQ(frames(), (std::vector<std::string>{"5/105/50/k5", "4/104/40/k4", "3/103/30/k3", "2/102/20/k2",
                                                  "1/101/10/k1"}));
}

TEST_F(ProjectFrameProcessingTest, RevertFramesOfSomeLayersKeepsDelaysAndTimeline)
{
    project->getLayerStack().selectNone();
    // Index 1 is the bottom layer, as the index counts from 0 at the top.
    project->getLayerStack().selection().select(1, true);
    project->getLayerStack().storeSelectionStatesToLayers();
    project->revertFrames(2, 3, flsSelected);
    // Just the bottom values 102 and 103 have changed places; the delays 20 and 30 and their key
    // frames stay, because the top layer still relies on them.
    EXPECT_EQ(frames(), (std::vector<std::string>{"1/101/10/k1", "2/103/20/k2", "3/102/30/k3", "4/104/40/k4",
                                                  "5/105/50/k5"}));
}

// One frame, a backwards span, and spans that begin before frame 1 or end after frame 5. The last
// two are ignored as a whole, not clipped.
TEST_F(ProjectFrameProcessingTest, RevertFramesIgnoresEmptyAndOutOfRangeSpans)
{
    for (auto [first, last] : std::vector<std::pair<int, int>>{{3, 3}, {4, 2}, {0, 3}, {3, 6}}) {
        project->revertFrames(first, last, flsAll);
        EXPECT_EQ(frames(), untouched) << first << ".." << last;
    }
}

// Selection, modification map, spare frame and backup frame share the size of the project, so one
// left at the old size would no longer match the layers.
TEST_F(ProjectFrameProcessingTest, CropMovesPixelsAndResizesEverythingOfTheProjectSize)
{
    ASSERT_TRUE(project->createSpareFrame());
    // The crop starts at (1, 1), so this pixel must turn up at (1, 0).
    frameOf(top, 1)->setPixel(2, 1, 9);
    // The backup frame is compared with frame 1 below, so that has to be the active frame.
    project->setActiveFrameIndex(1);
    project->crop(TRectangle::fromValues(1, 1, 3, 1));
    EXPECT_EQ(project->getWidth(), 3);
    EXPECT_EQ(project->getHeight(), 1);
    EXPECT_EQ(frameOf(top, 1)->width(), 3);
    EXPECT_EQ(frameOf(top, 1)->getPixel(1, 0), 9);
    EXPECT_EQ(project->pixelSelection()->size(), TPoint(3, 1));
    EXPECT_EQ(project->modificationMap()->width(), 3);
    EXPECT_EQ(project->modificationMap()->height(), 1);
    EXPECT_EQ(project->getSpareFrame(fctIndexedColor)->width(), 3);
    ASSERT_NE(project->getPlaneBackupFrame(fctIndexedColor), nullptr);
    EXPECT_EQ(project->getPlaneBackupFrame(fctIndexedColor)->width(), 3);
    EXPECT_EQ(project->getPlaneBackupFrame(fctIndexedColor)->getPixel(1, 0), 9);
}

// The area is first limited to the project: 20 x 20 from (-5, -5) covers all of it and so cuts
// nothing, while an area outside or of zero width leaves nothing to keep.
TEST_F(ProjectFrameProcessingTest, CropToNothingOrToTheWholeProjectChangesNothing)
{
    for (const TRectangle &area : {TRectangle::fromValues(0, 0, 4, 2), TRectangle::fromValues(-5, -5, 20, 20),
                                   TRectangle::fromValues(10, 10, 2, 2), TRectangle::fromValues(1, 1, 0, 1)}) {
        project->crop(area);
        EXPECT_EQ(project->getWidth(), 4);
        EXPECT_EQ(project->getHeight(), 2);
    }
}

// A tile cannot be cut in two, so the area grows outwards to tile borders before layers and maps
// are cut.
TEST_F(ProjectFrameProcessingTest, CropOfATileMapProjectWidensToWholeTiles)
{
    ASSERT_TRUE(project->setSize(32, 32, 1));
    project->projectType = ptTileMap;
    TRectangle tileArea;
    TTileMapFrameHooks hooks;
    hooks.tileSize = [](const TProject &) { return TPoint(8, 8); };
    bool mapsCut = false;
    // The hook gets the area in tiles and returns the function that does the cutting, so the maps
    // can be prepared first and cut once nothing can fail.
    hooks.crop = [&](TProject &, const TRectangle &area) {
        tileArea = area;
        return std::function<void()>([&] { mapsCut = true; });
    };
    registerTileMapFrameHooks(hooks);

    // The area spans pixels 3 to 16. With tiles of 8 it touches tiles 0, 1 and 2 in both
    // directions, which gives 3 * 8 = 24 pixels.
    project->crop(TRectangle::fromValues(3, 3, 14, 14));
    EXPECT_EQ(project->getWidth(), 24);
    EXPECT_EQ(project->getHeight(), 24);
    EXPECT_EQ(tileArea, TRectangle::fromValues(0, 0, 3, 3));
    // Set only if the returned function was really called.
    EXPECT_TRUE(mapsCut);
}

// Maps that cannot be cut (no memory for them) stop the crop before anything is cut.
TEST_F(ProjectFrameProcessingTest, CropWhoseMapsCannotBeCutChangesNothing)
{
    ASSERT_TRUE(project->setSize(32, 32, 1));
    project->projectType = ptTileMap;
    // The pixel lies outside the 24 x 24 area that would remain, so it would be lost if the frames
    // were cut after all.
    frameOf(top, 1)->setPixel(30, 30, 9);
    TTileMapFrameHooks hooks;
    hooks.tileSize = [](const TProject &) { return TPoint(8, 8); };
    // An empty function is the hook's way of saying that the maps cannot be cut.
    hooks.crop = [](TProject &, const TRectangle &) { return std::function<void()>(); };
    registerTileMapFrameHooks(hooks);

    EXPECT_FALSE(project->crop(TRectangle::fromValues(3, 3, 14, 14)));
    EXPECT_EQ(project->getWidth(), 32);
    EXPECT_EQ(project->getHeight(), 32);
    EXPECT_EQ(frameOf(top, 1)->width(), 32);
    EXPECT_EQ(frameOf(top, 1)->getPixel(30, 30), 9);
}

// Uses a 4 x 2 project, because a square one would not show a part whose width and height were not
// exchanged.
TEST_F(ProjectFrameProcessingTest, RotateAndFlipMoveEveryPartOfTheProject)
{
    ASSERT_TRUE(project->createSpareFrame());
    project->getSpareFrame(fctIndexedColor)->setPixel(3, 0, 7);
    frameOf(top, 2)->setPixel(3, 0, 8);
    // Cleared so that the later check proves the operation itself marks the project as changed.
    project->setUnsavedChanges(false);

    project->rotate(rm90);
    EXPECT_EQ(project->getWidth(), 2);
    EXPECT_EQ(project->getHeight(), 4);
    EXPECT_EQ(project->modificationMap()->width(), 2);
    EXPECT_EQ(project->modificationMap()->height(), 4);
    EXPECT_EQ(project->pixelSelection()->size(), TPoint(2, 4));
    EXPECT_EQ(project->getSpareFrame(fctIndexedColor)->width(), 2);
    EXPECT_EQ(project->getPlaneBackupFrame(fctIndexedColor)->height(), 4);
    EXPECT_TRUE(project->unsavedChanges());
    // The top row's right end lands in one corner, the same for layers and the spare frame.
    int layerX = -1, layerY = -1, spareX = -1, spareY = -1;
    // Searches for both marks instead of expecting a certain corner, so the test demands the same
    // turn for layers and spare frame without fixing its direction.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x) {
            if (frameOf(top, 2)->getPixel(x, y) == 8)
                layerX = x, layerY = y;
            if (project->getSpareFrame(fctIndexedColor)->getPixel(x, y) == 7)
                spareX = x, spareY = y;
        }
    // Without this check the comparison below would also pass if neither mark were found, with -1
    // on both sides.
    EXPECT_NE(layerX, -1);
    EXPECT_EQ(std::make_pair(layerX, layerY), std::make_pair(spareX, spareY));

    SetUp();
    ASSERT_TRUE(project->createSpareFrame());
    project->getSpareFrame(fctIndexedColor)->setPixel(0, 1, 7);
    project->setUnsavedChanges(false);
    // A horizontal flip takes column x to 3 - x in a width of 4 and keeps the row, so (0, 1)
    // becomes (3, 1).
    project->flip(fmHorizontal);
    EXPECT_EQ(pixel(top, 2), 0);
    EXPECT_EQ(frameOf(top, 2)->getPixel(3, 0), 2);
    // The last frame of the other layer, to show that the flip reaches beyond the active frame and
    // layer.
    EXPECT_EQ(frameOf(bottom, 5)->getPixel(3, 0), 105);
    EXPECT_EQ(project->getSpareFrame(fctIndexedColor)->getPixel(3, 1), 7);
    EXPECT_TRUE(project->unsavedChanges());
}

// Colours are compared by value and not by index, and table entries that no pixel uses do not
// count.
TEST_F(ProjectFrameProcessingTest, CountColorsCountsEachUsedRgbColourOnce)
{
    // Overwrites the frame numbers set by the fixture, which would count as further colours, so
    // index 0, made black here, is at first the only one in use.
    for (int f = 1; f <= 5; ++f) {
        frameOf(top, f)->fill(0);
        frameOf(bottom, f)->fill(0);
        (*frameOf(top, f)->getRgbTablePtr())[0] = TRGBTableEntry{0, 0, 0, 0};
        (*frameOf(bottom, f)->getRgbTablePtr())[0] = TRGBTableEntry{0, 0, 0, 0};
    }
    // Frame 1 uses red at index 5, frame 2 the same red at index 9: one colour.
    (*frameOf(top, 1)->getRgbTablePtr())[5] = TRGBTableEntry{255, 0, 0, 0};
    (*frameOf(top, 2)->getRgbTablePtr())[9] = TRGBTableEntry{255, 0, 0, 0};
    frameOf(top, 1)->setPixel(1, 1, 5);
    frameOf(top, 2)->setPixel(1, 1, 9);
    // Green only in frame 3 of the bottom layer.
    (*frameOf(bottom, 3)->getRgbTablePtr())[4] = TRGBTableEntry{0, 255, 0, 0};
    // Replaces one of eight pixels, so black stays in use next to green.
    frameOf(bottom, 3)->setPixel(0, 0, 4);

    EXPECT_EQ(project->countColors(flsAll, 1, 2), 2); // black and red
    EXPECT_EQ(project->countColors(flsAll, 1, 3), 3);
    // The span runs past frame 5 and is limited to the frames there are; 4 and 5 hold nothing but
    // black.
    EXPECT_EQ(project->countColors(flsAll, 4, 9), 1);
    project->getLayerStack().selectNone();
    project->getLayerStack().selection().select(1, true);
    project->getLayerStack().storeSelectionStatesToLayers();
    // The top layer is no longer selected, so its red drops out.
    EXPECT_EQ(project->countColors(flsSelected, 1, 3), 2); // black and green
}

// Works on planes prepared by the caller: the target has its new size and the same number of
// frames before the contents are carried over.
TEST_F(ProjectFrameProcessingTest, ResizePlanesPlacesTheOldFramesTopLeft)
{
    TFramePlanes larger(false);
    ASSERT_TRUE(larger.setDimensions(TPlaneTypeSet{fctIndexedColor}, 6, 3, 5));
    // The last pixel of the old 4 x 2 frame; it must keep its place when the old picture is put at
    // the top left.
    frameOf(top, 4)->setPixel(3, 1, 12);
    // The 33 fills the area that the old frame does not cover, which is checked at (5, 2), the far
    // corner of the 6 x 3 target.
    ASSERT_TRUE(project->resizePlanes(*top->framePlanes(), larger, TScaling::rsmTopLeft, smNone, false, 33, -1));
    TFrame *frame = larger.getFrame(fctIndexedColor, 4);
    EXPECT_EQ(frame->getPixel(0, 0), 4);
    EXPECT_EQ(frame->getPixel(3, 1), 12);
    EXPECT_EQ(frame->getPixel(5, 2), 33);
    // A second frame shows that the whole plane is carried over and not a single frame.
    EXPECT_EQ(larger.getFrame(fctIndexedColor, 1)->getPixel(0, 0), 1);
}

} // namespace
