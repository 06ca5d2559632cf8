/*
 * Drives the shortcut list dialog, the single-shortcut editor and the hotkey field with synthetic
 * key events and clicks, without running a modal loop. A small menu tree supplies the default
 * shortcuts, and a second set, a copy of them, stands for the keys in force. The list dialog edits
 * a copy of its own, and the tests compare that copy with the set in force to see when a change
 * takes effect. Message boxes and file dialogs are answered by a scripted service, so an answer
 * has to be queued before the click or key press that asks for it.
 */
#include <gtest/gtest.h>

#include "ProgramTestHome.h"
#include "core/DialogService.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/RegIniFile.h"
#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "shell/KeyboardShortcuts.h"
#include "shell/ui/DlgKeyboardShortCuts.h"
#include "shell/ui/Hotkey.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>
#include <vector>

namespace {

// A small menu for the shortcut list: a root, menus and items.
class TMenuNode : public IShortcutMenuItem {
public:
    TMenuNode(QString name, QString caption, TShortCut shortCut = scNone, QString hint = QString())
        : FName(std::move(name)), FCaption(std::move(caption)), FHint(std::move(hint)), FShortCut(shortCut)
    {
    }
    // Appends a child owned by this node and returns it, so that a menu can be filled through the
    // reference. The reference stays valid while more items are added, because the vector moves
    // only the owning pointers and not the nodes.
    TMenuNode &add(const QString &name, const QString &caption, TShortCut shortCut = scNone,
                   const QString &hint = QString())
    {
        FItems.push_back(std::make_unique<TMenuNode>(name, caption, shortCut, hint));
        FItems.back()->FParent = this;
        return *FItems.back();
    }
    QString name() const override { return FName; }
    QString caption() const override { return FCaption; }
    QString hint() const override { return FHint; }
    int32_t tag() const override { return 0; }
    int32_t groupIndex() const override { return 0; }
    bool isVisible() const override { return true; }
    TShortCut shortCut() const override { return FShortCut; }
    void setShortCut(TShortCut shortCut) override { FShortCut = shortCut; }
    IShortcutMenuItem *parent() const override { return FParent; }
    int32_t count() const override { return int32_t(FItems.size()); }
    // The index is not checked; it has to lie between 0 and count() - 1.
    IShortcutMenuItem *item(int32_t index) const override { return FItems[size_t(index)].get(); }
    QObject *executionElement() const override { return nullptr; }

private:
    QString FName;
    QString FCaption;
    QString FHint;
    TShortCut FShortCut;
    // Points back without owning, and stays null for the root.
    TMenuNode *FParent = nullptr;
    std::vector<std::unique_ptr<TMenuNode>> FItems;
};

// A shortcut is one number: a key code with the modifier flags combined into it by a bitwise or.
constexpr TShortCut ctrlShiftF = 0x46 | scCtrl | scShift;
constexpr TShortCut keyLeft = 0x25;

class DlgKeyboardShortCutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        // QSettings applies a new path only to objects created afterwards, so this stands before
        // anything in the test opens a store. It keeps user settings in ini format inside the
        // test's home.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FHome.filePath("config"));
        initializeTextTable();
        // Two menus with three commands each. The dialog lists the commands only, which makes six
        // rows, and shows the menu in the first column as "Menu File" or "Menu View".
        TMenuNode &file = FMenu.add("miFile", "File");
        file.add("miOpen", "Open project", 0x4F | scCtrl, "Opens a project file.");
        file.add("miSave", "Save project", 0x53 | scCtrl, "Saves the project.");
        file.add("miFind", "Find in files", ctrlShiftF);
        TMenuNode &view = FMenu.add("miView", "View");
        view.add("miZoomIn", "Zoom in", 0x6B);
        view.add("miZoomOut", "Zoom out", 0x6D);
        // A modifier key alone is the shortcut here. The editor test uses this entry because it
        // accepts such a shortcut, while miZoomIn does not.
        view.add("shortCutTemporaryPipette", "Temporary pipette", 0x12 | scAlt);
        defaults.loadFromMenu(FMenu);
        // Both sets start equal. A test that needs them to differ changes inForce itself.
        inForce.assign(defaults);
    }
    void TearDown() override
    {
        finalizeTextTable();
        // The condition never holds, so only the second argument ends this round of event
        // processing.
        processEventsUntil([] { return false; }, 3);
    }

    // Delivers the key press straight to the widget and returns once it is handled. The widget
    // needs neither focus nor a visible window, and no release event follows.
    static void press(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(target, &event);
    }
    // Finds the row by its exact caption in column 1 and makes it current. A failing ASSERT leaves
    // only this helper, not the test that called it.
    static void select(TDlgKeyboardShortCuts &dialog, const QString &caption)
    {
        const auto rows = dialog.ListViewShortCuts->findItems(caption, Qt::MatchExactly, 1);
        ASSERT_EQ(rows.size(), 1) << caption.toStdString();
        dialog.ListViewShortCuts->setCurrentItem(rows.first());
    }
    static QString shownKey(TDlgKeyboardShortCuts &dialog, const QString &caption)
    {
        const auto rows = dialog.ListViewShortCuts->findItems(caption, Qt::MatchExactly, 1);
        // The marker tells a missing row from a row without a key, whose text is empty.
        return rows.size() == 1 ? rows.first()->text(2) : QStringLiteral("<no row>");
    }
    TShortCut keyOf(const TKeyboardShortcuts &set, const char *name) const { return set.findByName(name).shortCut; }

    TProgramTestHome FHome;
    TScriptedDialogService dialogs;
    // Declared after the service it installs, so it is destroyed first.
    TDialogServiceInstaller installer{&dialogs};
    TMenuNode FMenu{QString(), QString()};
    TKeyboardShortcuts defaults;
    TKeyboardShortcuts inForce;
};

} // namespace

