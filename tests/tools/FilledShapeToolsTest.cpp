/*
 * Plays whole mouse and key gestures on the filled rectangle and oval tools, then checks the
 * frame's pixels, the number of stored undo steps and the state the tool is left in. The fixture
 * builds a real project, brush, drawing framework and tool manager, and its gesture helpers pass
 * each event to whichever tool is active at that moment. Pixels are read back as text rows, so
 * expected pictures stand directly in the tests. The tools share one project and some global
 * settings, so setup and teardown follow a fixed order.
 */
#include "tools/FilledShapeTools.h"

#include "core/AppEventQueue.h"
#include "core/BooleanMap.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/Symmetry.h"
#include "core/ToolSettings.h"
#include "core/WidgetTestApplication.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/ProjectOverlays.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingProcessorHooks.h"
#include "painting/PaintModeSettings.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tools/FloodFillTools.h"
#include "tools/FourPointTransformationHandler.h"
#include "tools/ToolManager.h"
#include "HistoryTestSupport.h"
#include "tools/SizeInfoRecorder.h"
#include "tools/TestDrawingFramework.h"
#include "tools/FillToolsTestSupport.h"
#include "tools/ToolTestInput.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using tooltest::TFillToolGlobals;
using tooltest::makeInkBrush;

// Both colour indices lie outside the gradient's range of 10 to 14, so rows() can tell background,
// plain ink and gradient pixels apart.
constexpr uint8_t kBackground = 50;
constexpr uint8_t kInk = 9;
// The expected pictures are written out for this size, and the mirror axis at 6 is its middle, so
// changing it means rewriting them.
constexpr int32_t kWidth = 12;
constexpr int32_t kHeight = 8;
constexpr uint16_t vkShift = 16;
constexpr uint16_t vkControl = 17;
constexpr uint16_t vkEscape = 0x1B;

using tooltest::TShortcutTable;

using TRows = std::vector<std::string>;

// A rectangle that shows nothing until the cursor leaves the press pixel.
class TDeferredRectangleTool : public TFilledRectangleTool {
public:
    explicit TDeferredRectangleTool(IDrawingFramework *drawingFramework) : TFilledRectangleTool(drawingFramework)
    {
        // Set in the constructor body, after the base class has been built, so it replaces
        // whatever value the base chose.
        FStartWithSinglePixel = false;
    }
};

