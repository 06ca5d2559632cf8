/*
 * Puts the shortcut dialogs, the duplicate question and the command search through their paces on
 * a small menu that each test builds from rows. The rows become actions owned by one widget, an
 * adapter reads them into a shortcut set, the dialogs change that set, and a second pass writes
 * its keys back to the menu. The set and the menu hold their keys separately, so a key search in
 * the menu sees a dialog's change after storeToMenu has run. Dialogs are mostly driven through
 * their public widgets and judged by the set, the menu and the commands that ran.
 */
#include "mainwindow/ui/ShortcutDialogs.h"

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "mainwindow/ShortcutDispatch.h"
#include "mainwindow/ui/FixedMainMenu.h"
#include "mainwindow/ui/MenuShortcutAdapter.h"
#include "shell/KeyboardShortcuts.h"
#include "shell/ShortcutStartup.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

namespace {

// A letter's key code is the character code of its capital, 0x43 for C, and the modifier flag is
// combined with it.
constexpr TShortCut ctrlC = 'C' | scCtrl;
constexpr TShortCut ctrlA = 'A' | scCtrl;
constexpr TShortCut ctrlB = 'B' | scCtrl;
constexpr TShortCut ctrlD = 'D' | scCtrl;
// A function key has no character to stand for it, so the virtual key code of F5 is written as a
// number.
constexpr TShortCut keyF5 = 0x74;

// One command of a test menu. The strings are read as Latin-1, name becomes the action's object
// name by which tests find it again, and scNone as shortCut makes a command without a key.
struct TItemSpec {
    const char *menu;
    const char *name;
    const char *caption;
    TShortCut shortCut;
    const char *hint;
};

// A main menu built from rows (menus in order of first appearance), read into a shortcut set the
// way the main window does.
class ShortcutDialogsTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        // The text table is set up before a menu or dialog exists, and TearDown takes it down
        // after the widgets are gone.
        initializeTextTable();
        FOwner = std::make_unique<QWidget>();
        FMenu = new TFixedMainMenu(FOwner.get());
    }

    void TearDown() override
    {
        // The hook is static and outlives the dialog that used it. Without this reset a later test
        // would start with an editor installed, while EditingARowNeedsTheEditorAndKeepsTheRow
        // expects none at first.
        TDlgFindKeyboardShortCuts::setEditShortcutHook({});
        // Deletes the menus and actions as children of FOwner, so FMenu and the pointers in FMenus
        // must not be used from here on.
        FOwner.reset();
        finalizeTextTable();
        WidgetTestFixture::TearDown();
    }

    void build(std::initializer_list<TItemSpec> rows)
    {
        for (const TItemSpec &row : rows) {
            // Looking up a new title inserts a null pointer, and the reference lets the assignment
            // below fill that same slot. Rows for Edit, Colors, Edit therefore make two menus, and
            // the third row joins the first one.
            QMenu *&menu = FMenus[QString::fromLatin1(row.menu)];
            if (!menu) {
                menu = new QMenu(QString::fromLatin1(row.menu), FOwner.get());
                // A menu titled Edit gets an action named miEdit, so a row should not use that
                // name too: action() searches menu actions as well.
                menu->menuAction()->setObjectName(QStringLiteral("mi") + QString::fromLatin1(row.menu));
                FMenu->addMenu(menu);
            }
            auto *action = new QAction(QString::fromLatin1(row.caption), FOwner.get());
            action->setObjectName(QString::fromLatin1(row.name));
            action->setStatusTip(QString::fromLatin1(row.hint));
            // The key is a property of the action and not a QAction shortcut, so Qt does not
            // trigger the command by itself and a key has to go through the menu search.
            action->setProperty(shortCutCodeProperty, int(row.shortCut));
            menu->addAction(action);
        }
        TMenuShortcutAdapter adapter(*FMenu);
        // Reading once after the loop lets the set see the finished menu, with both commands of a
        // shared key in place.
        FSet.loadFromMenu(adapter);
    }

    // Carries keys from the set to the actions. Call it after a change to FSet and before asking
    // the menu or actionShortCut about a key.
    void storeToMenu()
    {
        TMenuShortcutAdapter adapter(*FMenu);
        FSet.storeToMenu(adapter);
    }

    // Gives null for an unknown name, and the callers use the result at once, so the name must
    // come from a row passed to build.
    QAction *action(const char *name) const { return FOwner->findChild<QAction *>(QString::fromLatin1(name)); }
    // Reads the key from the set, not from the action. The two can differ until storeToMenu has
    // run.
    TShortCut keyOf(const char *name) const { return FSet.findByName(QString::fromLatin1(name)).shortCut; }

    // Parent of the menus and actions, and also the context of the signal connections, which end
    // when it is destroyed.
    std::unique_ptr<QWidget> FOwner;
    TFixedMainMenu *FMenu = nullptr;
    // Finds a menu by its title. The order of the menus comes from the addMenu calls, since a hash
    // keeps none.
    QHash<QString, QMenu *> FMenus;
    TKeyboardShortcuts FSet;
};

