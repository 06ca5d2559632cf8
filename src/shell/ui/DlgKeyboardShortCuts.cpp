/*
 * Lets the user filter, inspect and redefine keyboard shortcuts, either by pressing keys on a
 * selected list row or in a second, smaller dialog for one entry. The list dialog works on its own
 * copy of the table in force; an edit changes that copy and rebuilds the list, and only OK copies
 * it back and saves it. Each row carries the index of its table entry, which links the selection
 * to the copy. Both dialogs answer ShortcutOverride before KeyPress, so a pressed key is recorded
 * instead of triggering a command. The two functions at the end run the dialogs modally.
 */
#include "shell/ui/DlgKeyboardShortCuts.h"

#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/TextTable.h"
#include "mainwindow/ui/FixedMainMenu.h"
#include "shell/KeyboardShortcuts.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Holds the entry's index in the table, not the row number: with a filter set, row 0 may well be
// entry 57.
constexpr int rowDataRole = Qt::UserRole;
// Virtual-key codes as they appear in the low byte of a TShortCut; the modifier flags lie outside
// that byte.
constexpr uint16_t vkReturn = 0x0D;
constexpr uint16_t vkEscape = 0x1B;
constexpr uint16_t vkShift = 0x10;
constexpr uint16_t vkControl = 0x11;
constexpr uint16_t vkMenu = 0x12;
constexpr TShortCut modifierBits = scShift | scCtrl | scAlt;

const QString shortcutFileFilter = QStringLiteral("Short cut configuration (.scc) (*.scc)");

bool isModifierVirtualKey(uint16_t key)
{
    // True when the key byte itself is Shift, Ctrl or Alt, which means that no main key is part of
    // the shortcut.
    return key == vkShift || key == vkControl || key == vkMenu;
}

} // namespace

// ---- the list ---------------------------------------------------------------------------------

