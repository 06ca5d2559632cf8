/*
 * Checks how pixels drawn in one pattern cell are repeated into the other cells, first with a bare
 * processor and then through a whole project. The free tests build a processor with a fixed cell,
 * draw pixels of value 9, run the repeat and compare the positions that hold 9 afterwards. The
 * project tests need the drawing processor hooks registered before the project is created, because
 * a project created without them has no pattern processor. They switch the pattern mode and check
 * that picture size, frame contents, modification map and selection change together, also when the
 * switch is refused or undone.
 */
#include "painting/PatternDrawProcessor.h"

#include "ProjectTestHome.h"
#include "core/BooleanMap.h"
#include "history/FrameModificationProcessing.h"
#include "history/PatternDrawingEnableOperation.h"
#include "image/Frame.h"
#include "image/Stencil.h"
#include "painting/DrawingProcessorHooks.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

using TPixelSet = std::set<std::pair<int32_t, int32_t>>;

// No project is passed, so the cell has exactly the size given here. With a divider of 2 or more
// each row or column shifts by the cell size divided by it (20 and 4 give 5); with divider 0 it
// shifts by shiftValue pixels.
TPatternDrawProcessor processorWithCell(int32_t w, int32_t h, TPatternRepeatShiftMode mode = prsmNone,
                                        int32_t shiftValue = 0, int32_t shiftDivider = 0)
{
    TPatternDrawProcessor processor;
    TPatternRepeatSettings settings;
    settings.patternWidth = w;
    settings.patternHeight = h;
    settings.shiftMode = mode;
    settings.shiftValue = shiftValue;
    settings.shiftDivider = shiftDivider;
    processor.updateSettings(settings, nullptr);
    return processor;
}

// The positions of every pixel of value 9 (what the tests draw) in the frame.
TPixelSet drawnPixels(const TFrame &frame)
{
    // Comparing sets makes a test fail for a missing copy as well as for a stray one, in whatever
    // order they were written.
    TPixelSet result;
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            if (frame.getPixel(x, y) == 9)
                result.insert({x, y});
    return result;
}

// Draws value 9 at the points into frame and map, then repeats the drawn area.
TPixelSet drawAndRepeat(const TPatternDrawProcessor &processor, int32_t width, int32_t height,
                        const std::vector<std::pair<int32_t, int32_t>> &points)
{
    TFrame frame;
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // a set does not allow.
    EXPECT_TRUE(frame.resize(width, height));
    // The background must differ from 9, or drawnPixels would count pixels that were not drawn.
    frame.fill(0);
    TBooleanMap map;
    EXPECT_TRUE(map.resize(width, height, false));
    TRectangle area;
    for (auto [x, y] : points) {
        frame.setPixel(x, y, 9);
        // The change is described twice: the map marks the exact pixels, while the rectangle only
        // bounds them. Both have to cover every point.
        map.setValue(x, y);
        area.include(TPoint(x, y));
    }
    processor.applyPatternRepeat(frame, nullptr, &map, area);
    return drawnPixels(frame);
}

