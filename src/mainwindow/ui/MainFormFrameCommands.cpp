// The main window's commands on the frames of the current project: playing and stepping, the
// delay field and its buttons, the playback range, key frames, the number of frames, inserting,
// deleting, clearing and reversing frames, the spare frame, resizing, scrolling, rotating and
// flipping frames, frame positions and the timeline's shortcut-only commands.
#include "mainwindow/ui/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>

#include "canvas/CanvasDrawingFramework.h"
#include "canvas/ProjectPlayback.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/FrameTimeLine.h"
#include "canvas/ui/MagnifyWindow.h"
#include "commands/ProcessingUtil.h"
#include "commands/ProjectCommands.h"
#include "commands/ui/DlgAnimationSpeed.h"
#include "commands/ui/DlgInsertFrames.h"
#include "commands/ui/DlgNumberEdit.h"
#include "commands/ui/DlgResizeProject.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "mainwindow/MainFormState.h"
#include "history/FourPointTransformationOperation.h"
#include "history/FrameOperation.h"
#include "history/FrameSequenceOperation.h"
#include "history/MultiLayerOperation.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/FrameUtils.h"
#include "project/CurrentProject.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"
#include "project/WaitingEdits.h"
#include "project/ui/FrameRangeAndLayerSelection.h"
#include "tools/CanvasTool.h"
#include "tools/ToolManager.h"
#include "tools/ui/DlgCreate3DAnimation.h"

