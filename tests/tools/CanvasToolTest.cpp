/*
 * Drives the canvas tool base class with cursor events and checks which of them reach a concrete
 * tool. The recording tool sends each position through two processors: the first shifts it right,
 * the second calls the tool's draw methods, which write to a log. Logged x values are therefore
 * one higher than those passed in, while the positions the tool stores stay raw. The tool gets a
 * null framework in its constructor, yet follows the test framework, so the tests steer it by
 * changing that object's project or drawing area. The framework is created before the tool and
 * destroyed after it.
 */
#include "tools/CanvasTool.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "image/ProjectOverlays.h"
#include "painting/DrawingProcessorHooks.h"
#include "painting/StereoDrawProcessor.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "render/BrushOverlay.h"
#include "HistoryTestSupport.h"
#include "tools/TestDrawingFramework.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// What a tool was asked to do, in order ("start 3,4", "move 5,6", "end 5,6", "stop 0").
using TCallLog = std::vector<std::string>;

// The casts drop fractions, so the log is only exact for whole positions.
std::string describe(const char *what, TFloatPoint position)
{
    return std::string(what) + " " + std::to_string(int(position.Fx)) + "," + std::to_string(int(position.Fy));
}

// Moves every position it sees one pixel to the right, so later processors see the change.
class TShiftRightProcessor : public TCursorActionProcessor {
public:
    // The position comes by reference, so the change is what the next processor in the list
    // receives.
    void process(TCursorAction, TCursorDrawAction, TFloatPoint &projectPos) override { projectPos.Fx += 1; }
};

class TRecordingTool : public TCanvasTool {
public:
    TRecordingTool(IDrawingFramework *framework, TCallLog &log) : TCanvasTool(framework), FLog(log)
    {
        // The order matters: the shift must run before the default processor hands the position to
        // the tool, otherwise the log would show raw positions.
        FCursorActionProcessors.push_back(std::make_unique<TShiftRightProcessor>());
        FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
    }

    void postProcessAndStoreChanges() override {}
    // Logs before resetting, with 1 for a tool switch and 0 otherwise. finish() resets without an
    // entry, so a "stop" in the log can only come from here.
    void stop(bool toolSwitch) override
    {
        FLog.push_back(std::string("stop ") + (toolSwitch ? "1" : "0"));
        reset();
    }
    void finish() override { reset(); }
    TToolIdentifier getId() override { return tlPaintDotted; }
    QString getHint() override { return {}; }
    void doStartDraw(TFloatPoint projectPos) override { FLog.push_back(describe("start", projectPos)); }
    void doMove(TFloatPoint projectPos) override { FLog.push_back(describe("move", projectPos)); }
    void doEndDraw(TFloatPoint projectPos) override { FLog.push_back(describe("end", projectPos)); }

    using TCanvasTool::FAllowsTemporaryPipette;
    using TCanvasTool::FAutoScroll;
    using TCanvasTool::FRespectLayerLock;

private:
    // Only referenced, so the log must outlive the tool; the fixture declares FLog before FTool
    // for that reason.
    TCallLog &FLog;
};

// Notes for each cursor position event whether its position was empty. canProcess() admits no
// other event type, which is what makes the static_cast in process() valid.
class TCursorInfoRecorder : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TCursorPositionInfoEvent *>(&event); }
    void process(TAppEvent &event) override
    {
        emptyPositions.push_back(static_cast<TCursorPositionInfoEvent &>(event).isEmpty());
    }
    std::vector<bool> emptyPositions;
};

class CanvasToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        // Every new layer stack gets its brush preview from the registered factory.
        registerBrushOverlay();
        FProject = createHistoryTestProject(2, 2, 8, 6, false);
        ASSERT_TRUE(FProject);
        // Has to exist before the tool, which is given no framework of its own.
        FFramework = std::make_unique<TTestDrawingFramework>(FProject.get(), nullptr);
        FTool = std::make_unique<TRecordingTool>(nullptr, FLog);
        FTool->reset();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the tool goes before the framework and project it works on, and
        // the overlay factory is unregistered last.
        FTool.reset();
        FFramework.reset();
        FProject.reset();
        unregisterBrushOverlay();
    }

    TProjectLayer &activeLayer() { return *FProject->getLayerStack().getActiveLayer(); }

    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TTestDrawingFramework> FFramework;
    TCallLog FLog;
    std::unique_ptr<TRecordingTool> FTool;
};

// Follows one operation. The move to (5, 6) is logged as "move 6,6" while both stored positions
// keep x = 5.
TEST_F(CanvasToolTest, ProcessorsShareThePositionWhileTheToolKeepsItAsItArrived)
{
    FTool->cursorStartDraw(cdaForeground, TFloatPoint{3, 4});
    FTool->cursorMove(TFloatPoint{5, 6});

    EXPECT_EQ(FLog, (TCallLog{"start 4,4", "move 6,6"}));
    EXPECT_EQ(FTool->currentPosition().Fx, 5);
    // The move's raw position, not the shifted one, is what a refresh replays.
    EXPECT_EQ(FTool->previousPosition().Fx, 5);
    EXPECT_EQ(FTool->activeDrawAction(), cdaForeground);
    EXPECT_TRUE(FTool->isDrawActionActive());

    // Releasing the button clears the active action but not the initial one: the operation stays
    // open until the tool is reset.
    FTool->cursorEndDraw(TFloatPoint{7, 6});
    EXPECT_EQ(FLog.back(), "end 8,6");
    EXPECT_EQ(FTool->activeDrawAction(), cdaNone);
    EXPECT_EQ(FTool->initialDrawAction(), cdaForeground);
}

// With cdaNone no operation begins, so the matching release has nothing to end and is not logged
// either.
TEST_F(CanvasToolTest, StartWithoutDrawActionIsIgnored)
{
    FTool->cursorStartDraw(cdaNone, TFloatPoint{1, 1});
    FTool->cursorEndDraw(TFloatPoint{1, 1});

    EXPECT_TRUE(FLog.empty());
    EXPECT_EQ(FTool->initialDrawAction(), cdaNone);
}

// Within an operation begun with the left button the right press is ignored; its release cancels
// the operation only when the tool asks for it.
TEST_F(CanvasToolTest, OtherButtonWithinAnOperation)
{
    // A tool that stops on the other button ignores its press and cancels on its release; one
    // that carries on is told of both, with the other button active in between.
    struct TCase {
        bool stopOnOtherMouseButton;
        TCallLog expected;
        TCursorDrawAction activeAfterOtherPress;
    };
    const TCase cases[] = {
        {true, {"start 2,1", "end 2,1", "stop 0"}, cdaNone},
        {false, {"start 2,1", "end 2,1", "start 4,1", "end 4,1"}, cdaBackground},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.stopOnOtherMouseButton);
        // The cases share one tool and one log. Both are cleared so that an operation left open by
        // the previous case cannot affect the next.
        FLog.clear();
        FTool->reset();
        FTool->setStopOnOtherMouseButton(c.stopOnOtherMouseButton);
        // This press and release give "start 2,1" and "end 2,1" in both cases; they serve to open
        // the operation with the left button.
        FTool->cursorStartDraw(cdaForeground, TFloatPoint{1, 1});
        FTool->cursorEndDraw(TFloatPoint{1, 1});
        // Between the presses of the operation the first button is remembered.
        EXPECT_EQ(FTool->initialDrawAction(), cdaForeground);
        // Pressed at x = 3, so a tool that carries on logs "start 4,1". A tool that stops logs
        // nothing here and gets its "stop 0" from the release below.
        FTool->cursorStartDraw(cdaBackground, TFloatPoint{3, 1});
        EXPECT_EQ(FTool->activeDrawAction(), c.activeAfterOtherPress);
        EXPECT_EQ(FTool->initialDrawAction(), cdaForeground);
        FTool->cursorEndDraw(TFloatPoint{3, 1});

        EXPECT_EQ(FLog, c.expected);
        EXPECT_EQ(FTool->activeDrawAction(), cdaNone);
    }
}

