// The gradient bar and its selection list, stereo drawing and pattern drawing, driven through the
// main window's controls, menu items and keys.

#include "FrameColorCommandsFixture.h"

#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSpinBox>

#include "commands/ui/DlgEditGradient.h"
#include "commands/ui/DlgGradientSelect.h"
#include "commands/ui/DlgGradients.h"
#include "commands/ui/DlgPatternDrawSettings.h"
#include "commands/ui/DlgStereoDrawSettings.h"
#include "commands/ui/FrameGradientList.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/PatternDrawProcessor.h"
#include "painting/StereoDrawProcessor.h"
#include "project/GridSettings.h"

namespace {

// Builds a mouse event at (x, 5) in the widget's own coordinates and hands it over with sendEvent,
// which bypasses the queue. The handler has therefore finished when the call returns, and a caller
// can check the result on its next line. No release is sent after a press. For a move, the set of
// held buttons is empty.
void mouseOn(QWidget *widget, QEvent::Type type, Qt::MouseButton button, int x)
{
    const QPointF position(x, 5);
    QMouseEvent event(type, position, widget->mapToGlobal(position), button,
                      type == QEvent::MouseMove ? Qt::NoButton : button, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

// Adds short readers to the fixture so that a test can compare three places after one action: the
// project's gradient collection, the mark on a menu item, and the shared drawing colours.
class GradientCommandsTest : public FrameColorCommandsTest {
protected:
    TGradientCollection &gradients(TProject &project) { return *project.getGradients(); }
    // The item name must be one the form knows, because the returned action is used directly.
    // run() asserts the action first, so a test that runs an item before asking for its mark gets
    // a readable failure.
    bool checked(const char *item) { return FForm->menuItem(QString::fromLatin1(item))->isChecked(); }
    // Read from the shared UI values rather than from the form, so a pick counts only once it has
    // reached the state outside the window.
    int32_t foreground() const { return sharedGlobalUIValues->getForegroundDrawingColor(); }
    int32_t background() const { return sharedGlobalUIValues->getBackgroundDrawingColor(); }
};

// Sets a range on the selected gradient, then clicks the bar with each button. A left click must
// change the foreground and the brush, a right click the background. The expected index follows
// from dividing the 256 pixels evenly among the slots.
TEST_F(GradientCommandsTest, ClicksAtTheBarsEndsPickTheFirstAndLastSlot)
{
    TProject *project = newProject(1);
    TGradientCollection &all = gradients(*project);
    TGradient *gradient = all.selectedGradient();
    ASSERT_NE(gradient, nullptr);
    // The x positions in the table assume this width. With another width the band borders would
    // move and the expected indices would no longer hold.
    ASSERT_EQ(FForm->ImageGradient->width(), 256);
    ASSERT_NE(bitmapBrush(), nullptr);
    struct TCase {
        int32_t first, last; // the gradient's range
        int32_t x;
        int32_t expected; // palette index picked
    };
    // Slot number is x divided by the band width. For 10..13 there are four slots of 64 pixels: x
    // 63 gives slot 0 (index 10), x 64 gives slot 1 (index 11) and x 255 gives slot 3 (index 13).
    // For 20..5 there are sixteen slots of 16 pixels, so x 255 is slot 15 and 20 - 15 = 5.
    const TCase cases[] = {
        {0, 255, 0, 0}, {0, 255, 255, 255}, {0, 255, 128, 128}, // one pixel per slot
        {40, 40, 0, 40}, {40, 40, 255, 40},                   // a single slot fills the bar
        {10, 13, 63, 10}, {10, 13, 64, 11}, {10, 13, 255, 13}, // four bands of 64 pixels
        {20, 5, 255, 5},                                       // a falling range
    };
    for (const TCase &c : cases) {
        gradient->setRange(c.first, c.last);
        // Both colours go back to values that no case expects, so a click that does nothing cannot
        // pass on the result of the case before it.
        FForm->selectForegroundColor(1, false);
        FForm->selectBackgroundColor(2, false);
        mouseOn(FForm->ImageGradient, QEvent::MouseButtonPress, Qt::LeftButton, c.x);
        EXPECT_EQ(foreground(), c.expected) << c.first << ".." << c.last << " at " << c.x;
        // The left click must leave the background at the 2 set above. This has to be checked
        // before the right click changes it.
        EXPECT_EQ(background(), 2);
        EXPECT_EQ(bitmapBrush()->color(), uint8_t(c.expected));
        mouseOn(FForm->ImageGradient, QEvent::MouseButtonPress, Qt::RightButton, c.x);
        EXPECT_EQ(background(), c.expected) << c.first << ".." << c.last << " at " << c.x;
    }
}

TEST_F(GradientCommandsTest, WithoutAProjectTheBarShowsTheWholeColourTable)
{
    // No project is created in this test, so the form is still in the state that startup left it
    // in.
    ASSERT_EQ(currentProject, nullptr);
    // Asks for the palette part of the window to be redrawn, so the title, the cycling button and
    // the picture below reflect the missing project.
    FForm->handleUiUpdate(TUiUpdateElementsSet{ueColorPalettes});
    EXPECT_EQ(FForm->labelGradientTitle->text(), QStringLiteral("--"));
    EXPECT_FALSE(FForm->btnGradientColorCyclingEnabled->isChecked());
    const QImage picture = FForm->ImageGradient->pixmap().toImage();
    ASSERT_EQ(picture.width(), 256);
    const TRGBTable8 *palette = currentColorTableOrNull();
    ASSERT_NE(palette, nullptr);
    // Away from the colour marks the bands are the palette's entries, hard-edged.
    for (int x : {100, 101, 200}) {
        const TRGBTableEntry entry = (*palette)[size_t(x)];
        // QImage::pixel returns alpha in the top byte. The mask drops it, and the palette entry is
        // packed as red, green, blue to match.
        EXPECT_EQ(picture.pixel(x, 10) & 0xFFFFFF, (uint32_t(entry.red) << 16) | (uint32_t(entry.green) << 8) | entry.blue)
            << x;
    }
    // Clicks do nothing without a project.
    FForm->selectForegroundColor(3, false);
    // If the bar still took clicks, x 200 would pick something other than the 3 set just before.
    mouseOn(FForm->ImageGradient, QEvent::MouseButtonPress, Qt::LeftButton, 200);
    EXPECT_EQ(foreground(), 3);
}

// Steps through a collection of two gradients in both directions, then flips the selected one,
// once through the menu and once through the button beside the bar.
TEST_F(GradientCommandsTest, FlipAndSteppingActOnTheSelectedGradient)
{
    TProject *project = newProject(1);
    TGradientCollection &all = gradients(*project);
    TGradient *second = all.addGradient();
    second->setRange(3, 6);
    second->title = QStringLiteral("second");
    // Adding a gradient does not select it: the first one is still current here, so one step
    // forward has to land on the second.
    run("shortCutNextGradient", viaMenu);
    EXPECT_EQ(all.selectedGradient(), second);
    EXPECT_EQ(FForm->labelGradientTitle->text(), QStringLiteral("second"));
    run("shortCutNextGradient", viaMenu); // wraps
    EXPECT_EQ(all.getGradientPosition(all.selectedGradient()), 0);
    // The selection is at position 0 again, so stepping back has to wrap to the last gradient.
    run("shortCutPreviousGradient", viaMenu);
    EXPECT_EQ(all.selectedGradient(), second);
    run("shortCutFlipGradientDirection", viaMenu);
    // The range 3..6 has four slots holding 3, 4, 5, 6. Flipped, slot 0 holds 6 and slot 3 holds
    // 3. The button's second flip restores the first order.
    EXPECT_EQ(second->getPaletteIndex(0), 6);
    EXPECT_EQ(second->getPaletteIndex(3), 3);
    FForm->GradFlipBtn->click();
    EXPECT_EQ(second->getPaletteIndex(0), 3);
}

// Toggles cycling on a plain range, then tries the same on a gradient whose indices have a gap.
// The refusal must show one message, leave the gradient unchanged and put the button back, while
// the multi-shade switch still works for that gradient.
TEST_F(GradientCommandsTest, CyclingCanOnlyBeSwitchedOnForARangeGradient)
{
    TProject *project = newProject(1);
    TGradient *range = gradients(*project).selectedGradient();
    ASSERT_TRUE(range->isRangeGradient());
    FForm->btnGradientColorCyclingEnabled->click();
    EXPECT_TRUE(range->cycleEnabled);
    FForm->btnGradientColorCyclingEnabled->click();
    EXPECT_FALSE(range->cycleEnabled);

    TGradient *keys = gradients(*project).addGradient();
    // Slots 0, 1, 2, 3 become 3, 2, 1, 0 after the flip. Removing slot 1 leaves 3, 1, 0, which is
    // no longer an unbroken run and so not a range gradient.
    keys->setRange(0, 3);
    keys->flip();
    keys->removeSlot(1);
    gradients(*project).setSelectedGradient(keys);
    // The gradient was selected directly on the collection, not through the window, so the
    // controls are brought up to date before they are clicked.
    FForm->handleUiUpdate(TUiUpdateElementsSet{ueColorPalettes});
    ASSERT_FALSE(keys->isRangeGradient());
    FForm->btnGradientColorCyclingEnabled->click();
    EXPECT_FALSE(keys->cycleEnabled);
    // Clicking a checkable button flips its own state before the handler runs, so a refused click
    // has to be undone on the button as well as kept out of the gradient.
    EXPECT_FALSE(FForm->btnGradientColorCyclingEnabled->isChecked());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages().front(), getTextValue(QStringLiteral("STRING_CONST.gradient.colorCyclingRequiresRangeGradient")));
    FForm->btnGradientEnabledForMultiShade->click();
    EXPECT_TRUE(keys->multiShadeEnabled);
}

// Opens the selection list twice, leaving it first with Escape and then with a pick. The reaction
// is registered before each button click because the click returns only after the modal dialog has
// closed.
TEST_F(GradientCommandsTest, PickingFromTheListSelectsAndEscapeChangesNothing)
{
    TProject *project = newProject(1);
    TGradientCollection &all = gradients(*project);
    TGradient *second = all.addGradient();
    second->setRange(3, 6);
    whenShown<TDlgGradientSelect>([](TDlgGradientSelect &dialog) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &escape);
    });
    FForm->btnSelectGradient->click();
    EXPECT_TRUE(FShown);
    EXPECT_EQ(all.getGradientPosition(all.selectedGradient()), 0);
    EXPECT_EQ(all.getCount(), 2);

