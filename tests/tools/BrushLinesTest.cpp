/*
 * Checks how brush lines turn segments into stamps and how pixels that would thicken a thin line
 * are taken out again. The plain corner processor only reports a dot; the bitmap one writes the
 * backup's value into the frame, unless the modification map shows that the pixel was painted
 * earlier. The line tests set up a line, call prepare, draw once per segment and finish, then read
 * the colour plane, where unpainted pixels hold 50 and the brush paints 9.
 */
#include "core/BooleanMap.h"
#include "core/Grid.h"
#include "core/SharedGlobalUIValues.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeDrawHandler.h"
#include "painting/PaintModeSettings.h"
#include "project/Project.h"
#include "tools/BrushLines.h"
#include "tools/BrushStrokeTestProject.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

using TPoints = std::vector<TPoint>;

// A staircase going right and down: every second dot is the corner of an L.
const TPoints staircase = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}};

// --- the corner rule on plain points ----------------------------------------------------------------

TEST(PixelPerfectDrawProcessorTest, RevertsTheCornersOfStepsOnly)
{
    struct Case {
        const char *name;
        TPoints dots;
        TPoints reverted;
    };
    // A dot is a corner when it leads from a horizontal to a vertical step or the reverse. A
    // reverted dot no longer counts as predecessor: in the staircase (1, 0) goes as soon as (1, 1)
    // arrives, so (1, 1) is then judged against (0, 0), a diagonal step, and stays. The next
    // corner is (2, 1).
    const Case cases[] = {
        {"horizontal run", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {}},
        {"vertical run", {{5, 0}, {5, 1}, {5, 2}}, {}},
        {"diagonal", {{0, 0}, {1, 1}, {2, 2}}, {}},
        {"staircase", staircase, {{1, 0}, {2, 1}}},
        {"staircase going up and left", {{3, 3}, {2, 3}, {2, 2}, {1, 2}, {1, 1}}, {{2, 3}, {1, 2}}},
        {"same dot twice counts once", {{0, 0}, {1, 0}, {1, 0}, {1, 1}}, {{1, 0}}},
        {"knight's step is no corner", {{0, 0}, {1, 0}, {2, 1}}, {}},
    };
    for (const Case &c : cases) {
        TPixelPerfectDrawProcessor processor;
        TPoints reverted;
        processor.onPixelPerfectDrawRevertPixel = [&](TPoint p) { reverted.push_back(p); };
        for (TPoint p : c.dots)
            processor.processPixel(p);
        EXPECT_EQ(reverted, c.reverted) << c.name;
    }
}

TEST(PixelPerfectDrawProcessorTest, ResetForgetsTheDotsBefore)
{
    TPixelPerfectDrawProcessor processor;
    int32_t reverts = 0;
    processor.onPixelPerfectDrawRevertPixel = [&](TPoint) { ++reverts; };
    processor.processPixel({0, 0});
    processor.processPixel({1, 0});
    // Without the reset, (0, 0), (1, 0), (1, 1) would form an L and revert (1, 0). Afterwards only
    // two dots are known, too few for a corner.
    processor.reset();
    processor.processPixel({1, 1});
    processor.processPixel({1, 2});
    EXPECT_EQ(reverts, 0);
}

// --- dot recorder -------------------------------------------------------------------------------------

TEST(DotRecorderTest, RecordsEachKeyOnce)
{
    TDotRecorder recorder;
    EXPECT_TRUE(recorder.recordDot(3, 4));
    EXPECT_FALSE(recorder.recordDot(TPoint(3, 4)));
    EXPECT_TRUE(recorder.recordDot(4, 3));
    EXPECT_TRUE(recorder.recordDot(-1, -1));
    EXPECT_FALSE(recorder.recordDot(-1, -1));
    // Only the low 16 bits of y are kept.
    EXPECT_FALSE(recorder.recordDot(3, 4 + 65536));
    // Subtracting 131072 also leaves the low 16 bits of y at 4, so this is the key (3, 4) again.
    EXPECT_FALSE(recorder.recordDot(3, 4 - 2 * 65536));
    EXPECT_TRUE(recorder.recordDot(3 + 1, 4 + 65536));
}

// --- frames and brush lines ---------------------------------------------------------------------------

class BrushLineTest : public BrushStrokeTestProject {
protected:
    // The line through its normal use, counting the stamps (onFrameSwitch follows every stamp).
    int32_t drawLine(TStraightBrushLine &line, const std::vector<std::pair<TPoint, TPoint>> &segments)
    {
        int32_t stamps = 0;
        line.setGradient(&gradient);
        line.setPaintModeDrawHandler(&handler);
        line.setAnimPainting(true);
        line.onFrameSwitch = [&] { ++stamps; };
        // Everything the line works with is set before prepare(). All segments then run between
        // one prepare() and one finish(), so they count as a single line.
        line.prepare();
        for (const auto &[from, to] : segments)
            line.draw(from, to);
        line.finish();
        return stamps;
    }

