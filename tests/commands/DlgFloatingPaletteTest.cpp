/*
 * Drives a real palette window on a small project by sending it mouse, key, focus and update
 * events, then checks the frame's colour table and the undo history. The fixture builds the window
 * on frame 1 and keeps that frame's colours and the history count as the baseline for the cases.
 * Many cases follow the same path: a gesture or a control makes a pending edit, an update timer
 * may preview it in the frame, and a later action stores it as one history step or drops it.
 * Project, hooks, shortcut lookup and shared UI values are global state, so what a case installs
 * has to be taken out again before its locals or the fixture's objects go.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QAction>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTabWidget>
#include <QToolButton>
#include <QLineEdit>
#include <QScrollBar>
#include <QLabel>
#include <QFocusEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include "../core/WidgetTestApplication.h"
#include "commands/PaletteEditDisplay.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/RegIniFile.h"
#include "core/SharedGlobalUIValues.h"
#include "core/ui/BaseForm.h"
#include "project/ProjectSettings.h"
#include "history/OperationHistory.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/Stencil.h"
#include "image/FramePlanes.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/WaitingEdits.h"
#include "tools/PipetteTool.h"
#include "tools/StencilDefinitionTool.h"
#include "HistoryTestSupport.h"

namespace {

// The palette window on a small project, driven through its widgets.
class DlgFloatingPaletteTest : public WidgetTestFixture {
protected:
    // The project has to be published in currentProject before the window is constructed, as the
    // window gets no project argument. The baseline is read last, so that whatever the setup
    // itself does to the palette or the history is already part of it.
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        FEnvironment = std::make_unique<THistoryTestEnvironment>();
        FProject = createHistoryTestProject(1, 2, 4, 3, false);
        ASSERT_TRUE(FProject);
        FProject->setActiveFrameIndex(1);
        currentProject = FProject.get();
        FWindow = std::make_unique<TDlgFloatingPalette>();
        FWindow->show();
        FWindow->tabControlOverallEditSwitch->setCurrentIndex(1);
        FWindow->PageControlModes->setCurrentIndex(TDlgFloatingPalette::pgEdit);
        // Range selection is the stored default; these cases drag single colours.
        FWindow->btnSingleSelectCE->defaultAction()->trigger();
        FBefore = *frame().getRgbTablePtr();
        FBeforeCount = history().getCount();
    }
    // Undoes SetUp in reverse. The hooks go first, then the window while its project still exists,
    // and currentProject is cleared before the project it points to is destroyed.
    void TearDown() override
    {
        unregisterFloatingPaletteToolHooks();
        FWindow.reset();
        currentProject = nullptr;
        FProject.reset();
        FEnvironment.reset();
        WidgetTestFixture::TearDown();
    }
    // Fixed to frame index 1 of the layer that is active at the moment of the call. It does not
    // follow setActiveFrameIndex, but it does follow a change of layer, so a case that switches
    // layers has to keep its own reference.
    TFrame &frame() const
    {
        return *FProject->getLayerStack().getActiveLayerWithFrames()->framePlanes()->getFrame(fctIndexedColor, 1);
    }
    TOperationHistory &history() const { return *FProject->operationHistory(); }
    // Asks the grid for the rectangle at call time, so the point stays right after the window was
    // sized or its page changed.
    QPoint slotCenter(int32_t slot) const { return FWindow->editArea().grid().getColorSlotRect(slot).center(); }
    // sendEvent delivers the event before it returns, so a case can check the result on the next
    // line. As in Qt, button is the one that caused the event and buttons are those held once it
    // has happened.
    void mouse(QEvent::Type type, int32_t slot, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        const QPointF pos(slotCenter(slot));
        QMouseEvent event(type, pos, FWindow->PaintboxPalette->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(FWindow->PaintboxPalette, &event);
    }
    // The move carries no causing button but a held left one, and the release names the left
    // button with none held any more. This is how Qt reports a real drag.
    void drag(int32_t from, int32_t to)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    std::unique_ptr<THistoryTestEnvironment> FEnvironment;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TDlgFloatingPalette> FWindow;
    // Copy of the table, not a pointer into the frame, so it keeps the old colours while a case
    // edits them.
    TRGBTable8 FBefore{};
    int32_t FBeforeCount = 0;
};

TEST_F(DlgFloatingPaletteTest, MouseDragOnTheEditPageStoresOneStep)
{
    ASSERT_TRUE(FWindow->isEditAreaActive());
    ASSERT_GE(FWindow->PaintboxPalette->width(), 48);
    // The default drag moves a colour: 50 lands in slot 52, and the colours it passes close the
    // gap, so slot 50 now holds what was in 51.
    drag(50, 52);
    EXPECT_EQ(history().getCount(), FBeforeCount + 1);
    EXPECT_EQ(frame().getRgbTablePtr()->at(52), FBefore[50]);
    EXPECT_EQ(frame().getRgbTablePtr()->at(50), FBefore[51]);
    // The movement was committed on release, so nothing is pending and no OK button is offered.
    EXPECT_FALSE(FWindow->btnOkCE->isVisible());
    history().undo();
    EXPECT_TRUE(rgbTablesEqual(*frame().getRgbTablePtr(), FBefore));
}

TEST_F(DlgFloatingPaletteTest, PendingDragShowsOkAndEscRestores)
{
    // With automatic commit off, the release leaves the drag pending instead of storing it. In
    // copy mode slot 53 takes the colour of slot 50.
    FWindow->miAutoCommitMovement->setChecked(false);
    FWindow->actionCopyOnDrag->trigger();
    drag(50, 53);
    EXPECT_TRUE(FWindow->btnOkCE->isVisible());
    EXPECT_TRUE(FWindow->btnCancelCE->isVisible());
    EXPECT_FALSE(FWindow->ActionFlipColors->isEnabled());
    // The preview timer writes the pending palette into the frame.
    FWindow->UpdateTimer->setInterval(0);
    // The timer fires from the event loop, so the frame changes only while events are processed.
    // Waiting for the preview matters here: Esc then has to restore a frame that was really
    // written to, not merely forget a pending palette.
    ASSERT_TRUE(processEventsUntil([this] { return frame().getRgbTablePtr()->at(53) == FBefore[50]; }));

    // Esc acts when it is released.
    QKeyEvent escDown(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(FWindow.get(), &escDown);
    // The press alone must leave the drag pending.
    EXPECT_TRUE(FWindow->btnOkCE->isVisible());
    QKeyEvent esc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(FWindow.get(), &esc);
    EXPECT_TRUE(rgbTablesEqual(*frame().getRgbTablePtr(), FBefore));
    EXPECT_FALSE(FWindow->btnOkCE->isVisible());
    // A dropped preview leaves no trace in the history, although the frame was changed in between.
    EXPECT_EQ(history().getCount(), FBeforeCount);
}

TEST_F(DlgFloatingPaletteTest, OwnUpdatesDoNotRebindButOthersDo)
{
    TRGBTable8 changed = FBefore;
    changed[9] = TRGBTableEntry{1, 2, 3, 0};
    // Writes to the frame behind the window's back, so the grid keeps the old entry 9 until the
    // window reloads its palette.
    frame().setPalette(&changed, fpsOnlyWriteCurrent);
    // An update event can name its sender. Events sent by the window or by its edit area are its
    // own echoes and must not reload the grid, so entry 9 still shows the old colour after both.
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(FWindow.get(), TUiUpdateElementsSet{ueColorPalettes}));
    dispatchAppEventIfRunning(
        std::make_unique<TUiUpdateEvent>(&FWindow->editArea(), TUiUpdateElementsSet{ueColorPalettes}));
    EXPECT_EQ(FWindow->editArea().grid().palette().getColorEntry(9), FBefore[9]);
    // Without a sender the event counts as someone else's change, and the grid takes over the
    // frame's palette.
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueColorPalettes}));
    EXPECT_EQ(FWindow->editArea().grid().palette().getColorEntry(9), (TRGBTableEntry{1, 2, 3, 0}));
}

TEST_F(DlgFloatingPaletteTest, ToolHooksSelectColoursAndShowTheStencilPage)
{
    // Starts away from the edit page, so that the hook itself has to bring it up.
    FWindow->tabControlOverallEditSwitch->setCurrentIndex(0);
    registerFloatingPaletteToolHooks();
    ASSERT_TRUE(pipetteHooks().selectColorInPalette);
    // The flag tells whether the colour is added to the selection or taken out. Adding 9 keeps 7
    // selected, and passing false for 7 removes it again.
    pipetteHooks().selectColorInPalette(7, true);
    EXPECT_TRUE(FWindow->isEditAreaActive());
    EXPECT_EQ(FWindow->PageControlModes->currentIndex(), int(TDlgFloatingPalette::pgEdit));
    pipetteHooks().selectColorInPalette(9, true);
    EXPECT_TRUE(FWindow->editArea().grid().inSelection(7));
    EXPECT_TRUE(FWindow->editArea().grid().inSelection(9));
    pipetteHooks().selectColorInPalette(7, false);
    EXPECT_FALSE(FWindow->editArea().grid().inSelection(7));

    FWindow->ensureStencilTab();
    EXPECT_EQ(FWindow->PageControlModes->currentIndex(), int(TDlgFloatingPalette::pgStencil));
}

TEST_F(DlgFloatingPaletteTest, PreferredHeightAndSlotDetails)
{
    // The pairs sit on both sides of each step: 249 still gives 250, 250 and 500 give 350, and 501
    // gives 500.
    const std::pair<int32_t, int32_t> cases[] = {{0, 250}, {249, 250}, {250, 350}, {500, 350}, {501, 500}};
    for (const auto &[given, expected] : cases)
        EXPECT_EQ(FWindow->getPreferredHeight(given), expected) << given;
    TRGBTable8 changed = FBefore;
    // Slot 171 is $AB in hexadecimal and the red value is 0xAB too, so the text shows 171 both as
    // the slot and as the first channel, followed by the same colour in web notation.
    changed[171] = TRGBTableEntry{0xAB, 0x01, 0xFF, 0};
    frame().setPalette(&changed, fpsOnlyWriteCurrent);
    // The palette was set directly on the frame, so the window has to load it before it can
    // describe the slot.
    FWindow->loadDataFromProject();
    EXPECT_EQ(FWindow->getSlotDetailsText(171), QStringLiteral("171/$AB=171,1,255 #AB01FF"));
}

TEST_F(DlgFloatingPaletteTest, RgbBarsEditTheForegroundEntryReducedToTheProjectDepth)
{
    // Five bits leave 32 levels of red. The window reads the depth from the project, hence the
    // reload after it is changed.
    TChannelBitDepthSettings bits;
    bits.redBits = 5;
    FProject->projectSettings()->setChannels(bits);
    FWindow->PageControlModes->setCurrentIndex(TDlgFloatingPalette::pgRGB);
    FWindow->loadDataFromProject();
    FWindow->editArea().grid().setForegroundColor(7);
    FWindow->refreshColorDisplays();
    // With five bits 200 falls on level 25 of 31, and 25 * 255 / 31 rounded down is 205, which is
    // CD in the web colour. The frame, the label and the web field must all show the reduced
    // value, not the 200 that was set.
    FWindow->scrollbarRGBRed->setValue(200);
    EXPECT_EQ(frame().getRgbTablePtr()->at(7).red, 205);
    EXPECT_EQ(FWindow->lblRGBRed->text(), QStringLiteral("205"));
    EXPECT_EQ(FWindow->editWebColor->text().left(2), QStringLiteral("CD"));
    // The bar already changed the frame, but a run of bar movements must not fill the history, so
    // no step exists yet.
    EXPECT_EQ(history().getCount(), FBeforeCount);
    // A step of the arrows is one step of the channel's depth.
    EXPECT_EQ(FWindow->scrollbarRGBRed->singleStep(), 8);
    // Enter stores the edit as one step.
    QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(FWindow.get(), &enter);
    EXPECT_EQ(history().getCount(), FBeforeCount + 1);
    EXPECT_EQ(frame().getRgbTablePtr()->at(7).red, 205);
}

TEST_F(DlgFloatingPaletteTest, TypedColourIsStoredWhenTheFieldIsLeft)
{
    FWindow->PageControlModes->setCurrentIndex(TDlgFloatingPalette::pgHSL);
    FWindow->editArea().grid().setForegroundColor(5);
    // The field is emptied first so that the typed characters are its whole content.
    FWindow->editWebColor->setText(QString());
    for (const QChar c : QStringLiteral("GG1234")) {
        // The text of the event carries the character; the key code is the same for all six and
        // plays no part in what is typed.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(FWindow->editWebColor, &key);
    }
    // G is no hexadecimal digit, so the two of them add nothing to the colour: red stays 0 and
    // 1234 gives green 0x12 and blue 0x34.
    EXPECT_EQ(FWindow->editArea().currentPalette().getColorEntry(5), (TRGBTableEntry{0, 0x12, 0x34, 0}));
    // The typed colour is in the window's palette but is still a pending edit; leaving the field
    // turns it into a step.
    EXPECT_EQ(history().getCount(), FBeforeCount);
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(FWindow->editWebColor, &out);
    EXPECT_EQ(history().getCount(), FBeforeCount + 1);
    EXPECT_EQ(frame().getRgbTablePtr()->at(5), (TRGBTableEntry{0, 0x12, 0x34, 0}));
}

TEST_F(DlgFloatingPaletteTest, DoubleClickOpensTheColourEditorAndOnlyOkStores)
{
    // Without a registered editor the double click does nothing.
    mouse(QEvent::MouseButtonDblClick, 9, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(history().getCount(), FBeforeCount);

    bool answer = true;
    int32_t shownIndex = -1;
    TFloatingPaletteEditorHooks hooks;
    // Stands in for the colour dialog. Calling the listener is what the dialog does while the user
    // changes the colour, and the frame must show it at once, before the dialog is answered. The
    // return value is the answer: true for OK, false for cancel.
    hooks.editColor = [&](QWidget *, TProject *, int32_t index, int32_t,
                          const std::function<void(int32_t, int32_t, int32_t, int32_t)> &listener) {
        shownIndex = index;
        listener(1, 2, 3, index);
        EXPECT_EQ(frame().getRgbTablePtr()->at(size_t(index)), (TRGBTableEntry{1, 2, 3, 0}));
        return answer;
    };
    registerFloatingPaletteEditorHooks(hooks);
    FWindow->tabControlOverallEditSwitch->setCurrentIndex(0);
    // A double click reaches a widget as press, release and then the double click, so the first
    // click also goes through the normal selection.
    mouse(QEvent::MouseButtonPress, 9, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 9, Qt::LeftButton, Qt::NoButton);
    mouse(QEvent::MouseButtonDblClick, 9, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(shownIndex, 9);
    EXPECT_EQ(history().getCount(), FBeforeCount + 1);
    EXPECT_EQ(frame().getRgbTablePtr()->at(9), (TRGBTableEntry{1, 2, 3, 0}));
    // An active timer means a refresh is still due, as no events have been processed since the
    // click.
    EXPECT_TRUE(FWindow->UpdateTimer->isActive()) << "the page's controls follow the stored colour";

    answer = false;
    // Taken after the first edit, because cancelling has to go back to the stored colours and not
    // to those of FBefore.
    const TRGBTable8 stored = *frame().getRgbTablePtr();
    mouse(QEvent::MouseButtonDblClick, 9, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(rgbTablesEqual(*frame().getRgbTablePtr(), stored));
    EXPECT_EQ(history().getCount(), FBeforeCount + 1);
    // The hook captures locals of this case by reference and is registered globally, so it must be
    // replaced before the case returns.
    registerFloatingPaletteEditorHooks({});
}

TEST_F(DlgFloatingPaletteTest, ContrastPreviewIsStoredByOkAndDroppedByCancel)
{
    FWindow->PageControlModes->setCurrentIndex(TDlgFloatingPalette::pgContrast);
    FWindow->editArea().grid().selectRange(4, 6);
    // Full brightness turns the selected colours 4 to 6 white, which makes the expected value
    // independent of the colours the project started with.
    FWindow->BrightnessScrollCT->setValue(100);
    ASSERT_TRUE(FWindow->btnOkCt->isVisible());
    EXPECT_EQ(FWindow->editArea().currentPalette().getColorEntry(5), (TRGBTableEntry{255, 255, 255, 0}));
    // Cancel has to undo three things: the buttons disappear, the bar returns to 0 and the frame
    // has its old colours.
    FWindow->btnCancelCt->click();
    EXPECT_FALSE(FWindow->btnOkCt->isVisible());
    EXPECT_EQ(FWindow->BrightnessScrollCT->value(), 0);
    EXPECT_TRUE(rgbTablesEqual(*frame().getRgbTablePtr(), FBefore));

    FWindow->BrightnessScrollCT->setValue(-100);
    // Changing the page stores the pending adjustment.
    FWindow->PageControlModes->setCurrentIndex(TDlgFloatingPalette::pgEdit);
    EXPECT_EQ(history().getCount(), FBeforeCount + 1);
    EXPECT_EQ(frame().getRgbTablePtr()->at(5), (TRGBTableEntry{0, 0, 0, 0}));
    // Slot 7 lies just outside the selected range 4 to 6 and must come through unchanged.
    EXPECT_EQ(frame().getRgbTablePtr()->at(7), FBefore[7]);
}

TEST_F(DlgFloatingPaletteTest, QuickActionWaitsForALeftClickAndARightClickPicksTheBackground)
{
    // The drawing colours are kept in this global object, which is created here for the case and
    // removed at its end.
    sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
    FWindow->tabControlOverallEditSwitch->setCurrentIndex(0);
    // Makes 3 the foreground colour, and so the source of the quick copy below.
    mouse(QEvent::MouseButtonPress, 3, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 3);
    FWindow->ActionQuickColorCopy->trigger();
    // The right click sets the background to 20 but must not be taken as the target of the waiting
    // copy.
    mouse(QEvent::MouseButtonPress, 20, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(sharedGlobalUIValues->getBackgroundDrawingColor(), 20);
    EXPECT_EQ(FWindow->editArea().quickActionPending(), qpaCopy);
    // The left click completes the copy from 3 to 9. It is used up by the action, so the
    // foreground stays 3 instead of becoming 9.
    mouse(QEvent::MouseButtonPress, 9, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(FWindow->editArea().quickActionPending(), qpaNone);
    EXPECT_EQ(frame().getRgbTablePtr()->at(9), FBefore[3]);
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 3);
    sharedGlobalUIValues.reset();
}

// A right click while a quick action waits picks the background colour, and the action goes on
// waiting, also when the click first stores an earlier colour edit.
TEST_F(DlgFloatingPaletteTest, ARightClickThatStoresAnEarlierEditLeavesTheQuickActionWaiting)
{
    sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
    FWindow->tabControlOverallEditSwitch->setCurrentIndex(1);
    FWindow->PageControlModes->setCurrentIndex(TDlgFloatingPalette::pgRGB);
    FWindow->editArea().grid().setForegroundColor(3);
    // Leaves an edit of colour 3 that is not yet a history step, so the right click below has
    // something to store first.
    FWindow->scrollbarRGBRed->setValue(200);
    FWindow->ActionQuickColorCopy->trigger();
    ASSERT_EQ(FWindow->editArea().quickActionPending(), qpaCopy);
    mouse(QEvent::MouseButtonPress, 20, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(history().getCount(), FBeforeCount + 1) << "the edit is stored";
    EXPECT_EQ(sharedGlobalUIValues->getBackgroundDrawingColor(), 20);
    EXPECT_EQ(FWindow->editArea().quickActionPending(), qpaCopy);
    sharedGlobalUIValues.reset();
}

// With Ctrl held a move does nothing to the palette, but the information line still follows the
// pointer.
TEST_F(DlgFloatingPaletteTest, TheInformationLineFollowsThePointerWithCtrlHeld)
{
    // Two different slots are visited, so a text that was set once and then stayed would not pass.
    for (const int32_t slot : {5, 17}) {
        const QPointF pos(slotCenter(slot));
        QMouseEvent move(QEvent::MouseMove, pos, FWindow->PaintboxPalette->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, Qt::ControlModifier);
        QCoreApplication::sendEvent(FWindow->PaintboxPalette, &move);
        EXPECT_EQ(FWindow->lblColorDetails->text(), FWindow->getSlotDetailsText(slot)) << slot;
    }
}

// Inverting or clearing the stencil from its page applies it to the pixel selection once.
TEST_F(DlgFloatingPaletteTest, TheStencilButtonsApplyTheStencilToTheSelectionOnce)
{
    // Counts update events that announce a changed pixel selection. canProcess accepts
    // TUiUpdateEvent alone, which is what makes the static_cast in process valid.
    class TSelectionChanges : public TAppEventHandler {
    public:
        explicit TSelectionChanges(int32_t &count) : FCount(count) {}
        bool canProcess(TAppEvent &event) override { return dynamic_cast<TUiUpdateEvent *>(&event) != nullptr; }
        void process(TAppEvent &event) override
        {
            if (static_cast<TUiUpdateEvent &>(event).elements().contains(uePixelSelectionChanged))
                ++FCount;
        }

    private:
        // Refers to the counter of the case, so the handler has to leave the queue before that
        // counter goes out of scope.
        int32_t &FCount;
    };
    int32_t changes = 0;
    // The queue takes over the handler; the returned pointer serves to name it when it is removed.
    TAppEventHandler *recorder = appEventQueue().addHandler(std::make_unique<TSelectionChanges>(changes));
    FWindow->PageControlModes->setCurrentIndex(TDlgFloatingPalette::pgStencil);
    // All pixels get colour 7 and the stencil covers 7, so with the pixel selection enabled each
    // button really changes what is selected.
    frame().fill(7);
    FProject->stencil()->setStencil(7);
    FProject->enablePixelSelection(true);
    FWindow->btnInvertStencil->click();
    // Inverting takes 7 out of the stencil. One click must announce the selection once, not once
    // for the stencil and again for the selection.
    EXPECT_FALSE(FProject->stencil()->getStencil(7));
    EXPECT_EQ(changes, 1);
    changes = 0;
    FWindow->btnClearStencil->click();
    EXPECT_TRUE(FProject->stencil()->isEmpty());
    EXPECT_EQ(changes, 1);
    appEventQueue().removeHandler(recorder);
}

TEST_F(DlgFloatingPaletteTest, RebindingDropsAWaitingQuickActionButAnEarlierEditKeepsIt)
{
    FWindow->tabControlOverallEditSwitch->setCurrentIndex(0);
    // No target has been clicked yet, so the swap is waiting when the palette under it is
    // replaced.
    FWindow->ActionQuickColorSwap->trigger();
    ASSERT_EQ(FWindow->editArea().quickActionPending(), qpaSwap);
    // An event without a sender reloads the palette. The waiting swap was started on the old one
    // and is dropped with it.
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueColorPalettes}));
    EXPECT_EQ(FWindow->editArea().quickActionPending(), qpaNone);

    // A colour edit made before the action is stored by the click, which still swaps.
    FWindow->tabControlOverallEditSwitch->setCurrentIndex(1);
    FWindow->PageControlModes->setCurrentIndex(TDlgFloatingPalette::pgRGB);
    FWindow->editArea().grid().setForegroundColor(3);
    FWindow->scrollbarRGBRed->setValue(200);
    ASSERT_EQ(FWindow->editArea().currentPalette().getColorEntry(3).red, 200);
    FWindow->ActionQuickColorSwap->trigger();
    ASSERT_EQ(FWindow->editArea().quickActionPending(), qpaSwap);
    // The click first stores the edit and then swaps, so slot 9 receives colour 3 with its new red
    // of 200, and slot 3 receives the old colour 9.
    mouse(QEvent::MouseButtonPress, 9, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(frame().getRgbTablePtr()->at(9), (TRGBTableEntry{200, FBefore[3].green, FBefore[3].blue, 0}));
    EXPECT_EQ(frame().getRgbTablePtr()->at(3), FBefore[9]);
    EXPECT_EQ(FWindow->editArea().quickActionPending(), qpaNone);
}

// The frame switch settles the adjustment as leaving the window would: a step of the frame it was
// made on, and the window shows the next frame's palette without it.
TEST_F(DlgFloatingPaletteTest, SwitchingFrameStoresAPendingContrastAdjustmentOnItsFrame)
{
    FWindow->PageControlModes->setCurrentIndex(TDlgFloatingPalette::pgContrast);
    FWindow->editArea().grid().selectRange(4, 6);
    FWindow->BrightnessScrollCT->setValue(100);
    ASSERT_TRUE(FWindow->btnOkCt->isVisible());
    // The preview reaches the frame.
    FWindow->UpdateTimer->setInterval(0);
    // Once the preview is in frame 1, the switch has to deal with a frame that already differs
    // from its stored colours.
    ASSERT_TRUE(processEventsUntil([this] { return frame().getRgbTablePtr()->at(5) == TRGBTableEntry{255, 255, 255, 0}; }));
    const TFrame &second =
        *FProject->getLayerStack().getActiveLayerWithFrames()->framePlanes()->getFrame(fctIndexedColor, 2);
    const TRGBTable8 secondBefore = *second.getRgbTablePtr();

    // The project already points at frame 2 when the window hears of the change, yet the
    // adjustment has to be stored on frame 1.
    FProject->setActiveFrameIndex(2);
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueColorPalettes}));
    EXPECT_EQ(history().getCount(), FBeforeCount + 1);
    EXPECT_EQ(frame().getRgbTablePtr()->at(5), (TRGBTableEntry{255, 255, 255, 0}));
    EXPECT_EQ(frame().getRgbTablePtr()->at(7), FBefore[7]);
    EXPECT_TRUE(rgbTablesEqual(*second.getRgbTablePtr(), secondBefore));
    EXPECT_FALSE(FWindow->btnOkCt->isVisible());
    EXPECT_EQ(FWindow->BrightnessScrollCT->value(), 0);
    // The condition is never met, so events run for the whole wait. A preview timer left over from
    // the old frame would get its chance to write into the new one here.
    processEventsUntil([] { return false; }, 50);
    EXPECT_TRUE(rgbTablesEqual(*FWindow->editArea().currentPalette().rgbTable(), *second.getRgbTablePtr()));
    // OK later stores nothing more; the step gives the first frame its colours back.
    FWindow->finalizePendingOperations();
    // The adjustment was settled by the switch, so finalizing again finds nothing pending.
    EXPECT_EQ(history().getCount(), FBeforeCount + 1);
    history().undo();
    EXPECT_TRUE(rgbTablesEqual(*frame().getRgbTablePtr(), FBefore));
    EXPECT_TRUE(rgbTablesEqual(*second.getRgbTablePtr(), secondBefore));
}

// Where the palette a store would write is no longer the one the adjustment was made on (another
// layer became active without the window hearing of it), settling drops the adjustment: the
// layer it was made on gets its colours back and nothing is recorded.
TEST_F(DlgFloatingPaletteTest, SettlingDropsAPendingAdjustmentMadeOnAnotherLayer)
{
    TProjectLayerStack &stack = FProject->getLayerStack();
    TProjectLayer *first = stack.getActiveLayer();
    TProjectLayer *other = stack.appendLayer(TProjectLayer::ltMultiFrame);
    ASSERT_NE(other, nullptr);
    // Makes the first layer active whatever appending did, and the reload below binds the window
    // to it.
    stack.setActiveLayer(first, true);
    FWindow->loadDataFromProject();
    FWindow->PageControlModes->setCurrentIndex(TDlgFloatingPalette::pgContrast);
    FWindow->editArea().grid().selectRange(4, 6);
    FWindow->BrightnessScrollCT->setValue(100);
    FWindow->UpdateTimer->setInterval(0);
    // Held directly, because frame() will mean the other layer's frame once the active layer
    // changes.
    const TFrame &edited = *first->framePlanes()->getFrame(fctIndexedColor, 1);
    ASSERT_TRUE(processEventsUntil([&] { return edited.getRgbTablePtr()->at(5) == TRGBTableEntry{255, 255, 255, 0}; }));
    // Read here rather than taken from FBeforeCount, since the layer was added after the baseline.
    const int32_t count = history().getCount();
    const TRGBTable8 otherBefore = *other->framePlanes()->getFrame(fctIndexedColor, 1)->getRgbTablePtr();

    // No update event follows, so the window still holds the adjustment for the first layer when
    // it is asked to settle.
    stack.setActiveLayer(other, true);
    settleWaitingEdits(FProject.get());
    EXPECT_TRUE(rgbTablesEqual(*edited.getRgbTablePtr(), FBefore));
    EXPECT_TRUE(rgbTablesEqual(*other->framePlanes()->getFrame(fctIndexedColor, 1)->getRgbTablePtr(), otherBefore));
    EXPECT_EQ(history().getCount(), count);
    EXPECT_FALSE(FWindow->btnOkCt->isVisible());
}

TEST_F(DlgFloatingPaletteTest, ActivationFocusesTheSwitchAndClaimsTheWindowKeysUntilDeactivation)
{
    // Three of the main window's items have keys; the two quick ramps share theirs.
    constexpr TShortCut invertKey = TShortCut(0x76 | scShift);
    constexpr TShortCut rampKey = TShortCut(0x78);
    constexpr TShortCut undoKey = TShortCut('Z' | scCtrl);
    // Knows three names and returns scNone for all others, so the claimed list can contain nothing
    // but these keys.
    class TKeys : public IKeyboardShortcutLookup {
    public:
        TShortCut shortCutOfName(const QString &name) const override
        {
            if (name == QLatin1String("shortCutInvertcolors"))
                return invertKey;
            if (name == QLatin1String("shortCutQuickColorRamp"))
                return rampKey;
            return name == QLatin1String("miUndo") ? undoKey : scNone;
        }
    } keys;
    setKeyboardShortcutLookup(&keys);
    // Starts with a key that is not expected, so that a hook which is never called cannot look
    // like an empty claim.
    std::vector<TShortCut> windowKeys{TShortCut(1)};
    int32_t calls = 0;
    registerFloatingPaletteHostHooks({[&](const std::vector<TShortCut> &claimed) {
        windowKeys = claimed;
        ++calls;
    }});
    FWindow->Activate();
    EXPECT_EQ(FWindow->focusWidget(), FWindow->tabControlOverallEditSwitch);
    EXPECT_EQ(calls, 1);
    // The order of the claim does not matter, so it is sorted to match the expected list. The
    // shared ramp key must appear there once, not once per ramp.
    std::sort(windowKeys.begin(), windowKeys.end());
    EXPECT_EQ(windowKeys, (std::vector<TShortCut>{rampKey, invertKey, undoKey}));
    EXPECT_EQ(keySequenceToShortCut(FWindow->ActionInvertColors->shortcut()), invertKey);
    FWindow->Deactivate();
    EXPECT_EQ(calls, 2);
    // Deactivating reports an empty list, which gives the keys back to the main window.
    EXPECT_TRUE(windowKeys.empty());
    // The hook refers to locals of this case and the lookup is itself a local, so both
    // registrations are cleared before they end.
    registerFloatingPaletteHostHooks({});
    setKeyboardShortcutLookup(nullptr);
}

TEST_F(DlgFloatingPaletteTest, RangeStripsLieOverTheTracksOfTheirBars)
{
    for (const int32_t page : {int32_t(TDlgFloatingPalette::pgRGB), int32_t(TDlgFloatingPalette::pgHSL)}) {
        FWindow->PageControlModes->setCurrentIndex(page);
        // Lets the layout of the new page take effect before positions are compared.
        QCoreApplication::processEvents();
        const std::pair<QWidget *, QScrollBar *> rows[] = {
            {FWindow->imageRGBRedRange, FWindow->scrollbarRGBRed},
            {FWindow->imageRGBBlueRange, FWindow->scrollbarRGBBlue},
            {FWindow->ImageHueRange, FWindow->scrollbarHSLHue},
            {FWindow->ImageBrightRange, FWindow->scrollbarHSLLightness}};
        for (const auto &[strip, bar] : rows) {
            // The table holds strips of both pages; those of the page not shown have no useful
            // geometry.
            if (!strip->isVisible())
                continue;
            // Built by hand because the bar's own initStyleOption is protected. Orientation and
            // range are set so that the style can place the arrow buttons.
            QStyleOptionSlider option;
            option.initFrom(bar);
            option.orientation = Qt::Horizontal;
            option.state |= QStyle::State_Horizontal;
            option.minimum = bar->minimum();
            option.maximum = bar->maximum();
            const QRect subLine =
                bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar);
            const QRect addLine =
                bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar);
            // Without arrow buttons the comparisons below would hold for a strip as wide as the
            // bar and prove nothing.
            ASSERT_GT(subLine.width(), 0);
            // The strip starts after the left arrow and ends before the right one. With a bar
            // starting at 10 and an arrow 16 wide, it has to start at 26.
            EXPECT_EQ(strip->geometry().left(), bar->geometry().left() + subLine.width());
            EXPECT_EQ(strip->geometry().right(), bar->geometry().right() - addLine.width());
            // The strip is drawn for its own width.
            EXPECT_EQ(static_cast<TColorRangeImage *>(strip)->strip().width(), strip->width());
        }
    }
    // After the window is sized the strips are drawn again for their new widths.
    FWindow->PageControlModes->setCurrentIndex(TDlgFloatingPalette::pgRGB);
    FWindow->resize(FWindow->width() + 60, FWindow->height());
    QCoreApplication::processEvents();
    EXPECT_EQ(FWindow->imageRGBGreenRange->strip().width(), FWindow->imageRGBGreenRange->width());
}

TEST_F(DlgFloatingPaletteTest, AWindowSizedBelowTheGridGrowsBackAndTheGridFillsThePaintBox)
{
    struct TCase {
        const char *name;
        int width, height;
    };
    for (const TCase &c : {TCase{"low", 300, 60}, TCase{"narrow", 30, 420}, TCase{"both", 20, 20}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from a size that is large enough, so it does not inherit the result of
        // the one before.
        FWindow->resize(300, 420);
        QCoreApplication::processEvents();
        FWindow->resize(c.width, c.height);
        // Growing back may take further events after the resize, so the loop is kept running for a
        // moment instead of being emptied once.
        processEventsUntil([] { return false; }, 5);
        EXPECT_GE(FWindow->PaintboxPalette->width(), 48);
        EXPECT_GE(FWindow->PaintboxPalette->height(), 48);
        // The grid is drawn at the size of the paint box that shows it, slots of at least 3 pixels.
        EXPECT_EQ(FWindow->editArea().grid().bitmap().size(), FWindow->PaintboxPalette->size());
        // Slot 255 is the last one and would be the first to suffer if the grid ran out of room.
        EXPECT_GE(FWindow->editArea().grid().getColorSlotRect(255).width(), 3);
        EXPECT_GE(FWindow->editArea().grid().getColorSlotRect(255).height(), 3);
    }
}

TEST_F(DlgFloatingPaletteTest, SettingsAreKeptAndOnlyTheFirstThreePagesAreRestored)
{
    // Each setting is changed away from what the window would show by default, so finding it again
    // means it was stored.
    FWindow->actionSwapOnDrag->trigger();
    FWindow->btnRectangleSelectionCE->defaultAction()->trigger();
    FWindow->miAutoSelectFirstColor->setChecked(false);
    FWindow->PageControlModes->setCurrentIndex(TDlgFloatingPalette::pgHSL);
    FWindow->close();
    FWindow.reset();
    // The new window is built without being shown, so the checks below see what construction alone
    // restores.
    FWindow = std::make_unique<TDlgFloatingPalette>();
    EXPECT_TRUE(FWindow->actionSwapOnDrag->isChecked());
    EXPECT_TRUE(FWindow->btnRectangleSelectionCE->defaultAction()->isChecked());
    EXPECT_FALSE(FWindow->miAutoSelectFirstColor->isChecked());
    EXPECT_EQ(FWindow->PageControlModes->currentIndex(), int(TDlgFloatingPalette::pgHSL));
    EXPECT_TRUE(FWindow->isEditAreaActive());

    // Written while a window is still alive. That window is then destroyed without being closed,
    // and the expected page is neither pgHSL nor the stored one, so an area outside the first
    // three has to fall back to pgRGB.
    openDialogsRegistry()->WriteInteger(QStringLiteral("TDlgFloatingPalette\\settings"), QStringLiteral("area.id"), 4);
    FWindow.reset();
    FWindow = std::make_unique<TDlgFloatingPalette>();
    EXPECT_EQ(FWindow->PageControlModes->currentIndex(), int(TDlgFloatingPalette::pgRGB));
}

} // namespace
