/*
 * Drives the animation dialogs as a user would, by setting widget values, clicking buttons and
 * sending keys, and then compares the dialog's result with what reached the project, the brush or
 * the global settings. Most dialogs are shown without blocking, so a test can inspect the widgets
 * between steps; the number entry helper blocks and is answered from a timer. A recurring pattern
 * is to make edits and cancel, expecting nothing to change, before the same kind of edit is
 * confirmed. The fixture supplies the widget application, the scripted environment and a project
 * whose unsaved flag starts out cleared.
 */
#include "HistoryTestSupport.h"
#include "commands/ui/DlgAnimBrushSettings.h"
#include "commands/ui/DlgAnimationSpeed.h"
#include "commands/ui/DlgEditAudioFile.h"
#include "commands/ui/DlgEditKeyFrame.h"
#include "commands/ui/DlgInsertFrames.h"
#include "commands/ui/DlgNumberEdit.h"
#include "commands/ui/EffectRendererOptions.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "core/WidgetTestApplication.h"
#include "history/OperationHistory.h"
#include "painting/BitmapBrush.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"
#include "project/ui/FrameRangeAndLayerSelection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <vector>

namespace {

class AnimationDialogsTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        FEnvironment = std::make_unique<THistoryTestEnvironment>();
        ASSERT_TRUE(FEnvironment->isValid());
    }

    // Goes backwards through SetUp: the project is released before the environment it was created
    // in, and the base fixture comes last. Resetting the colour chooser keeps the replacement
    // installed by the key frame test from reaching later tests.
    void TearDown() override
    {
        setLayerColorChooser(nullptr);
        project.reset();
        FEnvironment.reset();
        finalizeAppEventQueue();
        finalizeTextTable();
        WidgetTestFixture::TearDown();
    }

    TProject &useProject(int32_t frames, int32_t width = 4, int32_t height = 3)
    {
        project = createHistoryTestProject(1, frames, width, height, false);
        EXPECT_NE(project, nullptr);
        // Creating the project may leave it marked as changed. Clearing the flag lets a test
        // attribute a later true to the dialog.
        project->setUnsavedChanges(false);
        return *project;
    }

    static void pressEnter(QWidget *widget)
    {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // sendEvent() delivers the key before it returns, without focus or a running event loop,
        // so callers can check the dialog's result on the next line.
        QCoreApplication::sendEvent(widget, &enter);
    }

    std::unique_ptr<THistoryTestEnvironment> FEnvironment;
    std::unique_ptr<TProject> project;
};

// --- number entry ------------------------------------------------------------------------------

TEST_F(AnimationDialogsTest, NumberEditAcceptsOnlyValuesWithinTheLimits)
{
    struct TCase {
        int32_t value;
        bool accepted;
    };
    // Covers both limits, 1 and 10, and the values just outside them, 0 and 11.
    for (const TCase c : {TCase{0, false}, TCase{1, true}, TCase{7, true}, TCase{10, true}, TCase{11, false},
                          TCase{-5, false}}) {
        SCOPED_TRACE(c.value);
        TDlgNumberEdit dialog;
        dialog.setLimits(1, 10);
        dialog.setValue(c.value);
        dialog.show();
        EXPECT_EQ(dialog.SpinEdit->value(), c.value) << "a value outside the limits stays visible";
        EXPECT_EQ(dialog.OkBtn->isEnabled(), c.accepted);
        pressEnter(dialog.SpinEdit);
        // A dialog that was never finished reports 0, as a cancelled one does. The visibility
        // check on the next line shows that Enter was ignored and did not close the dialog.
        EXPECT_EQ(dialog.result(), c.accepted ? mrOk : 0);
        EXPECT_EQ(dialog.isVisible(), !c.accepted);
    }

    // Queued before the call because editNumberInRange() blocks until its dialog closes. The timer
    // fires inside the dialog's own event loop, where the dialog is the active modal widget.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<TDlgNumberEdit *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->SpinEdit->setValue(4);
        dialog->OkBtn->click();
    });
    int32_t value = 2;
    EXPECT_TRUE(editNumberInRange(nullptr, QPoint(10, 10), 1, 5, value));
    EXPECT_EQ(value, 4);
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    // Closing the window counts as cancelling: value keeps the 4 from the call before.
    EXPECT_FALSE(editNumberInRange(nullptr, QPoint(10, 10), 1, 5, value));
    EXPECT_EQ(value, 4);
}

// --- insert frames -----------------------------------------------------------------------------