namespace {

// The element sets below say what the interface redraws after a command. This one suits commands
// that change which frame is active or what it shows while the canvas size and the number of
// frames stay the same.
const TUiUpdateElementsSet frameRefresh{ueActiveFramePixelDisplay, ueAnimationSettings, ueColorPalettes};
// The widest set, for commands after which the number of frames or the canvas size may differ,
// such as changing the frame count, deleting a range of frames, resizing or the 3D animation
// dialog.
const TUiUpdateElementsSet projectRefresh{ueActiveFramePixelDisplay, ueDimensions,      ueAnimationSettings,
                                          uePixelSelectionChanged,   ueColorPalettes,   ueProjectAttributes,
                                          ueTileLibrary};
// Moving an end of the playback range leaves the pixels alone, so the animation settings are
// enough.
const TUiUpdateElementsSet rangeRefresh{ueAnimationSettings};
const TUiUpdateElementsSet pixelRefresh{ueActiveFramePixelDisplay};
const TUiUpdateElementsSet spareRefresh{ueActiveFramePixelDisplay, ueColorPalettes};

// Layer counts in this file take in just these two types, so a selection made up of other layer
// types counts as zero.
const TProjectLayer::TLayerTypes frameLayerTypes{TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame};

// The key is looked up in the text table, so callers pass a text key and not the message itself.
// The box has an OK button only and nothing is returned, so callers decide for themselves whether
// to go on.
void showError(const char *key)
{
    messageDlg(getTextValue(QString::fromLatin1(key)), mtError, TMsgDlgButtons{mbOK});
}

// Layers inside selected groups are counted too, so one selected group with three frame layers can
// give 3. The range dialogs use the result to choose the layer selection they open with.
int32_t selectedLayerCount(TProject &project)
{
    return project.getLayerStack().getLayerCount(flsSelected, frameLayerTypes,
                                                 {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
}

// Watches the frame controls for what their signals do not tell: focus and key release of the
// delay field, the right button on the range buttons, the modifiers of button presses. It also
// holds the delay typed in the field, which becomes a step when the field is left, for the
// program's settling of waiting edits.
class TFrameControlsFilter : public QObject, public IWaitingEditHolder {
public:
    // The form is the parent and so deletes the filter. The registration receives this object as
    // the holder of the waiting edit.
    explicit TFrameControlsFilter(TMainForm *form) : QObject(form), FForm(form), FRegistration(*this) {}

    // Reports an edit only if the user typed, the field was entered for this very project and that
    // project is still the current one. Being asked changes nothing: text not yet turned into a
    // value is taken in later, by spinEditFrameDelayExit.
    bool holdsWaitingEdit(const TProject &project) const override
    {
        if (!FForm->FFrameDelayTyped || FForm->FFrameDelayProject != &project || currentProject != &project)
            return false;
        const int32_t frame = project.getActiveFrameIndex();
        // The typed value already stands in the delays, so the edit shows as a difference from the
        // tag. With a tag of 100, typing 40 and then 100 again leaves nothing waiting.
        return frame >= 0 && frame < TProject::delayCount && project.delays[size_t(frame)] != FForm->FFrameDelayTag;
    }

    // Turns the typed delay into an undo step while the user may still be in the field. A null
    // project means whichever project the field was entered for; a project other than that one
    // leaves the edit as it is.
    void settleWaitingEdit(TProject *project) override
    {
        TProject *entered = FForm->FFrameDelayProject;
        if (!entered || entered != currentProject || (project && project != entered))
            return;
        // This clears FFrameDelayProject and the typed flag, so without the new entry below,
        // further typing in the focused field would change delays without ever being recorded.
        FForm->spinEditFrameDelayExit();
        // Typing on in the field is a new edit, against the delay just stored.
        if (FForm->spinEditFrameDelay->hasFocus())
            FForm->spinEditFrameDelayEnter();
    }

    // Runs before the watched control handles the event. Returning true keeps the event from the
    // control; returning false, as most paths do, lets it act as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (watched == FForm->spinEditFrameDelay)
                FForm->spinEditFrameDelayEnter();
            break;
        case QEvent::FocusOut:
            if (watched == FForm->spinEditFrameDelay)
                FForm->spinEditFrameDelayExit();
            break;
        case QEvent::KeyRelease:
            if (FForm->spinEditFrameDelay->isAncestorOf(static_cast<QWidget *>(watched)) ||
                watched == FForm->spinEditFrameDelay) {
                // True means the release was the undo shortcut and has been dealt with in the
                // field, so the spin box must not see it as well.
                if (FForm->spinEditFrameDelayKeyUp(*static_cast<QKeyEvent *>(event)))
                    return true;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Stored at press and at release because the clicked signal carries no modifiers. The
            // release passes through here before the button emits clicked, so the insert and
            // delete handlers read the state of the click that triggered them.
            FForm->FFrameButtonModifiers = mouse->modifiers();
            if (event->type() != QEvent::MouseButtonRelease)
                break;
            // A right click does not make a tool button emit clicked, so the release is caught
            // here and swallowed. The left button goes on to playbackRangeBtnClick through the
            // ordinary signal.
            if (mouse->button() == Qt::RightButton && watched == FForm->StartBtn) {
                FForm->playbackRangeBtnRightUp(false);
                return true;
            }
            if (mouse->button() == Qt::RightButton && watched == FForm->EndBtn) {
                FForm->playbackRangeBtnRightUp(true);
                return true;
            }
            if (watched == FForm->AllDelayBtn) {
                FForm->AllDelayBtnMouseUp(mouse->button(), mouse->modifiers());
                // The button still shows its release.
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    TMainForm *FForm;
    // Being a member, the registration lasts as long as the filter that it refers to.
    TWaitingEditRegistration FRegistration;
};

// Finds a button by its object name among the form's playback buttons. The result is null for an
// unknown name, and callers must allow for that.
QToolButton *playbackButton(const TMainForm &form, const char *name)
{
    for (QToolButton *button : form.playbackButtons)
        if (button->objectName() == QLatin1String(name))
            return button;
    return nullptr;
}

// The frame-range dialog for the commands of the project layers below the windows.
int32_t showFrameRangeDialogForCommands(TFrameRangeDialogRequest &request)
{
    TDlgFrameRange dialog(mainForm());
    dialog.project = request.project;
    dialog.allowLayerSelectionChange = request.allowLayerSelectionChange;
    dialog.autoSelectRange = request.autoSelectRange;
    dialog.preferCurrentFrame = request.preferCurrentFrame;
    dialog.registryClassifier = request.registryClassifier;
    dialog.firstFrame = request.firstFrame;
    dialog.lastFrame = request.lastFrame;
    const int32_t result = dialog.ShowModal();
    if (result == mrOk) {
        request.firstFrame = dialog.firstFrame;
        request.lastFrame = dialog.lastFrame;
        request.layerSelection = dialog.layerSelection;
    }
    return result;
}

} // namespace

// Meant to run once per window, after the controls, the playback buttons and the timeline exist:
// buttons and timeline actions are looked up here and kept by the handlers. The signal connections
// to lambdas are not unique, so a second run would make one click act twice.
void TMainForm::connectFrameCommands()
{
    auto *filter = new TFrameControlsFilter(this); // owned by the window
    spinEditFrameDelay->installEventFilter(filter);
    for (QWidget *watched : {static_cast<QWidget *>(StartBtn), static_cast<QWidget *>(EndBtn),
                             static_cast<QWidget *>(AllDelayBtn)})
        watched->installEventFilter(filter);
    connect(spinEditFrameDelay, &QSpinBox::valueChanged, this, [this](int value) { spinEditFrameDelayChange(value); });
    connect(DelayBtn, &QToolButton::clicked, this, [this] { DelayBtnClick(); });
    connect(StartBtn, &QToolButton::clicked, this, [this] { playbackRangeBtnClick(false); });
    connect(EndBtn, &QToolButton::clicked, this, [this] { playbackRangeBtnClick(true); });

    // The insert and delete buttons act by the modifier held when they were used.
    for (const char *name : {"InsertFrameBtn", "DeleteFrameBtn"}) {
        QToolButton *button = playbackButton(*this, name);
        if (!button)
            continue;
        // Without the filter on these two buttons FFrameButtonModifiers would not follow their
        // clicks, and Ctrl would have no effect.
        button->installEventFilter(filter);
        // Drops the clicked connections this window already has on the button. If one stayed, a
        // click would run that handler as well as the one connected below.
        disconnect(button, &QToolButton::clicked, this, nullptr);
        const bool insert = QLatin1String(name) == QLatin1String("InsertFrameBtn");
        connect(button, &QToolButton::clicked, this, [this, insert] {
            const bool ctrl = FFrameButtonModifiers.testFlag(Qt::ControlModifier);
            // Going through the menu item keeps button, menu and shortcut on one handler. Ctrl
            // picks the plural item, which opens a dialog; a plain click acts at once on one
            // inserted frame or on the selected frames.
            triggerItem(insert ? (ctrl ? "miInsertFrames" : "miInsertFrame") : (ctrl ? "miDeleteFrames" : "miDeleteFrame"));
        });
    }

    // Playback: each item runs its button's handler.
    struct TPlaybackItem {
        const char *item;
        const char *button;
        TPlayMode mode;
    };
    static const TPlaybackItem playbackItems[] = {
        {"miPlayAnimationForward", "PlayFwdBtn", apmPlayForward},
        {"miPlayAnimationBackward", "PlayBwdBtn", apmPlayBackWard},
        {"miPlayAnimationPingPong", "PlayPingPongBtn", apmPlayPingPong},
        {"miLoopAnimationForward", "LoopFwdBtn", apmLoopForward},
        {"miLoopBackward", "LoopBWDBtn", apmLoopBackward},
    };
    for (const TPlaybackItem &entry : playbackItems) {
        // May be null. The item still works then, as playbackButtonClick tests the button before
        // it shows it pressed.
        QToolButton *button = playbackButton(*this, entry.button);
        const TPlayMode mode = entry.mode;
        connectItem(entry.item, [this, button, mode] {
            playbackButtonClick(button, mode);
            // Playback runs inside the call above, so the cursor is refreshed after it has ended
            // and not when it starts.
            refreshCanvasCursor();
        });
    }
    connectItem("miStopAnimation", [this] {
        StopBtnClick();
        refreshCanvasCursor();
    });
    connectItem("miNextFrame", [this] {
        NextBtnClick();
        refreshCanvasCursor();
    });
    connectItem("miPreviousFrame", [this] {
        PrevBtnClick();
        refreshCanvasCursor();
    });
    // These navigation items share their handlers and differ in the argument: false and true are
    // the start and the end of the playback range, while -1, 1 and 0 are the previous, the next
    // and the main key frame.
    connectItem("miFirstFrame", [this] { gotoPlaybackRangeEnd(false); });
    connectItem("miLastFrame", [this] { gotoPlaybackRangeEnd(true); });
    connectItem("miPreviousKeyFrame", [this] { gotoKeyFrame(-1); });
    connectItem("miNextKeyFrame", [this] { gotoKeyFrame(1); });
    connectItem("miGotoMainKeyFrame", [this] { gotoKeyFrame(0); });
    connectItem("miToggleKeyFrame", [this] {
        if (!currentProject)
            return;
        currentProject->timeLine()->toggleKeyFrames();
        // Not an undo step, but the key frames are kept in the project file.
        currentProject->setUnsavedChanges(true);
        // The timeline is updated directly here, because toggling key frames sends no interface
        // update event in this handler.
        FFrameTimeLine->updateFromProject(currentProject);
    });
    // Marking an end from the menu goes through setPlaybackRangeEnd and can be undone, unlike the
    // right click on the range buttons.
    connectItem("miMarkStart", [this] {
        if (currentProject)
            setPlaybackRangeEnd(false, currentProject->getActiveFrameIndex());
    });
    connectItem("miMarkEnd", [this] {
        if (currentProject)
            setPlaybackRangeEnd(true, currentProject->getActiveFrameIndex());
    });
    connectItem("shortCutAnimationSpeedSetting", [this] { DelayBtnClick(); });

    // Frame structure. The number-of-frames item waits for its dialog (it calls
    // setFrameCountCommand).
    connectItem("miInsertFrame", [] {
        // The last argument is what separates this item from the empty-frame item below: true
        // inserts copies, false inserts empty frames.
        if (currentProject)
            TProcessingUtil::insertFramesAfterActiveFrame(*currentProject, 1, true);
    });
    connectItem("miInsertEmptyFrame", [] {
        if (currentProject)
            TProcessingUtil::insertFramesAfterActiveFrame(*currentProject, 1, false);
    });
    connectItem("miInsertFrames", [this] { miInsertFramesClick(); });
    connectItem("miDeleteFrame", [] {
        if (currentProject)
            TProcessingUtil::deleteSelectedFrames(*currentProject);
    });
    connectItem("miDeleteFrames", [this] { miDeleteFramesClick(); });
    connectItem("miClearFrame", [this] { miClearFrameClick(); });
    connectItem("miClearFrameRanges", [this] { miClearFrameRangesClick(); });
    connectItem("miRevertFrames", [this] { miRevertFramesClick(); });

    // Spare frame.
    if (QAction *spare = menuItem(QStringLiteral("miSpareFrame")); spare && spare->menu())
        connect(spare->menu(), &QMenu::aboutToShow, this, [this] { miSpareFrameClick(); });
    connectItem("miEnableSpareFrame", [] { copyToSpareFrame(currentProject); });
    connectItem("miFrameToSpareFrame", [this] { miFrameToSpareFrameClick(); });
    connectItem("miFrameSwapSpareFrame", [] { swapWithSpareFrame(currentProject); });
    connectItem("miDeleteSpareFrame", [this] {
        if (!currentProject || !currentProject->isSpareFrameEnabled())
            return;
        // Tested just above because the item can also be run by a shortcut, without the submenu
        // having been opened and its state brought up to date.
        currentProject->deleteSpareFrame();
        handleUiUpdateEvent(TUiUpdateElementsSet{ueQuickSigns});
    });

    connectItem("miResizeFrame", [this] { miResizeFrameClick(); });
    connectItem("miCreate3dAnimation", [this] { miCreate3dAnimationClick(); });

    // Scroll, rotate and flip the frames.
    connectItem("miScrollFrameLeft", [this] { scrollFramesClick(TFramePlanes::smLeft); });
    connectItem("miScrollFrameRight", [this] { scrollFramesClick(TFramePlanes::smRight); });
    connectItem("miScrollFrameUp", [this] { scrollFramesClick(TFramePlanes::smUp); });
    connectItem("miScrollFrameDown", [this] { scrollFramesClick(TFramePlanes::smDown); });
    connectItem("miRotateFrames90Ccw", [this] { rotateFramesClick(TTransformationOperationTriggered::opRotate90Ccw); });
    connectItem("miRotateFrames90Cw", [this] { rotateFramesClick(TTransformationOperationTriggered::opRotate90Cw); });
    connectItem("miRotateFrames180", [this] { rotateFramesClick(TTransformationOperationTriggered::opRotate180); });
    connectItem("miFlipFramesHorizontal", [this] { rotateFramesClick(TTransformationOperationTriggered::opFlipX); });
    connectItem("miFlipFramesVertical", [this] { rotateFramesClick(TTransformationOperationTriggered::opFlipY); });
    connectItem("shortCutShiftLayerFramePositionForward", [this] { shiftLayerFramePosition(true); });
    connectItem("shortCutShiftLayerFramePositionBackward", [this] { shiftLayerFramePosition(false); });

    // The timeline's shortcut-only commands run its actions.
    const std::pair<const char *, QAction *> timelineItems[] = {
        {"shortCutSetAsPlaybackLimit", FFrameTimeLine->ActionSetAsPlaybackLimit},
        {"shortCutResetPlaybackLimit", FFrameTimeLine->ActionResetPlaybackLimit},
        {"shortCutSelectAllFrames", FFrameTimeLine->ActionSelectAllFrames},
        {"shortCutSelectNoFrames", FFrameTimeLine->ActionSelectNone},
        {"shortCutReverseFrames", FFrameTimeLine->ActionReverse},
        {"shortCutAudioTrackSettings", FFrameTimeLine->actionEditAudio},
        {"shortCutKeyFrameProperties", FFrameTimeLine->ActionKeyFrameProperties},
    };
    for (const auto &[name, action] : timelineItems) {
        // A plain copy for the lambda to hold. The name and action of the loop refer to an array
        // that is gone once this function returns, whereas the action itself belongs to the
        // timeline.
        QAction *target = action;
        connectItem(name, [target] {
            // Tested when the command is used and not when it is connected, since projects open
            // and close during the life of the window.
            if (currentProject && target)
                target->trigger();
        });
    }
    connectItem("shortCutToggleAnimPainting", [this] {
        globalMiscToolSettings.animPainting = !globalMiscToolSettings.animPainting;
        handleUiUpdateEvent(
            TUiUpdateElementsSet{ueContinuousPaintingToolSettings, ueLineSettings, ueDottedPaintingToolSettings});
    });

    // The project commands below the windows ask for frame ranges through this dialog.
    TProjectCommandHooks hooks = projectCommandHooks();
    hooks.showFrameRangeDialog = showFrameRangeDialogForCommands;
    registerProjectCommandHooks(std::move(hooks));
    // The hook opens its dialog on the main window and so must not outlive it. The lambda captures
    // nothing, because by the time destroyed is emitted the window's own part of the object has
    // already been destructed.
    connect(this, &QObject::destroyed, [] {
        TProjectCommandHooks remaining = projectCommandHooks();
        remaining.showFrameRangeDialog = nullptr;
        registerProjectCommandHooks(std::move(remaining));
    });

    // The colour commands share the frame commands' registration.
    connectColorCommands();
}

// --- playback and stepping ---------------------------------------------------------------------

void TMainForm::playbackButtonClick(QToolButton *button, int32_t playMode)
{
    TProject *project = currentProject;
    if (!project || !project->playback())
        return;
    // With the full-screen window showing, the preview window is left out of starting the playback
    // view.
    const bool fullScreen = FFullScreenWindow && FFullScreenWindow->isVisible();
    bool started = false;
    if (!project->playback()->isAnimationRunning()) {
        // Remembers that this call began the playback, so that the clean-up at the end is done by
        // the starter and not by a nested call that merely stopped it.
        started = true;
        if (button)
            button->setDown(true);
        if (!fullScreen && FAnimationWindow)
            FAnimationWindow->startPlayBackView();
        // This pointer and the project must not be used after the switch: events handled during
        // playback can close the project. StopBtnClick reads currentProject again for the same
        // reason.
        TProjectPlayback *playback = project->playback();
        // Plays here, handling events, until it ends or is stopped.
        switch (TPlayMode(playMode)) {
        case apmPlayForward:
            playback->playForward();
            break;
        case apmPlayBackWard:
            playback->playBackward();
            break;
        case apmPlayPingPong:
            playback->playPingPong();
            break;
        case apmLoopForward:
            playback->loopForward();
            break;
        case apmLoopBackward:
            playback->loopBackward();
            break;
        default:
            break;
        }
    }
    if (button)
        button->setDown(false);
    // The project may have been closed while it played.
    StopBtnClick();
    // A playback that ended by itself (its range played, Escape) ends the preview window's
    // playback view as Stop does: Stop only acts on a playback still running.
    if (started && FAnimationWindow && !(FFullScreenWindow && FFullScreenWindow->isVisible()))
        FAnimationWindow->stopPlayBackView();
}

// Does nothing when no playback is running, so commands such as resizing can call it first without
// checking. It works on the project that is current now, which need not be the one a caller
// started with.
void TMainForm::StopBtnClick()
{
    TProject *project = currentProject;
    if (!project || !project->playback() || !project->playback()->isAnimationRunning())
        return;
    if (btnPlayColorCycling)
        btnPlayColorCycling->setDown(false);
    if (QToolButton *stop = playbackButton(*this, "StopBtn")) {
        stop->setDown(true);
        stop->setDown(false);
    }
    // The preference is handed over negated: with automatic rewinding switched on, the argument is
    // false.
    project->playback()->stopPlayBack(!appPresets.autoRewindAfterPlaybackStop);
    const bool fullScreen = FFullScreenWindow && FFullScreenWindow->isVisible();
    if (!fullScreen && FAnimationWindow)
        FAnimationWindow->stopPlayBackView();
    handleUiUpdateEvent(frameRefresh);
}

// With fewer than two frames there is nowhere to step to, and no update is sent. The pixels and
// the animation settings are refreshed at once, the palettes separately.
void TMainForm::NextBtnClick()
{
    if (!currentProject || currentProject->getFrameCount() < 2)
        return;
    currentProject->selectNextFrame();
    handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueAnimationSettings});
    // The palettes follow with the queued events: stepping through many frames stays quick.
    if (isAppEventQueueInitialized())
        appEventQueue().enqueue(std::make_unique<TUiUpdateEvent>(this, TUiUpdateElementsSet{ueColorPalettes}));
}

// The mirror of NextBtnClick, with the same guard and the same split between immediate and queued
// updates.
void TMainForm::PrevBtnClick()
{
    if (!currentProject || currentProject->getFrameCount() < 2)
        return;
    currentProject->selectPreviousFrame();
    handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueAnimationSettings});
    if (isAppEventQueueInitialized())
        appEventQueue().enqueue(std::make_unique<TUiUpdateEvent>(this, TUiUpdateElementsSet{ueColorPalettes}));
}

