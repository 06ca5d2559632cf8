/*
 * Drives the fill tools of the tool manager through simulated cursor and key input on small
 * in-memory frames, then checks pixels, history and active tool. A plain fill finishes within one
 * click of the flood fill tool. With a linear gradient, that click instead hands over to the
 * prepared shape fill tool, which previews while the cursor moves and stores at the next press and
 * release. The fixture's project, brush and framework are shared by the helpers, and results are
 * read back as rows of text. Expected history counts start from a cleared history, so cases that
 * loop clear it between passes.
 */
#include "tools/FloodFillTools.h"

#include "core/BooleanMap.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Preferences.h"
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
#include "painting/DrawingProcessorHooks.h"
#include "painting/PaintModeSettings.h"
#include "painting/StereoDrawProcessor.h"
#include "platform/InputUtils.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/TimeLine.h"
#include "tools/ToolManager.h"
#include "tools/ToolUtils.h"
#include "HistoryTestSupport.h"
#include "tools/TestDrawingFramework.h"
#include "tools/FillToolsTestSupport.h"
#include "tools/ToolTestInput.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <memory>
#include <string>
#include <vector>

namespace {

using tooltest::TFillToolGlobals;
using tooltest::makeInkBrush;

// These three values must differ from each other and stay outside the gradient range 10-14, since
// rows() tells pixels apart by value alone.
constexpr uint8_t kBackground = 50;
constexpr uint8_t kWall = 7;
constexpr uint8_t kInk = 9;

using tooltest::TKeySink;

// An 8 x 6 project whose frames are kBackground split by a wall of kWall in column 4, so a fill
// at the left floods columns 0-3; the tool manager with every built tool, flood fill active; the
// test drawing framework with a view; the global settings the tools read, each put back.
class FloodFillToolsTest : public ::testing::Test {
protected:
    // The tool manager comes last because the tools work on the project, brush and framework set
    // up before it. TearDown runs the same steps in exactly the reverse order, so a new step here
    // needs its counterpart at the mirrored place there.
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        ASSERT_NE(widgetTestApplication(), nullptr);
        initializeInputUtils();
        registerDrawingProcessorHooks();
        FGlobals.install(kInk);
        shapeFillModeSettings->isolated = true;
        makeProject(4);
        // An ASSERT inside a helper returns from that helper alone; the wrapper makes its failure
        // end SetUp too.
        ASSERT_NO_FATAL_FAILURE(makeInkBrush(brush, kInk));
        framework = std::make_unique<TTestDrawingFramework>(project.get(), brush.get());
        // The framework holds a plain pointer to the fixture's own area, which outlives it:
        // TearDown resets the framework while the members still exist.
        framework->drawingArea = &area;
        initializeToolManager();
        toolManager()->setActiveTool(tlfloodfill);
    }
    void TearDown() override
    {
        finalizeToolManager();
        framework.reset();
        brush.reset();
        project.reset();
        FGlobals.restore();
        unregisterDrawingProcessorHooks();
        finalizeInputUtils();
    }