TEST_F(AnimationDialogsTest, InsertFramesKeepsTheProjectWithinItsFrameLimit)
{
    struct TCase {
        int32_t frameCount;
        int32_t typed;
        bool accepted;
    };
    // The limit applies to the sum, 9999 frames in all: 10 + 9989 reaches it and is accepted, 10 +
    // 9990 exceeds it by one. A project that already has 9999 frames cannot take even one more,
    // and inserting 0 frames is refused as well.
    const TCase cases[] = {{10, 1, true}, {10, 9989, true}, {10, 9990, false}, {10, 0, false},
                           {9998, 1, true}, {9999, 1, false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameCount << " + " << c.typed);
        auto p = std::make_unique<TProject>();
        ASSERT_TRUE(p->setSize(1, 1, c.frameCount));
        TDlgInsertFrames dialog;
        dialog.project = p.get();
        dialog.show();
        EXPECT_EQ(dialog.FrameSpin->value(), 1);
        dialog.FrameSpin->setValue(c.typed);
        dialog.CheckBoxCopy->setChecked(true);
        EXPECT_EQ(dialog.OKBtn->isEnabled(), c.accepted);
        pressEnter(&dialog);
        EXPECT_EQ(dialog.result(), c.accepted ? mrOk : 0);
        // The box is ticked in all cases, so a false here shows that a refused Enter does not copy
        // the widget's state into the field.
        EXPECT_EQ(dialog.copyPrevious, c.accepted);
    }
}

// --- animation speed ---------------------------------------------------------------------------

TEST_F(AnimationDialogsTest, SpeedConversions)
{
    struct TCase {
        int32_t ms, fps;
    };
    // The value is 1000 / ms without the fraction, so 30 ms gives 33. Zero and negative delays
    // yield 1000, the same as 1 ms would, and a delay beyond one second, such as 64000 ms, comes
    // out as 0.
    for (const TCase c : {TCase{30, 33}, TCase{100, 10}, TCase{1000, 1}, TCase{10, 100}, TCase{0, 1000},
                          TCase{-4, 1000}, TCase{64000, 0}})
        EXPECT_EQ(TDlgAnimationSpeed::fpsFromMs(c.ms), c.fps) << c.ms;
    // Going back, 1000 / 33 is 30.3 and becomes 30, so a delay of 30 ms survives the round trip
    // through 33 fps. Zero fps gives 0 instead of dividing by it.
    for (const TCase c : {TCase{30, 33}, TCase{100, 10}, TCase{10, 100}, TCase{0, 0}, TCase{333, 3}})
        EXPECT_EQ(TDlgAnimationSpeed::msFromFps(c.fps), c.ms) << c.fps;
}

TEST_F(AnimationDialogsTest, SpeedShownInFpsIsWrittenBackInMsToTheRangeAsOneUndoStep)
{
    useProject(6);
    project->delays.fill(100);
    // Only the active frame differs from the rest, so the 30 shown by the dialog must come from
    // that frame.
    project->delays[3] = 30;
    project->setActiveFrameIndex(3);
    TDlgAnimationSpeed dialog;
    dialog.project = project.get();
    dialog.show();
    EXPECT_TRUE(dialog.radioMs->isChecked());
    EXPECT_EQ(dialog.SpinEditMs->value(), 30);
    EXPECT_EQ(dialog.spinEditFps->value(), 33);
    EXPECT_FALSE(dialog.frameRangeAndLayerSelection->comboboxLayerSelection->isVisible());
    EXPECT_EQ(dialog.frameRangeAndLayerSelection->FirstFrameSpin->value(), 3) << "the current frame is preferred";

    // Counted before the edit, so the later check does not depend on how many steps creating the
    // project left behind.
    const int32_t steps = project->operationHistory()->getCount();
    // From here on the fps value counts: 33 is converted back to 1000 / 33 = 30 ms and written to
    // frames 2 to 4.
    dialog.radioFps->setChecked(true);
    dialog.frameRangeAndLayerSelection->FirstFrameSpin->setValue(2);
    dialog.frameRangeAndLayerSelection->LastFrameSpin->setValue(4);
    dialog.btnOk->click();
    ASSERT_EQ(dialog.result(), mrOk);
    EXPECT_TRUE(project->projectSettings()->useFps());
    const std::vector<uint16_t> expected = {100, 30, 30, 30, 100, 100};
    // Frames are numbered from 1, so the six delays are the entries 1 to 6 of the array and the
    // comparison leaves out entry 0.
    EXPECT_EQ(std::vector<uint16_t>(project->delays.begin() + 1, project->delays.begin() + 7), expected);
    EXPECT_EQ(project->operationHistory()->getCount(), steps + 1);

    project->operationHistory()->undo();
    // Frame 3 had 30 ms before the edit too, so undo must bring back the individual old delays: 30
    // there and 100 for frames 2 and 4.
    for (int32_t f = 1; f <= 6; ++f)
        EXPECT_EQ(project->delays[size_t(f)], f == 3 ? 30 : 100) << f;
    project->operationHistory()->redo();
    EXPECT_EQ(project->delays[2], 30);

    // Counting in frames per second, the dialog opens on the fps value of the active frame's delay.
    TDlgAnimationSpeed again;
    again.project = project.get();
    again.show();
    EXPECT_TRUE(again.radioFps->isChecked());
    EXPECT_EQ(again.spinEditFps->value(), 33);
    EXPECT_EQ(again.SpinEditMs->value(), 30);
    // Editing the milliseconds switches the dialog back to that unit and updates the other box:
    // 1000 / 250 = 4.
    again.SpinEditMs->setValue(250);
    EXPECT_TRUE(again.radioMs->isChecked());
    EXPECT_EQ(again.spinEditFps->value(), 4);
}