TEST_F(CanvasToolTest, TemporaryPipetteOnlyOutsideAnOperation)
{
    // The flag alone is not enough: getAllowsTemporaryPipette() also requires that no operation is
    // open, and only the reset closes it again.
    FTool->FAllowsTemporaryPipette = true;
    EXPECT_TRUE(FTool->getAllowsTemporaryPipette());

    FTool->cursorStartDraw(cdaForeground, TFloatPoint{1, 1});
    FTool->cursorEndDraw(TFloatPoint{1, 1});
    // Between the clicks of a multi-click operation, too.
    EXPECT_FALSE(FTool->getAllowsTemporaryPipette());

    FTool->reset();
    EXPECT_TRUE(FTool->getAllowsTemporaryPipette());
}

TEST_F(CanvasToolTest, RefreshReplaysTheLastRawMoveAndNothingAfterLeaving)
{
    // The queue takes ownership of the handler. The raw pointer serves to read the results and
    // stays valid until removeHandler() at the end of the test.
    TCursorInfoRecorder *recorder =
        static_cast<TCursorInfoRecorder *>(appEventQueue().addHandler(std::make_unique<TCursorInfoRecorder>()));

    FTool->cursorMove(TFloatPoint{2, 3});
    // Drops the entry of the move itself, so that only the replay is left to compare.
    FLog.clear();
    FTool->refreshOperation();
    // The replay runs the raw (2, 3) through the processors once more and gives 3 again. Had the
    // shifted position been stored, each refresh would drift right and this would read "move 4,3".
    EXPECT_EQ(FLog, (TCallLog{"move 3,3"}));
    EXPECT_EQ(FTool->previousPosition().Fx, 2);
    EXPECT_EQ(FTool->previousPosition().Fy, 3);

    FTool->cursorLeave();
    EXPECT_TRUE(FTool->previousPosition().isEmpty());
    // Exactly one event, already handled when cursorLeave() returns. The earlier move and refresh
    // must not have sent one.
    EXPECT_EQ(recorder->emptyPositions, std::vector<bool>{true});
    FLog.clear();
    // The empty previous position is what keeps this refresh from replaying a move.
    FTool->refreshOperation();
    EXPECT_TRUE(FLog.empty());

    appEventQueue().removeHandler(recorder);
}

