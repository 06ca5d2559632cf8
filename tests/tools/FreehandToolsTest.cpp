/*
 * Drives the continuous and dotted freehand tools with simulated cursor and key input on a small
 * in-memory project, then compares painted pixels, undo steps and planned repaints with exact
 * expectations. The fixture swaps the process-wide settings for fresh or known ones, wires
 * project, brush and drawing framework together, and builds each tool on first request. A stroke
 * runs from press through moves to release, and its result is read back from the frame's indexed
 * colour plane. Tests set their project and brush before drawing, because the framework works on
 * raw pointers to both. Teardown releases the tools first, then the framework, then what it points
 * to.
 */
#include "tools/FreehandTools.h"

#include "core/BooleanMap.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/SharedGlobalUIValues.h"
#include "core/Symmetry.h"
#include "core/ToolSettings.h"
#include "core/WidgetTestApplication.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeSettings.h"
#include "platform/InputUtils.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/TimeLine.h"
#include "tools/ToolManager.h"
#include "HistoryTestSupport.h"
#include "tools/TestDrawingFramework.h"
#include "tools/ToolTestInput.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QKeyEvent>

#include <map>
#include <memory>
#include <vector>

namespace {

using TPoints = std::vector<TPoint>;

// The two values must differ, since a pixel counts as painted when it is no longer kBackground.
// That check doesn't prove the pixel holds kInk, which lets it serve strokes in other colours too.
constexpr uint8_t kBackground = 50;
constexpr uint8_t kInk = 9;
constexpr uint16_t vkEscape = 0x1B;

// A cursor position whose brush (handle at the top-left) covers the pixel from its corner.
TFloatPoint at(int32_t x, int32_t y)
{
    return TFloatPoint{double(x), double(y)};
}

using tooltest::TShortcutTable;
using tooltest::TKeySink;

// A 16 x 12 project of `frames` frames filled with kBackground, a one-pixel brush of kInk, the
// test drawing framework, the input tracker, and the global settings the tools read (each put
// back at the end).
class FreehandToolsTest : public ::testing::Test {
protected:
    // Globals are saved before being replaced, and the project and brush exist before the
    // framework that takes their addresses. An ASSERT inside makeProject or setBrushSize leaves
    // only that helper, so setup carries on after such a failure, though the test body is then
    // skipped.
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        ASSERT_NE(widgetTestApplication(), nullptr);
        initializeInputUtils();
        // Moving the pointer out leaves the global null until the next line installs a fresh
        // object. The plain settings structs further down are copied instead, so the flags set
        // here have to be written after those copies.
        FSavedUiValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        FSavedPaintModeSettings = std::move(paintModeSettings);
        paintModeSettings = std::make_unique<TPaintModeSettings>();
        FSavedMisc = globalMiscToolSettings;
        FSavedContinuous = continuousPaintingSettings;
        FSavedDotted = dottedPainting;
        globalMiscToolSettings.stampAnimBrush = true;
        globalMiscToolSettings.animPainting = false;
        continuousPaintingSettings.pixelPerfectDrawingEnabled = false;
        // No framework exists yet, so this call skips the pointer update at its end; the
        // constructor below receives the project directly.
        makeProject(1);
        brush = std::make_unique<TBitmapBrush>();
        setBrushSize(1, 1);
        framework = std::make_unique<TTestDrawingFramework>(project.get(), brush.get());
        framework->currentPaintMode = PMPaint;
        setKeyboardShortcutLookup(&FShortcuts);
    }
    void TearDown() override
    {
        // The lookup is a pointer into this fixture, so it has to be withdrawn before the fixture
        // dies.
        setKeyboardShortcutLookup(nullptr);
        // Only a test that called initializeToolManager has a manager to finalize. This happens
        // while the project and framework are still alive.
        if (toolManager())
            finalizeToolManager();
        continuous.reset();
        dotted.reset();
        framework.reset();
        project.reset();
        brush.reset();
        globalMiscToolSettings = FSavedMisc;
        continuousPaintingSettings = FSavedContinuous;
        dottedPainting = FSavedDotted;
        paintModeSettings = std::move(FSavedPaintModeSettings);
        sharedGlobalUIValues = std::move(FSavedUiValues);
        finalizeInputUtils();
    }

