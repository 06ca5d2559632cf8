// The main window's frame and animation commands, run through their menu actions and keys:
// playback, stepping, the playback range, delays, frame counts, deleting and clearing frames.

#include "FrameColorCommandsFixture.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <vector>

#include "canvas/ProjectPlayback.h"
#include "history/MultiLayerOperation.h"
#include "history/ProcessedOperation.h"
#include "project/ItemSelection.h"
#include "project/ProjectSettings.h"
#include "project/ui/FrameRangeAndLayerSelection.h"

namespace {

// Time moves only when the playback waits; onWait runs inside the wait, as events would.
class TSteppingPlaybackTimer : public IPlaybackTimer {
public:
    // FNow keeps its value over a restart; only FStart moves up to it, so getMs counts from 0
    // again after each start.
    void start() override
    {
        FRunning = true;
        FStart = FNow;
    }
    // Only the flag falls. FNow and FStart stay, so getMs goes on giving the time reached when the
    // playback stopped.
    void stop() override { FRunning = false; }
    bool isRunning() const override { return FRunning; }
    int64_t getMs() const override { return FNow - FStart; }
    // Nothing sleeps here: the clock jumps to the target. Started at 1000 with a target of 40,
    // FNow becomes 1040 and getMs returns 40. A target already reached leaves the time alone, so
    // the clock never runs backwards.
    void waitUntil(uint32_t targetMs, bool, int32_t) override
    {
        ++waits;
        if (onWait)
            onWait();
        // Tested after the hook, because onWait may have stopped the timer; a stopped clock must
        // not move on.
        if (FRunning && getMs() < int64_t(targetMs))
            FNow = FStart + targetMs;
    }
    bool isEscapeHeld() const override { return false; }
    bool isShiftHeld() const override { return false; }

    int waits = 0;
    std::function<void()> onWait;

private:
    bool FRunning = false;
    int64_t FStart = 0;
    // A start other than 0 makes getMs depend on the FStart taken in start(): it gives 1000 - 1000
    // = 0 after a start, but 1000 before the first one.
    int64_t FNow = 1000;
};

// Looks through all descendants of the form by object name. The result is null when no tool button
// has that name, and the callers use it unchecked.
QToolButton *button(TMainForm &form, const char *name)
{
    return form.findChild<QToolButton *>(QString::fromLatin1(name));
}

// Sends the press and the release straight to the widget, so its handlers have run when this
// returns. Unlike QAbstractButton::click(), it can use the right button, which some of the form's
// buttons treat differently.
void click(QWidget *widget, Qt::MouseButton mouseButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), mouseButton, mouseButton, modifiers);
    QCoreApplication::sendEvent(widget, &press);
    // The buttons argument is the state after the event: the press still holds the button, the
    // release holds none.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), mouseButton, Qt::NoButton,
                        modifiers);
    QCoreApplication::sendEvent(widget, &release);
}

// The multi-layer step within the step on top of the history (combined steps searched inside).
TMultiLayerOperation *findMultiLayerStep(TProcessedOperation *operation)
{
    // dynamic_cast gives null for a null operation, so an empty place in the history falls through
    // to the null result.
    if (auto *step = dynamic_cast<TMultiLayerOperation *>(operation))
        return step;
    // Searched from the last part to the first, going into nested combined steps, so the part
    // added last wins when several match.
    if (auto *combined = dynamic_cast<TCombinedOperation *>(operation))
        for (auto it = combined->operations().rbegin(); it != combined->operations().rend(); ++it)
            if (TMultiLayerOperation *step = findMultiLayerStep(it->get()))
                return step;
    return nullptr;
}

// Takes the step at the current position, which after an undo is not the newest one recorded. The
// history keeps the ownership, so the pointer is good only while the step stays there.
TMultiLayerOperation *lastMultiLayerStep(TProject &project)
{
    TOperationHistory &history = *project.operationHistory();
    return findMultiLayerStep(history.getOperation(history.getPosition()));
}

} // namespace

