#include "tools/LineTool.h"

#include "core/BooleanMap.h"
#include "core/Symmetry.h"
#include "image/Stencil.h"
#include "painting/StereoDrawProcessor.h"
#include "tools/BoundingRectangleDefinition.h"
#include "tools/LineToolsTestSupport.h"

#include <algorithm>

using namespace linetools;

namespace {

class LineToolTest : public LineToolsTestBase {
protected:
    TLineTool &lineTool()
    {
        if (!FTool) {
            FTool = std::make_unique<TLineTool>(nullptr);
            FTool->prepare();
        }
        return *FTool;
    }
    void TearDown() override
    {
        FTool.reset();
        LineToolsTestBase::TearDown();
    }

    std::unique_ptr<TLineTool> FTool;
};

TEST_F(LineToolTest, RubberBandPreviewThenOneUndoStepAtTheRelease)
{
    TLineTool &tool = lineTool();
    tool.cursorStartDraw(cdaForeground, at(1, 1));
    EXPECT_EQ(inked(), (TPoints{{1, 1}}));
    tool.cursorMove(at(5, 1));
    EXPECT_EQ(inked(), row(1, 1, 5));
    // Each move replaces the previous preview.
    tool.cursorMove(at(1, 4));
    EXPECT_EQ(inked(), (TPoints{{1, 1}, {1, 2}, {1, 3}, {1, 4}}));
    EXPECT_EQ(historyCount(), 0);
    tool.cursorEndDraw(at(1, 4));
    EXPECT_EQ(inked(), (TPoints{{1, 1}, {1, 2}, {1, 3}, {1, 4}}));
    EXPECT_EQ(historyCount(), 1);
    EXPECT_EQ(tool.activeDrawAction(), cdaNone);
    EXPECT_TRUE(tool.modifiedArea().isEmpty());

    project->operationHistory()->undo();
    EXPECT_TRUE(inked().empty());

    // A click without movement is a one-dot line.
    tool.cursorStartDraw(cdaForeground, at(7, 7));
    tool.cursorEndDraw(at(7, 7));
    EXPECT_EQ(inked(), (TPoints{{7, 7}}));
}

TEST_F(LineToolTest, CancelLeavesCanvasAndHistoryAsBeforeThePress)
{
    enum TCancel { byKey, byToolSwitch, byOtherButton };
    for (TCancel cancel : {byKey, byToolSwitch, byOtherButton}) {
        SCOPED_TRACE(int(cancel));
        makeProject(1);
        FTool.reset();
        TLineTool &tool = lineTool();
        // A stored line first, so that the cancel must keep what is there.
        tool.cursorStartDraw(cdaForeground, at(0, 0));
        tool.cursorEndDraw(at(3, 0));
        ASSERT_EQ(historyCount(), 1);

        tool.cursorStartDraw(cdaForeground, at(2, 5));
        tool.cursorMove(at(9, 8));
        ASSERT_GT(inked().size(), 4u);
        switch (cancel) {
        case byKey:
            EXPECT_FALSE(tool.processKeyToggle(vkEscape, {}, true)); // only the release counts
            EXPECT_TRUE(tool.processKeyToggle(vkEscape, {}, false));
            break;
        case byToolSwitch:
            tool.stop(true);
            break;
        case byOtherButton:
            tool.cursorStartDraw(cdaBackground, at(9, 8));
            tool.cursorEndDraw(at(9, 8));
            break;
        }
        EXPECT_EQ(inked(), row(0, 0, 3));
        EXPECT_EQ(historyCount(), 1);
        EXPECT_EQ(project->operationHistory()->getPosition(), 1);
        EXPECT_EQ(tool.activeDrawAction(), cdaNone);
        // The tool is ready for the next line.
        tool.cursorStartDraw(cdaForeground, at(5, 10));
        tool.cursorEndDraw(at(6, 10));
        EXPECT_EQ(historyCount(), 2);
    }
}

TEST_F(LineToolTest, CtrlCentresTheLineOnThePressAtOnce)
{
    TLineTool &tool = lineTool();
    tool.cursorStartDraw(cdaForeground, at(8, 6));
    tool.cursorMove(at(11, 6));
    EXPECT_EQ(inked(), row(6, 8, 11));
    // Pressing Ctrl redraws the line around the press without another move, releasing it undoes that.
    EXPECT_FALSE(tool.processKeyToggle(vkControl, TShiftState{ssCtrl}, true));
    EXPECT_TRUE(tool.centeredMode());
    EXPECT_EQ(inked(), row(6, 5, 11));
    EXPECT_FALSE(tool.processKeyToggle(vkControl, {}, false));
    EXPECT_EQ(inked(), row(6, 8, 11));
    tool.processKeyToggle(vkControl, TShiftState{ssCtrl}, true);
    tool.cursorMove(at(10, 8));
    tool.cursorEndDraw(at(10, 8));
    EXPECT_EQ(inked(), (TPoints{{6, 4}, {7, 5}, {8, 6}, {9, 7}, {10, 8}}));
    EXPECT_EQ(historyCount(), 1);
    EXPECT_FALSE(tool.centeredMode());

    // An owner that forbids the centred mode keeps the press as the line's start.
    project->operationHistory()->undo();
    tool.setAllowCenteredMode(false);
    tool.processKeyToggle(vkControl, TShiftState{ssCtrl}, true);
    tool.cursorStartDraw(cdaForeground, at(8, 6));
    tool.cursorEndDraw(at(11, 6));
    EXPECT_EQ(inked(), row(6, 8, 11));
}

TEST_F(LineToolTest, ShiftLocksTheCursorBeforeAStrokeAndTheDirectionDuringOne)
{
    const auto joined = [](TPoints a, const TPoints &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // (2, 2) to (8, 5) runs at 2:1; (9, 3) lies 8 degrees off the horizontal.
    const TPoints free21{{2, 2}, {3, 3}, {4, 3}, {5, 4}, {6, 4}, {7, 5}, {8, 5}};
    // The lock makes whole 2 x 1 pixel steps and never a longer line: three steps.
    const TPoints locked21{{2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 4}};
    struct Case {
        const char *name;
        bool shiftBeforePress;
        bool shiftDuringStroke;
        TFloatPoint end;
        TPoints expected;
    };
    const Case cases[] = {
        {"free 2:1", false, false, at(8, 5), free21},
        {"free shallow", false, false, at(9, 3), joined(row(2, 2, 5), row(3, 6, 9))},
        // During a stroke the direction snaps to the nearest lock angle; the cursor moves freely.
        {"direction 2:1", false, true, at(8, 5), locked21},
        {"direction shallow", false, true, at(9, 3), row(2, 2, 9)},
        // Held before the press, Shift locks the cursor to the first clear axis of movement.
        {"movement 2:1", true, false, at(8, 5), row(2, 2, 8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(1);
        FTool.reset();
        TLineTool &tool = lineTool();
        if (c.shiftBeforePress) {
            key(Qt::Key_Shift, true);
            tool.processKeyToggle(vkShift, TShiftState{ssShift}, true);
        }
        tool.cursorStartDraw(cdaForeground, at(2, 2));
        if (c.shiftDuringStroke) {
            key(Qt::Key_Shift, true);
            tool.processKeyToggle(vkShift, TShiftState{ssShift}, true);
        }
        tool.cursorMove(c.end);
        tool.cursorEndDraw(c.end);
        key(Qt::Key_Shift, false);
        tool.processKeyToggle(vkShift, {}, false);
        EXPECT_EQ(inked(), c.expected);
    }
}

TEST_F(LineToolTest, EvenStepLockFollowsTheLineSettings)
{
    lineSettings.snapType = stEvenStep;
    TLineTool &tool = lineTool();
    tool.cursorStartDraw(cdaForeground, at(1, 1));
    key(Qt::Key_Shift, true);
    tool.processKeyToggle(vkShift, TShiftState{ssShift}, true);
    // 7 x 2 pixels cannot be cut into two equal steps; the lock shortens the line to 2 steps of 3.
    tool.cursorMove(at(7, 2));
    tool.cursorEndDraw(at(7, 2));
    key(Qt::Key_Shift, false);
    TPoints expected = row(1, 1, 3);
    const TPoints second = row(2, 4, 6);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(inked(), expected);
}

TEST_F(LineToolTest, AltAtTheReleasePaintsAcrossFramesUnlessCtrlIsHeldToo)
{
    struct Case {
        bool ctrl;
        bool allowAnimPainting;
        bool spread;
    };
    const Case cases[] = {{false, true, true}, {true, true, false}, {false, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "ctrl " << c.ctrl << " allowed " << c.allowAnimPainting);
        makeProject(3);
        FTool.reset();
        TLineTool &tool = lineTool();
        tool.setAllowAnimPainting(c.allowAnimPainting);
        tool.cursorStartDraw(cdaForeground, at(1, 1));
        tool.cursorMove(at(3, 1));
        key(Qt::Key_Alt, true);
        if (c.ctrl)
            key(Qt::Key_Control, true);
        tool.cursorEndDraw(at(3, 1));
        if (c.ctrl)
            key(Qt::Key_Control, false);
        key(Qt::Key_Alt, false);

        if (c.spread) {
            EXPECT_EQ(inked(1), (TPoints{{1, 1}}));
            EXPECT_EQ(inked(2), (TPoints{{2, 1}}));
            EXPECT_EQ(inked(3), (TPoints{{3, 1}}));
        } else {
            EXPECT_EQ(inked(1), row(1, 1, 3));
            EXPECT_TRUE(inked(2).empty());
            EXPECT_TRUE(inked(3).empty());
        }
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
        EXPECT_FALSE(tool.animPaintingActive());
        EXPECT_EQ(historyCount(), 1);
        project->operationHistory()->undo();
        for (int32_t f = 1; f <= 3; ++f)
            EXPECT_TRUE(inked(f).empty()) << f;
        // The next line is a step of its own on one frame.
        project->operationHistory()->clear();
        project->setActiveFrameIndex(1);
        tool.cursorStartDraw(cdaForeground, at(5, 5));
        tool.cursorEndDraw(at(6, 5));
        EXPECT_EQ(inked(1), row(5, 5, 6));
        EXPECT_EQ(historyCount(), 1);
    }
}

TEST_F(LineToolTest, EverySymmetryCopyGetsItsLineInPreviewAndResult)
{
    // The axes lie between pixels 7 | 8 and 5 | 6; a copy mirrors the brush handle, so with the
    // handle at the top-left the copy of x lies at 16 - x.
    project->symmetry()->setEnabled(true);
    project->symmetry()->setSymmetryType(stXYMirror);
    project->symmetry()->setCenter({8.0, 6.0});
    TPoints expected;
    for (int32_t y : {1, 11}) {
        const TPoints left = row(y, 1, 3);
        const TPoints right = row(y, 13, 15);
        expected.insert(expected.end(), left.begin(), left.end());
        expected.insert(expected.end(), right.begin(), right.end());
    }
    TLineTool &tool = lineTool();
    tool.cursorStartDraw(cdaForeground, at(1, 1));
    tool.cursorMove(at(3, 1));
    EXPECT_EQ(inked(), expected);
    tool.cursorEndDraw(at(3, 1));
    EXPECT_EQ(inked(), expected);
    EXPECT_EQ(historyCount(), 1);
    project->operationHistory()->undo();
    EXPECT_TRUE(inked().empty());
}

TEST_F(LineToolTest, StereoCopyShiftsItsEndByTheCurrentDeltaAndItsStartByTheDeltaOfThePress)
{
    TStereoDrawProcessor *stereo = project->stereoDrawProcessor();
    ASSERT_NE(stereo, nullptr);
    stereo->settings().mode = tdmSmartCopy;
    stereo->settings().baseOffset = 8;
    stereo->settings().offsetDelta = 0;
    ASSERT_TRUE(project->isStereoDrawingEnabled());

    TLineTool &tool = lineTool();
    tool.cursorStartDraw(cdaForeground, at(1, 1));
    tool.cursorMove(at(3, 1));
    EXPECT_EQ(inked(), (TPoints{{1, 1}, {2, 1}, {3, 1}, {9, 1}, {10, 1}, {11, 1}}));
    // The depth changes while the line is drawn: only the copy's end follows.
    stereo->settings().offsetDelta = 2;
    tool.cursorMove(at(4, 1));
    TPoints expected = row(1, 1, 4);
    const TPoints copy = row(1, 9, 14);
    expected.insert(expected.end(), copy.begin(), copy.end());
    EXPECT_EQ(inked(), expected);
    EXPECT_EQ(framework->shiftValues, (std::vector<int32_t>{0, 2}));
    tool.cursorEndDraw(at(4, 1));
    EXPECT_EQ(inked(), expected);
    EXPECT_EQ(historyCount(), 1);
    // The stroke gives the shift values back to the framework.
    EXPECT_TRUE(framework->shiftValues.empty());

    // Without the stereo handling (an owner does it) the values stay as the owner left them.
    project->operationHistory()->undo();
    EXPECT_TRUE(inked().empty());
    stereo->settings().offsetDelta = 0;
    tool.setHandleStereoDrawingShiftValues(false);
    framework->shiftValues = {1};
    tool.cursorStartDraw(cdaForeground, at(1, 3));
    tool.cursorEndDraw(at(2, 3));
    EXPECT_EQ(framework->shiftValues, (std::vector<int32_t>{1, 0}));
    // Start shifted by value 0 (1), end by value 1 (0): the copy of the two-pixel line is one pixel.
    EXPECT_EQ(inked(), (TPoints{{1, 3}, {2, 3}, {10, 3}}));
}

TEST_F(LineToolTest, SelectionPaintModeDrawsIntoThePixelSelection)
{
    framework->currentPaintMode = PMSelection;
    TLineTool &tool = lineTool();
    EXPECT_TRUE(tool.modifiesPixelSelection());
    tool.cursorStartDraw(cdaForeground, at(2, 4));
    tool.cursorMove(at(5, 4));
    tool.cursorEndDraw(at(5, 4));
    EXPECT_TRUE(inked().empty());
    ASSERT_TRUE(project->isPixelSelectionEnabled());
    const TBooleanMap *mask = project->pixelSelection()->map();
    for (int32_t x = 0; x < 16; ++x)
        EXPECT_EQ(mask->getValue(x, 4), x >= 2 && x <= 5) << x;
    EXPECT_FALSE(mask->getValue(3, 5));
    EXPECT_EQ(historyCount(), 1);
}

} // namespace