// ---- two commands with one key ------------------------------------------------------------------

TEST_F(ShortcutDialogsTest, DuplicateChoiceGivesTheKeyToTheChosenCommandWhichThenRuns)
{
    build({{"Edit", "miCopy", "Copy", ctrlC, "Copies the selection"},
           {"Colors", "miCopyColor", "Copy colour", ctrlC, ""},
           {"Edit", "miPaste", "Paste", 'V' | scCtrl, ""}});
    ASSERT_TRUE(FSet.hasDuplicate(ctrlC));
    int colourCopies = 0;
    // A disabled action ignores triggering, so enabling it makes the count below depend on the key
    // alone.
    action("miCopyColor")->setEnabled(true);
    QObject::connect(action("miCopyColor"), &QAction::triggered, FOwner.get(), [&colourCopies] { ++colourCopies; });

    TDlgChooseDuplicatedKeyboardShortcut dialog(FSet, ctrlC);
    EXPECT_EQ(dialog.labelShortCut->text(), shortCutToLocalizedText(ctrlC));
    EXPECT_EQ(dialog.radioButtonShortCut1->text(), FSet.findByName("miCopy").fullHierarchyCaption);
    EXPECT_EQ(dialog.radioButtonShortCut2->text(), FSet.findByName("miCopyColor").fullHierarchyCaption);
    EXPECT_EQ(dialog.labelHintShortCut1->text(), QStringLiteral("Copies the selection"));
    EXPECT_FALSE(dialog.labelHintShortCut2->text().isEmpty()) << "an empty hint keeps the design text";
    EXPECT_TRUE(dialog.radioButtonShortCut1->isChecked());
    EXPECT_TRUE(dialog.btnOk->isDefault()) << "Enter chooses";

    // The first button is checked at the start, so picking the second shows that OK reads the
    // user's choice.
    dialog.radioButtonShortCut2->setChecked(true);
    dialog.btnOk->click();
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(keyOf("miCopyColor"), ctrlC);
    // The command not chosen is left without a key, which is what ends the duplicate.
    EXPECT_EQ(keyOf("miCopy"), scNone);
    EXPECT_FALSE(FSet.hasDuplicate(ctrlC));

    // Saved: a fresh set with the user's settings agrees.
    TKeyboardShortcuts reloaded;
    reloaded.assign(FSet);
    // The copy already has the new keys, so miCopy first gets Ctrl+C back. The scNone found below
    // can then only come from the saved settings.
    reloaded.setShortCut(reloaded.findByName("miCopy").index, ctrlC);
    reloaded.updateFromUserSettings();
    EXPECT_EQ(reloaded.findByName("miCopy").shortCut, scNone);
    EXPECT_EQ(reloaded.findByName("miCopyColor").shortCut, ctrlC);

    // The key press posted again after OK now reaches the chosen command through the menu.
    storeToMenu();
    // The search also triggers the command it finds, which is why the count goes from 0 to 1
    // without a further call.
    EXPECT_TRUE(FMenu->IsShortCut(ctrlC));
    EXPECT_EQ(colourCopies, 1);
}

