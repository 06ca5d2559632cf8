/*
 * Drives the filled polygon tool with simulated cursor and key events on a small indexed canvas
 * and checks the pixels, the undo steps and the state the tool is left in. The fixture replaces
 * the globals, builds a project, a brush and a framework, and then makes the tool active; teardown
 * takes these apart again. Input goes through the click, drag and key helpers to whichever tool is
 * active, so it follows a hand-over to the prepared shape fill. Results are read back as rows of
 * text, one character per pixel, and compared with drawn patterns. Tests that loop over several
 * cases undo and clear the history between rounds, because the canvas and tools are shared by the
 * rounds.
 */
#include "tools/FilledPolygonTools.h"

#include "core/BooleanMap.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Polygon2d.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/Symmetry.h"
#include "core/ToolSettings.h"
#include "core/WidgetTestApplication.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/Line.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingProcessorHooks.h"
#include "painting/PaintModeSettings.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "tools/FloodFillTools.h"
#include "tools/PolygonEntry.h"
#include "tools/ToolManager.h"
#include "HistoryTestSupport.h"
#include "tools/TestDrawingFramework.h"
#include "tools/FillToolsTestSupport.h"
#include "tools/ToolTestInput.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using tooltest::TFillToolGlobals;
using tooltest::makeInkBrush;

// The three colours differ from each other and lie outside the gradient's 10-14, so rows() can
// give each its own character.
constexpr uint8_t kBackground = 50;
constexpr uint8_t kInk = 9;
constexpr uint8_t kPaper = 4;
constexpr int32_t kWidth = 12;
constexpr int32_t kHeight = 10;
// Key codes as processKeyToggle() takes them; Return and Escape are also the codes the two
// shortcuts are built from in SetUp().
constexpr uint16_t vkShift = 0x10;
constexpr uint16_t vkReturn = 0x0D;
constexpr uint16_t vkEscape = 0x1B;

using TRows = std::vector<std::string>;

using tooltest::TShortcutTable;
using tooltest::TKeySink;