    void makeProject(int32_t frames)
    {
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(8, 6, frames));
        // Counting down leaves frame 1 active at the end.
        for (int32_t f = frames; f >= 1; --f) {
            project->setActiveFrameIndex(f);
            color()->fill(kBackground);
            for (int32_t y = 0; y < 6; ++y)
                color()->setPixel(4, y, kWall);
        }
        // The pixels above were written straight into the planes. The backup and the cleared
        // history make them the starting state that the undo checks expect to return to.
        project->backupActiveFrameData();
        project->operationHistory()->clear();
    }
    // Follows the active frame, so the same call yields another plane after setActiveFrameIndex;
    // rows() takes an explicit frame number instead.
    TFrame *color() const { return project->getSelectedFramePlane(fctIndexedColor); }
    // The frame's rows as text: '#' for kInk, '|' for the wall, '.' for the background, the digits
    // for the gradient's indices 10-14, else '?'.
    std::vector<std::string> rows(int32_t frame) const
    {
        const TFrame *plane = project->getFramePlane(frame, fctIndexedColor);
        std::vector<std::string> result;
        for (int32_t y = 0; y < 6; ++y) {
            std::string row;
            for (int32_t x = 0; x < 8; ++x) {
                const uint8_t p = plane->getPixel(x, y);
                // Gradient indices map to their offset from 10, so 12 becomes '2'. The cast to
                // char keeps the branches of one type, so a character is appended and not a
                // number.
                row += p == kInk ? '#' : p == kWall ? '|' : p == kBackground ? '.' : p >= 10 && p <= 14 ? char('0' + p - 10) : '?';
            }
            result.push_back(row);
        }
        return result;
    }
    // Six copies, one per project row, for results that look alike in each row.
    static std::vector<std::string> uniform(const std::string &row) { return std::vector<std::string>(6, row); }
    // A cleared history still counts one entry, so one is subtracted to get the number of undo
    // steps.
    int32_t historyCount() const { return project->operationHistory()->getCount() - 1; }
    // Looked up afresh at each call, because a fill can switch the active tool halfway through a
    // test.
    TCanvasTool *active() const { return toolManager()->getActiveTool(false); }
    // Finds the tool by identifier whether or not it is active, which lets tests inspect it after
    // it handed back. The manager must have been initialized with it.
    TPreparedShapeFillTool &prepared() const
    {
        return *dynamic_cast<TPreparedShapeFillTool *>(toolManager()->findTool(tlPreparedShapeFill));
    }
    void press(double x, double y, TCursorDrawAction action = cdaForeground)
    {
        active()->cursorStartDraw(action, TFloatPoint{x, y});
    }
    void release(double x, double y) { active()->cursorEndDraw(TFloatPoint{x, y}); }
    // Press and release each look up the active tool, so if the press switches tools, the release
    // goes to the new one.
    void click(double x, double y, TCursorDrawAction action = cdaForeground)
    {
        press(x, y, action);
        release(x, y);
    }
    // sendEvent delivers synchronously and does not take ownership, so the event can live on the
    // stack. Going through the application lets application-wide event filters see the key.
    void key(Qt::Key qtKey, bool down)
    {
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&FKeys, &event);
    }
    // The range gives five indices, 10 to 14, the same ones rows() prints as '0' to '4'.
    TGradient *selectGradient()
    {
        TGradientCollection *gradients = project->getGradients();
        TGradient *gradient = gradients->addGradient();
        gradient->setRange(10, 14);
        gradients->setSelectedGradient(gradient);
        return gradient;
    }

    // Members are destroyed in reverse order of declaration, so the environment outlasts the
    // project, brush and framework below it.
    THistoryTestEnvironment FEnvironment;
    TFillToolGlobals FGlobals;
    TKeySink FKeys;
    TTestDrawingArea area;
    std::unique_ptr<TProject> project;
    std::unique_ptr<TBitmapBrush> brush;
    std::unique_ptr<TTestDrawingFramework> framework;
};

} // namespace