// The main window's key path in small: a key press is either the duplicate question or a menu
// search.
class TKeyPathFilter : public QObject {
public:
    TKeyPathFilter(TKeyboardShortcuts &set, TFixedMainMenu &menu, QWidget &window, std::function<void()> changed)
        : FSet(set), FMenu(menu), FWindow(window), FChanged(std::move(changed))
    {
    }
    // Returning true keeps the event from the window. Events other than key presses pass through
    // untouched.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const TShortCut shortCut = shortCutOfKeyEvent(*static_cast<QKeyEvent *>(event));
        if (FSet.hasDuplicate(shortCut)) {
            askDuplicatedShortcut(FSet, shortCut, &FWindow, FChanged);
            // The press that raised the question is used up whatever the answer. The chosen
            // command runs from a later press that comes through this filter again and finds no
            // duplicate.
            return true;
        }
        // A press that matches no command is passed on to the window.
        return FMenu.IsShortCut(shortCut);
    }

private:
    // The set, the menu and the window are borrowed and must outlive the filter.
    TKeyboardShortcuts &FSet;
    TFixedMainMenu &FMenu;
    QWidget &FWindow;
    // Handed to the question so that a choice can be made known. The test writes the set back to
    // the menu here, without which the repeated key would meet the old keys.
    std::function<void()> FChanged;
};

TEST_F(ShortcutDialogsTest, AfterTheDuplicateChoiceTheKeyRunsTheChosenCommandAtOnce)
{
    build({{"Edit", "miCopy", "Copy", ctrlC, ""}, {"Colors", "miCopyColor", "Copy colour", ctrlC, ""}});
    QStringList runs;
    for (const char *name : {"miCopy", "miCopyColor"}) {
        action(name)->setEnabled(true);
        // The name is captured by value because the loop variable ends with each pass, while runs
        // outlives the connections' use in this test.
        QObject::connect(action(name), &QAction::triggered, FOwner.get(),
                         [&runs, name] { runs.append(QString::fromLatin1(name)); });
    }
    TKeyPathFilter filter(FSet, *FMenu, *FOwner, [this] { storeToMenu(); });
    FOwner->installEventFilter(&filter);

    // The user picks the second command.
    QTimer::singleShot(0, FOwner.get(), [] {
        // The question opens inside sendEvent below, which leaves the test no pointer to it. The
        // timer is therefore set beforehand and looks for the dialog among the top-level windows
        // once events are processed.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<TDlgChooseDuplicatedKeyboardShortcut *>(widget)) {
                dialog->radioButtonShortCut2->setChecked(true);
                dialog->btnOk->click();
            }
    });
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::sendEvent(FOwner.get(), &press);
    EXPECT_TRUE(runs.isEmpty()) << "the press that asked runs nothing itself";

    // The chosen command arrives with a posted key press, so the event loop has to turn before it
    // can run.
    processEventsUntil([&runs] { return !runs.isEmpty(); });
    EXPECT_EQ(runs, QStringList{QStringLiteral("miCopyColor")});
    // These keys are read from the actions, so they also show that the callback wrote the set back
    // to the menu.
    EXPECT_EQ(actionShortCut(action("miCopyColor")), ctrlC);
    EXPECT_EQ(actionShortCut(action("miCopy")), scNone);

    // The key stays with it.
    QCoreApplication::sendEvent(FOwner.get(), &press);
    EXPECT_EQ(runs, (QStringList{QStringLiteral("miCopyColor"), QStringLiteral("miCopyColor")}));
    // The filter is a local object and ends before FOwner, which lives until TearDown.
    FOwner->removeEventFilter(&filter);
}