// A 12 x 10 project of kBackground, kInk and kPaper as the drawing colours, the tool manager with
// every built tool and the filled polygon tool active, the test framework with one view, Escape
// as cancel and Return as finish; every global the tools read is put back.
class FilledPolygonToolsTest : public ::testing::Test {
protected:
    // The order matters: the globals are replaced before the tool manager exists, and the
    // framework and shortcuts are in place before a tool becomes active.
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        ASSERT_NE(widgetTestApplication(), nullptr);
        initializeInputUtils();
        registerDrawingProcessorHooks();
        FGlobals.install(kInk);
        sharedGlobalUIValues->setBackgroundDrawingColor(kPaper);
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(kWidth, kHeight, 1));
        // The background goes straight into the plane, and the history is cleared after it. The
        // tests therefore count their steps from a canvas that rows() shows as blank().
        project->getSelectedFramePlane(fctIndexedColor)->fill(kBackground);
        project->backupActiveFrameData();
        project->operationHistory()->clear();
        // A failed ASSERT inside makeInkBrush() leaves just that helper; the wrapper makes SetUp()
        // stop as well, before the brush is used.
        ASSERT_NO_FATAL_FAILURE(makeInkBrush(brush, kInk));
        // The framework is given plain pointers to the project and the brush, which the fixture
        // keeps owning; TearDown() therefore destroys the framework first.
        framework = std::make_unique<TTestDrawingFramework>(project.get(), brush.get());
        framework->drawingArea = &area;
        FShortcuts.table["shortCutCancelOperation"] = shortCutOfKey(vkEscape, {});
        FShortcuts.table["shortCutFinishOperation"] = shortCutOfKey(vkReturn, {});
        setKeyboardShortcutLookup(&FShortcuts);
        initializeToolManager();
        toolManager()->setActiveTool(tlFilledPolygon);
        ASSERT_EQ(active()->getId(), tlFilledPolygon);
    }
    // Runs roughly backwards through SetUp(): the tool manager goes while the framework, brush and
    // project still exist, and the test's globals are put back only after those are destroyed.
    void TearDown() override
    {
        finalizeToolManager();
        // The lookup was given the address of a fixture member, so it is detached before the
        // fixture goes away.
        setKeyboardShortcutLookup(nullptr);
        framework.reset();
        brush.reset();
        project.reset();
        FGlobals.restore();
        unregisterDrawingProcessorHooks();
        finalizeInputUtils();
    }

    // '#' kInk, 'o' kPaper, '.' the background, digits for the gradient's indices 10-14, else '?'.
    TRows rows() const
    {
        const TFrame *plane = project->getSelectedFramePlane(fctIndexedColor);
        TRows result;
        for (int32_t y = 0; y < kHeight; ++y) {
            std::string row;
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint8_t p = plane->getPixel(x, y);
                // The named colours are tested before the gradient range. Index 12, for example,
                // becomes '0' + 12 - 10 = '2', its place within the gradient.
                if (p == kInk)
                    row += '#';
                else if (p == kPaper)
                    row += 'o';
                else if (p == kBackground)
                    row += '.';
                else if (p >= 10 && p <= 14)
                    row += char('0' + p - 10);
                else
                    row += '?';
            }
            result.push_back(row);
        }
        return result;
    }
    static TRows blank() { return TRows(kHeight, std::string(kWidth, '.')); }
    // The count includes one entry even when no step is stored, so one is subtracted: a freshly
    // cleared history gives 0.
    int32_t historyCount() const { return project->operationHistory()->getCount() - 1; }
    // Asked for anew on each use, since closing a polygon or cancelling can change the active tool
    // in the middle of a test.
    TCanvasTool *active() const { return toolManager()->getActiveTool(false); }
    // Finds the tool by its id, not as the active one, so its state can be checked while another
    // tool is active. The result of the cast is dereferenced unchecked: the tool manager must
    // exist and hold this type under that id.
    TFilledPolygonTool &polygonTool() const
    {
        return *dynamic_cast<TFilledPolygonTool *>(toolManager()->findTool(tlFilledPolygon));
    }
    TPolygonCanvasSelectionProcessor &entry() const { return polygonTool().polygonCanvasSelectionProcessor(); }

    // Gives the middle of the pixel, so (4, 4) becomes (4.5, 4.5) and the position is half a pixel
    // away from each neighbour.
    static TFloatPoint at(int32_t x, int32_t y) { return TFloatPoint{x + 0.5, y + 0.5}; }
    void press(int32_t x, int32_t y, TCursorDrawAction action = cdaForeground)
    {
        active()->cursorStartDraw(action, at(x, y));
    }
    void move(int32_t x, int32_t y) { active()->cursorMove(at(x, y)); }
    void release(int32_t x, int32_t y) { active()->cursorEndDraw(at(x, y)); }
    // The move comes before the press, as with a real pointer, so the rubber band has reached the
    // corner when the button goes down. Tests that need the button held call press(), move() and
    // release() themselves.
    void click(int32_t x, int32_t y, TCursorDrawAction action = cdaForeground)
    {
        move(x, y);
        press(x, y, action);
        release(x, y);
    }
    void clicks(const std::vector<TPoint> &points, TCursorDrawAction action = cdaForeground)
    {
        for (const TPoint &p : points)
            click(p.x, p.y, action);
    }
    // The key as the tracker and the active tool see it.
    void key(Qt::Key qtKey, uint16_t vk, bool down)
    {
        // sendEvent() delivers before it returns, so the key state is up to date when the tool is
        // told. The tool gets an empty shift state here. Escape and Return are passed as releases,
        // which is when the tests expect them to act.
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&FKeys, &event);
        active()->processKeyToggle(vk, {}, down);
    }
    void selectGradient()
    {
        TGradientCollection *gradients = project->getGradients();
        TGradient *gradient = gradients->addGradient();
        // Five indices, shown by rows() as '0' to '4'.
        gradient->setRange(10, 14);
        gradients->setSelectedGradient(gradient);
    }
    void mirrorBetweenColumns5And6()
    {
        // With the centre at x = 6.0, the border between columns 5 and 6, pixel x lands on 11 - x:
        // columns 1-4 are copied to 10-7.
        project->symmetry()->setEnabled(true);
        project->symmetry()->setSymmetryType(stXMirror);
        project->symmetry()->setCenter({6.0, 5.0});
    }

    // Members are destroyed in reverse order, so the environment outlives everything declared
    // below it.
    THistoryTestEnvironment FEnvironment;
    TFillToolGlobals FGlobals;
    TShortcutTable FShortcuts;
    TKeySink FKeys;
    // Declared before the framework, which holds its address.
    TTestDrawingArea area;
    std::unique_ptr<TProject> project;
    std::unique_ptr<TBitmapBrush> brush;
    std::unique_ptr<TTestDrawingFramework> framework;
};