    whenShown<TDlgGradientSelect>([second](TDlgGradientSelect &dialog) {
        ASSERT_NE(dialog.frameGradientList(), nullptr);
        // Calls the list's selection callback directly, as a left click on the second entry would,
        // so the test does not depend on where the entry is drawn.
        dialog.frameGradientList()->onGradientSelectCallback()(second, Qt::LeftButton, TShiftState{});
    });
    FForm->btnSelectGradient->click();
    EXPECT_TRUE(FShown);
    EXPECT_EQ(all.selectedGradient(), second);
    // The shared list is handed back when the dialog closes.
    EXPECT_EQ(TFrameGradientList::getInstance()->parentWidget(), nullptr);
}

TEST_F(GradientCommandsTest, TheManagerButtonOpensTheGradientListAfterTheSelectionCloses)
{
    newProject(1);
    bool managerShown = false;
    bool selectionClosed = false;
    whenShown<TDlgGradientSelect>([&](TDlgGradientSelect &dialog) {
        // Queued before the manager button is clicked, so that it fires in the event loop of the
        // dialog that opens next. By then the manager should be the active modal widget, and
        // closing it lets the outer button click return.
        QTimer::singleShot(0, [&] {
            if (auto *manager = qobject_cast<TDlgGradients *>(QApplication::activeModalWidget())) {
                managerShown = true;
                // A manager opened from inside the selection dialog would have that dialog as its
                // parent. Another parent shows that the form opened it after the selection had
                // ended.
                selectionClosed = qobject_cast<TDlgGradientSelect *>(manager->parentWidget()) == nullptr;
                manager->done(mrCancel);
            }
        });
        dialog.btnGradientManager->click();
    });
    FForm->btnSelectGradient->click();
    EXPECT_TRUE(FShown);
    EXPECT_TRUE(managerShown);
    EXPECT_TRUE(selectionClosed);
}