TEST_F(DlgKeyboardShortCutsTest, FilterNarrowsTheListToEntriesHoldingEveryWord)
{
    TDlgKeyboardShortCuts dialog(inForce, defaults);
    EXPECT_EQ(dialog.ListViewShortCuts->topLevelItemCount(), 6);
    EXPECT_EQ(dialog.editShortcutFilter->maxLength(), 32);
    // Case does not matter, and both words have to match: "Zoom out" holds the first word but not
    // "in".
    dialog.editShortcutFilter->setText("zoom IN");
    ASSERT_EQ(dialog.ListViewShortCuts->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.ListViewShortCuts->topLevelItem(0)->text(1), "Zoom in");
    EXPECT_EQ(dialog.ListViewShortCuts->topLevelItem(0)->text(0), "Menu View");
    // The words may come in any order, and the description is searched too: "saves" occurs in the
    // hint "Saves the project." but not in the caption "Save project".
    dialog.editShortcutFilter->setText("project saves");
    ASSERT_EQ(dialog.ListViewShortCuts->topLevelItemCount(), 1);
    // Nothing was selected by hand, so the row left by the filter has become the current one.
    EXPECT_EQ(dialog.LabelShortcutDescription->text(), "Saves the project.");
    dialog.editShortcutFilter->setText("nothing like this");
    EXPECT_EQ(dialog.ListViewShortCuts->topLevelItemCount(), 0);
    // Without a row there is nothing to modify or describe, so the action and the label have to
    // follow the empty list.
    EXPECT_FALSE(dialog.actionModify->isEnabled());
    EXPECT_TRUE(dialog.LabelShortcutDescription->text().isEmpty());
    dialog.editShortcutFilter->clear();
    EXPECT_EQ(dialog.ListViewShortCuts->topLevelItemCount(), 6);
}