// --- key frames --------------------------------------------------------------------------------

TEST_F(AnimationDialogsTest, KeyFrameCancelLeavesNoneAndOkStoresMovesAndMarksMain)
{
    useProject(8);
    TTimeLine &timeLine = *project->timeLine();
    // Cancel and Escape must both remove the key frame that the dialog creates when it is shown.
    // Frame 3 is used twice, so the second pass also depends on the first one having cleaned up.
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        TDlgEditKeyFrame dialog;
        dialog.project = project.get();
        dialog.frameIndex = 3;
        dialog.setModal(true); // Escape cancels modal dialogs only
        dialog.show();
        EXPECT_TRUE(dialog.keyFrameIsNew);
        // With false as second argument getKeyFrame() only looks a key frame up and returns null
        // if there is none, so the checks themselves do not create one.
        EXPECT_NE(timeLine.getKeyFrame(3, false), nullptr) << "made while the dialog is open";
        if (escape) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &key);
        } else {
            dialog.BtnCancel->click();
        }
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(timeLine.getKeyFrame(3, false), nullptr);
        EXPECT_EQ(timeLine.getNumberOfKeyFrames(), 0);
    }
    // Creating and removing the temporary key frame must not mark the project as changed.
    EXPECT_FALSE(project->unsavedChanges());

    // Answers the colour dialog without opening it: the returned true stands for a confirmed
    // choice, and the assertion inside checks which set of saved colours was asked for.
    setLayerColorChooser([](QWidget *, uint32_t &rgb, const QString &picks) {
        EXPECT_EQ(picks, QStringLiteral("colorEdit.picks.keyFrames"));
        rgb = 0x123456;
        return true;
    });
    {
        TDlgEditKeyFrame dialog;
        dialog.project = project.get();
        dialog.frameIndex = 3;
        dialog.show();
        EXPECT_EQ(dialog.spinEditFrameNumber->maximum(), 8);
        dialog.editCaption->setText(QStringLiteral("jump"));
        dialog.shapeColorMouseUp();
        // Changing the number moves the key frame: after OK frame 3 has none and frame 5 carries
        // the title, colour and main flag.
        dialog.spinEditFrameNumber->setValue(5);
        dialog.checkBoxMainKeyFrame->setChecked(true);
        pressEnter(&dialog);
        ASSERT_EQ(dialog.result(), mrOk);
    }
    EXPECT_EQ(timeLine.getKeyFrame(3, false), nullptr);
    TTimeLineKeyFrame *moved = timeLine.getKeyFrame(5, false);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->title, QStringLiteral("jump"));
    // The chooser's 0x123456 has red 0x12, green 0x34 and blue 0x56. With red in the low byte and
    // blue in the high one, that is stored as 0x563412.
    EXPECT_EQ(moved->color, 0x563412u) << "key frames keep red in the low byte";
    EXPECT_TRUE(moved->isMain);
    EXPECT_EQ(timeLine.getMainKeyFrameIndex(), 5);
    EXPECT_TRUE(project->unsavedChanges());

    // Editing the existing one: unchecking the main flag clears it; Cancel keeps the key frame.
    {
        TDlgEditKeyFrame dialog;
        dialog.project = project.get();
        dialog.frameIndex = 5;
        dialog.show();
        EXPECT_FALSE(dialog.keyFrameIsNew);
        EXPECT_EQ(dialog.editCaption->text(), QStringLiteral("jump"));
        EXPECT_TRUE(dialog.checkBoxMainKeyFrame->isChecked());
        dialog.checkBoxMainKeyFrame->setChecked(false);
        dialog.OKBtn->click();
    }
    // The pointer taken before this dialog is still used, so confirming must change the existing
    // key frame in place and not replace it.
    EXPECT_FALSE(moved->isMain);
    // -1 means that no key frame is marked as main.
    EXPECT_EQ(timeLine.getMainKeyFrameIndex(), -1);
    {
        TDlgEditKeyFrame dialog;
        dialog.project = project.get();
        dialog.frameIndex = 5;
        dialog.show();
        dialog.BtnCancel->click();
    }
    // Unlike the first loop, Cancel here leaves the key frame alone, because the dialog did not
    // create it.
    EXPECT_EQ(timeLine.getKeyFrame(5, false), moved);
}