// The set read again while the question is open (a window layout's item is taken out and added
// anew at the end, so the entries after it move up): OK gives the key to the command chosen, not
// to whatever now stands where that command stood.
TEST_F(ShortcutDialogsTest, DuplicateChoiceFindsTheChosenCommandInASetReadAgain)
{
    build({{"Edit", "miCopy", "Copy", ctrlC, ""},
           {"Colors", "miCopyColor", "Copy colour", ctrlC, ""},
           {"Edit", "miPaste", "Paste", 'V' | scCtrl, ""}});
    TDlgChooseDuplicatedKeyboardShortcut dialog(FSet, ctrlC);
    ASSERT_EQ(dialog.radioButtonShortCut2->text(), FSet.findByName("miCopyColor").fullHierarchyCaption);
    TMenuShortcutAdapter adapter(*FMenu);
    IShortcutMenuItem *copy = findShortcutMenuItem(adapter, QStringLiteral("miCopy"));
    // The item is dereferenced next, so the test has to stop here if the name is not found.
    ASSERT_NE(copy, nullptr);
    // Reads miCopy again while the dialog is already open, so a position remembered from its
    // construction no longer fits.
    FSet.addFromMenuItem(*copy, true);
    // As the first row miCopy is expected to have stood at 0. If it were still there, the checks
    // below would prove nothing about moved entries.
    ASSERT_NE(FSet.findByName("miCopy").index, 0) << "the entry did not move";

    dialog.radioButtonShortCut2->setChecked(true);
    dialog.btnOk->click();
    EXPECT_EQ(keyOf("miCopyColor"), ctrlC);
    EXPECT_EQ(keyOf("miCopy"), scNone);
    EXPECT_EQ(keyOf("miPaste"), 'V' | scCtrl) << "the key went to the entry at the chosen one's old place";
    EXPECT_FALSE(FSet.hasDuplicate(ctrlC));
}

// Cancel leaves the duplicate standing: both commands keep Ctrl+C and the set still counts it as
// shared.
TEST_F(ShortcutDialogsTest, CancelledDuplicateChoiceChangesNothing)
{
    build({{"Edit", "miCopy", "Copy", ctrlC, ""}, {"Colors", "miCopyColor", "Copy colour", ctrlC, ""}});
    TDlgChooseDuplicatedKeyboardShortcut dialog(FSet, ctrlC);
    dialog.btnCancel->click();
    EXPECT_EQ(dialog.result(), mrCancel);
    EXPECT_EQ(keyOf("miCopy"), ctrlC);
    EXPECT_EQ(keyOf("miCopyColor"), ctrlC);
}

// ---- changed defaults ---------------------------------------------------------------------------

TEST_F(ShortcutDialogsTest, ChangedDefaultsNoticeListsOnlyKeysTheUserKept)
{
    // The previous version's defaults, which the user kept except for miChanged.
    build({{"File", "miKept", "Kept", ctrlA, ""},
           {"File", "miChanged", "Changed", ctrlC, ""},
           {"File", "miSame", "Same", 'E', ""},
           {"File", "miDropped", "Dropped", 'G', ""}});
    // The defaults are saved before the user's change, so miChanged has Ctrl+C as its saved
    // default and F5 as the user's key.
    FSet.saveDefault();
    FSet.setShortCut(FSet.findByName("miChanged").index, keyF5);
    FSet.saveAsUserSettings();

    // This version's defaults.
    TKeyboardShortcuts defaults;
    defaults.assign(FSet);
    // Against the saved defaults miKept goes from Ctrl+A to Ctrl+B, miChanged from Ctrl+C to
    // Ctrl+D, miSame stays at E and miDropped loses G. Only miKept is to be listed: the user had
    // replaced the key of miChanged, miSame has no difference and miDropped has no new key to
    // announce.
    defaults.setShortCut(defaults.findByName("miKept").index, ctrlB);
    defaults.setShortCut(defaults.findByName("miChanged").index, ctrlD);
    defaults.setShortCut(defaults.findByName("miSame").index, 'E');
    defaults.setShortCut(defaults.findByName("miDropped").index, scNone);

    std::unique_ptr<TDlgShortcutChangedInfo> notice = TDlgShortcutChangedInfo::create(defaults);
    ASSERT_NE(notice, nullptr);
    // The expected text is made from the dialog's own template, so it does not depend on the
    // language. One filled template must equal the whole memo, so a second listed command would
    // fail the comparison.
    QString expected = notice->labelSingleModifiedShortCutText->text();
    expected.replace(QStringLiteral("<operation>"), FSet.findByName("miKept").fullHierarchyCaption);
    expected.replace(QStringLiteral("<before>"), shortCutToLocalizedText(ctrlA));
    expected.replace(QStringLiteral("<new>"), shortCutToLocalizedText(ctrlB));
    EXPECT_EQ(notice->memoModifiedDefaultShortcuts->toPlainText(), expected);
    EXPECT_FALSE(expected.contains(QLatin1Char('<'))) << "every placeholder is filled";

    // Starts from a full selection to see that the copy button leaves none behind.
    notice->memoModifiedDefaultShortcuts->selectAll();
    notice->btnCopyToClipboard->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    EXPECT_FALSE(notice->memoModifiedDefaultShortcuts->textCursor().hasSelection());
}