// Jumps to an end of the playback range, which need not be the first or last frame of the
// animation: with 20 frames and a range of 5 to 12, these commands go to 5 and 12. Nothing is
// recorded for undo.
void TMainForm::gotoPlaybackRangeEnd(bool last)
{
    if (!currentProject)
        return;
    const TTimeLine &timeLine = *currentProject->timeLine();
    currentProject->setActiveFrameIndex(last ? timeLine.playbackEndFrame() : timeLine.playbackStartFrame());
    handleUiUpdateEvent(frameRefresh);
}

// The sign of the direction chooses the next or previous key frame, counted from the active frame;
// 0 chooses the main key frame. If there is no such frame, the active frame stays and no update is
// sent.
void TMainForm::gotoKeyFrame(int32_t direction)
{
    if (!currentProject)
        return;
    const TTimeLine &timeLine = *currentProject->timeLine();
    int32_t frame = -1;
    if (direction == 0) {
        frame = timeLine.getMainKeyFrameIndex();
        // Frames are numbered from 1 up to and including the frame count, so an index outside that
        // span cannot be made active.
        if (frame < 1 || frame > currentProject->getFrameCount())
            return;
    } else {
        if (currentProject->getFrameCount() < 2)
            return;
        const int32_t active = currentProject->getActiveFrameIndex();
        frame = direction > 0 ? timeLine.findNextKeyFramedIndex(active) : timeLine.findPreviousKeyFramedIndex(active);
        // The time line's answer when it finds no key frame in that direction.
        if (frame == -1)
            return;
    }
    currentProject->setActiveFrameIndex(frame);
    handleUiUpdateEvent(frameRefresh);
}