// --- audio -------------------------------------------------------------------------------------

TEST_F(AnimationDialogsTest, AudioStartFrameIsClampedAndTheNameTrimmed)
{
    useProject(10);
    project->setActiveFrameIndex(4);
    TAudioSettings &audio = project->timeLine()->audio();
    audio.filePath = QStringLiteral("/sounds/a.wav");
    // Differs from the active frame 4, so the button for the current frame has a visible effect.
    audio.startFrame = 2;
    {
        TDlgEditAudioFile dialog;
        dialog.project = project.get();
        dialog.show();
        EXPECT_EQ(dialog.editFileName->text(), QStringLiteral("/sounds/a.wav"));
        EXPECT_EQ(dialog.spinEditFrameNumber->value(), 2);
        // Calls the button's handler directly; it takes over the project's active frame, 4.
        dialog.btnCurrentFrameClick();
        EXPECT_EQ(dialog.spinEditFrameNumber->value(), 4);
        dialog.editFileName->setText(QStringLiteral("  /sounds/b.wav "));
        dialog.spinEditFrameNumber->setValue(50);
        dialog.checkBoxMute->setChecked(true);
        dialog.BtnCancel->click();
    }
    // The cancelled dialog had a new name, start frame and mute flag in its widgets, and none of
    // them may reach the settings.
    EXPECT_EQ(audio.filePath, QStringLiteral("/sounds/a.wav"));
    EXPECT_EQ(audio.startFrame, 2);
    EXPECT_FALSE(audio.mute);
    {
        TDlgEditAudioFile dialog;
        dialog.project = project.get();
        dialog.show();
        dialog.editFileName->setText(QStringLiteral("  /sounds/b.wav "));
        dialog.spinEditFrameNumber->setValue(50);
        dialog.checkBoxMute->setChecked(true);
        pressEnter(&dialog);
        EXPECT_EQ(dialog.result(), mrOk);
    }
    EXPECT_EQ(audio.filePath, QStringLiteral("/sounds/b.wav"));
    // The entered 50 is reduced to the last of the 10 frames when the dialog is confirmed.
    EXPECT_EQ(audio.startFrame, 10);
    EXPECT_TRUE(audio.mute);
    EXPECT_TRUE(project->unsavedChanges());
}