TEST_F(ShortcutDialogsTest, NoNoticeWhenNoDefaultChanged)
{
    build({{"File", "miKept", "Kept", ctrlA, ""}, {"File", "miOther", "Other", 'E', ""}});
    FSet.saveDefault();
    FSet.saveAsUserSettings();
    // With nothing to report create gives null, not an empty dialog, so a caller has to test the
    // result before showing it.
    EXPECT_EQ(TDlgShortcutChangedInfo::create(FSet), nullptr);

    // A first start has no saved defaults: nothing to compare, nothing shown.
    TKeyboardShortcuts fresh;
    fresh.assign(FSet);
    // Moves miKept away from its saved default. With those defaults in reach this would bring up a
    // notice, so the null below must come from their absence.
    fresh.setShortCut(fresh.findByName("miKept").index, ctrlB);
    // Points user settings at an empty place, through Qt's own path and through the environment.
    // The path applies to QSettings objects created after the call.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FConfig.filePath("empty"));
    qputenv("XDG_CONFIG_HOME", FConfig.filePath("empty").toLocal8Bit());
    EXPECT_EQ(TDlgShortcutChangedInfo::create(fresh), nullptr);
}

// ---- the search -----------------------------------------------------------------------------------

class FindShortcutsTest : public ShortcutDialogsTest {
protected:
    void SetUp() override
    {
        // The base set-up creates the menu bar and its owner, which build needs.
        ShortcutDialogsTest::SetUp();
        // The word tiles stands in two captions, tile library in one hint, and one command has no
        // key, so the filter and the ways of running a command each have a row to work on.
        build({{"File", "miExportTiles", "Export tiles", 'T' | scShift, "Writes the tile library"},
               {"File", "miLoadProject", "Open project", 'O' | scCtrl, ""},
               {"Tiles", "shortCutTileMappingSyncMode", "Sync tiles", scNone, ""},
               {"Colors", "miCopyColor", "Copy colour", ctrlC, ""}});
        // The search is recursive and also returns the menus' own actions, so each menu starts
        // enabled too.
        for (QAction *each : FOwner->findChildren<QAction *>())
            each->setEnabled(true);
    }

    // Column 1 holds the caption. The rows are returned in list order, so comparing the result
    // checks the order as well.
    static QStringList commandsListed(const TDlgFindKeyboardShortCuts &dialog)
    {
        QStringList result;
        for (int i = 0; i < dialog.ListViewShortCuts->topLevelItemCount(); ++i)
            result.append(dialog.ListViewShortCuts->topLevelItem(i)->text(1));
        return result;
    }
};