TEST_F(FrameColorCommandsTest, APlaybackButtonStopsARunningPlayback)
{
    for (TTrigger trigger : {viaMenu, viaKey}) {
        SCOPED_TRACE(trigger == viaMenu ? "menu" : "key");
        TProject *project = newProject(4);
        auto timer = std::make_unique<TSteppingPlaybackTimer>();
        // The plain pointer is taken before the move, since the unique_ptr is empty afterwards.
        // The playback owns the timer from then on, so clock lives no longer than that.
        TSteppingPlaybackTimer *clock = timer.get();
        project->playback()->setPlaybackTimer(std::move(timer));
        bool runningInside = false;
        bool clicked = false;
        // The hook is the only place where the test can act during the loop, because the loop runs
        // inside the run call below.
        clock->onWait = [&] {
            if (clicked)
                return;
            // Set before the click, so that a wait reached from within the click returns at once
            // instead of clicking again.
            clicked = true;
            runningInside = project->playback()->isAnimationRunning();
            // Another playback button while the loop plays.
            button(*FForm, "PlayBwdBtn")->click();
        };
        run("miLoopAnimationForward", trigger);
        // True only if the hook ran while the loop was playing, so this also shows that the
        // command started a playback at all.
        EXPECT_TRUE(runningInside);
        EXPECT_FALSE(project->playback()->isAnimationRunning());
        // The loop ended at the wait in which the click came.
        EXPECT_LE(clock->waits, 2);
        EXPECT_FALSE(button(*FForm, "LoopFwdBtn")->isDown());
    }
}

TEST_F(FrameColorCommandsTest, SteppingAndRangeCommandsMoveTheActiveFrame)
{
    struct TCase {
        const char *item;
        int32_t activeBefore;
        int32_t activeAfter;
    };
    // Ten frames, playback range 5 .. 9, key frames on 3 and 8 (8 the main one).
    const TCase cases[] = {
        {"miNextFrame", 3, 4},         {"miNextFrame", 10, 1},        {"miPreviousFrame", 1, 10},
        {"miFirstFrame", 7, 5},        {"miLastFrame", 2, 9},         {"miNextKeyFrame", 4, 8},
        {"miPreviousKeyFrame", 4, 3},  {"miPreviousKeyFrame", 3, 8}, {"miGotoMainKeyFrame", 1, 8},
    };
    // Lets stepping use all ten frames: the table expects 10 to go on to 1 although the playback
    // range ends at 9. First and last frame still mean the ends of the range, 5 and 9.
    appPresets.limitFrameNavigation = false;
    TProject *project = newProject(10);
    TTimeLine &timeLine = *project->timeLine();
    timeLine.setPlaybackStartFrame(5);
    timeLine.setPlaybackEndFrame(9);
    timeLine.getKeyFrame(3, true);
    timeLine.setMainKeyFrame(timeLine.getKeyFrame(8, true));
    for (TTrigger trigger : {viaMenu, viaKey})
        for (const TCase &c : cases) {
            SCOPED_TRACE(testing::Message() << c.item << (trigger == viaMenu ? " menu" : " key") << " from "
                                            << c.activeBefore);
            // Set before the steps are counted, so that only what the command itself records could
            // change the count.
            project->setActiveFrameIndex(c.activeBefore);
            const int32_t steps = history(*project).getCount();
            run(c.item, trigger);
            EXPECT_EQ(project->getActiveFrameIndex(), c.activeAfter);
            EXPECT_EQ(history(*project).getCount(), steps) << "stepping records nothing";
        }
    // With a single frame stepping does nothing.
    TProject *single = newProject(1);
    run("miNextFrame", viaKey);
    EXPECT_EQ(single->getActiveFrameIndex(), 1);
}