// --- the delay field and its buttons -----------------------------------------------------------
// The tag and the comparison on leaving the field are in milliseconds in both display modes, so
// that a frame rate that maps to the same delay records nothing and Undo restores the exact delay.

void TMainForm::spinEditFrameDelayEnter()
{
    FFrameDelayProject = currentProject;
    FFrameDelayTyped = false;
    if (!currentProject)
        return;
    const int32_t frame = currentProject->getActiveFrameIndex();
    if (frame >= 0 && frame < TProject::delayCount)
        FFrameDelayTag = currentProject->delays[size_t(frame)];
}

// Writes the value straight into the project while the user types, without an undo step;
// spinEditFrameDelayExit later makes a single step of the whole edit. Zero and negative values are
// turned away, which also keeps the division below from dividing by zero.
void TMainForm::spinEditFrameDelayChange(int32_t value)
{
    if (!currentProject || value <= 0)
        return;
    const int32_t frame = currentProject->getActiveFrameIndex();
    if (frame < 0 || frame >= TProject::delayCount)
        return;
    // The program sets the field without this signal: this is the user's change. The first one
    // takes the delay it replaces afresh, as an undo, redo or frame switch since the field was
    // entered may have changed it.
    if (FFrameDelayProject == currentProject && !FFrameDelayTyped) {
        FFrameDelayTag = currentProject->delays[size_t(frame)];
        FFrameDelayTyped = true;
    }
    // Without project settings the field is read as milliseconds.
    const bool fps = currentProject->projectSettings() && currentProject->projectSettings()->useFps();
    // Delays are stored in milliseconds whatever the field shows. At 25 frames per second 1000 /
    // 25 gives 40, and at 30 the whole-number division gives 33. Rates of 334 and 500 both give 2,
    // so going from one to the other changes nothing.
    currentProject->delays[size_t(frame)] = uint16_t(fps ? 1000 / value : value);
}

