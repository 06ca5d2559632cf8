#pragma once

#include "core/KeyboardShortcutLookup.h"
#include "core/ShortCut.h"
#include "core/ui/BaseForm.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class TKeyboardShortcuts;

// Asks which of the commands sharing a key keeps it, listing every one of them. OK gives the key
// to the chosen command (taking it from the others) and saves the user's shortcut settings.
class TDlgChooseDuplicatedKeyboardShortcut : public TBaseForm {
    Q_OBJECT

public:
    // The set is borrowed and changed on OK.
    TDlgChooseDuplicatedKeyboardShortcut(TKeyboardShortcuts &currentShortCuts, TShortCut mainShortcut,
                                         QWidget *parent = nullptr);
    ~TDlgChooseDuplicatedKeyboardShortcut() override;

    // Shows the dialog modally; true when the user chose with OK. applied runs as soon as OK has
    // changed the set, before the dialog's modal loop handles anything else: a window layout read
    // into the set again by then would bring the key it gave away back.
    static bool execute(TKeyboardShortcuts &currentShortCuts, TShortCut mainShortcut, QWidget *parent = nullptr,
                        std::function<void()> applied = {});

    const TKeyboardShortcut &shortcut1() const { return FShortcut1; }
    const TKeyboardShortcut &shortcut2() const { return FShortcut2; }
    // Every command offered, in the order shown (the first two are shortcut1 and shortcut2).
    const std::vector<TKeyboardShortcut> &choices() const { return FChoices; }
    // The choice buttons and hints, in the same order (the first two are the named ones).
    const std::vector<QRadioButton *> &choiceButtons() const { return FChoiceButtons; }
    const std::vector<QLabel *> &choiceHints() const { return FChoiceHints; }

    QLabel *labelInformation;
    QLabel *labelShortCut;
    QRadioButton *radioButtonShortCut1;
    QLabel *labelHintShortCut1;
    QRadioButton *radioButtonShortCut2;
    QLabel *labelHintShortCut2;
    QPushButton *btnOk;
    QPushButton *btnCancel;

private slots:
    void btnOkClick();

private:
    TShortCut FMainShortcut;
    TKeyboardShortcut FShortcut1;
    TKeyboardShortcut FShortcut2;
    std::vector<TKeyboardShortcut> FChoices;
    std::vector<QRadioButton *> FChoiceButtons;
    std::vector<QLabel *> FChoiceHints;
    TKeyboardShortcuts *FCurrentShortCuts;
    std::function<void()> FApplied;
};

// The notice, at start-up, of the default keys that changed since the last start for commands the
// user kept at their old default.
class TDlgShortcutChangedInfo : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgShortcutChangedInfo(QWidget *parent = nullptr);
    ~TDlgShortcutChangedInfo() override;

    // Shows the notice modally when some default changed; nothing otherwise.
    static void process(const TKeyboardShortcuts &currentDefaults, QWidget *parent = nullptr);
    // The notice, filled and not shown; null when no default changed.
    static std::unique_ptr<TDlgShortcutChangedInfo> create(const TKeyboardShortcuts &currentDefaults,
                                                           QWidget *parent = nullptr);

    QLabel *labelInfo;
    // Its text is the pattern of one line: "<operation>", "<before>" and "<new>" are filled in.
    QLabel *labelSingleModifiedShortCutText;
    QPlainTextEdit *memoModifiedDefaultShortcuts;
    QPushButton *btnCopyToClipboard;
    QPushButton *OKBtn;

private slots:
    void btnCopyToClipboardClick();
};

// Finds commands by words of their menu path, caption, hint or key, and picks one to run.
class TDlgFindKeyboardShortCuts : public TBaseForm {
    Q_OBJECT

public:
    // Opens the shortcut editor on an entry; true with the edited key on OK. The editor belongs
    // to the shortcut settings windows, which install it; without it rows cannot be edited here.
    using TEditShortcutHook =
        std::function<bool(QWidget *parent, const TKeyboardShortcut &entry, TShortCut &editedShortCut)>;
    static void setEditShortcutHook(TEditShortcutHook hook);
    static bool canEditShortcuts();

    // The set is borrowed; editing a row changes it.
    explicit TDlgFindKeyboardShortCuts(TKeyboardShortcuts &currentShortCuts, QWidget *parent = nullptr);
    ~TDlgFindKeyboardShortCuts() override;

    // Refills the list for the filter text, keeping the row of that entry index selected when it
    // is still listed (else the first row).
    void fillList(int32_t indexToKeep = -1);
    // Takes the row's entry as the one to run when its menu item and all its parents are
    // enabled, and closes the dialog with OK.
    void runRow(QTreeWidgetItem *row);
    // Edits the row's entry through the editor hook; false when there is no hook or it was
    // cancelled.
    bool editRow(QTreeWidgetItem *row);

    // The entry chosen to run (index -1: none).
    TKeyboardShortcut shortcutToExecute;
    bool shortcutsModified = false;

    QLineEdit *editShortcutFilter;
    QTreeWidget *ListViewShortCuts;

protected:
    void showEvent(QShowEvent *event) override;
    void FormClose() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void ListViewShortCutsContextPopup(const QPoint &position);

private:
    void fitHeightToRows();

    TKeyboardShortcuts *FCurrentShortCuts;
};

// The duplicate question of the key decision: when the user chooses with OK, shortcutsChanged runs
// (store the set into the menu and distribute it) and the key press is posted to the main window
// again, so that the chosen command runs once the current key press is done. True on OK.
bool askDuplicatedShortcut(TKeyboardShortcuts &currentShortCuts, TShortCut shortCut, QWidget *mainWindow,
                           const std::function<void()> &shortcutsChanged);

// Runs an entry chosen in the search: triggers its menu item when that has a click handler,
// else sends its key; an entry without a key is lent temporaryExecutionShortCut first
// (shortcutsChanged runs after the loan: store the set into the menu and distribute it). Answers
// the index of the entry holding the loan, -1 when nothing was lent.
int32_t runFoundShortcut(TKeyboardShortcuts &currentShortCuts, const TKeyboardShortcut &entry,
                         const std::function<void()> &shortcutsChanged);
// The search as the main menu's find command runs it: the dialog, then (after shortcutsChanged
// when rows were edited) the chosen entry. Answers the index holding a temporary key, or -1; the
// caller takes the key back a second later with returnTemporaryShortcut.
int32_t findAndRunShortcut(TKeyboardShortcuts &currentShortCuts, const std::function<void()> &shortcutsChanged,
                           QWidget *parent = nullptr);
// Takes the temporary key back from the entry (nothing for -1) and sets the index to -1.
void returnTemporaryShortcut(TKeyboardShortcuts &currentShortCuts, int32_t &indexToReset,
                             const std::function<void()> &shortcutsChanged);