// A 12 x 8 project of two frames filled with kBackground, the tool manager with every built
// tool and the filled rectangle active, the test drawing framework with a view, and the global
// settings the tools read (each put back at the end).
class FilledShapeToolsTest : public ::testing::Test {
protected:
    // Builds the globals first, then the project and the brush, then the framework that points to
    // both, and the tool manager last. A failed assertion ends the setup early; the test body is
    // then skipped, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        ASSERT_NE(widgetTestApplication(), nullptr);
        initializeInputUtils();
        registerDrawingProcessorHooks();
        FGlobals.install(kInk);
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(kWidth, kHeight, 2));
        // Counts down so that frame 1 is the one left active, which is also the frame rows() reads
        // by default.
        for (int32_t f = 2; f >= 1; --f) {
            project->setActiveFrameIndex(f);
            project->getSelectedFramePlane(fctIndexedColor)->fill(kBackground);
        }
        // Comes after the fills, which write to the planes directly, so that the backup is taken
        // from the filled frame and not from its earlier content.
        project->backupActiveFrameData();
        // Setting up the project must not count as a step: the tests expect historyCount() to
        // start at 0.
        project->operationHistory()->clear();
        // A fatal failure inside the helper would merely return from the helper; the macro makes
        // the setup stop as well.
        ASSERT_NO_FATAL_FAILURE(makeInkBrush(brush, kInk));
        // The framework gets plain pointers, so the project and the brush must outlive it.
        framework = std::make_unique<TTestDrawingFramework>(project.get(), brush.get());
        framework->drawingArea = &area;
        setKeyboardShortcutLookup(&FShortcuts);
        initializeToolManager();
        toolManager()->setActiveTool(tlFilledRectangle);
    }
    // Takes things down roughly in reverse: tools first, then the framework, then the brush and
    // the project it points to, and the global state last.
    void TearDown() override
    {
        // The lookup is a member of this fixture, so the global pointer to it has to be cleared
        // before the fixture dies.
        setKeyboardShortcutLookup(nullptr);
        // Setup may have stopped before the tool manager was made, in which case there is nothing
        // to finalize.
        if (toolManager())
            finalizeToolManager();
        framework.reset();
        brush.reset();
        project.reset();
        FGlobals.restore();
        unregisterDrawingProcessorHooks();
        finalizeInputUtils();
    }

    // The frame's rows: '#' kInk, '.' kBackground, '0'-'4' the gradient's indices 10-14, else '?'.
    TRows rows(int32_t frame = 1) const
    {
        const TFrame *plane = project->getFramePlane(frame, fctIndexedColor);
        TRows result;
        for (int32_t y = 0; y < kHeight; ++y) {
            std::string row;
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint8_t p = plane->getPixel(x, y);
                // An index of 12, for example, becomes '0' + 2 = '2'. A stray index becomes '?',
                // which no expected row contains, so it fails the comparison instead of passing
                // for background.
                row += p == kInk ? '#' : p == kBackground ? '.' : p >= 10 && p <= 14 ? char('0' + p - 10) : '?';
            }
            result.push_back(row);
        }
        return result;
    }
    static TRows blank() { return TRows(kHeight, std::string(kWidth, '.')); }
    // A freshly cleared history still counts one entry, so one is taken off to get the number of
    // stored steps.
    int32_t historyCount() const { return project->operationHistory()->getCount() - 1; }
    // Asked for anew on each call, because a tool can hand over to another in the middle of a test
    // and the following events must reach the new one.
    TCanvasTool *active() const { return toolManager()->getActiveTool(false); }
    TFilledBoundingRectangleShapeTool &shapeTool(TToolIdentifier id = tlFilledRectangle) const
    {
        // The id has to name a tool derived from this class, since the result of the cast is
        // dereferenced at once.
        return *dynamic_cast<TFilledBoundingRectangleShapeTool *>(toolManager()->findTool(id));
    }
    // Moves the cursor to the spot before pressing, as a real mouse would, so the tool already
    // knows the position when the button goes down.
    void press(double x, double y, TCursorDrawAction action = cdaForeground)
    {
        active()->cursorMove(TFloatPoint{x, y});
        active()->cursorStartDraw(action, TFloatPoint{x, y});
    }
    void move(double x, double y) { active()->cursorMove(TFloatPoint{x, y}); }
    void release(double x, double y) { active()->cursorEndDraw(TFloatPoint{x, y}); }
    // Moves to the end point before releasing there, so the shape has been previewed at its final
    // size when it is committed.
    void drag(double x1, double y1, double x2, double y2, TCursorDrawAction action = cdaForeground)
    {
        press(x1, y1, action);
        move(x2, y2);
        release(x2, y2);
    }
    void selectGradient()
    {
        TGradientCollection *gradients = project->getGradients();
        TGradient *gradient = gradients->addGradient();
        // Five indices, matching the digits '0' to '4' that rows() prints.
        gradient->setRange(10, 14);
        gradients->setSelectedGradient(gradient);
    }
    // Mirrors left and right about a vertical axis that lies between pixels. With axisX = 6, pixel
    // column x is copied to column 11 - x, so column 0 pairs with 11 and column 5 with 6.
    void enableMirror(double axisX)
    {
        project->symmetry()->setEnabled(true);
        project->symmetry()->setSymmetryType(stXMirror);
        project->symmetry()->setCenter({axisX, 4.0});
    }

    THistoryTestEnvironment FEnvironment;
    TFillToolGlobals FGlobals;
    TShortcutTable FShortcuts;
    TTestDrawingArea area;
    std::unique_ptr<TProject> project;
    std::unique_ptr<TBitmapBrush> brush;
    std::unique_ptr<TTestDrawingFramework> framework;
};

} // namespace