// Closes the edit and records it as one step if the delay really changed. For a delay of 100
// changed to 40, the tag is 100 and the project holds 40: 100 is put back, the step stores it, and
// then 40 is set again. A second call finds no entered project and returns.
void TMainForm::spinEditFrameDelayExit()
{
    TProject *project = currentProject;
    // The tag belongs to the project the field was entered for: against any other project the
    // comparison would record a step of delays that project never had.
    const bool entered = FFrameDelayProject && FFrameDelayProject == project;
    // Text not yet taken into the value is part of the edit.
    if (entered)
        spinEditFrameDelay->interpretText();
    // Read after interpretText, because that call can itself emit valueChanged and so set the
    // flag. Reading it earlier would lose an edit that was still mere text.
    const bool typed = FFrameDelayTyped;
    // Cleared before the checks below, so that each way out of this method leaves the field as not
    // entered.
    FFrameDelayProject = nullptr;
    FFrameDelayTyped = false;
    if (!entered || !typed)
        return;
    const int32_t frame = project->getActiveFrameIndex();
    if (frame < 0 || frame >= TProject::delayCount)
        return;
    const uint16_t edited = project->delays[size_t(frame)];
    if (edited == FFrameDelayTag)
        return;
    // The step keeps the delays from before the edit.
    project->delays[size_t(frame)] = uint16_t(FFrameDelayTag);
    // The operation takes its picture of the delays in store, so the old value must be in place by
    // then. Stored with the edited delay, undo would bring back the edit itself.
    auto operation = std::make_unique<TDelayChangeOperation>(project->operationHistory(), QString());
    operation->store();
    project->operationHistory()->append(std::move(operation));
    project->delays[size_t(frame)] = edited;
    FFrameDelayTag = edited;
    project->setUnsavedChanges(true);
}

// For use before the current project is switched: the exit handler drops an edit whose project is
// no longer the current one. If the field was not entered, this does nothing and leaves the focus
// alone.
void TMainForm::finishFrameDelayEdit()
{
    if (!FFrameDelayProject)
        return;
    // Moving the focus below sends the field a focus-out, which calls the exit handler again. That
    // second call is harmless, as this one has already cleared the entered project.
    spinEditFrameDelayExit();
    // Typing on after the switch would change the next project's delay without a tag taken
    // for it; the field is entered again by the next click.
    if (spinEditFrameDelay->hasFocus())
        PanelLowerControls->setFocus();
}

// Lets the undo shortcut, released inside the field, take back the typing instead of a step in the
// history. Returns true if the key was that shortcut and has been dealt with, even when there was
// nothing to take back; false lets the spin box have the key.
bool TMainForm::spinEditFrameDelayKeyUp(const QKeyEvent &event)
{
    TProject *project = currentProject;
    const QAction *undo = menuItem(QStringLiteral("miUndo"));
    if (!project || !undo || undo->shortcut().isEmpty())
        return false;
    // Only the first key combination of the shortcut is compared, as one key release cannot stand
    // for a sequence of several.
    if (QKeySequence(event.keyCombination()) != QKeySequence(undo->shortcut()[0]))
        return false;
    const int32_t frame = project->getActiveFrameIndex();
    if (frame < 0 || frame >= TProject::delayCount)
        return false;
    // Without an edit of the user's the field shows the project's delay already; the tag may be
    // older than an undo or redo since.
    if (!FFrameDelayTyped || FFrameDelayProject != project)
        return true;
    // With the flag cleared, leaving the field afterwards records no step for the edit just taken
    // back.
    FFrameDelayTyped = false;
    project->delays[size_t(frame)] = uint16_t(FFrameDelayTag);
    const bool fps = project->projectSettings() && project->projectSettings()->useFps();
    // Setting the value would otherwise emit valueChanged, and spinEditFrameDelayChange would take
    // the restored delay for new typing and mark an edit again.
    const QSignalBlocker blocker(spinEditFrameDelay);
    // The tag is in milliseconds, so it is converted when the field shows frames per second: 40
    // corresponds to a rate of 25.
    spinEditFrameDelay->setValue(fps ? frameDelayAsFps(FFrameDelayTag) : FFrameDelayTag);
    return true;
}