    // Replaces the project with one whose frames, counted from 1, are all filled with kBackground.
    // It can be called again in mid-test, which destroys the previous project, so pixels and
    // history from before the call are gone.
    void makeProject(int32_t frames)
    {
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(16, 12, frames));
        for (int32_t f = 1; f <= frames; ++f) {
            project->setActiveFrameIndex(f);
            color()->fill(kBackground);
        }
        // The fill loop ends on the last frame, so frame 1 is selected again before its data is
        // backed up. Clearing the history last makes historyCount() start at 0.
        project->setActiveFrameIndex(1);
        project->backupActiveFrameData();
        project->operationHistory()->clear();
        // The framework holds a raw pointer that would otherwise still refer to the destroyed
        // project.
        if (framework)
            framework->project = project.get();
    }
    // Makes a solid brush: every frame is filled with kInk, so a stamp at (x, y) covers w by h
    // pixels going right and down. More than one frame makes it an anim brush, which the
    // multi-frame shortcut and the hint depend on.
    void setBrushSize(int32_t w, int32_t h, int32_t frames = 1)
    {
        ASSERT_TRUE(brush->resize(w, h, frames, TPlaneTypeSet{fctIndexedColor}));
        brush->setColors(kInk, 0);
        for (int32_t f = 1; f <= frames; ++f)
            brush->getFrame(fctIndexedColor, f)->fill(kInk);
        brush->handle.handleType = bhtTopLeft;
    }

    TFrame *color() const { return project->getSelectedFramePlane(fctIndexedColor); }
    // Lists the changed pixels row by row, so expected lists must follow that order and not the
    // order of painting. Frame 0 means the active frame; another number is activated for the scan
    // and the former frame is put back afterwards.
    TPoints inked(int32_t frame = 0) const
    {
        const int32_t active = project->getActiveFrameIndex();
        if (frame)
            project->setActiveFrameIndex(frame);
        TPoints result;
        for (int32_t y = 0; y < color()->height(); ++y)
            for (int32_t x = 0; x < color()->width(); ++x)
                if (color()->getPixel(x, y) != kBackground)
                    result.emplace_back(x, y);
        if (frame)
            project->setActiveFrameIndex(active);
        return result;
    }
    // Undo steps (entry 0 of the history is its start).
    int32_t historyCount() const { return project->operationHistory()->getCount() - 1; }

    // Creates and prepares the tool once, then returns the same object, so state carries over
    // between strokes. A test that needs a new tool resets the pointer first.
    TPaintContinuousTool &continuousTool()
    {
        if (!continuous) {
            continuous = std::make_unique<TPaintContinuousTool>(nullptr, false);
            continuous->prepare();
        }
        return *continuous;
    }
    TPaintDottedTool &dottedTool()
    {
        if (!dotted) {
            dotted = std::make_unique<TPaintDottedTool>(nullptr);
            dotted->prepare();
        }
        return *dotted;
    }

    // Presses at the first position, moves through the rest and releases where the last move
    // ended. A single position gives a press and a release with no move between. The list must not
    // be empty, because front() and back() need an element.
    static void stroke(TCanvasTool &tool, const std::vector<TFloatPoint> &positions,
                       TCursorDrawAction action = cdaForeground)
    {
        tool.cursorStartDraw(action, positions.front());
        for (size_t i = 1; i < positions.size(); ++i)
            tool.cursorMove(positions[i]);
        tool.cursorEndDraw(positions.back());
    }

    // sendEvent delivers at once, so the key state is up to date when this returns. The event
    // carries no modifier flags even for Alt or Control; a held key is expressed by sending its
    // press and, later, its release.
    void key(Qt::Key qtKey, bool down)
    {
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&FKeys, &event);
    }

    // Being the first member, it is constructed before the others and destroyed after them.
    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    std::unique_ptr<TPaintModeSettings> FSavedPaintModeSettings;
    TGlobalMiscToolSettings FSavedMisc;
    TContinuousPaintingSettings FSavedContinuous;
    TDottedPaintingSettings FSavedDotted;
    TShortcutTable FShortcuts;
    TKeySink FKeys;
    std::unique_ptr<TProject> project;
    std::unique_ptr<TBitmapBrush> brush;
    std::unique_ptr<TTestDrawingFramework> framework;
    std::unique_ptr<TPaintContinuousTool> continuous;
    std::unique_ptr<TPaintDottedTool> dotted;
};