    TGradient gradient{fctIndexedColor};
};

TEST_F(BrushLineTest, BitmapProcessorPutsCornersBackButKeepsCrossings)
{
    // Pixels painted as the dots arrive, the modification map marking them as a stroke would.
    TBitmapPixelPerfectDrawProcessor processor(project->modificationMap());
    // The first corner (1, 0) had been painted earlier in the stroke: a crossing that stays. The
    // steps after it are judged from there, so the line stays one pixel thin.
    project->modificationMap()->setValue(1, 0);
    color()->setPixel(1, 0, 9);
    for (TPoint p : staircase) {
        // Asking the processor before the pixel is marked lets it see whether an earlier part of
        // the stroke was there.
        processor.processPixel(color(), nullptr, p, project->getPlaneBackupFrame(fctIndexedColor), nullptr);
        color()->setPixel(p.x, p.y, 9);
        project->modificationMap()->setValue(p.x, p.y);
        EXPECT_LE(processor.recordedPixelCount(), 2);
    }
    // With (1, 0) kept, the next L is (1, 0), (1, 1), (2, 1), so (1, 1) goes. Then (2, 1) follows
    // (1, 0) diagonally and stays, and (2, 2) goes once (3, 2) arrives.
    EXPECT_EQ(paintedPixels(), (TPoints{{0, 0}, {1, 0}, {2, 1}, {3, 2}}));
}

TEST_F(BrushLineTest, BitmapProcessorRestoresAlphaOnlyWithBothAlphaFrames)
{
    ASSERT_TRUE(project->enableAlpha(true, 8));
    TFrame *alpha = project->getSelectedFramePlane(fctAlpha);
    alpha->fill(200);
    project->backupActiveFrameData();
    for (bool withBackupAlpha : {false, true}) {
        project->clearModificationMap();
        TBitmapPixelPerfectDrawProcessor processor(project->modificationMap());
        for (TPoint p : {TPoint(0, 0), TPoint(1, 0), TPoint(1, 1)}) {
            color()->setPixel(p.x, p.y, 9);
            alpha->setPixel(p.x, p.y, 255);
            processor.processPixel(color(), alpha, p, project->getPlaneBackupFrame(fctIndexedColor),
                                   withBackupAlpha ? project->getPlaneBackupFrame(fctAlpha) : nullptr);
        }
        // The corner of the L is (1, 0). Its colour returns to 50 in both passes, its alpha to 200
        // only when the backup alpha frame is passed as well.
        EXPECT_EQ(color()->getPixel(1, 0), 50);
        EXPECT_EQ(alpha->getPixel(1, 0), withBackupAlpha ? 200 : 255);
    }
}

TEST_F(BrushLineTest, BitmapProcessorIgnoresCornersOutsideTheFrame)
{
    TBitmapPixelPerfectDrawProcessor processor(project->modificationMap());
    const TFrame *backup = project->getPlaneBackupFrame(fctIndexedColor);
    // A stroke along the top-left corner outside the project: the corner (-1, -1) has no pixel.
    for (TPoint p : {TPoint(-2, -1), TPoint(-1, -1), TPoint(-1, 0), TPoint(40000, 70000), TPoint(40001, 70000),
                     TPoint(40001, 70001)})
        processor.processPixel(color(), nullptr, p, backup, nullptr);
    // The second L, with its corner at (40001, 70000), lies far beyond the opposite edges; neither
    // corner may lead to a write into the frame.
    EXPECT_TRUE(paintedPixels().empty());
}

TEST_F(BrushLineTest, StraightLineStampsEveryDotFromStartToEnd)
{
    auto brush = solidBrush(1, 1, 9);
    prepareHandler(*brush);
    TStraightBrushLine line;
    // The longer axis sets the count: columns 1 to 4 give four dots. Rows rise by 2/3 a step, 1,
    // 1.67, 2.33, 3, rounded to 1, 2, 2, 3.
    EXPECT_EQ(drawLine(line, {{{1, 1}, {4, 3}}}), 4);
    EXPECT_EQ(paintedPixels(), (TPoints{{1, 1}, {2, 2}, {3, 2}, {4, 3}}));
}