TEST(PatternDrawProcessorTest, CellStartInEveryShiftMode)
{
    struct Case {
        TPatternRepeatShiftMode mode;
        int32_t shiftValue;
        int32_t shiftDivider;
        TPoint point;
        TPoint expected;
    };
    // A start may be negative, because a shifted row or column can begin with a partly visible
    // cell. In the vertical cases the column comes from x alone, 65 / 20 = 3, and y is then
    // measured against that column's shift. With divider 4 column 1 moves down by 5, so y = 4
    // still belongs to the cell starting at 5 - 20 = -15, and y = 5 opens the next one.
    const std::vector<Case> cases = {
        {prsmNone, 0, 0, TPoint(45, 61), TPoint(40, 60)},
        // Bricks: row 1 is shifted by half a cell, so its cells start at -10, 10, 30, ...
        {prsmHorizontal, 0, 2, TPoint(5, 25), TPoint(-10, 20)},
        {prsmHorizontal, 0, 2, TPoint(10, 25), TPoint(10, 20)},
        {prsmHorizontal, 0, 2, TPoint(5, 5), TPoint(0, 0)},
        // Column 3 moved down by 3 x 7 mod 20 = 1 pixel.
        {prsmVertical, 7, 0, TPoint(65, 0), TPoint(60, -19)},
        {prsmVertical, 7, 0, TPoint(65, 1), TPoint(60, 1)},
        {prsmVertical, 7, 0, TPoint(65, 21), TPoint(60, 21)},
        // The shift value is ignored once the divider is 2 or more.
        {prsmVertical, 7, 4, TPoint(25, 4), TPoint(20, -15)},
        {prsmVertical, 7, 4, TPoint(25, 5), TPoint(20, 5)},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const TPatternDrawProcessor processor = processorWithCell(20, 20, c.mode, c.shiftValue, c.shiftDivider);
        EXPECT_EQ(processor.getPatternAreaStart(c.point.x, c.point.y), c.expected) << "case " << i;
        // The area is a full cell even where it starts outside the frame; it is not clipped at 0.
        EXPECT_EQ(processor.getPatternArea(c.point.x, c.point.y), TRectangle::fromValues(c.expected, 20, 20))
            << "case " << i;
    }
}

TEST(PatternDrawProcessorTest, APixelIsRepeatedInEveryCell)
{
    const TPixelSet drawn = drawAndRepeat(processorWithCell(20, 20), 100, 100, {{3, 4}});
    TPixelSet expected;
    for (int32_t i = 0; i < 5; ++i)
        for (int32_t j = 0; j < 5; ++j)
            expected.insert({3 + 20 * i, 4 + 20 * j});
    EXPECT_EQ(drawn, expected);
}

TEST(PatternDrawProcessorTest, AStrokeAcrossACellBoundaryRepeatsBothPieces)
{
    // (19, 5) lies in cell 0, (20, 5) in cell 1; each piece lands at its place in every cell.
    const TPixelSet drawn = drawAndRepeat(processorWithCell(20, 20), 60, 20, {{19, 5}, {20, 5}});
    // Columns 19, 39 and 59 come from the first pixel, at offset 19 in its cell, and 0, 20 and 40
    // from the second, at offset 0. Treating the stroke as part of a single cell would lose one of
    // the two groups.
    const TPixelSet expected = {{0, 5}, {19, 5}, {20, 5}, {39, 5}, {40, 5}, {59, 5}};
    EXPECT_EQ(drawn, expected);
}

TEST(PatternDrawProcessorTest, BrickRowsRepeatAtTheirShift)
{
    // Half-cell bricks: row 1 is 10 pixels to the right, row 2 lines up with row 0 again.
    const TPixelSet drawn = drawAndRepeat(processorWithCell(20, 20, prsmHorizontal, 0, 2), 40, 60, {{5, 5}});
    // In row 1 the copy at 5 + 10 - 20 = -5 falls left of the frame and is dropped, which leaves
    // 15 and 35.
    const TPixelSet expected = {{5, 5}, {25, 5}, {15, 25}, {35, 25}, {5, 45}, {25, 45}};
    EXPECT_EQ(drawn, expected);
}

TEST(PatternDrawProcessorTest, ColumnsShiftedVerticallyRepeatAtTheirShift)
{
    // Column 1 is 7 pixels lower: a pixel 3 rows into cell (0, 0) lands at row 10, 30, ...
    const TPixelSet drawn = drawAndRepeat(processorWithCell(20, 20, prsmVertical, 7, 0), 40, 40, {{2, 3}});
    // In column 1 the copies are at 3 + 7 = 10 and 10 + 20 = 30; the one at 10 - 20 = -10 is above
    // the frame.
    const TPixelSet expected = {{2, 3}, {2, 23}, {22, 10}, {22, 30}};
    EXPECT_EQ(drawn, expected);
}