// All cases run on one fixture, so each one undoes its shape and empties the history before the
// next begins.
TEST_F(FilledShapeToolsTest, DragFillsTheSpannedRectangleAsOneUndoStep)
{
    struct TCase {
        const char *name;
        TFloatPoint start, end;
        bool extendedEditMode; // finished untouched, the frame commits the dragged shape
        TRows expected;
    };
    // Points are reduced to the pixel they lie in, and both end pixels belong to the shape: (2, 1)
    // to (5.5, 3.5) covers columns 2 to 5 and rows 1 to 3, that is 4 x 3 pixels. The last case
    // would reach column 14 and row 10 but is cut at 11 and 7.
    const TCase cases[] = {
        {"forward", {2, 1}, {5.5, 3.5}, false,
         {"............", "..####......", "..####......", "..####......", "............", "............",
          "............", "............"}},
        {"reversed", {5, 3}, {2, 1}, true,
         {"............", "..####......", "..####......", "..####......", "............", "............",
          "............", "............"}},
        {"press and release on one pixel", {4.5, 4.5}, {4.5, 4.5}, false,
         {"............", "............", "............", "............", "....#.......", "............",
          "............", "............"}},
        {"half outside the canvas", {9, 5}, {14, 10}, false,
         {"............", "............", "............", "............", "............", ".........###",
          ".........###", ".........###"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        shapeFillModeSettings->extendedEditMode = c.extendedEditMode;
        drag(c.start.Fx, c.start.Fy, c.end.Fx, c.end.Fy);
        if (c.extendedEditMode) {
            // In this mode releasing the button does not store the shape; it stays open for
            // editing until finish() commits it, so the history is still empty here.
            EXPECT_EQ(shapeTool().modificationMode(), TFilledBoundingRectangleShapeTool::mmExtended);
            EXPECT_EQ(historyCount(), 0);
            shapeTool().finish();
        }
        EXPECT_EQ(rows(), c.expected);
        // The project's other frame must not receive any of the shape.
        EXPECT_EQ(rows(2), blank());
        EXPECT_EQ(historyCount(), 1);
        // Whichever way the shape was committed, the tool must be ready for a new drag, with no
        // area still marked as modified.
        EXPECT_EQ(shapeTool().modificationMode(), TFilledBoundingRectangleShapeTool::mmInitialAreaSelection);
        EXPECT_TRUE(shapeTool().modifiedArea().isEmpty());
        project->operationHistory()->undo();
        EXPECT_EQ(rows(), blank());
        // Lets the next case count its steps from 0, with no undone step left over.
        project->operationHistory()->clear();
    }
}

// The preview is drawn into the frame itself, so each move has to take back the previous preview
// before drawing the next. Growing the shape first and shrinking it afterwards would expose pixels
// left behind.
TEST_F(FilledShapeToolsTest, PreviewFollowsTheCursorAndNeverLeavesPixelsBehind)
{
    // The press alone already shows one pixel, before any movement.
    press(1, 1);
    EXPECT_EQ(rows()[1], ".#..........");
    move(8, 6);
    EXPECT_EQ(rows()[6], ".########...");
    move(3, 2);
    TRows expected = blank();
    expected[1] = ".###........";
    expected[2] = ".###........";
    EXPECT_EQ(rows(), expected); // the larger preview was reverted
    EXPECT_EQ(historyCount(), 0);
    // Released where the last preview stood, so the commit must keep the picture as it is and add
    // the single step.
    release(3, 2);
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(historyCount(), 1);
}

// Both keys are toggled while the cursor rests, so the tool has to rebuild the shape from the last
// cursor position without waiting for another move.
TEST_F(FilledShapeToolsTest, ShiftMakesASquareAndCtrlCentresOnThePressPoint)
{
    TFilledBoundingRectangleShapeTool &tool = shapeTool();
    press(1, 1);
    move(6, 3);
    // The free shape is 6 x 3, from (1, 1) to (6, 3). The square takes the longer side, so it
    // grows down to row 6, which the free shape does not touch. The last argument tells a key
    // going down from one coming up.
    tool.processKeyToggle(vkShift, TShiftState{ssShift}, true);
    EXPECT_TRUE(tool.squareMode());
    EXPECT_EQ(tool.getShapeWidth(), 6);
    EXPECT_EQ(tool.getShapeHeight(), 6);
    EXPECT_EQ(rows()[6], ".######.....");
    tool.processKeyToggle(vkShift, TShiftState{}, false); // back to the free rectangle at once
    EXPECT_EQ(tool.getShapeHeight(), 3);
    EXPECT_EQ(rows()[6], blank()[6]);
    // The press point becomes the centre. The cursor is 5 columns right of it and 2 rows below, so
    // the shape reaches equally far the other way: 11 x 5 pixels before clipping.
    tool.processKeyToggle(vkControl, TShiftState{ssCtrl}, true);
    EXPECT_TRUE(tool.centeredMode());
    release(6, 3);
    TRows expected = blank();
    for (int32_t y = 0; y <= 3; ++y) // press (1, 1) centred: x -4..6 clipped, y -1..3 clipped
        expected[size_t(y)] = "#######.....";
    EXPECT_EQ(rows(), expected);
    EXPECT_FALSE(tool.centeredMode()); // the commit resets the options
}

// Tries both ways to cancel, first the other mouse button and then the shortcut key, and expects
// the same result from each.
TEST_F(FilledShapeToolsTest, CancelLeavesCanvasAndHistoryAsBeforeThePress)
{
    FShortcuts.table["shortCutCancelOperation"] = shortCutOfKey(vkEscape, {});
    // Drawn before the mirror is switched on, so the stored picture has no copy in it.
    drag(0, 0, 1, 1); // one stored step that a cancel must not touch
    const TRows before = rows();
    // With the mirror on, the cancel has to take back the preview of the copy as well as that of
    // the shape.
    enableMirror(6);
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey);
        press(3, 2);
        move(5, 5);
        // Proves that a preview is really showing; without it the comparison after the cancel
        // would pass even if nothing had been drawn.
        ASSERT_NE(rows(), before);
        if (byKey) {
            EXPECT_TRUE(active()->processKeyToggle(vkEscape, TShiftState{}, false));
        } else {
            press(5, 5, cdaBackground); // the other button ends the shape
            // The release that follows the cancelling press must not commit anything either.
            release(5, 5);
        }
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(historyCount(), 1);
        EXPECT_EQ(active()->initialDrawAction(), cdaNone);
        // The next shape starts clean.
        move(9, 7);
        EXPECT_EQ(rows(), before);
    }
}