// Tries three adds through the list: cancelled, confirmed, and confirmed with the collection
// already full. Comparing the gradient count with the history count shows that a cancelled add
// leaves no trace and a confirmed one adds exactly one step.
TEST_F(GradientCommandsTest, AddingFromTheListRecordsOnlyAConfirmedGradientAndStopsAt64)
{
    TProject *project = newProject(1);
    TGradientCollection &all = gradients(*project);
    const int32_t historyCount = history(*project).getCount();
    bool editorShown = false;
    // Two dialogs are nested here. The timer has to be queued before btnAdd is clicked, because
    // that click does not return while the editor is open, and the timer is what answers the
    // editor. The confirm flag is captured by value, since a timer that finds no editor may fire
    // after this lambda has returned.
    auto addThen = [&](bool confirm) {
        editorShown = false;
        whenShown<TDlgGradientSelect>([&, confirm](TDlgGradientSelect &dialog) {
            QTimer::singleShot(0, [&, confirm] {
                if (auto *editor = qobject_cast<TDlgEditGradient *>(QApplication::activeModalWidget())) {
                    editorShown = true;
                    if (confirm)
                        editor->OKBtn->click();
                    else
                        editor->done(mrCancel);
                }
            });
            dialog.btnAdd->click();
            // Depending on the outcome, the selection dialog may still be open after the add. It
            // is closed here so that the outer button click can return.
            if (dialog.isVisible())
                dialog.done(mrCancel);
        });
        FForm->btnSelectGradient->click();
    };

    addThen(false);
    EXPECT_TRUE(editorShown);
    EXPECT_EQ(all.getCount(), 1);
    EXPECT_EQ(history(*project).getCount(), historyCount);

    addThen(true);
    EXPECT_TRUE(editorShown);
    ASSERT_EQ(all.getCount(), 2);
    EXPECT_EQ(history(*project).getCount(), historyCount + 1);
    EXPECT_EQ(all.selectedGradient(), all.getGradient(1));

    // Fills the collection directly, without the dialogs, up to the limit of 64. These gradients
    // take no part in the history checks, which were finished above.
    while (all.getCount() < 64)
        all.addGradient()->setRange(0, 1);
    // Although the call would confirm, the add has to be refused before any editor opens, so
    // editorShown stays false and the count stays at 64. The single message also shows that the
    // two earlier adds raised none.
    addThen(true);
    EXPECT_FALSE(editorShown);
    EXPECT_EQ(all.getCount(), 64);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages().front(), getTextValue(QStringLiteral("STRING_CONST.gradient.maxReached")));
    // The editor's timer of the refused add must not outlive the test.
    QCoreApplication::processEvents();
}