TEST(PatternDrawProcessorTest, WithoutAMapTheWholeAreaAndAlphaAreCopied)
{
    const TPatternDrawProcessor processor = processorWithCell(4, 4);
    TFrame color;
    TFrame alpha;
    ASSERT_TRUE(color.resize(8, 4));
    ASSERT_TRUE(alpha.resize(8, 4));
    for (int32_t x = 0; x < 8; ++x)
        for (int32_t y = 0; y < 4; ++y) {
            // Each position gets its own colour value, so a copy from a wrong place shows: (5, 1)
            // starts as 15 and must end as 11, while its alpha goes from 105 to 101.
            color.setPixel(x, y, uint8_t(x + 10 * y));
            alpha.setPixel(x, y, uint8_t(100 + x));
        }
    processor.applyPatternRepeat(color, &alpha, nullptr, TRectangle::fromValues(1, 1, 2, 2));
    for (int32_t y = 1; y <= 2; ++y)
        for (int32_t x = 1; x <= 2; ++x) {
            EXPECT_EQ(color.getPixel(x + 4, y), uint8_t(x + 10 * y));
            EXPECT_EQ(alpha.getPixel(x + 4, y), uint8_t(100 + x));
        }
    // Outside the area the second cell keeps its own pixels.
    EXPECT_EQ(color.getPixel(4, 0), 4);
    EXPECT_EQ(color.getPixel(7, 3), 37);
}

TEST(PatternDrawProcessorTest, ZeroSizesAndRepeatCountsNeverDivideByZero)
{
    TPatternDrawProcessor processor;
    TPatternRepeatSettings settings;
    settings.patternRepeatX = 0;
    settings.patternRepeatY = -3;
    processor.updateSettings(settings, nullptr);
    // The processor keeps a corrected copy of the settings, in which counts below 1 have become 1.
    EXPECT_EQ(processor.getSettings().patternRepeatX, 1);
    EXPECT_EQ(processor.getSettings().patternRepeatY, 1);
    // A 0 x 0 cell works as a 1 x 1 cell.
    EXPECT_EQ(processor.getPatternAreaStart(5, 7), TPoint(5, 7));
    const TPixelSet drawn = drawAndRepeat(processor, 3, 2, {{1, 1}});
    // Each of the 3 x 2 pixels is a cell of its own, so one drawn pixel fills the frame.
    EXPECT_EQ(drawn.size(), 6u);

    // A shift brings in a wrap by the cell size, so the cell without a size is tried again with
    // bricks.
    settings.shiftMode = prsmHorizontal;
    settings.shiftDivider = 2;
    processor.updateSettings(settings, nullptr);
    EXPECT_NO_FATAL_FAILURE(drawAndRepeat(processor, 3, 2, {{0, 0}}));
}

TEST(PatternDrawProcessorTest, FrameConverterAndSelectionRepeat)
{
    TFrame frame;
    ASSERT_TRUE(frame.resize(3, 1));
    frame.setPixel(0, 0, 0);
    frame.setPixel(1, 0, 1);
    frame.setPixel(2, 0, 255);
    TBooleanMap map;
    map.fill();
    // Values other than 0 become true, with 1 and 255 as the two ends tried. Neither this map nor
    // the frame filled below is resized by the test, so the width checks show that a conversion
    // sizes its target.
    TFrameConverter::toBooleanMap(frame, map);
    ASSERT_EQ(map.width(), 3);
    EXPECT_FALSE(map.getValue(0, 0));
    EXPECT_TRUE(map.getValue(1, 0));
    EXPECT_TRUE(map.getValue(2, 0));

    TFrame back;
    TFrameConverter::fromBooleanMap(back, map);
    ASSERT_EQ(back.width(), 3);
    EXPECT_EQ(back.getPixel(0, 0), 0);
    EXPECT_NE(back.getPixel(1, 0), 0);

    // A selected pixel is repeated into the other cells of the selection.
    TBooleanMap selection;
    ASSERT_TRUE(selection.resize(8, 4, false));
    selection.setValue(1, 2);
    TBooleanMap changed;
    ASSERT_TRUE(changed.resize(8, 4, false));
    changed.setValue(1, 2);
    // The selection is source and target at once, and the second map marks what changed. With
    // cells of 4 the pixel goes from (1, 2) to (5, 2).
    processorWithCell(4, 4).applyPatternRepeat(selection, &changed, TRectangle::fromValues(1, 2, 1, 1));
    EXPECT_TRUE(selection.getValue(5, 2));
    EXPECT_FALSE(selection.getValue(4, 2));
}