// Copies the active frame's delay to other frames as one undo step. A plain left click takes the
// frames selected in the time line, and Ctrl asks for a range first. Other mouse buttons do
// nothing.
void TMainForm::AllDelayBtnMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    TProject *project = currentProject;
    if (!project || button != Qt::LeftButton)
        return;
    const int32_t active = project->getActiveFrameIndex();
    if (active < 0 || active >= TProject::delayCount)
        return;
    const uint16_t delay = project->delays[size_t(active)];
    // Frame numbers index the delays directly, so the highest usable one is delayCount - 1, even
    // if the project reports more frames.
    const int32_t frameCount = std::min(project->getFrameCount(), TProject::delayCount - 1);
    TOperationHistory *history = project->operationHistory();
    if (modifiers.testFlag(Qt::ControlModifier)) {
        TDlgFrameRange dialog(this);
        dialog.project = project;
        dialog.allowLayerSelectionChange = false;
        dialog.registryClassifier = QStringLiteral("delay");
        if (dialog.ShowModal() != mrOk)
            return;
        auto operation = std::make_unique<TDelayChangeOperation>(history, QString());
        // Stored before the loop writes, since undo needs the delays as they were. The history
        // owns the operation after the append, so it is not touched again.
        operation->store();
        history->append(std::move(operation));
        // The answer of the dialog is cut to the existing frames: a range of 0 to 50 in a project
        // with 12 frames writes 1 to 12.
        for (int32_t f = std::max(dialog.firstFrame, 1); f <= std::min(dialog.lastFrame, frameCount); ++f)
            project->delays[size_t(f)] = delay;
    } else {
        auto operation = std::make_unique<TDelayChangeOperation>(history, QString());
        operation->store();
        history->append(std::move(operation));
        const TTimeLine &timeLine = *project->timeLine();
        // With fewer than two frames in the selection the selected range is used. Otherwise the
        // selected frames are taken one by one, because they may have gaps: with 2, 5 and 9
        // selected, the frames between them keep their delays.
        if (timeLine.selection().getNumSelected() < 2) {
            for (int32_t f = std::max(timeLine.getSelectedRangeStart(), 1);
                 f <= std::min(timeLine.getSelectedRangeEnd(), frameCount); ++f)
                project->delays[size_t(f)] = delay;
        } else {
            for (int32_t f : timeLine.selection().getSelectionIndexes(false))
                if (f >= 1 && f <= frameCount)
                    project->delays[size_t(f)] = delay;
        }
    }
    project->setUnsavedChanges(true);
}

void TMainForm::DelayBtnClick()
{
    if (!currentProject)
        return;
    // The top right corner of the button in screen coordinates, handed to the speed dialog as its
    // position.
    const QPoint topRight = DelayBtn->mapToGlobal(QPoint(DelayBtn->width(), 0));
    if (editAnimationSpeed(this, currentProject, topRight))
        UpdateAnimationControls();
}

// --- playback range ----------------------------------------------------------------------------

void TMainForm::playbackRangeBtnClick(bool last)
{
    TProject *project = currentProject;
    if (!project)
        return;
    QToolButton *button = last ? EndBtn : StartBtn;
    const TTimeLine &timeLine = *project->timeLine();
    int32_t value = last ? timeLine.playbackEndFrame() : timeLine.playbackStartFrame();
    // The point lies 20 pixels above the button's top left corner.
    if (!editNumberInRange(this, button->mapToGlobal(QPoint(0, -20)), 1, project->getFrameCount(), value))
        return;
    // The dialog handles events while it is open, and setPlaybackRangeEnd acts on whichever
    // project is current, so a number meant for one project must not reach another.
    if (currentProject == project)
        setPlaybackRangeEnd(last, value);
}

// Moves one end and passes the other on unchanged: with a range of 3 to 10, marking the end at 7
// executes 3 to 7. The operation makes the change itself and is then appended, so callers must not
// set the time line first.
void TMainForm::setPlaybackRangeEnd(bool last, int32_t frame)
{
    TProject *project = currentProject;
    if (!project)
        return;
    const TTimeLine &timeLine = *project->timeLine();
    auto operation = std::make_unique<TFrameRangeSelectionChange>(project->operationHistory(), QString());
    if (last)
        operation->execute(timeLine.playbackStartFrame(), frame);
    else
        operation->execute(frame, timeLine.playbackEndFrame());
    project->operationHistory()->append(std::move(operation));
    handleUiUpdateEvent(rangeRefresh);
}

// The right click sets that end to the active frame directly in the time line. This makes no undo
// step, so the project is marked as changed here. As the event comes from the filter and not from
// a clicked signal, the enabled state of the button has to be tested by hand.
void TMainForm::playbackRangeBtnRightUp(bool last)
{
    if (!currentProject || !(last ? EndBtn : StartBtn)->isEnabled())
        return;
    TTimeLine &timeLine = *currentProject->timeLine();
    if (last)
        timeLine.setPlaybackEndFrame(currentProject->getActiveFrameIndex());
    else
        timeLine.setPlaybackStartFrame(currentProject->getActiveFrameIndex());
    currentProject->setUnsavedChanges(true);
    UpdateAnimationControls();
}

// --- number of frames, insert, delete ----------------------------------------------------------

void TMainForm::setFrameCountCommand(int32_t newFrameCount)
{
    TProject *project = currentProject;
    if (!project)
        return;
    const int32_t oldFrameCount = project->getFrameCount();
    newFrameCount = std::clamp(newFrameCount, 1, TProject::delayCount - 1);
    TProcessingUtil::cancelAnyTooling(project, true, false, false);
    TOperationHistory *history = project->operationHistory();
    bool grew = false;
    if (newFrameCount < oldFrameCount) {
        // The step covers the frames that fall away: going from 10 to 6 stores 4 frames from frame
        // 7. It has to be stored while they still exist.
        auto operation = std::make_unique<TMultiLayerOperation>(history, QString(), newFrameCount + 1,
                                                                oldFrameCount - newFrameCount, mlotDeleteFrame);
        // Without its backup (reported) the frames stay.
        if (operation->store()) {
            history->append(std::move(operation));
            project->setFrameCount(newFrameCount);
        }
    } else if (newFrameCount > oldFrameCount) {
        // The step covers the frames to come: going from 6 to 10 means 4 frames from frame 7.
        auto operation = std::make_unique<TMultiLayerOperation>(history, QString(), oldFrameCount + 1,
                                                                newFrameCount - oldFrameCount, mlotInsertFrame);
        // The undo side is the time line, playback range and active frame before the frames
        // come; taken after, undo would keep the larger count there.
        if (operation->store()) {
            if (project->setFrameCount(newFrameCount)) {
                grew = true;
                // Appended only once the frames are there. If growing fails, the operation is
                // discarded with its pointer, and undo has no step for frames that never came.
                history->append(std::move(operation));
            } else {
                showError("STRING_CONST.000D");
            }
        }
    }
    if (grew)
        for (int32_t f = oldFrameCount + 1; f <= project->getFrameCount(); ++f)
            project->getLayerStack().clearFrame(f, false);
    history->closeCombinedOperation();
    // Confirming the count the animation has is no change to ask about on closing.
    if (project->getFrameCount() != oldFrameCount)
        project->setUnsavedChanges(true);
    project->backupActiveFrameData();
    handleUiUpdateEvent(projectRefresh);
    refreshCanvasCursor();
}