TDlgKeyboardShortCuts::TDlgKeyboardShortCuts(TKeyboardShortcuts &inForce, const TKeyboardShortcuts &defaults,
                                             QWidget *parent)
    : TBaseForm(parent), FInForce(&inForce), FDefaults(&defaults),
      FKeyboardShortcuts(std::make_unique<TKeyboardShortcuts>())
{
    setObjectName(QStringLiteral("DlgKeyboardShortCuts"));
    setWindowTitle(QStringLiteral("Keyboard shortcuts"));
    setBorderStyle(bsSizeable);
    // From here on the edits go to this copy, so Cancel needs no undo. The tables behind FInForce
    // and FDefaults are only pointed to and must outlive the dialog.
    FKeyboardShortcuts->assign(inForce);

    auto *labelFilter = new QLabel(QStringLiteral("Filter:"), this);
    labelFilter->setObjectName(QStringLiteral("labelFilter"));
    editShortcutFilter = new QLineEdit(this);
    editShortcutFilter->setObjectName(QStringLiteral("editShortcutFilter"));
    editShortcutFilter->setMaxLength(32);
    editShortcutFilter->setClearButtonEnabled(true);
    labelFilter->setBuddy(editShortcutFilter);

    ListViewShortCuts = new QTreeWidget(this);
    ListViewShortCuts->setObjectName(QStringLiteral("ListViewShortCuts"));
    ListViewShortCuts->setColumnCount(3);
    ListViewShortCuts->setHeaderLabels(
        {QStringLiteral("Menu or category"), QStringLiteral("Command"), QStringLiteral("Shortcut")});
    ListViewShortCuts->setRootIsDecorated(false);
    ListViewShortCuts->setUniformRowHeights(true);
    ListViewShortCuts->setAllColumnsShowFocus(true);
    ListViewShortCuts->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewShortCuts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListViewShortCuts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewShortCuts->setContextMenuPolicy(Qt::CustomContextMenu);
    ListViewShortCuts->setColumnWidth(0, 240);
    ListViewShortCuts->setColumnWidth(1, 260);
    ListViewShortCuts->setColumnWidth(2, 110);
    ListViewShortCuts->setMinimumHeight(320);

    LabelShortcutDescription = new QLabel(this);
    LabelShortcutDescription->setObjectName(QStringLiteral("LabelShortcutDescription"));
    LabelShortcutDescription->setWordWrap(true);
    LabelShortcutDescription->setTextFormat(Qt::PlainText);
    LabelShortcutDescription->setMinimumHeight(2 * fontMetrics().lineSpacing() + 4);
    LabelShortcutDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    actionModify = new QAction(QStringLiteral("Modify..."), this);
    actionModify->setObjectName(QStringLiteral("actionModify"));
    actionRemove = new QAction(QStringLiteral("Remove"), this);
    actionRemove->setObjectName(QStringLiteral("actionRemove"));
    popupMenuShortcuts = new QMenu(this);
    popupMenuShortcuts->setObjectName(QStringLiteral("popupMenuShortcuts"));
    popupMenuShortcuts->addAction(actionModify);
    popupMenuShortcuts->addAction(actionRemove);

    btnModify = new QPushButton(actionModify->text(), this);
    btnModify->setObjectName(QStringLiteral("btnModify"));
    btnRemove = new QPushButton(actionRemove->text(), this);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    BtnResetShortCuts = new QPushButton(QStringLiteral("Reset to defaults"), this);
    BtnResetShortCuts->setObjectName(QStringLiteral("BtnResetShortCuts"));
    btnSaveShortcuts = new QPushButton(QStringLiteral("Save to file..."), this);
    btnSaveShortcuts->setObjectName(QStringLiteral("btnSaveShortcuts"));
    btnLoadShortcuts = new QPushButton(QStringLiteral("Load from file..."), this);
    btnLoadShortcuts->setObjectName(QStringLiteral("btnLoadShortcuts"));
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Without this, a focused button would become the default one and take Enter away from OK.
    for (QPushButton *button : {btnModify, btnRemove, BtnResetShortCuts, btnSaveShortcuts, btnLoadShortcuts, btnCancel})
        button->setAutoDefault(false);

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(labelFilter);
    filterRow->addWidget(editShortcutFilter, 1);
    auto *editButtons = new QHBoxLayout;
    editButtons->addWidget(btnModify);
    editButtons->addWidget(btnRemove);
    editButtons->addStretch(1);
    editButtons->addWidget(BtnResetShortCuts);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(btnSaveShortcuts);
    bottom->addWidget(btnLoadShortcuts);
    bottom->addStretch(1);
    bottom->addWidget(OkBtn);
    bottom->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(ListViewShortCuts, 1);
    layout->addWidget(LabelShortcutDescription);
    layout->addLayout(editButtons);
    layout->addLayout(bottom);
    resize(680, 560);

    // The filter sees the list's key events before the list does, which is how a key press becomes
    // a new shortcut.
    ListViewShortCuts->installEventFilter(this);
    connect(editShortcutFilter, &QLineEdit::textChanged, this, [this] { fillShortcutList(); });
    connect(ListViewShortCuts, &QTreeWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    // Both signals are needed: selectedEntry depends on the current row and on whether that row is
    // selected, and either can change without the other.
    connect(ListViewShortCuts, &QTreeWidget::currentItemChanged, this, [this] { selectionChanged(); });
    // Calls the method directly and not through the action, so the enabled state does not guard
    // this path; the method's own check for a missing entry does.
    connect(ListViewShortCuts, &QTreeWidget::itemDoubleClicked, this, [this] { actionModifyExecute(); });
    connect(ListViewShortCuts, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        popupMenuShortcuts->popup(ListViewShortCuts->viewport()->mapToGlobal(position));
    });
    connect(actionModify, &QAction::triggered, this, &TDlgKeyboardShortCuts::actionModifyExecute);
    connect(actionRemove, &QAction::triggered, this, &TDlgKeyboardShortCuts::actionRemoveExecute);
    // The buttons go through the actions, so the popup menu and the buttons share one path, and a
    // disabled action does nothing.
    connect(btnModify, &QPushButton::clicked, actionModify, &QAction::trigger);
    connect(btnRemove, &QPushButton::clicked, actionRemove, &QAction::trigger);
    connect(actionModify, &QAction::changed, this, [this] { btnModify->setEnabled(actionModify->isEnabled()); });
    connect(actionRemove, &QAction::changed, this, [this] { btnRemove->setEnabled(actionRemove->isEnabled()); });
    connect(BtnResetShortCuts, &QPushButton::clicked, this, &TDlgKeyboardShortCuts::BtnResetShortCutsClick);
    connect(btnSaveShortcuts, &QPushButton::clicked, this, &TDlgKeyboardShortCuts::btnSaveShortcutsClick);
    connect(btnLoadShortcuts, &QPushButton::clicked, this, &TDlgKeyboardShortCuts::btnLoadShortcutsClick);
    connect(OkBtn, &QPushButton::clicked, this, &TDlgKeyboardShortCuts::OkBtnClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    // Comes after the connections and the creation of the actions, buttons and description label,
    // since filling the list also updates those.
    fillShortcutList();
}

TDlgKeyboardShortCuts::~TDlgKeyboardShortCuts() = default;

void TDlgKeyboardShortCuts::showEvent(QShowEvent *event)
{
    loadPosition();
    fillShortcutList();
    editShortcutFilter->setFocus();
    TBaseForm::showEvent(event);
}

void TDlgKeyboardShortCuts::FormClose()
{
    savePosition();
    TBaseForm::FormClose();
}

void TDlgKeyboardShortCuts::fillShortcutList()
{
    // The row number has to be read before clear(), which deletes the item. A current row that is
    // not selected counts as none and gives -1.
    QTreeWidgetItem *current = ListViewShortCuts->currentItem();
    const int position = current && current->isSelected() ? ListViewShortCuts->indexOfTopLevelItem(current) : -1;
    ListViewShortCuts->clear();
    for (const TKeyboardShortcut &entry : FKeyboardShortcuts->findByText(editShortcutFilter->text())) {
        auto *row = new QTreeWidgetItem(ListViewShortCuts, {entry.parentHierarchyCaption, entry.caption,
                                                            shortCutToLocalizedText(entry.shortCut)});
        // Lets selectedEntry and actionRemoveExecute find the entry again, whatever the filter
        // left out.
        row->setData(0, rowDataRole, entry.index);
    }
    const int count = ListViewShortCuts->topLevelItemCount();
    if (count > 0) {
        // Keeps the place in the list, not the entry: if row 5 was current and the new filter
        // leaves 3 rows, row 0 is taken, while with 10 rows it is row 5 again, whichever entry
        // that now is. A selection of several rows shrinks to this one.
        QTreeWidgetItem *row = ListViewShortCuts->topLevelItem(position >= 0 && position < count ? position : 0);
        ListViewShortCuts->setCurrentItem(row);
        ListViewShortCuts->scrollToItem(row);
    }
    // Called explicitly so that an empty result also disables the actions and clears the
    // description.
    selectionChanged();
}

TKeyboardShortcut TDlgKeyboardShortCuts::selectedEntry() const
{
    const QTreeWidgetItem *row = ListViewShortCuts->currentItem();
    // In an extended selection the current row can be deselected, for instance with Ctrl and a
    // click. That counts as no entry, and callers recognise it by an index below 0.
    if (!row || !row->isSelected())
        return TKeyboardShortcut{};
    const int32_t index = row->data(0, rowDataRole).toInt();
    const std::vector<TKeyboardShortcut> &entries = FKeyboardShortcuts->shortcuts();
    // The index is used as a position in shortcuts(), so it is checked against the table as it is
    // now. The result is a copy; changes have to go through redefine.
    if (index < 0 || size_t(index) >= entries.size())
        return TKeyboardShortcut{};
    return entries[size_t(index)];
}

void TDlgKeyboardShortCuts::selectionChanged()
{
    const TKeyboardShortcut entry = selectedEntry();
    actionModify->setEnabled(entry.index >= 0);
    // Remove is offered only if the current row has a shortcut to lose. Other selected rows do not
    // affect this state, though actionRemoveExecute clears them too.
    actionRemove->setEnabled(entry.index >= 0 && entry.shortCut != scNone);
    // Set directly as well, because QAction::changed is emitted only when the action's state
    // really changes.
    btnModify->setEnabled(actionModify->isEnabled());
    btnRemove->setEnabled(actionRemove->isEnabled());
    LabelShortcutDescription->setText(entry.index >= 0 ? entry.hint : QString());
}

bool TDlgKeyboardShortCuts::processShortcutKey(TShortCut shortCut)
{
    const uint16_t key = uint16_t(shortCut & 0xFF);
    // False means that the key is not one to assign. Enter and Escape keep their usual meaning in
    // the dialog, and a modifier pressed alone is just the start of a combination. For scCtrl |
    // 0x53 the key byte is 0x53, which passes.
    if (shortCut == scNone || key == 0 || key == vkReturn || key == vkEscape || isModifierVirtualKey(key))
        return false;
    const TKeyboardShortcut entry = selectedEntry();
    if (entry.index < 0)
        return false;
    // Nothing to change, but the key still counts as handled, so the list does not act on it.
    if (shortCut == entry.shortCut)
        return true;
    const TKeyboardShortcut other = FKeyboardShortcuts->findByShortcut(shortCut, entry.groupId);
    // Asks only when a different entry holds the shortcut. Entries with the same non-zero cycleId
    // may share one: two entries with cycleId 3 pass without a question, while two with cycleId 0
    // do not, since 0 means no cycle.
    if (other.index >= 0 && other.index != entry.index && !(other.cycleId != 0 && other.cycleId == entry.cycleId)) {
        const QString question = getTextValue(QStringLiteral("STRING_CONST.026F")) + shortCutToLocalizedText(shortCut) +
                                 getTextValue(QStringLiteral("STRING_CONST.0270")) + other.parentHierarchyCaption +
                                 QStringLiteral(": ") + other.caption + QStringLiteral("\"!") + QLatin1Char('\n') +
                                 getTextValue(QStringLiteral("STRING_CONST.0271"));
        // Declining leaves the table as it was, yet returns true because the key has been dealt
        // with.
        if (messageDlg(question, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) != mrYes)
            return true;
    }
    FKeyboardShortcuts->redefine(entry.index, shortCut);
    fillShortcutList();
    return true;
}

bool TDlgKeyboardShortCuts::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListViewShortCuts) {
        // Keys that are menu or window shortcuts elsewhere are the list's while it has the focus.
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const TShortCut shortCut = shortCutOfKeyEvent(*key);
            const uint16_t virtualKey = uint16_t(shortCut & 0xFF);
            // The same conditions as at the top of processShortcutKey, plus a selected entry. Keep
            // the two in step: a key claimed here but refused there would be swallowed without any
            // effect.
            const bool taken = virtualKey != 0 && virtualKey != vkReturn && virtualKey != vkEscape &&
                               !isModifierVirtualKey(virtualKey) && selectedEntry().index >= 0;
            if (event->type() == QEvent::ShortcutOverride) {
                // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which
                // then arrives in the branch below. For a key that is not taken, the false result
                // leaves the event to the list.
                if (taken)
                    event->accept();
                return taken;
            }
            if (taken) {
                processShortcutKey(shortCut);
                return true;
            }
        }
    }
    return TBaseForm::eventFilter(watched, event);
}

