/*
 * Drives the preferences dialog through its own widgets and checks what reaches the global
 * preferences record, the drawing tablet, the file type registrations and the message boxes. Each
 * fixture test begins with loaded defaults in a temporary home, and a scripted dialog service
 * records the questions and supplies queued answers. Pattern and mouse button controls change the
 * record as soon as they are used, so Cancel has to undo them, whereas the zoom, scale and quality
 * boxes are written back by OK. Settings are therefore put in the record before a dialog is built,
 * and results are read from the record after it closes.
 */
#include <gtest/gtest.h>

#include "ProgramTestHome.h"
#include "commands/ui/FrameProjectSettings.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/RegIniFile.h"
#include "core/RegistryTools.h"
#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "platform/InputUtils.h"
#include "shell/PreferencesStorage.h"
#include "shell/ui/DlgPreferences.h"
#include "shell/ui/Hotkey.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

namespace {

class DlgPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        // QSettings::setPath affects only QSettings objects made afterwards, so this has to
        // precede the load at the end of SetUp.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FHome.filePath("config"));
        initializeTextTable();
        // Pressing OK can set windowRearrangeRequired in this global, so TearDown puts the saved
        // copy back for the next test.
        FOldPresets = appPresets;
        TRegistryTools::setFileTypeFolders(FHome.filePath("xdgdata"), FHome.filePath("xdgconfig"));
        TRegistryTools::setExecutablePath("/opt/karvello/karvell");
        // Registering a file type in these tests reaches this empty function in place of a real
        // database refresh.
        TRegistryTools::setDatabaseRefresher([](const QString &, const QStringList &) {});
        // The stored defaults, as a first start reads them.
        loadPreferences();
    }
    void TearDown() override
    {
        // The chooser is static and outlives a dialog. One test installs a lambda that refers to a
        // local variable, so it must be cleared before another test could call it.
        TDlgPreferences::setColorChooser({});
        TRegistryTools::setFileTypeFolders(QString(), QString());
        TRegistryTools::setExecutablePath(QString());
        TRegistryTools::setDatabaseRefresher({});
        appPresets = FOldPresets;
        finalizeTextTable();
        // The condition is always false, so the wait ends at its limit and not on reaching a
        // state.
        processEventsUntil([] { return false; }, 3);
    }

    // Gives the texts of the message boxes in the order they were shown, skipping the other kinds
    // of recorded call. Calls add up until clearCalls, so a test with several phases sees the
    // earlier messages too.
    QStringList messages() const
    {
        QStringList texts;
        for (const auto &call : dialogs.calls())
            if (call.kind == TScriptedDialogService::ckMessageDlg)
                texts << call.message.text;
        return texts;
    }
    static QString text(const char *key) { return getTextValue(QString::fromLatin1(key)); }

    TProgramTestHome FHome;
    TScriptedDialogService dialogs;
    // Holds the address of dialogs, so it must stay declared after it: members are destroyed in
    // reverse order, and the installer then goes first.
    TDialogServiceInstaller installer{&dialogs};

private:
    TAppPresets FOldPresets;
};

} // namespace

TEST(TransparencyPatternSize, TheBoxShowsTheLargestPowerOfTwoNotAbove)
{
    // Index i stands for a square of 4 << i pixels, from 4 at index 0 to 32 at index 3. A size of
    // 12 lies between 8 and 16 and gives 1. Below 4 and from 64 up there is no entry, hence -1,
    // although 63 still counts as 32.
    const std::pair<int32_t, int32_t> cases[] = {{3, -1}, {4, 0}, {7, 0}, {8, 1}, {12, 1}, {16, 2},
                                                 {31, 2}, {32, 3}, {63, 3}, {64, -1}, {0, -1}, {-8, -1}};
    for (const auto &[size, index] : cases)
        EXPECT_EQ(transparencyPatternSizeIndex(size), index) << size;
}