TEST_F(FindShortcutsTest, FilterListsMatchingCommandsWithTheirKeys)
{
    TDlgFindKeyboardShortCuts dialog(FSet);
    EXPECT_EQ(commandsListed(dialog).size(), 4);

    struct TCase {
        const char *filter;
        QStringList commands;
    };
    // The cases cover a match in two captions, a match in the hint whatever the case of the
    // letters, spaces around the text being ignored, and no match.
    const TCase cases[] = {
        {"tiles", {"Export tiles", "Sync tiles"}},
        {"TILE library", {"Export tiles"}},
        {"  open  ", {"Open project"}},
        {"nothing like this", {}},
    };
    for (const TCase &c : cases) {
        dialog.editShortcutFilter->setText(QString::fromLatin1(c.filter));
        EXPECT_EQ(commandsListed(dialog), c.commands) << c.filter;
        // The dialog is not shown here, so isVisible would be false in each case. isHidden tells
        // whether the list itself was hidden.
        EXPECT_EQ(dialog.ListViewShortCuts->isHidden(), c.commands.isEmpty()) << c.filter;
        if (!c.commands.isEmpty()) {
            // The first match is made current after each change of the filter, so Enter has a row
            // to act on.
            EXPECT_EQ(dialog.ListViewShortCuts->currentItem(), dialog.ListViewShortCuts->topLevelItem(0));
        }
    }

    dialog.editShortcutFilter->setText(QStringLiteral("export"));
    QTreeWidgetItem *row = dialog.ListViewShortCuts->topLevelItem(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(0), FSet.findByName("miExportTiles").parentHierarchyCaption);
    EXPECT_EQ(row->text(2), shortCutToLocalizedText('T' | scShift));
}

TEST_F(FindShortcutsTest, EnterRunsTheSelectedRowUnlessItsMenuIsDisabled)
{
    {
        TDlgFindKeyboardShortCuts dialog(FSet);
        dialog.editShortcutFilter->setText(QStringLiteral("open"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Enter goes to the filter field, not the list, so a command can be run without leaving
        // the field.
        QCoreApplication::sendEvent(dialog.editShortcutFilter, &enter);
        // The dialog records the choice and closes with mrOk. Running the command is left to
        // runFoundShortcut.
        EXPECT_EQ(dialog.shortcutToExecute.name, QStringLiteral("miLoadProject"));
        EXPECT_EQ(dialog.result(), mrOk);
    }
    {
        // The command itself stays enabled from SetUp; only the menu holding it is switched off.
        FMenus.value(QStringLiteral("File"))->menuAction()->setEnabled(false);
        TDlgFindKeyboardShortCuts dialog(FSet);
        dialog.editShortcutFilter->setText(QStringLiteral("open"));
        dialog.runRow(dialog.ListViewShortCuts->topLevelItem(0));
        // An index of -1 means that nothing was chosen.
        EXPECT_EQ(dialog.shortcutToExecute.index, -1);
    }
}

TEST_F(FindShortcutsTest, DownAndUpMoveBetweenFilterAndList)
{
    TDlgFindKeyboardShortCuts dialog(FSet);
    dialog.show();
    // A widget has the keyboard focus only in the active window, and activation arrives through
    // events, hence the wait below.
    QApplication::setActiveWindow(&dialog);
    dialog.editShortcutFilter->setFocus();
    ASSERT_TRUE(processEventsUntil([&dialog] { return dialog.editShortcutFilter->hasFocus(); }));

    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog.editShortcutFilter, &down);
    EXPECT_TRUE(dialog.ListViewShortCuts->hasFocus());
    EXPECT_EQ(dialog.ListViewShortCuts->currentItem(), dialog.ListViewShortCuts->topLevelItem(0));

    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog.ListViewShortCuts, &up);
    // Up on the first row has nowhere to go in the list and leads back to the filter.
    EXPECT_TRUE(dialog.editShortcutFilter->hasFocus());

    // Up below the first row moves within the list.
    dialog.ListViewShortCuts->setFocus();
    dialog.ListViewShortCuts->setCurrentItem(dialog.ListViewShortCuts->topLevelItem(1));
    QCoreApplication::sendEvent(dialog.ListViewShortCuts, &up);
    EXPECT_TRUE(dialog.ListViewShortCuts->hasFocus());
    EXPECT_EQ(dialog.ListViewShortCuts->currentItem(), dialog.ListViewShortCuts->topLevelItem(0));
    dialog.hide();
}