// A U open at the top: its notch (x 4-6, y 1-5) lies between the arms and stays untouched.
const std::vector<TPoint> uShape{{1, 1}, {3, 1}, {3, 6}, {7, 6}, {7, 1}, {9, 1}, {9, 8}, {1, 8}, {1, 1}};

// The pixels under the outline belong to the fill: the arm between corners x 1 and x 3 is three
// columns wide, and row 6, the floor of the notch, is filled. The pattern is drawn with '#' and
// recoloured for the background button's case.
TRows uShapeRows(char ink)
{
    TRows result{"............",
                 ".###...###..",
                 ".###...###..",
                 ".###...###..",
                 ".###...###..",
                 ".###...###..",
                 ".#########..",
                 ".#########..",
                 ".#########..",
                 "............"};
    for (std::string &row : result)
        for (char &c : row)
            if (c == '#')
                c = ink;
    return result;
}

} // namespace

TEST_F(FilledPolygonToolsTest, UShapedPolygonIsFilledAroundItsNotchAsOneUndoStep)
{
    struct TCase {
        TCursorDrawAction button;
        char ink;
    };
    // The background button is the inverse operation: it fills with the background colour.
    for (const TCase c : {TCase{cdaForeground, '#'}, TCase{cdaBackground, 'o'}}) {
        SCOPED_TRACE(int(c.button));
        // The list ends with its first corner again. Leaving that point out keeps the polygon open
        // after eight clicks, and the ninth, on the starting corner, closes it.
        clicks(std::vector<TPoint>(uShape.begin(), uShape.end() - 1), c.button);
        EXPECT_EQ(rows(), blank()); // only the outline shows before the polygon closes
        // The view stays captured between clicks, although no button is held, until the polygon is
        // closed.
        EXPECT_TRUE(area.view.captured);
        click(1, 1, c.button);

        EXPECT_EQ(rows(), uShapeRows(c.ink));
        EXPECT_EQ(historyCount(), 1);
        EXPECT_EQ(polygonTool().inverseOperationToApply(), c.button == cdaBackground);
        EXPECT_TRUE(entry().isInitial());
        EXPECT_EQ(active()->getId(), tlFilledPolygon);
        EXPECT_FALSE(area.view.captured);

        // Undo gives the next round an empty canvas, and clearing drops the undone step so that
        // the count starts from 0 again.
        project->operationHistory()->undo();
        EXPECT_EQ(rows(), blank());
        project->operationHistory()->clear();
    }
}

TEST_F(FilledPolygonToolsTest, AClickWithTheOtherButtonClosesThePolygon)
{
    // Entered with the left button, ended at the last corner by a right click: the polygon
    // closes there and fills with the first button's colour.
    clicks(std::vector<TPoint>(uShape.begin(), uShape.end() - 1), cdaForeground);
    // This is the corner clicked last, not the first one, so it is the change of button that
    // closes the polygon.
    click(1, 8, cdaBackground);

    EXPECT_EQ(rows(), uShapeRows('#'));
    EXPECT_EQ(historyCount(), 1);
    EXPECT_FALSE(polygonTool().inverseOperationToApply());
    EXPECT_TRUE(entry().isInitial());
    EXPECT_FALSE(area.view.captured);
}