TEST_F(DlgKeyboardShortCutsTest, APressedKeyBecomesTheRowsShortcutAfterTheQuestion)
{
    TDlgKeyboardShortCuts dialog(inForce, defaults);
    select(dialog, "Open project");

    // Ctrl+Shift+F belongs to another command: No changes nothing.
    dialogs.queueMessageResult(mrNo);
    press(dialog.ListViewShortCuts, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    const QString question = dialogs.calls().back().message.text;
    // The question names the pressed key and the command that holds it, with its menu, between
    // pieces taken from the text table.
    EXPECT_TRUE(question.startsWith(getTextValue("STRING_CONST.026F") + shortCutToLocalizedText(ctrlShiftF) +
                                    getTextValue("STRING_CONST.0270") + "Menu File: Find in files\"!\n"));
    EXPECT_TRUE(question.endsWith(getTextValue("STRING_CONST.0271")));
    EXPECT_EQ(keyOf(dialog.keyboardShortcutsCopy(), "miOpen"), 0x4F | scCtrl);
    EXPECT_EQ(keyOf(dialog.keyboardShortcutsCopy(), "miFind"), ctrlShiftF);

    // Yes moves the key.
    dialogs.queueMessageResult(mrYes);
    press(dialog.ListViewShortCuts, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(keyOf(dialog.keyboardShortcutsCopy(), "miOpen"), ctrlShiftF);
    // A key belongs to one command at a time, so the former holder ends up with none.
    EXPECT_EQ(keyOf(dialog.keyboardShortcutsCopy(), "miFind"), scNone);
    EXPECT_EQ(shownKey(dialog, "Open project"), shortCutToLocalizedText(ctrlShiftF));
    EXPECT_EQ(shownKey(dialog, "Find in files"), "");
    // The selection stays on the row.
    EXPECT_EQ(dialog.ListViewShortCuts->currentItem()->text(1), "Open project");

    // The key the row has already asks nothing; an arrow key becomes the shortcut.
    dialogs.clearCalls();
    press(dialog.ListViewShortCuts, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    // No other entry uses the left arrow, so it is taken without a question.
    press(dialog.ListViewShortCuts, Qt::Key_Left);
    EXPECT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), 0u);
    EXPECT_EQ(keyOf(dialog.keyboardShortcutsCopy(), "miOpen"), keyLeft);

    // Enter, Escape and a modifier alone are not taken; nothing is in force before OK.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Shift)})
        EXPECT_FALSE(dialog.processShortcutKey(keyCombinationToShortCut(QKeyCombination(Qt::Key(key)))));
    EXPECT_EQ(keyOf(inForce, "miOpen"), 0x4F | scCtrl);
}

TEST_F(DlgKeyboardShortCutsTest, RemoveClearsEverySelectedRow)
{
    TDlgKeyboardShortCuts dialog(inForce, defaults);
    select(dialog, "Open project");
    EXPECT_TRUE(dialog.actionRemove->isEnabled());
    // setSelected() adds to the selection, so the three rows are selected together when the action
    // runs.
    for (const char *caption : {"Open project", "Save project", "Zoom in"})
        dialog.ListViewShortCuts->findItems(caption, Qt::MatchExactly, 1).first()->setSelected(true);
    dialog.actionRemove->trigger();
    for (const char *name : {"miOpen", "miSave", "miZoomIn"})
        EXPECT_EQ(keyOf(dialog.keyboardShortcutsCopy(), name), scNone) << name;
    // A row outside the selection keeps its key.
    EXPECT_EQ(keyOf(dialog.keyboardShortcutsCopy(), "miZoomOut"), 0x6D);
    select(dialog, "Save project");
    // The action follows the row's key: this row has just lost its own, so there is nothing left
    // to remove.
    EXPECT_FALSE(dialog.actionRemove->isEnabled());
}

TEST_F(DlgKeyboardShortCutsTest, ResetThenCancelKeepsTheKeysAndOkPutsTheCopyInForce)
{
    // The key in force has to differ from the default, or neither Reset nor Cancel would show an
    // effect. From here miZoomIn has 0x49 in force and 0x6B as its default.
    inForce.setShortCut(inForce.findByName("miZoomIn").index, 0x49);
    {
        TDlgKeyboardShortCuts dialog(inForce, defaults);
        dialog.BtnResetShortCuts->click();
        // Reset changes the dialog's copy alone. The set in force still has 0x49 after Cancel.
        EXPECT_EQ(keyOf(dialog.keyboardShortcutsCopy(), "miZoomIn"), 0x6B);
        dialog.btnCancel->click();
        EXPECT_EQ(dialog.result(), mrCancel);
    }
    EXPECT_EQ(keyOf(inForce, "miZoomIn"), 0x49);

    TDlgKeyboardShortCuts dialog(inForce, defaults);
    dialog.BtnResetShortCuts->click();
    dialog.OkBtn->click();
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(keyOf(inForce, "miZoomIn"), 0x6B);
    const TRegIniFile store("\\Software\\Vantrel\\Karvello 8");
    EXPECT_EQ(store.ReadString("ShortCuts", "miZoomIn", "<none>"), QString::number(0x6B));
}

TEST_F(DlgKeyboardShortCutsTest, ShortcutFilesAreSavedWithTheirExtensionAndLoadedIntoTheCopy)
{
    const QString chosen = FHome.filePath("keys.txt");
    const QString written = FHome.filePath("keys.scc");
    TDlgKeyboardShortCuts dialog(inForce, defaults);
    dialogs.queueFileName(chosen);
    dialog.btnSaveShortcuts->click();
    // The extension is replaced, not appended: the chosen keys.txt becomes keys.scc, and no file
    // appears under the chosen name.
    EXPECT_FALSE(QFile::exists(chosen));
    ASSERT_TRUE(QFile::exists(written));
    EXPECT_EQ(dialogs.calls().back().file.defaultExtension, "scc");

    // An existing file is overwritten only after the question.
    dialogs.queueFileName(written);
    dialogs.queueMessageResult(mrNo);
    select(dialog, "Zoom out");
    // Clearing the key makes the copy differ from the file, which matters twice: the refused save
    // must leave the file alone, and the later load has to bring 0x6D back.
    dialog.actionRemove->trigger();
    dialog.btnSaveShortcuts->click();
    {
        TKeyboardShortcuts check;
        check.assign(defaults);
        // Importing into a separate set reads the file without touching the dialog. An empty
        // result means success.
        ASSERT_TRUE(check.importFromFile(written).isEmpty());
        EXPECT_EQ(keyOf(check, "miZoomOut"), 0x6D);
    }

    dialogs.queueFileName(written);
    dialog.btnLoadShortcuts->click();
    EXPECT_EQ(keyOf(dialog.keyboardShortcutsCopy(), "miZoomOut"), 0x6D);
    EXPECT_EQ(shownKey(dialog, "Zoom out"), shortCutToLocalizedText(0x6D));

    // A file that cannot be read shows its error.
    dialogs.clearCalls();
    dialogs.queueFileName(FHome.filePath("missing.scc"));
    dialog.btnLoadShortcuts->click();
    ASSERT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    EXPECT_EQ(dialogs.calls().back().message.dlgType, mtError);
}

TEST_F(DlgKeyboardShortCutsTest, TheEditorTakesKeysAndComposesModifiers)
{
    TDlgEditKeyboardShortcut editor;
    // The editor looks in this set for the command that already holds a key. It gets the set as a
    // plain pointer, so the set must outlive its use here.
    editor.currentShortcuts = &inForce;
    editor.shortcutToEdit = inForce.findByName("shortCutTemporaryPipette");
    editor.refresh();
    // The entry is Alt alone, which the editor shows as a checked box with an empty main key.
    EXPECT_TRUE(editor.editMainKey->text().isEmpty());
    EXPECT_TRUE(editor.checkBoxAlt->isChecked());
    EXPECT_TRUE(editor.btnOk->isEnabled());

    // Ctrl alone on an entry that allows it: no main key, Ctrl checked, OK enabled.
    press(&editor, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(editor.shortcutToEdit.shortCut, 0x11 | scCtrl);
    EXPECT_TRUE(editor.editMainKey->text().isEmpty());
    EXPECT_TRUE(editor.checkBoxCtrl->isChecked());
    EXPECT_TRUE(editor.btnOk->isEnabled());

    // Not on other entries.
    editor.shortcutToEdit = inForce.findByName("miZoomIn");
    // The same Ctrl press that was accepted above leaves OK disabled, because this entry needs a
    // main key.
    editor.processKey(0x11 | scCtrl);
    EXPECT_FALSE(editor.btnOk->isEnabled());

    // Any key is taken, Escape too; the used-for line names the command holding it.
    press(&editor, Qt::Key_S, Qt::ControlModifier);
    // The new key replaces the old value as a whole. It belongs to miSave, which the editor
    // reports without disabling OK.
    EXPECT_EQ(editor.shortcutToEdit.shortCut, 0x53 | scCtrl);
    EXPECT_EQ(editor.labelUsedFor->text(), "Menu File\nSave project");
    EXPECT_TRUE(editor.btnOk->isEnabled());
    editor.checkBoxShift->click();
    // The box adds its modifier to the key already there. No command uses Ctrl+Shift+S, so the
    // used-for line empties.
    EXPECT_EQ(editor.shortcutToEdit.shortCut, 0x53 | scCtrl | scShift);
    EXPECT_TRUE(editor.labelUsedFor->text().isEmpty());
    press(&editor, Qt::Key_Escape);
    // Escape arrives as an ordinary key, and the modifiers of the previous value are gone.
    EXPECT_EQ(editor.shortcutToEdit.shortCut, 0x1B);
    EXPECT_EQ(editor.result(), 0);

    editor.btnReset->click();
    EXPECT_EQ(editor.shortcutToEdit.shortCut, scNone);
    EXPECT_TRUE(editor.editMainKey->text().isEmpty());
    // An empty shortcut cannot be confirmed.
    EXPECT_FALSE(editor.btnOk->isEnabled());
    // Boxes without a key make the modifier the key.
    editor.checkBoxShift->click();
    EXPECT_EQ(editor.shortcutToEdit.shortCut, 0x10 | scShift);
}

TEST_F(DlgKeyboardShortCutsTest, TheHotkeyFieldTakesSpaceWithAndWithoutModifiers)
{
    THotkey hotkey;
    int changes = 0;
    // Counts the signals, to tell input that changes the key from input that does not.
    QObject::connect(&hotkey, &THotkey::changed, [&changes] { ++changes; });
    press(&hotkey, Qt::Key_Space);
    EXPECT_EQ(hotkey.hotKey(), 0x20);
    EXPECT_EQ(hotkey.text(), shortCutToLocalizedText(0x20));
    press(&hotkey, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(hotkey.hotKey(), 0x20 | scCtrl);
    EXPECT_EQ(hotkey.text(), shortCutToLocalizedText(0x20 | scCtrl));
    // Two presses, two signals: the same main key with another modifier counts as a change.
    EXPECT_EQ(changes, 2);
    // A modifier alone changes nothing; Backspace clears.
    press(&hotkey, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(hotkey.hotKey(), 0x20 | scCtrl);
    press(&hotkey, Qt::Key_Backspace);
    EXPECT_EQ(hotkey.hotKey(), scNone);
    EXPECT_EQ(changes, 3);
    hotkey.setHotKey(0x41 | scAlt);
    // Setting the key from code sends no signal, so the count stays at 3; only key presses raised
    // it.
    EXPECT_EQ(changes, 3);
}