// --- continuous painting ------------------------------------------------------------------------------

TEST_F(FreehandToolsTest, ContinuousStrokeJoinsThePositionsAsOneUndoStep)
{
    TPaintContinuousTool &tool = continuousTool();
    tool.cursorStartDraw(cdaForeground, at(1, 1));
    // The press alone is a single stamp.
    EXPECT_EQ(inked(), (TPoints{{1, 1}}));
    // The jump from x = 1 to 4 must fill in 2 and 3, and the next move adds (4, 2) and (4, 3).
    // Releasing at the last position adds no pixel.
    tool.cursorMove(at(4, 1));
    tool.cursorMove(at(4, 3));
    tool.cursorEndDraw(at(4, 3));
    EXPECT_EQ(inked(), (TPoints{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}}));
    EXPECT_EQ(historyCount(), 1);
    EXPECT_TRUE(tool.modifiedArea().isEmpty());
    EXPECT_FALSE(framework->allPlannedUpdates().empty());

    project->operationHistory()->undo();
    EXPECT_TRUE(inked().empty());
}

// A move redraws what it painted, not the stroke so far: the cost of a move must not grow with
// the length of the stroke.
TEST_F(FreehandToolsTest, EachMoveShowsOnlyThePixelsItPainted)
{
    TPaintContinuousTool &tool = continuousTool();
    tool.cursorStartDraw(cdaForeground, at(1, 1));
    for (int32_t x = 2; x <= 10; ++x)
        tool.cursorMove(at(x, 1));
    tool.cursorMove(at(10, 4));
    // Drops the repaints of the press and the earlier moves, so the union below measures the next
    // move alone.
    framework->clearViewRecords();
    tool.cursorMove(at(12, 4));
    // The segment includes its starting pixel: x = 10, 11 and 12 on row 4 give a width of 3 and a
    // height of 1. A larger rectangle would mean earlier parts of the stroke were shown again.
    EXPECT_EQ(framework->plannedUnion(vumAll), TRectangle::fromValues(10, 4, 3, 1));
    tool.cursorEndDraw(at(12, 4));
    // The whole stroke is still painted, in rows.
    TPoints expected;
    for (int32_t x = 1; x <= 10; ++x)
        expected.emplace_back(x, 1);
    expected.insert(expected.end(), {{10, 2}, {10, 3}, {10, 4}, {11, 4}, {12, 4}});
    EXPECT_EQ(inked(), expected);
    EXPECT_EQ(historyCount(), 1);
}

TEST_F(FreehandToolsTest, MoveWithinThePixelRepaintsOnlyAfterARefresh)
{
    TPaintContinuousTool &tool = continuousTool();
    tool.cursorStartDraw(cdaForeground, TFloatPoint{3.0, 3.0});
    // The wiped pixel is a probe: it stays background until something really paints there again.
    color()->setPixel(3, 3, kBackground); // wiped behind the tool's back
    // (3.4, 3.3) still lies in pixel (3, 3), so the move has nothing new to paint and the wipe
    // remains visible.
    tool.cursorMove(TFloatPoint{3.4, 3.3});
    EXPECT_TRUE(inked().empty());
    tool.refreshOperation();
    EXPECT_EQ(inked(), (TPoints{{3, 3}}));
    tool.cursorEndDraw(TFloatPoint{3.4, 3.3});
}