// The shape and its copy form one step, so a single undo must remove both.
TEST_F(FilledShapeToolsTest, SymmetricCopiesAreStoredWithTheShape)
{
    enableMirror(6);
    // Columns 1 and 2 are mirrored to columns 10 and 9.
    drag(1, 1, 2, 2);
    const std::string filled = ".##......##.";
    EXPECT_EQ(rows()[1], filled);
    EXPECT_EQ(rows()[2], filled);
    EXPECT_EQ(historyCount(), 1);
    project->operationHistory()->undo();
    EXPECT_EQ(rows(), blank());
}

TEST_F(FilledShapeToolsTest, PixelSelectionLimitsTheFillAndSelectionPaintModeChangesIt)
{
    TPixelSelectionUtil::ensurePixelSelection(*project, false);
    // A reference to the project's own map, so the checks at the end see what the tool has painted
    // into it.
    TBooleanMap &selection = *project->pixelSelection()->map();
    selection.clear();
    // Selects columns 0 to 3 over the full height.
    selection.fill(TRectangle::fromValues(0, 0, 4, kHeight), true);
    ASSERT_TRUE(project->isPixelSelectionEnabled());
    // The map was changed directly, so the backup is taken again before a tool starts to work with
    // it.
    project->backupPixelSelection(project->getSizeAsRectangle(false));
    // The drag spans columns 2 to 7, but just columns 2 and 3 are selected, so two pixels per row
    // are filled.
    drag(2, 2, 7, 3);
    EXPECT_EQ(rows()[2], "..##........");
    EXPECT_EQ(rows()[3], "..##........");

    // With the selection paint mode the shape goes into the selection, the frame stays.
    const TRows painted = rows();
    framework->currentPaintMode = PMSelection;
    // Lies wholly outside the present selection, which shows that the selection does not limit
    // painting into itself. The 3 x 2 block is added and the four selected columns stay.
    drag(6, 5, 8, 6);
    EXPECT_EQ(active()->getId(), tlFilledRectangle);
    EXPECT_EQ(rows(), painted);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            EXPECT_EQ(selection.getValue(x, y), x < 4 || (x >= 6 && x <= 8 && y >= 5 && y <= 6)) << x << "," << y;
}