TEST_F(FilledPolygonToolsTest, AutoCloseAndTheFinishKeyFillWhatWasEntered)
{
    // Corners 2 and 6 are both included, which makes five columns by five rows.
    TRows rectangle = blank();
    for (int32_t y = 2; y <= 6; ++y)
        rectangle[size_t(y)].replace(2, 5, "#####");
    for (const bool autoClose : {true, false}) {
        SCOPED_TRACE(autoClose);
        shapeFillModeSettings->autoClose = autoClose;
        if (autoClose) {
            // The first release closes the freehand outline drawn so far.
            press(2, 2);
            // The moves are made with the button held, so they trace three sides; closing adds the
            // fourth, from (2, 6) back to (2, 2).
            move(6, 2);
            move(6, 6);
            move(2, 6);
            release(2, 6);
        } else {
            // The last corner is not the starting one, so without auto close nothing is stored
            // until the finish key.
            clicks({{2, 2}, {6, 2}, {6, 6}, {2, 6}});
            EXPECT_EQ(historyCount(), 0);
            key(Qt::Key_Return, vkReturn, false);
        }
        EXPECT_EQ(rows(), rectangle);
        EXPECT_EQ(historyCount(), 1);
        EXPECT_TRUE(entry().isInitial());
        project->operationHistory()->undo();
        project->operationHistory()->clear();
    }
}