TEST_F(FreehandToolsTest, CancelKeyRevertsTheRunningStroke)
{
    FShortcuts.table["shortCutCancelOperation"] = shortCutOfKey(vkEscape, {});
    TPaintContinuousTool &tool = continuousTool();
    tool.cursorStartDraw(cdaForeground, at(1, 1));
    tool.cursorMove(at(6, 1));
    // The press must be reported as unhandled and leave the stroke alone. The release is handled,
    // restores the pixels, records no undo step and ends the draw action.
    EXPECT_FALSE(tool.processKeyToggle(vkEscape, {}, true)); // only the release counts
    EXPECT_FALSE(inked().empty());
    EXPECT_TRUE(tool.processKeyToggle(vkEscape, {}, false));
    EXPECT_TRUE(inked().empty());
    EXPECT_EQ(historyCount(), 0);
    EXPECT_EQ(tool.activeDrawAction(), cdaNone);
}

TEST_F(FreehandToolsTest, PixelPerfectStaircaseLosesItsCornersButKeepsCrossings)
{
    continuousPaintingSettings.pixelPerfectDrawingEnabled = true;
    TPaintContinuousTool &tool = continuousTool();
    // (1, 0) and (2, 1) each join two pixels that already touch diagonally, so they are dropped.
    // The first and last positions stay.
    stroke(tool, {at(0, 0), at(1, 0), at(1, 1), at(2, 1), at(2, 2), at(3, 2)});
    EXPECT_EQ(inked(), (TPoints{{0, 0}, {1, 1}, {2, 2}, {3, 2}}));

    // A stroke crossing a pixel it painted itself keeps it even where it turns a corner there.
    project->operationHistory()->undo();
    // The path paints (7, 5) on its way along row 5 and meets it again coming up column 7, while
    // it passes (8, 8) once, turning from down to left. Only these two pixels are checked, not the
    // full shape.
    stroke(tool, {at(5, 5), at(8, 5), at(8, 8), at(7, 8), at(7, 5), at(7, 4)});
    const TPoints result = inked();
    EXPECT_NE(std::find(result.begin(), result.end(), TPoint(7, 5)), result.end());
    EXPECT_EQ(std::find(result.begin(), result.end(), TPoint(8, 8)), result.end()); // a plain corner
}

TEST_F(FreehandToolsTest, SymmetricStrokePaintsEveryCopy)
{
    project->symmetry()->setEnabled(true);
    project->symmetry()->setSymmetryType(stXYMirror);
    // The axes between pixels 7 | 8 and 5 | 6. The copies mirror the handle position, and the
    // brush hangs right and down from its top-left handle, so each copy lies one pixel further on.
    continuousPaintingSettings.pixelPerfectDrawingEnabled = true;
    project->symmetry()->setCenter({8.0, 6.0});
    // Mirroring about x = 8 turns 1 and 2 into 15 and 14, and about y = 6 turns 1 into 11. Two
    // positions in four quadrants give eight pixels, all in one undo step.
    stroke(continuousTool(), {at(1, 1), at(2, 1)});
    EXPECT_EQ(inked(), (TPoints{{1, 1}, {2, 1}, {14, 1}, {15, 1}, {1, 11}, {2, 11}, {14, 11}, {15, 11}}));
    EXPECT_EQ(historyCount(), 1);
}