// A linear gradient needs a direction, which the first drag cannot give. The rectangle tool
// therefore draws the shape plainly and passes it to the prepared fill tool; a second gesture sets
// the direction, after which the copy is filled and everything is stored as one step.
TEST_F(FilledShapeToolsTest, DirectedFillHandsOverAndFillsTheCopiesAfterwards)
{
    selectGradient();
    shapeFillModeSettings->fillMode = ftLinearGradient;
    enableMirror(6);
    drag(0, 1, 3, 2);
    // Fatal on purpose, because the cast below is dereferenced and needs the prepared fill tool to
    // be active.
    ASSERT_EQ(active()->getId(), tlPreparedShapeFill);
    auto &prepared = *dynamic_cast<TPreparedShapeFillTool *>(active());
    EXPECT_EQ(prepared.masterToolId(), tlFilledRectangle);
    // The handed-over area holds the drawn shape alone, columns 0 to 3 and rows 1 to 2, without
    // its mirrored copy.
    EXPECT_EQ(prepared.affectedArea(), TRectangle::fromValues(0, 1, 4, 2));
    EXPECT_TRUE(shapeTool().postFillToolRequired());
    // Filled plainly, the copy waits for the direction, nothing stored yet.
    EXPECT_EQ(rows()[1], "####........");
    EXPECT_EQ(historyCount(), 0);

    // The active tool is now the prepared one, so this second gesture goes to it and sets the
    // gradient's direction.
    move(3, 1);
    press(3, 1);
    release(3, 1);
    EXPECT_EQ(active()->getId(), tlFilledRectangle);
    EXPECT_FALSE(shapeTool().postFillToolRequired());
    EXPECT_EQ(historyCount(), 1);
    // A gradient over the shape; the copy's is its mirror image, its direction mirrored too.
    for (const size_t y : {size_t(1), size_t(2)}) {
        const std::string row = rows()[y];
        // The columns between the shape and its copy must stay background.
        EXPECT_EQ(row.substr(4, 4), "....");
        EXPECT_EQ(row.find_first_not_of("01234."), std::string::npos) << row;
        // The gradient runs along the row, so its two ends must differ; a plain fill would make
        // them equal.
        EXPECT_NE(row[0], row[3]) << row;
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(row[11 - i], row[i]) << row;
    }
    // One undo takes back the plain shape, the gradient and the copy together.
    project->operationHistory()->undo();
    EXPECT_EQ(rows(), blank());
}

// Cancels in the second stage, after the shape has been handed over. The plain fill is already on
// the canvas by then, so both tools have to be back in their idle state and the frame blank.
TEST_F(FilledShapeToolsTest, CancelledHandOverRestoresEverything)
{
    selectGradient();
    shapeFillModeSettings->fillMode = ftLinearGradient;
    enableMirror(6);
    drag(0, 1, 3, 2);
    ASSERT_EQ(active()->getId(), tlPreparedShapeFill);
    move(3, 1);
    // Pressing the other button in the prepared tool cancels instead of setting a direction.
    press(3, 1, cdaBackground);
    release(3, 1);
    EXPECT_EQ(active()->getId(), tlFilledRectangle);
    EXPECT_EQ(rows(), blank());
    EXPECT_EQ(historyCount(), 0);
    EXPECT_FALSE(shapeTool().postFillToolRequired());
    EXPECT_EQ(active()->initialDrawAction(), cdaNone);
}

// Covers the fallback when there is nobody to hand the shape to: the drag must still end in one
// stored step.
TEST_F(FilledShapeToolsTest, WithoutThePreparedToolTheDirectedFillIsStoredPlainly)
{
    selectGradient();
    shapeFillModeSettings->fillMode = ftLinearGradient;
    // With no prepared shape fill tool to take over, the plain fill of the shape is stored.
    TFilledRectangleTool standalone(framework.get());
    // From here on press() and drag() cannot be used, as they go through the tool manager; the
    // events are sent to the standalone tool directly.
    finalizeToolManager();
    standalone.cursorMove(TFloatPoint{1, 1});
    standalone.cursorStartDraw(cdaForeground, TFloatPoint{1, 1});
    standalone.cursorMove(TFloatPoint{2, 2});
    standalone.cursorEndDraw(TFloatPoint{2, 2});
    EXPECT_EQ(rows()[1], ".##.........");
    EXPECT_EQ(rows()[2], ".##.........");
    EXPECT_EQ(historyCount(), 1);
    // No hand-over took place, so the tool must not go on waiting for one.
    EXPECT_FALSE(standalone.postFillToolRequired());
    // Puts a tool manager back, so the fixture ends in the state it was set up with.
    initializeToolManager();
}

