/*
 * Drives the settings panel, the dialog around it and the project command through real widgets,
 * and checks which values end up in the settings. Panel tests fill the panel's settings, call
 * initialize to show them, change controls and call finalize to read them back. Dialog tests show
 * the dialog, which loads the panel, and close it by button or key. Both groups share one fixture,
 * since the dialog suite is an alias of the panel's.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include "../core/WidgetTestApplication.h"
#include "HistoryTestSupport.h"
#include "commands/ui/DlgProjectSettings.h"
#include "commands/ui/FrameProjectSettings.h"
#include "project/ProjectSettings.h"

#include <memory>

namespace {

// Every field set to a value no other field has, away from the controls' defaults.
void fillDistinct(TProjectSettings &s)
{
    s.setUseFps(true);
    s.setSaveImageWithLeastColors(false);
    s.setSaveTrueColorWithPalette(true);
    s.setExpandDelayForAVI(true);
    s.setStoreThumbnail(false);
    s.setAutoBackupFiles(4);
    s.setAutoBackupTime(17);
    s.setPixelSize(TPoint{3, 7});
    s.setCursorHotSpotX(12);
    s.setCursorHotSpotY(29);
    s.setLoopGif(true);
    s.setGifLoopCount(4321);
    s.setOptimizeGifColors(true);
}

class ProjectSettingsPanelTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes up before the environment is built. A failed ASSERT here makes
        // gtest skip the test body, so no test runs on an invalid environment; TearDown still
        // runs.
        WidgetTestFixture::SetUp();
        FEnvironment = std::make_unique<THistoryTestEnvironment>();
        ASSERT_TRUE(FEnvironment->isValid());
    }
    void TearDown() override
    {
        // The environment goes first, while the event queue and the text table still exist. The
        // base class was set up first and is torn down last.
        FEnvironment.reset();
        finalizeAppEventQueue();
        finalizeTextTable();
        WidgetTestFixture::TearDown();
    }

    std::unique_ptr<THistoryTestEnvironment> FEnvironment;
};

// The backup count is kept in the spin edit only while the box is ticked: stored 0 shows the box
// unticked and leaves the spin edit as it was, and confirming an unticked box gives 0 whatever
// the spin edit shows.
TEST_F(ProjectSettingsPanelTest, BackupBoxDecidesTheBackupCount)
{
    enum TAction { none, tick, untick };
    struct Case {
        const char *name;
        int32_t stored;
        int spinBefore;
        bool expectTicked;
        int expectSpin;
        TAction action;
        int spinTyped; // 0: leave
        int32_t expected;
    };
    const Case cases[] = {
        {"off stays off", 0, 4, false, 4, none, 0, 0},
        {"off, spin changed, still off", 0, 4, false, 4, none, 5, 0},
        {"ticked takes the spin edit", 0, 4, false, 4, tick, 0, 4},
        {"on shows its count", 3, 1, true, 3, none, 0, 3},
        {"on, count changed", 2, 1, true, 2, none, 5, 5},
        {"unticked gives 0", 3, 1, true, 3, untick, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFrameProjectSettings panel;
        // Set before initialize, to tell a spin edit that was left alone from one that was loaded:
        // with 0 stored the 4 survives, with 3 stored the 1 becomes 3.
        panel.SpinEditAutoBackupFiles->setValue(c.spinBefore);
        panel.projectSettings().setAutoBackupFiles(c.stored);
        panel.initialize();
        EXPECT_EQ(panel.CheckBoxAutoBackupFiles->isChecked(), c.expectTicked);
        EXPECT_EQ(panel.SpinEditAutoBackupFiles->value(), c.expectSpin);
        if (c.action != none)
            panel.CheckBoxAutoBackupFiles->setChecked(c.action == tick);
        // Typing a count does not tick the box: in the second case 5 is typed while it is
        // unticked, and finalize still stores 0.
        if (c.spinTyped != 0)
            panel.SpinEditAutoBackupFiles->setValue(c.spinTyped);
        panel.finalize();
        EXPECT_EQ(panel.projectSettings().autoBackupFiles(), c.expected);
    }
}

// Every control shows its own field and gives it back: a panel filled from distinct values and
// emptied before finalize ends with those values again.
TEST_F(ProjectSettingsPanelTest, ControlsShowAndWriteBackEveryField)
{
    TProjectSettings source;
    fillDistinct(source);
    TFrameProjectSettings panel;
    panel.projectSettings().assign(source, false);
    // Starting on the GIF tab gives the next check its meaning, since initialize has to bring the
    // general tab back to the front.
    panel.PageControl->setCurrentWidget(panel.TabSheetGif);
    panel.initialize();
    EXPECT_EQ(panel.PageControl->currentWidget(), panel.TabSheetGeneral);
    EXPECT_TRUE(panel.CheckBoxUseFps->isChecked());
    EXPECT_FALSE(panel.CheckboxSaveImageWithLeastColors->isChecked());
    EXPECT_EQ(panel.SpinEditAutoBackupTime->value(), 17);
    EXPECT_EQ(panel.spinEditPixelWidth->value(), 3);
    EXPECT_EQ(panel.spinEditPixelHeight->value(), 7);
    EXPECT_EQ(panel.CursorHotSpotXSpin->value(), 12);
    EXPECT_EQ(panel.CursorHotSpotYSpin->value(), 29);
    EXPECT_EQ(panel.GifLoopSpin->value(), 4321);

    // Replaces the panel's settings while the controls keep their values. A field that finalize
    // did not write would keep the value from this object, so the final comparison also covers
    // fields without a check above, such as the thumbnail option.
    TProjectSettings empty;
    panel.projectSettings().assign(empty, false);
    panel.finalize();
    EXPECT_TRUE(panel.projectSettings().equals(source));
}

TEST_F(ProjectSettingsPanelTest, DefaultModeHidesPixelSizeAndTheDefaultsButton)
{
    for (const bool defaultMode : {true, false, true}) {
        SCOPED_TRACE(defaultMode);
        TFrameProjectSettings panel;
        panel.defaultSettingsMode = defaultMode;
        panel.initialize();
        // isVisible is true only when a widget and its parents are shown, so without this call the
        // checks for visible controls would fail.
        panel.show();
        EXPECT_EQ(panel.panelPixelSize->isVisible(), !defaultMode);
        EXPECT_EQ(panel.panelButtons->isVisible(), !defaultMode);
        EXPECT_EQ(panel.Button1->isVisible(), !defaultMode);
        EXPECT_TRUE(panel.CheckBoxAutoBackupFiles->isVisible());
    }
}

// The button stores what the controls show (not yet finalised) as the defaults of new projects.
TEST_F(ProjectSettingsPanelTest, DefaultsButtonStoresTheControls)
{
    TFrameProjectSettings panel;
    fillDistinct(panel.projectSettings());
    panel.initialize();
    // No finalize follows these two edits. The settings were filled with a loop count of 4321 and
    // 4 backups, so the 77 and 0 read back below must come from the controls.
    panel.GifLoopSpin->setValue(77);
    panel.CheckBoxAutoBackupFiles->setChecked(false);
    panel.Button1->click();

    TProjectSettings stored;
    loadDefaultProjectSettings(stored);
    EXPECT_TRUE(stored.useFps());
    EXPECT_TRUE(stored.saveTrueColorWithPalette());
    EXPECT_EQ(stored.gifLoopCount(), 77);
    EXPECT_EQ(stored.autoBackupFiles(), 0);
    EXPECT_EQ(stored.autoBackupTime(), 17);
    EXPECT_EQ(stored.cursorHotSpotY(), 29);
    // The pixel size is not among the defaults the button writes.
    EXPECT_EQ(stored.pixelSize().x, 1);
    EXPECT_EQ(stored.pixelSize().y, 1);
}

using ProjectSettingsDialogTest = ProjectSettingsPanelTest;

// OK and Enter copy the panel's edits into the dialog's settings; Cancel leaves the caller's.
TEST_F(ProjectSettingsDialogTest, OkCopiesEditsAndCancelKeepsTheInput)
{
    TProjectSettings input;
    fillDistinct(input);
    enum TClose { ok, enter, cancel, escape };
    for (const TClose close : {ok, enter, cancel, escape}) {
        SCOPED_TRACE(int(close));
        TDlgProjectSettings dialog;
        dialog.projectSettings().assign(input, false);
        dialog.setModal(true); // Escape cancels modal dialogs only
        dialog.show();
        TFrameProjectSettings &panel = *dialog.frameProjectSettings;
        EXPECT_EQ(panel.GifLoopSpin->value(), 4321);
        EXPECT_TRUE(panel.panelPixelSize->isVisible());
        panel.GifLoopSpin->setValue(9);
        panel.CheckBoxUseFps->setChecked(false);
        panel.spinEditPixelWidth->setValue(20);
        if (close == ok) {
            dialog.OkBtn->click();
        } else if (close == cancel) {
            dialog.Button2->click();
        } else {
            // The event can live on the stack because sendEvent delivers it at once and takes no
            // ownership. Sending it straight to the dialog avoids any need for keyboard focus.
            QKeyEvent key(QEvent::KeyPress, close == enter ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&dialog, &key);
        }
        const bool confirmed = close == ok || close == enter;
        EXPECT_EQ(dialog.result(), confirmed ? mrOk : mrCancel);
        EXPECT_EQ(dialog.projectSettings().gifLoopCount(), confirmed ? 9 : 4321);
        // The input has this option on and the edit turns it off, so OK and Enter give false while
        // Cancel and Escape keep true.
        EXPECT_EQ(dialog.projectSettings().useFps(), !confirmed);
        EXPECT_EQ(dialog.projectSettings().pixelSize().x, confirmed ? 20 : 3);
        EXPECT_EQ(dialog.projectSettings().autoBackupFiles(), 4);
    }
}

TEST_F(ProjectSettingsDialogTest, DefaultModeReachesThePanel)
{
    TDlgProjectSettings dialog;
    // The flag is set on the dialog alone, before show; the checks then read it and its effects
    // from the panel.
    dialog.defaultSettingsMode = true;
    dialog.show();
    EXPECT_TRUE(dialog.frameProjectSettings->defaultSettingsMode);
    EXPECT_FALSE(dialog.frameProjectSettings->panelPixelSize->isVisible());
    EXPECT_FALSE(dialog.frameProjectSettings->panelButtons->isVisible());
}

// The project command: OK puts the settings into the project and marks it unsaved; Cancel leaves
// both alone.
TEST_F(ProjectSettingsDialogTest, ProjectCommandCopiesIntoTheProjectOnOk)
{
    std::unique_ptr<TProject> project = createHistoryTestProject(1, 2, 4, 3, false);
    project->projectSettings()->setGifLoopCount(100);
    project->setUnsavedChanges(false);

    // Cancel runs first because both passes share the project: confirming leaves 555 and the
    // unsaved mark behind, which would break the checks for 100 and no unsaved changes.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        // editProjectSettings does not return until the dialog closes, so the input is queued
        // beforehand. The zero timer fires in the dialog's own event loop, when it is the active
        // modal widget.
        QTimer::singleShot(0, [confirm] {
            auto *dialog = qobject_cast<TDlgProjectSettings *>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            dialog->frameProjectSettings->GifLoopSpin->setValue(555);
            (confirm ? dialog->OkBtn : dialog->Button2)->click();
        });
        EXPECT_EQ(editProjectSettings(nullptr, *project), confirm);
        EXPECT_EQ(project->projectSettings()->gifLoopCount(), confirm ? 555 : 100);
        EXPECT_EQ(project->unsavedChanges(), confirm);
        // Copying the settings must not change which project they belong to, whichever way the
        // dialog closed.
        EXPECT_EQ(project->projectSettings()->project(), project.get());
    }
}

} // namespace