void TDlgKeyboardShortCuts::actionModifyExecute()
{
    const TKeyboardShortcut entry = selectedEntry();
    if (entry.index < 0)
        return;
    TShortCut edited = entry.shortCut;
    // The edit dialog shows who uses the shortcut but asks no question, so a confirmed choice is
    // stored directly, unlike in processShortcutKey. On Cancel the table stays untouched.
    if (!editKeyboardShortcut(this, entry, *FKeyboardShortcuts, edited))
        return;
    FKeyboardShortcuts->redefine(entry.index, edited);
    fillShortcutList();
}

void TDlgKeyboardShortCuts::actionRemoveExecute()
{
    // The indexes are collected first and the rows are read no more after that; the list is
    // rebuilt once, after the last change.
    std::vector<int32_t> indexes;
    for (const QTreeWidgetItem *row : ListViewShortCuts->selectedItems())
        indexes.push_back(row->data(0, rowDataRole).toInt());
    for (const int32_t index : indexes)
        FKeyboardShortcuts->redefine(index, scNone);
    fillShortcutList();
}

void TDlgKeyboardShortCuts::BtnResetShortCutsClick()
{
    // Replaces only the working copy: the defaults come into force with OK, and Cancel still drops
    // them.
    FKeyboardShortcuts->assign(*FDefaults);
    fillShortcutList();
}