// Both shape tools share a base class, so this checks what sets the oval apart: its id, its cursor
// and the pixels it fills.
TEST_F(FilledShapeToolsTest, OvalToolFillsAnOvalWithItsOwnIdentity)
{
    toolManager()->setActiveTool(tlFilledOval);
    TFilledBoundingRectangleShapeTool &oval = shapeTool(tlFilledOval);
    EXPECT_EQ(oval.getId(), tlFilledOval);
    EXPECT_EQ(oval.getCursor(), TFilledOvalTool::ovalCursor);
    EXPECT_EQ(shapeTool().getCursor(), TFilledRectangleTool::rectangleCursor);
    EXPECT_FALSE(oval.getHint().isEmpty());
    // Spans a 5 x 5 box from column and row 1 to 5, whose middle row and column are both 3.
    drag(1, 1, 5, 5);
    const TRows r = rows();
    EXPECT_EQ(r[3], ".#####......"); // the middle row spans the box
    EXPECT_EQ(r[1][3], '#');          // the middle column too
    EXPECT_EQ(r[5][3], '#');
    EXPECT_EQ(r[1][1], '.'); // the corners stay
    EXPECT_EQ(r[5][5], '.');
    EXPECT_EQ(historyCount(), 1);
}

TEST_F(FilledShapeToolsTest, ShapeStartingBeyondThePressPixelStoresNothingForAClick)
{
    // Built by the test itself and driven directly, since the tool manager holds the standard
    // tools.
    TDeferredRectangleTool tool(framework.get());
    tool.cursorMove(TFloatPoint{4, 4});
    tool.cursorStartDraw(cdaForeground, TFloatPoint{4, 4});
    // Still inside pixel (4, 4), so the shape has not begun and nothing may show.
    tool.cursorMove(TFloatPoint{4.7, 4.2});
    EXPECT_EQ(rows(), blank());
    tool.cursorEndDraw(TFloatPoint{4.7, 4.2});
    EXPECT_EQ(rows(), blank());
    EXPECT_EQ(historyCount(), 0);
    EXPECT_EQ(tool.initialDrawAction(), cdaNone);

    tool.cursorStartDraw(cdaForeground, TFloatPoint{4, 4});
    tool.cursorMove(TFloatPoint{4.7, 4.2});
    // Leaving the press pixel starts the shape. From then on it stays started, which is why going
    // back yields one pixel here, while the click above yielded none.
    tool.cursorMove(TFloatPoint{6, 5});
    tool.cursorMove(TFloatPoint{4.5, 4.5}); // back on the press pixel: now a one-pixel shape
    tool.cursorEndDraw(TFloatPoint{4.5, 4.5});
    TRows expected = blank();
    expected[4][4] = '#';
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(historyCount(), 1);
}