TEST_F(FreehandToolsTest, AnimPaintingPutsEachSegmentIntoTheNextFrameAsOneUndoStep)
{
    makeProject(3);
    globalMiscToolSettings.animPainting = true;
    TPaintContinuousTool &tool = continuousTool();
    // Alt matters at the press only: it is let go before the first move, and the segments still go
    // on to the following frames.
    key(Qt::Key_Alt, true);
    tool.cursorStartDraw(cdaForeground, at(1, 1));
    key(Qt::Key_Alt, false);
    tool.cursorMove(at(3, 1));
    tool.cursorMove(at(3, 3));
    tool.cursorEndDraw(at(3, 3));
    EXPECT_EQ(inked(1), (TPoints{{1, 1}}));
    // Each segment repeats the pixel it starts from, so (1, 1) appears on frames 1 and 2, and (3,
    // 1) on frames 2 and 3.
    EXPECT_EQ(inked(2), (TPoints{{1, 1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(inked(3), (TPoints{{3, 1}, {3, 2}, {3, 3}}));
    // The steps on the separate frames are gathered in a combined operation, which the release
    // must close for one undo to clear all three frames.
    EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
    EXPECT_EQ(historyCount(), 1);
    project->operationHistory()->undo();
    for (int32_t f = 1; f <= 3; ++f)
        EXPECT_TRUE(inked(f).empty()) << f;
}

TEST_F(FreehandToolsTest, CancelledAnimPaintingLeavesNoOpenUndoStep)
{
    FShortcuts.table["shortCutCancelOperation"] = shortCutOfKey(vkEscape, {});
    globalMiscToolSettings.animPainting = true;
    // Runs the same stroke twice, cancelled first by the other button and then by the key. Project
    // and tool are rebuilt each time, so the second run inherits nothing from the first.
    for (bool byKey : {false, true}) {
        makeProject(3);
        continuous.reset();
        TPaintContinuousTool &tool = continuousTool();
        key(Qt::Key_Alt, true);
        tool.cursorStartDraw(cdaForeground, at(1, 1));
        key(Qt::Key_Alt, false);
        tool.cursorMove(at(3, 1));
        if (byKey) {
            EXPECT_TRUE(tool.processKeyToggle(vkEscape, {}, false));
        } else {
            // The other button's release cancels the stroke.
            tool.cursorStartDraw(cdaBackground, at(3, 1));
            tool.cursorEndDraw(at(3, 1));
        }
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen()) << byKey;
        EXPECT_FALSE(tool.animPaintingActive()) << byKey;
        // The segment on frame 1 stays, the cancelled one is gone, and a later stroke is a step of
        // its own.
        EXPECT_EQ(inked(1), (TPoints{{1, 1}})) << byKey;
        EXPECT_TRUE(inked(2).empty()) << byKey;
        // The count is taken after the cancel and compared relatively. Were the combined operation
        // still open, the next stroke could be absorbed into it instead of adding a step.
        const int32_t steps = historyCount();
        stroke(tool, {at(8, 8)});
        EXPECT_EQ(historyCount(), steps + 1) << byKey;
    }
}

TEST_F(FreehandToolsTest, MultiFrameStampFillsTheSelectedFramesAsOneUndoStep)
{
    makeProject(5);
    project->timeLine()->selection().select(1, 4, true);
    TPaintContinuousTool &tool = continuousTool();
    // Both keys stay down for the whole stroke, and holding them is enough to change the cursor
    // before any press.
    key(Qt::Key_Alt, true);
    key(Qt::Key_Control, true);
    EXPECT_EQ(tool.getCursor(), TPaintFreehandTool::multiFrameStampCursor);
    // Only the press position is stamped: the move to (6, 3) leaves no mark on any frame. Frame 5
    // is outside the selection and must stay untouched.
    stroke(tool, {at(2, 3), at(6, 3)});
    key(Qt::Key_Control, false);
    key(Qt::Key_Alt, false);
    for (int32_t f = 1; f <= 4; ++f)
        EXPECT_EQ(inked(f), (TPoints{{2, 3}})) << f;
    EXPECT_TRUE(inked(5).empty());
    EXPECT_EQ(project->getActiveFrameIndex(), 1);
    EXPECT_EQ(historyCount(), 1);
    project->operationHistory()->undo();
    for (int32_t f = 1; f <= 4; ++f)
        EXPECT_TRUE(inked(f).empty()) << f;
}

TEST_F(FreehandToolsTest, CyclePaintModeAdvancesTheColourPerSegmentAndStroke)
{
    framework->currentPaintMode = PMCycle;
    TGradient *gradient = project->getGradients()->selectedGradient();
    ASSERT_NE(gradient, nullptr);
    // The expected colours are drawn from a copy, so working them out doesn't advance the
    // project's own gradient before the stroke uses it.
    TGradient expected(*gradient);
    std::vector<int32_t> colours;
    for (int i = 0; i < 3; ++i)
        colours.push_back(expected.getCycledNextPaletteIndex(true));
    stroke(continuousTool(), {at(1, 1), at(2, 1), at(3, 1)});
    // Two segments after the first and the completed stroke.
    EXPECT_EQ(brush->color(), colours[2]);
    // The last segment paints with the colour the first completed segment advanced to.
    EXPECT_EQ(color()->getPixel(3, 1), colours[1]);
    EXPECT_NE(color()->getPixel(1, 1), color()->getPixel(3, 1));
}

TEST_F(FreehandToolsTest, QuickSelectionKeyReleaseGoesBackAfterDrawingIntoTheSelection)
{
    initializeToolManager();
    TToolManager &manager = *toolManager();
    // Activated first so that there is a tool to return to when the temporary one ends.
    manager.setActiveTool(tlPaintDotted);
    manager.setActiveTool(tlTemporarySelectionDrawing);
    TCanvasTool *selectionTool = manager.getActiveTool(false);
    ASSERT_NE(selectionTool, nullptr);
    ASSERT_EQ(selectionTool->getId(), tlTemporarySelectionDrawing);
    EXPECT_EQ(selectionTool->getCursor(), TPaintContinuousTool::selectionDrawingCursor);

    // The stroke lands in the pixel selection instead of the colour plane. Columns 2 to 5 of row 2
    // become selected, and column 6 is checked to show that it stops at the last position.
    stroke(*selectionTool, {at(2, 2), at(5, 2)});
    EXPECT_TRUE(inked().empty()); // the frame is untouched
    ASSERT_TRUE(project->isPixelSelectionEnabled());
    for (int32_t x = 2; x <= 5; ++x)
        EXPECT_TRUE(project->pixelSelection()->map()->getValue(x, 2)) << x;
    EXPECT_FALSE(project->pixelSelection()->map()->getValue(6, 2));

    EXPECT_TRUE(selectionTool->processKeyToggle('Q', {}, false));
    EXPECT_EQ(manager.getActiveTool(false)->getId(), tlPaintDotted);
}

// --- dotted painting ----------------------------------------------------------------------------------

TEST_F(FreehandToolsTest, DottedSpacingByDistanceAndByCells)
{
    struct Case {
        const char *name;
        TDotMode mode;
        int32_t dotSpace;
        int32_t brushSize;
        std::vector<TFloatPoint> path;
        TPoints dots; // top-left corners of the stamps
    };
    // With distance 5, the positions at x = 2, 4 and 9 are too close to the previous dot. With
    // distance 1, the repeated (1, 0) adds no dot. The 2-pixel brush divides the row into cells
    // starting at 1, 3 and 5, so x = 2, 4 and 6 fall into cells already stamped.
    const Case cases[] = {
        {"distance 5", DContinous, 5, 1, {at(0, 0), at(2, 0), at(4, 0), at(5, 0), at(9, 0), at(10, 0)},
         {{0, 0}, {5, 0}, {10, 0}}},
        {"distance 1", DContinous, 1, 1, {at(0, 0), at(1, 0), at(1, 0), at(2, 0)}, {{0, 0}, {1, 0}, {2, 0}}},
        {"brush cells from the start", DNthPixel, 1, 2,
         {at(1, 1), at(2, 1), at(3, 1), at(4, 1), at(5, 1), at(6, 1)}, {{1, 1}, {3, 1}, {5, 1}}},
    };
    for (const Case &c : cases) {
        makeProject(1);
        setBrushSize(c.brushSize, c.brushSize);
        dottedPainting.mode = c.mode;
        dottedPainting.dotSpace = c.dotSpace;
        // Forces a new tool for each case, built after the project, brush and dot settings of that
        // case are in place.
        dotted.reset();
        TPaintDottedTool &tool = dottedTool();
        // The stroke is driven by hand instead of through stroke(), because the last dot has to be
        // read after every move.
        tool.cursorStartDraw(cdaForeground, c.path.front());
        TRectangle last = tool.lastDotPaintPos();
        TPoints corners{last.getTopLeft()};
        for (size_t i = 1; i < c.path.size(); ++i) {
            tool.cursorMove(c.path[i]);
            // A new dot is recognised by a changed position, so a second stamp on the same spot
            // would go unnoticed here.
            if (!(tool.lastDotPaintPos() == last)) {
                last = tool.lastDotPaintPos();
                corners.push_back(last.getTopLeft());
            }
        }
        tool.cursorEndDraw(c.path.back());
        EXPECT_EQ(corners, c.dots) << c.name;
        EXPECT_EQ(historyCount(), 1) << c.name;
        // Every dot is a whole brush stamp.
        EXPECT_EQ(inked().size(), c.dots.size() * size_t(c.brushSize * c.brushSize)) << c.name;
    }
}

TEST_F(FreehandToolsTest, HintJoinsTheFeaturesItAddsAsSentencesNamingTheirKeys)
{
    globalMiscToolSettings.animPainting = true;
    // Three brush frames make the multi-frame stamp available, so the hint has both the Alt and
    // the Ctrl+Alt feature to describe.
    setBrushSize(1, 1, 3);
    for (TPaintFreehandTool *tool : std::initializer_list<TPaintFreehandTool *>{&continuousTool(), &dottedTool()}) {
        const QString hint = tool->getHint();
        SCOPED_TRACE(hint.toStdString());
        // A full stop or semicolon directly followed by anything but a space means two sentences
        // were joined without a gap. One at the very end of the hint doesn't match.
        EXPECT_FALSE(hint.contains(QRegularExpression(QStringLiteral("[.;][^ ]"))));
        EXPECT_TRUE(hint.contains(QStringLiteral("Hold Alt")));
        EXPECT_TRUE(hint.contains(QStringLiteral("Ctrl+Alt")));
    }
}

TEST_F(FreehandToolsTest, ShortcutsTheToolsKeepFromTemporaryTools)
{
    const TShortCut alt = shortCutOfKey(0x12, {ssAlt});
    const TShortCut ctrlAlt = shortCutOfKey(0x12, {ssAlt, ssCtrl});
    TPaintContinuousTool &tool = continuousTool();
    // Alt is kept only while anim painting is both switched on globally and allowed for this tool.
    // The permission belongs to the single tool, so the dotted one still claims Alt after the
    // continuous one is denied it.
    EXPECT_FALSE(tool.isShortCutUsed(alt));
    globalMiscToolSettings.animPainting = true;
    EXPECT_TRUE(tool.isShortCutUsed(alt));
    tool.setAllowAnimPainting(false);
    EXPECT_FALSE(tool.isShortCutUsed(alt));
    EXPECT_TRUE(dottedTool().isShortCutUsed(alt));
    // The multi-frame stamp needs an anim brush or a frame selection.
    EXPECT_FALSE(tool.isShortCutUsed(ctrlAlt));
    // Three frames are enough for Ctrl+Alt to be claimed, even though anim painting is still
    // disallowed for this tool. Switching stampAnimBrush off withdraws it again, as no frames are
    // selected either.
    setBrushSize(1, 1, 3);
    EXPECT_TRUE(tool.isShortCutUsed(ctrlAlt));
    globalMiscToolSettings.stampAnimBrush = false;
    EXPECT_FALSE(tool.isShortCutUsed(ctrlAlt));
}

} // namespace