TEST_F(FilledPolygonToolsTest, PolygonsReachingOutsideTheCanvasFillOnlyTheirPixelsInside)
{
    struct TCase {
        const char *name;
        int32_t left;
        int32_t right;
        const char *filledRow; // rows 2-6
        int32_t undoSteps;
    };
    // A polygon from x -3 to 4 keeps columns 0-4, five pixels per row. The one from -9 to -3 has
    // no pixel on the canvas, so it must end the entry without storing a step.
    const TCase cases[] = {
        {"half outside", -3, 4, "#####.......", 1},
        {"wholly outside", -9, -3, "............", 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        clicks({{c.left, 2}, {c.right, 2}, {c.right, 6}, {c.left, 6}, {c.left, 2}});
        TRows expected = blank();
        for (int32_t y = 2; y <= 6; ++y)
            expected[size_t(y)] = c.filledRow;
        EXPECT_EQ(rows(), expected);
        EXPECT_EQ(historyCount(), c.undoSteps);
        EXPECT_TRUE(entry().isInitial());
        // The polygon wholly outside left no step to undo.
        if (c.undoSteps > 0)
            project->operationHistory()->undo();
        project->operationHistory()->clear();
    }
}

TEST_F(FilledPolygonToolsTest, CancelLeavesCanvasAndHistoryAsBefore)
{
    struct TCase {
        const char *name;
        bool buttonHeld;
        bool byToolSwitch;
    };
    const TCase cases[] = {
        {"cancel key in the rubber band", false, false},
        {"cancel key while dragging", true, false},
        {"switch to another tool", false, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        clicks({{2, 2}, {8, 2}, {8, 7}});
        // Presses and drags without a release, so the cancel arrives in the middle of a drag, not
        // between two clicks.
        if (c.buttonHeld) {
            press(4, 7);
            move(3, 5);
        }
        EXPECT_TRUE(polygonTool().mustBeFinishedFirst()) << "the main window waits for the polygon";
        if (c.byToolSwitch)
            toolManager()->setActiveTool(tlfloodfill);
        else
            key(Qt::Key_Escape, vkEscape, false);

        // These checks also run while the flood fill is active, which works because polygonTool()
        // and entry() go by the tool's id.
        EXPECT_EQ(rows(), blank());
        EXPECT_EQ(historyCount(), 0);
        EXPECT_TRUE(entry().isInitial());
        EXPECT_TRUE(entry().polygon().isEmpty());
        EXPECT_FALSE(polygonTool().mustBeFinishedFirst());
        EXPECT_EQ(polygonTool().initialDrawAction(), cdaNone);
        EXPECT_FALSE(area.view.captured);
        // Needed after the tool switch; in the two key cases the polygon tool is to be used again
        // anyway.
        toolManager()->setActiveTool(tlFilledPolygon);
    }
    // The next polygon starts afresh.
    clicks({{2, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 2}});
    EXPECT_EQ(historyCount(), 1);
    EXPECT_EQ(rows()[3], "..#####.....");
}

TEST_F(FilledPolygonToolsTest, DirectedFillHandsOverAndTheCopyFollowsTheChosenDirection)
{
    selectGradient();
    shapeFillModeSettings->fillMode = ftLinearGradient;
    mirrorBetweenColumns5And6();
    clicks({{1, 2}, {4, 2}, {4, 6}, {1, 6}, {1, 2}});

    // Closing fills the polygon plainly and waits for the direction; the copy is not filled yet.
    ASSERT_EQ(active()->getId(), tlPreparedShapeFill);
    // A cast to a reference throws on a wrong type, so the id is asserted first.
    auto &prepared = dynamic_cast<TPreparedShapeFillTool &>(*active());
    EXPECT_EQ(prepared.masterToolId(), tlFilledPolygon);
    // The pixels cover x from 1 to 5 and y from 2 to 7, so the centre is (3.0, 4.5), floored to
    // (3, 4).
    EXPECT_EQ(prepared.fillStartPosition(), TPoint(3, 4)); // the centre of the polygon's area, floored
    EXPECT_EQ(rows()[4], ".####.......");
    EXPECT_EQ(historyCount(), 0);

    // The direction runs from the start at (3, 4) to the pointer, here level and to the right; the
    // click then settles it and returns to the polygon tool.
    active()->cursorMove(at(4, 4));
    press(4, 4);
    release(4, 4);

    ASSERT_EQ(active()->getId(), tlFilledPolygon);
    EXPECT_EQ(historyCount(), 1);
    EXPECT_TRUE(entry().isInitial());
    // Pixel x mirrors onto pixel 11 - x, and so does the fill's direction: the copy shows the
    // main fill's gradient mirrored. The plain ink of the hand-over is gone.
    for (const std::string &row : rows()) {
        SCOPED_TRACE(row);
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(row[size_t(11 - x)], row[size_t(x)]) << x;
        EXPECT_EQ(row.find('#'), std::string::npos);
    }
    // A blank canvas would pass the mirror comparison too. Finding both ends of the gradient,
    // indices 10 and 14, within columns 1-4 of each filled row shows that it was drawn and runs
    // across.
    for (int32_t y = 2; y <= 6; ++y) {
        const std::string main = rows()[size_t(y)].substr(1, 4);
        EXPECT_NE(main.find('0'), std::string::npos) << y;
        EXPECT_NE(main.find('4'), std::string::npos) << y;
    }
    project->operationHistory()->undo();
    EXPECT_EQ(rows(), blank());
}

TEST_F(FilledPolygonToolsTest, CancelDuringTheHandOverLeavesNothing)
{
    selectGradient();
    shapeFillModeSettings->fillMode = ftLinearGradient;
    mirrorBetweenColumns5And6();
    clicks({{1, 2}, {4, 2}, {4, 6}, {1, 6}, {1, 2}});
    ASSERT_EQ(active()->getId(), tlPreparedShapeFill);
    active()->cursorMove(at(4, 4));
    // Makes sure something is showing before the cancel, so that the blank canvas afterwards
    // proves it was removed.
    ASSERT_NE(rows(), blank());

    // The key reaches the prepared fill, the active tool now; its cancel has to hand back to the
    // polygon tool and clear that tool's pending state too.
    key(Qt::Key_Escape, vkEscape, false);
    EXPECT_EQ(active()->getId(), tlFilledPolygon);
    EXPECT_EQ(rows(), blank());
    EXPECT_EQ(historyCount(), 0);
    EXPECT_TRUE(entry().isInitial());
    EXPECT_FALSE(polygonTool().postFillToolRequired());
    EXPECT_EQ(polygonTool().initialDrawAction(), cdaNone);
}

TEST_F(FilledPolygonToolsTest, SymmetricCopiesFillOnlySelectedPixels)
{
    // Pixel x mirrors onto 11 - x: the rectangle x 1-4 onto x 7-10. The selection cuts both to
    // three columns; the outline fill shows that the fill's area is the cut one (its column 3 and
    // 8 are edges), not the whole rectangle restored outside the selection afterwards.
    struct TCase {
        TShapeFillMode fillMode;
        const char *edgeRow;
        const char *innerRow;
    };
    // If the whole outlines were drawn and then cut by the selection, the inner rows would read
    // ".#........#.", since columns 4 and 7 are not selected. Edges at 3 and 8 appear only if the
    // area is cut first.
    const TCase cases[] = {
        {ftPaintMode, ".###....###.", ".###....###."},
        {ftOutline, ".###....###.", ".#.#....#.#."},
    };
    mirrorBetweenColumns5And6();
    ASSERT_TRUE(project->enablePixelSelection(true));
    TBooleanMap &selection = *project->pixelSelection()->map();
    // Columns 4-7 are left out, which removes column 4 from the rectangle and column 7 from its
    // copy.
    for (int32_t y = 0; y < kHeight; ++y)
        for (const int32_t x : {0, 1, 2, 3, 8, 9, 10, 11})
            selection.setValue(x, y);
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.fillMode));
        shapeFillModeSettings->fillMode = c.fillMode;
        clicks({{1, 2}, {4, 2}, {4, 6}, {1, 6}, {1, 2}});

        TRows expected = blank();
        expected[2] = expected[6] = c.edgeRow;
        for (int32_t y = 3; y <= 5; ++y)
            expected[size_t(y)] = c.innerRow;
        EXPECT_EQ(rows(), expected);
        // The polygon and its copy share one step, so a single undo removes both.
        EXPECT_EQ(historyCount(), 1);
        project->operationHistory()->undo();
        project->operationHistory()->clear();
    }
}