TEST_F(BrushLineTest, PixelPerfectStrokeOfSegmentsLosesItsCorners)
{
    // Freehand painting draws one line per cursor step; the shared end dots are one dot each.
    auto brush = solidBrush(1, 1, 9);
    prepareHandler(*brush);
    TBitmapPixelPerfectDrawProcessor processor(project->modificationMap());
    TStraightBrushLine line;
    line.setPixelPerfectDrawProcessor(&processor);
    line.setProcessingMode(TAbstractBrushLine::pmIndividual);
    std::vector<std::pair<TPoint, TPoint>> segments;
    // Six dots make five segments, so each inner dot is drawn twice, as the end of one segment and
    // the start of the next. If repeats were not counted once, they would hide the L shapes.
    for (size_t i = 1; i < staircase.size(); ++i)
        segments.emplace_back(staircase[i - 1], staircase[i]);
    drawLine(line, segments);
    EXPECT_EQ(paintedPixels(), (TPoints{{0, 0}, {1, 1}, {2, 2}, {3, 2}}));
}

TEST_F(BrushLineTest, PixelPerfectProcessorIsNotAskedForLargerBrushes)
{
    auto brush = solidBrush(2, 1, 9);
    prepareHandler(*brush);
    TBitmapPixelPerfectDrawProcessor processor(project->modificationMap());
    TStraightBrushLine line;
    line.setPixelPerfectDrawProcessor(&processor);
    drawLine(line, {{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {2, 1}}});
    // The path has a corner at (1, 0), yet nothing is recorded, as one dot here is more than one
    // pixel.
    EXPECT_EQ(processor.recordedPixelCount(), 0);
    EXPECT_EQ(paintedPixels(), (TPoints{{0, 0}, {1, 0}, {2, 0}, {1, 1}, {2, 1}, {3, 1}}));
}

TEST_F(BrushLineTest, SnapGridStampsEachCellOncePerLine)
{
    auto brush = solidBrush(2, 2, 9);
    prepareHandler(*brush);
    TGrid grid;
    grid.setWidth(4);
    grid.setHeight(4);
    grid.setInbound(false);
    TStraightBrushLine line;
    line.setSnapGrid(&grid);
    // Eleven dots along the row snap onto three cell corners.
    const int32_t stamps = drawLine(line, {{{0, 1}, {10, 1}}});
    EXPECT_EQ(stamps, 3);
    for (int32_t x : {0, 4, 8})
        EXPECT_EQ(color()->getPixel(x, 0), 9) << x;
    EXPECT_EQ(color()->getPixel(2, 0), 50);
    // A second line starts a new record.
    EXPECT_EQ(drawLine(line, {{{0, 1}, {1, 1}}}), 1);
}

TEST_F(BrushLineTest, AnimBrushAdvancesBetweenDotsButNotAfterTheLast)
{
    auto brush = solidBrush(1, 1, 9, 5);
    prepareHandler(*brush);
    std::vector<int32_t> framesAtDots;
    TStraightBrushLine line;
    line.onBeforeDotPlacement = [&](int32_t dotIdx, int32_t dotCount) {
        EXPECT_EQ(dotCount, 3);
        EXPECT_EQ(dotIdx, int32_t(framesAtDots.size()));
        framesAtDots.push_back(brush->currentFrameIndex());
    };
    drawLine(line, {{{0, 0}, {2, 0}}});
    EXPECT_EQ(framesAtDots, (std::vector<int32_t>{1, 2, 3}));
    // Three dots need two advances, 1 to 2 and 2 to 3, so the brush rests on the frame last
    // painted.
    EXPECT_EQ(brush->currentFrameIndex(), 3);
}

TEST_F(BrushLineTest, OnlyAnAutonomousLineRestoresColourAndGradientCycle)
{
    for (auto mode : {TAbstractBrushLine::pmAutonomous, TAbstractBrushLine::pmIndividual}) {
        auto brush = solidBrush(1, 1, 9);
        prepareHandler(*brush);
        while (gradient.getLength() < 8)
            gradient.addSlot();
        gradient.setCycleIndex(0);
        TStraightBrushLine line;
        line.setProcessingMode(mode);
        line.setGradient(&gradient);
        line.setPaintModeDrawHandler(&handler);
        line.onBeforeDotPlacement = [&](int32_t, int32_t) {
            // What colour cycling does along a stroke.
            brush->setColors(uint8_t(brush->color() + 1), 0);
            gradient.setCycleIndex(gradient.currentCycleIndex() + 1);
        };
        line.prepare();
        line.draw({0, 0}, {2, 0});
        line.finish();
        const bool autonomous = mode == TAbstractBrushLine::pmAutonomous;
        // Three dots raise the colour from 9 to 12 and the cycle index from 0 to 3. The autonomous
        // line puts back what it found before drawing; in individual mode the changes stay.
        EXPECT_EQ(brush->color(), autonomous ? 9 : 12) << int(mode);
        EXPECT_EQ(gradient.currentCycleIndex(), autonomous ? 0 : 3) << int(mode);
        EXPECT_EQ(brush->transparentColor(), 0);
    }
}

} // namespace
