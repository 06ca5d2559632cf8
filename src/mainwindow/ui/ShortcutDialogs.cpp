/*
 * Lets the user settle a key held by several commands, read which default keys changed, and search
 * for a command to run or re-key. The dialogs work on a TKeyboardShortcuts set owned by the caller
 * and refer to its entries by index. The search dialog runs nothing itself: it leaves its pick in
 * shortcutToExecute, and findAndRunShortcut hands that to runFoundShortcut once the dialog is
 * gone. A command may be run by lending it a temporary key; the index returned then has to reach
 * returnTemporaryShortcut later. The shortcutsChanged callbacks tell the caller that keys in the
 * set were altered.
 */
#include "mainwindow/ui/ShortcutDialogs.h"

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "mainwindow/ShortcutDispatch.h"
#include "mainwindow/ui/FixedMainMenu.h"
#include "platform/InputUtils.h"
#include "shell/KeyboardShortcuts.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The list grows with its rows up to this many before it scrolls.
constexpr int maxRowsShown = 42;
// Column 0 of a row carries the entry's index in the whole set under this role, since a filtered
// list's row numbers differ from it.
constexpr int rowDataRole = Qt::UserRole;

// One hook serves every search dialog of the process. As a function-local static it is created on
// the first call, so it can be set at any point of start-up.
TDlgFindKeyboardShortCuts::TEditShortcutHook &editShortcutHook()
{
    static TDlgFindKeyboardShortCuts::TEditShortcutHook hook;
    return hook;
}

// Fills the three marks of the line pattern; a pattern that lacks one simply omits that value.
// With the caption "Save" and keys that read Ctrl+S and Ctrl+Shift+S, "<operation>: <before> is
// now <new>" becomes "Save: Ctrl+S is now Ctrl+Shift+S".
QString replaceAllPlaceholders(QString text, const TModifiedDefaultShortcut &item)
{
    text.replace(QStringLiteral("<operation>"), item.fullHierarchyCaption);
    text.replace(QStringLiteral("<before>"), shortCutToLocalizedText(item.previousShortCut));
    text.replace(QStringLiteral("<new>"), shortCutToLocalizedText(item.newShortCut));
    return text;
}

} // namespace

// ---- choosing between two commands ------------------------------------------------------------