// Does the inserting for the dialog of miInsertFramesClick. A count of zero or less is ignored.
void TMainForm::insertFramesCommand(int32_t count, bool copies)
{
    if (currentProject && count > 0)
        TProcessingUtil::insertFramesAfterActiveFrame(*currentProject, count, copies);
}

void TMainForm::miInsertFramesClick()
{
    if (!currentProject)
        return;
    int32_t count = 0;
    bool copies = false;
    if (askInsertFrames(this, currentProject, count, copies))
        insertFramesCommand(count, copies);
}

// Asks for a range and hands it to deleteFrameRange. Since that method works on the current
// project, the project is compared again after the dialog.
void TMainForm::miDeleteFramesClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    TDlgFrameRange dialog(this);
    dialog.project = project;
    dialog.preferCurrentFrame = true;
    dialog.registryClassifier = QStringLiteral("deleteFrames");
    if (dialog.ShowModal() == mrOk && currentProject == project)
        deleteFrameRange(dialog.firstFrame, dialog.lastFrame);
}

// Deletes the frames from first to last, both included, as one undo step. The range is cut to the
// existing frames, so -3 to 4 becomes 1 to 4. If nothing is left to delete, an error is shown and
// open tool work is not cancelled.
void TMainForm::deleteFrameRange(int32_t firstFrame, int32_t lastFrame)
{
    TProject *project = currentProject;
    if (!project)
        return;
    const int32_t frameCount = project->getFrameCount();
    firstFrame = std::max(firstFrame, 1);
    lastFrame = std::min(lastFrame, frameCount);
    int32_t count = lastFrame - firstFrame + 1;
    // At least one frame stays: the range's last frame then.
    if (count >= frameCount)
        count = frameCount - 1;
    if (count <= 0) {
        showError("STRING_CONST.general.error.notPossible");
        return;
    }
    TProcessingUtil::cancelAnyTooling(project, true, false, false);
    TOperationHistory *history = project->operationHistory();
    auto operation = std::make_unique<TMultiLayerOperation>(history, QString(), firstFrame, count, mlotDeleteFrame);
    // The frames are removed only if their backup succeeded; otherwise the deletion could not be
    // undone.
    if (operation->store()) {
        history->append(std::move(operation));
        project->removeFrames(firstFrame, count);
        project->setUnsavedChanges(true);
    }
    history->closeCombinedOperation();
    project->backupActiveFrameData();
    handleUiUpdateEvent(projectRefresh);
}

// --- clearing and reversing --------------------------------------------------------------------

void TMainForm::miClearFrameClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    project->operationHistory()->closeCombinedOperation();
    // Counts only layers that are not locked, those in selected groups included. At zero there is
    // nothing that may be cleared, so the user is told instead of seeing the command do nothing.
    if (project->getLayerStack().getLayerCount(
            flsSelected, frameLayerTypes,
            {TProjectLayerStack::foNotLocked, TProjectLayerStack::foIncludeLayersOfSelectedGroups}) == 0) {
        showError("STRING_CONST.layers.error.functionSkippedBecauseLayerIsLocked");
        return;
    }
    // Cleared frames are filled with the background colour, or with 0 while the shared interface
    // values do not exist.
    const int32_t fill = sharedGlobalUIValues ? sharedGlobalUIValues->backgroundColor() : 0;
    TFrameUtils::clearFrames(project, project->timeLine()->selection(), flsSelected, fill, true);
    project->setUnsavedChanges(true);
    project->backupActiveFrameData();
    // Tells listeners that the active frame's pixels changed; the interface update after it covers
    // only this window's display.
    dispatchAppEventIfRunning(TFrameModificationEvent::createForActiveFrame(project));
    handleUiUpdateEvent(pixelRefresh);
}

// As miClearFrameClick, but the frames and layers come from a dialog instead of the time line's
// selection.
void TMainForm::miClearFrameRangesClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    TDlgFrameRange dialog(this);
    dialog.project = project;
    dialog.autoSelectRange = true;
    dialog.preferCurrentFrame = true;
    dialog.allowLayerSelectionChange = true;
    // Only the choice the dialog opens with: the selected layers if there are several, otherwise
    // the current one. What the user picks is read back from the same field below.
    dialog.layerSelection = selectedLayerCount(*project) > 1 ? flsSelected : flsCurrent;
    dialog.registryClassifier = QStringLiteral("clearFrames");
    if (dialog.ShowModal() != mrOk || currentProject != project)
        return;
    project->operationHistory()->closeCombinedOperation();
    const int32_t fill = sharedGlobalUIValues ? sharedGlobalUIValues->backgroundColor() : 0;
    TFrameUtils::clearFrames(project, dialog.firstFrame, dialog.lastFrame, dialog.layerSelection, fill, true);
    project->setUnsavedChanges(true);
    project->backupActiveFrameData();
    dispatchAppEventIfRunning(TFrameModificationEvent::createForActiveFrame(project));
    handleUiUpdateEvent(pixelRefresh);
}

// Reverses the order of the frames in a range chosen in the dialog. With tile mapping enabled the
// command returns without a message.
void TMainForm::miRevertFramesClick()
{
    TProject *project = currentProject;
    if (!project || project->isTileMappingEnabled())
        return;
    TDlgFrameRange dialog(this);
    dialog.project = project;
    dialog.allowLayerSelectionChange = true;
    // Several selected layers are offered as such; otherwise the dialog starts with all layers,
    // whereas clearing starts with the current one.
    dialog.layerSelection = selectedLayerCount(*project) > 1 ? flsSelected : flsAll;
    dialog.registryClassifier = QStringLiteral("revertFrames");
    if (dialog.ShowModal() != mrOk || currentProject != project)
        return;
    // Done after the dialog was accepted, so that cancelling the dialog leaves unfinished tool
    // work untouched.
    TProcessingUtil::cancelAnyTooling(project, true, false, false);
    project->revertFrames(dialog.firstFrame, dialog.lastFrame, dialog.layerSelection);
    project->operationHistory()->closeCombinedOperation();
    project->setUnsavedChanges(true);
    project->backupActiveFrameData();
    handleUiUpdateEvent(frameRefresh);
}

// --- spare frame -------------------------------------------------------------------------------