void TDlgKeyboardShortCuts::btnSaveShortcutsClick()
{
    TFileDialogRequest request;
    request.saveDialog = true;
    request.filter = shortcutFileFilter;
    request.defaultExtension = QStringLiteral("scc");
    if (!dialogService().chooseFileName(request) || request.fileName.isEmpty())
        return;
    // Forces the extension, so a chosen keys.txt becomes keys.scc. The overwrite question comes
    // after this because it must concern the name that is really written.
    const QString fileName = changeFileExtension(request.fileName, QStringLiteral("scc"));
    if (!confirmOverwrite(fileName))
        return;
    // Writes the working copy, including edits not yet confirmed with OK. An empty result means
    // success; otherwise it is the message to show.
    const QString error = FKeyboardShortcuts->exportToFile(fileName);
    if (!error.isEmpty())
        messageDlg(error, mtError, TMsgDlgButtons{mbOK});
}

void TDlgKeyboardShortCuts::btnLoadShortcutsClick()
{
    TFileDialogRequest request;
    request.filter = shortcutFileFilter;
    request.defaultExtension = QStringLiteral("scc");
    if (!dialogService().chooseFileName(request) || request.fileName.isEmpty())
        return;
    // Reads into the working copy only, so even a loaded file takes effect no earlier than OK.
    const QString error = FKeyboardShortcuts->importFromFile(request.fileName);
    if (!error.isEmpty())
        messageDlg(error, mtError, TMsgDlgButtons{mbOK});
    // A failed import keeps what was read before the error: the list shows that too.
    fillShortcutList();
}