// While the frame is being edited each handle drag is an undo step of its own. Finishing folds
// these steps into one, cancelling removes them, and in neither case may undo inside the mode
// reach the work done before it.
TEST_F(FilledShapeToolsTest, ExtendedModeEditsTheFrameWithUndoStepsThatEndWithIt)
{
    constexpr uint16_t vkReturn = 0x0D;
    FShortcuts.table["shortCutCancelOperation"] = shortCutOfKey(vkEscape, {});
    FShortcuts.table["shortCutFinishOperation"] = shortCutOfKey(vkReturn, {});
    TOperationHistory &history = *project->operationHistory();
    // The standard undo, which lets each step post its own events.
    TProcessedOperationUiConnector connector(project.get());
    using THandle = TFourPointTransformation;
    // Drags a handle of the frame by the distance, as the canvas would.
    auto dragFrameHandle = [](TFourPointTransformationHandler &handler, THandle::THandleType handle, TFloatPoint by) {
        const TFloatPoint from = handler.transformation().getPosition(handle);
        handler.elementCursorEnter(handle, from);
        handler.elementCursorDown(handle, from, embLeft, {});
        handler.elementCursorMove(handle, from.add(by));
        handler.elementCursorUp(handle, from.add(by), embLeft, {});
        handler.elementCursorLeave(handle);
    };
    const TRows dragged = {"............", "..####......", "..####......", "..####......", "............",
                           "............", "............", "............"};
    const TRows widened = {"............", "..######....", "..######....", "..######....", "............",
                           "............", "............", "............"};
    const TRows lowered = {"............", "..######....", "..######....", "..######....", "..######....",
                           "..######....", "............", "............"};
    // In the second round the small block is already on the canvas, because the first round ends
    // on that picture; drawing it again must still count as a step.
    for (bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "finished" : "cancelled");
        history.clear();
        // Switched off for this drag so that it is committed at once and does not open a frame.
        shapeFillModeSettings->extendedEditMode = false;
        drag(10, 6, 11, 7); // a stored step the mode's undo must stop short of
        TRows before = rows();
        ASSERT_EQ(historyCount(), 1);
        // Lays the rows 6 and 7 of the earlier picture over an expected one. This works because
        // the edited shape stays above row 6. The argument is a copy, so the constant pictures are
        // not changed.
        auto withBefore = [&](TRows shape) {
            for (size_t y = 6; y < shape.size(); ++y)
                shape[y] = before[y];
            return shape;
        };

        shapeFillModeSettings->extendedEditMode = true;
        drag(2, 1, 5, 3);
        ASSERT_EQ(shapeTool().modificationMode(), TFilledBoundingRectangleShapeTool::mmExtended);
        EXPECT_EQ(rows(), withBefore(dragged));
        TFourPointTransformationHandler &handler = shapeTool().fourPointTransformationHandler();
        // Moves the right edge from column 5 to 7; the next drag moves the bottom edge from row 3
        // to 5.
        dragFrameHandle(handler, THandle::hetRightCenter, TFloatPoint{2, 0});
        EXPECT_EQ(rows(), withBefore(widened));
        dragFrameHandle(handler, THandle::hetBottomCenter, TFloatPoint{0, 2});
        EXPECT_EQ(rows(), withBefore(lowered));
        // The stored block plus one step for each of the two handle drags; opening the frame added
        // none.
        EXPECT_EQ(historyCount(), 3);

        history.undo(&connector);
        EXPECT_EQ(rows(), withBefore(widened));
        history.undo(&connector);
        EXPECT_EQ(rows(), withBefore(dragged));
        // The start of the mode: no further.
        history.undo(&connector);
        // Position 1 is right after the stored block, so the third undo must have changed neither
        // the position nor the picture.
        EXPECT_EQ(history.getPosition(), 1);
        EXPECT_EQ(rows(), withBefore(dragged));
        history.redo(&connector);
        EXPECT_EQ(rows(), withBefore(widened));

        if (finish) {
            EXPECT_TRUE(active()->processKeyToggle(vkReturn, TShiftState{}, false));
            EXPECT_EQ(rows(), withBefore(widened));
            // The handle steps have become one: the block and the finished shape. The single undo
            // below therefore removes the whole shape, not just its last change.
            EXPECT_EQ(historyCount(), 2);
            history.undo(&connector);
            EXPECT_EQ(rows(), before);
        } else {
            EXPECT_TRUE(active()->processKeyToggle(vkEscape, TShiftState{}, false));
            EXPECT_EQ(rows(), before);
            EXPECT_EQ(historyCount(), 1);
            EXPECT_EQ(history.getPosition(), 1);
        }
        EXPECT_EQ(shapeTool().modificationMode(), TFilledBoundingRectangleShapeTool::mmInitialAreaSelection);
        // A combined operation left open would swallow later steps, so it must be closed however
        // the mode ended.
        EXPECT_FALSE(history.isCombinedOperationOpen());
        EXPECT_EQ(rows(2), blank());
    }
}

// The status display learns the shape's size while the drag goes on, not only once the event
// queue is next drained.
TEST_F(FilledShapeToolsTest, StatusDisplayLearnsTheSizeAtOnceWhileDragging)
{
    // The queue is global and may already exist, so the test creates and finalizes one just when
    // there was none.
    const bool ownQueue = !isAppEventQueueInitialized();
    if (ownQueue)
        initializeAppEventQueue();
    // The queue takes over the recorder and the test keeps a plain pointer to read from, which is
    // valid until the handler is removed.
    auto *sizes = static_cast<tooltest::TSizeInfoRecorder *>(
        appEventQueue().addHandler(std::make_unique<tooltest::TSizeInfoRecorder>()));
    for (const TToolIdentifier id : {tlFilledRectangle, tlFilledOval}) {
        SCOPED_TRACE(int(id));
        toolManager()->setActiveTool(id);
        // A size that no drag can produce, so the value recorded for the previous tool cannot
        // satisfy the check.
        sizes->last = TPoint(-1, -1);
        press(2, 1);
        move(5.5, 3.5);
        // Read before the release and without draining the queue, so the size must have arrived
        // during the move: columns 2 to 5 and rows 1 to 3 make 4 x 3.
        EXPECT_EQ(sizes->last, TPoint(4, 3));
        release(5.5, 3.5);
    }
    appEventQueue().removeHandler(sizes);
    if (ownQueue)
        finalizeAppEventQueue();
}