void TMainForm::miSpareFrameClick()
{
    const bool spare = currentProject && currentProject->isSpareFrameEnabled();
    const TProjectLayer *layer = currentProject ? currentProject->getLayerStack().getActiveLayer() : nullptr;
    const bool withFrames = layer && layer->hasFrames();
    enableItem("miDeleteSpareFrame", spare);
    enableItem("miFrameToSpareFrame", spare && withFrames);
    enableItem("miFrameSwapSpareFrame", spare && withFrames);
}

// Copies the spare frame into the active frame of the active layer: the spare frame is the source,
// and the active frame is overwritten. If there is no spare frame yet, one is created first.
void TMainForm::miFrameToSpareFrameClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    TProjectLayer *layer = project->getLayerStack().getActiveLayer();
    if (!layer || !layer->hasFrames())
        return;
    if (!project->isSpareFrameEnabled() && !project->createSpareFrame()) {
        showError("STRING_CONST.0162");
        return;
    }
    const int32_t frame = project->getActiveFrameIndex();
    // Saves the frame about to be overwritten. If that fails, the copy is not made, since it could
    // not be undone.
    if (!TOperationUtil::saveFrameData(*project, layer->id(), frame, false))
        return;
    project->copySpareFrameToFrame(layer, frame);
    project->setUnsavedChanges(true);
    project->backupActiveFrameData();
    handleUiUpdateEvent(spareRefresh);
}

// --- canvas size, scrolling, rotating, flipping ------------------------------------------------

void TMainForm::miResizeFrameClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    // Playback is stopped first, so that no frames are being played while the dialog changes their
    // size.
    StopBtnClick();
    if (project->isPatternDrawingEnabled()) {
        showError("STRING_CONST.general.error.disablePatternDrawingBeforeUsingThisFunction");
        return;
    }
    if (!showResizeProjectDialog(this, project) || currentProject != project)
        return;
    // The drawing areas are arranged anew for the new canvas size before the display is refreshed.
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->rearrangeDrawingAreas();
    project->backupActiveFrameData();
    handleUiUpdateEvent(projectRefresh);
}

void TMainForm::scrollFramesClick(int32_t mode)
{
    TProject *project = currentProject;
    if (!project)
        return;
    // Both helpers tell the user themselves why the command is refused, and both return true when
    // it may go on, the one whose name starts with deny included.
    if (!TProcessingUtil::ensureSelectedLayersCanBeModifiedOrComplain(project) ||
        !TProcessingUtil::denyFunctionAndComplainIfPatternDrawingEnabled(project))
        return;
    TProcessingUtil::cancelAnyTooling(project, true, false, false);
    const std::vector<int32_t> frames = project->timeLine()->getSelectedFrames();
    // An empty selection, or one that starts below frame 1, scrolls nothing. The combined
    // operation is closed in either case.
    if (!frames.empty() && frames.front() >= 1)
        TProcessingUtil::scrollFrames(*project, frames, TFramePlanes::TScrollMode(mode));
    project->operationHistory()->closeCombinedOperation();
}

// Rotates or flips through TProcessingUtil, unless the four-point transformation tool is active.
// In that case the request goes to the tool as an event, so that it applies to the transformation
// in progress, and the frames are left alone here.
void TMainForm::rotateFramesClick(int32_t operation)
{
    TProject *project = currentProject;
    if (!project)
        return;
    const auto op = TTransformationOperationTriggered::TOperation(operation);
    TToolManager *tools = toolManager();
    if (tools && tools->getActiveTool(false) && tools->getActiveTool(false)->getId() == tlFourPointPixelTransformation) {
        dispatchAppEventIfRunning(std::make_unique<TTransformationOperationTriggered>(op));
        return;
    }
    // A job id of this command's own on the progress channel.
    const int32_t job = 0x0F1A;
    progress(job, 1);
    // Ends the progress display on whichever way the function is left, so a new case in the switch
    // needs no call of its own.
    const auto progressEnd = qScopeGuard([this] { progress(job, -1); });
    switch (op) {
    case TTransformationOperationTriggered::opRotate90Ccw:
        TProcessingUtil::rotateFrames(project, rm90);
        break;
    // The rotation modes count counterclockwise, so a quarter turn clockwise is 270 degrees.
    case TTransformationOperationTriggered::opRotate90Cw:
        TProcessingUtil::rotateFrames(project, rm270);
        break;
    case TTransformationOperationTriggered::opRotate180:
        TProcessingUtil::rotateFrames(project, rm180);
        break;
    case TTransformationOperationTriggered::opFlipX:
        TProcessingUtil::flipFrames(project, fmHorizontal);
        break;
    case TTransformationOperationTriggered::opFlipY:
        TProcessingUtil::flipFrames(project, fmVertical);
        break;
    default:
        break;
    }
}

// Here the operation makes the change itself when executed. If it reports that it did nothing, it
// is dropped: no undo step, and no mark for unsaved changes.
void TMainForm::shiftLayerFramePosition(bool forward)
{
    TProject *project = currentProject;
    if (!project)
        return;
    auto operation = std::make_unique<TFramePositionRotateOperation>(project->operationHistory());
    if (!operation->execute(forward ? rdRight : rdLeft))
        return;
    project->backupActiveFrameData();
    project->operationHistory()->append(std::move(operation));
    project->setUnsavedChanges(true);
    if (isAppEventQueueInitialized()) {
        // The event lives on the stack and is processed at once, so it must not be put into the
        // queue, which would keep it beyond this call.
        TUiUpdateEvent event(this, frameRefresh);
        appEventQueue().process(event);
    }
}

// Opens the 3D animation dialog for an active layer that has frames. Playback and tool work are
// ended before the dialog opens, as it is run modally on the project.
void TMainForm::miCreate3dAnimationClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    TProjectLayer *layer = project->getLayerStack().getActiveLayer();
    if (!layer || !layer->hasFrames())
        return;
    StopBtnClick();
    TProcessingUtil::cancelAnyTooling(project, false, false, false);
    // Created at first use and then reused, so the dialog object and what it holds carry over from
    // one call to the next.
    if (!FDlgCreate3DAnimation)
        FDlgCreate3DAnimation = new TDlgCreate3DAnimation(this); // owned by the window, kept
    static_cast<TDlgCreate3DAnimation *>(FDlgCreate3DAnimation)->exec();
    // The project may have changed while the dialog was open; what follows is meant for the one
    // the command began with.
    if (currentProject != project)
        return;
    project->backupActiveFrameData();
    handleUiUpdateEvent(projectRefresh);
}