void TDlgKeyboardShortCuts::OkBtnClick()
{
    // The order matters: saveAsUserSettings is called on the table in force, which must hold the
    // new shortcuts by then.
    FInForce->assign(*FKeyboardShortcuts);
    FInForce->saveAsUserSettings();
    setModalResult(mrOk);
}

// ---- one shortcut -----------------------------------------------------------------------------

TDlgEditKeyboardShortcut::TDlgEditKeyboardShortcut(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgEditKeyboardShortcut"));
    setWindowTitle(QStringLiteral("Edit keyboard shortcut"));
    setBorderStyle(bsDialog);

    labelShortcut = new QLabel(QStringLiteral("Main key:"), this);
    labelShortcut->setObjectName(QStringLiteral("labelShortcut"));
    editMainKey = new QLineEdit(this);
    editMainKey->setObjectName(QStringLiteral("editMainKey"));
    editMainKey->setReadOnly(true);
    labelExtraKeys = new QLabel(QStringLiteral("Extra keys:"), this);
    labelExtraKeys->setObjectName(QStringLiteral("labelExtraKeys"));
    checkBoxCtrl = new QCheckBox(QStringLiteral("Ctrl"), this);
    checkBoxCtrl->setObjectName(QStringLiteral("checkBoxCtrl"));
    checkBoxShift = new QCheckBox(QStringLiteral("Shift"), this);
    checkBoxShift->setObjectName(QStringLiteral("checkBoxShift"));
    checkBoxAlt = new QCheckBox(QStringLiteral("Alt"), this);
    checkBoxAlt->setObjectName(QStringLiteral("checkBoxAlt"));
    btnReset = new QPushButton(QStringLiteral("Reset"), this);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    labelCurrentUseCaption = new QLabel(QStringLiteral("Used for:"), this);
    labelCurrentUseCaption->setObjectName(QStringLiteral("labelCurrentUseCaption"));
    labelUsedFor = new QLabel(this);
    labelUsedFor->setObjectName(QStringLiteral("labelUsedFor"));
    labelUsedFor->setTextFormat(Qt::PlainText);
    labelUsedFor->setMinimumHeight(2 * fontMetrics().lineSpacing() + 4);
    labelUsedFor->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));

    auto *grid = new QGridLayout;
    grid->addWidget(labelShortcut, 0, 0);
    grid->addWidget(editMainKey, 0, 1, 1, 3);
    grid->addWidget(btnReset, 0, 4);
    grid->addWidget(labelExtraKeys, 1, 0);
    grid->addWidget(checkBoxCtrl, 1, 1);
    grid->addWidget(checkBoxShift, 1, 2);
    grid->addWidget(checkBoxAlt, 1, 3);
    grid->addWidget(labelCurrentUseCaption, 2, 0, Qt::AlignTop);
    grid->addWidget(labelUsedFor, 2, 1, 1, 4);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    // No control takes the focus, so every key reaches the dialog's own handling.
    for (QWidget *control : std::initializer_list<QWidget *>{editMainKey, checkBoxCtrl, checkBoxShift, checkBoxAlt,
                                                             btnReset, btnOk, BitBtn2}) {
        // The mouse still works on these controls without focus, so the check boxes and buttons
        // are meant to be clicked.
        control->setFocusPolicy(Qt::NoFocus);
        control->installEventFilter(this);
    }
    for (QPushButton *button : {btnReset, btnOk, BitBtn2})
        button->setAutoDefault(false);
    setFocusPolicy(Qt::StrongFocus);

    // clicked is emitted for the user's clicks but not for setChecked, so refresh cannot set off
    // checkBoxClick.
    connect(checkBoxCtrl, &QCheckBox::clicked, this, [this] { checkBoxClick(); });
    connect(checkBoxShift, &QCheckBox::clicked, this, [this] { checkBoxClick(); });
    connect(checkBoxAlt, &QCheckBox::clicked, this, [this] { checkBoxClick(); });
    connect(btnReset, &QPushButton::clicked, this, [this] {
        // refresh then empties the key field and unticks the three boxes, as scNone has neither a
        // key nor modifiers.
        shortcutToEdit.shortCut = scNone;
        refresh();
    });
    connect(btnOk, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
}