TEST(IndexOfIntegerTest, FindsTheFirstMatchUpToTheLastIndexAndNeverPastTheEnd)
{
    const std::vector<int32_t> values{4, 7, 7, 9};
    struct TCase {
        int32_t lastIndex;
        int32_t value;
        int32_t expected;
    };
    // lastIndex is inclusive: 9 sits at index 3, so it is found with 3 and missed with 2. The
    // doubled 7 yields its first place, 1. A lastIndex of -1 searches nothing, and 100 is limited
    // to the four values present.
    const TCase cases[] = {
        {3, 7, 1}, {3, 9, 3}, {2, 9, -1}, {0, 4, 0}, {-1, 4, -1}, {100, 9, 3}, {100, 5, -1},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(indexOfInteger(values, c.lastIndex, c.value), c.expected) << c.lastIndex << " " << c.value;
    // An empty list gives -1 even though lastIndex claims six entries.
    EXPECT_EQ(indexOfInteger({}, 5, 0), -1);
}

TEST_F(FloodFillToolsTest, FillOfSelectedFramesIsOneUndoStepAndKeepsTheActiveFrame)
{
    struct TCase {
        const char *name;
        int32_t activeFrame;
        std::vector<bool> filled; // frames 1..4
    };
    // Frames 1-3 selected: filled when the active frame is among them, else the active frame alone.
    const TCase cases[] = {
        {"active frame selected", 2, {true, true, true, false}},
        {"active frame not selected", 4, {false, false, false, true}},
    };
    const auto left = uniform("####|...");
    const auto untouched = uniform("....|...");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        project->timeLine()->selection().select(1, 3, true);
        project->setActiveFrameIndex(c.activeFrame);
        click(1, 2);
        // Frames count from 1 and the vector from 0, so frame 4 reads filled[3].
        for (int32_t f = 1; f <= 4; ++f)
            EXPECT_EQ(rows(f), c.filled[size_t(f - 1)] ? left : untouched) << f;
        EXPECT_EQ(project->getActiveFrameIndex(), c.activeFrame);
        EXPECT_EQ(historyCount(), 1);
        // The step grouping the frames has to be closed by the end of the click, or later
        // operations could be drawn into it.
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
        EXPECT_EQ(active()->getId(), tlfloodfill);
        // A single undo must bring back each filled frame, three of them in the first case.
        project->operationHistory()->undo();
        for (int32_t f = 1; f <= 4; ++f)
            EXPECT_EQ(rows(f), untouched) << f;
        project->operationHistory()->clear();
    }
}

TEST_F(FloodFillToolsTest, SelectionModeFillsThePixelSelectionOfTheActiveFrameOnly)
{
    framework->currentPaintMode = PMSelection;
    project->timeLine()->selection().select(1, 3, true);
    project->setActiveFrameIndex(2);
    // Column 6 lies right of the wall, so the flood covers columns 5-7. The wall itself stays
    // unselected, hence x > 4 below.
    click(6, 1);
    ASSERT_TRUE(project->isPixelSelectionEnabled());
    const TBooleanMap &selection = *project->pixelSelection()->map();
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(selection.getValue(x, y), x > 4) << x << "," << y;
    // Selecting must leave the pixels alone, also on frames 1 and 3, which are selected in the
    // time line.
    for (int32_t f = 1; f <= 4; ++f)
        EXPECT_EQ(rows(f), uniform("....|...")) << f;
    EXPECT_EQ(project->getActiveFrameIndex(), 2);
}

TEST_F(FloodFillToolsTest, SymmetricFillStoresEveryCopy)
{
    project->symmetry()->setEnabled(true);
    project->symmetry()->setSymmetryType(stXMirror);
    project->symmetry()->setCenter({4.5, 3.0}); // the axis runs through the wall
    project->setActiveFrameIndex(1);
    // Mirrored about 4.5, x = 1.5 becomes 2 * 4.5 - 1.5 = 7.5. That is column 7, in the region
    // right of the wall, which the unmirrored fill could not reach.
    click(1.5, 2.5);
    EXPECT_EQ(rows(1), uniform("####|###"));
    EXPECT_EQ(historyCount(), 1);
    project->operationHistory()->undo();
    EXPECT_EQ(rows(1), uniform("....|..."));
}