// A tool refuses the active layer it must not work on: refusal cursor, no reaction at all.
TEST_F(CanvasToolTest, RefusedLayerGivesTheRefusalCursorAndNoReaction)
{
    struct TCase {
        const char *name;
        bool respectVisibility;
        bool respectLock;
        bool hidden;
        bool locked;
        bool refused;
    };
    // Each layer state appears with its respect flag on and off, so a refusal is shown to come
    // from the flag and the state together.
    const TCase cases[] = {
        {"hidden, respected", true, false, true, false, true},
        {"hidden, ignored", false, false, true, false, false},
        {"locked, respected", false, true, false, true, true},
        {"locked, ignored", false, false, false, true, false},
        {"visible and unlocked", true, true, false, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        FLog.clear();
        FTool->reset();
        // Both flags and both layer states are set in every case, so nothing carries over from the
        // case before.
        FTool->setRespectLayerVisibility(c.respectVisibility);
        FTool->FRespectLayerLock = c.respectLock;
        activeLayer().setVisible(!c.hidden);
        activeLayer().setLocked(c.locked);

        FTool->cursorStartDraw(cdaForeground, TFloatPoint{1, 1});
        FTool->cursorMove(TFloatPoint{2, 1});

        // The three signs have to agree: a refused layer means canApplyOperation() is false, the
        // cursor is crNo, and neither the press nor the move reaches the tool.
        EXPECT_EQ(FTool->canApplyOperation(), !c.refused);
        EXPECT_EQ(FTool->getCursor(), c.refused ? crNo : crDefault);
        EXPECT_EQ(FLog.empty(), c.refused);
    }
}

TEST_F(CanvasToolTest, WithoutProjectNothingApplies)
{
    // Takes the project away from the framework only; the fixture still owns it and destroys it in
    // TearDown.
    FFramework->project = nullptr;

    FTool->cursorStartDraw(cdaForeground, TFloatPoint{1, 1});
    // Must simply return: without a project there is no layer stack to hold a preview.
    FTool->showBrushPreview(TFloatPoint{1, 1});

    EXPECT_EQ(FTool->getActiveProject(), nullptr);
    EXPECT_EQ(FTool->getCursor(), crNo);
    EXPECT_TRUE(FLog.empty());
}

TEST_F(CanvasToolTest, ButtonsMapToDrawActions)
{
    // Only the left and right buttons draw. The others map to cdaNone, which cursorStartDraw()
    // ignores.
    const std::pair<TExtendedMouseButton, TCursorDrawAction> cases[] = {
        {embNone, cdaNone},     {embLeft, cdaForeground}, {embMiddle, cdaNone},
        {embRight, cdaBackground}, {embExtra1, cdaNone},  {embExtra2, cdaNone},
    };
    for (const auto &[button, action] : cases)
        EXPECT_EQ(TCanvasTool::cursorButtonToDrawingAction(button), action) << int(button);
}

TEST_F(CanvasToolTest, BrushPreviewIsShownAtTheHandleAndHidden)
{
    // The overlay exists because SetUp registered its factory before creating the project. A
    // missing overlay and one of another type both end up null here and stop the test at the
    // assert.
    auto *overlay = dynamic_cast<TBrushOverlay *>(
        FProject->getLayerStack().overlays()->find(QStringLiteral("brushPreview")));
    ASSERT_NE(overlay, nullptr);

    FTool->showBrushPreview(TFloatPoint{4, 2});
    EXPECT_TRUE(overlay->visible());
    // The handle sits at the position passed in: the preview does not go through the processors,
    // so there is no shift.
    EXPECT_EQ(overlay->handlePosition().Fx, 4);
    EXPECT_EQ(overlay->handlePosition().Fy, 2);

    FTool->hideBrushPreview();
    EXPECT_FALSE(overlay->visible());
}

// The view helpers reach the framework's view when there is one and do nothing without.
TEST_F(CanvasToolTest, ViewHelpersFollowTheFramework)
{
    FTool->captureCanvasCursor(); // no view yet: nothing to capture
    TTestDrawingArea area;
    area.mouseProjectPos = TFloatPoint{6, 5};
    FFramework->drawingArea = &area;

    FTool->captureCanvasCursor();
    EXPECT_TRUE(area.view.captured);
    FTool->releaseCanvasCursor();
    EXPECT_FALSE(area.view.captured);

    // The test framework only records these requests, so the checks below show that each was
    // passed on once and that the position did not force a centred view.
    FTool->ensureAreaVisible(TRectangle{1, 2, 3, 4});
    FTool->ensurePositionVisible(TFloatPoint{7, 1});
    ASSERT_EQ(FFramework->ensuredAreas.size(), 1u);
    EXPECT_EQ(FFramework->ensuredAreas[0].left, 1);
    ASSERT_EQ(FFramework->ensuredPositions.size(), 1u);
    EXPECT_FALSE(FFramework->lastRepositionForcedCenter);

    FTool->refreshCursor();
    EXPECT_EQ(FFramework->cursorRefreshCount, 1);
    // The counter covers the whole test, so this also shows that capturing, releasing and the
    // visibility requests rendered nothing.
    EXPECT_EQ(FFramework->renderCount, 1);

    // Becoming active takes the mouse position of the view.
    EXPECT_TRUE(FTool->prepare());
    // Both the current and the previous position take the mouse position (6, 5) unshifted, so a
    // refresh has a position to replay before the first move.
    EXPECT_EQ(FTool->currentPosition().Fx, 6);
    EXPECT_EQ(FTool->previousPosition().Fy, 5);
}

// A change reaches further with pattern drawing (every cell) and stereo drawing (the copy in the
// right image); an empty change reaches nothing in every mode.
TEST(CanvasToolAffectedAreaTest, FollowsTheProjectsDrawingModes)
{
    THistoryTestEnvironment environment;
    // Registered before the project is created, which is where the stereo processor checked below
    // comes from.
    registerDrawingProcessorHooks();
    std::unique_ptr<TProject> project = createHistoryTestProject(1, 1, 8, 6, false);
    ASSERT_TRUE(project);
    TTestDrawingFramework framework(project.get(), nullptr);
    TCallLog log;
    TRecordingTool tool(nullptr, log);
    const TRectangle area{1, 1, 2, 2};

    struct TExpected {
        int32_t left, top, width, height;
    };
    auto expectArea = [](const TRectangle &actual, TExpected expected) {
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        EXPECT_EQ(actual.width, expected.width);
        EXPECT_EQ(actual.height, expected.height);
    };

    expectArea(tool.getAffectedArea(area), {1, 1, 2, 2});

    TStereoDrawProcessor *stereo = project->stereoDrawProcessor();
    ASSERT_NE(stereo, nullptr);
    stereo->settings().mode = tdmCopy;
    stereo->settings().baseOffset = 4;
    stereo->settings().offsetDelta = 0;
    ASSERT_TRUE(project->isStereoDrawingEnabled());
    // The copy lies 4 pixels to the right, on columns 5 and 6. Together with the original columns
    // 1 and 2 the area runs from 1 to 6, a width of 6.
    expectArea(tool.getAffectedArea(area), {1, 1, 6, 2});
    EXPECT_TRUE(tool.getAffectedArea(TRectangle::emptyRectangle()).isEmpty());
    // Turned off again so that the next result comes from pattern drawing alone.
    stereo->settings().mode = tdmNone;

    ASSERT_TRUE(project->enablePatternDrawing(true));
    const TRectangle whole = project->getSizeAsRectangle(false);
    // Makes sure the whole project is wider than the 8 pixels it was created with; otherwise the
    // area below could not be told from a single cell.
    ASSERT_GT(whole.width, 8);
    expectArea(tool.getAffectedArea(area), {0, 0, whole.width, whole.height});
    EXPECT_TRUE(tool.getAffectedArea(TRectangle::emptyRectangle()).isEmpty());

    // The project is destroyed while the hooks are still registered.
    project.reset();
    unregisterDrawingProcessorHooks();
}

TEST_F(CanvasToolTest, AutoScrollNeedsThePreferenceAndAnOpaqueCanvas)
{
    // Both settings are globals shared with other tests, so they are put back at the end. The
    // checks in between are EXPECTs, which carry on after a failure, so the restoring lines are
    // still reached.
    const bool savedAllow = preferences.allowCanvasAutoScrolling;
    const bool savedSemi = appPresets.semiTransparentCanvas;
    // The tool's own wish to scroll stays on throughout, so each false result below comes from one
    // of the two global settings.
    FTool->FAutoScroll = true;

    preferences.allowCanvasAutoScrolling = true;
    appPresets.semiTransparentCanvas = false;
    EXPECT_TRUE(FTool->getAutoScroll());
    appPresets.semiTransparentCanvas = true;
    EXPECT_FALSE(FTool->getAutoScroll());
    appPresets.semiTransparentCanvas = false;
    preferences.allowCanvasAutoScrolling = false;
    EXPECT_FALSE(FTool->getAutoScroll());

    preferences.allowCanvasAutoScrolling = savedAllow;
    appPresets.semiTransparentCanvas = savedSemi;
}

} // namespace