TDlgEditKeyboardShortcut::~TDlgEditKeyboardShortcut() = default;

void TDlgEditKeyboardShortcut::showEvent(QShowEvent *event)
{
    // shortcutToEdit is filled in after construction, so the controls can take its values only
    // now.
    refresh();
    TBaseForm::showEvent(event);
    setFocus();
}

void TDlgEditKeyboardShortcut::refresh()
{
    const TShortCut shortCut = shortcutToEdit.shortCut;
    uint16_t key = uint16_t(shortCut & 0xFF);
    // A modifier standing alone is shown by its check box and not as a main key: vkControl |
    // scCtrl gives an empty field and a ticked Ctrl.
    if (isModifierVirtualKey(key))
        key = 0;
    // Only the key byte is turned into text, without modifiers; checkBoxClick reads this text
    // back, so the two conversions must match.
    editMainKey->setText(key != 0 ? shortCutToLocalizedText(key) : QString());
    const QSignalBlocker ctrl(checkBoxCtrl);
    const QSignalBlocker shift(checkBoxShift);
    const QSignalBlocker alt(checkBoxAlt);
    checkBoxCtrl->setChecked((shortCut & scCtrl) != 0);
    checkBoxShift->setChecked((shortCut & scShift) != 0);
    checkBoxAlt->setChecked((shortCut & scAlt) != 0);
    updateUsedForAndOk();
}

void TDlgEditKeyboardShortcut::processKey(TShortCut shortCut)
{
    shortcutToEdit.shortCut = shortCut;
    refresh();
}