// With the stereo smart copy the fill is repeated at the stereo shift: the region under the
// shifted position is filled too, in the same step; a shift that stays in the region adds nothing.
TEST_F(FloodFillToolsTest, SmartCopyStereoFillFillsTheRegionAtTheShiftInTheSameStep)
{
    TStereoDrawProcessor *stereo = project->stereoDrawProcessor();
    ASSERT_NE(stereo, nullptr);
    stereo->settings().mode = tdmSmartCopy;
    stereo->settings().offsetDelta = 0;
    ASSERT_TRUE(project->isStereoDrawingEnabled());
    // From the click at column 1, a shift of 5 reaches column 6 beyond the wall, so the right
    // region fills as well. A shift of 1 reaches column 2, inside the region already filled.
    const struct {
        int32_t shift;
        std::string filled;
    } cases[] = {{5, "####|###"}, {1, "####|..."}};
    project->setActiveFrameIndex(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shift);
        stereo->settings().baseOffset = c.shift;
        click(1, 2);
        EXPECT_EQ(rows(1), uniform(c.filled));
        EXPECT_EQ(historyCount(), 1);
        project->operationHistory()->undo();
        EXPECT_EQ(rows(1), uniform("....|..."));
        project->operationHistory()->clear();
    }
}

// The simple stereo copy puts the changed pixels of the left image into the right one. A fill
// that writes only part of its region (an outline, a brush with transparent pixels) leaves the
// rest of the right image as it was.
TEST_F(FloodFillToolsTest, StereoCopyOfAPartialFillTakesOnlyTheWrittenPixels)
{
    TStereoDrawProcessor *stereo = project->stereoDrawProcessor();
    ASSERT_NE(stereo, nullptr);
    stereo->settings().mode = tdmCopy;
    stereo->settings().baseOffset = 4; // the left image is the region left of the wall
    stereo->settings().offsetDelta = 0;
    ASSERT_TRUE(project->isStereoDrawingEnabled());
    ASSERT_TRUE(brush->resize(2, 1, 1, TPlaneTypeSet{fctIndexedColor}));
    brush->getFrame(fctIndexedColor, 1)->setPixel(0, 0, kInk);
    brush->getFrame(fctIndexedColor, 1)->setPixel(1, 0, 0); // the brush's transparent colour
    // Column x of the left image is copied to x + 4. Stretched over four columns, the ink pixel of
    // the brush covers 0-1 and its copy 4-5, so the wall is overwritten while 6-7 keep their '?'.
    // In the outline's inner rows, columns 0 and 3 are written and reappear at 4 and 7.
    const struct {
        TShapeFillMode mode;
        std::vector<std::string> filled;
    } cases[] = {
        // The right half of the brush is transparent: the stretch writes columns 0 and 1 only.
        {ftBrushWrap, uniform("##..##??")},
        // Each row's outline pixels, the inside untouched.
        {ftOutline, {"########", "#..##??#", "#..##??#", "#..##??#", "#..##??#", "########"}},
    };
    project->setActiveFrameIndex(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        // The right image differs from the left one.
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 5; x < 8; ++x)
                color()->setPixel(x, y, 20);
        // The value 20 was written directly, so the backup makes it the state undo returns to.
        // Were the right side plain background, wrongly copied untouched pixels would go
        // unnoticed.
        project->backupActiveFrameData();
        project->operationHistory()->clear();
        shapeFillModeSettings->fillMode = c.mode;
        click(1, 2);
        EXPECT_EQ(rows(1), c.filled);
        EXPECT_EQ(historyCount(), 1);
        project->operationHistory()->undo();
        // The wall has to come back too, since the copy had painted over column 4.
        EXPECT_EQ(rows(1), uniform("....|???"));
    }
}