// Sends a press and a double click to the bar, then lets the event loop run. The editor must wait
// for that loop, open a single time, and leave the colour picked by the press in place.
TEST_F(GradientCommandsTest, ADoubleClickOpensTheEditorOnceAfterTheClick)
{
    TProject *project = newProject(1);
    int shown = 0;
    // Only queues a timer that closes the editor and counts it. If no editor is active when the
    // timer fires, the count does not rise and the check on shown fails.
    auto closeEditor = [&] {
        QTimer::singleShot(0, [&] {
            if (auto *editor = qobject_cast<TDlgEditGradient *>(QApplication::activeModalWidget())) {
                ++shown;
                editor->done(mrCancel);
            }
        });
    };
    mouseOn(FForm->ImageGradient, QEvent::MouseButtonPress, Qt::LeftButton, 10);
    mouseOn(FForm->ImageGradient, QEvent::MouseButtonDblClick, Qt::LeftButton, 10);
    // Nothing modal runs inside the click itself.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Queued after the form has received the double click, so the closing timer comes behind the
    // form's own deferred opening and finds the editor already active.
    closeEditor();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(foreground(), 10);
    (void)project;
}

// --- stereo drawing ------------------------------------------------------------------------------

class StereoCommandsTest : public GradientCommandsTest {
protected:
    // Returns a reference to the processor's live settings, so each call after a command sees the
    // current values without fetching a new copy.
    TStereoDrawSettings &stereo(TProject &project) { return project.stereoDrawProcessor()->settings(); }
};