TEST_F(FindShortcutsTest, EditingARowNeedsTheEditorAndKeepsTheRow)
{
    TDlgFindKeyboardShortCuts dialog(FSet);
    dialog.editShortcutFilter->setText(QStringLiteral("o"));
    // With a single row the edited one would be current afterwards by chance.
    ASSERT_GE(dialog.ListViewShortCuts->topLevelItemCount(), 2);
    QTreeWidgetItem *open = dialog.ListViewShortCuts->findItems(QStringLiteral("Open project"), Qt::MatchExactly, 1).value(0);
    ASSERT_NE(open, nullptr);

    EXPECT_FALSE(TDlgFindKeyboardShortCuts::canEditShortcuts());
    // Without a hook the edit is refused and the set is not marked as modified.
    EXPECT_FALSE(dialog.editRow(open));
    EXPECT_FALSE(dialog.shortcutsModified);

    // Takes the place of the editor: it writes the new key to edited and returns true for an
    // accepted edit.
    TDlgFindKeyboardShortCuts::setEditShortcutHook([](QWidget *, const TKeyboardShortcut &, TShortCut &edited) {
        edited = ctrlC;
        return true;
    });
    EXPECT_TRUE(dialog.editRow(open));
    EXPECT_TRUE(dialog.shortcutsModified);
    EXPECT_EQ(keyOf("miLoadProject"), ctrlC);
    EXPECT_EQ(keyOf("miCopyColor"), scNone) << "the edited key is taken from the command that had it";
    // The row is fetched anew as the current item and not through open, so the check holds even if
    // the edit refilled the list.
    QTreeWidgetItem *current = dialog.ListViewShortCuts->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(1), QStringLiteral("Open project"));
    EXPECT_EQ(current->text(2), shortCutToLocalizedText(ctrlC));
}

TEST_F(FindShortcutsTest, RunningAChosenCommand)
{
    int changes = 0;
    const auto changed = [&changes] { ++changes; };

    // A command with a handler is clicked.
    int opened = 0;
    QObject::connect(action("miLoadProject"), &QAction::triggered, FOwner.get(), [&opened] { ++opened; });
    // The return value tells which entry has a key on loan, and -1 means none.
    EXPECT_EQ(runFoundShortcut(FSet, FSet.findByName("miLoadProject"), changed), -1);
    EXPECT_EQ(opened, 1);

    // One without a handler but with a key: the key is sent, nothing is lent.
    EXPECT_EQ(runFoundShortcut(FSet, FSet.findByName("miCopyColor"), changed), -1);
    EXPECT_EQ(keyOf("miCopyColor"), ctrlC);
    EXPECT_EQ(changes, 0);

    // Neither: Ctrl+Shift+Alt+F24 is lent until it is taken back.
    int32_t toReset = runFoundShortcut(FSet, FSet.findByName("shortCutTileMappingSyncMode"), changed);
    EXPECT_EQ(toReset, FSet.findByName("shortCutTileMappingSyncMode").index);
    EXPECT_EQ(keyOf("shortCutTileMappingSyncMode"), temporaryExecutionShortCut);
    // The callback runs once for lending the key and once for taking it back, so the count goes
    // from 0 to 1 to 2.
    EXPECT_EQ(changes, 1);

    // The index is passed by reference and set to -1, which turns a second call into one that does
    // nothing.
    returnTemporaryShortcut(FSet, toReset, changed);
    EXPECT_EQ(toReset, -1);
    EXPECT_EQ(keyOf("shortCutTileMappingSyncMode"), scNone);
    EXPECT_EQ(changes, 2);
    returnTemporaryShortcut(FSet, toReset, changed);
    EXPECT_EQ(changes, 2) << "nothing lent, nothing to take back";

    // Nothing chosen.
    EXPECT_EQ(runFoundShortcut(FSet, TKeyboardShortcut{}, changed), -1);
    EXPECT_EQ(opened, 1);
}

} // namespace