TEST_F(FrameColorCommandsTest, MarkingTheRangeIsOneUndoStepAndARightClickIsNone)
{
    TProject *project = newProject(10);
    TTimeLine &timeLine = *project->timeLine();
    timeLine.setPlaybackStartFrame(5);
    timeLine.setPlaybackEndFrame(9);
    struct TCase {
        const char *item;
        TTrigger trigger;
        int32_t active;
        int32_t start;
        int32_t end;
    };
    // Each new mark keeps start before end, so the other end stays: marking the start at 3 gives 3
    // .. 9, marking the end at 7 gives 5 .. 7.
    const TCase cases[] = {{"miMarkStart", viaKey, 3, 3, 9}, {"miMarkEnd", viaMenu, 7, 5, 7}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.item);
        project->setActiveFrameIndex(c.active);
        run(c.item, c.trigger);
        EXPECT_EQ(timeLine.playbackStartFrame(), c.start);
        EXPECT_EQ(timeLine.playbackEndFrame(), c.end);
        EXPECT_EQ(FForm->StartBtn->text(), QString::number(c.start));
        // A single undo must bring back the whole range, which also gives the next case its 5 .. 9
        // to start from.
        undo(*project);
        EXPECT_EQ(timeLine.playbackStartFrame(), 5);
        EXPECT_EQ(timeLine.playbackEndFrame(), 9);
    }
    // A right click on the end button at frame 3 takes the start along; no undo step.
    project->setActiveFrameIndex(3);
    // The position is compared, not the count: the loop ended with an undo, and a new step could
    // take the place of the undone one and leave the count as it was.
    const int32_t position = history(*project).getPosition();
    // An end of 3 would lie before the start of 5, so the start follows and the range becomes 3 ..
    // 3.
    click(FForm->EndBtn, Qt::RightButton);
    EXPECT_EQ(timeLine.playbackStartFrame(), 3);
    EXPECT_EQ(timeLine.playbackEndFrame(), 3);
    EXPECT_EQ(FForm->EndBtn->text(), QStringLiteral("3"));
    EXPECT_EQ(history(*project).getPosition(), position);
}

TEST_F(FrameColorCommandsTest, EditingTheDelayFieldIsOneUndoStepAndUndoInTheFieldRecordsNone)
{
    TProject *project = newProject(3);
    project->setActiveFrameIndex(2);
    // Delays are indexed by frame number, counting from 1. Written directly like this, the value
    // reaches the field only through the UpdateAnimationControls call that follows.
    project->delays[2] = 40;
    FForm->UpdateAnimationControls();
    QSpinBox *field = FForm->spinEditFrameDelay;
    // Focus events sent by hand run the field's handlers without the window having to be active.
    auto enter = [field] {
        QFocusEvent in(QEvent::FocusIn);
        QCoreApplication::sendEvent(field, &in);
    };
    auto leave = [field] {
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(field, &out);
    };

    // The order matters: the delay to go back to is the one found on entering, here 40, and the
    // step is recorded on leaving. The typing in between changes the project at once.
    enter();
    field->setValue(100);
    EXPECT_EQ(project->delays[2], 100) << "written while typing";
    // Read after the typing, so the one step counted below is the one that leaving records.
    const int32_t steps = history(*project).getPosition();
    leave();
    EXPECT_EQ(history(*project).getPosition(), steps + 1);
    EXPECT_EQ(project->delays[2], 100);
    undo(*project);
    EXPECT_EQ(project->delays[2], 40);

    // The Undo key inside the field puts the delay back without a step.
    FForm->UpdateAnimationControls();
    enter();
    field->setValue(250);
    // Taken from the menu item, so the test follows whatever key the undo command has.
    const QKeySequence undoKey = FForm->menuItem(QStringLiteral("miUndo"))->shortcut();
    ASSERT_FALSE(undoKey.isEmpty());
    // Only the release is sent; that alone must make the field take its value back.
    QKeyEvent release(QEvent::KeyRelease, undoKey[0].key(), undoKey[0].keyboardModifiers());
    QCoreApplication::sendEvent(field, &release);
    EXPECT_EQ(project->delays[2], 40);
    EXPECT_EQ(field->value(), 40);
    const int32_t before = history(*project).getCount();
    // The delay is 40 again, as it was on entering, so leaving finds no change to record.
    leave();
    EXPECT_EQ(history(*project).getCount(), before);
}