TEST_F(DlgPreferencesTest, StoredValuesOutsideTheRangesShowAndStoreClamped)
{
    preferences.DefaultZoom = 99;
    preferences.BrushScale = 0;
    preferences.JPEGQuality = 150;
    preferences.transparencyPatternSquareSize = 12;
    TDlgPreferences dialog;
    EXPECT_EQ(dialog.DefaultZoomSpin->value(), 32);
    EXPECT_EQ(dialog.BrushScaleSpin->value(), 1);
    EXPECT_EQ(dialog.JPEGQualitySpin->value(), 100);
    EXPECT_EQ(dialog.comboBoxTransparencyPatternSize->currentText(), "8x8");
    EXPECT_EQ(dialog.PageControl->count(), 7);
    EXPECT_EQ(dialog.PageControl->currentWidget(), dialog.TabSheetMisc);
    // OK writes the spin boxes back even though nobody touched them, so merely opening and
    // accepting the dialog brings 99, 0 and 150 down or up to 32, 1 and 100.
    dialog.OkBtn->click();
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(preferences.DefaultZoom, 32);
    EXPECT_EQ(preferences.BrushScale, 1);
    EXPECT_EQ(preferences.JPEGQuality, 100);
    // The pattern size stays as stored until the box is changed.
    EXPECT_EQ(preferences.transparencyPatternSquareSize, 12);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(DlgPreferencesTest, PatternChangesAreInTheRecordAtOnceAndCancelRestoresThem)
{
    const uint32_t original = preferences.transparencyPatternColor1;
    uint32_t offered = 0x00123456;
    // Captured by reference, so later parts of the test change the chosen colour by assigning to
    // offered, without installing a new chooser.
    TDlgPreferences::setColorChooser([&offered](uint32_t) { return offered; });
    {
        TDlgPreferences dialog;
        dialog.btnTransparencyColor1->click();
        EXPECT_EQ(preferences.transparencyPatternColor1, 0x00123456u);
        EXPECT_TRUE(dialog.changeNeedsRestart);
        // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
        // sends the signal itself. Index 3 means 4 << 3 = 32.
        dialog.comboBoxTransparencyPatternSize->setCurrentIndex(3);
        emit dialog.comboBoxTransparencyPatternSize->activated(3);
        EXPECT_EQ(preferences.transparencyPatternSquareSize, 32);
        dialog.btnCancel->click();
        EXPECT_EQ(dialog.result(), mrCancel);
    }
    EXPECT_EQ(preferences.transparencyPatternColor1, original);
    EXPECT_EQ(preferences.transparencyPatternSquareSize, 8);
    EXPECT_TRUE(messages().isEmpty());

    // Choosing the same colour again sets no restart flag.
    {
        // Cancel has just restored the record, so the chooser now returns the colour that is
        // already stored.
        offered = original;
        TDlgPreferences dialog;
        dialog.btnTransparencyColor1->click();
        EXPECT_FALSE(dialog.changeNeedsRestart);
        dialog.reject(); // Escape or closing the window: as Cancel
    }

    offered = 0x00654321;
    TDlgPreferences dialog;
    dialog.btnTransparencyColor1->click();
    // The colour was in the record before this click. OK keeps it and shows the restart warning
    // once.
    dialog.OkBtn->click();
    EXPECT_EQ(preferences.transparencyPatternColor1, 0x00654321u);
    EXPECT_EQ(messages(), QStringList{text("STRING_CONST.warning.preferenceChangeNeedsRestart")});
}

TEST_F(DlgPreferencesTest, MouseButtonsChangeTheRecordAtOnceAndKeepTheirKeys)
{
    TDlgPreferences dialog;
    TMouseButtonSettings &middle = preferences.mouseButtonSettings.middle;
    EXPECT_EQ(dialog.comboBoxMouseButtons->currentIndex(), 0);
    // The dialog hands out the address of the entry inside the global record, not of a copy, which
    // is why the reference middle sees every edit below without OK.
    EXPECT_EQ(dialog.getMouseButtonSettingsForSelection(), &middle);
    EXPECT_EQ(dialog.comboBoxMouseButtonBehavior->currentIndex(), 0); // middle: key stroke
    EXPECT_EQ(dialog.hotKeyMouseButton->hotKey(), 0x20);               // Space
    EXPECT_TRUE(dialog.checkBoxHotKeyAndLBM->isChecked());
    EXPECT_TRUE(dialog.hotKeyMouseButtonCtrl->isEnabled());

    dialog.comboBoxMouseButtonBehavior->setCurrentIndex(1);
    emit dialog.comboBoxMouseButtonBehavior->activated(1);
    EXPECT_EQ(middle.behavior, mbbDisabled);
    EXPECT_FALSE(dialog.hotKeyMouseButton->isEnabled());
    EXPECT_FALSE(dialog.checkBoxHotKeyAndLBM->isEnabled());
    // Disabling the button changed only its behavior field. Going back to key strokes finds the
    // Space key and the left button flag still there.
    dialog.comboBoxMouseButtonBehavior->setCurrentIndex(0);
    emit dialog.comboBoxMouseButtonBehavior->activated(0);
    EXPECT_EQ(middle.behavior, mbbKeyStroke);
    EXPECT_EQ(middle.keyStroke, 0x20);
    EXPECT_TRUE(middle.additionalLMB);

    // A key typed into a field goes into the chosen button's record.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier);
    // Sent straight to the widget, so the test depends on neither keyboard focus nor a visible
    // window.
    QCoreApplication::sendEvent(dialog.hotKeyMouseButtonCtrl, &press);
    EXPECT_EQ(middle.keyStrokeCtrl, 0x20 | scCtrl);
    dialog.checkBoxHotKeyAndLBM->click();
    EXPECT_FALSE(middle.additionalLMB);

    // Extra button 1 shows its own (disabled) settings.
    dialog.comboBoxMouseButtons->setCurrentIndex(1);
    EXPECT_EQ(dialog.getMouseButtonSettingsForSelection(), &preferences.mouseButtonSettings.extra1);
    EXPECT_EQ(dialog.comboBoxMouseButtonBehavior->currentIndex(), 1);
    EXPECT_EQ(dialog.hotKeyMouseButton->hotKey(), scNone);
    EXPECT_FALSE(dialog.hotKeyMouseButton->isEnabled());

    // Extra button 1 is the one selected here, yet the middle button's values come back: Cancel
    // must restore the settings of buttons other than the selected one.
    dialog.btnCancelClick();
    EXPECT_EQ(middle.keyStrokeCtrl, scNone);
    EXPECT_TRUE(middle.additionalLMB);
}

TEST_F(DlgPreferencesTest, DpiChangeAsksForRearrangingAndWarnsOnlyWhenSomethingChanged)
{
    {
        TDlgPreferences dialog;
        // Accepting an untouched dialog must neither warn nor ask for a new window arrangement.
        dialog.OkBtn->click();
        EXPECT_TRUE(messages().isEmpty());
        EXPECT_FALSE(appPresets.windowRearrangeRequired);
    }
    TDlgPreferences dialog;
    dialog.comboBoxDpiSetting->setCurrentIndex(0);
    emit dialog.comboBoxDpiSetting->activated(0);
    dialog.OkBtn->click();
    EXPECT_EQ(preferences.dpiAwareness, dpiNone);
    EXPECT_TRUE(appPresets.windowRearrangeRequired);
    EXPECT_EQ(messages(), QStringList{text("STRING_CONST.warning.preferenceChangeNeedsRestart")});
}

TEST_F(DlgPreferencesTest, AnotherTabletInterfaceRenewsTheTabletOnOk)
{
    EXPECT_TRUE(TDlgPreferences().radioButtonWinTabTablet->isChecked());
    TAbstractDrawingTablet *before = TInputUtils::getDrawingTablet(false);
    {
        TDlgPreferences dialog;
        dialog.radioButtonWinApiTablet->setChecked(true);
        // The radio button alone leaves the current tablet object in place; the exchange waits for
        // OK.
        EXPECT_EQ(TInputUtils::getDrawingTablet(false), before);
        dialog.OkBtn->click();
    }
    EXPECT_EQ(preferences.tabletType, ttWinApi);
    TAbstractDrawingTablet *after = TInputUtils::getDrawingTablet(false);
    EXPECT_NE(after, nullptr);
    EXPECT_NE(after, before);
    // The same interface again renews nothing.
    TDlgPreferences dialog;
    dialog.OkBtn->click();
    EXPECT_EQ(TInputUtils::getDrawingTablet(false), after);
}

TEST_F(DlgPreferencesTest, TheFileTypePageShowsAndChangesTheRegistrations)
{
    // Registered before the dialog exists, so that the page has one checked entry to show among
    // unchecked ones.
    ASSERT_TRUE(TRegistryTools::registerFileType("klp", true));
    TDlgPreferences dialog;
    ASSERT_EQ(dialog.CheckListBoxFileTypes->count(), 12);
    EXPECT_EQ(dialog.CheckListBoxFileTypes->item(8)->text(), "Karvello project (*.klp)");
    dialog.PageControl->setCurrentWidget(dialog.TabSheetFileTypes);
    EXPECT_EQ(dialog.CheckListBoxFileTypes->item(8)->checkState(), Qt::Checked);
    EXPECT_EQ(dialog.CheckListBoxFileTypes->item(0)->checkState(), Qt::Unchecked);
    // Filling in the check marks when the page is shown must not count as a user's change; only
    // the edits below set the flag.
    EXPECT_FALSE(dialog.fileTypesChanged);

    // Items are addressed by position, so a new order of the list breaks this test: 8 is klp and 5
    // is cut. One is removed and the other added to cover both directions in a single OK.
    dialog.CheckListBoxFileTypes->item(8)->setCheckState(Qt::Unchecked);
    dialog.CheckListBoxFileTypes->item(5)->setCheckState(Qt::Checked);
    EXPECT_TRUE(dialog.fileTypesChanged);
    dialog.OkBtn->click();
    EXPECT_FALSE(TRegistryTools::isFileTypeRegistered("klp"));
    EXPECT_TRUE(TRegistryTools::isFileTypeRegistered("cut"));
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(DlgPreferencesTest, AFailedRegistrationStopsWithTheError)
{
    TDlgPreferences dialog;
    dialog.PageControl->setCurrentWidget(dialog.TabSheetFileTypes);
    dialog.CheckListBoxFileTypes->item(0)->setCheckState(Qt::Checked);
    dialog.CheckListBoxFileTypes->item(1)->setCheckState(Qt::Checked);
    // The entry cannot be written: its folder is a file.
    QFile blocker(FHome.filePath("xdgdata/applications"));
    // The parent folder must exist before the blocking file can be created in it. With a plain
    // file named applications there, no folder of that name can be made.
    QDir().mkpath(FHome.filePath("xdgdata"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dialog.OkBtn->click();
    // Two types were checked but only one error appears, so the work ends at the first failure.
    // The dialog still closes with mrOk.
    EXPECT_EQ(messages(), QStringList{text("STRING_CONST.general.error.fileAssociationCouldNotBeStored")});
    EXPECT_EQ(dialogs.calls().back().message.dlgType, mtError);
    EXPECT_EQ(dialog.result(), mrOk);
}

TEST_F(DlgPreferencesTest, ResetAllClosesWithoutWritingTheControlsAndResetHintsStays)
{
    {
        TRegIniFile store(getRegistryBaseKey());
        store.WriteString("Hints", "someQuestion", "1");
        store.UpdateFile();
    }
    // Three different values tell the possible sources apart at the end: 5 is in the record when
    // the dialog opens, 3 is typed into the control, and 8 is the default.
    preferences.DefaultZoom = 5;
    TDlgPreferences dialog;
    // Answers are queued before the click, because the question is asked and answered while the
    // click is being handled. No must leave the hint stored.
    dialogs.queueMessageResult(mrNo);
    dialog.btnResetHints->click();
    EXPECT_EQ(readRegistryString("Hints", "someQuestion", "<none>"), "1");
    dialogs.queueMessageResult(mrYes);
    dialog.btnResetHints->click();
    EXPECT_EQ(readRegistryString("Hints", "someQuestion", "<none>"), "<none>");
    EXPECT_EQ(dialog.result(), 0); // still open
    EXPECT_EQ(messages(), (QStringList{text("STRING_CONST.102f"), text("STRING_CONST.102f")}));

    dialog.DefaultZoomSpin->setValue(3);
    // Drops the two hint questions, so that the next check sees only the messages of the full
    // reset.
    dialogs.clearCalls();
    dialogs.queueMessageResult(mrYes);
    // The second answer is for the notice that follows the confirmed question.
    dialogs.queueMessageResult(mrOk);
    dialog.btnResetEntireSettings->click();
    EXPECT_EQ(messages(), (QStringList{text("STRING_CONST.1020"), text("STRING_CONST.1021")}));
    EXPECT_EQ(dialog.result(), mrCancel);
    // Neither the control's value nor the copy taken on show: the defaults.
    EXPECT_EQ(preferences.DefaultZoom, 8);
}

TEST_F(DlgPreferencesTest, TheDarkStyleWarningComesOnlyUnderAWrapper)
{
    for (const bool wrapped : {false, true}) {
        dialogs.clearCalls();
        // Reset in each round so that the click always turns the dark style on.
        preferences.useDarkSkin = false;
        TDlgPreferences dialog;
        // Set by hand, so both cases run whatever the test machine is. The restart flag is
        // expected in both; only the extra warning depends on this.
        dialog.wineWrapped = wrapped;
        dialog.checkBoxUseDarkSkin->click();
        EXPECT_TRUE(dialog.changeNeedsRestart);
        EXPECT_EQ(messages().size(), wrapped ? 1 : 0);
        if (wrapped) {
            EXPECT_EQ(messages().first(), text("STRING_CONST.wine.darkSkinWarning"));
        }
        dialog.btnCancelClick();
    }
}