// Goes from none to copy to clone, then runs clone again to return to none. Marks are checked
// beside the stored mode because the parent entry must be marked while a mode is active and the
// modes must exclude one another.
TEST_F(StereoCommandsTest, ChoosingTheActiveModeAgainSwitchesStereoDrawingOff)
{
    TProject *project = newProject(1, 64, 32);
    ASSERT_NE(project->stereoDrawProcessor(), nullptr);
    run("miDisable3DStereoDrawing", viaMenu);
    EXPECT_EQ(stereo(*project).mode, tdmNone);
    EXPECT_TRUE(checked("miDisable3DStereoDrawing"));
    run("miEnableStereoDrawingCopy", viaKey);
    EXPECT_EQ(stereo(*project).mode, tdmCopy);
    EXPECT_TRUE(checked("miEnableStereoDrawingMode"));
    EXPECT_TRUE(checked("miEnableStereoDrawingCopy"));
    run("miEnableStereoDrawingClone", viaKey);
    EXPECT_EQ(stereo(*project).mode, tdmClone);
    EXPECT_TRUE(checked("miEnableStereoDrawingClone"));
    EXPECT_FALSE(checked("miEnableStereoDrawingCopy"));
    run("miEnableStereoDrawingClone", viaMenu);
    EXPECT_EQ(stereo(*project).mode, tdmNone);
    EXPECT_TRUE(checked("miDisable3DStereoDrawing"));
    EXPECT_FALSE(checked("miEnableStereoDrawingMode"));
    // Pattern drawing on: stereo drawing is refused.
    ASSERT_TRUE(project->enablePatternDrawing(true));
    run("miEnableStereoDrawingSmartCopy", viaMenu);
    // run() asserts that a menu item is enabled, so the refusal comes as a message and not as a
    // greyed entry. The mode stays at none, and the mark must stay on the disabling entry.
    EXPECT_EQ(stereo(*project).mode, tdmNone);
    EXPECT_TRUE(checked("miDisable3DStereoDrawing"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages().front(),
              getTextValue(QStringLiteral("STRING_CONST.general.error.disablePatternDrawingBeforeUsingThisFunction")));
}

// Switches from one 3D view to another and then off by choosing the active view again. The smart
// copy mode chosen at the start must still be set at the end, and the preview's correction timer
// must stop once no view is on.
TEST_F(StereoCommandsTest, TheThreeDViewTogglesIndependentlyOfTheDrawingMode)
{
    TProject *project = newProject(1, 64, 32);
    run("miEnableStereoDrawingSmartCopy", viaMenu);
    run("miEnable3DAnaglyphView", viaKey);
    EXPECT_EQ(stereo(*project).displayMode, tddRedBlueAnaglyph);
    EXPECT_TRUE(FPreview->StereoDrawing3dDisplayCorrectionTimer->isActive());
    run("miEnable3DHorizontalInterlaceView", viaKey);
    EXPECT_EQ(stereo(*project).displayMode, tdd3dDisplay);
    EXPECT_TRUE(checked("miEnable3DView"));
    EXPECT_TRUE(checked("miEnable3DHorizontalInterlaceView"));
    run("miEnable3DHorizontalInterlaceView", viaMenu);
    EXPECT_EQ(stereo(*project).displayMode, tddNone);
    EXPECT_FALSE(checked("miEnable3DView"));
    EXPECT_TRUE(checked("miDisable3DView"));
    EXPECT_FALSE(FPreview->StereoDrawing3dDisplayCorrectionTimer->isActive());
    EXPECT_EQ(stereo(*project).mode, tdmSmartCopy);
}

TEST_F(StereoCommandsTest, DeltaKeysHaveNoLimitButTheDialogShowsAndStoresAtMost32)
{
    TProject *project = newProject(1, 64, 32);
    // Kept for comparison: confirming the dialog, and later cancelling it with another offset
    // typed in, must both leave this value alone.
    const int32_t baseOffset = stereo(*project).baseOffset;
    for (int i = 0; i < 40; ++i)
        run("shortCutStereoDrawDeltaPlus", viaKey);
    EXPECT_EQ(stereo(*project).offsetDelta, 40);
    int shownDelta = 0;
    whenShown<TDlgStereoDrawSettings>([&](TDlgStereoDrawSettings &dialog) {
        // The stored delta is 40, but the spin box shows its cap of 32. Clicking OK writes back
        // what is shown, so the stored value drops to 32 without anyone editing it, and the next
        // minus key gives 31.
        shownDelta = dialog.SpinEditTwinOffsetDelta->value();
        dialog.checkBoxShowOffsetRuler->setChecked(false);
        dialog.OkBtn->click();
    });
    run("miStereoDrawSettings", viaMenu);
    ASSERT_TRUE(FShown);
    EXPECT_EQ(shownDelta, 32);
    EXPECT_EQ(stereo(*project).offsetDelta, 32);
    EXPECT_EQ(stereo(*project).baseOffset, baseOffset);
    EXPECT_FALSE(stereo(*project).showRulers);
    run("shortCutStereoDrawDeltaMinus", viaKey);
    EXPECT_EQ(stereo(*project).offsetDelta, 31);

    // Cancel keeps the settings.
    whenShown<TDlgStereoDrawSettings>([](TDlgStereoDrawSettings &dialog) {
        dialog.SpinEditStereoDrawingOffset->setValue(7);
        dialog.CancelBtn->click();
    });
    run("miStereoDrawSettings", viaMenu);
    EXPECT_EQ(stereo(*project).baseOffset, baseOffset);
}

// --- pattern drawing -----------------------------------------------------------------------------

class PatternCommandsTest : public GradientCommandsTest {
protected:
    // Opens the settings dialog, lets the action work on it, and answers OK or Cancel.
    void withSettings(std::function<void(TDlgPatternDrawSettings &)> action, bool confirm)
    {
        // Registered before the menu item runs, because the item returns only when the dialog is
        // closed. The action is copied into the callback, which presses OK or Cancel as its last
        // step and so ends the wait.
        whenShown<TDlgPatternDrawSettings>([action, confirm](TDlgPatternDrawSettings &dialog) {
            action(dialog);
            if (confirm)
                dialog.OkBtn->click();
            else
                dialog.CancelBtn->click();
        });
        run("miPatternDrawSettings", viaMenu);
        EXPECT_TRUE(FShown);
    }
};

// Types a repeat count into the settings dialog for differently sized tiles and reads back what
// the spin box accepted. Each case is cancelled, so pattern drawing must still be off afterwards.
TEST_F(PatternCommandsTest, RepeatsKeepTheCanvasWithin4000Pixels)
{
    struct TCase {
        int32_t width, height, typed, expected;
        const char *label;
    };
    // The cap is 4000 divided by the tile width, rounded down. For width 100 it is 40, so 50
    // becomes 40 and 12 stays 12. For width 3000 it is 1, so 5 becomes 1 and the preview stays at
    // 3000.
    const TCase cases[] = {{100, 100, 50, 40, "4000x"}, {3000, 10, 5, 1, "3000x"}, {100, 100, 12, 12, "1200x"}};
    for (const TCase &c : cases) {
        newProject(1, c.width, c.height);
        int32_t shown = 0;
        QString label;
        withSettings(
            [&](TDlgPatternDrawSettings &dialog) {
                // The default five repeats already fit no wide tile.
                EXPECT_LE(int64_t(dialog.SpinEditHorizontalRepeat->value()) * c.width, 4000);
                // setValue limits the number to the box's range, so reading the value back shows
                // the cap. The preview label must already follow it while the dialog is open.
                dialog.SpinEditHorizontalRepeat->setValue(c.typed);
                shown = dialog.SpinEditHorizontalRepeat->value();
                label = dialog.LabelPreviewSize->text();
            },
            false);
        EXPECT_EQ(shown, c.expected) << c.width;
        EXPECT_TRUE(label.startsWith(QLatin1String(c.label))) << label.toStdString();
        EXPECT_FALSE(currentProject->isPatternDrawingEnabled());
    }
}

// Confirms the dialog with each kind of shift and checks what the processor stores. Confirming
// also switches pattern drawing on, so the canvas must grow from one tile to the repeated size.
TEST_F(PatternCommandsTest, ShiftModesAndPresetsAreStoredAsDividers)
{
    TProject *project = newProject(1, 20, 10);
    struct TCase {
        int mode, preset, value;
        TPatternRepeatShiftMode shiftMode;
        int32_t divider, shiftValue;
    };
    // A preset index above 0 stands for a divider one higher: preset 3 gives 4, preset 1 gives 2.
    // Preset 0 stores divider 0 and uses the typed value instead, 7 in the third case. The last
    // case has no shift, so its shift value is not compared.
    const TCase cases[] = {{1, 3, 0, prsmHorizontal, 4, 0}, {2, 1, 0, prsmVertical, 2, 0},
                           {1, 0, 7, prsmHorizontal, 0, 7}, {0, 0, 0, prsmNone, 0, 1}};
    for (const TCase &c : cases) {
        // The case before left pattern drawing on. Switching it off makes each case start from the
        // single 20 by 10 tile.
        if (project->isPatternDrawingEnabled())
            project->enablePatternDrawing(false);
        withSettings(
            [&](TDlgPatternDrawSettings &dialog) {
                dialog.SpinEditHorizontalRepeat->setValue(2);
                dialog.SpinEditVerticalRepeat->setValue(3);
                // The mode is set before the value because it decides the value's upper limit: one
                // less than the tile's width (19) for a horizontal shift, one less than its height
                // (9) for a vertical one.
                dialog.ComboBoxShiftMode->setCurrentIndex(c.mode);
                EXPECT_EQ(dialog.ComboBoxShiftDeltaPresets->isEnabled(), c.mode != 0);
                if (c.mode == 1) {
                    EXPECT_EQ(dialog.SpinEditShiftValue->maximum(), 19);
                } else if (c.mode == 2) {
                    EXPECT_EQ(dialog.SpinEditShiftValue->maximum(), 9);
                }
                dialog.ComboBoxShiftDeltaPresets->setCurrentIndex(c.preset);
                if (c.value)
                    dialog.SpinEditShiftValue->setValue(c.value);
                if (c.mode != 0) {
                    // The typed shift can be edited only while no preset divider is chosen, so the
                    // preset has to be set before this check.
                    EXPECT_EQ(dialog.SpinEditShiftValue->isEnabled(), c.preset == 0);
                }
            },
            true);
        const TPatternRepeatSettings stored = project->patternDrawProcessor()->getSettings();
        EXPECT_EQ(stored.shiftMode, c.shiftMode) << c.mode << "/" << c.preset;
        EXPECT_EQ(stored.shiftDivider, c.divider) << c.mode << "/" << c.preset;
        if (c.divider == 0 && c.mode != 0) {
            EXPECT_EQ(stored.shiftValue, c.shiftValue);
        }
        EXPECT_TRUE(project->isPatternDrawingEnabled());
        // Two repeats of width 20 give 40, and three repeats of height 10 give 30.
        EXPECT_EQ(project->getWidth(false), 40);
        EXPECT_EQ(project->getHeight(false), 30);
        EXPECT_TRUE(checked("miEnablePatternDrawing"));
    }
}

// Stores a divider without the dialog, then opens the dialog on it to check the way back from
// stored settings to controls. The second half changes the repeats while the pattern is already
// on.
TEST_F(PatternCommandsTest, OpeningOnADividerSelectsItsPresetAndChangingSettingsResizesFromOneTile)
{
    TProject *project = newProject(1, 20, 10);
    TPatternRepeatSettings settings = project->patternDrawProcessor()->getSettings();
    settings.patternRepeatX = 2;
    settings.patternRepeatY = 2;
    settings.shiftMode = prsmVertical;
    settings.shiftDivider = 3;
    // The settings are stored before the switch, so enabling already uses two repeats and the
    // canvas becomes 40 wide.
    project->patternDrawProcessor()->updateSettings(settings, project);
    ASSERT_TRUE(project->enablePatternDrawing(true));
    ASSERT_EQ(project->getWidth(false), 40);
    withSettings(
        [](TDlgPatternDrawSettings &dialog) {
            EXPECT_EQ(dialog.ComboBoxShiftMode->currentIndex(), 2);
            EXPECT_EQ(dialog.ComboBoxShiftDeltaPresets->currentText(), QStringLiteral("1/3"));
            EXPECT_FALSE(dialog.SpinEditShiftValue->isEnabled());
            EXPECT_EQ(dialog.LabelPreviewSize->text(), QStringLiteral("40x20"));
            dialog.SpinEditHorizontalRepeat->setValue(3);
            dialog.CheckBox1ShowGrid->setChecked(true);
        },
        true);
    // Three repeats of the 20 pixel tile give 60. Starting from the canvas that was already
    // repeated would give 40 * 3 = 120. Passing true to getWidth returns the single tile's width,
    // which must not change.
    EXPECT_EQ(project->getWidth(false), 60);
    EXPECT_EQ(project->getWidth(true), 20);
    EXPECT_TRUE(project->gridSettings()->showPatternRepeatGrid);
    // Cancel leaves everything as it was.
    withSettings([](TDlgPatternDrawSettings &dialog) { dialog.SpinEditHorizontalRepeat->setValue(5); }, false);
    EXPECT_EQ(project->getWidth(false), 60);
}

// Switches pattern drawing on and off through the menu, toggles the border grid, then turns stereo
// drawing on and checks that both ways of enabling the pattern are refused with the same message.
TEST_F(PatternCommandsTest, TheSwitchIsOneUndoStepAndRefusedWhileStereoDrawingIsOn)
{
    TProject *project = newProject(1, 20, 10);
    const int32_t steps = history(*project).getCount();
    run("miEnablePatternDrawing", viaMenu);
    EXPECT_TRUE(project->isPatternDrawingEnabled());
    EXPECT_TRUE(checked("miEnablePatternDrawing"));
    EXPECT_EQ(history(*project).getCount(), steps + 1);
    run("miEnablePatternDrawing", viaMenu);
    EXPECT_FALSE(project->isPatternDrawingEnabled());
    EXPECT_EQ(project->getWidth(false), 20);

    // The border grid switches whether pattern drawing is on or not (a new project shows it by
    // default), and the entry's mark follows it.
    const bool shown = project->gridSettings()->showPatternRepeatGrid;
    run("miShowPatternBorderGrid", viaMenu);
    EXPECT_EQ(project->gridSettings()->showPatternRepeatGrid, !shown);
    EXPECT_EQ(checked("miShowPatternBorderGrid"), !shown);
    run("miShowPatternBorderGrid", viaMenu);
    EXPECT_EQ(project->gridSettings()->showPatternRepeatGrid, shown);
    EXPECT_EQ(checked("miShowPatternBorderGrid"), shown);

    run("miEnableStereoDrawingCopy", viaMenu);
    ASSERT_TRUE(project->isStereoDrawingEnabled());
    // Taken after stereo drawing was switched on, so the comparison below covers just the two
    // refused commands, whatever the stereo switch itself recorded.
    const int32_t before = history(*project).getCount();
    run("miEnablePatternDrawing", viaMenu);
    // No reaction to a dialog is registered in this test, so the refusal has to come before the
    // settings dialog opens; an open dialog would have nothing here to close it.
    run("miPatternDrawSettings", viaMenu); // confirmed settings would switch it on: refused too
    EXPECT_FALSE(project->isPatternDrawingEnabled());
    EXPECT_FALSE(checked("miEnablePatternDrawing"));
    EXPECT_EQ(history(*project).getCount(), before);
    const QString refusal =
        getTextValue(QStringLiteral("STRING_CONST.general.error.disableStereoDrawingBeforeUsingThisFunction"));
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0], refusal);
    EXPECT_EQ(messages()[1], refusal);
}