TEST_F(FrameColorCommandsTest, FramesPerSecondInTheDelayFieldStoreMilliseconds)
{
    struct TCase {
        int32_t fps;
        uint16_t delay;
    };
    // The stored delay is 1000 / fps in whole milliseconds: 1000 / 30 = 33.3 becomes 33, and 1
    // frame per second becomes 1000.
    const TCase cases[] = {{25, 40}, {30, 33}, {100, 10}, {1, 1000}};
    TProject *project = newProject(2);
    project->projectSettings()->setUseFps(true);
    project->delays[1] = 50;
    FForm->UpdateAnimationControls();
    QSpinBox *field = FForm->spinEditFrameDelay;
    // The other direction: 1000 / 50 ms = 20 frames per second.
    EXPECT_EQ(field->value(), 20);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.fps);
        QFocusEvent in(QEvent::FocusIn);
        QCoreApplication::sendEvent(field, &in);
        field->setValue(c.fps);
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(field, &out);
        EXPECT_EQ(project->delays[1], c.delay);
    }
    // A rate that gives the same delay records nothing.
    const int32_t steps = history(*project).getCount();
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(field, &in);
    field->setValue(1);
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(field, &out);
    EXPECT_EQ(history(*project).getCount(), steps);
}

// A delay typed in the field belongs to the project it was typed for. Leaving the project by
// another project's tab or the home screen's tab stores the delay there as a step with the
// unsaved mark; closing the project, or all of them, counts it as an unsaved change and asks.
// The other project gets neither a step nor the typed delay.
TEST_F(FrameColorCommandsTest, ADelayBeingTypedStaysWithItsProjectWhenTheProjectChanges)
{
    enum TLeave { byProjectTab, byHomeTab, byClosing, byClosingAll };
    const std::pair<TLeave, const char *> cases[] = {{byProjectTab, "tab of the other project"},
                                                     {byHomeTab, "tab of the home screen"},
                                                     {byClosing, "closing the project"},
                                                     {byClosingAll, "closing all projects"}};
    QTabBar *tabs = FForm->TabSetProjects;
    QSpinBox *field = FForm->spinEditFrameDelay;
    for (const auto &[leave, name] : cases) {
        SCOPED_TRACE(name);
        // Set before the projects are made, as the home tab must be in the tab row when
        // clickTab(nullptr) looks for it.
        homeScreenVisible = leave == byHomeTab;
        TProject *typed = newProject(3);
        TProject *other = newProject(3);
        typed->delays[1] = 40;
        other->delays[1] = 70;
        // The delays above were written directly. Clearing both marks means that a mark found
        // later comes from the typing or from leaving.
        typed->setUnsavedChanges(false);
        other->setUnsavedChanges(false);
        // A null project stands for the home tab. A failed ASSERT here leaves only the lambda, so
        // the callers check currentProject themselves.
        auto clickTab = [&](TProject *project) {
            const int index = FForm->getProjectTabIndex(project);
            ASSERT_GE(index, 0);
            QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(index).center());
        };
        // The project made last need not be the one to type in, so the tab of the first is chosen
        // explicitly.
        clickTab(typed);
        ASSERT_EQ(currentProject, typed);
        const int32_t typedSteps = history(*typed).getCount();
        const int32_t otherSteps = history(*other).getCount();

        // Real focus is needed here, unlike in the tests that send focus events: the tab click or
        // the close command has to take it from the field. A widget gets it only in an active
        // window.
        FForm->activateWindow();
        QApplication::setActiveWindow(FForm.get());
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(field->hasFocus());
        // With the old text selected, the digits replace the 40 instead of being added to it.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("125"));
        ASSERT_EQ(typed->delays[1], 125) << "written while typing";

        if (leave == byClosing || leave == byClosingAll) {
            // The messages of earlier cases are still listed, so only the increase is checked. The
            // answer must be queued before the command, which asks while it runs.
            const size_t shown = messages().size();
            FDialogs.queueMessageResult(mrNo);
            run(leave == byClosing ? "miCloseProject" : "miCloseAllProjects", viaMenu);
            EXPECT_EQ(messages().size(), shown + 1) << "the typed delay is an unsaved change";
            ASSERT_EQ(currentProject, leave == byClosing ? other : nullptr);
            if (leave == byClosingAll) {
                EXPECT_EQ(projectManager()->getCount(), 0);
                // Both projects are gone, so typed and other must not be used any more. The
                // clean-up below has nothing left to do either: no project is open and
                // homeScreenVisible is already false.
                continue;
            }
        } else {
            clickTab(leave == byProjectTab ? other : nullptr);
            ASSERT_EQ(currentProject, leave == byProjectTab ? other : nullptr);
            EXPECT_EQ(typed->delays[1], 125);
            EXPECT_EQ(history(*typed).getCount(), typedSteps + 1);
            EXPECT_TRUE(typed->unsavedChanges());
            // Undone in the project that was left, while another project or none is current: the
            // step must lie in the history of typed.
            undo(*typed);
            EXPECT_EQ(typed->delays[1], 40);
        }
        EXPECT_EQ(other->delays[1], 70);
        EXPECT_EQ(history(*other).getCount(), otherSteps);
        EXPECT_FALSE(other->unsavedChanges());
        // Typing on would change the next project's delay without a tag taken for it.
        EXPECT_FALSE(field->hasFocus());

        // The list shrinks with each close, so index 0 is always the next project. The following
        // case then starts without any left over.
        while (projectManager()->getCount() > 0) {
            FDialogs.queueMessageResult(mrNo);
            ASSERT_TRUE(FForm->closeProject(projectManager()->getProject(0)));
        }
        homeScreenVisible = false;
        FForm->closeProject(nullptr);
    }
}