TEST_F(FloodFillToolsTest, DirectionalFillPreviewsWhileDraggingAndStoresAtTheRelease)
{
    selectGradient();
    shapeFillModeSettings->fillMode = ftLinearGradient;
    project->timeLine()->selection().select(1, 2, true);
    project->setActiveFrameIndex(1);
    click(0, 2);
    ASSERT_EQ(active()->getId(), tlPreparedShapeFill);
    // The rectangle is left, top, width and height: columns 0-3 over the full six rows, the
    // flooded region without the wall.
    EXPECT_EQ(prepared().affectedArea(), TRectangle::fromValues(0, 0, 4, 6));
    EXPECT_EQ(prepared().fillStartPosition(), TPoint(0, 2));
    EXPECT_TRUE(area.view.captured);

    active()->cursorMove(TFloatPoint{3, 2});
    const auto preview = rows(1);
    // A first non-digit at index 4 means columns 0-3 hold gradient indices and the wall right
    // after them is intact.
    for (const std::string &row : preview) // the gradient shows at once, in the area alone
        EXPECT_EQ(row.find_first_not_of("01234"), 4u) << row;
    EXPECT_EQ(historyCount(), 0);
    // Moving elsewhere first replaces the preview, so the later match with the stored pixels shows
    // that the direction was taken anew from the release at (3, 2).
    active()->cursorMove(TFloatPoint{1, 5});
    press(3, 2);
    release(3, 2);

    EXPECT_EQ(active()->getId(), tlfloodfill);
    EXPECT_FALSE(area.view.captured);
    EXPECT_EQ(historyCount(), 1);
    EXPECT_EQ(rows(1), preview); // the fill of the release point
    EXPECT_EQ(rows(2), preview); // and every selected frame alike
    EXPECT_EQ(rows(3), uniform("....|..."));

    // The same fill made directly on a fresh frame.
    TBooleanMap map;
    ASSERT_TRUE(map.resize(8, 6, false));
    map.fill(TRectangle::fromValues(0, 0, 4, 6), true);
    // Frame 3 was outside the selected frames 1-2 and is still unfilled, so it can take the
    // reference fill with the same area, start and end point.
    project->setActiveFrameIndex(3);
    TToolUtils::applyShapeFill(project.get(), brush.get(), &map, TRectangle::fromValues(0, 0, 4, 6), TPoint(0, 2),
                               TPoint(3, 2), PMPaint, ftLinearGradient, false, true);
    EXPECT_EQ(rows(3), preview);
}

TEST_F(FloodFillToolsTest, PreparedFillCancelsByTheOtherButtonAndByAFrameChange)
{
    selectGradient();
    shapeFillModeSettings->fillMode = ftLinearGradient;
    for (const bool byFrameChange : {false, true}) {
        SCOPED_TRACE(byFrameChange);
        project->setActiveFrameIndex(1);
        click(0, 2);
        ASSERT_EQ(active()->getId(), tlPreparedShapeFill);
        active()->cursorMove(TFloatPoint{3, 2});
        // Makes sure a preview is on the frame; otherwise the check for restored pixels would pass
        // without anything having been cancelled.
        ASSERT_NE(rows(1), uniform("....|..."));
        if (byFrameChange) {
            project->setActiveFrameIndex(2);
        } else {
            // The fill was begun with the foreground action, so a press with the background action
            // counts as the other button.
            press(3, 2, cdaBackground);
            release(3, 2);
        }
        EXPECT_EQ(active()->getId(), tlfloodfill);
        // Frame 1 is read by number because the second pass has made frame 2 active: the preview
        // must vanish from the frame it was drawn on.
        EXPECT_EQ(rows(1), uniform("....|..."));
        EXPECT_EQ(historyCount(), 0);
        EXPECT_FALSE(area.view.captured);
        EXPECT_TRUE(prepared().affectedArea().isEmpty());
    }
}