TEST_F(FilledPolygonToolsTest, ShiftLocksTheDragAndSnapsTheRubberBand)
{
    // Shift goes down before the press, so the lock already holds when the drag begins.
    key(Qt::Key_Shift, vkShift, true);
    press(2, 8);
    move(7, 8);
    move(7, 4); // locked onto row 8 by the first clear direction
    release(7, 4);
    ASSERT_EQ(entry().state(), TPolygonCanvasSelectionProcessor::stLinePreview);
    // The release was at (7, 4), but the corner stays on the locked row, at (7, 8). The rubber
    // band below starts from there.
    EXPECT_EQ(entry().polygon().getLastDot().intPoint(false), TPoint(7, 8));

    key(Qt::Key_Shift, vkShift, true); // the key repeats while the rubber band shows
    EXPECT_TRUE(entry().isometricLineLock());
    // From (7, 8) this is one column across and six rows up, so the vertical is the nearest
    // direction and the end becomes (7, 2).
    move(8, 2); // nearly vertical: snapped onto column 7
    ASSERT_NE(entry().selectionPreviewLine(), nullptr);
    EXPECT_EQ(entry().selectionPreviewLine()->lastDot(), TPoint(7, 2));
    // Letting go of Shift ends the lock but not the entry, so the open polygon is cancelled before
    // the fixture is taken down.
    key(Qt::Key_Shift, vkShift, false);
    EXPECT_FALSE(entry().isometricLineLock());
    key(Qt::Key_Escape, vkEscape, false);
}
