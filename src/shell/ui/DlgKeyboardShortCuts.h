#pragma once

#include "core/KeyboardShortcutLookup.h"
#include "core/ShortCut.h"
#include "core/ui/BaseForm.h"

#include <QString>

#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;
class TKeyboardShortcuts;

// The list of all named shortcuts with a word filter. A key pressed while the list has the focus
// becomes the selected row's shortcut; rows are also modified, cleared, reset to the defaults,
// saved to and loaded from ".scc" files. Everything acts on a copy that replaces the keys in force
// (and is saved as the user's settings) only on OK.
class TDlgKeyboardShortCuts : public TBaseForm {
    Q_OBJECT

public:
    // Both sets are borrowed; inForce changes on OK only.
    TDlgKeyboardShortCuts(TKeyboardShortcuts &inForce, const TKeyboardShortcuts &defaults,
                          QWidget *parent = nullptr);
    ~TDlgKeyboardShortCuts() override;

    // The dialog's copy.
    TKeyboardShortcuts &keyboardShortcutsCopy() { return *FKeyboardShortcuts; }

    // A key pressed on the list: the selected row gets it (after the question when another entry
    // of its group has it). False when the key was not taken (no row, Enter, Escape, a modifier
    // alone, no key).
    bool processShortcutKey(TShortCut shortCut);
    // Refills the list for the filter, keeping the selected position.
    void fillShortcutList();

    QLineEdit *editShortcutFilter;
    QTreeWidget *ListViewShortCuts;
    QLabel *LabelShortcutDescription;
    QAction *actionModify;
    QAction *actionRemove;
    QMenu *popupMenuShortcuts;
    QPushButton *btnModify;
    QPushButton *btnRemove;
    QPushButton *BtnResetShortCuts;
    QPushButton *btnSaveShortcuts;
    QPushButton *btnLoadShortcuts;
    QPushButton *OkBtn;
    QPushButton *btnCancel;

public slots:
    void actionModifyExecute();
    void actionRemoveExecute();
    void BtnResetShortCutsClick();
    void btnSaveShortcutsClick();
    void btnLoadShortcutsClick();
    void OkBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void FormClose() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectionChanged();
    // The entry of the current row; index -1 without one.
    TKeyboardShortcut selectedEntry() const;

    TKeyboardShortcuts *FInForce;
    const TKeyboardShortcuts *FDefaults;
    std::unique_ptr<TKeyboardShortcuts> FKeyboardShortcuts;
};

// Edits one shortcut as a main key with Ctrl, Shift and Alt, and shows which command already
// uses the combination. Every key pressed while it is open becomes the shortcut.
class TDlgEditKeyboardShortcut : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgEditKeyboardShortcut(QWidget *parent = nullptr);
    ~TDlgEditKeyboardShortcut() override;

    // Set before showing; shortCut is edited in place.
    TKeyboardShortcut shortcutToEdit;
    // Where collisions are looked up (borrowed).
    const TKeyboardShortcuts *currentShortcuts = nullptr;

    // Shows shortcutToEdit in the controls.
    void refresh();
    // A key pressed while the dialog is open.
    void processKey(TShortCut shortCut);

    QLabel *labelShortcut;
    QLineEdit *editMainKey;
    QLabel *labelExtraKeys;
    QCheckBox *checkBoxCtrl;
    QCheckBox *checkBoxShift;
    QCheckBox *checkBoxAlt;
    QPushButton *btnReset;
    QLabel *labelCurrentUseCaption;
    QLabel *labelUsedFor;
    QPushButton *btnOk;
    QPushButton *BitBtn2;

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkBoxClick();
    void updateUsedForAndOk();
};

// The list dialog on the program's keys: on OK the keys in force change and are saved; true then.
bool executeKeyboardShortcutsDialog(QWidget *parent = nullptr);
// The edit dialog on one entry, for the find dialog's rows: true with the edited key on OK.
bool editKeyboardShortcut(QWidget *parent, const TKeyboardShortcut &entry, const TKeyboardShortcuts &current,
                          TShortCut &editedShortCut);