TEST_F(FrameColorCommandsTest, AllDelayButtonCopiesTheActiveDelayToTheSelectedFrames)
{
    TProject *project = newProject(8);
    for (int32_t f = 1; f <= 8; ++f)
        project->delays[size_t(f)] = 40;
    TTimeLine &timeLine = *project->timeLine();
    project->setActiveFrameIndex(3);
    // Only the active frame differs from 40, so each 77 found later must have been copied from it.
    project->delays[3] = 77;
    {
        SCOPED_TRACE("frames 3 and 7 selected");
        timeLine.selection().clear();
        timeLine.selection().select(3, true);
        timeLine.selection().select(7, true);
        click(FForm->AllDelayBtn, Qt::LeftButton);
        for (int32_t f = 1; f <= 8; ++f)
            EXPECT_EQ(project->delays[size_t(f)], f == 3 || f == 7 ? 77 : 40) << f;
        // Frame 7 has to be back at 40, because the next block expects it outside the range 2 ..
        // 5.
        undo(*project);
        EXPECT_EQ(project->delays[7], 40);
    }
    {
        SCOPED_TRACE("one frame selected: the playback range");
        timeLine.selection().clear();
        // A single selected frame does not count as a choice of frames: frames 2 to 5 get the 77,
        // not just frame 3.
        timeLine.selection().select(3, true);
        timeLine.setPlaybackStartFrame(2);
        timeLine.setPlaybackEndFrame(5);
        click(FForm->AllDelayBtn, Qt::LeftButton);
        for (int32_t f = 1; f <= 8; ++f)
            EXPECT_EQ(project->delays[size_t(f)], f >= 2 && f <= 5 ? 77 : 40) << f;
    }
    {
        SCOPED_TRACE("the right button does nothing");
        const int32_t steps = history(*project).getCount();
        click(FForm->AllDelayBtn, Qt::RightButton);
        EXPECT_EQ(history(*project).getCount(), steps);
    }
}