void TDlgEditKeyboardShortcut::checkBoxClick()
{
    // The main key comes from the field and not from shortcutToEdit, whose key byte may be a
    // modifier that stood in for a missing main key.
    uint16_t key = uint16_t(localizedTextToShortCut(editMainKey->text()) & 0xFF);
    TShortCut modifiers = scNone;
    if (checkBoxCtrl->isChecked())
        modifiers |= scCtrl;
    if (checkBoxShift->isChecked())
        modifiers |= scShift;
    if (checkBoxAlt->isChecked())
        modifiers |= scAlt;
    // With no main key, the first ticked box in the order Ctrl, Shift, Alt supplies the key byte.
    // Ctrl and Shift together give vkControl | scCtrl | scShift; Shift alone gives vkShift |
    // scShift.
    if (key == 0) {
        if (checkBoxCtrl->isChecked())
            key = vkControl;
        else if (checkBoxShift->isChecked())
            key = vkShift;
        else if (checkBoxAlt->isChecked())
            key = vkMenu;
    }
    // No key and no ticked box means no shortcut. With S in the field and Ctrl ticked, the result
    // is the key S with scCtrl.
    shortcutToEdit.shortCut = key == 0 ? scNone : TShortCut(key | modifiers);
    updateUsedForAndOk();
}

void TDlgEditKeyboardShortcut::updateUsedForAndOk()
{
    QString usedFor;
    if (shortcutToEdit.shortCut != scNone && currentShortcuts) {
        // Searches with -1 here, where processShortcutKey passes the entry's own groupId. The
        // entry being edited is not excluded, so its own name can appear as the user.
        const TKeyboardShortcut user = currentShortcuts->findByShortcut(shortcutToEdit.shortCut, -1);
        if (user.index >= 0)
            usedFor = user.parentHierarchyCaption + QLatin1Char('\n') + user.caption;
    }
    labelUsedFor->setText(usedFor);
    const int checked = int(checkBoxCtrl->isChecked()) + int(checkBoxShift->isChecked()) + int(checkBoxAlt->isChecked());
    // A main key is always enough. Without one, the entry must allow a modifier alone and at most
    // one box may be ticked: Ctrl alone passes, Ctrl with Shift does not. No ticked box passes
    // too, which lets such an entry be confirmed with no shortcut.
    btnOk->setEnabled(!editMainKey->text().trimmed().isEmpty() ||
                      (checked <= 1 && shortcutToEdit.allowExtraKeyOnly));
}

bool TDlgEditKeyboardShortcut::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // No key acts as a shortcut of another window while a key is being chosen.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        const TShortCut shortCut = shortCutOfKeyEvent(*key);
        // A key press without a usable shortcut changes nothing, but is accepted all the same. As
        // key presses never get to QDialog's own handling, Enter and Escape do not close this
        // dialog.
        if (shortCut != scNone)
            processKey(shortCut);
        event->accept();
        return true;
    }
    default:
        return TBaseForm::event(event);
    }
}

bool TDlgEditKeyboardShortcut::eventFilter(QObject *watched, QEvent *event)
{
    // Sends key events of the child controls through the dialog's own handler, so they are treated
    // alike wherever they arrive. The parameter hides the method of the same name, hence this->.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
        return this->event(event);
    return TBaseForm::eventFilter(watched, event);
}

// ---- entry points -----------------------------------------------------------------------------

bool executeKeyboardShortcutsDialog(QWidget *parent)
{
    TKeyboardShortcuts *inForce = keyboardShortcuts();
    const TKeyboardShortcuts *defaults = defaultKeyboardShortcuts();
    // Without both tables there is nothing to edit, and the caller gets the same false as after
    // Cancel.
    if (!inForce || !defaults)
        return false;
    TDlgKeyboardShortCuts dialog(*inForce, *defaults, parent);
    return dialog.exec() == mrOk;
}

bool editKeyboardShortcut(QWidget *parent, const TKeyboardShortcut &entry, const TKeyboardShortcuts &current,
                          TShortCut &editedShortCut)
{
    TDlgEditKeyboardShortcut dialog(parent);
    // Both fields are set before exec(), because showEvent reads them. The entry is copied, while
    // current is only pointed to for the time of this call.
    dialog.shortcutToEdit = entry;
    dialog.currentShortcuts = &current;
    if (dialog.exec() != mrOk)
        return false;
    // Written only after OK, so on Cancel the caller's value stays as it was. Storing it in the
    // table is left to the caller.
    editedShortCut = dialog.shortcutToEdit.shortCut;
    return true;
}