// The project's pattern mode, through the processors the painting engine registers.
class ProjectPatternDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Has to come before the project is created, which is when the registered processors are
        // needed.
        registerDrawingProcessorHooks();
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(4, 3, 2));
        // Frame 1 holds 100 to 111 and frame 2 holds 200 to 211, so every pixel is distinct and
        // fits in uint8_t, and a mix-up of frames or offsets is visible.
        for (int32_t f = 1; f <= 2; ++f)
            for (int32_t y = 0; y < 3; ++y)
                for (int32_t x = 0; x < 4; ++x)
                    project->getFramePlane(f, fctIndexedColor)->setPixel(x, y, uint8_t(f * 100 + y * 4 + x));
        project->backupActiveFrameData();
    }
    void TearDown() override
    {
        // The project goes first, while the hooks its processors came from are still registered.
        // Unregistering them matters for tests that need a project without processors.
        project.reset();
        unregisterDrawingProcessorHooks();
    }
    void setRepeat(int32_t x, int32_t y)
    {
        // Starts from the current settings so that only the counts change. No cell size is set
        // here; the tests expect the 4 x 3 picture itself to act as the cell.
        TPatternRepeatSettings settings = project->patternDrawProcessor()->getSettings();
        settings.patternRepeatX = x;
        settings.patternRepeatY = y;
        project->patternDrawProcessor()->updateSettings(settings, project.get());
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> project;
};

TEST_F(ProjectPatternDrawingTest, SwitchingOnRepeatsThePictureAndOffCropsBack)
{
    ASSERT_NE(project->patternDrawProcessor(), nullptr);
    setRepeat(3, 2);
    EXPECT_TRUE(project->enablePatternDrawing(false)); // already off: nothing happens
    ASSERT_TRUE(project->enablePatternDrawing(true));
    EXPECT_TRUE(project->isPatternDrawingEnabled());
    // Three by two copies of the 4 x 3 picture make 12 x 6. The getters called with true give the
    // size of one cell instead.
    ASSERT_EQ(project->getWidth(), 12);
    ASSERT_EQ(project->getHeight(), 6);
    EXPECT_EQ(project->getWidth(true), 4);
    EXPECT_EQ(project->getHeight(true), 3);
    // The map and the selection are addressed by picture coordinates, so they have to grow with
    // the picture.
    EXPECT_EQ(project->modificationMap()->width(), 12);
    EXPECT_EQ(project->pixelSelection()->size().x, 12);
    for (int32_t f = 1; f <= 2; ++f)
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 12; ++x)
                ASSERT_EQ(project->getFramePlane(f, fctIndexedColor)->getPixel(x, y),
                          uint8_t(f * 100 + (y % 3) * 4 + x % 4))
                    << f << ": " << x << "," << y;

    // What the drawing tools do after a change: the frame-modification processing repeats it.
    TFrame *frame = project->getFramePlane(1, fctIndexedColor);
    frame->setPixel(1, 1, 7);
    project->modificationMap()->setValue(1, 1);
    TFrameModificationProcessing processing(project.get(), false, TPlaneTypeSet{fctIndexedColor});
    processing.processModification(project->getLayerStack().getActiveLayerWithFrames()->id(), 1,
                                   TRectangle::fromValues(1, 1, 1, 1),
                                   TCanvasModificationProcessingOptions{cmpoPatternDrawing});
    // Two cells to the right and one down: 1 + 2 x 4 = 9 and 1 + 3 = 4. Before the change this
    // pixel held 105.
    EXPECT_EQ(frame->getPixel(9, 4), 7);

    ASSERT_TRUE(project->enablePatternDrawing(false));
    EXPECT_FALSE(project->isPatternDrawingEnabled());
    EXPECT_EQ(project->getWidth(), 4);
    EXPECT_EQ(project->getHeight(), 3);
    EXPECT_EQ(project->getWidth(true), 4);
    // Switching off keeps the top left cell, also in the frame that was not drawn on: 200 + 2 x 4
    // + 3 = 211.
    EXPECT_EQ(project->getFramePlane(2, fctIndexedColor)->getPixel(3, 2), uint8_t(200 + 11));
}