TEST_F(FloodFillToolsTest, SpaceDragMovesTheDirectionStart)
{
    selectGradient();
    shapeFillModeSettings->fillMode = ftLinearGradient;
    project->setActiveFrameIndex(1);
    click(0, 2);
    ASSERT_EQ(active()->getId(), tlPreparedShapeFill);
    // The key must already be down at the press, since the same press without it would store the
    // fill.
    key(Qt::Key_Space, true);
    press(2, 2);
    active()->cursorMove(TFloatPoint{3, 4});
    release(3, 4);
    key(Qt::Key_Space, false);
    // The release ended only the drag: the line moved with the cursor and the fill goes on.
    EXPECT_EQ(active()->getId(), tlPreparedShapeFill);
    // The drag is measured from its press: (2, 2) to (3, 4) is a move by (1, 2), which takes the
    // start from (0, 2) to (1, 4). The jump from the first click to (2, 2) does not count.
    EXPECT_EQ(prepared().fillStartPosition(), TPoint(1, 4));
    EXPECT_EQ(historyCount(), 0);
    EXPECT_TRUE(prepared().isShortCutUsed(shortCutOfKey(0x20, TShiftState{})));
    press(3, 4);
    release(3, 4);
    EXPECT_EQ(active()->getId(), tlfloodfill);
    EXPECT_EQ(historyCount(), 1);
}

TEST_F(FloodFillToolsTest, PreparedStartRefusesAnAreaOutsideTheProject)
{
    TPreparedShapeFillTool &tool = prepared();
    // The callbacks write to this local while the tool lives until TearDown, so a started fill
    // must be reset before the test body ends.
    int resets = 0;
    // The area begins at column 20 of an 8 x 6 project, so nothing remains after clipping. A
    // refused start must leave no capture, no area and no reset call behind.
    EXPECT_FALSE(tool.start(TRectangle::fromValues(20, 20, 4, 4), TPoint(21, 21), false, &area, true, tlfloodfill,
                            nullptr, [&resets] { ++resets; }));
    EXPECT_FALSE(area.view.captured);
    EXPECT_TRUE(tool.affectedArea().isEmpty());
    EXPECT_EQ(resets, 0);

    ASSERT_TRUE(tool.start(TRectangle::fromValues(6, 4, 4, 4), TPoint(7, 5), true, &area, true, tlfloodfill, nullptr,
                           [&resets] { ++resets; }));
    // Clipped to the project: 8 - 6 = 2 columns and 6 - 4 = 2 rows remain of the 4 x 4 area.
    EXPECT_EQ(tool.affectedArea(), TRectangle::fromValues(6, 4, 2, 2));
    EXPECT_EQ(tool.initialDrawAction(), cdaBackground);
    tool.reset();
    tool.reset();
    EXPECT_EQ(resets, 1); // the master hears of the reset once
    area.view.releaseCursorCapture();
}

TEST_F(FloodFillToolsTest, BrushFillTakesTheNextBrushFrameForEachFilledFrame)
{
    // Brush frames paint kInk, 10 and 11 ('#', '0', '1'); two frames are filled.
    ASSERT_TRUE(brush->resize(1, 1, 3, TPlaneTypeSet{fctIndexedColor}));
    // With a brush of one pixel, each filled frame shows a single colour that names the brush
    // frame used: 9, 10 or 11.
    for (int32_t f = 1; f <= 3; ++f)
        brush->getFrame(fctIndexedColor, f)->fill(uint8_t(kInk + f - 1));
    shapeFillModeSettings->fillMode = ftBrushPattern;
    project->timeLine()->selection().select(1, 2, true);
    for (const bool rewind : {true, false}) {
        SCOPED_TRACE(rewind);
        appPresets.rewindAnimbrush = rewind;
        // Each pass has to start at brush frame 1, as a pass without rewinding ends elsewhere.
        brush->setCurrentFrameIndex(1);
        project->setActiveFrameIndex(1);
        click(1, 2);
        EXPECT_EQ(rows(1), uniform("####|..."));
        EXPECT_EQ(rows(2), uniform("0000|..."));
        EXPECT_EQ(rows(3), uniform("....|..."));
        // Two project frames use up brush frames 1 and 2, so the brush stands at 3 afterwards
        // unless it is rewound to where it began.
        EXPECT_EQ(brush->currentFrameIndex(), rewind ? 1 : 3);
        EXPECT_EQ(historyCount(), 1);
        project->operationHistory()->undo();
        project->operationHistory()->clear();
    }
}