TEST_F(AnimationDialogsTest, AudioFileChooserTakesOnlyExistingWaveFiles)
{
    useProject(3);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString existing = folder.filePath(QStringLiteral("beat.wav"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file stays empty, which is enough: the chooser test depends on its existence and not on
    // its contents.
    file.close();
    TScriptedDialogService &dialogs = FEnvironment->dialogs();
    // The first scripted answer names a file that does not exist, so the dialog has to ask again
    // and receives the second. The call count of 2 below confirms the repeated question.
    dialogs.queueFileName(folder.filePath(QStringLiteral("missing.wav")));
    dialogs.queueFileName(existing);
    TDlgEditAudioFile dialog;
    dialog.project = project.get();
    dialog.show();
    dialog.btnSelectFileClick();
    EXPECT_EQ(dialog.editFileName->text(), existing);
    ASSERT_EQ(dialogs.callCount(TScriptedDialogService::ckChooseFileName), 2u);
    EXPECT_TRUE(dialogs.calls().front().file.filter.contains(QStringLiteral("*.wav")));
}

// --- animated brush ----------------------------------------------------------------------------

class TEventRecorder : public TAppEventHandler {
public:
    explicit TEventRecorder(std::vector<QString> &log) : FLog(log) {}
    bool canProcess(TAppEvent &) override { return true; }
    // Notes only the two kinds of event the brush dialog is expected to send and ignores the rest,
    // so other traffic in the queue cannot disturb the comparison.
    void process(TAppEvent &event) override
    {
        if (dynamic_cast<TBrushActiveFrameChangedEvent *>(&event))
            FLog.push_back(QStringLiteral("brushFrame"));
        else if (auto *ui = dynamic_cast<TUiUpdateEvent *>(&event); ui && ui->elements().contains(ueBrushPickupSettings))
            FLog.push_back(QStringLiteral("brushPickup"));
    }

private:
    // Refers to a vector owned by the test, so the handler must leave the global queue before that
    // vector goes out of scope.
    std::vector<QString> &FLog;
};

TEST_F(AnimationDialogsTest, AnimBrushOkRulesAndItsTwoEvents)
{
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(6, 5, 4, TPlaneTypeSet{fctIndexedColor}));
    brush.setCurrentFrameIndex(2);
    brush.setPlaybackMode(abpPingPong);
    brush.setPlaybackStep(3);
    // These globals are restored at the end of the test. Only non-fatal checks follow, so the
    // restoring lines are reached even after a failure; an ASSERT added in between would skip
    // them.
    const TAppPresets presetsBefore = appPresets;
    const TBrushPickupSettings pickupBefore = brushPickup;
    appPresets.rewindAnimbrush = true;
    brushPickup.animBrushFramesToGrab = 12;

    struct TCase {
        int32_t grab, step, current;
        bool accepted;
    };
    // The grab count may run from 1 to 9999, the step must be at least 1 and may be 255, and the
    // current frame must lie within the brush's 4 frames, so 0 and 5 are refused. Each refused
    // case breaks just one of these rules.
    const TCase cases[] = {{12, 3, 2, true},   {0, 3, 2, false},   {9999, 1, 4, true}, {10000, 1, 1, false},
                           {5, 0, 1, false},   {5, 255, 1, true},  {5, 1, 0, false},   {5, 1, 5, false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.grab << " " << c.step << " " << c.current);
        TDlgAnimBrushSettings dialog;
        dialog.brush = &brush;
        dialog.show();
        EXPECT_TRUE(dialog.CurrentFrameSpin->isEnabled());
        EXPECT_EQ(dialog.CurrentFrameSpin->value(), 2);
        EXPECT_TRUE(dialog.PingPongBtn->isChecked());
        EXPECT_TRUE(dialog.CheckBoxRewind->isChecked());
        EXPECT_EQ(dialog.FrameSpin->value(), 12);
        EXPECT_EQ(dialog.AnimStepSpin->value(), 3);
        dialog.FrameSpin->setValue(c.grab);
        dialog.AnimStepSpin->setValue(c.step);
        dialog.CurrentFrameSpin->setValue(c.current);
        EXPECT_EQ(dialog.OKBtn->isEnabled(), c.accepted);
        // Leaves without saving, which is why the next case again finds 2, 3 and 12 in the
        // widgets.
        dialog.Button2->click();
    }

    std::vector<QString> log;
    // The queue owns the handler; the returned pointer serves only to remove it again.
    TAppEventHandler *recorder = appEventQueue().addHandler(std::make_unique<TEventRecorder>(log));
    {
        TDlgAnimBrushSettings dialog;
        dialog.brush = &brush;
        dialog.show();
        dialog.FrameSpin->setValue(7);
        dialog.AnimStepSpin->setValue(2);
        dialog.CurrentFrameSpin->setValue(4);
        dialog.BackwardBtn->click();
        dialog.CheckBoxRewind->setChecked(false);
        pressEnter(&dialog);
        EXPECT_EQ(dialog.result(), mrOk);
    }
    // No event loop runs between Enter and this check, so the events must have been delivered
    // during the confirmation, the brush frame change first.
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("brushFrame"), QStringLiteral("brushPickup")}))
        << "both dispatched at once, before the dialog returns";
    appEventQueue().removeHandler(recorder);
    EXPECT_EQ(brush.currentFrameIndex(), 4);
    EXPECT_EQ(brush.playbackMode(), abpBackward);
    EXPECT_EQ(brush.playbackStep(), 2);
    EXPECT_EQ(brushPickup.animBrushFramesToGrab, 7);
    EXPECT_FALSE(appPresets.rewindAnimbrush);

    // A brush of one frame has no current frame to choose.
    TBitmapBrush still;
    TDlgAnimBrushSettings dialog;
    dialog.brush = &still;
    dialog.show();
    EXPECT_FALSE(dialog.CurrentFrameSpin->isEnabled());
    // The rule for the current frame does not hold back OK when there is no frame to choose.
    EXPECT_TRUE(dialog.OKBtn->isEnabled());
    appPresets = presetsBefore;
    brushPickup = pickupBefore;
}

} // namespace