TEST_F(FrameColorCommandsTest, DeletingARangeKeepsTheLastFrame)
{
    TProject *project = newProject(4);
    // Gives each frame its own number as colour at (0, 0), so a pixel tells which frame's content
    // stands where.
    numberFrames(*project);
    // Prepared before the command runs, because the dialog is filled in and closed while the
    // command waits for it.
    whenShown<TDlgFrameRange>([](TDlgFrameRange &dialog) {
        dialog.frameRangeAndLayerSelection->FirstFrameSpin->setValue(1);
        dialog.frameRangeAndLayerSelection->LastFrameSpin->setValue(4);
        dialog.OKBtn->click();
    });
    run("miDeleteFrames", viaMenu);
    ASSERT_TRUE(FShown);
    // The range 1 .. 4 covers the whole project, but one frame must remain. The 4 in its pixel
    // shows that it is the last one.
    ASSERT_EQ(project->getFrameCount(), 1);
    EXPECT_EQ(colorFrame(*project, 1).getPixel(0, 0), 4);
    auto *step = lastMultiLayerStep(*project);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->operationType(), mlotDeleteFrame);
    undo(*project);
    ASSERT_EQ(project->getFrameCount(), 4);
    EXPECT_EQ(colorFrame(*project, 2).getPixel(0, 0), 2);

    // 1 .. 1 of a one-frame project: nothing to choose, nothing possible.
    TProject *single = newProject(1);
    // Empties the list of calls, so the single message counted below belongs to this command.
    FDialogs.clearCalls();
    run("miDeleteFrames", viaMenu);
    EXPECT_EQ(single->getFrameCount(), 1);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages().front(), getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible")));
}

TEST_F(FrameColorCommandsTest, NumberOfFramesShrinksAndGrowsWithTheirUndoTypes)
{
    TProject *project = newProject(10);
    numberFrames(*project);
    // Going from 10 to 6 takes frames 7 .. 10 off the end, hence a first frame of 7 and a count of
    // 4.
    FForm->setFrameCountCommand(6);
    ASSERT_EQ(project->getFrameCount(), 6);
    auto *shrink = lastMultiLayerStep(*project);
    ASSERT_NE(shrink, nullptr);
    EXPECT_EQ(shrink->operationType(), mlotDeleteFrame);
    EXPECT_EQ(shrink->firstFrame(), 7);
    EXPECT_EQ(shrink->frameCount(), 4);

    // Growing back is an insertion of its own and does not bring the old frames back: 7 to 10 come
    // in with colour 0.
    FForm->setFrameCountCommand(10);
    ASSERT_EQ(project->getFrameCount(), 10);
    auto *grow = lastMultiLayerStep(*project);
    ASSERT_NE(grow, nullptr);
    EXPECT_EQ(grow->operationType(), mlotInsertFrame);
    EXPECT_EQ(grow->firstFrame(), 7);
    EXPECT_EQ(grow->frameCount(), 4);
    for (int32_t f = 7; f <= 10; ++f)
        EXPECT_EQ(colorFrame(*project, f).getPixel(0, 0), 0) << "frame " << f << " is cleared";
    EXPECT_EQ(colorFrame(*project, 6).getPixel(0, 0), 6);

    // The steps come off in reverse order: the first undo removes the inserted frames, the second
    // returns the deleted ones with their pixels.
    undo(*project);
    EXPECT_EQ(project->getFrameCount(), 6);
    undo(*project);
    ASSERT_EQ(project->getFrameCount(), 10);
    EXPECT_EQ(colorFrame(*project, 9).getPixel(0, 0), 9);
    // The number-of-frames item waits for its dialog.
    EXPECT_FALSE(FForm->isCommandAvailable("miNumberOfFrames"));
}

TEST_F(FrameColorCommandsTest, FrameStructureCommandsAreUndoSteps)
{
    struct TCase {
        const char *item;
        TTrigger trigger;
        int32_t framesAfter;
    };
    const TCase cases[] = {
        {"miInsertFrame", viaKey, 4},
        {"miInsertEmptyFrame", viaMenu, 4},
        {"miDeleteFrame", viaKey, 2},
    };
    TProject *project = newProject(3);
    numberFrames(*project);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.item);
        // Frame 2 is in the middle, so frame 3 has to shift with each command and shift back with
        // the undo.
        project->setActiveFrameIndex(2);
        run(c.item, c.trigger);
        EXPECT_EQ(project->getFrameCount(), c.framesAfter);
        undo(*project);
        // An ASSERT, as the next case counts from three frames again.
        ASSERT_EQ(project->getFrameCount(), 3);
        EXPECT_EQ(colorFrame(*project, 3).getPixel(0, 0), 3);
    }
}