TDlgChooseDuplicatedKeyboardShortcut::TDlgChooseDuplicatedKeyboardShortcut(TKeyboardShortcuts &currentShortCuts,
                                                                           TShortCut mainShortcut, QWidget *parent)
    : TBaseForm(parent), FMainShortcut(mainShortcut), FCurrentShortCuts(&currentShortCuts)
{
    setObjectName(QStringLiteral("DlgChooseDuplicatedKeyboardShortcut"));
    setWindowTitle(tr("Keyboard shortcut used twice"));
    setBorderStyle(bsDialog);

    labelInformation = new QLabel(tr("This key combination is assigned to more than one command. Choose the "
                                     "command that keeps it; the others lose it."),
                                  this);
    labelInformation->setObjectName(QStringLiteral("labelInformation"));
    labelInformation->setWordWrap(true);
    labelShortCut = new QLabel(this);
    labelShortCut->setObjectName(QStringLiteral("labelShortCut"));
    QFont bold = labelShortCut->font();
    bold.setBold(true);
    labelShortCut->setFont(bold);
    radioButtonShortCut1 = new QRadioButton(this);
    radioButtonShortCut1->setObjectName(QStringLiteral("radioButtonShortCut1"));
    labelHintShortCut1 = new QLabel(tr("(no description)"), this);
    labelHintShortCut1->setObjectName(QStringLiteral("labelHintShortCut1"));
    labelHintShortCut1->setWordWrap(true);
    radioButtonShortCut2 = new QRadioButton(this);
    radioButtonShortCut2->setObjectName(QStringLiteral("radioButtonShortCut2"));
    labelHintShortCut2 = new QLabel(tr("(no description)"), this);
    labelHintShortCut2->setObjectName(QStringLiteral("labelHintShortCut2"));
    labelHintShortCut2->setWordWrap(true);
    btnOk = new QPushButton(tr("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter in the dialog chooses.
    btnOk->setDefault(true);

    // The second lookup starts from the result of the first, so the order matters. An index of -1
    // means that no such entry was found.
    FShortcut1 = FCurrentShortCuts->findInDuplicated(FMainShortcut);
    FShortcut2 = FCurrentShortCuts->getDuplicate(FShortcut1);
    // Every command with the key, not only the first two: the key may sit on three or more.
    FChoices.push_back(FShortcut1);
    if (FShortcut2.index != -1)
        FChoices.push_back(FShortcut2);
    // The second command is already in the list and is skipped here. With FShortcut2 at index 9
    // and duplicates 9 and 12, only 12 is added.
    for (const TKeyboardShortcut &other : FCurrentShortCuts->getDuplicates(FShortcut1))
        if (other.index != FShortcut2.index)
            FChoices.push_back(other);
    FChoiceButtons = {radioButtonShortCut1, radioButtonShortCut2};
    FChoiceHints = {labelHintShortCut1, labelHintShortCut2};
    // The first two rows exist already, so the loop starts at i = 2 and names the third command's
    // widgets radioButtonShortCut3 and labelHintShortCut3. With two commands or fewer it adds
    // nothing.
    for (size_t i = FChoiceButtons.size(); i < FChoices.size(); ++i) {
        auto *choice = new QRadioButton(this);
        choice->setObjectName(QStringLiteral("radioButtonShortCut%1").arg(i + 1));
        auto *hint = new QLabel(labelHintShortCut1->text(), this);
        hint->setObjectName(QStringLiteral("labelHintShortCut%1").arg(i + 1));
        hint->setWordWrap(true);
        FChoiceButtons.push_back(choice);
        FChoiceHints.push_back(hint);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(labelInformation);
    layout->addWidget(labelShortCut);
    for (size_t i = 0; i < FChoiceButtons.size(); ++i) {
        layout->addWidget(FChoiceButtons[i]);
        layout->addWidget(FChoiceHints[i]);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, &TDlgChooseDuplicatedKeyboardShortcut::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    labelShortCut->setText(shortCutToLocalizedText(FMainShortcut));
    // There are at least two buttons but possibly fewer choices; a button without a command gets a
    // blank entry's caption. The "(no description)" text stays wherever the command has no hint.
    for (size_t i = 0; i < FChoiceButtons.size(); ++i) {
        const TKeyboardShortcut choice = i < FChoices.size() ? FChoices[i] : TKeyboardShortcut{};
        FChoiceButtons[i]->setText(choice.fullHierarchyCaption);
        if (!choice.hint.isEmpty())
            FChoiceHints[i]->setText(choice.hint);
    }
    // The radio buttons share the dialog as parent, so Qt makes them exclude each other. Starting
    // with one checked means OK has an answer at once.
    radioButtonShortCut1->setChecked(true);
}

TDlgChooseDuplicatedKeyboardShortcut::~TDlgChooseDuplicatedKeyboardShortcut() = default;

bool TDlgChooseDuplicatedKeyboardShortcut::execute(TKeyboardShortcuts &currentShortCuts, TShortCut mainShortcut,
                                                   QWidget *parent, std::function<void()> applied)
{
    // The callback is stored before exec() because btnOkClick calls it while the dialog is still
    // open. Cancel leaves both the set and the callback untouched.
    TDlgChooseDuplicatedKeyboardShortcut dialog(currentShortCuts, mainShortcut, parent);
    dialog.FApplied = std::move(applied);
    return dialog.exec() == mrOk;
}

void TDlgChooseDuplicatedKeyboardShortcut::btnOkClick()
{
    // FShortcut1 is the answer unless a checked button stands for one of the choices; the loop is
    // bounded by both lists, so a button without a command is not looked at.
    TKeyboardShortcut picked = FShortcut1;
    for (size_t i = 0; i < FChoiceButtons.size() && i < FChoices.size(); ++i)
        if (FChoiceButtons[i]->isChecked())
            picked = FChoices[i];
    // The set may have been read again while the question was open (a window layout's item is
    // taken out and added anew at the end, which moves the entries after it): the entry is looked
    // up again by its name, so that the key never goes to whatever now stands at its old place. A
    // set that no longer has it changes nothing.
    const TKeyboardShortcut chosen = picked.name.isEmpty() ? picked : FCurrentShortCuts->findByName(picked.name);
    if (chosen.index != -1) {
        // The picked entry is given the disputed key by index, and the set is stored right
        // afterwards, before the caller hears of the change.
        FCurrentShortCuts->redefine(chosen.index, FMainShortcut);
        FCurrentShortCuts->saveAsUserSettings();
    }
    // Runs on every OK, also when the entry was no longer found and nothing was redefined.
    if (FApplied)
        FApplied();
    setModalResult(mrOk);
}

bool askDuplicatedShortcut(TKeyboardShortcuts &currentShortCuts, TShortCut shortCut, QWidget *mainWindow,
                           const std::function<void()> &shortcutsChanged)
{
    if (!TDlgChooseDuplicatedKeyboardShortcut::execute(currentShortCuts, shortCut, mainWindow, shortcutsChanged))
        return false;
    // After the choice the key is pressed again on the user's behalf, so that it now reaches the
    // command that kept it. It is posted, not sent: the window gets it from the event loop after
    // this function has returned, and Qt deletes the event. A code that maps to no known key is
    // not posted, yet the result is still true because the question was answered.
    const QKeyCombination combination = shortCutToKeyCombination(shortCut);
    if (mainWindow && combination.key() != Qt::Key_unknown)
        QCoreApplication::postEvent(mainWindow, new QKeyEvent(QEvent::KeyPress, combination.key(),
                                                              combination.keyboardModifiers()));
    return true;
}

// ---- notice of changed defaults ---------------------------------------------------------------

TDlgShortcutChangedInfo::TDlgShortcutChangedInfo(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgShortcutChangedInfo"));
    setWindowTitle(tr("Changed keyboard shortcuts"));
    // The notice is owned by the unique_ptr that create() returns; deleting it on close as well
    // would free it twice.
    setAttribute(Qt::WA_DeleteOnClose, false);

    labelInfo = new QLabel(tr("The default keyboard shortcuts of these commands changed in this version. "
                              "Because you kept the previous defaults, the commands now use the new keys:"),
                           this);
    labelInfo->setObjectName(QStringLiteral("labelInfo"));
    labelInfo->setWordWrap(true);
    // This label is never shown: it only holds the pattern for the memo's lines, where a
    // translation can replace it. A translated text has to keep the three marks in angle brackets
    // as they are.
    labelSingleModifiedShortCutText = new QLabel(tr("<operation>: <before> is now <new>"), this);
    labelSingleModifiedShortCutText->setObjectName(QStringLiteral("labelSingleModifiedShortCutText"));
    labelSingleModifiedShortCutText->setTextFormat(Qt::PlainText);
    labelSingleModifiedShortCutText->setVisible(false);
    memoModifiedDefaultShortcuts = new QPlainTextEdit(this);
    memoModifiedDefaultShortcuts->setObjectName(QStringLiteral("memoModifiedDefaultShortcuts"));
    memoModifiedDefaultShortcuts->setReadOnly(true);
    memoModifiedDefaultShortcuts->setLineWrapMode(QPlainTextEdit::NoWrap);
    btnCopyToClipboard = new QPushButton(tr("Copy to clipboard"), this);
    btnCopyToClipboard->setObjectName(QStringLiteral("btnCopyToClipboard"));
    OKBtn = new QPushButton(tr("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(labelInfo);
    layout->addWidget(labelSingleModifiedShortCutText);
    layout->addWidget(memoModifiedDefaultShortcuts);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnCopyToClipboard);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    layout->addLayout(buttons);

    connect(btnCopyToClipboard, &QPushButton::clicked, this, &TDlgShortcutChangedInfo::btnCopyToClipboardClick);
    connect(OKBtn, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });
}

TDlgShortcutChangedInfo::~TDlgShortcutChangedInfo() = default;

std::unique_ptr<TDlgShortcutChangedInfo> TDlgShortcutChangedInfo::create(const TKeyboardShortcuts &currentDefaults,
                                                                         QWidget *parent)
{
    // The user's settings are laid over a copy, so the caller's defaults stay as they are and can
    // serve as the other side of the comparison.
    TKeyboardShortcuts withUserSettings;
    withUserSettings.assign(currentDefaults);
    withUserSettings.updateFromUserSettings();
    const std::vector<TModifiedDefaultShortcut> modified =
        withUserSettings.getUnchangedShortcutsHavingNewDefaults(currentDefaults);
    // With nothing to report no dialog is built, and process() shows nothing.
    if (modified.empty())
        return nullptr;

    auto notice = std::make_unique<TDlgShortcutChangedInfo>(parent);
    // The line pattern comes from the language file, which is applied on polishing.
    notice->ensurePolished();
    const QString pattern = notice->labelSingleModifiedShortCutText->text();
    QStringList lines;
    for (const TModifiedDefaultShortcut &item : modified)
        lines.append(replaceAllPlaceholders(pattern, item));
    notice->memoModifiedDefaultShortcuts->setPlainText(lines.join(QLatin1Char('\n')));
    return notice;
}

void TDlgShortcutChangedInfo::process(const TKeyboardShortcuts &currentDefaults, QWidget *parent)
{
    if (std::unique_ptr<TDlgShortcutChangedInfo> notice = create(currentDefaults, parent))
        notice->exec();
}

void TDlgShortcutChangedInfo::btnCopyToClipboardClick()
{
    // The whole text is copied, whatever part of it is selected.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(memoModifiedDefaultShortcuts->toPlainText());
    // textCursor() returns a copy, so the cleared selection takes effect only once the cursor is
    // set back.
    QTextCursor cursor = memoModifiedDefaultShortcuts->textCursor();
    cursor.clearSelection();
    memoModifiedDefaultShortcuts->setTextCursor(cursor);
}

// ---- finding and running a shortcut -----------------------------------------------------------

void TDlgFindKeyboardShortCuts::setEditShortcutHook(TEditShortcutHook hook)
{
    // Replaces the hook for all search dialogs; an empty function turns editing off, which
    // canEditShortcuts() then reports.
    editShortcutHook() = std::move(hook);
}

bool TDlgFindKeyboardShortCuts::canEditShortcuts()
{
    return bool(editShortcutHook());
}

TDlgFindKeyboardShortCuts::TDlgFindKeyboardShortCuts(TKeyboardShortcuts &currentShortCuts, QWidget *parent)
    : TBaseForm(parent), FCurrentShortCuts(&currentShortCuts)
{
    setObjectName(QStringLiteral("DlgFindKeyboardShortCuts"));
    setWindowTitle(tr("Find commands"));

    editShortcutFilter = new QLineEdit(this);
    editShortcutFilter->setObjectName(QStringLiteral("editShortcutFilter"));
    editShortcutFilter->setPlaceholderText(tr("Words of the command or its key"));
    editShortcutFilter->setClearButtonEnabled(true);
    ListViewShortCuts = new QTreeWidget(this);
    ListViewShortCuts->setObjectName(QStringLiteral("ListViewShortCuts"));
    ListViewShortCuts->setColumnCount(3);
    ListViewShortCuts->setHeaderLabels({tr("Menu"), tr("Command"), tr("Shortcut")});
    ListViewShortCuts->setRootIsDecorated(false);
    ListViewShortCuts->setUniformRowHeights(true);
    ListViewShortCuts->setSelectionMode(QAbstractItemView::SingleSelection);
    ListViewShortCuts->setContextMenuPolicy(Qt::CustomContextMenu);
    ListViewShortCuts->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(editShortcutFilter);
    layout->addWidget(ListViewShortCuts);
    layout->addStretch();

    // Both widgets are watched so that Enter runs the current row from either of them and the
    // arrow keys can carry the focus across.
    editShortcutFilter->installEventFilter(this);
    ListViewShortCuts->installEventFilter(this);
    connect(editShortcutFilter, &QLineEdit::textChanged, this, [this] { fillList(); });
    connect(ListViewShortCuts, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *row, int) { runRow(row); });
    connect(ListViewShortCuts, &QWidget::customContextMenuRequested, this,
            &TDlgFindKeyboardShortCuts::ListViewShortCutsContextPopup);

    fillList();
}

TDlgFindKeyboardShortCuts::~TDlgFindKeyboardShortCuts() = default;

void TDlgFindKeyboardShortCuts::showEvent(QShowEvent *event)
{
    // Each search starts afresh, over every command, at the size that list takes: the words
    // of the last search and the size its few rows gave would cut the columns of the next one.
    loadPosition();
    {
        // The signal is blocked because clearing would refill the list through textChanged, and
        // the call below fills it anyway. That call can't be dropped in favour of the signal:
        // clearing an already empty field emits none. It also comes after loadPosition(), so the
        // size fitted to the rows is applied over the restored geometry.
        const QSignalBlocker blocker(editShortcutFilter);
        editShortcutFilter->clear();
    }
    fillList();
    // Forgets the pick of an earlier showing; otherwise closing the dialog without a choice would
    // leave that command to be run again.
    shortcutToExecute = TKeyboardShortcut{};
    editShortcutFilter->setFocus();
    TBaseForm::showEvent(event);
}

void TDlgFindKeyboardShortCuts::FormClose()
{
    savePosition();
    TBaseForm::FormClose();
}

// Rebuilds the rows from the filter text, which deletes the old QTreeWidgetItem objects: pointers
// to rows do not survive this call. The entry with indexToKeep is selected again if it still
// matches the filter, otherwise the first row is.
void TDlgFindKeyboardShortCuts::fillList(int32_t indexToKeep)
{
    ListViewShortCuts->clear();
    QTreeWidgetItem *rowToSelect = nullptr;
    for (const TKeyboardShortcut &entry : FCurrentShortCuts->findByText(editShortcutFilter->text())) {
        auto *row = new QTreeWidgetItem(ListViewShortCuts, {entry.parentHierarchyCaption, entry.caption,
                                                            shortCutToLocalizedText(entry.shortCut)});
        row->setData(0, rowDataRole, entry.index);
        if (indexToKeep != -1 && entry.index == indexToKeep)
            rowToSelect = row;
    }
    // On an empty list topLevelItem(0) is nullptr, so nothing gets selected and Enter has no row
    // to run.
    if (!rowToSelect)
        rowToSelect = ListViewShortCuts->topLevelItem(0);
    if (rowToSelect) {
        ListViewShortCuts->setCurrentItem(rowToSelect);
        ListViewShortCuts->scrollToItem(rowToSelect);
    }
    fitHeightToRows();
}

void TDlgFindKeyboardShortCuts::fitHeightToRows()
{
    const int rows = ListViewShortCuts->topLevelItemCount();
    // Without matches the list is hidden and the dialog shrinks to the filter field. The event
    // filter relies on this: Down moves into the list only while it is visible.
    ListViewShortCuts->setVisible(rows > 0);
    if (rows == 0) {
        adjustSize();
        return;
    }
    // Row 0 stands for all rows, which have uniform heights, and counts as at least one pixel. For
    // 100 rows of 20 pixels, 42 are counted: 840, plus a header of 24, the 6 spare pixels and a
    // frame of 1 on both sides, gives a height of 872.
    int bottom = 0;
    const int shown = std::min(rows, maxRowsShown);
    for (int i = 0; i < shown; ++i)
        bottom += std::max(ListViewShortCuts->sizeHintForRow(0), 1);
    ListViewShortCuts->setFixedHeight(ListViewShortCuts->header()->sizeHint().height() + bottom + 6 +
                                      2 * ListViewShortCuts->frameWidth());
    // Wide enough for the three columns (and the scroll bar of a longer list), as far as the screen
    // allows: the list's own size hint would cut them.
    int columns = 0;
    // Taken as the base class because sizeHintForColumn() is public there but protected in
    // QTreeView.
    const QAbstractItemView &view = *ListViewShortCuts;
    for (int column = 0; column < ListViewShortCuts->columnCount(); ++column)
        columns += std::max(view.sizeHintForColumn(column),
                            ListViewShortCuts->header()->sectionSizeHint(column));
    // The vertical scroll bar takes width from the columns once there are more rows than are shown
    // at a time.
    if (rows > shown)
        columns += ListViewShortCuts->verticalScrollBar()->sizeHint().width();
    int listWidth = columns + 2 * ListViewShortCuts->frameWidth();
    // At most nine tenths of the usable screen width: 1728 pixels on a screen of 1920. Wider
    // columns have to be scrolled.
    if (const QScreen *home = screen())
        listWidth = std::min(listWidth, home->availableGeometry().width() * 9 / 10);
    adjustSize();
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    // The margins are added because listWidth covers the list alone. The dialog is only widened
    // here, after adjustSize() has settled its height.
    const int dialogWidth = listWidth + margins.left() + margins.right();
    if (width() < dialogWidth)
        resize(dialogWidth, height());
}

void TDlgFindKeyboardShortCuts::runRow(QTreeWidgetItem *row)
{
    if (!row)
        return;
    // The stored index is checked against the current set, which may have become shorter since the
    // rows were filled.
    const int32_t index = row->data(0, rowDataRole).toInt();
    const std::vector<TKeyboardShortcut> &entries = FCurrentShortCuts->shortcuts();
    if (index >= 0 && size_t(index) < entries.size()) {
        const TKeyboardShortcut &entry = entries[size_t(index)];
        // A pick is recorded only for an enabled action whose parent menus are enabled too. For
        // anything else the dialog still closes with mrOk, but shortcutToExecute stays as it was,
        // so the caller has to go by that entry and not by the modal result.
        const auto *item = qobject_cast<const QAction *>(entry.executionElement);
        if (item && isMenuItemEnabledWithParents(item))
            shortcutToExecute = entry;
    }
    setModalResult(mrOk);
}

bool TDlgFindKeyboardShortCuts::editRow(QTreeWidgetItem *row)
{
    if (!row || !editShortcutHook())
        return false;
    const int32_t index = row->data(0, rowDataRole).toInt();
    const std::vector<TKeyboardShortcut> &entries = FCurrentShortCuts->shortcuts();
    if (index < 0 || size_t(index) >= entries.size())
        return false;
    // Copied, not referenced: the hook is foreign code that runs in between, and a change to the
    // set could move or free the entry.
    const TKeyboardShortcut entry = entries[size_t(index)];
    TShortCut edited = entry.shortCut;
    // The hook gets the present key in edited and may overwrite it; false means the edit was given
    // up, and nothing changes.
    if (!editShortcutHook()(this, entry, edited))
        return false;
    FCurrentShortCuts->redefine(index, edited);
    // From here on row is a dangling pointer, because refilling deleted it. The index finds the
    // same command again, now with its new key.
    fillList(index);
    // Only noted here; findAndRunShortcut reads the flag after the dialog has closed and then
    // tells its caller once, however many keys were edited.
    shortcutsModified = true;
    return true;
}

void TDlgFindKeyboardShortCuts::ListViewShortCutsContextPopup(const QPoint &position)
{
    // For a scrolling view the position comes in viewport coordinates, which is what itemAt()
    // takes and why the viewport does the mapping to the screen below.
    QTreeWidgetItem *row = ListViewShortCuts->itemAt(position);
    if (!row)
        return;
    ListViewShortCuts->setCurrentItem(row);
    QMenu menu(this);
    QAction *edit = menu.addAction(canEditShortcuts() ? tr("Edit shortcut...") : tr("Editing shortcuts is unavailable"));
    edit->setEnabled(canEditShortcuts());
    // Dismissing the menu returns nullptr, which never equals edit, so no editing starts.
    if (menu.exec(ListViewShortCuts->viewport()->mapToGlobal(position)) == edit)
        editRow(row);
}

bool TDlgFindKeyboardShortCuts::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return TBaseForm::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // With no current row runRow() does nothing and the dialog stays open. The key is consumed
        // either way, so it does not go on to the widget or the dialog.
        runRow(ListViewShortCuts->currentItem());
        return true;
    }
    // Down leaves the filter field for the list; an existing selection is kept, so the focus lands
    // on the row that Enter would have run.
    if (watched == editShortcutFilter && key->key() == Qt::Key_Down && ListViewShortCuts->isVisible()) {
        ListViewShortCuts->setFocus();
        if (!ListViewShortCuts->currentItem())
            ListViewShortCuts->setCurrentItem(ListViewShortCuts->topLevelItem(0));
        return true;
    }
    // Up on the first row goes back to the filter field. On the rows below it the list handles the
    // key itself.
    if (watched == ListViewShortCuts && key->key() == Qt::Key_Up &&
        ListViewShortCuts->currentItem() == ListViewShortCuts->topLevelItem(0)) {
        editShortcutFilter->setFocus();
        return true;
    }
    return TBaseForm::eventFilter(watched, event);
}

// Runs the chosen command by one of three ways and returns the index of an entry that now holds
// the temporary key, or -1 when there is nothing to take back.
int32_t runFoundShortcut(TKeyboardShortcuts &currentShortCuts, const TKeyboardShortcut &entry,
                         const std::function<void()> &shortcutsChanged)
{
    if (entry.index == -1)
        return -1;
    auto *item = qobject_cast<QAction *>(entry.executionElement);
    switch (chooseFoundShortcutRun(hasClickHandler(item), entry.shortCut)) {
    case fsrClickItem:
        item->trigger();
        return -1;
    case fsrSendShortCut:
        TInputUtils::sendShortcut(entry.shortCut);
        return -1;
    case fsrSendTemporaryShortCut:
        break;
    }
    // The order is essential: the entry gets the temporary key, the callback lets the caller take
    // the change up, and only then is the key sent. Sent earlier, it would find no command that
    // holds it.
    currentShortCuts.setShortCut(entry.index, temporaryExecutionShortCut);
    if (shortcutsChanged)
        shortcutsChanged();
    TInputUtils::sendShortcut(temporaryExecutionShortCut);
    // The key stays assigned on return; the caller keeps this index and passes it to
    // returnTemporaryShortcut.
    return entry.index;
}

int32_t findAndRunShortcut(TKeyboardShortcuts &currentShortCuts, const std::function<void()> &shortcutsChanged,
                           QWidget *parent)
{
    TKeyboardShortcut chosen;
    {
        // The inner block destroys the dialog before the command runs, so the pick is copied out
        // first. Edited keys are announced before that too, so a key sent afterwards meets the
        // updated shortcuts.
        TDlgFindKeyboardShortCuts dialog(currentShortCuts, parent);
        dialog.exec();
        if (dialog.shortcutsModified && shortcutsChanged)
            shortcutsChanged();
        chosen = dialog.shortcutToExecute;
    }
    return runFoundShortcut(currentShortCuts, chosen, shortcutsChanged);
}

void returnTemporaryShortcut(TKeyboardShortcuts &currentShortCuts, int32_t &indexToReset,
                             const std::function<void()> &shortcutsChanged)
{
    if (indexToReset == -1)
        return;
    // The caller's variable is reset before the callback runs, so a nested or repeated call finds
    // -1 and returns at once. With 12 in it, entry 12 loses its key and the variable already reads
    // -1 when shortcutsChanged is called.
    const int32_t index = std::exchange(indexToReset, -1);
    currentShortCuts.setShortCut(index, scNone);
    if (shortcutsChanged)
        shortcutsChanged();
}