TEST_F(ProjectPatternDrawingTest, ARefusedLayerLeavesTheProjectAsItWas)
{
    setRepeat(2, 2);
    // Refuses each layer it is asked about, so the switch fails inside the layer stack.
    project->getLayerStack().setRefusalHookForTesting([](const TProjectLayer &) { return true; });
    EXPECT_FALSE(project->enablePatternDrawing(true));
    project->getLayerStack().setRefusalHookForTesting(nullptr);
    // Flag, size, map and selection must still agree after the failure; a map of width 8 beside a
    // picture of width 4 would be a half-done switch.
    EXPECT_FALSE(project->isPatternDrawingEnabled());
    EXPECT_EQ(project->getWidth(), 4);
    EXPECT_EQ(project->getHeight(), 3);
    EXPECT_EQ(project->modificationMap()->width(), 4);
    EXPECT_EQ(project->pixelSelection()->size().x, 4);
    EXPECT_EQ(project->getFramePlane(1, fctIndexedColor)->getPixel(3, 2), uint8_t(111));
}

TEST_F(ProjectPatternDrawingTest, TheSwitchIsOneUndoStep)
{
    setRepeat(2, 2);
    // execute carries out the switch itself and returns the operation that can reverse it, so the
    // width is already 2 x 4 = 8 before undo.
    std::unique_ptr<TPatternDrawingEnableOperation> operation =
        TPatternDrawingEnableOperation::execute(project.get(), true);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(project->getWidth(), 8);
    EXPECT_TRUE(operation->undo());
    EXPECT_FALSE(project->isPatternDrawingEnabled());
    EXPECT_EQ(project->getWidth(), 4);
    EXPECT_TRUE(operation->redo());
    EXPECT_TRUE(project->isPatternDrawingEnabled());
    EXPECT_EQ(project->getHeight(), 6);
    // Pattern mode has to be off again, or the attempt below would find nothing to switch and the
    // refusal would not be reached.
    ASSERT_TRUE(project->enablePatternDrawing(false));

    // A switch the project refuses is no undo step.
    project->getLayerStack().setRefusalHookForTesting([](const TProjectLayer &) { return true; });
    EXPECT_EQ(TPatternDrawingEnableOperation::execute(project.get(), true), nullptr);
    project->getLayerStack().setRefusalHookForTesting(nullptr);
    EXPECT_FALSE(project->isPatternDrawingEnabled());
}

// Uses TEST and not the fixture, so no hooks are registered when the project is created. The
// switch then reports false, and the cell width is simply the picture width.
TEST(ProjectWithoutDrawingProcessorsTest, PatternAndStereoStayOff)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    prepareProjectTestHome(home);
    TProject project;
    ASSERT_TRUE(project.setSize(4, 4, 1));
    EXPECT_EQ(project.patternDrawProcessor(), nullptr);
    EXPECT_EQ(project.stereoDrawProcessor(), nullptr);
    EXPECT_FALSE(project.enablePatternDrawing(true));
    EXPECT_FALSE(project.isPatternDrawingEnabled());
    EXPECT_FALSE(project.isStereoDrawingEnabled());
    EXPECT_EQ(project.getWidth(true), 4);
}

} // namespace