TEST_F(FrameColorCommandsTest, ClearingFramesTakesTheBackgroundOrTheLayersTransparentColour)
{
    TProject *project = newProject(3);
    numberFrames(*project);
    // Colour 9 is none of the frame numbers 1 to 3, so a cleared pixel cannot be mistaken for an
    // old one.
    sharedGlobalUIValues->setBackgroundDrawingColor(9);
    project->setActiveFrameIndex(2);
    project->timeLine()->selection().clear();
    run("miClearFrame", viaKey);
    EXPECT_EQ(colorFrame(*project, 2).getPixel(0, 0), 9) << "nothing selected: the active frame";
    EXPECT_EQ(colorFrame(*project, 3).getPixel(0, 0), 3);
    undo(*project);
    EXPECT_EQ(colorFrame(*project, 2).getPixel(0, 0), 2);

    // Once the layer has a transparent colour, its 5 is used although the background colour is
    // still 9.
    layer(*project).setTransparentColor(5);
    run("miClearFrame", viaMenu);
    EXPECT_EQ(colorFrame(*project, 2).getPixel(0, 0), 5);
    undo(*project);

    // Only locked layers selected: the box, nothing cleared.
    layer(*project).setLocked(true);
    // Drops earlier messages, so that exactly the one about the locked layer is counted.
    FDialogs.clearCalls();
    run("miClearFrame", viaMenu);
    EXPECT_EQ(colorFrame(*project, 2).getPixel(0, 0), 2);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages().front(),
              getTextValue(QStringLiteral("STRING_CONST.layers.error.functionSkippedBecauseLayerIsLocked")));
}

TEST_F(FrameColorCommandsTest, FramesShiftTheirPositionsWithinTheSelectedRange)
{
    TProject *project = newProject(4);
    numberFrames(*project);
    TItemSelection &selection = project->timeLine()->selection();
    selection.clear();
    selection.select(2, 4, true);
    run("shortCutShiftLayerFramePositionForward", viaKey);
    // Frames 2 .. 4 rotate by one place: the content of 4 comes round to 2, while 2 and 3 move up.
    // Frame 1 is outside the selection and stays.
    const int32_t forward[] = {1, 4, 2, 3};
    for (int32_t f = 1; f <= 4; ++f)
        EXPECT_EQ(colorFrame(*project, f).getPixel(0, 0), forward[f - 1]) << f;
    // Puts the frames back to 1, 2, 3, 4, from which the backward order below is worked out.
    undo(*project);
    run("shortCutShiftLayerFramePositionBackward", viaMenu);
    const int32_t backward[] = {1, 3, 4, 2};
    for (int32_t f = 1; f <= 4; ++f)
        EXPECT_EQ(colorFrame(*project, f).getPixel(0, 0), backward[f - 1]) << f;
    // A single frame has nowhere to move.
    selection.clear();
    // With nothing selected the playback range decides, and 3 .. 3 holds just one frame.
    project->timeLine()->setPlaybackStartFrame(3);
    project->timeLine()->setPlaybackEndFrame(3);
    const int32_t steps = history(*project).getCount();
    run("shortCutShiftLayerFramePositionBackward", viaMenu);
    EXPECT_EQ(history(*project).getCount(), steps);
}

TEST_F(FrameColorCommandsTest, SpareFrameSwapsAndCopiesBack)
{
    TProject *project = newProject(2);
    numberFrames(*project);
    project->setActiveFrameIndex(1);
    run("miEnableSpareFrame", viaKey);
    ASSERT_TRUE(project->isSpareFrameEnabled());
    // The spare frame was enabled on frame 1, so the 1 expected in frame 2 can only have come
    // through it.
    project->setActiveFrameIndex(2);
    run("miFrameToSpareFrame", viaKey);
    EXPECT_EQ(colorFrame(*project, 2).getPixel(0, 0), 1) << "the spare frame came back into frame 2";
    // The undo covers the frame's pixels, which return to 2.
    undo(*project);
    EXPECT_EQ(colorFrame(*project, 2).getPixel(0, 0), 2);
    run("miDeleteSpareFrame", viaMenu);
    EXPECT_FALSE(project->isSpareFrameEnabled());
}

